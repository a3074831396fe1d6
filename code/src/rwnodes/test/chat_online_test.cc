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
    ntest::writeFile(tmp.file("run.tcl"), onlineYard("anna", "pw-anna-12", "text ceiling") + R"(
# The answer: the chat hears it from the network procedures.
trace add execution net::chat leave {apply {{cmd args} {if {[lindex $cmd 1] eq "newtextchat"} {set ::heard 1}}}}
# Each step waits for what the one before it did: the join (which the
# session sends once the chair is placed) answered, the chat's edit box
# given the keyboard, the text in it.
set phase 0
proc beat {t} {
    set in /sys/servers/input
    set edit /usr/share/gui/editwindow/edit/widget
    switch $::phase {
        0 { if {[joined]} {$in.keydown return; set ::phase 1} }
        1 { $in.keyup return; set ::phase 2 }
        2 { if {[/sys/servers/gui.getcurrentfocuswidget] eq $edit} {$in.typetext $::text; set ::phase 3} }
        3 { if {[$edit.gettext] eq $::text} {$in.keydown return; set ::phase 4} }
        4 { $in.keyup return; set ::phase 5 }
        5 { if {[info exists ::heard]} {/observer.stop} }
    }
    if {$t > $::ceiling} {puts TIMEOUT; /observer.stop}
}
)" + runYardAndLeave());
    const std::string log = tmp.file("log.txt");
    const pid_t pid = startWorld(tmp.file("run.tcl"), {server.address(), typed, std::to_string(ntest::ceiling(60))}, log);
    ASSERT_GT(pid, 0);

    // Anna's line, exactly as typed.
    std::vector<std::string> line = bob.waitPush("TEXTCHAT", ntest::ceilingMs(60));
    ASSERT_EQ(line.size(), 3u) << ntest::readFile(log);
    EXPECT_EQ(line[2], typed);
    EXPECT_EQ(bob.request({"CHAT", "hello anna"})[1], "0");

    const int status = ntest::waitForExit(pid, ntest::ceilingMs(90));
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
