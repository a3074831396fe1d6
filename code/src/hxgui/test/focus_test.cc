// Focus requests, the modal rule, raising, the keyboard grab, focus
// buttons, and the mouse-over and mouse-out walks.

#include <functional>
#include <thread>

#include "guitest.h"
#include "hxgui/hxwwindow.h"

namespace {

// A widget's name for a failure message ("none" for no widget): a failing
// expectation must not end the test program.
std::string nameOf(nRoot* w) { return w ? w->GetFullName() : std::string("none"); }

// A window that takes keyboard input (as an edit box does) and counts its
// focus changes.
class InputWindow : public hxwWindow {
public:
    bool takesInput(bool) override { return true; }
};
bool inputwindow_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("hxwwindow", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}
void* inputwindow_new() { return n_new_object<InputWindow>(); }

class FocusTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        kernel->AddModule("hxtestinput", inputwindow_init, nullptr, inputwindow_new);
    }
    hxwWindow* window(hxWidget* parent, const std::string& name, float x, float y, float w, float h,
                      const char* cls = "hxwwindow") {
        auto* win = make<hxwWindow>(parent, name, cls);
        win->setPos(x, y);
        win->setSize(w, h);
        win->show();
        return win;
    }
    void click(float x, float y) {
        pointAt(x, y);
        frame();  // resolution
        press();
        release();
        frame();
    }
};

TEST_F(FocusTest, RequestsAreAppliedByTheNextFrame) {
    hxWidget* a = window(nullptr, "a", -1.0f, 1.0f, 0.5f, 0.5f);
    hxWidget* b = window(nullptr, "b", 0.0f, 1.0f, 0.5f, 0.5f);
    hxWidget* c = window(nullptr, "c", 0.0f, 0.0f, 0.5f, 0.5f);
    c->setFocusable(false);

    struct Step {
        const char* what;
        std::function<void()> act;
        hxWidget* expected;
    } steps[] = {
        {"focus a then b: the last wins", [&] { gui->focus(a); gui->focus(b); }, b},
        {"unfocus-and-hide with a focus request: the request wins",
         [&] { b->show(); gui->unfocusAndHideCurrent(); gui->focus(a); }, a},
        {"a widget that may not take the focus", [&] { gui->focus(c); }, a},
        {"the widget that has it already", [&] { gui->focus(a); }, a},
        {"unfocus", [&] { gui->unfocus(a); }, nullptr},
        {"unfocus of a widget without the focus", [&] { gui->focus(b); }, b},
        {"", [&] { gui->unfocus(a); }, b},
    };
    for (auto& s : steps) {
        s.act();
        frame();
        EXPECT_EQ(gui->getCurrentFocusWidget(), s.expected) << s.what;
    }
    EXPECT_TRUE(b->getHasFocus());
    EXPECT_FALSE(a->getHasFocus());
    EXPECT_EQ(run("/sys/servers/gui.getcurrentfocuswidget"), "/usr/share/gui/b/widget");
}

TEST_F(FocusTest, FocusingAChildShowsItsContainersAndRaisesItsWindow) {
    hxWidget* winA = window(nullptr, "A", -1.0f, 1.0f, 1.0f, 1.0f);
    hxWidget* panel = window(winA, "panel", 0.1f, -0.1f, 0.5f, 0.5f);
    hxWidget* btn = window(panel, "btn", 0.1f, -0.1f, 0.2f, 0.2f);
    hxWidget* winB = window(nullptr, "B", -0.5f, 0.5f, 1.0f, 1.0f);
    winA->hide();
    panel->hide();
    btn->hide();
    EXPECT_EQ(gui->getTopLevelWidgets().back(), winB);
    gui->focus(btn);
    frame();
    EXPECT_TRUE(btn->isVisible());
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(winA->isVisible());
    EXPECT_EQ(gui->getTopLevelWidgets().back(), winA);
    // Resolved first now: the point lies in both windows.
    pointAt(-0.3f, 0.3f);
    frame();
    EXPECT_EQ(gui->getCurrentResolvedWidget(), winA);
}

TEST_F(FocusTest, ClicksMoveTheFocusButNotOntoAContainerOfIt) {
    hxWidget* win = window(nullptr, "win", -1.0f, 1.0f, 1.0f, 1.0f);
    hxWidget* btn = window(win, "btn", 0.1f, -0.1f, 0.3f, 0.3f);
    hxWidget* other = window(nullptr, "other", 0.2f, 0.2f, 0.5f, 0.5f);
    click(-0.8f, 0.8f);
    EXPECT_EQ(gui->getCurrentFocusWidget(), btn);
    click(-0.5f, 0.5f);  // on the window around the button
    EXPECT_EQ(gui->getCurrentFocusWidget(), btn);
    click(0.3f, 0.1f);
    EXPECT_EQ(gui->getCurrentFocusWidget(), other);
    click(-0.5f, 0.5f);
    EXPECT_EQ(gui->getCurrentFocusWidget(), win);
    // Other mouse buttons do not focus.
    pointAt(0.3f, 0.1f);
    frame();
    press(1);
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), win);
}

TEST_F(FocusTest, AClickRightAfterAMoveIsForWhatIsUnderTheCursorNow) {
    hxWidget* a = window(nullptr, "a", -1.0f, 1.0f, 0.5f, 0.5f);
    hxWidget* b = window(nullptr, "b", 0.0f, 1.0f, 0.5f, 0.5f);
    RecordingObserver rec;
    b->attachObserver(&rec);
    pointAt(-0.8f, 0.8f);
    frame();
    ASSERT_EQ(gui->getCurrentResolvedWidget(), a);
    // Move and press in one frame (a quick hand, or a tool driving the
    // pointer): b gets the focus, and hears MOUSE_OVER first.
    pointAt(0.2f, 0.8f);
    press();
    release();
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), b);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"over b"}));
    b->detachObserver(&rec);
}

TEST_F(FocusTest, AModalDialogKeepsTheFocusWhileItIsShown) {
    hxWidget* dialog = window(nullptr, "dialog", -0.5f, 0.5f, 1.0f, 1.0f);
    hxWidget* ok = window(dialog, "ok", 0.1f, -0.6f, 0.3f, 0.2f);
    hxWidget* field = window(dialog, "field", 0.1f, -0.1f, 0.6f, 0.2f);
    hxWidget* outside = window(nullptr, "outside", 0.6f, 0.9f, 0.3f, 0.3f);
    dialog->setModal(true);
    gui->focus(field);
    frame();
    ASSERT_EQ(gui->getCurrentFocusWidget(), field);
    EXPECT_TRUE(ok->isModal());

    // A click outside leaves the focus and brings the dialog to the front
    // again.
    gui->focus(outside);  // the cursor rests on the dialog
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), field);
    click(0.7f, 0.8f);
    EXPECT_EQ(gui->getCurrentFocusWidget(), field);
    EXPECT_EQ(gui->getTopLevelWidgets().back(), dialog);
    // A click inside moves it.
    click(-0.3f, -0.2f);
    EXPECT_EQ(gui->getCurrentFocusWidget(), ok) << nameOf(gui->getCurrentFocusWidget()) << " resolved "
                                                << nameOf(gui->getCurrentResolvedWidget());

    // Hidden together with a focus request for the outside window in the
    // same frame, the dialog keeps the focus; its rule no longer holds.
    gui->unfocusAndHideCurrent();
    dialog->hide();
    gui->focus(outside);
    frame();
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(gui->getCurrentFocusWidget(), outside);
}

TEST_F(FocusTest, AHiddenModalWidgetThatKeptTheFocusDoesNotLockClicksOut) {
    hxWidget* dialog = window(nullptr, "dialog", -0.5f, 0.5f, 1.0f, 1.0f);
    hxWidget* other = window(nullptr, "other", 0.6f, 0.9f, 0.3f, 0.3f);
    dialog->setModal(true);
    gui->focus(dialog);
    frame();
    // Hidden, but a focus request for it in the same frame cancels the
    // unfocus: the dialog keeps the focus while it is hidden.
    dialog->hide();
    gui->focus(dialog);
    frame();
    ASSERT_EQ(gui->getCurrentFocusWidget(), dialog);
    ASSERT_FALSE(dialog->isVisible());
    click(0.7f, 0.8f);
    EXPECT_EQ(gui->getCurrentFocusWidget(), other);
}

TEST_F(FocusTest, KeyboardWidgetsGrabTheKeyboardOnce) {
    input->Map("keyb0:a.pressed", "forward");
    hxWidget* box = window(nullptr, "box", -1.0f, 1.0f, 0.5f, 0.2f, "hxtestinput");
    hxWidget* btn = window(nullptr, "btn", 0.0f, 0.0f, 0.5f, 0.2f);
    EXPECT_FALSE(gui->isGrabInput());
    gui->focus(box);
    frame();
    EXPECT_TRUE(gui->isGrabInput());
    // Keyboard mappings are set aside while the GUI holds the keyboard.
    EXPECT_TRUE(input->GetMappings().empty());
    // Events waiting when the grab is switched are dropped.
    key(N_KEY_A);
    gui->setGrabInput(true);  // no change: nothing flushed
    EXPECT_EQ(gui->getNumQueuedEvents(), 1);
    // A click on a button elsewhere moves the focus but keeps the grab.
    click(0.2f, -0.1f);
    EXPECT_EQ(gui->getCurrentFocusWidget(), btn);
    EXPECT_TRUE(gui->isGrabInput());
    // Hiding the keyboard widget while it has the focus releases it.
    gui->focus(box);
    frame();
    key(N_KEY_A);
    box->hide();
    EXPECT_FALSE(gui->isGrabInput());
    EXPECT_EQ(gui->getNumQueuedEvents(), 0);
    EXPECT_EQ(input->GetMappings().size(), 1u);
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
    run("/sys/servers/gui.setgrabinput true");
    EXPECT_TRUE(gui->isGrabInput());
}

TEST_F(FocusTest, FocusButtonsRequestTheirWidgetFromTheTick) {
    hxWidget* a = window(nullptr, "a", -1.0f, 1.0f, 0.5f, 0.5f);
    hxWidget* b = window(nullptr, "b", 0.0f, 1.0f, 0.5f, 0.5f);
    input->Map("keyb0:f1.down", "menu_b");
    input->Map("keyb0:f2.down", "menu_a");
    gui->registerFocusButton(b, "menu_b");
    run("/sys/servers/gui.registerfocusbutton a menu_a");
    // Both down in one tick: the name that sorts first wins.
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_F1);
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_F1 + 1);
    std::thread tick([this] {
        input->Trigger(0.0);
        gui->checkFocusRequest();
        input->FlushEvents();
    });
    tick.join();
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), a);
    gui->unregisterFocusButton("menu_a");
    input->PutKey(N_INPUT_KEY_UP, N_KEY_F1);
    input->PutKey(N_INPUT_KEY_UP, N_KEY_F1 + 1);
    input->Trigger(0.0);
    input->FlushEvents();
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_F1);
    input->PutKey(N_INPUT_KEY_DOWN, N_KEY_F1 + 1);
    input->Trigger(0.0);
    gui->checkFocusRequest();
    input->FlushEvents();
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), b);
    // A widget that goes takes its focus buttons with it.
    gui->removeWidget(b, true);
    input->Trigger(0.0);
    gui->checkFocusRequest();
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
}

TEST_F(FocusTest, MouseOverAndOutWalkUpToTheCommonContainer) {
    hxWidget* winA = window(nullptr, "A", -1.0f, 1.0f, 0.9f, 0.9f);
    hxWidget* btnA = window(winA, "btnA", 0.1f, -0.1f, 0.3f, 0.3f);
    hxWidget* winB = window(nullptr, "B", 0.0f, 1.0f, 0.9f, 0.9f);
    hxWidget* btnB = window(winB, "btnB", 0.1f, -0.1f, 0.3f, 0.3f);
    RecordingObserver rec;
    for (hxWidget* w : {winA, btnA, winB, btnB}) w->attachObserver(&rec);

    struct Move {
        float x, y;
        std::vector<std::string> expected;
    } moves[] = {
        {-0.8f, 0.8f, {"over btnA", "over A"}},
        {-0.2f, 0.2f, {"out btnA", "out A", "over A"}},  // onto the window around it
        {-0.8f, 0.8f, {"over btnA"}},
        {0.2f, 0.8f, {"out btnA", "out A", "over btnB", "over B"}},
        {0.95f, -0.95f, {"out btnB", "out B"}},
    };
    for (auto& m : moves) {
        rec.events.clear();
        pointAt(m.x, m.y);
        frame();
        EXPECT_EQ(rec.events, m.expected) << m.x << " " << m.y;
    }
    // A widget hidden under a still cursor hears MOUSE_OUT in the next frame.
    pointAt(-0.8f, 0.8f);
    frame();
    rec.events.clear();
    btnA->hide();  // hidden under a still cursor
    frame();
    EXPECT_EQ(rec.events, (std::vector<std::string>{"out btnA", "out A", "over A"}));
    EXPECT_EQ(gui->getCurrentResolvedWidget(), winA);
    EXPECT_TRUE(gui->getCursorIsOverWidget());
    for (hxWidget* w : {winA, btnA, winB, btnB}) w->detachObserver(&rec);
}

}  // namespace
