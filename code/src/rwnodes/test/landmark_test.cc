// Landmark records and landmark nodes: the world list, the user's file
// (written for real users only, never for "guest"), counting with the
// repeat delay, and the script line of a found landmark.

#include <gtest/gtest.h>

#include "enginetest.h"
#include "file/nfileserver2.h"
#include "gfx/nnullgfxserver.h"
#include "rwnodes/rwlandmark.h"
#include "rwnodes/rwlandmarkinformation.h"
#include "scene/n3dnode.h"
#include "scene/nscenegraph2.h"
#include "testutil.h"

using namespace hxtest;

namespace {

// Fixture with a temporary home directory. Its world list names three landmarks for yard and one
// for park. The user directories exist but hold no landmarks file, so a test that wants earlier
// finds writes one before calling getInstance().
class LandmarkTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // The home assign has to point at the temporary directory before the first getInstance(),
        // which reads the world list and the user's file from there.
        kernel->GetFileServer()->SetHomeAssigns(home.str());
        fs::create_directories(home.path / "worlds");
        fs::create_directories(home.path / "users" / "anna");
        fs::create_directories(home.path / "users" / "ben");
        fs::create_directories(home.path / "users" / "guest");
        writeFile(home.path / "worlds" / "landmarks", "yard=gate|fountain||shed\npark=pond\n");
    }
    // The records are one shared instance, so it is released here lest one test's finds reach the
    // next. This comes before the engine's own teardown because the destructor may still save a
    // file.
    void TearDown() override {
        rwLandmarkInformation::releaseInstance();
        EngineTest::TearDown();
    }
    fs::path userFile(const std::string& user) { return home.path / "users" / user / "landmarks"; }
    // As a member it outlives TearDown(), where releasing the instance can still write below this
    // directory.
    TempDir home{"landmarks"};
};

TEST_F(LandmarkTest, CountsFoundLandmarksOfTheCurrentWorld) {
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "anna");
    ASSERT_NE(info, nullptr);
    info->setCurrentWorld("yard");
    EXPECT_EQ(info->getNumLandmarks(), 3);  // the empty name between "||" does not count
    EXPECT_EQ(info->getNumLandmarksFound(), 0);
    info->setFound("gate");
    info->setFound("gate");
    EXPECT_TRUE(info->isFound("gate"));
    EXPECT_FALSE(info->isFound("shed"));
    // The two totals differ: finding gate twice gives it a count of 2, yet it is one landmark
    // found.
    EXPECT_EQ(info->getFoundCount("gate"), 2);
    EXPECT_EQ(info->getNumLandmarksFound(), 1);

    // A landmark the world does not list: warned, stored, found, but not
    // among the world's counts.
    LogCapture log;
    info->setFound("tree");
    EXPECT_TRUE(log.contains("WARNING: Landmark is not specified for world: tree\n"));
    EXPECT_TRUE(info->isFound("tree"));
    EXPECT_EQ(info->getNumLandmarksFound(), 1);

    // Finds belong to their world.
    info->setCurrentWorld("park");
    EXPECT_EQ(info->getNumLandmarks(), 1);
    EXPECT_FALSE(info->isFound("gate"));
    // A world missing from the list is accepted and simply has no landmarks.
    info->setCurrentWorld("moon");
    EXPECT_EQ(info->getNumLandmarks(), 0);
    EXPECT_EQ(info->getNumLandmarksFound(), 0);

    // The same user again keeps the instance and its records.
    EXPECT_EQ(rwLandmarkInformation::getInstance(kernel, "anna"), info);
    EXPECT_EQ(rwLandmarkInformation::getInstance(), info);
}

TEST_F(LandmarkTest, ARealUsersFileIsCreatedOnSaveAndReadBack) {
    LogCapture log;
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "anna");
    EXPECT_TRUE(log.contains("username: anna\n"));
    // The message wraps the file server's own error text, path included, so both parts are checked
    // together.
    EXPECT_TRUE(log.contains("Unable to open user's landmark file (error is: Unable to open file (" +
                             userFile("anna").string() + "): File does not exist), will attempt to create a new one\n"));
    info->setCurrentWorld("yard");
    info->setFound("fountain");
    info->saveLandmarkInfo();
    // One line per found landmark, as world.landmark=count; landmarks not found yet are left out.
    EXPECT_EQ(readFile(userFile("anna")), "yard.fountain=1\n");

    // Switching users saves the first user's file before the second's is
    // read; switching back reads the first one again.
    info->setFound("shed");
    // Asking for another user replaces the instance, so the pointer has to be taken anew from each
    // call; the old one must not be used afterwards.
    info = rwLandmarkInformation::getInstance(kernel, "ben");
    EXPECT_EQ(readFile(userFile("anna")), "yard.fountain=1\nyard.shed=1\n");
    info->setCurrentWorld("yard");
    EXPECT_EQ(info->getNumLandmarksFound(), 0);
    info = rwLandmarkInformation::getInstance(kernel, "anna");
    info->setCurrentWorld("yard");
    EXPECT_EQ(info->getNumLandmarksFound(), 2);
    EXPECT_FALSE(fs::exists(userFile("ben")));  // nothing changed, nothing written
}

// Counts in a user's file are read into the range an int holds, and a find
// at the largest count stays there instead of overflowing.
TEST_F(LandmarkTest, CountsOutOfRangeInTheFileAreHeldInRange) {
    // One line per case: the largest int is kept, 99999999999 is cut to 2147483647, -5 becomes 0
    // and a word that is no number reads as 0.
    writeFile(userFile("anna"),
              "yard.gate=2147483647\nyard.fountain=99999999999\nyard.shed=-5\npark.pond=abc\n");
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "anna");
    info->setCurrentWorld("yard");
    EXPECT_EQ(info->getFoundCount("gate"), 2147483647);
    EXPECT_EQ(info->getFoundCount("fountain"), 2147483647);
    EXPECT_EQ(info->getFoundCount("shed"), 0);
    info->setFound("gate");
    EXPECT_EQ(info->getFoundCount("gate"), 2147483647);
    // Counting goes on from the corrected 0, so one find gives 1 and not -5 + 1 = -4.
    info->setFound("shed");
    EXPECT_EQ(info->getFoundCount("shed"), 1);
    info->setCurrentWorld("park");
    EXPECT_EQ(info->getFoundCount("pond"), 0);
}

TEST_F(LandmarkTest, GuestFindsInMemoryAndNeverWritesAFile) {
    // Each round leaves an unsaved find behind and ends the instance another way: the first by
    // switching to ben, the second by releasing it. The second round also shows that the guest
    // starts again from 0 finds.
    for (int round = 0; round < 2; ++round) {
        rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "guest");
        ASSERT_NE(info, nullptr);
        EXPECT_FALSE(info->keepsFile());
        info->setCurrentWorld("yard");
        EXPECT_EQ(info->getNumLandmarksFound(), 0);
        info->setFound("gate");
        EXPECT_EQ(info->getNumLandmarksFound(), 1);
        info->saveLandmarkInfo();
        // Replacing the instance (its destructor) writes nothing either.
        if (round == 0)
            rwLandmarkInformation::getInstance(kernel, "ben");
        else
            rwLandmarkInformation::releaseInstance();
    }
    // Listing the directory, rather than looking for the landmarks file alone, would also show a
    // temporary file left by a save.
    EXPECT_EQ(listDir(home.path / "users" / "guest"), std::vector<std::string>{});
}

TEST_F(LandmarkTest, GuestReadsItsFileQuietlyButNeverChangesIt) {
    // No file: nothing is said about it.
    {
        LogCapture log;
        rwLandmarkInformation::getInstance(kernel, "guest");
        EXPECT_FALSE(log.contains("Unable to open user's landmark file")) << log.text();
        // Without this release the next call for guest would return the same instance and the file
        // written below would not be read.
        rwLandmarkInformation::releaseInstance();
    }
    // A file that is there is read: its finds count, and stay as they were.
    writeFile(userFile("guest"), "yard.gate=1\n");
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "guest");
    info->setCurrentWorld("yard");
    EXPECT_TRUE(info->isFound("gate"));
    EXPECT_EQ(info->getNumLandmarksFound(), 1);
    info->setFound("gate");
    info->setFound("shed");
    // The count read from the file and the new find add up in memory, 1 + 1 = 2, while the file
    // keeps its 1.
    EXPECT_EQ(info->getFoundCount("gate"), 2);
    EXPECT_EQ(info->getNumLandmarksFound(), 2);
    info->saveLandmarkInfo();
    // Having no file to write is success for the guest, not a failed save.
    EXPECT_TRUE(info->trySaveLandmarkInfo());
    rwLandmarkInformation::getInstance(kernel, "anna");
    rwLandmarkInformation::releaseInstance();
    EXPECT_EQ(readFile(userFile("guest")), "yard.gate=1\n");
    EXPECT_EQ(listDir(home.path / "users" / "guest"), std::vector<std::string>{"landmarks"});
}

TEST_F(LandmarkTest, UserNamesThatAreNotOnePathComponentAreRefused) {
    // Each name has a path separator or a leading dot. The caller still gets a working instance,
    // but one that keeps its finds in memory only, as for the guest.
    for (const char* name : {"../anna", "a/b", "a\\b", ".hidden", ".."}) {
        LogCapture log;
        rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, name);
        ASSERT_NE(info, nullptr) << name;
        EXPECT_TRUE(log.contains("refused user name")) << name;
        EXPECT_FALSE(info->keepsFile());
        info->setCurrentWorld("yard");
        info->setFound("gate");
        EXPECT_TRUE(info->isFound("gate"));
        info->saveLandmarkInfo();
        rwLandmarkInformation::releaseInstance();
    }
    EXPECT_FALSE(fs::exists(userFile("anna")));
    EXPECT_FALSE(fs::exists(home.path / "users" / "landmarks"));
    // A user name of ".." put into the path would give users/../landmarks, which is this file.
    EXPECT_FALSE(fs::exists(home.path / "landmarks"));
}

TEST_F(LandmarkTest, MissingWorldListAndFailingSaves) {
    // The list has to go before getInstance(), which reads it. Every world then has 0 landmarks,
    // so any find draws the warning but is still recorded.
    fs::remove(home.path / "worlds" / "landmarks");
    LogCapture log;
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "anna");
    EXPECT_TRUE(log.contains("ERROR: Unable to open world landmark information file: Unable to open file"));
    info->setCurrentWorld("yard");
    EXPECT_EQ(info->getNumLandmarks(), 0);
    info->setFound("gate");
    EXPECT_TRUE(log.contains("WARNING: Landmark is not specified for world: gate\n"));
    EXPECT_TRUE(info->isFound("gate"));

    // The temporary file cannot be made: the save throws, the file stays as
    // it was, and the destructor logs its own failure.
    writeFile(userFile("anna"), "park.pond=4\n");
    // A directory under the temporary file's name keeps a file from being opened there.
    fs::create_directories(userFile("anna").string() + ".tmp");
    EXPECT_THROW(info->saveLandmarkInfo(), FileException);
    // Unchanged records are not written, so a new find before each further attempt makes sure
    // there is something to save.
    info->setFound("shed");
    EXPECT_FALSE(info->trySaveLandmarkInfo());
    EXPECT_TRUE(log.contains("ERROR: Unable to save the landmark file: "));
    info->setFound("gate");
    // The destructor tries to save the last find and logs the exception instead of letting it out.
    rwLandmarkInformation::releaseInstance();
    EXPECT_TRUE(log.contains("ERROR: Caught FileException in destructor - "));
    EXPECT_EQ(readFile(userFile("anna")), "park.pond=4\n");
}

TEST_F(LandmarkTest, GetInstanceWithoutAUserReportsTheMissingInstance) {
    LogCapture log;
    EXPECT_EQ(rwLandmarkInformation::getInstance(), nullptr);
    EXPECT_TRUE(log.contains(
        "ERROR: rwLandmarkInformation instance doesn't exist, getInstance(string username) must be called\n"));
    EXPECT_EQ(rwLandmarkInformation::getInstance(kernel, ""), nullptr);
    // The newline right after "exist" matters: the message of the first call goes on with a comma
    // there, so it cannot satisfy this check.
    EXPECT_TRUE(log.contains("ERROR: rwLandmarkInformation instance doesn't exist\n"));
}

// ---- landmark nodes in a scene ----

class LandmarkNodeTest : public LandmarkTest {
protected:
    // Puts a landmark of radius 3 at (20, 0, 20) and an avatar into a scene that is drawn without
    // a display. No records exist yet; each test makes the instance it needs.
    void SetUp() override {
        LandmarkTest::SetUp();
        rwLandmark::setClock(&clock);
        static_cast<nGfxServer*>(kernel->New("nnullgfxserver", "/sys/servers/gfx"))->OpenDisplay();
        kernel->New("nscenegraph2", "/sys/servers/sgraph2");
        avatar = static_cast<n3DNode*>(kernel->New("n3dnode", "/usr/share/avatar"));
        run("new n3dnode /usr/share/scene/fountain");
        run("/usr/share/scene/fountain.txyz 20 0 20");
        run("new rwlandmark /usr/share/scene/fountain/lm");
        run("/usr/share/scene/fountain/lm.setlandmarkname fountain");
        run("/usr/share/scene/fountain/lm.setradius 3");
        // The callback adds one to a script variable, which scriptRuns() reads back to tell how
        // often the landmark fired.
        run("set ::found 0; proc splash {} {incr ::found}");
        run("/usr/share/scene/fountain/lm.setcallback splash");
        // Draws one frame with the avatar outside the radius, so a test's first visit() brings it
        // in.
        leave();
    }
    void TearDown() override {
        // The landmark class holds a pointer to this fixture's clock, which must be taken back
        // before the fixture is destroyed.
        rwLandmark::setClock(nullptr);
        LandmarkTest::TearDown();
    }
    // Landmarks react while the scene is rendered, so moving the avatar has no effect until a
    // frame is drawn. A failed ASSERT_TRUE leaves this helper only; the calling test goes on.
    void frame() {
        auto* sg = static_cast<nSceneGraph2*>(kernel->Lookup("/sys/servers/sgraph2"));
        ASSERT_TRUE(sg->RenderFrame("/usr/share/scene", ""));
    }
    void visit() {
        // One unit off on x and on z is a distance of about 1.4, well within the radius of 3.
        avatar->Txyz(21.0f, 0.0f, 19.0f);
        frame();
    }
    void leave() {
        // The origin is about 28.3 away from the landmark.
        avatar->Txyz(0.0f, 0.0f, 0.0f);
        frame();
    }
    int scriptRuns() { return std::stoi(run("set ::found")); }
    hxManualClock clock{1700000000};
    n3DNode* avatar = nullptr;
};

TEST_F(LandmarkNodeTest, RepeatDelayDecidesWhetherAVisitCountsAgain) {
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "anna");
    info->setCurrentWorld("yard");
    run("/usr/share/scene/fountain/lm.setrepeatdelay 60");
    EXPECT_EQ(run("/usr/share/scene/fountain/lm.getrepeatdelay"), "60");

    // Seconds after the first visit, and the count stored after each visit.
    struct Visit { int at; int count; };
    // The delay runs from the last counted visit and must be exceeded: 60 is not enough after 0,
    // but 61 is. From 61 on, 100 is only 39 seconds later and does not count, while 122 is 61
    // seconds later and does. Visits that do not count leave the start of the delay alone.
    const Visit visits[] = {{0, 1}, {30, 1}, {60, 1}, {61, 2}, {100, 2}, {122, 3}};
    for (const Visit& v : visits) {
        clock.set(1700000000 + v.at);
        visit();
        EXPECT_EQ(info->getFoundCount("fountain"), v.count) << "visit at " << v.at;
        // The callback runs for counted visits only, so both numbers stay equal.
        EXPECT_EQ(scriptRuns(), v.count) << "visit at " << v.at;
        leave();
    }
    info->saveLandmarkInfo();
    EXPECT_EQ(readFile(userFile("anna")), "yard.fountain=3\n");
}

TEST_F(LandmarkNodeTest, ALandmarkFoundInAnEarlierSessionNeverFiresAgainByDefault) {
    writeFile(userFile("anna"), "yard.fountain=1\n");
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "anna");
    info->setCurrentWorld("yard");
    EXPECT_EQ(info->getNumLandmarksFound(), 1);
    visit();
    leave();
    // That is 1000 days in seconds: without a repeat delay no waiting time makes a found landmark
    // count again.
    clock.advance(86400000);
    visit();
    EXPECT_EQ(scriptRuns(), 0);
    EXPECT_EQ(info->getFoundCount("fountain"), 1);

    // A found landmark with a delay fires at the first visit of a session.
    run("/usr/share/scene/fountain/lm.setrepeatdelay 5");
    leave();
    visit();
    EXPECT_EQ(scriptRuns(), 1);
    // The 1 from the file plus this visit; the two visits before the delay was set added nothing.
    EXPECT_EQ(info->getFoundCount("fountain"), 2);
}

TEST_F(LandmarkNodeTest, GuestCountsInTheInfoWindowButKeepsNoFile) {
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "guest");
    info->setCurrentWorld("yard");
    visit();
    EXPECT_EQ(info->getNumLandmarksFound(), 1);
    // The callback depends on the find being counted, not on a file being kept, so it runs for the
    // guest too.
    EXPECT_EQ(scriptRuns(), 1);
    info->saveLandmarkInfo();
    rwLandmarkInformation::releaseInstance();
    EXPECT_EQ(listDir(home.path / "users" / "guest"), std::vector<std::string>{});
}

// Without records (a world driven with no user) a visit is not counted,
// and that is no error.
TEST_F(LandmarkNodeTest, WithoutRecordsAVisitIsNotCounted) {
    LogCapture log;
    visit();
    // getInstance() without a user logs an error with this name when there is no instance, so its
    // absence shows that the landmark passes over missing records quietly.
    EXPECT_FALSE(log.contains("rwLandmarkInformation")) << log.text();
    EXPECT_EQ(scriptRuns(), 0);
    // Records made afterwards count the next visit.
    rwLandmarkInformation::getInstance(kernel, "anna")->setCurrentWorld("yard");
    leave();
    visit();
    // The visit without records left no trace. Had it marked the landmark as found, this one would
    // not fire, since no repeat delay is set.
    EXPECT_EQ(scriptRuns(), 1);
}

}  // namespace
