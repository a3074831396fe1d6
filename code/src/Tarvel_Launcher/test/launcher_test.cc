// The research-world launcher on the headless dialog backend, in the test's
// process: the commands of each Recall Atoll mode and target (stand-in
// worlds that note what they are asked), the user list, the boxes, and
// whole trials in the shipped worlds on the null graphics backend.

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>

#include "Tarvel_Launcher/launcher.h"
#include "dialog/test/headless_fixture.h"
#include "rollway/shared/globalsettings.h"
#include "script/nscriptserver.h"
#include "test/ntestsupport.h"

using namespace tarvel;
namespace fs = std::filesystem;

namespace {

// ---------------------------------------------------------------------------
// Pure parts
// ---------------------------------------------------------------------------

TEST(TarvelHeadings, TheFlagHeadingTurnsTheChairTowardThePlace) {
    // North is -z and the angles grow to the left: west is 90, south 180. The south-east quadrant
    // carries on to 225 instead of wrapping to -135, while the north-east one is negative, so a
    // change of wrapping fails here even if the chair would face the same way.
    struct Case {
        double x, z, heading;
    } cases[] = {
        {14, -14, -45},  // target 1, north-east
        {-14, -14, 45},  // target 2, north-west
        {-14, 14, 135},  // target 3, south-west
        {14, 14, 225},   // target 4, south-east
        {0, -5, 0},      // due north
        {0, 5, 180},     // due south
        {5, 0, -90},     // due east (z = 0 is no longer turned the wrong way)
        {-5, 0, 90},     // due west
        {0, 0, 0},       // on the chair: a heading, not NaN
    };
    for (const Case& c : cases) {
        double h = flagHeading(c.x, c.z);
        EXPECT_TRUE(std::isfinite(h));
        // The headings are not exact to the last digit: the notes in a later test show 44.999998
        // and 225.000007. The tolerance covers that but not a wrong quadrant.
        EXPECT_NEAR(h, c.heading, 1e-4) << c.x << " " << c.z;
    }
}

TEST(TarvelHeadings, RandomHeadingsSpanTheCircleWithAnyGenerator) {
    // A fixed seed gives the same draws on each run, so a failure can be repeated.
    std::mt19937 gen(7);
    // Both start at the wrong end of the range, so the first draw already replaces them.
    double lo = 360.0, hi = 0.0;
    for (int i = 0; i < 20000; ++i) {
        double h = randomHeading(gen);
        ASSERT_GE(h, 0.0);
        ASSERT_LE(h, 360.0);
        lo = std::min(lo, h);
        hi = std::max(hi, h);
    }
    // With 20000 even draws about 55 fall into each degree (20000 / 360), so an end degree that
    // stays empty means the range is cut short or scaled wrongly.
    EXPECT_LT(lo, 1.0);
    EXPECT_GT(hi, 359.0);
}

TEST(TarvelModes, MapsAndPrefixes) {
    EXPECT_EQ(memoryMap(kModeVisible, 3), "atollmap_target3_flag");
    EXPECT_EQ(memoryMap(kModeHidden, 3), "atollmap_target3");
    // The second hidden mode shares one map between the targets, so there the target number shows
    // in the log's prefix and not in the map's name.
    EXPECT_EQ(memoryMap(kModeHiddenII, 3), "atollmap");
    EXPECT_EQ(memoryPrefix(kModeVisible, 1), "data_memory_visible_1");
    EXPECT_EQ(memoryPrefix(kModeHidden, 2), "data_memory_hidden_2");
    EXPECT_EQ(memoryPrefix(kModeHiddenII, 3), "data_memory_probe_3");
}

// ---------------------------------------------------------------------------
// The program
// ---------------------------------------------------------------------------

class LauncherTest : public HeadlessTest {
protected:
    void SetUp() override {
        HeadlessTest::SetUp();
        // An ASSERT that fails in the base SetUp returns from that function alone, so the failure
        // has to be asked for here before the fixture goes on.
        if (HasFatalFailure()) return;
        const char* stage = getenv("HX_HOME");
        ASSERT_TRUE(stage && *stage) << "HX_HOME names the staged home";
        stageHome = stage;
        startDir = fs::current_path().string();
        home = tmp.str();
        // Folders the tests just read are linked from the stage. What they change (users, worlds,
        // data, globalSettings) is made in the temporary home, so one test leaves nothing behind
        // for the next.
        for (const char* d : {"fonts", "gui", "sounds", "avatars", "scripts"})
            fs::create_directory_symlink(fs::path(stageHome) / d, fs::path(home) / d);
        // apps/Tarvel is a real folder with links inside, unlike apps/rollway, which is one link.
        // That lets a test replace the avatars link with a folder of its own without touching the
        // stage.
        fs::create_directories(fs::path(home) / "apps" / "Tarvel");
        fs::create_directory_symlink(fs::path(stageHome) / "apps" / "rollway", fs::path(home) / "apps" / "rollway");
        for (const char* d : {"scripts", "images", "avatars"})
            fs::create_directory_symlink(fs::path(stageHome) / "apps" / "Tarvel" / d,
                                         fs::path(home) / "apps" / "Tarvel" / d);
        fs::create_directory(fs::path(home) / "users");
        {
            // The inner scope ends this object before a launcher opens the same settings file.
            GlobalSettings g(home + "/globalSettings");
            g.reset();
            g.setSoundEnabled(false);
        }
        options.home = home;
        options.seed = 11;
        // A value from the caller's shell would replace home/users as the source of the user list.
        unsetenv("VELQ_DATA_DIR");
    }
    void TearDown() override {
        // The launcher goes first, while the headless backend and the temporary home it works with
        // still stand.
        program.reset();
        HeadlessTest::TearDown();
        // The environment belongs to the whole process, so a variable one test set would reach the
        // tests after it.
        unsetenv("ROLLWAY_AUTOPILOT");
        unsetenv("VELQ_DATA_DIR");
        std::error_code ec;
        // The error_code overload keeps a failed change of folder from throwing out of TearDown.
        fs::current_path(startDir, ec);
    }
    void useStagedWorlds() { fs::create_directory_symlink(fs::path(stageHome) / "worlds", fs::path(home) / "worlds"); }
    void writeFile(const std::string& rel, const std::string& text) {
        fs::path p = fs::path(home) / rel;
        fs::create_directories(p.parent_path());
        ntest::writeFile(p.string(), text);
    }
    // Worlds that note in ::trial what the launcher asks of them.
    void useStandInWorlds() {
        // lappend adds the arguments of one call as one list element, so a note of several words
        // shows in braces and a single word bare: "note go X" gives {go X}, "note target1" gives
        // target1.
        const char* note = "proc note {args} {lappend ::trial $args}\n";
        // The script asks for the data class while it is being run, so the note proves the
        // launcher set the class before go.tcl. It also redefines loadmap and the avatar's ry as
        // notes, so their arguments can be checked without a real map.
        writeFile("worlds/Recall_Atoll/go.tcl",
                  std::string(note) +
                      "note go [/sys/servers/data.getclass]\n"
                      "proc /sys/servers/colmap.loadmap {name} {note loadmap $name}\n"
                      "proc /usr/share/avatar.ry {deg} {note ry $deg}\n"
                      "proc /observer.start {} {note start [/sys/servers/data.getuser] [/sys/servers/data.getworld]"
                      " [/sys/servers/data.gettrainmode]}\n");
        // In the order of the target numbers. One value is spelled -14.0, so both integer and
        // decimal text must be understood as a position.
        const char* places[4] = {"14 0 -14", "-14.0 0 -14", "-14 0 14", "14 0 14"};
        for (int i = 1; i <= 4; ++i) {
            const std::string n = std::to_string(i);
            writeFile("worlds/Recall_Atoll/target" + n + ".tcl", "note target" + n + "\n");
            writeFile("worlds/Recall_Atoll/target" + n + "model.tcl", "note target" + n + "model\n");
            // The flag script supplies target.gett, the place the visible mode's heading is worked
            // out from. For target 1, "14 0 -14" leads to ry -44.999998.
            writeFile("worlds/Recall_Atoll/target" + n + "flag.tcl",
                      "note target" + n + "flag\nproc /usr/local/scene/target.gett {} {return {" + places[i - 1] +
                          "}}\n");
        }
        writeFile("worlds/Ridge_Crossing/go.tcl",
                  std::string(note) + "note go [/sys/servers/data.getclass]\n"
                                      "proc /observer.start {} {note start [/sys/servers/data.getuser]}\n");
    }
    int run() {
        // The new launcher is built before the assignment destroys the old one. A test that runs
        // more than once therefore resets program first. The launcher stays alive after run(), so
        // its state can still be asked.
        program = std::make_unique<TarvelLauncher>(options);
        return program->run({});
    }
    // Without a launcher or a script server the answer is an empty string. Run's own result is
    // dropped, so a failing command is not reported here and shows as an unexpected answer.
    std::string tcl(const std::string& line) {
        std::string r;
        if (program && program->getScriptServer()) program->getScriptServer()->Run(line, r);
        return r;
    }
    // The notes of the last trial, and a fresh start for the next.
    std::string trial() {
        std::string t = tcl("set ::trial");
        // Emptied rather than unset, so reading it again before the next note is still valid.
        tcl("set ::trial {}");
        return t;
    }
    std::vector<std::string> boxes() {
        std::vector<std::string> out;
        for (const auto& b : h->Boxes()) out.push_back(b.title + ": " + b.text);
        return out;
    }
    std::vector<std::string> dataFiles(const std::string& folder = "data") {
        std::vector<std::string> names;
        // With the error_code a folder that does not exist gives an empty list instead of an
        // exception, which is what tests that expect no log rely on.
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(fs::path(home) / folder, ec))
            names.push_back(e.path().filename().string());
        // Directory order is unspecified. Sorted by name, the hidden logs come before the probe
        // and visible ones, whatever order the trials ran in.
        std::sort(names.begin(), names.end());
        return names;
    }
    // The user's part of a run: Ridge Crossing from the main dialog, then
    // Recall Atoll's Drive; then look (in the options dialog), and Quit.
    void tryBothWorlds(std::function<void()> look) {
        // Each step answers one appearance of the named dialog, in the order queued, so "main" and
        // "options" are listed again for each time they come back. The steps run later, inside
        // run(), which is why look is copied into its step.
        h->User()
            .When("main", [](nDialogUser& u) { u.Click(kRidgeCrossing); })
            .When("main", [](nDialogUser& u) { u.Click(kRecallAtoll); })
            .When("options", [](nDialogUser& u) { u.Click(kDrive); })
            .When("options", [look](nDialogUser& u) {
                look();
                u.Click(kBack);
            })
            .When("main", [](nDialogUser& u) { u.Click(kQuit); });
    }
    // Once the world runs, each of its frames takes a fifth of a second.
    void slowFrames() { tcl("proc ::slow {} {if {[catch {/observer.setsleep 0.2}]} {after 10 ::slow}}; after 10 ::slow"); }
    static std::vector<std::string> items(const nDialog& d, int id) {
        std::vector<std::string> out;
        for (int i = 0; i < d.ListCount(id); ++i) out.push_back(d.ListText(id, i));
        return out;
    }

    // Members are destroyed in reverse order, so the temporary folder outlasts program.
    ntest::TempDir tmp{"tarvel"};
    std::string home, stageHome, startDir;
    std::unique_ptr<TarvelLauncher> program;
    TarvelLauncher::Options options;
};

TEST_F(LauncherTest, EachModeAndTargetLoadsItsMapScriptsHeadingAndLog) {
    useStandInWorlds();
    // The modes differ in what follows the target script: visible runs the model and flag scripts,
    // hidden the model script, and the second hidden mode neither, with train mode false. RY
    // stands for a heading drawn at random, where no flag gives a direction.
    struct Case {
        int modeId, targetId;
        const char* notes;
    } cases[] = {
        {kVisible, kTarget1,
         "{go Tarvel_Memory_Data} target1 {loadmap atollmap_target1_flag} target1model target1flag "
         "{ry -44.999998} {start guest Recall_Atoll true}"},
        {kVisible, kTarget2,
         "{go Tarvel_Memory_Data} target2 {loadmap atollmap_target2_flag} target2model target2flag "
         "{ry 44.999998} {start guest Recall_Atoll true}"},
        {kVisible, kTarget3,
         "{go Tarvel_Memory_Data} target3 {loadmap atollmap_target3_flag} target3model target3flag "
         "{ry 134.999993} {start guest Recall_Atoll true}"},
        {kVisible, kTarget4,
         "{go Tarvel_Memory_Data} target4 {loadmap atollmap_target4_flag} target4model target4flag "
         "{ry 225.000007} {start guest Recall_Atoll true}"},
        {kHidden, kTarget1, "{go Tarvel_Memory_Data} target1 {loadmap atollmap_target1} target1model RY "
                            "{start guest Recall_Atoll true}"},
        {kHidden, kTarget4, "{go Tarvel_Memory_Data} target4 {loadmap atollmap_target4} target4model RY "
                            "{start guest Recall_Atoll true}"},
        {kHiddenII, kTarget3, "{go Tarvel_Memory_Data} target3 {loadmap atollmap} RY {start guest Recall_Atoll false}"},
        {kHiddenII, kTarget2, "{go Tarvel_Memory_Data} target2 {loadmap atollmap} RY {start guest Recall_Atoll false}"},
    };
    std::vector<std::string> seen;
    h->User().When("main", [](nDialogUser& u) { u.Click(kRecallAtoll); });
    // Two steps for each case: one picks and drives, the next looks at what the trial noted. The
    // looking step clicks nothing, so the dialog stays up for the next case.
    for (const Case& c : cases) {
        // Capturing c by reference is sound because it refers to an element of cases, which lives
        // until run() has returned.
        h->User().When("options", [&c](nDialogUser& u) {
            u.Click(c.modeId);
            u.Click(c.targetId);
            u.Click(kDrive);
        });
        h->User().When("options", [&](nDialogUser& u) {
            EXPECT_TRUE(u.Dialog().IsWindowVisible());
            // Reading the notes also clears them, so each entry holds one trial.
            seen.push_back(trial());
        });
    }
    h->User()
        .When("options", [](nDialogUser& u) { u.Click(kBack); })
        .When("main", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        std::string got = seen[i];
        // A random heading: 0 to 360 degrees.
        size_t ry = got.find("{ry ");
        std::string want = cases[i].notes;
        size_t mark = want.find("RY");
        if (mark != std::string::npos) {
            ASSERT_NE(ry, std::string::npos) << got;
            size_t close = got.find('}', ry);
            // The number starts after the four characters "{ry ". In "{ry 123.5}" taken alone, ry
            // is 0 and close is 9, so five characters from index 4 give 123.5.
            double deg = std::stod(got.substr(ry + 4, close - ry - 4));
            EXPECT_GE(deg, 0.0);
            EXPECT_LE(deg, 360.0);
            // The whole element including its braces becomes RY, after which the rest of the line,
            // order included, can be compared as plain text.
            got.replace(ry, close - ry + 1, "RY");
        }
        EXPECT_EQ(got, want) << "trial " << i;
    }
    // One log per trial, named by mode and target, in the order started.
    std::vector<std::string> prefixes;
    // Cut before the user's name, which leaves for example data_memory_hidden_1 and drops the part
    // that changes from run to run.
    for (const std::string& f : dataFiles()) prefixes.push_back(f.substr(0, f.find("_guest_")));
    std::vector<std::string> want = {"data_memory_hidden_1", "data_memory_hidden_4", "data_memory_probe_2",
                                     "data_memory_probe_3", "data_memory_visible_1", "data_memory_visible_2",
                                     "data_memory_visible_3", "data_memory_visible_4"};
    EXPECT_EQ(prefixes, want);
    // The text after << is evaluated just when the check fails, so boxes()[0] is not reached while
    // the list is empty.
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
}

// What the list shows highlighted is who the trial is logged for: nothing
// highlighted (a "guest" folder among the users) is "guest", a picked line
// is that user.
TEST_F(LauncherTest, WhatIsHighlightedIsWhoIsLogged) {
    useStandInWorlds();
    for (const char* u : {"anna", "bob", "guest"}) fs::create_directories(home + "/users/" + u);
    struct Case {
        const char* pick;  // nullptr: no line picked
        const char* highlighted;
        const char* logged;
    } cases[] = {
        {nullptr, "", "guest"},
        {"bob", "bob", "bob"},
        {"anna", "anna", "anna"},
    };
    struct Seen {
        std::string atStart, afterTrial, notes;
    };
    std::vector<Seen> seen;
    for (const Case& c : cases) {
        h->User()
            .When("main", [&](nDialogUser& u) {
                // One entry for each case. Both of its steps then write to seen.back().
                seen.push_back({});
                seen.back().atStart = u.Dialog().ListSelectedText(kUserList);
                if (c.pick) u.Select(kUserList, c.pick);
                // Holds the highlight before and after the pick, joined by a bar, so a leftover
                // from the previous trial shows up separately from the new choice.
                seen.back().atStart += "|" + u.Dialog().ListSelectedText(kUserList);
                u.Click(kRidgeCrossing);
            })
            .When("main", [&](nDialogUser& u) {
                seen.back().afterTrial = u.Dialog().ListSelectedText(kUserList);
                seen.back().notes = trial();
                // Moves this case's log aside as data1, data2 and so on, so each folder holds one
                // log and the next trial has to make a new data folder.
                fs::rename(fs::path(home) / "data", fs::path(home) / ("data" + std::to_string(seen.size())));
            });
    }
    h->User().When("main", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(seen.size(), std::size(cases));
    // Carries the highlight over from case to case, so the expected texts are "|", "|bob" and
    // "bob|anna".
    std::string before;  // what the previous case left highlighted
    for (size_t i = 0; i < seen.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.logged);
        EXPECT_EQ(seen[i].atStart, before + "|" + c.highlighted);
        EXPECT_EQ(seen[i].afterTrial, c.highlighted);
        EXPECT_EQ(seen[i].notes, std::string("{go Tarvel_Anxiety_Data} {start ") + c.logged + "}");
        const auto logs = dataFiles("data" + std::to_string(i + 1));
        ASSERT_EQ(logs.size(), 1u);
        // rfind with position 0 is a test for a prefix. The underscore after the name makes sure
        // the name ends there.
        EXPECT_EQ(logs[0].rfind(std::string("data_anxiety_") + c.logged + "_", 0), 0u) << logs[0];
        before = c.highlighted;
    }
}

TEST_F(LauncherTest, TheUserListComesFromTheDataDirectory) {
    useStandInWorlds();
    // Home: "aaron" sorts first (and is not taken for "." or ".."); files,
    // hidden and over-long folders are not users.
    for (const char* u : {"aaron", "Bea", "carl", ".cache", "guest"}) fs::create_directories(home + "/users/" + u);
    // The two long names mark the limit: 128 characters are left out, 127 are still listed.
    fs::create_directories(home + "/users/" + std::string(128, 'x'));
    fs::create_directories(home + "/users/" + std::string(127, 'y'));
    writeFile("users/notes.txt", "not a user");
    // Elsewhere: 105 users, of which 100 are listed.
    ntest::TempDir other{"tarvel-data"};
    // Numbers from 1000 to 1104 have the same width, so sorting by name is sorting by number, and
    // the first hundred end at p1099.
    for (int i = 0; i < 105; ++i) fs::create_directories(other.path / "users" / ("p" + std::to_string(1000 + i)));

    std::vector<std::string> fromHome, fromElsewhere;
    int highlighted = 0;
    h->User().When("main", [&](nDialogUser& u) {
        EXPECT_EQ(u.Dialog().GetTitle(), "Tarvel Virtual Environment V1.7");
        fromHome = items(u.Dialog(), kUserList);
        highlighted = u.Dialog().ListSelection(kUserList);
        EXPECT_EQ(program->getSelectedUser(), "guest");
        // Set while the dialog is open, then the list is filled again: the variable is read at
        // each fill, and the new list replaces the old one.
        setenv("VELQ_DATA_DIR", other.str().c_str(), 1);
        program->fillUserList();
        fromElsewhere = items(u.Dialog(), kUserList);
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
    // Bea stands between aaron and carl, so case is ignored in sorting. By byte value the capital
    // would come first.
    EXPECT_EQ(fromHome, (std::vector<std::string>{"aaron", "Bea", "carl", "guest", std::string(127, 'y')}));
    EXPECT_EQ(highlighted, -1) << "a line is highlighted before the operator picked one";
    // Asserted, because front() and back() below need a list that is not empty.
    ASSERT_EQ(fromElsewhere.size(), kMaxUsers);
    EXPECT_EQ(fromElsewhere.front(), "p1000");
    EXPECT_EQ(fromElsewhere.back(), "p1099");
}

TEST_F(LauncherTest, WithoutAPickedLineTheTrialIsLoggedForGuest) {
    useStandInWorlds();
    // One user is there to pick, and no guest folder is made: "guest" is the name used when
    // nothing is picked and does not depend on the list.
    fs::create_directories(home + "/users/anna");
    h->User()
        .When("main", [](nDialogUser& u) { u.Click(kRidgeCrossing); })
        .When("main", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(dataFiles().size(), 1u);
    EXPECT_EQ(dataFiles()[0].rfind("data_anxiety_guest_", 0), 0u);
}

// A folder whose name the data server would refuse (it becomes part of the
// log's file name) is no participant: it is not listed, and the console
// says so, one line a folder.
TEST_F(LauncherTest, FoldersTheDataServerRefusesAreNotListed) {
    useStandInWorlds();
    // The console shows a backslash doubled and control characters as escapes, so a name with a
    // line break still takes one line. A null console text means the name is printed as it is.
    struct Case {
        std::string folder;
        const char* console;  // the name as the console line shows it
    } cases[] = {
        {"back\\slash", "back\\\\slash"},
        {"new\nline", "new\\nline"},
        {"a..b", "a..b"},
        {"tab\there", "tab\\there"},
        {".hidden", ".hidden"},
        {std::string(128, 'x'), nullptr},
    };
    for (const Case& c : cases) fs::create_directories(fs::path(home) / "users" / c.folder);
    fs::create_directories(home + "/users/anna");
    // Starts before run(), because the messages come while the list is being filled.
    ntest::LogCapture console;
    std::vector<std::string> listed;
    h->User().When("main", [&](nDialogUser& u) {
        listed = items(u.Dialog(), kUserList);
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
    // The exact list is compared, so a refused folder that slipped in would fail here even if the
    // console also named it.
    EXPECT_EQ(listed, std::vector<std::string>{"anna"});
    for (const Case& c : cases) {
        const std::string shown = c.console ? c.console : c.folder;
        EXPECT_TRUE(console.contains("Tarvel_Launcher: the folder \"" + shown + "\" is not listed as a user\n"))
            << shown;
    }
}

TEST_F(LauncherTest, AMissingWorldIsReportedAndChangesNothing) {
    // The folder exists but is empty, so it is the world itself that cannot be found.
    fs::create_directories(home + "/worlds");
    std::string dataClass;
    tryBothWorlds([&] { dataClass = tcl("/sys/servers/data.getclass"); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(boxes(), (std::vector<std::string>{"ERROR!: Error loading world.", "ERROR!: Error loading world."}));
    // Read after both failures: the data class is neither of the two Tarvel classes that a started
    // world would show.
    EXPECT_EQ(dataClass, "hxdata");
}

// A start-up that stopped half-way (after its box) leaves an engine that
// cannot run a world: each world is refused with a box, and nothing runs
// or is logged.
TEST_F(LauncherTest, AfterAFailedStartUpNoWorldStarts) {
    useStandInWorlds();
    const std::string settingsBox =
        "Error: There is a problem with the configuration file\n";
    const std::string refused =
        "ERROR!: Can't start world, the start-up did not finish.\n"
        "Correct what the message at start-up named, then start Tarvel_Launcher again.";
    // Each case breaks the start-up in its own way and names the box expected first. The settings
    // case comes first, since the end of the loop mends the settings but leaves the avatars
    // broken.
    struct Case {
        const char* name;
        std::function<void()> breakIt;
        std::string firstBox;
    } cases[] = {
        {"settings",
         [&] {
             // A folder in place of the file keeps the settings from being read as a file.
             fs::remove(home + "/globalSettings");
             fs::create_directory(home + "/globalSettings");
         },
         settingsBox},
        {"avatar",
         [&] {
             // fs::remove takes away the link and leaves the stage's avatars alone. The folder
             // made in its place has an empty chair in it.
             fs::remove(fs::path(home) / "apps" / "Tarvel" / "avatars");
             fs::create_directories(home + "/apps/Tarvel/avatars/chair");
         },
         "ERROR!: Error loading avatar."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.breakIt();
        // The dash tells the outcomes apart: "0" means the script server answered that no world
        // wrote a note, while a dash left over would mean the step was not reached.
        std::string notes = "-";
        tryBothWorlds([&] { notes = tcl("info exists ::trial"); });
        EXPECT_EQ(run(), 0);
        const std::vector<std::string> b = boxes();
        // One box from the start-up and one for each world refused. Asserted, because the three
        // are indexed below.
        ASSERT_EQ(b.size(), 3u);
        EXPECT_EQ(b[0].rfind(c.firstBox, 0), 0u) << b[0];
        EXPECT_EQ(b[1], refused);
        EXPECT_EQ(b[2], refused);
        EXPECT_EQ(notes, "0") << "a world's script ran";
        EXPECT_TRUE(dataFiles().empty());
        // The old launcher has to go before the next run() builds a new one, and the transcript is
        // emptied so the next case counts its own boxes.
        program.reset();
        h->ClearTranscript();
        // Mended for the next case.
        fs::remove_all(home + "/globalSettings");
        // Settings are written afresh with the sound off, as in SetUp.
        GlobalSettings g(home + "/globalSettings");
        g.reset();
        g.setSoundEnabled(false);
    }
}

// A data folder that cannot be written (here: a file stands where it
// would be made): the trial is not started, for nothing of it would be
// kept.  The world is taken down again and the box says where and why.
TEST_F(LauncherTest, ATrialWhoseLogCannotBeCreatedIsNotStarted) {
    useStandInWorlds();
    writeFile("data", "a file where the data folder should be");
    // The reason in brackets is the system's text for a path that runs through something that is
    // not a folder, here the file named data.
    const std::string box = "ERROR!: The trial was not started: its data could not be saved.\n"
                            "The log could not be created in " + home + "/data/ (Not a directory).\n"
                            "Make the data folder writable (or free space on its disk), then start the trial again.";
    std::vector<std::string> notes;
    h->User()
        .When("main", [](nDialogUser& u) { u.Click(kRidgeCrossing); })
        .When("main", [&](nDialogUser& u) {
            notes.push_back(trial());
            u.Click(kRecallAtoll);
        })
        .When("options", [](nDialogUser& u) { u.Click(kDrive); })
        .When("options", [&](nDialogUser& u) {
            notes.push_back(trial());
            EXPECT_TRUE(u.Dialog().IsWindowVisible());
            // Mended, the next trial runs: the first of this run.
            fs::remove(home + "/data");
            u.Click(kDrive);
        })
        .When("options", [&](nDialogUser& u) {
            notes.push_back(trial());
            u.Click(kBack);
        })
        .When("main", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(boxes(), (std::vector<std::string>{box, box}));
    // The world's scripts run in all three trials, up to the heading, but {start ...} appears in
    // the last alone. The log is therefore tried after loading and before the observer starts.
    EXPECT_EQ(notes, (std::vector<std::string>{
                         "{go Tarvel_Anxiety_Data}", "{go Tarvel_Memory_Data} target1 {loadmap atollmap_target1_flag} "
                                                     "target1model target1flag {ry -44.999998}",
                         "{go Tarvel_Memory_Data} target1 {loadmap atollmap_target1_flag} target1model target1flag "
                         "{ry -44.999998} {start guest Recall_Atoll true}"}));
    ASSERT_EQ(dataFiles().size(), 1u);
    // The session index is 1 although two trials were refused before, so a trial that did not
    // start uses up no number.
    EXPECT_NE(ntest::readFile(home + "/data/" + dataFiles()[0]).find("  <SessionIndex>\t1\n"), std::string::npos);
}

// The disk fills while the trial runs: after the trial a box names the log
// that lacks a part of it.
TEST_F(LauncherTest, ALogThatCouldNotBeWrittenWholeIsToldAfterTheTrial) {
    useStagedWorlds();
    // Held by a pointer because the limit begins in one step and ends in another.
    std::unique_ptr<ntest::ScopedFileSizeLimit> full;
    h->User()
        .When("main", [&](nDialogUser& u) {
            // Set before the world is started, so the trial runs out after one second.
            tcl("set ::tarvel::crossing_seconds 1");
            // Room for the log's head, not for its samples.
            full = std::make_unique<ntest::ScopedFileSizeLimit>(300);
            ASSERT_TRUE(full->ok);
            u.Click(kRidgeCrossing);
        })
        .When("main", [&](nDialogUser& u) {
            // Lifted as soon as the trial is over, so files written later are not cut as well.
            full.reset();
            u.Click(kQuit);
        });
    EXPECT_EQ(run(), 0);
    // Does nothing after the step above. It lifts the limit if that step was not reached, before
    // the log is read and checked.
    full.reset();
    ASSERT_EQ(dataFiles().size(), 1u);
    const std::string log = home + "/data/" + dataFiles()[0];
    // The order matters: the warning about the data comes before the notice that the trial is
    // complete, and one does not replace the other.
    EXPECT_EQ(boxes(), (std::vector<std::string>{"Data Not Saved: This trial was not saved completely.\nThe log " +
                                                     log +
                                                     " could not be written whole (File too large): it ends where "
                                                     "the writing stopped.",
                                                 "End Of Session: This trial has been completed."}));
    // Exactly the limit: what fitted is kept, and the file is neither removed nor padded.
    EXPECT_EQ(ntest::readFile(log).size(), 300u);
}

TEST_F(LauncherTest, AFailedAvatarLoadTakesTheProgressAndTheWaitCursorDown) {
    useStandInWorlds();
    fs::remove(fs::path(home) / "apps" / "Tarvel" / "avatars");
    fs::create_directories(home + "/apps/Tarvel/avatars/chair");
    // Both start with the value that fails, so the test cannot pass if the step is not reached.
    bool progressGone = false;
    nCursor cursor = nCursor::Wait;
    h->User().When("main", [&](nDialogUser& u) {
        // Looked at while the main dialog is up, which is when a progress window or wait cursor
        // left over would be in the operator's way.
        progressGone = program->getStartupProgress() == nullptr;
        cursor = nGetCursor();
        u.Click(kQuit);
    });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{"ERROR!: Error loading avatar."});
    EXPECT_TRUE(progressGone);
    EXPECT_EQ(cursor, nCursor::Arrow);
}

// A trial limited to one second ends on its 101st tick.  Its stop reaches
// the main loop through the script server's queue, up to a frame later; the
// ticks until then belong to no trial.  Frames of a fifth of a second (as
// on a busy machine) make that wait up to twenty ticks long.
void expectTrialTimeOfOneSecond(const std::string& log) {
    // 101 ticks of a hundredth of a second are 1.01. If the ticks of a slow last frame were
    // counted, the time could reach 1.21.
    EXPECT_NE(log.find("  <Trial_Time>\t1.01\n"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Whole trials in the shipped worlds
// ---------------------------------------------------------------------------

TEST_F(LauncherTest, ARidgeCrossingTrialThatRunsOutIsReportedCompleted) {
    useStagedWorlds();
    h->User()
        .When("main", [&](nDialogUser& u) {
            tcl("set ::tarvel::crossing_seconds 1");
            // The world's observer does not exist yet, so the script tries again every 10 ms until
            // setting the sleep succeeds.
            slowFrames();
            u.Click(kRidgeCrossing);
        })
        .When("main", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{"End Of Session: This trial has been completed."});
    ASSERT_EQ(dataFiles().size(), 1u);
    const std::string log = ntest::readFile(home + "/data/" + dataFiles()[0]);
    expectTrialTimeOfOneSecond(log);
    EXPECT_NE(log.find("\tstart\t-\n"), std::string::npos) << log;
    // The closing tag and its line break are eight characters, so nothing may follow them.
    EXPECT_EQ(log.substr(log.size() - 8), "</data>\n");
}

TEST_F(LauncherTest, ATrialLeftBeforeItsEndHasNoBox) {
    useStagedWorlds();
    // The autopilot leaves after 0.3 seconds, before the trial can run out by itself.
    setenv("ROLLWAY_AUTOPILOT", "0.3", 1);
    h->User()
        .When("main", [](nDialogUser& u) { u.Click(kRidgeCrossing); })
        .When("main", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    EXPECT_TRUE(boxes().empty()) << boxes()[0];
    // Leaving early still keeps the log. Just the notice is missing.
    ASSERT_EQ(dataFiles().size(), 1u);
}

TEST_F(LauncherTest, ARecallAtollProbeEndsWithTheCompassAndIsReportedCompleted) {
    useStagedWorlds();
    std::string compassShown, exists;
    h->User()
        .When("main", [](nDialogUser& u) { u.Click(kRecallAtoll); })
        .When("options", [&](nDialogUser& u) {
            // The probe has a time limit of its own, apart from crossing_seconds.
            tcl("set ::tarvel::probe_seconds 1");
            slowFrames();
            u.Click(kHiddenII);
            u.Click(kTarget2);
            u.Click(kDrive);
        })
        .When("options", [&](nDialogUser& u) {
            // The world's own clean-up ran.
            exists = tcl("list [exists /observer] [exists /usr/local/scene/target] [exists /usr/local/scene/world]");
            u.Click(kBack);
        })
        .When("main", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    EXPECT_EQ(boxes(), std::vector<std::string>{"End Of Session: This trial has been completed."});
    // Observer, target and world are gone by the time the options dialog is back, so the next
    // trial starts from an empty scene.
    EXPECT_EQ(exists, "0 0 0");
    ASSERT_EQ(dataFiles().size(), 1u);
    EXPECT_EQ(dataFiles()[0].rfind("data_memory_probe_2_guest_", 0), 0u);
    const std::string log = ntest::readFile(home + "/data/" + dataFiles()[0]);
    // Both lines are matched as one text, so the target must follow the session index directly.
    EXPECT_NE(log.find("  <SessionIndex>\t1\n  <Target>\t2\n"), std::string::npos) << log;
    expectTrialTimeOfOneSecond(log);
    EXPECT_EQ(log.find("Latency"), std::string::npos) << log;
}

// A trial in the launcher as a process: SIGTERM (a logout, a kill) ends it
// as Esc does, the log closed whole, and then the launcher, its status
// saying so.  A launcher killed during a trial (kill -9, a crash) leaves the
// log unfinished: the next start closes it as interrupted and says so once.
TEST_F(LauncherTest, ASignalEndsATrialAsEscDoesAndAKilledTrialsLogIsClosedAtTheNextStart) {
    useStagedWorlds();
    // The launcher runs as a child here, out of reach of h->User(), so its dialog steps come from
    // script files.
    writeFile("ridge.script", "when main click 1001\n");
    writeFile("quit.script", "when main click 1000\n");
    // Children started and not yet collected. Whatever remains at the end is killed and waited
    // for.
    std::set<pid_t> running;
    auto start = [&](const std::string& tag, const std::string& script) {
        ntest::DefaultEndSignals defaults;
        pid_t pid = -1;
        // exec replaces the shell with the launcher, so pid is the launcher's own and the signals
        // below reach it and not a shell. $0 is the program and $1 the file that takes its output.
        // An autopilot of 600 seconds outlasts the waits below, so it does not end the trial
        // first.
        EXPECT_EQ(ntest::runProcess({"/bin/sh", "-c", "exec \"$0\" >\"$1\" 2>&1", TARVEL_PROGRAM, home + "/out-" + tag},
                                    {{"HX_HOME", home},
                                     {"HX_DIALOG", "headless"},
                                     {"HX_DIALOG_SCRIPT", home + "/" + script},
                                     {"HX_DIALOG_TRANSCRIPT", home + "/t-" + tag},
                                     {"ROLLWAY_AUTOPILOT", "600"}},
                                    "", &pid),
                  0);
        if (pid > 0) running.insert(pid);
        return pid;
    };
    auto finish = [&](pid_t pid) {
        const int status = ntest::waitForExit(pid, ntest::ceilingMs(180));
        // -1 means the child was not collected in time, so its pid stays in running.
        if (status != -1) running.erase(pid);
        return status;
    };
    // The trial's log, once the world samples (twice a second).
    auto sampling = [&] {
        // Gives the name of a log that already holds a sample, or an empty string. Waiting for a
        // sample makes sure the signal lands in a running trial and not in the loading before it.
        for (const std::string& f : dataFiles())
            if (ntest::readFile(home + "/data/" + f).find("<Sample>") != std::string::npos) return f;
        return std::string();
    };
    struct Case {
        int sig;
        const char* tag;
    };
    std::string killedLog;
    // SIGKILL comes last because each round clears the data folder, and the unfinished log has to
    // be there for the start after the loop.
    for (const Case& c : {Case{SIGTERM, "term"}, Case{SIGKILL, "killed"}}) {
        SCOPED_TRACE(c.tag);
        std::error_code ec;
        fs::remove_all(fs::path(home) / "data", ec);
        const pid_t pid = start(c.tag, "ridge.script");
        ASSERT_TRUE(ntest::waitUntil([&] { return !sampling().empty(); }, ntest::ceiling(120)))
            << ntest::readFile(home + "/out-" + c.tag);
        const std::string log = sampling();
        ASSERT_EQ(kill(pid, c.sig), 0);
        const int status = finish(pid);
        const std::string text = ntest::readFile(home + "/data/" + log);
        if (c.sig == SIGKILL) {
            // SIGKILL cannot be handled, so the child ends by the signal itself and its log lacks
            // the closing tag.
            ASSERT_TRUE(status != -1 && WIFSIGNALED(status)) << status;
            EXPECT_EQ(text.find("</data>"), std::string::npos) << text;
            killedLog = log;
            continue;
        }
        ASSERT_TRUE(status != -1 && WIFEXITED(status)) << status << "\n" << ntest::readFile(home + "/out-" + c.tag);
        // The launcher exits by itself and reports the signal the way a shell does: 128 + 15 = 143
        // for SIGTERM.
        EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig);
        EXPECT_NE(text.find("  <User_Logout>\n  <Distance_Traveled>\t"), std::string::npos) << text;
        EXPECT_EQ(text.substr(text.size() - 8), "</data>\n") << text;
        EXPECT_NE(ntest::readFile(home + "/out-" + c.tag).find("-- rwAvatar: SIGTERM: the session ends\n"),
                  std::string::npos);
        // A session ended by a signal has nobody to answer a box, so the transcript must not show
        // one.
        EXPECT_EQ(ntest::readFile(home + "/t-" + c.tag).find("box"), std::string::npos)
            << ntest::readFile(home + "/t-" + c.tag);
    }

    // Same home as the killed run, so this start finds the unfinished log. The script merely
    // quits, so no new trial adds a log.
    const int status = finish(start("next", "quit.script"));
    ASSERT_TRUE(status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    const std::string t = ntest::readFile(home + "/t-next");
    EXPECT_NE(t.find("box \"Session Log Interrupted\" [warning] ok: A session log was left unfinished (its program "
                     "crashed or was killed, the power failed, or its disk was full).  It is closed now, marked as "
                     "interrupted, and is encrypted and sent like any finished log:\n" +
                     home + "/data/" + killedLog + " -> ok"),
              std::string::npos)
        << t;
    const std::string closed = ntest::readFile(home + "/data/" + killedLog);
    EXPECT_NE(closed.find("\n  <interrupted>closed at the next start, "), std::string::npos) << closed;
    // "</interrupted>", a line break, "</data>" and another make 23 characters: the mark is the
    // last entry before the log closes.
    EXPECT_EQ(closed.substr(closed.size() - 23), "</interrupted>\n</data>\n") << closed;
    for (pid_t pid : running) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

TEST_F(LauncherTest, InTheVisibleModeTheChairFacesTheFlagAndDrivenStraightEndsOnTheTarget) {
    // Straight ahead at 8 ft/s: the pole stops the chair on the target, and
    // three still seconds end the trial (or the autopilot does after 20 s).
    useStagedWorlds();
    setenv("ROLLWAY_AUTOPILOT", "20 8 0", 1);
    const int targets[] = {kTarget1, kTarget2, kTarget3, kTarget4};
    std::vector<std::string> flags, logs;
    h->User().When("main", [](nDialogUser& u) { u.Click(kRecallAtoll); });
    for (int id : targets) {
        // id is captured by value because the loop variable is gone when the step runs. The other
        // captures are locals that outlive run().
        h->User().When("options", [&, id](nDialogUser& u) {
            // Where the flag stands, read while the world runs.
            tcl("proc ::flagAt {} {if {[exists /usr/local/scene/world/pole]} "
                "{set ::flag [/usr/local/scene/world/pole.gett]} else {after 20 ::flagAt}}");
            // Emptied first, so a place left from the previous target cannot pass for this one.
            // The script then looks every 20 ms until the pole exists.
            tcl("set ::flag {}; after 20 ::flagAt");
            u.Click(kVisible);
            u.Click(id);
            u.Click(kDrive);
        });
        h->User().When("options", [&](nDialogUser&) {
            flags.push_back(tcl("set ::flag"));
            // The folder holds one log, since it is renamed after each trial, so back() is this
            // trial's. The new name uses the count after this push: data1 to data4.
            logs.push_back(ntest::readFile(home + "/data/" + dataFiles().back()));
            fs::rename(fs::path(home) / "data", fs::path(home) / ("data" + std::to_string(logs.size())));
        });
    }
    h->User()
        .When("options", [](nDialogUser& u) { u.Click(kBack); })
        .When("main", [](nDialogUser& u) { u.Click(kQuit); });
    EXPECT_EQ(run(), 0);
    ASSERT_EQ(logs.size(), std::size(targets));
    // One notice for each target, so no trial was left early and none reported lost data.
    EXPECT_EQ(boxes(), std::vector<std::string>(std::size(targets), "End Of Session: This trial has been completed."));
    for (size_t i = 0; i < logs.size(); ++i) {
        const std::string& log = logs[i];
        EXPECT_NE(log.find("  <Target_Aquired>\n"), std::string::npos) << "target " << i + 1 << "\n" << log;
        // The heading of the first sample (the chair drives straight) is the
        // bearing of the flag from the start: 0 north (-z), 90 east.
        double fx = 0, fy = 0, fz = 0;
        // If the pole was not found the text is empty and no number is read, so the check stops
        // here instead of comparing with 0 0 0.
        ASSERT_EQ(sscanf(flags[i].c_str(), "%lf %lf %lf", &fx, &fy, &fz), 3) << flags[i];
        // The log's headings run clockwise from north, the opposite way to flagHeading(). A flag
        // at x -14, z -14 gives atan2(-14, 14) = -45, and adding 360 before the remainder makes it
        // 315. Without that, western flags would come out negative.
        const double bearing = std::fmod(std::atan2(fx, -fz) * 180.0 / M_PI + 360.0, 360.0);
        const size_t at = log.find("  <Sample>\t");
        ASSERT_NE(at, std::string::npos) << log;
        double t = 0, vel = 0, x = 0, z = 0, heading = -1;
        // The columns are time, speed, x, z and heading. The heading starts at -1, outside the
        // range of a bearing, and all five must be read.
        ASSERT_EQ(sscanf(log.c_str() + at, " <Sample>\t%lf\t%lf\t%lf\t%lf\t%lf", &t, &vel, &x, &z, &heading), 5);
        // Half a degree leaves room for rounding, while a chair turned toward another quadrant
        // would be far outside it.
        EXPECT_NEAR(heading, bearing, 0.5) << "target " << i + 1;
    }
}

}  // namespace
