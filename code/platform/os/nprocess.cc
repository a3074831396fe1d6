// Starting programs from an argument vector (no shell) and waiting for them.
#include "os/nos.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

// Both ways of starting a program first have resolve turn argv[0] into a checked path through
// nFindProgram. nSpawn returns a pid that the caller must reap with nWaitProcess, and
// nSpawnAndWait does the two in turn. nSpawnDetached forks twice instead, so no child is left to
// reap, and learns through a pipe whether the exec worked. Both routes unblock all signals and
// reset those in defaultSignals, so the program does not inherit this process's settings for them.
extern char** environ;

namespace {

// stat follows symbolic links, so a link to a program counts. The regular-file test keeps out
// folders, which also pass X_OK when they can be searched.
bool isExecutableFile(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

void setError(std::string* error, const std::string& text) {
    if (error) *error = text;
}

std::string startError(const std::string& program, int err) {
    return "cannot start '" + program + "': " + strerror(err);
}

// Pointers into argv for exec; valid while argv lives.
std::vector<char*> execArgs(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    return args;
}

// This process's environment with the "NAME=value" words of env set over
// it; the pointers are valid while both live.
std::vector<char*> childEnvironment(const std::vector<std::string>& env) {
    std::vector<char*> out;
    for (char** e = environ; *e; ++e) {
        const char* eq = strchr(*e, '=');
        // With LANG=C in environ, len is 4. An env word LANG=de has '=' at index 4 after the same
        // four letters, so the old entry is dropped; LANGUAGE=de has 'U' there and leaves it in.
        const size_t len = eq ? (size_t)(eq - *e) : strlen(*e);
        bool replaced = false;
        for (const std::string& v : env)
            if (v.size() > len && v[len] == '=' && v.compare(0, len, *e, len) == 0) replaced = true;
        if (!replaced) out.push_back(*e);
    }
    for (const std::string& v : env) out.push_back(const_cast<char*>(v.c_str()));
    out.push_back(nullptr);
    return out;
}

// Signals whose "ignored" setting a child would otherwise inherit.
void defaultSignals(sigset_t* set) {
    sigemptyset(set);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGUSR1, SIGUSR2, SIGALRM}) sigaddset(set, sig);
}

// Resolves argv[0]; empty (with *error set) when the program is missing.
std::string resolve(const std::vector<std::string>& argv, std::string* error) {
    if (argv.empty() || argv[0].empty()) {
        setError(error, "no program given");
        return std::string();
    }
    // The search uses this process's own PATH; a PATH among nSpawn's env words reaches only the
    // child.
    std::string path = nFindProgram(argv[0]);
    if (path.empty()) {
        int err = ENOENT;
        // A path with a slash that exists but was turned down is reported as EACCES; a bare name
        // found nowhere stays ENOENT.
        if (argv[0].find('/') != std::string::npos && access(argv[0].c_str(), F_OK) == 0) err = EACCES;
        setError(error, startError(argv[0], err));
    }
    return path;
}

}  // namespace

std::string nFindProgram(const std::string& name) {
    if (name.empty()) return std::string();
    if (name.find('/') != std::string::npos) return isExecutableFile(name) ? name : std::string();
    const char* envPath = getenv("PATH");
    std::string search = (envPath && *envPath) ? envPath : "/usr/local/bin:/usr/bin:/bin";
    size_t start = 0;
    // For "/bin:/opt" (size 9) the rounds cover 0 to 4 and 5 to 9; start then becomes 10 and the
    // loop ends.
    while (start <= search.size()) {
        size_t end = search.find(':', start);
        if (end == std::string::npos) end = search.size();
        std::string dir = search.substr(start, end - start);
        if (!dir.empty()) {
            std::string candidate = dir + (dir.back() == '/' ? "" : "/") + name;
            if (isExecutableFile(candidate)) return candidate;
        }
        start = end + 1;
    }
    return std::string();
}

pid_t nSpawn(const std::vector<std::string>& argv, std::string* error, const std::vector<std::string>& env) {
    std::string path = resolve(argv, error);
    if (path.empty()) return -1;
    std::vector<char*> args = execArgs(argv);
    std::vector<char*> envp = childEnvironment(env);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    sigset_t mask, defaults;
    sigemptyset(&mask);
    defaultSignals(&defaults);
    posix_spawnattr_setsigmask(&attr, &mask);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

    pid_t pid = -1;
    // The file at path is run, while the program still sees argv[0] as the caller wrote it. The
    // error number comes back in rc, not in errno.
    int rc = posix_spawn(&pid, path.c_str(), nullptr, &attr, args.data(), envp.data());
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        setError(error, startError(argv[0], rc));
        return -1;
    }
    return pid;
}

int nWaitProcess(pid_t pid) {
    // waitpid takes 0 and negative values as a process group or any child, so it could reap a
    // child that other code waits for.
    if (pid <= 0) return -1;
    int status = 0;
    for (;;) {
        pid_t r = waitpid(pid, &status, 0);
        if (r == pid) break;
        if (r < 0 && errno == EINTR) continue;
        return -1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // A program killed by SIGKILL (9) gives 137, the same as one that exits with status 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return -1;
}

// -1 stands for a failed start as well as a failed wait; only a failed start fills *error.
int nSpawnAndWait(const std::vector<std::string>& argv, std::string* error, const std::vector<std::string>& env) {
    pid_t pid = nSpawn(argv, error, env);
    if (pid < 0) return -1;
    return nWaitProcess(pid);
}

bool nSpawnDetached(const std::vector<std::string>& argv, std::string* error) {
    std::string path = resolve(argv, error);
    if (path.empty()) return false;
    // Everything the children need is prepared before fork: between fork
    // and exec only async-signal-safe calls are made.
    std::vector<char*> args = execArgs(argv);
    sigset_t emptyMask, defaults;
    sigemptyset(&emptyMask);
    defaultSignals(&defaults);

    // The grandchild reports a failed exec through a close-on-exec pipe; a
    // successful exec closes it, so the parent reads end-of-file.
    int pfd[2];
    if (pipe2(pfd, O_CLOEXEC) != 0) {
        setError(error, startError(argv[0], errno));
        return false;
    }
    pid_t mid = fork();
    if (mid < 0) {
        int err = errno;
        close(pfd[0]);
        close(pfd[1]);
        setError(error, startError(argv[0], err));
        return false;
    }
    if (mid == 0) {
        close(pfd[0]);
        // The new session leaves the caller's terminal. The second fork then makes a process that
        // is not the session leader, so it cannot gain a controlling terminal by opening one.
        setsid();
        pid_t grandchild = fork();
        if (grandchild != 0) {
            if (grandchild < 0) {
                int err = errno;
                ssize_t ignored = write(pfd[1], &err, sizeof(err));
                (void)ignored;
            }
            // _exit skips the exit handlers and unflushed stdio buffers copied from the parent,
            // which would otherwise take effect twice.
            _exit(0);
        }
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = SIG_DFL;
        for (int sig = 1; sig < NSIG; ++sig) {
            // exec resets caught signals by itself but keeps ignored ones, so these are reset by
            // hand.
            if (sigismember(&defaults, sig) == 1) sigaction(sig, &sa, nullptr);
        }
        sigprocmask(SIG_SETMASK, &emptyMask, nullptr);
        execve(path.c_str(), args.data(), environ);
        int err = errno;
        ssize_t ignored = write(pfd[1], &err, sizeof(err));
        (void)ignored;
        _exit(127);
    }
    // The parent's own copy of the write end must be closed first, or the read below would never
    // see end-of-file.
    close(pfd[1]);
    int status = 0;
    pid_t waited;
    do {
        waited = waitpid(mid, &status, 0);
    } while (waited < 0 && errno == EINTR);
    // (When SIGCHLD is ignored the intermediate child is reaped by the system
    // and waitpid fails: the pipe still tells.)
    bool midFailed = waited == mid && !(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    int err = 0;
    ssize_t n;
    do {
        n = read(pfd[0], &err, sizeof(err));
    } while (n < 0 && errno == EINTR);
    close(pfd[0]);
    if (n == (ssize_t)sizeof(err)) {
        setError(error, startError(argv[0], err));
        return false;
    }
    // End-of-file alone does not prove success: an intermediate child killed before its fork
    // closes the pipe too, and midFailed catches that.
    if (n != 0 || midFailed) {
        setError(error, "cannot start '" + argv[0] + "': no report from the starting process");
        return false;
    }
    return true;
}

bool nOpenWebPage(const std::string& url, std::string* error) {
    std::string opener = nFindProgram("xdg-open");
    if (opener.empty()) {
        setError(error, "cannot open '" + url + "': xdg-open is not installed");
        return false;
    }
    // The address travels as one argument, so no shell splits it. True means that xdg-open was
    // started, not that a page appeared.
    return nSpawnDetached({opener, url}, error);
}
