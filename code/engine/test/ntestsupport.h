#ifndef N_TESTSUPPORT_H
#define N_TESTSUPPORT_H
// Small helpers shared by the test programs: a temporary folder, whole-file
// reads and writes, an environment override, a capture of the engine's
// log, a program run in its own process (and waiting for its end), a
// script run by the staged engine shell, a free loopback port, and a disk
// as good as full.

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kernel/ntypes.h"

extern char** environ;

namespace ntest {

namespace fs = std::filesystem;

#if defined(__has_feature)
#define NTEST_HAS_FEATURE(f) __has_feature(f)
#else
#define NTEST_HAS_FEATURE(f) 0
#endif
// Built with ThreadSanitizer: its own records of the memory each thread
// touched come and go by tens of megabytes as it resets them, so resident
// memory says little of the program's there.
#if defined(__SANITIZE_THREAD__) || NTEST_HAS_FEATURE(thread_sanitizer)
constexpr bool kThreadSanitized = true;
#else
constexpr bool kThreadSanitized = false;
#endif
// Built with AddressSanitizer or ThreadSanitizer: freed memory is held in
// quarantine, so a test leaves resident memory alone there.
#if defined(__SANITIZE_ADDRESS__) || NTEST_HAS_FEATURE(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = kThreadSanitized;
#endif

// How much longer things take in this build than in a plain one: the
// larger of the build's HX_BUILD_SLOWDOWN (hx_test sets it: 1 in a plain
// build, more under the sanitizers) and HX_TEST_SLOWDOWN (a person's, for
// a slow machine), at least 1.  A wait's ceiling is ceiling(seconds): a
// test still ends on the event it waits for, the ceiling only decides
// when to give up on it.
inline double slowdown() {
    double f = 1.0;
    for (const char* name : {"HX_BUILD_SLOWDOWN", "HX_TEST_SLOWDOWN"}) {
        const char* s = getenv(name);
        if (s && atof(s) > f) f = atof(s);
    }
    return f;
}
inline double ceiling(double seconds) { return seconds * slowdown(); }
inline int ceilingMs(double seconds) { return (int)(ceiling(seconds) * 1000.0); }

// Waits for cond() to hold, looking every 20 ms, up to seconds (a ceiling,
// such as ceiling(60)): whether it held.
template <class Cond>
inline bool waitUntil(Cond cond, double seconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds((int64_t)(seconds * 1000.0));
    for (;;) {
        if (cond()) return true;
        if (std::chrono::steady_clock::now() >= end) return cond();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

// A fresh folder under the system's temporary folder, removed with all it
// holds (also parts a test made read-only) when the object goes.
struct TempDir {
    fs::path path;
    explicit TempDir(const std::string& tag = "test") {
        std::string templ = (fs::temp_directory_path() / ("hx-" + tag + "-XXXXXX")).string();
        EXPECT_NE(mkdtemp(templ.data()), nullptr);
        path = templ;
    }
    ~TempDir() {
        std::error_code ec;
        fs::permissions(path, fs::perms::owner_all, fs::perm_options::add, ec);
        for (auto it = fs::recursive_directory_iterator(path, ec); !ec && it != fs::recursive_directory_iterator();
             it.increment(ec)) {
            if (it->is_directory(ec) && !it->is_symlink(ec))
                fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
        }
        fs::remove_all(path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    // A path inside the folder.
    std::string file(const std::string& name) const { return (path / name).string(); }
    // The folder, and the folder with a trailing "/".
    std::string str() const { return path.string(); }
    std::string slash() const { return path.string() + "/"; }
};

// A whole file's bytes ("" when it cannot be read).
inline std::string readFile(const std::string& name) {
    std::ifstream f(name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// The resident memory of a process in KiB (-1 when it cannot be read: the
// process is gone).
inline long rssKiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

// A process's state letter from /proc (R running, S sleeping, T stopped,
// Z ended, ...), or 0 when it cannot be read.
inline char processState(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const size_t end = stat.rfind(')');  // the name may hold blanks and brackets
    return end != std::string::npos && end + 2 < stat.size() ? stat[end + 2] : 0;
}

// Writes a whole file, replacing what was there.
inline void writeFile(const std::string& name, const std::string& content) {
    std::ofstream f(name, std::ios::binary | std::ios::trunc);
    f << content;
}

// Sets (or, with nullptr, removes) an environment variable while it lives.
struct ScopedEnv {
    std::string name, old;
    bool had;
    ScopedEnv(const std::string& n, const char* value) : name(n) {
        const char* o = getenv(n.c_str());
        had = o != nullptr;
        if (had) old = o;
        if (value)
            setenv(n.c_str(), value, 1);
        else
            unsetenv(n.c_str());
    }
    ScopedEnv(const std::string& n, const std::string& value) : ScopedEnv(n, value.c_str()) {}
    ~ScopedEnv() {
        if (had)
            setenv(name.c_str(), old.c_str(), 1);
        else
            unsetenv(name.c_str());
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
};

// While it lives, no file of this process may grow beyond bytes: a write
// past that fails with EFBIG ("File too large"), as on a full disk (the
// SIGXFSZ such a write raises is ignored meanwhile).  For the few tests
// that show what a failed write leaves.  ok: the limit is in force (a
// failure to set it is also a failed expectation).
struct ScopedFileSizeLimit {
    explicit ScopedFileSizeLimit(rlim_t bytes) {
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        sigaction(SIGXFSZ, &ignore, &oldAction);
        getrlimit(RLIMIT_FSIZE, &old);
        struct rlimit small = old;
        small.rlim_cur = bytes;
        ok = setrlimit(RLIMIT_FSIZE, &small) == 0;
        EXPECT_TRUE(ok) << "the file size limit could not be set";
    }
    ~ScopedFileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &old);
        sigaction(SIGXFSZ, &oldAction, nullptr);
    }
    ScopedFileSizeLimit(const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator=(const ScopedFileSizeLimit&) = delete;
    struct rlimit old;
    struct sigaction oldAction;
    bool ok = false;
};

// Collects everything the engine logs while it lives (from any thread).
class LogCapture {
public:
    LogCapture() { n_set_log_sink(&LogCapture::sink, this); }
    ~LogCapture() { n_set_log_sink(nullptr, nullptr); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    std::string text() {
        std::lock_guard<std::mutex> l(mutex);
        return all;
    }
    bool contains(const std::string& s) { return text().find(s) != std::string::npos; }
    void clear() {
        std::lock_guard<std::mutex> l(mutex);
        all.clear();
    }

private:
    static void sink(const char* t, void* user) {
        auto* self = static_cast<LogCapture*>(user);
        std::lock_guard<std::mutex> l(self->mutex);
        self->all += t;
    }
    std::mutex mutex;
    std::string all;
};

// Starts a program in its own process in folder cwd ("" for this one),
// with this process's environment changed by env (an empty value removes
// the variable).  With started, returns 0 at once and the process id
// there; otherwise waits and returns its exit code.  -1 when it could not
// run or did not end normally.
inline int runProcess(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                      const std::string& cwd = "", pid_t* started = nullptr) {
    std::vector<std::string> vars;
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        if (!env.count(v.substr(0, v.find('=')))) vars.push_back(v);
    }
    for (const auto& [k, v] : env)
        if (!v.empty()) vars.push_back(k + "=" + v);
    std::vector<char*> envp, args;
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid;
    int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (rc != 0) return -1;
    if (started) {
        *started = pid;
        return 0;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the staged engine shell ($HX_STAGE_BIN/hxsh) on a script with
// options (words as a shell reads them; quote what may hold blanks), its
// output going to the file log.  A script named without a leading "/" is
// one of the staged home ($HX_HOME).  The shell's exit code, or -1 when it
// did not end normally; output (when given) receives the log's text.
inline int runShell(const std::string& script, const std::string& options, const std::string& log,
                    std::string* output = nullptr) {
    const std::string path = !script.empty() && script[0] == '/' ? script : std::string(getenv("HX_HOME")) + "/" + script;
    const std::string cmd = std::string("'") + getenv("HX_STAGE_BIN") + "/hxsh' '" + path + "' " + options + " > '" +
                            log + "' 2>&1";
    const int rc = system(cmd.c_str());
    if (output) *output = readFile(log);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Writes a script at path that runs a world of the staged home (world
// relative to $HX_HOME, as runShell takes it) and, when the world exits,
// first runs probe: Tcl lines that may read code (the exit status), such as
// a puts of what the world holds at its end.
inline void writeExitProbe(const std::string& path, const std::string& world, const std::string& probe) {
    writeFile(path, "rename exit world_exit\n"
                    "proc exit {{code 0}} {\n" +
                        probe +
                        "\n    world_exit $code\n"
                        "}\n"
                        "source {" +
                        std::string(getenv("HX_HOME")) + "/" + world + "}\n");
}

// Waits up to timeoutMs for a started process to end: its wait status,
// or -1 when it is still running.
inline int waitForExit(pid_t pid, int timeoutMs) {
    int status = 0;
    for (int waited = 0; waited <= timeoutMs; waited += 100) {
        if (waitpid(pid, &status, WNOHANG) == pid) return status;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return -1;
}

// A TCP port on 127.0.0.1 that nothing listens on just now (for a server
// a test starts, or for a peer that must not answer).
inline int freeLoopbackPort() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = 0;
    bind(s, (sockaddr*)&a, sizeof(a));
    socklen_t len = sizeof(a);
    getsockname(s, (sockaddr*)&a, &len);
    close(s);
    return ntohs(a.sin_port);
}

// Waits up to timeoutMs for a started process to end: its exit code, or
// -1 when a signal ended it or it was still running (it is then killed
// and reaped).
inline int finishProcess(pid_t pid, int timeoutMs) {
    const int status = waitForExit(pid, timeoutMs);
    if (status == -1) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// While it lives, SIGINT, SIGTERM and SIGHUP that this process ignores (as a
// job a shell started in the background ignores SIGINT) are at their
// defaults, so that the programs a test starts meanwhile get them as a
// person's would; as they were again afterwards.
class DefaultEndSignals {
public:
    DefaultEndSignals() {
        for (int i = 0; i < 3; ++i) {
            sigaction(kSignals[i], nullptr, &old[i]);
            if (!(old[i].sa_flags & SA_SIGINFO) && old[i].sa_handler == SIG_IGN) {
                struct sigaction dfl = {};
                dfl.sa_handler = SIG_DFL;
                sigaction(kSignals[i], &dfl, nullptr);
            }
        }
    }
    ~DefaultEndSignals() {
        for (int i = 0; i < 3; ++i) sigaction(kSignals[i], &old[i], nullptr);
    }
    DefaultEndSignals(const DefaultEndSignals&) = delete;
    DefaultEndSignals& operator=(const DefaultEndSignals&) = delete;

private:
    static constexpr int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
    struct sigaction old[3];
};

}  // namespace ntest

#endif
