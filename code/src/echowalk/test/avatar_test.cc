// The application, the avatars and the trials: roles, walking and turning,
// footsteps, the student's trials and their log, the teacher's trial
// control, and the lines the avatars send each other.

#include <cmath>
#include <random>

#include "audio/nsoundnode.h"
#include "ewtest.h"
#include "hxgui/hxwlabel.h"
#include "hxcore/hxtracker.h"
#include "isdtest.h"
#include "tracker/nisd.h"

using namespace ewtest;

namespace {

class AvatarTest : public EwTest {
protected:
    void SetUp() override {
        EwTest::SetUp();
        echowalkObjects(true);
        data = make<RecData>("recdata", "/sys/servers/data");
        data->setUser("anna");
        t = 0.0;
    }
    void TearDown() override {
        EwTest::TearDown();
        nIsd::SetLibraryPath("");
    }
    // The avatars of the role, made and through their first frame.
    void start(const char* role) {
        run(std::string("/sys/ew/app.initavatars ") + role);
        next();
        next();
    }
    // The next frame, 20 ms on.
    void next(double dt = 0.02) { frameAt(t += dt); }
    ewAvStudent* student() { return static_cast<ewAvStudent*>(kernel->Lookup("/sys/ew/avstudent")); }
    ewAvTeacher* teacher() { return static_cast<ewAvTeacher*>(kernel->Lookup("/sys/ew/avteacher")); }
    n3DNode* node(const std::string& p) { return static_cast<n3DNode*>(kernel->Lookup(p.c_str())); }
    n3DNode* feet() { return node("/usr/share/scene/avatar/feet"); }
    uint32_t starts(const std::string& p) {
        auto* s = static_cast<nSoundNode*>(kernel->Lookup(p.c_str()));
        return s ? s->Sample(0).startCount : 0;
    }
    // The placed sound objects.
    std::vector<ewSndObj*> placed() {
        std::vector<ewSndObj*> out;
        nRoot* p = kernel->Lookup("/usr/local/scene/sndobj");
        for (nRoot* c = p ? p->GetHead() : nullptr; c; c = c->GetSucc()) out.push_back(static_cast<ewSndObj*>(c));
        return out;
    }

    // The hub lost in the role's session: a notice on screen.
    void hubLostIsSaid(const char* role) {
        start(role);
        app->partnerJoined();
        next();
        app->partnerLeft();
        app->hubLost();
        next();
        EXPECT_EQ(kernel->Lookup("/usr/share/scene/partner/feet"), nullptr);
        ewAvatar* a = std::string(role) == "teacher" ? static_cast<ewAvatar*>(teacher()) : student();
        ASSERT_EQ(a->getNotices().size(), 1u);
        EXPECT_NE(a->getNotices()[0].find("The connection to the Echowalk hub was lost"), std::string::npos);
        hxWidget* w = gui->getWidget("ew_notice_hub");
        ASSERT_TRUE(w && w->IsA("hxwlabel"));
        EXPECT_EQ(static_cast<hxwLabel*>(w)->getText(), a->getNotices()[0]);
        EXPECT_TRUE(w->getVisibleFlag());
        // It stays.
        for (int i = 0; i < 10; ++i) next();
        EXPECT_TRUE(w->getVisibleFlag());
    }

    RecData* data = nullptr;
    double t = 0.0;
};

TEST_F(AvatarTest, OnlyTheFirstRoleCountsAndAvatarsComeAtTheNextFrame) {
    run("/sys/ew/app.initavatars student");
    run("/sys/ew/app.initavatars teacher");
    EXPECT_EQ(student(), nullptr) << "not before the frame";
    next();
    ASSERT_NE(student(), nullptr);
    EXPECT_EQ(teacher(), nullptr);
    EXPECT_EQ(app->getRole(), ewApp::RoleStudent);
    EXPECT_FALSE(student()->isLocal());
    EXPECT_NE(kernel->Lookup("/usr/share/scene/avatar/feet/left/snd"), nullptr) << "student_avatar.tcl ran on the feet";
    EXPECT_EQ(gfx->GetTitle(), "Echowalk:  Student");
}

// The hub pairs both sides at once: the teacher may start a trial before
// the student's next frame has made the student.  That frame makes the
// student before it runs the teacher's command.
TEST_F(AvatarTest, APartnersCommandInTheFrameThatMakesTheAvatarFindsIt) {
    run("/sys/ew/app.initavatars student");
    link->fromPartner.push_back("/sys/ew/avstudent.setevalmode 1");
    next();
    ASSERT_NE(student(), nullptr);
    EXPECT_EQ(student()->getEvalMode(), 1);
}

TEST_F(AvatarTest, LocalRoleMakesBothAvatarsInLocalMode) {
    start("local");
    ASSERT_NE(student(), nullptr);
    ASSERT_NE(teacher(), nullptr);
    EXPECT_TRUE(student()->isLocal());
    EXPECT_TRUE(teacher()->isLocal());
    EXPECT_EQ(feet()->GetT(), vector3(0.0f, 0.0f, 0.0f)) << "the teacher leaves the student's feet where they are";
}

TEST_F(AvatarTest, WalkingSpeedRisesAndIsHeldWhileMovingFootstepsEvery18Feet) {
    start("student");
    calls();
    app->startWalking(true);
    std::vector<float> speeds;
    for (int i = 0; i < 10; ++i) {
        next(0.01);
        speeds.push_back(student()->getCurrentSpeed());
    }
    const float expected[] = {2.0f, 3.0f, 3.5f, 3.75f, 3.875f, 3.9375f, 3.9375f, 3.9375f, 3.9375f, 3.9375f};
    for (int i = 0; i < 10; ++i) EXPECT_FLOAT_EQ(speeds[i], expected[i]) << "frame " << i;

    // Two seconds more: about 7.9 feet, four footsteps after the first.
    for (int i = 0; i < 100; ++i) next(0.02);
    EXPECT_NEAR(feet()->GetT().z, -8.2f, 0.1f);
    EXPECT_NEAR(feet()->GetT().x, 0.0f, 1e-4);
    EXPECT_EQ(node("/usr/share/scene/avatar/head")->GetT().z, feet()->GetT().z);
    EXPECT_EQ(link->with("/sys/ew/avteacher.step"),
              (std::vector<std::string>{"/sys/ew/avteacher.step 1", "/sys/ew/avteacher.step 2",
                                        "/sys/ew/avteacher.step 1", "/sys/ew/avteacher.step 2",
                                        "/sys/ew/avteacher.step 1"}));
    EXPECT_EQ(calls(), "student_left student_right student_left student_right student_left");
    EXPECT_EQ(starts("/usr/share/scene/avatar/feet/left/snd"), 3u);
    EXPECT_EQ(starts("/usr/share/scene/avatar/feet/right/snd"), 2u);

    // Stopping finishes the step, then the speed falls off.
    app->stopWalking();
    for (int i = 0; i < 50 && student()->isMoving(); ++i) next(0.02);
    EXPECT_FALSE(student()->isMoving());
    EXPECT_EQ(link->lines.back(), "/sys/ew/avteacher.step 0");
    EXPECT_EQ(calls(), "student_stop");
    float z = feet()->GetT().z;
    for (int i = 0; i < 20; ++i) next(0.02);
    EXPECT_LT(student()->getCurrentSpeed(), 0.2f);
    EXPECT_LT(std::fabs(feet()->GetT().z - z), 0.5f);

    // Backward.
    app->startWalking(false);
    for (int i = 0; i < 25; ++i) next(0.02);
    EXPECT_GT(feet()->GetT().z, z);
}

TEST_F(AvatarTest, TurningWrapsAndDisabledWalkingIgnoresTheKeys) {
    start("student");
    app->setTurnRate(120.0f);
    for (int i = 0; i < 50; ++i) next(0.02);
    EXPECT_NEAR(student()->getYaw(), 120.0f, 0.5f);
    EXPECT_NEAR(feet()->GetR().y, student()->getYaw(), 1e-4);
    EXPECT_NEAR(node("/usr/share/scene/avatar/head")->GetR().y, student()->getYaw(), 1e-4);
    for (int i = 0; i < 50; ++i) next(0.02);
    EXPECT_NEAR(student()->getYaw(), -120.0f, 0.5f) << "240 is -120";
    app->setTurnRate(0.0f);
    next();

    // Walking forward at yaw -120 (turned right by 120): x grows.
    student()->setWalkEnabled(false);
    app->startWalking(true);
    next();
    EXPECT_FALSE(student()->isWalking());
    student()->setWalkEnabled(true);
    app->startWalking(true);
    for (int i = 0; i < 50; ++i) next(0.02);
    vector3 p = feet()->GetT();
    EXPECT_GT(p.x, 2.0f);
    EXPECT_NEAR(p.z / p.x, std::tan(30.0f / 57.29578f), 0.02f) << "along the feet's heading";
}

TEST_F(AvatarTest, WithAHeadTrackerTheTrackerTurnsAndTheKeysDoNot) {
    IsdTestDevice* dev = isdTestDevice(HX_ISDTEST_LIBRARY);
    ASSERT_NE(dev, nullptr);
    isdTestReset(dev);
    dev->present = 1;
    dev->yaw = 30.0f;
    dev->pitch = -10.0f;
    nIsd::SetLibraryPath(HX_ISDTEST_LIBRARY);
    auto* tracker = make<hxTracker>("hxtracker", "/sys/servers/tracker");
    ASSERT_TRUE(tracker->IsAvailable());
    start("student");
    app->setTurnRate(120.0f);
    tick();
    next();
    next();
    vector3 a = tracker->GetAngles();
    EXPECT_NEAR(student()->getYaw(), a.y, 1e-4) << "the tracker's heading, not the keys'";
    EXPECT_EQ(student()->getTurnRate(), 0.0f);
    EXPECT_NEAR(node("/usr/share/scene/avatar/head")->GetR().x, -a.x, 1e-4);
}

TEST_F(AvatarTest, PreTrialTargetsStraightAheadThenLeftThenRightAtTenFeet) {
    start("local");
    struct Case {
        int mode;
        float x, z;
    };
    const Case cases[] = {{-1, 0.0f, -10.0f}, {-2, -5.0f, -8.660254f}, {-3, 5.0f, -8.660254f}, {-4, 0.0f, -10.0f}};
    std::string previous;
    for (const Case& c : cases) {
        link->lines.clear();
        teacher()->setEvalMode(c.mode);
        EXPECT_TRUE(placed().empty()) << "a new trial starts from an empty world";
        next();
        ASSERT_EQ(placed().size(), 1u) << c.mode;
        ewSndObj* obj = placed()[0];
        EXPECT_EQ(obj->getObjectTypeName(), "Cricket");
        EXPECT_NEAR(obj->GetT().x, c.x, 1e-4) << c.mode;
        EXPECT_NEAR(obj->GetT().y, 2.0f, 1e-6);
        EXPECT_NEAR(obj->GetT().z, c.z, 1e-4) << c.mode;
        EXPECT_TRUE(obj->GetActive());
        EXPECT_TRUE(obj->isRequestedPlaying());
        std::string path = obj->GetFullName();
        std::vector<std::string> expected = {
            "/sys/ew/avstudent.setevalmode " + std::to_string(c.mode),
            "sendLoadSndObj Cricket " + path,
            "sendSetSndObjPlaying " + path + " true",
            "/sys/ew/avstudent.settarget \"" + path + "\"",
        };
        if (!previous.empty()) expected.insert(expected.begin(), "sendDeleteSndObj " + previous);
        EXPECT_EQ(link->lines, expected);
        previous = path;
        EXPECT_EQ(student()->getTargetPath(), path) << "the local student hears the teacher's target";
        EXPECT_EQ(student()->getEvalMode(), c.mode);
        EXPECT_TRUE(student()->getWalkEnabled()) << "pre-trials walk freely";
    }
}

TEST_F(AvatarTest, EvaluationTargetsAtFortyFeetInADrawnDirection) {
    start("local");
    run("/sys/ew/avteacher.setseed 7");
    teacher()->setEvalMode(1);
    next();
    ASSERT_EQ(placed().size(), 1u);
    std::mt19937 rng(7);
    int draw = std::uniform_int_distribution<int>(0, 32767)(rng);
    float a = (float)draw * 6.28f / 32767.0f;
    vector3 p = placed()[0]->GetT();
    EXPECT_NEAR(p.x, std::sin(a) * 40.0f, 1e-3);
    EXPECT_NEAR(p.z, -std::cos(a) * 40.0f, 1e-3);
    EXPECT_FALSE(student()->getWalkEnabled()) << "the student waits for the teacher";
    // Every draw lies in 0..32767 whatever the platform's rand() does.
    for (int i = 0; i < 2000; ++i) {
        int d = teacher()->drawAngleStep();
        ASSERT_GE(d, 0);
        ASSERT_LE(d, 32767);
    }
}

TEST_F(AvatarTest, ReachingTheTargetEndsTheTrialWithTheRewardATimeoutWithout) {
    start("local");
    teacher()->setEvalMode(1);
    next();
    ewSndObj* target = placed()[0];
    vector3 tp = target->GetT();
    link->lines.clear();
    calls();
    // Released: the alignment is recorded, the timer runs.
    teacher()->continueTrial();
    EXPECT_EQ(link->lines, (std::vector<std::string>{"/sys/ew/avstudent.setwalkenabled true",
                                                     "/sys/ew/avstudent.starttrialtimer"}));
    EXPECT_TRUE(student()->getWalkEnabled());
    EXPECT_TRUE(student()->isTrialTimerRunning());

    // A footstep 4.9 feet from the target (3-D: the target is 2 ft up).
    float dz = std::sqrt(4.9f * 4.9f - 4.0f);
    vector3 dir = vector3(tp.x, 0.0f, tp.z).normalized();
    vector3 f = dir * (vector3(tp.x, 0.0f, tp.z).len() - dz);
    feet()->Txyz(f.x, 0.0f, f.z);
    link->lines.clear();
    student()->footstep();
    EXPECT_EQ(calls(), "playRewardSound student_left");
    ASSERT_GE(link->lines.size(), 1u);
    const std::string& found = link->lines[0];
    EXPECT_EQ(found.rfind("/sys/ew/avteacher.foundtarget  \"Time:  ", 0), 0u) << found;
    EXPECT_NE(found.find("\tLocalization Accuracy:  "), std::string::npos);
    EXPECT_EQ(found.back(), '"');
    EXPECT_FALSE(student()->isTrialTimerRunning());
    EXPECT_EQ(student()->getTargetPath(), "");
    EXPECT_TRUE(placed().empty()) << "the teacher cleared the world";
    EXPECT_TRUE(teacher()->isTrialDone());

    // The next trial: a timeout, no reward.
    teacher()->continueTrial();
    EXPECT_EQ(teacher()->getEvalMode(), 2);
    next();
    teacher()->continueTrial();
    link->lines.clear();
    calls();
    for (int i = 0; i < 29; ++i) next(2.0);
    EXPECT_TRUE(link->with("/sys/ew/avteacher.foundtarget").empty()) << "not before 60 seconds";
    for (int i = 0; i < 5; ++i) next(2.0);
    EXPECT_EQ(calls(), "");
    ASSERT_FALSE(link->with("/sys/ew/avteacher.foundtarget").empty());
    EXPECT_NE(link->with("/sys/ew/avteacher.foundtarget")[0].find("\"Time:  (timeout)  "), std::string::npos);
    EXPECT_EQ(link->with("/sys/ew/avteacher.foundtarget").size(), 1u);
}

// The student's copy of the partner's target is made where nothing is
// (switched off at the origin) and placed when its first pose comes; a
// footstep there before then finds nothing.  A student who starts next to
// the origin "found" the target at once on a slow link.
TEST_F(AvatarTest, ATargetNotYetPlacedIsNotReached) {
    start("local");
    teacher()->setEvalMode(1);
    next();
    ewSndObj* target = placed()[0];
    teacher()->continueTrial();
    // As the copy stands before its first pose.
    target->SetActive(false);
    const vector3 tp = target->GetT();
    feet()->Txyz(tp.x, 0.0f, tp.z);
    link->lines.clear();
    student()->footstep();
    EXPECT_TRUE(link->with("/sys/ew/avteacher.foundtarget").empty());
    EXPECT_TRUE(student()->isTrialTimerRunning());
    // Placed: the next footstep there finds it.
    target->SetActive(true);
    student()->footstep();
    EXPECT_EQ(link->with("/sys/ew/avteacher.foundtarget").size(), 1u);
}

TEST_F(AvatarTest, AfterTheSixthTrialTheEvaluationEndsAndOnlyThenIsTheLogUploaded) {
    start("local");
    // Pre-trials write no log and send nothing.
    teacher()->setEvalMode(-1);
    next();
    teacher()->continueTrial();
    student()->endTrial(3.0f);
    teacher()->continueTrial();
    EXPECT_EQ(teacher()->getEvalMode(), -2);
    teacher()->setEvalMode(0);
    EXPECT_EQ(data->uploads, 0);
    EXPECT_FALSE(std::filesystem::exists(own.file("data")));

    teacher()->toggleEvalMode();
    EXPECT_EQ(teacher()->getEvalMode(), 1);
    for (int trial = 1; trial <= 6; ++trial) {
        next();
        teacher()->continueTrial();
        student()->endTrial(2.0f);
        EXPECT_TRUE(teacher()->isTrialDone());
        teacher()->continueTrial();
    }
    EXPECT_EQ(teacher()->getEvalMode(), 0);
    EXPECT_EQ(student()->getEvalMode(), 0);
    EXPECT_EQ(data->uploads, 1);
    std::string log = ntest::readFile(own.file("data/" + std::filesystem::directory_iterator(own.file("data"))->path().filename().string()));
    for (int i = 1; i <= 6; ++i) EXPECT_NE(log.find("<trial index='" + std::to_string(i) + "'>"), std::string::npos);
    EXPECT_EQ(log.substr(log.size() - 8), "</data>\n");
}

TEST_F(AvatarTest, ThePingSoundsOncePerAlignmentOutsideEvaluations) {
    start("student");
    const std::string ping = "/usr/local/scene/sounds/ping/snd";
    run("new n3dnode /usr/local/scene/mark");
    run("/usr/local/scene/mark.txyz 0 2 -10");
    run("/sys/ew/avstudent.setevalmode -1");
    run("/sys/ew/avstudent.settarget /usr/local/scene/mark");
    uint32_t before = starts(ping);
    next();
    next();
    EXPECT_EQ(starts(ping), before + 1) << "facing the target: once";
    EXPECT_NEAR(student()->getAimError(), 0.0f, 1e-3);
    // Turned 12 degrees to the left and back.
    app->setTurnRate(120.0f);
    next(0.1);
    app->setTurnRate(0.0f);
    next();
    EXPECT_NEAR(student()->getAimError(), 12.0f, 0.01f);
    app->setTurnRate(-120.0f);
    next(0.2);
    app->setTurnRate(0.0f);
    next();
    EXPECT_NEAR(student()->getAimError(), -12.0f, 0.01f) << "the other side";
    EXPECT_EQ(starts(ping), before + 1);
    app->setTurnRate(120.0f);
    next(0.1);
    app->setTurnRate(0.0f);
    next();
    EXPECT_EQ(starts(ping), before + 2) << "aligned again";

    run("/sys/ew/avstudent.setevalmode 1");
    run("/sys/ew/avstudent.settarget /usr/local/scene/mark");
    app->setTurnRate(120.0f);
    next(0.1);
    app->setTurnRate(-120.0f);
    next(0.1);
    app->setTurnRate(0.0f);
    next();
    EXPECT_NEAR(student()->getAimError(), 0.0f, 0.01f);
    EXPECT_EQ(starts(ping), before + 2) << "no ping in an evaluation";

    // The red aim line from the feet to the target at the target's height.
    auto* ngfx = static_cast<nNullGfxServer*>(gfx);
    ngfx->ClearCalls();
    next();
    bool found = false;
    for (const auto& p : ngfx->GetPrims()) {
        if (p.vertices.size() == 2 && p.vertices[0].color == vector4(1.0f, 0.0f, 0.0f, 1.0f)) {
            EXPECT_EQ(p.vertices[0].coord, vector3(0.0f, 2.0f, 0.0f));
            EXPECT_EQ(p.vertices[1].coord, vector3(0.0f, 2.0f, -10.0f));
            found = true;
        }
    }
    EXPECT_TRUE(found);
}

TEST_F(AvatarTest, PartnerComingAndGoing) {
    start("teacher");
    link->lines.clear();
    app->partnerLeft();
    app->partnerJoined();
    next();
    ASSERT_NE(kernel->Lookup("/usr/share/scene/partner/feet"), nullptr);
    EXPECT_STREQ(kernel->Lookup("/usr/share/scene/partner/feet")->GetClass()->GetName(), "ewsndobj");
    EXPECT_NE(kernel->Lookup("/usr/share/scene/partner/feet/left/snd"), nullptr);
    EXPECT_EQ(link->with("registerRemoteObject"),
              (std::vector<std::string>{"registerRemoteObject /usr/share/scene/avatar/feet /usr/share/scene/partner/feet"}));
    // The student's steps play at the teacher.
    calls();
    run("/sys/ew/avteacher.step 2");
    EXPECT_EQ(starts("/usr/share/scene/partner/feet/right/snd"), 1u);
    EXPECT_EQ(calls(), "student_right");
    teacher()->setEvalMode(-1);
    next();
    EXPECT_EQ(placed().size(), 1u);
    app->partnerLeft();
    next();
    EXPECT_EQ(kernel->Lookup("/usr/share/scene/partner/feet"), nullptr);
    EXPECT_EQ(teacher()->getEvalMode(), 0);
    EXPECT_TRUE(placed().empty());
}

// The hub lost in the middle of a session: each role says so on screen (a
// notice that stays), and the partner's feet go as when it leaves.
TEST_F(AvatarTest, ALostHubIsSaidOnScreenByTheTeacher) { hubLostIsSaid("teacher"); }
TEST_F(AvatarTest, ALostHubIsSaidOnScreenByTheStudent) { hubLostIsSaid("student"); }

// The student's trial log cannot be made (a file stands where its folder
// would be): the teacher is told through the link at the end of the trial,
// says so on screen and keeps it for the session's end; the student's data
// server keeps it for its own; and a log never made is not called "not
// saved completely".
TEST_F(AvatarTest, TheTeacherIsToldWhenTheStudentsLogIsNotSaved) {
    ntest::writeFile(own.file("data"), "a file where the data folder should be");
    start("local");
    teacher()->setEvalMode(1);
    next();
    teacher()->continueTrial();
    link->lines.clear();
    student()->endTrial(2.0f);
    const std::string sentence = "The log could not be created in " + own.file("data") + "/ (Not a directory).";
    const std::string report = "The trial log of this session was not saved. " + sentence;
    EXPECT_EQ(link->with("/sys/ew/avteacher.datanotsaved"),
              (std::vector<std::string>{"/sys/ew/avteacher.datanotsaved \"" + report + "\""}));
    ASSERT_FALSE(teacher()->getNotices().empty());
    EXPECT_EQ(teacher()->getNotices().back(), "Data Not Saved on the student's machine: " + report);
    hxWidget* w = gui->getWidget("ew_notice_data");
    ASSERT_TRUE(w && w->IsA("hxwlabel"));
    EXPECT_EQ(static_cast<hxwLabel*>(w)->getText(), teacher()->getNotices().back());
    // Told once: the next trial and the evaluation's end add nothing new.
    teacher()->continueTrial();
    next();
    teacher()->continueTrial();
    student()->endTrial(2.0f);
    teacher()->setEvalMode(0);
    EXPECT_EQ(link->with("/sys/ew/avteacher.datanotsaved").size(), 1u);
    EXPECT_EQ(run("/sys/ew/avteacher.takestudentdataproblems"), report);
    EXPECT_EQ(run("/sys/ew/avteacher.takestudentdataproblems"), "");
    EXPECT_EQ(run("/sys/servers/data.takelogreport"), "The trial log of this session was not saved.\n" + sentence);
    EXPECT_EQ(run("/sys/servers/data.takelogreport"), "");
}

}  // namespace
