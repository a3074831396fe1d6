// Edit box key sequences, caret and scrolling; text field line breaking.

#include <SDL_ttf.h>

#include "guitest.h"
#include "hxgui/hxglyphquad.h"
#include "hxgui/hxweditbox.h"
#include "hxgui/hxwtextfield.h"
#include "hxgui/hxwwindow.h"

namespace {

// A window that notes every event that reaches it.
std::vector<std::string>* reached = nullptr;
class NotingWindow : public hxwWindow {
public:
    bool handleInput(nInputEvent* e) override {
        if (reached) reached->push_back(e->TypeName());
        return true;
    }
};
bool notingwindow_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("hxwwindow", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}
void* notingwindow_new() { return n_new_object<NotingWindow>(); }

class EditBoxTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        kernel->AddModule("hxtestnoting", notingwindow_init, nullptr, notingwindow_new);
        reached = &parentSaw;
        panel = make<hxwWindow>(nullptr, "panel", "hxtestnoting");
        panel->setPos(-1.0f, 1.0f);
        panel->setSize(2.0f, 2.0f);
        panel->show();
        box = make<hxwEditBox>(panel, "box", "hxweditbox");
        box->setPos(0.5f, -0.5f);
        box->show();
        gui->focus(box);
        frame();
    }
    void TearDown() override {
        reached = nullptr;
        GuiTest::TearDown();
    }
    void type(const std::string& s) {
        for (char c : s) chr((unsigned char)c);
        frame();
    }
    void keys(std::initializer_list<int> codes) {
        for (int k : codes) key(k);
        frame();
    }
    hxwWindow* panel = nullptr;
    hxwEditBox* box = nullptr;
    std::vector<std::string> parentSaw;
};

TEST_F(EditBoxTest, KeysEditTheTextAroundTheCaret) {
    EXPECT_TRUE(gui->isGrabInput());
    type("abc");
    EXPECT_EQ(box->getText(), "abc");
    EXPECT_EQ(box->getCaret(), 3u);
    keys({N_KEY_LEFT, N_KEY_LEFT});
    type("x");
    EXPECT_EQ(box->getText(), "axbc");
    EXPECT_EQ(box->getCaret(), 2u);
    keys({N_KEY_BACK});
    EXPECT_EQ(box->getText(), "abc");
    keys({N_KEY_DELETE});
    EXPECT_EQ(box->getText(), "ac");
    EXPECT_EQ(box->getCaret(), 1u);
    // At the ends these do nothing, and are still taken.
    keys({N_KEY_HOME, N_KEY_BACK, N_KEY_LEFT, N_KEY_END, N_KEY_DELETE, N_KEY_RIGHT, N_KEY_F1});
    EXPECT_EQ(box->getText(), "ac");
    EXPECT_EQ(box->getCaret(), 2u);
    EXPECT_TRUE(parentSaw.empty());
    EXPECT_EQ(run("/usr/share/gui/panel/box/widget.gettext"), "ac");
    // One glyph per character, always.
    EXPECT_EQ(box->getGlyphs().size(), 2u);
    // Backspace and Return characters and other control codes are not text:
    // they go on to the widgets above.
    for (int c : {8, 13, 27, 9, 127}) chr(c);
    frame();
    EXPECT_EQ(parentSaw.size(), 5u);
    EXPECT_EQ(box->getText(), "ac");
}

TEST_F(EditBoxTest, ReturnAndEscapeNotifyChanged) {
    RecordingObserver rec;
    box->attachObserver(&rec);
    type("hello");
    keys({N_KEY_RETURN});
    EXPECT_EQ(rec.events, (std::vector<std::string>{"changed box"}));
    EXPECT_EQ(box->getText(), "hello");
    keys({N_KEY_ESCAPE});
    EXPECT_EQ(rec.events.size(), 2u);
    EXPECT_EQ(box->getText(), "");
    EXPECT_EQ(box->getCaret(), 0u);
    EXPECT_TRUE(box->getGlyphs().empty());
    // Taking the focus again empties the field.
    type("again");
    gui->unfocus(box);
    frame();
    gui->focus(box);
    frame();
    EXPECT_EQ(box->getText(), "");
    box->detachObserver(&rec);
}

TEST_F(EditBoxTest, UnicodeCharactersAreTyped) {
    chr(0xFC);   // u umlaut
    chr(0x20AC); // euro sign
    frame();
    EXPECT_EQ(box->getText(), "\xC3\xBC\xE2\x82\xAC");
    EXPECT_EQ(box->getGlyphs().size(), 2u);
}

TEST_F(EditBoxTest, LongTextScrollsToKeepTheCaretInside) {
    type("the quick brown fox jumps over the lazy dog");
    auto quads = frame();
    ASSERT_FALSE(quads.empty());
    EXPECT_GT(box->getFirstVisible(), 0u);
    // Everything drawn starts inside the box; the caret is drawn last and
    // ends inside it as well (box: 0.5 .. 1.5 in x on the panel).
    float left = -1.0f + 0.5f;
    for (auto& q : quads) {
        if (q.left() < left - 0.05f) continue;  // the panel
        EXPECT_LE(q.left(), left + box->getBoxWidth() + 1e-5);
    }
    EXPECT_LE(quads.back().right(), left + box->getBoxWidth() + 0.05f);
    // Home scrolls back to the start.
    keys({N_KEY_HOME});
    frame();
    EXPECT_EQ(box->getFirstVisible(), 0u);
    keys({N_KEY_END});
    frame();
    EXPECT_GT(box->getFirstVisible(), 0u);
}

TEST_F(EditBoxTest, TheCaretBarStandsBetweenItsCharacters) {
    // Drawn in order: the panel, then each glyph, the caret right after the
    // glyph it stands before (or after the last glyph at the end).
    type("iW");
    auto quads = frame();
    ASSERT_EQ(quads.size(), 4u);
    // At the end: the bar's left edge where the text ends.
    EXPECT_NEAR(quads[3].left(), quads[2].right(), 1e-5);
    // Between i and W: the bar is centred on their common edge, whatever
    // the widths of the two characters (not half a W to the left, inside
    // or before the narrow i).
    keys({N_KEY_LEFT});
    quads = frame();
    ASSERT_EQ(quads.size(), 4u);
    const auto& i = quads[1];
    const auto& w = quads[2];
    const auto& bar = quads[3];
    EXPECT_NEAR(w.left(), i.right(), 1e-5);
    EXPECT_NEAR((bar.left() + bar.right()) * 0.5f, w.left(), 1e-5);
    EXPECT_GT(bar.left(), i.left());
}

TEST_F(EditBoxTest, TheCaretStaysInsideTextSetFromOutside) {
    type("abcdef");
    EXPECT_EQ(box->getCaret(), 6u);
    box->setText("xy");
    frame();
    EXPECT_EQ(box->getCaret(), 2u);
    EXPECT_EQ(box->getGlyphs().size(), 2u);
    type("z");
    EXPECT_EQ(box->getText(), "xyz");
    // A rebuild of the glyphs (new size) keeps one glyph per character.
    box->setSize(0.05f);
    keys({N_KEY_LEFT});
    type("w");
    EXPECT_EQ(box->getText(), "xywz");
    EXPECT_EQ(box->getGlyphs().size(), 4u);
    // Text replaced while typing is pending in the same frame.
    box->setText("q");
    chr('r');
    frame();
    EXPECT_EQ(box->getText(), "qr");
    frame();
    EXPECT_EQ(box->getGlyphs().size(), 2u);
}

// ---------------------------------------------------------------------------
// Text field

class TextFieldTest : public GuiTest {
protected:
    hxwTextField* field(const std::string& text, float maxWidth) {
        auto* f = make<hxwTextField>(nullptr, "field" + std::to_string(n++), "hxwtextfield");
        f->setMaxWidth(maxWidth);
        f->setText(text);
        f->show();
        f->getHeight();
        return f;
    }
    // Glyph width of one character at the default size.
    float charWidth(const char* c) {
        auto* l = make<hxwLabel>(nullptr, "measure" + std::to_string(n++), "hxwlabel");
        l->setText(c);
        float w, h;
        l->getSize(&w, &h);
        return w;
    }
    int n = 0;
};

TEST_F(TextFieldTest, EmptyFieldIsOneTextSizeHigh) {
    hxwTextField* f = field("", 0.5f);
    EXPECT_FLOAT_EQ(f->getHeight(), 0.1f);
    EXPECT_EQ(run("/usr/share/gui/field0/widget.gettextheight"), "0.1");
}

TEST_F(TextFieldTest, WordsMoveWholeToTheNextLine) {
    float a = charWidth("a"), blank = charWidth(" ");
    float max = 8 * a + 2 * blank + 0.25f * a;  // "aaaa aaaa " fits, a third word does not
    hxwTextField* f = field("aaaa aaaa aaaa", max);
    const auto& g = f->getGlyphs();
    ASSERT_EQ(g.size(), 14u);
    for (size_t i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(g[i]->y0, 0.0f) << i;
    for (size_t i = 10; i < 14; ++i) EXPECT_LT(g[i]->y0, 0.0f) << i;
    EXPECT_NEAR(g[10]->x0, 0.0f, 1e-6);
    EXPECT_NEAR(g[13]->x1, 4 * a, 1e-5);
    float w, h;
    f->getSize(&w, &h);
    EXPECT_NEAR(w, 8 * a + blank, 1e-5);
    EXPECT_NEAR(h, 0.1f + g[0]->lineAdvance, 1e-5);
    EXPECT_NEAR(f->getHeight(), h, 1e-6);
}

TEST_F(TextFieldTest, LongWordsBreakBetweenCharactersAndLeadingBlanksGo) {
    float a = charWidth("a");
    float max = 10 * a + 0.1f * a;
    // A word longer than a line.
    hxwTextField* f = field("aaaaaaaaaaaaaaa", max);
    const auto& g = f->getGlyphs();
    ASSERT_EQ(g.size(), 15u);
    EXPECT_FLOAT_EQ(g[9]->y0, 0.0f);
    EXPECT_LT(g[10]->y0, 0.0f);
    EXPECT_NEAR(g[10]->x0, 0.0f, 1e-6);
    // A blank that would start a line is dropped, and the next break still
    // finds the right blank: the c's move together onto the third line.
    hxwTextField* t = field("aaaaaaaaaa bb cccccccccc", max);
    const auto& k = t->getGlyphs();
    ASSERT_EQ(k.size(), 23u);
    float line2 = k[10]->y0;
    EXPECT_LT(line2, 0.0f);
    EXPECT_EQ(k[10]->character, U'b');
    EXPECT_NEAR(k[10]->x0, 0.0f, 1e-6);
    EXPECT_EQ(k[12]->character, U' ');
    EXPECT_FLOAT_EQ(k[12]->y0, line2);
    for (size_t i = 13; i < 23; ++i) {
        EXPECT_EQ(k[i]->character, U'c');
        EXPECT_LT(k[i]->y0, line2) << i;
    }
    EXPECT_NEAR(k[13]->x0, 0.0f, 1e-6);
    // Without word wrap lines break where they are full.
    t->setWordWrap(false);
    t->setLineSpacing(0.2f);
    t->getHeight();
    const auto& m = t->getGlyphs();
    EXPECT_FLOAT_EQ(m[m.size() - 1]->y0, -0.4f);
    EXPECT_NEAR(t->getHeight(), 0.1f + 0.4f, 1e-6);
}

}  // namespace
