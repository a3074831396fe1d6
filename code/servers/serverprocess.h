#ifndef SERVER_PROCESS_H
#define SERVER_PROCESS_H
// For tests: one of our servers as its own process, on a free port of
// 127.0.0.1, in a fresh folder of its own, stopped by its pid; and a bare
// peer of it (ServerTestPeer, below).
//
//   ServerProcess server("hubserver", {"--accounts", ...});
//   ASSERT_TRUE(server.start());     // true once it listens
//   server.port(); server.log();     // its port, its standard error
//   server.waitForLog("anna joined", 20);   // true once the log says so
//
// A server started with "--test-clock S" keeps its clock still: the test
// moves it on, S seconds at a time, with advanceClock(), so that deadlines
// and silences pass when the test says, however slow the machine.
//
// The program is HX_STAGE_BIN/<name>; it is started with "--port 0
// --port-file FILE" before the given arguments and must write its port to
// that file once it listens.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "test/ntestsupport.h"

extern char** environ;

class ServerProcess {
public:
    explicit ServerProcess(std::string programName, std::vector<std::string> arguments = {})
        : name(std::move(programName)), args(std::move(arguments)) {
        std::string templ = "/tmp/hx-" + name + "-XXXXXX";
        if (mkdtemp(templ.data())) folder = templ;
    }
    ~ServerProcess() {
        stop();
        if (!folder.empty()) {
            std::string cmd = "rm -rf '" + folder + "'";
            int r = system(cmd.c_str());
            (void)r;
        }
    }
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    static std::string program(const std::string& name) {
        const char* bin = getenv("HX_STAGE_BIN");
        return std::string(bin ? bin : ".") + "/" + name;
    }
    void setArguments(std::vector<std::string> a) { args = std::move(a); }

    // Starts the server on a free port; true once it listens.
    bool start() {
        if (pid > 0) return true;
        clockStep = 0;
        clockMoves = 0;
        for (size_t i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--test-clock") clockStep = atof(args[i + 1].c_str());
        const std::string portFile = folder + "/port";
        unlink(portFile.c_str());
        std::vector<std::string> all = {program(name), "--port", "0", "--port-file", portFile};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_addopen(&fa, 2, (folder + "/server.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        int rc = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&fa);
        if (rc != 0) {
            pid = -1;
            return false;
        }
        // Until it has written its port, or has ended.
        bool ended = false;
        const bool listening = ntest::waitUntil(
            [&] {
                std::ifstream f(portFile);
                if (f >> serverPort) return true;
                int status;
                if (waitpid(pid, &status, WNOHANG) == pid) ended = true;
                return ended;
            },
            ntest::ceiling(30));
        if (ended) {
            pid = -1;
            return false;
        }
        if (listening) return true;
        stop();
        return false;
    }
    // Stops the server (by its pid) and waits for it; its exit status.
    int stop() {
        if (pid <= 0) return -1;
        kill(pid, SIGTERM);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Moves the test clock on by one step (SIGUSR1) and waits until the
    // server says it has done so, with what the move ended (connections
    // past their deadline or silence) closed; false when it was not
    // started with --test-clock or does not say so within seconds.
    bool advanceClock(double seconds = ntest::ceiling(30)) {
        if (pid <= 0 || clockStep <= 0) return false;
        ++clockMoves;
        kill(pid, SIGUSR1);
        return waitForLog("test clock at +" + std::to_string(std::llround(clockMoves * clockStep * 1000.0)) + " ms\n",
                          seconds);
    }

    int port() const { return serverPort; }
    std::string address() const { return "127.0.0.1:" + std::to_string(serverPort); }
    const std::string& dir() const { return folder; }
    pid_t getPid() const { return pid; }
    std::string log() const {
        std::ifstream f(folder + "/server.log", std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), {});
    }
    // Waits up to seconds for the text to appear in the log; true once it has.
    bool waitForLog(const std::string& text, double seconds) const {
        for (int i = 0; i < (int)(seconds * 50); ++i) {
            if (log().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return log().find(text) != std::string::npos;
    }

private:
    std::string name;
    std::vector<std::string> args;
    std::string folder;
    pid_t pid = -1;
    int serverPort = 0;
    double clockStep = 0;  // --test-clock
    int clockMoves = 0;
};

// A peer of one of our servers in tests: a TCP connection and a UDP
// socket, from 127.0.0.1 or from another loopback address (127.x.y.z: the
// server sees another host).  The servers' test clients build on it.
class ServerTestPeer {
public:
    ServerTestPeer() = default;
    ~ServerTestPeer() { close(); }
    ServerTestPeer(const ServerTestPeer&) = delete;
    ServerTestPeer& operator=(const ServerTestPeer&) = delete;

    // Connects to 127.0.0.1:port; the UDP socket is bound to the same
    // local address (and udpLocalPort, 0 for any).
    bool connectFrom(int port, const std::string& from, int udpLocalPort = 0) {
        serverPort = port;
        tcp = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local = loopback(0);
        if (!from.empty()) inet_pton(AF_INET, from.c_str(), &local.sin_addr);
        if (!from.empty() && bind(tcp, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) return false;
        sockaddr_in a = loopback(port);
        if (::connect(tcp, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) return false;
        udp = socket(AF_INET, SOCK_DGRAM, 0);
        local.sin_port = htons((uint16_t)udpLocalPort);
        bind(udp, reinterpret_cast<sockaddr*>(&local), sizeof(local));
        return true;
    }
    void close() {
        if (tcp >= 0) ::close(tcp);
        if (udp >= 0) ::close(udp);
        tcp = udp = -1;
    }
    void sendRaw(const std::string& bytes) {
        size_t at = 0;
        while (at < bytes.size()) {
            ssize_t n = ::send(tcp, bytes.data() + at, bytes.size() - at, MSG_NOSIGNAL);
            if (n <= 0) return;
            at += (size_t)n;
        }
    }
    void udpSend(const std::string& datagram) {
        sockaddr_in a = loopback(serverPort);
        sendto(udp, datagram.data(), datagram.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof(a));
    }

    int tcp = -1;
    int udp = -1;
    int serverPort = 0;

protected:
    static sockaddr_in loopback(int port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons((uint16_t)port);
        return a;
    }
};

#endif
