#ifndef HX_SYNTH_H
#define HX_SYNTH_H
// hxSynth ("hxsynth", usually at "/sys/servers/synth"): a sine tone whose
// frequency glides through the values it is given.
//
//   new hxsynth /sys/servers/synth
//   /sys/servers/synth.link /usr/local/scene/tone/snd   ;# a ".dyn" sound node
//   /sys/servers/synth.setfrequency 523.25              ;# as often as you like
//
// Callers queue frequencies (setFrequency; at most 50 are kept, the oldest
// dropped first); the sound thread pulls 16-bit mono samples at 44100 Hz
// (Read, through an hxdynstream).  A pull spreads the queued values evenly
// over its block and glides linearly from each to the next; the last value
// stays queued and starts the next pull, so one queued value gives a steady
// tone.  The phase runs on from pull to pull.  An empty queue (after reset)
// gives no tone until the next setFrequency; reset also starts the phase
// again.  A tone at 0 Hz is silence (it fades out over 10 ms rather than
// hold the sine of its phase).  A value that is not a finite number is
// refused (and logged), also "nan" from a script.
//
// Threads: every operation takes the synthesizer's mutex; setFrequency,
// getFrequency and reset come from the main thread, Read from the sound
// thread.

#include <deque>
#include <mutex>

#include "kernel/nroot.h"

class hxSynth : public nRoot {
public:
    hxSynth();
    ~hxSynth() override;

    void setFrequency(float hz);
    // The most recently queued frequency; 0 when the queue is empty.
    float getFrequency();
    void reset();
    // Fill length bytes with samples (whole samples only: an odd last byte
    // is set to 0); returns length.
    int Read(void* destination, int length);
    // Make the sound node at path play this synthesizer.
    void link(const char* path);

    // Values queued now (tests).
    int getNumQueued();

    static constexpr int kMaxQueued = 50;
    static constexpr int kSampleRate = 44100;

    static nKernelServer* kernelServer;

private:
    std::mutex mutex;
    std::deque<float> queue;
    double phase = 0.0;
    // The tone's level, 0 to 1: at a standing 0 Hz (or with nothing queued)
    // it falls to 0 over 10 ms, so the held phase leaves no constant offset
    // behind; with a tone again it rises back to 1 as fast.
    double level = 1.0;
    // The last value given was refused (it is said once per run).
    bool refusing = false;
};

bool n_hxsynth_init(nClass* cl, nKernelServer* ks);
void* n_hxsynth_new();

#endif
