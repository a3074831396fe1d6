// Script files for the scripted user, and a dialog program scripted in its
// own process through the environment.

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "headless_fixture.h"
#include "test/ntestsupport.h"

// Tests the text form of user scripts at three points: a script parsed in process and played
// against a dialog, malformed lines that must be refused, and a separate probe program that gets
// its script and transcript paths from environment variables. The in-process tests share the
// fixture's User(), whose steps and answers are filled by nParseDialogScript and used up while the
// message loop and the message boxes run. The probe test goes through runProbe, which spawns the
// program, waits for it and hands back its exit code and standard output.
extern char** environ;

namespace {

using ScriptFileTest = HeadlessTest;

TEST_F(ScriptFileTest, EveryActionOfAScriptReachesTheDialog) {
    const nDlgTemplate t = {"all", "All", 200, 100, {
        {1, nCtl::Edit, "", 5, 5, 90, 12},
        {2, nCtl::Button, "Go", 5, 20, 40, 14},
        {3, nCtl::DropDown, "", 50, 20, 40, 60},
        {4, nCtl::Trackbar, "", 5, 40, 90, 20}}};
    // The handlers append here in the order they are called, and the whole list is compared at the
    // end, so a step out of order fails the test as surely as a missing one.
    std::vector<std::string> got;
    Handler& hd = newHandler();
    hd.init = [](nDialog& d) {
        d.ListAdd(3, "Red");
        d.ListAdd(3, "Dark Blue");
    };
    hd.command = [&](nDialog& d, int id, nNotify n) {
        // Notifications other than EditChange and SelChange are logged as a click. That is how the
        // enter and escape steps show up as well.
        got.push_back(std::to_string(id) + (n == nNotify::EditChange ? " edit " + d.GetText(id)
                                            : n == nNotify::SelChange ? " sel " + d.ListSelectedText(id)
                                                                      : " click"));
    };
    hd.scroll = [&](nDialog&, int id, int pos) { got.push_back(std::to_string(id) + " slide " + std::to_string(pos)); };
    hd.mouse = [&](nDialog&, nMouse m, int x, int y) {
        got.push_back(std::string(m == nMouse::Move ? "move " : "down ") + std::to_string(x) + "," + std::to_string(y));
    };
    // This is reached by the last script step; the quit message with code 0 is what makes
    // nRunMessageLoop return 0 below.
    hd.close = [&](nDialog& d) {
        got.push_back("close at " + std::to_string((int)h->Now()));
        d.Destroy();
        nPostQuitMessage(0);
    };
    nDialog* d = nCreateDialog(t, &hd);
    d->ShowWindow();
    d->SetTimer(1, 10);
    const std::string script = R"(# a comment line
when all type 1 "Anna \"A.\" {x} $y"
when all click 2
   # indented comment
when all select 3 "Dark Blue"
when all selectindex 3 0
when all slide 4 -3
when all mousemove 10 -1
when all mouseclick 3 4
when all clickagain
when all enter
when all escape
answer yes "Delete user requested"
answer no
after 40 all close
)";
    std::string err;
    ASSERT_TRUE(nParseDialogScript(script, h->User(), &err)) << err;
    // Ten "when" lines and one "after" line give 11 steps. The two "answer" lines are counted
    // apart, and neither the plain nor the indented comment line adds anything.
    EXPECT_EQ(h->User().StepsLeft(), 11u);
    EXPECT_EQ(h->User().AnswersLeft(), 2u);
    EXPECT_EQ(nRunMessageLoop(), 0);
    // Some entries differ from the script text: slide -3 arrives as 0, while the mouse position
    // 10,-1 passes unchanged. "clickagain" repeats the press at 3,4, and enter and escape arrive
    // as commands 1 and 2 even though control 1 is an edit field.
    const std::vector<std::string> expected = {
        "1 edit Anna \"A.\" {x} $y", "2 click", "3 sel Dark Blue", "3 sel Red", "4 slide 0", "move 10,-1",
        "down 3,4", "down 3,4", "1 click", "2 click", "close at 40"};
    EXPECT_EQ(got, expected);
    // The loop has ended, but the answers are still queued. The first one names this box's title;
    // the bare "answer no" names none and serves the box titled "Other".
    EXPECT_EQ(nMessageBox(nullptr, "Delete?", "Delete user requested", nBoxIcon::Information, nBoxButtons::YesNo),
              nBoxResult::Yes);
    EXPECT_EQ(nMessageBox(nullptr, "Sure?", "Other", nBoxIcon::Question, nBoxButtons::YesNo), nBoxResult::No);
}

TEST_F(ScriptFileTest, BadScriptLinesAreRefusedWithTheirLine) {
    // The error is a fragment looked up inside the full message, so a case may leave out the line
    // number.
    struct Case {
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"when login", "line 1: expected"},
        {"# ok\n\nwhen login jump 3", "line 3: unknown action \"jump\""},
        {"when login click", "line 1: \"click\" takes 1 argument"},
        {"when login click x", "\"click\" needs whole numbers"},
        {"when login type 1016", "\"type\" takes 2 arguments"},
        {"when login type abc text", "\"type\" needs a control id"},
        {"when login slide 4 1.5", "\"slide\" needs whole numbers"},
        {"when login close now", "\"close\" takes 0 arguments"},
        {"when login clickagain 1", "\"clickagain\" takes 0 arguments"},
        {"when login type 1 \"open", "unclosed quote"},
        {"after soon login click 1", "\"after\" needs milliseconds"},
        {"after -5 login click 1", "\"after\" needs milliseconds"},
        {"answer maybe", "unknown answer \"maybe\""},
        {"answer yes a b", "line 1: expected"},
        {"click 1", "line 1: expected"},
    };
    // The cases share one User(), so a step or answer left behind by one of them would also show
    // up in the cases after it.
    for (const Case& c : cases) {
        std::string err;
        EXPECT_FALSE(nParseDialogScript(c.text, h->User(), &err)) << c.text;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.text << " -> " << err;
        EXPECT_EQ(h->User().StepsLeft(), 0u) << c.text;  // nothing half-added
        EXPECT_EQ(h->User().AnswersLeft(), 0u) << c.text;
    }
}

// Runs the probe program with extra environment; its exit code and output.
int runProbe(const std::map<std::string, std::string>& env, std::string& out) {
    std::vector<std::string> vars;
    // Inherited variables are copied only when env does not name them, so an override replaces the
    // old value instead of standing beside it in the child's environment.
    for (char** e = environ; *e; ++e) {
        std::string v = *e;
        std::string key = v.substr(0, v.find('='));
        if (!env.count(key)) vars.push_back(v);
    }
    for (const auto& [k, v] : env) vars.push_back(k + "=" + v);
    std::vector<char*> envp;
    // The pointers lead into the strings of vars, so vars must not change from here until the
    // spawn. The list has to end with a null pointer.
    for (auto& v : vars) envp.push_back(v.data());
    envp.push_back(nullptr);
    // mkstemp writes the real name over the X's, which is why this is a writable array; the name
    // is needed again to read and unlink the file.
    char tmpl[] = "/tmp/hxprobeXXXXXX";
    int fd = mkstemp(tmpl);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    // Standard output goes to a file and not to a pipe, so the parent can wait for the exit first
    // and read later without the child blocking on a full pipe.
    posix_spawn_file_actions_adddup2(&fa, fd, 1);
    char* argv[] = {const_cast<char*>(DIALOG_PROBE), nullptr};
    pid_t pid;
    // posix_spawn returns its error number directly; when it is not 0 there is no child to wait
    // for.
    int rc = posix_spawn(&pid, DIALOG_PROBE, &fa, nullptr, argv, envp.data());
    posix_spawn_file_actions_destroy(&fa);
    close(fd);
    int status = 0;
    if (rc == 0) waitpid(pid, &status, 0);
    std::ifstream f(tmpl);
    std::stringstream ss;
    ss << f.rdbuf();
    out = ss.str();
    unlink(tmpl);
    // -1 stands for a failed spawn or an end by signal, and cannot be confused with an exit code,
    // which is 0 to 255.
    return rc == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

using ntest::readFile;
TEST(DialogScriptProcess, AProgramIsScriptedThroughItsEnvironment) {
    char dir[] = "/tmp/hxscriptXXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    std::string script = std::string(dir) + "/user.txt", transcript = std::string(dir) + "/transcript.txt";
    {
        // The inner block closes the stream, so the script is complete on disk before the probe
        // starts.
        std::ofstream f(script);
        f << "when ask type 1000 \"anna maria\"\n"
             "when ask enter\n"
             "answer yes Greeting\n";
    }
    std::string out;
    EXPECT_EQ(runProbe({{"HX_DIALOG", "headless"}, {"HX_DIALOG_SCRIPT", script}, {"HX_DIALOG_TRANSCRIPT", transcript}}, out), 0);
    EXPECT_EQ(out, "hello ANNA MARIA\n");
    // The transcript records the status text, then the box with its title, icon, buttons, text and
    // the scripted answer. The typed "anna maria" comes back in capitals.
    EXPECT_EQ(readFile(transcript),
              "status ask/1001: Ready.\n"
              "box \"Greeting\" [question] yes/no: Greet ANNA MARIA? -> yes\n");

    // No script: the program does not hang, it fails and says why.
    unlink(transcript.c_str());
    // The exit code tells the failures apart: 1 when the dialogs run out of script, 2 below when
    // the script cannot be used at all.
    EXPECT_EQ(runProbe({{"HX_DIALOG", "headless"}, {"HX_DIALOG_SCRIPT", ""}, {"HX_DIALOG_TRANSCRIPT", transcript}}, out), 1);
    EXPECT_NE(readFile(transcript).find("failure: the dialogs wait for the user and the script has nothing more to do"),
              std::string::npos)
        << readFile(transcript);

    // A bad script stops the program before any dialog.
    {
        std::ofstream f(script);
        // "type" needs a control id and a text; only the id is given.
        f << "when ask type 1000\n";
    }
    EXPECT_EQ(runProbe({{"HX_DIALOG", "headless"}, {"HX_DIALOG_SCRIPT", script}, {"HX_DIALOG_TRANSCRIPT", ""}}, out), 2);
    EXPECT_EQ(runProbe({{"HX_DIALOG", "headless"}, {"HX_DIALOG_SCRIPT", std::string(dir) + "/missing"}}, out), 2);

    // rmdir removes only an empty folder, so both files have to go first.
    unlink(script.c_str());
    unlink(transcript.c_str());
    rmdir(dir);
}

}  // namespace
