#ifndef HX_WLABEL_H
#define HX_WLABEL_H
// hxwLabel ("hxwlabel"): one line of text in the 3-D view.
//
// Every character is its own glyph quad (hxGlyphQuad) rendered from a
// TrueType font; the quads are laid side by side, placed by the width of
// their images, and drawn from the label's glyph sheet (one texture for
// all of its characters).  The text's top edge is the label's origin and it hangs
// down by the text size (screen units); centred labels (the default) are
// centred horizontally on the origin.  Font (default "fonts:arial.ttf" at
// 28 points, the resolution of the glyph images), size (0.1), colour
// (black) and centring are the label's; any change rebuilds every glyph
// before the next size query or draw.
//
// Text is UTF-8 and may be set from any thread (setText, getText); all
// else belongs to the main thread.

#include <SDL.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "gfx/npixelshader.h"
#include "hxgui/hxwidget.h"
#include "kernel/nautoref.h"

typedef struct _TTF_Font TTF_Font;
class hxGlyphQuad;
class hxGlyphSheet;
class nGfxServer;
class nPixelShader;

class hxwLabel : public hxWidget {
public:
    // Text colours: eight named ones, or looked up by English name.
    class Color {
    public:
        static const Color Red;
        static const Color Orange;
        static const Color Yellow;
        static const Color Green;
        static const Color Blue;
        static const Color Violet;
        static const Color White;
        static const Color Black;
        // "Red"/"red", ... "Black"/"black"; anything else warns and gives
        // Red.
        static Color getColorByName(const char* name);
        // Each component times 255, truncated.
        SDL_Color toSDL() const;
        float r, g, b;

    private:
        Color(float r_, float g_, float b_) : r(r_), g(g_), b(b_) {}
    };

    hxwLabel();
    ~hxwLabel() override;

    virtual void setText(std::string text);
    virtual std::string getText();
    // False (the label then has no font) when the file cannot be opened;
    // an empty name or a point size below 1 is refused and changes nothing.
    virtual bool setFont(std::string name, int points);
    virtual void setCentered(bool b);
    virtual void setSize(float size);
    virtual void setColor(hxwLabel::Color c);
    virtual void setColor(float r, float g, float b);

    void Compute(nSceneGraph2* sg) override;
    void getSize(float* w, float* h) override;
    void getPos(float* x, float* y) override;

    // Frees the glyphs now (a label on its way out holds them until its
    // node goes at the next safe point); they are made again when the
    // label is drawn or measured.
    void releaseGlyphs();
    // Inspection (tools and tests).
    const std::vector<hxGlyphQuad*>& getGlyphs() const { return glyphs; }
    TTF_Font* getFont() const { return font; }
    float getTextSize() const { return size; }
    bool isCentered() const { return centred; }
    SDL_Color getColor() const { return color; }
    bool isTextChanged() const { return textChanged.load(); }

    static nKernelServer* kernelServer;

protected:
    virtual void regenerateGlyphs();
    void init_shader();
    void deleteGlyphs();
    // A glyph quad for c in the label's font, size and colour, at pen x.
    hxGlyphQuad* makeGlyph(char32_t c, float x, SDL_Color col);
    // The text, copied under the mutex; clears the changed mark with it.
    std::u32string takeText();
    // Puts the glyphs on the label's glyph sheet before they are drawn.
    void prepareSheet(nGfxServer* gfx);

    nAutoRef<nGfxServer> _ref_gfx;
    nPixelShader* shader = nullptr;
    nPixelShaderDesc shaderDesc;
    TTF_Font* font = nullptr;
    std::vector<hxGlyphQuad*> glyphs;
    std::unique_ptr<hxGlyphSheet> sheet;
    std::u32string text;
    std::mutex textMutex;
    std::atomic<bool> textChanged{false};
    bool centred = true;
    float width = 0.0f;
    float height = 0.0f;
    SDL_Color color = {0, 0, 0, 0};
    float size = 0.1f;
};

bool n_hxwlabel_init(nClass* cl, nKernelServer* ks);
void n_hxwlabel_fini();
void* n_hxwlabel_new();

#endif
