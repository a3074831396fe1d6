// Echowalk's launcher: the login dialog, the engine start-up, the wait for
// the ORB, the login and the world.

#include "ewlauncher/launcher.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "dialog/ndialogtcl.h"
#include "ewlauncher/ewlclient.h"
#include "ewlauncher/ewsettings.h"
#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "hxorb.h"
#include "hxmisc/utils.h"
#include "kernel/nkernelserver.h"
#include "os/nendsignal.h"
#include "os/nos.h"
#include "rollway/shared/launcherpaths.h"
#include "script/nscriptserver.h"

using namespace ewl;

namespace ewl {

CommandLine parseCommandLine(const std::vector<std::string>& words) {
    CommandLine c;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w == "-q") {
            c.quick = true;
        } else if (w == "-d") {
            c.demo = true;
        } else if (w == "-c") {
            // The next word is the file, unless it is another option.
            if (i + 1 < words.size() && !words[i + 1].empty() && words[i + 1][0] != '-')
                c.settingsFile = words[++i];
        } else if (c.fault.empty()) {
            c.fault = unknownWord(w);
        }
    }
    return c;
}

std::string loginErrorText(const std::string& error, const std::string& user, const std::string& signupAddress) {
    if (error == "InvalidPassword") return "That password is not valid.  Please try again.";
    if (error == "UserAlreadyLoggedIn")
        return "User '" + user +
               "' is already logged in.  If you are logged into this account\n"
               "on another machine, please log out there and try again.\n";
    if (error == "NoSuchUser")
        return "There is no record of an account by the name of '" + user + "'.\n" +
               "To get an account, please write to " + signupAddress + ".\n";
    return "Could not log into Echowalk server:  " + error;
}

std::string orbErrorText(const std::string& error, const std::string& supportAddress) {
    if (error == "TRANSIENT_ConnectFailed")
        return "Could not connect to the server.\n"
               "Echowalk requires an internet connection.\n"
               "If you are connected to the internet and are still\n"
               "getting this message, the QEN name server may be down.\n"
               "If the problem continues, please write to " +
               supportAddress + ".\n";
    return "Error initializing ORB:\n" + error;
}

std::string hubErrorText(const std::string& supportAddress) {
    return "Could not find Echowalk server.\nIf the problem continues, please write to " + supportAddress + ".\n";
}

}  // namespace ewl

namespace {

const nDlgTemplate kLoginDialog = {
    "login",
    "QEN-VELQ Echowalk - Login",
    376,
    452,
    {
        {kLogo, nCtl::Picture, "", 0, 0, 376, 340},
        {kStatus, nCtl::StatusLine, "--", 12, 344, 352, 20, nStyle::Sunken | nStyle::Center},
        {-1, nCtl::GroupBox, "Login", 12, 370, 352, 72},
        {-1, nCtl::Static, "User Name:", 24, 390, 84, 16},
        {kUserName, nCtl::Edit, "", 112, 386, 150, 22, nStyle::Plain, (int)kMaxField},
        {-1, nCtl::Static, "Password:", 24, 416, 84, 16},
        {kPassword, nCtl::Edit, "", 112, 412, 150, 22, nStyle::Password, (int)kMaxField},
        {kLogin, nCtl::DefButton, "Login", 274, 386, 80, 22},
        {kQuit, nCtl::Button, "Quit", 274, 412, 80, 22},
    },
    true};

const nDlgTemplate kStartupDialog = {"startup", "", 160, 44, {
    {-1, nCtl::Static, "Starting Echowalk", 10, 8, 140, 10, nStyle::Center},
    {kProgressStatus, nCtl::StatusLine, "", 10, 24, 140, 10, nStyle::Center},
}};

struct LoginHandler : nDialogHandler {
    explicit LoginHandler(EwLauncher& a) : app(a) {}
    void OnInit(nDialog& d) override { app.initLoginDialog(d); }
    void OnCommand(nDialog&, int id, nNotify code) override { app.onLoginCommand(id, code); }
    void OnTimer(nDialog&, int) override { app.onLoginTimer(); }
    void OnMouse(nDialog&, nMouse m, int x, int y) override { app.onLogoMouse(x, y, m == nMouse::LeftDown); }
    void OnClose(nDialog& d) override {
        // The world runs nested inside the login command: the engine must
        // not go away under it.
        if (!app.isInWorld()) d.Destroy();
    }
    void OnDestroy(nDialog&) override { app.onLoginDestroy(); }
    EwLauncher& app;
};

// The start-up progress handles nothing.
struct PlainHandler : nDialogHandler {
    void OnClose(nDialog&) override {}
};

}  // namespace

// ---------------------------------------------------------------------------
// Program
// ---------------------------------------------------------------------------

EwLauncher::EwLauncher() : EwLauncher(Options()) {}

EwLauncher::EwLauncher(Options o) : options(std::move(o)) {
    loginHandler = std::make_unique<LoginHandler>(*this);
    plainHandler = std::make_unique<PlainHandler>();
}

EwLauncher::~EwLauncher() {
    if (kernel) shutdownServers();
}

int EwLauncher::run(const std::vector<std::string>& args) {
    // Ctrl-C, a closed terminal or a logout end the world as Esc does and
    // then the program as Quit does (onLoginTimer, the world's loop).
    nEndSignalScope endSignals;
    if (!assertDX8()) return 1;
    commandLine = parseCommandLine(args);
    home = launcherFindHome(options.home, "ewlauncher");
    if (home.empty()) return 1;

    bool ownLayer = false;
    if (!launcherOpenDialogLayer("ewlauncher", ownLayer)) return 1;
    nDialog* d = nCreateDialog(kLoginDialog, loginHandler.get());
    // A dialog that ended in its own start (a quick run, a failed start-up)
    // is no failure to make it: its quit is waiting in the loop.
    if (!d && !loginDialogStarted) return launcherDialogFailed(ownLayer);
    const int rc = launcherRunMessageLoop(loginDialog, ownLayer);
    // A session that lost data or its hub did not end well; an end signal
    // ended it otherwise.
    return rc == 0 ? launcherExitStatus(rc, sessionProblem) : rc;
}

std::string EwLauncher::expand(const std::string& path) const { return launcherExpand(kernel, path); }

std::string EwLauncher::run(const std::string& line) { return launcherRunLine(script, line); }

std::string EwLauncher::runWords(const std::vector<std::string>& words) { return launcherRunWords(script, words); }

bool EwLauncher::runScript(const std::string& file) { return launcherRunScript(script, file); }

bool EwLauncher::exists(const char* path) const { return kernel && kernel->Lookup(path); }

void EwLauncher::showWaitCursor() { launcherShowWaitCursor(savedCursor); }

void EwLauncher::restoreCursor() { nSetCursor(savedCursor); }

void EwLauncher::showError() { nMessageBox(loginDialog, errorText, "Error", nBoxIcon::Warning); }

void EwLauncher::endOnError() {
    exitCode = 1;
    // Said where a run without a person is watched too: the box may be
    // only in a headless dialog transcript.
    std::string text = errorText;
    while (!text.empty() && text.back() == '\n') text.pop_back();
    fprintf(stderr, "ewlauncher: %s\n", text.c_str());
    fflush(stderr);
}

bool EwLauncher::fail(const std::string& text) {
    errorText = text;
    return false;
}

// ---------------------------------------------------------------------------
// The login dialog
// ---------------------------------------------------------------------------

void EwLauncher::initLoginDialog(nDialog& dlg) {
    loginDialog = &dlg;
    loginDialogStarted = true;
    // While no world runs, the dialog serves the script server.
    timerCreated = dlg.SetTimer(0, 10);
    if (!startServers()) {
        closeStartupProgress();
        endOnError();
        showError();
        dlg.Destroy();
        return;
    }
    std::string why;
    const std::string images = home + "/apps/echowalk/images/";
    if (!dlg.SetIcon(images + "icon.bmp", &why)) n_printf("ewlauncher: no window icon: %s\n", why.c_str());
    if (!dlg.SetPicture(kLogo, images + "logo.bmp", &why)) n_printf("ewlauncher: no logo: %s\n", why.c_str());

    if (p2p) {
        // Logged in already (waitForOrb): straight into the world.
        enableLoginControls(false);
        if (enterWorld()) {
            dlg.Destroy();
            return;
        }
        restoreCursor();
        if (commandLine.quick) endOnError();
        showError();
        if (commandLine.quick) {
            dlg.Destroy();
            return;
        }
        // There is no login in P2P mode: the dialog only offers Quit.
        dlg.SetText(kStatus, "Could not start the world.");
        dlg.Enable(kQuit, true);
        dlg.ShowWindow();
        return;
    }
    dlg.SetText(kStatus, std::string("Welcome to Echowalk Version ") + kVersion);
    if (!commandLine.quick) {
        dlg.ShowWindow();
        return;
    }
    onLoginCommand(kLogin, nNotify::Clicked);
    onLoginCommand(kQuit, nNotify::Clicked);
}

void EwLauncher::enableLoginControls(bool enable) {
    if (!loginDialog) return;
    for (int id : {kQuit, kLogin, kUserName, kPassword}) loginDialog->Enable(id, enable);
}

void EwLauncher::onLoginCommand(int id, nNotify code) {
    if (code != nNotify::Clicked || !loginDialog || loginDialog->IsDestroyed() || inWorld) return;
    if (id == kQuit) {
        loginDialog->Destroy();
        return;
    }
    if (id != kLogin) return;
    showWaitCursor();
    enableLoginControls(false);
    if (clientLogin() && enterWorld()) {
        restoreCursor();
        loginDialog->Destroy();
        return;
    }
    enableLoginControls(true);
    restoreCursor();
    // A quick run ends after the box.
    if (commandLine.quick) endOnError();
    showError();
}

void EwLauncher::onLogoMouse(int x, int y, bool clicked) {
    const bool inside = x >= kLinkLeft && x <= kLinkRight && y >= kLinkTop && y <= kLinkBottom;
    if (inside && clicked) {
        if (settings) GotoURL(settings->getWebPage().c_str(), 1);
    } else if (inside) {
        if (!logoHover) {
            logoHover = true;
            if (loginDialog) loginDialog->SetCapture();
            cursorBeforeHand = nSetCursor(nCursor::Hand);
        }
    } else if (logoHover || clicked) {
        // Outside: a hover (or a capture by a click) ends.
        if (logoHover) nSetCursor(cursorBeforeHand);
        logoHover = false;
        if (loginDialog) loginDialog->ReleaseCapture();
    }
}

void EwLauncher::onLoginTimer() {
    launcherEndOnSignal("ewlauncher", inWorld, endSignalTold);
    if (!script || inWorld) return;
    // A script that asked to quit ("exit") ends the program in order.
    if (!script->Trigger() && loginDialog) loginDialog->Destroy();
}

void EwLauncher::onLoginDestroy() {
    if (loginDialog && timerCreated) loginDialog->KillTimer(0);
    timerCreated = false;
    shutdownServers();
    loginDialog = nullptr;
    nPostQuitMessage(exitCode);
}

nDialog* EwLauncher::openStartupProgress() {
    nDialog* d = nCreateDialog(kStartupDialog, plainHandler.get(), loginDialog);
    if (d) d->ShowWindow();
    return d;
}

void EwLauncher::progress(const char* text) {
    if (startupProgress) startupProgress->SetText(kProgressStatus, text);
}

void EwLauncher::closeStartupProgress() { launcherEndStartup(startupProgress, savedCursor); }

// ---------------------------------------------------------------------------
// Start-up
// ---------------------------------------------------------------------------

std::string EwLauncher::lockFolder() const {
    // The user's own run-time folder, else the home folder: never a
    // folder that other users share.
    const char* runtime = getenv("XDG_RUNTIME_DIR");
    struct stat st;
    if (runtime && *runtime && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid()) return runtime;
    return home;
}

bool EwLauncher::startServers() {
    startupProgress = openStartupProgress();
    showWaitCursor();
    progress("Creating kernel...");

    kernel = new (std::nothrow) nKernelServer;
    if (!kernel) return fail("Could not create kernel server.");
    nFileServer2* fs = kernel->GetFileServer();
    fs->SetHomeAssigns(home);
    // The network objects the start-up script makes.
    hxOrbRegister(kernel);
    ewLauncherClientRegister(kernel);

    instanceLock = std::make_unique<nInstanceLock>("I_was_here_first", lockFolder());
    firstInstance = instanceLock->TryLock();
    if (!firstInstance && !instanceLock->GetError().empty())
        n_printf("ewlauncher: the first-instance lock: %s\n", instanceLock->GetError().c_str());
    kernel->Log(expand(firstInstance ? "home:ew_runlog.txt" : "home:ew_runlog2.txt").c_str());

    script = launcherNewScriptServer(kernel);
    if (!script) return fail("Could not create script server.");

    progress("Configuring...");
    fs->ChangeDir("home:");
    if (!settings) {
        std::string file = commandLine.settingsFile;
        if (file.empty() || file[0] != '/') file = home + "/" + file;
        try {
            settings = openGlobalSettings(file);
        } catch (const FileException& e) {
            return fail("There is a problem with the configuration file\n" + e.message);
        }
    }
    const int instance = firstInstance ? 1 : 2;
    if (loginDialog) {
        loginDialog->SetText(kUserName, settings->getDefaultUser(instance).substr(0, kMaxField));
        loginDialog->SetText(kPassword, settings->getDefaultPassword(instance).substr(0, kMaxField));
    }

    gfx = launcherNewGfxServer(kernel, *settings, "ewlauncher");
    p2pAddress = settings->getP2P();
    p2p = !p2pAddress.empty();

    // The start-up script makes the network objects for a launcher only.
    runWords({"set", "::ew_launcher", kVersion});
    runScript("apps/echowalk/scripts/startup.tcl");
    launcherCloseInterruptedLogs(kernel, script, loginDialog);
    if (exists("/sys/ew/client")) runWords({"/sys/ew/client.sethubaddress", settings->getHubAddress()});

    if (settings->getVoipEnabled()) {
        if (firstInstance) kernel->NewNoFail("hxaudioinputserver", "/sys/servers/audioin", "nroot");
        kernel->NewNoFail("hxhawkvoiceserver", "/sys/servers/hawkvoice", "nroot");
    }

    progress("Starting client...");
    if (!waitForOrb()) return false;

    if (run("/sys/ew/client.gettype") == "student") {
        progress("Searching for headtracker...");
        startHeadTracker();
    }
    closeStartupProgress();
    return true;
}

void EwLauncher::startHeadTracker() {
    if (trackerStarted || !settings || !settings->getUseHeadTracker()) return;
    trackerStarted = true;
    runScript("scripts:intertrax.tcl");
}

bool EwLauncher::waitForOrb() {
    n_printf("- bringing up the ORB...\n");
    for (int checks = 1;; ++checks) {
        n_sleep(0.1);
        const std::string status = run("/sys/servers/orb.getstatus");
        n_printf("---  status:  %s\n", status.c_str());
        if (status == "error") {
            const std::string error = run("/sys/servers/orb.geterror");
            return fail(orbErrorText(error, settings ? settings->getSupportAddress() : ""));
        }
        const std::string initialized = run("/sys/servers/orb.getinitialized");
        n_printf("---  initialized?   %s\n", initialized.c_str());
        if (checks > options.orbChecks) return fail("Timed out waiting for the ORB to initialize.");
        if (initialized == "true") break;
    }
    if (!p2p) {
        run("/sys/servers/orb.connecttonameservice");
        if (run("/sys/ew/client.logintoserverhub") == "false") return fail(hubErrorText(settings->getSupportAddress()));
        return true;
    }
    run("/sys/servers/data.setulenabled false");
    // No one types a name in P2P mode: this copy's defaults log in.
    const int instance = firstInstance ? 1 : 2;
    runWords({"/sys/ew/client.setusername", settings->getDefaultUser(instance)});
    runWords({"/sys/ew/client.setpassword", settings->getDefaultPassword(instance)});
    if (runWords({"/sys/ew/client.loginp2p", firstInstance ? p2pAddress : "localhost"}) == "false")
        return fail("Could not login P2P.\n");
    return true;
}

bool EwLauncher::clientLogin() {
    if (!script) return fail("Nebula script server is down.");
    const std::string user = loginDialog ? loginDialog->GetText(kUserName, kMaxField) : std::string();
    const std::string password = loginDialog ? loginDialog->GetText(kPassword, kMaxField) : std::string();
    // Each as one literal word: nothing in them is read as script.
    runWords({"/sys/ew/client.setusername", user});
    runWords({"/sys/ew/client.setpassword", password});
    if (run("/sys/ew/client.loginuser") != "false") {
        if (loginDialog) loginDialog->HideWindow();
        // The trial log carries the name that logged in.
        if (exists("/sys/servers/data")) runWords({"/sys/servers/data.setuser", user});
        // The hub tells the role at the login: a student's head tracker
        // starts now if it did not at start-up.
        if (run("/sys/ew/client.gettype") == "student") startHeadTracker();
        return true;
    }
    const std::string error = run("/sys/ew/client.geterror");
    return fail(loginErrorText(error, user, settings ? settings->getSignupAddress() : ""));
}

bool EwLauncher::enterWorld() {
    nFileServer2* fs = kernel ? kernel->GetFileServer() : nullptr;
    if (!fs || !script || !fs->ChangeDir("world:")) return fail("Error loading world.");
    if (run("file exists go.tcl") == "0") {
        fs->ChangeDir("home:");
        return fail("Error loading world: Can't find \"go.tcl\"");
    }
    // The world's window (the avatars set its title).
    if (gfx && !gfx->IsDisplayOpen()) {
        gfx->SetTitle("Echowalk");
        if (!gfx->OpenDisplay()) {
            fs->ChangeDir("home:");
            return fail("Error loading world: the display could not be opened.");
        }
    }
    runScript("go.tcl");
    fs->ChangeDir("home:");
    if (commandLine.demo) applyDemoSettings();
    inWorld = true;
    run("/observer.start");
    inWorld = false;
    reportLogProblems();
    reportLostHub();
    return true;
}

void EwLauncher::reportLogProblems() {
    // The trial log opens inside the world (with an evaluation's first
    // trial); a log that could not be kept is told now that the world is
    // gone: the student's own, and at the teacher's what the student told
    // it of its log.
    std::string text;
    nRoot* data = kernel ? kernel->Lookup("/sys/servers/data") : nullptr;
    if (data && data->IsA("ewdataserver")) {
        text = run("/sys/servers/data.takelogreport");
    } else if (data) {
        const std::string problems = run("/sys/servers/data.takelogproblems");
        if (!problems.empty()) text = "The trial log of this session was not saved completely.\n" + problems;
    }
    nRoot* teacher = kernel ? kernel->Lookup("/sys/ew/avteacher") : nullptr;
    const std::string student =
        teacher && teacher->IsA("ewavteacher") ? run("/sys/ew/avteacher.takestudentdataproblems") : std::string();
    if (!student.empty()) text += (text.empty() ? "" : "\n\n") + std::string("On the student's machine:\n") + student;
    if (text.empty()) return;
    sessionProblem = true;
    n_printf("ewlauncher: %s\n", text.c_str());
    nMessageBox(loginDialog, text, "Data Not Saved", nBoxIcon::Warning);
}

void EwLauncher::reportLostHub() {
    if (run("/sys/ew/client.geterror") != "ConnectionLost") return;
    sessionProblem = true;
    const std::string text =
        "The connection to the Echowalk hub was lost during the session: the partner was gone from then on.";
    n_printf("ewlauncher: %s\n", text.c_str());
    nMessageBox(loginDialog, text, "Connection Lost", nBoxIcon::Warning);
}

void EwLauncher::applyDemoSettings() {
    run("/sys/servers/data.setulenabled false");
    // The microphone goes to the partner's head where the world has a
    // listener object; the engine makes none of its own.
    if (firstInstance)
        run("catch {/usr/share/scene/listener.setmic /usr/share/scene/partner/head}");
    else
        run("/sys/servers/input.setjoybg true");
    run("/sys/ew/client.setsynchedobjectupdateperiod 0.01");
}

void EwLauncher::shutdownServers() {
    if (!kernel) return;
    n_printf("----------------  ewLauncher signing off   -----------\n");
    launcherStopEngine(kernel, script, gfx);
    if (settings) settings->saveNow();
    settings.reset();
    instanceLock.reset();
}
