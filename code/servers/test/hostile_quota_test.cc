// A user who stores more than their share through the real simulation
// server (its own process): the quota answers "quota exceeded", other users
// keep their own, and a server started again counts what is stored.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>

#include "simserverfixture.h"

namespace {

using Fields = std::vector<std::string>;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(HostileQuota, AUsersFilesStopAtTheQuota) {
    // 64 KiB each: 16 blocks of 4 KiB.
    SimServerProcess server({"--quota", "65536"});
    ASSERT_TRUE(server.start()) << server.log();
    SimTestClient anna, bob;
    ASSERT_TRUE(anna.connect(server.port()));
    ASSERT_GT(anna.login("anna", "pw-anna"), 0);
    ASSERT_TRUE(bob.connect(server.port()));
    ASSERT_GT(bob.login("bob", "pw-bob"), 0);
    auto send = [](SimTestClient& c, const std::string& name, size_t bytes) {
        return c.request({"SENDFILE", name, simControl::encodeBase64(std::string(bytes, 'd'))});
    };
    const Fields exceeded = {"SENDFILE", "1", "quota exceeded"};
    struct Step {
        const char* name;
        size_t bytes;
        Fields answer;  // empty: stored
    } steps[] = {
        {"a", 20000, {}},     // 5 blocks
        {"b", 20000, {}},     // 10
        {"c", 20000, {}},     // 15
        {"d", 4096, {}},      // 16: the whole quota
        {"e", 1, exceeded},   // an empty block is still a block
        {"z", 0, exceeded},   // and so is an empty file
        {"a", 10, {}},        // a replaced file counts only once: 12
        {"e", 1, {}},         // 13
        {"f", 16385, exceeded},  // 5 more would be 18
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.name) + " " + std::to_string(s.bytes));
        const Fields r = send(anna, s.name, s.bytes);
        if (s.answer.empty())
            EXPECT_EQ(r, (Fields{"SENDFILE", "0", std::to_string(s.bytes)}));
        else
            EXPECT_EQ(r, s.answer);
    }
    EXPECT_FALSE(std::filesystem::exists(server.filesDir() + "/anna/f"));
    EXPECT_EQ(readFile(server.filesDir() + "/anna/a"), std::string(10, 'd'));
    // Another user's quota is their own.
    EXPECT_EQ(send(bob, "f", 16385), (Fields{"SENDFILE", "0", "16385"}));

    // A server started again counts what is stored.
    anna.close();
    EXPECT_EQ(server.stop(), 0);
    ASSERT_TRUE(server.start());
    SimTestClient again;
    ASSERT_TRUE(again.connect(server.port()));
    ASSERT_GT(again.login("anna", "pw-anna"), 0);
    EXPECT_EQ(send(again, "f", 16385), exceeded);
    EXPECT_EQ(send(again, "g", 12288), (Fields{"SENDFILE", "0", "12288"}));
}

// Users together stop at the total quota, each file counted in blocks as
// for one user's quota; a server started again counts what is stored, and
// a file it left half written counts for nothing.
TEST(HostileQuota, AllUsersFilesStopAtTheTotal) {
    // 8 blocks of 4 KiB in all.
    SimServerProcess server({"--quota", "65536", "--total-quota", "32768"});
    ASSERT_TRUE(server.start()) << server.log();
    std::map<std::string, std::unique_ptr<SimTestClient>> users;
    auto user = [&](const std::string& name) -> SimTestClient& {
        std::unique_ptr<SimTestClient>& c = users[name];
        if (!c) {
            c = std::make_unique<SimTestClient>();
            EXPECT_TRUE(c->connect(server.port()));
            EXPECT_GT(c->login(name, "pw-" + name), 0);
        }
        return *c;
    };
    const Fields full = {"SENDFILE", "1", "no room for files on the server"};
    struct Step {
        const char* user;
        const char* name;
        size_t bytes;
        Fields answer;  // empty: stored
    } steps[] = {
        {"anna", "a", 12288, {}},  // 3 blocks
        {"bob", "b", 16384, {}},   // 7
        {"cleo", "c", 0, {}},      // 8: an empty file counts
        {"cleo", "d", 1, full},
        {"anna", "a", 8192, {}},   // a replaced file counts only once: 7
        {"cleo", "d", 0, {}},      // 8
        {"bob", "e", 1, full},
    };
    auto send = [&](const Step& s) {
        return user(s.user).request({"SENDFILE", s.name, simControl::encodeBase64(std::string(s.bytes, 'd'))});
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(std::string(s.user) + " " + s.name + " " + std::to_string(s.bytes));
        EXPECT_EQ(send(s), s.answer.empty() ? (Fields{"SENDFILE", "0", std::to_string(s.bytes)}) : s.answer);
    }
    EXPECT_FALSE(std::filesystem::exists(server.filesDir() + "/bob/e"));

    users.clear();
    EXPECT_EQ(server.stop(), 0);
    const std::string leftover = server.filesDir() + "/anna/.x.part";
    { std::ofstream(leftover) << std::string(8192, 'p'); }
    ASSERT_TRUE(server.start());
    EXPECT_EQ(send({"bob", "e", 1, {}}), full);
    EXPECT_FALSE(std::filesystem::exists(leftover));
    EXPECT_EQ(send({"anna", "a", 4096, {}}), (Fields{"SENDFILE", "0", "4096"}));
    EXPECT_EQ(send({"bob", "e", 1, {}}), (Fields{"SENDFILE", "0", "1"}));
}

}  // namespace
