#ifndef HX_SPEECHSERVER_H
#define HX_SPEECHSERVER_H
// hxSpeechServer ("hxspeechserver", looked up at "/sys/servers/speech"):
// speaks text aloud.
//
//   new hxspeechserver /sys/servers/speech
//   /sys/servers/speech.speak "Anna has joined"     ;# returns at once
//   /sys/servers/speech.isspeaking                  ;# 1 until it is made
//
// speak queues the text; a worker thread synthesizes the texts one after
// the other (espeak-ng, plain text: markup is never interpreted), piece by
// piece, and the samples play in order through the engine's sound layer: a
// sound node "sound" under the server (an ambient ".dyn" node fed by the
// server, made by the first speak) that the audio server
// ("/sys/servers/audio") sounds in every frame, wherever the scene is.
// Without the synthesizer (espeak-ng or its voice data missing) the server
// warns once ("Could not create voice") and ignores every speak.  At most
// kMaxPendingSeconds of speech wait to be played (without an audio server
// nothing reads it): once that much waits, the text being made stops, and
// a text begun while that much waits is dropped before it is made, so
// neither memory nor time grows with the length or number of texts.  A
// text the synthesizer cannot speak is logged ("Cannot speak text") and
// skipped.
//
// Threads: speak belongs to the main thread (it may set up the sound node)
// and never waits for the speech; Read runs on the sound thread.

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "kernel/nroot.h"

class nSpeaker;
class nSpeechSynth;
class nRateConverter;

class hxSpeechServer : public nRoot {
public:
    hxSpeechServer();
    ~hxSpeechServer() override;

    void speak(const char* text);
    // Fill length bytes with the speech that is due (silence when there is
    // none); returns length.
    int Read(void* destination, int length);

    // Tests: use this synthesizer instead of espeak-ng (null: none).
    void setSynth(std::unique_ptr<nSpeechSynth> synth);
    bool hasVoice() const { return speaker != nullptr; }
    // True while a text handed to speak is still being synthesized.
    bool isSpeaking();
    // Wait until every text handed to speak has been synthesized; false
    // when the timeout passed first.
    bool waitSpoken(int timeoutMs);
    // Samples synthesized and not yet played.
    int getNumPending();

    static nKernelServer* kernelServer;
    // Samples per second of what Read delivers.
    static constexpr int kSampleRate = 44100;
    // At most this much speech waits to be played; what is made beyond it
    // is dropped (a busy chat, or a machine whose sound device never reads,
    // must not make the queue grow for as long as the session lasts).
    static constexpr int kMaxPendingSeconds = 30;

private:
    void startSpeaker(std::unique_ptr<nSpeechSynth> synth);
    void ensureSoundNode();
    // A piece of speech made; false once the limit of what may wait is
    // reached (the rest of the text is then not made).
    bool take(const int16_t* samples, int numSamples, int sampleRate);
    // Whether another text may be begun: less than the limit waits.
    bool hasRoom();

    std::unique_ptr<nSpeaker> speaker;
    std::mutex mutex;                  // pending, converter
    std::deque<int16_t> pending;       // at 44100 Hz
    std::unique_ptr<nRateConverter> converter;
    std::vector<int16_t> convertBuffer;
    bool nodeRegistered = false;
};

bool n_hxspeechserver_init(nClass* cl, nKernelServer* ks);
void* n_hxspeechserver_new();

#endif
