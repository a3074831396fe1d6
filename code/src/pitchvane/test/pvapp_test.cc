// The Doppler lesson: the motion model, the heard frequency, a trial from
// start to end with its plot, tone and legend, and the splash screen.

#include <cmath>

#include "pvtest.h"

using namespace pvtest;

namespace {

using ntest::LogCapture;

// The run has three parts: a second at rest, then one second of even acceleration, a cruise, and
// one second of even braking. The expected values below follow from that and from the 20 m/s
// asserted first.
TEST_F(PitchvaneTest, TheVehicleStartsCruisesAndStops) {
    pvApp* app = makeApp();
    ASSERT_EQ(app->getVehicleSpeed(), 20.0f);
    in->trigger();   // the listener at (0, 1, 4)
    struct Case {
        double t;
        float position, speed;
    };
    // Speeding up from 1 s to 2 s covers 10 m, half of it in time being only 2.5 m (0.5 * 20 * 0.5
    // * 0.5), hence -67.5 at 1.5 s. The cruise from 2 s to 8 s covers 120 m, and braking mirrors
    // the start, so the vehicle rests at +70 from 9 s on.
    const Case cases[] = {
        {0.0, -70.0f, 0.0f},  {1.0, -70.0f, 0.0f}, {1.5, -67.5f, 10.0f}, {2.0, -60.0f, 20.0f},
        {5.0, 0.0f, 20.0f},   {8.0, 60.0f, 20.0f}, {8.5, 67.5f, 10.0f},  {9.0, 70.0f, 0.0f},
        {12.0, 70.0f, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(app->calcPosition(c.t), c.position) << c.t;
        EXPECT_FLOAT_EQ(app->calcSpeed(c.t), c.speed) << c.t;
    }
    EXPECT_FLOAT_EQ(app->scalePosition(70.0f), 0.2f);
    // The distance comes from 70 m along the road and 4 m beside it. A height difference of 1 m
    // would add about 0.007, far more than the tolerance allows.
    EXPECT_NEAR(app->calcDistanceFromSound(0.0), std::sqrt(16.0 + 4900.0), 1e-4);
    // 70.114 m at 340 m/s takes 0.2062 s.
    EXPECT_NEAR(app->calcSoundTravelTime(0.0), 0.2062, 1e-4);
}

TEST_F(PitchvaneTest, TheHeardFrequencyRisesWhileItComesAndFallsWhileItGoes) {
    pvApp* app = makeApp();
    in->trigger();
    const float f = 440.0f, c = 340.0f;
    struct Case {
        const char* name;
        float speed;
        double t;
        float expected, tolerance;
    };
    // Coming gives 440 / (1 - 20/340), about 467.5 Hz, and going about 415.6 Hz. The 0.5 Hz
    // tolerance is needed because the listener stands 4 m off the road, so slightly less than the
    // full speed points at them. The time passed in is when the sound is heard, not when it left:
    // the sound made at 5 s, with the vehicle abreast, arrives about 0.012 s later, and that is
    // when the source frequency is due.
    const Case cases[] = {
        {"far on the -x side, cruising", 20.0f, 2.5, f / (1.0f - 20.0f / c), 0.5f},
        {"far on the +x side, cruising", 20.0f, 7.9, f / (1.0f + 20.0f / c), 0.5f},
        {"passing the listener", 20.0f, 5.0 + app->calcSoundTravelTime(5.0), f, 0.5f},
        {"at rest before the start", 20.0f, 0.5, f, 0.0f},
        {"a vehicle that does not move", 0.0f, 4.0, f, 0.0f},
        {"the other way: coming from the +x side", -20.0f, 2.5, f / (1.0f - 20.0f / c), 0.5f},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        app->setVehicleSpeed(k.speed);
        EXPECT_NEAR(app->calcObservedFrequency(k.t), k.expected, k.tolerance);
    }
    // A vehicle at rest is heard at exactly the source frequency, wherever
    // the listener stands (on the road, too).
    app->setVehicleSpeed(0.0f);
    for (float z : {4.0f, 0.5f, 0.0f}) {
        in->setDistance(z);
        in->trigger();
        // The times fall before the start, during the cruise and after the stop; the comparison is
        // exact, so not even a rounding error may creep in.
        for (double t : {0.0, 3.0, 9.5}) EXPECT_EQ(app->calcObservedFrequency(t), f) << z << " " << t;
    }
}

// At 340 m/s the divisor 1 - v/c of the approaching case becomes zero, and beyond that negative,
// so the setter has to limit the speed before any frequency is worked out.
TEST_F(PitchvaneTest, SpeedsAtOrBeyondTheSpeedOfSoundAreKeptBelowIt) {
    pvApp* app = makeApp();
    in->trigger();
    struct Case {
        float asked, taken;
    };
    // The limit keeps the sign, so a fast vehicle going the other way stays going that way, and a
    // speed within the limit is left as it is.
    for (const Case& c : {Case{340.0f, pvApp::kMaxSpeed}, Case{1000.0f, pvApp::kMaxSpeed},
                          Case{-340.0f, -pvApp::kMaxSpeed}, Case{300.0f, 300.0f}}) {
        SCOPED_TRACE(c.asked);
        app->setVehicleSpeed(c.asked);
        EXPECT_FLOAT_EQ(app->getVehicleSpeed(), c.taken);
        // Every frequency of the trial is finite and positive.
        for (double t = 0.0; t <= 11.0; t += 0.01) {
            float heard = app->calcObservedFrequency(t);
            ASSERT_TRUE(std::isfinite(heard)) << t;
            ASSERT_GT(heard, 0.0f) << t;
            // At 95% of the speed of sound the divisor is 0.05, so the heard frequency is at most
            // 20 times the source, 8800 Hz here; the extra 1 allows for rounding.
            ASSERT_LE(heard, 440.0f * 20.0f + 1.0f) << t;
        }
    }
    run("/app.setvehiclespeed 340");
    EXPECT_FLOAT_EQ(app->getVehicleSpeed(), pvApp::kMaxSpeed);
}

TEST_F(PitchvaneTest, ATrialPlotsTheHeardFrequencyAndFeedsTheTone) {
    pvApp* app = makeApp();
    frame(app, 0.0);
    app->setFrequency(500.0f);
    EXPECT_FLOAT_EQ(synth->getFrequency(), 500.0f) << "between trials the tone is the source itself";
    app->setFrequency(440.0f);

    // Starting at 100 instead of 0 shows that the trial counts its time from its own start and not
    // from the clock's zero.
    time->SetTime(100.0);
    run("/app.toggletrial");
    EXPECT_TRUE(app->isTrialRunning());
    EXPECT_EQ(button->getText(), "Cancel Trial");
    EXPECT_FALSE(preview->GetActive());
    EXPECT_TRUE(vehicle->GetActive());
    EXPECT_FALSE(soundpos->GetActive()) << "silent until the first sound reaches the listener";
    EXPECT_TRUE(in->getCamLock());
    // Clearing the synth first makes any frequency sent to it by the next call visible; it must
    // still read 0 afterwards.
    synth->reset();
    app->setFrequency(300.0f);
    EXPECT_FLOAT_EQ(synth->getFrequency(), 0.0f) << "a running trial's tone is the heard one";
    // The source goes back to 440 Hz because the checks on the finished plot compare with that
    // value.
    app->setFrequency(440.0f);

    const double travel = app->calcSoundTravelTime(0.0);
    int frames = 0;
    double e = 0.0;
    // The cap of 2000 frames, 20 s of trial time, keeps a trial that never ends from hanging the
    // test.
    for (; app->isTrialRunning() && frames < 2000; ++frames) {
        e = frames * 0.01;
        frame(app, 100.0 + e);
        // The frame that ends the trial also puts the scene back, so the checks below no longer
        // hold for it. Leaving here keeps e at the time of the end.
        if (!app->isTrialRunning()) break;
        // With a travel time of 0.2062 s, the frame at 0.20 is still silent and the one at 0.21
        // sounds.
        EXPECT_EQ(soundpos->GetActive(), e > travel) << e;
        EXPECT_FLOAT_EQ(synth->getFrequency(), app->calcObservedFrequency(e + 0.4)) << "the tone runs 0.4 s ahead";
        EXPECT_FLOAT_EQ(channels->GetChannel1f(app->getChannel()), app->scalePosition(app->calcPosition(e)));
        // The camera looks at the vehicle.
        vector3 look = -camera->GetM().z_component();
        // A camera looks along its negative z axis, so that axis is compared with the unit vector
        // to a point 0.5 above the road at the vehicle's position.
        vector3 toVehicle = vector3(app->calcPosition(e), 0.5f, 0.0f) - camera->GetM().pos_component();
        toVehicle.norm();
        EXPECT_TRUE(look.isequal(toVehicle, 1e-4)) << e;
    }
    EXPECT_FALSE(app->isTrialRunning());
    EXPECT_GT(e, 10.0 + travel);
    // The vehicle ends as far from the listener as it began, so the same travel time applies to
    // the last sound: the end is due after 10.2062 s, and frames 0.01 s apart reach it at 10.21.
    EXPECT_LT(e, 10.0 + travel + 0.02) << "ends once the last sound reached the listener";

    // The plot holds a point per frame from the first sound on.
    const auto& plot = graph->getPlot(0);
    ASSERT_GT(plot.size(), 900u);
    EXPECT_GT(plot.front().first, travel);
    EXPECT_LT(plot.front().first, travel + 0.011);
    // Unlike the tone, the plot does not run ahead: each point holds the frequency for its own
    // time.
    for (const auto& p : plot) EXPECT_FLOAT_EQ(p.second, app->calcObservedFrequency(p.first));
    // Points are 0.01 s apart from about 0.21 s, so number 200 lies near 2.2 s, on the approach,
    // and number 700 near 7.2 s, after the passing.
    EXPECT_GT(plot[200].second, 440.0f);
    EXPECT_LT(plot[700].second, 440.0f);

    // The end puts everything back and moves on to the next plot.
    EXPECT_EQ(graph->getCurrentPlot(), 1);
    EXPECT_EQ(button->getText(), "Run Trial");
    EXPECT_TRUE(preview->GetActive());
    EXPECT_FALSE(vehicle->GetActive());
    EXPECT_FALSE(soundpos->GetActive());
    EXPECT_FALSE(in->getCamLock());
    EXPECT_FALSE(app->hasSoundArrived());
}

TEST_F(PitchvaneTest, ACancelledTrialKeepsItsPlotAndTheNextDrawsIntoTheNextOne) {
    pvApp* app = makeApp();
    time->SetTime(0.0);
    app->toggleTrial();
    // These frames reach 0.99 s, and points begin after 0.2062 s, which leaves a little under 80
    // of them.
    for (int i = 0; i < 100; ++i) frame(app, i * 0.01);
    app->toggleTrial();
    EXPECT_FALSE(app->isTrialRunning());
    size_t first = graph->getPlot(0).size();
    EXPECT_GT(first, 50u);
    app->setCameraTracksVehicle(false);
    app->toggleTrial();
    for (int i = 0; i < 100; ++i) frame(app, 1.0 + i * 0.01);
    EXPECT_EQ(graph->getPlot(0).size(), first);
    EXPECT_GT(graph->getPlot(1).size(), 50u);
    EXPECT_TRUE(camera->GetM().isequal(in->getCameraMatrix(), 1e-6)) << "not tracking: the camera stays";
}

TEST_F(PitchvaneTest, TheLegendRowOfATrialShowsItsSettings) {
    pvApp* app = makeApp();
    frame(app, 0.0);
    // Two trials, then the third with new settings.
    double t = 0.0;
    for (int trial = 0; trial < 2; ++trial) {
        app->toggleTrial();
        frame(app, t += 0.5);
        app->toggleTrial();
    }
    // The fractions show that the legend cuts values to whole numbers: rounding would give 21 and
    // 441.
    app->setVehicleSpeed(20.9f);
    app->setFrequency(440.7f);
    app->toggleTrial();
    const std::string row = "/usr/share/gui/graph_win/legend/plot2";
    EXPECT_TRUE(static_cast<hxWidget*>(kernel->Lookup((row + "/widget").c_str()))->getVisibleFlag());
    EXPECT_TRUE(static_cast<hxWidget*>(kernel->Lookup((row + "/speed/value/widget").c_str()))->getVisibleFlag());
    EXPECT_EQ(label(row + "/speed/value/widget"), "20");
    EXPECT_EQ(label(row + "/dist/value/widget"), "4");
    EXPECT_EQ(label(row + "/freq/value/widget"), "440");
    app->toggleTrial();

    // The listener 12 m from the road.
    run("/sys/handlers/input.setdistance 12");
    frame(app, t += 0.5);
    app->toggleTrial();
    EXPECT_EQ(label("/usr/share/gui/graph_win/legend/plot3/dist/value/widget"), "12");
    EXPECT_EQ(label("/usr/share/gui/graph_win/legend/plot4/dist/value/widget"), "") << "later rows untouched";
}

// The splash screen: full while the cursor rests on it, fading over 1.5 s
// once it does not.
TEST_F(PitchvaneTest, TheSplashFadesUnlessTheCursorRestsOnIt) {
    hxwWindow* splash = makeSplash();
    pvApp* app = makeApp();
    auto alpha = [&] {
        float r, g, b, a;
        splash->getColor(&r, &g, &b, &a);
        return a;
    };
    // Takes a place in GUI coordinates, -1 to 1 with y up, and turns it into the mouse's 0 to 1
    // with y down: (0.9, 0.9) becomes (0.95, 0.05).
    auto cursorTo = [&](float x, float y) {
        input->PutMouseMove(0, 0, (x + 1.0f) / 2.0f, (1.0f - y) / 2.0f);
        in->handleInput();
        gui->render();
    };
    gui->render();
    cursorTo(0.9f, 0.9f);   // away from the splash
    auto* cursor = static_cast<hxwWindow*>(kernel->Lookup("/usr/share/gui/cursor/cursornode"));
    ASSERT_NE(cursor, nullptr);

    frame(app, 10.0);
    EXPECT_TRUE(splash->getVisibleFlag());
    EXPECT_FLOAT_EQ(alpha(), 1.0f);
    // Half of the 1.5 s fade has passed since the frame at 10.0.
    frame(app, 10.75);
    EXPECT_NEAR(alpha(), 0.5f, 1e-3);

    // Resting on it: full again, for as long as it rests; the hand cursor.
    cursorTo(0.0f, 0.0f);
    ASSERT_TRUE(splash->getCursorIsOverMe());
    frame(app, 11.0);
    EXPECT_EQ(cursor->getTextureName(), "gui:hand.png");
    frame(app, 11.5);
    // This is 4 s after the first frame, when an uninterrupted fade would long have finished.
    frame(app, 14.0);
    EXPECT_FLOAT_EQ(alpha(), 1.0f);
    EXPECT_TRUE(app->isHandCursorShown());

    // Leaving it starts the fade from the start.
    cursorTo(0.9f, 0.9f);
    // The fade counts from this first frame away from the splash, not from the last one on it at
    // 14.0; otherwise the splash would already be gone.
    frame(app, 20.0);
    EXPECT_EQ(cursor->getTextureName(), "gui:pointer.png");
    EXPECT_FLOAT_EQ(alpha(), 1.0f);
    // 1.2 s of 1.5 s leaves a fifth of the opacity.
    frame(app, 21.2);
    EXPECT_NEAR(alpha(), 0.2f, 1e-3);
    EXPECT_TRUE(splash->getVisibleFlag());
    frame(app, 21.6);
    EXPECT_FALSE(splash->getVisibleFlag());
    // A negative start time marks that no fade is under way any more.
    EXPECT_LT(app->getSplashStart(), 0.0f);
    // Gone for good.
    cursorTo(0.0f, 0.0f);
    frame(app, 22.0);
    EXPECT_FALSE(splash->getVisibleFlag());
}

}  // namespace
