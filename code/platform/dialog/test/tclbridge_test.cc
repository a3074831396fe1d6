// Dialogs and the script server keep each other alive: a login that waits
// in vwait can be cancelled from the dialog, and the dialog timer that
// triggers the script server runs during the wait without recursing.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "dialog/ndialogtcl.h"
#include "headless_fixture.h"
#include "kernel/nkernelserver.h"
#include "script/ntclserver.h"

namespace {

// Runs Tcl code from inside dialog handlers to check that a waiting script and the dialogs can be
// nested in one thread. A button click starts a script that blocks in vwait; the attached bridge
// goes on delivering timers and scripted user steps, and a later click can set the awaited
// variable through a second Run inside the first. The fixture creates the kernel and script server
// and attaches the bridge for each test. The login test brings its own handler, while the other
// two use one from the fixture.
enum { kStatus = 1024, kUser = 1016, kPassword = 1017, kOnline = 1001, kOffline = 1003, kQuit = 1002, kCancel = 1021 };

// "Drive Offline" and "Cancel Login" occupy the same rectangle (66, 70, 55, 14), so only one of
// them may be visible at a time. Cancel starts hidden and LoginHandler::busy swaps them.
const nDlgTemplate kLogin = {"login", "Login", 186, 120, {
    {kStatus, nCtl::StatusLine, "--", 7, 100, 172, 8, nStyle::Sunken},
    {-1, nCtl::GroupBox, "Login", 7, 7, 172, 56},
    {-1, nCtl::Static, "User Name:", 14, 20, 40, 8},
    {kUser, nCtl::Edit, "", 60, 18, 110, 12},
    {-1, nCtl::Static, "Password:", 14, 38, 40, 8},
    {kPassword, nCtl::Edit, "", 60, 36, 110, 12, nStyle::Password},
    {kOnline, nCtl::Button, "Drive Online", 7, 70, 55, 14},
    {kOffline, nCtl::DefButton, "Drive Offline", 66, 70, 55, 14},
    {kQuit, nCtl::Button, "Quit", 125, 70, 54, 14},
    {kCancel, nCtl::Button, "Cancel Login", 66, 70, 55, 14, nStyle::Hidden},
}};

// vwait returns on a write to the variable whatever the value, so the proc checks it afterwards: 9
// means cancelled and is returned, anything else counts as connected and returns 0.
const char* kNetStubs = R"(
namespace eval net { variable wv_connect 0; variable state "" }
proc net::connect {} {
    set net::wv_connect 0
    vwait net::wv_connect
    if {$net::wv_connect == 9} { return 9 }
    set net::state connected
    return 0
}
)";

struct LoginHandler : nDialogHandler {
    nScriptServer* script = nullptr;
    // depth is raised only while OnTimer runs, so maxDepth stays at 1 unless a timer call starts
    // inside another one.
    int ticks = 0, ticksInWait = 0, depth = 0, maxDepth = 0;
    bool waiting = false;
    std::string result;

    // Called with true before the blocking script and with false after it; the two calls must stay
    // paired, or the login buttons remain hidden.
    void busy(nDialog& d, bool b) {
        for (int id : {kQuit, kOnline, kOffline}) d.Show(id, !b);
        d.Enable(kUser, !b);
        d.Enable(kPassword, !b);
        d.Show(kCancel, b);
    }
    void OnInit(nDialog& d) override { d.SetTimer(0, 10); }
    void OnTimer(nDialog&, int) override {
        maxDepth = std::max(maxDepth, ++depth);
        ++ticks;
        if (waiting) ++ticksInWait;
        // Trigger sits between the depth changes, so a timer call that came in through the script
        // server would be counted as depth 2.
        script->Trigger();
        --depth;
    }
    void OnCommand(nDialog& d, int id, nNotify) override {
        if (id == kOnline) {
            busy(d, true);
            d.SetText(kStatus, "Connecting to server...");
            // The flag spans exactly the Run call. This handler stays on the stack until vwait
            // ends, and OnTimer and the Cancel command run on top of it.
            waiting = true;
            script->Run("net::connect", result);
            waiting = false;
            if (!result.empty() && result[0] == '9') d.SetText(kStatus, "Login cancelled.");
            busy(d, false);
        }
        if (id == kCancel) {
            // This Run is nested inside the one for net::connect, so it gets a string of its own
            // and leaves result to the outer call.
            std::string r;
            script->Run("set net::wv_connect 9", r);
            // The first line already releases the vwait, but the outer script cannot go on before
            // this handler returns, so ack_login is set by then.
            script->Run("set net::ack_login 9", r);
        }
        if (id == kQuit) d.Destroy();
    }
    void OnDestroy(nDialog&) override { nPostQuitMessage(0); }
};

class TclBridgeTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        kernel = new nKernelServer;
        script = static_cast<nTclServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
        nDialogAttachTcl();
    }
    // The bridge is detached before the kernel goes, so no wait hook is left behind without a
    // script server. The server was made through the kernel and is not deleted here.
    void TearDown() override {
        HeadlessTest::TearDown();
        nDialogDetachTcl();
        delete kernel;
    }
    std::string run(const std::string& line) {
        std::string r;
        // EXPECT and not ASSERT: gtest's fatal checks cannot be used in a function that returns a
        // value.
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }
    nKernelServer* kernel = nullptr;
    nTclServer* script = nullptr;
};

TEST_F(TclBridgeTest, CancelLoginReachesTheDialogWhileTheScriptWaits) {
    run(kNetStubs);
    LoginHandler login;
    login.script = script;
    nDialog* d = nCreateDialog(kLogin, &login);
    ASSERT_NE(d, nullptr);
    d->ShowWindow();
    // The second step runs nested inside the first one's click. The third waits until Quit is
    // visible again, which happens only after the script has returned and busy(d, false) has run.
    h->User()
        .When("login", [](nDialogUser& u) {
            u.Type(kUser, "anna");
            u.Click(kOnline);  // blocks in vwait until the next step
        })
        .After(50, "login", [&](nDialogUser& u) {
            EXPECT_TRUE(login.waiting);
            EXPECT_FALSE(u.Dialog().IsVisible(kOnline));
            u.Click(kCancel);
        })
        .When("login", [](const nDialog& dd) { return dd.IsVisible(kQuit); }, [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(nRunMessageLoop(), 0);
    EXPECT_EQ(login.result, "9");
    EXPECT_EQ(h->StatusTexts(kStatus), (std::vector<std::string>{"Connecting to server...", "Login cancelled."}));
    // A 10 ms timer over the 50 ms up to the cancel ticks at 10, 20, 30, 40 and 50.
    EXPECT_EQ(login.ticksInWait, 5);  // the 10 ms timer ran during the wait ...
    EXPECT_EQ(login.maxDepth, 1);     // ... and never inside itself
    EXPECT_EQ(run("set net::ack_login"), "9");
}

TEST_F(TclBridgeTest, AScriptWaitingForItsOwnEventsIsNoStall) {
    const nDlgTemplate t = {"wait", "Wait", 100, 40, {{1, nCtl::Button, "Go", 5, 5, 40, 14}}};
    std::string result;
    Handler& hd = newHandler();
    hd.command = [&](nDialog& d, int, nNotify) {
        // The only scripted step is the click that led here, so during this wait nothing but Tcl's
        // own 30 ms event can end it.
        script->Run("after 30 {set ::done yes}; vwait ::done; return $::done", result);
        d.Destroy();
        nPostQuitMessage(0);
    };
    nDialog* d = nCreateDialog(t, &hd);
    d->ShowWindow();
    h->User().When("wait", [](nDialogUser& u) { u.Click(1); });
    EXPECT_EQ(nRunMessageLoop(), 0);
    EXPECT_EQ(result, "yes");
    // An empty user script during a wait would otherwise look like dialogs stuck without input; a
    // pending Tcl event must not be reported that way.
    EXPECT_TRUE(h->Failures().empty());
}

TEST_F(TclBridgeTest, OnlyBlockingWaitsPumpTheDialogs) {
    const nDlgTemplate t = {"pump", "Pump", 100, 40, {{1, nCtl::Button, "Go", 5, 5, 40, 14}}};
    // No message loop runs in this test, so a click can be delivered only by a script call that
    // pumps the dialogs.
    int clicks = 0;
    Handler& hd = newHandler();
    hd.command = [&](nDialog&, int, nNotify) { ++clicks; };
    nDialog* d = nCreateDialog(t, &hd);
    d->ShowWindow();
    h->User().When("pump", [](nDialogUser& u) { u.Click(1); });
    // Trigger and "update" handle what is due and return without blocking, so the click must still
    // be queued after both.
    EXPECT_TRUE(script->Trigger());
    run("update");
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(h->User().StepsLeft(), 1u);
    // The 5 ms vwait really blocks, and that is when the queued click gets through.
    run("after 5 {set ::x 1}; vwait ::x");
    EXPECT_EQ(clicks, 1);

    // Detached, a wait no longer sees the dialogs.
    nDialogDetachTcl();
    EXPECT_FALSE(nDialogTclAttached());
    h->User().When("pump", [](nDialogUser& u) { u.Click(1); });
    run("after 5 {set ::x 2}; vwait ::x");
    EXPECT_EQ(clicks, 1);
    nDialogAttachTcl();
    EXPECT_TRUE(nDialogTclAttached());
    // The second click was never played, so it is dropped here and does not stay queued now that
    // the bridge is attached again.
    h->User().Clear();
}

}  // namespace
