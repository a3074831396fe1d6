// The menu server: registered entries run their commands; button sounds
// follow the mouse-over timing (manual time, real sound nodes without a
// sound device: their playing and fading state is read back).

#include <unistd.h>

#include "audio/nsoundnode.h"
#include "audio/nwavfile.h"
#include "guitest.h"
#include "hxgui/hxmenuserver.h"
#include "hxgui/hxwbutton.h"
#include "hxgui/hxwmenu.h"

namespace {

// Checks hxMenuServer from both sides: script commands register entries and their sounds, and a
// simulated mouse then hovers over and clicks the buttons. The registered commands append a word
// to the Tcl variable ::ran, which serves as the record of what ran and in which order. Time
// stands still unless at() moves it, so a rest of the cursor is the difference between the clock
// at hover() and at a later at(). Tests that need entries call buildMenu() first, which also fills
// the play and help pointers.
class MenuServerTest : public GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        // The process id keeps test processes running side by side from writing and deleting the
        // same file.
        wav = ::testing::TempDir() + "menuserver_" + std::to_string(getpid()) + ".wav";
        nSoundData d;
        d.sampleRate = 8000;
        d.numChannels = 1;
        // 800 samples at 8000 per second make a sound of 0.1 s.
        d.samples.assign(800, 1000);
        std::string err;
        ASSERT_TRUE(nSaveWav(wav, d, err)) << err;
        menu = make<hxwMenu>(nullptr, "mainmenu", "hxwmenu");
        menu->setPos(-0.5f, 0.5f);
        menu->show();
        ms = static_cast<hxMenuServer*>(kernel->New("hxmenuserver", "/sys/servers/menuserver", "nroot"));
        run("set ::ran {}");
        gui->showCursor();
    }
    void TearDown() override {
        // The file goes last, when the fixture's world with its sound nodes has been torn down.
        GuiTest::TearDown();
        unlink(wav.c_str());
    }
    void at(double t) {
        // The clock is set before the trigger, because the server has to see the new time when it
        // decides whether a sound is due.
        kernel->GetTimeServer()->SetTime(t);
        ms->trigger();
    }
    // Put the cursor on a widget (its middle) and let a frame resolve it.
    void hover(hxWidget* w) {
        float l, t, r, b;
        // Extents describe the widget as it was last placed, so the menu must have been laid out
        // and drawn before hovering.
        w->getExtents(&l, &t, &r, &b);
        pointAt((l + r) * 0.5f, (t + b) * 0.5f);
        frame();
    }
    void leave() {
        // The lower right corner of the screen, away from the menu that starts at (-0.5, 0.5).
        pointAt(0.95f, -0.95f);
        frame();
    }
    nSoundNode* sound(const std::string& dataName) {
        nRoot* o = kernel->Lookup(("/usr/local/scene/sounds/mainmenu/" + dataName + "/sound").c_str());
        return o ? static_cast<nSoundNode*>(o) : nullptr;
    }
    void buildMenu() {
        // The braces keep Tcl from running the command while it is being registered. The last
        // argument is the hide flag: play closes the menu when activated, help leaves it open.
        run("/sys/servers/menuserver.registerbutton mainmenu play Play {lappend ::ran play} true");
        run("/sys/servers/menuserver.registerbutton mainmenu help Help {lappend ::ran help} false");
        run("/sys/servers/menuserver.setbuttonsound mainmenu play " + wav);
        run("/sys/servers/menuserver.setbuttonsound mainmenu help " + wav);
        frame();  // layout
        frame();  // drawn where laid out
        play = menu->getButton("play");
        help = menu->getButton("help");
        ASSERT_NE(play, nullptr);
        ASSERT_NE(help, nullptr);
    }
    std::string wav;
    hxwMenu* menu = nullptr;
    hxMenuServer* ms = nullptr;
    hxwButton* play = nullptr;
    hxwButton* help = nullptr;
};

TEST_F(MenuServerTest, RegisteredEntriesRunTheirCommandOnce) {
    buildMenu();
    EXPECT_EQ(ms->getNumRegistrations(), 2);
    hover(help);
    press();
    release();
    frame();
    // Press and release fall into the same frame and still count as one activation: the word
    // appears once.
    EXPECT_EQ(run("set ::ran"), "help");
    EXPECT_TRUE(menu->isVisible());
    hover(play);
    press();
    release();
    frame();
    EXPECT_EQ(run("set ::ran"), "help play");
    // With the hide flag the menu goes and gives up the focus.
    EXPECT_FALSE(menu->isVisible());
    frame();
    // The menu is hidden at once, but the focus is checked a frame later, when giving it up has
    // taken effect.
    EXPECT_EQ(gui->getCurrentFocusWidget(), nullptr);
}

TEST_F(MenuServerTest, FailuresAreLoggedAndChangeNothing) {
    captureLog();
    run("/sys/servers/menuserver.registerbutton nomenu a A {} false");
    EXPECT_TRUE(logged("hxMenuServer::registerButton - Unable to look up menu with path: nomenu\n"));
    run("/sys/servers/menuserver.unregisterbutton nomenu a");
    EXPECT_TRUE(logged("hxMenuServer::unRegisterButton - Unable to look up menu with path: nomenu\n"));
    run("/sys/servers/menuserver.unregisterbutton mainmenu ghost");
    EXPECT_TRUE(logged("hxMenuServer::unRegisterButton - button \"ghost\" not found in callbackMap\n"));
    EXPECT_FALSE(ms->setButtonSound("nomenu", "a", wav));
    EXPECT_TRUE(logged("hxMenuServer::setButtonSound - Unable to look up menu with path: nomenu\n"));
    EXPECT_FALSE(ms->setButtonSound("mainmenu", "ghost", wav));
    EXPECT_TRUE(logged("hxMenuServer::setButtonSound - Unable to look up button with name: ghost\n"));
    // None of the refused calls may leave a half-made registration or sound behind.
    EXPECT_EQ(ms->getNumRegistrations(), 0);
    EXPECT_EQ(ms->getNumSounds(), 0);
}

TEST_F(MenuServerTest, TheFirstSoundWaitsTwoSecondsOfRest) {
    buildMenu();
    nSoundNode* s = sound("/play");
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(s->GetAmbient());
    EXPECT_FALSE(s->GetLooping());
    at(10.0);
    // The clock still reads 10.0 while the frame in hover() resolves the button, so the rest is
    // counted from there.
    hover(play);
    at(11.9);
    EXPECT_FALSE(s->IsPlaying());
    leave();  // off after 1.9 s: nothing plays
    at(13.0);
    EXPECT_FALSE(s->IsPlaying());

    at(20.0);
    hover(play);
    at(21.99);
    EXPECT_FALSE(s->IsPlaying());
    // Exactly 2.0 s after the hover at 20.0 is enough: the limit itself counts as reached.
    at(22.0);
    EXPECT_TRUE(s->IsPlaying());
    EXPECT_TRUE(ms->isStarted(menu));
    at(23.0);  // played once only
    // The file lasts 0.1 s, yet the node still reports playing after a second, so this check
    // cannot show the end of the sound.
    EXPECT_TRUE(s->IsPlaying());
}

TEST_F(MenuServerTest, FurtherButtonsSpeakAtOnceAndLeavingTheMenuFades) {
    buildMenu();
    nSoundNode* sp = sound("/play");
    nSoundNode* sh = sound("/help");
    at(0.0);
    hover(play);
    at(2.0);
    ASSERT_TRUE(sp->IsPlaying());
    hover(help);
    // The clock has not moved since 2.0: once the menu counts as started, the frame that resolves
    // the next button is enough to start its sound.
    EXPECT_TRUE(sh->IsPlaying());
    EXPECT_TRUE(sp->IsFading());
    // Leaving the menu fades the sound and starts the next visit afresh.
    leave();
    EXPECT_TRUE(sh->IsFading());
    EXPECT_FALSE(ms->isStarted(menu));
    // Both nodes are stopped by hand, so that a later IsPlaying() can only mean a new start.
    sh->Stop();
    sp->Stop();
    at(5.0);
    hover(play);
    at(6.9);
    EXPECT_FALSE(sp->IsPlaying());
    // 5.0 + 2.0: the full wait applies again, because leaving the menu cleared the started state.
    at(7.0);
    EXPECT_TRUE(sp->IsPlaying());
}

TEST_F(MenuServerTest, ActivatingAnEntryStartsTheNextVisitAfresh) {
    buildMenu();
    // Registering play again replaces its hide flag, so the click leaves the menu open and help
    // can be hovered afterwards. The sound set before stays with the entry.
    run("/sys/servers/menuserver.registerbutton mainmenu play Play {lappend ::ran play} false");
    nSoundNode* sp = sound("/play");
    at(0.0);
    hover(play);
    at(2.0);
    ASSERT_TRUE(ms->isStarted(menu));
    press();
    release();
    frame();
    EXPECT_EQ(run("set ::ran"), "play");
    EXPECT_FALSE(ms->isStarted(menu));
    EXPECT_TRUE(sp->IsPlaying());  // a playing sound is not stopped
    sp->Stop();
    hover(help);
    // The hover took place at 2.0, so at 3.0 one second has passed and at 4.0 the two that are
    // needed.
    at(3.0);
    EXPECT_FALSE(sound("/help")->IsPlaying());
    at(4.0);
    EXPECT_TRUE(sound("/help")->IsPlaying());
}

TEST_F(MenuServerTest, TheBackButtonAndButtonsWithoutSound) {
    buildMenu();
    // "builtinback" is not an entry of the menu but the name under which the server accepts the
    // back button; its sound node is called BACKBUTTON.
    EXPECT_TRUE(ms->setButtonSound("mainmenu", "builtinback", wav));
    EXPECT_NE(kernel->Lookup("/usr/local/scene/sounds/mainmenu/BACKBUTTON/sound"), nullptr);
    run("/sys/servers/menuserver.registerbutton mainmenu quiet Quiet {} false");
    frame();
    frame();
    hxwButton* quiet = menu->getButton("quiet");
    at(0.0);
    hover(quiet);
    at(2.5);
    // A button without a sound still starts the menu after its rest, so a neighbour with a sound
    // would speak at once.
    EXPECT_TRUE(ms->isStarted(menu));
}

TEST_F(MenuServerTest, ACommandMayRemoveItsOwnEntry) {
    buildMenu();
    // The outer braces hold both commands, semicolon included, as one argument. The entry is thus
    // unregistered while its own command is still running.
    run("/sys/servers/menuserver.registerbutton mainmenu bye Bye "
        "{/sys/servers/menuserver.unregisterbutton mainmenu bye; lappend ::ran bye} true");
    frame();
    frame();
    hover(menu->getButton("bye"));
    press();
    release();
    frame();
    EXPECT_EQ(run("set ::ran"), "bye");
    EXPECT_EQ(menu->getButton("bye"), nullptr);
    // The hide flag is obeyed even though the registration it belonged to has just been removed.
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(ms->getNumRegistrations(), 2);
}

TEST_F(MenuServerTest, GoneWidgetsAndSoundsLeaveNoTrace) {
    buildMenu();
    at(0.0);
    hover(play);
    // The world is cleared: the sound nodes go.
    run("delete /usr/local/scene/sounds");
    script->Trigger();
    // This is the moment at which the sound of play falls due, with its node already deleted.
    at(2.0);
    hover(help);
    leave();
    // The menu goes: everything of it is dropped, and a new menu of that
    // name starts empty.
    ms->unRegisterButton("mainmenu", "play");
    gui->removeWidget(menu, true);
    script->Trigger();
    at(3.0);
    // One of the two registrations was taken back by hand; the one of help has to go with the
    // menu.
    EXPECT_EQ(ms->getNumRegistrations(), 0);
    EXPECT_EQ(ms->getNumSounds(), 0);
    EXPECT_EQ(ms->getNumMenuStates(), 0);
    menu = make<hxwMenu>(nullptr, "mainmenu", "hxwmenu");
    menu->show();
    run("/sys/servers/menuserver.registerbutton mainmenu play Play {lappend ::ran again} false");
    frame();
    frame();
    // The new menu has the old name and must not inherit its state.
    EXPECT_FALSE(ms->isStarted(menu));
    hover(menu->getButton("play"));
    press();
    release();
    frame();
    EXPECT_EQ(run("set ::ran"), "again");
}

TEST_F(MenuServerTest, AServerThatGoesStopsListening) {
    buildMenu();
    run("delete /sys/servers/menuserver");
    script->Trigger();
    // at() uses this pointer, so the rest of the test moves the mouse without touching the clock.
    ms = nullptr;
    // Widgets it listened to no longer call it.
    hover(play);
    hover(help);
    leave();
    hover(play);
    press();
    release();
    frame();
    EXPECT_EQ(run("set ::ran"), "");
}

}  // namespace
