#ifndef RW_USERFOLDERS_H
#define RW_USERFOLDERS_H
// The users' folders of Rollway, shared by the main program and the
// configuration program.
//
// Every local user is a folder named after the user inside the users
// directory ("users:" of the main program, "<data directory>/users/" of the
// configuration program).  A user name becomes a folder name, so every
// name that reaches a path passes checkUserName first: it must be one path
// component, and it must not hold the characters that the configuration
// program has always refused.
//
// File systems here are case-sensitive while the users' folders were made
// on a case-insensitive one: a name is looked up exactly first, then without
// regard to ASCII case.  Two folders that differ only in case are never
// made (adding or renaming onto such a name counts as "exists").

#include <cstddef>
#include <string>
#include <vector>

// Most characters of a user name, everywhere a name is typed (the login
// field reads this many, the configuration program lets no more be typed).
constexpr size_t kMaxUserNameLength = 119;
// Most characters of a new password (the configuration program takes no
// more) and of the password sent to the server: a password added here logs
// in locally and online alike.
constexpr size_t kMaxPasswordLength = 59;
// Most characters the login field takes for the local check.  Earlier
// configuration programs stored passwords of up to 127 characters; those of
// up to this length still log in (online with their first
// kMaxPasswordLength characters, as always).
constexpr size_t kMaxLoginPasswordLength = 119;

// The characters a user name may not hold (blank included).
extern const char kIllegalUserNameChars[];

enum class UserNameCheck {
    Ok,
    Empty,    // nothing typed
    Illegal,  // a refused character, or not one path component
};

// Ok when name can be a user's folder: not empty, none of
// kIllegalUserNameChars (so no "/", "\\" and no "."), not "." or "..", no
// control character.
UserNameCheck checkUserName(const std::string& name);

// True for "guest" in any case.
bool isGuestName(const std::string& name);

// dir + "/" + name (no doubled "/" when dir ends in one).
std::string joinPath(const std::string& dir, const std::string& name);

// True when path is a directory (links followed).
bool isDirectory(const std::string& path);

enum class FolderMatch {
    Exact,         // a folder of exactly that name exists
    CaseMismatch,  // only a folder whose name differs in case exists
    Missing,       // neither (or the name is not a valid user name)
};

// Looks the user's folder up: exact name first (a directory, links
// followed), then the first folder in byte order whose name equals name
// without regard to ASCII case.  *actual receives the name of the folder
// found ("" when missing).
FolderMatch findUserFolder(const std::string& usersDir, const std::string& name, std::string* actual = nullptr);

// The message for a name that matches a folder only without regard to case.
extern const char kCaseMismatchMessage[];

// The folder that holds a user's files: the exact folder, else the folder
// that matches without regard to case (the guest typed as "Guest" uses
// "guest"), else usersDir/name.  "" when name is not a valid user name.
std::string userFolderPath(const std::string& usersDir, const std::string& name);

enum class FolderResult { Done, Exists, Failed };

// Makes the folder usersDir/name with mode 0700.  Exists when a folder of
// that name exists, also one that differs only in case; Failed (with the
// system's reason in *error) otherwise, and for a name that checkUserName
// refuses.
FolderResult createUserFolder(const std::string& usersDir, const std::string& name, std::string* error = nullptr);

// Renames the folder oldName to newName in usersDir without ever replacing
// anything: 0 renamed, 1 a folder (or file) of the new name exists (also
// one that differs only in case, other than the folder itself), 2 any
// other failure (missing folder, a name checkUserName refuses, the file
// system cannot rename without replacing).
int renameUserFolder(const std::string& usersDir, const std::string& oldName, const std::string& newName);

// Removes path and everything below it.  Symbolic links are removed, never
// followed: a link inside the tree (or path itself being a link) never
// reaches what it points to.  Failures are skipped; false when anything
// was left behind.
bool deleteTree(const std::string& path);

// The files of the data folder (the main program's "data:" assign) named
// after a user, by the program that wrote them:
//   - Rollway: the profile "rollway_profile_<name>.cfg" (with a left-over
//     "<profile>.tmp"), the session logs "rollway_<name>_<log>" and the
//     performance tests "data_perftest_<name>_<log>";
//   - Recall Atoll: "data_memory_<visible|hidden|probe>_<target>_<name>_<log>";
//   - Ridge Crossing: "data_anxiety_<name>_<log>";
//   - Echowalk: "echoWalk_<name>_<log>", Curbwalk: "data_curbwalk_<name>_<log>"
//     and the data servers' generic log "generic_<name>_<log>";
// where <log> is "<yy-MM-dd>_<hh-mm-ss>_<ms>[-<n>].xml", with the encrypted
// copy "<log>.gpg", and those in the folder "uploaded" below (with
// "<log>.gpg-<n>", a second upload of one name).  A file counts only when
// the whole user-name part of its name is name: "ann" never names a file of
// "anna", of "ann_b" or of "3_ann".
//
// Only the first three programs take their users from Rollway's users
// folders (Rollway's login, the research-world launcher's list); their
// files of a name are that Rollway user's.  Echowalk's logs carry the name
// of an account at the Echowalk hub, Curbwalk logs every session as the
// user "test", and no program gives a Rollway user's name to the generic
// log: a file of theirs that shares a Rollway user's name belongs to
// someone else.
enum class DataProgram { Rollway, RecallAtoll, RidgeCrossing, Echowalk, Curbwalk, Generic };

// "Rollway", "Recall Atoll", "Ridge Crossing", "Echowalk", "Curbwalk", "generic".
const char* dataProgramName(DataProgram program);

// True for the programs whose users are Rollway's users.
bool isRollwayUserProgram(DataProgram program);

struct UserDataFile {
    std::string path;     // below the data folder: "<file>" or "uploaded/<file>"
    DataProgram program;  // who wrote it
    const char* kind;     // "profile", "session log", "performance test log", "trial log", "log"
};

// Tells whether file (a name without folder) is one of the files above
// named after name, and whose; false when it is not (or name is not a
// valid user name).
bool classifyUserDataFile(const std::string& file, const std::string& name, DataProgram* program = nullptr,
                          const char** kind = nullptr);

// True when file is one of the files above of the Rollway user name.
bool isUserDataFile(const std::string& file, const std::string& name);

// The files of the data folder and its "uploaded" folder that are named
// after name, of every program, sorted by path.  Links count (they are
// removed, never followed); folders do not.
std::vector<UserDataFile> findNamedDataFiles(const std::string& dataDir, const std::string& name);

// Removes those of files that belong to the Rollway user (see
// isRollwayUserProgram) and are still no folder; the others stay whatever
// they are.  Links are removed, never followed.  *removed (when given)
// receives how many files went; false when one could not be removed.
bool deleteRollwayUserFiles(const std::string& dataDir, const std::vector<UserDataFile>& files,
                            int* removed = nullptr);

// findNamedDataFiles and deleteRollwayUserFiles in one: removes the
// Rollway user's files of the data folder.  False when one could not be
// removed or name is not a valid user name.
bool deleteUserDataFiles(const std::string& dataDir, const std::string& name, int* removed = nullptr);

// How many entries other than folders path holds, in all its folders
// (links are counted, never followed); 0 when it is no folder.
int countFilesInTree(const std::string& path);

#endif
