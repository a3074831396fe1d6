#ifndef HX_GLYPHQUAD_H
#define HX_GLYPHQUAD_H
// hxGlyphQuad: one character of a label, drawn as its own textured quad.
//
// setCharacter renders the character with SDL_ttf into a square image
// whose side is the least power of two that holds it (top-left corner),
// and places the quad at the pen position: x0 .. x1 = x .. x + height * W/H
// (W x H the rendered image), y0 .. y1 = 0 .. -height, texture coordinates
// 0 .. u = W/p and 0 .. v = H/p.  A character that cannot be rendered gets
// no image, no width and is not drawn.
//
// The image of a character in a font and colour is made once and shared by
// every quad that shows it, and so is its texture: a text costs its quads
// and the few different characters it holds, not an image per character
// (a line of a thousand characters would otherwise hold sixteen megabytes).
//
// Owned by its label; main thread only.

#include <SDL.h>

#include <memory>
#include <string>

#include "gfx/ndynvertexbuffer.h"
#include "gfx/ntexturearray.h"
#include "kernel/nautoref.h"

typedef struct _TTF_Font TTF_Font;
class hxwLabel;
class nGfxServer;
struct hxGlyphImage;
class nIndexBuffer;
class nPixelShader;

class hxGlyphQuad {
public:
    hxGlyphQuad(nKernelServer* ks, hxwLabel* label, TTF_Font* font, float height);
    ~hxGlyphQuad();
    hxGlyphQuad(const hxGlyphQuad&) = delete;
    hxGlyphQuad& operator=(const hxGlyphQuad&) = delete;

    // Render c in the colour at pen position x; returns the next pen
    // position (x unchanged when nothing could be rendered).
    float setCharacter(char32_t c, float x, SDL_Color color);
    // Draw with the label's shader (nothing without an image).
    void render(nPixelShader* shader);

    // Move the quad: left edge and top edge, keeping its size.
    void place(float left, float top) {
        float w = x1 - x0;
        x0 = left;
        x1 = left + w;
        y0 = top;
        y1 = top - height;
    }
    float getWidth() const { return x1 - x0; }
    bool hasImage() const { return image != nullptr; }
    int getImageWidth() const { return imageW; }
    int getImageHeight() const { return imageH; }
    int getImageSide() const;
    // The (shared) image: not to be changed.
    SDL_Surface* getImage() const;
    // Images of characters that some quad shows now (tests).
    static size_t getNumSharedImages();
    nVertexBuffer* getVertexBuffer() const { return dynVB.GetVertexBuffer(); }
    nTextureArray& getTextureArray() { return texArray; }

    // Least power of two (1 .. 32768) at least w and h; 0 when none is.
    static int nextPowerOfTwo(int w, int h);

    float height;
    float x0 = 0.0f, x1 = 2.0f;
    float y0 = 0.0f, y1 = 2.0f;
    float u = 1.0f, v = 1.0f;
    // The font's line skip in screen units.
    float lineAdvance = 0.0f;
    char32_t character = 0;

private:
    void init_vbuffer(nGfxServer* gfx);

    nAutoRef<nGfxServer> _ref_gfx;
    nIndexBuffer* ibuf = nullptr;
    nDynVertexBuffer dynVB;
    nTextureArray texArray;
    bool textureReady = false;
    std::shared_ptr<const hxGlyphImage> image;
    // Names the image's texture at the graphics server, where quads of the
    // same character, font and colour share it.
    std::string textureName;
    TTF_Font* font;
    int imageW = 0;
    int imageH = 0;
};

#endif
