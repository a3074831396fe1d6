// The count of failed logins both servers keep.

#include <gtest/gtest.h>

#include <string>

#include "loginthrottle.h"

TEST(LoginThrottle, FiveFailuresOfANameOrFromAHostRefuseItForTheWindow) {
    struct Case {
        const char* what;
        bool sameName, sameHost;
        bool otherNameRefused, otherHostRefused;
    };
    const Case cases[] = {
        {"one name from five hosts", true, false, false, true},
        {"five names from one host", false, true, true, false},
    };
    for (const Case& c : cases) {
        loginThrottle t(5, 60.0);
        for (int i = 0; i < 5; ++i) {
            EXPECT_FALSE(t.blocked("anna", "10.0.0.1", 100.0 + i)) << c.what << " " << i;
            t.noteFailure(c.sameName ? "anna" : "anna" + std::to_string(i),
                          c.sameHost ? "10.0.0.1" : "10.0.1." + std::to_string(i), 100.0 + i);
        }
        EXPECT_TRUE(t.blocked(c.sameName ? "anna" : "anna0", c.sameHost ? "10.0.0.1" : "10.0.1.0", 105.0)) << c.what;
        // Only what failed is refused.
        EXPECT_EQ(t.blocked(c.sameName ? "anna" : "bob", "10.9.9.9", 105.0), c.otherHostRefused) << c.what;
        EXPECT_EQ(t.blocked("bob", c.sameHost ? "10.0.0.1" : "10.9.9.9", 105.0), c.otherNameRefused) << c.what;
        // The window slides: the first failure (at 100) counts until 160.
        EXPECT_TRUE(t.blocked(c.sameName ? "anna" : "anna0", c.sameHost ? "10.0.0.1" : "10.0.1.0", 160.0)) << c.what;
        EXPECT_FALSE(t.blocked(c.sameName ? "anna" : "anna0", c.sameHost ? "10.0.0.1" : "10.0.1.0", 160.5)) << c.what;
    }
}

// Failures under many names and hosts (a spray) keep the record bounded,
// and never lift a refusal that stands.
TEST(LoginThrottle, ARecordKeptSmallStillRefusesWhatItRefused) {
    loginThrottle t(5, 60.0, 100);
    for (int i = 0; i < 5; ++i) t.noteFailure("anna", "10.0.0." + std::to_string(i), 10.0);
    ASSERT_TRUE(t.blocked("anna", "10.9.9.9", 11.0));
    for (int i = 0; i < 5000; ++i)
        t.noteFailure("name" + std::to_string(i), "172.16." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                      20.0 + i * 0.001);
    EXPECT_LE(t.size(), 100u);
    EXPECT_TRUE(t.blocked("anna", "10.9.9.9", 30.0));
    // Once everything is older than the window one failure clears the rest.
    t.noteFailure("bob", "10.0.0.9", 200.0);
    EXPECT_EQ(t.size(), 2u);
    EXPECT_FALSE(t.blocked("anna", "10.9.9.9", 200.0));
}
