// Sound nodes on the loopback device: playing, fading, stopping, Doppler,
// panning, priorities, script commands.

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "audio/nstream.h"
#include "audiotest.h"
#include "kernel/npersistserver.h"
#include "time/nchannelserver.h"
#include "test/ntestsupport.h"

using namespace audiotest;

namespace {

using ntest::LogCapture;


TEST_F(AudioTest, LoopingNodeFadesToSilenceAndStops) {
    std::string wav = writeWav("hum.wav", tone(500.0, 0.25));
    nSoundNode* n = newNode("/usr/scene/hum");
    ASSERT_TRUE(n->SetFile(wav.c_str()));
    n->SetLooping(true);
    n->SetAmbient(true);
    n->Start();
    const vector3 here(0, 0, 0);

    // Plays on past the end of the file: it loops.
    frame(0.0, {{n, here}});
    std::vector<int16_t> full = render(0.6);
    double loud = rms(channel(full, -1, kRate / 2, kRate * 6 / 10));
    EXPECT_GT(loud, 3000.0);
    EXPECT_TRUE(n->IsPlaying());

    n->FadeOut(1.0f, 0.0f, true);
    frame(1.0, {{n, here}});   // the fade starts with this frame
    EXPECT_TRUE(n->IsFading());
    frame(1.5, {{n, here}});
    EXPECT_NEAR(n->GetVolume(), 0.5f, 1e-4);
    std::vector<int16_t> half = render(0.1);
    EXPECT_NEAR(rms(channel(half, -1, kRate / 20)) / loud, 0.5, 0.08);
    EXPECT_TRUE(n->IsPlaying());

    frame(2.0, {{n, here}});
    EXPECT_FLOAT_EQ(n->GetVolume(), 0.0f);
    EXPECT_FALSE(n->IsFading());
    EXPECT_FALSE(n->IsPlaying());
    EXPECT_EQ(audio->GetNumVoices(), 0);
    std::vector<int16_t> after = render(0.1);
    EXPECT_LT(rms(channel(after, -1, kRate / 50)), 20.0);

    // Started again (as the menu does: volume 1, then start) it sounds.
    n->SetVolume(1.0f);
    n->Start();
    frame(2.1, {{n, here}});
    EXPECT_GT(rms(channel(render(0.1), -1, kRate / 50)), 3000.0);
}

TEST_F(AudioTest, FadeToAVolumeKeepsPlaying) {
    std::string wav = writeWav("hum.wav", tone(500.0, 0.25));
    nSoundNode* n = newNode("/usr/scene/hum");
    n->SetFile(wav.c_str());
    n->SetLooping(true);
    n->Start();
    n->FadeOut(0.5f, 0.25f, false);
    frame(3.0, {{n, {0, 0, 0}}});
    frame(3.25, {{n, {0, 0, 0}}});
    EXPECT_NEAR(n->GetVolume(), 0.625f, 1e-4);
    frame(4.0, {{n, {0, 0, 0}}});
    EXPECT_FLOAT_EQ(n->GetVolume(), 0.25f);
    EXPECT_TRUE(n->IsPlaying());
    // A fade with no time acts at once.
    n->FadeOut(0.0f, 0.0f, true);
    EXPECT_FALSE(n->IsPlaying());
}

TEST_F(AudioTest, OneShotEndsByItself) {
    std::string wav = writeWav("click.wav", tone(800.0, 0.1));
    nSoundNode* n = newNode("/usr/scene/click");
    n->SetFile(wav.c_str());
    n->SetAmbient(true);
    n->Start();
    frame(0.0, {{n, {0, 0, 0}}});
    std::vector<int16_t> out = render(0.3);
    EXPECT_GT(rms(channel(out, -1, 0, kRate / 20)), 3000.0);
    EXPECT_LT(rms(channel(out, -1, kRate * 15 / 100)), 20.0);
    frame(0.3, {{n, {0, 0, 0}}});
    EXPECT_FALSE(n->IsPlaying());
    EXPECT_EQ(audio->GetNumVoices(), 0);
}

TEST_F(AudioTest, MalformedOrMissingFileIsReportedAndPlaysSilence) {
    std::string bad = dir + "/bad.wav";
    {
        const char bytes[] = "RIFF\x10\0\0\0WAVEjunk\x04\0\0\0junk";
        ntest::writeFile(bad, std::string(bytes, sizeof(bytes) - 1));
    }
    struct Case {
        std::string file;
        const char* error;
    };
    const Case cases[] = {{bad, "no format chunk"}, {dir + "/missing.wav", "cannot open"}};
    for (const auto& c : cases) {
        LogCapture log;
        nSoundNode* n = newNode("/usr/scene/bad");
        EXPECT_FALSE(n->SetFile(c.file.c_str()));
        EXPECT_NE(n->GetError().find(c.error), std::string::npos) << n->GetError();
        EXPECT_NE(log.text().find("WARN nsoundnode/"), std::string::npos) << log.text();
        EXPECT_NE(log.text().find("/usr/scene/bad"), std::string::npos) << log.text();
        EXPECT_NE(log.text().find(c.file), std::string::npos) << log.text();
        n->Start();
        frame(0.0, {{n, {0, 0, 0}}});
        EXPECT_LT(rms(channel(render(0.05), -1)), 20.0);
        EXPECT_FALSE(n->IsPlaying());
        n->Release();
    }
}

// A source passing the listener: higher while it comes, lower while it goes.
TEST_F(AudioTest, DopplerFromMovementShiftsThePitch) {
    std::string wav = writeWav("engine.wav", tone(1000.0, 0.5));
    struct Case {
        bool doppler;
        double approach, recede;
    };
    const double c = 343.3, v = 50.0;
    const Case cases[] = {{true, 1000.0 * c / (c - v), 1000.0 * c / (c + v)}, {false, 1000.0, 1000.0}};
    for (const auto& k : cases) {
        nSoundNode* n = newNode("/usr/scene/car");
        n->SetFile(wav.c_str());
        n->SetLooping(true);
        n->SetDoppler(k.doppler);
        n->SetMinMaxDist(200.0f, 1000.0f);
        n->Start();
        // 100 frames per second, x from -100 to +100 in front of the listener.
        std::vector<int16_t> out;
        const int frames = 400;
        for (int i = 0; i <= frames; ++i) {
            double t = i * 0.01;
            frame(t, {{n, vector3((float)(-100.0 + v * t), 0.0f, -2.0f)}});
            std::vector<int16_t> part = render(0.01);
            out.insert(out.end(), part.begin(), part.end());
        }
        double fa = frequency(channel(out, -1, kRate / 10, kRate));
        double fr = frequency(channel(out, -1, kRate * 3, kRate * 39 / 10));
        EXPECT_NEAR(fa, k.approach, k.approach * 0.01) << "doppler " << k.doppler;
        EXPECT_NEAR(fr, k.recede, k.recede * 0.01) << "doppler " << k.doppler;
        n->Release();
        frame(5.0, {});
    }
}

TEST_F(AudioTest, DopplerFromAVelocityChannel) {
    std::string wav = writeWav("engine.wav", tone(1000.0, 0.5));
    nChannelServer* ch = static_cast<nChannelServer*>(kernel->Lookup("/sys/servers/channel"));
    ASSERT_NE(ch, nullptr);
    // As a vehicle does: the channel is named by a number and holds metres
    // per second along x.
    int h = ch->GenChannel("7");
    ch->SetChannel3f(h, 30.0f, 0.0f, 0.0f);
    nSoundNode* n = newNode("/usr/scene/car");
    n->SetFile(wav.c_str());
    n->SetLooping(true);
    n->SetDoppler(true);
    n->SetVelocityChannel("7");
    n->SetMinMaxDist(15.0f, 1500.0f);
    n->Start();
    // Standing still 20 units to the left, moving toward the listener per
    // the channel: only the channel's velocity counts.
    const vector3 at(-20.0f, 0.0f, 0.0f);
    frame(0.0, {{n, at}});
    render(0.2);
    frame(0.2, {{n, at}});
    double f = frequency(channel(render(0.5), -1));
    EXPECT_NEAR(f, 1000.0 * 343.3 / (343.3 - 30.0), 10.0);

    ch->SetChannel3f(h, -30.0f, 0.0f, 0.0f);
    frame(0.7, {{n, at}});
    render(0.2);
    frame(0.9, {{n, at}});
    f = frequency(channel(render(0.5), -1));
    EXPECT_NEAR(f, 1000.0 * 343.3 / (343.3 + 30.0), 10.0);
}

TEST_F(AudioTest, PositionPansWithTheListener) {
    std::string wav = writeWav("hum.wav", tone(440.0, 0.5));
    nSoundNode* n = newNode("/usr/scene/right");
    n->SetFile(wav.c_str());
    n->SetLooping(true);
    n->Start();
    const vector3 east(5.0f, 0.0f, 0.0f);
    auto balance = [&]() {
        std::vector<int16_t> out = render(0.2);
        double l = rms(channel(out, 0, kRate / 10)), r = rms(channel(out, 1, kRate / 10));
        return (r - l) / (r + l);
    };
    // Facing -z, the source at +x is on the right.
    frame(0.0, {{n, east}});
    EXPECT_GT(balance(), 0.5);
    // Turned round (facing +z) it is on the left.
    matrix44 turned;
    turned.rotate_y(N_PI);
    audio->SetListener(turned);
    frame(0.2, {{n, east}});
    EXPECT_LT(balance(), -0.5);
    // Facing it, it is in the middle.
    matrix44 facing;
    facing.rotate_y(-N_PI / 2);
    audio->SetListener(facing);
    frame(0.4, {{n, east}});
    EXPECT_NEAR(balance(), 0.0, 0.1);
    // An ambient sound is in the middle wherever it is.
    audio->ClearListener();
    n->SetAmbient(true);
    frame(0.6, {{n, east}});
    EXPECT_NEAR(balance(), 0.0, 0.1);
}

TEST_F(AudioTest, DistanceAttenuatesBetweenMinAndMax) {
    std::string wav = writeWav("hum.wav", tone(440.0, 0.5));
    nSoundNode* n = newNode("/usr/scene/far");
    n->SetFile(wav.c_str());
    n->SetLooping(true);
    n->SetMinMaxDist(10.0f, 40.0f);
    n->Start();
    auto level = [&](float z) {
        frame(0.0, {{n, vector3(0.0f, 0.0f, -z)}});
        render(0.05);
        return rms(channel(render(0.1), -1));
    };
    double l5 = level(5.0f), l10 = level(10.0f), l20 = level(20.0f), l40 = level(40.0f), l80 = level(80.0f);
    EXPECT_NEAR(l10 / l5, 1.0, 0.05);    // full volume up to min
    EXPECT_NEAR(l20 / l10, 0.5, 0.05);   // inverse distance
    EXPECT_NEAR(l40 / l10, 0.25, 0.05);
    EXPECT_NEAR(l80 / l40, 1.0, 0.05);   // constant beyond max
}

TEST_F(AudioTest, UnreachedNodePausesAndResumes) {
    std::string wav = writeWav("hum.wav", tone(440.0, 0.5));
    nSoundNode* n = newNode("/usr/scene/hum");
    n->SetFile(wav.c_str());
    n->SetLooping(true);
    n->SetAmbient(true);
    n->Start();
    frame(0.0, {{n, {0, 0, 0}}});
    EXPECT_GT(rms(channel(render(0.1), -1, kRate / 50)), 3000.0);
    // A frame that does not reach the node (a parent switched off).
    frame(0.1, {});
    EXPECT_LT(rms(channel(render(0.1), -1, kRate / 50)), 20.0);
    EXPECT_TRUE(n->IsPlaying());
    frame(0.2, {{n, {0, 0, 0}}});
    EXPECT_GT(rms(channel(render(0.1), -1, kRate / 50)), 3000.0);
}

// Looping nodes sound without Start whenever they are reached (vehicles,
// scrapes and sound objects are switched by their active flag); Stop or a
// fade that stops holds them until Start or a new file.
TEST_F(AudioTest, LoopingNodePlaysWithoutStartUntilStopped) {
    std::string wav = writeWav("hum.wav", tone(440.0, 0.25));
    const vector3 here(0, 0, 0);
    auto loud = [&] { return rms(channel(render(0.1), -1, kRate / 50)) > 3000.0; };

    // In the order a world makes a vehicle's sound: file first, then looping.
    nSoundNode* n = newNode("/usr/scene/vehicle");
    n->SetFile(wav.c_str());
    n->SetAmbient(true);
    n->SetLooping(true);
    EXPECT_TRUE(n->IsPlaying());
    frame(0.0, {{n, here}});
    EXPECT_TRUE(loud());
    frame(0.1, {});   // switched off: silent
    EXPECT_FALSE(loud());
    frame(0.2, {{n, here}});   // on again
    EXPECT_TRUE(loud());

    n->Stop();
    for (double t : {0.3, 0.4}) {
        frame(t, {{n, here}});
        EXPECT_FALSE(loud()) << t;
    }
    n->SetLooping(true);   // setting it again does not lift the hold
    frame(0.5, {{n, here}});
    EXPECT_FALSE(loud());
    n->Start();
    frame(0.6, {{n, here}});
    EXPECT_TRUE(loud());

    n->FadeOut(0.1f, 0.0f, true);
    frame(0.7, {{n, here}});
    frame(0.85, {{n, here}});
    EXPECT_FALSE(n->IsPlaying());
    n->SetVolume(1.0f);
    frame(0.9, {{n, here}});
    EXPECT_FALSE(loud());
    n->SetFile(wav.c_str());   // a new file plays again
    frame(1.0, {{n, here}});
    EXPECT_TRUE(loud());

    // Looping set first and the file after it, from a script.
    run("new nsoundnode /usr/scene/hum2");
    run("/usr/scene/hum2.setlooping true");
    run("/usr/scene/hum2.setambient true");
    run("/usr/scene/hum2.setfile " + wav);
    EXPECT_EQ(run("/usr/scene/hum2.isplaying"), "true");

    // A node that does not loop still waits for Start.
    nSoundNode* once = newNode("/usr/scene/once");
    once->SetFile(wav.c_str());
    once->SetAmbient(true);
    frame(1.1, {{once, here}});
    EXPECT_FALSE(once->IsPlaying());
}

TEST_F(AudioTest, HigherPriorityKeepsTheOnlyVoice) {
    std::string low = writeWav("low.wav", tone(440.0, 0.5));
    std::string high = writeWav("high.wav", tone(1000.0, 0.5));
    audio->SetMaxVoices(1);
    nSoundNode* a = newNode("/usr/scene/a");
    nSoundNode* b = newNode("/usr/scene/b");
    a->SetFile(low.c_str());
    b->SetFile(high.c_str());
    for (nSoundNode* n : {a, b}) {
        n->SetLooping(true);
        n->SetAmbient(true);
        n->Start();
    }
    b->SetPriority(2);
    frame(0.0, {{a, {0, 0, 0}}, {b, {0, 0, 0}}});
    EXPECT_EQ(audio->GetNumSounding(), 1);
    EXPECT_NEAR(frequency(channel(render(0.2), -1, kRate / 20)), 1000.0, 10.0);
    // Swap the priorities: the other one takes the voice.
    a->SetPriority(3);
    frame(0.2, {{a, {0, 0, 0}}, {b, {0, 0, 0}}});
    EXPECT_NEAR(frequency(channel(render(0.2), -1, kRate / 20)), 440.0, 5.0);
    EXPECT_EQ(audio->GetNumVoices(), 1);
}

TEST_F(AudioTest, ScriptCommandsSetAndSave) {
    std::string wav = writeWav("hum.wav", tone(440.0, 0.5));
    run("new nsoundnode /usr/scene/snd");
    run("sel /usr/scene/snd");
    run(".setfile " + wav);
    struct Case {
        const char* set;
        const char* get;
        const char* expect;
    };
    const Case cases[] = {
        {".setlooping true", ".getlooping", "true"},
        {".setvolume 0.25", ".getvolume", "0.25"},
        {".setambient true", ".getambient", "true"},
        {".setpriority 2", ".getpriority", "2"},
        {".setdoppler true", ".getdoppler", "true"},
        {".setminmaxdist 15 1500", ".getminmaxdist", "15 1500"},
        {".setvelocitychannel 12", ".getvelocitychannel", "12"},
        {".setsource /sys/servers/synth", ".getsource", "/sys/servers/synth"},
        {".setactive false", ".getactive", "false"},
    };
    for (const auto& c : cases) {
        run(c.set);
        EXPECT_EQ(run(c.get), c.expect) << c.set;
    }
    EXPECT_EQ(run(".getfile"), wav);
    EXPECT_EQ(run(".isplaying"), "true");   // looping: plays without start
    run(".stop");
    EXPECT_EQ(run(".isplaying"), "false");
    run(".start");
    EXPECT_EQ(run(".isplaying"), "true");
    run(".fadeout 0.25 0.0 true");
    EXPECT_EQ(run(".isfading"), "true");
    run(".stop");
    EXPECT_EQ(run(".isplaying"), "false");
    EXPECT_EQ(run("/sys/servers/audio.getdevice"), "loopback");

    nPersistServer* ps = kernel->GetPersistServer();
    std::string saved = ps->SaveObjectToString(kernel->Lookup("/usr/scene/snd"));
    for (const char* line : {".setfile", ".setlooping true", ".setvolume 0.25", ".setambient true", ".setpriority 2",
                             ".setdoppler true", ".setminmaxdist 15 1500", ".setvelocitychannel 12",
                             ".setsource /sys/servers/synth", ".setactive false"}) {
        EXPECT_NE(saved.find(line), std::string::npos) << line << " missing in\n" << saved;
    }
}

// A value that is not a finite number is refused with a line in the log,
// the setting kept, also when a script writes "nan" (which the script
// server otherwise refuses with a script error).
TEST_F(AudioTest, ValuesThatAreNoNumbersAreRefusedWithALogLine) {
    run("new nsoundnode /usr/scene/snd");
    run("/usr/scene/snd.setvolume 0.25");
    run("/usr/scene/snd.setminmaxdist 15 1500");
    run("/sys/servers/audio.setmastervolume 0.5");
    run("/sys/servers/audio.setspeedofsound 300");
    struct Case {
        const char* line;
        const char* logged;
    };
    const Case cases[] = {
        {"/usr/scene/snd.setvolume nan", "nSoundNode::SetVolume()  /usr/scene/snd: nan is no volume, ignored\n"},
        {"/usr/scene/snd.setvolume -Inf", "nSoundNode::SetVolume()  /usr/scene/snd: -inf is no volume, ignored\n"},
        {"/usr/scene/snd.setminmaxdist NaN 100",
         "nSoundNode::SetMinMaxDist()  /usr/scene/snd: nan 100 are no distances, ignored\n"},
        {"/usr/scene/snd.setminmaxdist 1 Inf",
         "nSoundNode::SetMinMaxDist()  /usr/scene/snd: 1 inf are no distances, ignored\n"},
        {"/sys/servers/audio.setmastervolume nan", "nAudioServer::SetMasterVolume()  nan is no volume, ignored\n"},
        {"/sys/servers/audio.setspeedofsound -nan",
         "nAudioServer::SetSpeedOfSound()  nan is no speed of sound (a number above 0), ignored\n"},
        {"/sys/servers/audio.setspeedofsound 0",
         "nAudioServer::SetSpeedOfSound()  0 is no speed of sound (a number above 0), ignored\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        std::string r;
        EXPECT_TRUE(script->Run(c.line, r)) << c.line << " -> " << r;
        EXPECT_EQ(log.text(), c.logged) << c.line;
    }
    EXPECT_EQ(run("/usr/scene/snd.getvolume"), "0.25");
    EXPECT_EQ(run("/usr/scene/snd.getminmaxdist"), "15 1500");
    EXPECT_EQ(audio->GetMasterVolume(), 0.5f);
    EXPECT_EQ(audio->GetSpeedOfSound(), 300.0f);
    // Other commands keep refusing such a word with a script error.
    std::string r;
    EXPECT_FALSE(script->Run("/usr/scene/snd.fadeout nan 0 false", r));
    EXPECT_NE(r.find("bad argument 1 of command 'fadeout'"), std::string::npos) << r;
    EXPECT_FALSE(script->Run("/usr/scene/snd.setvolume abc", r));
}

TEST_F(AudioTest, NoSoundCardFallsBackToLoopbackWithALogLine) {
    LogCapture log;
    EXPECT_TRUE(audio->OpenDevice("no such sound card"));
    EXPECT_TRUE(audio->IsLoopback());
    EXPECT_NE(log.text().find("using the loopback device"), std::string::npos) << log.text();
    // The fallback device mixes by itself: a one-shot runs its course.
    std::string wav = writeWav("click.wav", tone(800.0, 0.05));
    nSoundNode* n = newNode("/usr/scene/click");
    n->SetFile(wav.c_str());
    n->Start();
    for (int i = 0; i < 200 && n->IsPlaying(); ++i) {
        frame(i * 0.01, {{n, {0, 0, -1}}});
        n_sleep(0.01);
    }
    EXPECT_FALSE(n->IsPlaying());
    EXPECT_FALSE(audio->RenderLoopback(nullptr, 0));
}

TEST_F(AudioTest, StartAndFadeFromAnotherThread) {
    std::string wav = writeWav("hum.wav", tone(440.0, 0.2));
    nSoundNode* n = newNode("/usr/scene/crash");
    n->SetFile(wav.c_str());
    n->SetLooping(true);
    std::atomic<bool> done{false};
    // The collision tick starts and fades sounds from the timer thread.
    std::thread tick([&] {
        for (int i = 0; i < 200; ++i) {
            if (i % 3 == 0) n->Start();
            if (i % 3 == 1) n->FadeOut(0.05f, 0.0f, true);
            if (i % 3 == 2) n->SetVolume(0.8f);
            n_sleep(0.0005);
        }
        done = true;
    });
    double t = 0.0;
    while (!done) {
        frame(t, {{n, {0, 0, -2}}});
        render(0.005);
        t += 0.005;
    }
    tick.join();
    n->Stop();
    frame(t, {{n, {0, 0, -2}}});
    EXPECT_FALSE(n->IsPlaying());
    EXPECT_EQ(audio->GetNumVoices(), 0);
}

}  // namespace
