/*
 * Runs a dialog program that adds, edits and deletes users and edits one global settings file.
 * rwconfigMain opens the dialog backend and hands over to ConfigProgram::run, which creates the
 * main dialog and stays in the message loop until that dialog is destroyed. Small handler structs
 * pass dialog events to ConfigProgram's methods, which keep three things between events: the
 * directories worked out at start, the name of the selected user, and the settings object that
 * lives while its dialog is open. The directories must be known before any list, user or settings
 * work, so initMainDialog fills them first. Control numbers tie the tables to the handlers and are
 * written as plain numbers in both.
 */
#include "rwconfig/rwconfig.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "hxmisc/persistentsettings.h"
#include "kernel/ntypes.h"
#include "hxmisc/utils.h"
#include "rollway/shared/globalsettings.h"
#include "rollway/shared/homefolder.h"
#include "rollway/shared/passwordfile.h"
#include "rollway/shared/userfolders.h"

// ---------------------------------------------------------------------------
// Dialog tables
// ---------------------------------------------------------------------------

const nDlgTemplate kMainDialog = {"rwconfig", "Rollway Configuration", 262, 150, {
    {1043, nCtl::Static, "Users:", 7, 7, 248, 8},
    {1001, nCtl::ListBox, "", 7, 18, 180, 125, nStyle::Sorted},
    {1003, nCtl::DefButton, "Add User", 196, 18, 59, 14},
    {1004, nCtl::Button, "Edit User", 196, 36, 59, 14},
    {1005, nCtl::Button, "Delete User", 196, 54, 59, 14},
    {1006, nCtl::Button, "Show Password", 196, 72, 59, 14},
    {1010, nCtl::Button, "Global Settings", 196, 100, 59, 14},
    {1000, nCtl::Button, "Done", 196, 129, 59, 14}}};

// Control numbers are unique only within one dialog: 1004 is Add here but Edit User in the main
// dialog, and 1005 is the name field here but Delete User there. AddHandler and onMainCommand
// therefore each read the numbers against their own table.
const nDlgTemplate kAddUserDialog = {"adduser", "Add New User", 186, 70, {
    {-1, nCtl::Static, "User Name:", 7, 9, 45, 8},
    {1005, nCtl::Edit, "", 55, 7, 124, 12, nStyle::Plain, (int)kMaxUserNameLength},
    {-1, nCtl::Static, "Password", 7, 27, 45, 8},
    {1006, nCtl::Edit, "", 55, 25, 124, 12, nStyle::Plain, (int)kMaxPasswordLength},
    {1004, nCtl::DefButton, "Add", 55, 48, 58, 14},
    {1007, nCtl::Button, "Cancel", 121, 48, 58, 14}}};

// The 511 limits come back in saveRegistration, which reads each field with the same limit; a
// longer field here would need a larger limit there too.
const nDlgTemplate kRegistrationDialog = {"registration", "Registration", 260, 258, {
    {-1, nCtl::GroupBox, "User Information", 7, 5, 246, 137},
    {-1, nCtl::Static, "First Name", 14, 20, 52, 8},
    {1033, nCtl::Edit, "", 70, 18, 120, 12, nStyle::Plain, 511},
    {-1, nCtl::Static, "Last Name", 14, 36, 52, 8},
    {1034, nCtl::Edit, "", 70, 34, 120, 12, nStyle::Plain, 511},
    {-1, nCtl::Static, "Gender", 14, 52, 52, 8},
    {1035, nCtl::DropDown, "", 70, 50, 60, 40},
    {-1, nCtl::Static, "Age", 14, 68, 52, 8},
    {1037, nCtl::Edit, "", 70, 66, 30, 12, nStyle::Digits, 3},
    {-1, nCtl::Static, "Grade", 112, 68, 26, 8},
    {1038, nCtl::Edit, "", 140, 66, 50, 12, nStyle::Plain, 511},
    {-1, nCtl::Static,
     "This software is intended to teach wheelchair mobility driving skills.  Please select \"None\" from the "
     "list below if you are not orthopedically impaired, but would still like to use the software.",
     14, 83, 232, 34},
    {-1, nCtl::Static, "Diagnosis", 14, 122, 52, 8},
    {1036, nCtl::DropDown, "", 70, 120, 120, 80},
    {-1, nCtl::GroupBox, "Instructor/Teacher Information", 7, 148, 246, 78},
    {-1, nCtl::Static, "First Name", 14, 163, 52, 8},
    {1039, nCtl::Edit, "", 70, 161, 120, 12, nStyle::Plain, 511},
    {-1, nCtl::Static, "Last Name", 14, 179, 52, 8},
    {1040, nCtl::Edit, "", 70, 177, 120, 12, nStyle::Plain, 511},
    {-1, nCtl::Static, "Email", 14, 195, 52, 8},
    {1041, nCtl::Edit, "", 70, 193, 170, 12, nStyle::Plain, 511},
    {-1, nCtl::Static, "Phone", 14, 211, 52, 8},
    {1042, nCtl::Edit, "", 70, 209, 120, 12, nStyle::Plain, 511},
    {1031, nCtl::DefButton, "OK", 130, 236, 58, 14},
    {1030, nCtl::Button, "Cancel", 195, 236, 58, 14}}};

// The text limits here (49, 19, 2, 99 and 10) are repeated in the GetText calls of
// saveGlobalSettingsDialog, so a changed limit has to be changed in both places.
const nDlgTemplate kGlobalSettingsDialog = {"globalsettings", "Global Settings", 302, 192, {
    {-1, nCtl::GroupBox, "Server Configuration", 7, 5, 142, 52},
    {-1, nCtl::Static, "Server Name:", 13, 20, 58, 8},
    {1026, nCtl::Edit, "", 73, 18, 70, 12, nStyle::Plain, 49},
    {-1, nCtl::Static, "Port Number:", 13, 37, 58, 8},
    {1013, nCtl::Edit, "", 73, 35, 40, 12, nStyle::Digits, 19},
    {-1, nCtl::GroupBox, "Display Configuration", 155, 5, 140, 86},
    {-1, nCtl::Static, "Resolution:", 161, 20, 64, 8},
    {1015, nCtl::DropDown, "", 227, 18, 62, 60},
    {-1, nCtl::Static, "Type:", 161, 37, 64, 8},
    {1016, nCtl::DropDown, "", 227, 35, 62, 40},
    {-1, nCtl::Static, "Bits Per Pixel:", 161, 54, 64, 8},
    {1017, nCtl::DropDown, "", 227, 52, 62, 40},
    {1018, nCtl::CheckBox, "Display Fullscreen", 161, 72, 110, 10},
    {-1, nCtl::GroupBox, "Site Configuration", 7, 62, 142, 70},
    {-1, nCtl::Static, "State:", 13, 77, 58, 8},
    {1019, nCtl::Edit, "", 73, 75, 20, 12, nStyle::UpperCase, 2},
    {-1, nCtl::Static, "Organization:", 13, 94, 58, 8},
    {1020, nCtl::Edit, "", 73, 92, 70, 12, nStyle::Plain, 99},
    {-1, nCtl::Static, "ID Number:", 13, 111, 58, 8},
    {1021, nCtl::Edit, "", 73, 109, 70, 12, nStyle::UpperCase, 10},
    {-1, nCtl::GroupBox, "Options", 155, 96, 140, 56},
    {1012, nCtl::CheckBox, "Enable Head Tracker", 161, 109, 120, 10},
    {1028, nCtl::CheckBox, "Enable Sound", 161, 123, 120, 10},
    {1029, nCtl::CheckBox, "Enable VOIP", 161, 137, 120, 10},
    {1027, nCtl::Button, "Reset Settings", 7, 170, 70, 14},
    {1022, nCtl::DefButton, "OK", 172, 170, 58, 14},
    {1023, nCtl::Button, "Cancel", 237, 170, 58, 14}}};

// The order pairs each key with the control at the same index of kRegistrationFields: index 5,
// "diagnosis", is control 1036, although 1038 comes before it. saveRegistration walks both arrays
// together, while loadRegistration spells the keys out, so a renamed key must be changed there as
// well.
const char* const kRegistrationKeys[10] = {"first-name",         "last-name",         "gender",
                                           "age",                "grade",             "diagnosis",
                                           "teacher-first-name", "teacher-last-name", "teacher-email",
                                           "teacher-phone"};

// The text itself is stored in the record and looked up by exact match on loading. A reworded
// entry no longer matches records saved with the old wording, and the user has to choose again.
const char* const kDiagnoses[11] = {"None",         "CP",          "Spastic",   "Athetoid",
                                    "Ataxic",       "Mixed",       "Spina Bifida", "Arthrogryposis",
                                    "Hemiplegic",   "Quadriplegic", "Other"};

namespace {

// The registration fields, in the order of kRegistrationKeys.
const int kRegistrationFields[10] = {1033, 1034, 1035, 1037, 1038, 1036, 1039, 1040, 1041, 1042};

// Stored as text and matched exactly, like the diagnoses.
const char* const kGenders[2] = {"Male", "Female"};
// The first entry of this list and of the next two is what fillList falls back to, so the order
// decides the default. The lengths 5, 2 and 2 are written out in fillGlobalSettingsDialog and must
// follow the arrays.
const char* const kResolutions[5] = {"640x480", "800x600", "1024x768", "1280x1024", "1600x1200"};
const char* const kGfxTypes[2] = {"Direct3D", "OpenGL"};
const char* const kBitDepths[2] = {"32", "16"};

// Ends in a blank line because deleteUser appends the deletion summary and the final yes-or-no
// question to it.
const char kDeleteQuestion[] =
    "Deleting users completely destroys all data that has been logged for that user.\n"
    "Also, if you have logged on the QEN network with a username and then delete it,\n"
    "it will be removed from your local machine, but will still exist on the central server.\n\n"
    "If the user you are deleting will not be returning to the online world, and has already\n"
    "logged in by clicking \"Drive Online\" button, please contact the QEN network operator\n"
    "so we can remove the username from our system.  Thank you.\n\n";

// Shown by saveGlobalSettingsDialog when the number entered does not have the expected form; it
// informs only, and saving goes on.
const char kIdNumberText[] =
    "If you are participating in the QEN Rollway project, an ID number\nis required to "
    "authenticate data collected during use.\n\n"
    "Please contact the QEN Rollway project office for an ID number:\n"
    "telephone (555) 010-0142.";

// Counts characters rather than bytes by skipping UTF-8 continuation bytes, which have the form
// 10xxxxxx. For "é", bytes C3 A9, the first masks to C0 and is counted, the second masks to 80 and
// is not, giving 1.
size_t utf8Length(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// Changes ASCII letters only, whatever the locale, so the bytes of multi-byte UTF-8 characters
// pass through unaltered.
std::string upper(std::string s) {
    for (char& c : s)
        if (c >= 'a' && c <= 'z') c = (char)(c - 'a' + 'A');
    return s;
}

// A name read from the users directory that may be used as a folder below
// it (a hand-made folder may hold characters that adding refuses).
bool isListedFolderName(const std::string& name) {
    // deleteUser hands the joined path to deleteTree, so this test matters: ".." would name the
    // folder above the users directory, and an empty name or "." the users directory itself.
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// A value that is not among the items selects the first one, and a later save then stores that
// one: a resolution of "1920x1080" in the file shows as 640x480 and is saved as such on OK.
void fillList(nDialog& d, int id, const char* const* items, size_t count, const std::string& value) {
    d.ListClear(id);
    for (size_t i = 0; i < count; ++i) d.ListAdd(id, items[i]);
    if (d.ListSelectExact(id, value) < 0) d.ListSelect(id, 0);
}

void warnBox(nDialog* owner, const std::string& text, const std::string& title) {
    nMessageBox(owner, text, title, nBoxIcon::Warning);
}

// The port typed (digits only) as the decimal text that is stored ("0080"
// is 80), or "" when it is no port: empty, 0 or above 65535.
std::string serverPortText(const std::string& typed) {
    // Digits are checked here as well, so std::stol below gets nothing it could fail to parse.
    if (typed.empty() || typed.find_first_not_of("0123456789") != std::string::npos) return "";
    const size_t first = typed.find_first_not_of('0');
    // All zeros means port 0 and is refused. More than five digits after the leading zeros cannot
    // be a port, and stopping here keeps std::stol from overflowing. "0080" has first = 2, two
    // digits left, and gives "80"; "65536" passes here and fails the comparison below.
    if (first == std::string::npos || typed.size() - first > 5) return "";
    const long port = std::stol(typed.substr(first));
    return port <= 65535 ? std::to_string(port) : "";
}

// "1 trial log", "2 trial logs".
std::string counted(int n, const std::string& what) { return std::to_string(n) + " " + what + (n == 1 ? "" : "s"); }

}  // namespace

// Only builds text and touches no file. The caller supplies the count for the user's folder and
// the list of data files, and the result ends in a blank line so that the question can follow it.
std::string deletionSummary(int folderFiles, const std::vector<UserDataFile>& files) {
    std::string text = "What will be deleted:\n  the user's folder: " + counted(folderFiles, "file") + "\n";
    // Program by program, kind by kind.
    const DataProgram own[] = {DataProgram::Rollway, DataProgram::RecallAtoll, DataProgram::RidgeCrossing};
    // Programs whose files are reported as kept. The deleting itself is done by
    // deleteRollwayUserFiles, so the split between these two arrays has to agree with what that
    // function removes, or the user is told something untrue.
    const DataProgram others[] = {DataProgram::Echowalk, DataProgram::Curbwalk, DataProgram::Generic};
    // Gives the order within a line and also acts as a filter: a file whose kind is not listed
    // here is counted nowhere, so a new kind has to be added for the summary to mention it.
    const char* const kindOrder[] = {"profile", "session log", "performance test log", "trial log", "log"};
    auto kinds = [&](DataProgram p) {
        std::vector<std::pair<std::string, int>> n;
        for (const char* kind : kindOrder) {
            const int count = (int)std::count_if(files.begin(), files.end(), [&](const UserDataFile& f) {
                return f.program == p && std::string(f.kind) == kind;
            });
            // Kinds without files are dropped, so an empty result means the program has nothing to
            // report.
            if (count > 0) n.push_back({kind, count});
        }
        return n;
    };
    // The user's own programs get a line even when empty. One profile and two trial logs read "1
    // profile, 2 trial logs" after the program's name; nothing at all reads "no files".
    for (DataProgram p : own) {
        std::string line;
        for (const auto& [kind, count] : kinds(p)) line += (line.empty() ? "" : ", ") + counted(count, kind);
        text += std::string("  ") + dataProgramName(p) + ": " + (line.empty() ? "no files" : line) + "\n";
    }
    std::string kept;
    // For the other programs the kinds are added up and all called logs: two session logs and one
    // trial log become "3", the program's name and "logs". Programs without files are left out,
    // and with none at all the sentence disappears.
    for (DataProgram p : others) {
        int count = 0;
        for (const auto& k : kinds(p)) count += k.second;
        if (count > 0) kept += (kept.empty() ? "" : ", ") + counted(count, std::string(dataProgramName(p)) + " log");
    }
    if (!kept.empty()) text += "Kept, as they belong to other programs' users of the same name: " + kept + ".\n";
    return text + "\n";
}

namespace {

// With a null buffer getcwd allocates the result itself, hence the free, which also accepts null.
// If both ways of asking fail the result is empty, and a relative data folder then stays relative.
std::string startDirectory() {
    char* cwd = getcwd(nullptr, 0);  // the whole path, however long
    std::string dir = cwd ? cwd : "";
    free(cwd);
    if (dir.empty()) {
        std::error_code ec;
        dir = std::filesystem::current_path(ec).string();
    }
    return dir;
}

}  // namespace

// ---------------------------------------------------------------------------
// Directories and the command line
// ---------------------------------------------------------------------------

ConfigDirs configDirectories(const std::string& home, const char* velqDataDir, const std::string& startDir) {
    ConfigDirs d;
    // Trailing slashes go, but a lone "/" is kept, since stripping it would turn the root into an
    // empty path.
    d.settingsDir = home;
    while (d.settingsDir.size() > 1 && d.settingsDir.back() == '/') d.settingsDir.pop_back();
    // A variable that is set but empty counts as not set, and the users then live under the home
    // folder.
    if (velqDataDir && *velqDataDir) {
        std::filesystem::path p(velqDataDir);
        if (p.is_relative()) p = std::filesystem::path(startDir) / p;
        // Normalising works on the text alone, so the folder need not exist and symbolic links are
        // not followed. Started in /opt/x with "../data/", the path is /opt/x/../data/, then
        // /opt/data/, then /opt/data after the slash is stripped.
        d.dataDir = p.lexically_normal().string();
        while (d.dataDir.size() > 1 && d.dataDir.back() == '/') d.dataDir.pop_back();
    } else {
        d.dataDir = d.settingsDir;
    }
    // Only the users follow the data folder. The logs and the global settings stay under the home
    // folder even when VELQ_DATA_DIR points elsewhere.
    d.usersDir = joinPath(d.dataDir, "users/");
    d.logsDir = joinPath(d.settingsDir, "data/");
    d.globalSettingsFile = joinPath(d.settingsDir, "globalSettings");
    return d;
}

// Looks for the switch anywhere in the joined line, so it also matches inside a longer word. The
// strict check of each word is configCommandLineFault's, which main runs first.
bool hasAddSwitch(const std::vector<std::string>& args) {
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    return line.find("-add") != std::string::npos;
}

// Returns the complaint about the first word that is not exactly "-add", or an empty string when
// all is well. No arguments and a repeated "-add" are both accepted.
std::string configCommandLineFault(const std::vector<std::string>& args) {
    for (const std::string& a : args)
        if (a != "-add") return unknownWord(a);
    return "";
}

// The user's name appears twice, as folder and within the file name: for "ann" it is
// ann/data_registration_ann.txt below the users directory. A renamed folder would therefore no
// longer find its record.
std::string registrationFile(const std::string& usersDir, const std::string& user) {
    return joinPath(joinPath(usersDir, user), "data_registration_" + user + ".txt");
}

// ---------------------------------------------------------------------------
// Handlers
// ---------------------------------------------------------------------------

struct ConfigProgram::MainHandler : nDialogHandler {
    ConfigProgram& p;
    explicit MainHandler(ConfigProgram& prog) : p(prog) {}
    void OnInit(nDialog& d) override { p.initMainDialog(d); }
    void OnCommand(nDialog& d, int id, nNotify code) override { p.onMainCommand(d, id, code); }
    void OnDestroy(nDialog&) override {
        // Clearing the pointer tells run and the destructor that the dialog is already gone, so
        // neither destroys it a second time. The quit message is what lets the message loop in run
        // return.
        p.mainDlg = nullptr;
        nPostQuitMessage(0);
    }
};

// True from addUser means "close the dialog", not "user added": some failures also close it, after
// their own warning. On false it stays open so the input can be corrected.
struct ConfigProgram::AddHandler : nDialogHandler {
    ConfigProgram& p;
    explicit AddHandler(ConfigProgram& prog) : p(prog) {}
    void OnCommand(nDialog& d, int id, nNotify code) override {
        if (code != nNotify::Clicked) return;
        if (id == 1004) {
            if (p.addUser(d)) d.EndDialog(nIdOk);
        } else if (id == 1007 || id == nIdCancel) {
            d.EndDialog(nIdCancel);
        }
    }
};

// Keeps its own copy of the name, so the record is loaded from and saved to the same user whatever
// happens to the selection meanwhile. The dialog ends with 0 when saved and 1 when dismissed.
struct ConfigProgram::RegistrationHandler : nDialogHandler {
    ConfigProgram& p;
    std::string user;
    RegistrationHandler(ConfigProgram& prog, std::string u) : p(prog), user(std::move(u)) {}
    void OnInit(nDialog& d) override { p.loadRegistration(d, user); }
    void OnCommand(nDialog& d, int id, nNotify code) override {
        if (code != nNotify::Clicked) return;
        if (id == 1031) {
            if (p.saveRegistration(d, user)) d.EndDialog(0);
        } else if (id == 1030 || id == nIdCancel) {
            d.EndDialog(1);
        }
    }
    void OnClose(nDialog& d) override { d.EndDialog(1); }
};

// Opens, saves and resets through the settings object of ConfigProgram; if that object cannot be
// made, the dialog ends during its own initialisation.
struct ConfigProgram::GlobalHandler : nDialogHandler {
    ConfigProgram& p;
    explicit GlobalHandler(ConfigProgram& prog) : p(prog) {}
    void OnInit(nDialog& d) override {
        if (!p.initGlobalSettingsDialog(d)) d.EndDialog(nIdCancel);
    }
    void OnCommand(nDialog& d, int id, nNotify code) override {
        if (code != nNotify::Clicked) return;
        // The first two cases keep clicks from leaving VOIP on with sound off. Switching sound off
        // takes VOIP with it, and switching VOIP on brings sound back.
        switch (id) {
            case 1028:  // Enable Sound: no voice without sound
                if (!d.IsChecked(1028) && d.IsChecked(1029)) d.Check(1029, false);
                break;
            case 1029:  // Enable VOIP
                if (d.IsChecked(1029) && !d.IsChecked(1028)) d.Check(1028, true);
                break;
            case 1022:
                if (p.saveGlobalSettingsDialog(d)) d.EndDialog(nIdOk);
                break;
            case 1023:
            case nIdCancel:
                d.EndDialog(nIdCancel);
                break;
            case 1027:
                if (nMessageBox(nullptr,
                                "Are you sure you want to reset all values to their defaults?\n\nThis operation "
                                "cannot be undone.",
                                "Reset to Defaults?", nBoxIcon::Question, nBoxButtons::OkCancel) == nBoxResult::Ok &&
                    p.settings) {
                    // The arrow matters: this puts the values of the object back to their
                    // defaults, whereas settings.reset() in openGlobalSettingsDialog gives up the
                    // object itself.
                    p.settings->reset();
                    p.fillGlobalSettingsDialog(d);
                    // After a reset there is no way back, because the changed values are written
                    // when the object goes, even without OK. Cancel is disabled so that it does
                    // not promise otherwise.
                    d.Enable(1023, false);
                }
                break;
            default:
                break;
        }
    }
};

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

ConfigProgram::ConfigProgram(std::string homeFolder) : home(std::move(homeFolder)) {}

// The handler is a member and is still alive while this body runs, so the dialog can still call it
// as it is destroyed.
ConfigProgram::~ConfigProgram() {
    if (mainDlg) mainDlg->Destroy();
}

int ConfigProgram::run(const std::vector<std::string>& args) {
    if (home.empty()) home = launcherFindHome("", "rwconfig");
    if (home.empty()) return 1;
    // Must be set before the dialog is created, because initMainDialog reads it to decide whether
    // to make the users folder.
    startedToAdd = hasAddSwitch(args);
    // Held as a member because the dialog keeps using the handler through a plain pointer for as
    // long as it exists.
    mainHandler = std::make_unique<MainHandler>(*this);
    mainDlg = nCreateDialog(kMainDialog, mainHandler.get());
    if (!mainDlg) {
        nMessageBox(nullptr, "The configuration dialog could not be created.", "Error", nBoxIcon::Warning);
        return 1;
    }
    std::string line;
    for (const auto& a : args) line += (line.empty() ? "" : " ") + a;
    n_printf("\n%s\n", line.c_str());
    mainDlg->ShowWindow();
    // Takes the same path as a click on Add User, once the main window is there to own the new
    // dialog.
    if (startedToAdd) mainDlg->SendCommand(1003);
    int rc = nRunMessageLoop();
    // Still set only if the loop ended without the dialog being destroyed; otherwise OnDestroy has
    // cleared it.
    if (mainDlg) mainDlg->Destroy();
    return rc;
}

void ConfigProgram::initMainDialog(nDialog& d) {
    // Set here as well as in run, since fillUserList below returns at once without it and
    // nCreateDialog may not have returned yet.
    mainDlg = &d;
    selected.clear();
    const char* env = getenv("VELQ_DATA_DIR");
    // The start directory has to be taken before the chdir below; afterwards a relative
    // VELQ_DATA_DIR would be resolved against the home folder instead of the place the program was
    // started from.
    directories = configDirectories(home, env, startDirectory());
    if (chdir(directories.settingsDir.c_str()) != 0)
        n_printf("rwconfig: cannot change to %s: %s\n", directories.settingsDir.c_str(), strerror(errno));
    // The program's icon is Rollway's, in its home.
    std::string why;
    if (!d.SetIcon(joinPath(directories.settingsDir, "apps/rollway/images/icon.bmp"), &why))
        n_printf("rwconfig: no window icon: %s\n", why.c_str());
    d.SetText(1043, "Users:   ( " + directories.usersDir + " )");
    // Started to add users (the main program's first run), the users folder
    // with the guest's is made at once: the main program looks for the
    // guest's folder to know it has been set up.  Otherwise nothing is
    // written before a user is added.
    if (startedToAdd) makeUsersFolder();
    fillUserList();
}

// Can be called repeatedly, as existing folders are left alone. mkdir makes one level only, so a
// missing parent folder is a failure, which is logged and shows up again when a user folder is to
// be made.
void ConfigProgram::makeUsersFolder() {
    if (!isDirectory(directories.usersDir) && mkdir(directories.usersDir.c_str(), 0755) != 0)
        n_printf("rwconfig: cannot make the users directory %s: %s\n", directories.usersDir.c_str(),
                 strerror(errno));
    if (!isDirectory(joinPath(directories.usersDir, "guest")))
        createUserFolder(directories.usersDir, "guest");
}

// Rebuilds the list from the disk and moves the selection to its first row, so a caller that wants
// another user selected must do that afterwards.
void ConfigProgram::fillUserList() {
    if (!mainDlg) return;
    mainDlg->ListClear(1001);
    std::vector<std::string> names;
    if (DIR* dir = opendir(directories.usersDir.c_str())) {
        while (dirent* e = readdir(dir)) {
            std::string name = e->d_name;
            // The guest is kept out of the list and so cannot be edited or deleted from it.
            if (!isListedFolderName(name) || name == "guest") continue;
            if (isDirectory(joinPath(directories.usersDir, name))) names.push_back(name);
        }
        closedir(dir);
    }
    // readdir gives no useful order, so sorting comes before the cut: the hundred names kept are
    // the first in byte order, capitals before small letters, and not a chance selection.
    std::sort(names.begin(), names.end());
    if (names.size() > 100) names.resize(100);
    for (const auto& n : names) mainDlg->ListAdd(1001, n);
    mainDlg->ListSelect(1001, mainDlg->ListCount(1001) > 0 ? 0 : -1);
    // Read back from the list rather than taken from names, because the list box sorts for itself
    // and its first row need not be names[0].
    selected = mainDlg->ListText(1001, 0);
}

void ConfigProgram::onMainCommand(nDialog& d, int id, nNotify code) {
    if (id == 1001) {
        if (code == nNotify::SelChange) selected = d.ListSelectedText(1001);
        return;
    }
    if (code != nNotify::Clicked) return;
    switch (id) {
        case 1003: {
            // The handler can live on the stack because nDialogBox returns only when the dialog
            // has ended.
            AddHandler add(*this);
            nDialogBox(kAddUserDialog, &add, &d);
            break;
        }
        case 1004:
            // With no user there is nothing to edit (the record would lie
            // directly in the users directory).
            if (!selected.empty()) openRegistration(selected);
            break;
        case 1005:
            deleteUser();
            break;
        case 1006:
            showPassword();
            break;
        case 1010:
            openGlobalSettingsDialog();
            break;
        case 1000:
            // Destroying the dialog leads to OnDestroy, whose quit message ends the loop in run.
            d.Destroy();
            break;
        default:
            break;
    }
}

// Reads the key for the stored passwords from the global settings file. On failure it has already
// warned the user and leaves key unchanged, so callers just return.
bool ConfigProgram::passwordKey(nDialog* owner, unsigned char& key) {
    std::string error;
    uint8_t k = 0;
    if (!readPasswordKey(directories.globalSettingsFile, k, &error)) {
        warnBox(owner, "There is a problem with the configuration file\n" + error, "Error");
        return false;
    }
    key = k;
    return true;
}

// Checks everything that can be checked before touching the disk, then makes the folder, writes
// the password and opens the registration. False keeps the Add dialog open for another try; true
// closes it, also after a failure that retyping would not cure.
bool ConfigProgram::addUser(nDialog& a) {
    const std::string name = a.GetText(1005, kMaxUserNameLength);
    if (name.empty()) {
        warnBox(&a, "Please enter a user name.", "No user name");
        return false;
    }
    if (checkUserName(name) != UserNameCheck::Ok) {
        warnBox(&a, "User name cannot contain any spaces or special characters.", "Illegal user name");
        return false;
    }
    const std::string password = a.GetText(1006);
    // Length is counted in characters: "pässwör" takes nine bytes but has seven characters, and is
    // refused.
    if (utf8Length(password) < 8) {
        warnBox(&a, "Please choose a password at least 8 characters in length.", "Password too short");
        return false;
    }
    if (utf8Length(password) > kMaxPasswordLength) {
        warnBox(&a, "Please choose a password of at most " + std::to_string(kMaxPasswordLength) + " characters.",
                "Password too long");
        return false;
    }
    unsigned char key = 0;
    // Fetched before any folder is made, so a bad settings file does not leave a user behind
    // without a password.
    if (!passwordKey(&a, key)) return false;

    // Makes the guest's folder too if it is missing, so adding a user called "guest" normally ends
    // as "already exists".
    makeUsersFolder();
    std::string error;
    switch (createUserFolder(directories.usersDir, name, &error)) {
        case FolderResult::Exists:
            warnBox(&a, "User \"" + name + "\" already exists.\nPlease enter a different user name.", "User exists");
            return false;
        case FolderResult::Failed:
            n_printf("rwconfig: cannot make the folder of user %s: %s\n", name.c_str(), error.c_str());
            warnBox(&a, "Could not create user directory.", "Error");
            return true;
        case FolderResult::Done:
            break;
    }
    const std::string folder = joinPath(directories.usersDir, name);
    if (!writePasswordFile(folder, password, key)) {
        // A user without a password file could never log in: take the
        // half-made user away again.
        deleteTree(folder);
        warnBox(&a, "Could not save the password of user \"" + name + "\".  The user was not added.", "Error");
        return true;
    }
    fillUserList();
    if (mainDlg) {
        // fillUserList has just selected the first row, so the list and the remembered name are
        // both moved to the new user.
        mainDlg->ListSelectExact(1001, name);
        selected = name;
    }
    // The Add dialog ends only after this method returns, so it is hidden while the registration
    // is open. The user already exists by then, and cancelling the registration does not undo
    // that.
    a.HideWindow();
    openRegistration(name);
    return true;
}

void ConfigProgram::showPassword() {
    // Goes by the row selected in the list, not by the remembered name, and does nothing when no
    // row is selected.
    if (!mainDlg || mainDlg->ListSelection(1001) < 0) return;
    const std::string name = mainDlg->ListSelectedText(1001);
    unsigned char key = 0;
    if (!passwordKey(mainDlg, key)) return;
    std::string password;
    if (getStoredPassword(directories.usersDir, name, password, key, mainDlg))
        nMessageBox(mainDlg, "Password for \"" + name + "\" is:  " + password, "Show password", nBoxIcon::Information);
}

void ConfigProgram::deleteUser() {
    // The name becomes part of a path that is deleted with everything below it, so it is checked
    // again here although the list was filtered.
    if (selected.empty() || !isListedFolderName(selected)) return;
    // What goes is counted before anything does, and exactly that goes:
    // the user's folder and the files of the programs whose users are
    // Rollway's users; logs of other programs that carry the same name
    // belong to someone else and stay.
    const std::string folder = joinPath(directories.usersDir, selected);
    const std::vector<UserDataFile> files = findNamedDataFiles(directories.logsDir, selected);
    const std::string text = kDeleteQuestion + deletionSummary(countFilesInTree(folder), files) + "Delete user \"" +
                             selected + "\"?";
    // Any answer but Yes leaves everything in place, as nothing has been removed up to here.
    if (nMessageBox(mainDlg, text, "Delete user requested", nBoxIcon::Information, nBoxButtons::YesNo) !=
        nBoxResult::Yes)
        return;
    // A failure is logged and the data files are still dealt with. The list is then read from the
    // disk again, so a folder that could not be removed shows up in it.
    if (!deleteTree(folder)) n_printf("rwconfig: some files of user %s could not be removed\n", selected.c_str());
    int removed = 0;
    if (!deleteRollwayUserFiles(directories.logsDir, files, &removed))
        n_printf("rwconfig: some data files of user %s could not be removed\n", selected.c_str());
    n_printf("rwconfig: deleted user %s and %d data file(s)\n", selected.c_str(), removed);
    fillUserList();
}

// ---- registration -------------------------------------------------------------

int ConfigProgram::openRegistration(const std::string& user) {
    RegistrationHandler h(*this, user);
    return nDialogBox(kRegistrationDialog, &h, mainDlg);
}

void ConfigProgram::loadRegistration(nDialog& d, const std::string& user) {
    d.SetTitle("Registration for user '" + user + "'");
    PersistentSettings record;
    record.setFilename(registrationFile(directories.usersDir, user));
    // A user who has not been registered yet has no file, which is normal: the failure to open it
    // is passed over and the fields are filled from the empty record.
    try {
        record.load();
    } catch (const FileException& e) {
        // Missing: empty fields.  Unreadable: what could be read.
        if (e.code != FileException::OPEN) n_printf("rwconfig: %s\n", e.message.c_str());
    }
    d.SetText(1033, record.getValue("first-name"));
    d.SetText(1034, record.getValue("last-name"));
    d.ListClear(1035);
    for (const char* g : kGenders) d.ListAdd(1035, g);
    // Unlike fillList there is no fallback to the first entry. An absent or unknown value is not
    // replaced by a guess, and saveRegistration asks for a choice.
    d.ListSelectExact(1035, record.getValue("gender"));
    d.SetText(1037, record.getValue("age"));
    d.SetText(1038, record.getValue("grade"));
    d.ListClear(1036);
    for (const char* g : kDiagnoses) d.ListAdd(1036, g);
    d.ListSelectExact(1036, record.getValue("diagnosis"));
    d.SetText(1039, record.getValue("teacher-first-name"));
    d.SetText(1040, record.getValue("teacher-last-name"));
    d.SetText(1041, record.getValue("teacher-email"));
    d.SetText(1042, record.getValue("teacher-phone"));
}

bool ConfigProgram::saveRegistration(nDialog& d, const std::string& user) {
    struct Check {
        bool missing;
        const char* text;
        const char* title;
    };
    // All five conditions are evaluated first, then only the first missing item is reported, in
    // the order of the fields. Grade and the teacher's details are not checked and may be empty.
    const Check checks[] = {
        {d.GetText(1033).empty(), "Please enter a first name.", "No first name"},
        {d.GetText(1034).empty(), "Please enter a last name.", "No last name"},
        {d.ListSelection(1035) < 0, "Please choose a gender.", "No gender"},
        {d.GetText(1037).empty(), "Please enter an age.", "No age"},
        {d.ListSelection(1036) < 0, "Please choose a diagnosis.", "No diagnosis"},
    };
    for (const Check& c : checks) {
        if (c.missing) {
            warnBox(&d, c.text, c.title);
            return false;
        }
    }
    PersistentSettings record;
    record.setFilename(registrationFile(directories.usersDir, user));
    for (size_t i = 0; i < 10; ++i) {
        int id = kRegistrationFields[i];
        // A drop-down holds its value as the selected entry and an edit field as its text, so the
        // kind of control decides how to read it. For i = 5 the control is 1036, a drop-down, and
        // its entry is stored as "diagnosis".
        std::string value = d.GetKind(id) == nCtl::DropDown ? d.ListSelectedText(id, 511) : d.GetText(id, 511);
        record.setValue(kRegistrationKeys[i], value);
    }
    try {
        record.save();
    } catch (const FileException& e) {
        // Returning false keeps the dialog open, so what was typed is not lost and can be saved
        // again.
        warnBox(&d, "The registration could not be saved.\n" + e.message, "Error");
        return false;
    }
    return true;
}

// ---- global settings ------------------------------------------------------------

int ConfigProgram::openGlobalSettingsDialog() {
    GlobalHandler h(*this);
    int rc = nDialogBox(kGlobalSettingsDialog, &h, mainDlg);
    // The object lives only while its dialog is open: every opening reads
    // the file anew.  Going, it writes what was changed and not yet saved
    // (after Reset Settings, also when the dialog was closed).
    settings.reset();
    return rc;
}

bool ConfigProgram::initGlobalSettingsDialog(nDialog& d) {
    if (!settings) {
        try {
            settings = openGlobalSettings(directories.globalSettingsFile);
        } catch (const FileException& e) {
            // Without a settings object there is nothing to show, and the
            // file that could not be read is left alone.
            warnBox(nullptr, "There is a problem with the configuration file\n" + e.message, "Error");
            return false;
        }
    }
    fillGlobalSettingsDialog(d);
    return true;
}

void ConfigProgram::fillGlobalSettingsDialog(nDialog& d) {
    // Requires the settings object; initGlobalSettingsDialog and the reset branch both make sure
    // of it before calling.
    const GlobalSettings& s = *settings;
    d.SetText(1026, s.getServerName());
    d.SetText(1013, s.getServerPort());
    fillList(d, 1015, kResolutions, 5, s.getResolution());
    fillList(d, 1016, kGfxTypes, 2, s.getGfxServerType());
    fillList(d, 1017, kBitDepths, 2, s.getBitsPerPixel());
    d.Check(1018, s.getUseFullscreen());
    d.SetText(1019, s.getState());
    d.SetText(1020, s.getOrganization());
    d.SetText(1021, s.getQenDataId());
    d.Check(1012, s.getUseHeadTracker());
    d.Check(1028, s.getSoundEnabled());
    d.Check(1029, s.getVoipEnabled());
}

bool ConfigProgram::saveGlobalSettingsDialog(nDialog& d) {
    // Without an object there is nothing to store, and true lets the dialog close.
    if (!settings) return true;
    // A port the main program cannot connect to is refused here, before
    // anything is stored; otherwise Drive Online could only blame the
    // Internet.
    const std::string port = serverPortText(d.GetText(1013, 19));
    if (port.empty()) {
        warnBox(&d, "Please enter the server's port number, a number from 1 to 65535.", "Port number");
        return false;
    }
    // From here on the setters change the live object, which writes unsaved changes when it goes.
    // That is why the port is refused before the first of them.
    GlobalSettings& s = *settings;
    s.setServerName(d.GetText(1026, 49));
    s.setServerPort(port);
    s.setResolution(d.ListSelectedText(1015));
    s.setGfxServerType(d.ListSelectedText(1016));
    s.setBitsPerPixel(d.ListSelectedText(1017));
    s.setUseFullscreen(d.IsChecked(1018));
    s.setState(upper(d.GetText(1019, 2)));
    s.setOrganization(d.GetText(1020, 99));
    s.setQenDataId(upper(d.GetText(1021, 10)));
    s.setUseHeadTracker(d.IsChecked(1012));
    s.setSoundEnabled(d.IsChecked(1028));
    s.setVoipEnabled(d.IsChecked(1029));
    const std::string id = s.getQenDataId();
    // Tested after upper, so "q123456789" is kept as "Q123456789", while "Q12345" or an empty
    // field brings up the information box and is stored as empty. The other settings are saved
    // either way.
    if (!(id.size() == 10 && id[0] == 'Q')) {
        nMessageBox(&d, kIdNumberText, "QEN ID Number", nBoxIcon::Information);
        s.setQenDataId("");
    }
    try {
        s.save();
    } catch (const FileException& e) {
        warnBox(&d, "The global settings could not be saved.\n" + e.message, "Error");
        return false;
    }
    return true;
}

// ---------------------------------------------------------------------------
// Entry
// ---------------------------------------------------------------------------

int rwconfigMain(int argc, char** argv) {
    // The program's name is skipped; with argc 0 there is no name to skip, and the range stays
    // empty instead of running backwards.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    const std::string home = launcherFindHome("", "rwconfig");
    if (home.empty()) return 1;
    std::string error;
    if (!nDialogOpen(nDialogBackendKind::Auto, &error)) {
        // Written to stderr because without a backend no message box can be shown.
        fprintf(stderr, "rwconfig: %s\n", error.c_str());
        return 1;
    }
    int rc;
    {
        // The inner block makes the program, and any dialog it still holds, go before nDialogClose
        // shuts the backend down.
        ConfigProgram program(home);
        rc = program.run(args);
    }
    nDialogClose();
    // A negative result from the message loop becomes the ordinary failure code 1.
    return rc < 0 ? 1 : rc;
}
