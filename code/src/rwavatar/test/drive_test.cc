// End to end: the engine shell runs the shipped worlds headless on the null
// graphics backend and the real 10 ms timer, with the chair driven by
// scripted keys, until a heartbeat stops the loop.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <sstream>
#include <string>

#include "test/ntestsupport.h"

namespace {

class DriveTest : public ::testing::Test {
protected:
    // Runs hxsh on a script; returns its exit status, output in out.
    int hxsh(const std::string& script, const std::string& args, std::string& out) {
        std::string path = tmp.file("run.tcl");
        ntest::writeFile(path, script);
        std::string log = tmp.file("log.txt");
        std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh " + path + " " + args + " > " + log + " 2>&1";
        int rc = system(cmd.c_str());
        out = ntest::readFile(log);
        return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    }
    ntest::TempDir tmp{"rwdrive"};
};

const char* kPrologue = R"(
set s [/sys/servers/file2.manglepath home:apps/rollway/scripts]
source $s/startup.tcl
source $s/session.tcl
)";

// Holding "forward" from the yard's start, the chair drives north into the
// middle wall (z = 0 .. 1) and, at skill 2, stands still with its front
// against it: the footprint's front is 2.5 ft ahead of the pivot.
TEST_F(DriveTest, YardForwardStopsAtTheWallAtSkillTwo) {
    std::string script = std::string(kPrologue) + R"(
rollway::start_world yard
/sys/servers/colmap.setskill 2
/sys/servers/input.keydown up
set samples {}
proc beat {t} {
    if {$t > 3.0 && [llength $::samples] == 0} {lappend ::samples [/usr/share/avatar.gett]}
    if {$t > 3.6} {lappend ::samples [/usr/share/avatar.gett]; /observer.stop}
}
/observer.setheartbeatfunc beat
/observer.start
puts "RESULT [lindex $samples 0] [lindex $samples 1] [/sys/var/tmp_NO_COL.geti] [/sys/servers/colmap.getskill]"
rollway::end_world yard
exit 0
)";
    std::string out;
    ASSERT_EQ(hxsh(script, "", out), 0) << out;
    size_t at = out.find("RESULT ");
    ASSERT_NE(at, std::string::npos) << out;
    std::istringstream r(out.substr(at + 7));
    float x0, y0, z0, x1, y1, z1;
    int noCol, skill;
    r >> x0 >> y0 >> z0 >> x1 >> y1 >> z1 >> noCol >> skill;
    ASSERT_FALSE(r.fail()) << out.substr(at);
    // In front of the wall, straight north of the start.
    EXPECT_EQ(skill, 2);
    EXPECT_FLOAT_EQ(x1, 0.0f);
    EXPECT_GT(z1, 3.5f);
    EXPECT_LT(z1, 3.5f + 0.13f);
    // Stopped: the same place 0.6 s apart while "forward" is held, and in
    // contact all the time.
    EXPECT_EQ(z0, z1);
    EXPECT_EQ(noCol, 0);
    // The session ended cleanly.
    EXPECT_NE(out.find("-- rwAvatar::Start   EndMainLoop"), std::string::npos);
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

// The world library's skill levels map onto the collision map's responses;
// a fresh profile's level 0 counts as level 1.
TEST_F(DriveTest, SkillLevelsSetTheMapResponse) {
    std::string script = std::string(kPrologue) + R"(
rollway::start_world yard
set r {}
foreach l {0 1 2 3 4 5} {
    skill::set_level $l false
    lappend r [/sys/servers/colmap.getskill]
}
puts "SKILLS $r"
puts "BAD [catch {skill::set_level 6 false}] [catch {skill::set_level -1 false}] [catch {skill::set_level x false}]"
skill::set_level 1 true
skill::set_level 0 true
skill::set_level 3 true
rollway::end_world yard
exit 0
)";
    std::string out;
    ASSERT_EQ(hxsh(script, "", out), 0) << out;
    EXPECT_NE(out.find("SKILLS 2 2 2 1 1 0"), std::string::npos) << out;
    EXPECT_NE(out.find("BAD 1 1 1"), std::string::npos) << out;
    // Everyone starts at level 1: only a higher level is news.
    EXPECT_EQ(out.find("new skill level 1 reached"), std::string::npos) << out;
    EXPECT_NE(out.find("Rollway: new skill level 3 reached"), std::string::npos) << out;
}

// Without "forward" nothing moves; every shipped world starts, loads its map
// and its scene, and the frame draws it.
TEST_F(DriveTest, EveryWorldStartsWithItsMapSceneAndChair) {
    std::string script = std::string(kPrologue) + R"(
foreach world {yard hall} {
    rollway::start_world $world chair Blue
    # A few frames, however slow they are (a sanitizer on a loaded machine).
    proc beat {t} {if {$t > 0.3 && [/sys/servers/gfx.getframecount] > 3} {/observer.stop}}
    /observer.setheartbeatfunc beat
    /observer.start
    set body [/usr/share/scene/avmodel/matlib/dynamic_color.getdiffuse]
    puts "WORLD $world [exists /usr/local/scene/world/walls/mesh] \
        [/usr/local/scene/world/walls/mesh.getnumtriangles] [/usr/share/avatar.gett] \
        [/sys/servers/gfx.getframecount] {$body} [/usr/share/scene/currentworld.gets]"
    rollway::end_world $world
    puts "CLEARED $world [exists /usr/local/scene/world] [exists /observer]"
}
exit 0
)";
    std::string out;
    ASSERT_EQ(hxsh(script, "", out), 0) << out;
    for (const char* w : {"yard", "hall"}) {
        std::string tag = std::string("WORLD ") + w + " ";
        size_t at = out.find(tag);
        ASSERT_NE(at, std::string::npos) << out;
        std::istringstream r(out.substr(at + tag.size()));
        int exists, tris, frames;
        float x, y, z;
        r >> exists >> tris >> x >> y >> z >> frames;
        EXPECT_EQ(exists, 1) << w;
        EXPECT_GT(tris, 10) << w;
        EXPECT_EQ(x, 0.0f) << w;
        EXPECT_GT(z, 5.0f) << w;
        EXPECT_GT(frames, 3) << w;
        EXPECT_NE(out.find(std::string("CLEARED ") + w + " 0 0"), std::string::npos) << out;
    }
    EXPECT_NE(out.find("Loading map:  "), std::string::npos) << out;
    // The chair's colour is the user's.
    EXPECT_NE(out.find("{0.15 0.3 0.85 1"), std::string::npos) << out;
    EXPECT_EQ(out.find("ERROR"), std::string::npos) << out;
}

// The roller stand-in drives the idle chair: 4 ft/s for about a second
// from the yard's start moves it north by about 4 ft.
TEST_F(DriveTest, RollerDrivesTheChairInTheDriveScript) {
    // drive.tcl ends with exit: the chair's place is read on the way out.
    std::string script = R"(
rename exit _exit
proc exit {code} {puts "ZP [/sys/var/tmp_ZP.getf]"; _exit $code}
set argv {-seconds 1.0 -roller {4 0}}
source [/sys/servers/file2.manglepath home:apps/rollway/scripts/drive.tcl]
)";
    std::string out;
    ASSERT_EQ(hxsh(script, "", out), 0) << out;
    size_t at = out.find("ZP ");
    ASSERT_NE(at, std::string::npos) << out;
    float z = std::stof(out.substr(at + 3));
    EXPECT_LT(z, 18.0f - 2.5f);
    EXPECT_GT(z, 18.0f - 5.5f);
}

// The command-line session without a display runs the yard for the given
// time, says so and ends with status 0; bad options are refused.
TEST_F(DriveTest, DriveScriptRunsHeadlessAndRefusesBadOptions) {
    std::string drive = std::string("source [/sys/servers/file2.manglepath home:apps/rollway/scripts/drive.tcl]\n");
    std::string out;
    EXPECT_EQ(hxsh(drive, "-seconds 0.3 -world hall -colour Green", out), 0) << out;
    EXPECT_NE(out.find("runs headless for 0.3 seconds"), std::string::npos) << out;
    EXPECT_NE(out.find("-- rwAvatar::Start   EndMainLoop"), std::string::npos) << out;
    EXPECT_EQ(hxsh(drive, "-seconds soon", out), 2) << out;
    EXPECT_EQ(hxsh(drive, "-roller fast", out), 2) << out;
    EXPECT_EQ(hxsh(drive, "-bogus 1", out), 2) << out;
    // A world name that is not one folder name never reaches the file system.
    EXPECT_NE(hxsh(drive, "-world ../yard -seconds 0.1", out), 0) << out;
    EXPECT_NE(out.find("not a world or avatar name"), std::string::npos) << out;
}

// With -console 1 the lines typed in the terminal run while the world runs,
// on the kernel's current object too (what the selection tool selects); a
// line that fails says why and the session goes on.
TEST_F(DriveTest, TypedLinesRunWhileTheWorldRuns) {
    std::string typed = tmp.file("typed.txt");
    ntest::writeFile(typed, "sel /usr/local/scene/world/props/sign\n"
                            ".txyz 3 0 4\n"
                            "no_such_command\n"
                            "puts \"TYPED [psel] [.gett] [exists /observer]\"\n");
    std::string drive = std::string("source [/sys/servers/file2.manglepath home:apps/rollway/scripts/drive.tcl]\n");
    std::string out;
    // The lines come through a descriptor this test shares with the shell:
    // its blocking mode is what a terminal would be left in.
    const int fd = open(typed.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    EXPECT_EQ(hxsh(drive, "-console 1 -seconds 1 <&" + std::to_string(fd), out), 0) << out;
    EXPECT_EQ(fcntl(fd, F_GETFL) & O_NONBLOCK, 0) << "the terminal is left non-blocking";
    close(fd);
    EXPECT_NE(out.find("TYPED /usr/local/scene/world/props/sign 3 0 4 1"), std::string::npos) << out;
    EXPECT_NE(out.find("no_such_command"), std::string::npos) << out;
    EXPECT_NE(out.find("-- rwAvatar::Start   EndMainLoop"), std::string::npos) << out;
    EXPECT_EQ(hxsh(drive, "-console maybe", out), 2) << out;
}

// The yard's portal pad takes the chair into the hall and the hall's pad
// brings it back; with the selection tool on, a click in the middle of the
// view selects what the camera looks at in whichever world it is.
TEST_F(DriveTest, PortalsLeadBetweenTheWorldsAndTheSelectionToolPicksInEach) {
    std::string script = std::string(kPrologue) + R"(
rollway::start_world yard
rollway::use_tools
set steps {}
proc step {what} {lappend ::steps $what}
# The world loaded now: the one whose pad leads to the other.
proc world {} {
    if {[exists /usr/local/scene/world/portals/yard]} {return hall}
    if {[exists /usr/local/scene/world/portals/hall]} {return yard}
    return none
}
# Whether the camera stands inside the walls of the world loaded now (the
# room inside the 1 ft outer walls: the hall is 40 x 32 ft, the yard 60 x 60).
proc camera_inside {} {
    set m [/usr/share/avatar.getmatrix]
    lassign [lrange [/usr/share/avatar/camera.getmatrix] 12 14] cx cy cz
    set x [expr {$cx * [lindex $m 0] + $cy * [lindex $m 4] + $cz * [lindex $m 8] + [lindex $m 12]}]
    set z [expr {$cx * [lindex $m 2] + $cy * [lindex $m 6] + $cz * [lindex $m 10] + [lindex $m 14]}]
    if {[world] eq "hall"} {lassign {19 15} hx hz} else {lassign {29 29} hx hz}
    expr {abs($x) < $hx && abs($z) < $hz ? "camera inside" : "camera outside at $x $z"}
}
proc click {} {
    set ::before [psel]
    set ::clicked [clock milliseconds]
    /sys/servers/input.mousemove 0.5 0.5
    /sys/servers/input.mousebutton 0 true
    /sys/servers/input.mousebutton 0 false
}
# The click's pick is made in a frame after it (a busy machine may draw few
# frames a second): once the selection has changed, or at a ceiling.
proc picked {} { expr {[psel] ne $::before || [clock milliseconds] - $::clicked > 30000} }
set phase 0
proc beat {t} {
    switch $::phase {
        0 { if {$t > 0.3} {click; set ::phase 1} }
        1 { if {[picked]} {step "yard selects [psel]"; /usr/share/avatar.txyz 20 0 25; set ::phase 2} }
        2 { if {[world] eq "hall"} {set ::t0 $t; set ::phase 21} }
        21 { if {$t > $::t0 + 0.3} {step "in [world] at [lrange [/usr/share/avatar.gett] 0 2], [camera_inside]"; set ::phase 3} }
        3 { if {$t > $::t0 + 1.0} {click; set ::phase 4} }
        4 { if {[picked]} {step "hall selects [psel]"; /usr/share/avatar.txyz -15 0 12; set ::phase 5} }
        5 { if {[world] eq "yard"} {set ::t1 $t; set ::phase 6} }
        6 { if {$t > $::t1 + 0.3} {step "back in [world] at [lrange [/usr/share/avatar.gett] 0 2], [camera_inside]"; /observer.stop} }
    }
    if {$t > 60} {step timeout; /observer.stop}
}
/observer.setheartbeatfunc beat
/observer.start
foreach s $steps {puts "STEP $s"}
rollway::end_world yard
exit 0
)";
    std::string out;
    ASSERT_EQ(hxsh(script, "", out), 0) << out;
    EXPECT_NE(out.find("STEP yard selects /usr/local/scene/world/"), std::string::npos) << out;
    // The chair arrives far enough from the walls that the camera behind
    // it is in the room, not outside looking through a wall.
    EXPECT_NE(out.find("STEP in hall at -8 0 6, camera inside"), std::string::npos) << out;
    EXPECT_NE(out.find("STEP hall selects /usr/local/scene/world/"), std::string::npos) << out;
    EXPECT_NE(out.find("STEP back in yard at 12 0 20, camera inside"), std::string::npos) << out;
    EXPECT_EQ(out.find("STEP timeout"), std::string::npos) << out;
    EXPECT_NE(out.find("-- rwAvatar::Start   EndMainLoop"), std::string::npos) << out;
    EXPECT_EQ(out.find("while executing"), std::string::npos) << out;
}

}  // namespace
