#ifndef RW_LAUNCHER_H
#define RW_LAUNCHER_H
// Rollway's main program.
//
// The login dialog is the program's main window.  Behind it the program
// starts the engine (kernel, Tcl script server, graphics server, the
// start-up script, the data server), logs users in offline or online, and
// then runs the session set-up dialog (config.h), from which the user
// drives sessions until Logout.  Quit, or closing the login dialog, ends
// the program and writes the global settings when they changed.
//
// Module launcher (launcher.cc): entry, login dialog, engine start-up and
// the login itself.  Module config (config.cc): the session set-up dialog,
// the world start and the end of a session.
//
// The dialogs, by the names the scripted user of the headless dialog
// backend knows them:
//   "login"     the login dialog            "startup"   start-up progress
//   "rename"    rename a user taken online  "setup"     session set-up
//   "adjust"    wheelchair adjustment       "progress"  end-of-session progress
//
// Files and folders (under the engine's "home:" assign):
//   globalSettings            the global settings (GlobalSettings)
//   n_runlog.txt              the run log
//   users/<name>/             a user's folder ("users:"; with VELQ_DATA_DIR
//                             set, $VELQ_DATA_DIR/users/, as the
//                             configuration program uses it)
// When "users:guest" is missing the program is run for the first time: it
// starts the configuration program "rwconfig -add" found next to itself and
// waits for it.
//
// Command line: "-quick" (the whole command line, any case) logs in with
// the stored user and password, drives one session with the stored
// settings and quits.
//
// Every text that reaches a script line (server, port, user, password,
// world, avatar, file names) is passed as a literal word.  Passwords are
// never logged.
//
// Threads: everything runs on the main thread; a world's main loop runs
// nested inside the Drive command.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dialog/ndialog.h"
#include "rollway/config.h"

class nKernelServer;
class nScriptServer;
class nGfxServer;
class GlobalSettings;
class UserSettings;
class rwDataServer;
class nInstanceLock;

namespace rollway {

constexpr const char* kVersion = "2.1";

// Login dialog.
enum LoginId {
    kLogo = 1033,
    kLoginStatus = 1024,
    kUserName = 1016,
    kPassword = 1017,
    kDriveOnline = 1001,
    kDriveOffline = 1003,
    kQuit = 1002,
    kCancelLogin = 1021,
};
// Start-up progress dialog.
constexpr int kStartupStatus = 1035;
// Rename dialog.
enum RenameId { kRenameMessage = 1023, kRenameName = 1030, kRenameOk = 1022, kRenameCancel = 1021 };
// Session set-up dialog.
enum SetupId {
    kSetupName = 1029,
    kSetupLevel = 1030,
    kSetupTime = 1031,
    kAvatarPicture = 1028,
    kVehicleList = 1020,
    kColorList = 1021,
    kMale = 1025,
    kFemale = 1026,
    kAdjust = 1041,
    kWorldPicture = 1027,
    kWorldList = 1022,
    kDifficulty = 1037,
    kDrive = 1018,
    kLogout = 1017,
    kOnlineUsers = 1019,
    kUpdate = 1000,
};
// Adjustment dialog.
enum AdjustId { kSpeedSlider = 1042, kSpeedLabel = 1044, kAxisSlider = 1043, kAxisLabel = 1045 };
// End-of-session progress dialog.
enum ProgressId { kProgressStatus = 1024, kProgressLine2 = 1031 };

// The logo's hot spot (client pixels of the login dialog): a click opens
// the project's web page.
constexpr int kLogoLeft = 106, kLogoRight = 269, kLogoTop = 309, kLogoBottom = 334;
extern const char* const kWebPage;

// The password the guest logs in with on the server when the global
// settings have no "guest-password".
extern const char* const kDefaultGuestPassword;

// True for the quick road: the whole command line (the arguments joined by
// blanks) is "-quick" in any case.
bool isQuickCommandLine(const std::vector<std::string>& args);

// Why the program does not take a command line ("" when it does: nothing,
// or the quick road): the first word it does not know, or "-quick" with
// more beside it.
std::string commandLineFault(const std::vector<std::string>& args);

// The display mode text of the global settings, e.g.
// "dev(0)-type(full)-w(1024)-h(768)-bpp(32)-zbuf(32)".
std::string displayModeText(const GlobalSettings& settings);

// printf-style formatting into a std::string (no length limit).
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

}  // namespace rollway

class Rollway {
public:
    struct Options {
        // The home folder: "" means $HX_HOME, else "home" beside the
        // program's folder ("<bin>/../home").
        std::string home;
        // The configuration program started on the first run: "" means
        // "rwconfig" in the running program's folder.
        std::string configProgram;
    };

    explicit Rollway(Options options = {});
    ~Rollway();
    Rollway(const Rollway&) = delete;
    Rollway& operator=(const Rollway&) = delete;

    // The program: returns the exit code.  Opens the dialog layer when it
    // is not open yet (and closes it again at the end).
    int run(const std::vector<std::string>& args);

    // ---- login dialog and start-up ----
    void initLoginDialog(nDialog& dlg);
    void onLoginCommand(int id, nNotify code);
    void onLoginTimer();
    void onLoginClose();
    void onLoginDestroy();
    void startServers();
    void shutdownServers();
    void setLoginBusy(bool busy);
    void showWaitCursor();
    void restoreCursor();
    void onLogoMouse(int x, int y, bool clicked);
    nDialog* openStartupProgress();

    // ---- login ----
    void driveOnline();
    void driveOffline();
    void cancelLogin();
    // Empties the password field (after a session's Logout).
    void clearPassword();
    bool verifyUser();
    // One session of a user at a time on one home: the lock "hx-driving.lock"
    // in the user's folder, held from the login to the Logout (flock: a
    // program that crashed holds it no more).  Another program holding it
    // refuses the login with a box; a folder that takes no lock file
    // refuses nothing.  The guest, who saves nothing, takes no lock.
    bool lockUser();
    bool startNetwork();
    bool networkLogin();
    bool networkLogout();
    // 0 renamed, 1 the new name exists, 2 any other failure.
    int renameUserFolder(const std::string& newName);
    int openRenameDialog();
    void initRenameDialog(nDialog& dlg);
    void onRenameCommand(nDialog& dlg, int id);

    // ---- session set-up (config.cc) ----
    void openSetupDialog(bool online);
    void initSetupDialog(nDialog& dlg);
    void onSetupCommand(int id, nNotify code);
    void endSetupDialog(int code);
    void loadWorldList();
    void onWorldChanged();
    void loadColorList();
    void loadVehicleList();
    void updateVehiclePreview();
    void applyWheelchairSettings();
    void openAdjustWheelchairDialog();
    void addOnlineUser(const std::string& line);
    void refreshOnlineUsers();
    void showSessionTime();
    void joinNetworkWorld();
    void startWorld();
    void leaveNetworkWorld();
    void sendDataFiles();

    // ---- state, for tests ----
    bool isQuick() const { return quick; }
    bool isOnline() const { return online; }
    bool isInWorld() const { return inWorld; }
    bool isLoginBusy() const { return loginBusy; }
    const std::string& getCurrentUser() const { return currentUser; }
    const std::string& getHome() const { return home; }
    nKernelServer* getKernel() const { return kernel; }
    nScriptServer* getScriptServer() const { return script; }
    GlobalSettings* getGlobalSettings() const { return globals.get(); }
    UserSettings* getUserSettings() const { return userSettings.get(); }
    nDialog* getLoginDialog() const { return loginDialog; }
    nDialog* getSetupDialog() const { return setupDialog; }
    const std::vector<rollway::WorldRecord>& getWorldList() const { return worlds; }
    const std::string& getLoadedAvatar() const { return loadedAvatar; }
    // Data files sent by the last sendDataFiles, and why it stopped ("" when
    // it sent them all).
    const std::vector<std::string>& getSentFiles() const { return sentFiles; }
    const std::string& getSendFailure() const { return sendFailure; }
    // A session of this run could not save all its data (the program then
    // ends with status 1; ended by SIGINT, SIGTERM or SIGHUP otherwise, with
    // 128 + the signal's number).
    bool hasUnsavedData() const { return unsavedData; }

private:
    // Expands assigns ("users:anna" -> ".../users/anna").
    std::string expand(const std::string& path) const;
    // Runs a script line / words and returns the result text ("" without a
    // script server).
    std::string runLine(const std::string& line);
    std::string runWords(const std::vector<std::string>& words);
    // Runs the words as one command whose failure is neither logged with
    // its arguments nor thrown: for commands that carry a password.  The
    // result, or the error message when the command failed.
    std::string runQuietly(const std::vector<std::string>& words);
    void runScript(const std::string& file);
    // The script variable network_started is "true" (the network client
    // was set up in this process).
    bool networkStarted();
    void setStatus(const std::string& text);
    void loginError(const std::string& text);
    uint8_t passwordKey();
    std::string guestPassword() const;
    std::string configProgramPath() const;
    // The user name the data server and the landmark records use: the
    // guest's (any case) is "guest".
    std::string sessionUser() const;
    rwDataServer* dataServer();
    // Saves the user's settings when they changed and lets them go; one
    // that cannot be saved is told in the box of unsaved data when tell.
    void destroyUserSettings(bool tell = true);
    // Saves the global settings now when they changed; a failure is told
    // in the box of unsaved data.
    void saveGlobalSettings();
    void endAbortedWorldStart();
    // The end of a world: landmark records, profile, log, encryption and,
    // online, the upload.  What could not be saved, each as a paragraph
    // for the box (what, why, and where the old data stands).
    std::vector<std::string> saveSession();
    // The box after a session that could not save everything.
    void showUnsavedData(const std::vector<std::string>& paragraphs);
    void showUnsavedData(const std::vector<std::string>& paragraphs, nDialog* owner);

    Options options;
    std::string home;

    nDialog* loginDialog = nullptr;
    nDialog* setupDialog = nullptr;
    nDialog* startupProgress = nullptr;
    nDialog* progressDialog = nullptr;
    std::unique_ptr<nDialogHandler> loginHandler;
    std::unique_ptr<nDialogHandler> plainHandler;
    bool timerCreated = false;
    nCursor savedCursor = nCursor::Arrow;
    nCursor cursorBeforeHand = nCursor::Arrow;

    nKernelServer* kernel = nullptr;
    nScriptServer* script = nullptr;
    nGfxServer* gfx = nullptr;
    std::unique_ptr<GlobalSettings> globals;
    std::unique_ptr<UserSettings> userSettings;
    std::unique_ptr<nInstanceLock> userLock;

    std::string currentUser = "guest";
    bool quick = false;
    bool logoHover = false;
    bool online = false;
    bool inWorld = false;
    bool accountCreated = false;
    bool renamed = false;
    bool loginBusy = false;

    std::string avatar, colour, gender, world, loadedAvatar;
    std::vector<rollway::WorldRecord> worlds;
    std::vector<std::string> sentFiles;
    std::string sendFailure;
    bool unsavedData = false;
    // An end signal was told (launcherEndOnSignal).
    bool endSignalTold = false;
};

#endif
