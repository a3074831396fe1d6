// The dialog layer end to end through the headless backend.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "dialog/ndialog.h"
#include "dialog/nheadlessdialog.h"
#include "headless_fixture.h"
#include "kernel/ntypes.h"
#include "os/nos.h"
#include "test/ntestsupport.h"

namespace {

// A settings form: every kind of control.
enum {
    // Ids must be unique within a form. The + 100 keeps kFemale (1126) apart from kServer (1026),
    // and kReset (1127) apart from kThumb (1027).
    kServer = 1026, kPort = 1013, kState = 1019, kId = 1021, kSecret = 1017,
    kResolution = 1015, kFullscreen = 1018, kSound = 1028, kVoip = 1029,
    kUsers = 1001, kMale = 1025, kFemale = 1026 + 100, kModeA = 1003, kModeB = 1009,
    kTarget1 = 1005, kTarget2 = 1006, kSpeed = 1042, kSpeedLabel = 1044, kThumb = 1027,
    kStatus = 1024, kReset = 1027 + 100,
};

// Fields run: id, kind, text, x, y, width, height, style, text limit. Controls the program never
// addresses have id -1. The radio buttons form three groups: kModeA starts one by its Group style,
// and the targets are cut off from the modes by the static text between them, so a click on a
// target leaves the mode alone.
const nDlgTemplate kForm = {"form", "Global Settings", 300, 220, {
    {-1, nCtl::GroupBox, "Server Configuration", 5, 5, 290, 40},
    {-1, nCtl::Static, "Server Name:", 10, 16, 50, 8},
    {kServer, nCtl::Edit, "", 65, 14, 120, 12, nStyle::Plain, 49},
    {kPort, nCtl::Edit, "", 200, 14, 40, 12, nStyle::Digits, 19},
    {kState, nCtl::Edit, "", 10, 50, 20, 12, nStyle::UpperCase, 2},
    {kId, nCtl::Edit, "", 40, 50, 60, 12, nStyle::UpperCase | nStyle::ReadOnly},
    {kSecret, nCtl::Edit, "", 110, 50, 60, 12, nStyle::Password},
    {kResolution, nCtl::DropDown, "", 10, 70, 80, 100},
    {kFullscreen, nCtl::CheckBox, "Display Fullscreen", 100, 70, 80, 10, nStyle::Checked},
    {kSound, nCtl::CheckBox, "Enable Sound", 100, 82, 80, 10},
    {kVoip, nCtl::CheckBox, "Enable VOIP", 100, 94, 80, 10, nStyle::Disabled},
    {kUsers, nCtl::ListBox, "", 190, 70, 100, 60, nStyle::Sorted},
    {kMale, nCtl::Radio, "Male", 10, 110, 40, 10, nStyle::Checked},
    {kFemale, nCtl::Radio, "Female", 50, 110, 40, 10},
    {kModeA, nCtl::Radio, "Visible", 10, 122, 40, 10, nStyle::Group},
    {kModeB, nCtl::Radio, "Hidden", 50, 122, 40, 10},
    {-1, nCtl::Static, "Target:", 10, 134, 30, 8},
    {kTarget1, nCtl::Radio, "1", 40, 134, 20, 10},
    {kTarget2, nCtl::Radio, "2", 60, 134, 20, 10},
    {kSpeed, nCtl::Trackbar, "", 10, 150, 120, 20},
    {kSpeedLabel, nCtl::Static, "", 140, 150, 100, 8},
    {kThumb, nCtl::Picture, "", 240, 140, 40, 30},
    {kStatus, nCtl::StatusLine, "--", 10, 175, 200, 8, nStyle::Sunken},
    {kReset, nCtl::Button, "Reset Settings", 10, 195, 60, 14, nStyle::Hidden},
    {nIdOk, nCtl::DefButton, "OK", 180, 195, 50, 14},
    {nIdCancel, nCtl::Button, "Cancel", 240, 195, 50, 14},
}};

// Filled only when OK is pressed. A speed of -1 lies outside the track range of 0 to 70, so it
// shows that the form was never read.
struct FormResult {
    std::string server, port, state, id, secret, resolution, user;
    bool fullscreen = false, sound = false, male = false, modeA = false, target1 = false;
    int speed = -1;
};

// The form's program side: fills the controls on init, reads them on OK.
struct FormHandler : Handler {
    FormResult r;
    std::vector<std::string> events;
    // Plugs the form's behaviour into the callbacks of Handler. The command and scroll lambdas
    // capture this, so a copy of the object would still write into the original.
    FormHandler() {
        init = [](nDialog& d) {
            for (const char* s : {"640x480", "800x600", "1024x768"}) d.ListAdd(kResolution, s);
            // Prefers the exact entry and falls back to the first one when it is absent. The
            // entries have to be added before either call can find them.
            if (d.ListSelectExact(kResolution, "1024x768") < 0) d.ListSelect(kResolution, 0);
            for (const char* s : {"bob", "Anna", "carl"}) d.ListAdd(kUsers, s);
            // The range is set before the position, because a position is held inside the range
            // that applies at that moment.
            d.TrackSetRange(kSpeed, 0, 70);
            d.TrackSetPage(kSpeed, 10);
            d.TrackAddTick(kSpeed, 50);
            d.TrackSetPos(kSpeed, 50);
            // The read-only style stops the user, not the program.
            d.SetText(kId, "Q123");
        };
        command = [this](nDialog& d, int id, nNotify n) {
            // Logs one line per notification, such as "1028 click". Whatever is neither a click
            // nor a selection change is written as an edit.
            events.push_back(std::to_string(id) + (n == nNotify::Clicked ? " click" : n == nNotify::SelChange ? " sel" : " edit"));
            if (id == kSound && n == nNotify::Clicked && !d.IsChecked(kSound)) d.Check(kVoip, false);
            if (id == nIdOk) {
                // The reading limits repeat the limits given in the template: 49, 19 and 2
                // characters.
                r.server = d.GetText(kServer, 49);
                r.port = d.GetText(kPort, 19);
                r.state = d.GetText(kState, 2);
                r.id = d.GetText(kId, 10);
                r.secret = d.GetText(kSecret);
                r.resolution = d.ListSelectedText(kResolution);
                r.user = d.ListSelectedText(kUsers);
                r.fullscreen = d.IsChecked(kFullscreen);
                r.sound = d.IsChecked(kSound);
                r.male = d.IsChecked(kMale);
                r.modeA = d.IsChecked(kModeA);
                r.target1 = d.IsChecked(kTarget1);
                r.speed = d.TrackPos(kSpeed);
                // Comes after the reads, so the values are taken while the dialog is still
                // running; the code becomes the result of nDialogBox.
                d.EndDialog(nIdOk);
            }
            if (id == nIdCancel) d.EndDialog(nIdCancel);
        };
        // Gets the position the user moved to and puts the snapped one back: 65 gives (65 + 5) /
        // 10 * 10 = 70, while 64 gives 60. TrackSetPos does not call scroll again, otherwise this
        // would recurse and log twice.
        scroll = [this](nDialog& d, int id, int pos) {
            // Snap to multiples of 10, a remainder of 5 or more rounds up.
            int snapped = (pos + 5) / 10 * 10;
            d.TrackSetPos(id, snapped);
            events.push_back(std::to_string(id) + " scroll " + std::to_string(pos) + "->" + std::to_string(snapped));
        };
    }
};

using DialogTest = HeadlessTest;

TEST_F(DialogTest, ModalFormFilledAndReadBack) {
    // The step is queued before nDialogBox, since that call does not return until the dialog has
    // ended. The lambda then plays the user from inside the dialog's own loop.
    h->User().When("form", [](nDialogUser& u) {
        u.Type(kServer, "sim.example.org");
        u.Type(kPort, "31a52");          // a digits field drops the letter
        u.Type(kState, "nyc");           // upper case, cut at the limit of 2
        u.Type(kSecret, "p@ss {word} $x");
        u.Select(kResolution, "800x600");
        u.Click(kFullscreen);            // checked at first: now unchecked
        u.Click(kSound);
        u.Select(kUsers, "Anna");
        u.Click(kFemale);                // other group: modes keep their state
        u.Click(kModeA);
        u.Click(kTarget1);
        u.Slide(kSpeed, 65);             // snapped by the handler to 70
        u.PressEnter();                  // the default button
    });
    FormHandler form;
    EXPECT_EQ(nDialogBox(kForm, &form), nIdOk);
    EXPECT_EQ(form.r.server, "sim.example.org");
    EXPECT_EQ(form.r.port, "3152");
    EXPECT_EQ(form.r.state, "NY");
    EXPECT_EQ(form.r.id, "Q123");
    EXPECT_EQ(form.r.secret, "p@ss {word} $x");
    EXPECT_EQ(form.r.resolution, "800x600");
    EXPECT_EQ(form.r.user, "Anna");
    EXPECT_FALSE(form.r.fullscreen);
    EXPECT_TRUE(form.r.sound);
    EXPECT_FALSE(form.r.male);
    EXPECT_TRUE(form.r.modeA);
    EXPECT_TRUE(form.r.target1);
    EXPECT_EQ(form.r.speed, 70);
    // One event per user action, in the order of the script: a whole typed text counts as one
    // edit, and Enter arrives as a click on OK, id 1. What init set by program leaves no event,
    // nor does the radio button that is unchecked when its neighbour is clicked.
    const std::vector<std::string> expected = {
        "1026 edit", "1013 edit", "1019 edit", "1017 edit", "1015 sel", "1018 click", "1028 click",
        "1001 sel", "1126 click", "1003 click", "1005 click", "1042 scroll 65->70", "1 click"};
    EXPECT_EQ(form.events, expected);
    // Shows that the step really ran and none was left waiting.
    EXPECT_EQ(h->User().StepsLeft(), 0u);
}

// Each case makes a fresh one-field dialog, types as the user would and compares what the field
// holds. A limit of 0 means no limit.
TEST_F(DialogTest, TypedTextFollowsTheFieldRules) {
    struct Case {
        unsigned style;
        int limit;
        std::string typed;
        std::string held;
    };
    // Filtering and cutting work on characters. With limit 3 the four two-byte letters leave three
    // letters in six bytes; with Digits, "3a1-5 2" loses the letter, the dash and the space and
    // leaves "3152".
    const Case cases[] = {
        {nStyle::Plain, 0, "Anna Maria", "Anna Maria"},
        {nStyle::Plain, 5, "Anna Maria", "Anna "},
        {nStyle::Plain, 3, "\xc3\xa4\xc3\xb6\xc3\xbc\xc3\x9f", "\xc3\xa4\xc3\xb6\xc3\xbc"},  // characters, not bytes
        {nStyle::Digits, 0, "3a1-5 2", "3152"},
        {nStyle::Digits, 3, "12345", "123"},
        {nStyle::UpperCase, 0, "q12ab-x", "Q12AB-X"},
        {nStyle::UpperCase, 10, "q123456789xyz", "Q123456789"},
        {nStyle::UpperCase, 0, "\xc3\xa4z", "\xc3\xa4Z"},  // only ASCII letters are raised
        {nStyle::Password, 0, "se cr\"et;[exit]", "se cr\"et;[exit]"},
        {nStyle::Password, 8, "0123456789", "01234567"},
    };
    for (const Case& c : cases) {
        nDlgTemplate t = {"field", "Field", 100, 40, {{7, nCtl::Edit, "", 5, 5, 90, 12, c.style, c.limit}}};
        Handler& hd = newHandler();
        nDialog* d = nCreateDialog(t, &hd);
        ASSERT_NE(d, nullptr);
        d->ShowWindow();
        nDialogUser u(*d);
        // Type still succeeds when the field drops or cuts characters; only the held text tells
        // the difference.
        EXPECT_TRUE(u.Type(7, c.typed));
        EXPECT_EQ(d->GetText(7), c.held) << c.typed;
        // Ends this round's dialog, so the next case starts with no other window open.
        d->Destroy();
    }
}

TEST_F(DialogTest, ReadingTextHonoursTheCallersLimit) {
    nDlgTemplate t = {"limits", "Limits", 100, 40, {{7, nCtl::Edit, "", 5, 5, 90, 12}, {8, nCtl::Static, "", 5, 20, 90, 8}}};
    Handler& hd = newHandler();
    nDialog* d = nCreateDialog(t, &hd);
    // The program sets any text; the edit limit binds the user only.
    d->SetTextLimit(7, 4);
    d->SetText(7, std::string(130, 'x'));
    // The 130 characters survive the edit limit of 4, because SetText is the program's call and
    // not typing.
    EXPECT_EQ(d->GetText(7).size(), 130u);
    EXPECT_EQ(d->GetText(7, 119).size(), 119u);
    // For reading, a limit of 0 means no characters at all, unlike the 0 in a template, which
    // means no limit.
    EXPECT_EQ(d->GetText(7, 0), "");
    d->SetText(8, "\xe2\x82\xac\xe2\x82\xac\xe2\x82\xac");  // three euro signs
    // Two characters of three bytes each: the cut falls between characters, never inside one.
    EXPECT_EQ(d->GetText(8, 2), "\xe2\x82\xac\xe2\x82\xac");
    // An unknown id is answered with an empty text or false, so callers need not check ids first.
    EXPECT_EQ(d->GetText(999), "");
    EXPECT_FALSE(d->SetText(999, "x"));
    EXPECT_FALSE(d->SetTextLimit(8, 3));  // not an edit field
}

TEST_F(DialogTest, ModalRunsANestedLoopWhileTheOwnerKeepsItsTimers) {
    const nDlgTemplate main = {"main", "Main", 200, 100, {
        {1001, nCtl::Button, "Open", 10, 10, 50, 14},
        {1002, nCtl::Button, "Quit", 70, 10, 50, 14},
        {1024, nCtl::StatusLine, "--", 10, 30, 180, 8}}};
    const nDlgTemplate child = {"child", "Child", 100, 60, {
        {nIdOk, nCtl::DefButton, "OK", 10, 40, 40, 14},
        {nIdCancel, nCtl::Button, "Cancel", 55, 40, 40, 14}}};

    int ticks = 0, ticksWhileModal = 0;
    bool modalOpen = false;
    int modalCode = 0;
    Handler& childH = newHandler();
    Handler& mainH = newHandler();
    // Timer id 0 is a valid id, as the timer callback checks.
    mainH.init = [](nDialog& d) { d.SetTimer(0, 10); };
    mainH.timer = [&](nDialog&, int id) {
        EXPECT_EQ(id, 0);
        ++ticks;
        if (modalOpen) ++ticksWhileModal;
    };
    mainH.command = [&](nDialog& d, int id, nNotify) {
        // The child runs inside this callback: nDialogBox spins its own loop and returns when the
        // child ends. The main dialog's timer callback is still called meanwhile, and modalOpen,
        // set around the call, lets it count those ticks.
        if (id == 1001) {
            modalOpen = true;
            modalCode = nDialogBox(child, &childH, &d);
            modalOpen = false;
            d.SetText(1024, "child ended with " + std::to_string(modalCode));
        }
        if (id == 1002) d.Destroy();
    };
    mainH.destroy = [](nDialog&) { nPostQuitMessage(3); };
    // The button's id becomes the result, so Cancel gives 2.
    childH.command = [](nDialog& d, int id, nNotify) { d.EndDialog(id); };

    nDialog* m = nCreateDialog(main, &mainH);
    m->ShowWindow();
    // Three steps in order: open the child, cancel it after 55 ms of virtual time, quit from the
    // main dialog. The last one can only run once the child has gone and its owner is enabled
    // again.
    h->User()
        .When("main", [](nDialogUser& u) { u.Click(1001); })
        .After(55, "child", [&](nDialogUser& u) {
            // The owner is disabled while the modal runs.
            EXPECT_FALSE(u.Dialog().GetOwner()->IsWindowEnabled());
            u.Click(nIdCancel);
        })
        .When("main", [](nDialogUser& u) {
            EXPECT_TRUE(u.Dialog().IsWindowEnabled());
            u.Click(1002);
        });
    EXPECT_EQ(nRunMessageLoop(), 3);
    EXPECT_EQ(modalCode, nIdCancel);
    // A 10 ms timer comes due at least five times within the 55 ms the child stays open.
    EXPECT_GE(ticksWhileModal, 5);
    EXPECT_EQ(h->StatusTexts(1024), std::vector<std::string>{"child ended with 2"});
    // The loop that returned 3 also consumed the quit; one left behind would end the next loop at
    // once.
    EXPECT_FALSE(nQuitPosted());
}

TEST_F(DialogTest, ModalWithoutScriptFailsInsteadOfHanging) {
    // Set before the call, because the failure is reported while nDialogBox runs.
    expectFailures = true;
    const nDlgTemplate t = {"lonely", "Lonely", 100, 60, {{nIdOk, nCtl::DefButton, "OK", 10, 40, 40, 14}}};
    Handler& hd = newHandler();
    hd.init = [](nDialog& d) { d.SetTimer(1, 10); };  // a timer would keep a loop busy forever
    // A modal dialog that no step addresses returns -1 with a failure naming it. The check has to
    // come before any waiting, since the timer from init would always supply more work.
    EXPECT_EQ(nDialogBox(t, &hd), -1);
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_TRUE(failedWith("modal dialog \"lonely\" opened and the script has no step for it")) << failures[0];
    EXPECT_EQ(h->Failures().size(), 1u);
}

TEST_F(DialogTest, ModalEndedDuringInitNeedsNoScript) {
    // The quick road: init sends the commands that end the dialog at once.
    const nDlgTemplate t = {"setup", "Setup", 100, 60, {
        {1018, nCtl::DefButton, "Drive", 10, 40, 40, 14}, {1017, nCtl::Button, "Logout", 55, 40, 40, 14}}};
    std::vector<int> seen;
    Handler& hd = newHandler();
    // SendCommand calls the handler directly, so both commands have run before init returns. The
    // second ends the dialog, nDialogBox gives its code 0, and the check for a missing script step
    // does not fire.
    hd.init = [](nDialog& d) {
        d.SendCommand(1018);
        d.SendCommand(1017);
    };
    hd.command = [&](nDialog& d, int id, nNotify) {
        seen.push_back(id);
        if (id == 1017) d.EndDialog(0);
    };
    EXPECT_EQ(nDialogBox(t, &hd), 0);
    EXPECT_EQ(seen, (std::vector<int>{1018, 1017}));
}

// Each action must return false and report a failure with the right words. The dialog is shared by
// all cases: Reset clears the recorded state of the backend but leaves the open dialog usable.
TEST_F(DialogTest, WhatAPersonCannotDoFailsTheScript) {
    const nDlgTemplate t = {"form2", "Form", 100, 60, {
        {1, nCtl::Button, "Visible", 5, 5, 40, 14},
        {2, nCtl::Button, "Hidden", 5, 20, 40, 14, nStyle::Hidden},
        {3, nCtl::Button, "Disabled", 5, 35, 40, 14, nStyle::Disabled},
        {4, nCtl::ListBox, "", 50, 5, 40, 40},
        {5, nCtl::Static, "label", 50, 50, 40, 8}}};
    struct Case {
        std::function<bool(nDialogUser&)> act;
        const char* fragment;
    };
    const Case cases[] = {
        {[](nDialogUser& u) { return u.Click(2); }, "is hidden"},
        {[](nDialogUser& u) { return u.Click(3); }, "is disabled"},
        {[](nDialogUser& u) { return u.Click(99); }, "there is no control 99"},
        {[](nDialogUser& u) { return u.Select(4, "nobody"); }, "no such entry"},
        {[](nDialogUser& u) { return u.Type(1, "text"); }, "cannot type into button"},
        {[](nDialogUser& u) { return u.Click(5); }, "cannot click static text"},
        {[](nDialogUser& u) { return u.Slide(4, 3); }, "cannot slide list box"},
    };
    expectFailures = true;
    Handler& hd = newHandler();
    nDialog* d = nCreateDialog(t, &hd);
    d->ShowWindow();
    for (const Case& c : cases) {
        failures.clear();
        h->Reset();
        nDialogUser u(*d);
        EXPECT_FALSE(c.act(u));
        EXPECT_TRUE(failedWith(c.fragment)) << c.fragment << " / " << (failures.empty() ? "" : failures[0]);
        // Without this the posted quit would stay pending and disturb a later loop.
        nRunMessageLoop();  // takes the quit the failure posted
    }
    // A hidden, minimised or disabled window takes no input either.
    for (int state = 0; state < 3; ++state) {
        failures.clear();
        h->Reset();
        // Back to a fully usable window first, so that only the one state set below can be the
        // reason for the refusal.
        d->ShowWindow();
        d->Restore();
        d->EnableWindow(true);
        if (state == 0) d->HideWindow();
        if (state == 1) d->Minimize();
        if (state == 2) d->EnableWindow(false);
        EXPECT_FALSE(nDialogUser(*d).Click(1));
        EXPECT_EQ(failures.size(), 1u);
        nRunMessageLoop();
    }
}

TEST_F(DialogTest, ALoopWithNothingLeftToDoFails) {
    expectFailures = true;
    const nDlgTemplate t = {"idle", "Idle", 100, 60, {{1, nCtl::Button, "B", 5, 5, 40, 14}}};
    Handler& hd = newHandler();
    nDialog* d = nCreateDialog(t, &hd);
    d->ShowWindow();
    // No timer, no script step and no quit: nothing could ever wake this loop, so it gives up with
    // -1 instead of waiting.
    EXPECT_EQ(nRunMessageLoop(), -1);
    EXPECT_TRUE(failedWith("nothing more to do"));

    // With a periodic timer the loop is never out of work: the time limit ends it.
    failures.clear();
    h->Reset();
    h->SetTimeLimit(500);
    int ticks = 0;
    // Set after the dialog was made and still effective, because the dialog holds a pointer to the
    // handler and not a copy.
    hd.timer = [&](nDialog&, int) { ++ticks; };
    d->SetTimer(4, 10);
    EXPECT_EQ(nRunMessageLoop(), -1);
    EXPECT_TRUE(failedWith("limit of 500 ms"));
    // Ticks at 10, 20 and so on up to 500: the one due exactly at the limit still fires.
    EXPECT_EQ(ticks, 50);
}

TEST_F(DialogTest, TimersFireInDueOrderOnTheVirtualClock) {
    const nDlgTemplate t = {"timers", "Timers", 100, 60, {}};
    std::vector<std::string> log;
    int nestedSelf = 0;
    Handler& hd = newHandler();
    bool inside1 = false;
    hd.timer = [&](nDialog& d, int id) {
        // Logs the virtual time and the id on entry, before any waiting, so "60:1" stands ahead of
        // what fires during the wait.
        log.push_back(std::to_string((int)h->Now()) + ":" + std::to_string(id));
        if (id == 1 && h->Now() == 60) {
            // A callback that waits: other timers fire meanwhile, this one not.
            inside1 = true;
            // Moves the clock from 60 to 85 inside the callback, firing the timers that come due
            // on the way, as a program does that waits in a nested loop.
            h->Advance(25);
            inside1 = false;
        }
        if (id == 1 && inside1) ++nestedSelf;
        if (id == 2 && h->Now() >= 80) d.KillTimer(2);
        if (id == 3 && h->Now() >= 100) nPostQuitMessage(0);
    };
    nDialog* d = nCreateDialog(t, &hd);
    // Timer 1 is set before timer 2, which decides the order when both come due at 60.
    d->SetTimer(1, 30);
    d->SetTimer(2, 20);
    d->SetTimer(3, 50);
    EXPECT_TRUE(d->HasTimer(2));
    EXPECT_EQ(nRunMessageLoop(), 0);
    // Before 60 in due order; 1 and 2 both due at 60: the older timer
    // first.  While 1's callback waits (60..85) the others fire at their
    // times and 2 is killed at 80, 1 not at all; then 1 fires at 90.
    const std::vector<std::string> exact = {"20:2", "30:1", "40:2", "50:3", "60:1", "60:2", "80:2", "90:1", "100:3"};
    EXPECT_EQ(log, exact);
    EXPECT_EQ(nestedSelf, 0);
    EXPECT_FALSE(d->HasTimer(2));
    EXPECT_TRUE(d->KillTimer(1));
    // Killing a timer reports whether there was one, so the second call gives false.
    EXPECT_FALSE(d->KillTimer(1));
}

TEST_F(DialogTest, MessageBoxTranscriptAndScriptedAnswers) {
    const nDlgTemplate t = {"login", "Login", 100, 60, {{1024, nCtl::StatusLine, "--", 5, 5, 90, 8}, {5, nCtl::Static, "", 5, 20, 90, 8}}};
    Handler& hd = newHandler();
    nDialog* d = nCreateDialog(t, &hd);
    d->ShowWindow();
    // The first answer is tied to a title, the second fits any box. The box asking for OK or
    // Cancel comes first and takes the Cancel, although the Yes was queued ahead of it; the Yes
    // waits for its title.
    h->User().Answer(nBoxResult::Yes, "Delete user requested").Answer(nBoxResult::Cancel);

    d->SetText(1024, "Verifying username and password...");
    d->SetText(5, "not a status line");
    // A box with only an OK button needs no scripted answer and uses none up.
    EXPECT_EQ(nMessageBox(d, "Please enter a user name.", "Login Error", nBoxIcon::Error), nBoxResult::Ok);
    EXPECT_EQ(nMessageBox(nullptr, "Are you sure?", "Reset to Defaults?", nBoxIcon::Question, nBoxButtons::OkCancel),
              nBoxResult::Cancel);
    EXPECT_EQ(nMessageBox(d, "Delete user \"anna\"?", "Delete user requested", nBoxIcon::Information, nBoxButtons::YesNo),
              nBoxResult::Yes);
    d->SetText(1024, "Ready.");
    EXPECT_EQ(h->User().AnswersLeft(), 0u);

    std::vector<std::string> lines;
    for (const auto& e : h->Transcript()) lines.push_back(e.ToString());
    // Boxes and status lines share one transcript in the order they happened. The text set on
    // control 5 is absent, because it is plain static text and not a status line.
    const std::vector<std::string> expected = {
        "status login/1024: Verifying username and password...",
        "box \"Login Error\" [error] ok: Please enter a user name. -> ok",
        "box \"Reset to Defaults?\" [question] ok/cancel: Are you sure? -> cancel",
        "box \"Delete user requested\" [information] yes/no: Delete user \"anna\"? -> yes",
        "status login/1024: Ready.",
    };
    EXPECT_EQ(lines, expected);
    auto boxes = h->Boxes();
    ASSERT_EQ(boxes.size(), 3u);
    // A box is filed under the name of its owner's template, or under an empty name when it has no
    // owner.
    EXPECT_EQ(boxes[0].dialog, "login");
    EXPECT_EQ(boxes[1].dialog, "");

    // A question without an answer, and an answer that is not a button.
    expectFailures = true;
    // With no answer the box reports a failure and returns the declining button, here No and below
    // Cancel, so a test never goes on as if the user had agreed.
    EXPECT_EQ(nMessageBox(d, "Sure?", "Q", nBoxIcon::Question, nBoxButtons::YesNo), nBoxResult::No);
    EXPECT_TRUE(failedWith("message box \"Q\" asks yes/no and the script has no answer"));
    // Clears the record and takes the pending quit before the second failing box is tried.
    h->Reset();
    nRunMessageLoop();
    h->User().Answer(nBoxResult::Yes);
    EXPECT_EQ(nMessageBox(d, "Sure?", "Q2", nBoxIcon::Question, nBoxButtons::OkCancel), nBoxResult::Cancel);
    EXPECT_TRUE(failedWith("answer \"yes\" is not a button of message box \"Q2\""));
}

TEST_F(DialogTest, ListsKeepSortOrderAndSelectExactly) {
    const nDlgTemplate t = {"lists", "Lists", 200, 100, {
        {1, nCtl::ListBox, "", 5, 5, 90, 80, nStyle::Sorted},
        {2, nCtl::DropDown, "", 100, 5, 90, 80}}};
    std::vector<std::string> sel;
    Handler& hd = newHandler();
    hd.command = [&](nDialog& d, int id, nNotify n) {
        // Collects selection changes only. The program's own ListSelectExact and ListSelect calls
        // below leave no entry, so the list ends with just the two choices made by the user.
        if (n == nNotify::SelChange) sel.push_back(std::to_string(id) + "=" + d.ListSelectedText(id));
    };
    nDialog* d = nCreateDialog(t, &hd);
    d->ShowWindow();
    for (const char* s : {"bob", "Anna", "anna", "Carl", "_x", "Bob"}) d->ListAdd(1, s);
    std::vector<std::string> items;
    for (int i = 0; i < d->ListCount(1); ++i) items.push_back(d->ListText(1, i));
    // Without regard to case first, then by bytes.
    EXPECT_EQ(items, (std::vector<std::string>{"_x", "Anna", "anna", "Bob", "bob", "Carl"}));

    EXPECT_EQ(d->ListSelectExact(1, "bob"), 4);
    EXPECT_EQ(d->ListSelectExact(1, "BOB"), -1);   // exact: case counts
    EXPECT_EQ(d->ListSelectExact(1, "bo"), -1);    // and no prefixes
    EXPECT_EQ(d->ListSelection(1), 4);             // a miss leaves the selection
    d->ListAdd(1, "Aaron");                        // inserted before the selection
    // The selection follows the entry and not the index: "Aaron" goes in at 1, so "bob" moves from
    // 4 to 5 and stays selected.
    EXPECT_EQ(d->ListSelectedText(1), "bob");
    EXPECT_EQ(d->ListSelection(1), 5);

    // The unsorted drop-down keeps the order of adding.
    for (const char* s : {"Red", "Orange", "Yellow"}) d->ListAdd(2, s);
    EXPECT_EQ(d->ListText(2, 0), "Red");
    EXPECT_EQ(d->ListSelection(2), -1);
    EXPECT_EQ(d->ListSelectedText(2), "");
    // Valid indexes are 0 to 2 here. Index 3 is refused, while -1 is accepted and means no
    // selection.
    EXPECT_FALSE(d->ListSelect(2, 3));
    EXPECT_TRUE(d->ListSelect(2, -1));

    nDialogUser u(*d);
    u.Select(2, "Yellow");
    u.SelectIndex(1, 0);
    EXPECT_EQ(sel, (std::vector<std::string>{"2=Yellow", "1=_x"}));

    d->ListClear(2);
    EXPECT_EQ(d->ListCount(2), 0);
    EXPECT_EQ(d->ListSelection(2), -1);
    // An unknown list gives -1, which keeps it apart from an empty one with 0.
    EXPECT_EQ(d->ListCount(99), -1);
}

TEST_F(DialogTest, TrackbarRangePageTicksAndPosition) {
    const nDlgTemplate t = {"adjust", "Adjust", 200, 60, {{1043, nCtl::Trackbar, "", 5, 5, 150, 20}}};
    std::vector<int> scrolled;
    Handler& hd = newHandler();
    hd.scroll = [&](nDialog& d, int id, int pos) {
        scrolled.push_back(pos);
        // 61 gives (61 + 13) / 25 = 2, so 50; 62 gives 75 / 25 = 3, so 75. A position of 200 stays
        // 200.
        int snapped = (pos + 13) / 25 * 25;  // multiples of 25, a remainder of 12 or more rounds up
        d.TrackSetPos(id, snapped);
    };
    nDialog* d = nCreateDialog(t, &hd);
    d->ShowWindow();
    d->TrackSetRange(1043, 0, 200);
    d->TrackSetPage(1043, 25);
    for (int tick : {175, 25, 100, 25}) d->TrackAddTick(1043, tick);
    // Ticks come back sorted, and the 25 that was added twice appears once.
    EXPECT_EQ(d->TrackTicks(1043), (std::vector<int>{25, 100, 175}));
    EXPECT_EQ(d->TrackPage(1043), 25);
    d->TrackSetPos(1043, 25);
    EXPECT_EQ(d->TrackPos(1043), 25);
    // The program's positions are clamped to the range too: 250 becomes 200 and -5 becomes 0.
    d->TrackSetPos(1043, 250);
    EXPECT_EQ(d->TrackPos(1043), 200);
    d->TrackSetPos(1043, -5);
    EXPECT_EQ(d->TrackPos(1043), 0);

    nDialogUser u(*d);
    u.Slide(1043, 61);
    EXPECT_EQ(d->TrackPos(1043), 50);
    u.Slide(1043, 62);
    EXPECT_EQ(d->TrackPos(1043), 75);
    u.Slide(1043, 500);  // the user cannot leave the range
    // The handler is given 200, not 500: the clamp comes before the callback. The positions set by
    // the program are not in the list, as they call no handler.
    EXPECT_EQ(scrolled, (std::vector<int>{61, 62, 200}));

    // The ends are swapped into order, and the position, 200 until now, is pulled in to the new
    // maximum of 70.
    d->TrackSetRange(1043, 70, 0);  // given the wrong way round
    EXPECT_EQ(d->TrackMin(1043), 0);
    EXPECT_EQ(d->TrackMax(1043), 70);
    EXPECT_EQ(d->TrackPos(1043), 70);
    d->TrackClearTicks(1043);
    EXPECT_TRUE(d->TrackTicks(1043).empty());
}

TEST_F(DialogTest, PicturesLoadAtTheirOwnSizeAndReportFailures) {
    ntest::TempDir dir("dlg");
    std::string good = dir.file("thumb.bmp");
    nBmpImage img;
    img.width = 48;
    img.height = 20;
    // Three bytes per pixel, so 2880 bytes of plain grey for 48 x 20 pixels.
    img.rgb.assign(48 * 20 * 3, 0x80);
    ASSERT_TRUE(nSaveBmp(good, img));
    std::string broken = dir.file("broken.bmp");
    // Begins with the two letters of a bitmap, but no usable header follows.
    ntest::writeFile(broken, "BM not really");

    nDlgTemplate t = {"pics", "Pictures", 200, 100, {
        {1027, nCtl::Picture, good, 5, 5, 10, 10},
        {1028, nCtl::Picture, dir.file("missing.bmp"), 50, 5, 10, 10},
        {1, nCtl::Static, "", 5, 80, 10, 10}}};
    Handler& hd = newHandler();
    nDialog* d = nCreateDialog(t, &hd);
    EXPECT_TRUE(d->HasPicture(1027));
    // The corner comes from the template in dialog units, while the size is that of the picture in
    // pixels; the 10 x 10 of the template is dropped.
    EXPECT_EQ(d->GetControlRect(1027), (nRect{nDluToPixelsX(5), nDluToPixelsY(5), 48, 20}));
    EXPECT_FALSE(d->HasPicture(1028));  // the template's picture was missing: logged, no picture

    std::string why;
    // A failed load leaves the former picture in place and gives the reason through the last
    // argument.
    EXPECT_FALSE(d->SetPicture(1027, dir.file("missing.bmp"), &why));
    EXPECT_NE(why.find("cannot open"), std::string::npos) << why;
    EXPECT_TRUE(d->HasPicture(1027));  // keeps what it showed
    EXPECT_FALSE(d->SetPicture(1027, broken, &why));
    EXPECT_NE(why.find("broken.bmp"), std::string::npos) << why;
    EXPECT_FALSE(d->SetPicture(1, good, &why));  // not a picture
    // A control whose template picture was missing can still take one later, and grows to its size
    // then as well.
    EXPECT_TRUE(d->SetPicture(1028, good));
    EXPECT_EQ(d->GetControlRect(1028).w, 48);
    EXPECT_TRUE(d->ClearPicture(1028));
    EXPECT_FALSE(d->HasPicture(1028));
    EXPECT_TRUE(d->SetIcon(good));
    EXPECT_FALSE(d->SetIcon(broken));
}

TEST_F(DialogTest, WindowStateBoundsCursorAndCapture) {
    const nDlgTemplate owner = {"owner", "Owner", 200, 100, {}};
    const nDlgTemplate small = {"small", "Small", 100, 40, {}};
    Handler& hd = newHandler();
    std::vector<std::string> mouse;
    // Imitates a hot spot on the window: entering it takes the mouse capture and shows the hand,
    // leaving it gives the capture back. The capture is what brings the moves outside the window
    // to the handler, so that leaving can be noticed at all.
    hd.mouse = [&](nDialog& d, nMouse m, int x, int y) {
        mouse.push_back((m == nMouse::Move ? "move " : "down ") + std::to_string(x) + "," + std::to_string(y));
        bool inside = x >= 106 && x <= 269 && y >= 309 && y <= 334;
        if (inside && m == nMouse::Move && !d.HasCapture()) {
            d.SetCapture();
            nSetCursor(nCursor::Hand);
        }
        if (!inside && d.HasCapture()) d.ReleaseCapture();
    };
    nDialog* o = nCreateDialog(owner, &hd);
    // Bounds are in pixels while templates are in dialog units: 4 units across make 6 pixels and 8
    // down make 13, so 200 units across are 300 pixels.
    EXPECT_EQ(o->GetBounds().w, nDluToPixelsX(200));
    EXPECT_EQ(o->GetBounds().h, nDluToPixelsY(100));
    EXPECT_EQ(nDluToPixelsX(4), 6);
    EXPECT_EQ(nDluToPixelsY(8), 13);
    o->ShowWindow();
    nDialog* s = nCreateDialog(small, &hd, o);
    nRect ob = o->GetBounds(), sb = s->GetBounds();
    // A tolerance of one pixel, because centring in whole pixels may lose a half on each side.
    EXPECT_NEAR(sb.x + sb.w / 2.0, ob.x + ob.w / 2.0, 1.0);  // centred on the owner
    EXPECT_NEAR(sb.y + sb.h / 2.0, ob.y + ob.h / 2.0, 1.0);

    // Move right by 102 pixels and make it 204 narrower.
    nRect b = o->GetBounds();
    o->SetBounds({b.x + 102, b.y, b.w - 204, b.h});
    EXPECT_EQ(o->GetBounds(), (nRect{b.x + 102, b.y, b.w - 204, b.h}));

    o->Minimize();
    EXPECT_TRUE(o->IsMinimized());
    // Minimised and hidden are separate states: a minimised window still counts as visible, and
    // Restore undoes either one.
    EXPECT_TRUE(o->IsWindowVisible());
    o->Restore();
    EXPECT_FALSE(o->IsMinimized());
    o->HideWindow();
    EXPECT_FALSE(o->IsWindowVisible());
    o->Restore();
    EXPECT_TRUE(o->IsWindowVisible());

    // nSetCursor returns the cursor that was in force before, so a caller can put it back
    // afterwards.
    EXPECT_EQ(nSetCursor(nCursor::Wait), nCursor::Arrow);
    nCursor saved = nSetCursor(nCursor::Wait);
    EXPECT_EQ(saved, nCursor::Wait);
    nSetCursor(nCursor::Arrow);

    nDialogUser u(*o);
    u.MoveMouse(10, 10);
    u.MoveMouse(110, 320);
    EXPECT_TRUE(o->HasCapture());
    EXPECT_EQ(nGetCursor(), nCursor::Hand);
    u.MoveMouse(120, 320);
    // A point outside the window: it still arrives, because the capture is held, and the handler
    // then releases it.
    u.MoveMouse(-1, -1);
    EXPECT_FALSE(o->HasCapture());
    u.ClickMouse(5, 5);
    EXPECT_EQ(mouse, (std::vector<std::string>{"move 10,10", "move 110,320", "move 120,320", "move -1,-1", "down 5,5"}));

    // Destroying the owner destroys what it owns.
    bool smallGone = false;
    Handler& sh = newHandler();
    sh.destroy = [&](nDialog&) { smallGone = true; };
    nDialog* s2 = nCreateDialog(small, &sh, o);
    ASSERT_NE(s2, nullptr);
    // The handler of the owned dialog is told as well, so its own cleanup runs although nobody
    // destroyed it directly.
    o->Destroy();
    EXPECT_TRUE(smallGone);
}

TEST_F(DialogTest, StepsWaitForTheirDialogToBeUsable) {
    const nDlgTemplate t = {"later", "Later", 100, 40, {{1, nCtl::Button, "Go", 5, 5, 40, 14}}};
    int clicks = 0;
    Handler& hd = newHandler();
    nDialog* d = nullptr;
    hd.timer = [&](nDialog& dd, int) {
        // The timer runs at 50 and at 100; only the second call restores the window. Until then
        // the step must wait and not fail, although its dialog already exists.
        if (h->Now() >= 100) dd.Restore();
    };
    hd.command = [&](nDialog& dd, int, nNotify) {
        ++clicks;
        EXPECT_GE(h->Now(), 100);
        dd.Destroy();
        nPostQuitMessage(0);
    };
    d = nCreateDialog(t, &hd);
    d->ShowWindow();
    d->Minimize();
    d->SetTimer(1, 50);
    h->User().When("later", [](nDialogUser& u) { u.Click(1); });
    EXPECT_EQ(nRunMessageLoop(), 0);
    EXPECT_EQ(clicks, 1);

    // A condition on the dialog's state.
    const nDlgTemplate t2 = {"busy", "Busy", 100, 40, {
        {1, nCtl::Button, "Start", 5, 5, 40, 14}, {2, nCtl::Button, "Cancel", 50, 5, 40, 14, nStyle::Hidden}}};
    Handler& h2 = newHandler();
    std::vector<int> order;
    h2.command = [&](nDialog& dd, int id, nNotify) {
        order.push_back(id);
        if (id == 2) {
            dd.Destroy();
            nPostQuitMessage(0);
        }
    };
    h2.timer = [&](nDialog& dd, int) { dd.Show(2, true); };
    nDialog* d2 = nCreateDialog(t2, &h2);
    d2->ShowWindow();
    d2->SetTimer(1, 30);
    // The step waits for the condition as well as for the dialog. Without it, the click would come
    // at once, meet the hidden button and fail; the timer shows that button at 30 ms.
    h->User().When("busy", [](const nDialog& dd) { return dd.IsVisible(2); }, [](nDialogUser& u) { u.Click(2); });
    EXPECT_EQ(nRunMessageLoop(), 0);
    EXPECT_EQ(order, (std::vector<int>{2}));
}

TEST_F(DialogTest, EnterEscapeAndCloseReachTheHandler) {
    const nDlgTemplate withDefault = {"keys", "Keys", 100, 40, {
        {1018, nCtl::DefButton, "Drive", 5, 5, 40, 14}, {1017, nCtl::Button, "Logout", 50, 5, 40, 14}}};
    const nDlgTemplate noDefault = {"plain", "Plain", 100, 40, {{1017, nCtl::Button, "Logout", 50, 5, 40, 14}}};
    std::vector<std::string> got;
    Handler& hd = newHandler();
    // Two dialogs share this handler, and the name in front tells which one sent the command.
    hd.command = [&](nDialog& d, int id, nNotify) { got.push_back(d.GetName() + ":" + std::to_string(id)); };
    std::vector<std::string> closed;
    hd.close = [&](nDialog& d) { closed.push_back(d.GetName()); };
    nDialog* a = nCreateDialog(withDefault, &hd);
    nDialog* b = nCreateDialog(noDefault, &hd);
    a->ShowWindow();
    b->ShowWindow();
    // Enter sends the id of the default button, 1018, or 1 when there is none. Escape sends 2 even
    // though neither dialog has such a button, so handlers must expect ids that belong to no
    // control.
    nDialogUser(*a).PressEnter();
    nDialogUser(*a).PressEscape();
    nDialogUser(*b).PressEnter();
    nDialogUser(*b).Close();
    EXPECT_EQ(got, (std::vector<std::string>{"keys:1018", "keys:2", "plain:1"}));
    EXPECT_EQ(closed, (std::vector<std::string>{"plain"}));
    // A close callback replaces the default closing, so both dialogs are still there and have to
    // be destroyed by hand.
    a->Destroy();
    b->Destroy();

    // The default close: a modal dialog ends with Cancel, a modeless one is destroyed.
    Handler& plain = newHandler();
    nDialog* c = nCreateDialog(noDefault, &plain);
    c->ShowWindow();
    nDialogUser(*c).Close();
    EXPECT_TRUE(c->IsDestroyed());
    h->User().When("plain", [](nDialogUser& u) { u.Close(); });
    EXPECT_EQ(nDialogBox(noDefault, &plain), nIdCancel);
}

// A double click on a button that opens a dialog whose own button lies
// under the pointer: the second click belongs to the double click and is
// dropped, and so is every further click of that gesture.  A click that
// comes later, or is made afresh, is a click; a double click within one
// dialog is two; a dialog shown again since the first click takes no click
// of its gesture either.
TEST_F(DialogTest, AClickOfTheGestureThatOpenedADialogIsNotItsOwn) {
    // Both templates have the same size, and "Open" and "Drive" have the same rectangle, so a
    // pointer on the first button is over the second once the inner dialog is up. "Back" lies
    // elsewhere.
    const nDlgTemplate opener = {"opener", "Opener", 120, 60, {
        {1, nCtl::Button, "Open", 40, 20, 40, 14}, {2, nCtl::CheckBox, "Twice", 5, 44, 40, 10}}};
    const nDlgTemplate opened = {"opened", "Opened", 120, 60, {
        {3, nCtl::DefButton, "Drive", 40, 20, 40, 14}, {4, nCtl::Button, "Back", 80, 44, 36, 12}}};
    int drives = 0, toggles = 0;
    bool showAgain = false;
    Handler& inner = newHandler();
    // Either button ends the inner dialog, but only "Drive" is counted; a click let through by
    // mistake shows in that count.
    inner.command = [&](nDialog& d, int id, nNotify) {
        if (id == 3) ++drives;
        d.EndDialog(id);
    };
    Handler& outer = newHandler();
    outer.command = [&](nDialog& d, int id, nNotify) {
        if (id == 1) nDialogBox(opened, &inner, &d);
        if (id != 2) return;
        ++toggles;
        if (showAgain) {
            // Off the screen and back, as a launcher does around a world.
            d.HideWindow();
            d.ShowWindow();
        }
    };
    nDialog* o = nCreateDialog(opener, &outer);
    ASSERT_NE(o, nullptr);
    o->ShowWindow();
    using Act = nScriptedUser::Action;
    // ClickAgain repeats the last click where the pointer already is, and returns false when that
    // click is dropped. Click, used by back, begins a new gesture and is always taken here.
    const Act again = [](nDialogUser& u) { EXPECT_FALSE(u.ClickAgain()); };
    const Act againTaken = [](nDialogUser& u) { EXPECT_TRUE(u.ClickAgain()); };
    const Act back = [](nDialogUser& u) { EXPECT_TRUE(u.Click(4)); };
    struct Step {
        unsigned ms;
        Act act;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;  // in the opened dialog
        int drives;
    };
    // Cases with a dropped click end with "Back", since nothing else would close the modal dialog.
    // Where the click counts, "Drive" closes it and no further step is needed.
    const Case cases[] = {
        {"60 ms apart", {{60, again}, {0, back}}, 0},
        {"150 ms apart", {{150, again}, {0, back}}, 0},
        {"250 ms apart", {{250, again}, {0, back}}, 0},
        {"a triple click", {{100, again}, {100, again}, {0, back}}, 0},
        {"500 ms apart, the longest double click", {{500, again}, {0, back}}, 0},
        {"600 ms apart: a click of its own", {{600, againTaken}}, 1},
        {"a fresh click at once", {{0, [](nDialogUser& u) { EXPECT_TRUE(u.Click(3)); }}}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        drives = 0;
        h->User().When("opener", [](nDialogUser& u) { EXPECT_TRUE(u.Click(1)); });
        for (const Step& st : c.steps) h->User().After(st.ms, "opened", st.act);
        // Ends the loop but keeps the opener alive for the next case. The step can only run after
        // the inner dialog has closed, because until then the opener is disabled.
        h->User().When("opener", [](nDialogUser&) { nPostQuitMessage(0); });
        EXPECT_EQ(nRunMessageLoop(), 0);
        EXPECT_EQ(drives, c.drives);
        EXPECT_EQ(h->User().StepsLeft(), 0u);
    }

    // A double click on the check box: two clicks of one dialog; with the
    // dialog shown again after the first click, the second is dropped.
    for (bool shownAgain : {false, true}) {
        SCOPED_TRACE(shownAgain ? "shown again" : "one dialog");
        showAgain = shownAgain;
        toggles = 0;
        // Every round starts unchecked, so the final state follows from the number of clicks
        // taken.
        o->Check(2, false);
        h->User()
            .When("opener", [](nDialogUser& u) { EXPECT_TRUE(u.Click(2)); })
            .After(100, "opener", shownAgain ? again : againTaken)
            .When("opener", [](nDialogUser&) { nPostQuitMessage(0); });
        EXPECT_EQ(nRunMessageLoop(), 0);
        EXPECT_EQ(toggles, shownAgain ? 1 : 2);
        // Two clicks bring the box back to unchecked; when the second one is dropped, it stays
        // checked.
        EXPECT_EQ(o->IsChecked(2), shownAgain);
    }
    o->Destroy();
}

TEST_F(DialogTest, QuitInsideANestedLoopEndsEveryLoop) {
    const nDlgTemplate outer = {"outer", "Outer", 100, 40, {{1, nCtl::Button, "Open", 5, 5, 40, 14}}};
    const nDlgTemplate inner = {"inner", "Inner", 100, 40, {{1, nCtl::Button, "Quit", 5, 5, 40, 14}}};
    int innerCode = 0;
    Handler& ih = newHandler();
    // Posts the quit without ending the dialog. The inner nDialogBox gives up with -1, and the
    // quit passes on to the outer loop, which returns the 7.
    ih.command = [](nDialog&, int, nNotify) { nPostQuitMessage(7); };
    Handler& oh = newHandler();
    oh.command = [&](nDialog& d, int, nNotify) { innerCode = nDialogBox(inner, &ih, &d); };
    nDialog* o = nCreateDialog(outer, &oh);
    o->ShowWindow();
    h->User().When("outer", [](nDialogUser& u) { u.Click(1); }).When("inner", [](nDialogUser& u) { u.Click(1); });
    EXPECT_EQ(nRunMessageLoop(), 7);
    EXPECT_EQ(innerCode, -1);
    // Leaving the modal loop through a quit must undo the disabling just as a normal end does.
    EXPECT_TRUE(o->IsWindowEnabled());  // the owner is enabled again
}

TEST_F(DialogTest, DestroyFromItsOwnCallbackIsSafe) {
    const nDlgTemplate t = {"self", "Self", 100, 40, {{1, nCtl::Button, "Done", 5, 5, 40, 14}}};
    int destroyed = 0;
    Handler& hd = newHandler();
    // Destroy marks the dialog at once, but the object stays until the callback is over. In
    // between it refuses new timers, and the calls still to come in this callback do not touch
    // freed memory.
    hd.command = [&](nDialog& d, int, nNotify) {
        d.SetTimer(1, 10);
        d.Destroy();
        EXPECT_TRUE(d.IsDestroyed());
        EXPECT_FALSE(d.SetTimer(2, 10));
        d.SetText(1, "still answers");  // the object lives until the callback returns
        nPostQuitMessage(0);
    };
    hd.destroy = [&](nDialog&) { ++destroyed; };
    nDialog* d = nCreateDialog(t, &hd);
    d->ShowWindow();
    h->User().When("self", [](nDialogUser& u) { u.Click(1); });
    EXPECT_EQ(nRunMessageLoop(), 0);
    // The destroy callback runs exactly once, not again when the object is finally released.
    EXPECT_EQ(destroyed, 1);
}

TEST(DialogLayer, ShowMessageBoxUsesTheLayerWhileItIsOpen) {
    // Catches what nShowMessageBox prints, to tell apart the box shown by the layer and the plain
    // text it falls back to.
    ntest::LogCapture log;
    ASSERT_TRUE(nDialogOpen(nDialogBackendKind::Headless));
    nShowMessageBox("System upgrade required:", "This application requires ...", nMessageIcon::Information);
    nShowMessageBox("Plain", "text", nMessageIcon::None);
    std::vector<std::string> lines;
    for (const auto& e : nHeadlessDialogs::Get()->Boxes()) lines.push_back(e.ToString());
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "box \"System upgrade required:\" [information] ok: This application requires ... -> ok",
                         "box \"Plain\" [none] ok: text -> ok"}));
    EXPECT_EQ(log.text(), "");  // shown, not printed
    // Closing takes the layer's box function out again, so the next call prints to the log.
    nDialogClose();
    nShowMessageBox("After", "closing", nMessageIcon::Warning);
    EXPECT_EQ(log.text(), "*** After *** [warning]\nclosing\n");
}

TEST(DialogLayer, OpeningChoosesABackend) {
    std::string err;
    // With Auto, the backend is chosen by this variable. An unknown word is an error that names
    // the variable, not a silent fallback.
    setenv("HX_DIALOG", "curses", 1);
    EXPECT_FALSE(nDialogOpen(nDialogBackendKind::Auto, &err));
    EXPECT_NE(err.find("HX_DIALOG must be"), std::string::npos) << err;
    setenv("HX_DIALOG", "headless", 1);
    ASSERT_TRUE(nDialogOpen(nDialogBackendKind::Auto, &err)) << err;
    EXPECT_EQ(nDialogBackend(), nDialogBackendKind::Headless);
    EXPECT_NE(nHeadlessDialogs::Get(), nullptr);
    // Opening again with the backend already in use succeeds, and the single close below still
    // closes the layer.
    EXPECT_TRUE(nDialogOpen(nDialogBackendKind::Headless, &err));
    nDialogClose();
    EXPECT_EQ(nDialogBackend(), nDialogBackendKind::Closed);
    EXPECT_EQ(nHeadlessDialogs::Get(), nullptr);
    unsetenv("HX_DIALOG");

    // FLTK without a display: a clear refusal, not an exit.
    std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    setenv("DISPLAY", ":97531", 1);
    EXPECT_FALSE(nDialogOpen(nDialogBackendKind::Fltk, &err));
    EXPECT_NE(err.find("cannot open X display \":97531\""), std::string::npos) << err;
    // The message also names the way out for machines without a display.
    EXPECT_NE(err.find("HX_DIALOG=headless"), std::string::npos) << err;
    unsetenv("DISPLAY");
    EXPECT_FALSE(nDisplayAvailable(&err));
    EXPECT_NE(err.find("DISPLAY is not set"), std::string::npos);
    if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);

    // Without an open layer nothing is made and a box is answered safely.
    EXPECT_EQ(nCreateDialog(nDlgTemplate{"x", "x", 10, 10, {}}, nullptr), nullptr);
    EXPECT_EQ(nDialogBox(nDlgTemplate{"x", "x", 10, 10, {}}, nullptr), -1);
    EXPECT_EQ(nMessageBox(nullptr, "text", "title", nBoxIcon::Question, nBoxButtons::YesNo), nBoxResult::No);
}

}  // namespace
