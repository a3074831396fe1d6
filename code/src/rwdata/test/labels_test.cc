// The info window's labels: set when their text changes, all of them again
// for a new info window or a new session, skipped when absent.

#include "rwdatatest.h"

using namespace rwtest;

namespace {

// A label as the GUI makes them, as far as the data server can tell: an
// object with "settext".
class TestLabel : public nRoot {
public:
    std::vector<std::string> texts;
};
void settext(void* o, nCmd* cmd) { n_self<TestLabel>(o)->texts.push_back(cmd->In()->GetS()); }
bool labelInit(nClass* cl, nKernelServer* ks) {
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_settext_s", N_FOURCC('S', 'T', 'X', 'T'), settext);
    cl->EndCmds();
    return true;
}
void* labelNew() { return n_new_object<TestLabel>(); }

const char* const kNames[] = {"world", "user", "time", "speed", "level", "score", "landmarks"};

class LabelsTest : public RwDataTest {
protected:
    void SetUp() override {
        RwDataTest::SetUp();
        kernel->AddModule("testlabel", labelInit, nullptr, labelNew);
        fs::create_directories(home.path / "worlds");
        writeFile(home.path / "worlds" / "landmarks", "yard=gate|fountain|shed\n");
        makeWindow();
    }
    void makeWindow() {
        for (const char* n : kNames) {
            std::string path = std::string("/usr/share/gui/infowindow/lbl_") + n + "/lbl_data/widget";
            kernel->New("testlabel", path.c_str(), "nroot");
        }
    }
    TestLabel* label(const char* name) {
        std::string path = std::string("/usr/share/gui/infowindow/lbl_") + name + "/lbl_data/widget";
        return static_cast<TestLabel*>(kernel->Lookup(path.c_str()));
    }
    // The texts each label got since the last look, "name=text" joined by ";".
    std::string changes() {
        std::string out;
        for (const char* n : kNames) {
            TestLabel* l = label(n);
            if (!l) continue;
            for (const std::string& t : l->texts) out += std::string(out.empty() ? "" : ";") + n + "=" + t;
            l->texts.clear();
        }
        return out;
    }
};

TEST_F(LabelsTest, LabelsChangeOnlyWithTheirValues) {
    rwDataServer* s = make();
    s->setUser("anna");
    s->setWorld("yard");
    EXPECT_EQ(changes(), "world=yard;user=anna");
    rwLandmarkInformation* info = rwLandmarkInformation::getInstance(kernel, "anna");
    info->setCurrentWorld("yard");
    s->startLog();

    s->renderLabels();
    EXPECT_EQ(changes(),
              "world=yard;user=anna;time=00:00:00 / 00:00:00;speed=0.0  MPH;level=1;score=0 / 200;landmarks=0 / 3");
    s->renderLabels();
    EXPECT_EQ(changes(), "");

    drive(s, 1, 5.0f);
    s->renderLabels();
    EXPECT_EQ(changes(), "speed=3.4  MPH");
    clock.advance(3725000);
    info->setFound("gate");
    s->renderLabels();
    EXPECT_EQ(changes(), "time=01:02:05 / 01:02:05;landmarks=1 / 3");
    s->renderLabels();
    EXPECT_EQ(changes(), "");
}

TEST_F(LabelsTest, ANewInfoWindowOrSessionGetsEveryLabel) {
    rwDataServer* s = make();
    s->setUser("ben");
    s->setWorld("yard");
    rwLandmarkInformation::getInstance(kernel, "ben")->setCurrentWorld("yard");
    s->renderLabels();
    changes();

    // The world's scripts make a new window: its labels are blank until set.
    {
        nDeferReleaseScope keep(kernel);  // the old widgets' memory is not reused yet
        run("delete /usr/share/gui/infowindow");
        makeWindow();
    }
    kernel->CollectGarbage();
    s->renderLabels();
    EXPECT_EQ(changes(),
              "world=yard;user=ben;time=00:00:00 / 00:00:00;speed=0.0  MPH;level=1;score=0 / 200;landmarks=0 / 3");
    s->renderLabels();
    EXPECT_EQ(changes(), "");

    // A new session sets them all again (also for "guest").
    s->setUser("guest");
    changes();
    s->startLog();
    s->renderLabels();
    EXPECT_EQ(changes(),
              "world=yard;user=guest;time=00:00:00 / 00:00:00;speed=0.0  MPH;level=1;score=0 / 200;landmarks=0 / 3");
}

TEST_F(LabelsTest, MissingWidgetsAndMissingLandmarkRecordsAreSkipped) {
    rwDataServer* s = make();
    run("delete /usr/share/gui/infowindow/lbl_speed");
    LogCapture log;
    s->renderLabels();  // no landmark records: no abort, nothing found
    s->renderLabels();
    EXPECT_EQ(changes(), "world=;user=;time=00:00:00 / 00:00:00;level=1;score=0 / 200;landmarks=0 / 0");
    std::string text = log.text();
    EXPECT_EQ(text.find("no landmark records"), text.rfind("no landmark records"));  // said once
    EXPECT_NE(text.find("no landmark records"), std::string::npos);

    run("delete /usr/share/gui/infowindow");
    s->renderLabels();
    s->setWorld("park");
    EXPECT_EQ(s->getWorld(), "park");
}

TEST_F(LabelsTest, TheScoreLabelAtTheTopLevelShowsTheScoreAlone) {
    fs::create_directories(dataDir());
    writeFile(profileFile("cara"),
              "Time_Total=\t3600\nTime_Until_Perftest=\t0\nSkill_Level=\t5\nLevel_Goal=\t0\nLevel_Difficulty=\t20\n"
              "Driving_Credit=\t250\nCrash_Penalty=\t0\nTotal_Dist_Traveled=\t0\nTotal_Num_Crashes=\t0\n"
              "Highest_Skill_Level=\t5\n");
    rwDataServer* s = make();
    s->setUser("cara");
    s->loadProfile();
    s->startLog();
    drive(s, 1, 0.0f);
    changes();
    s->renderLabels();
    EXPECT_EQ(changes(), "world=;user=cara;time=00:00:00 / 01:00:00;speed=0.0  MPH;level=5;score=250;landmarks=0 / 0");
}

}  // namespace
