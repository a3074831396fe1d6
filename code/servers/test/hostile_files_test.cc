// Users' files through the real simulation server (its own process): a
// file's line is taken as it comes and written off the loop, never held
// whole in memory; malformed and oversized files are refused at their
// line's end, answered in turn with the lines behind them, and leave
// nothing on disk; a file cut off midway is dropped.

#include <gtest/gtest.h>
#include <linux/sockios.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "test/ntestsupport.h"
#include "simserverfixture.h"

namespace {

using Fields = std::vector<std::string>;
namespace fs = ntest::fs;

// The entries of a user's folder, by name.
std::vector<std::string> entries(const std::string& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator d(dir, ec), end; !ec && d != end; d.increment(ec))
        names.push_back(d->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string bytesOf(size_t n) {
    std::string b(n, '\0');
    for (size_t i = 0; i < n; ++i) b[i] = (char)(i * 7 + i / 251);
    return b;
}

const size_t kMaxFile = 1u << 20;

// Each case as a short line (taken whole) and as a long one (taken as it
// comes, past the limit of what waits to be written); the line and a PING
// behind it go in one write, and the answers come in that order.
TEST(HostileFiles, FilesAreAnsweredInTurnAndLeaveOnlyWhatWasStored) {
    SimServerProcess server({"--max-file-bytes", std::to_string(kMaxFile)});
    ASSERT_TRUE(server.start()) << server.log();
    SimTestClient anna;
    ASSERT_TRUE(anna.connect(server.port()));
    ASSERT_GT(anna.login("anna", "pw-anna"), 0);
    const std::string dir = server.filesDir() + "/anna";
    auto b64 = [](size_t n) { return simControl::encodeBase64(bytesOf(n)); };
    const Fields badBytes = {"SENDFILE", "1", "bad file bytes"}, badName = {"SENDFILE", "1", "not a file name"};
    struct Case {
        const char* what;
        std::function<std::string(size_t n)> line;
        // Empty: stored as f with n bytes.
        Fields answer;
    } cases[] = {
        {"a file", [&](size_t n) { return "SENDFILE\tf\t" + b64(n) + "\n"; }, {}},
        {"a file ending in CR LF", [&](size_t n) { return "SENDFILE\tf\t" + b64(n) + "\r\n"; }, {}},
        {"a name with a slash", [&](size_t n) { return "SENDFILE\ta/b\t" + b64(n) + "\n"; }, badName},
        {"a name with an escaped tab", [&](size_t n) { return "SENDFILE\ta\\tb\t" + b64(n) + "\n"; }, badName},
        {"a name starting with a dot", [&](size_t n) { return "SENDFILE\t.f.part\t" + b64(n) + "\n"; }, badName},
        {"no bytes", [&](size_t n) { return "SENDFILE\t" + std::string(n, 'x') + "\n"; },
         {"SENDFILE", "1", "SENDFILE takes a file name and its bytes"}},
        {"a character not of base64 at the end", [&](size_t n) { return "SENDFILE\tg\t" + b64(n) + "*AAA\n"; },
         badBytes},
        {"a character not of base64 in the middle",
         [&](size_t n) {
             std::string t = b64(n);
             t[t.size() / 2 & ~(size_t)3] = '-';
             return "SENDFILE\tg\t" + t + "\n";
         },
         badBytes},
        {"padding before the end", [&](size_t n) { return "SENDFILE\tg\teA==" + b64(n) + "\n"; }, badBytes},
        {"text cut short", [&](size_t n) { return "SENDFILE\tg\t" + b64(n) + "QQ\n"; }, badBytes},
        {"one byte over the largest file", [&](size_t) { return "SENDFILE\tg\t" + b64(kMaxFile + 1) + "\n"; },
         {"SENDFILE", "1", "file too large"}},
    };
    for (size_t n : {size_t(99), kMaxFile / 2}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + ", " + std::to_string(n) + " bytes");
            anna.sendRaw(c.line(n) + "PING\n");
            const Fields stored = {"SENDFILE", "0", std::to_string(n)};
            EXPECT_EQ(anna.readLine(ntest::ceilingMs(30)), c.answer.empty() ? stored : c.answer);
            EXPECT_EQ(anna.readLine(ntest::ceilingMs(10)), (Fields{"PING", "0"}));
            EXPECT_EQ(entries(dir), (std::vector<std::string>{"f"})) << "a refused file leaves nothing";
            if (c.answer.empty()) {
                EXPECT_TRUE(ntest::readFile(dir + "/f") == bytesOf(n));
            }
        }
    }
}

// Bytes of the server's side of its connections not read yet, from the
// kernel's table of TCP sockets.
long unreadByServer(int port) {
    long unread = 0;
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    while (std::getline(table, line)) {
        std::istringstream in(line);
        std::string slot, local, remote, state, queues;
        in >> slot >> local >> remote >> state >> queues;
        const size_t colon = local.find(':'), q = queues.find(':');
        if (colon == std::string::npos || q == std::string::npos) continue;
        if (std::stol(local.substr(colon + 1), nullptr, 16) != port) continue;
        unread += std::stol(queues.substr(q + 1), nullptr, 16);
    }
    return unread;
}

long unsent(int fd) {
    int n = 0;
    return ioctl(fd, SIOCOUTQ, &n) == 0 ? n : 0;
}

// Sixteen users each send 4 MiB of a file's line and wait: once the
// server has read it all its memory has grown by far less than what they
// sent; each line's end then stores its file.
TEST(HostileFiles, FilesComingInAreNotHeldInMemory) {
    const int kUsers = 16;
    const size_t kText = 4u << 20;
    SimServerProcess server;
    {
        // Under AddressSanitizer what the server frees waits in a
        // quarantine of 256 MiB: kept small here, so that what is measured
        // is what the server holds.
        const char* was = getenv("ASAN_OPTIONS");
        const std::string saved = was ? was : "";
        setenv("ASAN_OPTIONS", (saved.empty() ? "" : saved + ":").append("quarantine_size_mb=4").c_str(), 1);
        const bool started = server.start();
        if (was)
            setenv("ASAN_OPTIONS", saved.c_str(), 1);
        else
            unsetenv("ASAN_OPTIONS");
        ASSERT_TRUE(started) << server.log();
    }
    std::vector<std::unique_ptr<SimTestClient>> users;
    for (int i = 0; i < kUsers; ++i) {
        users.push_back(std::make_unique<SimTestClient>());
        ASSERT_TRUE(users.back()->connect(server.port()));
        ASSERT_GT(users.back()->login("user" + std::to_string(i), "pw"), 0);
    }
    const std::string text = simControl::encodeBase64(bytesOf(kText / 4 * 3));
    ASSERT_EQ(text.size(), kText);
    const long before = ntest::rssKiB(server.getPid());
    for (auto& u : users) u->sendRaw("SENDFILE\tf\t" + text);
    ASSERT_TRUE(ntest::waitUntil(
        [&] {
            long left = unreadByServer(server.port());
            for (auto& u : users) left += unsent(u->tcp);
            return left == 0;
        },
        ntest::ceiling(60)));
    const long grown = ntest::rssKiB(server.getPid()) - before;
    EXPECT_LT(grown, 32 * 1024) << "sent " << kUsers * (kText >> 10) << " KiB";
    for (auto& u : users) u->sendRaw("\n");
    for (auto& u : users)
        EXPECT_EQ(u->readLine(ntest::ceilingMs(30)), (Fields{"SENDFILE", "0", std::to_string(kText / 4 * 3)}));
}

// A user whose connection ends midway through a file: nothing of it stays,
// on disk or in the quota.
TEST(HostileFiles, AFileCutOffIsDropped) {
    SimServerProcess server({"--quota", "65536"});
    ASSERT_TRUE(server.start()) << server.log();
    const std::string dir = server.filesDir() + "/anna";
    {
        SimTestClient anna;
        ASSERT_TRUE(anna.connect(server.port()));
        ASSERT_GT(anna.login("anna", "pw-anna"), 0);
        anna.sendRaw("SENDFILE\tf\t" + simControl::encodeBase64(bytesOf(60000)).substr(0, 40000));
        ASSERT_TRUE(ntest::waitUntil([&] { return !entries(dir).empty(); }, ntest::ceiling(20)))
            << "the file is being written";
    }
    ASSERT_TRUE(server.waitForLog("anna logged out", ntest::ceiling(20)));
    EXPECT_TRUE(ntest::waitUntil([&] { return entries(dir).empty(); }, ntest::ceiling(20)));
    SimTestClient again;
    ASSERT_TRUE(again.connect(server.port()));
    ASSERT_GT(again.login("anna", "pw-anna"), 0);
    EXPECT_EQ(again.request({"SENDFILE", "g", simControl::encodeBase64(bytesOf(65536))}),
              (Fields{"SENDFILE", "0", "65536"}))
        << "the whole quota is there";
}

}  // namespace
