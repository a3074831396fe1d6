// The teacher's tools: hovering, the popup menus, dragging, the browser and
// the menu commands, and what reaches the student.

#include <cmath>

#include "ewtest.h"
#include "hxgui/hxwbutton.h"
#include "hxgui/hxwlabel.h"
#include "hxgui/hxwmenu.h"

using namespace ewtest;

namespace {

// Plays the teacher's session without a real mouse: tests write pointer positions and button flags
// into the shared mouse state, run a frame, and check what the tools made of them. The pointer is
// aimed by projecting world points through the current camera, so the camera has to be in place
// before a test points at anything. Effects are read from the scene, from the widgets and from the
// lines recorded by the link, which show what would be sent to the student.
class ToolsTest : public EwTest {
protected:
    void SetUp() override {
        EwTest::SetUp();
        echowalkObjects(false);
        // The GUI the world's scripts would make.
        for (const char* m : {"menu_popup_sound", "menu_popup_teacher", "menu_popup_root"})
            run(std::string("/sys/servers/gui.createwidget null ") + m + " hxwmenu");
        // The braces keep a text with a space in it as one Tcl argument. The tests look the
        // buttons up by the entry names play and target.
        run("/usr/share/gui/menu_popup_sound/widget.addentry play {Play Sound}");
        run("/usr/share/gui/menu_popup_sound/widget.addentry target {Set Ding}");
        run("/sys/servers/gui.createwidget null toolbar_win hxwwindow");
        run("/sys/servers/gui.createwidget toolbar_win status_lbl hxwlabel");
        run("/sys/ew/app.initavatars teacher");
        frameAt(t += 0.02);
        // The teacher's own avatar, pickable, its feet at (1, 0, 2).
        run("new nmeshnode /usr/share/scene/avatar/feet/mesh");
        run("/usr/share/scene/avatar/feet/mesh.setfilename " + own.file("box.obj"));
        run("/sys/ew/sol.makepickable /usr/share/scene/avatar");
        // The camera's glide after the avatar's reset, then a fixed camera
        // looking down at the floor from above and behind.
        for (int i = 0; i < 1000 && (i < 2 || inputHandler->isAnimating()); ++i) frame();
        // Placed only once the glide is over, since an animation still running could move the
        // camera away again.
        camera()->Txyz(0.0f, 30.0f, 20.0f);
        camera()->LookAt(vector3(0.0f, 0.0f, 0.0f));
        m = inputHandler->getMouseState();
        frame();
    }
    n3DNode* camera() { return static_cast<n3DNode*>(kernel->Lookup("/usr/share/scene/camera")); }
    // A camera at pos looking at the origin.
    void camera(const char* path, vector3 pos) {
        auto* c = static_cast<n3DNode*>(kernel->Lookup(path));
        // ASSERT_NE returns from this helper only; the calling test carries on with the failure
        // recorded.
        ASSERT_NE(c, nullptr) << path;
        c->Txyz(pos.x, pos.y, pos.z);
        c->LookAt(vector3(0.0f, 0.0f, 0.0f));
    }
    ewAvTeacher* teacher() { return static_cast<ewAvTeacher*>(kernel->Lookup("/sys/ew/avteacher")); }
    // Scene time advances 0.02 s a frame and never goes back, so half a second takes 25 frames.
    void frame() { frameAt(t += 0.02); }
    // The pointer over the world point p (as a mouse move).
    void pointAt(vector3 p) {
        // Projection gives -1 to 1 with y upwards, while the mouse uses 0 to 1 with y downwards.
        // The centre (0, 0) becomes (0.5, 0.5), and the top edge, y = 1, becomes 0.
        vector3 s = inputHandler->project(p);
        m->x = (s.x + 1.0f) * 0.5f;
        m->y = (1.0f - s.y) * 0.5f;
        // The position alone is not a move: the flag has to be set too, and the frame that follows
        // handles it.
        m->moved = true;
        frame();
    }
    // A placed sound object of the type at (x, 2, z).
    ewSndObj* place(const char* type, float x, float z) {
        std::string p = loader->load(type, false);
        auto* o = static_cast<ewSndObj*>(kernel->Lookup(p.c_str()));
        o->Txyz(x, 2.0f, z);
        // Loaded objects start hidden, so each is switched on, and a frame is run before the test
        // goes on to point at it.
        o->SetActive(true);
        frame();
        return o;
    }
    void rightClick() {
        // Clicks where the pointer already is, so pointAt normally comes first. The flag is taken
        // back by the tools during the frame.
        m->rightClicked = true;
        frame();
    }
    void leftClick() {
        m->leftClicked = true;
        frame();
    }
    hxWidget* widget(const std::string& name) { return gui->getWidget(name); }
    std::string buttonText(const char* name) {
        auto* menu = static_cast<hxwMenu*>(widget("menu_popup_sound"));
        return menu->getButton(name)->getText();
    }
    std::string status() {
        return static_cast<hxwLabel*>(widget("toolbar_win/status_lbl"))->getText();
    }

    double t = 0.0;
    // Set at the end of SetUp; pointAt and the click helpers need it, while frame does not.
    ewMouseState* m = nullptr;
};

TEST_F(ToolsTest, HoverHighlightsAndNamesTheTypeRightClickOpensTheMenuOfWhatIsUnderTheCursor) {
    ewSndObj* bell = place("Bell", -6.0f, -6.0f);
    pointAt(vector3(-6.0f, 2.0f, -6.0f));
    EXPECT_TRUE(bell->isHighlighted());
    EXPECT_EQ(teacher()->getCurrentObject(), bell);
    EXPECT_EQ(status(), "Bell");

    // Over a sound object: its menu, with texts for its state.
    rightClick();
    EXPECT_EQ(teacher()->getOpenMenu(), widget("menu_popup_sound"));
    EXPECT_TRUE(widget("menu_popup_sound")->getVisibleFlag());
    EXPECT_EQ(buttonText("play"), "Play Sound");
    EXPECT_EQ(buttonText("target"), "Set Ding");
    // The tools clear the flag once they have handled the click, or the next frame would see it
    // again.
    EXPECT_FALSE(m->rightClicked.load());
    run("/sys/ew/avteacher.endmenu");
    EXPECT_EQ(teacher()->getOpenMenu(), nullptr);
    EXPECT_EQ(teacher()->getCurrentObject(), nullptr) << "endmenu forgets the object";
    EXPECT_FALSE(bell->isHighlighted());
    // The next move highlights the same object again.
    pointAt(vector3(-6.0f, 2.0f, -6.0f));
    EXPECT_EQ(teacher()->getCurrentObject(), bell);
    EXPECT_TRUE(bell->isHighlighted());

    // Off the object: no highlight, no type.
    pointAt(vector3(8.0f, 0.0f, 8.0f));
    EXPECT_FALSE(bell->isHighlighted());
    EXPECT_EQ(teacher()->getCurrentObject(), nullptr);
    EXPECT_EQ(status(), "");
}

TEST_F(ToolsTest, MenusForTheAvatarTheGroundAndASoundObjectsState) {
    ewSndObj* bell = place("Bell", -6.0f, -6.0f);
    struct Case {
        vector3 at;
        const char* menu;
    };
    // Each round closes its menu before the next begins, so every right click starts with no menu
    // open.
    const Case cases[] = {
        {vector3(1.0f, 0.5f, 2.0f), "menu_popup_teacher"},
        {vector3(8.0f, 0.0f, 8.0f), "menu_popup_root"},
        {vector3(-6.0f, 2.0f, -6.0f), "menu_popup_sound"},
    };
    for (const Case& c : cases) {
        pointAt(c.at);
        rightClick();
        EXPECT_EQ(teacher()->getOpenMenu(), widget(c.menu)) << c.menu;
        EXPECT_TRUE(widget(c.menu)->getVisibleFlag()) << c.menu;
        leftClick();
        EXPECT_EQ(teacher()->getOpenMenu(), nullptr) << "a left click outside the menu closes it";
        EXPECT_FALSE(widget(c.menu)->getVisibleFlag());
    }
    // The menu of a playing target.
    bell->setPlaying(true);
    teacher()->setTarget(bell->GetFullName(), false);
    frame();
    // One unit off the bell's centre is still on the bell.
    pointAt(vector3(-6.0f, 2.0f, -5.0f));
    rightClick();
    EXPECT_EQ(buttonText("play"), "Stop Playing Sound");
    EXPECT_EQ(buttonText("target"), "Turn Ding Off");
}

TEST_F(ToolsTest, InAnEvaluationTrialTheMenuGoesAndTheMouseDoesNothing) {
    place("Bell", -6.0f, -6.0f);
    // A menu is opened first so that entering the trial has something to close.
    pointAt(vector3(8.0f, 0.0f, 8.0f));
    rightClick();
    ASSERT_NE(teacher()->getOpenMenu(), nullptr);
    teacher()->setEvalMode(1);
    frame();
    EXPECT_EQ(teacher()->getOpenMenu(), nullptr);
    EXPECT_FALSE(widget("menu_popup_root")->getVisibleFlag());
    ewSndObj* target = teacher()->getCurrentObject();
    ASSERT_NE(target, nullptr) << "the trial's target";
    // A copy of the position, taken before the mouse input, to compare with afterwards.
    vector3 p = target->GetT();
    m->rightClicked = true;
    m->leftClicked = true;
    // Right click, left click and held button arrive together with a move of five units, which
    // outside a trial could open a menu or drag the object.
    m->leftPressed = true;
    pointAt(vector3(p.x + 5.0f, 2.0f, p.z));
    EXPECT_EQ(teacher()->getOpenMenu(), nullptr);
    EXPECT_EQ(target->GetT(), p) << "nothing is dragged";
}

TEST_F(ToolsTest, DraggingKeepsTheHeightAndTheGrabOffset) {
    ewSndObj* bell = place("Bell", -6.0f, -6.0f);
    pointAt(vector3(-5.5f, 2.0f, -6.0f));  // half a foot right of its centre
    ASSERT_EQ(teacher()->getCurrentObject(), bell);
    // Two separate signals: leftPressed says the button is held and stays true through the drag,
    // while leftClicked is the single click that begins it.
    m->leftPressed = true;
    leftClick();  // arms the grab
    frame();      // takes hold
    pointAt(vector3(3.5f, 2.0f, 4.0f));
    vector3 p = bell->GetT();

    // The grab was 0.5 to the right of the centre, so with the pointer at x = 3.5 the object
    // belongs at 3.5 - 0.5 = 3.0. There was no offset in z, which gives 4.
    EXPECT_NEAR(p.x, 3.0f, 1e-3);
    EXPECT_NEAR(p.z, 4.0f, 1e-3);
    EXPECT_FLOAT_EQ(p.y, 2.0f);
    // Released before the pointer moves on, so the same frame sees both and the object must stay
    // where it was.
    m->leftPressed = false;
    pointAt(vector3(8.0f, 2.0f, 8.0f));
    EXPECT_NEAR(bell->GetT().x, 3.0f, 1e-3) << "let go";
}

TEST_F(ToolsTest, BrowsingReplacesAPlayingTargetWithTheChosenType) {
    ewSndObj* bell = place("Bell", -6.0f, -6.0f);
    // Kept as a string because the bell is deleted later in the test and its pointer cannot be
    // used after that.
    std::string bellPath = bell->GetFullName();
    bell->setPlaying(true);
    teacher()->setTarget(bellPath, false);
    frame();
    pointAt(vector3(-6.0f, 2.0f, -6.0f));
    // The right click marks the place, then the browser opens.
    pointAt(vector3(4.0f, 2.0f, 5.0f));
    pointAt(vector3(-6.0f, 2.0f, -6.0f));
    vector3 spot(4.0f, 2.0f, 5.0f);
    {
        // Does the arithmetic of pointAt but sets no moved flag and runs no frame. The bell
        // therefore stays the current object while the right click takes its placement point from
        // the new pointer position.
        vector3 s = inputHandler->project(spot);
        m->x = (s.x + 1.0f) * 0.5f;
        m->y = (1.0f - s.y) * 0.5f;
    }
    rightClick();
    EXPECT_NEAR((teacher()->getPlacementPoint() - spot).len(), 0.0f, 1e-3);
    pointAt(vector3(-6.0f, 2.0f, -6.0f));
    ASSERT_EQ(teacher()->getCurrentObject(), bell);
    // Drops what was sent before, so the comparison below sees only the messages caused by
    // browsing.
    link->lines.clear();
    run("/sys/ew/avteacher.startsoundbrowsing");
    frame();
    EXPECT_EQ(render->getScenePath(), "/usr/share/browser");

    // In the browser: hover the Drip (third of the first row) and click it.
    camera("/usr/share/browser/camera", vector3(0.0f, 20.0f, 10.0f));
    frame();
    // Places in a row are 3 units apart from x = -7.5: Bell, Cricket, then Drip at -7.5 + 2 * 3 =
    // -1.5. The first row lies at z = -4.5.
    pointAt(vector3(-1.5f, 0.0f, -4.5f));
    ewSndObj* browseDrip = teacher()->getCurrentObject();
    ASSERT_NE(browseDrip, nullptr);
    EXPECT_EQ(browseDrip->getObjectTypeName(), "Drip");
    EXPECT_TRUE(browseDrip->isRequestedPlaying()) << "the type under the cursor plays";
    leftClick();
    frame();
    EXPECT_EQ(render->getScenePath(), "/usr/share/scene");
    ASSERT_EQ(kernel->Lookup(bellPath.c_str()), nullptr) << "the old object is gone";
    ewSndObj* drip = static_cast<ewSndObj*>(kernel->Lookup("/usr/local/scene/sndobj/Drip_00"));
    ASSERT_NE(drip, nullptr);
    EXPECT_NEAR((drip->GetT() - spot).len(), 0.0f, 1e-3);
    EXPECT_TRUE(drip->GetActive());
    EXPECT_TRUE(drip->isRequestedPlaying());
    EXPECT_EQ(teacher()->getTargetPath(), "/usr/local/scene/sndobj/Drip_00");
    // The order matters to the student: the new object is loaded before it is named as the target,
    // and the old one goes only when it is no longer the target.
    EXPECT_EQ(link->lines, (std::vector<std::string>{
                               "sendLoadSndObj Drip /usr/local/scene/sndobj/Drip_00",
                               "/sys/ew/avstudent.settarget \"/usr/local/scene/sndobj/Drip_00\"",
                               "sendDeleteSndObj " + bellPath,
                           }));
    // The browser's own copy must fall silent once the choice is made; the placed Drip is a
    // different object.
    EXPECT_FALSE(browseDrip->isRequestedPlaying());
}

TEST_F(ToolsTest, BrowsingWithoutAnObjectAddsOneAndDeletesNothingAlsoAfterACancel) {
    ewSndObj* bell = place("Bell", -6.0f, -6.0f);
    pointAt(vector3(-6.0f, 2.0f, -6.0f));
    run("/sys/ew/avteacher.startsoundbrowsing");
    // Browsing began with the bell as the current object. If the cancel left it remembered, the
    // second round would replace the bell instead of adding an object.
    run("/sys/ew/avteacher.finishsoundbrowsing");  // cancel: nothing chosen
    frame();
    pointAt(vector3(8.0f, 0.0f, 8.0f));
    EXPECT_EQ(teacher()->getCurrentObject(), nullptr);
    link->lines.clear();
    run("/sys/ew/avteacher.startsoundbrowsing");
    camera("/usr/share/browser/camera", vector3(0.0f, 20.0f, 10.0f));
    frame();
    pointAt(vector3(-7.5f, 0.0f, -4.5f));
    leftClick();
    // Bell_00 is in use, so the new one is Bell_01. Nothing was replaced, so neither a target nor
    // a deletion is sent.
    EXPECT_EQ(link->lines, (std::vector<std::string>{"sendLoadSndObj Bell /usr/local/scene/sndobj/Bell_01"}));
    EXPECT_EQ(kernel->Lookup(bell->GetFullName().c_str()), bell);
    auto* added = static_cast<ewSndObj*>(kernel->Lookup("/usr/local/scene/sndobj/Bell_01"));
    ASSERT_NE(added, nullptr);
    EXPECT_FALSE(added->isRequestedPlaying());
}

TEST_F(ToolsTest, MenuCommandsTargetMuteDeleteAndTheBrowserGuard) {
    ewSndObj* bell = place("Bell", -6.0f, -6.0f);
    ewSndObj* drip = place("Drip", 6.0f, -6.0f);
    pointAt(vector3(-6.0f, 2.0f, -6.0f));
    run("/sys/ew/avteacher.setcurastarget");
    EXPECT_EQ(teacher()->getTargetPath(), bell->GetFullName());
    // The command is a toggle: on the object that is already the target it clears the target, and
    // the student receives an empty path.
    run("/sys/ew/avteacher.setcurastarget");
    EXPECT_EQ(teacher()->getTargetPath(), "");
    EXPECT_EQ(link->with("/sys/ew/avstudent.settarget"),
              (std::vector<std::string>{"/sys/ew/avstudent.settarget \"" + bell->GetFullName() + "\"",
                                        "/sys/ew/avstudent.settarget \"\""}));
    // The avatar as the target means its feet.
    pointAt(vector3(1.0f, 0.5f, 2.0f));
    run("/sys/ew/avteacher.setcurastarget");
    EXPECT_EQ(teacher()->getTargetPath(), "/usr/share/scene/avatar/feet");

    // Mute: the teacher's objects stop, nothing goes to the student.
    bell->setPlaying(true);
    drip->setPlaying(true);
    frame();
    // Cleared so that the emptiness check below covers the mute command alone.
    link->lines.clear();
    run("/sys/ew/avteacher.muteallsndobj");
    frame();
    EXPECT_FALSE(bell->isPlaying());
    EXPECT_FALSE(drip->isPlaying());
    EXPECT_TRUE(link->lines.empty());

    // The double click starts the current object, on both sides.
    pointAt(vector3(6.0f, 2.0f, -6.0f));
    m->leftDoubleClicked = true;
    frame();
    EXPECT_TRUE(drip->isRequestedPlaying());
    EXPECT_EQ(link->lines.back(), "sendSetSndObjPlaying " + drip->GetFullName() + " true");
    run("/sys/ew/avteacher.delcursndobj");
    // The path is written out because drip has just been deleted and can no longer be asked for
    // its name.
    EXPECT_EQ(link->lines.back(), "sendDeleteSndObj /usr/local/scene/sndobj/Drip_00");

    // While browsing the menu commands do nothing; a new trial clears anyway.
    run("/sys/ew/avteacher.startsoundbrowsing");
    // Refused while the browser is open, so the bell survives. The new trial below bypasses this
    // guard and empties the folder at once, before a frame has run; its own target appears only
    // with the next frame.
    run("/sys/ew/avteacher.delallsndobj");
    EXPECT_NE(kernel->Lookup(bell->GetFullName().c_str()), nullptr);
    teacher()->setEvalMode(-1);
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/sndobj")->GetHead(), nullptr);
    frame();
    EXPECT_NE(kernel->Lookup("/usr/local/scene/sndobj/Cricket_00"), nullptr) << "the trial's target comes";
}

}  // namespace
