// The flood into a headless world (its window in a real display: the
// window tests).

#include "chatflood.h"

namespace {

TEST(ChatFlood, AHundredLongLinesLeaveTheOtherUsersMemoryLevel) { chatflood::floodAndMeasure(false); }

// The server passes a chat line on cut to its length, never inside a
// character, however long the line it was sent.
TEST(ChatFlood, TheServerPassesLinesOnCutToTheirLength) {
    SimServerProcess server;
    ASSERT_TRUE(server.start());
    SimTestClient a, b;
    ASSERT_TRUE(a.connect(server.port()));
    ASSERT_TRUE(b.connect(server.port()));
    ASSERT_GT(joinYard(a, "anna", "pw-anna-1234"), 0);
    ASSERT_GT(joinYard(b, "bob", "pw-bob-1234"), 0);
    const std::string e = "\xC3\xA9";
    std::string accents, cutAccents;
    for (int i = 0; i < 300; ++i) accents += e;
    for (int i = 0; i < 255; ++i) cutAccents += e;
    struct Case {
        const char* what;
        std::string sent, passed;
    };
    const Case cases[] = {
        {"short", "hello bob", "hello bob"},
        {"exactly the length", std::string(255, 'y'), std::string(255, 'y')},
        {"990 characters", std::string(990, 'x'), std::string(255, 'x')},
        {"a megabyte", std::string(1 << 20, 'm'), std::string(255, 'm')},
        {"two-byte characters", accents, cutAccents},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(a.request({"CHAT", c.sent}, ntest::ceilingMs(10)).at(1), "0");
        std::vector<std::string> got = b.waitPush("TEXTCHAT", ntest::ceilingMs(10));
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[2], c.passed);
    }
    EXPECT_EQ(server.stop(), 0);
}

}  // namespace
