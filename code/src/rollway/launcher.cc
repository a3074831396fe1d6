// Rollway's main program: entry, login dialog, engine start-up and login.

#include "rollway/launcher.h"

#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "dialog/ndialogtcl.h"
#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "hxmisc/utils.h"
#include "kernel/nkernelserver.h"
#include "os/nendsignal.h"
#include "os/nos.h"
#include "rollway/shared/globalsettings.h"
#include "rollway/shared/launcherpaths.h"
#include "rollway/shared/passwordfile.h"
#include "rollway/shared/userfolders.h"
#include "rollway/shared/usersettings.h"
#include "rwnodes/rwlandmarkinformation.h"
#include "script/nscriptserver.h"

using namespace rollway;

namespace rollway {

const char* const kWebPage = "https://rollway.example.org/";
const char* const kDefaultGuestPassword = "guest";

bool isQuickCommandLine(const std::vector<std::string>& args) {
    std::string line;
    for (size_t i = 0; i < args.size(); ++i) line += (i ? " " : "") + args[i];
    return strcasecmp(line.c_str(), "-quick") == 0;
}

std::string commandLineFault(const std::vector<std::string>& args) {
    if (args.empty() || isQuickCommandLine(args)) return "";
    for (const std::string& a : args)
        if (strcasecmp(a.c_str(), "-quick") != 0) return unknownWord(a);
    return "-quick stands alone on the command line";
}

std::string displayModeText(const GlobalSettings& s) { return s.getDisplayMode(); }

std::string format(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        out.resize((size_t)n + 1);
        vsnprintf(out.data(), out.size(), fmt, ap);
        out.resize((size_t)n);
    }
    va_end(ap);
    return out;
}

}  // namespace rollway

namespace {

// ---------------------------------------------------------------------------
// Dialog tables
// ---------------------------------------------------------------------------

// The login dialog is laid out in pixels: the logo's hot spot is given in
// client pixels.  The status line has room for two lines: the longest
// messages wrap (and those with a long user name get a smaller font).
const nDlgTemplate kLoginDialog = {
    "login",
    "QEN-VELQ Wheelchair Simulation - Login",
    376,
    520,
    {
        {kLogo, nCtl::Picture, "", 0, 0, 376, 340},
        {kLoginStatus, nCtl::StatusLine, "--", 12, 348, 352, 34, nStyle::Sunken | nStyle::Center},
        {-1, nCtl::GroupBox, "Login", 12, 388, 352, 84},
        {-1, nCtl::Static, "User Name:", 24, 412, 84, 16},
        {kUserName, nCtl::Edit, "", 112, 408, 240, 22, nStyle::Plain, (int)kMaxUserNameLength},
        {-1, nCtl::Static, "Password:", 24, 440, 84, 16},
        {kPassword, nCtl::Edit, "", 112, 436, 240, 22, nStyle::Password, (int)kMaxLoginPasswordLength},
        {kDriveOnline, nCtl::Button, "Drive Online", 12, 482, 112, 28},
        {kDriveOffline, nCtl::DefButton, "Drive Offline", 132, 482, 112, 28},
        {kQuit, nCtl::Button, "Quit", 252, 482, 112, 28},
        {kCancelLogin, nCtl::Button, "Cancel Login", 132, 482, 112, 28, nStyle::Hidden},
    },
    true};

const nDlgTemplate kStartupDialog = {"startup", "", 160, 44, {
    {-1, nCtl::Static, "Starting Rollway", 10, 8, 140, 10, nStyle::Center},
    {kStartupStatus, nCtl::StatusLine, "", 10, 24, 140, 10, nStyle::Center},
}};

// The message has room for a user name of the longest length.
const nDlgTemplate kRenameDialog = {"rename", "", 220, 98, {
    {kRenameMessage, nCtl::Static, "", 7, 7, 206, 40},
    {kRenameName, nCtl::Edit, "", 7, 52, 206, 12, nStyle::Plain, (int)kMaxUserNameLength},
    {kRenameOk, nCtl::DefButton, "Rename", 52, 74, 55, 14},
    {kRenameCancel, nCtl::Button, "Cancel", 113, 74, 55, 14},
}};

}  // namespace

const nDlgTemplate* rollway::dialogTemplate(const std::string& name) {
    for (const nDlgTemplate* t : {&kLoginDialog, &kStartupDialog, &kRenameDialog})
        if (t->name == name) return t;
    return setupDialogTemplate(name);
}

namespace {

const char* const kRenameFirst =
    "The user name you have chosen is already in use by another user.  Please enter a new name for \"%s\"";
const char* const kRenameAgain = "Sorry, the new name you just entered is also in use.  Please enter another name for \"%s\"";

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

struct LoginHandler : nDialogHandler {
    explicit LoginHandler(Rollway& a) : app(a) {}
    void OnInit(nDialog& d) override { app.initLoginDialog(d); }
    void OnCommand(nDialog&, int id, nNotify code) override { app.onLoginCommand(id, code); }
    void OnTimer(nDialog&, int) override { app.onLoginTimer(); }
    void OnMouse(nDialog&, nMouse m, int x, int y) override { app.onLogoMouse(x, y, m == nMouse::LeftDown); }
    void OnClose(nDialog&) override { app.onLoginClose(); }
    void OnDestroy(nDialog&) override { app.onLoginDestroy(); }
    Rollway& app;
};

// Progress dialogs handle nothing; closing them does nothing either.
struct PlainHandler : nDialogHandler {
    void OnClose(nDialog&) override {}
};

struct RenameHandler : nDialogHandler {
    explicit RenameHandler(Rollway& a) : app(a) {}
    void OnInit(nDialog& d) override { app.initRenameDialog(d); }
    void OnCommand(nDialog& d, int id, nNotify code) override {
        if (code == nNotify::Clicked) app.onRenameCommand(d, id);
    }
    void OnClose(nDialog& d) override { d.EndDialog(1); }
    Rollway& app;
};

// Defines the helper that runs a command without its words reaching the
// log: a command that fails inside it is caught, its message becomes the
// result and its code is kept in ::rollway::quietcode.
const char* const kQuietProc =
    "namespace eval ::rollway {variable quietcode 0}\n"
    "proc ::rollway::quietly {args} {\n"
    "    set ::rollway::quietcode [catch {uplevel #0 $args} result]\n"
    "    return $result\n"
    "}\n";

}  // namespace

// ---------------------------------------------------------------------------
// Program
// ---------------------------------------------------------------------------

Rollway::Rollway(Options o) : options(std::move(o)) {
    loginHandler = std::make_unique<LoginHandler>(*this);
    plainHandler = std::make_unique<PlainHandler>();
}

Rollway::~Rollway() {
    // The dialogs are gone when run() returns; only the engine may be left
    // when the layer was closed under it.
    if (kernel) shutdownServers();
}

int Rollway::run(const std::vector<std::string>& args) {
    // Ctrl-C, a closed terminal or a logout end a session as Esc does and
    // then the program as Quit does (onLoginTimer, the world's loop).
    nEndSignalScope endSignals;
    if (!assertDX8()) return 1;
    quick = isQuickCommandLine(args);

    home = launcherFindHome(options.home, "rollway");
    if (home.empty()) return 1;

    bool ownLayer = false;
    if (!launcherOpenDialogLayer("rollway", ownLayer)) return 1;

    loginDialog = nCreateDialog(kLoginDialog, loginHandler.get());
    if (!loginDialog) return launcherDialogFailed(ownLayer);
    if (quick) {
        // The login dialog is never shown: one login, one session, then
        // Quit, so that the program ends when the session has ended.
        const bool viaNet = globals && globals->getDriveMode() == "online";
        loginDialog->SendCommand(viaNet ? kDriveOnline : kDriveOffline);
        if (loginDialog) loginDialog->SendCommand(kQuit);
    } else {
        loginDialog->ShowWindow();
    }
    const int rc = launcherRunMessageLoop(loginDialog, ownLayer);
    // A session whose data could not all be saved was told in a box; the
    // status tells whoever started the program (the quick road), as it
    // tells an end by a signal.
    return rc == 0 ? launcherExitStatus(rc, unsavedData) : rc;
}

std::string Rollway::expand(const std::string& path) const { return launcherExpand(kernel, path); }

std::string Rollway::runLine(const std::string& line) { return launcherRunLine(script, line); }

std::string Rollway::runWords(const std::vector<std::string>& words) { return launcherRunWords(script, words); }

std::string Rollway::runQuietly(const std::vector<std::string>& words) {
    if (!script) return "";
    std::vector<std::string> call = {"::rollway::quietly"};
    call.insert(call.end(), words.begin(), words.end());
    std::string result;
    script->RunWords(call, result);
    if (runLine("set ::rollway::quietcode") == "1" && !words.empty())
        n_printf("script command '%s' failed\n", words[0].c_str());
    return result;
}

bool Rollway::networkStarted() {
    return runLine("expr {[info exists ::network_started] ? $::network_started : false}") == "true";
}

void Rollway::runScript(const std::string& file) { launcherRunScript(script, file); }

void Rollway::setStatus(const std::string& text) {
    if (loginDialog) loginDialog->SetText(kLoginStatus, text);
}

void Rollway::loginError(const std::string& text) {
    setStatus(text);
    nMessageBox(loginDialog, text, "Login Error", nBoxIcon::Error);
}

uint8_t Rollway::passwordKey() {
    uint8_t key = kDefaultPasswordKey;
    if (globals && !globals->getPasswordKey(key)) key = kDefaultPasswordKey;
    return key;
}

std::string Rollway::guestPassword() const {
    std::string pw = globals ? globals->getValue("guest-password") : std::string();
    return pw.empty() ? std::string(kDefaultGuestPassword) : pw;
}

std::string Rollway::configProgramPath() const {
    if (!options.configProgram.empty()) return options.configProgram;
    return launcherProgramFolder() + "/rwconfig";
}

std::string Rollway::sessionUser() const { return isGuestName(currentUser) ? std::string("guest") : currentUser; }

// ---------------------------------------------------------------------------
// Login dialog
// ---------------------------------------------------------------------------

void Rollway::initLoginDialog(nDialog& dlg) {
    loginDialog = &dlg;
    std::string why;
    const std::string images = home + "/apps/rollway/images/";
    if (!dlg.SetIcon(images + "icon.bmp", &why)) n_printf("rollway: no window icon: %s\n", why.c_str());
    if (!dlg.SetPicture(kLogo, images + "logo.bmp", &why)) n_printf("rollway: no logo: %s\n", why.c_str());

    timerCreated = dlg.SetTimer(0, 10);
    if (!timerCreated) nMessageBox(nullptr, "Error creating timer", "error");

    startServers();

    currentUser = "guest";
    if (globals) {
        // An empty stored name is the guest's (every guest login stores
        // it so).
        std::string stored = globals->getUserName();
        if (!stored.empty()) currentUser = stored.substr(0, kMaxUserNameLength);
    }
    dlg.SetText(kUserName, currentUser);
    setStatus(format("Welcome to Rollway Version %s", kVersion));
}

void Rollway::onLoginCommand(int id, nNotify code) {
    if (code != nNotify::Clicked) return;
    switch (id) {
        case kQuit:
            if (loginDialog) loginDialog->Destroy();
            break;
        case kDriveOnline:
            driveOnline();
            break;
        case kDriveOffline:
            driveOffline();
            break;
        case kCancelLogin:
            cancelLogin();
            break;
        default:
            break;
    }
}

void Rollway::onLoginTimer() {
    // An end signal: a login that waits gives up, and the program ends as
    // on Quit once no world runs (the world's loop ends its session first).
    if (launcherEndOnSignal("rollway", inWorld, endSignalTold) && !inWorld && loginBusy && !setupDialog)
        cancelLogin();
    // While a world runs, its own main loop triggers the script server.
    if (!script || inWorld) return;
    if (!script->Trigger() && !loginBusy && loginDialog) {
        // A script asked to quit ("exit"): end the program in order.
        loginDialog->Destroy();
    }
}

void Rollway::onLoginClose() {
    // While a Drive command runs, a script may be waiting in vwait inside
    // the interpreter: the engine must not go away under it.
    if (loginBusy) return;
    if (loginDialog) loginDialog->Destroy();
}

void Rollway::onLoginDestroy() {
    if (loginDialog && timerCreated) loginDialog->KillTimer(0);
    timerCreated = false;
    destroyUserSettings();
    saveGlobalSettings();
    shutdownServers();
    loginDialog = nullptr;
    nPostQuitMessage(0);
}

nDialog* Rollway::openStartupProgress() {
    nDialog* d = nCreateDialog(kStartupDialog, plainHandler.get(), loginDialog);
    if (!d) {
        nMessageBox(nullptr, strerror(errno ? errno : EINVAL), "Error", nBoxIcon::Warning);
        nPostQuitMessage(0);
        return nullptr;
    }
    d->ShowWindow();
    return d;
}

void Rollway::startServers() {
    kernel = nullptr;
    script = nullptr;
    gfx = nullptr;
    startupProgress = openStartupProgress();
    showWaitCursor();
    auto progress = [&](const char* text) {
        if (startupProgress) startupProgress->SetText(kStartupStatus, text);
    };
    auto finish = [&] { launcherEndStartup(startupProgress, savedCursor); };
    progress("Creating kernel...");

    kernel = new (std::nothrow) nKernelServer;
    if (!kernel) {
        nMessageBox(loginDialog, "Could not create kernel server.", "Error", nBoxIcon::Warning);
        finish();
        return;
    }
    nFileServer2* fs = kernel->GetFileServer();
    fs->SetHomeAssigns(home);
    // The configuration program keeps the users in $VELQ_DATA_DIR/users
    // when that is set; both programs must find the same folders.  A
    // relative value means the folder seen from here: the variable is made
    // absolute for the data server and for the configuration program of a
    // first run, which read it from other working directories.
    const char* dataDir = getenv("VELQ_DATA_DIR");
    if (dataDir && *dataDir) {
        const std::string absolute = launcherAbsolutePath(dataDir);
        setenv("VELQ_DATA_DIR", absolute.c_str(), 1);
        fs->SetAssign("users", (absolute + "/users/").c_str());
    }

    kernel->Log(expand("home:n_runlog.txt").c_str());

    script = launcherNewScriptServer(kernel);
    if (!script) {
        nMessageBox(loginDialog, "Could not create script server.", "Error", nBoxIcon::Warning);
        finish();
        return;
    }
    runLine(kQuietProc);
    runLine("namespace eval ::rollway {variable program rollway}");

    // First run: hand over to the configuration program and wait for it.
    if (!isDirectory(expand("users:guest"))) {
        if (startupProgress) startupProgress->HideWindow();
        nMessageBox(nullptr,
                    std::string("Rollway has detected that it is being run for the first time.\n") +
                        "Please take a moment and enter the user information for those\n" +
                        "who will be using the software.  Thank you.\n",
                    "QEN VELQ Rollway", nBoxIcon::Information);
        // The window system takes the box and the progress dialog off the
        // screen now: nothing is drawn while the program waits.
        nPumpDialogEvents();
        // The configuration program is started two folders below home, and
        // told this program's home (it never takes its home from where it
        // is started).
        if (!fs->ChangeDir("home:apps/rollway")) fs->ChangeDir("home:");
        std::string why;
        const std::string program = configProgramPath();
        int status = nSpawnAndWait({program, "-add"}, &why, {"HX_HOME=" + home});
        if (status < 0) n_printf("rollway: could not start %s: %s\n", program.c_str(), why.c_str());
        if (loginDialog) loginDialog->SetForeground();
        if (startupProgress) startupProgress->ShowWindow();
    }

    progress("Configuring...");
    fs->ChangeDir("home:");

    if (!globals) {
        try {
            globals = openGlobalSettings(home + "/globalSettings");
        } catch (const FileException& e) {
            nMessageBox(nullptr, "There is a problem with the configuration file\n" + e.message, "Error",
                        nBoxIcon::Warning);
            // Without settings nothing further can start: the program stays
            // up without an engine, as when the script server cannot be made.
            nDialogDetachTcl();
            script->Release();
            script = nullptr;
            finish();
            return;
        }
    }

    gfx = launcherNewGfxServer(kernel, *globals, __FILE__);

    runScript("apps/rollway/scripts/startup.tcl");
    if (globals->getSoundEnabled()) runScript("scripts:audio.tcl");
    const char* helpTitle = "/usr/share/gui/helpwindow/lbl_main_title/widget";
    if (kernel->Lookup(helpTitle))
        runWords({std::string(helpTitle) + ".settext", format("Help for Rollway V%s", kVersion)});
    runLine("new rwdata /sys/servers/data");
    launcherCloseInterruptedLogs(kernel, script, loginDialog);
    if (globals->getUseHeadTracker()) {
        progress("Searching for headtracker...");
        runScript("scripts:intertrax.tcl");
    }
    finish();
}

void Rollway::shutdownServers() {
    destroyUserSettings(false);
    // The landmark records of the last user are written before the engine
    // goes (their file names need the assigns).
    if (kernel) rwLandmarkInformation::releaseInstance();
    launcherStopEngine(kernel, script, gfx);
    globals.reset();
}

void Rollway::setLoginBusy(bool busy) {
    loginBusy = busy;
    if (!loginDialog) return;
    loginDialog->Show(kQuit, !busy);
    loginDialog->Show(kDriveOnline, !busy);
    loginDialog->Show(kDriveOffline, !busy);
    loginDialog->Enable(kUserName, !busy);
    loginDialog->Enable(kPassword, !busy);
    loginDialog->Show(kCancelLogin, busy);
}

void Rollway::showWaitCursor() { launcherShowWaitCursor(savedCursor); }

void Rollway::restoreCursor() { nSetCursor(savedCursor); }

void Rollway::onLogoMouse(int x, int y, bool clicked) {
    const bool inside = x >= kLogoLeft && x <= kLogoRight && y >= kLogoTop && y <= kLogoBottom;
    if (inside && clicked) {
        GotoURL(kWebPage, 1);
    } else if (inside) {
        if (!logoHover) {
            logoHover = true;
            if (loginDialog) loginDialog->SetCapture();
            cursorBeforeHand = nSetCursor(nCursor::Hand);
        }
    } else if (logoHover) {
        logoHover = false;
        if (loginDialog) loginDialog->ReleaseCapture();
        nSetCursor(cursorBeforeHand);
    }
}

// ---------------------------------------------------------------------------
// Login
// ---------------------------------------------------------------------------

void Rollway::driveOnline() {
    showWaitCursor();
    setLoginBusy(true);
    accountCreated = false;
    renamed = false;
    if (startNetwork() && verifyUser() && lockUser() && networkLogin()) {
        if (globals) globals->setDriveMode("online");
        restoreCursor();
        openSetupDialog(true);
        clearPassword();
        networkLogout();
        setStatus("Ready.");
    }
    userLock.reset();
    setLoginBusy(false);
    restoreCursor();
}

void Rollway::driveOffline() {
    setLoginBusy(true);
    if (verifyUser() && lockUser()) {
        if (globals) globals->setDriveMode("offline");
        restoreCursor();
        openSetupDialog(false);
        clearPassword();
        setStatus("Ready.");
    }
    userLock.reset();
    setLoginBusy(false);
    restoreCursor();
}

bool Rollway::lockUser() {
    userLock.reset();
    if (isGuestName(currentUser)) return true;
    auto lock = std::make_unique<nInstanceLock>("driving", userFolderPath(expand("users:"), currentUser));
    if (lock->TryLock()) {
        userLock = std::move(lock);
        return true;
    }
    if (!lock->HeldElsewhere()) {
        // A read-only folder, say: nothing tells of another session, and
        // nobody is kept from driving for it.
        n_printf("rollway: the driving lock of %s was not taken: %s\n", currentUser.c_str(), lock->GetError().c_str());
        return true;
    }
    setStatus(format("User \"%s\" is driving in another Rollway.", currentUser.c_str()));
    nMessageBox(loginDialog,
                format("User \"%s\" is driving in another Rollway, on this computer or on another one that "
                       "shares the users' folders.\nA user drives one session at a time: end that session first, "
                       "or log in as another user.",
                       currentUser.c_str()),
                "Login Error", nBoxIcon::Error);
    return false;
}

void Rollway::clearPassword() {
    // The next person at a shared PC types their own: nobody drives on as
    // the user who logged out.
    if (loginDialog) loginDialog->SetText(kPassword, "");
}

void Rollway::cancelLogin() {
    if (!script) return;
    runLine("set net::wv_connect 9");
    runLine("set net::ack_login 9");
}

bool Rollway::verifyUser() {
    showWaitCursor();
    setStatus("Verifying username and password...");
    if (loginDialog) currentUser = loginDialog->GetText(kUserName, kMaxUserNameLength);

    if (isGuestName(currentUser)) {
        // The guest is stored as no name; the next start (and its quick
        // road) reads that as "guest".
        if (globals) globals->setUserName("");
        return true;
    }
    if (currentUser.empty()) {
        loginError("Please enter a user name.");
        return false;
    }
    const std::string usersDir = expand("users:");
    switch (findUserFolder(usersDir, currentUser)) {
        case FolderMatch::Exact:
            break;
        case FolderMatch::CaseMismatch:
            loginError(kCaseMismatchMessage);
            return false;
        case FolderMatch::Missing:
            loginError(format("User \"%s\" does not exist.  Please try again.", currentUser.c_str()));
            return false;
    }
    if (globals) globals->setUserName(currentUser);

    std::string stored;
    if (quick) {
        if (!getStoredPassword(usersDir, currentUser, stored, passwordKey(), loginDialog)) return false;
        if (loginDialog) loginDialog->SetText(kPassword, stored);
        return true;
    }
    const std::string typed = loginDialog ? loginDialog->GetText(kPassword, kMaxLoginPasswordLength) : std::string();
    if (typed.empty()) {
        loginError("Please enter a password.");
        return false;
    }
    if (!getStoredPassword(usersDir, currentUser, stored, passwordKey(), loginDialog)) return false;
    if (typed != stored) {
        loginError(format("Password invalid for user \"%s\".  Please try again.", currentUser.c_str()));
        return false;
    }
    return true;
}

bool Rollway::startNetwork() {
    if (!script) {
        nMessageBox(nullptr, "Can't start client, script server is down.", "ERROR!");
        return false;
    }
    if (!networkStarted()) {
        setStatus("Starting network...");
        runScript("scripts:netsetup.tcl");
        if (globals && globals->getVoipEnabled()) {
            kernel->NewNoFail("hxaudioinputserver", "/sys/servers/audioin", "nroot");
            kernel->NewNoFail("hxhawkvoiceserver", "/sys/servers/hawkvoice", "nroot");
        }
        const std::string host = globals ? globals->getServerName() : std::string();
        const std::string port = globals ? globals->getServerPort() : std::string();
        if (kernel->Lookup("/sys/network")) {
            runWords({"/sys/network.setsimaddress", host + ":" + port});
        } else {
            // Without the network client the control connection can still
            // answer; the session itself cannot run.
            n_warn_at("launcher", __LINE__, "scripts:netsetup.tcl made no network client at /sys/network");
        }
        runWords({"net::setctrladdress", host, port});
        runLine("set network_started true");
    }
    if (runLine("return $net::state") == "connected") return true;

    setStatus("Connecting to server...");
    std::string r = runLine("net::connect");
    if (!r.empty() && r[0] == '9') {
        setStatus("Login cancelled.");
        return false;
    }
    if (runLine("return $net::state") == "connected") return true;
    setStatus("Could not connect to server.  (Are you connected to the Internet?)");
    return false;
}

bool Rollway::networkLogin() {
    if (!script) {
        nMessageBox(loginDialog, "Can't login to network, script server is down.", "ERROR!");
        return false;
    }
    if (!networkStarted()) {
        setStatus("Could not log in.  Unknown error.");
        return false;
    }
    std::string password;
    if (isGuestName(currentUser))
        password = guestPassword();
    else if (loginDialog)
        password = loginDialog->GetText(kPassword, kMaxPasswordLength);
    if (password.empty()) {
        loginError("Please enter a password.");
        return false;
    }

    const std::string r = runQuietly({"net::login", currentUser, password});
    const char code = r.empty() ? '\0' : r[0];
    switch (code) {
        case '0':
            return true;
        case '9':
            setStatus("Login cancelled.");
            return false;
        case '1':
            loginError("Could not log in.  Timed out waiting for server.");
            return false;
        case '2':
            if (accountCreated) {
                accountCreated = false;
                loginError("Error creating new user on the server.");
                return false;
            }
            runQuietly({"net::createuser", currentUser, password});
            accountCreated = true;
            return networkLogin();
        case '3':
            if (openRenameDialog() != 0) return false;
            renamed = true;
            return networkLogin();
        case '4':
            loginError(format("Could not log in.  User %s is already logged in.", currentUser.c_str()));
            return false;
        default:
            loginError(format("Could not log in.  net::login returned: %s", r.c_str()));
            return false;
    }
}

bool Rollway::networkLogout() {
    if (!script) {
        nMessageBox(nullptr, "Can't logout, script server is down.", "ERROR!");
        return false;
    }
    if (networkStarted()) runLine("net::logout");
    return true;
}

int Rollway::renameUserFolder(const std::string& newName) {
    // The guest's folder is shared by every guest login and marks that the
    // program has been set up: it is never renamed.
    if (isGuestName(currentUser)) return 2;
    int r = ::renameUserFolder(expand("users:"), currentUser, newName);
    if (r == 0) {
        currentUser = newName;
        if (loginDialog) loginDialog->SetText(kUserName, currentUser);
    }
    return r;
}

int Rollway::openRenameDialog() {
    RenameHandler handler(*this);
    return nDialogBox(kRenameDialog, &handler, loginDialog);
}

void Rollway::initRenameDialog(nDialog& dlg) {
    dlg.SetText(kRenameName, currentUser);
    dlg.SetText(kRenameMessage, format(renamed ? kRenameAgain : kRenameFirst, currentUser.c_str()));
}

void Rollway::onRenameCommand(nDialog& dlg, int id) {
    if (id == kRenameCancel) {
        dlg.EndDialog(1);
        return;
    }
    if (id != kRenameOk) return;
    switch (renameUserFolder(dlg.GetText(kRenameName, kMaxUserNameLength))) {
        case 0:
            dlg.EndDialog(0);
            break;
        case 1:
            renamed = true;
            dlg.SetText(kRenameMessage, format(kRenameAgain, currentUser.c_str()));
            break;
        default:
            nMessageBox(&dlg, "Error renaming directory.  User was not renamed.", "Error", nBoxIcon::Error);
            dlg.EndDialog(2);
            break;
    }
}
