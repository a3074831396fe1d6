// Text to speech: the espeak-ng synthesizer on plain text, and the speaker's
// queue (order kept, Speak never waits, shutdown drops the rest).

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "speech/nspeech.h"

namespace {

double rms(const std::vector<int16_t>& s) {
    double sum = 0.0;
    for (int16_t v : s) sum += (double)v * v;
    return s.empty() ? 0.0 : std::sqrt(sum / (double)s.size());
}

// A synthesizer that "speaks" a text as one sample per character, each the
// character's code, and can be held back to show that Speak does not wait.
class ScriptedSynth : public nSpeechSynth {
public:
    std::mutex mutex;
    std::condition_variable cv;
    bool hold = false;
    std::atomic<int> started{0};
    int GetSampleRate() const override { return 8000; }
    bool Synthesize(const std::string& text, const PieceSink& sink) override {
        ++started;
        std::unique_lock<std::mutex> l(mutex);
        cv.wait(l, [this] { return !hold; });
        if (text == "fail") return false;
        std::vector<int16_t> out;
        for (char c : text) out.push_back((int16_t)c);
        sink(out.data(), (int)out.size());
        return true;
    }
    void release() {
        {
            std::lock_guard<std::mutex> l(mutex);
            hold = false;
        }
        cv.notify_all();
    }
};

// Hands the work to a synthesizer that the test keeps.
class ForwardSynth : public nSpeechSynth {
public:
    explicit ForwardSynth(ScriptedSynth* t) : target(t) {}
    int GetSampleRate() const override { return target->GetSampleRate(); }
    bool Synthesize(const std::string& text, const PieceSink& sink) override { return target->Synthesize(text, sink); }

private:
    ScriptedSynth* target;
};

// Makes every text as pieces of 100 samples, up to `pieces` of them (0:
// without end), as long as the sink takes them; counts what it made.
class PieceSynth : public nSpeechSynth {
public:
    explicit PieceSynth(int pieces = 0) : pieces(pieces) {}
    int GetSampleRate() const override { return 8000; }
    bool Synthesize(const std::string& text, const PieceSink& sink) override {
        texts.push_back(text);
        std::vector<int16_t> piece(100, (int16_t)text[0]);
        for (int i = 0; pieces == 0 || i < pieces; ++i) {
            ++made;
            if (!sink(piece.data(), (int)piece.size())) break;
        }
        return true;
    }
    int pieces;
    std::atomic<int> made{0};
    std::vector<std::string> texts;
};

}  // namespace

TEST(SpeechSynth, EspeakMakesALongTextInPiecesAndStopsWhenTold) {
    auto synth = nSpeechSynth::Create();
    ASSERT_TRUE(synth);
    const int rate = synth->GetSampleRate();
    // 300 KB of text, several hours of speech; the sink wants 30 s.
    std::string text;
    while (text.size() < 300000) text += "The chair rolls on through the yard, past the tables and the trees. ";
    int pieces = 0, largest = 0;
    long total = 0;
    ASSERT_TRUE(synth->Synthesize(text, [&](const int16_t*, int n) {
        ++pieces;
        largest = std::max(largest, n);
        total += n;
        return total < 30L * rate;
    }));
    EXPECT_GT(pieces, 10);
    EXPECT_LE(largest, rate / 2) << "a piece is a fraction of a second";
    EXPECT_GE(total, 30L * rate);
    EXPECT_LE(total, 30L * rate + largest);
    // The synthesizer speaks the next text whole, and only it: nothing of
    // the stopped text is left over.
    std::vector<int16_t> next;
    ASSERT_TRUE(synth->SynthesizeAll("And then it stops.", next));
    EXPECT_GT(rms(next), 300.0);
    EXPECT_LT(next.size(), 4u * (size_t)rate);
}

TEST(SpeechSynth, EspeakSpeaksPlainText) {
    std::string err;
    auto synth = nSpeechSynth::Create(&err);
    ASSERT_TRUE(synth) << err;
    EXPECT_GT(synth->GetSampleRate(), 8000);
    std::vector<int16_t> hello;
    ASSERT_TRUE(synth->SynthesizeAll("Hello, Anna has joined the session.", hello));
    const double seconds = (double)hello.size() / synth->GetSampleRate();
    EXPECT_GT(seconds, 0.8);
    EXPECT_LT(seconds, 6.0);
    EXPECT_GT(rms(hello), 300.0);

    // Markup is text: a break tag does not make a five-second pause, and a
    // text that is only a tag is still spoken (not swallowed as markup).
    std::vector<int16_t> tagged;
    ASSERT_TRUE(synth->SynthesizeAll("yes <break time=\"5s\"/> no", tagged));
    EXPECT_LT((double)tagged.size() / synth->GetSampleRate(), 4.5);
    std::vector<int16_t> onlyTag;
    ASSERT_TRUE(synth->SynthesizeAll("<speak>", onlyTag));
    EXPECT_GT(rms(onlyTag), 100.0);
}

TEST(Speaker, SpeaksInOrderAndSpeakReturnsAtOnce) {
    auto synth = std::make_unique<ScriptedSynth>();
    ScriptedSynth* s = synth.get();
    s->hold = true;
    std::mutex m;
    std::vector<std::string> heard;
    nSpeaker speaker(std::move(synth), [&](const int16_t* samples, int n, int rate) {
        EXPECT_EQ(rate, 8000);
        std::string t;
        for (int i = 0; i < n; ++i) t += (char)samples[i];
        std::lock_guard<std::mutex> l(m);
        heard.push_back(t);
        return true;
    });
    const auto t0 = std::chrono::steady_clock::now();
    for (const char* t : {"one", "two", "", "fail", "three"}) speaker.Speak(t);
    // The synthesizer is held: Speak only queued.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(500));
    EXPECT_FALSE(speaker.IsIdle());
    s->release();
    ASSERT_TRUE(speaker.WaitIdle(10000));
    EXPECT_EQ(heard, (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(speaker.GetNumFailed(), 1);
    EXPECT_EQ(s->started.load(), 4) << "an empty text is not queued";
}

TEST(Speaker, ShutdownDropsWhatIsQueued) {
    ScriptedSynth s;
    s.hold = true;
    std::atomic<int> spoken{0};
    std::thread releaser;
    {
        nSpeaker speaker(std::make_unique<ForwardSynth>(&s), [&](const int16_t*, int, int) {
            ++spoken;
            return true;
        });
        for (int i = 0; i < 20; ++i) speaker.Speak("line");
        while (s.started.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // The worker is inside the first text; it finishes only after the
        // speaker was asked to go.
        releaser = std::thread([&s] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            s.release();
        });
    }
    releaser.join();
    EXPECT_LE(spoken.load(), 1);
    EXPECT_EQ(s.started.load(), 1);
}

TEST(Speaker, WithoutSynthesizerNothingIsSpokenAndNothingHangs) {
    int spoken = 0;
    nSpeaker speaker(nullptr, [&](const int16_t*, int, int) {
            ++spoken;
            return true;
        });
    speaker.Speak("hello");
    ASSERT_TRUE(speaker.WaitIdle(5000));
    EXPECT_EQ(spoken, 0);
    EXPECT_EQ(speaker.GetNumFailed(), 1);
}

TEST(Speaker, TheSinkStopsATextAndATextWithoutRoomIsNeverMade) {
    auto synth = std::make_unique<PieceSynth>(10);
    PieceSynth* s = synth.get();
    std::atomic<int> taken{0};
    std::atomic<bool> full{false};
    nSpeaker speaker(
        std::move(synth),
        [&](const int16_t*, int n, int) {
            taken += n;
            // Room for 250 samples, then the text stops.
            if (taken >= 250) full = true;
            return !full;
        },
        nullptr, [&] { return !full; });
    speaker.Speak("a long text");
    ASSERT_TRUE(speaker.WaitIdle(10000));
    EXPECT_EQ(s->made.load(), 3) << "the text stops at the piece that filled the room";
    speaker.Speak("b while full");
    speaker.Speak("c while full");
    ASSERT_TRUE(speaker.WaitIdle(10000));
    EXPECT_EQ(s->texts, (std::vector<std::string>{"a long text"})) << "texts without room are not made";
    EXPECT_EQ(speaker.GetNumDropped(), 2);
    EXPECT_EQ(speaker.GetNumFailed(), 0);
    // Room again: the next text is made whole.
    full = false;
    taken = -10000;
    speaker.Speak("d");
    ASSERT_TRUE(speaker.WaitIdle(10000));
    EXPECT_EQ(s->made.load(), 13);
}

TEST(Speaker, ShutdownStopsATextBeingMade) {
    // A text without end: only the speaker's going stops it.
    auto synth = std::make_unique<PieceSynth>(0);
    PieceSynth* s = synth.get();
    {
        nSpeaker speaker(std::move(synth), [](const int16_t*, int, int) { return true; });
        speaker.Speak("endless");
        while (s->made.load() < 100) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // Leaving the scope joins the worker: it returns only when the
        // text stopped.
    }
}
