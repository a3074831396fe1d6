#ifndef RWNODES_CHATFLOOD_H
#define RWNODES_CHATFLOOD_H
// A hostile participant floods a world's chat through the real simulation
// server: a hundred lines of 990 characters (and an account with a huge
// name, which the server refuses) go to a real Rollway world of the engine
// shell, which shows, speaks and keeps each line cut to its length.  The
// honest user's memory stays level (the lines and their speech cost what
// the ten lines shown and thirty seconds of speech cost), the server's too,
// and the honest user keeps being served.  The world runs headless or in a
// real window (the glyphs of the lines shown drawn by OpenGL).

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "onlineworld.h"
#include "test/ntestsupport.h"

namespace chatflood {


// The process's resident memory once it has stopped growing: two samples
// three seconds apart within 256 KiB of each other (or the last sample
// when the ceiling passes first).  meanwhile runs between the samples.
inline long settledKiB(pid_t pid, int ms, const std::function<void()>& meanwhile) {
    long last = ntest::rssKiB(pid);
    for (int waited = 0; waited < ms; waited += 3000) {
        usleep(3000 * 1000);
        meanwhile();
        const long now = ntest::rssKiB(pid);
        if (now - last < 256) return now;
        last = now;
    }
    return last;
}

// Waits until the file holds the text, up to a ceiling (seconds); the
// client says it is there every few seconds meanwhile (the server ends a
// silent session, and a slow world may take longer than that).
inline bool waitForText(const std::string& file, const std::string& text, double seconds, SimTestClient& keepAlive) {
    auto said = std::chrono::steady_clock::now();
    return ntest::waitUntil(
        [&] {
            if (std::chrono::steady_clock::now() - said > std::chrono::seconds(5)) {
                keepAlive.sendLine({"PING"});
                said = std::chrono::steady_clock::now();
            }
            return ntest::readFile(file).find(text) != std::string::npos;
        },
        seconds);
}

// eve, a bare client first in the yard, and anna's Rollway world of the
// engine shell (headless, or drawn in a real window of the display that
// DISPLAY names) at a simulation server started with the arguments.  The
// world's log says READY once eve is known and its join is answered;
// "DRAWN n" once eve's first n lines have been drawn in a frame (they are
// heard before the heartbeat, and the frame follows it); "DONE n" once a
// multiple of 100 lines has been heard and spoken; "SHOWN k", the lines
// shown, when eve says "bye", and it ends.
class ChatWorld {
public:
    explicit ChatWorld(std::vector<std::string> serverArguments = {}) : server(std::move(serverArguments)) {}
    ~ChatWorld() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            ntest::waitForExit(pid, ntest::ceilingMs(30));
        }
    }

    // Starts the server (with before, a step of the caller's, once it
    // listens), eve and the world, and waits for READY.
    void start(bool window, const std::function<void()>& before = [] {}) {
        ASSERT_TRUE(server.start());
        before();
        ASSERT_TRUE(eve.connect(server.port()));
        eveId = joinYard(eve, "eve", "pw-eve-1234", "Violet");
        ASSERT_GT(eveId, 0);
        ntest::writeFile(tmp.file("run.tcl"), onlineYard("anna", "pw-anna-1234", "eve") + R"(
set ::heard 0
set ::done 0
set ::seen 0
set ::drawn 0
trace add execution net::chat leave {apply {{cmd args} {
    if {[lindex $cmd 1] ne "newtextchat"} return
    incr ::heard
    if {[lindex $cmd 3] eq "bye"} {set ::bye 1}
}}}
proc speaking {} {expr {[exists /sys/servers/speech] && [/sys/servers/speech.isspeaking]}}
set phase 0
proc beat {t} {
    switch $::phase {
        0 { # Ready once eve is known and this session's join is answered:
            # lines said before that go to the world's members only.
            if {[/sys/network.getguestname $::eve] eq "eve" && [joined]} {puts READY; set ::phase 1} }
        1 { # The lines seen at the last heartbeat were drawn in the frame after it.
            if {$::seen > $::drawn} {
                puts "DRAWN $::seen"
                set ::drawn $::seen
            }
            set ::seen $::heard
            if {$::heard % 100 == 0 && $::heard > $::done && ![speaking]} {
                puts "DONE $::heard"
                set ::done $::heard
            }
            if {[info exists ::bye]} {
                puts "SHOWN [llength [lsearch -all [/usr/share/gui/msgwindow.getchildren] *message*]]"
                /observer.stop
            } }
    }
    if {$t > 600} {puts TIMEOUT; /observer.stop}
}
)" + runYardAndLeave());
        {
            SimTestClient maker;
            ASSERT_TRUE(maker.connect(server.port()));
            ASSERT_EQ(maker.request({"CREATE", "anna", "pw-anna-1234"})[1], "0");
        }
        log = tmp.file("log.txt");
        // A real window: OpenGL through the X display.
        std::optional<ntest::ScopedEnv> gfx, windowed, driver;
        if (window) {
            gfx.emplace("HX_GFX", nullptr);
            windowed.emplace("HX_WINDOWED", "1");
            driver.emplace("SDL_VIDEODRIVER", "x11");
        }
        // Under AddressSanitizer what the world frees waits in a quarantine
        // of 256 MiB: kept small, so that its resident memory is what it
        // holds.
        const char* was = getenv("ASAN_OPTIONS");
        ntest::ScopedEnv quarantine("ASAN_OPTIONS", (was && *was ? std::string(was) + ":" : std::string()) +
                                                        "quarantine_size_mb=4");
        pid = startWorld(tmp.file("run.tcl"), {server.address(), std::to_string(eveId)}, log);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(waitForText(log, "READY\n", ntest::ceiling(60), eve)) << ntest::readFile(log);
    }

    // The world's resident memory once it has settled (eve keeps her
    // session meanwhile: the server ends a silent one).
    long settled(int ms) {
        return settledKiB(pid, ms, [&] { eve.sendLine({"PING"}); });
    }

    // eve says "bye"; the world ends as usual; its log.
    std::string end() {
        eve.sendLine({"CHAT", "bye"});
        const int status = ntest::waitForExit(pid, ntest::ceilingMs(60));
        if (status == -1) kill(pid, SIGKILL);
        pid = 0;
        const std::string out = ntest::readFile(log);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
        EXPECT_EQ(out.find("TIMEOUT"), std::string::npos) << out;
        return out;
    }

    SimServerProcess server;
    SimTestClient eve;
    int eveId = 0;
    ntest::TempDir tmp{"chatworld"};
    std::string log;
    pid_t pid = 0;
};

// A line of 990 characters (the server passes it on cut to 255).
inline std::string longLine() {
    std::string line;
    while (line.size() < 990) line += "Lorem ipsum dolor sit amet, consectetur adipiscing elit. ";
    line.resize(990);
    return line;
}

// The flood into a world; window: drawn in a real window.
inline void floodAndMeasure(bool window) {
    // The lines come as a flood, all at once: the server's allowance of
    // lines a second (which would pass them on ten a second) is raised.
    ChatWorld world({"--line-rate", "1000"});
    SimTestClient& eve = world.eve;
    ASSERT_NO_FATAL_FAILURE(world.start(window, [&] {
        // A name of 100,000 characters makes no account (the server
        // refuses it, or closes a connection that sends such a line before
        // it logs in).
        SimTestClient mallory;
        ASSERT_TRUE(mallory.connect(world.server.port()));
        const std::vector<std::string> r = mallory.request({"CREATE", std::string(100000, 'e'), "pw-eve-1234"});
        EXPECT_TRUE(r.empty() || (r.size() >= 2 && r[1] == "1"));
    }));
    const pid_t pid = world.pid;
    // A world's memory grows for its first seconds (its sounds, its
    // scene): the flood starts once that has settled (memory is not
    // measured under the sanitizers, see below).
    const long clientBefore = ntest::kSanitized ? ntest::rssKiB(pid) : world.settled(ntest::ceilingMs(120));
    const long serverBefore = ntest::rssKiB(world.server.getPid());

    const std::string line = longLine();
    // Two floods: the first costs what ten lines shown and the speech that
    // may wait cost, the second nothing more.
    long clientAfter[2] = {0, 0}, serverAfter[2] = {0, 0};
    for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < 100; ++i) eve.sendLine({"CHAT", line});
        for (int i = 0; i < 100; ++i) ASSERT_EQ(eve.answer("CHAT", ntest::ceilingMs(30)).at(1), "0") << i;
        const std::string done = "DONE " + std::to_string(100 * (round + 1)) + "\n";
        ASSERT_TRUE(waitForText(world.log, done, ntest::ceiling(120), eve)) << ntest::readFile(world.log);
        // Once the lines have been drawn (in a window, frame after frame
        // while the message window shows them).
        clientAfter[round] = ntest::kSanitized ? ntest::rssKiB(pid) : world.settled(ntest::ceilingMs(60));
        serverAfter[round] = ntest::rssKiB(world.server.getPid());
    }

    // Still served: the last line reaches the world and it ends as usual.
    const std::string out = world.end();
    // Ten lines shown; each line kept cut to its length.
    EXPECT_NE(out.find("SHOWN 10\n"), std::string::npos) << out;
    EXPECT_NE(out.find("rwChat::newTextChat() - " + std::to_string(world.eveId) + ", " + line.substr(0, 255) + "\n"),
              std::string::npos)
        << out.substr(0, 4000);

    printf("chat flood (%s): the receiving client's memory %ld KiB before, %ld KiB after 100 lines of 990 characters "
           "(%+ld KiB), %ld KiB after 100 more (%+ld KiB); the server's %ld, %ld and %ld KiB\n",
           window ? "in a window" : "headless", clientBefore, clientAfter[0], clientAfter[0] - clientBefore, clientAfter[1], clientAfter[1] - clientAfter[0],
           serverBefore, serverAfter[0], serverAfter[1]);
    // Sanitizer builds keep freed memory in quarantine: LeakSanitizer
    // watches them instead.
    if (!ntest::kSanitized) {
        EXPECT_LT(clientAfter[0] - clientBefore, 20 * 1024) << "the client's memory grew";
        EXPECT_LT(clientAfter[1] - clientAfter[0], 4 * 1024) << "the client's memory grows with every line";
        EXPECT_LT(serverAfter[1] - serverBefore, 8 * 1024) << "the server's memory grew";
    }
    EXPECT_EQ(world.server.stop(), 0);
}

}  // namespace chatflood

#endif
