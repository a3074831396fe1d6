#include "hxgui/hxglyphquad.h"

#include <SDL_ttf.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>

#include "gfx/ngfxserver.h"
#include "gfx/nindexbuffer.h"
#include "gfx/ntexture.h"
#include "gfx/nvertexbuffer.h"
#include "hxgui/hxguitext.h"
#include "hxgui/hxwwindow.h"

// A character's image: a square of a power of two a side, the rendered
// character (w x h) in its top-left corner.
struct hxGlyphImage {
    SDL_Surface* square = nullptr;
    int w = 0, h = 0;
    ~hxGlyphImage() {
        if (square) SDL_FreeSurface(square);
    }
};

namespace {

// The images of characters, by font, character and colour; an image lives
// as long as some quad shows it.
typedef std::tuple<unsigned long, char32_t, uint32_t> ImageKey;

struct ImageCache {
    std::mutex mutex;
    std::map<ImageKey, std::weak_ptr<const hxGlyphImage>> images;
    size_t madeSinceSweep = 0;
};

ImageCache& imageCache() {
    static auto* c = new ImageCache;
    return *c;
}

uint32_t packColor(SDL_Color c) { return (uint32_t)c.r << 24 | (uint32_t)c.g << 16 | (uint32_t)c.b << 8 | 0xFFu; }

// The character rendered into a square of a power of two a side, or null.
std::shared_ptr<const hxGlyphImage> renderImage(TTF_Font* font, char32_t c, SDL_Color color) {
    std::string utf8 = hxgui_utf8_encode(c);
    SDL_Surface* rendered = TTF_RenderUTF8_Blended(font, utf8.c_str(), color);
    if (!rendered) return nullptr;
    int W = rendered->w, H = rendered->h;
    int p = hxGlyphQuad::nextPowerOfTwo(W, H);
    SDL_Surface* square = W <= 0 || H <= 0 || p == 0
                              ? nullptr
                              : SDL_CreateRGBSurface(0, p, p, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (square) {
        // Copy with the rendered alpha values as they are.
        SDL_SetAlpha(rendered, 0, 0);
        SDL_Rect dst = {0, 0, (Uint16)W, (Uint16)H};
        SDL_UpperBlit(rendered, nullptr, square, &dst);
    }
    SDL_FreeSurface(rendered);
    if (!square) return nullptr;
    auto image = std::make_shared<hxGlyphImage>();
    image->square = square;
    image->w = W;
    image->h = H;
    return image;
}

// The shared image of the character, made when no quad shows it yet.
std::shared_ptr<const hxGlyphImage> sharedImage(TTF_Font* font, char32_t c, SDL_Color color,
                                                unsigned long fontSerial) {
    if (!fontSerial) return renderImage(font, c, color);
    ImageCache& cache = imageCache();
    const ImageKey key(fontSerial, c, packColor(color));
    std::lock_guard<std::mutex> lock(cache.mutex);
    auto it = cache.images.find(key);
    if (it != cache.images.end()) {
        if (std::shared_ptr<const hxGlyphImage> s = it->second.lock()) return s;
    }
    std::shared_ptr<const hxGlyphImage> image = renderImage(font, c, color);
    if (!image) return nullptr;
    cache.images[key] = image;
    // Now and then the entries of images no quad shows go.
    if (++cache.madeSinceSweep >= 1024) {
        cache.madeSinceSweep = 0;
        for (auto i = cache.images.begin(); i != cache.images.end();)
            i = i->second.expired() ? cache.images.erase(i) : std::next(i);
    }
    return image;
}

}  // namespace

size_t hxGlyphQuad::getNumSharedImages() {
    ImageCache& cache = imageCache();
    std::lock_guard<std::mutex> lock(cache.mutex);
    size_t n = 0;
    for (const auto& i : cache.images) n += i.second.expired() ? 0 : 1;
    return n;
}

hxGlyphQuad::hxGlyphQuad(nKernelServer*, hxwLabel*, TTF_Font* f, float h)
    : height(h), _ref_gfx("/sys/servers/gfx"), font(f) {}

hxGlyphQuad::~hxGlyphQuad() {
    if (ibuf) ibuf->Release();
    ibuf = nullptr;
    texArray.Clear();
    image.reset();
}

int hxGlyphQuad::getImageSide() const { return image ? image->square->w : 0; }

SDL_Surface* hxGlyphQuad::getImage() const { return image ? image->square : nullptr; }

int hxGlyphQuad::nextPowerOfTwo(int w, int h) {
    for (int p = 1; p <= 32768; p *= 2) {
        if (p >= w && p >= h) return p;
    }
    return 0;
}

float hxGlyphQuad::setCharacter(char32_t c, float x, SDL_Color color) {
    character = c;
    onSheet = false;
    image.reset();
    textureName.clear();
    textureReady = false;
    imageW = imageH = 0;
    // Until something is rendered the quad has no width.
    x0 = x1 = x;
    y0 = 0.0f;
    y1 = -height;
    u = v = 0.0f;
    if (!font) return x;
    const unsigned long serial = hxgui_font_serial(font);
    image = sharedImage(font, c, color, serial);
    if (!image) return x;
    const int W = image->w, H = image->h, p = image->square->w;
    imageW = W;
    imageH = H;
    lineAdvance = (float)TTF_FontLineSkip(font) / (float)H * height;
    x0 = x;
    x1 = x + height * (float)W / (float)H;
    y0 = 0.0f;
    y1 = -height;
    u = (float)W / (float)p;
    v = (float)H / (float)p;
    if (serial) {
        char name[96];
        snprintf(name, sizeof(name), "hxglyph|%lu|%lu|%08x", serial, (unsigned long)c, (unsigned)packColor(color));
        textureName = name;
    }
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
    if (!image) return;
    nGfxServer* gfx = _ref_gfx.getOrNull();
    if (!gfx) return;
    if (!dynVB.IsValid()) init_vbuffer(gfx);
    if (textureReady && !onSheet) {
        textureReady = false;
        if (textureName.empty()) {
            texArray.SetTexture(gfx, 0, nullptr, nullptr, false, false, image->square);
        } else if (nTexture* t = gfx->NewTexture(textureName.c_str())) {
            // Made by the first quad of this character, shared by the rest.
            if (t->IsLoaded() || t->LoadSurface(image->square)) {
                texArray.SetTexture(0, t);
            } else {
                n_printf("nTextureArray: Could not load SDL surface.\n");
                texArray.Clear(0);
            }
            t->Release();
        }
    }
    nVertexBuffer* vb = dynVB.Begin(ibuf, shader, &texArray);
    if (!vb) return;
    const float xy[4][2] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
    const float s0 = onSheet ? sheetS0 : 0.0f, t0 = onSheet ? sheetT0 : 0.0f;
    const float s1 = onSheet ? sheetS1 : u, t1 = onSheet ? sheetT1 : v;
    const float uv[4][2] = {{s0, t0}, {s1, t0}, {s1, t1}, {s0, t1}};
    for (int i = 0; i < 4; ++i) {
        vb->Coord(i, vector3(xy[i][0], xy[i][1], 0.0f));
        vb->Color(i, 0xFFFFFFFFu);
        vb->Uv(i, 0, vector2(uv[i][0], uv[i][1]));
    }
    dynVB.End(4, 6);
}

void hxGlyphQuad::useSheet(nTexture* sheet, float s0, float t0, float s1, float t1) {
    if (!sheet) {
        // Back to the character's own texture at the next draw.
        if (onSheet) texArray.Clear(0);
        onSheet = false;
        textureReady = image != nullptr;
        return;
    }
    if (texArray.GetTexture(0) != sheet) texArray.SetTexture(0, sheet);
    onSheet = true;
    textureReady = false;
    sheetS0 = s0;
    sheetT0 = t0;
    sheetS1 = s1;
    sheetT1 = t1;
}

// ---------------------------------------------------------------------------
// hxGlyphSheet

hxGlyphSheet::~hxGlyphSheet() { clear(); }

void hxGlyphSheet::clear() {
    if (texture) texture->Release();
    texture = nullptr;
    server = nullptr;
    width = height = 0;
    places.clear();
    held.clear();
}

void hxGlyphSheet::give(hxGlyphQuad* g) {
    const hxGlyphImage* img = g->getSharedImage().get();
    auto it = img ? places.find(img) : places.end();
    if (it == places.end() || !it->second.onSheet || !texture) {
        if (g->isOnSheet()) g->useSheet(nullptr, 0, 0, 0, 0);
        return;
    }
    const float w = (float)width, h = (float)height;
    g->useSheet(texture, (float)it->second.x / w, (float)it->second.y / h, (float)(it->second.x + img->w) / w,
                (float)(it->second.y + img->h) / h);
}

void hxGlyphSheet::update(nGfxServer* gfx, const std::vector<hxGlyphQuad*>& glyphs) {
    if (!gfx) return;
    // A quad not on the sheet: new since the last update, or its character
    // keeps its own texture.
    bool complete = gfx == server && (!texture || texture->GetGfxServer() == gfx);
    for (const hxGlyphQuad* g : glyphs) {
        if (!complete) break;
        if (g->hasImage() && !g->isOnSheet() && !places.count(g->getSharedImage().get())) complete = false;
    }
    if (complete) {
        for (hxGlyphQuad* g : glyphs)
            if (g->hasImage() && !g->isOnSheet()) give(g);
        return;
    }
    build(gfx, glyphs);
    for (hxGlyphQuad* g : glyphs)
        if (g->hasImage()) give(g);
}

bool hxGlyphSheet::build(nGfxServer* gfx, const std::vector<hxGlyphQuad*>& glyphs) {
    // The characters of the old sheet stay on the new one while they take
    // little room: a label whose text changes all the time (a clock) soon
    // holds all it shows and needs no new sheet.
    std::vector<std::shared_ptr<const hxGlyphImage>> before;
    before.swap(held);
    clear();
    // Made for this server, even when it fails: a character that cannot be
    // put on a sheet makes no new sheet every frame.
    server = gfx;
    // The different images, tallest first, in rows (shelves) one texel
    // apart.
    std::vector<std::shared_ptr<const hxGlyphImage>> images;
    long area = 0;
    int widest = 1;
    auto take = [&](const std::shared_ptr<const hxGlyphImage>& img) {
        if (!img || places.count(img.get())) return;
        places[img.get()] = Place{0, 0, false};
        images.push_back(img);
        area += (long)(img->w + 1) * (img->h + 1);
        widest = std::max(widest, img->w + 1);
    };
    for (const hxGlyphQuad* g : glyphs) take(g->getSharedImage());
    const long shown = area;
    const size_t fromGlyphs = images.size();
    for (const auto& img : before) {
        take(img);
        if (area > kKeptArea) break;
    }
    if (area > kKeptArea && area > shown) {
        // Too much to keep: only what the glyphs show now.
        images.resize(fromGlyphs);
        area = shown;
    }
    places.clear();
    if (images.empty()) return false;
    std::stable_sort(images.begin(), images.end(),
                     [](const std::shared_ptr<const hxGlyphImage>& a, const std::shared_ptr<const hxGlyphImage>& b) {
                         return a->h > b->h;
                     });
    int side = 1;
    while (side < kMaxSide && ((long)side * side < area || side < widest)) side *= 2;
    const int w = side;
    int x = 0, y = 0, row = 0;
    for (const auto& img : images) {
        held.push_back(img);
        places[img.get()] = Place{0, 0, false};
        if (img->w + 1 > w) continue;  // wider than any sheet: its own texture
        if (x + img->w + 1 > w) {
            x = 0;
            y += row;
            row = 0;
        }
        if (y + img->h + 1 > kMaxSide) continue;  // no more room: its own texture
        places[img.get()] = Place{x, y, true};
        x += img->w + 1;
        row = std::max(row, img->h + 1);
    }
    if (y + row == 0) return false;  // nothing on the sheet
    int h = 1;
    while (h < y + row) h *= 2;

    SDL_Surface* sheet = SDL_CreateRGBSurface(0, w, h, 32, 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000);
    if (!sheet) {
        for (auto& p : places) p.second.onSheet = false;
        return false;
    }
    SDL_FillRect(sheet, nullptr, 0);
    // Plain copies of the images' rows (the same pixel format): blitting
    // would blend them into the empty sheet instead of taking their alpha.
    for (const auto& img : held) {
        const Place& at = places[img.get()];
        if (!at.onSheet) continue;
        const SDL_Surface* src = img->square;
        for (int r = 0; r < img->h; ++r)
            memcpy((uint8_t*)sheet->pixels + (size_t)(at.y + r) * sheet->pitch + (size_t)at.x * 4,
                   (const uint8_t*)src->pixels + (size_t)r * src->pitch, (size_t)img->w * 4);
    }
    nTexture* t = gfx->NewTexture(nullptr);
    if (!t || !t->LoadSurface(sheet)) {
        n_printf("nTextureArray: Could not load SDL surface.\n");
        if (t) t->Release();
        SDL_FreeSurface(sheet);
        // The characters keep their own textures until they change.
        for (auto& p : places) p.second.onSheet = false;
        return false;
    }
    SDL_FreeSurface(sheet);
    texture = t;
    width = w;
    height = h;
    return true;
}
