// The session token: fresh random hex, compared whole, and the proof
// datagram read strictly.

#include <gtest/gtest.h>

#include <set>

#include "sessiontoken.h"

namespace {

TEST(SessionToken, FreshHexEveryTime) {
    std::set<std::string> seen;
    // A hundred rounds, because the set drops repeats: a single token made twice would leave it at
    // 99.
    for (int i = 0; i < 100; ++i) {
        std::string t;
        ASSERT_TRUE(sessionToken::make(t));
        EXPECT_EQ(t.size(), sessionToken::Length);
        EXPECT_EQ(t.find_first_not_of("0123456789abcdef"), std::string::npos) << t;
        seen.insert(t);
    }
    EXPECT_EQ(seen.size(), 100u);
    const std::string t = "00112233445566778899aabbccddeeff";
    EXPECT_TRUE(sessionToken::equal(t, t.data(), t.size()));
    // The length is passed apart from the bytes, so the first 31 of 32 matching characters must
    // still be refused.
    EXPECT_FALSE(sessionToken::equal(t, t.data(), t.size() - 1));
    // Differs from t in the last digit only, so a comparison that stops early would fail here.
    EXPECT_FALSE(sessionToken::equal(t, "00112233445566778899aabbccddeefe", 32));
    EXPECT_FALSE(sessionToken::equal("", "", 0)) << "a session without a token proves nothing";
}

TEST(SessionToken, TheProofDatagram) {
    const std::string token(32, 'a');
    struct Case {
        std::string datagram;
        bool taken;
        // Compared only when taken is true; the 0 in refused rows is a filler.
        int id;
    } cases[] = {
        {"bind 7 " + token, true, 7},
        {"bind 255 " + token, true, 255},
        {"bind 007 " + token, true, 7},
        {"bind 256 " + token, false, 0},
        {"bind 0 " + token, false, 0},
        {"bind -1 " + token, false, 0},
        {"bind 123456 " + token, false, 0},
        {"bind 7", false, 0},
        {"bind 7 ", false, 0},
        {"bind  7 " + token, false, 0},
        {"bind 7  " + token, false, 0},
        {"bind 7 " + token + " ", false, 0},
        {"bind 7 " + token + "\n", false, 0},
        {"bind 7 " + std::string(65, 'a'), false, 0},
        {"bind 7 " + std::string(64, 'a'), true, 7},
        {"binder 7 " + token, false, 0},
        {"tracer 7 " + token, false, 0},
        {std::string("bind 7 aa\0aa", 12), false, 0},
    };
    for (const Case& c : cases) {
        int id = 0;
        const char* t = nullptr;
        size_t n = 0;
        // 255 is the highest id accepted, which is why the 256 row is refused. The explicit size
        // carries the row with an embedded NUL whole to the parser.
        EXPECT_EQ(sessionToken::parseProof(c.datagram.data(), c.datagram.size(), "bind", 255, id, t, n), c.taken)
            << c.datagram;
        if (c.taken) {
            EXPECT_EQ(id, c.id);
            // The token is what follows the last space: "bind 007 aa..." gives the 32 letters.
            // This works because no accepted row ends in a space.
            EXPECT_EQ(std::string(t, n), c.datagram.substr(c.datagram.rfind(' ') + 1));
        }
    }
}

}  // namespace
