// splitString, pathate, the registry read, browser command building and
// GotoURL, dumpMatrix and the graphics check.
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <regex>
#include <thread>

#include "file/nfileserver2.h"
#include "hxmisc/utils.h"
#include "hxmisctest.h"
#include "kernel/nkernelserver.h"
#include "math/matrix.h"

using namespace hxtest;

namespace {

// The start test registers this program as the browser; the path comes from a macro that the build
// has to define.
const std::string kProbe = HXOS_PROBE;

// Takes out by value, so each call fills its own copy, and a caller can pass earlier content to
// see that the pieces are appended behind it.
std::vector<std::string> split(const std::string& text, const std::string& separators,
                               std::vector<std::string> out = {}) {
    splitString(text, separators, out);
    return out;
}

// The probe writes each argument ended by a NUL byte.
std::vector<std::string> readArgs(const std::string& name) {
    std::vector<std::string> args;
    std::string all = readFile(name), piece;
    // Only a NUL pushes a piece, so an empty argument still counts as one, and text after the last
    // NUL would be left out of the result.
    for (char c : all) {
        if (c == '\0') {
            args.push_back(piece);
            piece.clear();
        } else {
            piece += c;
        }
    }
    return args;
}

// The started program runs on its own and GotoURL does not wait for it, so the test polls for the
// output file up to a ceiling and reports false if it never appears.
bool waitForFile(const std::string& name) {
    return ntest::waitUntil([&] { return std::filesystem::exists(name); }, ntest::ceiling(10));
}

}  // namespace

TEST(SplitString, Table) {
    using V = std::vector<std::string>;
    struct Case {
        std::string text, separators;
        V before, expected;
    };
    // Runs of separators and separators at the ends leave no empty pieces, so "|||" gives nothing
    // at all. With no separators, "abc" starts at 0 and no end is found, so the whole text is one
    // piece.
    const Case cases[] = {
        {"anna|ben||carl", "|", {}, {"anna", "ben", "carl"}},
        {"|||", "|", {}, {}},
        {"", "|", {}, {}},
        {"whole text", "|", {}, {"whole text"}},
        {"|lead|trail|", "|", {}, {"lead", "trail"}},
        {" a\tb  c ", " \t", {}, {"a", "b", "c"}},
        {"a,b;c", ",;", {}, {"a", "b", "c"}},
        {"abc", "", {}, {"abc"}},
        {"x|y", "|", {"kept"}, {"kept", "x", "y"}},  // out is not cleared
    };
    for (const Case& c : cases) EXPECT_EQ(split(c.text, c.separators, c.before), c.expected) << c.text;
}

TEST(Pathate, WithoutKernelIsAnError) {
    // Formatting succeeds in all three calls; the null kernel alone makes the error. Even "plain",
    // which has no assign to expand, is refused instead of being returned as it stands.
    EXPECT_STREQ(pathate(nullptr, "%s", "users:anna"), "pathate_error");
    EXPECT_STREQ(pathate(nullptr, "plain"), "pathate_error");
    EXPECT_STREQ(pathate(nullptr, "%s/%d", "worlds:", 3), "pathate_error");
}

TEST(Pathate, ExpandsAssigns) {
    nKernelServer kernel;
    kernel.GetFileServer()->SetAssign("home", "/opt/velq/home/");
    // One assign may lead to another: "users:anna/landmarks" becomes "home:users/anna/landmarks"
    // and then "/opt/velq/home/users/anna/landmarks". The next assign has no slash at its end, and
    // the expected path shows that one is put in.
    kernel.GetFileServer()->SetAssign("users", "home:users/");
    kernel.GetFileServer()->SetAssign("worlds", "/opt/velq/worlds");
    struct Case {
        // Must be a std::string: all the calls in the table run before the first comparison, and
        // with a char* each row would point at the one static buffer and show the last result.
        std::string result;
        std::string expected;
    };
    // The "50%off\\x" row passes its text as an argument, so the percent sign survives, while the
    // backslash comes out as a slash. An assign that is not set stays in the text unchanged.
    const Case cases[] = {
        {pathate(&kernel, "users:%s/landmarks", "anna"), "/opt/velq/home/users/anna/landmarks"},
        {pathate(&kernel, "worlds:%s", "Campus"), "/opt/velq/worlds/Campus"},
        {pathate(&kernel, "%s", "users:50%off\\x"), "/opt/velq/home/users/50%off/x"},
        {pathate(&kernel, "relative/%d.txt", 7), "relative/7.txt"},
        {pathate(&kernel, "unknown:%s", "x"), "unknown:x"},
    };
    for (const Case& c : cases) EXPECT_EQ(c.result, c.expected);

    // One static buffer: the next call overwrites the last result.
    char* first = pathate(&kernel, "worlds:a");
    char* second = pathate(&kernel, "worlds:b");
    EXPECT_EQ(first, second);
    EXPECT_STREQ(first, "/opt/velq/worlds/b");
}

TEST(Pathate, OverLongTextIsAnErrorNotATruncation) {
    nKernelServer kernel;
    kernel.GetFileServer()->SetAssign("deep", ("/" + std::string(300, 'd') + "/").c_str());
    // 511 characters plus the closing NUL fill PATHATE_BUFSIZE exactly, so this is the longest
    // text that must come back whole.
    const std::string longest(511, 'a');
    EXPECT_EQ(std::string(pathate(&kernel, "%s", longest.c_str())), longest);

    struct Case {
        std::string text;
        size_t length;  // of the formatted text or of its expansion
    };
    // The first two rows fail after formatting. The last has 305 characters when formatted, which
    // fits, but the assign is 302 long and the 300 that follow bring the expansion to 602, so it
    // fails at the second check.
    const Case cases[] = {
        {std::string(512, 'a'), 512},
        {std::string(5000, 'b'), 5000},
        {"deep:" + std::string(300, 'c'), 1 + 300 + 1 + 300},  // fits before, not after expansion
    };
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_STREQ(pathate(&kernel, "%s", c.text.c_str()), "pathate_error");
        // Equal lengths mean the formatted text itself was too long, so the warning quotes the
        // text. Otherwise it quotes the expansion, whose first 64 characters are the slash and 63
        // times 'd'.
        std::string start = c.length == c.text.size() ? c.text.substr(0, 64) : "/" + std::string(63, 'd');
        // regex_match has to cover the whole log, so a second warning would fail too. The source
        // line is matched as any number, which lets code move inside pathate without breaking the
        // test.
        EXPECT_TRUE(std::regex_match(log.text(), std::regex("WARN pathate/[0-9]+: path too long \\(" +
                                                          std::to_string(c.length) + " characters, at most 511\\): " +
                                                          start + "\\.\\.\\.\n")))
            << log.text();
    }
}

TEST(Registry, GetRegKey) {
    // The table is reset at both ends: the look-up of ".htm" below needs its default value, and
    // the keys set here should not reach other tests.
    nRegReset();
    char out[REGKEY_VALUE_SIZE];
    // A known text in out shows that a missing key leaves the buffer alone, which an empty buffer
    // could not tell from a value set to "".
    strcpy(out, "unchanged");
    EXPECT_EQ(GetRegKey(nRegRoot::ClassesRoot, ".nothing", out), N_REG_NOT_FOUND);
    EXPECT_STREQ(out, "unchanged");
    EXPECT_EQ(GetRegKey(nRegRoot::ClassesRoot, nullptr, out), N_REG_NOT_FOUND);

    EXPECT_EQ(GetRegKey(nRegRoot::ClassesRoot, ".htm", out), 0);
    EXPECT_STREQ(out, "htmlfile");

    // The longest value that fits, and one that does not.
    nRegSetValue(nRegRoot::ClassesRoot, "fits", std::string(259, 'f'));
    nRegSetValue(nRegRoot::ClassesRoot, "toolong", std::string(260, 't'));
    EXPECT_EQ(GetRegKey(nRegRoot::ClassesRoot, "fits", out), 0);
    EXPECT_EQ(std::string(out), std::string(259, 'f'));
    // The key exists, so the result is still 0; 260 characters and a NUL need 261 bytes, and out
    // is emptied instead of receiving a cut value.
    EXPECT_EQ(GetRegKey(nRegRoot::ClassesRoot, "toolong", out), 0);
    EXPECT_STREQ(out, "");
    nRegReset();
}

TEST(GotoURL, CommandBuilding) {
    using V = std::vector<std::string>;
    // Holds blanks, quotation marks, a semicolon and a $( ) group, which a word splitter or a
    // shell would act on. In argv it has to stay one element, character for character.
    const std::string url = "http://example.invalid/a b?x=1&y=\"2\";$(id)";
    struct Case {
        std::string registered, commandLine;
        V argv;
    };
    // Two blanks stand before the url where the registered text had one before the placeholder,
    // because the builder adds its own. Text after the placeholder, such as -tail, is dropped. An
    // empty command leaves the url as the only word, which GotoURL treats as having no program.
    const Case cases[] = {
        // Quoted placeholder: cut at its opening quotation mark.
        {"\"/usr/bin/xdg-open\" \"%1\"", "\"/usr/bin/xdg-open\"  " + url, {"/usr/bin/xdg-open", url}},
        {"\"C:\\Program Files\\Browser\\browser.exe\" -nohome \"%1\" -tail",
         "\"C:\\Program Files\\Browser\\browser.exe\" -nohome  " + url,
         {"C:\\Program Files\\Browser\\browser.exe", "-nohome", url}},
        // Plain placeholder: cut at it.
        {"browser --new-window %1 --tail", "browser --new-window  " + url, {"browser", "--new-window", url}},
        // No placeholder: whole command, a blank, the url.
        {"browser", "browser " + url, {"browser", url}},
        {"  browser  -a  ", "  browser  -a   " + url, {"browser", "-a", url}},
        // The quoted form wins over a plain %1 before it.
        {"b %1 \"%1\"", "b %1  " + url, {"b", "%1", url}},
        {"", " " + url, {url}},
    };
    for (const Case& c : cases) {
        BrowserCommand b = buildBrowserCommand(c.registered, url);
        EXPECT_EQ(b.commandLine, c.commandLine) << c.registered;
        EXPECT_EQ(b.argv, c.argv) << c.registered;
    }
}

TEST(GotoURL, StartsTheRegisteredProgramWithTheUrlUnchanged) {
    TempDir dir;
    std::string out = dir.file("opened");
    const std::string url = "http://example.invalid/x y?a=1&b=$(touch PWNED);`id` \"q\" 'r' \\";
    nRegReset();
    // After the cut at "%1" the words are the probe, args, the output file and then the url. The
    // list read back holds the url alone, so the probe records what follows its file name. The
    // whole command must stay below REGKEY_VALUE_SIZE, or GetRegKey hands GotoURL an empty one.
    nRegSetValue(nRegRoot::ClassesRoot, "htmlfile\\shell\\open\\command",
                 "\"" + kProbe + "\" args \"" + out + "\" \"%1\"");
    EXPECT_EQ(GotoURL(url.c_str(), 1), GOTOURL_STARTED);
    ASSERT_TRUE(waitForFile(out));
    EXPECT_EQ(readArgs(out), std::vector<std::string>{url});
    nRegReset();
}

TEST(GotoURL, Failures) {
    struct Case {
        const char* what;
        std::function<void()> setUp;
        int result;
    };
    // The two removed keys end in a failed look-up, which gives 0. The other two reach the start:
    // one names a program that does not exist, and "\"%1\"" is cut at position 0, so no program is
    // left before the url.
    const Case cases[] = {
        {"no .htm type", [] { nRegRemoveKey(nRegRoot::ClassesRoot, ".htm"); }, 0},
        {"no command", [] { nRegRemoveKey(nRegRoot::ClassesRoot, "htmlfile\\shell\\open\\command"); }, 0},
        {"program missing",
         [] { nRegSetValue(nRegRoot::ClassesRoot, "htmlfile\\shell\\open\\command", "/nonexistent/browser \"%1\""); },
         GOTOURL_START_FAILED},
        {"no program in the command",
         [] { nRegSetValue(nRegRoot::ClassesRoot, "htmlfile\\shell\\open\\command", "\"%1\""); }, GOTOURL_START_FAILED},
    };
    for (const Case& c : cases) {
        // The reset comes before setUp, so each case breaks one thing in an otherwise default
        // table.
        nRegReset();
        c.setUp();
        LogCapture log;
        EXPECT_EQ(GotoURL("http://example.invalid/", 1), c.result) << c.what;
        if (c.result == GOTOURL_START_FAILED) {
            // rfind with position 0 tests for a prefix only; the rest of the message depends on
            // why the start failed.
            EXPECT_EQ(log.text().rfind("GotoURL(): ", 0), 0u) << log.text();
        }
    }
    nRegReset();
    EXPECT_EQ(GotoURL(nullptr, 1), 0);
}

TEST(DumpMatrix, ExactText) {
    // The arguments run row by row, while each printed line holds a column: the first line is 1,
    // 4, 7, 10.5, taken from the first place of the four rows.
    matrix44 m(1, 2, 3, 0,      //
               4, 5, 6, 0,      //
               7, 8, 9, 0,      //
               10.5f, -11, 12.25f, 1);
    LogCapture log;
    dumpMatrix("chair body", m);
    EXPECT_EQ(log.text(),
              "***** chair body ******\n \n"
              "1.000000\t4.000000\t7.000000\t10.500000\n"
              "2.000000\t5.000000\t8.000000\t-11.000000\n"
              "3.000000\t6.000000\t9.000000\t12.250000\n"
              "0.000000\t0.000000\t0.000000\t1.000000\n"
              "*******\n");
    // The name is text, never a format.
    LogCapture log2;
    dumpMatrix("%s%n", matrix44());
    // 18 is the length of the first line with its newline: five stars, a blank, the four
    // characters of the name, a blank, six stars and the newline.
    EXPECT_EQ(log2.text().substr(0, 18), "***** %s%n ******\n");
}

TEST(GraphicsCheck, VersionNamesAndMessage) {
    struct Case {
        int version;
        std::string name;
    };
    // Codes without a name of their own get a text that begins with a blank, so the message then
    // has two blanks after "have".
    const Case cases[] = {
        {0, "no DirectX"},         {0x100, "DirectX 1"},   {0x200, "DirectX 2"},
        {0x300, "DirectX 3"},      {0x500, "DirectX 5"},   {0x600, "DirectX 6"},
        {0x601, "DirectX 6.1"},    {0x700, "DirectX 7"},   {0x800, "DirectX 8"},
        {0x400, " an unknown version of DirectX"},        {0x900, " an unknown version of DirectX"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(directXVersionName(c.version), c.name);
        LogCapture log;
        EXPECT_FALSE(assertDX8Version(c.version));
        // Here the message box arrives in the log as its title, the icon's name in brackets and
        // the text, so the log shows exactly what a user would read.
        EXPECT_EQ(log.text(), "*** System upgrade required: *** [information]\n"
                            "This application requires DirectX version 8.1 or higher.  \n\nCurrently you have " +
                                c.name + " installed.\n");
    }
    LogCapture log;
    EXPECT_TRUE(assertDX8Version(0x801));
    EXPECT_EQ(log.text(), "");
}

TEST(GraphicsCheck, Probe) {
    struct Case {
        const char* gfx;
        const char* display;
        const char* driver;
        int version;
        std::string logged;
    };
    // The rows follow the order of the checks: "null" graphics pass before display and driver are
    // looked at, and the display is tested before the driver. A null pointer stands for an unset
    // variable, and an empty DISPLAY counts the same. Nothing connects to ":97"; it only has to be
    // non-empty.
    const Case cases[] = {
        {"null", nullptr, "dummy", 0x801, ""},
        {nullptr, nullptr, nullptr, 0, "probeDirectXVersion(): no display (DISPLAY is not set)\n"},
        {"gl", "", nullptr, 0, "probeDirectXVersion(): no display (DISPLAY is not set)\n"},
        {nullptr, ":97", "dummy", 0, "probeDirectXVersion(): SDL video driver 'dummy' has no OpenGL\n"},
        {nullptr, ":97", "x11", 0x801, ""},  // the OpenGL library is installed with the build's packages
        {nullptr, ":97", nullptr, 0x801, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv gfx("HX_GFX", c.gfx);
        ScopedEnv display("DISPLAY", c.display);
        ScopedEnv driver("SDL_VIDEODRIVER", c.driver);
        LogCapture log;
        EXPECT_EQ(probeDirectXVersion(), c.version) << (c.display ? c.display : "(no display)");
        EXPECT_EQ(log.text(), c.logged);
    }
    {
        ScopedEnv gfx("HX_GFX", "null");
        EXPECT_TRUE(assertDX8());
    }
    // No display is no missing DirectX: the box says what is missing and
    // how to run without it.
    for (const char* display : {(const char*)nullptr, ""}) {
        ScopedEnv gfx("HX_GFX", nullptr);
        ScopedEnv unset("DISPLAY", display);
        LogCapture log;
        EXPECT_FALSE(assertDX8());
        // program_invocation_name is glibc's record of how the program was started, declared in
        // <cerrno>; assertDX8 uses the same one, so the expected text holds for any path to the
        // test program.
        EXPECT_EQ(log.text(), "*** No display *** [warning]\n" + noDisplayText(program_invocation_name) + "\n");
        EXPECT_EQ(log.text().find("DirectX"), std::string::npos) << log.text();
    }
    const std::string text = noDisplayText("/opt/velq/bin/rollway");
    EXPECT_EQ(text.rfind("There is no display (DISPLAY is not set): /opt/velq/bin/rollway", 0), 0u) << text;
    // The newlines on both sides make sure the command stands on a line of its own, where it can
    // be copied whole.
    EXPECT_NE(text.find("\n    xvfb-run -a /opt/velq/bin/rollway\n"), std::string::npos) << text;
    EXPECT_NE(text.find("HX_GFX=null"), std::string::npos) << text;
}

TEST(CommandLine, ARefusalNamesTheWordAndShowsTheUsage) {
    struct Case {
        const char* word;
        // A leading "-" makes a word an option. The empty word has no first character to look at
        // and must come out as an argument.
        const char* says;
    } cases[] = {
        {"--bogus", "prog: unknown option \"--bogus\"\n"},
        {"-x", "prog: unknown option \"-x\"\n"},
        {"extra", "prog: unexpected argument \"extra\"\n"},
        {"", "prog: unexpected argument \"\"\n"},
    };
    for (const Case& c : cases) {
        // Capturing has to begin before the refusal is written, and each capture is ended by the
        // one GetCapturedStderr call below.
        testing::internal::CaptureStderr();
        EXPECT_EQ(refuseCommandLine("prog", unknownWord(c.word), "usage: prog [-y]\n"), 2);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), std::string(c.says) + "usage: prog [-y]\n");
    }
}
