// The Pitchvane lesson run by the engine shell, headless: a trial plots
// its points, and a saved graph lands in the graphs folder.

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "test/ntestsupport.h"

namespace {

namespace fs = std::filesystem;

TEST(PitchvaneDemo, ATrialPlotsAndTheGraphIsSaved) {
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
    EXPECT_EQ(text.find("WARN"), std::string::npos) << text;
    std::string bmp = ntest::readFile(graphs.file("trial_1.bmp"));
    EXPECT_EQ(bmp.substr(0, 2), "BM");
    EXPECT_FALSE(fs::exists(graphs.file("graph_1.bmp")));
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
    EXPECT_EQ(ntest::readFile(graphs.file("graph_2.bmp")).substr(0, 2), "BM") << text;
}

}  // namespace
