// The staged tree: every program and package finds its libraries relative
// to itself (no absolute build path in a run path), the world builders'
// tool is staged, and a copy of the tree moved elsewhere runs on its own.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "test/ntestsupport.h"

namespace fs = std::filesystem;

namespace {

// The entries of a file's RUNPATH or RPATH ("" when it has none).
std::vector<std::string> runPaths(const std::string& file, bool& ok) {
    ntest::TempDir tmp("runpath");
    const std::string out = tmp.file("out");
    ok = system(("readelf -d '" + file + "' > '" + out + "' 2>&1").c_str()) == 0;
    std::vector<std::string> paths;
    const std::string text = ntest::readFile(out);
    for (const char* tag : {"(RUNPATH)", "(RPATH)"}) {
        size_t at = text.find(tag);
        if (at == std::string::npos) continue;
        size_t open = text.find('[', at), close = text.find(']', at);
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string list = text.substr(open + 1, close - open - 1);
        size_t start = 0;
        for (;;) {
            size_t colon = list.find(':', start);
            paths.push_back(list.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
            if (colon == std::string::npos) break;
            start = colon + 1;
        }
    }
    return paths;
}

TEST(Staging, RunPathsAreRelativeToEachFile) {
    if (system("command -v readelf > /dev/null") != 0) GTEST_SKIP() << "readelf missing";
    const fs::path bin = getenv("HX_STAGE_BIN");
    const fs::path lib = bin.parent_path() / "lib";
    EXPECT_TRUE(fs::exists(bin / "rwdemodata")) << "the world builders' tool is not staged";
    int checked = 0;
    for (const fs::path& dir : {bin, lib}) {
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().filename().string();
            if (!e.is_regular_file() || (dir == lib && name.find(".so") == std::string::npos)) continue;
            bool ok = false;
            for (const std::string& p : runPaths(e.path().string(), ok))
                EXPECT_EQ(p.rfind("$ORIGIN", 0), 0u) << name << ": run path " << p;
            EXPECT_TRUE(ok) << name;
            ++checked;
        }
    }
    EXPECT_GT(checked, 3);
}

TEST(Staging, AMovedTreeRunsOnItsOwn) {
    const fs::path bin = getenv("HX_STAGE_BIN");
    const fs::path stage = bin.parent_path();
    ntest::TempDir moved("moved");
    fs::copy(stage / "bin", moved.path / "bin", fs::copy_options::recursive);
    fs::copy(stage / "lib", moved.path / "lib", fs::copy_options::recursive);
    fs::create_directory(moved.path / "home");
    const std::string script = moved.file("home/run.tcl");
    // A package loaded on first use, and where the engine library came from.
    ntest::writeFile(script, R"(
new rwcolmap /sys/servers/colmap
puts [/sys/servers/colmap.getclass]
set f [open /proc/[pid]/maps]
set maps [read $f]
close $f
foreach line [split $maps \n] {
    if {[string match *libnengine.so* $line]} {puts [lindex $line end]; break}
}
exit 0
)");
    const std::string out = moved.file("out.txt");
    const std::string cmd = "env -u HX_PACKAGE_DIR -u LD_LIBRARY_PATH '" + moved.file("bin/hxsh") + "' --home '" +
                            moved.file("home") + "' '" + script + "' > '" + out + "' 2>&1";
    int rc = system(cmd.c_str());
    const std::string text = ntest::readFile(out);
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << text;
    EXPECT_NE(text.find("rwcolmap\n"), std::string::npos) << text;
    EXPECT_NE(text.find(fs::canonical(moved.path / "lib").string() + "/libnengine.so"), std::string::npos) << text;
}

// Every staged program answers "--help" with its usage on standard output
// and ends, on a machine with no display and no engine settings: nothing
// about DirectX, no dialog, no ORB.
TEST(Staging, EveryProgramAnswersHelpWithoutADisplay) {
    const fs::path bin = getenv("HX_STAGE_BIN");
    ntest::TempDir tmp("help");
    int checked = 0;
    for (const auto& e : fs::directory_iterator(bin)) {
        const std::string name = e.path().filename().string();
        if (!e.is_regular_file() || access(e.path().c_str(), X_OK) != 0) continue;
        const std::string out = tmp.file(name + ".out"), err = tmp.file(name + ".err");
        const std::string cmd = "cd '" + tmp.str() +
                                "' && env -u DISPLAY -u SDL_VIDEODRIVER -u HX_GFX -u HX_DIALOG -u HX_DIALOG_SCRIPT "
                                "timeout 120 '" +
                                e.path().string() + "' --help < /dev/null > '" + out + "' 2> '" + err + "'";
        const int rc = system(cmd.c_str());
        const std::string text = ntest::readFile(out), errors = ntest::readFile(err);
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << name << " ended with " << rc << "\n" << text << errors;
        EXPECT_EQ(text.rfind("usage: " + name, 0), 0u) << name << ": " << text;
        EXPECT_EQ(errors, "") << name;
        ++checked;
    }
    EXPECT_GE(checked, 9);
}

}  // namespace
