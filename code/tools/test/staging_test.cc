// The staged tree: every program and package finds its libraries relative
// to itself (no absolute build path in a run path), the world builders'
// tool is staged, and a copy of the tree moved elsewhere runs on its own.

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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
    // Errors land in the same file as the listing. The exit status is what tells a file readelf
    // could not handle from one that has no run path: either can give an empty list.
    ok = system(("readelf -d '" + file + "' > '" + out + "' 2>&1").c_str()) == 0;
    std::vector<std::string> paths;
    const std::string text = ntest::readFile(out);
    for (const char* tag : {"(RUNPATH)", "(RPATH)"}) {
        size_t at = text.find(tag);
        if (at == std::string::npos) continue;
        // The value stands in brackets after the tag: for "[$ORIGIN/../lib:$ORIGIN]" the list is
        // "$ORIGIN/../lib:$ORIGIN", which gives two entries.
        size_t open = text.find('[', at), close = text.find(']', at);
        if (open == std::string::npos || close == std::string::npos) continue;
        std::string list = text.substr(open + 1, close - open - 1);
        size_t start = 0;
        // Empty entries are kept: "a::b" gives "a", "" and "b", and "[]" gives one empty entry.
        // The dynamic linker reads an empty entry as the current directory, so it has to reach the
        // caller and fail the $ORIGIN test there.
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
            // In lib the match is anywhere in the name, so "libx.so.1" counts too, and other files
            // there are passed over. In bin every regular file is examined. Links to regular files
            // count as regular.
            if (!e.is_regular_file() || (dir == lib && name.find(".so") == std::string::npos)) continue;
            bool ok = false;
            // runPaths sets ok while the range is evaluated, before the first pass of the loop. A
            // file without a run path skips the body and is judged by ok alone.
            for (const std::string& p : runPaths(e.path().string(), ok))
                EXPECT_EQ(p.rfind("$ORIGIN", 0), 0u) << name << ": run path " << p;
            EXPECT_TRUE(ok) << name;
            ++checked;
        }
    }
    // Empty folders would pass every check above, so at least four files must have been looked at.
    EXPECT_GT(checked, 3);
}

TEST(Staging, AMovedTreeRunsOnItsOwn) {
    const fs::path bin = getenv("HX_STAGE_BIN");
    const fs::path stage = bin.parent_path();
    ntest::TempDir moved("moved");
    // bin and lib keep their places beside each other, since entries starting with $ORIGIN are
    // resolved from each file's own folder. Without a symlink option the copy follows links, so a
    // linked library arrives as a real file and does not lead back to the staged tree.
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
    // Both variables are taken out of the environment so that the caller's settings cannot help
    // the copy find its files. Standard error joins the output, which puts a loader's complaint
    // into the failure message.
    const std::string cmd = "env -u HX_PACKAGE_DIR -u LD_LIBRARY_PATH '" + moved.file("bin/hxsh") + "' --home '" +
                            moved.file("home") + "' '" + script + "' > '" + out + "' 2>&1";
    int rc = system(cmd.c_str());
    const std::string text = ntest::readFile(out);
    // The checks below search the script's output, which means nothing after a failed run, so the
    // test ends here instead of going on.
    ASSERT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << text;
    EXPECT_NE(text.find("rwcolmap\n"), std::string::npos) << text;
    // The kernel lists resolved paths, so the expected folder is made canonical first; a temporary
    // folder reached through a link would not match otherwise. The full path also tells the copy's
    // library from the staged one.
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
        // Standard input is empty, so a program that waits for input sees its end at once. One
        // that hangs is stopped by timeout, whose status 124 fails the check for 0.
        const std::string cmd = "cd '" + tmp.str() +
                                "' && env -u DISPLAY -u SDL_VIDEODRIVER -u HX_GFX -u HX_DIALOG -u HX_DIALOG_SCRIPT "
                                "timeout 120 '" +
                                e.path().string() + "' --help < /dev/null > '" + out + "' 2> '" + err + "'";
        const int rc = system(cmd.c_str());
        const std::string text = ntest::readFile(out), errors = ntest::readFile(err);
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << name << " ended with " << rc << "\n" << text << errors;
        // rfind with position 0 can match only at the start, so this asks whether the text begins
        // with the usage line.
        EXPECT_EQ(text.rfind("usage: " + name, 0), 0u) << name << ": " << text;
        EXPECT_EQ(errors, "") << name;
        ++checked;
    }
    EXPECT_GE(checked, 9);
}

// The words of a command line, each quoted for the shell.
std::string shellWords(const std::vector<std::string>& words) {
    std::string out;
    // Each word brings its own leading blank, so the result is appended straight after a program's
    // name: {"-quick", "extra"} gives " '-quick' 'extra'", and no words give "". A word must not
    // hold a single quote, which would end its quoting.
    for (const std::string& w : words) out += " '" + w + "'";
    return out;
}

// Every file and folder below dir, as paths relative to it.
std::vector<std::string> treeOf(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
    // Directory iteration has no fixed order; sorting lets the caller compare the whole list with
    // ==.
    std::sort(out.begin(), out.end());
    return out;
}

// What a program does not know it refuses before it touches anything: the
// word and its usage on standard error, exit status 2, on a machine with no
// display, nothing written in its home or where it was started.
TEST(Staging, EveryProgramRefusesWhatItDoesNotKnow) {
    const fs::path bin = getenv("HX_STAGE_BIN");
    struct Case {
        const char* program;
        std::vector<std::string> args;
        const char* says;
    };
    // A complaint about the second word shows that the first was accepted: "-add more" is refused
    // for "more", while "-ADD" is itself unknown to rwconfig. "-qd" is refused as one word, not
    // split into letters.
    const Case cases[] = {
        {"rollway", {"--bogus"}, "unknown option \"--bogus\""},
        {"rollway", {"-x"}, "unknown option \"-x\""},
        {"rollway", {"quick"}, "unexpected argument \"quick\""},
        {"rollway", {"-quick", "extra"}, "unexpected argument \"extra\""},
        {"rollway", {"-QUICK", "-quick"}, "-quick stands alone on the command line"},
        {"Tarvel_Launcher", {"--bogus"}, "unknown option \"--bogus\""},
        {"Tarvel_Launcher", {"-x"}, "unknown option \"-x\""},
        {"Tarvel_Launcher", {"Recall_Atoll"}, "unexpected argument \"Recall_Atoll\""},
        {"ewlauncher", {"--bogus"}, "unknown option \"--bogus\""},
        {"ewlauncher", {"-x"}, "unknown option \"-x\""},
        {"ewlauncher", {"-qd"}, "unknown option \"-qd\""},
        {"ewlauncher", {"-q", "extra"}, "unexpected argument \"extra\""},
        {"ewlauncher", {"-c", "a.cfg", "b.cfg"}, "unexpected argument \"b.cfg\""},
        {"rwconfig", {"--bogus"}, "unknown option \"--bogus\""},
        {"rwconfig", {"-x"}, "unknown option \"-x\""},
        {"rwconfig", {"-add", "more"}, "unexpected argument \"more\""},
        {"rwconfig", {"-ADD"}, "unknown option \"-ADD\""},
    };
    for (const Case& c : cases) {
        const std::string what = c.program + shellWords(c.args);
        // A new folder for each case keeps one program's leftovers from being counted against the
        // next.
        ntest::TempDir tmp("refuse");
        fs::create_directories(tmp.path / "home");
        // Starting three levels down keeps writes through relative paths in view: "../../f" from
        // x/deep/y lands in x, inside the tree compared below.
        fs::create_directories(tmp.path / "x" / "deep" / "y");
        fs::create_directories(tmp.path / "out");
        const std::string out = tmp.file("out/stdout"), err = tmp.file("out/stderr");
        const std::string cmd = "cd '" + tmp.str() +
                                "/x/deep/y' && env -u DISPLAY -u SDL_VIDEODRIVER -u HX_GFX -u HX_DIALOG "
                                "-u HX_DIALOG_SCRIPT -u VELQ_DATA_DIR HX_HOME='" +
                                tmp.str() + "/home' timeout 120 '" + (bin / c.program).string() + "'" +
                                shellWords(c.args) + " < /dev/null > '" + out + "' 2> '" + err + "'";
        const int rc = system(cmd.c_str());
        const std::string said = ntest::readFile(err);
        // The exact status matters: 124 would mean the time ran out and 127 that the program was
        // not found.
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 2) << what << " ended with " << rc << "\n" << said;
        EXPECT_EQ(said.rfind(std::string(c.program) + ": " + c.says + "\nusage: " + c.program, 0), 0u)
            << what << ":\n" << said;
        EXPECT_EQ(ntest::readFile(out), "") << what;
        // The shell creates the two files in out before the program starts, so they belong to the
        // expected tree. The list must stay in sorted order to match treeOf.
        EXPECT_EQ(treeOf(tmp.path), (std::vector<std::string>{"home", "out", "out/stderr", "out/stdout", "x",
                                                               "x/deep", "x/deep/y"}))
            << what;
    }
}

// ./run knows its command line before it installs or builds anything.
TEST(Staging, RunAnswersItsCommandLineBeforeBuilding) {
    const fs::path source = getenv("HX_SOURCE_DIR");
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // the start of standard output
        const char* err;  // the start of standard error
    };
    const Case cases[] = {
        {{"--help"}, 0, "usage: ./run [-quick]\n", ""},
        {{"-h"}, 0, "usage: ./run [-quick]\n", ""},
        {{"--bogus"}, 2, "", "run: unknown option \"--bogus\"\nusage: ./run [-quick]\n"},
        {{"-x"}, 2, "", "run: unknown option \"-x\"\nusage: ./run [-quick]\n"},
        {{"demo"}, 2, "", "run: unexpected argument \"demo\"\nusage: ./run [-quick]\n"},
        {{"-quick", "now"}, 2, "", "run: -quick stands alone on the command line\nusage: ./run [-quick]\n"},
    };
    for (const Case& c : cases) {
        const std::string what = "./run" + shellWords(c.args);
        ntest::TempDir tmp("run");
        const std::string out = tmp.file("stdout"), err = tmp.file("stderr");
        // The build folder is named but not created, so its existence after the run shows that
        // ./run went past its command line.
        const std::string cmd = "env -u DISPLAY HX_BUILD_DIR='" + tmp.str() + "/build' timeout 120 '" +
                                (source / "run").string() + "'" + shellWords(c.args) + " < /dev/null > '" + out +
                                "' 2> '" + err + "'";
        const int rc = system(cmd.c_str());
        const std::string said = ntest::readFile(out), errors = ntest::readFile(err);
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == c.status) << what << " ended with " << rc << "\n" << said
                                                                  << errors;
        EXPECT_EQ(said.rfind(c.out, 0), 0u) << what << ":\n" << said;
        EXPECT_EQ(errors.rfind(c.err, 0), 0u) << what << ":\n" << errors;
        // Every text starts with the empty string, so the prefix check above accepts any error
        // output when none is expected; these cases need the exact comparison.
        if (!*c.err) {
            EXPECT_EQ(errors, "") << what;
        }
        EXPECT_FALSE(fs::exists(tmp.path / "build")) << what << ": it built";
    }
}

}  // namespace
