// The speech server: speak returns at once, texts are heard in order,
// a server without a voice ignores speak, and real speech comes out of
// the audio server wherever the scene is.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "hxaudio/hxspeechserver.h"
#include "hxaudiotest.h"
#include "test/ntone.h"
#include "speech/nspeech.h"

namespace {

// "Speaks" a text as 1000 samples at 44100 Hz whose value is 100 times
// its first character; holds until released when asked to.
class BlockSynth : public nSpeechSynth {
public:
    explicit BlockSynth(std::shared_ptr<std::mutex> gate) : gate(std::move(gate)) {}
    int GetSampleRate() const override { return 44100; }
    bool Synthesize(const std::string& text, const PieceSink& sink) override {
        std::lock_guard<std::mutex> l(*gate);
        std::vector<int16_t> out(1000, (int16_t)(100 * text[0]));
        sink(out.data(), (int)out.size());
        return true;
    }

private:
    std::shared_ptr<std::mutex> gate;
};

// "Speaks" every text as `seconds` of a constant, in pieces of a fifth of
// a second, as long as they are taken; counts the samples it made.
class LongSynth : public nSpeechSynth {
public:
    explicit LongSynth(int seconds = 10, std::atomic<long>* made = nullptr) : seconds(seconds), made(made) {}
    int GetSampleRate() const override { return 44100; }
    bool Synthesize(const std::string&, const PieceSink& sink) override {
        std::vector<int16_t> piece(44100 / 5, 1000);
        for (int i = 0; i < seconds * 5; ++i) {
            if (made) *made += (long)piece.size();
            if (!sink(piece.data(), (int)piece.size())) break;
        }
        return true;
    }

private:
    int seconds;
    std::atomic<long>* made;
};

// Cannot speak texts that begin with "!" (as a synthesizer that rejects
// them would, with its error code); speaks the others as BlockSynth does.
class PickySynth : public nSpeechSynth {
public:
    int GetSampleRate() const override { return 44100; }
    bool Synthesize(const std::string& text, const PieceSink& sink) override {
        if (text[0] == '!') {
            error = 0x8004503a;
            return false;
        }
        std::vector<int16_t> out(1000, (int16_t)(100 * text[0]));
        sink(out.data(), (int)out.size());
        return true;
    }
    int GetLastError() const override { return error; }

private:
    int error = 0;
};

}  // namespace

class SpeechServerTest : public HxAudioTest {};

TEST_F(SpeechServerTest, SpeakReturnsAtOnceAndTextsAreHeardInOrder) {
    auto* speech = make<hxSpeechServer>("hxspeechserver", "/sys/servers/speech");
    auto gate = std::make_shared<std::mutex>();
    speech->setSynth(std::make_unique<BlockSynth>(gate));
    ASSERT_TRUE(speech->hasVoice());
    {
        // The synthesizer is blocked: speak only queues.
        std::lock_guard<std::mutex> hold(*gate);
        const auto t0 = std::chrono::steady_clock::now();
        run("/sys/servers/speech.speak a");
        speech->speak("b");
        speech->speak("c");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(300));
        EXPECT_EQ(speech->getNumPending(), 0);
    }
    ASSERT_TRUE(speech->waitSpoken(10000));
    std::vector<int16_t> out(3200);
    EXPECT_EQ(speech->Read(out.data(), 6400), 6400);
    // 1000 samples of each, in order (the converter delays by a sample),
    // then silence.
    EXPECT_EQ(out[500], 100 * 'a');
    EXPECT_EQ(out[1500], 100 * 'b');
    EXPECT_EQ(out[2500], 100 * 'c');
    EXPECT_EQ(out[3100], 0);
}

TEST_F(SpeechServerTest, SpeechNobodyPlaysWaitsOnlyUpToItsLimit) {
    auto* speech = make<hxSpeechServer>("hxspeechserver", "/sys/servers/speech");
    speech->setSynth(std::make_unique<LongSynth>());
    const int limit = hxSpeechServer::kMaxPendingSeconds * hxSpeechServer::kSampleRate;
    // Fifty seconds of speech and nothing reads it: thirty wait, the rest
    // is dropped.
    for (int i = 0; i < 5; ++i) speech->speak("a busy chat");
    ASSERT_TRUE(speech->waitSpoken(30000));
    EXPECT_LE(speech->getNumPending(), limit);
    EXPECT_GE(speech->getNumPending(), limit - 10);
    // Once what waits has been played, new speech is taken again.
    std::vector<int16_t> out(44100);
    while (speech->getNumPending() > 0) speech->Read(out.data(), (int)out.size() * 2);
    speech->speak("after the backlog");
    ASSERT_TRUE(speech->waitSpoken(30000));
    EXPECT_GE(speech->getNumPending(), 10 * 44100 - 10);
}

TEST_F(SpeechServerTest, SpeechStopsBeingMadeOnceItsLimitWaits) {
    auto* speech = make<hxSpeechServer>("hxspeechserver", "/sys/servers/speech");
    std::atomic<long> made{0};
    // Each text would be ten minutes of speech.
    speech->setSynth(std::make_unique<LongSynth>(600, &made));
    const long limit = hxSpeechServer::kMaxPendingSeconds * hxSpeechServer::kSampleRate;
    speech->speak("a chat line of a thousand characters");
    ASSERT_TRUE(speech->waitSpoken(30000));
    // The text stopped at the limit: a fifth of a second over it at most.
    EXPECT_GE(speech->getNumPending(), limit - 10);
    EXPECT_LE(made.load(), limit + 44100 / 5);
    // While the limit waits, the next texts are not made at all.
    const long before = made.load();
    for (int i = 0; i < 20; ++i) speech->speak("another line");
    ASSERT_TRUE(speech->waitSpoken(30000));
    EXPECT_EQ(made.load(), before);
    EXPECT_LE(speech->getNumPending(), limit);
}

TEST_F(SpeechServerTest, WithoutAVoiceSpeakDoesNothing) {
    auto* speech = make<hxSpeechServer>("hxspeechserver", "/sys/servers/speech");
    speech->setSynth(nullptr);
    EXPECT_FALSE(speech->hasVoice());
    const auto t0 = std::chrono::steady_clock::now();
    speech->speak("hello");
    speech->speak(nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(100));
    EXPECT_EQ(speech->getNumPending(), 0);
}

TEST_F(SpeechServerTest, ATextThatCannotBeSpokenIsReportedAndTheNextIsSpoken) {
    auto* speech = make<hxSpeechServer>("hxspeechserver", "/sys/servers/speech");
    ntest::LogCapture log;
    speech->setSynth(std::make_unique<PickySynth>());
    speech->speak("!x");
    speech->speak("b");
    ASSERT_TRUE(speech->waitSpoken(10000));
    EXPECT_TRUE(log.contains("hxSpeechServer::speak()  Cannot speak text.  Error# 8004503a\n")) << log.text();
    std::vector<int16_t> out(1000);
    speech->Read(out.data(), 2000);
    EXPECT_EQ(out[500], 100 * 'b');
}

TEST_F(SpeechServerTest, SpeechIsHeardThroughTheAudioServer) {
    nAudioServer* audio = makeAudio();
    ntest::LogCapture log;
    run("new hxspeechserver /sys/servers/speech");
    auto* speech = static_cast<hxSpeechServer*>(kernel->Lookup("/sys/servers/speech"));
    ASSERT_TRUE(speech->hasVoice()) << log.text();
    double t = 0.0;
    std::vector<int16_t> before = play(audio, {}, 0.2, t);
    EXPECT_LT(ntone::rms(before), 10.0);
    run("/sys/servers/speech.speak {Anna has joined.}");
    ASSERT_TRUE(speech->waitSpoken(10000));
    EXPECT_GT(speech->getNumPending(), 44100 / 2);
    // No scene reaches the speech's node: the audio server sounds it in
    // every frame anyway.
    std::vector<int16_t> heard = play(audio, {}, 1.5, t);
    EXPECT_GT(ntone::rms(heard), 300.0);
    nRoot* node = kernel->Lookup("/sys/servers/speech/sound");
    ASSERT_TRUE(node && node->IsA("nsoundnode"));
    EXPECT_TRUE(static_cast<nSoundNode*>(node)->GetAmbient());
}
