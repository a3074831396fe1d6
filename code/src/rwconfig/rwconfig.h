#ifndef RW_CONFIG_H
#define RW_CONFIG_H
// rwconfig: Rollway's configuration program.  It administers the local
// users (add with a password, edit the registration record, delete, show
// the password) and edits the global settings file "globalSettings" that
// the main program reads.  It uses no engine objects, only the settings
// file, the shared Rollway code and the dialog layer.
//
// Directories, fixed at start:
//   - the settings directory: the program's home, $HX_HOME or "home" beside
//     the program's folder (as every program finds it: never from the
//     working directory); the program changes into it and reads and writes
//     "globalSettings" there;
//   - the data directory: VELQ_DATA_DIR when it is set (relative to the
//     working directory at start), else the settings directory;
//   - the users directory: the data directory followed by "/users/".  A
//     user is a folder in it; "guest" belongs to the guest user and is not
//     listed.
// The main program starts it as "rwconfig -add" from "home:apps/rollway",
// two levels below its home, with that home in HX_HOME and an absolute
// VELQ_DATA_DIR: both programs agree on the settings and the users.
// Nothing is written before it is asked: the users directory and the
// guest's folder are made when a user is added, or at once when the
// program was started with "-add" (the main program's first run, which
// looks for the guest's folder to know it has been set up).
//
// The dialogs, by the names the scripted user knows them:
//   "rwconfig"        main dialog (users list and commands)
//   "adduser"         Add New User
//   "registration"    the user's registration record
//   "globalsettings"  Global Settings

#include <memory>
#include <string>
#include <vector>

#include "dialog/ndialog.h"
#include "rollway/shared/userfolders.h"

class GlobalSettings;

struct ConfigDirs {
    std::string settingsDir;         // the home
    std::string dataDir;             // VELQ_DATA_DIR or settingsDir
    std::string usersDir;            // dataDir + "/users/"
    std::string logsDir;             // settingsDir + "/data/": the main program's
                                     // "data:" (profiles, session logs)
    std::string globalSettingsFile;  // settingsDir + "/globalSettings"
};

// The directories for a program with its home in home, started in
// startDir (a full path), with VELQ_DATA_DIR set to velqDataDir (null or
// empty: not set).
ConfigDirs configDirectories(const std::string& home, const char* velqDataDir, const std::string& startDir);

// True when "-add" stands anywhere in the command line (the arguments
// after the program's name, joined by blanks).
bool hasAddSwitch(const std::vector<std::string>& args);

// Why the program does not take a command line ("" when it does: every
// word is "-add"): the first word it does not know.
std::string configCommandLineFault(const std::vector<std::string>& args);

// What the delete box says will go, before its question: the files in the
// user's folder, then, program by program (Rollway, Recall Atoll, Ridge
// Crossing), the user's data files by kind with their counts, and the logs
// of other programs that carry the same name and stay.
std::string deletionSummary(int folderFiles, const std::vector<UserDataFile>& files);

// The registration record of a user: "<users>/<name>/data_registration_<name>.txt".
std::string registrationFile(const std::string& usersDir, const std::string& user);

// The record's keys, in the order they are written.
extern const char* const kRegistrationKeys[10];
// The diagnoses of the registration dialog, in list order.
extern const char* const kDiagnoses[11];

class ConfigProgram {
public:
    // home: the program's home ("" finds it as the program does: $HX_HOME,
    // else "home" beside the program's folder).
    explicit ConfigProgram(std::string home = "");
    ~ConfigProgram();
    ConfigProgram(const ConfigProgram&) = delete;
    ConfigProgram& operator=(const ConfigProgram&) = delete;

    // The whole program on an open dialog layer: the main dialog, "-add",
    // the message loop.  Returns the exit code (1 when the home or the main
    // dialog cannot be found or made).
    int run(const std::vector<std::string>& args);

    // ---- what the dialogs do (public for the tests) ----
    // Directories, users list and selection of the main dialog.
    void initMainDialog(nDialog& d);
    void fillUserList();
    const ConfigDirs& dirs() const { return directories; }
    const std::string& selectedUser() const { return selected; }
    nDialog* mainDialog() const { return mainDlg; }

    void onMainCommand(nDialog& d, int id, nNotify code);
    // Add dialog: true when the dialog should end.
    bool addUser(nDialog& addDlg);
    void showPassword();
    void deleteUser();
    // Registration dialog for user; its end code (0 saved, 1 cancelled).
    int openRegistration(const std::string& user);
    void loadRegistration(nDialog& d, const std::string& user);
    bool saveRegistration(nDialog& d, const std::string& user);
    // Global settings dialog; its end code.
    int openGlobalSettingsDialog();
    bool initGlobalSettingsDialog(nDialog& d);
    void fillGlobalSettingsDialog(nDialog& d);
    bool saveGlobalSettingsDialog(nDialog& d);

private:
    struct MainHandler;
    struct AddHandler;
    struct RegistrationHandler;
    struct GlobalHandler;
    bool passwordKey(nDialog* owner, unsigned char& key);
    // The users directory and the guest's folder in it, when missing.
    void makeUsersFolder();

    std::string home;
    bool startedToAdd = false;
    ConfigDirs directories;
    std::string selected;
    nDialog* mainDlg = nullptr;
    std::unique_ptr<GlobalSettings> settings;
    std::unique_ptr<MainHandler> mainHandler;
};

// The program's entry: opens the dialog layer (HX_DIALOG chooses the
// backend), runs ConfigProgram and closes the layer.
int rwconfigMain(int argc, char** argv);

// The dialog tables.
extern const nDlgTemplate kMainDialog;
extern const nDlgTemplate kAddUserDialog;
extern const nDlgTemplate kRegistrationDialog;
extern const nDlgTemplate kGlobalSettingsDialog;

#endif
