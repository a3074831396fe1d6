// The widget base (visibility, geometry, hit tests, layering, drawing
// rules, observers, saving) and the window widget.

#include "guitest.h"
#include "hxgui/hxwwindow.h"
#include "kernel/npersistserver.h"

namespace {

// Covers what the widgets share, using plain windows as specimens, and then the window's own
// drawing. The quads that frame() returns show what reached the screen, and the rest is read from
// the widgets themselves. Positions and focus requests take effect when a frame is drawn, so the
// place of frame() between a change and its check matters. Coordinates grow to the right and
// upwards, and a widget extends right and down from its position, which is its top left corner.
class WidgetTest : public GuiTest {
protected:
    hxwWindow* window(hxWidget* parent, const std::string& name, float x, float y, float w, float h) {
        auto* win = make<hxwWindow>(parent, name, "hxwwindow");
        win->setPos(x, y);
        win->setSize(w, h);
        win->show();
        return win;
    }
};

TEST_F(WidgetTest, ChildrenAreShownOnlyWithTheirParents) {
    // Made with make() and not with window(), because the test needs both widgets hidden at first.
    hxwWindow* parent = make<hxwWindow>(nullptr, "parent", "hxwwindow");
    hxwWindow* child = make<hxwWindow>(parent, "child", "hxwwindow");
    EXPECT_TRUE(frame().empty());
    child->show();
    EXPECT_TRUE(child->getVisibleFlag());
    // The child's own flag is set, but being visible also takes a visible parent.
    EXPECT_FALSE(child->isVisible());
    EXPECT_FALSE(child->shouldRender());
    EXPECT_TRUE(frame().empty());
    parent->show();
    EXPECT_TRUE(child->isVisible());
    EXPECT_TRUE(child->shouldRender());
    EXPECT_EQ(frame().size(), 2u);
    // Hiding the parent keeps the child's own flag.
    parent->hide();
    EXPECT_TRUE(child->getVisibleFlag());
    EXPECT_EQ(run("/usr/share/gui/parent/child/widget.isvis"), "false");
    run("/usr/share/gui/parent/widget.showall");
    EXPECT_EQ(run("/usr/share/gui/parent/child/widget.isvis"), "true");
    run("/usr/share/gui/parent/widget.hideall");
    // Unlike hide(), hideall clears the flags of the children too, so showing the parent again
    // would not bring them back.
    EXPECT_FALSE(child->getVisibleFlag());
    run("/usr/share/gui/parent/widget.togglevis");
    EXPECT_TRUE(parent->isVisible());
}

TEST_F(WidgetTest, HidingAWidgetWithoutTheFocusLeavesTheFocus) {
    hxWidget* a = window(nullptr, "a", -1.0f, 1.0f, 0.5f, 0.5f);
    hxWidget* b = window(nullptr, "b", 0.0f, 1.0f, 0.5f, 0.5f);
    gui->focus(a);
    // A focus request is carried out in the next frame; without it, a would not hold the focus yet
    // when b is hidden.
    frame();
    b->hide();
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), a);
    a->hide();
    frame();
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
}

TEST_F(WidgetTest, PointsOnTheBorderAreOutside) {
    hxwWindow* w = window(nullptr, "w", 0.0f, 0.0f, 0.5f, 0.5f);
    struct {
        float x, y;
        bool inside;
    } cases[] = {{0.25f, -0.25f, true}, {0.0f, -0.25f, false}, {0.5f, -0.25f, false},
                 {0.25f, 0.0f, false},  {0.25f, -0.5f, false}, {0.6f, -0.25f, false}};
    for (auto& c : cases) EXPECT_EQ(w->contains(c.x, c.y), c.inside) << c.x << " " << c.y;
    float l, t, r, b;
    w->getExtents(&l, &t, &r, &b);
    EXPECT_FLOAT_EQ(l, 0.0f);
    EXPECT_FLOAT_EQ(t, 0.0f);
    EXPECT_FLOAT_EQ(r, 0.5f);
    EXPECT_FLOAT_EQ(b, -0.5f);
    w->hide();
    // The same point was inside while the window was shown: a hidden widget contains nothing.
    EXPECT_FALSE(w->contains(0.25f, -0.25f));
}

TEST_F(WidgetTest, ResolutionFindsTheDeepestFrontMostWidget) {
    hxwWindow* w = window(nullptr, "w", -1.0f, 1.0f, 1.0f, 1.0f);
    hxwWindow* a = window(w, "a", 0.1f, -0.1f, 0.5f, 0.5f);
    hxwWindow* b = window(w, "b", 0.2f, -0.2f, 0.5f, 0.5f);
    hxwWindow* b1 = window(b, "b1", 0.6f, 0.0f, 0.3f, 0.1f);  // outside b
    frame();  // positions are read when drawn
    // On screen a covers x -0.9 to -0.4 and b covers -0.8 to -0.3. The point lies in both, and b
    // wins as the later child.
    EXPECT_EQ(w->resolveWidget(-0.65f, 0.65f), b);
    EXPECT_EQ(w->resolveWidget(-0.85f, 0.85f), a);
    EXPECT_EQ(w->resolveWidget(-0.05f, 0.05f), w);
    EXPECT_EQ(w->resolveWidget(0.5f, 0.5f), nullptr);
    // A child outside its parent is never found.
    EXPECT_EQ(w->resolveWidget(-0.15f, 0.78f), w);
    (void)b1;
}

TEST_F(WidgetTest, LayeringNumbersDepthFirstInListOrder) {
    hxWidget* w = window(nullptr, "w", 0, 0, 0.1f, 0.1f);
    hxWidget* a = window(w, "a", 0, 0, 0.1f, 0.1f);
    hxWidget* a1 = window(a, "a1", 0, 0, 0.1f, 0.1f);
    hxWidget* b = window(w, "b", 0, 0, 0.1f, 0.1f);
    // The return value is the last number given out, from which a caller can go on numbering.
    EXPECT_EQ(w->doLayering(0), 4);
    EXPECT_EQ(w->get3DNode()->GetRenderPri(), 1);
    EXPECT_EQ(a->get3DNode()->GetRenderPri(), 2);
    EXPECT_EQ(a1->get3DNode()->GetRenderPri(), 3);
    EXPECT_EQ(b->get3DNode()->GetRenderPri(), 4);
    w->setOverlay(true);
    // An overlay leaves the numbering and gets a priority far above it.
    EXPECT_EQ(w->get3DNode()->GetRenderPri(), 10000);
}

TEST_F(WidgetTest, CenterPutsTheWidgetAroundItsParentsOrigin) {
    hxwWindow* w = make<hxwWindow>(nullptr, "w", "hxwwindow");
    w->setSize(0.4f, 0.2f);
    run("/usr/share/gui/w/widget.center");
    vector3 t = w->get3DNode()->GetT();
    // The position is the top left corner, so centring means half the width to the left and half
    // the height up.
    EXPECT_FLOAT_EQ(t.x, -0.2f);
    EXPECT_FLOAT_EQ(t.y, 0.1f);
}

TEST_F(WidgetTest, PositionsAreReadWhenTheWidgetIsDrawn) {
    hxwWindow* p = window(nullptr, "p", 0.1f, 0.2f, 0.5f, 0.5f);
    hxwWindow* c = window(p, "c", 0.1f, -0.1f, 0.1f, 0.1f);
    float x, y;
    c->getPos(&x, &y);
    // The position is the sum along the parents: 0.1 + 0.1 across and 0.2 - 0.1 up.
    EXPECT_FLOAT_EQ(x, 0.2f);
    EXPECT_FLOAT_EQ(y, 0.1f);
    c->setPos(0.3f, -0.3f);
    c->getPos(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.2f);  // not yet
    frame();
    c->getPos(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.4f);
    EXPECT_FLOAT_EQ(y, -0.1f);
    c->move(0.1f, 0.1f);
    frame();
    c->getPos(&x, &y);
    EXPECT_FLOAT_EQ(x, 0.5f);
    // -0.1 + 0.1 may miss zero by a rounding error, which a comparison relative to the tiny result
    // would not accept.
    EXPECT_NEAR(y, 0.0f, 1e-6);
    gui->showCursor();
    pointAt(-0.5f, -0.5f);
    frame();
    p->placeUnderCursor();
    frame();
    p->getPos(&x, &y);
    EXPECT_FLOAT_EQ(x, -0.5f);
    EXPECT_FLOAT_EQ(y, -0.5f);
}

TEST_F(WidgetTest, ExclusiveAndModalWidgetsShowOnlyWithTheirFocus) {
    hxWidget* e = window(nullptr, "E", -1.0f, 1.0f, 0.8f, 0.8f);
    hxWidget* e1 = window(e, "E1", 0.1f, -0.1f, 0.2f, 0.2f);
    hxWidget* other = window(nullptr, "other", 0.2f, 1.0f, 0.5f, 0.5f);
    hxWidget* m = window(nullptr, "M", 0.2f, 0.0f, 0.5f, 0.5f);
    hxWidget* cursorWin = static_cast<hxWidget*>(kernel->Lookup("/usr/share/gui/cursor/cursornode"));
    run("/usr/share/gui/E/widget.setexclusive true");
    run("/usr/share/gui/M/widget.setmodal true");
    // Nothing focused: exclusive and modal widgets stay off the screen.
    EXPECT_FALSE(e->shouldRender());
    EXPECT_FALSE(e1->shouldRender());
    EXPECT_FALSE(m->shouldRender());
    EXPECT_TRUE(other->shouldRender());
    gui->focus(e);
    frame();
    EXPECT_TRUE(e->shouldRender());
    EXPECT_TRUE(e1->shouldRender());
    EXPECT_FALSE(other->shouldRender());
    EXPECT_FALSE(m->shouldRender());
    gui->showCursor();
    EXPECT_TRUE(cursorWin->shouldRender());  // overlay
    pointAt(0.3f, 0.9f);
    frame();
    // The point lies within the area of other, but a widget kept off the screen by the exclusive
    // one cannot be hit either.
    EXPECT_EQ(gui->getCurrentResolvedWidget(), nullptr);
    // Focus inside the exclusive widget: its siblings go too.
    gui->focus(e1);
    frame();
    EXPECT_TRUE(e->shouldRender());
    EXPECT_TRUE(e1->shouldRender());
    EXPECT_FALSE(other->shouldRender());
    gui->focus(m);
    frame();
    EXPECT_TRUE(m->shouldRender());
    EXPECT_FALSE(e->shouldRender());
    // A modal widget leaves the ordinary ones on the screen, where an exclusive one removes them.
    EXPECT_TRUE(other->shouldRender());
}

TEST_F(WidgetTest, ObserversHearEventsInAddressOrderAndMayLeaveWhileNotified) {
    hxWidget* w = window(nullptr, "w", 0, 0, 0.1f, 0.1f);
    w->notify(hxWidget::ACTION);  // nobody listens: nothing happens
    // Each of the two detaches the other when called, so the set of observers changes in the
    // middle of a notification.
    struct Leaving : public hxObserver {
        hxWidget* from = nullptr;
        hxObserver* other = nullptr;
        int heard = 0;
        void onAction(hxWidget*) override {
            ++heard;
            if (other) from->detachObserver(other);
        }
    };
    // Elements of one array have ascending addresses, which makes the expected order certain.
    Leaving obs[2];
    obs[0].from = obs[1].from = w;
    obs[0].other = &obs[1];
    obs[1].other = &obs[0];
    w->attachObserver(&obs[0]);
    w->attachObserver(&obs[1]);
    // Attaching the same observer twice counts once: a single detach is enough to silence it.
    w->attachObserver(&obs[1]);
    w->notify(hxWidget::ACTION);
    // Whichever comes first detaches the other, which is not called.
    EXPECT_EQ(obs[0].heard + obs[1].heard, 1);
    EXPECT_EQ(obs[0].heard, 1);  // lower address first
    RecordingObserver rec;
    w->attachObserver(&rec);
    // The numbers 0 to 3 are the event types in their declared order, as the expected names show.
    for (int t = 0; t < 4; ++t) w->notify((hxWidget::EventType)t);
    EXPECT_EQ(rec.events, (std::vector<std::string>{"changed w", "over w", "out w", "action w"}));
    w->detachObserver(&rec);
    w->detachObserver(&obs[0]);
}

TEST_F(WidgetTest, UnknownEventTypesAreFatal) {
    // In this style the dying part runs in a freshly started test process and not in a mere fork,
    // which is more reliable when there are threads.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    hxWidget* w = window(nullptr, "w", 0, 0, 0.1f, 0.1f);
    RecordingObserver rec;
    // Without a listener notify() does nothing, so an observer is needed to get as far as the
    // check of the type.
    w->attachObserver(&rec);
    EXPECT_DEATH(w->notify((hxWidget::EventType)7), "ERROR hxwidget_main/86: Unhandled GUI Event Type: 7");
    w->detachObserver(&rec);
}

TEST_F(WidgetTest, SavedWidgetsKeepTheirFlags) {
    hxWidget* w = window(nullptr, "w", 0, 0, 0.1f, 0.1f);
    w->setExclusive(true);
    std::string saved = kernel->GetPersistServer()->SaveObjectToString(w);
    // The newline keeps this from matching ".showall".
    EXPECT_NE(saved.find(".show\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(".setexclusive true\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find(".setmodal false\n"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(".showall"), std::string::npos) << saved;
    EXPECT_EQ(saved.find(".center"), std::string::npos) << saved;
    w->hide();
    saved = kernel->GetPersistServer()->SaveObjectToString(w);
    EXPECT_NE(saved.find(".hide\n"), std::string::npos) << saved;
    // The saved commands run again.
    hxWidget* v = make(nullptr, "v", "hxwwindow");
    // Replaying the lines on a fresh window shows that what is saved is valid script and restores
    // the state.
    for (const char* cmd : {".show", ".setexclusive true", ".setmodal false"}) {
        run(std::string("/usr/share/gui/v/widget") + cmd);
    }
    EXPECT_TRUE(v->isVisible());
    EXPECT_TRUE(v->isExclusive());
}

TEST_F(WidgetTest, WithoutAGuiServerNothingIsDrawn) {
    hxWidget* w = window(nullptr, "w", 0, 0, 0.1f, 0.1f);
    captureLog();
    run("delete /sys/servers/gui");
    script->Trigger();
    gui = nullptr;
    EXPECT_FALSE(w->shouldRender());
    EXPECT_TRUE(logged("********bad***********\n"));
    EXPECT_FALSE(w->getCursorIsOverMe());
    // These calls have no result to check; they must simply get by without the server.
    w->hide();
    w->show();
    w->setFocused(true);
}

// ---------------------------------------------------------------------------
// Window

TEST_F(WidgetTest, ANewWindowIsAHalfTransparentGreenSquare) {
    hxwWindow* w = make<hxwWindow>(nullptr, "w", "hxwwindow");
    int before = gfx->GetNumResources();
    EXPECT_TRUE(frame().empty());
    // The window makes its graphics resources when it is first drawn, so a hidden one costs none.
    EXPECT_EQ(gfx->GetNumResources(), before);  // not drawn: nothing made
    w->show();
    auto quads = frame();
    ASSERT_EQ(quads.size(), 1u);
    const auto& q = quads[0];
    EXPECT_FLOAT_EQ(q.left(), 0.0f);
    EXPECT_FLOAT_EQ(q.right(), 0.5f);
    EXPECT_FLOAT_EQ(q.top(), 0.0f);
    EXPECT_FLOAT_EQ(q.bottom(), -0.5f);
    // Corners in order: top-left, top-right, bottom-right, bottom-left.
    EXPECT_FLOAT_EQ(q.x[1], 0.5f);
    EXPECT_FLOAT_EQ(q.y[2], -0.5f);
    EXPECT_FLOAT_EQ(q.u[2], 1.0f);
    EXPECT_FLOAT_EQ(q.v[2], 1.0f);
    EXPECT_FLOAT_EQ(q.v[0], 0.0f);
    // Green at 0.7 and half transparent, packed in format 0.
    EXPECT_EQ(q.color[0], n_pack_color(0, 0.0f, 0.7f, 0.0f, 0.5f));
    EXPECT_EQ(q.texture, nullptr);
    EXPECT_GT(gfx->GetNumResources(), before);
}

TEST_F(WidgetTest, WindowColoursPackForTheServersFormat) {
    hxwWindow* w = window(nullptr, "w", 0, 0, 0.1f, 0.1f);
    run("/usr/share/gui/w/widget.setcolor 1 0.5 0 1");
    auto quads = frame();
    ASSERT_EQ(quads.size(), 1u);
    // Format 0 holds alpha, blue, green and red from the highest byte down. The green of 0.5 gives
    // 127.5 and is cut to 127.
    EXPECT_EQ(quads[0].color[0], (255u << 24) | (0u << 16) | (127u << 8) | 255u);
    gfx->colorFormat = 1;
    quads = frame();
    ASSERT_EQ(quads.size(), 1u);
    // Format 1 swaps red and blue. The packing follows the server's format in each frame, with no
    // new call to setcolor.
    EXPECT_EQ(quads[0].color[0], (255u << 24) | (255u << 16) | (127u << 8) | 0u);
    run("/usr/share/gui/w/widget.setsize 0.3 0.2");
    float sw, sh;
    w->getSize(&sw, &sh);
    EXPECT_FLOAT_EQ(sw, 0.3f);
    EXPECT_FLOAT_EQ(sh, 0.2f);
}

TEST_F(WidgetTest, WindowTexturesLoadOnceAndStayUntilReplaced) {
    hxwWindow* w = window(nullptr, "w", 0, 0, 0.1f, 0.1f);
    captureLog();
    run("/usr/share/gui/w/widget.settexture gui:pointer.png");
    auto quads = frame();
    ASSERT_EQ(quads.size(), 1u);
    nTexture* tex = quads[0].texture;
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->GetWidth(), 64);
    // The same pointer in the next frame: the texture was not loaded again.
    EXPECT_EQ(frame()[0].texture, tex);
    // An empty name keeps what was loaded.
    w->setTexture("");
    EXPECT_EQ(frame()[0].texture, tex);
    // A texture that cannot be loaded: the window is drawn in its colour,
    // and loading is tried again in every frame.
    w->setTexture("gui:missing.png");
    EXPECT_EQ(frame()[0].texture, nullptr);
    EXPECT_EQ(frame()[0].texture, nullptr);
    // Two frames were drawn since the name was set, and both tried to load it.
    EXPECT_EQ(countLogged("hxwWindow::init_texture()  --  SetTexture() failed.\n"), 2);
    // Names that long are refused.
    w->setTexture(("gui:" + std::string(600, 'x')).c_str());
    // With its prefix the name has 604 characters. It is refused as a whole and not shortened, so
    // the previous name stays.
    EXPECT_EQ(w->getTextureName(), "gui:missing.png");
    EXPECT_TRUE(logged("texture name longer than 511 characters"));
}

}  // namespace
