// The research-world launcher: main dialog, engine start-up, Recall Atoll's
// options and the two worlds.

#include "Tarvel_Launcher/launcher.h"

#include <strings.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <new>

#include "dialog/ndialogtcl.h"
#include "file/nfileserver2.h"
#include "gfx/ngfxserver.h"
#include "hxdataserver.h"
#include "hxformat.h"
#include "hxmisc/utils.h"
#include "kernel/nkernelserver.h"
#include "os/nendsignal.h"
#include "rollway/shared/globalsettings.h"
#include "rollway/shared/launcherpaths.h"
#include "rollway/shared/userfolders.h"
#include "script/nscriptserver.h"

using namespace tarvel;

namespace tarvel {

// Measures the angle with atan2 and moves results below -90 up by a full turn. With (10, 0) atan2
// gives about -90, which stays. With (-10, 0) it gives about 90. With (10, 10) it gives about
// -135, which is written as about 225.
double flagHeading(double x, double z) {
    // The origin has no bearing. Without this line atan2 of two negated zeros would give -180, and
    // the function would answer about 180 instead of 0.
    if (x == 0.0 && z == 0.0) return 0.0;
    // The bearing of (x, z) as the engine's y rotation turns a chair: 0
    // faces -z, -90 faces +x.  Kept in [-90, 270) as the angles have always
    // been written.
    double h = std::atan2(-x, -z) * 180.0 * 0.31830987;
    if (h < -90.0) h += 360.0;
    return h;
}

// Scales a 15-bit draw to degrees: 0 gives 0, 16384 gives about 180, and 32767 gives about 360,
// the same direction as 0. The steps are about 0.011 degrees. The state lives in the caller's
// generator, so a fixed seed repeats the same sequence of headings.
double randomHeading(std::mt19937& random) {
    std::uniform_int_distribution<int> draw(0, 32767);
    return draw(random) * 0.00003051851 * 360.0;
}

// Mode 0 with target 3 gives "atollmap_target3_flag", mode 1 gives "atollmap_target3". Any other
// mode falls to the plain map, which does not depend on the target.
std::string memoryMap(int mode, int target) {
    switch (mode) {
        case kModeVisible:
            return hxFormat("atollmap_target%i_flag", target);
        case kModeHidden:
            return hxFormat("atollmap_target%i", target);
        default:
            return "atollmap";
    }
}

// Unlike the map name, the prefix carries the target in the default case too, so a probe trial for
// target 2 is logged under "data_memory_probe_2".
std::string memoryPrefix(int mode, int target) {
    switch (mode) {
        case kModeVisible:
            return hxFormat("data_memory_visible_%i", target);
        case kModeHidden:
            return hxFormat("data_memory_hidden_%i", target);
        default:
            return hxFormat("data_memory_probe_%i", target);
    }
}

// A folder name as a console line shows it: control characters as \n, \t
// or \xNN, a backslash doubled, so that one name stays one line.
std::string shownName(const std::string& name) {
    std::string out;
    // The bytes are taken as unsigned so that those from 0x80 up, as in UTF-8 names, pass through
    // unchanged. As signed values they would be negative and fall into the c < 0x20 case.
    for (unsigned char c : name) {
        // Doubling the backslash keeps the output unambiguous: a name holding a backslash and an
        // "n" shows as "\\n", a real line break as "\n".
        if (c == '\\')
            out += "\\\\";
        else if (c == '\n')
            out += "\\n";
        else if (c == '\t')
            out += "\\t";
        else if (c < 0x20 || c == 0x7f)
            out += hxFormat("\\x%02x", c);
        else
            out += (char)c;
    }
    return out;
}

std::vector<std::string> listUsers(const std::string& dataDir) {
    std::vector<std::string> names;
    const std::string usersDir = joinPath(dataDir, "users");
    std::error_code ec;
    // The error_code forms keep a missing or unreadable "users" folder from throwing. The list is
    // then empty, and if a later step fails the names found so far are kept.
    for (std::filesystem::directory_iterator it(usersDir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // "." and ".." are never entries here.  A name that no user can
        // have is left out: one the data server would refuse (it becomes
        // part of the log's file name: hidden folders, "\\", "..", control
        // characters) or an over-long one.
        if (!hxDataServer::isValidUserName(name.c_str()) || name.size() > kMaxUserName) {
            n_printf("Tarvel_Launcher: the folder \"%s\" is not listed as a user\n", shownName(name).c_str());
            continue;
        }
        if (isDirectory(joinPath(usersDir, name))) names.push_back(name);
    }
    // Names that differ only in case, such as "Bob" and "bob", compare equal in strcasecmp. The
    // plain comparison then decides, so their order does not depend on the order in which the
    // directory was read.
    std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
        int c = strcasecmp(a.c_str(), b.c_str());
        return c != 0 ? c < 0 : a < b;
    });
    // The cut comes after the sort, so the names kept are the first in the sorted order and not
    // whichever the directory happened to yield first.
    if (names.size() > kMaxUsers) names.resize(kMaxUsers);
    return names;
}

}  // namespace tarvel

namespace {

// The window title is empty here because initMainDialog sets it with the version. The id -1 marks
// a label that no command handler looks for.
const nDlgTemplate kMainDialog = {"main", "", 180, 168, {
    {-1, nCtl::Static, "Users", 10, 8, 160, 10},
    {kUserList, nCtl::ListBox, "", 10, 20, 160, 96},
    {kRecallAtoll, nCtl::Button, "Recall Atoll", 10, 124, 78, 16},
    {kRidgeCrossing, nCtl::Button, "Ridge Crossing", 92, 124, 78, 16},
    {kQuit, nCtl::Button, "Quit", 92, 146, 78, 14},
}};

// Some ids here equal ids of the main dialog: kVisible and kRecallAtoll are both 1003, kDrive and
// kRidgeCrossing both 1001. This works because each dialog has its own handler, so an id must be
// read together with the dialog it came from.
const nDlgTemplate kOptionsDialog = {"options", "Recall Atoll", 170, 118, {
    {-1, nCtl::GroupBox, "Mode", 8, 6, 74, 76},
    {kVisible, nCtl::Radio, "Visible", 16, 20, 60, 12, nStyle::Group},
    {kHidden, nCtl::Radio, "Hidden", 16, 38, 60, 12},
    {kHiddenII, nCtl::Radio, "Hidden II", 16, 56, 60, 12},
    {-1, nCtl::GroupBox, "Target", 88, 6, 74, 76},
    {kTarget1, nCtl::Radio, "1", 96, 18, 60, 12, nStyle::Group},
    {kTarget2, nCtl::Radio, "2", 96, 33, 60, 12},
    {kTarget3, nCtl::Radio, "3", 96, 48, 60, 12},
    {kTarget4, nCtl::Radio, "4", 96, 63, 60, 12},
    {kDrive, nCtl::DefButton, "Drive", 8, 94, 74, 16},
    {kBack, nCtl::Button, "<<  Back", 88, 94, 74, 16},
}};

const nDlgTemplate kStartupDialog = {"startup", "", 160, 44, {
    {-1, nCtl::Static, "Starting Nebula...", 10, 8, 140, 10, nStyle::Center},
    {kStartupStatus, nCtl::StatusLine, "", 10, 24, 140, 10, nStyle::Center},
}};

// The position in this table is the Mode value. The ids are not in mode order (1003, 1009, 1004),
// so a mode cannot be computed from an id and must be looked up here.
const int kModeIds[3] = {kVisible, kHidden, kHiddenII};
// The position plus one is the target number.
const int kTargetIds[4] = {kTarget1, kTarget2, kTarget3, kTarget4};

// Passes the main dialog's events on to the launcher. The launcher owns this handler through
// mainHandler and cannot be copied, so the reference stays valid as long as the handler lives.
struct MainHandler : nDialogHandler {
    explicit MainHandler(TarvelLauncher& a) : app(a) {}
    void OnInit(nDialog& d) override { app.initMainDialog(d); }
    void OnCommand(nDialog&, int id, nNotify code) override { app.onMainCommand(id, code); }
    void OnTimer(nDialog&, int) override { app.onMainTimer(); }
    void OnClose(nDialog& d) override {
        // A world runs nested inside a command of this dialog: the engine
        // must not go away under it.
        if (!app.isInWorld()) d.Destroy();
    }
    void OnDestroy(nDialog&) override { app.onMainDestroy(); }
    TarvelLauncher& app;
};

// Does the same for the options dialog, but lives on the stack of openMemoryDialog for the length
// of one modal call.
struct OptionsHandler : nDialogHandler {
    explicit OptionsHandler(TarvelLauncher& a) : app(a) {}
    void OnInit(nDialog& d) override { app.initMemoryDialog(d); }
    void OnCommand(nDialog& d, int id, nNotify code) override { app.onMemoryCommand(d, id, code); }
    void OnClose(nDialog& d) override {
        // Closing the window takes the path of the Back button, so optionsDialog is cleared and
        // the modal call ends in the same way. During a world the request is ignored, because the
        // world runs nested inside this dialog's Drive command.
        if (!app.isInWorld()) app.onMemoryCommand(d, kBack, nNotify::Clicked);
    }
    TarvelLauncher& app;
};

// The start-up progress handles nothing; closing it does nothing either.
struct PlainHandler : nDialogHandler {
    void OnClose(nDialog&) override {}
};

// With errno at 0 strerror would describe a success, which makes no sense in an error box, so
// EINVAL stands in.
std::string systemErrorText() { return strerror(errno ? errno : EINVAL); }

}  // namespace

// ---------------------------------------------------------------------------
// Program
// ---------------------------------------------------------------------------

TarvelLauncher::TarvelLauncher() : TarvelLauncher(Options()) {}

// The handlers are created here, before any dialog exists, because dialogs are given raw pointers
// to them.
TarvelLauncher::TarvelLauncher(Options o) : options(std::move(o)) {
    mainHandler = std::make_unique<MainHandler>(*this);
    plainHandler = std::make_unique<PlainHandler>();
}

TarvelLauncher::~TarvelLauncher() {
    // Covers a launcher that goes away with its engine still set, for instance when the start-up
    // was called without run(). On the usual path onMainDestroy has already shut the servers down.
    if (kernel) shutdownServers();
}

int TarvelLauncher::run(const std::vector<std::string>&) {
    // Ctrl-C, a closed terminal or a logout end a trial as Esc does and
    // then the program as Quit does (onMainTimer, the world's loop).
    nEndSignalScope endSignals;
    if (!assertDX8()) return 1;
    // The home folder must be known before the dialog is created: its initialisation reads the
    // icon from there and starts the servers with it.
    home = launcherFindHome(options.home, "Tarvel_Launcher");
    if (home.empty()) return 1;

    // Tells whether this call opened the dialog layer itself. The flag is handed to the failure
    // path and to the message loop, so that a layer opened by the caller is left open.
    bool ownLayer = false;
    if (!launcherOpenDialogLayer("Tarvel_Launcher", ownLayer)) return 1;
    mainDialog = nCreateDialog(kMainDialog, mainHandler.get());
    if (!mainDialog) return launcherDialogFailed(ownLayer);
    mainDialog->ShowWindow();
    const int rc = launcherRunMessageLoop(mainDialog, ownLayer);
    // A non-zero code from the message loop is returned as it is. Zero still goes through
    // launcherExitStatus, which can replace it.
    return rc == 0 ? launcherExitStatus(rc, false) : rc;
}

std::string TarvelLauncher::expand(const std::string& path) const { return launcherExpand(kernel, path); }

std::string TarvelLauncher::runLine(const std::string& line) { return launcherRunLine(script, line); }

std::string TarvelLauncher::runWords(const std::vector<std::string>& words) { return launcherRunWords(script, words); }

void TarvelLauncher::runScript(const std::string& file) { launcherRunScript(script, file); }

// Looks the path up anew on each call instead of keeping a pointer, because enterWorld deletes the
// object at this path and creates another. Without a kernel the answer is false.
bool TarvelLauncher::dataServerExists() { return kernel && kernel->Lookup("/sys/servers/data"); }

void TarvelLauncher::showWaitCursor() { launcherShowWaitCursor(savedCursor); }

void TarvelLauncher::restoreCursor() { nSetCursor(savedCursor); }

// ---------------------------------------------------------------------------
// Main dialog
// ---------------------------------------------------------------------------

void TarvelLauncher::initMainDialog(nDialog& dlg) {
    // Stored before anything else, since startServers uses it as the owner of its boxes and
    // fillUserList does nothing without it.
    mainDialog = &dlg;
    std::string why;
    if (!dlg.SetIcon(home + "/apps/Tarvel/images/icon.bmp", &why))
        n_printf("Tarvel_Launcher: no window icon: %s\n", why.c_str());
    dlg.SetTitle(hxFormat("Tarvel Virtual Environment V%s", kVersion));
    // While no world runs, the dialog serves the script server (its
    // events, and the objects released since).
    timerCreated = dlg.SetTimer(0, 10);
    // Must come before fillUserList, which needs the kernel to expand "home:" when VELQ_DATA_DIR
    // is not set.
    startServers();
    selectedUser = "guest";
    userPicked = false;
    fillUserList();
    // Seeded once per main dialog and not per trial, so the trials of a run draw successive
    // headings. A non-zero seed gives the same headings in every run.
    random.seed(options.seed ? options.seed
                             : (uint32_t)std::chrono::system_clock::now().time_since_epoch().count());
}

void TarvelLauncher::onMainCommand(int id, nNotify code) {
    // A world runs nested inside a command of the dialogs, so events can still arrive here while
    // it is up. Serving them could start a second world or destroy the dialog under the first.
    if (inWorld) return;
    switch (id) {
        case kQuit:
            // Destroying the dialog leads to onMainDestroy, which stops the engine and ends the
            // message loop.
            if (code == nNotify::Clicked && mainDialog) mainDialog->Destroy();
            break;
        case kRidgeCrossing:
            if (code == nNotify::Clicked) startAnxiety();
            break;
        case kUserList:
            // A change that leaves no line selected is ignored, so the user picked before stays in
            // force.
            if (code == nNotify::SelChange && mainDialog && mainDialog->ListSelection(kUserList) >= 0) {
                selectedUser = mainDialog->ListSelectedText(kUserList, kMaxUserName);
                userPicked = true;
            }
            break;
        case kRecallAtoll:
            if (code == nNotify::Clicked) openMemoryDialog();
            break;
        default:
            break;
    }
}

void TarvelLauncher::onMainTimer() {
    // Stands before the early return so that an end signal is also noticed on ticks that arrive
    // while a world runs.
    launcherEndOnSignal("Tarvel_Launcher", inWorld, endSignalTold);
    // During a world the script server is not triggered from here.
    if (!script || inWorld) return;
    // A script that asked to quit ("exit") ends the program in order.
    if (!script->Trigger() && mainDialog) mainDialog->Destroy();
}

void TarvelLauncher::onMainDestroy() {
    // The timer stops first, so that no tick reaches onMainTimer while the servers are being taken
    // down.
    if (mainDialog && timerCreated) mainDialog->KillTimer(0);
    timerCreated = false;
    shutdownServers();
    mainDialog = nullptr;
    // Ends the message loop that run() is waiting in.
    nPostQuitMessage(0);
}

void TarvelLauncher::fillUserList() {
    if (!mainDialog) return;
    std::string dataDir;
    const char* env = getenv("VELQ_DATA_DIR");
    // A variable that is set but empty counts as not set.
    if (env && *env) {
        dataDir = env;
    } else if (kernel) {
        kernel->GetFileServer()->ChangeDir("home:");
        dataDir = expand("home:");
    } else {
        dataDir = home;
    }
    mainDialog->ListClear(kUserList);
    for (const std::string& name : listUsers(dataDir)) mainDialog->ListAdd(kUserList, name);
    // What is highlighted is who is logged: until the operator picks a
    // line no line is highlighted, and the trials are logged for "guest".
    // A user picked before keeps the line while the folder is there.
    const int line = userPicked ? mainDialog->ListFindExact(kUserList, selectedUser) : -1;
    // Reached when nobody was picked or when the picked user's folder has gone. Both fields are
    // reset together, so the logged user and the highlight cannot disagree.
    if (line < 0) {
        selectedUser = "guest";
        userPicked = false;
    }
    mainDialog->ListSelect(kUserList, line);
}

nDialog* TarvelLauncher::openStartupProgress() {
    nDialog* d = nCreateDialog(kStartupDialog, plainHandler.get(), mainDialog);
    if (d) d->ShowWindow();
    return d;
}

void TarvelLauncher::closeStartupProgress() { launcherEndStartup(startupProgress, savedCursor); }

// Brings the engine up in stages and sets started as the last step. An early return leaves started
// false, so enterWorld refuses to run a world, while the main dialog and whatever was already
// created remain. Each way out closes the progress window.
void TarvelLauncher::startServers() {
    kernel = nullptr;
    script = nullptr;
    gfx = nullptr;
    started = false;
    startupProgress = openStartupProgress();
    showWaitCursor();
    // The progress window may have failed to open. The start-up then goes on without showing its
    // steps.
    auto progress = [&](const char* text) {
        if (startupProgress) startupProgress->SetText(kStartupStatus, text);
    };
    progress("Creating kernel...");

    // The nothrow form returns null when memory runs out; a plain new would throw and the check
    // below would never see a failure.
    kernel = new (std::nothrow) nKernelServer;
    if (!kernel) {
        nMessageBox(mainDialog, "Could not create kernel server.", "Error", nBoxIcon::Warning);
        closeStartupProgress();
        return;
    }
    nFileServer2* fs = kernel->GetFileServer();
    // The assigns must be set before the next line, which expands "home:" to place the log file.
    fs->SetHomeAssigns(home);
    kernel->Log(expand("home:n_runlog.txt").c_str());
    progress("Loading servers...");

    script = launcherNewScriptServer(kernel);
    if (!script) {
        nMessageBox(mainDialog, "Could not create script server.", "Error", nBoxIcon::Warning);
        closeStartupProgress();
        return;
    }

    fs->ChangeDir("home:");
    // The settings are read when none are loaded. They are kept until shutdownServers drops them.
    if (!globals) {
        try {
            globals = openGlobalSettings(home + "/globalSettings");
        } catch (const FileException& e) {
            nMessageBox(mainDialog, "There is a problem with the configuration file\n" + e.message, "Error",
                        nBoxIcon::Warning);
            closeStartupProgress();
            return;
        }
    }

    gfx = launcherNewGfxServer(kernel, *globals, "Tarvel_Launcher");

    runScript("apps/Tarvel/scripts/startup.tcl");
    if (globals->getSoundEnabled()) runScript("scripts:audio.tcl");
    // This general data server holds the path until a world starts; enterWorld then replaces it
    // with the world's own class.
    runLine("new hxdata /sys/servers/data");
    launcherCloseInterruptedLogs(kernel, script, mainDialog);
    runLine("set_avatar_center -0.75");

    // Changing into the avatar's folder serves two ends: it shows that the folder exists, and it
    // lets "avatar.tcl" below be found by its bare name.
    if (!fs->ChangeDir("avatars:Standard")) {
        // Nothing more starts; the main dialog stays usable.
        closeStartupProgress();
        nMessageBox(mainDialog, "Error loading avatar.", "ERROR!");
        return;
    }
    runLine("new n3dnode /usr/share/scene/avmodel");
    runLine("sel /usr/share/scene/avmodel");
    runScript("avatar.tcl");
    // Leaves the avatar's node again, so that later scripts do not start with it as the selected
    // object.
    runLine("sel /");
    fs->ChangeDir("home:");

    if (globals->getUseHeadTracker()) {
        progress("Searching for headtracker...");
        runScript("scripts:intertrax.tcl");
    }
    started = true;
    closeStartupProgress();
}

void TarvelLauncher::shutdownServers() {
    // The engine goes before the settings, because the graphics server was created from them.
    launcherStopEngine(kernel, script, gfx);
    globals.reset();
}

// ---------------------------------------------------------------------------
// Recall Atoll's options
// ---------------------------------------------------------------------------

void TarvelLauncher::openMemoryDialog() {
    if (mainDialog) mainDialog->Minimize();
    // May live on the stack, since nDialogBox returns after the modal dialog has ended.
    OptionsHandler handler(*this);
    int rc = nDialogBox(kOptionsDialog, &handler, mainDialog);
    // Cleared here too, for a dialog that ended by another way than Back. Otherwise a later world
    // would use a dangling pointer as its owner.
    optionsDialog = nullptr;
    // A result of -1 means failure, unless the program is already quitting; then no box is shown.
    if (rc == -1 && !nQuitPosted()) {
        nMessageBox(mainDialog, systemErrorText(), "Error", nBoxIcon::Warning);
        nPostQuitMessage(0);
        return;
    }
    if (mainDialog) mainDialog->Restore();
}

void TarvelLauncher::initMemoryDialog(nDialog& dlg) {
    optionsDialog = &dlg;
    std::string why;
    if (!dlg.SetIcon(home + "/apps/Tarvel/images/icon.bmp", &why))
        n_printf("Tarvel_Launcher: no window icon: %s\n", why.c_str());
    // Mode and target start afresh at each opening, matching the two radio buttons checked below.
    // The choice of the previous visit is not kept.
    mode = kModeVisible;
    target = 1;
    dlg.Check(kVisible, true);
    dlg.Check(kTarget1, true);
}

void TarvelLauncher::onMemoryCommand(nDialog& dlg, int id, nNotify code) {
    if (code != nNotify::Clicked) return;
    // Finds the button's position in the table and takes it as the mode: kHidden is at position 1,
    // which is kModeHidden. The group is checked and cleared by hand here, so that what is shown
    // and the stored mode change together.
    for (int m = 0; m < 3; ++m) {
        if (id != kModeIds[m]) continue;
        for (int other : kModeIds) dlg.Check(other, other == id);
        mode = m;
        return;
    }
    for (int t = 0; t < 4; ++t) {
        if (id != kTargetIds[t]) continue;
        for (int other : kTargetIds) dlg.Check(other, other == id);
        // For example kTarget3 is at position 2 and gives target 3.
        target = t + 1;
        return;
    }
    if (id == kDrive) {
        // Drive does not end the dialog. The trial runs inside this call, and afterwards the
        // options are shown again with the same choice.
        startMemory();
    } else if (id == kBack) {
        optionsDialog = nullptr;
        dlg.EndDialog(kBack);
    }
}

// ---------------------------------------------------------------------------
// The worlds
// ---------------------------------------------------------------------------

void TarvelLauncher::startMemory() {
    n_printf("\n\n**** startMemory()   user: %s   \n", selectedUser.c_str());
    // Past this point the dialogs are put aside, so each way out must go through endWorld. Below,
    // logOpened does that on failure and runWorld after the trial.
    if (!enterWorld("Recall_Atoll", "Tarvel_Memory_Data", optionsDialog ? optionsDialog : mainDialog)) return;
    runScript(hxFormat("target%i.tcl", target));
    runWords({"/sys/servers/colmap.loadmap", memoryMap(mode, target)});
    if (mode != kModeHiddenII) runScript(hxFormat("target%imodel.tcl", target));

    double heading = 0.0;
    bool turn = true;
    if (mode == kModeVisible) {
        runScript(hxFormat("target%iflag.tcl", target));
        const std::string where = runLine("/usr/local/scene/target.gett");
        // "x y z": the first and third numbers.
        const char* p = where.c_str();
        // The three numbers are read in the C locale, because in a locale with a decimal comma
        // "1.5" would stop at the point. When nothing can be read, end equals p and ok becomes
        // false. For "12 0 -12" x is 12 and z is -12, which gives a heading of about -45.
        char* end = nullptr;
        double x = strtod_l(p, &end, hxCLocale());
        bool ok = end != p;
        p = end;
        // The height is read just to step over it; its value is dropped, but it must be a number.
        strtod_l(p, &end, hxCLocale());
        ok = ok && end != p;
        p = end;
        double z = strtod_l(p, &end, hxCLocale());
        ok = ok && end != p;
        if (ok) {
            heading = flagHeading(x, z);
        } else {
            n_printf("Tarvel_Launcher: no target to turn toward (%s)\n", where.c_str());
            turn = false;
        }
    } else {
        heading = randomHeading(random);
    }
    if (turn) runLine(hxFormat("/usr/share/avatar.ry %f", heading));
    kernel->GetFileServer()->ChangeDir("home:");

    nDialog* owner = optionsDialog ? optionsDialog : mainDialog;
    if (dataServerExists()) {
        // User, world and train mode are set before startlog, so they are in place when the log is
        // opened.
        runWords({"/sys/servers/data.setuser", selectedUser});
        runWords({"/sys/servers/data.setworld", "Recall_Atoll"});
        runWords({"/sys/servers/data.settrainmode", mode != kModeHiddenII ? "true" : "false"});
        // The index is one more than the trials counted so far. The third Hidden trial at target
        // 2, with two earlier trials, sends "data_memory_hidden_2", "3" and "2".
        runWords({"/sys/servers/data.startlog", memoryPrefix(mode, target), hxFormat("%i", memorySessions + 1),
                  hxFormat("%i", target)});
    }
    if (!logOpened("Recall_Atoll", owner)) return;
    // Counted once the log is open, so a trial that was refused does not use up its index and the
    // next attempt gets the same one.
    ++memorySessions;
    runWorld("Recall_Atoll", owner);
}

void TarvelLauncher::startAnxiety() {
    n_printf("\n\n**** startAnxiety()   user: %s   \n", selectedUser.c_str());
    if (!enterWorld("Ridge_Crossing", "Tarvel_Anxiety_Data", mainDialog)) return;
    kernel->GetFileServer()->ChangeDir("home:");
    if (dataServerExists()) {
        runWords({"/sys/servers/data.setuser", selectedUser});
        // Here startlog gets a prefix alone, without a session index or target.
        runWords({"/sys/servers/data.startlog", "data_anxiety"});
    }
    if (!logOpened("Ridge_Crossing", mainDialog)) return;
    runWorld("Ridge_Crossing", mainDialog);
}

bool TarvelLauncher::enterWorld(const std::string& world, const char* dataClass, nDialog* owner) {
    // The checks up to beginWorld change nothing in the dialogs, so a refusal needs no undoing.
    // After a true result the caller must see to it that endWorld runs.
    if (!script) {
        nMessageBox(owner, "Can't start world, script server is down.", "ERROR!");
        return false;
    }
    if (!started) {
        // Without all of the engine (a graphics server, the avatar) a world
        // would only pretend to run and leave an empty log.
        nMessageBox(owner,
                    "Can't start world, the start-up did not finish.\n"
                    "Correct what the message at start-up named, then start Tarvel_Launcher again.",
                    "ERROR!");
        return false;
    }
    // Also makes the world's folder the current one, which is why "go.tcl" below can be run by its
    // bare name.
    if (!kernel->GetFileServer()->ChangeDir(("worlds:" + world).c_str())) {
        nMessageBox(owner, "Error loading world.", "ERROR!");
        return false;
    }
    beginWorld();
    // The old server must go first, because the new one is created at the same path.
    if (dataServerExists()) runLine("delete /sys/servers/data");
    runWords({"new", dataClass, "/sys/servers/data"});
    runScript("go.tcl");
    return true;
}

std::string TarvelLauncher::takeLogProblems() {
    return dataServerExists() ? runLine("/sys/servers/data.takelogproblems") : std::string();
}

bool TarvelLauncher::logOpened(const std::string& world, nDialog* owner) {
    // Without a data server this is empty, so the trial counts as opened and runs without a log.
    const std::string problems = takeLogProblems();
    if (problems.empty()) return true;
    // A trial whose data cannot be kept is not run: the participant would
    // do it for nothing.  The world is taken down again.
    endWorld(world);
    nMessageBox(owner,
                "The trial was not started: its data could not be saved.\n" + problems +
                    "\nMake the data folder writable (or free space on its disk), then start the trial again.",
                "ERROR!");
    return false;
}

void TarvelLauncher::runWorld(const std::string& world, nDialog* owner) {
    // Returns when the world's main loop has ended; until then the whole trial runs inside this
    // line.
    runLine("/observer.start");
    endWorld(world);
    // Asked after endWorld, whose "endlog" comes first, so that problems met while finishing the
    // log are reported as well.
    const std::string problems = takeLogProblems();
    if (!problems.empty()) nMessageBox(owner, "This trial was not saved completely.\n" + problems, "Data Not Saved");
    reportSessionEnd(owner);
}

void TarvelLauncher::beginWorld() {
    // From here until the world has ended the dialogs take no commands:
    // the engine stays as the world needs it.
    inWorld = true;
    if (optionsDialog) optionsDialog->HideWindow();
    // Remembered because the two worlds differ: under the modal options dialog the main dialog is
    // already disabled and must stay so afterwards, while Ridge Crossing starts from an enabled
    // one.
    mainWasEnabled = mainDialog && mainDialog->IsWindowEnabled();
    if (mainDialog) mainDialog->EnableWindow(false);
    // Off the screen now, not when the dialogs are next served.
    nPumpDialogEvents();
}

// Also called by logOpened for a world whose main loop never ran. The data server itself is left
// in place, so that takeLogProblems and reportSessionEnd can still question it.
void TarvelLauncher::endWorld(const std::string& world) {
    if (dataServerExists()) runLine("/sys/servers/data.endlog");
    // The world's window goes while the dialogs are back.
    runLine("/sys/servers/gfx.closedisplay");
    runScript("scripts:clear.tcl");
    // Expanded to a real path because std::filesystem knows nothing of the engine's "worlds:"
    // assign.
    const std::string ownClear = expand("worlds:" + world + "/clear.tcl");
    std::error_code ec;
    // The world's own clean-up script is optional. With the error_code a missing or unreadable
    // file means no script and does not throw.
    if (std::filesystem::is_regular_file(ownClear, ec)) runScript(ownClear);
    // Clicks and keys that reached the dialogs while the world started or
    // ran (a double click's second click, a Quit) wait in the queue: they
    // are served while the dialogs still take no input, and so come to
    // nothing.
    nPumpDialogEvents();
    // Must follow the pump above: while inWorld is still true the handlers drop the waiting
    // clicks, and cleared earlier it would let a stray click start or quit something.
    inWorld = false;
    // A modal options dialog keeps the main dialog disabled.
    if (mainDialog) mainDialog->EnableWindow(mainWasEnabled);
    if (optionsDialog) optionsDialog->ShowWindow();
}

void TarvelLauncher::reportSessionEnd(nDialog* owner) {
    if (!dataServerExists()) return;
    // The answer comes back as text. Any reply but "true", as after a trial that was broken off,
    // shows no box.
    if (runLine("/sys/servers/data.getsessionended") == "true")
        nMessageBox(owner, "This trial has been completed.", "End Of Session");
}
