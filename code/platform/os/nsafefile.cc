#include "os/nsafefile.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>

bool nWriteAll(int fd, const void* data, size_t left) {
    const char* p = static_cast<const char*>(data);
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        p += n;
        left -= (size_t)n;
    }
    return true;
}

namespace {

// The folder that holds path ("." for a bare name).
std::string folderOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// Removes the unique temporary files "<name>.tmp.<pid>.<n>" beside path
// whose process no longer runs: what a save killed halfway left behind,
// which no one else would ever remove.  Those of running processes (or of
// processes this one may not signal) stay.
void removeStaleTemps(const std::string& path) {
    const std::string folder = folderOf(path);
    const size_t slash = path.rfind('/');
    const std::string prefix = (slash == std::string::npos ? path : path.substr(slash + 1)) + ".tmp.";
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const char* name = e->d_name;
        if (strncmp(name, prefix.c_str(), prefix.size()) != 0) continue;
        const char* p = name + prefix.size();
        char* end = nullptr;
        errno = 0;
        long pid = strtol(p, &end, 10);
        if (end == p || *end != '.' || errno != 0 || pid <= 0 || pid == (long)getpid()) continue;
        const char* n = end + 1;
        if (!*n || strspn(n, "0123456789") != strlen(n)) continue;
        if (kill((pid_t)pid, 0) == 0 || errno != ESRCH) continue;
        unlinkat(dirfd(d), name, 0);
    }
    closedir(d);
}

int createTemp(const std::string& path, const nReplaceOptions& o, std::string& tmp) {
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    if (!o.uniqueTemp) {
        tmp = path + ".tmp";
        // A left-over temporary file, or a link planted in its place, goes
        // first; O_EXCL then refuses anything that appears there meanwhile.
        unlink(tmp.c_str());
        return open(tmp.c_str(), flags, o.mode);
    }
    removeStaleTemps(path);
    static std::atomic<unsigned> counter{0};
    int fd = -1;
    for (int tries = 0; tries < 100; ++tries) {
        tmp = path + ".tmp." + std::to_string((long)getpid()) + "." + std::to_string(counter.fetch_add(1));
        fd = open(tmp.c_str(), flags, o.mode);
        if (fd >= 0 || errno != EEXIST) break;
    }
    return fd;
}

}  // namespace

std::string nReplaceResult::message() const {
    const char* what = "";
    switch (stage) {
    case nReplaceStage::None: return "";
    case nReplaceStage::Open: what = "cannot create"; break;
    case nReplaceStage::Write: what = "cannot write"; break;
    case nReplaceStage::Close: what = "cannot close"; break;
    case nReplaceStage::Rename: what = "cannot rename"; break;
    }
    return std::string(what) + " (" + tempName + "): " + strerror(error);
}

nReplaceResult nReplaceFile(const std::string& path, const void* data, size_t size, const nReplaceOptions& o) {
    nReplaceResult r;
    if (path.empty()) {
        r.stage = nReplaceStage::Open;
        r.error = ENOENT;
        return r;
    }
    struct stat old;
    const bool keep = !o.exactMode && o.keepMode && lstat(path.c_str(), &old) == 0 && S_ISREG(old.st_mode);

    int fd = createTemp(path, o, r.tempName);
    if (fd < 0) {
        r.stage = nReplaceStage::Open;
        r.error = errno;
        return r;
    }
    if (o.exactMode) fchmod(fd, o.mode & 07777);
    else if (keep) fchmod(fd, old.st_mode & 07777);

    auto fail = [&](nReplaceStage stage, int err) {
        r.stage = stage;
        r.error = err;
        if (!(stage == nReplaceStage::Rename && o.keepTempOnRenameFailure)) unlink(r.tempName.c_str());
        return r;
    };
    if (!nWriteAll(fd, data, size) || fsync(fd) != 0) {
        int err = errno;
        close(fd);
        return fail(nReplaceStage::Write, err);
    }
    if (close(fd) != 0) return fail(nReplaceStage::Close, errno);
    // rename replaces the old file in one step: it is never deleted first.
    if (rename(r.tempName.c_str(), path.c_str()) != 0) return fail(nReplaceStage::Rename, errno);

    // The new name must survive a crash too: flush the folder (best effort;
    // some file systems refuse it).
    int dir = open(folderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
    r.ok = true;
    return r;
}
