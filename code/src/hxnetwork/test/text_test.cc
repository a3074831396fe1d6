// The lengths of the texts users send each other: cut by characters, never
// inside one, with bytes that are no UTF-8 counted one by one.

#include <gtest/gtest.h>

#include <string>

#include "hxntext.h"

namespace {

TEST(TextLength, CutsToCharactersNeverInsideOne) {
    const std::string e = "\xC3\xA9";           // é, 2 bytes
    const std::string clef = "\xF0\x9D\x84\x9E";  // 𝄞, 4 bytes
    struct Case {
        const char* what;
        std::string text;
        size_t max;
        std::string expected;
    };
    const Case cases[] = {
        {"short enough", "hello", 5, "hello"},
        {"empty", "", 3, ""},
        {"plain", "hello world", 5, "hello"},
        {"two-byte characters", e + e + e + e, 3, e + e + e},
        {"four-byte characters", "a" + clef + clef + "b", 2, "a" + clef},
        {"mixed", "Zo" + e + "!" + clef, 4, "Zo" + e + "!"},
        {"nothing", "abc", 0, ""},
        // A lead byte without its continuation bytes, stray continuation
        // bytes, a byte that never starts a character: one character each.
        {"broken lead", "\xC3" "abc", 2, "\xC3" "a"},
        {"stray continuations", std::string(1000, '\x80'), 4, std::string(4, '\x80')},
        {"cut lead at the end", "ab\xE2\x82", 3, "ab\xE2"},
        {"never a lead", "\xFF\xFE" "a", 2, "\xFF\xFE"},
    };
    for (const Case& c : cases) EXPECT_EQ(hxnCutText(c.text, c.max), c.expected) << c.what;
}

TEST(TextLength, AChatLineHoldsAtMostFourBytesACharacter) {
    std::string hostile;
    for (int i = 0; i < 100000; ++i) hostile += i % 3 ? "\x80" : "\xF0\x9D\x84\x9E";
    EXPECT_LE(hxnCutText(hostile, hxnMaxChatLength).size(), 4 * hxnMaxChatLength);
    EXPECT_EQ(hxnCutText(std::string(990, 'x'), hxnMaxChatLength), std::string(hxnMaxChatLength, 'x'));
}

}  // namespace
