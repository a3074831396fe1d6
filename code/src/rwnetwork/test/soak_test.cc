// The soak: a registered user's Rollway session drives the yard online for
// a long while (headless engine shell, the real 10 ms timer) among 20
// scripted guests of the simulation server, who move all the time, chat,
// and now and then leave and come back.  The session must end by itself
// with status 0, its memory must stay level once it has settled, its log
// must be closed and well-formed, and its profile saved.
//
// HX_SOAK_SECONDS sets how long the session drives (default 20: a short
// soak in every test run; the long run of docs/sanitizers.md is 300).

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "hxnbundle.h"
#include "hxnsimpacket.h"
#include "serverpeers.h"
#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// How long a guest waits for the server's answer at most.
int answerMs() { return ntest::ceilingMs(3); }

// One scripted guest: logged in, in the yard, driving a circle of its own.
struct Guest {
    std::unique_ptr<SimTestClient> client;
    std::string name;
    float cx = 0, cz = 0, radius = 4, phase = 0;
    int posesSeen = 0;  // packets of chairs that are not guests' (the session's)
    bool in = false;

    bool enter(int port) {
        client = std::make_unique<SimTestClient>();
        if (!client->connect(port)) return false;
        if (client->login(name, "pw-" + name) <= 0) return false;
        static const char* const colours[] = {"Red", "Orange", "Yellow", "Green", "Blue", "Violet"};
        std::vector<std::string> r =
            client->request({"JOINVARS", "yard", "chair", colours[client->id % 6], "female", "-0.75"}, answerMs());
        if (r.size() < 2 || r[1] != "0") return false;
        client->announce(answerMs());  // the bind and the hello
        if (client->request({"POSITIONS"}, answerMs()).size() < 2) return false;
        if (client->request({"JOIN"}, answerMs()) != std::vector<std::string>{"JOIN", "0"}) return false;
        in = true;
        return true;
    }
    void leave() {
        if (!in) return;
        client->request({"LEAVE"}, answerMs());
        client->request({"LOGOUT"}, answerMs());
        client->close();
        in = false;
    }
    // One step of its drive at time t, and what came in meanwhile.
    void step(double t, const std::set<int>& guestIds) {
        if (!in) return;
        const float a = phase + (float)t * 0.8f;
        client->udpSend(simPose(client->id, cx + radius * std::cos(a), cz + radius * std::sin(a), -std::sin(a),
                             std::cos(a)));
        for (const std::string& b : client->udpDrain(0)) {
            const int n = hxnBundle::count(b.data(), (int)b.size());
            for (int i = 0; i < n; ++i) {
                int at, size;
                if (!hxnBundle::locate(b.data(), (int)b.size(), i, at, size)) break;
                hxnSimPacket p(b.data() + at, size);
                if (p.isValid() && p.hasPose() && !guestIds.count(p.getId())) ++posesSeen;
            }
        }
        // Control lines that came on their own (joins, leaves, chat).
        while (!client->readLine(0).empty()) {
        }
    }
};

std::map<std::string, std::string> readReport(const std::string& file) {
    std::map<std::string, std::string> r;
    std::istringstream in(ntest::readFile(file));
    std::string line;
    while (std::getline(in, line)) {
        size_t sp = line.find(' ');
        r[line.substr(0, sp)] = sp == std::string::npos ? "" : line.substr(sp + 1);
    }
    return r;
}

// A session log is one root element "data"; every other line is an element
// on one line ("<a>...</a>", "<a/>"), a tagged-text record ("<a>\t..."),
// text inside an element (the copy of the profile), or opens or closes an
// element, properly nested.  "" when well-formed, else what is wrong.
std::string checkLog(const std::string& text) {
    std::vector<std::string> open;
    std::istringstream in(text);
    std::string line;
    int n = 0;
    bool rootSeen = false;
    while (std::getline(in, line)) {
        ++n;
        const std::string where = "line " + std::to_string(n) + ": ";
        size_t b = line.find_first_not_of(' ');
        if (b == std::string::npos) continue;
        std::string l = line.substr(b);
        if (open.empty() && rootSeen) return where + "after the root element: " + line;
        if (l[0] != '<') {
            // Text inside an element (the profile's lines in <profile>).
            if (open.empty()) return where + "text outside the root element: " + line;
            continue;
        }
        if (l[1] == '/') {
            std::string name = l.substr(2, l.find('>') - 2);
            if (open.empty() || open.back() != name) return where + "closes " + name + " which is not open";
            open.pop_back();
            continue;
        }
        size_t end = l.find_first_of(" >/\t");
        if (end == std::string::npos) return where + "an unfinished tag: " + line;
        std::string name = l.substr(1, end - 1);
        size_t gt = l.find('>');
        if (gt == std::string::npos) return where + "an unfinished tag: " + line;
        const bool selfClosed = l[gt - 1] == '/';
        const bool closedHere = l.size() >= name.size() + 3 && l.compare(l.size() - name.size() - 3, std::string::npos,
                                                                         "</" + name + ">") == 0;
        const bool record = gt + 1 < l.size() && l[gt + 1] == '\t';
        if (!rootSeen) {
            if (name != "data") return where + "the root element is " + name + ", not data";
            rootSeen = true;
        }
        if (!selfClosed && !closedHere && !record) open.push_back(name);
    }
    if (!rootSeen) return "no root element";
    if (!open.empty()) return "not closed: " + open.back();
    return "";
}

TEST(Soak, TwentyGuestsAndASessionDriveForLongWithoutLeaksOrLostLogs) {
    const char* env = getenv("HX_SOAK_SECONDS");
    const int seconds = env && atoi(env) > 0 ? atoi(env) : 20;
    const int kGuests = 20;

    // Every guest makes its account from this one host: more than the
    // server's default allows in an hour.
    SimServerProcess server{{"--create-limit", "100"}};
    ASSERT_TRUE(server.start()) << server.log();
    ntest::TempDir home("soak");
    fs::create_directories(home.path / "data");
    fs::create_directories(home.path / "users" / "soak");
    const std::string report = home.file("report");

    // The guests come first, spread over the yard.
    std::vector<Guest> guests(kGuests);
    for (int i = 0; i < kGuests; ++i) {
        Guest& g = guests[i];
        g.name = "guest" + std::to_string(i + 1);
        g.cx = -20.0f + 10.0f * (float)(i % 5);
        g.cz = -15.0f + 10.0f * (float)(i / 5);
        g.phase = (float)i;
        ASSERT_TRUE(g.enter(server.port())) << g.name << "\n" << server.log();
    }

    // The session under test.
    const std::string hxsh = std::string(getenv("HX_STAGE_BIN")) + "/hxsh";
    const std::string script = std::string(getenv("HX_SOURCE_DIR")) + "/code/src/rwnetwork/test/soak_session.tcl";
    pid_t pid = -1;
    // It drives that long, and on until it has drawn two frames a second
    // and seen all guests but one at once (a slow machine drives longer).
    const double timeout = seconds + ntest::ceiling(120);
    ASSERT_EQ(ntest::runProcess({hxsh, script, "-server", server.address(), "-user", "soak", "-password", "pw-soak",
                                 "-home", home.str(), "-seconds", std::to_string(seconds), "-report", report,
                                 "-frames", std::to_string(seconds * 2 + 1), "-guests", std::to_string(kGuests - 1),
                                 "-timeout", std::to_string(timeout)},
                                {{"HX_GFX", "null"}}, "", &pid),
              0);

    // Drive the guests while the session runs: a pose each every 100 ms,
    // a chat line now and then, one guest leaving and coming back every
    // few seconds; the session's memory once a second.
    std::vector<long> rss;
    const auto start = Clock::now();
    auto lastSample = start;
    int status = -1;
    bool ended = false;
    int churn = 0;
    for (int tick = 0; !ended; ++tick) {
        const double t = std::chrono::duration<double>(Clock::now() - start).count();
        if (t > timeout + ntest::ceiling(30)) break;
        std::set<int> guestIds;
        for (const Guest& g : guests)
            if (g.in) guestIds.insert(g.client->id);
        for (Guest& g : guests) g.step(t, guestIds);
        if (tick % 30 == 0) guests[tick / 30 % kGuests].client->request({"CHAT", "lap " + std::to_string(tick)}, answerMs());
        if (tick % 50 == 25 && t < seconds - 5) {
            Guest& g = guests[churn++ % kGuests];
            g.leave();
            EXPECT_TRUE(g.enter(server.port())) << g.name << " could not come back\n" << server.log();
        }
        if (Clock::now() - lastSample >= std::chrono::seconds(1)) {
            lastSample = Clock::now();
            long kib = ntest::rssKiB(pid);
            if (kib > 0) rss.push_back(kib);
        }
        int st;
        if (waitpid(pid, &st, WNOHANG) == pid) {
            ended = true;
            status = st;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        FAIL() << "the session did not end";
    }
    for (Guest& g : guests) g.leave();

    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "the session ended with status " << status << "\n" << ntest::readFile(report);
    std::map<std::string, std::string> r = readReport(report);
    EXPECT_EQ(r["leave"], "0");
    EXPECT_EQ(r["end"], "") << "not saved: " << r["end"];
    EXPECT_GE(std::atoi(r["guests"].c_str()), kGuests - 1) << "the session saw too few guests";
    EXPECT_GT(std::atoi(r["frames"].c_str()), seconds * 2) << "the session drew too few frames";
    EXPECT_GT(std::atoi(r["id"].c_str()), 0);
    // Every guest saw the session's chair.
    for (const Guest& g : guests) EXPECT_GT(g.posesSeen, 0) << g.name << " never saw the session's chair";

    // The log: one, closed and well-formed; the profile saved.
    int logs = 0;
    for (const auto& e : fs::directory_iterator(home.path / "data")) {
        const std::string name = e.path().filename().string();
        if (name.rfind("rollway_soak_", 0) == 0 && e.path().extension() == ".xml") {
            ++logs;
            const std::string text = ntest::readFile(e.path().string());
            EXPECT_EQ(checkLog(text), "") << name;
            EXPECT_NE(text.find("</data>"), std::string::npos) << name << " is not closed";
        }
    }
    EXPECT_EQ(logs, 1);
    EXPECT_TRUE(fs::exists(home.path / "data" / "rollway_profile_soak.cfg"));

    // Memory: once settled (after the first quarter), the last quarter's
    // average may not exceed the second quarter's by more than 5 % or 8 MB.
    // Sanitizer builds keep freed memory in quarantine and are left out;
    // LeakSanitizer watches them at exit instead.
    ASSERT_GE(rss.size(), 4u);
    const size_t q = rss.size() / 4;
    auto avg = [&](size_t from, size_t to) {
        double s = 0;
        for (size_t i = from; i < to; ++i) s += (double)rss[i];
        return s / (double)(to - from);
    };
    const double settled = avg(q, 2 * q), last = avg(3 * q, rss.size());
    if (!ntest::kSanitized) {
        EXPECT_LE(last, settled * 1.05 + 8192.0)
            << "the session's memory grew from " << settled << " KiB to " << last << " KiB";
    }
    printf("soak: %d s, session memory %ld KiB after 1 s, on average %.0f KiB in the second quarter and %.0f KiB "
           "in the last, %ld KiB at the end (%zu samples)\n",
           seconds, rss.front(), settled, last, rss.back(), rss.size());
    printf("soak: memory every 10 s (KiB):");
    for (size_t i = 0; i < rss.size(); i += 10) printf(" %ld", rss[i]);
    printf("\n");
}

}  // namespace
