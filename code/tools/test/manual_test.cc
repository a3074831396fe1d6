// The manual's examples run as printed.  Every fenced block of README.md and
// docs/*.md names its kind on its opening fence:
//
//   ```sh                 shell commands: run by /bin/sh -e from the checkout
//   ```tcl                a script for the engine shell: run by
//                         build/stage/bin/hxsh FILE.tcl from the checkout
//   ```sh needs: REASON   (or tcl) not run here, because it needs what a
//                         headless test run lacks (a window, a person, root,
//                         a server elsewhere, minutes of a benchmark): the
//                         reason is listed with the block
//   ```text               not a command (a picture, a file, a listing)
//
// Any other fence fails, so that every block a page gains is either run or
// says why not.  A block runs after the steps the front page names: the
// programs built (the test's own build stands for build/) and a scratch home
// made by scripts/scratch-home in HX_HOME; without a display, HX_GFX or
// HX_DIALOG of its own, so a headless block has to say what it needs.  It
// must end with status 0 and print no warning or error.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "test/ntestsupport.h"

namespace fs = std::filesystem;

namespace {

struct Block {
    int line = 0;          // of the opening fence
    std::string language;  // sh, tcl or text
    std::string needs;     // why it is not run ("" when it is)
    std::string text;
    std::string error;     // what is wrong with its fence ("" when nothing)
};

const char* const kFenceRule =
    "fence each block ```sh, ```tcl or ```text; a block that cannot run headless as printed is "
    "```sh needs: REASON (or tcl) with what it needs (see docs/sanitizers.md, \"The manual's examples\")";

// Reads the fence's info string (after the backticks).
void readFence(const std::string& info, Block& b) {
    const size_t end = info.find_first_of(" \t");
    b.language = info.substr(0, end);
    std::string rest = end == std::string::npos ? "" : info.substr(info.find_first_not_of(" \t", end));
    if (b.language == "text") return;
    if (b.language != "sh" && b.language != "tcl") {
        b.error = b.language.empty() ? "a block without a language" : "a block of language \"" + b.language + "\"";
        return;
    }
    if (rest.empty() || rest == "runnable") return;  // "runnable": the older word for the same
    if (rest.rfind("needs:", 0) == 0) {
        const size_t r = rest.find_first_not_of(" \t", 6);
        if (r != std::string::npos) {
            b.needs = rest.substr(r);
            return;
        }
        b.error = "\"needs:\" without a reason";
        return;
    }
    b.error = "a fence \"" + info + "\"";
}

// Every fenced block of a Markdown text.  A fence may be indented (inside a
// list item); the block's lines lose that indentation.
std::vector<Block> fencedBlocks(const std::string& markdown) {
    std::vector<Block> blocks;
    std::istringstream in(markdown);
    std::string line;
    int n = 0;
    Block* open = nullptr;
    size_t indent = 0;
    while (std::getline(in, line)) {
        ++n;
        const size_t lead = line.find_first_not_of(' ');
        const bool fence = lead != std::string::npos && line.compare(lead, 3, "```") == 0;
        if (open) {
            // Inside a block only a bare fence closes it.
            if (fence && line.find_first_not_of("` ") == std::string::npos) {
                open = nullptr;
                continue;
            }
            size_t strip = 0;
            while (strip < indent && strip < line.size() && line[strip] == ' ') ++strip;
            open->text += line.substr(strip) + "\n";
            continue;
        }
        if (!fence) continue;
        blocks.push_back({});
        open = &blocks.back();
        open->line = n;
        indent = lead;
        std::string info = line.substr(lead + 3);
        info.erase(0, std::min(info.size(), info.find_first_not_of(" \t")));
        while (!info.empty() && (info.back() == ' ' || info.back() == '\t' || info.back() == '\r')) info.pop_back();
        readFence(info, *open);
    }
    if (open) open->error = "a block that is never closed";
    return blocks;
}

TEST(Manual, FencesAreRead) {
    struct Case {
        const char* fence;
        const char* language;
        const char* needs;
        bool bad;
    } cases[] = {
        {"```sh", "sh", "", false},
        {"```tcl", "tcl", "", false},
        {"```sh runnable", "sh", "", false},
        {"```tcl runnable", "tcl", "", false},
        {"```text", "text", "", false},
        {"```text anything", "text", "", false},
        {"```sh needs: a window", "sh", "a window", false},
        {"```tcl  needs:   a person at the keys ", "tcl", "a person at the keys", false},
        {"```", "", "", true},
        {"```bash", "bash", "", true},
        {"```sh needs:", "sh", "", true},
        {"```sh needs:   ", "sh", "", true},
        {"```sh maybe", "sh", "", true},
        {"```console", "console", "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fence);
        const auto b = fencedBlocks(std::string(c.fence) + "\nx\n```\n");
        ASSERT_EQ(b.size(), 1u);
        EXPECT_EQ(b[0].language, c.language);
        EXPECT_EQ(b[0].needs, c.needs);
        EXPECT_EQ(!b[0].error.empty(), c.bad) << b[0].error;
        EXPECT_EQ(b[0].text, "x\n");
    }
}

TEST(Manual, BlocksAreFound) {
    const std::string text =
        "text\n```tcl\nputs a\nputs b\n```\nmore\n```sh needs: a window\n```tcl\n```\n"
        "- item\n\n  ```sh\n  ls\n    ls -l\n  ```\n```text\n#..#\n```\n```sh\nopen\n";
    const auto b = fencedBlocks(text);
    ASSERT_EQ(b.size(), 5u);
    EXPECT_EQ(b[0].line, 2);
    EXPECT_EQ(b[0].text, "puts a\nputs b\n");
    EXPECT_EQ(b[1].line, 7);
    EXPECT_EQ(b[1].needs, "a window");
    EXPECT_EQ(b[1].text, "```tcl\n");  // a fence with a word inside a block is text
    EXPECT_EQ(b[2].line, 12);
    EXPECT_EQ(b[2].text, "ls\n  ls -l\n");
    EXPECT_EQ(b[3].language, "text");
    EXPECT_EQ(b[3].text, "#..#\n");
    EXPECT_FALSE(b[4].error.empty());  // never closed
}

struct PageBlock {
    std::string page;  // relative to the checkout
    Block block;
};

// The blocks of the front page and of every page of the manual.
std::vector<PageBlock> manualBlocks() {
    const fs::path source = getenv("HX_SOURCE_DIR");
    std::vector<fs::path> pages;
    for (const auto& e : fs::directory_iterator(source / "docs"))
        if (e.path().extension() == ".md") pages.push_back(e.path());
    std::sort(pages.begin(), pages.end());
    pages.insert(pages.begin(), source / "README.md");
    std::vector<PageBlock> all;
    for (const fs::path& page : pages)
        for (Block& b : fencedBlocks(ntest::readFile(page.string())))
            all.push_back({fs::relative(page, source).string(), std::move(b)});
    return all;
}

TEST(Manual, EveryBlockSaysWhetherItRuns) {
    ASSERT_TRUE(getenv("HX_SOURCE_DIR"));
    int run = 0;
    for (const PageBlock& pb : manualBlocks()) {
        const std::string where = pb.page + ":" + std::to_string(pb.block.line);
        EXPECT_EQ(pb.block.error, "") << where << ": " << kFenceRule;
        if (!pb.block.needs.empty()) printf("not run: %s (needs: %s)\n", where.c_str(), pb.block.needs.c_str());
        if (pb.block.error.empty() && pb.block.needs.empty() && pb.block.language != "text") ++run;
    }
    EXPECT_GT(run, 0) << "no block of the manual is run";
}

// Runs each block of one language that is to run, as a person would after
// ./run: from a folder that stands for the checkout (build/ this build,
// home/ and scripts/ those of the source tree), in a scratch home.
void runBlocks(const std::string& language) {
    const char* source = getenv("HX_SOURCE_DIR");
    const char* bin = getenv("HX_STAGE_BIN");
    ASSERT_TRUE(source && bin);
    const fs::path build = fs::path(bin).parent_path().parent_path();
    for (const PageBlock& pb : manualBlocks()) {
        const Block& b = pb.block;
        if (b.language != language || !b.needs.empty() || !b.error.empty()) continue;
        SCOPED_TRACE(pb.page + " line " + std::to_string(b.line));
        ntest::TempDir dir("manual");
        const fs::path checkout = dir.path / "checkout";
        fs::create_directories(checkout / "tmp");
        fs::create_directory_symlink(build, checkout / "build");
        fs::create_directory_symlink(fs::path(source) / "home", checkout / "home");
        // A copy: scripts/scratch-home finds build/ beside the folder it
        // was started from.
        fs::copy(fs::path(source) / "scripts", checkout / "scripts", fs::copy_options::recursive);

        std::string script = "HX_HOME=$(scripts/scratch-home)\nexport HX_HOME\n";
        if (language == "tcl") {
            ntest::writeFile((checkout / "example.tcl").string(), b.text);
            script += "build/stage/bin/hxsh example.tcl\n";
        } else {
            script += b.text;
        }
        ntest::writeFile((checkout / "example.sh").string(), script);
        const std::string out = dir.file("out.txt");
        const std::string cmd = "cd '" + checkout.string() +
                                "' && env -u DISPLAY -u HX_GFX -u HX_DIALOG -u HX_DIALOG_SCRIPT -u HX_HOME "
                                "-u HX_PACKAGE_DIR TMPDIR='" +
                                (checkout / "tmp").string() + "' timeout " +
                                std::to_string((int)ntest::ceiling(120)) + " /bin/sh -e example.sh > '" + out +
                                "' 2>&1";
        const int rc = system(cmd.c_str());
        const std::string text = ntest::readFile(out);
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << text << "\n--- the block:\n" << b.text;
        for (const char* bad : {"WARN ", "ERROR ", "error", "Error", "failed", "Null pointer"})
            EXPECT_EQ(text.find(bad), std::string::npos) << "\"" << bad << "\" in:\n" << text << "\n--- the block:\n"
                                                         << b.text;
    }
}

TEST(Manual, TclBlocksRunAsPrinted) { runBlocks("tcl"); }

TEST(Manual, ShellBlocksRunAsPrinted) { runBlocks("sh"); }

}  // namespace
