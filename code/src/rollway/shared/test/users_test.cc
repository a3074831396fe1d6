// The password file "colors" and the users' folders: names, look-up,
// creation, renaming and deletion.

#include <sys/stat.h>
#include <unistd.h>

#include "dialog/test/headless_fixture.h"
#include "rollway/shared/passwordfile.h"
#include "rollway/shared/userfolders.h"
#include "rwtest.h"

namespace {

using rwtest::modeOf;
using rwtest::readFile;
using rwtest::scrambled;
using rwtest::TempDir;
using rwtest::writeFile;

// ---- "colors" ---------------------------------------------------------------

TEST(PasswordFile, ColorsIsOneLengthByteAndTheXoredPassword) {
    TempDir dir;
    const std::string colors = dir.file("colors");
    mode_t old = umask(0);  // the file is private whatever the umask
    EXPECT_TRUE(writePasswordFile(dir.str(), "secret12", kDefaultPasswordKey));
    umask(old);
    // The bytes are spelled out here instead of using the scrambled helper, so the format is
    // checked independently of it. The length 8 is stored as it is, and only the characters are
    // XORed: 's' is 0x73, and 0x73 ^ 0xA7 gives 0xD4.
    const std::string expected = {8, (char)('s' ^ 0xA7), (char)('e' ^ 0xA7), (char)('c' ^ 0xA7), (char)('r' ^ 0xA7),
                                  (char)('e' ^ 0xA7), (char)('t' ^ 0xA7), (char)('1' ^ 0xA7), (char)('2' ^ 0xA7)};
    EXPECT_EQ(readFile(colors), expected);
    EXPECT_EQ(modeOf(colors), 0600);
    std::string pw;
    EXPECT_TRUE(readPasswordFile(dir.str(), pw, kDefaultPasswordKey));
    EXPECT_EQ(pw, "secret12");

    // Another key: other bytes, and the same password read back with it.
    EXPECT_TRUE(writePasswordFile(dir.str(), "secret12", 0x11));
    // From here on the helper builds the expected bytes, with the key as its second argument.
    EXPECT_EQ(readFile(colors), scrambled("secret12", 0x11));
    EXPECT_TRUE(readPasswordFile(dir.str(), pw, 0x11));
    EXPECT_EQ(pw, "secret12");
    EXPECT_EQ(access(dir.file("colors.tmp").c_str(), F_OK), -1);  // nothing left behind

    // Lengths 0 and 255 fit the length byte, 256 does not (the old file stays).
    EXPECT_TRUE(writePasswordFile(dir.str(), "", 0x11));
    // An empty password is a valid file of one zero byte, which differs from an empty file; the
    // next test expects that one to be refused.
    EXPECT_EQ(readFile(colors), std::string(1, '\0'));
    const std::string longest(255, 'x');
    EXPECT_TRUE(writePasswordFile(dir.str(), longest, 0x11));
    EXPECT_TRUE(readPasswordFile(dir.str(), pw, 0x11));
    EXPECT_EQ(pw, longest);
    // The refusal has to come before the old file is touched, as the next line still finds the 255
    // characters.
    EXPECT_FALSE(writePasswordFile(dir.str(), std::string(256, 'x'), 0x11));
    EXPECT_EQ(readFile(colors), scrambled(longest, 0x11));

    // A stored byte may be anything, a zero among them.
    const std::string odd = std::string("a\xA7") + "\n\t\xff";
    // The character 0xA7 XORed with the key 0xA7 is stored as 0, so code that treated the content
    // as a C string would cut the password after "a".
    EXPECT_TRUE(writePasswordFile(dir.str(), odd, kDefaultPasswordKey));
    EXPECT_TRUE(readPasswordFile(dir.str(), pw, kDefaultPasswordKey));
    EXPECT_EQ(pw, odd);
}

TEST(PasswordFile, ShortOrMissingFilesAreNotPasswords) {
    TempDir dir;
    struct Case {
        const char* name;
        std::string content;  // "-": no file
    };
    // The third row promises ten bytes and holds three, the last promises one and holds none. A
    // missing file and one without even a length byte fail in the same way.
    const Case cases[] = {
        {"missing", "-"},
        {"empty", ""},
        {"length promises more", std::string("\x0a") + "abc"},
        {"length only", std::string("\x01")},
    };
    for (const Case& c : cases) {
        unlink(dir.file("colors").c_str());
        if (c.content != "-") writeFile(dir.file("colors"), c.content);
        // The old text shows that a failed read empties the result, so a caller cannot go on with
        // the password of an earlier call.
        std::string pw = "before";
        EXPECT_FALSE(readPasswordFile(dir.str(), pw, kDefaultPasswordKey)) << c.name;
        EXPECT_EQ(pw, "") << c.name;
    }
    // Bytes after the promised length are not part of the password.
    writeFile(dir.file("colors"), scrambled("ab", 5) + "zz");
    std::string pw;
    EXPECT_TRUE(readPasswordFile(dir.str(), pw, 5));
    EXPECT_EQ(pw, "ab");
}

TEST(PasswordFile, WritingReplacesALinkInsteadOfWritingThroughIt) {
    TempDir dir;
    const std::string outside = dir.file("outside.txt");
    writeFile(outside, "keep me");
    ASSERT_EQ(mkdir(dir.file("anna").c_str(), 0700), 0);
    // Both the final name and the temporary name are links to the outside file. Opening either one
    // for writing in the ordinary way would overwrite "keep me", so the writer has to get rid of
    // both links first.
    ASSERT_EQ(symlink(outside.c_str(), dir.file("anna/colors").c_str()), 0);
    ASSERT_EQ(symlink(outside.c_str(), dir.file("anna/colors.tmp").c_str()), 0);
    EXPECT_TRUE(writePasswordFile(dir.file("anna"), "password", 3));
    EXPECT_EQ(readFile(outside), "keep me");
    struct stat st;
    // lstat looks at the entry itself. stat would follow a link that was left in place and report
    // the outside file, which is a regular file too.
    ASSERT_EQ(lstat(dir.file("anna/colors").c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    EXPECT_EQ(readFile(dir.file("anna/colors")), scrambled("password", 3));
}

TEST(PasswordFile, PlainPasswordFileIsConvertedOnceAndDeleted) {
    TempDir dir;
    const std::string folder = dir.str();
    std::string pw;

    // The word after the "<Password>" tag is the password; a tab or a blank may stand between
    // them, and the newline is not part of it.
    writeFile(folder + "/passwd.txt", "<Password>\tabc12345\n");
    EXPECT_TRUE(importPasswordFile(folder, 9));
    EXPECT_EQ(access((folder + "/passwd.txt").c_str(), F_OK), -1);
    EXPECT_EQ(readFile(folder + "/colors"), scrambled("abc12345", 9));
    EXPECT_EQ(modeOf(folder + "/colors"), 0600);

    // False means that nothing was converted, be it for want of a plain file, as here, or because
    // writing failed, as at the end of this test.
    EXPECT_FALSE(importPasswordFile(folder, 9));  // nothing left to convert

    // No password word: the file goes, "colors" stays as it was.
    writeFile(folder + "/passwd.txt", "<Password>\n");
    // The result is true although no password was found, since the plain file was dealt with.
    EXPECT_TRUE(importPasswordFile(folder, 9));
    EXPECT_EQ(access((folder + "/passwd.txt").c_str(), F_OK), -1);
    EXPECT_EQ(readFile(folder + "/colors"), scrambled("abc12345", 9));

    // "colors" cannot be written (a folder blocks its temporary file): the
    // plain file stays for the next try.
    unlink((folder + "/colors").c_str());
    // A folder cannot be opened for writing or removed with unlink, so the temporary file cannot
    // be made. This works even when the tests run as root, where taking away permissions would
    // not.
    ASSERT_EQ(mkdir((folder + "/colors.tmp").c_str(), 0700), 0);
    writeFile(folder + "/passwd.txt", "<Password> other123\n");
    EXPECT_FALSE(importPasswordFile(folder, 9));
    EXPECT_EQ(readFile(folder + "/passwd.txt"), "<Password> other123\n");
    // "colors" was removed above and the failed import must not leave a partial one behind.
    EXPECT_FALSE(readPasswordFile(folder, pw, 9));
}

using StoredPassword = HeadlessTest;

// The three users stand for the three ways: anna has a good "colors", bert has just the plain
// file, and carl has a damaged "colors" and nothing to import.
TEST_F(StoredPassword, ReadsColorsElseImportsElseShowsTheBox) {
    TempDir dir;
    const std::string users = dir.str() + "/";
    for (const char* u : {"anna", "bert", "carl"}) ASSERT_EQ(mkdir((users + u).c_str(), 0700), 0);
    ASSERT_TRUE(writePasswordFile(users + "anna", "annapass", 77));
    writeFile(users + "bert/passwd.txt", "<Password>\tbertpass\n");
    // The length byte says nine, but five characters follow.
    writeFile(users + "carl/colors", "\x09short");  // promises more than it has

    std::string pw;
    EXPECT_TRUE(getStoredPassword(users, "anna", pw, 77, nullptr));
    EXPECT_EQ(pw, "annapass");
    EXPECT_TRUE(getStoredPassword(users, "bert", pw, 77, nullptr));
    EXPECT_EQ(pw, "bertpass");
    // Asking for bert's password also converted it: the plain file is gone after the first
    // look-up.
    EXPECT_EQ(access((users + "bert/passwd.txt").c_str(), F_OK), -1);
    // Neither the direct read nor the import may bother the user with a box.
    EXPECT_TRUE(h->Boxes().empty());

    for (const char* name : {"carl", "nobody", "../carl"}) {
        // The transcript keeps earlier boxes, so it is emptied to make the count of one hold for
        // every name.
        h->ClearTranscript();
        EXPECT_FALSE(getStoredPassword(users, name, pw, 77, nullptr)) << name;
        // On the first round pw still holds "bertpass"; a failure has to clear it.
        EXPECT_EQ(pw, "");
        auto boxes = h->Boxes();
        ASSERT_EQ(boxes.size(), 1u) << name;
        EXPECT_EQ(boxes[0].title, "Login Error");
        EXPECT_EQ(boxes[0].icon, nBoxIcon::Error);
        EXPECT_EQ(boxes[0].text, std::string("ERROR:  Password file corrupted or missing for user \"") + name + "\".");
    }
}

// ---- user names and folders ---------------------------------------------------

TEST(UserNames, OnePathComponentWithoutTheRefusedCharacters) {
    // The two bytes of "ë" in UTF-8 are above 0x7F and must not be taken for control characters.
    for (const char* ok : {"anna", "Anna-Lena", "bert_2", "guest", "Zoë", "x"})
        EXPECT_EQ(checkUserName(ok), UserNameCheck::Ok) << ok;
    EXPECT_EQ(checkUserName(""), UserNameCheck::Empty);
    // Pins the length of the list, so a character lost or added by accident is noticed even though
    // the loop below adapts to the list.
    EXPECT_EQ(strlen(kIllegalUserNameChars), 31u);
    for (const char* c = kIllegalUserNameChars; *c; ++c) {
        // The refused character is tried in the middle of a name and alone, as its place must not
        // matter.
        const std::string name = std::string("ab") + *c + "cd";
        EXPECT_EQ(checkUserName(name), UserNameCheck::Illegal) << name;
        EXPECT_EQ(checkUserName(std::string(1, *c)), UserNameCheck::Illegal) << *c;
    }
    // The tab, the newline and 0x7F are not on the list; they are refused by the check for control
    // characters.
    for (const char* bad : {".", "..", "../x", "a/b", "a\\b", ".hidden", "a b", "a\tb", "a\nb", "a\x7f"})
        EXPECT_EQ(checkUserName(bad), UserNameCheck::Illegal) << bad;
    for (const char* g : {"guest", "Guest", "GUEST", "gUeSt"}) EXPECT_TRUE(isGuestName(g)) << g;
    // The whole name has to match: neither a longer nor a shorter one is the guest.
    for (const char* g : {"guests", "gues", ""}) EXPECT_FALSE(isGuestName(g)) << g;
}

TEST(UserFolders, ExactFolderFirstThenOneThatDiffersInCase) {
    TempDir dir;
    const std::string users = dir.str();
    // "Anna" and "anna" side by side need a file system that tells case apart.
    ASSERT_EQ(mkdir((users + "/Anna").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((users + "/anna").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((users + "/Bert").c_str(), 0700), 0);
    writeFile(users + "/carl", "a file, not a folder");
    struct Case {
        const char* name;
        FolderMatch match;
        const char* actual;
    };
    // "ANNA" fits both folders, and the first in byte order wins: 'A' is 0x41 and 'a' is 0x61, so
    // "Anna" is the result. The plain file "carl" is no user folder.
    const Case cases[] = {
        {"anna", FolderMatch::Exact, "anna"},   {"Anna", FolderMatch::Exact, "Anna"},
        {"ANNA", FolderMatch::CaseMismatch, "Anna"}, {"bert", FolderMatch::CaseMismatch, "Bert"},
        {"Bert", FolderMatch::Exact, "Bert"},   {"carl", FolderMatch::Missing, ""},
        {"dora", FolderMatch::Missing, ""},     {"../users", FolderMatch::Missing, ""},
        {".", FolderMatch::Missing, ""},
    };
    for (const Case& c : cases) {
        // A value that no row expects, to show that actual is emptied when nothing is found.
        std::string actual = "x";
        EXPECT_EQ(findUserFolder(users, c.name, &actual), c.match) << c.name;
        EXPECT_EQ(actual, c.actual) << c.name;
    }
    // An existing folder gives its real spelling and an unknown user the name as typed. A refused
    // name gives an empty path, not one outside the users' folder.
    EXPECT_EQ(userFolderPath(users, "BERT"), users + "/Bert");
    EXPECT_EQ(userFolderPath(users + "/", "dora"), users + "/dora");
    EXPECT_EQ(userFolderPath(users, "a/b"), "");
    EXPECT_STREQ(kCaseMismatchMessage, "User Name and Password are case-sensitive.  Please try again.");
}

TEST(UserFolders, CreatedPrivateAndNeverBesideOneThatDiffersInCase) {
    TempDir dir;
    const std::string users = dir.str();
    // With no umask in force, the mode seen below is the one the function asked for.
    mode_t old = umask(0);
    EXPECT_EQ(createUserFolder(users, "anna"), FolderResult::Done);
    umask(old);
    EXPECT_EQ(modeOf(users + "/anna"), 0700);
    EXPECT_EQ(createUserFolder(users, "anna"), FolderResult::Exists);
    EXPECT_EQ(createUserFolder(users, "ANNA"), FolderResult::Exists);
    EXPECT_EQ(access((users + "/ANNA").c_str(), F_OK), -1);
    // A plain file blocks the name too, and does so even when its case differs.
    writeFile(users + "/bert", "");
    EXPECT_EQ(createUserFolder(users, "Bert"), FolderResult::Exists);
    std::string error;
    EXPECT_EQ(createUserFolder(users, "../escape", &error), FolderResult::Failed);
    EXPECT_EQ(access((users + "/../escape").c_str(), F_OK), -1);
    EXPECT_EQ(createUserFolder(users + "/missing", "carl", &error), FolderResult::Failed);
    EXPECT_FALSE(error.empty());
}

TEST(UserFolders, RenamingNeverReplacesAnything) {
    TempDir dir;
    const std::string users = dir.str();
    // Every case starts from the same two folders. The names deleted first are mostly absent, so
    // deleteTree's false result is ignored here.
    auto fresh = [&] {
        for (const char* n : {"anna", "bert", "Anna2", "dora", "ANNA"}) deleteTree(users + "/" + n);
        ASSERT_EQ(mkdir((users + "/anna").c_str(), 0700), 0);
        writeFile(users + "/anna/colors", "A");
        ASSERT_EQ(mkdir((users + "/bert").c_str(), 0700), 0);  // empty: rename(2) would replace it
    };
    struct Case {
        const char* from;
        const char* to;
        int result;
    };
    // 0 is renamed, 1 is name taken, 2 is refused or impossible. Changing just the case of one's
    // own name works ("anna" to "ANNA"), but the case of another user's folder does not free the
    // name ("BERT" while "bert" exists).
    const Case cases[] = {
        {"anna", "carl", 0},  {"anna", "ANNA", 0},   {"anna", "bert", 1}, {"anna", "BERT", 1},
        {"anna", "anna", 1},  {"nobody", "carl", 2}, {"anna", "a/b", 2},  {"anna", "..", 2},
        {"../x", "carl", 2},
    };
    for (const Case& c : cases) {
        fresh();
        EXPECT_EQ(renameUserFolder(users, c.from, c.to), c.result) << c.from << " -> " << c.to;
        if (c.result == 0) {
            EXPECT_EQ(readFile(users + "/" + c.to + "/colors"), "A");
            EXPECT_EQ(access((users + "/anna").c_str(), F_OK), -1);
            // "carl" is not on the list that fresh clears, so a folder left here would make the
            // later cases fail.
            deleteTree(users + "/" + c.to);
        } else {
            EXPECT_EQ(readFile(users + "/anna/colors"), "A") << c.to;
            EXPECT_EQ(modeOf(users + "/bert"), 0700);
        }
    }
    // A plain file of the new name counts as existing too.
    fresh();
    writeFile(users + "/dora", "file");
    EXPECT_EQ(renameUserFolder(users, "anna", "dora"), 1);
    EXPECT_EQ(readFile(users + "/dora"), "file");
    unlink((users + "/dora").c_str());
}

TEST(UserFolders, DeletingATreeNeverFollowsLinks) {
    TempDir dir;
    const std::string outside = dir.file("outside");
    ASSERT_EQ(mkdir(outside.c_str(), 0700), 0);
    writeFile(outside + "/precious.txt", "keep");
    const std::string user = dir.file("anna");
    ASSERT_EQ(mkdir(user.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((user + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(mkdir((user + "/sub/deeper").c_str(), 0700), 0);
    writeFile(user + "/colors", "x");
    writeFile(user + "/sub/deeper/data1.xml", "y");
    // The links lead to a folder, to a file and to nowhere. All three must be removed as entries;
    // the last one does not exist for a call that follows links, yet would keep the folder from
    // being empty.
    ASSERT_EQ(symlink(outside.c_str(), (user + "/linkdir").c_str()), 0);
    ASSERT_EQ(symlink((outside + "/precious.txt").c_str(), (user + "/sub/linkfile").c_str()), 0);
    ASSERT_EQ(symlink("/nonexistent/target", (user + "/dangling").c_str()), 0);

    EXPECT_TRUE(deleteTree(user));
    EXPECT_EQ(access(user.c_str(), F_OK), -1);
    EXPECT_EQ(readFile(outside + "/precious.txt"), "keep");

    // The folder itself being a link: the link goes, its target stays.
    const std::string link = dir.file("bert");
    ASSERT_EQ(symlink(outside.c_str(), link.c_str()), 0);
    EXPECT_TRUE(deleteTree(link));
    struct stat st;
    // lstat, because the question is whether the link is gone, while its target is still there.
    EXPECT_NE(lstat(link.c_str(), &st), 0);
    EXPECT_EQ(readFile(outside + "/precious.txt"), "keep");

    // A path that does not exist is reported as a failure, not as already done.
    EXPECT_FALSE(deleteTree(dir.file("missing")));
}

}  // namespace
