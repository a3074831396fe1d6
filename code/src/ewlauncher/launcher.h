#ifndef EWL_LAUNCHER_H
#define EWL_LAUNCHER_H
// ewlauncher: Echowalk's start program.  It starts the engine, logs the
// user in to the Echowalk hub through the client object at
// "/sys/ew/client", runs the world of the "world:" assign and ends when that
// world's main loop returns: one world per run.
//
// Command line (words):
//   -q         quick: no dialog, the login is tried at once with the
//              fields' defaults; the program ends with the world, or after
//              the error box
//   -d         demonstration: two copies on one machine (a teacher and a
//              student); the data server uploads nothing
//   -c FILE    the settings file instead of "ew.cfg" (a FILE beginning
//              with "-", or none, keeps "ew.cfg"); relative to "home:"
//
// Start-up: the kernel with its run log ("home:ew_runlog.txt", the second
// copy "home:ew_runlog2.txt"), the script server, the settings
// (ewsettings.h), the graphics server, "apps/echowalk/scripts/startup.tcl"
// (which makes the ORB at "/sys/servers/orb" and the client at
// "/sys/ew/client"), the voice servers, the wait for the ORB and the hub.
// The first copy to start holds the lock "I_was_here_first" (a lock file
// in $XDG_RUNTIME_DIR, else in the home folder); a second copy fills the
// login fields with the second pair of defaults and, in P2P mode, logs in
// to "localhost".
//
// The dialogs by the names the headless dialog backend knows them:
// "login" (ids below) and "startup" (start-up progress).
//
// After the world: a box "Data Not Saved" when the student's trial log was
// not saved (at the student's, and at the teacher's what the student told
// it), one "Connection Lost" when the hub was lost meanwhile; either makes
// the exit status 1.
//
// Threads: everything runs on the main thread; the world's main loop runs
// nested inside the login command.

#include <memory>
#include <string>
#include <vector>

#include "dialog/ndialog.h"

class nKernelServer;
class nScriptServer;
class nGfxServer;
class nInstanceLock;

namespace ewl {

class GlobalSettings;

constexpr const char* kVersion = "0.7 beta";

enum LoginId {
    kLogo = 1033,
    kStatus = 1024,
    kUserName = 1016,
    kPassword = 1017,
    kLogin = 1001,
    kQuit = 1002,
};
constexpr int kProgressStatus = 1035;
// The longest user name and password taken from the fields.
constexpr size_t kMaxField = 59;
// The logo's link, in client pixels.
constexpr int kLinkLeft = 106, kLinkRight = 269, kLinkTop = 309, kLinkBottom = 334;

struct CommandLine {
    std::string settingsFile = "ew.cfg";
    bool quick = false;
    bool demo = false;
    // Why the program does not take the words ("" when it does): the
    // first word it does not know.
    std::string fault;
};
CommandLine parseCommandLine(const std::vector<std::string>& words);

// The error texts of a failed login ("InvalidPassword", "UserAlreadyLoggedIn",
// "NoSuchUser" or anything else) and of the ORB.
std::string loginErrorText(const std::string& error, const std::string& user, const std::string& signupAddress);
std::string orbErrorText(const std::string& error, const std::string& supportAddress);
std::string hubErrorText(const std::string& supportAddress);

}  // namespace ewl

class EwLauncher {
public:
    struct Options {
        // The home folder: "" means $HX_HOME, else "home" beside the
        // program's folder.
        std::string home;
        // Seconds the ORB is waited for, in 0.1 s steps (about 9 s).
        int orbChecks = 91;
    };

    EwLauncher();
    explicit EwLauncher(Options options);
    ~EwLauncher();
    EwLauncher(const EwLauncher&) = delete;
    EwLauncher& operator=(const EwLauncher&) = delete;

    // The program: returns the exit code.
    int run(const std::vector<std::string>& args);

    // ---- the login dialog ----
    void initLoginDialog(nDialog& dlg);
    void onLoginCommand(int id, nNotify code);
    void onLogoMouse(int x, int y, bool clicked);
    void onLoginTimer();
    void onLoginDestroy();
    void enableLoginControls(bool enable);
    nDialog* openStartupProgress();

    // ---- the engine, the ORB, the login, the world ----
    bool startServers();
    bool waitForOrb();
    bool clientLogin();
    bool enterWorld();
    void applyDemoSettings();
    void shutdownServers();

    // ---- state, for tests ----
    const ewl::CommandLine& getCommandLine() const { return commandLine; }
    // The session lost data (its own trial log, or the student's) or its hub.
    bool hadSessionProblem() const { return sessionProblem; }
    bool isFirstInstance() const { return firstInstance; }
    bool isP2P() const { return p2p; }
    bool isInWorld() const { return inWorld; }
    const std::string& getError() const { return errorText; }
    const std::string& getHome() const { return home; }
    nKernelServer* getKernel() const { return kernel; }
    nScriptServer* getScriptServer() const { return script; }
    ewl::GlobalSettings* getSettings() const { return settings.get(); }
    nDialog* getLoginDialog() const { return loginDialog; }

private:
    std::string expand(const std::string& path) const;
    std::string run(const std::string& line);
    std::string runWords(const std::vector<std::string>& words);
    bool runScript(const std::string& file);
    bool exists(const char* path) const;
    void progress(const char* text);
    void closeStartupProgress();
    void showWaitCursor();
    void restoreCursor();
    void showError();
    // The run ends on the error text: exit status 1, and the text on
    // standard error as "ewlauncher: <text>".
    void endOnError();
    // After the world: a box naming the trial log that could not be kept,
    // and why (the student's own; at the teacher's, what the student told
    // of its log), and one when the hub was lost meanwhile (nothing when
    // all went well).  Either makes the exit status 1.
    void reportLogProblems();
    void reportLostHub();
    bool fail(const std::string& text);
    std::string lockFolder() const;
    void startHeadTracker();

    Options options;
    ewl::CommandLine commandLine;
    std::string home;

    nDialog* loginDialog = nullptr;
    bool loginDialogStarted = false;
    nDialog* startupProgress = nullptr;
    std::unique_ptr<nDialogHandler> loginHandler;
    std::unique_ptr<nDialogHandler> plainHandler;
    bool timerCreated = false;
    nCursor savedCursor = nCursor::Arrow;
    nCursor cursorBeforeHand = nCursor::Arrow;
    bool logoHover = false;

    nKernelServer* kernel = nullptr;
    nScriptServer* script = nullptr;
    nGfxServer* gfx = nullptr;
    std::unique_ptr<ewl::GlobalSettings> settings;
    std::unique_ptr<nInstanceLock> instanceLock;
    bool firstInstance = true;
    bool p2p = false;
    std::string p2pAddress;
    bool trackerStarted = false;
    bool inWorld = false;
    bool sessionProblem = false;
    // An end signal was told (launcherEndOnSignal).
    bool endSignalTold = false;
    std::string errorText;
    // The program's exit status: 1 once it ends on an error (a failed
    // start-up, a quick run's failed login or world).
    int exitCode = 0;
};

#endif
