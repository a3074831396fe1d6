/*
 * Drives the script server through Tcl lines and checks both the returned text and the state left
 * in the kernel. Objects come mostly from the ntestbase and ntestderived test classes, whose
 * setters and getters carry values of each argument type across the script boundary. The later
 * tests cover work that waits for Trigger, such as timers and calls from other threads, and then
 * errors, exit, script files and saved objects. The helper run gives a line's result, while
 * runFails gives the message of a line expected to fail.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <thread>

#include "enginetest.h"
#include "file/nfileserver2.h"
#include "kernel/npersistserver.h"

namespace {

using ScriptTest = EngineTest;

// Reaches one object by absolute path, with a slash before the dot, through the selection and by
// relative name. The values 5, 6 and 7 differ so that a setter that did nothing would show up.
TEST_F(ScriptTest, ObjectFormsNewSelDeleteAndCommands) {
    EXPECT_EQ(run("new ntestbase /s/obj"), "/s/obj");
    run("/s/obj.seti 5");
    EXPECT_EQ(run("/s/obj.geti"), "5");
    run("/s/obj/.seti 6");
    EXPECT_EQ(run("/s/obj/.geti"), "6");
    EXPECT_EQ(run("sel /s/obj"), "/s/obj");
    run(".seti 7");
    EXPECT_EQ(run(".geti"), "7");
    EXPECT_EQ(run("psel"), "/s/obj");
    EXPECT_EQ(run("sel .."), "/s");
    EXPECT_EQ(run("obj.geti"), "7");  // relative to the working object
    EXPECT_EQ(run("exists /s/obj"), "1");
    run("delete /s/obj");
    EXPECT_EQ(run("exists /s/obj"), "0");
    EXPECT_NE(runFails("/s/obj.geti").find("not found"), std::string::npos);
}

// A line's result is that of its last command, so each setter is paired with its getter. The rows
// share one object and run in order. The 0.1 row checks that a float prints in short form, without
// the digits a widening to double would add.
TEST_F(ScriptTest, ArgumentConversionTable) {
    run("new ntestderived /c/o");
    run("new nroot /c/target");
    struct Case { const char* line; const char* result; };
    const Case cases[] = {
        {"/c/o.seti -12; /c/o.geti", "-12"},
        {"/c/o.setf 2.5; /c/o.getf", "2.5"},
        {"/c/o.setf 3; /c/o.getf", "3"},
        {"/c/o.setf 0.1; /c/o.getf", "0.1"},
        {"/c/o.setb 1; /c/o.getb", "true"},
        {"/c/o.setb no; /c/o.getb", "false"},
        {"/c/o.setb true; /c/o.getb", "true"},
        {"/c/o.sets {a b $c [d]}; /c/o.gets", "a b $c [d]"},
        {"/c/o.sets {}; /c/o.gets", ""},
        {"/c/o.seto /c/target; /c/o.geto", "/c/target"},
        {"/c/o.seto null; /c/o.geto", "null"},
        {"/c/o.setf 1.5; /c/o.getpos", "1.5 3 4.5"},
        {"/c/o.setall 1 2.5 off hello; list [/c/o.geti] [/c/o.getf] [/c/o.getb] [/c/o.gets]", "1 2.5 false hello"},
        {"/c/o.sum 2 40", "42"},
        {"/c/o.getclass", "ntestderived"},
        {"/c/o.getclasses", "ntestderived ntestbase nroot"},
        {"/c/o.isa ntestbase", "true"},
        {"/c/o.isinstanceof ntestbase", "false"},
        {"/c.getchildren", "o target"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.line), c.result) << c.line;
}

TEST_F(ScriptTest, BadArgumentsGiveTclErrorsNotCrashes) {
    run("new ntestbase /e/o");
    struct Case { const char* line; const char* fragment; };
    const Case cases[] = {
        {"/e/o.seti", "wrong # args for 'seti': expected 1, got 0"},
        {"/e/o.seti 1 2", "expected 1, got 2"},
        {"/e/o.seti abc", "bad argument 1 of command 'seti'"},
        {"/e/o.seti 1.5", "bad argument 1"},
        {"/e/o.setf x", "bad argument 1 of command 'setf'"},
        {"/e/o.setb maybe", "bad argument 1 of command 'setb'"},
        {"/e/o.seto /no/such", "object '/no/such' not found"},
        {"/e/o.nosuchcmd", "has no command 'nosuchcmd'"},
        {"/no/such.geti", "object '/no/such' not found"},
        {"new nosuchclass /e/x", "could not create object"},
        {"sel /no/such", "not found"},
        {"delete /no/such", "not found"},
        {"completely_unknown_word", "invalid command name"},
    };
    for (const auto& c : cases) {
        std::string err = runFails(c.line);
        EXPECT_NE(err.find(c.fragment), std::string::npos) << c.line << " -> " << err;
    }
}

// The handler still writes to the object after releasing it. The path must be gone once the
// command returns, and after Trigger no delete may remain pending.
TEST_F(ScriptTest, CommandMayReleaseItsOwnObject) {
    run("new ntestbase /self/o");
    run("/self/o.suicide");
    EXPECT_EQ(run("exists /self/o"), "0");
    EXPECT_TRUE(script->Trigger());
    EXPECT_EQ(kernel->GetNumPendingDeletes(), 0u);
}

// Even a delay of 0 must not fire within the line that sets it. The loop allows up to 100 Trigger
// calls, as the first may come too early.
TEST_F(ScriptTest, AfterFiresThroughTrigger) {
    run("set fired 0; after 0 {set fired 1}");
    EXPECT_EQ(run("set fired"), "0");
    for (int i = 0; i < 100 && run("set fired") == "0"; ++i) script->Trigger();
    EXPECT_EQ(run("set fired"), "1");
}

// Calls from the other thread only queue, so they return true with an empty result before the
// script has run. Joining before Trigger shows that they do not wait for the main thread, and hits
// stays empty until then.
TEST_F(ScriptTest, RunFromAnotherThreadRunsOnTheMainThreadAtTrigger) {
    run("set hits {}");
    std::atomic<bool> ok{false};
    std::thread t([&] {
        std::string r;
        ok = script->Run("lappend hits one", r) && r.empty();
        script->RunWords({"lappend", "hits", "two [words]"}, r);
    });
    t.join();
    EXPECT_TRUE(ok);
    EXPECT_EQ(script->GetNumQueued(), 2u);
    EXPECT_EQ(run("set hits"), "");
    script->Trigger();
    // Two elements, not three: the words given to RunWords stay separate, so "two [words]" arrives
    // as one argument with its brackets unevaluated.
    EXPECT_EQ(run("llength $hits"), "2");
    EXPECT_EQ(run("lindex $hits 1"), "two [words]");
}

TEST_F(ScriptTest, RunWordsPassesMetacharactersLiterally) {
    run("proc echo {a b} { return \"$a|$b\" }");
    std::string r;
    ASSERT_TRUE(script->RunWords({"echo", "x; exit 3", "$y [z] {w} \\\" \""}, r));
    EXPECT_EQ(r, "x; exit 3|$y [z] {w} \\\" \"");
    // Had the semicolon split the line, exit 3 would have run and set the quit request.
    EXPECT_FALSE(script->IsQuitRequested());
    // MergeWords gives a line with the same meaning.
    std::string line = nScriptServer::MergeWords({"echo", "a b", "{unbalanced"});
    EXPECT_EQ(run(line), "a b|{unbalanced");
}

TEST_F(ScriptTest, FailOnErrorOffReportsFalse) {
    std::string r;
    EXPECT_FALSE(script->Run("error boom", r));
    EXPECT_EQ(r, "boom");
    EXPECT_TRUE(script->Run("set ok 1", r));
}

// The threadsafe style runs the death test in a freshly started process, not a bare fork, which
// matters if other threads exist. The number in the message is matched by pattern so that it may
// change.
TEST_F(ScriptTest, FailOnErrorOnEndsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    script->SetFailOnError(true);
    EXPECT_DEATH(run("error boom"), "ERROR nscriptserver/[0-9]+: script error");
}

// Exit counts as success for Run, yet it skips the rest of the line: before is set, after is not.
// Trigger then returns false to tell the main loop to stop, though the interpreter still answers.
TEST_F(ScriptTest, ExitUnwindsAndAsksToQuit) {
    std::string r;
    EXPECT_TRUE(script->Run("set before 1; exit 3; set after 1", r));
    EXPECT_TRUE(script->IsQuitRequested());
    EXPECT_EQ(script->GetExitCode(), 3);
    EXPECT_FALSE(script->Trigger());
    EXPECT_EQ(run("info exists after"), "0");
}

TEST_F(ScriptTest, RunScriptExpandsAssigns) {
    std::string dir = ::testing::TempDir() + "/scriptdir";
    std::string cmd = "mkdir -p " + dir;
    ASSERT_EQ(system(cmd.c_str()), 0);
    {
        // The enclosing block closes the stream, so the text is on disk before RunScript reads it.
        std::ofstream f(dir + "/hello.tcl");
        f << "set greeting hello\nnew ntestbase /from/script\n";
    }
    kernel->GetFileServer()->SetAssign("tst", dir.c_str());
    std::string r;
    EXPECT_TRUE(script->RunScript(std::string("tst:hello.tcl"), r));
    EXPECT_EQ(run("set greeting"), "hello");
    EXPECT_NE(kernel->Lookup("/from/script"), nullptr);
    EXPECT_FALSE(script->RunScript(std::string("tst:missing.tcl"), r));
}

// The saved text creates the child by relative name, so /save must be selected before it runs.
// Deleting the old tree first ensures that the values read afterwards come from the text alone.
// The strings hold spaces, quotes and a dollar sign to test the quoting.
TEST_F(ScriptTest, SavedObjectTreeRebuildsItself) {
    run("new ntestbase /save/top");
    run("/save/top.seti 3; /save/top.sets {two words}");
    run("new ntestderived /save/top/child");
    run("/save/top/child.seti 9; /save/top/child.sets {a \"quoted\" $x}");
    std::string text = kernel->GetPersistServer()->SaveObjectToString(kernel->Lookup("/save/top"));
    EXPECT_NE(text.find(".seti 3\n"), std::string::npos) << text;
    EXPECT_NE(text.find("new ntestderived child\n"), std::string::npos) << text;
    run("delete /save/top");
    run("sel /save");
    std::string r;
    ASSERT_TRUE(script->Run(text, r)) << r;
    run("sel /");
    EXPECT_EQ(run("/save/top.gets"), "two words");
    EXPECT_EQ(run("/save/top/child.geti"), "9");
    EXPECT_EQ(run("/save/top/child.gets"), "a \"quoted\" $x");
    EXPECT_EQ(run("/save/top/child.getclass"), "ntestderived");
}

}  // namespace
