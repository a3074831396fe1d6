/*
 * Turns text into samples with espeak-ng and speaks queued texts one by one on a worker thread.
 * Speak puts a text in the queue and run takes it out, asks for room and calls Synthesize; the
 * samples then come back through collect to the speaker's sink on that same thread. The espeak
 * state is shared by all synthesizers under espeakMutex, while each speaker guards its queue, busy
 * flag and counters with its own mutex.
 */
#include "speech/nspeech.h"

#include <espeak-ng/speak_lib.h>

#include <chrono>
#include <cstring>

namespace {

// espeak-ng keeps its state in the process: one set-up, one synthesis at a
// time.
std::mutex espeakMutex;
// Set-up is tried once per process; a failure is remembered, and each later Create returns the
// same error text.
bool espeakTried = false;
int espeakRate = 0;
std::string espeakError;

// Samples of each piece espeak-ng makes (its buffer length, in ms).
const int kPieceMs = 200;

// Who takes the pieces of the synthesis that runs.
const nSpeechSynth::PieceSink* espeakSink = nullptr;

int collect(short* wav, int numSamples, espeak_EVENT*) {
    if (wav && numSamples > 0 && espeakSink && !(*espeakSink)(wav, numSamples)) return 1;  // stop
    return 0;  // go on
}

class EspeakSynth : public nSpeechSynth {
public:
    explicit EspeakSynth(int rate) : rate(rate) {}
    int GetSampleRate() const override { return rate; }
    bool Synthesize(const std::string& text, const PieceSink& sink) override {
        std::lock_guard<std::mutex> l(espeakMutex);
        // The callback is a plain function without a reference to the caller's sink, so the sink
        // is passed through this global, valid only while the lock is held.
        espeakSink = &sink;
        // Plain UTF-8 text: no SSML, no phoneme input.
        espeak_ERROR e = espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                      nullptr, nullptr);
        espeakSink = nullptr;
        lastError = (int)e;
        return e == EE_OK;
    }
    int GetLastError() const override { return lastError; }

private:
    int rate;
    int lastError = 0;
};

}  // namespace

std::unique_ptr<nSpeechSynth> nSpeechSynth::Create(std::string* error) {
    std::lock_guard<std::mutex> l(espeakMutex);
    if (!espeakTried) {
        espeakTried = true;
        // Without DONT_EXIT espeak-ng ends the whole process when its voice
        // data cannot be read.
        int rate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kPieceMs, nullptr, espeakINITIALIZE_DONT_EXIT);
        if (rate <= 0) {
            espeakError = "espeak-ng could not be initialised (voice data missing?)";
        } else if (espeak_SetVoiceByName("en") != EE_OK) {
            espeakError = "espeak-ng has no English voice";
        } else {
            espeak_SetSynthCallback(collect);
            espeakRate = rate;
        }
    }
    if (espeakRate <= 0) {
        if (error) *error = espeakError;
        return nullptr;
    }
    return std::make_unique<EspeakSynth>(espeakRate);
}

bool nSpeechSynth::SynthesizeAll(const std::string& text, std::vector<int16_t>& out) {
    return Synthesize(text, [&out](const int16_t* s, int n) {
        out.insert(out.end(), s, s + n);
        return true;
    });
}

// ---------------------------------------------------------------------------
// Speaker

nSpeaker::nSpeaker(std::unique_ptr<nSpeechSynth> s, Sink k, FailureHandler f, Room r)
    : synth(std::move(s)), sink(std::move(k)), onFailure(std::move(f)), room(std::move(r)) {
    // Started in the body, once all members are initialised, because run uses them at once.
    worker = std::thread([this] { run(); });
}

nSpeaker::~nSpeaker() {
    {
        std::lock_guard<std::mutex> l(mutex);
        // Set under the mutex although it is atomic: otherwise the worker could test it, miss the
        // notify and sleep on, and join would hang.
        quit = true;
        queue.clear();
    }
    wake.notify_all();
    if (worker.joinable()) worker.join();
}

void nSpeaker::Speak(const std::string& text) {
    if (text.empty()) return;
    {
        std::lock_guard<std::mutex> l(mutex);
        if (quit) return;
        queue.push_back(text);
    }
    wake.notify_one();
}

bool nSpeaker::IsIdle() {
    std::lock_guard<std::mutex> l(mutex);
    return queue.empty() && !busy;
}

bool nSpeaker::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> l(mutex);
    return idle.wait_for(l, std::chrono::milliseconds(timeoutMs), [this] { return queue.empty() && !busy; });
}

int nSpeaker::GetNumFailed() {
    std::lock_guard<std::mutex> l(mutex);
    return failed;
}

int nSpeaker::GetNumDropped() {
    std::lock_guard<std::mutex> l(mutex);
    return dropped;
}

void nSpeaker::run() {
    while (true) {
        std::string text;
        {
            std::unique_lock<std::mutex> l(mutex);
            wake.wait(l, [this] { return quit || !queue.empty(); });
            // Tested before the queue, so quitting wins over texts still waiting.
            if (quit) break;
            text = std::move(queue.front());
            queue.pop_front();
            // Set under the same lock as the pop, so IsIdle cannot see an empty queue while this
            // text is still to be spoken.
            busy = true;
        }
        // The room is asked before anything is made: a text that would be
        // dropped costs no synthesis.
        const bool made = !room || room();
        bool ok = true;
        if (made) {
            const int rate = synth ? synth->GetSampleRate() : 0;
            ok = synth && synth->Synthesize(text, [this, rate](const int16_t* s, int n) {
                return !quit && (!sink || sink(s, n, rate));
            });
            // Without a synthesizer each text fails with code 0. The handler runs with the mutex
            // released, so it may call Speak.
            if (!ok && onFailure) onFailure(synth ? synth->GetLastError() : 0);
        }
        {
            std::lock_guard<std::mutex> l(mutex);
            if (!made) ++dropped;
            if (!ok) ++failed;
            // The counters change under the same lock, so a caller for whom WaitIdle returned true
            // finds this text already counted.
            busy = false;
        }
        idle.notify_all();
    }
    {
        std::lock_guard<std::mutex> l(mutex);
        busy = false;
    }
    idle.notify_all();
}
