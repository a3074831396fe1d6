/*
 * Checks the file, time and channel servers of a running kernel, both through their C++ methods
 * and through script commands sent with run(). The tests touch real state: directories below the
 * test temp folder, the process's working directory and the wall clock. A server's direct result
 * is often compared with its script result, so a change to either path shows up here.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>

#include "enginetest.h"
#include "file/nfileserver2.h"
#include "time/nchannelserver.h"
#include "time/ntimeserver.h"

namespace {

using ServicesTest = EngineTest;

TEST_F(ServicesTest, AssignsExpandRecursively) {
    nFileServer2* fs = kernel->GetFileServer();
    fs->SetHomeAssigns("/opt/velq/home");
    // This assign points at another assign, so "world:go.tcl" needs more than one expansion: world
    // gives worlds:yard, and worlds in turn lies below home. The value has no trailing slash, yet
    // the expected path has one between "yard" and "go.tcl".
    fs->SetAssign("world", "worlds:yard");
    struct Case { const char* in; const char* out; };
    // Besides plain lookups, the table fixes the edge cases: a slash after the colon is not
    // doubled, backslashes come out as forward slashes, and a path with an unknown assign, or with
    // none, comes back unchanged.
    const Case cases[] = {
        {"home:n_runlog.txt", "/opt/velq/home/n_runlog.txt"},
        {"users:guest/colors", "/opt/velq/home/users/guest/colors"},
        {"gui:pointer.png", "/opt/velq/home/gui/pointer.png"},
        {"world:go.tcl", "/opt/velq/home/worlds/yard/go.tcl"},
        {"users:/x", "/opt/velq/home/users/x"},
        {"worlds:yard\\meshes\\floor.obj", "/opt/velq/home/worlds/yard/meshes/floor.obj"},
        {"nosuch:file", "nosuch:file"},
        {"relative/path", "relative/path"},
        {"/abs/a:b", "/abs/a:b"},
    };
    for (const auto& c : cases) EXPECT_EQ(fs->ManglePath(std::string(c.in)), c.out) << c.in;
    // An assign is stored unexpanded: the "home:" inside it is resolved only when a path is
    // mangled, not when the assign is read.
    EXPECT_EQ(fs->GetAssign("scripts"), "home:scripts/");
    // Script commands, also through the "/sys/servers/file" alias.
    EXPECT_EQ(run("/sys/servers/file.getassign home"), "/opt/velq/home/");
    EXPECT_EQ(run("/sys/servers/file2.manglepath data:x"), "/opt/velq/home/data/x");
}

TEST_F(ServicesTest, AssignCycleDoesNotHang) {
    nFileServer2* fs = kernel->GetFileServer();
    // Each assign leads back to the other, so expansion without a limit would never finish. The
    // result itself is left open; it only has to be returned and not be empty.
    fs->SetAssign("a", "b:");
    fs->SetAssign("b", "a:");
    std::string r = fs->ManglePath(std::string("a:x"));
    EXPECT_FALSE(r.empty());
}

TEST_F(ServicesTest, LegacyManglePathRefusesToTruncate) {
    nFileServer2* fs = kernel->GetFileServer();
    // The expanded path is longer than 600 characters: too much for the 512 bytes of the first
    // buffer, which must give nullptr, but within the 1024 of the second, whose own address is the
    // result.
    fs->SetAssign("long", std::string(600, 'x').c_str());
    char small[512];
    EXPECT_EQ(fs->ManglePath("long:file", small, sizeof(small)), nullptr);
    char big[1024];
    EXPECT_EQ(fs->ManglePath("long:file", big, sizeof(big)), big);
}

TEST_F(ServicesTest, ChangeDirKeepsTclInStep) {
    std::string dir = ::testing::TempDir() + "/chdir_test";
    std::string mk = "mkdir -p " + dir + "/sub";
    ASSERT_EQ(system(mk.c_str()), 0);
    char old[4096];
    ASSERT_NE(getcwd(old, sizeof(old)), nullptr);
    nFileServer2* fs = kernel->GetFileServer();
    fs->SetAssign("tmpdir", dir.c_str());
    ASSERT_TRUE(fs->ChangeDir("tmpdir:sub"));
    char now[4096];
    ASSERT_NE(getcwd(now, sizeof(now)), nullptr);
    // The script's pwd has to agree with getcwd, so a directory change made from C++ must reach
    // the interpreter too.
    EXPECT_EQ(run("pwd"), std::string(now));
    EXPECT_EQ(std::string(now).substr(std::string(now).size() - 4), "/sub");
    EXPECT_FALSE(fs->ChangeDir("tmpdir:does_not_exist"));
    // The working directory belongs to the whole process, so it is put back for the tests that run
    // afterwards.
    ASSERT_EQ(chdir(old), 0);
}

TEST_F(ServicesTest, DirectoryListingIsSortedByName) {
    std::string dir = ::testing::TempDir() + "/listing_test";
    // Leftovers are removed first because this test creates "new" further down; a second run in
    // the same temp folder would otherwise list it beside A_dir and b_dir.
    std::string mk = "rm -rf " + dir + " && mkdir -p " + dir + "/b_dir " + dir + "/A_dir";
    ASSERT_EQ(system(mk.c_str()), 0);
    // Files are created out of order, so a listing in creation order would fail. Each temporary
    // stream closes its file at the end of its statement.
    for (const char* n : {"zeta.txt", "Alpha.txt", "mid.txt"}) std::ofstream(dir + "/" + n) << "x";
    nFileServer2* fs = kernel->GetFileServer();
    EXPECT_EQ(fs->ListFiles(dir.c_str()), (std::vector<std::string>{"Alpha.txt", "mid.txt", "zeta.txt"}));
    EXPECT_EQ(fs->ListDirectories(dir.c_str()), (std::vector<std::string>{"A_dir", "b_dir"}));
    EXPECT_TRUE(fs->FileExists((dir + "/mid.txt").c_str()));
    EXPECT_FALSE(fs->FileExists((dir + "/b_dir").c_str()));
    EXPECT_TRUE(fs->DirectoryExists((dir + "/b_dir").c_str()));
    EXPECT_TRUE(fs->MakePath((dir + "/new/deep/er").c_str()));
    EXPECT_TRUE(fs->DirectoryExists((dir + "/new/deep/er").c_str()));
}

TEST_F(ServicesTest, ManualTimeMovesOnlyWhenTold) {
    nTimeServer* ts = kernel->GetTimeServer();
    // Manual mode comes before the reset because ResetTime clears the manual time only in that
    // mode.
    ts->SetManual(true);
    ts->ResetTime();
    ts->StartTime();
    EXPECT_DOUBLE_EQ(ts->GetTime(), 0.0);
    ts->AdvanceTime(0.25);
    ts->Trigger();
    EXPECT_DOUBLE_EQ(ts->GetTime(), 0.25);
    EXPECT_DOUBLE_EQ(ts->GetFrameTime(), 0.25);
    // The clock now stands at 0.25 + 0.5 = 0.75, while the frame time is only the step since the
    // previous Trigger, 0.5.
    ts->AdvanceTime(0.5);
    ts->Trigger();
    EXPECT_DOUBLE_EQ(ts->GetFrameTime(), 0.5);
    EXPECT_EQ(run("/sys/servers/time.gettime"), "0.75");
}

TEST_F(ServicesTest, RealTimeRisesWhileRunningAndHoldsWhenStopped) {
    nTimeServer* ts = kernel->GetTimeServer();
    ts->ResetTime();
    ts->StartTime();
    usleep(20000);
    double t1 = ts->GetTime();
    // The bound lies below the 20 ms slept, which leaves some slack; no upper bound is tested,
    // since a busy machine may sleep longer.
    EXPECT_GT(t1, 0.015);
    ts->StopTime();
    double t2 = ts->GetTime();
    usleep(20000);
    EXPECT_DOUBLE_EQ(ts->GetTime(), t2);
    // A restart continues from the held time rather than from zero.
    ts->StartTime();
    usleep(5000);
    EXPECT_GT(ts->GetTime(), t2);
}

TEST_F(ServicesTest, ChannelsByName) {
    auto* ch = static_cast<nChannelServer*>(kernel->Lookup("/sys/servers/channel"));
    ASSERT_NE(ch, nullptr);
    int t = ch->GenChannel("time");
    int g = ch->GenChannel("gtime");
    EXPECT_NE(t, g);
    EXPECT_EQ(ch->GenChannel("time"), t);
    EXPECT_GT(t, 0);
    ch->SetChannel1f(t, 1.25f);
    EXPECT_FLOAT_EQ(ch->GetChannel1f(t), 1.25f);
    // Writing one channel must leave the other at its initial zero.
    EXPECT_FLOAT_EQ(ch->GetChannel1f(g), 0.0f);
    ch->SetChannel3f(g, 1, 2, 3);
    float x, y, z;
    ch->GetChannel3f(g, x, y, z);
    EXPECT_FLOAT_EQ(z, 3.0f);
    EXPECT_FLOAT_EQ(ch->GetChannel1f(999), 0.0f);  // unknown handle reads 0
    EXPECT_EQ(run("/sys/servers/channel.getchannel3f " + std::to_string(g)), "1 2 3");
}

}  // namespace
