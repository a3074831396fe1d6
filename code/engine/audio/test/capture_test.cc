// Microphone capture: the fake device that plays a buffer, and the OpenAL
// device where there is none.

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "audio/naudiocapture.h"
#include "audio/nwavfile.h"
#include "test/ntestsupport.h"

namespace {

// Gathers what a capture hands to its block callback, so that a test can check it afterwards. The
// callback keeps a pointer to this object, which must therefore stay in place for as long as
// blocks can arrive.
struct Collector {
    std::mutex mutex;
    std::vector<int16_t> samples;
    std::vector<int> lengths;
    // Atomic so that a test can poll the count without taking the mutex while another thread
    // records.
    std::atomic<int> blocks{0};
    std::thread::id thread;
    nAudioCapture::BlockCallback callback() {
        return [this](const void* bytes, int length) {
            std::lock_guard<std::mutex> l(mutex);
            const int16_t* s = static_cast<const int16_t*>(bytes);
            // The length is in bytes and a sample takes two: a block of 512 bytes adds 256
            // samples.
            samples.insert(samples.end(), s, s + length / 2);
            lengths.push_back(length);
            thread = std::this_thread::get_id();
            // Counted last, so whoever sees the new count finds the block's samples and length
            // already stored.
            ++blocks;
        };
    }
};

// Starts at 1, not 0, so that no sample of the ramp can be mistaken for the silence that follows
// it. The value must fit 16 bits, which holds up to n = 32767.
std::vector<int16_t> ramp(int n) {
    std::vector<int16_t> v((size_t)n);
    for (int i = 0; i < n; ++i) v[(size_t)i] = (int16_t)(i + 1);
    return v;
}

TEST(Capture, FakeDeliversItsBufferInWholeBlocksThenSilence) {
    nFakeCapture cap;
    cap.SetManual(true);
    cap.SetBuffer(ramp(600), false);
    Collector c;
    cap.SetBlockCallback(c.callback());
    ASSERT_TRUE(cap.Open(8000, 512));
    EXPECT_EQ(cap.Pump(1), 0);   // not started
    ASSERT_TRUE(cap.Start());
    // Three blocks of 256 samples make 768. The third takes the last 88 samples of the ramp and is
    // filled up with 168 zeros.
    EXPECT_EQ(cap.Pump(3), 3);
    ASSERT_EQ(c.samples.size(), 768u);
    for (int len : c.lengths) EXPECT_EQ(len, 512);
    for (int i = 0; i < 600; ++i) ASSERT_EQ(c.samples[(size_t)i], i + 1);
    for (size_t i = 600; i < 768; ++i) ASSERT_EQ(c.samples[i], 0);
    cap.Stop();
    EXPECT_EQ(cap.Pump(1), 0);
}

TEST(Capture, FakeLoopsItsBuffer) {
    nFakeCapture cap;
    cap.SetManual(true);
    cap.SetBuffer(ramp(100), true);
    Collector c;
    cap.SetBlockCallback(c.callback());
    // 160 bytes are 80 samples, so the second block runs over the end of the buffer: sample 99 is
    // 100 and sample 100 is 1 again.
    ASSERT_TRUE(cap.Open(8000, 160));
    ASSERT_TRUE(cap.Start());
    cap.Pump(2);
    ASSERT_EQ(c.samples.size(), 160u);
    for (size_t i = 0; i < 160; ++i) ASSERT_EQ(c.samples[i], (int16_t)(i % 100 + 1));
}

TEST(Capture, FakeRecordsInRealTimeOnItsOwnThread) {
    nFakeCapture cap;
    // 8000 samples last one second at this rate, far more than the five blocks (1280 samples)
    // waited for, so the ramp check at the end meets no silence.
    cap.SetBuffer(ramp(8000), false);
    Collector c;
    cap.SetBlockCallback(c.callback());
    ASSERT_TRUE(cap.Open(8000, 512));   // 32 ms blocks
    ASSERT_TRUE(cap.Start());
    EXPECT_TRUE(cap.IsRunning());
    auto t0 = std::chrono::steady_clock::now();
    // The time limit ends the wait if blocks fail to come; the check for at least five then
    // reports it.
    while (c.blocks < 5 && std::chrono::steady_clock::now() - t0 < std::chrono::milliseconds(ntest::ceilingMs(5))) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    cap.Stop();
    int after = c.blocks;
    // Longer than one 32 ms block, so a thread that still recorded would show up in the count.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(c.blocks.load(), after);   // nothing after Stop
    EXPECT_GE(after, 5);
    // Even if the first block came at once, the other four would need 4 x 32 = 128 ms.
    EXPECT_GE(elapsed, 0.12);            // five blocks take about 160 ms
    EXPECT_NE(c.thread, std::this_thread::get_id());
    std::lock_guard<std::mutex> l(c.mutex);
    for (size_t i = 0; i < c.samples.size(); ++i) ASSERT_EQ(c.samples[i], (int16_t)(i + 1));
}

TEST(Capture, FakeFromAWavFileAtAnotherRate) {
    nSoundData d;
    d.sampleRate = 16000;
    d.numChannels = 2;
    // Both channels carry the same value, so the mono mix equals either of them. The largest,
    // 15990, fits 16 bits.
    for (int i = 0; i < 1600; ++i) {
        d.samples.push_back((int16_t)(i * 10));
        d.samples.push_back((int16_t)(i * 10));
    }
    ntest::TempDir tmp("mic");
    std::string path = tmp.file("mic.wav");
    std::string err;
    ASSERT_TRUE(nSaveWav(path, d, err)) << err;
    nFakeCapture cap;
    cap.SetManual(true);
    ASSERT_TRUE(cap.LoadFile(path, false));
    Collector c;
    cap.SetBlockCallback(c.callback());
    // 400 bytes are 200 samples; four blocks give 800, which is all 1600 frames at half the rate.
    ASSERT_TRUE(cap.Open(8000, 400));
    cap.Start();
    cap.Pump(4);
    ASSERT_EQ(c.samples.size(), 800u);
    // Half the rate: every other sample of the mono mix.
    for (size_t i = 0; i < 800; ++i) ASSERT_EQ(c.samples[i], (int16_t)(i * 20));
    // With the file gone, the same path serves below as one that cannot be opened.
    unlink(path.c_str());

    nFakeCapture bad;
    EXPECT_FALSE(bad.LoadFile(path, false));
    EXPECT_EQ(bad.GetErrorCode(), nAudioCapture::ErrNoDevice);
    EXPECT_NE(bad.GetErrorText().find("cannot open"), std::string::npos) << bad.GetErrorText();
}

TEST(Capture, ErrorsHaveCodesAndTexts) {
    struct Case {
        const char* what;
        int rate, block;
        int code;
    };
    const Case cases[] = {
        {"rate too low", 1000, 512, nAudioCapture::ErrFormat},
        {"odd block", 8000, 511, nAudioCapture::ErrFormat},
        {"empty block", 8000, 0, nAudioCapture::ErrFormat},
    };
    for (const auto& k : cases) {
        // A new capture for each case, so that no error is left over from the one before.
        nFakeCapture cap;
        EXPECT_FALSE(cap.Open(k.rate, k.block)) << k.what;
        EXPECT_EQ(cap.GetErrorCode(), k.code) << k.what;
        EXPECT_FALSE(cap.GetErrorText().empty()) << k.what;
    }
    nFakeCapture notOpen;
    EXPECT_FALSE(notOpen.Start());
    EXPECT_EQ(notOpen.GetErrorCode(), nAudioCapture::ErrNotOpen);

    nFakeCapture failing;
    // The format passed to Open below is one that works elsewhere, so the failure can only be the
    // one set here, with its code and text unchanged.
    failing.FailOpen(nAudioCapture::ErrNoDevice, "no microphone plugged in");
    EXPECT_FALSE(failing.Open(8000, 512));
    EXPECT_EQ(failing.GetErrorCode(), nAudioCapture::ErrNoDevice);
    EXPECT_EQ(failing.GetErrorText(), "no microphone plugged in");
}

TEST(Capture, NoCaptureDeviceHeadless) {
    // The tests run with OpenAL's null driver, which cannot record.
    nOpenALCapture cap;
    Collector c;
    cap.SetBlockCallback(c.callback());
    if (cap.Open(8000, 512)) {
        // A machine with a microphone: it records whole blocks.
        ASSERT_TRUE(cap.Start());
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        cap.Stop();
        std::lock_guard<std::mutex> l(c.mutex);
        for (int len : c.lengths) EXPECT_EQ(len, 512);
        // Leaves the test here, so the checks for a missing device run only where Open failed.
        GTEST_SKIP() << "a capture device is present";
    }
    EXPECT_EQ(cap.GetErrorCode(), nAudioCapture::ErrNoDevice);
    EXPECT_NE(cap.GetErrorText().find("no capture device"), std::string::npos) << cap.GetErrorText();
    // Start after a failed Open replaces the earlier error with its own code.
    EXPECT_FALSE(cap.Start());
    EXPECT_EQ(cap.GetErrorCode(), nAudioCapture::ErrNotOpen);
    cap.Close();
}

TEST(Capture, CreatePicksTheBackendFromTheEnvironment) {
    {
        ntest::ScopedEnv env("HX_CAPTURE", "fake");
        auto a = nAudioCapture::Create();
        EXPECT_NE(dynamic_cast<nFakeCapture*>(a.get()), nullptr);
        EXPECT_TRUE(a->Open(8000, 512));
    }
    {
        ntest::ScopedEnv env("HX_CAPTURE", "fake:/no/such/file.wav");
        auto b = nAudioCapture::Create();
        // A missing file does not stop Create from returning a capture; the failure shows at Open,
        // with the path in its text.
        EXPECT_FALSE(b->Open(8000, 512));
        EXPECT_NE(b->GetErrorText().find("/no/such/file.wav"), std::string::npos) << b->GetErrorText();
    }
    ntest::ScopedEnv env("HX_CAPTURE", nullptr);
    auto c = nAudioCapture::Create();
    EXPECT_NE(dynamic_cast<nOpenALCapture*>(c.get()), nullptr);
    // A factory takes the place of the OpenAL default that the same environment gave just above.
    nAudioCapture::SetFactory([] {
        auto f = std::make_unique<nFakeCapture>();
        f->SetManual(true);
        return f;
    });
    EXPECT_NE(dynamic_cast<nFakeCapture*>(nAudioCapture::Create().get()), nullptr);
    // The factory is set on the class, not on one capture, so it would otherwise still be in force
    // for later tests in this process.
    nAudioCapture::SetFactory(nullptr);
}

}  // namespace
