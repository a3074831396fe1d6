#ifndef TARVEL_LAUNCHER_H
#define TARVEL_LAUNCHER_H
// The research-world launcher: starts Recall Atoll (spatial memory) and
// Ridge Crossing (height anxiety) for a participant chosen from the users'
// folders.  No login, no network.
//
// The main dialog lists the users and has a button per world.  Behind it
// the program starts the engine from the global settings (kernel, Tcl
// script server, graphics server, "apps/Tarvel/scripts/startup.tcl", the
// generic data server, the avatar "avatars:Standard").  Recall Atoll first
// asks for a mode and a target in a modal options dialog; each Drive runs
// one trial and the options come back.  A world runs until its main loop
// ends; when the world's data server reports that the trial ended by its
// own rule, the operator is told ("This trial has been completed.").
//
// A world starts only when the start-up went through to its end (else a
// box says so).  A trial, as the launcher runs it:
//   the world's data server replaces the one at /sys/servers/data
//   ("Tarvel_Memory_Data" or "Tarvel_Anxiety_Data"), the world's go.tcl
//   (Recall Atoll: then target<N>.tcl, the collision map of the mode,
//   target<N>model.tcl, the start heading), the data server's user, world,
//   train mode and log ("startlog PREFIX [SESSION TARGET]"); a log that did
//   not open ends it here, with a box ("takelogproblems" says where and
//   why); "/observer.start", "endlog", the display closed, "scripts:clear.tcl"
//   and the world's own "clear.tcl", a box for a log that could not be
//   written whole, and "getsessionended".  Clicks and keys that reached the
//   dialogs while the world ran are thrown away.
//
// Recall Atoll's modes:       map                        scripts        heading   log prefix
//   0 Visible    atollmap_target<N>_flag  target<N>model,  to the flag  data_memory_visible_<N>
//                                         target<N>flag
//   1 Hidden     atollmap_target<N>       target<N>model   random       data_memory_hidden_<N>
//   2 Hidden II  atollmap                 -                random       data_memory_probe_<N>
// (a probe trial: the data server's train mode is off).  Ridge Crossing
// logs with the prefix "data_anxiety".  The log's session index counts the
// Recall Atoll trials of this run.
//
// The dialogs, by the names the scripted user of the headless dialog
// backend knows them: "main", "options" (Recall Atoll), "startup"
// (start-up progress).  Control ids below.
//
// Users: the folders of "<data directory>/users", the data directory
// being $VELQ_DATA_DIR or else the home folder; at most 100, sorted without
// regard to case.  Folders whose names cannot be a user's (beginning with
// ".", holding "\\", ".." or a control character: names the data server
// refuses; longer than 127 characters) are not listed, each with a console
// line.  Until the operator picks a line, no line is highlighted and the
// user is "guest".
//
// Threads: everything runs on the main thread; a world's main loop runs
// nested inside the Drive command.

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "dialog/ndialog.h"

class nKernelServer;
class nScriptServer;
class nGfxServer;
class GlobalSettings;

namespace tarvel {

constexpr const char* kVersion = "1.7";

// Main dialog.
enum MainId { kUserList = 1002, kRecallAtoll = 1003, kRidgeCrossing = 1001, kQuit = 1000 };
// Recall Atoll's options.
enum OptionsId {
    kVisible = 1003,
    kHidden = 1009,
    kHiddenII = 1004,
    kTarget1 = 1005,
    kTarget2 = 1006,
    kTarget3 = 1007,
    kTarget4 = 1008,
    kDrive = 1001,
    kBack = 1011,
};
// Start-up progress.
constexpr int kStartupStatus = 1035;

enum Mode { kModeVisible = 0, kModeHidden = 1, kModeHiddenII = 2 };

// Most users listed, and the longest user name taken.
constexpr size_t kMaxUsers = 100;
constexpr size_t kMaxUserName = 127;

// The heading (degrees, for "/usr/share/avatar.ry") that turns a chair at
// the origin toward (x, z): 0 faces north (-z), -90 east.  The result lies
// in [-90, 270); a target at the origin gives 0.
double flagHeading(double x, double z);
// A random heading 0 to 360 degrees from a draw of 0 to 32767.
double randomHeading(std::mt19937& random);
// The collision map, the log prefix of a Recall Atoll trial.
std::string memoryMap(int mode, int target);
std::string memoryPrefix(int mode, int target);
// The users of a data directory as the list shows them.
std::vector<std::string> listUsers(const std::string& dataDir);

}  // namespace tarvel

class TarvelLauncher {
public:
    struct Options {
        // The home folder: "" means $HX_HOME, else "home" beside the
        // program's folder ("<bin>/../home").
        std::string home;
        // Seed of the random start headings; 0 seeds with the time.
        uint32_t seed = 0;
    };

    TarvelLauncher();
    explicit TarvelLauncher(Options options);
    ~TarvelLauncher();
    TarvelLauncher(const TarvelLauncher&) = delete;
    TarvelLauncher& operator=(const TarvelLauncher&) = delete;

    // The program: returns the exit code.  Opens the dialog layer when it
    // is not open yet (and closes it again at the end).
    int run(const std::vector<std::string>& args);

    // ---- main dialog and start-up ----
    void initMainDialog(nDialog& dlg);
    void onMainCommand(int id, nNotify code);
    void onMainTimer();
    void onMainDestroy();
    void fillUserList();
    nDialog* openStartupProgress();
    void startServers();
    void shutdownServers();

    // ---- Recall Atoll's options and the worlds ----
    void openMemoryDialog();
    void initMemoryDialog(nDialog& dlg);
    void onMemoryCommand(nDialog& dlg, int id, nNotify code);
    void startMemory();
    void startAnxiety();

    // ---- state, for tests ----
    const std::string& getSelectedUser() const { return selectedUser; }
    int getMode() const { return mode; }
    int getTarget() const { return target; }
    bool isInWorld() const { return inWorld; }
    const std::string& getHome() const { return home; }
    nKernelServer* getKernel() const { return kernel; }
    nScriptServer* getScriptServer() const { return script; }
    nDialog* getMainDialog() const { return mainDialog; }
    nDialog* getOptionsDialog() const { return optionsDialog; }
    nDialog* getStartupProgress() const { return startupProgress; }

private:
    std::string expand(const std::string& path) const;
    std::string runLine(const std::string& line);
    std::string runWords(const std::vector<std::string>& words);
    void runScript(const std::string& file);
    bool dataServerExists();
    // The start both worlds share: with a script server and the world's
    // folder (else a box, titled "ERROR!", and nothing else) the dialogs
    // are put aside, the world's data server replaces the one at
    // /sys/servers/data and the world's go.tcl runs.  False when the world
    // was not entered.
    bool enterWorld(const std::string& world, const char* dataClass, nDialog* owner);
    // The world's main loop, then its end (endWorld) and the box of a
    // trial ended by its own rule.
    void runWorld(const std::string& world, nDialog* owner);
    // Before a world's scripts run: the dialogs are put aside.
    void beginWorld();
    // The world's part after its main loop: the data server's end of log,
    // the display, the clean-up scripts; the dialogs come back.
    void endWorld(const std::string& world);
    void reportSessionEnd(nDialog* owner);
    // The data server's log problems since the last call ("" when none).
    std::string takeLogProblems();
    // After the data server's startlog: true when the log opened; else the
    // world is ended again and a box says that the trial was not started
    // and why.
    bool logOpened(const std::string& world, nDialog* owner);
    void showWaitCursor();
    void restoreCursor();
    void closeStartupProgress();

    Options options;
    std::string home;

    nDialog* mainDialog = nullptr;
    nDialog* optionsDialog = nullptr;
    nDialog* startupProgress = nullptr;
    std::unique_ptr<nDialogHandler> mainHandler;
    std::unique_ptr<nDialogHandler> plainHandler;
    bool timerCreated = false;
    // The start-up went through to its end: only then do worlds start.
    bool started = false;
    nCursor savedCursor = nCursor::Arrow;

    nKernelServer* kernel = nullptr;
    nScriptServer* script = nullptr;
    nGfxServer* gfx = nullptr;
    std::unique_ptr<GlobalSettings> globals;

    std::string selectedUser = "guest";
    // The operator picked a line of the user list (which stays highlighted).
    bool userPicked = false;
    int mode = tarvel::kModeVisible;
    int target = 1;
    int memorySessions = 0;
    bool inWorld = false;
    bool mainWasEnabled = true;
    // An end signal was told (launcherEndOnSignal).
    bool endSignalTold = false;
    std::mt19937 random;
};

#endif
