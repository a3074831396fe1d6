// End-to-end: the engine shell runs a world script that makes the render
// handler at "/observer" and starts it with the real 10 ms timer; a key
// pressed by the heartbeat reaches a mapped script through the tick and
// the input handler, which stops the loop, and "/observer.start" returns.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "test/ntestsupport.h"

namespace {

using ntest::readFile;

// The servers and the scene a render handler needs, headless.
const char* const kLoopServers = R"(
new nglserver /sys/servers/gfx
/sys/servers/gfx.opendisplay
new nscenegraph2 /sys/servers/sgraph2
new nconserver /sys/servers/console
new ninputserver /sys/servers/input
new hxinputhandler /sys/handlers/input
new n3dnode /usr/share/scene
)";

TEST(HxshLoop, WorldScriptRunsTheLoopUntilAMappedKeyStopsIt) {
    std::string home = ::testing::TempDir() + "hxsh_loop_" + std::to_string(getpid());
    ASSERT_EQ(system(("rm -rf " + home + " && mkdir -p " + home + "/data").c_str()), 0);
    std::string script = home + "/world.tcl";
    std::ofstream(script) << kLoopServers << R"(
new n3dnode /usr/share/scene/camera
/usr/share/scene/camera.txyz 0 1.7 6

/sys/servers/input.map keyb0:q.down "script:lappend ::stoppedInBeat \$::inBeat; /observer.stop"

new hxrenderhandler /observer
set ::beats 0
set ::times {}
set ::inBeat 0
set ::stoppedInBeat {}
proc beat {t} {
    set ::inBeat 1
    incr ::beats
    lappend ::times $t
    if {$::beats == 3} { /sys/servers/input.keydown q }
    if {$::beats > 3000} { set ::timedout 1; /observer.stop }
    set ::inBeat 0
}
/observer.setheartbeatfunc beat
/observer.start

set out [open [/sys/servers/file2.manglepath data:loop.txt] w]
puts $out "beats $::beats"
puts $out "frames [/sys/servers/gfx.getframecount]"
puts $out "timedout [info exists ::timedout]"
puts $out "display [/sys/servers/gfx.getcalls]"
puts $out "times $::times"
puts $out "stoppedInBeat $::stoppedInBeat"
close $out
exit 0
)";
    std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh --home " + home + " " + script + " > " + home +
                      "/out.txt 2>&1";
    int rc = system(cmd.c_str());
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0) << readFile(home + "/out.txt");
    std::string result = readFile(home + "/data/loop.txt");
    std::istringstream in(result);
    std::string line, word;
    int beats = 0, frames = 0, timedout = 1;
    std::getline(in, line);
    std::istringstream(line) >> word >> beats;
    std::getline(in, line);
    std::istringstream(line) >> word >> frames;
    std::getline(in, line);
    std::istringstream(line) >> word >> timedout;
    EXPECT_EQ(timedout, 0) << result;
    // The key's line runs once, from the tick, outside any heartbeat: in
    // the same pass of the loop when the tick came between the heartbeat
    // and the input lines, else in the next one. Either way no frame is
    // drawn after it.
    EXPECT_GE(beats, 3) << result;
    EXPECT_EQ(frames, beats - 1) << result;
    std::getline(in, line);
    EXPECT_NE(line.find("CloseDisplay"), std::string::npos) << "Start closes the display";
    // Heartbeat times: numbers with six decimals, never falling.
    std::getline(in, line);
    std::istringstream times(line.substr(6));
    double last = -1.0, t;
    int n = 0;
    std::string tok;
    while (times >> tok) {
        ASSERT_EQ(tok.size() - tok.find('.'), 7u) << tok;
        t = std::stod(tok);
        EXPECT_GE(t, last);
        last = t;
        ++n;
    }
    EXPECT_EQ(n, beats);
    std::getline(in, line);
    EXPECT_EQ(line, "stoppedInBeat 0") << result;
    std::string out = readFile(home + "/out.txt");
    EXPECT_NE(out.find("-- hxRenderHandler::Start   EndMainLoop"), std::string::npos) << out;
    (void)!system(("rm -rf " + home).c_str());
}

// "exit" in a heartbeat or in a key's script ends the loop, which closes
// the display as always; then the script that started the loop unwinds,
// and the first exit's status is the program's, whatever the script does
// on its way out.
TEST(HxshLoop, ExitInsideTheLoopEndsTheScriptWithItsStatus) {
    struct Case {
        const char* what;
        const char* setup;   // before the loop starts
        const char* start;   // how the script starts it
        int status;
    };
    const Case cases[] = {
        {"exit in the heartbeat", "proc beat {t} {incr ::beats; if {$::beats == 2} {exit 3}}", "/observer.start", 3},
        {"exit in a key's script",
         "/sys/servers/input.map keyb0:q.down {script:exit 4}\n"
         "proc beat {t} {incr ::beats; if {$::beats == 2} {/sys/servers/input.keydown q}}",
         "/observer.start", 4},
        {"a later exit does not replace the first", "proc beat {t} {incr ::beats; if {$::beats == 2} {exit 5}}",
         "catch {/observer.start}; exit 0", 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ntest::TempDir home("hxsh_exit");
        std::filesystem::create_directories(home.path / "data");
        const std::string script = home.file("world.tcl");
        ntest::writeFile(script, std::string(kLoopServers) + R"(
new hxrenderhandler /observer
set ::beats 0
)" + c.setup + R"(
/observer.setheartbeatfunc beat
after 20000 {puts "timed out"; /observer.stop}
)" + c.start + R"(
puts "after the loop"
exit 0
)");
        const std::string out = home.file("out.txt");
        std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh --home " + home.str() + " " + script + " > " +
                          out + " 2>&1";
        int rc = system(cmd.c_str());
        ASSERT_TRUE(WIFEXITED(rc));
        const std::string text = readFile(out);
        EXPECT_EQ(WEXITSTATUS(rc), c.status) << text;
        EXPECT_NE(text.find("-- hxRenderHandler::Start   EndMainLoop"), std::string::npos) << text;
        EXPECT_EQ(text.find("after the loop"), std::string::npos) << text;
        EXPECT_EQ(text.find("timed out"), std::string::npos) << text;
    }
}

}  // namespace
