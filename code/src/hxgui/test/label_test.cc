// Labels: glyph geometry from the real fonts, centring, colours, font
// failures and text set from another thread.

#include <SDL_ttf.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

#include "guitest.h"
#include "hxgui/hxglyphquad.h"
#include "hxgui/hxwlabel.h"

namespace {

class LabelTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        std::string path = std::string(getenv("HX_HOME")) + "/fonts/arial.ttf";
        font = TTF_OpenFont(path.c_str(), 28);
        ASSERT_NE(font, nullptr) << path;
    }
    void TearDown() override {
        if (font) TTF_CloseFont(font);
        GuiTest::TearDown();
    }
    // Pixel size of one character as SDL_ttf renders it.
    void measure(const char* utf8, int& w, int& h) { ASSERT_EQ(TTF_SizeUTF8(font, utf8, &w, &h), 0); }
    hxwLabel* label(const std::string& name, const std::string& text) {
        auto* l = make<hxwLabel>(nullptr, name, "hxwlabel");
        l->setText(text);
        l->show();
        return l;
    }
    TTF_Font* font = nullptr;
};

TEST_F(LabelTest, GlyphsAreAsWideAsTheirImagesAtTheTextHeight) {
    hxwLabel* l = make<hxwLabel>(nullptr, "l", "hxwlabel");
    float w, h;
    l->getSize(&w, &h);
    EXPECT_EQ(w, 0.0f);
    EXPECT_EQ(h, 0.0f);
    l->setText("W");
    l->getSize(&w, &h);
    int pw, ph;
    measure("W", pw, ph);
    EXPECT_FLOAT_EQ(h, 0.1f);
    EXPECT_NEAR(w, 0.1f * pw / ph, 1e-6);

    // A word, left-aligned: each glyph starts where the one before ends.
    l->setCentered(false);
    l->setText("Hello");
    l->getSize(&w, &h);
    const auto& glyphs = l->getGlyphs();
    ASSERT_EQ(glyphs.size(), 5u);
    float x = 0.0f;
    const char* chars[] = {"H", "e", "l", "l", "o"};
    for (int i = 0; i < 5; ++i) {
        measure(chars[i], pw, ph);
        const hxGlyphQuad* g = glyphs[(size_t)i];
        EXPECT_EQ(g->getImageWidth(), pw) << chars[i];
        EXPECT_EQ(g->getImageHeight(), ph);
        EXPECT_NEAR(g->x0, x, 1e-5);
        EXPECT_NEAR(g->x1, x + 0.1f * pw / ph, 1e-5);
        EXPECT_FLOAT_EQ(g->y0, 0.0f);
        EXPECT_FLOAT_EQ(g->y1, -0.1f);
        int p = hxGlyphQuad::nextPowerOfTwo(pw, ph);
        EXPECT_EQ(g->getImageSide(), p);
        EXPECT_FLOAT_EQ(g->u, (float)pw / (float)p);
        EXPECT_FLOAT_EQ(g->v, (float)ph / (float)p);
        EXPECT_NEAR(g->lineAdvance, (float)TTF_FontLineSkip(font) / (float)ph * 0.1f, 1e-6);
        x = g->x1;
    }
    EXPECT_NEAR(w, x, 1e-5);

    // A smaller size gives a smaller height after the rebuild.
    run("/usr/share/gui/l/widget.setsize 0.05");
    l->getSize(&w, &h);
    EXPECT_FLOAT_EQ(h, 0.05f);
    EXPECT_NEAR(w, x * 0.5f, 1e-5);
}

TEST_F(LabelTest, ImageSidesArePowersOfTwo) {
    struct {
        int w, h, side;
    } cases[] = {{20, 33, 64}, {40, 33, 64}, {32, 32, 32}, {33, 1, 64}, {1, 1, 1}, {0, 0, 1}, {32768, 2, 32768},
                 {40000, 2, 0}};
    for (auto& c : cases) EXPECT_EQ(hxGlyphQuad::nextPowerOfTwo(c.w, c.h), c.side) << c.w << "x" << c.h;
}

TEST_F(LabelTest, CentredTextIsCentredOnTheOrigin) {
    hxwLabel* l = label("l", "Centre");
    float w, h, x, y;
    l->getSize(&w, &h);
    EXPECT_NEAR(l->getGlyphs().front()->x0, -w / 2, 1e-5);
    EXPECT_NEAR(l->getGlyphs().back()->x1, w / 2, 1e-5);
    frame();
    l->getPos(&x, &y);
    EXPECT_NEAR(x, -w / 2, 1e-5);
    EXPECT_FLOAT_EQ(y, 0.0f);
    EXPECT_TRUE(l->contains(0.0f, -0.05f));
    EXPECT_FALSE(l->contains(w / 2 + 0.01f, -0.05f));
}

TEST_F(LabelTest, GlyphsAreDrawnAsWhiteQuadsCarryingTheColouredImage) {
    hxwLabel* l = label("l", "Ab");
    l->setCentered(false);
    l->setColor(hxwLabel::Color::Red);
    l->setPos(0.2f, 0.3f);
    auto quads = frame();
    ASSERT_EQ(quads.size(), 2u);
    for (auto& q : quads) {
        EXPECT_EQ(q.color[0], 0xFFFFFFFFu);
        EXPECT_FLOAT_EQ(q.top(), 0.3f);
        EXPECT_NEAR(q.bottom(), 0.2f, 1e-6);
        ASSERT_NE(q.texture, nullptr);
        EXPECT_TRUE(q.desc.alphaEnable);
        // The colour lives in the image: opaque texels are the label's red.
        int opaque = 0;
        for (int y = 0; y < q.texture->GetHeight(); ++y) {
            for (int x = 0; x < q.texture->GetWidth(); ++x) {
                uint32_t p = q.texture->GetPixel(x, y);
                if ((p & 0xFF) != 0xFF) continue;
                ++opaque;
                EXPECT_EQ(p >> 8, (uint32_t)(0.7f * 255) << 16 | (uint32_t)(0.1f * 255) << 8 | (uint32_t)(0.1f * 255));
            }
        }
        EXPECT_GT(opaque, 10);
    }
    EXPECT_NEAR(quads[0].left(), 0.2f, 1e-6);
    EXPECT_NEAR(quads[1].left(), quads[0].right(), 1e-6);
    // The same text again still rebuilds.
    l->setText("Ab");
    EXPECT_TRUE(l->isTextChanged());
    EXPECT_EQ(frame().size(), 2u);
    EXPECT_FALSE(l->isTextChanged());
}

// A character of a font and colour has one image and one texture, shared
// by every glyph that shows it, in this label and in others: a long text
// costs its glyphs and the few characters it holds.  Another colour, or
// another font, is another image.
TEST_F(LabelTest, GlyphsOfTheSameCharacterShareOneImageAndTexture) {
    const std::string text = std::string(1000, 'a') + std::string(1000, 'b');
    hxwLabel* l = label("long", text);
    hxwLabel* m = label("other", "ba");
    hxwLabel* red = label("red", "a");
    red->setColor(hxwLabel::Color::Red);
    hxwLabel* big = label("big", "a");
    big->setFont("fonts:arial.ttf", 40);
    const auto quads = frame();
    ASSERT_EQ(quads.size(), 2000u + 2u + 1u + 1u);
    const auto& g = l->getGlyphs();
    ASSERT_EQ(g.size(), 2000u);
    std::set<const void*> images, textures;
    for (const hxGlyphQuad* q : g) images.insert(q->getImage());
    for (const auto& q : quads) textures.insert(q.texture);
    EXPECT_EQ(images.size(), 2u);
    EXPECT_EQ(m->getGlyphs()[0]->getImage(), g[1999]->getImage());
    EXPECT_EQ(m->getGlyphs()[1]->getImage(), g[0]->getImage());
    EXPECT_NE(red->getGlyphs()[0]->getImage(), g[0]->getImage());
    EXPECT_NE(big->getGlyphs()[0]->getImage(), g[0]->getImage());
    EXPECT_EQ(textures.size(), 4u) << "one glyph sheet per label";
    // The images go with the last glyph that shows them.
    run("/sys/servers/gui.removewidget long; /sys/servers/gui.removewidget other");
    run("/sys/servers/gui.removewidget red; /sys/servers/gui.removewidget big");
    frame();
    EXPECT_EQ(hxGlyphQuad::getNumSharedImages(), 0u);
}

// A label's quads draw from one texture, its glyph sheet, each from the
// part that holds its character's image; the sheet is made again only for
// a character it lacks (a software renderer pays dearly for a texture that
// changes from one quad to the next).
TEST_F(LabelTest, TheQuadsOfALabelDrawFromOneSheet) {
    hxwLabel* l = label("l", "Hello, sheet!");
    l->setCentered(false);
    auto quads = frame();
    const auto& g = l->getGlyphs();
    ASSERT_EQ(quads.size(), g.size());
    nTexture* sheet = quads[0].texture;
    ASSERT_NE(sheet, nullptr);
    const std::string sheetName = sheet->GetName();  // another sheet may come at the same address
    for (size_t i = 0; i < quads.size(); ++i) {
        SCOPED_TRACE(i);
        const guitest::Quad& q = quads[i];
        EXPECT_EQ(q.texture, sheet);
        // The corners' texture coordinates frame the image on the sheet.
        const int x0 = (int)std::lround(q.u[0] * sheet->GetWidth()), y0 = (int)std::lround(q.v[0] * sheet->GetHeight());
        const int x1 = (int)std::lround(q.u[2] * sheet->GetWidth()), y1 = (int)std::lround(q.v[2] * sheet->GetHeight());
        ASSERT_EQ(x1 - x0, g[i]->getImageWidth());
        ASSERT_EQ(y1 - y0, g[i]->getImageHeight());
        const SDL_Surface* img = g[i]->getImage();
        for (int y = 0; y < y1 - y0; ++y) {
            for (int x = 0; x < x1 - x0; ++x) {
                const uint32_t argb = ((const uint32_t*)((const uint8_t*)img->pixels + y * img->pitch))[x];
                const uint32_t rgba = argb << 8 | argb >> 24;
                ASSERT_EQ(sheet->GetPixel(x0 + x, y0 + y), rgba) << x << "," << y;
            }
        }
    }
    // Characters the sheet holds: the same sheet; a new one: a new sheet.
    l->setText("sheet, Hello");
    quads = frame();
    for (const auto& q : quads) EXPECT_EQ(q.texture, sheet);
    l->setText("sheet?");
    quads = frame();
    ASSERT_FALSE(quads.empty());
    ASSERT_NE(quads[0].texture, nullptr);
    EXPECT_NE(quads[0].texture->GetName(), sheetName);
    for (const auto& q : quads) EXPECT_EQ(q.texture, quads[0].texture);
    // The new sheet kept the old one's characters (a label whose text keeps
    // changing soon needs no new sheet).
    const std::string newName = quads[0].texture->GetName();
    l->setText("Hello, sheet!");
    quads = frame();
    ASSERT_FALSE(quads.empty());
    for (const auto& q : quads) EXPECT_EQ(q.texture->GetName(), newName);
}

TEST_F(LabelTest, ColoursByName) {
    captureLog();
    struct {
        const char* name;
        float r, g, b;
        bool warns;
    } cases[] = {{"white", 1, 1, 1, false},    {"Black", 0, 0, 0, false},       {"Orange", 0.8f, 0.4f, 0.1f, false},
                 {"violet", 0.6f, 0.1f, 0.7f, false}, {"RED", 0.7f, 0.1f, 0.1f, true}, {"purple", 0.7f, 0.1f, 0.1f, true}};
    for (auto& c : cases) {
        clearLog();
        hxwLabel::Color col = hxwLabel::Color::getColorByName(c.name);
        EXPECT_FLOAT_EQ(col.r, c.r) << c.name;
        EXPECT_FLOAT_EQ(col.g, c.g) << c.name;
        EXPECT_FLOAT_EQ(col.b, c.b) << c.name;
        EXPECT_EQ(logged("WARN hxwlabel_main/56: hxwLabel::Color - Invalid color specified, using Red\n"), c.warns)
            << c.name;
    }
    SDL_Color s = hxwLabel::Color::Yellow.toSDL();
    EXPECT_EQ(s.r, 178);
    EXPECT_EQ(s.g, 178);
    EXPECT_EQ(s.b, 25);
}

TEST_F(LabelTest, AMissingFontKeepsTheLastGlyphs) {
    hxwLabel* l = label("l", "Hi");
    EXPECT_EQ(frame().size(), 2u);
    captureLog();
    run("/usr/share/gui/l/widget.setfont fonts:nosuch.ttf 28");
    EXPECT_TRUE(logged("Couldn't load font \""));
    EXPECT_TRUE(logged("nosuch.ttf\"  -  "));
    EXPECT_EQ(l->getFont(), nullptr);
    l->setText("Changed");
    EXPECT_EQ(frame().size(), 2u);
    EXPECT_EQ(countLogged("hxwLabel::updateGlyphs() - No font specified, can't draw text!\n"), 1);
    // Refused names change nothing.
    EXPECT_FALSE(l->setFont("", 28));
    EXPECT_FALSE(l->setFont("fonts:verdana.ttf", 0));
    EXPECT_TRUE(l->setFont("fonts:verdana.ttf", 20));
    EXPECT_EQ(frame().size(), 7u);
    EXPECT_EQ(l->getText(), "Changed");
}

TEST_F(LabelTest, TextIsUtf8AndEveryCharacterIsOneGlyph) {
    hxwLabel* l = label("l", "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(frame().size(), 5u);
    EXPECT_EQ(l->getText(), "Gr\xC3\xBC\xC3\x9F" "e");
    EXPECT_EQ(l->getGlyphs()[2]->character, U'\u00FC');
    // A stray byte is taken as the Latin-1 character of that value.
    l->setText("caf\xE9");
    EXPECT_EQ(frame().size(), 4u);
    EXPECT_EQ(l->getText(), "caf\xC3\xA9");
    EXPECT_EQ(run("/usr/share/gui/l/widget.settext {a b}; /usr/share/gui/l/widget.getclass"), "hxwlabel");
    EXPECT_EQ(l->getText(), "a b");
}

TEST_F(LabelTest, TextSetFromAnotherThreadIsNeverDrawnHalfChanged) {
    hxwLabel* l = label("l", "aaaaaaaaaaaa");
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        bool flip = false;
        while (!stop) {
            l->setText(flip ? "aaaaaaaaaaaa" : "bbbbbbbbbbbb");
            flip = !flip;
        }
    });
    int mixed = 0;
    for (int i = 0; i < 150; ++i) {
        frame();
        const auto& g = l->getGlyphs();
        if (g.size() != 12) ++mixed;
        for (auto* q : g)
            if (q->character != g.front()->character) ++mixed;
    }
    stop = true;
    writer.join();
    EXPECT_EQ(mixed, 0);
    // The last text set is the one shown after the next rebuild.
    l->setText("final");
    frame();
    EXPECT_EQ(l->getGlyphs().size(), 5u);
    EXPECT_FALSE(l->isTextChanged());
}

}  // namespace
