// Replacing files safely: whole content or none, links never followed,
// permission bits as asked, failures that leave the old file in place.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "os/nsafefile.h"
#include "test/ntestsupport.h"

namespace fs = std::filesystem;
using ntest::readFile;
using ntest::TempDir;
using ntest::writeFile;

namespace {

mode_t modeOf(const std::string& p) {
    struct stat st;
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

bool isLink(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(SafeFile, ReplacesTheWholeContentAndLeavesNoTemporaryFile) {
    TempDir d("safefile");
    const std::string f = d.file("settings");
    writeFile(f, "old content that is longer than the new one\n");
    writeFile(f + ".tmp", "left over from a crash");
    nReplaceResult r = nReplaceFile(f, std::string_view("new\n"));
    ASSERT_TRUE(r) << r.message();
    EXPECT_EQ(r.stage, nReplaceStage::None);
    EXPECT_EQ(r.tempName, f + ".tmp");
    EXPECT_EQ(readFile(f), "new\n");
    EXPECT_FALSE(fs::exists(f + ".tmp"));
    // Empty content and binary bytes are written as they are.
    const std::string bytes("a\0b\xff", 4);
    ASSERT_TRUE(nReplaceFile(f, bytes));
    EXPECT_EQ(readFile(f), bytes);
    ASSERT_TRUE(nReplaceFile(f, std::string_view()));
    EXPECT_EQ(readFile(f), "");
}

// A link planted where the temporary file or the file itself goes must
// never carry the save into the file it points at.
TEST(SafeFile, NeverWritesThroughALink) {
    TempDir d("safefile");
    fs::create_directory(d.path / "data");
    fs::create_directory(d.path / "elsewhere");
    const std::string victim = d.file("elsewhere/victim");
    const std::string dangling = d.file("elsewhere/not-yet");
    struct Case {
        const char* what;
        std::string linkAt;   // relative to data/
        std::string target;
    };
    const std::vector<Case> cases = {
        {"link at the temporary name", "profile.cfg.tmp", victim},
        {"dangling link at the temporary name", "profile.cfg.tmp", dangling},
        {"link at the file's own name", "profile.cfg", victim},
    };
    for (bool unique : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unique ? " (unique temporary name)" : ""));
            writeFile(victim, "someone else's file\n");
            fs::remove(dangling);
            fs::remove(d.file("data/profile.cfg"));
            fs::remove(d.file("data/profile.cfg.tmp"));
            const std::string link = d.file("data/" + c.linkAt);
            fs::create_symlink(c.target, link);
            nReplaceOptions o;
            o.uniqueTemp = unique;
            nReplaceResult r = nReplaceFile(d.file("data/profile.cfg"), std::string_view("Time_Total=\t5\n"), o);
            ASSERT_TRUE(r) << r.message();
            EXPECT_EQ(readFile(victim), "someone else's file\n");
            EXPECT_FALSE(fs::exists(dangling));
            EXPECT_FALSE(isLink(d.file("data/profile.cfg")));
            EXPECT_EQ(readFile(d.file("data/profile.cfg")), "Time_Total=\t5\n");
        }
    }
}

TEST(SafeFile, PermissionBits) {
    TempDir d("safefile");
    const std::string f = d.file("f");
    mode_t oldMask = umask(022);

    struct Case {
        const char* what;
        int oldMode;  // -1: no old file
        nReplaceOptions o;
        mode_t expect;
    };
    nReplaceOptions plain, secret, noKeep;
    secret.mode = 0600;
    secret.exactMode = true;
    noKeep.keepMode = false;
    const std::vector<Case> cases = {
        {"new file: 0666 less the umask", -1, plain, 0644},
        {"an old file keeps its bits", 0600, plain, 0600},
        {"keepMode off: the bits of a new file", 0600, noKeep, 0644},
        {"secret: exactly 0600 over a 0644 file", 0644, secret, 0600},
        {"secret: exactly 0600 whatever the umask", -1, secret, 0600},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(f);
        if (c.oldMode >= 0) {
            writeFile(f, "old");
            chmod(f.c_str(), (mode_t)c.oldMode);
        }
        ASSERT_TRUE(nReplaceFile(f, std::string_view("new"), c.o));
        EXPECT_EQ(modeOf(f), c.expect);
    }
    umask(oldMask);
}

TEST(SafeFile, FailuresLeaveTheOldFile) {
    TempDir d("safefile");
    // No such folder: nothing to create the temporary file in.
    nReplaceResult r = nReplaceFile(d.file("missing/f"), std::string_view("x"));
    EXPECT_FALSE(r);
    EXPECT_EQ(r.stage, nReplaceStage::Open);
    EXPECT_EQ(r.error, ENOENT);
    EXPECT_NE(r.message().find("missing/f.tmp"), std::string::npos) << r.message();

    // The name is taken by a folder: the rename fails, the folder and what
    // it holds stay, the temporary file goes.
    fs::create_directory(d.path / "dir");
    writeFile(d.file("dir/inside"), "kept");
    r = nReplaceFile(d.file("dir"), std::string_view("x"));
    EXPECT_FALSE(r);
    EXPECT_EQ(r.stage, nReplaceStage::Rename);
    EXPECT_EQ(readFile(d.file("dir/inside")), "kept");
    EXPECT_FALSE(fs::exists(d.file("dir.tmp")));
    // Asked to, it keeps the new content in the temporary file then.
    nReplaceOptions keep;
    keep.keepTempOnRenameFailure = true;
    EXPECT_FALSE(nReplaceFile(d.file("dir"), std::string_view("x"), keep));
    EXPECT_EQ(readFile(d.file("dir.tmp")), "x");

    // A folder in the temporary file's place cannot be removed: refused,
    // and the old file is as it was.
    writeFile(d.file("g"), "old");
    fs::create_directory(d.path / "g.tmp");
    r = nReplaceFile(d.file("g"), std::string_view("new"));
    EXPECT_FALSE(r);
    EXPECT_EQ(r.stage, nReplaceStage::Open);
    EXPECT_EQ(readFile(d.file("g")), "old");

    // Empty name.
    EXPECT_FALSE(nReplaceFile("", std::string_view("x")));

    // A read-only folder (not for root, which may write anyway).
    if (geteuid() != 0) {
        fs::create_directory(d.path / "ro");
        writeFile(d.file("ro/f"), "old");
        chmod(d.file("ro").c_str(), 0555);
        r = nReplaceFile(d.file("ro/f"), std::string_view("new"));
        EXPECT_FALSE(r);
        EXPECT_EQ(readFile(d.file("ro/f")), "old");
    }
}

// Several threads replacing one file with unique temporary names: the file
// always ends as one whole content, never a mix, and no temporary is left.
TEST(SafeFile, UniqueTemporaryNamesForConcurrentWriters) {
    TempDir d("safefile");
    const std::string f = d.file("map.cmb");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t, &f] {
            nReplaceOptions o;
            o.uniqueTemp = true;
            const std::string content(4096, (char)('a' + t));
            for (int i = 0; i < 20; ++i) EXPECT_TRUE(nReplaceFile(f, content, o));
        });
    }
    for (auto& th : threads) th.join();
    std::string got = readFile(f);
    ASSERT_EQ(got.size(), 4096u);
    EXPECT_EQ(got, std::string(4096, got[0]));
    int entries = 0;
    for (auto& e : fs::directory_iterator(d.path)) {
        (void)e;
        ++entries;
    }
    EXPECT_EQ(entries, 1);
}

// A save killed halfway leaves its unique temporary file behind; the next
// unique save of the same file removes it, but not the temporary file of a
// writer that still runs, nor anything that only looks alike.
TEST(SafeFile, UniqueSavesRemoveTheTemporaryFilesOfWritersThatDied) {
    TempDir d("safefile");
    const std::string f = d.file("yard.cmb");
    pid_t dead = fork();
    if (dead == 0) _exit(0);
    ASSERT_GT(dead, 0);
    ASSERT_EQ(waitpid(dead, nullptr, 0), dead);
    const std::string deadTemp = f + ".tmp." + std::to_string(dead) + ".3";
    const std::vector<std::string> kept = {
        f + ".tmp." + std::to_string(getppid()) + ".0",           // a writer that runs
        d.file("yard.cmi.tmp." + std::to_string(dead) + ".0"),   // another file's
        f + ".tmp." + std::to_string(dead),                      // not the pattern
        f + ".tmp." + std::to_string(dead) + ".x",
    };
    writeFile(deadTemp, "half a map");
    for (const std::string& k : kept) writeFile(k, "x");
    nReplaceOptions o;
    o.uniqueTemp = true;
    ASSERT_TRUE(nReplaceFile(f, std::string_view("cells"), o));
    EXPECT_EQ(readFile(f), "cells");
    EXPECT_FALSE(fs::exists(deadTemp));
    for (const std::string& k : kept) EXPECT_TRUE(fs::exists(k)) << k;
}

}  // namespace
