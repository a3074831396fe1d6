#ifndef FTP_TEST_SERVER_H
#define FTP_TEST_SERVER_H
// A real FTP server on 127.0.0.1 for tests: ftpserver.py under
// /usr/bin/python3 (pyftpdlib), on a free port, stopped by its own pid.
//
//   FtpTestServer srv;                 // root folder in a fresh temp dir
//   ASSERT_TRUE(srv.Start());
//   ... connect to 127.0.0.1:srv.Port() as FtpTestServer::kUser ...
//   srv.Events()                       // "CONNECT", "CMD STOR a.gpg", ...
// The user "reader" with the same password may only read.

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "test/ntestsupport.h"

class FtpTestServer {
public:
    static constexpr const char* kUser = "datasink";
    static constexpr const char* kPassword = "Zq7!kx2R";

    FtpTestServer() {
        char tmpl[] = "/tmp/hxftp_XXXXXX";
        const char* d = mkdtemp(tmpl);
        dir = d ? d : "/tmp";
        root = dir + "/root";
        std::filesystem::create_directories(root);
    }
    ~FtpTestServer() {
        Stop();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    bool Start() {
        std::string script = std::string(HX_FTP_TEST_DIR) + "/ftpserver.py";
        std::string portFile = dir + "/port";
        std::string eventFile = dir + "/events";
        pid = fork();
        if (pid == 0) {
            // The server's own messages go to a file beside its events.
            int out = open((dir + "/server.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (out >= 0) {
                dup2(out, 1);
                dup2(out, 2);
                close(out);
            }
            execl("/usr/bin/python3", "python3", script.c_str(), root.c_str(), portFile.c_str(), eventFile.c_str(),
                  kUser, kPassword, (char*)nullptr);
            _exit(127);
        }
        if (pid < 0) return false;
        bool ended = false;
        const bool listening = ntest::waitUntil(
            [&] {
                std::ifstream f(portFile);
                if (f >> port && port > 0) return true;
                int status;
                ended = waitpid(pid, &status, WNOHANG) == pid;
                return ended;
            },
            ntest::ceiling(20));
        if (ended) pid = -1;
        return listening && !ended;
    }

    void Stop() {
        if (pid > 0) {
            kill(pid, SIGTERM);
            int status;
            waitpid(pid, &status, 0);
            pid = -1;
        }
    }

    int Port() const { return port; }
    const std::string& Root() const { return root; }

    std::vector<std::string> Events() const {
        std::vector<std::string> out;
        std::ifstream f(dir + "/events");
        std::string line;
        while (std::getline(f, line)) out.push_back(line);
        return out;
    }
    void ClearEvents() { std::ofstream(dir + "/events", std::ios::trunc); }
    int Connections() const {
        int n = 0;
        for (auto& e : Events()) n += e == "CONNECT";
        return n;
    }

    // A port on 127.0.0.1 where nothing listens.
    static int ClosedPort() { return ntest::freeLoopbackPort(); }

private:
    std::string dir;
    std::string root;
    pid_t pid = -1;
    int port = 0;
};

#endif
