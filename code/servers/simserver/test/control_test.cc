// The control lines' codec and the account store.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "simaccounts.h"
#include "simcontrol.h"
#include "test/ntestsupport.h"

namespace {

using Fields = std::vector<std::string>;

TEST(ControlLine, FieldsSurviveTheRoundTrip) {
    const std::vector<Fields> cases = {
        {"LOGIN", "anna", "p@ss word"},
        {"CHAT", "tab\there", "line\nbreak", "back\\slash\\t", "cr\r", ""},
        {"CHAT", "Zoë [exit 1] $x {y} \"q\""},
        {""},
    };
    // Each case goes out through encode and back through decode. The fields hold the separator,
    // line breaks and backslashes themselves, so the raw newline at the end must be the only one
    // left in the encoded line.
    for (const auto& f : cases) {
        const std::string line = simControl::encode(f);
        ASSERT_EQ(line.back(), '\n');
        EXPECT_EQ(line.find('\n'), line.size() - 1) << "one line";
        Fields back;
        // decode takes a line without its newline, so that last character is cut off first.
        ASSERT_TRUE(simControl::decode(line.substr(0, line.size() - 1), back)) << line;
        EXPECT_EQ(back, f);
    }
    Fields f;
    ASSERT_TRUE(simControl::decode("USERS\t0\t2\r", f)) << "a trailing carriage return is dropped";
    EXPECT_EQ(f, (Fields{"USERS", "0", "2"}));
}

TEST(ControlLine, BadLinesAreRefused) {
    Fields f;
    // In order: a backslash with nothing after it, an unknown escape, a raw control byte, a
    // carriage return that is not at the end, DEL, and a lone NUL, which needs the counted
    // constructor because a literal would end at it.
    for (const std::string& bad : {std::string("CHAT\tends in \\"), std::string("CHAT\t\\x"), std::string("a\x01z"),
                                  std::string("a\rb"), std::string("a\x7f"), std::string(1, '\0')}) {
        EXPECT_FALSE(simControl::decode(bad, f)) << bad;
    }
    EXPECT_FALSE(simControl::decode(std::string(simControl::MaxLineLength + 1, 'a'), f));
}

TEST(Base64, TableAndStrictness) {
    // Lengths 1 to 4 cover both paddings and none. The bytes 00 FF 10 split into the six-bit
    // values 0, 15, 60 and 16, hence "AP8Q"; the explicit length keeps the leading NUL.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"foob", "Zm9vYg=="},
        {std::string("\0\xff\x10", 3), "AP8Q"},
    };
    for (const auto& [plain, coded] : cases) {
        EXPECT_EQ(simControl::encodeBase64(plain), coded);
        std::string back;
        EXPECT_TRUE(simControl::decodeBase64(coded, back));
        EXPECT_EQ(back, plain);
    }
    std::string out;
    // "Zh==" has the right shape, but h is 33 (100001) and its low four bits belong to no byte;
    // only "Zg==", with those bits zero, is accepted for "f".
    for (const char* bad : {"Zg=", "Z===", "Zg==Zg==", "Zm9v!A==", "Zm=v", "Zm9", "Zh==", "Zm9=", "Zm8=Zm8="}) EXPECT_FALSE(simControl::decodeBase64(bad, out)) << bad;
}

TEST(Accounts, CreateCheckAndKeepOnlyHashes) {
    ntest::TempDir dir("accounts");
    const std::string file = dir.file("accounts");
    simAccounts a;
    std::string why;
    ASSERT_TRUE(a.load(file, why)) << "a missing file is an empty store";
    ASSERT_TRUE(a.create("anna", "secret12", why)) << why;
    EXPECT_FALSE(a.create("anna", "other", why));
    EXPECT_EQ(why, "name taken");
    EXPECT_TRUE(a.check("anna", "secret12"));
    EXPECT_FALSE(a.check("anna", "secret13"));
    EXPECT_FALSE(a.check("bob", "secret12"));

    // No save call comes before this read: create itself must have written the file.
    const std::string text = ntest::readFile(file);
    EXPECT_EQ(text.find("secret12"), std::string::npos);
    // rfind from position 0 is a prefix test: the name, a tab, then a hash starting with "$".
    EXPECT_EQ(text.rfind("anna\t$", 0), 0u) << text;
    struct stat st;
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    simAccounts b;
    ASSERT_TRUE(b.load(file, why));
    EXPECT_TRUE(b.check("anna", "secret12"));
    // The same password hashes differently each time (salted).
    EXPECT_NE(simAccounts::hash("secret12"), simAccounts::hash("secret12"));
}

TEST(Accounts, NamesAndBadFiles) {
    for (const char* bad : {"", ".hidden", "a/b", "a\\b", "tab\tname", "nl\nname"}) EXPECT_FALSE(simAccounts::isUsableName(bad)) << bad;
    // The longest usable name is 119 bytes.
    EXPECT_FALSE(simAccounts::isUsableName(std::string(120, 'a')));
    EXPECT_TRUE(simAccounts::isUsableName(std::string(119, 'a')));
    EXPECT_TRUE(simAccounts::isUsableName("Zoë-1_x"));
    EXPECT_FALSE(simAccounts::isUsablePassword(""));

    ntest::TempDir dir("accounts");
    std::string why;
    // A line without a hash, a name listed twice, and an unusable name. One bad line fails the
    // whole load, and the valid first "anna" entry is not kept either.
    for (const char* content : {"anna\n", "anna\t$y$x\nanna\t$y$y\n", "../x\t$y$z\n"}) {
        ntest::writeFile(dir.file("bad"), content);
        simAccounts a;
        EXPECT_FALSE(a.load(dir.file("bad"), why)) << content;
        EXPECT_EQ(a.size(), 0u);
    }
}

}  // namespace
