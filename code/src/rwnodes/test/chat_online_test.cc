// Two users chat through the simulation server: anna in a world of the
// engine shell types a line into the chat (Return, the text, Return), bob,
// a bare client of the server's protocol, receives it word for word and
// answers, and anna's chat shows the answer under bob's name.

#include <gtest/gtest.h>

#include <string>

#include "onlineworld.h"
#include "test/ntestsupport.h"

namespace {

TEST(ChatOnline, ALineTypedInTheWorldReachesTheOtherUserAndTheAnswerComesBack) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    SimTestClient bob;
    ASSERT_TRUE(bob.connect(server.port()));
    const int bobId = joinYard(bob, "bob", "pw-bob-12");
    ASSERT_GT(bobId, 0);

    ntest::TempDir tmp("chatonline");
    const std::string typed = "hi bob [exec touch /tmp/hx-chat-online] {y} $z \\ \"q\"";
    ntest::writeFile(tmp.file("run.tcl"), onlineYard("anna", "pw-anna-12", "text") + R"(
# The answer: the chat hears it from the network procedures.
trace add execution net::chat leave {apply {{cmd args} {if {[lindex $cmd 1] eq "newtextchat"} {set ::heard 1}}}}
set phase 0
proc beat {t} {
    set in /sys/servers/input
    switch $::phase {
        0 { if {$t > 1.0} {$in.keydown return; set ::phase 1} }
        1 { $in.keyup return; set ::t1 $t; set ::phase 2 }
        2 { if {$t > $::t1 + 0.3} {$in.typetext $::text; set ::t1 $t; set ::phase 3} }
        3 { if {$t > $::t1 + 0.3} {$in.keydown return; set ::phase 4} }
        4 { $in.keyup return; set ::phase 5 }
        5 { if {[info exists ::heard]} {set ::t1 $t; set ::phase 6} }
        6 { if {$t > $::t1 + 0.3} {/observer.stop} }
    }
    if {$t > 60} {puts TIMEOUT; /observer.stop}
}
)" + runYardAndLeave());
    const std::string log = tmp.file("log.txt");
    const pid_t pid = startWorld(tmp.file("run.tcl"), {server.address(), typed}, log);
    ASSERT_GT(pid, 0);

    // Anna's line, exactly as typed.
    std::vector<std::string> line = bob.waitPush("TEXTCHAT", 60000);
    ASSERT_EQ(line.size(), 3u) << ntest::readFile(log);
    EXPECT_EQ(line[2], typed);
    EXPECT_EQ(bob.request({"CHAT", "hello anna"})[1], "0");

    const int status = ntest::waitForExit(pid, 90000);
    if (status == -1) kill(pid, SIGKILL);
    const std::string out = ntest::readFile(log);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.find("TIMEOUT"), std::string::npos) << out;
    EXPECT_NE(out.find("rwChat::newTextChat() - " + std::to_string(bobId) + ", hello anna\n"), std::string::npos)
        << out;
    EXPECT_NE(out.find("chat cmd net::send_text_chat"), std::string::npos) << out;
    EXPECT_FALSE(std::ifstream("/tmp/hx-chat-online").good());
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
