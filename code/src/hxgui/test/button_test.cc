// Push buttons: layout of the children, press and release with the
// callback, ACTION, mouse over and out.

#include "guitest.h"
#include "hxgui/hxwbutton.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwwindow.h"

namespace {

class ButtonTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // Collects the argument of each callback in a list: a press adds "true" and a release
        // "false", so a full click reads "true false".
        run("set ::calls {}; proc cb {args} { lappend ::calls $args }");
        panel = make<hxwWindow>(nullptr, "panel", "hxwwindow");
        panel->setPos(-1.0f, 1.0f);
        panel->setSize(2.0f, 2.0f);
        panel->show();
        btn = make<hxwButton>(panel, "btn", "hxwbutton");
        btn->setPos(0.5f, -0.5f);  // world: -0.5 .. -0.15 in x, 0.5 .. 0.35 in y
        btn->setCallback("cb");
        btn->show();
        btn->attachObserver(&rec);
        gui->showCursor();
        frame();
    }
    void TearDown() override {
        btn = nullptr;
        GuiTest::TearDown();
    }
    // The point lies inside the button's world rectangle, 0.2 from its left edge and 0.05 below
    // its top.
    void over() {
        pointAt(-0.3f, 0.45f);
        frame();
    }
    // Still on the panel but outside the button, so the cursor leaves the button without leaving
    // the window.
    void away() {
        pointAt(0.5f, -0.5f);
        frame();
    }
    std::string calls() { return run("set ::calls"); }
    std::vector<std::string> actions() {
        std::vector<std::string> a;
        for (auto& e : rec.events)
            if (e.rfind("action", 0) == 0) a.push_back(e);
        // The observer records other events as well; only entries that begin with "action" count
        // here.
        return a;
    }
    // Relative to the button: 0 at rest, and the shadow offset while drawn pressed.
    float faceX() { return btn->getFace()->get3DNode()->GetT().x; }

    hxwWindow* panel = nullptr;
    hxwButton* btn = nullptr;
    RecordingObserver rec;
};

TEST_F(ButtonTest, AButtonIsAShadowAFaceAndACentredLabel) {
    float w, h;
    btn->getSize(&w, &h);
    EXPECT_FLOAT_EQ(w, 0.35f);
    EXPECT_FLOAT_EQ(h, 0.15f);
    EXPECT_EQ(btn->getText(), "Button");
    ASSERT_NE(kernel->Lookup("/usr/share/gui/panel/btn/shadow/widget"), nullptr);
    ASSERT_NE(kernel->Lookup("/usr/share/gui/panel/btn/window/label/widget"), nullptr);
    vector3 s = btn->getShadow()->get3DNode()->GetT();
    // A tenth of the button's height: 0.15 gives 0.015 here, and the height of 0.2 set below gives
    // 0.02.
    EXPECT_FLOAT_EQ(s.x, 0.015f);
    EXPECT_FLOAT_EQ(s.y, -0.015f);
    float lw, lh;
    btn->getLabel()->getSize(&lw, &lh);
    vector3 l = btn->getLabel()->get3DNode()->GetT();
    // Half the width of 0.35. Vertically the label's top lies half its own height above the
    // button's middle at -0.075.
    EXPECT_FLOAT_EQ(l.x, 0.175f);
    EXPECT_FLOAT_EQ(l.y, lh * 0.5f - 0.075f);
    EXPECT_FALSE(btn->takesInput(true));
    // Drawn: shadow, face, then the glyphs of "Button".
    auto quads = frame();
    // Ten quads in drawing order. The indices below depend on it: 0 is the panel, 1 the shadow and
    // 2 the face.
    ASSERT_EQ(quads.size(), 1u + 2u + 6u + 1u);  // panel, button, text, cursor
    EXPECT_NEAR(quads[1].left(), -0.5f + 0.015f, 1e-6);  // shadow
    EXPECT_NEAR(quads[2].left(), -0.5f, 1e-6);           // face
    run("/usr/share/gui/panel/btn/widget.setsize 0.5 0.2");
    EXPECT_FLOAT_EQ(btn->getShadowOffset(), 0.02f);
    run("/usr/share/gui/panel/btn/widget.setcolor 1 0 0");
    float r, g, b, a;
    btn->getFace()->getColor(&r, &g, &b, &a);
    EXPECT_FLOAT_EQ(r, 1.0f);
    EXPECT_FLOAT_EQ(a, 1.0f);
}

TEST_F(ButtonTest, PressAndReleaseOverTheButtonRunTheCallbackAndNotifyAction) {
    over();
    EXPECT_TRUE(btn->isCursorOver());
    SDL_Color c = btn->getLabel()->getColor();
    EXPECT_EQ(c.r, 102);  // 0.4
    // 0.5 x 255 is 127.5, and the conversion to a byte drops the half.
    EXPECT_EQ(c.b, 127);  // 0.5
    press();
    frame();
    EXPECT_EQ(calls(), "true");
    EXPECT_FLOAT_EQ(faceX(), 0.015f);
    // The press alone runs the callback but must not count as an action; that comes with the
    // release.
    EXPECT_TRUE(actions().empty());
    release();
    frame();
    EXPECT_EQ(calls(), "true false");
    EXPECT_EQ(actions(), (std::vector<std::string>{"action btn"}));
    EXPECT_FLOAT_EQ(faceX(), 0.0f);
}

TEST_F(ButtonTest, ReleasingOffTheButtonCancelsTheAction) {
    over();
    press();
    frame();
    away();
    // Leaving with the button held changes only the look. The press stays pending, so coming back
    // can still complete the click.
    EXPECT_FLOAT_EQ(faceX(), 0.0f);  // face back, press still pending
    EXPECT_TRUE(btn->isPressed());
    EXPECT_EQ(btn->getLabel()->getColor().r, 0);
    release();
    frame();
    EXPECT_TRUE(actions().empty());
    // The script still hears the release, so it can undo what it did on the press; only ACTION is
    // withheld.
    EXPECT_EQ(calls(), "true false");
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);

    // Off and back on again: drawn pressed again, and the release counts.
    run("set ::calls {}");
    over();
    press();
    frame();
    away();
    over();
    EXPECT_FLOAT_EQ(faceX(), btn->getShadowOffset());
    release();
    frame();
    EXPECT_EQ(actions(), (std::vector<std::string>{"action btn"}));
    // Leaving and returning adds no calls of its own: still one for the press and one for the
    // release.
    EXPECT_EQ(calls(), "true false");
}

// Judging both buttons by a single cursor position per frame would not be enough: the press has to
// see the cursor already on the button, and the release has to see it already gone.
TEST_F(ButtonTest, MovesAndButtonsOfOneFrameCountInTheirOrder) {
    // Onto the button and pressed in one frame, off it and released in the
    // next: pressed, then cancelled.
    pointAt(-0.3f, 0.45f);
    press();
    frame();
    EXPECT_TRUE(btn->isPressed());
    EXPECT_EQ(calls(), "true");
    pointAt(0.5f, -0.5f);
    release();
    frame();
    EXPECT_TRUE(actions().empty());
    EXPECT_EQ(calls(), "true false");
}

TEST_F(ButtonTest, ReleaseWithoutPressAndOtherMouseButtons) {
    over();
    // Gives the button the focus by hand, so that the release is ignored for want of a press and
    // not for want of focus.
    gui->focus(btn);
    frame();
    release();
    frame();
    EXPECT_EQ(calls(), "");
    EXPECT_TRUE(actions().empty());
    // Other mouse buttons are not the button's: they go on to the panel
    // (which takes nothing either) and nothing runs.
    press(1);
    release(1);
    frame();
    EXPECT_EQ(calls(), "");
    EXPECT_FALSE(btn->isPressed());
    // Without a callback nothing runs, but ACTION still comes.
    btn->setCallback("");
    press();
    release();
    frame();
    EXPECT_EQ(calls(), "");
    // Press and release fall into one frame here and still give exactly one action.
    EXPECT_EQ(actions().size(), 1u);
}

TEST_F(ButtonTest, ResizeToTextFitsTheLabel) {
    run("/usr/share/gui/panel/btn/widget.setresizetotext true");
    run("/usr/share/gui/panel/btn/widget.settext {A much longer caption}");
    float lw, lh, w, h;
    btn->getLabel()->getSize(&lw, &lh);
    btn->getSize(&w, &h);
    // The fitted size is the label's plus a margin of 0.02 in width and 0.01 in height, and the
    // shadow offset follows the new height.
    EXPECT_NEAR(w, lw + 0.02f, 1e-6);
    EXPECT_NEAR(h, lh + 0.01f, 1e-6);
    EXPECT_NEAR(btn->getShadowOffset(), h / 10.0f, 1e-6);
    btn->setTextSize(0.1f);
    EXPECT_FLOAT_EQ(btn->getLabel()->getTextSize(), 0.1f);
}

TEST_F(ButtonTest, LongCallbacksRunWhole) {
    // 602 characters. A shortened name would call a command that does not exist and leave ::long
    // unset.
    std::string name = "cb" + std::string(600, 'x');
    run("proc " + name + " {flag} { set ::long $flag }");
    btn->setCallback(name);
    over();
    press();
    release();
    frame();
    // Both calls happen in the same frame and each overwrites the variable, so the release's flag
    // is the one left.
    EXPECT_EQ(run("set ::long"), "false");
}

TEST_F(ButtonTest, AButtonMayCloseTheWindowItSitsIn) {
    btn->detachObserver(&rec);
    // Deletes the panel, and the button with it, from inside the button's own release callback.
    // After that frame btn and panel no longer point to live widgets, so the checks go through the
    // kernel and the GUI server.
    run("proc close {flag} { if {!$flag} { delete /usr/share/gui/panel } }");
    btn->setCallback("close");
    over();
    press();
    release();
    frame();
    EXPECT_EQ(kernel->Lookup("/usr/share/gui/panel"), nullptr);
    EXPECT_TRUE(gui->getTopLevelWidgets().empty());
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
    // One more frame has to run with the widgets gone, which would trip over anything that still
    // referred to them.
    frame();
}

}  // namespace
