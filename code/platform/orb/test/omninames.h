#ifndef HX_OMNINAMES_TEST_H
#define HX_OMNINAMES_TEST_H
// Test helpers for the ORB layer: a real name service (omniNames) on a free
// loopback port with a data folder of its own, stopped by its pid; and a
// program in its own process whose standard input and output are pipes.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "test/ntestsupport.h"

namespace orbtest {

// A TCP port on 127.0.0.1 that nothing listens on just now.
inline int freePort() { return ntest::freeLoopbackPort(); }

inline bool portAccepts(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons((uint16_t)port);
    bool ok = connect(s, (sockaddr*)&a, sizeof(a)) == 0;
    close(s);
    return ok;
}

// A program with pipes for its standard input and output (standard error
// joins the output).
class PipeProcess {
public:
    PipeProcess(const std::vector<std::string>& argv, const std::string& cwd,
                const std::vector<std::pair<std::string, std::string>>& env = {}) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            dup2(out[1], 2);
            close(in[0]);
            close(in[1]);
            close(out[0]);
            close(out[1]);
            if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(126);
            for (auto& [k, v] : env) setenv(k.c_str(), v.c_str(), 1);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        inFd = in[1];
        outFd = out[0];
        fcntl(outFd, F_SETFL, O_NONBLOCK);
    }
    ~PipeProcess() {
        if (inFd >= 0) close(inFd);
        if (pid > 0 && status < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (outFd >= 0) close(outFd);
    }
    bool started() const { return pid > 0; }
    void send(const std::string& line) {
        std::string l = line + "\n";
        if (write(inFd, l.data(), l.size()) < 0) {}
    }
    void closeInput() {
        if (inFd >= 0) close(inFd);
        inFd = -1;
    }
    // Reads until a line holding text arrives (true) or timeoutMs passes.
    bool waitFor(const std::string& text, int timeoutMs = 15000) {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        size_t from = 0;
        for (;;) {
            size_t at = output.find(text, from);
            if (at != std::string::npos) return true;
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
            if (left.count() <= 0) return false;
            pollfd p{outFd, POLLIN, 0};
            if (poll(&p, 1, (int)left.count()) <= 0) continue;
            char buf[4096];
            ssize_t n = read(outFd, buf, sizeof(buf));
            if (n > 0) output.append(buf, (size_t)n);
            if (n == 0) {
                return output.find(text) != std::string::npos;
            }
        }
    }
    // Asks the program to end (SIGTERM), then ends it (SIGKILL) when it
    // has not ended within timeoutMs.
    void stop(int timeoutMs = 5000) {
        if (pid <= 0 || status >= 0) return;
        kill(pid, SIGTERM);
        int rc = ntest::waitForExit(pid, timeoutMs);
        if (rc < 0) {
            kill(pid, SIGKILL);
            waitpid(pid, &rc, 0);
        }
        status = rc;
    }
    // Waits for the end (exit status, or -1 after timeoutMs) and takes the
    // rest of the output.
    int wait(int timeoutMs = 15000) {
        int rc = ntest::waitForExit(pid, timeoutMs);
        if (rc >= 0) status = rc;
        waitFor("\x01never", 200);
        return rc >= 0 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    const std::string& out() const { return output; }

private:
    pid_t pid = -1;
    int inFd = -1, outFd = -1;
    int status = -1;
    std::string output;
};

// omniNames on a free loopback port, with its data in a folder of its own;
// stopped by its pid when the object goes.
class NameService {
public:
    NameService() : port(freePort()) {
        process = std::make_unique<PipeProcess>(
            std::vector<std::string>{omniNamesPath(), "-start", std::to_string(port), "-datadir", data.str(),
                                     "-ORBendPoint", "giop:tcp:127.0.0.1:" + std::to_string(port)},
            data.str());
        for (int i = 0; i < 200 && !portAccepts(port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    bool running() { return portAccepts(port); }
    std::string reference() const { return "corbaloc:iiop:127.0.0.1:" + std::to_string(port) + "/NameService"; }
    ~NameService() { process->stop(); }
    static std::string omniNamesPath() {
        for (const char* p : {"/usr/bin/omniNames", "/usr/sbin/omniNames", "/usr/local/bin/omniNames"})
            if (access(p, X_OK) == 0) return p;
        return "omniNames";
    }
    int port;

private:
    ntest::TempDir data{"omninames"};
    std::unique_ptr<PipeProcess> process;
};

}  // namespace orbtest

#endif
