// The data-server base inside a real kernel with the Tcl script server:
// the generic log, user names, encryption hand-over, the destructor, and a
// derived class standing behind the base's commands and hooks.

#include <gtest/gtest.h>

#include "enginetest.h"
#include "file/nfileserver2.h"
#include "hxdataserver.h"
#include "testutil.h"

using namespace hxtest;

namespace {

// A derived data server as the applications make them: its own startLog,
// a counting sampleTick, and buildUserPath made reachable.
class TestDataServer : public hxDataServer {
public:
    void startLog() override {
        auto hold = logger->lock();
        if (logger->startLog(dataPath.c_str(), "derived", user.c_str(), 7, "1.0")) logger->xmlPrint("kind", "%s", "derived");
        logger->resetSET();
    }
    void sampleTick(float lin, float, const matrix44&, int) override { ticks += lin > 0 ? 1 : 0; }
    void userPath() { buildUserPath(); }
    int ticks = 0;
};

bool testInit(nClass* cl, nKernelServer* ks) {
    ks->AddClass("hxdata", cl);
    return true;
}
void testFini() {}
void* testNew() { return n_new_object<TestDataServer>(); }

class DataServerTest : public EngineTest {
protected:
    void SetUp() override {
        useUtc();
        EngineTest::SetUp();
        kernel->GetFileServer()->SetHomeAssigns(home.slash());
    }
    hxDataServer* makeServer(const char* cls = "hxdata") {
        auto* s = static_cast<hxDataServer*>(kernel->New(cls, "/sys/servers/data"));
        s->getLogger()->setClock(&clock);
        return s;
    }
    TempDir home{"dshome"};
    hxManualClock clock{utc(2024, 7, 1, 0, 5, 3), 7};
};

TEST_F(DataServerTest, GenericLogThroughTheScriptCommands) {
    hxDataServer* s = makeServer();
    EXPECT_EQ(s->getDataPath(), home.slash() + "data/");
    EXPECT_FALSE(s->getUploadEnabled());
    EXPECT_TRUE(s->getCryptEnabled());

    // endlog without startlog writes nothing.
    run("/sys/servers/data.endlog");
    EXPECT_FALSE(fs::exists(home.path / "data"));

    EXPECT_EQ(run("/sys/servers/data.setuser {ann lee}"), "true");
    EXPECT_EQ(run("/sys/servers/data.getuser"), "ann lee");
    run("/sys/servers/data.startlog");
    clock.advance(3725000);
    run("/sys/servers/data.endlog");
    run("/sys/servers/data.endlog");
    EXPECT_EQ(readFile(home.path / "data" / "generic_ann lee_24-07-01_00-05-03_7.xml"),
              "<data version=\"0\" app=\"generic 0\">\n"
              "  <user>ann lee</user>\n"
              "  <date>\n"
              "    <time>12:05:03AM</time>\n"
              "    <day>1</day>\n"
              "    <month>7</month>\n"
              "    <year>2024</year>\n"
              "  </date>\n"
              "  <elapsed_time>01:02:05</elapsed_time>\n"
              "</data>\n");
    EXPECT_EQ(listDir(home.path / "data").size(), 1u);

    // The switches.
    run("/sys/servers/data.setulenabled true");
    run("/sys/servers/data.setcryptenabled false");
    EXPECT_TRUE(s->getUploadEnabled());
    EXPECT_FALSE(s->getCryptEnabled());
}

TEST_F(DataServerTest, LogThatCannotBeCreatedStillRestartsTheClock) {
    hxDataServer* s = makeServer();
    s->setDataPath("");
    s->setUser("bob");
    clock.advance(9000);
    s->startLog();
    EXPECT_FALSE(s->getLogger()->isLogging());
    EXPECT_EQ(s->getLogger()->sessionElapsedTime(), 0);
    s->endLog();
    EXPECT_FALSE(fs::exists(home.path / "data"));
}

TEST_F(DataServerTest, ALogThatCannotBeCreatedIsToldOnce) {
    makeServer();
    writeFile((home.path / "data").string(), "not a folder");
    run("/sys/servers/data.setuser bob");
    run("/sys/servers/data.startlog");
    EXPECT_EQ(run("/sys/servers/data.takelogproblems"),
              "The log could not be created in " + home.slash() + "data/ (Not a directory).");
    EXPECT_EQ(run("/sys/servers/data.takelogproblems"), "");
}

TEST_F(DataServerTest, UserNameMustBeOnePathComponent) {
    hxDataServer* s = makeServer();
    LogCapture log;
    const char* refused[] = {"../bob", "a/b", "a\\b", ".bob", "..", "x..y", "tab\there"};
    for (const char* name : refused) {
        ASSERT_TRUE(s->setUser("someone"));
        EXPECT_EQ(run(nScriptServer::MergeWords({"/sys/servers/data.setuser", name})), "false") << name;
        EXPECT_STREQ(s->getUser(), "") << name;
    }
    EXPECT_TRUE(log.contains("WARN hxdataserver/"));
    EXPECT_TRUE(log.contains("Refused user name \"../bob\": a user name must be one path component"));
    // Nothing was written anywhere for a refused name.
    s->startLog();
    s->endLog();
    for (auto& n : listDir(home.path / "data")) EXPECT_EQ(n.find(".."), std::string::npos);
    const char* accepted[] = {"guest", "bob", "Ann Lee", "o'neil", "50%d"};
    for (const char* name : accepted) {
        EXPECT_TRUE(s->setUser(name)) << name;
        EXPECT_STREQ(s->getUser(), name);
    }
}

TEST_F(DataServerTest, EncryptionRunsTheScriptProcedureOnlyWhenOn) {
    hxDataServer* s = makeServer();
    run("namespace eval data {}; set ::ran 0; set ::answer {0 2}; proc data::encrypt {} {incr ::ran; return $::answer}");
    EXPECT_TRUE(s->encryptFiles());
    EXPECT_EQ(run("set ::ran"), "1");
    run("/sys/servers/data.setcryptenabled false");
    EXPECT_EQ(run("/sys/servers/data.encryptfiles"), "true");
    EXPECT_EQ(run("set ::ran"), "1");  // not run
    run("/sys/servers/data.setcryptenabled true");
    {
        LogCapture log;
        run("set ::answer {1 {gpg not found: gpg}}");
        EXPECT_FALSE(s->encryptFiles());
        EXPECT_TRUE(log.contains("data::encrypt failed: 1 {gpg not found: gpg}"));
        // The reason without its code, for the user.
        EXPECT_EQ(s->getLastError(), "gpg not found: gpg");
    }
    run("set ::answer {0 0}");
    EXPECT_TRUE(s->encryptFiles());
    EXPECT_EQ(s->getLastError(), "");
    // A missing procedure is a failure, not a script error that ends the
    // program.
    script->SetFailOnError(true);
    run("rename data::encrypt {}");
    EXPECT_FALSE(s->encryptFiles());
    script->SetFailOnError(false);
}

// A server deleted while a session runs leaves its log as it was, without
// the closing elements: an unfinished session must not read as finished
// (and data::encrypt leaves such a log alone).
TEST_F(DataServerTest, DestroyingTheServerLeavesItsLogUnfinished) {
    hxDataServer* s = makeServer();
    s->setUser("carl");
    s->startLog();
    std::string name = s->getLogger()->getFileName();
    clock.advance(61000);
    run("delete /sys/servers/data");
    script->Trigger();
    EXPECT_EQ(kernel->Lookup("/sys/servers/data"), nullptr);
    std::string text = readFile(name);
    EXPECT_NE(text.find("  <user>carl</user>\n"), std::string::npos) << text;
    EXPECT_TRUE(text.ends_with("  </date>\n")) << text;
    EXPECT_EQ(text.find("elapsed_time"), std::string::npos) << text;
    EXPECT_EQ(text.find("</data>"), std::string::npos) << text;

    // A new server never writes into it: the next log is a file of its own.
    s = makeServer();
    s->setUser("carl");
    s->startLog();
    EXPECT_NE(s->getLogger()->getFileName(), name);
    s->endLog();
    EXPECT_EQ(readFile(name), text);
}

TEST_F(DataServerTest, DerivedClassStandsBehindTheBase) {
    kernel->AddModule("testdata", testInit, testFini, testNew);
    hxDataServer* s = makeServer("testdata");
    ASSERT_TRUE(s->IsA("hxdata"));
    s->setUser("dora");
    // The base's script command runs the derived startLog.
    run("/sys/servers/data.startlog");
    std::string name = s->getLogger()->getFileName();
    EXPECT_EQ(name, home.slash() + "data/derived_dora_24-07-01_00-05-03_7.xml");
    // Hooks through the base pointer reach the derived class; those it does
    // not override do nothing.
    matrix44 m;
    s->sampleTick(1.0f, 0.0f, m, 3);
    s->sampleTick(0.0f, 0.0f, m, 3);
    s->setMapCollisionInitialValues(COL_LEFT, 0, 1.0f, 2.0f, m);
    s->logMapCollision();
    s->setNetCollisionAvatarLocation("Front");
    s->logNetCollision(1.0f, 0.0f, m);
    s->renderLabels();
    EXPECT_EQ(static_cast<TestDataServer*>(s)->ticks, 1);
    run("/sys/servers/data.endlog");
    EXPECT_EQ(readFile(name),
              "<data version=\"7\" app=\"derived 1.0\">\n  <kind>derived</kind>\n  <elapsed_time>00:00:00</elapsed_time>\n</data>\n");
}

TEST_F(DataServerTest, UserPath) {
    kernel->AddModule("testdata", testInit, testFini, testNew);
    auto* s = static_cast<TestDataServer*>(makeServer("testdata"));
    unsetenv("VELQ_DATA_DIR");
    s->setUser("guest");
    s->userPath();
    EXPECT_EQ(s->getDataPath(), "");
    s->setUser("eve");
    s->userPath();
    EXPECT_EQ(s->getDataPath(), home.slash() + "users/eve/");
    setenv("VELQ_DATA_DIR", "/srv/velq", 1);
    s->userPath();
    EXPECT_EQ(s->getDataPath(), "/srv/velq/users/eve/");
    unsetenv("VELQ_DATA_DIR");
}

}  // namespace
