// The Pitchvane lesson run by the engine shell, headless: a trial plots
// its points, a save is refused out loud (nothing is drawn without a
// display), and the options are taken as given or refused.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "test/ntestsupport.h"

namespace {

namespace fs = std::filesystem;

TEST(PitchvaneDemo, ATrialPlotsAndAHeadlessSaveIsRefused) {
    ntest::TempDir graphs("pvdemo");
    std::string out = graphs.file("run.log");
    std::string text;
    ASSERT_EQ(ntest::runShell("apps/pitchvane/go.tcl",
                              "-frames 200 -trial 5 -speed 30 -save trial_1@150 -graphs '" + graphs.slash() + "'", out,
                              &text),
              0)
        << text;
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, std::regex("pitchvane: (\\d+) frames, plot (\\d+), (\\d+) points in plot 0")))
        << text;
    EXPECT_EQ(m[1], "200");
    EXPECT_EQ(m[2], "0") << "the trial still runs";
    EXPECT_GT(std::stoi(m[3]), 100) << text;
    EXPECT_NE(text.find("pvApp::start()"), std::string::npos);
    // The null graphics server draws nothing: no blank picture, a clear line.
    EXPECT_NE(text.find("WARN pvrenderhandler/"), std::string::npos) << text;
    EXPECT_NE(text.find("graph \"trial_1\" not saved: nothing is drawn without a display"), std::string::npos)
        << text;
    EXPECT_FALSE(fs::exists(graphs.file("trial_1.bmp")));
}

// The panel's Save Graph names a graph after the first number not yet
// taken in the graphs folder: graphs saved in an earlier lesson stay.
TEST(PitchvaneDemo, SaveGraphKeepsTheGraphsOfEarlierLessons) {
    ntest::TempDir graphs("pvdemo");
    ntest::writeFile(graphs.file("graph_1.bmp"), "an earlier lesson's graph");
    std::string script = graphs.file("lesson.tcl");
    std::string out = graphs.file("run.log");
    // The button's procedure, as a click on Save Graph runs it, once the
    // loop runs.
    ntest::writeFile(script, std::string("set argv {-frames 10 -graphs ") + graphs.slash() +
                                 "}\nafter idle pv::save\nsource " + getenv("HX_HOME") +
                                 "/apps/pitchvane/go.tcl\n");
    std::string text;
    ASSERT_EQ(ntest::runShell(script, "", out, &text), 0) << text;
    EXPECT_EQ(ntest::readFile(graphs.file("graph_1.bmp")).substr(0, 40), "an earlier lesson's graph");
    // Headless, the save is refused; its name is the next one free.
    EXPECT_NE(text.find("graph \"graph_2\" not saved"), std::string::npos) << text;
}

// -speed, -freq and -distance: the lesson runs with the values given, also
// beyond the panel's slider ranges and between its whole numbers, up to the
// ends of the lesson's ranges; anything beyond them, or no setting at all,
// is refused before the lesson starts.
TEST(PitchvaneDemo, TheSettingsAreTakenAsGivenOrRefusedOutLoud) {
    ntest::TempDir dir("pvdemo");
    // The lesson's own values, read as the shell ends.
    std::string script = dir.file("settings.tcl");
    ntest::writeExitProbe(script, "apps/pitchvane/go.tcl",
                          "if {$code == 0} {\n"
                          "    lassign [/usr/share/scene/camera.gett] x y z\n"
                          "    puts [format {settings %.2f %.2f %.2f} [/app.getvehiclespeed] [/app.getfrequency] $z]\n"
                          "}");
    struct Case {
        const char* name;
        const char* options;
        int status;
        const char* settings;  // speed, note, distance; or the refusal
    };
    const Case cases[] = {
        {"the defaults", "", 0, "settings 20.00 440.00 4.00"},
        {"beyond the sliders", "-speed 150 -freq 700 -distance 80", 0, "settings 150.00 700.00 80.00"},
        {"below the sliders", "-speed 0 -freq 100 -distance 0", 0, "settings 0.00 100.00 0.00"},
        {"between whole numbers", "-speed 20.5 -freq 440.5 -distance 4.5", 0, "settings 20.50 440.50 4.50"},
        {"as fast as the lesson goes", "-speed 323 -freq 20000 -distance 500", 0, "settings 323.00 20000.00 500.00"},
        {"the other way", "-speed -50", 0, "settings -50.00 440.00 4.00"},
        {"faster than sound", "-speed 340", 2,
         "pitchvane: -speed 340 refused: it must be a number from -323 to 323 (m/s, at most 95% of the speed of "
         "sound)"},
        {"a word", "-speed fast", 2, "pitchvane: -speed fast refused: it must be a number from -323 to 323"},
        {"not a number", "-freq NaN", 2, "pitchvane: -freq NaN refused: it must be a number from 20 to 20000"},
        {"endless", "-speed Inf", 2, "pitchvane: -speed Inf refused: it must be a number from -323 to 323"},
        {"no note", "-freq 0", 2, "pitchvane: -freq 0 refused: it must be a number from 20 to 20000 (Hz, what people "
                                  "hear)"},
        {"behind the road", "-distance -1", 2, "pitchvane: -distance -1 refused: it must be a number from 0 to 500"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        EXPECT_EQ(ntest::runShell(script, std::string("-frames 3 ") + c.options, dir.file("run.log"), &text),
                  c.status)
            << text;
        EXPECT_NE(text.find(c.settings), std::string::npos) << text;
    }
}

// The panel's sliders change the lesson while the learner drags them (from
// the press on the slider to its release), and only then: a slider that is
// merely drawn, or set by the script, leaves the lesson's value alone.
TEST(PitchvaneDemo, OnlyTheLearnersDragOfASliderChangesTheLesson) {
    ntest::TempDir dir("pvdemo");
    std::string script = dir.file("drag.tcl");
    // The speed slider's callback lines as the slider runs them (its
    // callback prefix, the value, pressed, released).
    ntest::writeExitProbe(script, "apps/pitchvane/go.tcl",
                          "foreach {v pressed released} {30 false false  55 true false  60 false false  61 false true"
                          "                              70 false false} {\n"
                          "    pv::slid speed pv::speed $v $pressed $released\n"
                          "    lappend seen [expr {int([/app.getvehiclespeed])}]\n"
                          "}\n"
                          "puts \"speeds $seen\"");
    std::string text;
    ASSERT_EQ(ntest::runShell(script, "-frames 3 -speed 20.5", dir.file("run.log"), &text), 0) << text;
    EXPECT_NE(text.find("speeds 20 55 60 61 61"), std::string::npos) << text;
}

}  // namespace
