// Curbwalk's data server: the session log and when it starts and ends, the
// heading label, and the waypoint record.

#include <memory>

#include "cwtest.h"

using namespace cwtest;

namespace {

namespace fs = std::filesystem;

// Returns the path of the one file in a folder and fails the test if there are none or several. A
// folder that can't be read counts as empty, since errors go to ec and not into an exception; the
// caller then gets an empty string.
std::string onlyFile(const fs::path& dir) {
    std::vector<fs::path> files;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) files.push_back(it->path());
    EXPECT_EQ(files.size(), 1u) << dir;
    return files.empty() ? std::string() : files[0].string();
}

// The whole file expected for the session below. Its clock starts at 1719792303, which is
// 2024-07-01 00:05:03 UTC, written here as 12:05:03AM, and is advanced by 125000 ms, which makes
// the elapsed 00:02:05.
const char* const kSessionLog =
    "<data version=\"1\" app=\"data_curbwalk 0\">\n"
    "  <user>test</user>\n"
    "  <date>\n"
    "    <time>12:05:03AM</time>\n"
    "    <day>1</day>\n"
    "    <month>7</month>\n"
    "    <year>2024</year>\n"
    "  </date>\n"
    "  <elapsed_time>00:02:05</elapsed_time>\n"
    "</data>\n";

// Runs a session from the loop's start to its end, with the data server made before and after the
// application, and expects the same log both times.
TEST_F(CurbwalkTest, ASessionLogsTheUserAndTheDateAndEndsWithTheLoop) {
    struct Case {
        const char* name;
        bool dataFirst;   // the data server is made before "/app"
    };
    for (const Case& c : {Case{"data server first", true}, Case{"data server after the application", false}}) {
        SCOPED_TRACE(c.name);
        // The previous case's log must go, or onlyFile would find it beside or in place of the new
        // one.
        fs::remove_all(home.path / "data");
        // Set again for each case, because the previous one moved the clock on. The second value,
        // 7, comes back as the last part of the log's file name.
        clock.set(1719792303, 7);
        cwDataServer* data = c.dataFirst ? makeData() : nullptr;
        cwApp* app = makeApp();
        if (!data) {
            data = makeData();
            EXPECT_FALSE(data->getLogger()->isLogging()) << "nothing starts it yet";
        }
        auto* loop = make<cwRenderHandler>("cwrenderhandler", "/observer");
        loop->StartSingleStep();   // the loop's start
        ASSERT_TRUE(data->getLogger()->isLogging());
        EXPECT_STREQ(data->getUser(), "test");
        std::string file = onlyFile(home.path / "data");
        EXPECT_EQ(fs::path(file).filename(), "data_curbwalk_test_24-07-01_00-05-03_7.xml");

        // A second start keeps the log that runs.
        loop->preLoop();
        EXPECT_EQ(onlyFile(home.path / "data"), file);

        time->SetTime(1.0);
        ASSERT_TRUE(loop->RenderSingleStep());
        clock.advance(125000);
        // The closing call writes the elapsed time and the end tag, so the file is compared after
        // it.
        loop->postLoop();
        EXPECT_FALSE(data->getLogger()->isLogging());
        EXPECT_EQ(ntest::readFile(file), kSessionLog);
        loop->Release();
        app->Release();
        data->Release();
    }
}

// A session whose log cannot be written is told: a warning naming the
// folder and the reason, and the world's procedure show_log_error with
// both (once, however often the log is tried); no empty file stays behind.
// A log that loses a line of its head is told with its file, which keeps
// what was written.
TEST_F(CurbwalkTest, ALogThatCannotBeWrittenIsToldWithItsFolderAndWhy) {
    // The procedure appends to a list, so a second report would leave four entries where two are
    // expected.
    run("proc show_log_error {folder why} { lappend ::told $folder $why }");
    // A folder that cannot be made, whoever runs: a file stands in its way.
    ntest::writeFile(home.file("plain"), "");
    // The first line of a log. The third case allows this many bytes and 4 more, so the file
    // breaks off inside the next line, after "  <u".
    const std::string root = "<data version=\"1\" app=\"data_curbwalk 0\">\n";
    struct Case {
        const char* name;
        std::string folder;
        long room;         // bytes a file may grow to (-1: no limit)
        const char* why;   // nullptr: the log is made
        bool kept;         // the log's file is told and kept
    };
    const Case cases[] = {
        {"a folder under a file", home.slash() + "plain/data/", -1, "Not a directory", false},
        {"a disk that takes no byte", home.slash() + "full/", 0, "File too large", false},
        {"a disk that fills in the log's head", home.slash() + "head/", (long)root.size() + 4, "File too large", true},
        {"a folder that takes it", home.slash() + "data/", -1, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ntest::LogCapture log;
        run("set ::told {}");
        cwDataServer* data = makeData();
        data->setDataPath(c.folder);
        data->setUser("test");
        // A case that leaves no file is tried twice to show that the failure is reported once. The
        // others start a single log.
        for (int attempt = 0; attempt < (c.why && !c.kept ? 2 : 1); ++attempt) {
            std::unique_ptr<ntest::ScopedFileSizeLimit> limit;
            // The limit lives for one attempt and is lifted at the end of the loop body, before
            // the checks run.
            if (c.room >= 0) limit = std::make_unique<ntest::ScopedFileSizeLimit>(c.room);
            data->startLog();
        }
        if (c.kept) {
            const std::string file = onlyFile(c.folder);
            std::string said = "the session log is not saved: it cannot be written in " + file + ": " + c.why;
            EXPECT_EQ(data->getNotSaved(), said);
            EXPECT_TRUE(log.contains(said)) << log.text();
            // The script returns a list of folder or file and reason; the reason contains spaces,
            // so it comes back in braces.
            EXPECT_EQ(run("set ::told"), file + " {" + c.why + "}");
            EXPECT_EQ(ntest::readFile(file), root + "  <u");
        } else if (c.why) {
            std::string said = "the session log is not saved: it cannot be written in " + c.folder + ": " + c.why;
            EXPECT_FALSE(data->getLogger()->isLogging());
            EXPECT_EQ(data->getNotSaved(), said);
            EXPECT_TRUE(log.contains("WARN cwdataserver/")) << log.text();
            EXPECT_TRUE(log.contains(said)) << log.text();
            EXPECT_EQ(run("set ::told"), c.folder + " {" + c.why + "}") << "told once";
            std::error_code ec;
            // Either outcome is right: the folder under a plain file can't exist at all, while the
            // full disk's folder may have been made but must hold nothing.
            EXPECT_TRUE(!fs::exists(c.folder, ec) || fs::is_empty(c.folder, ec)) << "no empty log left";
        } else {
            EXPECT_TRUE(data->getLogger()->isLogging());
            EXPECT_EQ(data->getNotSaved(), "");
            EXPECT_EQ(run("set ::told"), "");
            EXPECT_FALSE(log.contains("WARN")) << log.text();
            EXPECT_GT(fs::file_size(onlyFile(c.folder)), 0u);
        }
        data->Release();
    }
}

// Turns the learner and reads the label after one trigger of the application, which passes the
// frame on to the data server.
TEST_F(CurbwalkTest, TheAngleLabelShowsTheHeadingEveryFrame) {
    makeData();
    cwApp* app = makeApp();
    struct Case {
        float heading;
        const char* text;
    };
    // The label shows the heading with its sign turned and two decimals. Zero must read 0.00,
    // although negating a float zero and printing it would give -0.00.
    const Case cases[] = {{90.0f, "Angle: -90.00"}, {12.5f, "Angle: -12.50"}, {-45.25f, "Angle: 45.25"},
                          {0.0f, "Angle: 0.00"}, {180.0f, "Angle: -180.00"}};
    for (const Case& c : cases) {
        feet->Ry(c.heading);
        app->trigger();
        EXPECT_EQ(label("/usr/share/gui/data_street/angle/widget"), c.text);
    }
}

// Records two waypoints through the script commands and compares the log, the labels and the
// window.
TEST_F(CurbwalkTest, AWaypointRecordsTimeDirectnessAndDistances) {
    cwDataServer* data = makeData();
    makeApp();
    // The log already runs here without a render loop, because the data server was made before the
    // application.
    std::string file = onlyFile(home.path / "data");
    struct Case {
        const char* name;
        float target;
        int steps;        // footsteps of 1.8 feet
        float last;       // feet after the last footstep
        int millis;
        const char* record;
        const char* time;
        const char* dir;
    };
    // Second row: 5 steps x 1.8 + 3.5 = 12.5 feet walked, and 10 / 12.5 gives a directness of 80%.
    // In the first row nothing is walked, and the directness is 0 instead of a division by zero.
    const Case cases[] = {
        {"ended at once", 10.0f, 0, 0.0f, 0,
         "  <waypt>\n    <time>00.00</time>\n    <directness>0.00</directness>\n"
         "    <dist_to_target>10.00</dist_to_target>\n    <dist_walked>0.00</dist_walked>\n  </waypt>\n",
         "Time: 00.00", "Dir: 0.00%"},
        {"12.5 feet toward 10", 10.0f, 5, 3.5f, 6540,
         "  <waypt>\n    <time>06.54</time>\n    <directness>80.00</directness>\n"
         "    <dist_to_target>10.00</dist_to_target>\n    <dist_walked>12.50</dist_walked>\n  </waypt>\n",
         "Time: 06.54", "Dir: 80.00%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log keeps growing over both cases, so each record is checked as an addition to what
        // the file held before.
        std::string before = ntest::readFile(file);
        run("/sys/servers/data.wayptstart " + std::to_string(c.target));
        // The window is hidden while a waypoint is being walked and comes back with the results at
        // its end.
        EXPECT_FALSE(shown("/usr/share/gui/data_waypt/widget"));
        // The steps are fed straight to the data server, without a walking learner, so the
        // distance is exact.
        for (int i = 0; i < c.steps; ++i) data->step(1.8f);
        clock.advance(c.millis);
        run("/sys/servers/data.wayptend " + std::to_string(c.last));
        EXPECT_EQ(ntest::readFile(file), before + c.record);
        EXPECT_EQ(label("/usr/share/gui/data_waypt/time/widget"), c.time);
        EXPECT_EQ(label("/usr/share/gui/data_waypt/dir/widget"), c.dir);
        EXPECT_TRUE(shown("/usr/share/gui/data_waypt/widget"));
    }

}

}  // namespace
