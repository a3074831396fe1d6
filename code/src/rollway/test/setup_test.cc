// The session set-up: world and avatar lists, the wheelchair adjustment,
// sending data files, and a whole session in the demo yard on the null
// graphics backend.

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

#include "dialog/nbmpimage.h"
#include "rollway/shared/usersettings.h"
#include "ftptestserver.h"
#include "rollwaytest.h"

using namespace rollway;
namespace fs = std::filesystem;

namespace {

// Fixture for driving the program through its login and set-up dialogs. A test queues the scripted
// user's steps with h->User().When first and then calls run(), which returns only when the program
// has ended. The steps are used up in the order they were queued, one each time their dialog is
// there, so a test needs one "setup" step for every time the set-up dialog comes back.
class SetupTest : public RollwayTest {
protected:
    // Several tests set ROLLWAY_AUTOPILOT in the environment of this process, which outlives the
    // test. Without the unsetenv the next test in the same process would drive on autopilot too.
    // Unsetting a variable that was never set does no harm.
    void TearDown() override {
        unsetenv("ROLLWAY_AUTOPILOT");
        RollwayTest::TearDown();
    }
    void loginOffline(const std::string& name, const std::string& password) {
        // The step runs later, inside run(), when the two reference parameters may be gone, so the
        // lambda has to copy both strings.
        h->User().When("login", [=](nDialogUser& u) {
            u.Type(kUserName, name);
            u.Type(kPassword, password);
            u.Click(kDriveOffline);
        });
    }
    // Queues the usual way out of a program that has come back to the set-up dialog. Call it after
    // all other steps are queued, as it uses up one "setup" and one "login" step. The condition on
    // the Quit button holds the last step back until the login dialog really shows that button.
    void logoutAndQuit() {
        h->User()
            .When("setup", [](nDialogUser& u) { u.Click(kLogout); })
            .When("login", [](const nDialog& d) { return d.IsVisible(kQuit); },
                  [](nDialogUser& u) { u.Click(kQuit); });
    }
    // Gives the rows in the order the dialog shows them, so a comparison checks sorting as well as
    // content. An empty list gives an empty vector.
    static std::vector<std::string> items(const nDialog& d, int id) {
        std::vector<std::string> out;
        for (int i = 0; i < d.ListCount(id); ++i) out.push_back(d.ListText(id, i));
        return out;
    }
    // Writes a small valid picture below the home folder and makes the folders on the way to it. A
    // failed ASSERT leaves only this helper, not the test that called it.
    void thumbnail(const std::string& relPath) {
        nBmpImage img;
        img.width = 8;
        img.height = 8;
        // Three bytes for each pixel, so 8 * 8 * 3 = 192 bytes, all with the same value, which
        // gives an even grey.
        img.rgb.assign(8 * 8 * 3, 0x80);
        fs::create_directories(fs::path(home + "/" + relPath).parent_path());
        ASSERT_TRUE(nSaveBmp(home + "/" + relPath, img));
    }
};

// ---------------------------------------------------------------------------
// Pure parts
// ---------------------------------------------------------------------------

TEST(WorldList, SortedByDifficultyThenNameInByteOrder) {
    // The records go in out of order, so the result depends on insertWorld alone. Difficulty
    // counts first, and a negative one comes before 0. Among equals the bytes of the name decide:
    // "Alpha" stands before "alpha" because capitals have the lower codes. The second "beta" is
    // kept, as the list does not drop duplicates.
    std::vector<WorldRecord> list;
    for (const WorldRecord& r : std::vector<WorldRecord>{
             {2, "beta"}, {1, "b"}, {2, "alpha"}, {2, "Alpha"}, {0, "z"}, {5, "a"}, {2, "beta"}, {-1, "neg"}})
        insertWorld(list, r);
    EXPECT_EQ(list, (std::vector<WorldRecord>{{-1, "neg"}, {0, "z"}, {1, "b"}, {2, "Alpha"}, {2, "alpha"}, {2, "beta"},
                                              {2, "beta"}, {5, "a"}}));
    // Names are left out whatever their case, but only when the whole name matches: "cvs" is
    // excluded, "CVS2" and "Performance" are not. The avatar names below follow the same rule with
    // a list of their own.
    for (const char* n : {"CVS", "cvs", "Performance_Test", "PERFORMANCE_TEST"}) EXPECT_TRUE(isExcludedWorld(n)) << n;
    for (const char* n : {"yard", "Performance", "CVS2"}) EXPECT_FALSE(isExcludedWorld(n)) << n;
    for (const char* n : {"ghost", "GHOST", "Icons", "cvs"}) EXPECT_TRUE(isExcludedAvatar(n)) << n;
    for (const char* n : {"chair", "ghosts", "icon"}) EXPECT_FALSE(isExcludedAvatar(n)) << n;
    // The array is indexed by the difficulty itself. Both ends, 0 and 6, lie outside the named
    // range of 1 to 5 and read "Unknown".
    const char* names[] = {"Unknown", "Very easy", "Easy", "Moderate", "Difficult", "Very difficult", "Unknown"};
    for (int d = 0; d <= 6; ++d) EXPECT_STREQ(difficultyName(d), names[d]) << d;
}

TEST(Adjustment, SliderPositionsSnapsAndLabels) {
    struct Pos {
        double value;
        int position;
    };
    // The position is the speed in percent less 50, held within 0 to 70: 1.2 gives 120 - 50 = 70,
    // while 2.0 would give 150 and is cut to 70, and 0.0 would give -50 and is raised to 0. The
    // value 0.69 has no exact binary form and guards the rounding: cutting off the fraction could
    // give 18 in place of 19.
    for (Pos p : {Pos{1.0, 50}, Pos{0.7, 20}, Pos{0.5, 0}, Pos{1.2, 70}, Pos{0.69, 19}, Pos{0.8, 30}, Pos{2.0, 70},
                  Pos{0.0, 0}})
        EXPECT_EQ(speedToPosition(p.value), p.position) << p.value;
    // The position is the offset plus 1, times 100, held within 0 to 200: -0.75 gives 25, and 3.0
    // would give 400 and is cut to 200. Here 0.29 is the value that needs rounding to reach 129.
    for (Pos p : {Pos{-0.75, 25}, Pos{0.0, 100}, Pos{1.0, 200}, Pos{-1.0, 0}, Pos{0.29, 129}, Pos{-0.5, 50},
                  Pos{3.0, 200}})
        EXPECT_EQ(axisToPosition(p.value), p.position) << p.value;
    // A stored value reads back as itself after a round trip: no drift.
    for (double v : {0.7, 0.9, 1.1, 0.6})
        EXPECT_EQ(UserSettings::formatNumber(positionToSpeed(speedToPosition(v))), UserSettings::formatNumber(v)) << v;
    // The texts are compared, not the doubles, because the text is what the settings file holds.
    // For example -0.75 goes to position 25 and must come back as "-0.750000".
    for (double v : {-0.75, 0.25, -0.5, 0.0})
        EXPECT_EQ(UserSettings::formatNumber(positionToAxis(axisToPosition(v))), UserSettings::formatNumber(v)) << v;

    struct Snap {
        int in, out;
    };
    // The slider snaps to the nearest ten and a five goes up: 65 becomes 70, 64 becomes 60. The
    // top position 70 is itself a multiple of ten, so snapping never leaves the range.
    for (Snap s : {Snap{65, 70}, Snap{64, 60}, Snap{5, 10}, Snap{4, 0}, Snap{70, 70}, Snap{0, 0}, Snap{55, 60}})
        EXPECT_EQ(snapSpeed(s.in), s.out) << s.in;
    // Steps of 25 have no whole number in the middle, so the table fixes the border: a rest of 12
    // goes up and a rest of 11 goes down. Thus 62 = 50 + 12 becomes 75 and 61 = 50 + 11 becomes
    // 50; in the same way 87 becomes 100 and 86 becomes 75.
    for (Snap s : {Snap{61, 50}, Snap{62, 75}, Snap{12, 25}, Snap{11, 0}, Snap{188, 200}, Snap{200, 200}, Snap{87, 100}, Snap{86, 75},
                   Snap{100, 100}})
        EXPECT_EQ(snapAxis(s.in), s.out) << s.in;

    // The speed label shows the scale as a percentage, not the slider position: position 20 is a
    // scale of 0.7 and reads 70%. The axis label carries a sign and two decimals at all times, so
    // that zero reads "+0.00".
    EXPECT_EQ(speedLabel(1.0), "Adjust Speed Scale: 100%");
    EXPECT_EQ(speedLabel(positionToSpeed(20)), "Adjust Speed Scale: 70%");
    EXPECT_EQ(speedLabel(positionToSpeed(70)), "Adjust Speed Scale: 120%");
    EXPECT_EQ(axisLabel(-0.75), "Adjust Axis Location: -0.75 ft.");
    EXPECT_EQ(axisLabel(positionToAxis(125)), "Adjust Axis Location: +0.25 ft.");
    EXPECT_EQ(axisLabel(positionToAxis(100)), "Adjust Axis Location: +0.00 ft.");
}

TEST(SessionTime, HoursMinutesSeconds) {
    // 3725 is 1 * 3600 + 2 * 60 + 5. The hours do not wrap at a day and are not cut at two digits:
    // one second after 99:59:59 the field simply grows to three.
    EXPECT_EQ(sessionTimeText(3725), "01:02:05");
    EXPECT_EQ(sessionTimeText(0), "00:00:00");
    EXPECT_EQ(sessionTimeText(359999), "99:59:59");
    EXPECT_EQ(sessionTimeText(360000), "100:00:00");
}

// ---------------------------------------------------------------------------
// The dialog
// ---------------------------------------------------------------------------

TEST_F(SetupTest, WorldAndAvatarListsLeaveOutWhatIsNoWorldOrAvatar) {
    // Replaces the home that SetUp made, so it has to come before anything is written there. The
    // two empty folders keep the staged worlds and avatars out of the lists, which are compared in
    // full below.
    makeHome({.ownWorlds = true, .ownAvatars = true});
    // The difficulty texts try out the reading of the file: a line end, a leading blank and words
    // after the number must not matter, so "2\n" and " 2 extra" both count as 2. A missing file
    // and a text without a number are covered by "nodiff" and "junk".
    struct W {
        const char* name;
        const char* difficulty;  // null: no file
    } worlds[] = {{"beta", "2"}, {"Alpha", "2\n"}, {"alpha", " 2 extra"}, {"nodiff", nullptr}, {"junk", "x"},
                  {"zeta", "0"}, {"hard", "5"},     {"omega", "3"},      {"CVS", "1"},      {"performance_test", "1"}};
    for (const W& w : worlds) {
        fs::create_directories(home + "/worlds/" + w.name);
        if (w.difficulty) writeFile(std::string("worlds/") + w.name + "/difficulty", w.difficulty);
    }
    // A plain file among the world folders must not turn up in the list.
    writeFile("worlds/afile", "not a world");
    thumbnail("worlds/omega/thumb.bmp");
    for (const char* a : {"chairA", "Icons", "GHOST", "cvs", "bchair"}) fs::create_directories(home + "/avatars/" + a);
    thumbnail("avatars/chairA/thumbs/Blue.bmp");
    // Every choice stored here differs from the first entry of its list, so the selections checked
    // below can only come from this file.
    writeFile("users/guest/userSettings", "world=omega\nvehicle-type=chairA\nvehicle-color=Blue\ngender=female\n");

    loginOffline("guest", "");
    h->User().When("setup", [&](nDialogUser& u) {
        nDialog& d = u.Dialog();
        // "zeta" with its explicit 0 stands before "junk" and "nodiff", although it comes last by
        // name. So a world whose difficulty is unreadable or missing counts as 1, not as 0. "CVS",
        // "performance_test" and the plain file are absent.
        EXPECT_EQ(items(d, kWorldList), (std::vector<std::string>{"zeta", "junk", "nodiff", "Alpha", "alpha", "beta",
                                                                  "omega", "hard"}));
        EXPECT_EQ(d.ListSelectedText(kWorldList), "omega");
        EXPECT_TRUE(d.HasPicture(kWorldPicture));
        EXPECT_EQ(d.GetText(kDifficulty), "Moderate");
        EXPECT_EQ(items(d, kVehicleList), (std::vector<std::string>{"bchair", "chairA"}));
        EXPECT_EQ(d.ListSelectedText(kVehicleList), "chairA");
        EXPECT_EQ(d.ListSelectedText(kColorList), "Blue");
        EXPECT_EQ(items(d, kColorList), (std::vector<std::string>{"Red", "Orange", "Yellow", "Green", "Blue", "Violet"}));
        EXPECT_TRUE(d.HasPicture(kAvatarPicture));
        EXPECT_TRUE(d.IsChecked(kFemale));
        EXPECT_FALSE(d.IsChecked(kMale));
        // Offline: no online users, and the panel is cut off.
        EXPECT_EQ(items(d, kOnlineUsers), (std::vector<std::string>{"( Not logged in. )"}));
        EXPECT_FALSE(d.IsEnabled(kUpdate));
        EXPECT_EQ(d.GetBounds().w, 640 - 204);

        u.Select(kWorldList, "hard");
        EXPECT_EQ(d.GetText(kDifficulty), "Very difficult");
        EXPECT_FALSE(d.HasPicture(kWorldPicture));  // no stale thumbnail
        // "zeta" shows the other side of the default: an explicit 0 is kept and named "Unknown".
        u.Select(kWorldList, "zeta");
        EXPECT_EQ(d.GetText(kDifficulty), "Unknown");
        // Only "chairA" has a thumbnail, so changing the avatar must take the old picture away.
        u.Select(kVehicleList, "bchair");
        EXPECT_FALSE(d.HasPicture(kAvatarPicture));
        u.Select(kColorList, "Green");
        u.Click(kMale);
        EXPECT_FALSE(d.IsChecked(kFemale));
        u.Click(kLogout);
    });
    h->User().When("login", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    // Logout writes the settings. The last two lines were neither in the file at the start nor
    // touched in the dialog: the program adds its defaults of 1.0 and -0.75, with six decimals.
    const std::string s = readFile("users/guest/userSettings");
    for (const char* line : {"world=zeta\n", "vehicle-type=bchair\n", "vehicle-color=Green\n", "gender=male\n",
                             "speed-scale=1.000000\n", "axis-offset=-0.750000\n"})
        EXPECT_NE(s.find(line), std::string::npos) << line << " in\n" << s;
}

TEST_F(SetupTest, AdjustingTheWheelchairStoresWhatTheSlidersShow) {
    // 0.7 opens at 20 and stays 0.7 after OK.
    writeFile("users/guest/userSettings", "speed-scale=0.700000\n");
    loginOffline("guest", "");
    // Queues one visit to the adjustment dialog, a "setup" step that opens it and an "adjust" step
    // that works in it. Four calls give four visits from the same set-up dialog, each seeing what
    // the one before it left. The visits run only inside run(), so the lambdas may refer to the
    // test's locals.
    auto adjust = [&](std::function<void(nDialogUser&)> f) {
        h->User().When("setup", [](nDialogUser& u) { u.Click(kAdjust); }).When("adjust", f);
    };
    adjust([&](nDialogUser& u) {
        nDialog& d = u.Dialog();
        EXPECT_EQ(d.GetTitle(), "Adjust Wheelchair Characteristics");
        EXPECT_EQ(d.TrackMin(kSpeedSlider), 0);
        EXPECT_EQ(d.TrackMax(kSpeedSlider), 70);
        EXPECT_EQ(d.TrackPage(kSpeedSlider), 10);
        // The marks are in slider positions: 50 is the normal speed of 100%, and on the axis
        // slider 25, 100 and 175 stand for -0.75, 0 and +0.75 ft.
        EXPECT_EQ(d.TrackTicks(kSpeedSlider), (std::vector<int>{50}));
        EXPECT_EQ(d.TrackMax(kAxisSlider), 200);
        EXPECT_EQ(d.TrackPage(kAxisSlider), 25);
        EXPECT_EQ(d.TrackTicks(kAxisSlider), (std::vector<int>{25, 100, 175}));
        EXPECT_EQ(d.TrackPos(kSpeedSlider), 20);
        EXPECT_EQ(d.GetText(kSpeedLabel), "Adjust Speed Scale: 70%");
        EXPECT_EQ(d.TrackPos(kAxisSlider), 25);
        EXPECT_EQ(d.GetText(kAxisLabel), "Adjust Axis Location: -0.75 ft.");
        // OK with nothing moved. The stored 0.7 has to survive this, which the next visit checks.
        u.Click(nIdOk);
    });
    adjust([&](nDialogUser& u) {
        nDialog& d = u.Dialog();
        EXPECT_EQ(d.TrackPos(kSpeedSlider), 20);
        EXPECT_EQ(app().getUserSettings()->getValue("speed-scale"), "0.700000");
        // Both sliders are dropped between two steps and snap at once, the label following the
        // snapped position: 65 goes to 70, which is 120%, and 61 goes to 50, which is -0.50 ft.
        u.Slide(kSpeedSlider, 65);
        EXPECT_EQ(d.TrackPos(kSpeedSlider), 70);
        EXPECT_EQ(d.GetText(kSpeedLabel), "Adjust Speed Scale: 120%");
        u.Slide(kAxisSlider, 61);
        EXPECT_EQ(d.TrackPos(kAxisSlider), 50);
        EXPECT_EQ(d.GetText(kAxisLabel), "Adjust Axis Location: -0.50 ft.");
        // Nothing is stored before OK.
        EXPECT_EQ(app().getUserSettings()->getValue("axis-offset"), "-0.750000");
        u.Click(nIdOk);
    });
    adjust([&](nDialogUser& u) {
        nDialog& d = u.Dialog();
        EXPECT_EQ(d.TrackPos(kSpeedSlider), 70);
        EXPECT_EQ(d.TrackPos(kAxisSlider), 50);
        // After OK the running scripts have the new values too, not just the settings, so the next
        // drive uses them.
        EXPECT_EQ(tcl("set skill::speed"), "1.200000");
        EXPECT_EQ(tcl("set rollway::center"), "-0.500000");
        // A change that is then cancelled. The last visit must find the slider at 50 again, not at
        // 200.
        u.Slide(kAxisSlider, 200);
        u.Click(nIdCancel);
    });
    adjust([&](nDialogUser& u) {
        EXPECT_EQ(u.Dialog().TrackPos(kAxisSlider), 50);
        u.Close();
    });
    logoutAndQuit();
    EXPECT_EQ(run(), 0);
    const std::string s = readFile("users/guest/userSettings");
    EXPECT_NE(s.find("speed-scale=1.200000\n"), std::string::npos) << s;
    EXPECT_NE(s.find("axis-offset=-0.500000\n"), std::string::npos) << s;
}

TEST_F(SetupTest, SendingDataFilesStopsAtTwentyFiveAndAtTheFirstFailure) {
    addUser("anna", "secret12");
    useRecordingNet({});
    // Thirty files are made, the highest number first, so that the expected order cannot come from
    // the order of creation. The two-digit numbers make byte order and number order the same;
    // data_25.xml to data_29.xml are over the limit and stay behind.
    for (int i = 29; i >= 0; --i) writeFile("users/anna/" + format("data_%02d.xml", i), "x");
    writeFile("users/anna/other.txt", "x");
    fs::create_directory(home + "/users/anna/data_folder");
    loginOffline("anna", "secret12");
    h->User().When("setup", [&](nDialogUser& u) {
        app().sendDataFiles();
        std::vector<std::string> expected;
        for (int i = 0; i < 25; ++i) expected.push_back(format("data_%02d.xml", i));
        EXPECT_EQ(app().getSentFiles(), expected);
        auto calls = netCalls("net::sendfile");
        ASSERT_EQ(calls.size(), 25u);
        EXPECT_EQ(calls[0], (std::vector<std::string>{"net::sendfile", "data_00.xml", "anna"}));

        // Drops the record of the first 25 calls, so that the count below is that of the second
        // round alone.
        fs::remove(home + "/netcalls.txt");
        // The answers are used in order: two files are taken, the third is refused, and the 0
        // behind it must stay unused. That makes three calls but two sent files. The list of sent
        // files starts anew with each sendDataFiles call, otherwise the 25 from before would still
        // be in it.
        tcl("set net::sendanswers {0 0 {1 refused} 0}");
        app().sendDataFiles();
        EXPECT_EQ(app().getSentFiles(), (std::vector<std::string>{"data_00.xml", "data_01.xml"}));
        EXPECT_EQ(netCalls("net::sendfile").size(), 3u);
        EXPECT_NE(readFile("n_runlog.txt").find("Error sending datafiles.  net::sendfile returned: 1 refused"),
                  std::string::npos);
        u.Click(kLogout);
    });
    h->User().When("login", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
}

TEST_F(SetupTest, TheGuestSendsNoDataFiles) {
    useRecordingNet({});
    writeFile("users/guest/data_1.xml", "x");
    // Typed with a capital G, the name must still count as the guest: data_1.xml lies ready in the
    // guest's folder, and yet no call may be made.
    loginOffline("Guest", "");
    h->User().When("setup", [&](nDialogUser& u) {
        app().sendDataFiles();
        EXPECT_TRUE(app().getSentFiles().empty());
        u.Click(kLogout);
    });
    h->User().When("login", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(netCalls("net::sendfile").empty());
}

// ---------------------------------------------------------------------------
// Online sessions
// ---------------------------------------------------------------------------

TEST_F(SetupTest, AnOnlineSessionJoinsThenLeavesAndSendsTheUsersDataFiles) {
    addUser("anna", "secret12");
    writeFile("users/anna/data_registration_anna.txt", "first-name=Anna\n");
    useRecordingNet({"0"});
    setenv("ROLLWAY_AUTOPILOT", "0.2", 1);
    h->User()
        .When("login", [](nDialogUser& u) {
            u.Type(kUserName, "anna");
            u.Type(kPassword, "secret12");
            u.Click(kDriveOnline);
        })
        .When("setup", [](nDialogUser& u) {
            EXPECT_TRUE(u.Dialog().IsEnabled(kUpdate));
            u.Click(kDrive);
        });
    logoutAndQuit();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    // The third step appears only for an online session; an offline one stops after "Encrypting
    // data...".
    EXPECT_EQ(statusTexts("progress", kProgressStatus),
              (std::vector<std::string>{"Saving settings...", "Encrypting data...", "Sending files to server..."}));
    std::vector<std::string> order;
    for (const auto& c : netCalls()) order.push_back(c[0]);
    // The order matters as much as the calls. The user's files are sent after net::leave, when the
    // world is over, and before net::logout, while the connection still stands. net::infoUsers
    // comes once before the drive and once after it.
    EXPECT_EQ(order, (std::vector<std::string>{"net::setctrladdress", "net::connect", "net::login", "net::infoUsers",
                                               "net::setJoinVars", "net::infoPositions", "net::leave",
                                               "net::sendfile", "net::infoUsers", "net::logout"}));
    EXPECT_EQ(netCalls("net::sendfile"),
              (std::vector<std::vector<std::string>>{{"net::sendfile", "data_registration_anna.txt", "anna"}}));
}

TEST_F(SetupTest, ANetworkLostBeforeOrAfterASessionEndsTheSetUp) {
    addUser("anna", "secret12");
    const std::string lost = "Network Error: There was a problem with the network connection. \nYou will have to login again.";
    struct Row {
        const char* name;
        const char* tclBeforeDrive;
        bool worldRan;
    } rows[] = {
        {"state lost before the world", "set net::state connected", false},
        {"leave refused after the world", "proc net::leave {} {net::record net::leave; return {1 refused}}", true},
    };
    // Each row is a whole run of the program in the same home folder. What the last row left has
    // to go first, the recorded calls and the transcript, or the counts below would add up over
    // the rows.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        fs::remove(home + "/netcalls.txt");
        useRecordingNet({"0"});
        setenv("ROLLWAY_AUTOPILOT", "0.2", 1);
        h->ClearTranscript();
        h->User()
            .When("login", [](nDialogUser& u) {
                u.Type(kUserName, "anna");
                u.Type(kPassword, "secret12");
                u.Click(kDriveOnline);
            })
            .When("setup", [&](nDialogUser& u) {
                // The script must run here, in the set-up step: the interpreter it changes exists
                // only while the program runs, and the login before it needs the unchanged
                // procedures.
                tcl(r.tclBeforeDrive);
                u.Click(kDrive);
                // The set-up dialog has ended: back in the login dialog.
                EXPECT_TRUE(u.Dialog().IsEnded());
            })
            .When("login", [](const nDialog& d) { return d.IsVisible(kQuit); },
                  [](nDialogUser& u) { u.Click(kQuit); });
        EXPECT_EQ(run(), 0);
        EXPECT_EQ(boxes(), (std::vector<std::string>{lost}));
        EXPECT_EQ(h->Boxes()[0].icon, nBoxIcon::Error);
        // net::setJoinVars is called on the way into a world, so its count tells whether the world
        // was entered: not at all when the state is already wrong at Drive, once when only the
        // leaving fails. The logout below is made in both cases.
        EXPECT_EQ(netCalls("net::setJoinVars").size(), r.worldRan ? 1u : 0u);
        EXPECT_TRUE(netCalls("net::sendfile").empty());
        EXPECT_EQ(netCalls("net::logout").size(), 1u);
        EXPECT_EQ(statusTexts("login", kLoginStatus).back(), "Ready.");
        // Ends this row's program before the next run() makes another. From here until then app()
        // has nothing to refer to.
        program.reset();
    }
}

// ---------------------------------------------------------------------------
// A session in the yard
// ---------------------------------------------------------------------------

TEST_F(SetupTest, ASessionInTheYardLeavesProfileLandmarksAndAClosedLog) {
    addUser("anna", "secret12");
    setGlobal("state", "QS");
    setGlobal("organization", "Test School");
    // One second rolling forward; the first frame puts the chair next to
    // the fountain, a landmark of the yard.
    setenv("ROLLWAY_AUTOPILOT", "1.0 3 0", 1);
    // Filled in by a step and compared after run(), hence declared outside the lambdas.
    std::string timeShown;
    loginOffline("anna", "secret12");
    h->User()
        .When("setup", [&](nDialogUser& u) {
            nDialog& d = u.Dialog();
            EXPECT_EQ(d.GetText(kSetupLevel), "0");  // a new profile
            EXPECT_EQ(d.GetText(kSetupTime), "00:00:00");
            EXPECT_EQ(d.ListSelectedText(kWorldList), "yard");
            // Replaces the autopilot's beat as a whole, so the new procedure must also stop the
            // world when the time is up; without its last line the session would not end by
            // itself. The chair is moved on the first beat only, and counting the beats shows
            // later that the world really ran.
            tcl("proc rollway::autopilot_beat {t} {\n"
                "    incr ::test_beats\n"
                "    if {$::test_beats == 1} {/usr/share/avatar.txyz 0 0 -12}\n"
                "    if {$t >= $rollway::autopilotSeconds} {/observer.stop}\n"
                "}");
            u.Click(kDrive);
        })
        .When("setup", [&](nDialogUser& u) {
            // The world ran and ended; the dialog is back.
            EXPECT_GT(std::stoi(tcl("set ::test_beats")), 5);
            EXPECT_FALSE(app().isInWorld());
            EXPECT_EQ(app().getLoadedAvatar(), "chair");
            EXPECT_EQ(tcl("exists /observer"), "0");  // the world's clear.tcl ran
            // Read from the dialog after the drive, to be compared with the profile on disk: the
            // dialog must show the new total, not the one from before the session.
            timeShown = u.Dialog().GetText(kSetupTime);
            u.Click(kLogout);
        })
        .When("login", [](const nDialog& d) { return d.IsVisible(kQuit); }, [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    EXPECT_EQ(statusTexts("progress", kProgressStatus), (std::vector<std::string>{"Saving settings...", "Encrypting data..."}));

    const std::string profile = readFile("data/rollway_profile_anna.cfg");
    ASSERT_EQ(profile.rfind("Time_Total=\t", 0), 0u) << profile;
    // "Time_Total=" and the tab are 12 characters, so the number starts at 12, and stoi stops at
    // the line end.
    EXPECT_EQ(timeShown, sessionTimeText(std::stoi(profile.substr(12))));
    EXPECT_NE(readFile("users/anna/landmarks").find("yard.fountain=1"), std::string::npos);
    std::vector<std::string> logs;
    for (const auto& e : fs::directory_iterator(home + "/data")) {
        const std::string n = e.path().filename().string();
        // The prefix picks the session logs only; the profile is named rollway_profile_anna.cfg
        // and does not match.
        if (n.rfind("rollway_anna_", 0) == 0) logs.push_back(n);
    }
    ASSERT_EQ(logs.size(), 1u);
    const std::string log = readFile("data/" + logs[0]);
    EXPECT_NE(log.find("Test School"), std::string::npos);
    EXPECT_NE(log.find("yard"), std::string::npos);
    // The closing tag and its line end are 8 characters. The size has to be checked first, because
    // for a shorter text the subtraction would wrap around and substr would throw.
    ASSERT_GE(log.size(), 8u);
    EXPECT_EQ(log.substr(log.size() - 8), "</data>\n");
}

// A session that cannot save all of its data says so after the session, in
// one box: what was not saved, why, and where the old data stands.  No empty
// log stays behind, the old profile survives, and the program ends with
// status 1.
TEST_F(SetupTest, ASessionThatCannotSaveItsDataSaysWhatWasNotSaved) {
    // A complete profile from an earlier session, compared byte for byte after the run that has no
    // room to write a new one.
    const std::string oldProfile =
        "Time_Total=\t61\nTime_Until_Perftest=\t1739\nSkill_Level=\t1\nLevel_Goal=\t200\nLevel_Difficulty=\t1\n"
        "Driving_Credit=\t30.00\nCrash_Penalty=\t0.00\nTotal_Dist_Traveled=\t100.00\nTotal_Num_Crashes=\t0\n"
        "Highest_Skill_Level=\t1\n";
    // A port nobody listens on, so that the upload fails at the connection itself.
    const int closedPort = ntest::freeLoopbackPort();
    // One way to lose data in each row. The expected paragraphs are given by their beginnings
    // only, since some go on with a log name or a system message that is not known beforehand.
    struct Row {
        const char* what;
        bool online;
        std::function<void()> prepare;
        std::string tclBeforeDrive;
        long room;  // bytes a file of the program may grow to from Drive on (-1: no limit)
        std::vector<std::string> told;  // how each paragraph of the box begins
    };
    const std::string data = home + "/data/";
    const Row rows[] = {
        {"no room on the disk", false, [&] { writeFile("data/rollway_profile_anna.cfg", oldProfile); }, "", 0,
         {"The driving profile was not saved: cannot write (" + data +
              "rollway_profile_anna.cfg.tmp): File too large.\n"
          "The profile " + data + "rollway_profile_anna.cfg is as it was before this session; this session is not "
          "counted in it.",
          "The log could not be created in " + data + " (File too large).\nNo log of this session was kept."}},
        {"the data folder is a file", false,
         [&] {
             // With a plain file in the folder's place, every path below it fails with "Not a
             // directory", for the profile as for the log.
             fs::remove_all(home + "/data");
             writeFile("data", "not a folder");
         },
         "", -1,
         {"The driving profile was not saved: cannot create (" + data + "rollway_profile_anna.cfg.tmp): Not a "
          "directory.\nThere is no saved profile yet; this session is not counted in one.",
          "The log could not be created in " + data + " (Not a directory).\nNo log of this session was kept."}},
        // Room for the profile and the log's head, not for the log's end.
        {"the disk fills during the session", false, [] {}, "", 500, {"The log " + data + "rollway_anna_"}},
        {"encryption fails", false, [] {}, "proc data::encrypt {args} {return {1 {gpg: out of disk}}}", -1,
         {"The data files were not encrypted: gpg: out of disk.\nThe session logs stay unencrypted in " + data +
          "; a later session encrypts them."}},
        {"the upload fails", true, [&] { writeFile("data/older.xml.gpg", "x"); },
         "/sys/servers/data.setftpserver 127.0.0.1; /sys/servers/data.setftpport " + std::to_string(closedPort), -1,
         {"The data files were not sent to the server: cannot connect to 127.0.0.1:" + std::to_string(closedPort) +
          ": "}},
        {"a user's file is not sent", true,
         [&] { writeFile("users/anna/data_registration_anna.txt", "first-name=Anna\n"); }, "", -1,
         {"The user's files were not all sent to the server: data_registration_anna.txt: net::sendfile returned: 1 "
          "refused.\nThe files not sent stay in " + home + "/users/anna and are sent after the next online session."}},
    };
    addUser("anna", "secret12");
    setenv("ROLLWAY_AUTOPILOT", "0.2", 1);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        // remove_all also clears the plain file that one row leaves under this name. The reset has
        // to come before prepare(), which puts the row's own files into the new folder.
        fs::remove_all(home + "/data");
        fs::create_directories(home + "/data");
        fs::remove(home + "/users/anna/data_registration_anna.txt");
        r.prepare();
        // The refusal is set up for every row but reached only by the last one, the only row with
        // a file of the user to send.
        useRecordingNet({"0"}, {"1 refused"});
        h->ClearTranscript();
        h->User().When("login", [&](nDialogUser& u) {
            u.Type(kUserName, "anna");
            u.Type(kPassword, "secret12");
            u.Click(r.online ? kDriveOnline : kDriveOffline);
        });
        h->User().When("setup", [&](nDialogUser& u) {
            if (!r.tclBeforeDrive.empty()) tcl(r.tclBeforeDrive);
            // Declared outside the if so that the limit holds until Click has returned, which
            // covers the drive and the saving after it. It starts no earlier, so the login can
            // still write its files. A limit of 0 is a real limit; only a negative room means
            // none.
            std::unique_ptr<ntest::ScopedFileSizeLimit> limit;
            if (r.room >= 0) limit = std::make_unique<ntest::ScopedFileSizeLimit>(r.room);
            u.Click(kDrive);
        });
        logoutAndQuit();
        EXPECT_EQ(run(), 1);

        auto b = h->Boxes();
        ASSERT_EQ(b.size(), 1u) << (b.empty() ? std::string("no box") : b[0].text);
        EXPECT_EQ(b[0].title, "Data Not Saved");
        EXPECT_EQ(b[0].icon, nBoxIcon::Error);
        const std::string head = "Not all of this session's data could be saved.";
        ASSERT_EQ(b[0].text.rfind(head, 0), 0u) << b[0].text;
        std::vector<std::string> paragraphs;
        // Splits the text behind the head at its blank lines. At the top of each round at stands
        // on a pair of line ends. For "H\n\nA\n\nB" with the head "H", at is 1 and next is 4,
        // which gives "A" with length 4 - 1 - 2 = 1; then next is npos, the rest "B" is taken and
        // the loop ends. A box with only the head fails at the first check.
        for (size_t at = head.size(); at != std::string::npos;) {
            ASSERT_EQ(b[0].text.compare(at, 2, "\n\n"), 0) << b[0].text;
            size_t next = b[0].text.find("\n\n", at + 2);
            paragraphs.push_back(b[0].text.substr(at + 2, next == std::string::npos ? next : next - at - 2));
            at = next;
        }
        ASSERT_EQ(paragraphs.size(), r.told.size()) << b[0].text;
        for (size_t i = 0; i < r.told.size(); ++i)
            EXPECT_EQ(paragraphs[i].rfind(r.told[i], 0), 0u) << paragraphs[i] << "\nexpected:\n" << r.told[i];

        // Nothing empty stays behind, and the old profile survives.
        if (fs::is_directory(home + "/data")) {
            // Entered only when "data" is a folder; in the row that puts a file there the iterator
            // would throw.
            for (const auto& e : fs::directory_iterator(home + "/data")) {
                EXPECT_GT(fs::file_size(e.path()), 0u) << e.path();
            }
        }
        if (r.room == 0) {
            EXPECT_EQ(readFile("data/rollway_profile_anna.cfg"), oldProfile);
        }
        if (r.room > 0) {
            // The log is kept up to the lost line, unfinished, and said so.
            EXPECT_NE(paragraphs[0].find(" could not be written whole (File too large): it ends where the writing "
                                         "stopped.\nIt stays unfinished until the program starts again, which "
                                         "closes it as interrupted: then it is encrypted and sent like the "
                                         "others."),
                      std::string::npos)
                << paragraphs[0];
            std::vector<std::string> logs;
            for (const auto& e : fs::directory_iterator(home + "/data"))
                if (e.path().extension() == ".xml") logs.push_back(e.path().string());
            ASSERT_EQ(logs.size(), 1u);
            EXPECT_EQ(paragraphs[0].rfind("The log " + logs[0] + " ", 0), 0u) << paragraphs[0];
            const std::string kept = ntest::readFile(logs[0]);
            // The log is filled to the last allowed byte, 500 in this row, and the end tag is
            // missing: nothing was cut away or added after the failed write.
            EXPECT_EQ(kept.size(), (size_t)r.room);
            EXPECT_EQ(kept.find("</data>"), std::string::npos);
        }
        program.reset();
    }
}

TEST_F(SetupTest, AWorldWithoutGoTclIsRefusedAndTheLogEnded) {
    makeHome({.ownWorlds = true});
    addUser("anna", "secret12");
    // A world folder with something in it but no go.tcl. It is the only world in the list, so
    // Drive takes it without a selection.
    fs::create_directories(home + "/worlds/empty/meshes");
    loginOffline("anna", "secret12");
    h->User()
        .When("setup", [](nDialogUser& u) { u.Click(kDrive); })
        .When("setup", [&](nDialogUser& u) {
            // Back in the dialog, in the home folder, the program still runs.
            EXPECT_TRUE(u.Dialog().IsWindowVisible());
            // Loading must not leave the process in the world's folder, as relative paths would
            // then point there. The home is made canonical because current_path gives a path
            // without links.
            EXPECT_EQ(fs::current_path(), fs::canonical(home));
            u.Click(kLogout);
        })
        .When("login", [](const nDialog& d) { return d.IsVisible(kQuit); }, [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"ERROR!: Error loading world \"empty\": Can't find \"go.tcl\""}));
    EXPECT_NE(readFile("n_runlog.txt").find("ERROR config/"), std::string::npos);
    // The session log that was begun is closed.
    int logs = 0;
    // The log is begun before the world is loaded, so a refused world leaves one behind as well.
    // There must be exactly one, and it must have its end tag.
    for (const auto& e : fs::directory_iterator(home + "/data")) {
        const std::string n = e.path().filename().string();
        if (n.rfind("rollway_anna_", 0) != 0) continue;
        ++logs;
        const std::string log = readFile("data/" + n);
        EXPECT_EQ(log.substr(log.size() - 8), "</data>\n");
    }
    EXPECT_EQ(logs, 1);
}

TEST_F(SetupTest, ALandmarkFileThatCannotBeWrittenLosesNeitherProfileNorLog) {
    addUser("anna", "secret12");
    // A folder where the landmark file belongs: saving it fails.
    fs::create_directories(home + "/users/anna/landmarks");
    setenv("ROLLWAY_AUTOPILOT", "0.3", 1);
    loginOffline("anna", "secret12");
    h->User()
        .When("setup", [&](nDialogUser& u) {
            // The chair has to reach the fountain, otherwise there might be no new landmark to
            // save and nothing to fail.
            tcl("proc rollway::autopilot_beat {t} {\n"
                "    incr ::test_beats\n"
                "    if {$::test_beats == 1} {/usr/share/avatar.txyz 0 0 -12}\n"
                "    if {$t >= $rollway::autopilotSeconds} {/observer.stop}\n"
                "}");
            u.Click(kDrive);
        });
    logoutAndQuit();
    EXPECT_EQ(run(), 1);
    // The failed landmarks must not stop the rest of the saving: the profile is there and the log
    // below is closed, although the program ends with status 1.
    EXPECT_TRUE(exists("data/rollway_profile_anna.cfg"));
    EXPECT_NE(readFile("n_runlog.txt").find("Caught FileException while saving landmarks"), std::string::npos);
    // The box after the session says so, and where the records stand.
    EXPECT_EQ(boxes(), (std::vector<std::string>{
                           "Data Not Saved: Not all of this session's data could be saved.\n\n"
                           "The landmark records were not saved: Error renaming temporary file (" + home +
                           "/users/anna/landmarks.tmp -> " + home + "/users/anna/landmarks): Is a directory.\n"
                           "The saved records are as they were before this session."}));
    bool closed = false;
    for (const auto& e : fs::directory_iterator(home + "/data")) {
        const std::string n = e.path().filename().string();
        if (n.rfind("rollway_anna_", 0) != 0) continue;
        const std::string log = readFile("data/" + n);
        closed = log.size() >= 8 && log.substr(log.size() - 8) == "</data>\n";
    }
    EXPECT_TRUE(closed);
}

// Rollway's own settings that cannot be saved are told in the same box as
// a profile that cannot: the user's settings when the set-up dialog ends,
// the global settings when the program ends; the files stay as they were
// and the program ends with status 1.
TEST_F(SetupTest, SettingsThatCannotBeSavedAreToldInTheBoxOfUnsavedData) {
    addUser("anna", "secret12");
    writeFile("users/anna/userSettings", "gender=female\nworld=yard\n");
    setGlobal("user-name", "bert");
    // Taken after the last setGlobal, because this is the text the file must still hold at the
    // end.
    const std::string globalsBefore = readFile("globalSettings");
    loginOffline("anna", "secret12");
    h->User()
        .When("setup", [](nDialogUser& u) {
            // Changes a setting away from the "female" in the file, so that a save that got
            // through would show in the comparison at the end.
            u.Click(kMale);
            // No room on the disk from here on, until the dialog has gone.
            ntest::ScopedFileSizeLimit full(0);
            u.Click(kLogout);
        })
        .When("login", [](const nDialog& d) { return d.IsVisible(kQuit); },
              [](nDialogUser& u) {
                  // A second limit of its own, as the first ended with its step. The global
                  // settings are saved only when the program ends, so the room must be gone again
                  // at Quit.
                  ntest::ScopedFileSizeLimit full(0);
                  u.Click(kQuit);
              });
    EXPECT_EQ(run(), 1);
    // Two boxes, one for each moment of saving. Both name the .tmp file: the new text goes there
    // first, which is why the real files keep their old content.
    EXPECT_EQ(boxes(), (std::vector<std::string>{
                           "Data Not Saved: Not all of this session's data could be saved.\n\n"
                           "The user's settings were not saved: Error writing file (" + home +
                               "/users/anna/userSettings.tmp).\n"
                               "The saved settings are as they were before this session.",
                           "Data Not Saved: Not all of this session's data could be saved.\n\n"
                           "The global settings were not saved: Error writing file (" + home +
                               "/globalSettings.tmp).\n"
                               "The saved settings are as they were before this session."}));
    EXPECT_EQ(readFile("users/anna/userSettings"), "gender=female\nworld=yard\n");
    EXPECT_EQ(readFile("globalSettings"), globalsBefore);
}

// An online session's data files go where the global settings' upload
// keys say: a real FTP server on 127.0.0.1 takes them, and nothing is told
// as not sent.
TEST_F(SetupTest, AnOnlineSessionSendsItsFilesWhereTheGlobalSettingsSay) {
    FtpTestServer ftp;
    ASSERT_TRUE(ftp.Start());
    // The upload goes into this folder below the server's root, so it has to exist before the
    // session.
    fs::create_directories(ftp.Root() + "/data/rollway");
    addUser("anna", "secret12");
    // The keys must be in the file before run(), since the program takes the address and the login
    // of the upload from it.
    setGlobal("ftp-server", "127.0.0.1");
    setGlobal("ftp-port", std::to_string(ftp.Port()));
    setGlobal("ftp-user", FtpTestServer::kUser);
    setGlobal("ftp-password", FtpTestServer::kPassword);
    // An encrypted log of an earlier session waits to be sent.
    const std::string sealed = "rollway_anna_24-03-04_10-00-00_1.xml.gpg";
    // Lies there under the name of an encrypted log, so the test needs no key and no gpg. Its
    // short text lets the copy on the server be compared in full.
    writeFile("data/" + sealed, "sealed\n");
    setenv("ROLLWAY_AUTOPILOT", "0.2", 1);
    useRecordingNet({"0"});
    h->User()
        .When("login",
              [](nDialogUser& u) {
                  u.Type(kUserName, "anna");
                  u.Type(kPassword, "secret12");
                  u.Click(kDriveOnline);
              })
        .When("setup", [](nDialogUser& u) { u.Click(kDrive); });
    logoutAndQuit();
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    EXPECT_EQ(ntest::readFile(ftp.Root() + "/data/rollway/" + sealed), "sealed\n");
    // A sent file is moved, not copied: it is found under "uploaded" and no longer among the files
    // that wait in "data".
    EXPECT_TRUE(exists("data/uploaded/" + sealed));
    EXPECT_FALSE(exists("data/" + sealed));
}

}  // namespace
