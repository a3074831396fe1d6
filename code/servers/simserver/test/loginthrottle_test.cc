// The count of failed logins both servers keep.

#include <gtest/gtest.h>

#include <string>

#include "loginthrottle.h"

// Failures count per name and host together (5 here), and per host under
// any names (50); only what failed is refused, for the window (60 s).
TEST(LoginThrottle, FailuresOfANameFromAHostAndOfAHostRefuseOnlyThemForTheWindow) {
    struct Case {
        const char* what;
        int names, hosts;  // the failures: names x hosts, each once ...
        int rounds;        // ... this many times
        // After them, refused?
        bool firstNameFirstHost, otherNameFirstHost, firstNameOtherHost;
    };
    const Case cases[] = {
        {"one name from one host", 1, 1, 5, true, false, false},
        {"four failures are not yet five", 1, 1, 4, false, false, false},
        {"five names from one host", 5, 1, 1, false, false, false},
        {"one name from five hosts", 1, 5, 1, false, false, false},
        {"fifty names from one host", 50, 1, 1, true, true, false},
    };
    for (const Case& c : cases) {
        loginThrottle t(5, 50, 60.0);
        double at = 100.0;
        for (int r = 0; r < c.rounds; ++r)
            for (int n = 0; n < c.names; ++n)
                for (int h = 0; h < c.hosts; ++h) {
                    t.noteFailure("name" + std::to_string(n), "10.0.0." + std::to_string(h), at);
                    at += 0.01;
                }
        EXPECT_EQ(t.blocked("name0", "10.0.0.0", at), c.firstNameFirstHost) << c.what;
        EXPECT_EQ(t.blocked("other", "10.0.0.0", at), c.otherNameFirstHost) << c.what;
        EXPECT_EQ(t.blocked("name0", "10.9.9.9", at), c.firstNameOtherHost) << c.what;
        // The window slides: the first failure (at 100) counts until 160.
        EXPECT_EQ(t.blocked("name0", "10.0.0.0", 160.0), c.firstNameFirstHost) << c.what;
        EXPECT_FALSE(t.blocked("name0", "10.0.0.0", at + 60.5)) << c.what;
        EXPECT_FALSE(t.blocked("other", "10.0.0.0", at + 60.5)) << c.what;
    }
}

// Failures under many names and hosts (a spray) keep the record bounded,
// and never lift a refusal that stands.
TEST(LoginThrottle, ARecordKeptSmallStillRefusesWhatItRefused) {
    loginThrottle t(5, 50, 60.0, 100);
    for (int i = 0; i < 5; ++i) t.noteFailure("anna", "10.0.0.1", 10.0);
    ASSERT_TRUE(t.blocked("anna", "10.0.0.1", 11.0));
    for (int i = 0; i < 5000; ++i)
        t.noteFailure("name" + std::to_string(i), "172.16." + std::to_string(i / 250) + "." + std::to_string(i % 250),
                      20.0 + i * 0.001);
    EXPECT_LE(t.size(), 100u);
    EXPECT_TRUE(t.blocked("anna", "10.0.0.1", 30.0));
    // Once everything is older than the window one failure clears the rest.
    t.noteFailure("bob", "10.0.0.9", 200.0);
    EXPECT_EQ(t.size(), 2u);
    EXPECT_FALSE(t.blocked("anna", "10.0.0.1", 200.0));
}

// Events per key: counted within the window, at most `keep` kept.
TEST(WindowCounts, CountsWithinTheWindowAndKeepsNoMoreThanNeeded) {
    windowCounts w(10.0);
    for (int i = 0; i < 8; ++i) w.note("a", 3, 1.0 + i);
    EXPECT_EQ(w.count("a", 8.5), 3) << "the last three";
    EXPECT_EQ(w.count("a", 16.5), 2) << "the one at 6 has expired";
    EXPECT_EQ(w.count("b", 1.0), 0);
    EXPECT_EQ(w.count("a", 30.0), 0);
    EXPECT_EQ(w.size(), 0u) << "an expired key is dropped";
}
