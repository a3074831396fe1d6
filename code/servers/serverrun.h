#ifndef SERVER_RUN_H
#define SERVER_RUN_H
// How our servers' programs serve: open the server (its sockets and
// accounts), then serve until SIGTERM or SIGINT stops it.  The exit code:
// 0, or 1 when it could not open (the reason on standard error, after the
// program's name).

#include <signal.h>

#include <cstdio>
#include <cstring>
#include <string>

template <class Server>
class serverRun {
public:
    static int run(Server& server, const char* name) {
        signal(SIGPIPE, SIG_IGN);
        std::string why;
        if (!server.open(why)) {
            fprintf(stderr, "%s: %s\n", name, why.c_str());
            return 1;
        }
        running = &server;
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = onSignal;
        sigaction(SIGTERM, &sa, nullptr);
        sigaction(SIGINT, &sa, nullptr);
        server.run();
        running = nullptr;
        return 0;
    }

private:
    // stop() is safe in a signal handler.
    static void onSignal(int) {
        if (running) running->stop();
    }
    static inline Server* running = nullptr;
};

#endif
