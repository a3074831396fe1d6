// The GUI server: widget creation and lookup, the per-frame dispatch of
// input events, the cursor, the joystick cursor, layering and drawing.

#include <atomic>
#include <thread>

#include "guitest.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwwindow.h"

namespace {

// A widget that writes down the events it is offered and consumes what it
// is told to.
std::vector<std::string>* offered = nullptr;

class TestWidget : public hxwWindow {
public:
    // The widget object sits in a node called "widget", so the name given at creation belongs to
    // its parent node. An entry therefore reads "inner:keydown" rather than "widget:keydown".
    bool handleInput(nInputEvent* e) override {
        if (offered) offered->push_back(std::string(GetParent()->GetName()) + ":" + e->TypeName());
        // Cleared before the release so that it happens once. The node released is the parent,
        // which takes this widget with it.
        if (releaseOnInput) {
            // A handler that closes its own window.
            releaseOnInput = false;
            GetParent()->Release();
        }
        // This member is read after the release above, so the object has to last until the handler
        // returns.
        return consume;
    }
    // False lets the event go on to the widget above; true ends its way here.
    bool consume = false;
    bool releaseOnInput = false;
};

// Registers the class beneath hxwwindow. The command block is empty, so the class adds no script
// commands of its own.
bool testwidget_init(nClass* cl, nKernelServer* ks) {
    ks->AddClass("hxwwindow", cl);
    cl->BeginCmds();
    cl->EndCmds();
    return true;
}
void* testwidget_new() { return n_new_object<TestWidget>(); }

// Fixture for the server tests. Each test starts with an empty list of offered events, and
// handlers reach that list through the file-level pointer.
class GuiServerTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The class has to be known to the kernel before testWidget() asks for it by name, and the
        // kernel is there only after the base SetUp.
        kernel->AddModule("hxtestwidget", testwidget_init, nullptr, testwidget_new);
        offered = &seen;
    }
    void TearDown() override {
        // The list is a member of the fixture and goes away with it, while the pointer outlives
        // the test. It is cleared first, so nothing is recorded during the base teardown either.
        offered = nullptr;
        GuiTest::TearDown();
    }
    // Position is the top-left corner relative to the parent, with y pointing up. A child at (0.1,
    // -0.1) in a parent at (-0.5, 0.5) starts at (-0.4, 0.4) on the screen.
    TestWidget* testWidget(hxWidget* parent, const std::string& name, float x, float y, float w, float h) {
        auto* t = make<TestWidget>(parent, name, "hxtestwidget");
        t->setPos(x, y);
        t->setSize(w, h);
        // New widgets are hidden; without this they would neither be drawn nor be found under the
        // cursor.
        t->show();
        return t;
    }
    std::vector<std::string> seen;
};

TEST_F(GuiServerTest, WidgetsLiveUnderTheWidgetRootAndAreFoundByName) {
    hxWidget* bar = make(nullptr, "toolbar_win", "hxwwindow");
    hxWidget* btn = make(bar, "mode_btn", "hxwwindow");
    ASSERT_NE(bar, nullptr);
    ASSERT_NE(btn, nullptr);
    EXPECT_EQ(btn->GetFullName(), "/usr/share/gui/toolbar_win/mode_btn/widget");
    EXPECT_EQ(run("/usr/share/gui/toolbar_win.getclass"), "n3dnode");
    EXPECT_EQ(gui->getWidget("toolbar_win/mode_btn"), btn);
    EXPECT_EQ(gui->getWidget("toolbar_win"), bar);
    EXPECT_EQ(gui->getWidget("nothing"), nullptr);
    // The parent widget is found across the nodes in between: the tree parent of btn is the node
    // mode_btn, not bar.
    EXPECT_EQ(btn->getParentWidget(), bar);
    auto top = gui->getTopLevelWidgets();
    ASSERT_EQ(top.size(), 1u);
    EXPECT_EQ(top[0], bar);
    // A new widget is hidden.
    EXPECT_FALSE(bar->isVisible());
    EXPECT_EQ(run("/sys/servers/gui.getwidget toolbar_win/mode_btn"), "/usr/share/gui/toolbar_win/mode_btn/widget");
    EXPECT_EQ(run("/sys/servers/gui.getwidget nothing"), "null");
}

TEST_F(GuiServerTest, CreatingAWidgetWhereANodeExistsAborts) {
    // In this style the child process runs the test again from its start up to the death statement
    // instead of going on from a bare fork. The first creation below is therefore repeated in the
    // child as well.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    make(nullptr, "twice", "hxwwindow");
    // The text is matched as a regular expression against the error output, number included, so a
    // change to the message in the server has to be followed here.
    EXPECT_DEATH(make(nullptr, "twice", "hxwwindow"),
                 "ERROR hxguiserver_main/584: Unable to create widget node because node already exists at: "
                 "/usr/share/gui/twice");
    // The name is checked first: a taken name aborts whatever the class.
    EXPECT_DEATH(gui->createWidgetNode(nullptr, "twice", "nosuchclass"),
                 "ERROR hxguiserver_main/584: Unable to create widget node because node already exists at: "
                 "/usr/share/gui/twice");
}

TEST_F(GuiServerTest, ScriptCreationChecksParentAndClass) {
    // Capturing starts before the first command, so the absence of the warning for the parent
    // "null" is a real check.
    captureLog();
    EXPECT_EQ(run("/sys/servers/gui.createwidget null top hxwwindow"), "/usr/share/gui/top/widget");
    EXPECT_FALSE(logged("Unable to find desired parent node"));
    EXPECT_EQ(run("/sys/servers/gui.createwidget ghost orphan hxwlabel"), "/usr/share/gui/orphan/widget");
    EXPECT_TRUE(logged("Unable to find desired parent node (/usr/share/gui/ghost/widget), widget will be created "
                       "without parent\n"));
    EXPECT_EQ(run("/sys/servers/gui.createwidget top child hxwwindow"), "/usr/share/gui/top/child/widget");
    // top and orphan count as top-level widgets; child hangs below top and does not.
    EXPECT_EQ(gui->getTopLevelWidgets().size(), 2u);

    // Classes that are not widgets (or not classes at all) make nothing.
    for (const char* cls : {"nroot", "n3dnode", "nosuchclass"}) {
        EXPECT_EQ(run(std::string("/sys/servers/gui.createwidget null bad ") + cls), "null") << cls;
        // A refused class must not leave behind the node that would have held the widget.
        EXPECT_EQ(kernel->Lookup("/usr/share/gui/bad"), nullptr) << cls;
    }
    EXPECT_TRUE(logged("\"nroot\" is not a widget class"));
    EXPECT_EQ(gui->getTopLevelWidgets().size(), 2u);

    EXPECT_EQ(run("/sys/servers/gui.togglefocus nothing"), "false");
    EXPECT_TRUE(logged("Unable to find widget: nothing\n"));
    run("/sys/servers/gui.removewidget top");
    EXPECT_EQ(kernel->Lookup("/usr/share/gui/top"), nullptr);
    EXPECT_EQ(gui->getTopLevelWidgets().size(), 1u);
    // Nothing is expected of the result; the command only has to return for a name that does not
    // exist.
    run("/sys/servers/gui.removewidget nothing");
}

// The pointer arrives as 0..1 from the top-left corner. Expected is x = 2 * rx - 1 and y = 1 - 2 *
// ry, so (0.75, 0.25) becomes (0.5, 0.5).
TEST_F(GuiServerTest, PointerMovesPlaceTheCursorInScreenUnits) {
    struct Case {
        float rx, ry, x, y;
    } cases[] = {{0.0f, 0.0f, -1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, -1.0f}, {0.5f, 0.5f, 0.0f, 0.0f}, {0.75f, 0.25f, 0.5f, 0.5f}};
    for (auto& c : cases) {
        mouseMove(c.rx, c.ry);
        frame();
        vector2 p = gui->getCursorPos();
        EXPECT_FLOAT_EQ(p.x, c.x);
        EXPECT_FLOAT_EQ(p.y, c.y);
    }
}

TEST_F(GuiServerTest, EventsFromAnotherThreadAreDispatchedOnceInOrderOnTheNextRender) {
    TestWidget* w = testWidget(nullptr, "target", -0.5f, 0.5f, 1.0f, 1.0f);
    gui->focus(w);
    // Focus requests take effect in a frame, and keys go to the focused widget, so this has to run
    // before any are sent.
    frame();
    ASSERT_EQ(gui->getCurrentFocusWidget(), w);
    std::thread tick([this] {
        for (int i = 0; i < 50; ++i) key(N_KEY_A + (i % 26));
        chr('x');
    });
    tick.join();
    // 50 keys and one character. The join above makes the count final, and no handler has run yet
    // because only a frame dispatches.
    EXPECT_EQ(gui->getNumQueuedEvents(), 51);
    EXPECT_TRUE(seen.empty());
    frame();
    ASSERT_EQ(seen.size(), 51u);
    EXPECT_EQ(seen.front(), "target:keydown");
    EXPECT_EQ(seen.back(), "target:char");
    EXPECT_EQ(gui->getNumQueuedEvents(), 0);
    seen.clear();
    // A second frame must not deliver the same events again.
    frame();
    EXPECT_TRUE(seen.empty());
}

TEST_F(GuiServerTest, EventsOfferedWhileRenderRunsWaitForTheNextFrame) {
    // A concurrent producer: every event reaches the widget exactly once.
    TestWidget* w = testWidget(nullptr, "target", -0.5f, 0.5f, 1.0f, 1.0f);
    // Consumed at once, so each event leaves one entry and the entries can be compared with the
    // number sent.
    w->consume = true;
    gui->focus(w);
    frame();
    std::atomic<bool> done{false};
    const int total = 2000;
    std::thread tick([&] {
        for (int i = 0; i < total; ++i) key((N_KEY_A + 1));
        done = true;
    });
    while (!done) frame();
    tick.join();
    // Events queued after the last frame of the loop had taken its share are still waiting; this
    // frame collects them.
    frame();
    EXPECT_EQ((int)seen.size(), total);
}

TEST_F(GuiServerTest, RoutingGoesUpFromTheFocusedWidgetUntilOneConsumes) {
    TestWidget* outer = testWidget(nullptr, "outer", -0.8f, 0.8f, 1.6f, 1.6f);
    TestWidget* mid = testWidget(outer, "mid", 0.1f, -0.1f, 1.0f, 1.0f);
    TestWidget* inner = testWidget(mid, "inner", 0.1f, -0.1f, 0.5f, 0.5f);
    outer->consume = true;
    gui->focus(inner);
    frame();
    key(N_KEY_A);
    frame();
    EXPECT_EQ(seen, (std::vector<std::string>{"inner:keydown", "mid:keydown", "outer:keydown"}));
    seen.clear();
    // Now the middle widget takes the key, and outer, which would take it too, is no longer asked.
    mid->consume = true;
    key(N_KEY_A);
    frame();
    EXPECT_EQ(seen, (std::vector<std::string>{"inner:keydown", "mid:keydown"}));
    // Without a focused widget nothing is offered.
    gui->unfocusAndHideCurrent();
    frame();
    seen.clear();
    key(N_KEY_A);
    frame();
    EXPECT_TRUE(seen.empty());
}

TEST_F(GuiServerTest, AHandlerMayReleaseItsOwnWidget) {
    TestWidget* outer = testWidget(nullptr, "outer", -0.8f, 0.8f, 1.6f, 1.6f);
    TestWidget* inner = testWidget(outer, "inner", 0.1f, -0.1f, 0.5f, 0.5f);
    inner->releaseOnInput = true;
    gui->focus(inner);
    frame();
    // Both keys are queued before the frame, so the second is dispatched after the first has
    // removed its target.
    key(N_KEY_A);
    key((N_KEY_A + 1));
    frame();
    // The first event reached the widget, which went away; its parent still
    // gets the event it did not take; the second event finds no focus.
    EXPECT_EQ(seen, (std::vector<std::string>{"inner:keydown", "outer:keydown"}));
    EXPECT_EQ(kernel->Lookup("/usr/share/gui/outer/inner"), nullptr);
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
    // The release is carried out within the frame; no deletion may be left over for later.
    EXPECT_EQ(kernel->GetNumPendingDeletes(), 0u);
    EXPECT_TRUE(outer->getChildren().empty());

    // A top-level widget that releases itself leaves the server's lists.
    outer->releaseOnInput = true;
    gui->focus(outer);
    frame();
    key(N_KEY_A);
    frame();
    EXPECT_TRUE(gui->getTopLevelWidgets().empty());
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
    EXPECT_EQ(gui->getCurrentResolvedWidget(), nullptr);
}

// Priorities are numbered through each top-level widget and its children before the next one: A
// gets 1, its child A1 gets 2, B gets 3 and the cursor node follows with 4.
TEST_F(GuiServerTest, LaterTopLevelWidgetsLieOverEarlierOnesAndFocusRaises) {
    TestWidget* a = testWidget(nullptr, "A", -0.5f, 0.5f, 0.5f, 0.5f);
    TestWidget* a1 = testWidget(a, "A1", 0.1f, -0.1f, 0.2f, 0.2f);
    TestWidget* b = testWidget(nullptr, "B", -0.25f, 0.25f, 0.5f, 0.5f);
    frame();
    EXPECT_EQ(a->get3DNode()->GetRenderPri(), 1);
    EXPECT_EQ(a1->get3DNode()->GetRenderPri(), 2);
    EXPECT_EQ(b->get3DNode()->GetRenderPri(), 3);
    // The class is checked before the cast in the next expectation relies on it.
    EXPECT_EQ(kernel->Lookup("/usr/share/gui/cursor")->GetClass()->GetName(), std::string("n3dnode"));
    EXPECT_EQ(static_cast<n3DNode*>(kernel->Lookup("/usr/share/gui/cursor"))->GetRenderPri(), 4);

    // The request names the child, but what is raised is the top-level widget around it.
    gui->focus(a1);
    frame();
    frame();
    EXPECT_GT(a->get3DNode()->GetRenderPri(), b->get3DNode()->GetRenderPri());
    EXPECT_EQ(gui->getTopLevelWidgets().back(), a);

    // What is drawn follows: B's quad first, then A's and A1's.
    auto quads = frame();
    // The cursor is hidden here and adds no quad.
    ASSERT_EQ(quads.size(), 3u);
    EXPECT_FLOAT_EQ(quads[0].left(), -0.25f);
    EXPECT_FLOAT_EQ(quads[1].left(), -0.5f);
    EXPECT_FLOAT_EQ(quads[2].left(), -0.4f);
}

TEST_F(GuiServerTest, TheGuiPassDrawsInScreenUnitsOverTheScene) {
    // No size is set, so the edges below also check the default of 0.5 by 0.5: right is -0.2 + 0.5
    // = 0.3 and bottom is 0.4 - 0.5 = -0.1.
    hxwWindow* w = make<hxwWindow>(nullptr, "panel", "hxwwindow");
    w->setPos(-0.2f, 0.4f);
    w->show();
    gfx->SetRecording(true);
    // Emptied right before the frame so that the list holds the calls of this frame alone.
    gfx->ClearCalls();
    auto quads = frame();
    ASSERT_EQ(quads.size(), 1u);
    EXPECT_FLOAT_EQ(quads[0].left(), -0.2f);
    EXPECT_FLOAT_EQ(quads[0].top(), 0.4f);
    EXPECT_FLOAT_EQ(quads[0].right(), 0.3f);
    EXPECT_FLOAT_EQ(quads[0].bottom(), -0.1f);
    EXPECT_FALSE(quads[0].desc.zEnable);
    EXPECT_TRUE(quads[0].desc.alphaEnable);
    EXPECT_FALSE(quads[0].desc.lightEnable);
    // The projection is the identity for the pass and restored after it.
    auto calls = gfx->GetCalls();
    std::string all;
    for (auto& c : calls) all += c + "\n";
    // Searched as one string, so the two calls must follow each other directly.
    EXPECT_NE(all.find("PushMatrix 2\nSetMatrix 2\n"), std::string::npos) << all;
    EXPECT_NE(all.find("PopMatrix 2"), std::string::npos) << all;
    EXPECT_TRUE(gfx->GetMatrix(N_MXM_PROJECTION) != matrix44());
}

TEST_F(GuiServerTest, CursorIsAWindowThatFollowsThePointerAndIsDrawnLast) {
    nRoot* cw = kernel->Lookup("/usr/share/gui/cursor/cursornode");
    ASSERT_NE(cw, nullptr);
    EXPECT_STREQ(cw->GetClass()->GetName(), "hxwwindow");
    auto* cursor = static_cast<hxwWindow*>(cw);
    EXPECT_EQ(cursor->getTextureName(), "gui:pointer.png");
    EXPECT_FALSE(gui->isCursorVisible());
    // The cursor is a window too, but it is kept out of the list of top-level widgets.
    EXPECT_TRUE(gui->getTopLevelWidgets().empty());
    hxwWindow* w = make<hxwWindow>(nullptr, "panel", "hxwwindow");
    w->setPos(-1.0f, 1.0f);
    w->setSize(2.0f, 2.0f);
    w->show();
    EXPECT_EQ(frame().size(), 1u);
    gui->showCursor();
    EXPECT_TRUE(gui->isCursorVisible());
    pointAt(0.25f, -0.5f);
    auto quads = frame();
    ASSERT_EQ(quads.size(), 2u);
    // The cursor comes last, its top-left corner at the pointer, 0.12 large,
    // textured with the pointer image.
    EXPECT_FLOAT_EQ(quads[1].left(), 0.25f);
    EXPECT_FLOAT_EQ(quads[1].top(), -0.5f);
    EXPECT_NEAR(quads[1].right(), 0.37f, 1e-6);
    EXPECT_NEAR(quads[1].bottom(), -0.62f, 1e-6);
    ASSERT_NE(quads[1].texture, nullptr);
    EXPECT_EQ(quads[1].texture->GetWidth(), 64);
    // The arrow's tip is opaque, the far corner transparent.
    EXPECT_EQ(quads[1].texture->GetPixel(63, 0) & 0xFF, 0u);
    EXPECT_EQ(quads[1].texture->GetPixel(2, 2) & 0xFF, 0xFFu);
    gui->hideCursor();
    EXPECT_FALSE(gui->isCursorVisible());
    EXPECT_EQ(frame().size(), 1u);
}

TEST_F(GuiServerTest, CursorNeedCountNeverGoesNegativeAndDestroyedWidgetsGiveTheirShareBack) {
    // If the count could drop to -2 here, the single request below would only bring it to -1 and
    // the cursor would stay hidden.
    gui->widgetNeedsCursorHidden();
    gui->widgetNeedsCursorHidden();
    EXPECT_EQ(gui->getCursorNeedCount(), 0);
    gui->widgetNeedsCursorShown();
    EXPECT_TRUE(gui->isCursorVisible());
    gui->widgetNeedsCursorHidden();
    EXPECT_FALSE(gui->isCursorVisible());

    hxWidget* a = make(nullptr, "a", "hxwwindow");
    hxWidget* b = make(nullptr, "b", "hxwwindow");
    a->setShowsCursor(true);
    b->setShowsCursor(true);
    a->show();
    // Showing a widget that is already shown must not count a second time.
    a->show();
    EXPECT_EQ(gui->getCursorNeedCount(), 1);
    b->show();
    EXPECT_EQ(gui->getCursorNeedCount(), 2);
    // Hiding gives the share back and showing takes it again: 2, 1, 2.
    a->hide();
    a->show();
    EXPECT_EQ(gui->getCursorNeedCount(), 2);
    // A shown widget that goes away no longer holds the cursor up.
    gui->removeWidget(a, true);
    EXPECT_EQ(gui->getCursorNeedCount(), 1);
    EXPECT_TRUE(gui->isCursorVisible());
    // Deleted by the script command instead of removeWidget(); the share has to come back on this
    // way as well.
    run("delete /usr/share/gui/b");
    script->Trigger();
    EXPECT_EQ(gui->getCursorNeedCount(), 0);
    EXPECT_FALSE(gui->isCursorVisible());
}

TEST_F(GuiServerTest, JoystickMovesTheCursorWhileItsScaleIsPositive) {
    gui->showCursor();
    pointAt(0.9f, 0.0f);
    frame();
    axis(1, 1.0f);
    frame();
    EXPECT_NEAR(gui->getCursorPos().x, 0.95f, 1e-5);
    EXPECT_TRUE(gui->getCursorHasMoved());
    // No new axis event is sent: the last value is kept and moves the cursor by 0.05 in every
    // frame, from 0.9 over 0.95 to 1.0.
    frame();
    EXPECT_NEAR(gui->getCursorPos().x, 1.0f, 1e-5);
    frame();
    EXPECT_FLOAT_EQ(gui->getCursorPos().x, 1.0f);  // clamped
    // Axis 1 is let go first, since its stored value would otherwise keep pushing x.
    axis(1, 0.0f);
    axis(2, 1.0f);
    frame();
    EXPECT_NEAR(gui->getCursorPos().y, 0.05f, 1e-5);
    // resetJoystick: zeroed, and no movement in that frame.
    gui->resetJoystick();
    frame();
    EXPECT_NEAR(gui->getCursorPos().y, 0.05f, 1e-5);
    // The second frame shows that the stored axis was zeroed and not just skipped for one frame.
    frame();
    EXPECT_NEAR(gui->getCursorPos().y, 0.05f, 1e-5);

    // Scale 0: joystick events reach no widget and the cursor stays.
    TestWidget* w = testWidget(nullptr, "target", -1.0f, 1.0f, 2.0f, 2.0f);
    gui->focus(w);
    frame();
    gui->setJoyMouseScale(0.0f);
    axis(0, 1.0f);
    button(N_INPUT_BUTTON_DOWN, 3, N_INPUT_JOYSTICK_BASE);
    frame();
    EXPECT_TRUE(seen.empty());
    EXPECT_NEAR(gui->getCursorPos().x, 1.0f, 1e-5);
    // Negative scale: dispatched, but the cursor does not move.
    gui->setJoyMouseScale(-0.05f);
    axis(0, 1.0f);
    frame();
    // A single entry also shows that the two events sent at scale 0 were dropped, not held back
    // until the scale changed.
    EXPECT_EQ(seen, (std::vector<std::string>{"target:axis"}));
    EXPECT_NEAR(gui->getCursorPos().x, 1.0f, 1e-5);
}

TEST_F(GuiServerTest, HiddenCursorKeepsTheStickItHadButTakesNoNewAxes) {
    gui->showCursor();
    pointAt(0.0f, 0.0f);
    axis(1, 1.0f);
    frame();
    EXPECT_NEAR(gui->getCursorPos().x, 0.05f, 1e-5);
    gui->hideCursor();
    axis(1, 0.0f);  // not stored while hidden
    frame();
    // The release was ignored, so the stored 1.0 adds another 0.05.
    EXPECT_NEAR(gui->getCursorPos().x, 0.10f, 1e-5);
    gui->resetJoystick();
    frame();
    frame();
    EXPECT_NEAR(gui->getCursorPos().x, 0.10f, 1e-5);
}

TEST_F(GuiServerTest, JoystickButtonZeroClicksLikeTheMouse) {
    TestWidget* w = testWidget(nullptr, "target", -0.5f, 0.5f, 1.0f, 1.0f);
    gui->showCursor();
    pointAt(0.0f, 0.0f);
    // Lets the widget under the cursor be resolved before the button is pressed.
    frame();
    EXPECT_EQ(gui->getCurrentResolvedWidget(), w);
    button(N_INPUT_BUTTON_DOWN, 0, N_INPUT_JOYSTICK_BASE);
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), w);
    // Nothing had the focus before the press, so the focus must move first for the same press to
    // reach the widget.
    EXPECT_EQ(seen, (std::vector<std::string>{"target:btndown"}));
}

TEST_F(GuiServerTest, OperationsFromTheTickWaitForTheMainThread) {
    hxWidget* menu = make(nullptr, "mainmenu", "hxwwindow");
    std::thread tick([this, menu] {
        // The call answers true at once, although the change itself waits for the frame.
        EXPECT_TRUE(gui->toggleFocusAndVisibility(gui->getWidget("mainmenu")));
        gui->showCursor();
        (void)menu;
    });
    tick.join();
    // Nothing happened yet.
    EXPECT_FALSE(menu->isVisible());
    EXPECT_FALSE(gui->isCursorVisible());
    // One operation for the toggle and one for the cursor.
    EXPECT_EQ(gui->getNumPostedOps(), 2);
    frame();
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(gui->getCurrentFocusWidget(), menu);
    EXPECT_TRUE(gui->isCursorVisible());

    std::thread tick2([this] {
        // The menu is shown and focused by now, so the same call hides it and takes the focus
        // away.
        gui->toggleFocusAndVisibility(gui->getWidget("mainmenu"));
        gui->hideCursor();
    });
    tick2.join();
    frame();
    frame();
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
    EXPECT_FALSE(gui->isCursorVisible());

    // A widget that goes before the frame is left alone, and so is a new
    // widget made at its place.
    std::thread tick3([this] { gui->toggleFocusAndVisibility(gui->getWidget("mainmenu")); });
    tick3.join();
    // Removed while the toggle for it is still waiting.
    gui->removeWidget(menu, true);
    script->Trigger();
    // Same name and path as before; the waiting operation must not find its target by either.
    hxWidget* again = make(nullptr, "mainmenu", "hxwwindow");
    frame();
    EXPECT_FALSE(again->isVisible());
    EXPECT_EQ(gui->getNumPostedOps(), 0);
}

TEST_F(GuiServerTest, ShutdownDestroysQueuedEvents) {
    captureLog();
    // No frame follows, so both events are still queued when the server goes.
    key(N_KEY_A);
    key((N_KEY_A + 1));
    run("delete /sys/servers/gui");
    script->Trigger();
    EXPECT_TRUE(logged("GUI server shutting down\n"));
    // The server is deleted, so the fixture must not keep a pointer to it into TearDown().
    gui = nullptr;
}

}  // namespace
