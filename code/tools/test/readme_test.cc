// The README's Tcl examples run as printed: every block whose fence reads
// "```tcl runnable" is run alone by the engine shell, headless, in a home
// of its own (the staged shipped data linked in, fresh data and users
// folders), and must end with status 0 and without a warning or an error.

#include <gtest/gtest.h>

#include <sys/wait.h>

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

// The runnable Tcl blocks of a Markdown text.
std::vector<Block> runnableBlocks(const std::string& markdown) {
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
            } else if (line == "```tcl runnable") {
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
    const auto b = runnableBlocks("text\n```tcl\nnot runnable\n```\n```tcl runnable\nputs a\nputs b\n```\n"
                                  "```sh\n```tcl runnable\n```\n```tcl runnable\nputs c\n```\n");
    ASSERT_EQ(b.size(), 2u);
    EXPECT_EQ(b[0].line, 5);
    EXPECT_EQ(b[0].text, "puts a\nputs b\n");
    EXPECT_EQ(b[1].line, 12);
    EXPECT_EQ(b[1].text, "puts c\n");
}

TEST(Readme, RunnableTclExamplesRunAsPrinted) {
    const char* source = getenv("HX_SOURCE_DIR");
    const char* stage = getenv("HX_HOME");
    const char* bin = getenv("HX_STAGE_BIN");
    ASSERT_TRUE(source && stage && bin);
    const auto blocks = runnableBlocks(ntest::readFile(std::string(source) + "/README.md"));
    ASSERT_FALSE(blocks.empty()) << "no block marked runnable";

    for (const Block& b : blocks) {
        SCOPED_TRACE("README.md line " + std::to_string(b.line));
        ntest::TempDir home("readme");
        for (const auto& e : fs::directory_iterator(stage)) {
            const std::string name = e.path().filename().string();
            if (name != "data" && name != "users" && e.is_directory()) fs::create_directory_symlink(e.path(), home.path / name);
        }
        fs::create_directory(home.path / "data");
        fs::create_directory(home.path / "users");
        const std::string script = home.file("example.tcl");
        ntest::writeFile(script, b.text + "exit 0\n");
        const std::string out = home.file("out.txt");
        const std::string cmd = "cd '" + home.str() + "' && timeout 60 '" + bin + "/hxsh' --home '" + home.str() +
                                "' '" + script + "' > '" + out + "' 2>&1";
        int rc = system(cmd.c_str());
        const std::string text = ntest::readFile(out);
        EXPECT_TRUE(WIFEXITED(rc) && WEXITSTATUS(rc) == 0) << text << "\n--- the block:\n" << b.text;
        for (const char* bad : {"WARN ", "ERROR ", "error", "Error", "failed", "Null pointer"})
            EXPECT_EQ(text.find(bad), std::string::npos) << "\"" << bad << "\" in:\n" << text << "\n--- the block:\n"
                                                         << b.text;
    }
}

}  // namespace
