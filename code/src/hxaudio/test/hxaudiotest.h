#ifndef HXAUDIO_TEST_H
#define HXAUDIO_TEST_H
// Shared fixture for the audio package's tests: a kernel with the staged
// home, a Tcl script server, and on request a headless GUI, an audio
// server on the manual loopback device and a fake microphone.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio/naudiocapture.h"
#include "audio/naudioserver.h"
#include "audio/nsoundnode.h"
#include "file/nfileserver2.h"
#include "hxgui/hxguiserver.h"
#include "kernel/nkernelserver.h"
#include "script/ntclserver.h"
#include "test/ntestsupport.h"
#include "time/ntimeserver.h"

class HxAudioTest : public ::testing::Test {
protected:
    void SetUp() override {
        kernel = new nKernelServer;
        const char* home = getenv("HX_HOME");
        if (home && *home) kernel->GetFileServer()->SetHomeAssigns(home);
        script = static_cast<nTclServer*>(kernel->New("ntclserver", "/sys/servers/script", "nroot"));
        script->SetFailOnError(false);
    }
    void TearDown() override {
        delete kernel;
        kernel = nullptr;
        nAudioCapture::SetFactory(nullptr);
    }

    template <class T>
    T* make(const char* cls, const char* path) {
        return static_cast<T*>(kernel->New(cls, path, "nroot"));
    }
    std::string run(const std::string& line) {
        std::string r;
        EXPECT_TRUE(script->Run(line, r)) << line << " -> " << r;
        return r;
    }

    // A GUI server over the null graphics server.
    hxGUIServer* makeGui() {
        nRoot* gfx = kernel->New("nnullgfxserver", "/sys/servers/gfx", "nroot");
        EXPECT_TRUE(gfx);
        kernel->New("nscenegraph2", "/sys/servers/sgraph2", "nroot");
        kernel->New("ninputserver", "/sys/servers/input", "nroot");
        return make<hxGUIServer>("hxguisrv", "/sys/servers/gui");
    }

    // The audio server on the manual loopback device (44100 Hz stereo).
    nAudioServer* makeAudio() {
        nAudioServer* a = make<nAudioServer>("naudioserver", "/sys/servers/audio");
        EXPECT_TRUE(a->OpenLoopback(44100, 2));
        return a;
    }
    // Frames of sound with the given nodes reached, rendering in between;
    // returns the left channel of what was heard.
    std::vector<int16_t> play(nAudioServer* a, const std::vector<nSoundNode*>& nodes, double seconds, double& t) {
        std::vector<int16_t> left;
        const int framesPerStep = 441;   // 10 ms
        std::vector<int16_t> st((size_t)framesPerStep * 2);
        for (int step = 0; step < (int)(seconds * 100); ++step) {
            a->BeginScene(t);
            for (nSoundNode* n : nodes) {
                matrix44 m;
                a->Sound(n, m);
            }
            a->EndScene();
            EXPECT_TRUE(a->RenderLoopback(st.data(), framesPerStep));
            for (int i = 0; i < framesPerStep; ++i) left.push_back(st[(size_t)i * 2]);
            t += 0.01;
        }
        return left;
    }

    // The next capture device made is a manual fake microphone (blocks
    // only on Pump) that plays these samples; fake is set when made.
    void useFakeMicrophone(std::vector<int16_t> samples, nFakeCapture** fake, bool failOpen = false) {
        nAudioCapture::SetFactory([samples, fake, failOpen]() {
            auto f = std::make_unique<nFakeCapture>();
            f->SetBuffer(samples, true);
            f->SetManual(true);
            if (failOpen) f->FailOpen(nAudioCapture::ErrNoDevice, "no capture device");
            if (fake) *fake = f.get();
            return std::unique_ptr<nAudioCapture>(std::move(f));
        });
    }

    nKernelServer* kernel = nullptr;
    nTclServer* script = nullptr;
};

#endif
