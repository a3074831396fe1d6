// The FTP client against a real FTP server on 127.0.0.1.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ftp/nftpclient.h"
#include "ftptestserver.h"
#include "test/ntestsupport.h"

namespace fs = std::filesystem;

namespace {

using ntest::readFile;

// Sends files to a live server process and judges the result from both sides: the files in the
// server's root folder and the log of commands it received. One server serves the whole suite;
// SetUp empties its log and its data/rollway folder before each test, so uploads and connection
// counts belong to the current test alone. login() builds settings that work, and the failure
// cases vary one of them at a time.
class FtpClientTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        server = new FtpTestServer;
        ASSERT_TRUE(server->Start());
    }
    static void TearDownTestSuite() {
        // The destructor stops the server process and removes its root folder.
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(server, nullptr);
        server->ClearEvents();
        fs::remove_all(fs::path(server->Root()) / "data");
        fs::create_directories(fs::path(server->Root()) / "data" / "rollway");
    }

    nFtpLogin login(const char* user = FtpTestServer::kUser, const char* pw = FtpTestServer::kPassword) {
        nFtpLogin l;
        l.host = "127.0.0.1";
        l.port = server->Port();
        l.user = user;
        l.password = pw;
        // Short limits, so that a server which stops answering fails the test instead of holding
        // it for the longer defaults.
        l.connectTimeout = 10;
        l.stallTimeout = 10;
        return l;
    }

    static FtpTestServer* server;
    ntest::TempDir localDir{"ftpc"};
    // Copied from localDir, so it must be declared after it: members are initialised in the order
    // of declaration.
    fs::path local = localDir.path;
};
FtpTestServer* FtpClientTest::server = nullptr;

TEST_F(FtpClientTest, SendsBinaryFilesActiveOverOneConnection) {
    std::string all;
    // 7 and 256 have no common factor, so i * 7 % 256 runs through all 256 byte values, 16 times
    // over 4096 steps. With the mixed line ends added below, a text-mode transfer would alter the
    // content.
    for (int i = 0; i < 4096; ++i) all.push_back((char)(i * 7 % 256));
    all += "\r\n\n\r";
    // The temporary stream closes at the end of the statement, so the file is complete before it
    // is sent.
    std::ofstream(local / "a.gpg", std::ios::binary) << all;
    std::ofstream(local / "b c.gpg", std::ios::binary) << "";  // empty, blank in the name

    auto ftp = nFtpClient::Create();
    ASSERT_TRUE(ftp);
    ASSERT_TRUE(ftp->Connect(login())) << ftp->GetLastError();
    ASSERT_TRUE(ftp->ChangeDir("/data/rollway/")) << ftp->GetLastError();
    EXPECT_TRUE(ftp->PutFile((local / "a.gpg").string(), "a.gpg")) << ftp->GetLastError();
    EXPECT_TRUE(ftp->PutFile((local / "b c.gpg").string(), "b c.gpg")) << ftp->GetLastError();
    // Closing comes before the log is read, as QUIT is sent only then.
    ftp->Close();

    fs::path remote = fs::path(server->Root()) / "data" / "rollway";
    EXPECT_EQ(readFile((remote / "a.gpg").string()), all);
    EXPECT_TRUE(fs::exists(remote / "b c.gpg"));
    EXPECT_EQ(fs::file_size(remote / "b c.gpg"), 0u);

    auto ev = server->Events();
    // Login, folder change and both uploads must have shared a single connection.
    EXPECT_EQ(server->Connections(), 1);
    auto has = [&](const std::string& prefix) {
        // rfind with position 0 matches only at the start, so this is a prefix test.
        return std::any_of(ev.begin(), ev.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
    };
    // In active mode the client announces its address with EPRT or PORT; PASV or EPSV would mean
    // that the server had been asked to open the data port.
    EXPECT_TRUE(has("CMD EPRT") || has("CMD PORT"));
    EXPECT_FALSE(has("CMD PASV") || has("CMD EPSV"));
    EXPECT_TRUE(has("CMD TYPE I"));
    EXPECT_TRUE(has("CMD CWD /data/rollway"));
    EXPECT_TRUE(has("CMD QUIT"));
    // The CWD comes before any STOR.
    auto cwd = std::find_if(ev.begin(), ev.end(), [](auto& e) { return e.rfind("CMD CWD", 0) == 0; });
    auto stor = std::find_if(ev.begin(), ev.end(), [](auto& e) { return e.rfind("CMD STOR", 0) == 0; });
    // A log without CWD leaves cwd at end(), which is not less than anything here, so that fails
    // too.
    EXPECT_LT(cwd, stor);
}

TEST_F(FtpClientTest, FailuresGiveATextWithoutThePassword) {
    std::ofstream(local / "a.gpg") << "x";
    // connects and changes tell how far a case gets: a wrong password stops at Connect, a missing
    // folder at ChangeDir, and the read-only user only at PutFile.
    struct Case {
        const char* what;
        nFtpLogin l;
        const char* dir;
        bool connects;
        bool changes;
    };
    nFtpLogin closed = login();
    closed.port = FtpTestServer::ClosedPort();
    const Case cases[] = {
        {"wrong password", login(FtpTestServer::kUser, "wrongpw1"), "/data/rollway/", false, false},
        {"closed port", closed, "/data/rollway/", false, false},
        {"missing folder", login(), "/data/nosuch/", true, false},
        {"read-only user", login("reader"), "/data/rollway/", true, true},
    };
    for (const auto& c : cases) {
        // A new client per case, so no error text or session carries over.
        auto ftp = nFtpClient::Create();
        bool connected = ftp->Connect(c.l);
        EXPECT_EQ(connected, c.connects) << c.what;
        if (!connected) {
            EXPECT_FALSE(ftp->GetLastError().empty()) << c.what;
            // Compares with the password that was tried, so for the first case "wrongpw1" must not
            // appear.
            EXPECT_EQ(ftp->GetLastError().find(c.l.password), std::string::npos) << c.what;
            continue;
        }
        bool changed = ftp->ChangeDir(c.dir);
        EXPECT_EQ(changed, c.changes) << c.what;
        if (!changed) {
            EXPECT_FALSE(ftp->GetLastError().empty()) << c.what;
            continue;
        }
        EXPECT_FALSE(ftp->PutFile((local / "a.gpg").string(), "a.gpg")) << c.what;
        EXPECT_FALSE(ftp->GetLastError().empty()) << c.what;
        // The refused upload must not leave even an empty file on the server.
        EXPECT_FALSE(fs::exists(fs::path(server->Root()) / "data" / "rollway" / "a.gpg")) << c.what;
    }
    // A missing local file and a name with a folder in it are refused
    // before anything is sent.
    auto ftp = nFtpClient::Create();
    ASSERT_TRUE(ftp->Connect(login()));
    EXPECT_FALSE(ftp->PutFile((local / "none.gpg").string(), "none.gpg"));
    // The local file exists, so only the slash in the remote name can be the reason for the
    // refusal.
    EXPECT_FALSE(ftp->PutFile((local / "a.gpg").string(), "../a.gpg"));
    nFtpLogin bad = login();
    // In a URL the part before "@" would be read as a user name; the host check refuses it before
    // a URL is built.
    bad.host = "evil@127.0.0.1";
    EXPECT_FALSE(ftp->Connect(bad));
}

}  // namespace
