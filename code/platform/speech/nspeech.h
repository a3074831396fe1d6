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
// nSpeaker speaks texts one after the other, in the order given, on a
// worker thread of its own: Speak only queues.  The sink receives each
// text's samples in one or more pieces, on the worker thread.  Destroying
// the speaker drops what has not been spoken and joins the worker.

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
    virtual ~nSpeechSynth() = default;
    virtual int GetSampleRate() const = 0;
    // Append the text's samples to out; false when it cannot be spoken.
    virtual bool Synthesize(const std::string& text, std::vector<int16_t>& out) = 0;
    // The synthesizer's error code for the last text it could not speak.
    virtual int GetLastError() const { return 0; }
    // The espeak-ng synthesizer, or null (with the reason in error) when
    // the library or its voice data cannot be set up.
    static std::unique_ptr<nSpeechSynth> Create(std::string* error = nullptr);
};

class nSpeaker {
public:
    typedef std::function<void(const int16_t* samples, int numSamples, int sampleRate)> Sink;
    // Told (on the worker thread) of a text that could not be spoken, with
    // the synthesizer's error code; the text is not tried again.
    typedef std::function<void(int error)> FailureHandler;

    nSpeaker(std::unique_ptr<nSpeechSynth> synth, Sink sink, FailureHandler onFailure = nullptr);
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

private:
    void run();

    std::unique_ptr<nSpeechSynth> synth;
    Sink sink;
    FailureHandler onFailure;
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<std::string> queue;
    bool busy = false;
    bool quit = false;
    int failed = 0;
    std::thread worker;
};

#endif
