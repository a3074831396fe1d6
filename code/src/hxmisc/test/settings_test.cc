// The settings file: exact bytes on disk, hand-written files, refusals, load
// and save failures, the destructor's save.
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <map>
#include <regex>

#include "hxmisc/persistentsettings.h"
#include "hxmisctest.h"

using namespace hxtest;

namespace {

// Number of "no '='" warnings in a log text.
int invalidLineWarnings(const std::string& log) {
    // The number after the slash is the source line that warned. Matching any digits keeps the
    // tests working when code moves in the loader.
    static const std::regex line("WARN PersistentSettings/[0-9]+: Invalid line found in file, no '=' found\n");
    return (int)std::distance(std::sregex_iterator(log.begin(), log.end(), line), std::sregex_iterator());
}

// Hands the exception back so that the caller can check its code and message. If save() succeeds,
// the test is marked as failed but runs on with code -1, which equals none of the real codes.
FileException saveFailure(PersistentSettings& s) {
    try {
        s.save();
    } catch (const FileException& e) {
        return e;
    }
    ADD_FAILURE() << "save did not fail";
    return FileException(-1, "");
}

// The same for load(). Entries read before the error stay in s.
FileException loadFailure(PersistentSettings& s) {
    try {
        s.load();
    } catch (const FileException& e) {
        return e;
    }
    ADD_FAILURE() << "load did not fail";
    return FileException(-1, "");
}

}  // namespace

// Saves awkward keys and values, compares the file with lines spelled out by hand, then loads it
// again. Comparing the bytes as well as the values catches an escape and an unescape that are
// wrong in the same way.
TEST(Settings, RoundTripWritesExactBytes) {
    struct Case {
        std::string key, value, line;
    };
    // The third column is the text on disk, written as a C++ literal, so each backslash in the
    // file appears twice here. The value of "twobs" is two backslashes, which makes four in the
    // file and eight in the literal.
    const Case cases[] = {
        {"plain", "value", "plain=value\n"},
        {"equals", "a=b", "equals=a\\=b\n"},
        {"keyend\\", "v", "keyend\\\\=v\n"},
        {"twobs", "\\\\", "twobs=\\\\\\\\\n"},
        {"=start", "x", "\\=start=x\n"},
        {"k=e=y", "==", "k\\=e\\=y=\\=\\=\n"},
        {"esc\\=key", "\\=", "esc\\\\\\=key=\\\\\\=\n"},
        {"path", "C:\\Program Files\\Velq\\", "path=C:\\\\Program Files\\\\Velq\\\\\n"},
        {"empty", "", "empty=\n"},
        {" spaced ", " v ", " spaced = v \n"},
        {"hash#inside", "#value", "hash#inside=#value\n"},
        {"tab\tkey", "tab\tvalue", "tab\tkey=tab\tvalue\n"},
        {"Upper", "sorts before lower case", "Upper=sorts before lower case\n"},
        {"\xc3\xa4rger", "UTF-8 \xe2\x82\xac", "\xc3\xa4rger=UTF-8 \xe2\x82\xac\n"},
        {"list", "anna|ben||carl", "list=anna|ben||carl\n"},
    };
    TempDir dir;
    std::string name = dir.file("settings");
    std::map<std::string, std::string> lines;  // expected file, in key order
    {
        PersistentSettings s;
        s.setFilename(name);
        for (const Case& c : cases) {
            EXPECT_TRUE(s.setValue(c.key, c.value)) << c.key;
            lines[c.key] = c.line;
        }
        s.save();
        EXPECT_FALSE(s.isModified());
    }
    std::string expected;
    for (const auto& [key, line] : lines) expected += line;
    EXPECT_EQ(readFile(name), expected);
    // Byte-wise order: upper case before lower case, the UTF-8 key last.
    EXPECT_EQ(expected.rfind(" spaced = v \n\\=start=x\n", 0), 0u);
    // "U" is 0x55 and "e" is 0x65. The line feed in front ties each match to the start of a line.
    EXPECT_LT(expected.find("\nUpper="), expected.find("\nempty="));
    // The search starts at size - 2 to step over the final line feed, so it finds the one before
    // the last line. The two bytes after that are the first character of the last key.
    EXPECT_EQ(expected.substr(expected.rfind('\n', expected.size() - 2) + 1, 2), "\xc3\xa4");
    EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));

    // Created before the load, so an empty log shows that no line was skipped with a warning.
    LogCapture log;
    PersistentSettings back(name);
    // The count catches surplus entries, which the lookups below would not notice.
    EXPECT_EQ(back.getEntries().size(), std::size(cases));
    for (const Case& c : cases) EXPECT_EQ(back.getValue(c.key), c.value) << c.key;
    EXPECT_EQ(log.text(), "");
    EXPECT_FALSE(back.isModified());
}

// Loads text that save() would not have written in this form, checks entries and warnings, then
// sends the result through a save and a second load.
TEST(Settings, HandWrittenLines) {
    struct Case {
        const char* what;
        std::string content;
        std::map<std::string, std::string> entries;
        int warnings;
    };
    // Skipped comments are silent but empty lines warn, so "\r\n" counts one and "#a=b" none. In
    // "c=d\r\r" there is no line feed at all, and the carriage returns at the end are still
    // dropped.
    const Case cases[] = {
        {"CRLF line ends", "a=b\r\nc=d e\r\n", {{"a", "b"}, {"c", "d e"}}, 0},
        {"CRLF converted twice", "a=b\r\r\nc=d\r\r", {{"a", "b"}, {"c", "d"}}, 0},
        {"CR inside a value", "a=b\rc\n", {{"a", "b\rc"}}, 0},
        {"comment holding =", "#a=b\nx=1\n", {{"x", "1"}}, 0},
        {"only = in first column", "=x\n", {}, 1},
        {"= in first column belongs to the key", "==x\n", {{"=", "x"}}, 0},
        {"escaped = in key", "a\\=b=c\n", {{"a=b", "c"}}, 0},
        {"Windows path", "dir=C:\\Users\\anna\\data\r\n", {{"dir", "C:\\Users\\anna\\data"}}, 0},
        {"doubled and single backslashes", "p=C:\\\\temp\\new\n", {{"p", "C:\\temp\\new"}}, 0},
        {"key ending in a backslash", "k\\\\=v\n", {{"k\\", "v"}}, 0},
        {"other backslash is ordinary", "k\\x=v\\n\n", {{"k\\x", "v\\n"}}, 0},
        {"value keeps later =", "k=v=w\n", {{"k", "v=w"}}, 0},
        {"later line wins", "a=1\na=2\n", {{"a", "2"}}, 0},
        {"no line end at the end", "a=1\nlast=x", {{"a", "1"}, {"last", "x"}}, 0},
        {"empty file", "", {}, 0},
        {"empty line", "a=1\n\nb=2\n", {{"a", "1"}, {"b", "2"}}, 1},
        {"CRLF empty line", "\r\n", {}, 1},
        {"line without =", "just text\n", {}, 1},
        {"escaped = only", "a\\=b\n", {}, 1},
        {"blank value and key", " = \n", {{" ", " "}}, 0},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string name = dir.file("hand");
        writeFile(name, c.content);
        LogCapture log;
        PersistentSettings s(name);
        EXPECT_EQ(s.getEntries(), c.entries) << c.what;
        // The capture began just before the constructor, so these warnings come from this one
        // load.
        EXPECT_EQ(invalidLineWarnings(log.text()), c.warnings) << c.what << ": " << log.text();
        EXPECT_FALSE(s.isModified()) << c.what;

        // Saved again after another change, every entry read stays as it was.
        std::map<std::string, std::string> expected = c.entries;
        // save() writes nothing without a change, so an extra key forces the rewrite. The value
        // with a carriage return inside survives it: it came from the file and not through
        // setValue, and the reader strips carriage returns only at the end of a line.
        expected["zz-changed"] = "1";
        s.setValue("zz-changed", "1");
        s.save();
        // The temporary object reads the file afresh and is not modified, so its destructor does
        // not write.
        EXPECT_EQ(PersistentSettings(name).getEntries(), expected) << c.what;
    }
}

// A refusal has to name its reason, return false and leave both the map and the modified flag as
// they were.
TEST(Settings, SetValueRefusesWhatCannotBeReadBack) {
    struct Case {
        std::string key, value, warning;
    };
    const Case cases[] = {
        {"", "x", "Refusing to set a value with an empty key"},
        {"#comment", "x", "Refusing to set a key beginning with '#'"},
        {"line\nbreak", "x", "Refusing to set a key holding a line break"},
        {"cr\r", "x", "Refusing to set a key holding a line break"},
        {"k", "two\nlines", "Refusing to set a value holding a line break"},
        {"k", "ends in CR\r", "Refusing to set a value holding a line break"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        PersistentSettings s;
        s.setFilename(dir.file("s"));
        LogCapture log;
        EXPECT_FALSE(s.setValue(c.key, c.value));
        // regex_match must fit the whole log, so a second message would fail the test too. The
        // warning goes into the pattern as it stands; a new row whose text holds characters such
        // as "(" or "." would need them escaped.
        EXPECT_TRUE(std::regex_match(log.text(), std::regex("WARN PersistentSettings/[0-9]+: " + c.warning + "\n")))
            << log.text();
        EXPECT_FALSE(s.isModified());
        EXPECT_TRUE(s.getEntries().empty());
    }
}

TEST(Settings, GetValueSetFilenameAndModifiedFlag) {
    TempDir dir;
    writeFile(dir.file("a"), "k=v\n");
    PersistentSettings s(dir.file("a"));
    EXPECT_EQ(s.getValue("missing"), "");
    // Asked after getValue on the same key, so it also shows that the lookup did not add an entry.
    EXPECT_FALSE(s.keyExists("missing"));
    EXPECT_TRUE(s.keyExists("k"));
    s.setFilename(dir.file("b"));  // the constructor's name stays
    EXPECT_EQ(s.getFilename(), dir.file("a"));

    PersistentSettings later;
    later.setFilename(dir.file("c"));
    // A name given after construction sticks just as one given to the constructor does.
    later.setFilename(dir.file("d"));
    EXPECT_EQ(later.getFilename(), dir.file("c"));

    // Setting an unchanged value still marks the object modified.
    s.setValue("k", "v");
    EXPECT_TRUE(s.isModified());
    s.save();
    EXPECT_FALSE(s.isModified());
}

// Covers an object without entries and one that was loaded but not changed. In both, save() must
// return before it touches the disk.
TEST(Settings, SaveWithoutChangesWritesNothing) {
    TempDir dir;
    {
        PersistentSettings s;
        s.setFilename(dir.file("never"));
        s.save();
    }
    // The map holds no comments, so a rewrite would lose the second line. Finding it again proves
    // that the file was left alone.
    writeFile(dir.file("kept"), "a=1\n# hand-written comment\n");
    {
        PersistentSettings s(dir.file("kept"));
        s.save();
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file("never")));
    EXPECT_EQ(readFile(dir.file("kept")), "a=1\n# hand-written comment\n");
    EXPECT_FALSE(std::filesystem::exists(dir.file("never.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.file("kept.tmp")));
}

TEST(Settings, SaveFailures) {
    TempDir dir;
    // Rename target that is a non-empty folder.
    std::filesystem::create_directories(dir.path / "folder" / "inside");

    struct Case {
        std::string name;
        int code;
        std::string message;
    };
    // The rows fail at different stages: the first before any file is made, the second when the
    // temporary file is created in a folder that does not exist, the third only at the rename,
    // after the content was written.
    const Case cases[] = {
        {"", 0, "Unable to open file () for writing: no file name"},
        {dir.file("missing/s"), 0, "Unable to open file (" + dir.file("missing/s") + ".tmp) for writing"},
        {dir.file("folder"), 4,
         "Error renaming temporary file (" + dir.file("folder") + ".tmp -> " + dir.file("folder") + "): Is a directory"},
    };
    // With a null buffer getcwd allocates the string itself, hence the free() below. The working
    // folder belongs to the whole process, so it has to be put back for the tests that follow.
    char* oldCwd = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(dir.path.c_str()), 0);  // an empty name must not make "./.tmp"
    for (const Case& c : cases) {
        // Declared outside the inner block so that it is still capturing when the destructor of s
        // runs.
        LogCapture log;
        {
            PersistentSettings s;
            s.setFilename(c.name);
            s.setValue("key", "value");
            FileException e = saveFailure(s);
            EXPECT_EQ(e.code, c.code) << c.name;
            EXPECT_EQ(e.message, c.message);
            // The flag is down although nothing was saved; setting a value again would be needed
            // before another save() tries.
            EXPECT_FALSE(s.isModified());
        }
        // The failed save is not repeated by the destructor.
        EXPECT_EQ(log.text(), "");
    }
    EXPECT_FALSE(std::filesystem::exists(dir.file(".tmp")));
    ASSERT_EQ(chdir(oldCwd), 0);
    free(oldCwd);
    // The rename failure leaves the complete new content in the temporary file.
    EXPECT_EQ(readFile(dir.file("folder.tmp")), "key=value\n");
}

TEST(Settings, WriteErrorIsCodeThreeAndKeepsTheOldFile) {
    TempDir dir;
    std::string name = dir.file("big");
    writeFile(name, "old=content\n");
    // Lives outside the block so that the checks on it run after the size limit is gone.
    FileException e(-1, "");
    {
        // Files of this process may not grow beyond 16 bytes for a moment.
        ntest::ScopedFileSizeLimit small(16);
        ASSERT_TRUE(small.ok);
        PersistentSettings s(name);
        // The new content is 118 bytes: 106 for this line ("long=", 100 times "x", a line feed)
        // and 12 for "old=content". That is well over the 16 allowed, so writing the temporary
        // file fails and the rename is never reached.
        s.setValue("long", std::string(100, 'x'));
        e = saveFailure(s);
    }
    EXPECT_EQ(e.code, 3);
    EXPECT_EQ(e.message, "Error writing file (" + name + ".tmp)");
    EXPECT_EQ(readFile(name), "old=content\n");
}

TEST(Settings, SaveReplacesTheFileKeepingItsMode) {
    TempDir dir;
    std::string name = dir.file("private");
    writeFile(name, "a=1\n");
    // No secret key is named in this test, so 0600 afterwards can only come from the old file's
    // mode.
    chmod(name.c_str(), 0600);
    // A left-over temporary name that is a link is replaced, not written
    // through.
    writeFile(dir.file("victim"), "untouched\n");
    std::filesystem::create_symlink(dir.file("victim"), name + ".tmp");
    {
        PersistentSettings s(name);
        s.setValue("b", "2");
        s.save();
    }
    EXPECT_EQ(readFile(name), "a=1\nb=2\n");
    EXPECT_EQ(readFile(dir.file("victim")), "untouched\n");
    struct stat st;
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    // The mask drops the file type, which st_mode also holds, and keeps the permission and special
    // bits.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(name + ".tmp"));
}

// A file that holds a secret is the owner's alone after every save,
// whoever made it first and with whatever mode; other files keep theirs.
TEST(Settings, AFileHoldingASecretIsTheOwnersAloneAfterASave) {
    struct Case {
        const char* what;
        const char* content;  // before ("" no file)
        int modeBefore;
        const char* key;      // set by the save
        const char* value;
        int modeAfter;
    };
    // The second row sets an unrelated key: the password comes from the load, and holding it is
    // enough to tighten the mode. The fourth row sets the secret key to an empty value, which does
    // not count as a secret, so 0644 stays. In the last row a file simply created under the common
    // umask 022 could not end up with 0664, so the mode must have been carried over.
    const Case cases[] = {
        {"a secret set in a file readable by all", "a=1\n", 0644, "ftp-password", "pw", 0600},
        {"a secret already in a file readable by all", "ftp-password=pw\n", 0644, "a", "2", 0600},
        {"a new file with a secret", "", 0, "ftp-password", "pw", 0600},
        {"an empty secret", "a=1\n", 0644, "ftp-password", "", 0644},
        {"no secret", "a=1\n", 0664, "b", "2", 0664},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const std::string name = dir.file("settings");
        // For a row without content no file is made and modeBefore is not used.
        if (*c.content) {
            writeFile(name, c.content);
            ASSERT_EQ(chmod(name.c_str(), c.modeBefore), 0);
        }
        {
            // Built without a name, because the constructor that takes one loads at once and would
            // throw for the row that has no file.
            PersistentSettings s;
            s.setFilename(name);
            // Only names the key. Whether it holds a value is looked up during save(), so the call
            // could also come after load().
            s.addSecretKey("ftp-password");
            if (*c.content) s.load();
            s.setValue(c.key, c.value);
            s.save();
        }
        struct stat st;
        ASSERT_EQ(stat(name.c_str(), &st), 0);
        EXPECT_EQ((int)(st.st_mode & 07777), c.modeAfter);
    }
}

// Neither block calls save(); the closing brace destroys s, and that does the writing.
TEST(Settings, DestructorSaves) {
    TempDir dir;
    std::string name = dir.file("bydestructor");
    {
        PersistentSettings s;
        s.setFilename(name);
        s.setValue("user", "anna");
        s.setValue("world", "Campus");
    }
    EXPECT_EQ(readFile(name), "user=anna\nworld=Campus\n");

    // Must be set up before the block, since the message appears only when s is destroyed at its
    // end. The whole log is compared, so the failure has to be reported exactly once.
    LogCapture log;
    {
        PersistentSettings s;
        s.setFilename(dir.file("missing/s"));
        s.setValue("k", "v");
    }
    EXPECT_EQ(log.text(), "Caught FileException in destructor: Unable to open file (" + dir.file("missing/s") +
                            ".tmp) for writing\n");
}

TEST(Settings, LoadFailures) {
    TempDir dir;
    std::filesystem::create_directory(dir.path / "adir");
    // A socket exists but cannot be opened as a file.
    std::string sockName = dir.file("sock");
    int sock = socket(AF_UNIX, SOCK_STREAM, 0);
    struct sockaddr_un addr = {};
    addr.sun_family = AF_UNIX;
    // sun_path is a fixed array and strcpy checks no length. "Less than" leaves room for the
    // terminating zero; a temporary folder with a very long path stops the test here.
    ASSERT_LT(sockName.size(), sizeof(addr.sun_path));
    strcpy(addr.sun_path, sockName.c_str());
    // bind creates the socket's name in the folder, so stat succeeds on it and only fopen fails.
    ASSERT_EQ(bind(sock, (struct sockaddr*)&addr, sizeof(addr)), 0);

    struct Case {
        std::string name;
        int code;
        std::string message;
    };
    // Each row leaves load() at a different point: the empty name before stat, the missing file at
    // stat, the socket at fopen. The folder can be opened for reading and fails at the first read,
    // which is why it has code 1.
    const Case cases[] = {
        {"", 0, "Unable to open file (): File does not exist"},
        {dir.file("none"), 0, "Unable to open file (" + dir.file("none") + "): File does not exist"},
        {sockName, 0, "Unable to open file (" + sockName + ")"},
        {dir.file("adir"), 1, "Error reading file (" + dir.file("adir") + ")"},
    };
    for (const Case& c : cases) {
        PersistentSettings s;
        s.setFilename(c.name);
        FileException e = loadFailure(s);
        EXPECT_EQ(e.code, c.code) << c.name;
        EXPECT_EQ(e.message, c.message);
        // The constructor lets it through.
        try {
            PersistentSettings t(c.name);
            ADD_FAILURE() << "constructor did not throw for " << c.name;
        } catch (const FileException& thrown) {
            EXPECT_EQ(thrown.code, c.code);
            EXPECT_EQ(thrown.message, c.message);
        }
    }
    // Closing the descriptor does not remove the socket's name from the folder.
    close(sock);
}

TEST(Settings, SecondLoadMerges) {
    TempDir dir;
    std::string name = dir.file("merge");
    writeFile(name, "a=1\nb=2\n");
    PersistentSettings s(name);
    s.setValue("mine", "x");
    // Replaces the file behind the object's back. It now lacks "a", has a new value for "b" and
    // adds "c", while "mine" exists only in memory.
    writeFile(name, "b=3\nc=4\n");
    s.load();
    EXPECT_EQ(s.getEntries(), (std::map<std::string, std::string>{{"a", "1"}, {"b", "3"}, {"c", "4"}, {"mine", "x"}}));
    EXPECT_TRUE(s.isModified());  // load leaves the flag alone
    s.save();
    // The save writes the merged map, so "a", which the file no longer had, comes back.
    EXPECT_EQ(readFile(name), "a=1\nb=3\nc=4\nmine=x\n");
}

TEST(Settings, CopiesAreIndependent) {
    TempDir dir;
    PersistentSettings a;
    a.setFilename(dir.file("a"));
    a.setValue("k", "1");
    // The copy takes the file name and the modified flag along with the entries, so both objects
    // would save to the same file.
    PersistentSettings b = a;
    b.setValue("k", "2");
    EXPECT_EQ(a.getValue("k"), "1");
    EXPECT_EQ(b.getFilename(), dir.file("a"));
    EXPECT_TRUE(b.isModified());
    // The explicit saves fix the order and clear both flags. Left to the destructors, b would be
    // saved first and a last, and the file would end as k=1.
    a.save();
    b.save();  // the later save wins on disk
    EXPECT_EQ(readFile(dir.file("a")), "k=2\n");
}
