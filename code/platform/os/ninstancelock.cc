// Single-instance lock: flock on a file in the runtime or temporary folder.
#include "os/nos.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

bool isDirectory(const char* path) {
    // An unset variable (null) or an empty one counts as no directory.
    struct stat st;
    return path && *path && stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

bool allowedName(const std::string& name) {
    // A zero byte inside the name would end the path early at c_str().
    return !name.empty() && name[0] != '.' && name.find('/') == std::string::npos &&
           name.find('\\') == std::string::npos && name.find('\0') == std::string::npos;
}

}  // namespace

nInstanceLock::nInstanceLock(const std::string& name, const std::string& folder) {
    // The path stays empty here, which makes each later TryLock fail and keep this error.
    if (!allowedName(name)) {
        error = "lock name not allowed: '" + name + "'";
        return;
    }
    std::string dir = folder;
    bool shared = false;
    if (dir.empty()) {
        const char* runtime = getenv("XDG_RUNTIME_DIR");
        const char* tmp = getenv("TMPDIR");
        if (isDirectory(runtime)) {
            dir = runtime;
        } else {
            dir = isDirectory(tmp) ? tmp : "/tmp";
            shared = true;
        }
    }
    if (dir.back() != '/') dir += '/';
    // User 1000 with the name "view" gets "/tmp/hx-1000-view.lock" in the shared folder.
    path = dir + "hx-" + (shared ? std::to_string((unsigned long)getuid()) + "-" : std::string()) + name + ".lock";
}

nInstanceLock::~nInstanceLock() { Unlock(); }

bool nInstanceLock::TryLock() {
    // A second open would make a separate lock holder, and flock would refuse it even within this
    // process.
    if (fd >= 0) return true;
    heldElsewhere = false;
    if (path.empty()) return false;
    // The descriptor closes on exec, so started programs do not keep the lock; a symbolic link as
    // the file makes open fail.
    int f = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (f < 0) {
        error = "cannot open lock file " + path + ": " + strerror(errno);
        return false;
    }
    int rc;
    do {
        rc = flock(f, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
        // Saved first, since close may change errno.
        int err = errno;
        close(f);
        heldElsewhere = err == EWOULDBLOCK;
        error = err == EWOULDBLOCK ? "held by another instance: " + path : "cannot lock " + path + ": " + strerror(err);
        return false;
    }
    error.clear();
    fd = f;
    return true;
}

void nInstanceLock::Unlock() {
    if (fd < 0) return;
    // The file itself stays: removing it could let two processes lock different files under one
    // name.
    flock(fd, LOCK_UN);
    close(fd);
    fd = -1;
}
