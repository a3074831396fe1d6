#ifndef N_SPEECH_H
#define N_SPEECH_H
// Text to speech.
//
//   auto synth = nSpeechSynth::Create();        // espeak-ng; null without it
//   nSpeaker speaker(std::move(synth), [](const int16_t* s, int n, int rate) {
//       ... play n samples at rate ...
//   });
//   speaker.Speak("Anna has joined");           // returns at once
//
// nSpeechSynth turns plain text (UTF-8) into signed 16-bit mono samples.
// Text is never read as markup: tags, entities and phoneme brackets are
// spoken or skipped as the characters they are.  The espeak-ng backend
// runs in retrieval mode (espeak-ng's own playback is never used); the
// library is process-wide, so every synthesis takes one lock.
//
// A text is made piece by piece (a fifth of a second or so each), and
// whoever takes the pieces may stop it: a long text never sits whole in
// memory, and what nobody wants is not made.
//
// nSpeaker speaks texts one after the other, in the order given, on a
// worker thread of its own: Speak only queues.  The sink receives each
// text's samples in pieces, on the worker thread, and answers whether it
// wants more of that text; before a text is begun the speaker asks whether
// there is room for it, and drops it unmade when there is none.
// Destroying the speaker stops the text being made, drops what has not
// been spoken and joins the worker.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class nSpeechSynth {
public:
    // Takes one piece of a text's samples; false stops the text (the rest
    // of it is not made).
    typedef std::function<bool(const int16_t* samples, int numSamples)> PieceSink;

    virtual ~nSpeechSynth() = default;
    virtual int GetSampleRate() const = 0;
    // Make the text's samples, handing them to sink piece by piece; false
    // when it cannot be spoken (a text the sink stopped counts as spoken).
    virtual bool Synthesize(const std::string& text, const PieceSink& sink) = 0;
    // The whole text's samples appended to out (short texts: tests, tools).
    bool SynthesizeAll(const std::string& text, std::vector<int16_t>& out);
    // The synthesizer's error code for the last text it could not speak.
    virtual int GetLastError() const { return 0; }
    // The espeak-ng synthesizer, or null (with the reason in error) when
    // the library or its voice data cannot be set up.
    static std::unique_ptr<nSpeechSynth> Create(std::string* error = nullptr);
};

class nSpeaker {
public:
    // Takes a piece of the text being spoken; false: no more of this text.
    typedef std::function<bool(const int16_t* samples, int numSamples, int sampleRate)> Sink;
    // Told (on the worker thread) of a text that could not be spoken, with
    // the synthesizer's error code; the text is not tried again.
    typedef std::function<void(int error)> FailureHandler;
    // Asked (on the worker thread) before a text is begun: false drops the
    // text unmade.
    typedef std::function<bool()> Room;

    nSpeaker(std::unique_ptr<nSpeechSynth> synth, Sink sink, FailureHandler onFailure = nullptr,
             Room room = nullptr);
    ~nSpeaker();
    nSpeaker(const nSpeaker&) = delete;
    nSpeaker& operator=(const nSpeaker&) = delete;

    // Queue a text (any thread).  Empty texts are ignored.
    void Speak(const std::string& text);
    // True when nothing is queued or being spoken.
    bool IsIdle();
    // Wait until idle or the timeout (milliseconds) passes; true when idle.
    bool WaitIdle(int timeoutMs);
    // Texts that could not be spoken so far.
    int GetNumFailed();
    // Texts dropped unmade for want of room so far.
    int GetNumDropped();

private:
    void run();

    std::unique_ptr<nSpeechSynth> synth;
    Sink sink;
    FailureHandler onFailure;
    Room room;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::string> queue;
    bool busy = false;
    // Read by the text being made, without the lock.
    std::atomic<bool> quit{false};
    int failed = 0;
    int dropped = 0;
    std::thread worker;
};

#endif
