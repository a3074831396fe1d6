#ifndef HX_AUDIOINPUTSERVER_H
#define HX_AUDIOINPUTSERVER_H
// hxAudioInputServer ("hxaudioinputserver" at "/sys/servers/audioin"): the
// microphone.
//
// From construction to destruction it records 8000 Hz mono 16-bit samples
// in 512-byte blocks (32 ms) into a prebuffered ring of 5120 bytes (320
// ms), from which the voice server takes frames (Read, getBufferSize).  The
// ring keeps nothing until its reader first asks for its size, and reads
// give silence until about 192 ms of sound have arrived (see
// hxaudiobuffer.h).  A machine without a microphone (or one that cannot be
// opened) prints the error and leaves a server whose reads give silence.
//
// The capture device comes from nAudioCapture::Create: OpenAL capture, or
// a fake microphone when HX_CAPTURE says "fake" or "fake:FILE.wav" (or a
// test sets a factory).
//
// Script command: link PATH makes the sound node at PATH play the
// microphone (its source becomes this server).
//
// Threads: the capture thread writes the ring; Read and getBufferSize may
// be called from any thread.  The destructor stops the capture (joining
// its thread) before the ring goes.

#include <atomic>
#include <memory>
#include <string>

#include "hxaudio/hxaudiobuffer.h"
#include "kernel/nroot.h"

class nAudioCapture;

class hxAudioInputServer : public nRoot {
public:
    hxAudioInputServer();
    ~hxAudioInputServer() override;

    // Fills length bytes from the capture ring (silence when it holds
    // too little); returns length.
    int Read(void* destination, int length);
    // Bytes in the capture ring (lets the ring take data from now on).
    int getBufferSize();
    // Make the sound node at path play this server.
    void link(const char* path);

    // True while the device records.
    bool isRecording() const;
    hxAudioBuffer& getRing() { return ring; }

    static nKernelServer* kernelServer;

    // Capture format.
    static constexpr int kSampleRate = 8000;
    static constexpr int kBlockBytes = 512;
    static constexpr int kRingBytes = 5120;

private:
    void printError(int code, const char* what, const std::string& text);

    std::atomic<bool> stopping{false};
    hxAudioBuffer ring;
    std::unique_ptr<nAudioCapture> capture;
};

// Makes the sound node at path play the object (its source path); nothing
// when path names no sound node.
void hxLinkSoundNode(nKernelServer* ks, nRoot* source, const char* path);

bool n_hxaudioinputserver_init(nClass* cl, nKernelServer* ks);
void* n_hxaudioinputserver_new();

#endif
