#include "hxgui/hxglyphquad.h"

#include <SDL_ttf.h>

#include "gfx/ngfxserver.h"
#include "gfx/nindexbuffer.h"
#include "gfx/nvertexbuffer.h"
#include "hxgui/hxguitext.h"
#include "hxgui/hxwwindow.h"

hxGlyphQuad::hxGlyphQuad(nKernelServer*, hxwLabel*, TTF_Font* f, float h)
    : height(h), _ref_gfx("/sys/servers/gfx"), font(f) {}

hxGlyphQuad::~hxGlyphQuad() {
    if (ibuf) ibuf->Release();
    ibuf = nullptr;
    texArray.Clear();
    if (surface) SDL_FreeSurface(surface);
    surface = nullptr;
}

int hxGlyphQuad::nextPowerOfTwo(int w, int h) {
    for (int p = 1; p <= 32768; p *= 2) {
        if (p >= w && p >= h) return p;
    }
    return 0;
}

float hxGlyphQuad::setCharacter(char32_t c, float x, SDL_Color color) {
    character = c;
    if (surface) SDL_FreeSurface(surface);
    surface = nullptr;
    textureReady = false;
    imageW = imageH = 0;
    // Until something is rendered the quad has no width.
    x0 = x1 = x;
    y0 = 0.0f;
    y1 = -height;
    u = v = 0.0f;
    if (!font) return x;
    std::string utf8 = hxgui_utf8_encode(c);
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, utf8.c_str(), color);
    if (!rendered) return x;
    int W = rendered->w, H = rendered->h;
    int p = nextPowerOfTwo(W, H);
    if (W <= 0 || H <= 0 || p == 0) {
        SDL_FreeSurface(rendered);
        return x;
    }
    SDL_Surface* square = SDL_CreateRGBSurface(0, p, p, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (!square) {
        SDL_FreeSurface(rendered);
        return x;
    }
    // Copy with the rendered alpha values as they are.
    SDL_SetAlpha(rendered, 0, 0);
    SDL_Rect dst = {0, 0, (Uint16)W, (Uint16)H};
    SDL_UpperBlit(rendered, nullptr, square, &dst);
    SDL_FreeSurface(rendered);

    surface = square;
    imageW = W;
    imageH = H;
    lineAdvance = (float)TTF_FontLineSkip(font) / (float)H * height;
    x0 = x;
    x1 = x + height * (float)W / (float)H;
    y0 = 0.0f;
    y1 = -height;
    u = (float)W / (float)p;
    v = (float)H / (float)p;
    textureReady = true;
    return x1;
}

void hxGlyphQuad::init_vbuffer(nGfxServer* gfx) {
    if (ibuf) n_barf("_ref_ibuf.isvalid() == false", "hxglyphquad", 54);
    dynVB.Initialize(gfx, N_VT_COORD | N_VT_RGBA | N_VT_UV0, 4);
    if (dynVB.GetNumVertices() < 4) n_barf("_dyn_vb.GetNumVertices() >= 4", "hxglyphquad", 60);
    ibuf = hxgui_new_quad_indices(gfx);
}

void hxGlyphQuad::render(nPixelShader* shader) {
    if (!surface) return;
    nGfxServer* gfx = _ref_gfx.getOrNull();
    if (!gfx) return;
    if (!dynVB.IsValid()) init_vbuffer(gfx);
    if (textureReady) {
        textureReady = false;
        texArray.SetTexture(gfx, 0, nullptr, nullptr, false, false, surface);
    }
    nVertexBuffer* vb = dynVB.Begin(ibuf, shader, &texArray);
    if (!vb) return;
    const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float uv[4][2] = {{0.0f, 0.0f}, {u, 0.0f}, {u, v}, {0.0f, v}};
    for (int i = 0; i < 4; ++i) {
        vb->Coord(i, vector3(xy[i][0], xy[i][1], 0.0f));
        vb->Color(i, 0xFFFFFFFFu);
        vb->Uv(i, 0, vector2(uv[i][0], uv[i][1]));
    }
    dynVB.End(4, 6);
}
