// The session logger and the stopwatch: exact bytes with a manual clock,
// file names, never replacing a log, and two threads writing records.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include <signal.h>
#include <sys/wait.h>

#include "hxdatalogger.h"
#include "hxformat.h"
#include "hxstopwatch.h"
#include "testutil.h"

using namespace hxtest;

namespace {

// What the user is told of each failure.
std::vector<std::string> sentences(const std::vector<hxLogFailure>& failures) {
    std::vector<std::string> out;
    for (const hxLogFailure& f : failures) out.push_back(f.sentence());
    return out;
}

class LoggerTest : public ::testing::Test {
protected:
    void SetUp() override { useUtc(); }
    TempDir dir{"logger"};
    // 2024-03-05 14:07:09.042 UTC
    hxManualClock clock{utc(2024, 3, 5, 14, 7, 9), 42};
};

TEST_F(LoggerTest, WritesTheLogByteForByte) {
    hxDataLogger log;
    log.setClock(&clock);
    ASSERT_TRUE(log.startLog(dir.slash().c_str(), "generic", "bob", 0, "0"));
    EXPECT_TRUE(log.isLogging());
    std::string name = dir.slash() + "generic_bob_24-03-05_14-07-09_42.xml";
    EXPECT_EQ(log.getFileName(), name);
    log.xmlPrint("user", "%s", "50%d of bob");  // a text value is never a format
    log.logDate();
    log.dprintf("<Sample>\t%2.2f\t%i\n", 1.005f, -3);
    log.incIndent();
    log.xmlPrint("deep", "%2.5f", 0.25);
    log.decIndent();
    clock.advance((25 * 3600 + 61) * 1000);  // one day, one hour, one minute, one second
    log.logSET();
    log.endLog();
    log.endLog();  // a second end writes nothing
    log.xmlPrint("dropped", "%s", "x");
    EXPECT_FALSE(log.isLogging());
    EXPECT_EQ(readFile(name),
              "<data version=\"0\" app=\"generic 0\">\n"
              "  <user>50%d of bob</user>\n"
              "  <date>\n"
              "    <time>02:07:09PM</time>\n"
              "    <day>5</day>\n"
              "    <month>3</month>\n"
              "    <year>2024</year>\n"
              "  </date>\n"
              "  <Sample>\t1.00\t-3\n"
              "    <deep>0.25000</deep>\n"
              "  <elapsed_time>25:01:01</elapsed_time>\n"
              "</data>\n");
}

TEST_F(LoggerTest, DateBlockUsesTwelveHourTime) {
    struct Case {
        int h, m, s;
        const char* time;
    };
    const Case cases[] = {
        {0, 30, 0, "12:30:00AM"},  {11, 59, 59, "11:59:59AM"}, {12, 30, 0, "12:30:00PM"},
        {13, 5, 7, "01:05:07PM"},  {23, 59, 59, "11:59:59PM"}, {9, 0, 0, "09:00:00AM"},
    };
    for (const auto& c : cases) {
        clock.set(utc(2023, 12, 31, c.h, c.m, c.s), 0);
        hxDataLogger log;
        log.setClock(&clock);
        ASSERT_TRUE(log.startLog(dir.slash().c_str(), "t", "u", 1, "x"));
        std::string name = log.getFileName();
        log.logDate();
        log.endLog();
        std::string text = readFile(name);
        EXPECT_NE(text.find(std::string("<time>") + c.time + "</time>"), std::string::npos) << c.time << "\n" << text;
        EXPECT_NE(text.find("<day>31</day>\n    <month>12</month>\n    <year>2023</year>"), std::string::npos);
    }
}

TEST_F(LoggerTest, FileNamesAndNeverReplacingALog) {
    hxDataLogger a, b, c;
    for (auto* l : {&a, &b, &c}) l->setClock(&clock);
    // Three logs in one millisecond: each gets its own file.
    ASSERT_TRUE(a.startLog(dir.slash().c_str(), "rollway", "ann", 1, "2.1"));
    a.xmlPrint("first", "%i", 1);
    ASSERT_TRUE(b.startLog(dir.slash().c_str(), "rollway", "ann", 1, "2.1"));
    ASSERT_TRUE(c.startLog(dir.slash().c_str(), "rollway", "ann", 1, "2.1"));
    std::string stem = dir.slash() + "rollway_ann_24-03-05_14-07-09_42";
    EXPECT_EQ(a.getFileName(), stem + ".xml");
    EXPECT_EQ(b.getFileName(), stem + "-1.xml");
    EXPECT_EQ(c.getFileName(), stem + "-2.xml");
    a.endLog();
    EXPECT_EQ(readFile(stem + ".xml"), "<data version=\"1\" app=\"rollway 2.1\">\n  <first>1</first>\n</data>\n");

    // Just before and at midnight; milliseconds are not padded.
    clock.set(utc(2024, 12, 31, 23, 59, 59), 999);
    ASSERT_TRUE(a.startLog(dir.slash().c_str(), "x", "y", 0, "0"));
    EXPECT_EQ(a.getFileName(), dir.slash() + "x_y_24-12-31_23-59-59_999.xml");
    clock.set(utc(2025, 1, 1, 0, 0, 0), 0);
    ASSERT_TRUE(a.startLog(dir.slash().c_str(), "x", "y", 0, "0"));
    EXPECT_EQ(a.getFileName(), dir.slash() + "x_y_25-01-01_00-00-00_0.xml");
    // The second start ended the first log properly.
    EXPECT_EQ(readFile(dir.slash() + "x_y_24-12-31_23-59-59_999.xml"), "<data version=\"0\" app=\"x 0\">\n</data>\n");

    // A folder that does not exist yet is made.
    std::string sub = dir.slash() + "new/";
    ASSERT_TRUE(a.startLog(sub.c_str(), "x", "", 0, "0"));
    EXPECT_EQ(a.getFileName(), sub + "x__25-01-01_00-00-00_0.xml");
}

TEST_F(LoggerTest, RefusesBadNamesAndPaths) {
    hxDataLogger log;
    log.setClock(&clock);
    struct Case {
        std::string path;
        const char* app;
        const char* user;
    };
    const Case cases[] = {
        {"", "a", "u"},                         // empty path
        {dir.slash(), "a", "../escape"},          // user with a folder
        {dir.slash(), "a", "x/y"},
        {dir.slash(), "a", "x\\y"},
        {dir.slash(), "a", ".hidden"},
        {dir.slash(), "a", ".."},
        {dir.slash(), "a", "a..b"},
        {dir.slash(), "a/b", "u"},                // app with a folder
        {dir.slash(), "a", "line\nbreak"},
        {dir.slash() + std::string(500, 'p') + "/", "a", "u"},  // name over 511 characters
        {"/proc/no/such/place/", "a", "u"},     // cannot be created
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(log.startLog(c.path.c_str(), c.app, c.user, 0, "0")) << c.path << " " << c.app << " " << c.user;
        EXPECT_FALSE(log.isLogging());
    }
    EXPECT_EQ(listDir(dir.path), std::vector<std::string>{});
    // A path left empty on purpose (no logs for this user) and names that
    // are refused are no problems to report; the folder that fails is.
    EXPECT_EQ(sentences(log.takeFailures()),
              (std::vector<std::string>{
                  "The log could not be created in " + dir.slash() + std::string(500, 'p') +
                      "/ (File name too long).",
                  "The log could not be created in /proc/no/such/place/ (No such file or directory)."}));
    EXPECT_TRUE(log.takeFailures().empty());
    EXPECT_TRUE(hxDataLogger::isPathComponent("bob smith"));
    EXPECT_TRUE(hxDataLogger::isPathComponent("o'brien"));
    EXPECT_FALSE(hxDataLogger::isPathComponent(""));
}

// A full disk: a log whose first line cannot be written leaves no file and
// was not created; a line lost later ends the writing there (no "</data>",
// nothing after the gap even once there is room again) and keeps the file
// unfinished.  Each is one failure that names the folder or the file and
// the reason, told once.
TEST_F(LoggerTest, LogsThatCannotBeCreatedOrWrittenAreToldAndLeaveNoEmptyLog) {
    const std::string root = "<data version=\"1\" app=\"rollway 2.1\">\n";
    const std::string first = "  <user>ann</user>\n";
    const std::string name = dir.slash() + "rollway_ann_24-03-05_14-07-09_42.xml";
    const std::string notCreated = "The log could not be created in " + dir.slash() + " (File too large).";
    const std::string notWhole =
        "The log " + name + " could not be written whole (File too large): it ends where the writing stopped.";
    struct Case {
        const char* what;
        rlim_t room;          // bytes a file may hold
        bool opens;
        std::string content;  // what stays ("": no file)
        std::string told;
    };
    const Case cases[] = {
        {"no room at all", 0, false, "", notCreated},
        {"half the first line", 10, false, "", notCreated},
        {"room for the start", root.size() + first.size(), true, root + first, notWhole},
        {"a line torn", root.size() + first.size() + 5, true, root + first + "  <wo", notWhole},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove(name);
        hxDataLogger log;
        log.setClock(&clock);
        bool opened;
        {
            ntest::ScopedFileSizeLimit limit(c.room);
            ASSERT_TRUE(limit.ok);
            opened = log.startLog(dir.slash().c_str(), "rollway", "ann", 1, "2.1");
            log.xmlPrint("user", "%s", "ann");
            log.xmlPrint("world", "%s", "yard");
        }
        EXPECT_EQ(opened, c.opens);
        EXPECT_EQ(log.isLogging(), c.opens);  // the session goes on counting
        log.xmlPrint("after", "%s", "room again");
        log.endLog();
        const std::vector<hxLogFailure> failures = log.takeFailures();
        EXPECT_EQ(sentences(failures), std::vector<std::string>{c.told});
        ASSERT_EQ(failures.size(), 1u);
        if (c.content.empty()) {
            EXPECT_EQ(failures[0].what, hxLogFailure::What::Create);
            EXPECT_FALSE(fs::exists(name)) << "an empty log is left behind";
            EXPECT_EQ(failures[0].partialFile(), "");
        } else {
            EXPECT_EQ(failures[0].what, hxLogFailure::What::Write);
            EXPECT_EQ(readFile(name), c.content);
            EXPECT_EQ(failures[0].partialFile(), name);
        }
        EXPECT_TRUE(log.takeFailures().empty()) << "told twice";
    }
    // A folder that cannot be made (a file stands where it would be).
    writeFile(dir.slash() + "plain", "x");
    hxDataLogger log;
    log.setClock(&clock);
    EXPECT_FALSE(log.startLog((dir.slash() + "plain/data/").c_str(), "rollway", "ann", 1, "2.1"));
    EXPECT_EQ(sentences(log.takeFailures()),
              std::vector<std::string>{"The log could not be created in " + dir.slash() +
                                       "plain/data/ (Not a directory)."});
    // The next log starts with a clean slate.
    EXPECT_TRUE(log.startLog(dir.slash().c_str(), "rollway", "bob", 1, "2.1"));
    log.endLog();
    EXPECT_TRUE(log.takeFailures().empty());
}

TEST_F(LoggerTest, DestructorLeavesAnOpenLogUnfinished) {
    std::string name;
    {
        hxDataLogger log;
        log.setClock(&clock);
        ASSERT_TRUE(log.startLog(dir.slash().c_str(), "g", "u", 0, "0"));
        log.incIndent();
        log.dprintf("<open>\n");
        name = log.getFileName();
    }
    EXPECT_EQ(readFile(name), "<data version=\"0\" app=\"g 0\">\n    <open>\n");
}

// Logs that a program left unfinished (it crashed or was killed) are closed
// as interrupted by the next start: each open block gets its end tag, then
// the element "interrupted" and the root's end.  What is no unfinished log
// stays as it is.
TEST_F(LoggerTest, LogsLeftUnfinishedAreClosedAsInterrupted) {
    const std::string root = "<data version=\"1\" app=\"rollway 2.1\">\n";
    const std::string interrupted =
        "  <interrupted>closed at the next start, 2024-03-05 14:07:09</interrupted>\n</data>\n";
    struct Case {
        const char* name;
        std::string text;
        std::string added;  // "" when the file stays as it is
    };
    const std::vector<Case> cases = {
        {"header only", root + "  <user>anna</user>\n  <level>0</level>\n", interrupted},
        {"in a record", root + "  <collision>\n    <type>Frame</type>\n    <duration>0.25</duration>\n",
         "  </collision>\n" + interrupted},
        {"nested blocks", root + "  <num_collisions>\n    <linear>1</linear>\n  </num_collisions>\n"
                                 "  <profile>\n    <deep>\n      Time_Total=\t3\n",
         "    </deep>\n  </profile>\n" + interrupted},
        {"record just begun", root + "  <user>anna</user>\n  <collision>\n", "  </collision>\n" + interrupted},
        {"tagged text", "<data version=\"0\" app=\"data_anxiety 1.7\">\n  <AppName>\tTarvel\n  <User_Logout>\n"
                        "  <Distance_Traveled>\t2.00\n",
         interrupted},
        {"date block", root + "  <date>\n    <time>02:07:09PM</time>\n    <day>5</day>\n",
         "  </date>\n" + interrupted},
        {"torn line", root + "  <collision>\n    <x_position>1.2", "\n  </collision>\n" + interrupted},
        {"torn root", "<data version=\"1\" app=\"roll", "\n" + interrupted},
        {"closed", root + "  <user>anna</user>\n</data>\n", ""},
        {"closed, blank after", root + "</data>\n\n", ""},
        {"no log", "<html>\n<body>\n", ""},
        {"empty", "", ""},
    };
    for (size_t i = 0; i < cases.size(); ++i)
        writeFile(dir.path / hxFormat("log_%02zu.xml", i), cases[i].text);
    writeFile(dir.path / "notes.txt", root);  // not a log's name
    ASSERT_EQ(symlink((dir.path / "log_00.xml").c_str(), (dir.path / "link.xml").c_str()), 0);

    LogCapture log;
    const std::vector<std::string> closed = hxDataLogger::closeInterruptedLogs(dir.str(), &clock);
    std::vector<std::string> expected;
    for (size_t i = 0; i < cases.size(); ++i) {
        const std::string file = (dir.path / hxFormat("log_%02zu.xml", i)).string();
        EXPECT_EQ(readFile(file), cases[i].text + cases[i].added) << cases[i].name;
        if (!cases[i].added.empty()) expected.push_back(file);
    }
    EXPECT_EQ(closed, expected);
    EXPECT_EQ(readFile(dir.path / "notes.txt"), root);
    EXPECT_NE(log.text().find("closed the unfinished log " + expected[0] + " as interrupted"), std::string::npos);

    // Closed once: a second look finds nothing more.
    EXPECT_TRUE(hxDataLogger::closeInterruptedLogs(dir.str(), &clock).empty());
    EXPECT_TRUE(hxDataLogger::closeInterruptedLogs(dir.str() + "/missing", &clock).empty());
    EXPECT_TRUE(hxDataLogger::closeInterruptedLogs("", &clock).empty());
}

// A log that a running program still writes is never closed: the open log
// is locked until it is closed, also when its program ends without closing
// it (a crash lets the lock go with the process).
TEST_F(LoggerTest, AnOpenLogIsNotClosedFromOutside) {
    hxDataLogger log;
    log.setClock(&clock);
    ASSERT_TRUE(log.startLog(dir.slash().c_str(), "rollway", "anna", 1, "2.1"));
    const std::string name = log.getFileName();
    log.xmlPrint("user", "%s", "anna");
    EXPECT_TRUE(hxDataLogger::closeInterruptedLogs(dir.str(), &clock).empty());
    log.xmlPrint("level", "%i", 2);
    log.endLog();
    EXPECT_EQ(readFile(name), "<data version=\"1\" app=\"rollway 2.1\">\n  <user>anna</user>\n  <level>2</level>\n</data>\n");

    // A child process opens a log and is killed: the next look closes it.
    const std::string folder = dir.slash() + "child/";
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        hxDataLogger child;
        child.setClock(&clock);
        if (!child.startLog(folder.c_str(), "rollway", "bob", 1, "2.1")) _exit(1);
        child.xmlPrint("user", "%s", "bob");
        writeFile(folder + "ready", "");
        for (;;) pause();
    }
    ASSERT_TRUE(ntest::waitUntil([&] { return fs::exists(folder + "ready"); }, ntest::ceiling(30)));
    EXPECT_TRUE(hxDataLogger::closeInterruptedLogs(folder, &clock).empty());
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    const std::vector<std::string> closed = hxDataLogger::closeInterruptedLogs(folder, &clock);
    ASSERT_EQ(closed.size(), 1u);
    EXPECT_EQ(readFile(closed[0]),
              "<data version=\"1\" app=\"rollway 2.1\">\n  <user>bob</user>\n"
              "  <interrupted>closed at the next start, 2024-03-05 14:07:09</interrupted>\n"
              "</data>\n");
}

TEST_F(LoggerTest, WhatThePersonIsToldOfLogsClosed) {
    EXPECT_EQ(hxDataLogger::interruptedSentence({}), "");
    EXPECT_EQ(hxDataLogger::interruptedSentence({"/d/rollway_anna_1.xml"}),
              "A session log was left unfinished (its program crashed or was killed, the power failed, or its disk "
              "was full).  It is closed now, marked as interrupted, and is encrypted and sent like any finished "
              "log:\n/d/rollway_anna_1.xml");
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i) many.push_back(hxFormat("/d/l%02d.xml", i));
    const std::string text = hxDataLogger::interruptedSentence(many);
    EXPECT_EQ(text.rfind("12 session logs were left unfinished (their programs crashed or were killed", 0), 0u)
        << text;
    EXPECT_NE(text.find("\n/d/l09.xml\n(and 2 more)"), std::string::npos) << text;
    EXPECT_EQ(text.find("l10"), std::string::npos) << text;
}

TEST_F(LoggerTest, SessionClock) {
    hxDataLogger log;
    log.setClock(&clock);
    EXPECT_EQ(log.sessionElapsedTime(), 0);
    EXPECT_EQ(log.sessionElapsedTimeString(), "00:00:00");
    clock.advance(3725 * 1000 + 900);  // whole calendar seconds
    EXPECT_EQ(log.sessionElapsedTime(), 3725);
    EXPECT_EQ(log.sessionElapsedTimeString(), "01:02:05");
    log.resetSET();
    EXPECT_EQ(log.sessionElapsedTime(), 0);
    // startLog does not touch the session clock.
    clock.advance(5000);
    ASSERT_TRUE(log.startLog(dir.slash().c_str(), "g", "u", 0, "0"));
    EXPECT_EQ(log.sessionElapsedTime(), 5);
}

// Two threads write multi-line records at once (the tick's collision
// records and the main thread's portal records): every record stays whole
// and no line is lost.
TEST_F(LoggerTest, TwoThreadsWriteWholeRecords) {
    hxDataLogger log;
    ASSERT_TRUE(log.startLog(dir.slash().c_str(), "rollway", "conc", 1, "2.1"));
    std::string name = log.getFileName();
    const int kRecords = 400;
    std::atomic<bool> go{false};
    auto writer = [&](const char* who) {
        while (!go.load()) {
        }
        for (int i = 0; i < kRecords; ++i) {
            auto hold = log.lock();
            log.dprintf("<%s>\n", who);
            log.incIndent();
            log.xmlPrint("n", "%i", i);
            log.xmlPrint("v", "%2.2f", i * 0.5);
            log.decIndent();
            log.dprintf("</%s>\n", who);
        }
    };
    std::thread t1(writer, "collision");
    std::thread t2(writer, "portal");
    // Meanwhile the session clock and the state are read.
    go = true;
    for (int i = 0; i < 1000; ++i) {
        (void)log.sessionElapsedTimeString();
        (void)log.isLogging();
    }
    t1.join();
    t2.join();
    log.endLog();

    std::istringstream in(readFile(name));
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "<data version=\"1\" app=\"rollway 2.1\">");
    int next[2] = {0, 0};
    int records = 0;
    while (std::getline(in, line) && line != "</data>") {
        int who = line == "  <collision>" ? 0 : line == "  <portal>" ? 1 : -1;
        ASSERT_GE(who, 0) << line;
        std::string n, v, end;
        std::getline(in, n);
        std::getline(in, v);
        std::getline(in, end);
        EXPECT_EQ(n, "    <n>" + std::to_string(next[who]) + "</n>");
        char buf[32];
        snprintf(buf, sizeof(buf), "%2.2f", next[who] * 0.5);
        EXPECT_EQ(v, std::string("    <v>") + buf + "</v>");
        EXPECT_EQ(end, who == 0 ? "  </collision>" : "  </portal>");
        ++next[who];
        ++records;
    }
    EXPECT_EQ(line, "</data>");
    EXPECT_EQ(records, 2 * kRecords);
}

TEST(StopwatchTest, Text) {
    struct Case {
        int64_t ms;
        const char* text;
    };
    const Case cases[] = {
        {0, "00.00"},         {5300, "05.30"},         {59999, "59.99"},       {60000, "1:00.00"},
        {65050, "1:05.05"},   {605000, "10:05.00"},    {3599990, "59:59.99"},  {3600000, "1:00:00.00"},
        {3725000, "1:02:05.00"}, {36000000 + 61010, "10:01:01.01"},
    };
    for (const auto& c : cases) {
        // Start at .750 so that the milliseconds borrow a second.
        hxManualClock clock(1700000000, 750);
        hxStopwatch w(&clock);
        clock.advance(c.ms);
        EXPECT_EQ(w.getString(), c.text) << c.ms;
        w.reset();
        EXPECT_EQ(w.getString(), "00.00");
    }
}

}  // namespace
