// data::encrypt with a real gpg and a throwaway key in a temporary keyring,
// and its failures (no gpg, no key, a gpg that fails), which leave every
// file as it was.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include "enginetest.h"
#include "file/nfileserver2.h"
#include "hxdataserver.h"
#include "testutil.h"

extern char** environ;

using namespace hxtest;

namespace {

// Runs a program with its arguments (no shell); returns its exit status and
// its standard output in out.
int runProgram(const std::vector<std::string>& args, std::string* out = nullptr) {
    // One fixed file takes the output of each run and is cut to nothing at each start, so two runs
    // must not overlap.
    std::string outFile = ::testing::TempDir() + "/hxdata_prog_out";
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int rc = posix_spawnp(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // A failed start is told by the return value, not by errno, and then there is no child to wait
    // for.
    if (rc != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    if (out) *out = readFile(outFile);
    // Gives -1 also for a program ended by a signal, which has no exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One throwaway keyring serves the whole suite, while each test gets its own home folder with two
// closed logs, one torn log, a profile that is no log and a settings file naming the key. The
// suite's set-up must come first, since SetUp writes its fingerprint into the settings.
class EncryptTest : public EngineTest {
protected:
    static void SetUpTestSuite() {
        char tmpl[] = "/tmp/hxgpg_XXXXXX";
        gnupgHome = mkdtemp(tmpl);
        // Set in this process, so that gpg started from runProgram or from the script inherits the
        // keyring.
        setenv("GNUPGHOME", gnupgHome.c_str(), 1);
        // The empty passphrase lets gpg make the key, and later decrypt with it, without asking
        // anyone.
        int rc = runProgram({"gpg", "--batch", "--passphrase", "", "--quick-gen-key", "Velq Test <test@velq.invalid>",
                             "future-default", "default", "never"});
        ASSERT_EQ(rc, 0);
        std::string list;
        runProgram({"gpg", "--batch", "--with-colons", "--list-keys", "test@velq.invalid"}, &list);
        size_t at = list.find("\nfpr:::::::::");
        ASSERT_NE(at, std::string::npos) << list;
        // In gpg's colon listing the fingerprint is field 10 of an fpr record: the newline, "fpr"
        // and nine colons make 13 characters to skip, then 40 hex digits follow. The first fpr
        // record belongs to the primary key.
        fingerprint = list.substr(at + 13, 40);
    }
    static void TearDownTestSuite() {
        // gpg leaves an agent running in the background that works in this home, so it is ended
        // before the folder goes.
        runProgram({"gpgconf", "--kill", "gpg-agent"});
        std::error_code ec;
        fs::remove_all(gnupgHome, ec);
        fs::remove(::testing::TempDir() + "/hxdata_prog_out", ec);
        unsetenv("GNUPGHOME");
    }
    void SetUp() override {
        // Empty if the suite's set-up gave up early; the failed assertion then keeps the test body
        // from running without a key.
        ASSERT_EQ(fingerprint.size(), 40u);
        EngineTest::SetUp();
        kernel->GetFileServer()->SetHomeAssigns(home.slash());
        run(nScriptServer::MergeWords({"source", HXDATA_SCRIPT}));
        fs::create_directories(data);
        writeFile(data / "rollway_bob_24-01-02_10-00-00_5.xml",
                  "<data version=\"1\" app=\"rollway 2.1\">\n  <user>bob</user>\n</data>\n");
        writeFile(data / "data_perftest_bob_24-01-02_10-30-00_0.xml", "<data version=\"1\" app=\"data_perftest 0\">\n</data>\n");
        // The missing "</data>" marks the log as unfinished, so encryption must pass it over.
        writeFile(data / "rollway_bob_24-01-02_11-00-00_9.xml", "<data version=\"1\" app=\"rollway 2.1\">\n  <user>bob");
        writeFile(data / "rollway_profile_bob.cfg", "Time_Total=\t0\n");
        writeFile(home.path / "globalSettings", "gpg-recipient=" + fingerprint + "\nuser-name=bob\n");
    }

    // Every file with its content.
    std::map<std::string, std::string> snapshot() {
        // Names are the keys, so comparing two snapshots shows added, removed and renamed files as
        // well as changed bytes.
        std::map<std::string, std::string> m;
        for (auto& n : listDir(data)) m[n] = readFile(data / n);
        return m;
    }

    static std::string gnupgHome;
    static std::string fingerprint;
    TempDir home{"enchome"};
    // Initialised from home, so it must stay declared after it.
    fs::path data = home.path / "data";
};
std::string EncryptTest::gnupgHome;
std::string EncryptTest::fingerprint;

TEST_F(EncryptTest, TurnsClosedLogsIntoGpgFiles) {
    auto before = snapshot();
    // The result is a Tcl list: 0 and the number of logs encrypted, 1 and a failure message, or 2
    // and the reason why encryption is not set up.
    EXPECT_EQ(run("data::encrypt"), "0 2");
    EXPECT_EQ(listDir(data), (std::vector<std::string>{
                                 "data_perftest_bob_24-01-02_10-30-00_0.xml.gpg",
                                 "rollway_bob_24-01-02_10-00-00_5.xml.gpg",
                                 "rollway_bob_24-01-02_11-00-00_9.xml",  // still open: left alone
                                 "rollway_profile_bob.cfg",
                             }));
    // The encrypted file holds exactly the log.
    for (const char* name : {"rollway_bob_24-01-02_10-00-00_5.xml", "data_perftest_bob_24-01-02_10-30-00_0.xml"}) {
        std::string plain;
        std::string enc = (data / (std::string(name) + ".gpg")).string();
        EXPECT_EQ(runProgram({"gpg", "--batch", "--quiet", "--decrypt", enc}, &plain), 0);
        EXPECT_EQ(plain, before[name]);
        EXPECT_NE(readFile(enc), before[name]);
    }
    // Nothing more to do the second time.
    EXPECT_EQ(run("data::encrypt"), "0 0");

    // The data server hands over to the same procedure.
    writeFile(data / "generic_bob_24-01-03_09-00-00_1.xml", "<data version=\"0\" app=\"generic 0\">\n</data>\n");
    auto* s = static_cast<hxDataServer*>(kernel->New("hxdata", "/sys/servers/data"));
    EXPECT_TRUE(s->encryptFiles());
    EXPECT_TRUE(fs::exists(data / "generic_bob_24-01-03_09-00-00_1.xml.gpg"));
    EXPECT_FALSE(fs::exists(data / "generic_bob_24-01-03_09-00-00_1.xml"));
}

// The log that a program left unfinished is closed as interrupted by the
// data server's "closeinterruptedlogs" (at the next start), and from then on
// is encrypted like any other.
TEST_F(EncryptTest, ALogClosedAsInterruptedIsEncryptedWithTheOthers) {
    const std::string open = readFile(data / "rollway_bob_24-01-02_11-00-00_9.xml");
    kernel->New("hxdata", "/sys/servers/data");
    EXPECT_EQ(run("/sys/servers/data.closeinterruptedlogs"),
              "A session log was left unfinished (its program crashed or was killed, the power failed, or its disk "
              "was full).  It is closed now, marked as interrupted, and is encrypted and sent like any finished "
              "log:\n" + (data / "rollway_bob_24-01-02_11-00-00_9.xml").string());
    EXPECT_EQ(run("/sys/servers/data.closeinterruptedlogs"), "");  // told once
    EXPECT_EQ(run("data::encrypt"), "0 3");
    std::string plain;
    EXPECT_EQ(runProgram({"gpg", "--batch", "--quiet", "--decrypt",
                          (data / "rollway_bob_24-01-02_11-00-00_9.xml.gpg").string()},
                         &plain),
              0);
    // rfind from position 0 matches only at the start. The torn line "<user>bob" is first ended
    // with a newline, and the time after the comma varies, so only the start and the end are
    // compared.
    EXPECT_EQ(plain.rfind(open + "\n  <interrupted>closed at the next start, ", 0), 0u) << plain;
    const std::string end = "</interrupted>\n</data>\n";
    EXPECT_EQ(plain.substr(plain.size() - end.size()), end) << plain;
}

TEST_F(EncryptTest, RecipientVariableComesBeforeTheSettingsFile) {
    writeFile(home.path / "globalSettings", "user-name=bob\n");
    EXPECT_EQ(run("lindex [data::encrypt] 0"), "2");  // no key: not set up
    run(nScriptServer::MergeWords({"set", "data::recipient", "test@velq.invalid"}));
    EXPECT_EQ(run("data::encrypt"), "0 2");
}

TEST_F(EncryptTest, FailuresLeaveEveryFileAsItWas) {
    // A gpg that knows the key but cannot encrypt.
    fs::path fake = home.path / "fakegpg";
    // Fails with status 2 only when an argument is --encrypt; other calls, such as a key check,
    // succeed.
    writeFile(fake, "#!/bin/sh\nfor a in \"$@\"; do [ \"$a\" = --encrypt ] && { echo 'out of disk' >&2; exit 2; }; done\nexit 0\n");
    fs::permissions(fake, fs::perms::owner_all);

    struct Case {
        const char* what;
        std::string gpg;
        std::string settings;
        const char* message;
    };
    // The last case must stay last: the data server check after the loop runs with the program and
    // settings it leaves behind. The two odd keys are words that Tcl's exec would take as a
    // redirection or a pipe, so they must be refused before they get near a command line.
    const Case cases[] = {
        {"no gpg", "/nonexistent/gpg", "gpg-recipient=" + fingerprint + "\n", "gpg not found: /nonexistent/gpg"},
        {"unknown key", "gpg", "gpg-recipient=nobody@velq.invalid\n", "recipient key not found: nobody@velq.invalid"},
        {"redirection as key", "gpg", "gpg-recipient=2>/tmp/hxdata_x\n", "invalid recipient key"},
        {"pipe as key", "gpg", "gpg-recipient=|cat\n", "invalid recipient key"},
        {"gpg fails", fake.string(), "gpg-recipient=" + fingerprint + "\n", "out of disk"},
    };
    auto before = snapshot();
    for (const auto& c : cases) {
        writeFile(home.path / "globalSettings", c.settings);
        run(nScriptServer::MergeWords({"set", "data::gpg", c.gpg}));
        std::string r = run("data::encrypt");
        EXPECT_EQ(r.substr(0, 2), "1 ") << c.what << ": " << r;
        EXPECT_NE(r.find(c.message), std::string::npos) << c.what << ": " << r;
        EXPECT_EQ(snapshot(), before) << c.what;
    }
    EXPECT_FALSE(fs::exists("/tmp/hxdata_x"));

    // The data server reports the failure.
    auto* s = static_cast<hxDataServer*>(kernel->New("hxdata", "/sys/servers/data"));
    LogCapture log;
    EXPECT_FALSE(s->encryptFiles());
    EXPECT_TRUE(log.contains("data::encrypt failed: 1 "));
    // The message without its code, for the user.
    EXPECT_EQ(s->getLastError().rfind("encrypted 0, failed: ", 0), 0u) << s->getLastError();
    EXPECT_NE(s->getLastError().find("out of disk"), std::string::npos) << s->getLastError();
}

// Without a recipient key encryption is not set up here: nothing is tried
// (also without gpg), the logs stay, and the data server counts it as no
// failure of the session.
TEST_F(EncryptTest, WithoutAKeyEncryptionIsNotSetUpAndNoFailure) {
    auto before = snapshot();
    writeFile(home.path / "globalSettings", "user-name=bob\n");
    // With the missing program the code must still be 2, not 1: the absent key counts first.
    for (const char* gpg : {"gpg", "/nonexistent/gpg"}) {
        run(nScriptServer::MergeWords({"set", "data::gpg", gpg}));
        std::string r = run("data::encrypt");
        EXPECT_EQ(r.substr(0, 2), "2 ") << r;
        EXPECT_NE(r.find("no recipient key set"), std::string::npos) << r;
        EXPECT_EQ(snapshot(), before);
    }
    // data::gpg still names the missing program from the last round.
    auto* s = static_cast<hxDataServer*>(kernel->New("hxdata", "/sys/servers/data"));
    LogCapture log;
    EXPECT_TRUE(s->encryptFiles());
    EXPECT_TRUE(log.contains("data::encrypt: not set up here: no recipient key set")) << log.text();
    EXPECT_EQ(s->getLastError(), "");
}

TEST_F(EncryptTest, ReadsTheSettingsFileFormat) {
    struct Case {
        const char* line;
        const char* parsed;  // Tcl list
    };
    const Case cases[] = {
        {"key=value", "key value"},
        {"a\\=b=c\\\\d=e", "a=b {c\\d=e}"},
        {"k=", "k {}"},
        {"path=C:\\data\\x", "path {C:\\data\\x}"},
        {"=abc", ""},
        {"#gpg-recipient=x", ""},
        {"no separator", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(run(nScriptServer::MergeWords({"data::ParseSettingLine", c.line})), c.parsed) << c.line;
    // The carriage returns must not end up in the value, and the commented line with the same key
    // must not win.
    writeFile(home.path / "globalSettings", "#gpg-recipient=old\r\ngpg-recipient=new\\=one\r\n");
    EXPECT_EQ(run("data::setting gpg-recipient"), "new=one");
    EXPECT_EQ(run("data::setting missing"), "");
}

}  // namespace
