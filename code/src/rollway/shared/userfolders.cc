/*
 * Checks user names, manages the folders kept under them, and finds, counts or deletes the data
 * files that belong to a user. The functions that take a user name run it through checkUserName
 * before using it in a path, which keeps it to a single path component. Folder look-up prefers the
 * exact spelling and falls back to one that differs in case, while creating and renaming refuse
 * such near twins. Data files are recognised by name alone: classifyUserDataFile decides whose
 * they are, findNamedDataFiles collects them from the data folder and its "uploaded" folder, and
 * deletion leaves those of the other programs. Deletion and counting work from open directory
 * descriptors and treat links as plain entries.
 */
#include "rollway/shared/userfolders.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "kernel/ntypes.h"

// The slash keeps a name from reaching into other folders, and the dot rules out hidden names and
// file endings. "-" and "_" are allowed, so a user name may hold the separators of log names; the
// matching further down has to cope with that.
const char kIllegalUserNameChars[] = " ~`\"'!@#$%^&*+(){}[]=\\/?|;:<>,.";

const char kCaseMismatchMessage[] = "User Name and Password are case-sensitive.  Please try again.";

UserNameCheck checkUserName(const std::string& name) {
    if (name.empty()) return UserNameCheck::Empty;
    if (name == "." || name == "..") return UserNameCheck::Illegal;
    // unsigned char matters: where char is signed, the bytes of a UTF-8 letter such as "ë" would
    // be negative, fall below 0x20 and be refused.
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F) return UserNameCheck::Illegal;
        // strchr would also find the list's closing zero, but a zero byte has already been refused
        // above.
        if (strchr(kIllegalUserNameChars, c)) return UserNameCheck::Illegal;
    }
    return UserNameCheck::Ok;
}

bool isGuestName(const std::string& name) { return strcasecmp(name.c_str(), "guest") == 0; }

// Adds a slash if dir does not end in one, so "users" and "users/" both give "users/anna". An
// empty dir gives the bare name.
std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    if (dir.back() == '/') return dir + name;
    return dir + "/" + name;
}

bool isDirectory(const std::string& path) {
    struct stat st;
    // stat follows links, so a link to a folder counts as a folder here, in contrast to the lstat
    // checks used before deleting.
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

namespace {

// Names of the folders in dir that equal name without regard to ASCII
// case, in byte order.
std::vector<std::string> caseInsensitiveMatches(const std::string& dir, const std::string& name) {
    std::vector<std::string> found;
    DIR* d = opendir(dir.c_str());
    // A folder that cannot be listed gives no matches, which the look-up reports as a missing
    // user.
    if (!d) return found;
    while (dirent* e = readdir(d)) {
        if (strcasecmp(e->d_name, name.c_str()) != 0) continue;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        if (isDirectory(joinPath(dir, e->d_name))) found.push_back(e->d_name);
    }
    closedir(d);
    // readdir promises no order; sorting makes the choice between "Anna" and "anna" the same every
    // time.
    std::sort(found.begin(), found.end());
    return found;
}

// True when an entry of that name exists in dir (a link counts, even a
// dangling one).
bool entryExists(const std::string& dir, const std::string& name) {
    struct stat st;
    return lstat(joinPath(dir, name).c_str(), &st) == 0;
}

// An entry (any kind) other than `except` that equals name without regard
// to case.
bool clashes(const std::string& dir, const std::string& name, const std::string& except) {
    DIR* d = opendir(dir.c_str());
    // Without a listing no clash is reported; the mkdir or renameat2 that follows still refuses an
    // entry of exactly that name.
    if (!d) return false;
    bool clash = false;
    while (dirent* e = readdir(d)) {
        // An empty `except` leaves nothing out, as no entry has an empty name. Files and links
        // clash as well as folders, since the type is not looked at.
        if (strcasecmp(e->d_name, name.c_str()) == 0 && except != e->d_name) {
            clash = true;
            break;
        }
    }
    closedir(d);
    return clash;
}

// Removes everything inside the directory open as fd (which it closes).
bool clearDirectory(int fd) {
    DIR* d = fdopendir(fd);
    if (!d) {
        // fdopendir takes over fd only when it succeeds, and closedir then closes it. On failure
        // it has to be closed here.
        close(fd);
        return false;
    }
    bool ok = true;
    // The names are collected before anything is removed, because it is not defined what readdir
    // returns for a directory that changes while it is read.
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        names.push_back(e->d_name);
    }
    for (const std::string& n : names) {
        struct stat st;
        // Names are resolved against the open directory and not by a full path, so moving or
        // replacing a parent folder meanwhile cannot lead the deletion elsewhere.
        if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
            ok = false;
            // One failure does not stop the rest: as much as possible is removed, and the result
            // is still false.
            continue;
        }
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW: should the entry have been swapped for a link
            // since fstatat, the open fails instead of following it.
            int sub = openat(dirfd(d), n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub < 0 || !clearDirectory(sub)) ok = false;
            if (unlinkat(dirfd(d), n.c_str(), AT_REMOVEDIR) != 0) ok = false;
        } else if (unlinkat(dirfd(d), n.c_str(), 0) != 0) {
            ok = false;
        }
    }
    closedir(d);
    return ok;
}

}  // namespace

// The exact spelling wins even if others exist; if there is none, the first match in byte order is
// taken. `actual` may be null; otherwise it receives the real folder name, or is left empty when
// the result is Missing.
FolderMatch findUserFolder(const std::string& usersDir, const std::string& name, std::string* actual) {
    if (actual) actual->clear();
    if (checkUserName(name) != UserNameCheck::Ok) return FolderMatch::Missing;
    if (isDirectory(joinPath(usersDir, name))) {
        if (actual) *actual = name;
        return FolderMatch::Exact;
    }
    std::vector<std::string> found = caseInsensitiveMatches(usersDir, name);
    if (found.empty()) return FolderMatch::Missing;
    if (actual) *actual = found.front();
    return FolderMatch::CaseMismatch;
}

// Gives the path of the existing folder in its real spelling, or the path a new one would have.
// Callers must check for the empty string, which stands for a refused name.
std::string userFolderPath(const std::string& usersDir, const std::string& name) {
    if (checkUserName(name) != UserNameCheck::Ok) return std::string();
    std::string actual;
    if (findUserFolder(usersDir, name, &actual) != FolderMatch::Missing) return joinPath(usersDir, actual);
    return joinPath(usersDir, name);
}

FolderResult createUserFolder(const std::string& usersDir, const std::string& name, std::string* error) {
    if (checkUserName(name) != UserNameCheck::Ok) {
        if (error) *error = "not a valid user name";
        return FolderResult::Failed;
    }
    // This covers the exact name as well as spellings that differ in case, be it a folder, a file
    // or a link.
    if (clashes(usersDir, name, std::string())) return FolderResult::Exists;
    if (mkdir(joinPath(usersDir, name).c_str(), 0700) != 0) {
        // Another process can make the entry between the check and the mkdir; that is reported as
        // existing, not as a failure.
        if (errno == EEXIST) return FolderResult::Exists;
        if (error) *error = strerror(errno);
        return FolderResult::Failed;
    }
    return FolderResult::Done;
}

// Returns 0 when renamed, 1 when the new name is taken, and 2 when a name is refused, the old
// folder is missing or the system call fails for another reason.
int renameUserFolder(const std::string& usersDir, const std::string& oldName, const std::string& newName) {
    if (checkUserName(oldName) != UserNameCheck::Ok || checkUserName(newName) != UserNameCheck::Ok) return 2;
    if (oldName == newName) return entryExists(usersDir, oldName) ? 1 : 2;
    if (!isDirectory(joinPath(usersDir, oldName))) return 2;
    // The old name is left out of the clash check, so "anna" can become "ANNA", while "bert" still
    // blocks "BERT".
    if (entryExists(usersDir, newName) || clashes(usersDir, newName, oldName)) return 1;
    // The system refuses to replace an existing entry: no check-then-rename
    // race can let a rename swallow another user's folder.
    if (renameat2(AT_FDCWD, joinPath(usersDir, oldName).c_str(), AT_FDCWD, joinPath(usersDir, newName).c_str(),
                  RENAME_NOREPLACE) != 0) {
        if (errno == EEXIST) return 1;
        if (errno == EINVAL || errno == ENOSYS)
            n_printf("renameUserFolder: the file system cannot rename without replacing (%s)\n", strerror(errno));
        return 2;
    }
    return 0;
}

namespace {

// "<yy-MM-dd>_<hh-mm-ss>_<ms>[-<n>].xml[.gpg]": what follows the user name
// in a log's name.
bool isLogSuffix(const std::string& s) {
    size_t i = 0;
    // Takes as many digits as it can, up to max, and moves i past them even if they are too few.
    // That does no harm, as every caller then gives up on the whole name.
    auto digits = [&](size_t min, size_t max) {
        size_t n = 0;
        while (i < s.size() && n < max && s[i] >= '0' && s[i] <= '9') ++i, ++n;
        return n >= min;
    };
    auto literal = [&](char c) {
        if (i < s.size() && s[i] == c) return ++i, true;
        return false;
    };
    // For "24-03-05_10-20-30_123-2.xml" the two rounds take "24-03-05_" and "10-20-30_", then come
    // "123", "-2" and the ending. Only the number of digits is checked, so "99-99-99_" passes as
    // well.
    for (int part = 0; part < 2; ++part) {  // date, then time
        if (!(digits(2, 2) && literal('-') && digits(2, 2) && literal('-') && digits(2, 2) && literal('_')))
            return false;
    }
    if (!digits(1, 3)) return false;
    if (literal('-') && !digits(1, 9)) return false;
    if (s.compare(i, std::string::npos, ".xml") == 0 || s.compare(i, std::string::npos, ".xml.gpg") == 0) return true;
    // A second upload of the same name is kept beside the first as
    // "<name>.gpg-<n>".
    if (s.compare(i, 9, ".xml.gpg-") != 0) return false;
    // 9 is the length of ".xml.gpg-".
    i += 9;
    // The number must end the name: ".xml.gpg-2" is a log, ".xml.gpg-2x" is not.
    return digits(1, 9) && i == s.size();
}

// The logs' names begin with their program's word, then the user.
struct UserFirst {
    const char* prefix;
    DataProgram program;
    const char* kind;
};
// No prefix here is the beginning of another, so the order of the rows does not matter.
const UserFirst kUserFirst[] = {
    {"rollway_", DataProgram::Rollway, "session log"},
    {"data_perftest_", DataProgram::Rollway, "performance test log"},
    {"data_anxiety_", DataProgram::RidgeCrossing, "trial log"},
    {"echoWalk_", DataProgram::Echowalk, "log"},
    {"data_curbwalk_", DataProgram::Curbwalk, "log"},
    {"generic_", DataProgram::Generic, "log"},
};
// Recall Atoll's trials put the mode and the target before the user:
// "data_memory_<mode>_<target>_<user>_...".
const char* const kTargetFirst[] = {"data_memory_visible_", "data_memory_hidden_", "data_memory_probe_"};

// True when file, from pos on, is name followed by "_" and a log's suffix.
bool userAndLogSuffix(const std::string& file, size_t pos, const std::string& name) {
    // Checking the suffix as well as the "_" keeps similar names apart. For the user "anna",
    // "rollway_anna2_..." fails at the "2", and a log of the user "anna_b" leaves "b_24-..." as
    // the rest, which is not a log suffix.
    return file.compare(pos, name.size(), name) == 0 && pos + name.size() < file.size() &&
           file[pos + name.size()] == '_' && isLogSuffix(file.substr(pos + name.size() + 1));
}

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

const char* dataProgramName(DataProgram program) {
    switch (program) {
        case DataProgram::Rollway: return "Rollway";
        case DataProgram::RecallAtoll: return "Recall Atoll";
        case DataProgram::RidgeCrossing: return "Ridge Crossing";
        case DataProgram::Echowalk: return "Echowalk";
        case DataProgram::Curbwalk: return "Curbwalk";
        case DataProgram::Generic: return "generic";
    }
    return "";
}

// This decides what may be deleted along with a user: files of Echowalk, Curbwalk and the generic
// program are found and listed, but not removed.
bool isRollwayUserProgram(DataProgram program) {
    return program == DataProgram::Rollway || program == DataProgram::RecallAtoll ||
           program == DataProgram::RidgeCrossing;
}

// Tells from the name alone whether a file belongs to the user, without looking at the disk. Both
// result pointers may be null, and they are set only when the answer is true.
bool classifyUserDataFile(const std::string& file, const std::string& name, DataProgram* program,
                          const char** kind) {
    if (checkUserName(name) != UserNameCheck::Ok) return false;
    auto found = [&](DataProgram p, const char* k) {
        if (program) *program = p;
        if (kind) *kind = k;
        return true;
    };
    const std::string profile = "rollway_profile_" + name + ".cfg";
    // The profile has to match in full, and its ".tmp" counterpart counts as the user's too.
    if (file == profile || file == profile + ".tmp") return found(DataProgram::Rollway, "profile");
    for (const UserFirst& app : kUserFirst)
        if (startsWith(file, app.prefix) && userAndLogSuffix(file, strlen(app.prefix), name))
            return found(app.program, app.kind);
    for (const char* app : kTargetFirst) {
        if (!startsWith(file, app)) continue;
        // The target: digits up to the "_" before the user (a user name
        // may itself begin with digits and "_", so the first "_" counts).
        size_t pos = strlen(app);
        const size_t end = file.find_first_not_of("0123456789", pos);
        // At least one digit and then "_" are needed. "data_memory_hidden_12_34_bo_..." has target
        // 12 and user "34_bo"; it is not a file of the user "bo".
        if (end == pos || end == std::string::npos || file[end] != '_') continue;
        if (userAndLogSuffix(file, end + 1, name)) return found(DataProgram::RecallAtoll, "trial log");
    }
    return false;
}

bool isUserDataFile(const std::string& file, const std::string& name) {
    DataProgram program;
    // The order matters: program has no value until classifyUserDataFile has returned true.
    return classifyUserDataFile(file, name, &program) && isRollwayUserProgram(program);
}

namespace {

// The data folder and its "uploaded" folder, each open as a directory; the
// data folder may be a link to where the data is kept, the folder below it
// is never followed out of it.  fn(dir, prefix) for each that opens.
template <class Fn>
bool forEachDataFolder(const std::string& dataDir, Fn fn) {
    bool ok = true;
    for (const char* sub : {"", "uploaded"}) {
        const bool top = *sub == '\0';
        const int noFollow = top ? 0 : O_NOFOLLOW;
        const std::string dir = top ? dataDir : joinPath(dataDir, sub);
        int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | noFollow | O_CLOEXEC);
        if (fd < 0) continue;  // no such folder: nothing there
        DIR* d = fdopendir(fd);
        if (!d) {
            close(fd);
            ok = false;
            continue;
        }
        // The prefix is empty or "uploaded/", the same form the paths in UserDataFile have. The
        // directory is open just for the time of the call, so fn must not keep it; a false result
        // is remembered, but the second folder is still visited.
        if (!fn(d, top ? std::string() : std::string(sub) + "/")) ok = false;
        closedir(d);
    }
    return ok;
}

}  // namespace

std::vector<UserDataFile> findNamedDataFiles(const std::string& dataDir, const std::string& name) {
    std::vector<UserDataFile> files;
    if (checkUserName(name) != UserNameCheck::Ok) return files;
    // The result is not used: a folder that does not open simply adds no files.
    forEachDataFolder(dataDir, [&](DIR* d, const std::string& prefix) {
        while (dirent* e = readdir(d)) {
            DataProgram program;
            const char* kind = nullptr;
            if (!classifyUserDataFile(e->d_name, name, &program, &kind)) continue;
            struct stat st;
            // A link with a fitting name is listed as an entry, a folder with such a name is not.
            if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
            files.push_back({prefix + e->d_name, program, kind});
        }
        return true;
    });
    std::sort(files.begin(), files.end(),
              [](const UserDataFile& a, const UserDataFile& b) { return a.path < b.path; });
    return files;
}

// Works from a list made earlier, so each entry is checked again: its program, its place and that
// it is not a folder. `removed` may be null and gets the count even if some deletions fail.
bool deleteRollwayUserFiles(const std::string& dataDir, const std::vector<UserDataFile>& files, int* removed) {
    int count = 0;
    const bool ok = forEachDataFolder(dataDir, [&](DIR* d, const std::string& prefix) {
        bool all = true;
        for (const UserDataFile& f : files) {
            // In the data folder itself the prefix is empty and fits every path, so the slash test
            // below has to skip "uploaded/..." there. In the second round the prefix is cut off
            // and the bare name remains.
            if (!isRollwayUserProgram(f.program) || f.path.compare(0, prefix.size(), prefix) != 0) continue;
            const std::string n = f.path.substr(prefix.size());
            if (n.find('/') != std::string::npos) continue;
            struct stat st;
            // A file that has vanished since the list was made is neither counted nor treated as
            // an error.
            if (fstatat(dirfd(d), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;  // gone meanwhile
            if (S_ISDIR(st.st_mode)) continue;
            if (unlinkat(dirfd(d), n.c_str(), 0) == 0)
                ++count;
            else
                all = false;
        }
        return all;
    });
    if (removed) *removed = count;
    return ok;
}

bool deleteUserDataFiles(const std::string& dataDir, const std::string& name, int* removed) {
    // Set first, so the count is also valid when the name is refused.
    if (removed) *removed = 0;
    if (checkUserName(name) != UserNameCheck::Ok) return false;
    return deleteRollwayUserFiles(dataDir, findNamedDataFiles(dataDir, name), removed);
}

namespace {

// Entries other than folders below the directory open as fd (closed here).
int countFiles(int fd) {
    DIR* d = fdopendir(fd);
    if (!d) {
        close(fd);
        return 0;
    }
    int n = 0;
    while (dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0) continue;
        struct stat st;
        if (fstatat(dirfd(d), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // A link counts as one entry, whatever it points to, as deleteTree would remove just the
        // link.
        if (!S_ISDIR(st.st_mode)) {
            ++n;
            continue;
        }
        const int sub = openat(dirfd(d), e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        // The recursive call closes sub. A folder that cannot be opened adds nothing to the count.
        if (sub >= 0) n += countFiles(sub);
    }
    closedir(d);
    return n;
}

}  // namespace

int countFilesInTree(const std::string& path) {
    // O_NOFOLLOW and O_DIRECTORY make the open fail for a link or a plain file, so both give 0,
    // like a missing path.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    return fd < 0 ? 0 : countFiles(fd);
}

bool deleteTree(const std::string& path) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return false;
    // A link to a folder ends here as well, since lstat describes the link: the link is removed
    // and its target is not entered.
    if (!S_ISDIR(st.st_mode)) return unlink(path.c_str()) == 0;
    int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    bool ok = fd >= 0 && clearDirectory(fd);
    // rmdir comes last because it accepts only an empty folder. It is tried even if the clearing
    // failed, and ok then stays false.
    if (rmdir(path.c_str()) != 0) ok = false;
    return ok;
}
