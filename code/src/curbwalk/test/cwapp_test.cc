// Curbwalk's street scenario: the traffic schedule, the road's lanes and
// curb, the vehicles on their lanes, their numbers, their end in a running
// world, and the learner's walk to the curb.

#include <thread>

#include "cwtest.h"
#include "scene/nlinknode.h"

using namespace cwtest;

namespace {

using ntest::LogCapture;

// Checks the range of the time between vehicles against a table, then draws many gaps to see that
// they stay inside it and reach both ends. In every row the longest gap is the shortest plus 1,
// squared: 15.5 gives 16.5 x 16.5 = 272.25. The rows at 10 mph with a set amount also fit 75 /
// (lanes x amount) + 0.5, so 5 on four lanes gives 75 / 20 + 0.5 = 4.25.
TEST_F(CurbwalkTest, GapsFollowSpeedAmountAndLanes) {
    struct Case {
        const char* name;
        int lanes;
        float speed;
        float amount;   // 0: not set
        float minGap, maxGap;
    };
    const Case cases[] = {
        {"defaults", 4, 10.0f, 0.0f, 15.5f, 272.25f},
        {"amount 5 on four lanes", 4, 10.0f, 5.0f, 4.25f, 27.5625f},
        {"amount 5 on two lanes at 30 mph", 2, 30.0f, 5.0f, 5.5f, 42.25f},
        {"standing traffic", 4, 0.0f, 1.0f, 25.5f, 702.25f},
        {"half as much a lane on four lanes", 4, 10.0f, 0.5f, 38.0f, 1521.0f},
        {"a tenth a lane on two lanes", 2, 10.0f, 0.1f, 375.5f, 141752.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cwApp* app = makeApp();
        ASSERT_TRUE(app->setNumLanes(c.lanes));
        ASSERT_TRUE(app->setTrafficSpeed(c.speed));
        // A 0 in the table stands for the application's own default. It can't be passed on, since
        // setTrafficAmount refuses 0.
        if (c.amount > 0.0f) {
            ASSERT_TRUE(app->setTrafficAmount(c.amount));
        }
        EXPECT_FLOAT_EQ(app->getMinGap(), c.minGap);
        EXPECT_FLOAT_EQ(app->getMaxGap(), c.maxGap);
        // Every gap lies between the two, and they spread over the range.
        double lo = 1e9, hi = 0.0;
        // The arrival time is read as the gap itself, which holds while the clock stands at 0. It
        // also shows that reschedule counts from the clock: gaps added to the previous arrival
        // would soon pass the maximum.
        for (int i = 0; i < 500; ++i) {
            app->reschedule();
            double gap = app->getNextArrival();
            ASSERT_GE(gap, c.minGap - 1e-3);
            ASSERT_LE(gap, c.maxGap + 1e-3);
            lo = std::min(lo, gap);
            hi = std::max(hi, gap);
        }
        // The smallest and largest of 500 draws must come within 5% of the range's ends. For the
        // defaults the range is 256.75 wide, so one gap has to fall below about 28.34 and one
        // above about 259.41.
        EXPECT_LT(lo, c.minGap + 0.05 * (c.maxGap - c.minGap));
        EXPECT_GT(hi, c.maxGap - 0.05 * (c.maxGap - c.minGap));
        // The next row starts from a new application, so no setting of this one carries over.
        app->Release();
    }
}

// Runs each setter with values it must refuse and checks that the log, getRefusal and the script
// error agree on the reason, while the settings in force stay as they were.
TEST_F(CurbwalkTest, SettingsThatWouldBreakTheScheduleAreRefused) {
    cwApp* app = makeApp();
    // Two a lane on the four default lanes makes 8, a total that each refusal below has to leave
    // untouched.
    ASSERT_TRUE(app->setTrafficAmount(2.0f));
    struct Case {
        const char* name;
        std::function<bool()> set;
        const char* why;
    };
    // The setters are stored as lambdas and run in the loop, so each warning falls into the log
    // capture of its own case. The reasons are matched as substrings, which is why some rows hold
    // just the tail of the sentence.
    const Case cases[] = {
        {"no lanes", [&] { return app->setNumLanes(0); }, "a road needs at least 1 lane"},
        {"negative lanes", [&] { return app->setNumLanes(-2); }, "a road needs at least 1 lane"},
        {"no traffic", [&] { return app->setTrafficAmount(0.0f); },
         "the amount must be a number above 0 and at most 100 a lane"},
        {"less than none", [&] { return app->setTrafficAmount(-0.5f); }, "above 0 and at most 100 a lane"},
        {"so little that no vehicle would ever come", [&] { return app->setTrafficAmount(1e-30f); },
         "so little traffic that no vehicle would ever come"},
        {"more than a lane takes", [&] { return app->setTrafficAmount(1e38f); }, "at most 100 a lane"},
        {"endless traffic", [&] { return app->setTrafficAmount(INFINITY); }, "at most 100 a lane"},
        {"not a number", [&] { return app->setTrafficAmount(std::nanf("")); }, "above 0 and at most 100 a lane"},
        {"negative speed", [&] { return app->setTrafficSpeed(-30.0f); },
         "the speed must be a number from 0 to 600 mph"},
        {"beyond any street", [&] { return app->setTrafficSpeed(1e30f); }, "from 0 to 600 mph"},
        {"endless speed", [&] { return app->setTrafficSpeed(INFINITY); }, "from 0 to 600 mph"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        EXPECT_FALSE(c.set());
        EXPECT_TRUE(log.contains("WARN cwapp_main/")) << log.text();
        EXPECT_TRUE(log.contains(c.why)) << log.text();
        EXPECT_NE(app->getRefusal().find(c.why), std::string::npos) << app->getRefusal();
        // All three settings are compared after each refusal, whichever setter was called, so a
        // change that leaks into another setting shows up too.
        EXPECT_EQ(app->getNumLanes(), 4);
        EXPECT_FLOAT_EQ(app->getTrafficAmount(), 8.0f);
        EXPECT_FLOAT_EQ(app->getTrafficSpeed(), 10.0f);
    }
    // Adding a vehicle still works: no lane count of 0 reached the draw.
    app->addVehicle();
    EXPECT_NE(vehicle(0), nullptr);

    // The script commands run the same operations; a refusal is the
    // command's error, in the same words, so a script can tell.
    run("/app.setnumlanes 2");
    run("/app.settrafficamount 3");
    run("/app.settrafficspeed 20");
    // These are compared whole, number included. The last one says inf because 1e300 does not fit
    // a float and overflows on its way to the setter.
    const char* refused[][2] = {
        {"/app.setnumlanes 0", "cwApp::setNumLanes(0) refused: a road needs at least 1 lane"},
        {"/app.settrafficamount 1e38", "cwApp::setTrafficAmount(1e+38) refused: the amount must be a number above 0 "
                                       "and at most 100 a lane"},
        {"/app.settrafficspeed 1e300", "cwApp::setTrafficSpeed(inf) refused: the speed must be a number from 0 to "
                                       "600 mph"},
    };
    for (auto& r : refused) {
        std::string result;
        EXPECT_FALSE(script->Run(r[0], result)) << r[0];
        EXPECT_EQ(result, r[1]);
    }
    // The values are those of the three accepted commands: 2 lanes, 3 x 2 = 6 in total, and 20
    // mph.
    EXPECT_EQ(app->getNumLanes(), 2);
    EXPECT_FLOAT_EQ(app->getTrafficAmount(), 6.0f);
    EXPECT_FLOAT_EQ(app->getTrafficSpeed(), 20.0f);
    // Any amount above 0 is taken, below 1 too.
    run("/app.settrafficamount 0.5");
    // 0.5 a lane on two lanes makes a total of 1, and the script command must return the same
    // total.
    EXPECT_FLOAT_EQ(app->getTrafficAmount(), 1.0f);
    EXPECT_FLOAT_EQ(std::stof(run("/app.gettrafficamount")), 1.0f);
}

// Changing the lane count moves the curb and puts the learner back, 10 feet behind it. One and two
// lanes share a curb at 12 feet, three and four share one at 25.
TEST_F(CurbwalkTest, LanesPlaceTheCurbAndTheLearner) {
    cwApp* app = makeApp();
    EXPECT_TRUE(shown("/usr/share/gui/traffic_win/widget"));
    struct Case {
        int lanes;
        float curb, start;
    };
    // In this order each lane count moves the curb away from where the previous one left it,
    // beginning from the default four lanes, so a setter that did nothing would fail in every row.
    for (const Case& c : {Case{2, 12.0f, 22.0f}, Case{4, 25.0f, 35.0f}, Case{1, 12.0f, 22.0f}, Case{3, 25.0f, 35.0f}}) {
        SCOPED_TRACE(c.lanes);
        // The learner is pushed off the middle and the clock moved on, so that the return to x = 0
        // and the arrival time of 3.0 come from setNumLanes and not from the starting state.
        feet->Tx(7.0f);
        time->SetTime(3.0);
        ASSERT_TRUE(app->setNumLanes(c.lanes));
        EXPECT_FLOAT_EQ(app->getCurbDistance(), c.curb);
        EXPECT_EQ(feet->GetT(), vector3(0.0f, 0.0f, c.start));
        EXPECT_FLOAT_EQ(head->GetT().x, 0.0f);
        EXPECT_FLOAT_EQ(head->GetT().z, c.start);
        EXPECT_DOUBLE_EQ(app->getNextArrival(), 3.0) << "the first vehicle comes with the next frame";
        EXPECT_TRUE(in->isRecenterRequested());
    }
}

// Places a vehicle on each lane in turn and checks side, heading, start, speed and the velocity
// written to its channel.
TEST_F(CurbwalkTest, EachLaneHasItsSideDirectionAndSpeed) {
    // The application has to exist before any vehicle is reset, because the vehicle reads the
    // traffic speed from it.
    cwApp* app = makeApp();
    struct Case {
        int lane;
        float speed;      // feet per second at 10 mph
        float z, ry, direction, start;
        float channel;    // metres per second along x
    };
    // Lane 2 worked through: 10 x 0.93 = 9.3 mph, x 1.4666667 = 13.64 feet per second, x 0.3048 =
    // 4.157472 metres per second. The starts are half of the 2640-foot road, on the side the lane
    // drives away from.
    const Case cases[] = {
        {0, 14.666667f, 5.0f, 90.0f, 1.0f, -1320.0f, 4.4704f},
        {1, 16.133333f, -5.0f, -90.0f, -1.0f, 1320.0f, -4.91744f},
        {2, 13.64f, 15.0f, 90.0f, 1.0f, -1320.0f, 4.157472f},
        {3, 13.346667f, -15.0f, -90.0f, -1.0f, 1320.0f, -4.068064f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lane);
        std::string path = "/usr/local/scene/vehicles/" + std::to_string(50 + c.lane);
        // Made through the kernel and not by addVehicle, which picks the lane itself.
        auto* v = static_cast<cwVehicle*>(kernel->New("cwvehicle", path.c_str()));
        EXPECT_FLOAT_EQ(v->GetT().y, 3.0f) << "the body rides 3 feet up";
        // The lane must come before reset, which takes side, heading and start from it; a new
        // vehicle is on lane 1 until told otherwise.
        v->setLane(c.lane);
        v->reset();
        EXPECT_NEAR(v->getSpeed(), c.speed, 1e-4);
        EXPECT_FLOAT_EQ(v->GetT().z, c.z);
        EXPECT_FLOAT_EQ(v->GetR().y, c.ry);
        EXPECT_FLOAT_EQ(v->getDirection(), c.direction);
        EXPECT_FLOAT_EQ(v->getPosition(), c.start);
        EXPECT_EQ(v->getChannel(), channels->GenChannel(v->GetName())) << "the channel is named after the vehicle";
        float x, y, z;
        channels->GetChannel3f(v->getChannel(), x, y, z);
        EXPECT_NEAR(x, c.channel, 1e-4);
        EXPECT_EQ(y, 0.0f);
        EXPECT_EQ(z, 0.0f);

        // A change of the traffic speed applies at the next frame.
        app->setTrafficSpeed(20.0f);
        // Attach makes this same call in each frame; calling it directly leaves the position
        // alone.
        v->doSpeedCalc();
        EXPECT_NEAR(v->getSpeed(), 2.0f * c.speed, 2e-4);
        // Back to 10 mph, because the next row's speeds are given for it and the application is
        // shared by the rows.
        app->setTrafficSpeed(10.0f);
    }
}

// Checks what addVehicle builds under the vehicle's node, then repeats it with the same seed.
TEST_F(CurbwalkTest, AVehicleHasItsModelAndItsEngineSound) {
    cwApp* app = makeApp();
    app->setSeed(7);
    app->addVehicle();
    cwVehicle* v = vehicle(0);
    ASSERT_NE(v, nullptr);
    EXPECT_STREQ(v->GetClass()->GetName(), "cwvehicle");
    // This is the number the search for the next vehicle starts from, so it reads 1 once vehicle 0
    // exists.
    EXPECT_EQ(app->getVehicleNumber(), 1);
    EXPECT_GE(v->getLane(), 0);
    EXPECT_LT(v->getLane(), 4);

    auto* link = static_cast<nLinkNode*>(kernel->Lookup("/usr/local/scene/vehicles/0/link"));
    ASSERT_NE(link, nullptr);
    const std::string pool = "/usr/local/motorpool/";
    // With a start position of 0, rfind returns 0 just when the target begins with the pool's
    // path. What follows is the model's number, and the sound file below must carry the same one.
    ASSERT_EQ(link->GetTarget().rfind(pool, 0), 0u) << link->GetTarget();
    int model = std::stoi(link->GetTarget().substr(pool.size()));
    EXPECT_GE(model, 0);
    EXPECT_LT(model, 6);

    auto* snd = static_cast<nSoundNode*>(kernel->Lookup("/usr/local/scene/vehicles/0/sndpos/snd"));
    ASSERT_NE(snd, nullptr);
    EXPECT_STREQ(snd->GetParent()->GetClass()->GetName(), "n3dnode");
    EXPECT_EQ(snd->GetFile(), home.slash() + "sounds/vehicle/" + std::to_string(model) + ".wav");
    EXPECT_EQ(snd->GetError(), "");
    EXPECT_TRUE(snd->GetDoppler());
    EXPECT_TRUE(snd->GetLooping());
    float lo, hi;
    snd->GetMinMaxDist(lo, hi);
    EXPECT_EQ(lo, 15.0f);
    EXPECT_EQ(hi, 1500.0f);
    // The sound listens to the channel named "0", the one the vehicle writes its velocity to
    // because its own name is "0". If the names parted, the Doppler shift would not follow the
    // vehicle.
    EXPECT_EQ(snd->GetVelocityChannel(), "0");
    EXPECT_EQ(channels->GenChannel("0"), v->getChannel());

    // The same seed makes the same choices.
    std::string target = link->GetTarget();
    // Copied before the releases below, after which neither the link nor the vehicle may be
    // touched.
    int lane = v->getLane();
    // The vehicle lives in the scene and not under the application, so it is released by itself.
    // Left there, it would hold number 0 and the second run would be given another number.
    v->Release();
    app->Release();
    app = makeApp();
    app->setSeed(7);
    app->addVehicle();
    ASSERT_NE(vehicle(0), nullptr);
    EXPECT_EQ(static_cast<nLinkNode*>(kernel->Lookup("/usr/local/scene/vehicles/0/link"))->GetTarget(), target);
    EXPECT_EQ(vehicle(0)->getLane(), lane);
}

// Vehicle numbers run from 0 to 100 and wrap, skipping those still in use.
TEST_F(CurbwalkTest, NumbersCycleAndANumberStillOnTheRoadIsPassedOver) {
    cwApp* app = makeApp();
    // 101 vehicles fill every number, and the counter is back at 0 after number 100.
    for (int i = 0; i <= 100; ++i) app->addVehicle();
    for (int i = 0; i <= 100; ++i) ASSERT_NE(vehicle(i), nullptr) << i;
    EXPECT_EQ(app->getVehicleNumber(), 0);

    // Every number in use: this arrival is left out, the schedule goes on.
    {
        LogCapture log;
        // Far enough ahead that a vehicle is due, so trigger has to look for a number and finds
        // none. The next arrival must still move past this time, or each later frame would try
        // again.
        time->SetTime(1000.0);
        app->trigger();
        EXPECT_TRUE(log.contains("every vehicle number is in use")) << log.text();
        EXPECT_GT(app->getNextArrival(), 1000.0);
        EXPECT_EQ(app->getVehicleNumber(), 0);
    }

    // The 102nd vehicle takes number 0 once that one is gone; the next passes
    // over 1 to 4, still on the road.
    vehicle(0)->Release();
    vehicle(5)->Release();
    app->addVehicle();
    EXPECT_NE(vehicle(0), nullptr);
    EXPECT_EQ(app->getVehicleNumber(), 1);
    // The search starts at 1, finds 1 to 4 taken and settles on 5, freed above; the counter then
    // points to 6.
    app->addVehicle();
    EXPECT_NE(vehicle(5), nullptr);
    EXPECT_EQ(app->getVehicleNumber(), 6);
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/vehicles/5/link/link"), nullptr) << "a fresh vehicle, not one reused";
}

// Follows a vehicle through real frames from its start to its deletion, with the render loop,
// scene pass and script interpreter working together.
TEST_F(CurbwalkTest, AVehiclePastTheEndIsSwitchedOffAndDeletedByTheEventLoop) {
    // The link brings the scene with the vehicles into the rendered world. Vehicles move in
    // Attach, so one that the scene pass doesn't reach would stand still for good.
    node<nLinkNode>("nlinknode", "/usr/share/scene/world")->SetTarget("/usr/local/scene");
    auto* loop = make<cwRenderHandler>("cwrenderhandler", "/observer");
    cwApp* app = makeApp();
    ASSERT_TRUE(app->setTrafficSpeed(600.0f));   // 880 feet per second and more: the road is crossed in 3 s
    loop->StartSingleStep();
    time->SetTime(0.0);
    app->addVehicle();
    ASSERT_TRUE(loop->RenderSingleStep());
    cwVehicle* v = vehicle(0);
    ASSERT_NE(v, nullptr);
    ASSERT_TRUE(v->GetActive());

    // Frames until it passes the end of its half-mile road.
    double t = 0.0;
    // No seed is set, so the lane is open. Even the slowest, lane 3, makes 600 x 0.91 mph or about
    // 801 feet per second, needs about 3.3 s for 2640 feet and is past the end by the frame at 3.5
    // s. The limit of 10 s keeps a vehicle that doesn't move from hanging the test.
    while (v->GetActive() && t < 10.0) {
        t += 0.5;
        time->SetTime(t);
        ASSERT_TRUE(loop->RenderSingleStep());
    }
    ASSERT_FALSE(v->GetActive()) << "switched off past the end";
    EXPECT_TRUE(v->atEnd());
    // The absolute value covers both directions, since odd lanes end at -1320.
    EXPECT_GT(std::fabs(v->getPosition()), 1320.0f);
    EXPECT_EQ(vehicle(0), v) << "still there until the script interpreter deletes it";

    // 10 ms later the script interpreter's event loop, run by the next
    // frame's script trigger, deletes it with its sound.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    // The time server still stands at t, so the deletion depends on the real time slept above, not
    // on simulated time.
    ASSERT_TRUE(loop->RenderSingleStep());
    EXPECT_EQ(vehicle(0), nullptr);
    EXPECT_EQ(kernel->Lookup("/usr/local/scene/vehicles/0/sndpos/snd"), nullptr);
    // One more frame shows that the scene still renders with the vehicle gone.
    ASSERT_TRUE(loop->RenderSingleStep());
}

// ---------------------------------------------------------------------------
// The walk

// One frame of the walk at time t; the sounds started during it.
std::string walkFrame(CurbwalkTest* t, cwApp* app, nTimeServer* time, double at, nSoundNode* left, nSoundNode* right,
                      nSoundNode* curb) {
    // A sound counts as started when its start count changes, so one started again while it still
    // plays is noticed. Within a frame the letters come in the fixed order L, R, C, whatever order
    // the sounds started in.
    uint32_t l = left->Sample(0).startCount, r = right->Sample(0).startCount, c = curb->Sample(0).startCount;
    time->SetTime(at);
    app->trigger();
    std::string out;
    if (left->Sample(0).startCount != l) out += "L";
    if (right->Sample(0).startCount != r) out += "R";
    if (curb->Sample(0).startCount != c) out += "C";
    (void)t;
    return out;
}

// Walks the ten feet from the start at 35 to the curb at 25 and checks position, sounds and
// recorded distance on the way.
TEST_F(CurbwalkTest, WalkingForwardStopsAtTheCurbWithTheCurbSound) {
    cwDataServer* data = makeData();
    cwApp* app = makeApp();
    app->setTrafficSpeed(0.0f);
    ASSERT_FLOAT_EQ(feet->GetT().z, 35.0f);
    app->startWalking(true);
    std::string sounds;
    double t = 0.0;
    float lastZ = 35.0f;
    // At most 400 frames of 0.05 s, or 20 s, so a walk that never ends fails the check after the
    // loop instead of hanging.
    for (int i = 0; i < 400 && app->isMoving(); ++i) {
        t += 0.05;
        sounds += walkFrame(this, app, time, t, left, right, curb);
        float z = feet->GetT().z;
        // Checked in every frame, so a step past the curb that is corrected one frame later still
        // fails.
        ASSERT_LE(z, lastZ);
        ASSERT_GE(z, 25.0f);
        EXPECT_FLOAT_EQ(head->GetT().z, z);
        lastZ = z;
    }
    EXPECT_FALSE(app->isMoving());
    EXPECT_FLOAT_EQ(feet->GetT().z, 25.0f);
    EXPECT_FLOAT_EQ(feet->GetT().x, 0.0f);
    EXPECT_EQ(app->getSpeed(), 0.0f);
    // Ten feet take five strides of 1.8 feet, left first, then the curb.
    EXPECT_EQ(sounds, "LRLRLC");
    // Five strides cover 9 of the 10 feet. The last foot is shorter than a stride, ends in the
    // curb sound and is not counted as a step.
    EXPECT_FLOAT_EQ(data->getWalkedDistance(), 5 * 1.8f);

    // Nothing moves past the curb, however long the key is held.
    app->startWalking(true);
    // The time goes on from where the first walk ended. Five more seconds at walking pace would
    // carry the learner far over the curb if nothing held him.
    for (int i = 0; i < 100; ++i) walkFrame(this, app, time, t += 0.05, left, right, curb);
    EXPECT_FLOAT_EQ(feet->GetT().z, 25.0f);
}

TEST_F(CurbwalkTest, SpeedRisesTowardWalkingPaceAndAReleasedKeyEndsTheWalkAtTheNextStep) {
    cwApp* app = makeApp();
    app->setTrafficSpeed(0.0f);
    app->startWalking(true);
    std::vector<float> speeds;
    double t = 0.0;
    for (int i = 0; i < 7; ++i) {
        walkFrame(this, app, time, t += 0.01, left, right, curb);
        speeds.push_back(app->getSpeed());
    }
    // Each of the first six frames halves the distance to 4 feet per second: 2, 3, 3.5 and so on.
    // The seventh halves the speed toward 0 instead, 3.9375 / 2 = 1.96875. Halves are exact in a
    // float, so the vectors can be compared for equality.
    const std::vector<float> rising = {2.0f, 3.0f, 3.5f, 3.75f, 3.875f, 3.9375f, 1.96875f};
    EXPECT_EQ(speeds, rising);

    // Released: one more footstep, then the learner stands and slows down.
    app->stopWalking();
    std::string sounds;
    for (int i = 0; i < 200 && app->isMoving(); ++i) sounds += walkFrame(this, app, time, t += 0.05, left, right, curb);
    EXPECT_EQ(sounds, "L");
    EXPECT_FALSE(app->isMoving());
    float z = feet->GetT().z;
    // A further second of frames after the walk has ended: the sound string must not grow, so no
    // footstep follows the last one.
    for (int i = 0; i < 20; ++i) sounds += walkFrame(this, app, time, t += 0.05, left, right, curb);
    EXPECT_EQ(sounds, "L");
    EXPECT_LT(app->getSpeed(), 0.2f);
    EXPECT_LT(feet->GetT().z - z, 0.0f + 0.01f);
    // Still short of the curb, which shows that the released key ended the walk and not the limit.
    EXPECT_GT(feet->GetT().z, 25.0f);
}

// Walks forward and backward at several headings and compares the direction travelled.
TEST_F(CurbwalkTest, WalkingFollowsTheHeadingAndBackwardHasNoLimit) {
    cwApp* app = makeApp();
    app->setTrafficSpeed(0.0f);
    struct Case {
        const char* name;
        float heading;
        bool forward;
        float dx, dz;   // direction of travel
    };
    // Forward at heading h is (-sin h, -cos h) in x and z, so 90 degrees leads toward -x. Backward
    // is the opposite: at -90 forward would be +x, and the learner goes toward -x.
    const Case cases[] = {
        {"facing the road", 0.0f, true, 0.0f, -1.0f},
        {"turned left", 90.0f, true, -1.0f, 0.0f},
        {"backward", 0.0f, false, 0.0f, 1.0f},
        {"backward turned right", -90.0f, false, -1.0f, 0.0f},
    };
    // Declared outside the loop so that the clock keeps rising from one case to the next.
    double t = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting the lanes puts the learner back at x 0 and z 35, the point the distance below is
        // measured from.
        app->setNumLanes(4);
        feet->Ry(c.heading);
        app->startWalking(c.forward);
        for (int i = 0; i < 60; ++i) walkFrame(this, app, time, t += 0.05, left, right, curb);
        app->stopWalking();
        // Five seconds without the key let the last footstep finish and the speed fade, so the
        // next case begins from rest.
        for (int i = 0; i < 100; ++i) walkFrame(this, app, time, t += 0.05, left, right, curb);
        vector3 moved = feet->GetT() - vector3(0.0f, 0.0f, 35.0f);
        // Three seconds would give about 12 feet, but facing the road the curb stops the walk
        // after 10, so the bound lies below that.
        EXPECT_GT(moved.len(), 9.0f) << "about 4 feet per second for 3 seconds";
        EXPECT_NEAR(moved.x / moved.len(), c.dx, 1e-3);
        EXPECT_NEAR(moved.z / moved.len(), c.dz, 1e-3);
    }
}

}  // namespace
