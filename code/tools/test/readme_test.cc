// The manual's examples (README.md and docs/*.md) run as printed: every
// block whose fence reads
// "```tcl runnable" is run alone by the engine shell, and every one whose
// fence reads "```sh runnable" alone by the shell, from a folder that stands
// for the checkout (its build/ the build folder, its home/ the shipped
// data).  Both run headless in a home of their own (the staged shipped data
// linked in, fresh data and users folders; HX_HOME names it) and must end
// with status 0 and without a warning or an error.

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "test/ntestsupport.h"

namespace fs = std::filesystem;

namespace {

struct Block {
    int line;  // of the opening fence
    std::string text;
};

// The blocks of a Markdown text whose fence reads "```LANGUAGE runnable".
std::vector<Block> runnableBlocks(const std::string& markdown, const std::string& language) {
    std::vector<Block> blocks;
    std::istringstream in(markdown);
    std::string line;
    int n = 0;
    Block* open = nullptr;
    bool inOther = false;
    while (std::getline(in, line)) {
        ++n;
        if (line.rfind("```", 0) == 0) {
            // Inside a block only a bare fence closes it.
            const bool bare = line.find_first_not_of("` ") == std::string::npos;
            if (open || inOther) {
                if (!bare) {
                    if (open) open->text += line + "\n";
                    continue;
                }
                open = nullptr;
                inOther = false;
            } else if (line == "```" + language + " runnable") {
                blocks.push_back({n, ""});
                open = &blocks.back();
            } else {
                inOther = true;
            }
            continue;
        }
        if (open) open->text += line + "\n";
    }
    return blocks;
}

TEST(Readme, MarkedBlocksAreFound) {
    const std::string text = "text\n```tcl\nnot runnable\n```\n```tcl runnable\nputs a\nputs b\n```\n"
                             "```sh\n```tcl runnable\n```\n```tcl runnable\nputs c\n```\n```sh runnable\nls\n```\n";
    const auto b = runnableBlocks(text, "tcl");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].line, 5);
    EXPECT_EQ(b[0].text, "puts a\nputs b\n");
    EXPECT_EQ(b[1].line, 12);
    EXPECT_EQ(b[1].text, "puts c\n");
    const auto sh = runnableBlocks(text, "sh");
    ASSERT_EQ(sh.size(), 1u);
    EXPECT_EQ(sh[0].line, 15);
    EXPECT_EQ(sh[0].text, "ls\n");
}

// A home of its own for one example: the staged shipped data linked in,
// fresh data and users folders.
void makeHome(const fs::path& stage, const fs::path& home) {
    for (const auto& e : fs::directory_iterator(stage)) {
        const std::string name = e.path().filename().string();
        if (name != "data" && name != "users" && e.is_directory()) fs::create_directory_symlink(e.path(), home / name);
    }
    fs::create_directory(home / "data");
    fs::create_directory(home / "users");
}

// Runs the marked blocks of one language through run(block file, home,
// output file), which gives the command line.
template <class Command>
void runBlocks(const std::string& language, Command command) {
    const char* source = getenv("HX_SOURCE_DIR");
    const char* stage = getenv("HX_HOME");
    const char* bin = getenv("HX_STAGE_BIN");
    ASSERT_TRUE(source && stage && bin);
    // The front page and every page of the manual.
    std::vector<fs::path> pages{fs::path(source) / "README.md"};
    std::vector<fs::path> docs;
    for (const auto& e : fs::directory_iterator(fs::path(source) / "docs"))
        if (e.path().extension() == ".md") docs.push_back(e.path());
    std::sort(docs.begin(), docs.end());
    pages.insert(pages.end(), docs.begin(), docs.end());
    std::vector<std::pair<std::string, Block>> blocks;
    for (const fs::path& page : pages)
        for (const Block& b : runnableBlocks(ntest::readFile(page.string()), language))
            blocks.emplace_back(fs::relative(page, source).string(), b);
    ASSERT_FALSE(blocks.empty()) << "no " << language << " block marked runnable";

    for (const auto& [page, b] : blocks) {
        SCOPED_TRACE(page + " line " + std::to_string(b.line));
        ntest::TempDir home("readme");
        makeHome(stage, home.path);
        const std::string script = home.file("example." + language);
        ntest::writeFile(script, b.text + (language == "tcl" ? "exit 0\n" : ""));
        const std::string out = home.file("out.txt");
        int rc = system(command(script, home, out).c_str());
        const std::string text = ntest::readFile(out);
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << text << "\n--- the block:\n" << b.text;
        for (const char* bad : {"WARN ", "ERROR ", "error", "Error", "failed", "Null pointer"})
            EXPECT_EQ(text.find(bad), std::string::npos) << "\"" << bad << "\" in:\n" << text << "\n--- the block:\n"
                                                         << b.text;
    }
}

TEST(Readme, RunnableTclExamplesRunAsPrinted) {
    const std::string bin = getenv("HX_STAGE_BIN") ? getenv("HX_STAGE_BIN") : "";
    runBlocks("tcl", [&](const std::string& script, const ntest::TempDir& home, const std::string& out) {
        return "cd '" + home.str() + "' && timeout 60 '" + bin + "/hxsh' --home '" + home.str() + "' '" + script +
               "' > '" + out + "' 2>&1";
    });
}

// Shell examples run from a folder standing for the checkout: build/ is
// this build (build/stage/bin/...), home/ the shipped data of the source
// tree; what they write lands in that folder.
TEST(Readme, RunnableShellExamplesRunAsPrinted) {
    const char* source = getenv("HX_SOURCE_DIR");
    const char* bin = getenv("HX_STAGE_BIN");
    ASSERT_TRUE(source && bin);
    const fs::path build = fs::path(bin).parent_path().parent_path();
    runBlocks("sh", [&](const std::string& script, const ntest::TempDir& home, const std::string& out) {
        const fs::path checkout = home.path / "checkout";
        fs::create_directory(checkout);
        fs::create_directory_symlink(build, checkout / "build");
        fs::create_directory_symlink(fs::path(source) / "home", checkout / "home");
        return "cd '" + checkout.string() + "' && HX_HOME='" + home.str() + "' timeout 120 /bin/sh -e '" + script +
               "' > '" + out + "' 2>&1";
    });
}

}  // namespace
