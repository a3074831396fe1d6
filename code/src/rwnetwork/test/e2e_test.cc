// Two users drive the yard together: the simulation server and two
// headless engine-shell worlds, each its own process, on 127.0.0.1.

#include <signal.h>
#include <sys/wait.h>

#include <cmath>
#include <map>
#include <set>
#include <sstream>

#include "simserverfixture.h"
#include "test/ntestsupport.h"

namespace {

struct Report {
    int id = 0;
    struct Guest {
        std::string name;
        double x0, z0, x1, z1;
        int frames;
    };
    std::map<int, Guest> guests;
    int behindId = 0;  // the guest seen placed behind, and where
    double behindX = 0, behindZ = 0;
    int maxcol = -1;
    std::set<int> cols;  // every collision code seen
    std::string ended;  // the role's event, or "timeout"
    std::string leave;
};

Report readReport(const std::string& file) {
    Report r;
    std::istringstream in(ntest::readFile(file));
    std::string key;
    while (in >> key) {
        if (key == "id") {
            in >> r.id;
        } else if (key == "guest") {
            int id;
            Report::Guest g;
            in >> id >> g.name >> g.x0 >> g.z0 >> g.x1 >> g.z1 >> g.frames;
            r.guests[id] = g;
        } else if (key == "behind") {
            in >> r.behindId >> r.behindX >> r.behindZ;
        } else if (key == "maxcol") {
            in >> r.maxcol;
        } else if (key == "cols") {
            std::string rest;
            std::getline(in, rest);
            std::istringstream codes(rest);
            for (int c; codes >> c;) r.cols.insert(c);
        } else if (key == "ended") {
            std::getline(in, r.ended);
            r.ended.erase(0, r.ended.find_first_not_of(' '));
        } else if (key == "leave") {
            std::getline(in, r.leave);
            r.leave.erase(0, r.leave.find_first_not_of(' '));
        }
    }
    return r;
}

// Each role ends on its own event; the timeout only ends one whose event
// never comes (the test then fails on the report, not on the clock).
double roleTimeout() { return ntest::ceiling(60); }
int processTimeoutMs() { return ntest::ceilingMs(100); }

pid_t startClient(const SimServerProcess& server, const std::string& user, const std::string& role,
                  const std::string& report, const std::string& colour) {
    const std::string hxsh = std::string(getenv("HX_STAGE_BIN")) + "/hxsh";
    const std::string script = std::string(getenv("HX_SOURCE_DIR")) + "/code/src/rwnetwork/test/e2e_client.tcl";
    pid_t pid = -1;
    ntest::runProcess({hxsh, script, "-server", server.address(), "-user", user, "-password", "pw-" + user, "-role",
                       role, "-timeout", std::to_string(roleTimeout()), "-report", report, "-colour", colour},
                      {{"HX_GFX", "null"}}, "", &pid);
    return pid;
}

// Runs a Tcl script in the engine shell with these arguments until it
// ends; what it printed (standard output and error), its exit code in
// status.
std::string runScript(const std::string& script, const std::vector<std::string>& args, int& status) {
    const std::string log = script + ".log";
    std::vector<std::string> argv = {"/bin/sh", "-c", "log=$1; shift; exec \"$@\" > \"$log\" 2>&1", "sh", log,
                                     std::string(getenv("HX_STAGE_BIN")) + "/hxsh", script};
    argv.insert(argv.end(), args.begin(), args.end());
    pid_t pid = -1;
    status = ntest::runProcess(argv, {{"HX_GFX", "null"}}, "", &pid);
    if (status == 0) status = ntest::finishProcess(pid, ntest::ceilingMs(60));
    return ntest::readFile(log);
}

// A stand-in for the server in a script that tests net:: against it: it
// listens on 127.0.0.1, port $standin, and hands each line's fields with
// the channel to the script's proc "heard".  A channel's name may be
// taken again by a later connection once it is closed: standin_conn($ch)
// numbers the connection it now stands for.
const std::string kStandIn = R"(
set srv [socket -server standin_accept -myaddr 127.0.0.1 0]
set standin [lindex [fconfigure $srv -sockname] 2]
set standin_conns 0
proc standin_accept {ch addr port} {
    set ::standin_conn($ch) [incr ::standin_conns]
    fconfigure $ch -blocking 0 -buffering line -translation lf
    fileevent $ch readable [list standin_read $ch]
}
proc standin_read {ch} {
    if {[gets $ch line] < 0} {
        if {[eof $ch]} {close $ch}
        return
    }
    heard $ch [split $line \t]
}
)";

TEST(TwoUsers, DriveTheYardSeeEachOtherCollideAndLeave) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    ntest::TempDir dir("e2e");
    const std::string stillReport = dir.file("anna.txt"), moverReport = dir.file("bob.txt");

    // anna is placed first and stands still; bob comes, finds her and
    // rolls into her from behind.
    pid_t still = startClient(server, "anna", "still", stillReport, "Blue");
    ASSERT_GT(still, 0);
    ASSERT_TRUE(server.waitForLog("anna joined yard", ntest::ceiling(20))) << server.log();
    pid_t mover = startClient(server, "bob", "mover", moverReport, "Green");
    ASSERT_GT(mover, 0);
    EXPECT_EQ(ntest::finishProcess(mover, processTimeoutMs()), 0);
    EXPECT_EQ(ntest::finishProcess(still, processTimeoutMs()), 0);

    const Report a = readReport(stillReport), b = readReport(moverReport);
    // bob ended on his front hit after anna had felt hers; anna once bob
    // had left.
    EXPECT_EQ(b.ended, "bumped") << ntest::readFile(moverReport) << server.log();
    EXPECT_EQ(a.ended, "other left") << ntest::readFile(stillReport) << ntest::readFile(moverReport) << server.log();
    ASSERT_GT(a.id, 0) << ntest::readFile(stillReport);
    ASSERT_GT(b.id, 0) << ntest::readFile(moverReport);

    // Each saw the other, under the other's name.
    ASSERT_EQ(a.guests.count(b.id), 1u) << ntest::readFile(stillReport);
    ASSERT_EQ(b.guests.count(a.id), 1u) << ntest::readFile(moverReport);
    EXPECT_EQ(a.guests.at(b.id).name, "bob");
    EXPECT_EQ(b.guests.at(a.id).name, "anna");
    EXPECT_GT(a.guests.at(b.id).frames, 10);

    // anna saw bob move: from where he was placed behind her to right
    // behind her.
    const auto& seenBob = a.guests.at(b.id);
    ASSERT_EQ(a.behindId, b.id) << ntest::readFile(stillReport);
    const double rolled = std::hypot(seenBob.x1 - a.behindX, seenBob.z1 - a.behindZ);
    EXPECT_GT(rolled, 3.0) << ntest::readFile(stillReport);
    std::printf("anna saw bob roll %.2f ft, in %d frames\n", rolled, seenBob.frames);
    const auto& seenAnna = b.guests.at(a.id);
    EXPECT_LT(std::hypot(seenBob.x1 - seenAnna.x1, seenBob.z1 - seenAnna.z1), 6.0);

    // They bumped: bob hit anna with his front, anna was hit from behind
    // (or, when she was pushed around, at her side).
    // (anna may push bob around afterwards, so other codes may follow.)
    EXPECT_EQ(b.cols.count(2), 1u) << ntest::readFile(moverReport);
    EXPECT_GE(a.maxcol, 1) << ntest::readFile(stillReport) << ntest::readFile(moverReport);

    EXPECT_EQ(a.leave, "0");
    EXPECT_EQ(b.leave, "0");
    const std::string log = server.log();
    for (const char* line : {"anna left yard", "bob left yard", "anna logged out", "bob logged out"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST(TwoUsers, APortalTakesTheSessionToTheOtherWorld) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    ntest::TempDir dir("e2e");
    pid_t pid = startClient(server, "cleo", "portal", dir.file("cleo.txt"), "Violet");
    ASSERT_GT(pid, 0);
    EXPECT_EQ(ntest::finishProcess(pid, processTimeoutMs()), 0);
    EXPECT_EQ(readReport(dir.file("cleo.txt")).ended, "joined") << ntest::readFile(dir.file("cleo.txt"));
    const std::string log = server.log();
    const size_t joinedYard = log.find("cleo joined yard"), leftYard = log.find("cleo left yard"),
                 joinedHall = log.find("cleo joined hall"), leftHall = log.find("cleo left hall");
    ASSERT_NE(joinedHall, std::string::npos) << log;
    EXPECT_LT(joinedYard, leftYard) << log;
    EXPECT_LT(leftYard, joinedHall) << log;
    EXPECT_LT(joinedHall, leftHall) << log;
    EXPECT_EQ(readReport(dir.file("cleo.txt")).leave, "0");
}

// Two users say something at the same moment: bob's line reaches anna's
// connection before the server has answered anna's own line.  Anna's chat
// shows bob's line, and the answer to hers is taken as an answer, not as a
// line of someone else's.
TEST(TwoUsers, ALineHeardWhileTheOwnIsUnansweredReachesTheChat) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    SimTestClient bob;
    ASSERT_TRUE(bob.connect(server.port()));
    const int bobId = bob.login("bob", "pw-bob-12");
    ASSERT_GT(bobId, 0);
    ASSERT_EQ(bob.request({"JOINVARS", "yard", "chair", "Blue", "male"})[1], "0");
    ASSERT_EQ(bob.request({"JOIN"})[1], "0");

    ntest::TempDir dir("e2echat");
    const std::string flag = dir.file("bob-has-spoken");
    ntest::writeFile(dir.file("anna.tcl"), R"(
source [/sys/servers/file2.manglepath home:scripts/net.tcl]
lassign $argv host port flag ceiling
net::setctrladdress $host $port
net::connect
net::createuser anna pw-anna-12
puts "login [net::login anna pw-anna-12]"
net::setJoinVars yard chair Red male
puts "join [net::result [net::request [list JOIN]]]"
proc net::chat {cmd args} {
    puts [list heard $cmd {*}$args]
    if {$cmd eq "newtextchat"} {set ::bob 1}
}
puts ready
flush stdout
# Nothing is read from the connection until the own line has gone out.
set until [expr {[clock milliseconds] + $ceiling}]
while {![file exists $flag] && [clock milliseconds] < $until} {after 20}
puts "said [net::send_text_chat mine]"
# Until bob's line is heard and the own one answered.
set until [expr {[clock milliseconds] + $ceiling}]
while {("CHAT" in $net::unwaited || ![info exists ::bob]) && [clock milliseconds] < $until} {
    after 20 {set ::next 1}
    vwait ::next
}
exit 0
)");
    const std::string log = dir.file("log.txt");
    pid_t pid = -1;
    ASSERT_EQ(ntest::runProcess({"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" \"$3\" \"$4\" \"$5\" > \"$6\" 2>&1",
                                 std::string(getenv("HX_STAGE_BIN")) + "/hxsh", dir.file("anna.tcl"), "127.0.0.1",
                                 std::to_string(server.port()), flag, std::to_string(ntest::ceilingMs(30)), log},
                                {{"HX_GFX", "null"}}, "", &pid),
              0);
    ASSERT_TRUE(ntest::waitUntil([&] { return ntest::readFile(log).find("ready\n") != std::string::npos; },
                                  ntest::ceiling(60)))
        << ntest::readFile(log);
    // Answered: the server has sent bob's line to anna.
    ASSERT_EQ(bob.request({"CHAT", "hello anna"}), (std::vector<std::string>{"CHAT", "0"}));
    ntest::writeFile(flag, "");
    EXPECT_EQ(ntest::finishProcess(pid, ntest::ceilingMs(60)), 0);
    const std::string out = ntest::readFile(log);
    EXPECT_NE(out.find("login 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("said 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("heard newtextchat " + std::to_string(bobId) + " {hello anna}\n"), std::string::npos) << out;
    EXPECT_EQ(out.find("heard newtextchat 0"), std::string::npos) << out;
    EXPECT_EQ(out.find("failed"), std::string::npos) << out;
}

// A login given up (cancelled, or no answer in time) may still be answered
// later.  It must leave no session behind on the server: the next login,
// as the main program makes it (connecting again only when the connection
// is down), succeeds.  The server here answers a login after half a second.
TEST(NetProcedures, ALoginGivenUpLeavesNoSessionBehind) {
    ntest::TempDir dir("netlogin");
    ntest::writeFile(dir.file("login.tcl"), kStandIn + R"(
proc heard {ch fields} {
    if {[lindex $fields 0] eq "LOGIN"} {after 500 [list answer $ch $::standin_conn($ch)]}
}
# (Not to a later connection that took the gone one's channel name.)
proc answer {ch conn} {
    if {$::standin_conn($ch) != $conn} return
    catch {
        if {[info exists ::in($conn)]} {puts $ch "LOGIN\t4\talready logged in"} else {set ::in($conn) 1; puts $ch "LOGIN\t0\t5"}
    }
}
source [/sys/servers/file2.manglepath home:scripts/net.tcl]
net::setctrladdress 127.0.0.1 $standin
foreach how {cancel timeout} {
    net::disconnect
    net::connect
    set net::timeout 5000
    if {$how eq "cancel"} {after 100 {set net::ack_login 9}} else {set net::timeout 100}
    set first [net::login anna pw-anna-12]
    set net::timeout 5000
    # The late answer comes meanwhile.
    after 800 {set ::waited 1}
    vwait ::waited
    if {$net::state ne "connected"} {net::connect}
    puts "$how: $first then [net::login anna pw-anna-12]"
}
exit 0
)");
    int status = -1;
    const std::string out = runScript(dir.file("login.tcl"), {}, status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("cancel: 9 then 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("timeout: 1 then 0\n"), std::string::npos) << out;
}

// The server closes a connection that has not logged in for a while (20 s;
// also after a logout: the script moves the server's test clock on 30 s
// once it has logged out).  The next login connects again, both
// when the client has seen the close and when the connection goes while
// the login is under way (the stand-in server here drops the first
// connection when its login comes).
TEST(NetProcedures, ALoginAfterTheServerClosedAnIdleConnectionConnectsAgain) {
    SimServerProcess server({"--test-clock", "30"});
    ASSERT_TRUE(server.start());
    ntest::TempDir dir("netreconnect");
    ntest::writeFile(dir.file("login.tcl"), kStandIn + R"(
source [/sys/servers/file2.manglepath home:scripts/net.tcl]
lassign $argv port serverpid
net::setctrladdress 127.0.0.1 $port
net::connect
net::createuser anna pw-anna-12
puts "first [net::login anna pw-anna-12]"
puts "out [net::logout]"
exec kill -USR1 $serverpid
while {$net::state ne "offline"} {vwait net::state}
puts "again [net::login anna pw-anna-12]"

set ::dropped 0
proc heard {ch fields} {
    if {[lindex $fields 0] ne "LOGIN"} return
    if {!$::dropped} {
        set ::dropped 1
        close $ch
        return
    }
    puts $ch "LOGIN\t0\t7"
}
net::disconnect
net::setctrladdress 127.0.0.1 $standin
net::connect
puts "dropped [net::login bob pw-bob-12]"
exit 0
)");
    int status = -1;
    const std::string out = runScript(dir.file("login.tcl"), {std::to_string(server.port()), std::to_string(server.getPid())}, status);
    EXPECT_EQ(status, 0) << out << server.log();
    for (const char* line : {"first 0\n", "out 0\n", "again 0\n"}) EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_NE(out.find("dropped 0\n"), std::string::npos) << out;
}

// While logged in the client says "PING" now and then (net::keepalive ms,
// 20000), so that a user standing still, whose chair sends no pose, is not
// taken for a stopped client by the server; the answers are not pushes.
TEST(NetProcedures, ALoggedInClientSaysItIsThere) {
    ntest::TempDir dir("netping");
    ntest::writeFile(dir.file("ping.tcl"), kStandIn + R"(
set ::pings 0
proc heard {ch fields} {
    switch -- [lindex $fields 0] {
        LOGIN {puts $ch "LOGIN\t0\t3"}
        PING {
            puts $ch "PING\t0"
            if {[incr ::pings] == 3} {set ::done pinged}
        }
    }
}
source [/sys/servers/file2.manglepath home:scripts/net.tcl]
puts "every $net::keepalive"
set net::keepalive 50
net::setctrladdress 127.0.0.1 $standin
net::connect
puts "before [set ::pings]"
puts "login [net::login anna pw-anna-12]"
after 30000 {set ::done timeout}
vwait ::done
puts "then $::done"
exit 0
)");
    int status = -1;
    const std::string out = runScript(dir.file("ping.tcl"), {}, status);
    EXPECT_EQ(status, 0) << out;
    for (const char* line : {"every 20000\n", "before 0\n", "login 0\n", "then pinged\n"})
        EXPECT_NE(out.find(line), std::string::npos) << out;
    EXPECT_EQ(out.find("unknown line"), std::string::npos) << out;
}

}  // namespace
