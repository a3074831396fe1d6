// Process start, web page opening, registry table, instance lock and
// message box.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "kernel/ntypes.h"
#include "os/nendsignal.h"
#include "os/nos.h"
#include "test/ntestsupport.h"

namespace fs = std::filesystem;

namespace {

using ntest::LogCapture;
using ntest::readFile;
using ntest::ScopedEnv;
using ntest::TempDir;

// This must be an absolute path: one test changes the working directory before starting the probe,
// and another uses it as a symlink target, which is resolved from the link's own folder.
const std::string kProbe = HXOS_PROBE;

// The probe writes each argument ended by a NUL byte.
std::vector<std::string> readArgs(const std::string& name) {
    // Splits at the NUL bytes, so an empty argument survives: "a\0\0b\0" gives "a", "" and "b".
    // Bytes after the last NUL are dropped.
    std::vector<std::string> args;
    std::string all = readFile(name);
    size_t start = 0;
    for (size_t i = 0; i < all.size(); ++i) {
        if (all[i] == '\0') {
            args.push_back(all.substr(start, i - start));
            start = i + 1;
        }
    }
    return args;
}

// Polls for a file that another process makes (at most 10 s).
bool waitForFile(const std::string& name) {
    // Existence is enough to go on: the probe renames its argument file into place once it is
    // fully written, and makes the READY file only after it has taken the lock.
    return ntest::waitUntil([&] { return fs::exists(name); }, ntest::ceiling(10));
}

// Arguments that a shell would change: every one must arrive unchanged.
const std::vector<std::string> kTrickyArgs = {
    "plain",
    "with space",
    "  leading and trailing  ",
    "\"double quoted\"",
    "'single quoted'",
    "a;b",
    "x && touch PWNED",
    "$(touch PWNED)",
    "`touch PWNED`",
    "$HOME",
    "*",
    "back\\slash\\",
    "line\nbreak",
    "",
    "-n",
    "http://example.invalid/a?b=1&c=2#frag",
};

}  // namespace

TEST(Spawn, ExitStatusesAreReported) {
    struct Case {
        std::vector<std::string> argv;
        int status;
    };
    // A program ended by a signal counts as 128 plus the signal number, as in a shell: SIGTERM is
    // 15, so 143 is expected.
    const Case cases[] = {
        {{"/bin/true"}, 0},
        {{"/bin/false"}, 1},
        {{"true"}, 0},  // found in PATH
        {{kProbe, "exit", "42"}, 42},
        {{kProbe, "signal"}, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(nSpawnAndWait(c.argv, &error), c.status) << c.argv[0] << " " << error;
        // A nonzero exit is still a successful start, so /bin/false must leave the error text
        // empty as well.
        EXPECT_EQ(error, "") << c.argv[0];
    }
}

TEST(Spawn, ProgramThatCannotStartIsAFailure) {
    TempDir dir;
    std::string notExecutable = dir.file("plain.txt");
    std::ofstream(notExecutable) << "echo hello\n";
    // With no execute bit for anyone, the start is refused even to root, so the expected reason
    // does not depend on who runs the test.
    chmod(notExecutable.c_str(), 0644);
    struct Case {
        std::vector<std::string> argv;
        std::string reason;
    };
    const Case cases[] = {
        {{}, "no program given"},
        {{""}, "no program given"},
        {{"/nonexistent/hx-program"}, "cannot start '/nonexistent/hx-program': No such file or directory"},
        {{"hx-no-such-program"}, "cannot start 'hx-no-such-program': No such file or directory"},
        {{notExecutable}, "cannot start '" + notExecutable + "': Permission denied"},
    };
    // The three ways to start a program must agree on the reason. The text is cleared between
    // calls so that a message left by one cannot satisfy the check of the next.
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(nSpawnAndWait(c.argv, &error), -1);
        EXPECT_EQ(error, c.reason);
        error.clear();
        EXPECT_EQ(nSpawn(c.argv, &error), -1);
        EXPECT_EQ(error, c.reason);
        error.clear();
        // The caller must learn of a failed start here too, although it gets no process id to wait
        // for.
        EXPECT_FALSE(nSpawnDetached(c.argv, &error));
        EXPECT_EQ(error, c.reason);
    }
    // The -1 of a failed nSpawn can be passed straight on: it comes back as a failure and does not
    // mean "any child", as it would for waitpid.
    EXPECT_EQ(nWaitProcess(-1), -1);
}

TEST(Spawn, ArgumentsArriveUnchanged) {
    TempDir dir;
    ASSERT_EQ(chdir(dir.path.c_str()), 0);  // where a shell would have made PWNED
    std::string out = dir.file("args");
    std::vector<std::string> argv = {kProbe, "args", out};
    argv.insert(argv.end(), kTrickyArgs.begin(), kTrickyArgs.end());
    std::string error;
    ASSERT_EQ(nSpawnAndWait(argv, &error), 0) << error;
    // Comparing whole vectors also checks count and order, so a dropped "" or a "with space" split
    // in two would show.
    EXPECT_EQ(readArgs(out), kTrickyArgs);
    EXPECT_FALSE(fs::exists(dir.file("PWNED")));
    // Leaves the folder before its TempDir ends, so that later tests do not inherit a working
    // directory tied to it.
    ASSERT_EQ(chdir("/"), 0);
}

// Variables given for the child reach it, over this process's own of the
// same name, and this process keeps its own.
TEST(Spawn, TheChildsOwnVariablesOverTheEnvironment) {
    TempDir dir;
    const std::string out = dir.file("env");
    // Three cases: a variable the child inherits, one it gets with another value, and one that is
    // unset here (nullptr) and exists only in the child.
    ScopedEnv kept("HX_SPAWN_KEPT", "mine"), set("HX_SPAWN_SET", "mine"), fresh("HX_SPAWN_NEW", nullptr);
    std::string error;
    // After -c and the script, sh takes the next argument as $0, so the redirection writes to the
    // file named by out. The value "a b=c" shows that only the first '=' separates name from
    // value.
    ASSERT_EQ(nSpawnAndWait({"/bin/sh", "-c", "printf '%s|%s|%s' \"$HX_SPAWN_KEPT\" \"$HX_SPAWN_SET\" \"$HX_SPAWN_NEW\" > \"$0\"", out},
                            &error, {"HX_SPAWN_SET=the child's", "HX_SPAWN_NEW=a b=c"}),
              0)
        << error;
    EXPECT_EQ(readFile(out), "mine|the child's|a b=c");
    EXPECT_STREQ(getenv("HX_SPAWN_SET"), "mine");
    EXPECT_EQ(getenv("HX_SPAWN_NEW"), nullptr);
}

TEST(Spawn, DetachedProgramRunsOnItsOwn) {
    TempDir dir;
    std::string out = dir.file("args");
    std::vector<std::string> argv = {kProbe, "args", out};
    argv.insert(argv.end(), kTrickyArgs.begin(), kTrickyArgs.end());
    std::string error;
    ASSERT_TRUE(nSpawnDetached(argv, &error)) << error;
    // A detached start returns no process id, so the output file is the only sign that the program
    // ran.
    ASSERT_TRUE(waitForFile(out));
    EXPECT_EQ(readArgs(out), kTrickyArgs);
}

TEST(Spawn, OpenWebPageRunsXdgOpenWithTheUrlAsOneArgument) {
    TempDir dir;
    // The probe chooses its mode by the last part of argv[0]; started through this link it records
    // its arguments as xdg-open.
    fs::create_symlink(kProbe, dir.path / "xdg-open");
    std::string out = dir.file("opened");
    // PATH holds this folder alone, so an xdg-open installed on the machine cannot be started
    // instead.
    ScopedEnv path("PATH", dir.path.string());
    ScopedEnv probeOut("HX_PROBE_OUT", out);
    const std::string url = "http://example.invalid/x y?a=1&b=$(id);rm -rf \"/\"";
    std::string error;
    ASSERT_TRUE(nOpenWebPage(url, &error)) << error;
    ASSERT_TRUE(waitForFile(out));
    // Exactly one element is expected: the spaces, quotes, semicolon and $(id) in the URL must
    // neither split it nor be run.
    EXPECT_EQ(readArgs(out), std::vector<std::string>{url});
}

TEST(Spawn, OpenWebPageWithoutXdgOpenFails) {
    TempDir dir;
    // The folder is empty, so the search for xdg-open fails whatever the machine has installed.
    ScopedEnv path("PATH", dir.path.string());
    std::string error;
    EXPECT_FALSE(nOpenWebPage("http://example.invalid/", &error));
    EXPECT_EQ(error, "cannot open 'http://example.invalid/': xdg-open is not installed");
}

TEST(Registry, BrowserKeys) {
    // The table is shared by the whole process, so each registry test starts from its default
    // content.
    nRegReset();
    EXPECT_EQ(nRegGetValue(nRegRoot::ClassesRoot, ".htm"), std::optional<std::string>("htmlfile"));
    EXPECT_EQ(nRegGetValue(nRegRoot::ClassesRoot, ".HTM"), std::optional<std::string>("htmlfile"));
    EXPECT_EQ(nRegOpenKey(nRegRoot::ClassesRoot, ".htm"), N_REG_OK);
    // Other roots are empty.
    EXPECT_EQ(nRegOpenKey(nRegRoot::CurrentUser, ".htm"), N_REG_NOT_FOUND);
    // Keys match as a whole: ".htm" is not taken as a prefix of ".html".
    EXPECT_EQ(nRegGetValue(nRegRoot::ClassesRoot, ".html"), std::nullopt);

    // The command key names xdg-open with the quoted placeholder, when it is
    // installed.
    std::string opener = nFindProgram("xdg-open");
    auto command = nRegGetValue(nRegRoot::ClassesRoot, "HTMLFile\\Shell\\Open\\Command");
    // Whether xdg-open is installed depends on the machine, so both outcomes are covered. An
    // opener at /usr/bin/xdg-open gives the value "/usr/bin/xdg-open" "%1", quotes included.
    if (opener.empty()) {
        EXPECT_EQ(command, std::nullopt);
    } else {
        EXPECT_EQ(command, std::optional<std::string>("\"" + opener + "\" \"%1\""));
    }
}

TEST(Registry, SetRemoveAndReset) {
    nRegReset();
    nRegSetValue(nRegRoot::ClassesRoot, "HTMLFile\\shell\\open\\command", "browser %1");
    // Read back with other capitals than it was set with: case is ignored in every part of the
    // path.
    EXPECT_EQ(nRegGetValue(nRegRoot::ClassesRoot, "htmlfile\\shell\\open\\command"), std::optional<std::string>("browser %1"));
    EXPECT_TRUE(nRegRemoveKey(nRegRoot::ClassesRoot, ".htm"));
    // The second removal finds nothing and says so.
    EXPECT_FALSE(nRegRemoveKey(nRegRoot::ClassesRoot, ".htm"));
    EXPECT_EQ(nRegOpenKey(nRegRoot::ClassesRoot, ".htm"), N_REG_NOT_FOUND);
    nRegReset();
    EXPECT_EQ(nRegGetValue(nRegRoot::ClassesRoot, ".htm"), std::optional<std::string>("htmlfile"));
}

TEST(InstanceLock, HeldByAChildBlocksTheSecondTaker) {
    TempDir dir;
    std::string ready = dir.file("ready");
    std::string error;
    pid_t child = nSpawn({kProbe, "lock", dir.path.string(), "trainer", ready}, &error);
    ASSERT_GT(child, 0) << error;
    ASSERT_TRUE(waitForFile(ready));

    // The constructor takes the name first and then the folder, the reverse of the probe's command
    // line.
    nInstanceLock second("trainer", dir.path.string());
    EXPECT_EQ(second.GetPath(), dir.file("hx-trainer.lock"));
    EXPECT_FALSE(second.TryLock());
    EXPECT_FALSE(second.IsHeld());
    EXPECT_TRUE(second.HeldElsewhere());
    EXPECT_EQ(second.GetError(), "held by another instance: " + dir.file("hx-trainer.lock"));

    // Once the holder has gone, the lock is free.
    kill(child, SIGKILL);
    // kill only sends the signal. Waiting makes sure that the child, and its lock with it, is gone
    // before the next try; SIGKILL is 9, so the status is 137.
    EXPECT_EQ(nWaitProcess(child), 128 + SIGKILL);
    EXPECT_TRUE(second.TryLock());
    EXPECT_TRUE(second.IsHeld());
    EXPECT_FALSE(second.HeldElsewhere());
    EXPECT_TRUE(second.TryLock());  // holding it already

    // And a child now finds it taken.
    EXPECT_EQ(nSpawnAndWait({kProbe, "lock", dir.path.string(), "trainer", dir.file("ready2")}), 3);
    second.Unlock();
    EXPECT_FALSE(second.IsHeld());
}

TEST(InstanceLock, OneHolderPerObjectAndRelease) {
    TempDir dir;
    {
        // The lock belongs to the object, not to the process: a second object with the same name
        // is refused even here, while another name means another file and no conflict.
        nInstanceLock first("launcher", dir.path.string());
        nInstanceLock other("launcher", dir.path.string());
        nInstanceLock unrelated("configuration", dir.path.string());
        EXPECT_TRUE(first.TryLock());
        EXPECT_FALSE(other.TryLock());
        EXPECT_TRUE(unrelated.TryLock());
        first.Unlock();
        EXPECT_TRUE(other.TryLock());
    }
    // The destructors released it.
    nInstanceLock again("launcher", dir.path.string());
    // When the block ended, "other" still held the lock without an Unlock, so this succeeds only
    // if its destructor let go.
    EXPECT_TRUE(again.TryLock());
}

TEST(InstanceLock, AFolderThatTakesNoLockFileIsNoOtherHolder) {
    TempDir dir;
    nInstanceLock lock("driving", dir.file("missing"));
    EXPECT_FALSE(lock.TryLock());
    // Callers can tell "another instance is running" from "no lock could be made": the missing
    // folder fails the try without naming a holder.
    EXPECT_FALSE(lock.HeldElsewhere());
    EXPECT_NE(lock.GetError().find("cannot open lock file"), std::string::npos) << lock.GetError();
}

TEST(InstanceLock, NamesThatAreNotOneComponentAreRefused) {
    TempDir dir;
    for (const std::string name : {"", "a/b", "..", ".hidden", "..\\x", "/abs"}) {
        nInstanceLock lock(name, dir.path.string());
        // A refused name leaves the path empty from construction on, and TryLock then reports the
        // reason.
        EXPECT_EQ(lock.GetPath(), "") << name;
        EXPECT_FALSE(lock.TryLock()) << name;
        EXPECT_EQ(lock.GetError(), "lock name not allowed: '" + name + "'");
    }
    // No refused name may have left a file behind.
    EXPECT_TRUE(fs::is_empty(dir.path));
}

TEST(InstanceLock, DefaultFolder) {
    TempDir dir;
    {
        ScopedEnv runtime("XDG_RUNTIME_DIR", dir.path.string());
        nInstanceLock lock("trainer");
        EXPECT_EQ(lock.GetPath(), dir.file("hx-trainer.lock"));
        EXPECT_TRUE(lock.TryLock());
    }
    {
        // An empty XDG_RUNTIME_DIR counts as unset, and TMPDIR is used. That folder may be shared
        // between users, so the user id goes into the name: for id 1000, hx-1000-trainer.lock.
        ScopedEnv runtime("XDG_RUNTIME_DIR", "");
        ScopedEnv tmp("TMPDIR", dir.path.string());
        nInstanceLock lock("trainer");
        EXPECT_EQ(lock.GetPath(), dir.file("hx-" + std::to_string(getuid()) + "-trainer.lock"));
        EXPECT_TRUE(lock.TryLock());
    }
}

// While a scope lives, SIGINT, SIGTERM and SIGHUP are noted (the first one)
// instead of ending the process; scopes nest; when the last one ends, each
// signal does what it did before.
TEST(EndSignals, NotedWhileAScopeLivesAndAsBeforeAfterwards) {
    struct Case {
        int sig;
        const char* name;
    };
    for (const Case& c : {Case{SIGINT, "SIGINT"}, Case{SIGTERM, "SIGTERM"}, Case{SIGHUP, "SIGHUP"}}) {
        // The first signal noted stays until it is cleared; without this the SIGINT of the first
        // case would still be reported in the next.
        nEndSignalClear();
        struct sigaction before;
        ASSERT_EQ(sigaction(c.sig, nullptr, &before), 0);
        {
            // The inner scope ends before the signal is sent, so the outer one alone must keep the
            // process alive.
            nEndSignalScope outer;
            { nEndSignalScope inner; }
            ASSERT_EQ(kill(getpid(), c.sig), 0) << c.name;
            // The signal may be delivered to another thread of the process, so it need not be
            // noted by the time kill returns.
            EXPECT_TRUE(ntest::waitUntil([&] { return nEndSignal() != 0; }, ntest::ceiling(30))) << c.name;
            EXPECT_EQ(nEndSignal(), c.sig);
            EXPECT_STREQ(nEndSignalName(nEndSignal()), c.name);
            // A second signal changes nothing.
            ASSERT_EQ(kill(getpid(), c.sig == SIGTERM ? SIGINT : SIGTERM), 0);
            EXPECT_EQ(nEndSignal(), c.sig);
            // A noted signal replaces the status given: 130 for SIGINT, 143 for SIGTERM, 129 for
            // SIGHUP.
            EXPECT_EQ(nEndSignalExitStatus(0), 128 + c.sig);
        }
        struct sigaction after;
        ASSERT_EQ(sigaction(c.sig, nullptr, &after), 0);
        EXPECT_EQ(after.sa_handler, before.sa_handler) << c.name;
    }
    nEndSignalClear();
    EXPECT_EQ(nEndSignal(), 0);
    // With nothing noted, the program's own status passes through.
    EXPECT_EQ(nEndSignalExitStatus(3), 3);
}

// Ignored by whoever started the program (nohup), a signal stays ignored.
TEST(EndSignals, ASignalIgnoredBeforeStaysIgnored) {
    nEndSignalClear();
    struct sigaction ignore, old;
    memset(&ignore, 0, sizeof(ignore));
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGHUP, &ignore, &old), 0);
    {
        nEndSignalScope scope;
        struct sigaction now;
        ASSERT_EQ(sigaction(SIGHUP, nullptr, &now), 0);
        EXPECT_EQ(now.sa_handler, SIG_IGN);
        ASSERT_EQ(kill(getpid(), SIGHUP), 0);
        // No wait is needed: an ignored signal is discarded when it is sent, so there is nothing
        // that could be noted later.
        EXPECT_EQ(nEndSignal(), 0);
    }
    // Puts the earlier handling back, since the ignored SIGHUP would otherwise carry over into
    // later tests.
    sigaction(SIGHUP, &old, nullptr);
}

TEST(MessageBox, WritesTitleIconAndTextToTheLog) {
    LogCapture log;
    // The "%s" must reach the log as it stands, which shows that the text is not used as a format
    // string.
    nShowMessageBox("System upgrade required:", "line one\n\nline %s two", nMessageIcon::Information);
    nShowMessageBox("Plain", "text", nMessageIcon::None);
    // Without an icon the bracketed word is left out altogether, and each text gets a closing
    // newline.
    EXPECT_EQ(log.text(),
              "*** System upgrade required: *** [information]\nline one\n\nline %s two\n"
              "*** Plain ***\ntext\n");
}
