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
// A label draws its quads from one texture, its glyph sheet (hxGlyphSheet):
// the images of all of its characters side by side.  A software renderer
// keeps what each draw needs until the frame is shown, and a texture that
// changes from one small quad to the next costs it tens of kilobytes a
// quad (a few lines of chat in a window took tens of megabytes); quads of
// one texture cost it next to nothing.  A quad given no sheet draws from
// its character's own texture.
//
// Owned by its label; main thread only.

#include <SDL.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "gfx/ndynvertexbuffer.h"
#include "gfx/ntexturearray.h"
#include "kernel/nautoref.h"

typedef struct _TTF_Font TTF_Font;
class hxwLabel;
class nGfxServer;
struct hxGlyphImage;
class nIndexBuffer;
class nPixelShader;
class nTexture;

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
    // Draw from sheet (null: from the character's own texture again), the
    // character covering s0..s1, t0..t1 of it.
    void useSheet(nTexture* sheet, float s0, float t0, float s1, float t1);
    bool isOnSheet() const { return onSheet; }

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
    // The image as the cache shares it (glyph sheets keep what they show).
    const std::shared_ptr<const hxGlyphImage>& getSharedImage() const { return image; }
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
    // Drawing from a glyph sheet: the part of it that is this character.
    bool onSheet = false;
    float sheetS0 = 0.0f, sheetT0 = 0.0f, sheetS1 = 0.0f, sheetT1 = 0.0f;
    std::shared_ptr<const hxGlyphImage> image;
    // Names the image's texture at the graphics server, where quads of the
    // same character, font and colour share it.
    std::string textureName;
    TTF_Font* font;
    int imageW = 0;
    int imageH = 0;
};

// The texture that the glyph quads of one label draw from: the images of
// the label's characters side by side (a gap of one transparent texel
// between them), in a sheet whose sides are powers of two.  Made again
// only when a quad shows a character the sheet does not hold, keeping the
// characters it held while they take little room; characters that would
// make a side longer than kMaxSide keep their own textures.
class hxGlyphSheet {
public:
    static constexpr int kMaxSide = 2048;
    // Texels the characters of an old sheet may take on the next one.
    static constexpr long kKeptArea = 256L * 256L;

    hxGlyphSheet() = default;
    ~hxGlyphSheet();
    hxGlyphSheet(const hxGlyphSheet&) = delete;
    hxGlyphSheet& operator=(const hxGlyphSheet&) = delete;

    // Puts every quad of glyphs that is not on the sheet yet on it (a new
    // sheet when one of them shows a character the sheet lacks).
    void update(nGfxServer* gfx, const std::vector<hxGlyphQuad*>& glyphs);
    // Lets the texture and the images go.
    void clear();
    nTexture* getTexture() const { return texture; }
    int getWidth() const { return width; }
    int getHeight() const { return height; }

private:
    struct Place {
        int x, y;
        bool onSheet;  // false: the character keeps its own texture
    };
    bool build(nGfxServer* gfx, const std::vector<hxGlyphQuad*>& glyphs);
    void give(hxGlyphQuad* g);

    nGfxServer* server = nullptr;
    nTexture* texture = nullptr;
    int width = 0, height = 0;
    std::map<const hxGlyphImage*, Place> places;
    std::vector<std::shared_ptr<const hxGlyphImage>> held;
};

#endif
