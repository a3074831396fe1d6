#ifndef N_ALDEVICE_H
#define N_ALDEVICE_H
// nALDevice: one OpenAL Soft output device with its context.
//
// Two kinds: the real device (the system's default output or a named one;
// OpenAL mixes on its own thread) and the loopback device, which mixes only
// when Render is called and hands the samples back (tests, and machines
// without a sound card).  The context is made current for the whole
// process, so every thread may call OpenAL once a device is open; OpenAL
// Soft locks the context for each call.

#include <cstdint>
#include <string>

#include <AL/alc.h>

class nALDevice {
public:
    enum Kind { Closed, Real, Loopback };

    nALDevice() = default;
    ~nALDevice() { Close(); }
    nALDevice(const nALDevice&) = delete;
    nALDevice& operator=(const nALDevice&) = delete;

    // Open the real device (empty name: the default one).
    bool OpenReal(const std::string& name, std::string& error);
    // Open the loopback device: 16-bit output at the rate with 1 or 2
    // channels, no HRTF and no limiter, so what it renders is plain
    // panning and gain.
    bool OpenLoopback(int sampleRate, int numChannels, std::string& error);
    void Close();

    Kind GetKind() const { return kind; }
    bool IsOpen() const { return kind != Closed; }
    const std::string& GetName() const { return name; }
    int GetSampleRate() const { return sampleRate; }
    int GetNumChannels() const { return numChannels; }

    // Loopback only: mix numFrames frames into out (numFrames * channels
    // samples).  False on a device of another kind.
    bool Render(int16_t* out, int numFrames);

private:
    bool makeContext(const int* attrs, std::string& error);

    Kind kind = Closed;
    std::string name;
    int sampleRate = 0;
    int numChannels = 0;
    ALCdevice* device = nullptr;
    ALCcontext* context = nullptr;
};

#endif
