// The uploader and the data server's upload against a real FTP server on
// 127.0.0.1 (pyftpdlib, started here on a free port).

#include <gtest/gtest.h>

#include <algorithm>

#include "enginetest.h"
#include "file/nfileserver2.h"
#include "ftptestserver.h"
#include "hxdataserver.h"
#include "hxdatauploader.h"
#include "testutil.h"

using namespace hxtest;

namespace {

// Matches the beginning of an event only, so "CMD STOR" finds the sending of any file, while "CMD
// STOR e.xml" narrows it to names that begin that way.
bool hasEvent(const std::vector<std::string>& ev, const std::string& prefix) {
    return std::any_of(ev.begin(), ev.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
}

// One FTP server serves the whole suite, because starting it is shared work; what a test could
// leave behind on it (events, files under "data") is cleared in SetUp, so the tests do not depend
// on their order.
class UploaderTest : public EngineTest {
protected:
    static void SetUpTestSuite() {
        server = new FtpTestServer;
        ASSERT_TRUE(server->Start());
    }
    static void TearDownTestSuite() {
        delete server;
        server = nullptr;
    }
    void SetUp() override {
        ASSERT_NE(server, nullptr);
        EngineTest::SetUp();
        // Comes after EngineTest::SetUp, which has to provide the kernel first. The home assign
        // then points into this test's temporary folder, where the tests put their globalSettings.
        kernel->GetFileServer()->SetHomeAssigns(home.slash());
        fs::create_directories(src);
        server->ClearEvents();
        // The disk side of the "/data/rollway/" that the tests give as destination. The whole
        // "data" tree goes first, so files sent by an earlier test cannot be counted here.
        remote = fs::path(server->Root()) / "data" / "rollway";
        fs::remove_all(fs::path(server->Root()) / "data");
        fs::create_directories(remote);
    }

    // Good settings unless the caller passes another user or password to provoke a refusal. The
    // port is known only once the server has started, so this is asked for at run time and not
    // kept as a constant.
    hxFtpSettings settings(const char* user = FtpTestServer::kUser, const char* pw = FtpTestServer::kPassword) {
        hxFtpSettings s;
        s.server = "127.0.0.1";
        s.port = server->Port();
        s.user = user;
        s.password = pw;
        s.connectTimeout = 10;
        s.stallTimeout = 10;
        return s;
    }
    // Three encrypted files (one binary with line ends), a plain log and a
    // folder whose name ends in ".gpg".
    void makeFiles() {
        // 31 is odd, so i * 31 modulo 256 runs through all 256 byte values (i = 9 gives 279,
        // stored as 23), zero and both line end characters among them. A transfer that converted
        // line ends or stopped at a zero byte would not compare equal afterwards.
        std::string bin;
        for (int i = 0; i < 70000; ++i) bin.push_back((char)((i * 31) & 0xff));
        bin += "\r\n\r\n";
        writeFile(src / "a.xml.gpg", bin);
        writeFile(src / "b.xml.gpg", "second\n");
        // Two edge cases in one: a name with a blank and a file of no bytes. It still counts as a
        // file to send, hence the 3 expected by the tests.
        writeFile(src / "c d.xml.gpg", "");
        writeFile(src / "e.xml", "<data>\n</data>\n");
        // Fits the ending but is a folder, so it must be neither sent nor moved; picking by name
        // alone would make the count 4.
        fs::create_directories(src / "f.gpg");
    }

    static FtpTestServer* server;
    TempDir home{"ulhome"};
    // Built from home.path, so home has to stay declared above it: members are initialised in the
    // order of their declaration.
    fs::path src = home.path / "data";
    fs::path remote;
};
FtpTestServer* UploaderTest::server = nullptr;

// A file of the same name already in "uploaded/" (sent in an earlier
// session) is kept; the new one is moved beside it under another name.
TEST_F(UploaderTest, AnEarlierUploadedCopyIsNeverReplaced) {
    makeFiles();
    fs::create_directories(src / "uploaded");
    // With the plain name and "-1" both taken, the first free name for the new file is
    // "b.xml.gpg-2".
    writeFile(src / "uploaded" / "b.xml.gpg", "earlier\n");
    writeFile(src / "uploaded" / "b.xml.gpg-1", "earlier still\n");
    hxDataUploader up;
    up.setSrcPath(src.string());
    up.setDstPath("/data/rollway/");
    up.setSettings(settings());
    EXPECT_EQ(up.upload(), 3);
    EXPECT_EQ(readFile(src / "uploaded" / "b.xml.gpg"), "earlier\n");
    EXPECT_EQ(readFile(src / "uploaded" / "b.xml.gpg-1"), "earlier still\n");
    EXPECT_EQ(readFile(src / "uploaded" / "b.xml.gpg-2"), "second\n");
    EXPECT_FALSE(fs::exists(src / "b.xml.gpg"));
}

TEST_F(UploaderTest, SendsEachEncryptedFileOnceAndMovesIt) {
    makeFiles();
    // Read before the upload, which moves the file away from this path.
    std::string a = readFile(src / "a.xml.gpg");
    LogCapture log;
    hxDataUploader up;
    up.setSrcPath(src.string());  // the missing separator is added
    up.setDstPath("/data/rollway/");
    up.setSettings(settings());
    EXPECT_EQ(up.upload(), 3);

    EXPECT_EQ(readFile(remote / "a.xml.gpg"), a);
    EXPECT_EQ(readFile(remote / "b.xml.gpg"), "second\n");
    EXPECT_TRUE(fs::exists(remote / "c d.xml.gpg"));
    // listDir sorts the names, so the comparison does not depend on the order the file system
    // gives. The exact list also shows that no other name was left on the server.
    EXPECT_EQ(listDir(remote), (std::vector<std::string>{"a.xml.gpg", "b.xml.gpg", "c d.xml.gpg"}));
    EXPECT_EQ(listDir(src), (std::vector<std::string>{"e.xml", "f.gpg", "uploaded"}));
    EXPECT_EQ(listDir(src / "uploaded"), (std::vector<std::string>{"a.xml.gpg", "b.xml.gpg", "c d.xml.gpg"}));
    EXPECT_EQ(readFile(src / "uploaded" / "a.xml.gpg"), a);

    std::string text = log.text();
    EXPECT_EQ(text.rfind("Uploading files to server...\n", 0), 0u) << text;
    EXPECT_NE(text.find("> uploading:  " + src.string() + "/a.xml.gpg\n"), std::string::npos) << text;
    EXPECT_EQ(text.find(FtpTestServer::kPassword), std::string::npos);

    auto ev = server->Events();
    // All three files go over a single control connection.
    EXPECT_EQ(server->Connections(), 1);
    EXPECT_TRUE(hasEvent(ev, "CMD CWD /data/rollway"));
    // Active mode: the client names a port with EPRT or PORT and the server connects back to it.
    // Either command will do, but the passive ones must not appear.
    EXPECT_TRUE(hasEvent(ev, "CMD EPRT") || hasEvent(ev, "CMD PORT"));
    EXPECT_FALSE(hasEvent(ev, "CMD PASV") || hasEvent(ev, "CMD EPSV"));
    // Binary type, which keeps the line ends in a.xml.gpg as they are.
    EXPECT_TRUE(hasEvent(ev, "CMD TYPE I"));
    EXPECT_FALSE(hasEvent(ev, "CMD STOR e.xml"));

    // Nothing is left to send: no connection at all.
    server->ClearEvents();
    LogCapture log2;
    // The first upload moved its files into "uploaded", so the same uploader finds none. 0 means
    // nothing to do and is distinct from the -1 of a failure.
    EXPECT_EQ(up.upload(), 0);
    EXPECT_TRUE(log2.contains("##hxDataUploader::upload() -  no files to send.\n"));
    EXPECT_EQ(server->Connections(), 0);
}

TEST_F(UploaderTest, EachFailureGivesItsMessageAndKeepsEveryFile) {
    struct Case {
        const char* what;
        hxFtpSettings s;
        const char* dst;
        const char* message;
        // Only the beginning is fixed; the reason after it comes from the server or the system and
        // may differ.
        std::string error;  // the beginning of what the user is told
    };
    hxFtpSettings closed = settings();
    closed.port = FtpTestServer::ClosedPort();
    const std::string at = "cannot connect to 127.0.0.1:";
    // The cases stop at different stages: connecting or logging in, changing the folder, and
    // storing. Only the last gets as far as single files, so only its error counts them ("3 of
    // 3").
    const Case cases[] = {
        {"missing folder", settings(), "/data/nosuch/", "##hxDataUploader::upload() -    FtpSetCurrentDirectory failed!!\n",
         "the server refused the folder /data/nosuch/: "},
        {"refused STOR", settings("reader"), "/data/rollway/", "##hxDataUploader::processFile()  -   FtpPutFile failed!!\n",
         "3 of 3 files not sent (a.xml.gpg: "},
        {"wrong password", settings(FtpTestServer::kUser, "Wr0ng!pw"), "/data/rollway/",
         "##hxDataUploader::upload() -    InternetConnect failed!!\n", at + std::to_string(settings().port) + ": "},
        {"closed port", closed, "/data/rollway/", "##hxDataUploader::upload() -    InternetConnect failed!!\n",
         at + std::to_string(closed.port) + ": "},
    };
    makeFiles();
    // Taken once for all cases: no failure may move a file, so each case must find and leave the
    // same folder.
    auto before = listDir(src);
    for (const auto& c : cases) {
        server->ClearEvents();
        LogCapture log;
        hxDataUploader up;
        up.setSrcPath(src.string() + "/");
        up.setDstPath(c.dst);
        up.setSettings(c.s);
        EXPECT_EQ(up.upload(), -1) << c.what;
        EXPECT_EQ(up.getNumSent(), 0) << c.what;
        // All three count as failed even where the connection never came about and no file was
        // tried.
        EXPECT_EQ(up.getNumFailed(), 3) << c.what;
        EXPECT_EQ(up.getError().rfind(c.error, 0), 0u) << c.what << ": " << up.getError();
        EXPECT_GT(up.getError().size(), c.error.size()) << c.what << ": the reason follows";
        EXPECT_EQ(up.getError().find(c.s.password), std::string::npos) << c.what;
        std::string text = log.text();
        EXPECT_NE(text.find(c.message), std::string::npos) << c.what << "\n" << text;
        // The reason follows, indented by four blanks.
        EXPECT_NE(text.find(std::string(c.message) + "    "), std::string::npos) << c.what << "\n" << text;
        EXPECT_EQ(text.find(c.s.password), std::string::npos) << c.what;
        // Differs from the check above in the wrong password case, where the password in use is
        // not the server's own.
        EXPECT_EQ(text.find(FtpTestServer::kPassword), std::string::npos) << c.what;
        EXPECT_EQ(listDir(src), before) << c.what;
        EXPECT_EQ(listDir(remote), std::vector<std::string>{}) << c.what;
        // Fails when a STOR was seen in any case but the refused one; the others must give up
        // before sending a file.
        EXPECT_FALSE(hasEvent(server->Events(), "CMD STOR") && std::string(c.what) != "refused STOR") << c.what;
    }
}

TEST_F(UploaderTest, DataServerUploadsOnlyWhenEnabled) {
    makeFiles();
    auto* s = static_cast<hxDataServer*>(kernel->New("hxdata", "/sys/servers/data"));
    hxFtpSettings defaults;
    EXPECT_EQ(defaults.port, 21);
    EXPECT_EQ(defaults.user, "datasink");
    EXPECT_EQ(defaults.password.size(), 8u);

    // Upload off (the default, and after "setulenabled false"): nothing.
    s->setFtpSettings(settings());
    // The settings are good here, so the 0 comes from the switch and not from a failed connection.
    EXPECT_EQ(s->uploadFiles("rollway"), 0);
    run("/sys/servers/data.setulenabled true");
    run("/sys/servers/data.setulenabled false");
    EXPECT_EQ(run("/sys/servers/data.uploadfiles rollway"), "0");
    EXPECT_EQ(server->Connections(), 0);

    // The settings from the global settings file, through data::.
    LogCapture log;
    // Puts the default port 21 back, so the server's port found below has to come from the file.
    s->setFtpSettings(hxFtpSettings());
    writeFile(home.path / "globalSettings",
              "ftp-password=" + std::string(FtpTestServer::kPassword) + "\nftp-port=" + std::to_string(server->Port()) +
                  "\nftp-server=127.0.0.1\nftp-user=datasink\nuser-name=guest\n");
    run(nScriptServer::MergeWords({"source", HXDATA_SCRIPT}));
    EXPECT_EQ(run("data::apply_upload_settings"), "0");
    EXPECT_EQ(s->getFtpSettings().server, "127.0.0.1");
    EXPECT_EQ(s->getFtpSettings().port, server->Port());
    EXPECT_EQ(s->getFtpSettings().password, FtpTestServer::kPassword);

    run("/sys/servers/data.setulenabled true");
    EXPECT_EQ(run("/sys/servers/data.uploadfiles rollway"), "3");
    EXPECT_EQ(listDir(remote).size(), 3u);
    EXPECT_EQ(listDir(src / "uploaded").size(), 3u);
    // A folder name that is not one path component is refused.
    EXPECT_EQ(s->uploadFiles("../x"), -1);
    EXPECT_EQ(log.text().find(FtpTestServer::kPassword), std::string::npos);

    // A failing upload is not reported as success (without the settings
    // file, which would give the right password back before the upload).
    fs::remove(home.path / "globalSettings");
    // The earlier files are in "uploaded" by now, which leaves this as the only one to send.
    writeFile(src / "z.xml.gpg", "z");
    hxFtpSettings bad = settings();
    bad.password = "Wr0ng!pw";
    s->setFtpSettings(bad);
    EXPECT_EQ(s->uploadFiles("rollway"), -1);
    EXPECT_TRUE(fs::exists(src / "z.xml.gpg"));
    EXPECT_EQ(s->getLastError().rfind("cannot connect to 127.0.0.1:", 0), 0u) << s->getLastError();

    // A bad port in the settings file, or no data server, is refused.
    writeFile(home.path / "globalSettings", "ftp-port=21x\n");
    // The answer is a list on failure and only its first element, the status, is compared. "21x"
    // must not pass as 21 just because it begins with digits.
    EXPECT_EQ(run("lindex [data::apply_upload_settings] 0"), "1");
    EXPECT_EQ(run("lindex [data::apply_upload_settings /sys/servers/none] 0"), "1");
}

// Every upload takes the upload settings of home:globalSettings first (when
// the data:: procedures are loaded): a key the file holds wins, a key it
// lacks keeps the data server's value, and settings that are not usable
// send nothing.
TEST_F(UploaderTest, EveryUploadGoesWhereTheGlobalSettingsSay) {
    auto* s = static_cast<hxDataServer*>(kernel->New("hxdata", "/sys/servers/data"));
    run(nScriptServer::MergeWords({"source", HXDATA_SCRIPT}));
    run("/sys/servers/data.setulenabled true");
    const std::string port = std::to_string(server->Port());
    const std::string pw = FtpTestServer::kPassword;
    struct Case {
        const char* what;
        std::string file;         // the settings file ("" none)
        // When false the data server has its defaults, port 21 among them, so the upload can reach
        // the test server only through the file.
        bool ownSettings;         // the data server set to the test server first
        int sent;                 // uploadFiles' answer
        const char* error;        // how getLastError begins
    };
    // The second case gives nothing but a port, so server and user stay the data server's own and
    // the connection fails on that one key. In the last case the data server's own settings would
    // work, yet the unusable file stops the upload instead of being passed over.
    const Case cases[] = {
        {"all four keys", "ftp-password=" + pw + "\nftp-port=" + port + "\nftp-server=127.0.0.1\nftp-user=datasink\n",
         false, 3, ""},
        {"the file wins over the data server's own", "ftp-port=" + std::to_string(FtpTestServer::ClosedPort()) + "\n",
         true, -1, "cannot connect to 127.0.0.1:"},
        {"keys it lacks keep the data server's", "user-name=guest\n", true, 3, ""},
        {"no settings file", "", true, 3, ""},
        {"a port that is no port", "ftp-port=21x\nftp-server=127.0.0.1\n", true, -1,
         "the upload settings of globalSettings are not usable: invalid ftp-port: 21x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A successful case leaves its files in "uploaded" and on the server, so both folders
        // start empty each time and the counts belong to one case.
        fs::remove_all(src);
        fs::create_directories(src);
        fs::remove_all(remote);
        fs::create_directories(remote);
        makeFiles();
        server->ClearEvents();
        // Otherwise the "no settings file" case would read the file of the case before it.
        fs::remove(home.path / "globalSettings");
        if (!c.file.empty()) writeFile(home.path / "globalSettings", c.file);
        // Set again for each case, since applying the file changes the settings the data server
        // holds, and one data server serves all cases.
        s->setFtpSettings(c.ownSettings ? settings() : hxFtpSettings());
        EXPECT_EQ(s->uploadFiles("rollway"), c.sent);
        EXPECT_EQ(s->getLastError().rfind(c.error, 0), 0u) << s->getLastError();
        // A failure answers -1, for which the server's folder must hold 0 files.
        EXPECT_EQ(listDir(remote).size(), c.sent > 0 ? (size_t)c.sent : 0u);
        if (c.sent < 0) EXPECT_TRUE(fs::exists(src / "a.xml.gpg"));
    }
}

}  // namespace
