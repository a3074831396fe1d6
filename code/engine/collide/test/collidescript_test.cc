// The collide server's script commands, and a whole script run by hxsh.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <fstream>

#include "collidetest.h"

namespace {

using namespace collidetest;

using CollideScriptTest = CollideTest;

TEST_F(CollideScriptTest, ScriptDeclaresClassesCollidesAndChecksLines) {
    write("box.obj", boxObj(1, 1, 1));
    // The face names vertices 2 and 3 while the file has just one, which makes adding the object
    // "broken" fail below.
    write("bad.obj", "v 0 0 0\nf 1 2 3\n");
    kernel->GetFileServer()->SetAssign("meshes", dir.c_str());
    run("set c /sys/servers/collide");
    run("$c.begincollclasses");
    run("$c.addcollclass wall");
    // The braces keep a name with a space as one Tcl word; the name has to be written this way in
    // each later command.
    run("$c.addcollclass {the chair}");
    run("$c.endcollclasses");
    run("$c.begincolltypes");
    run("$c.addcolltype wall {the chair} exact");
    run("$c.addcolltype wall wall bogus");  // refused with a warning
    run("$c.endcolltypes");
    EXPECT_EQ(run("$c.querycollclass {the chair}"), "1");
    // The pair was declared as wall, then chair; asking in the other order shows that a type holds
    // both ways.
    EXPECT_EQ(run("$c.querycolltype {the chair} wall"), "exact");
    // The refused type left this pair undeclared, and an undeclared pair reads as ignore.
    EXPECT_EQ(run("$c.querycolltype wall wall"), "ignore");
    EXPECT_EQ(run("$c.querycollclass nosuch"), "-1");

    run("$c.newcontext world");
    EXPECT_EQ(run("$c.addobject world {left wall} wall meshes:box.obj"), "true");
    EXPECT_EQ(run("$c.addobject world chair {the chair} meshes:box.obj"), "true");
    EXPECT_EQ(run("$c.addobject world broken wall meshes:bad.obj"), "false");
    EXPECT_EQ(run("$c.addobject world chair wall meshes:box.obj"), "false");  // name taken
    EXPECT_EQ(run("$c.addobject nowhere x wall meshes:box.obj"), "false");
    // Both boxes share the one shape loaded from box.obj, and the failed load left none behind.
    EXPECT_EQ(server->GetNumShapes(), 1);

    // Each box reaches 1 from its centre, so centres 1.5 apart overlap and centres 3 apart do not.
    run("$c.setposition world chair 1.5 0 0");
    EXPECT_EQ(run("$c.collide world"), "1");
    // The list is flat, with two names for each collision.
    EXPECT_EQ(run("llength [$c.getcollisions world]"), "2");
    EXPECT_EQ(run("lindex [$c.getcollisions world] 0"), "left wall");
    EXPECT_EQ(run("lindex [$c.getcollisions world] 1"), "chair");
    run("$c.setposition world chair 3 0 0");
    EXPECT_EQ(run("$c.collide world"), "0");
    run("$c.setrotation world chair 0 45 0");  // corner now reaches x = 1.59
    EXPECT_EQ(run("$c.collide world"), "0");
    // The turned corner now reaches 2.3 - 1.41 = 0.89, inside the wall's face at x = 1. Unturned,
    // the box would stop at 1.3 and miss, so this also shows that the rotation survives a new
    // position.
    run("$c.setposition world chair 2.3 0 0");
    EXPECT_EQ(run("$c.collide world"), "1");

    // Nearest first; a class filter leaves out what the class ignores.
    EXPECT_EQ(run("join [$c.linecheck world {} 10 0.1 0.1 -10 0.1 0.1] ,"), "chair,left wall");
    EXPECT_EQ(run("join [$c.linecheck world {the chair} -10 0.1 0.1 10 0.1 0.1] ,"), "left wall");
    // A wall ignores other walls, so only the chair is left although the line runs through both.
    EXPECT_EQ(run("join [$c.linecheck world wall 10 0.1 0.1 -10 0.1 0.1] ,"), "chair");

    EXPECT_EQ(run("$c.releaseobject world chair"), "true");
    EXPECT_EQ(run("$c.collide world"), "0");
    EXPECT_EQ(run("$c.releasecontext world"), "true");
    EXPECT_EQ(run("$c.releasecontext world"), "false");
    // Releasing the context also gave up the wall still in it, and with it the last use of the
    // shape.
    EXPECT_EQ(server->GetNumShapes(), 0);
    EXPECT_EQ(run("$c.collide world"), "0");
}

TEST_F(CollideScriptTest, HxshScriptReportsTwoMeshesColliding) {
    if (!getenv("HX_STAGE_BIN")) GTEST_SKIP() << "HX_STAGE_BIN is not set (run through ctest)";
    write("a.obj", boxObj(1, 1, 1));
    write("b.obj", lShapeObj());
    std::string script = write("run.tcl", R"(
new nopcodeserver /sys/servers/collide
set c /sys/servers/collide
$c.begincollclasses
$c.addcollclass one
$c.addcollclass two
$c.endcollclasses
$c.begincolltypes
$c.addcolltype one two exact
$c.endcolltypes
$c.newcontext demo
$c.addobject demo box one [lindex $argv 0]/a.obj
$c.addobject demo ell two [lindex $argv 0]/b.obj
$c.setposition demo box 2.5 2.5 0.5
set apart [$c.collide demo]
$c.setposition demo box 3.5 0.5 0.5
set n [$c.collide demo]
set out [open [lindex $argv 0]/result.txt w]
puts $out "$apart $n [$c.getcollisions demo]"
close $out
exit 0
)");
    // The folder after the script path becomes the script's first argument, which it uses to find
    // the meshes and to place result.txt.
    std::string cmd = std::string(getenv("HX_STAGE_BIN")) + "/hxsh --home " + dir + " " + script + " " + dir +
                      " > " + dir + "/log.txt 2>&1";
    int rc = system(cmd.c_str());
    // The exit status is meaningful only if the process ended normally, so this has to come first.
    ASSERT_TRUE(WIFEXITED(rc));
    EXPECT_EQ(WEXITSTATUS(rc), 0);
    std::ifstream in(dir + "/result.txt");
    std::string line;
    std::getline(in, line);
    // At (2.5, 2.5) the box starts at 1.5 in x and y, inside the notch of the L: the bounds
    // overlap but no triangles meet, hence 0. At (3.5, 0.5) it starts at x = 2.5 and cuts the arm
    // that ends at 3, hence 1.
    EXPECT_EQ(line, "0 1 box ell");
}

}  // namespace
