#ifndef N_STREAM_H
#define N_STREAM_H
// nStream ("nstream"): a sound stream, the source of samples for a sound
// node that plays audio made at run time instead of a sound file.
//
// A sound node whose file name ends in ".dyn" makes a stream object, opens
// it with its file name and hands it its source path (SetSource).  The sound
// thread then keeps the node's source fed by calling Read for blocks of
// signed 16-bit little-endian samples in the stream's format (default 44100
// Hz, one channel).  Lengths and positions are in bytes.  A read that
// delivers fewer bytes than asked for is padded with silence; a stream plays
// until its node stops it.
//
// Threads: the engine calls every virtual operation of a stream with the
// stream's mutex held (Read on the sound thread, the others on the main
// thread), so a subclass needs no lock of its own for its members.  Read
// must not wait for the main thread.
//
// Cross-fade: when the engine switches what a playing stream delivers (a
// new source, a restart) it calls BeginXFade.  A Read implementation calls
// UpdateXFadeBuffer(buffer, samples) before it fills a block and
// ModulateXFadeBuffer(buffer, samples) after, with the block's sample count
// (bytes / 2).  During a fade the block is mixed from the new sound, faded
// in, and a mirrored continuation of what the stream delivered last, faded
// out, so a switch never clicks.

#include <mutex>
#include <string>
#include <vector>

#include "kernel/nroot.h"

class nStream : public nRoot {
public:
    nStream();
    ~nStream() override;

    // Open on a file name.  The base records the name and marks the stream
    // open; it reads no file.
    virtual bool Open(const char* fileName);
    // Fill buffer with up to length bytes; the result is the number of bytes
    // delivered (the base delivers none: silence).
    virtual int Read(void* buffer, int length);
    // Current read position in bytes (the base: 0).
    virtual int Tell();
    // Move the read position (the base ignores it).
    virtual void Seek(int position);
    virtual void Close();
    // The object that feeds this stream, by name-tree path (the base keeps
    // the path).
    virtual void SetSource(const char* path);

    const std::string& GetFileName() const { return fileName; }
    const std::string& GetSourcePath() const { return sourcePath; }
    bool IsOpen() const { return open; }

    // Sample format: rate in Hz and channels (1 or 2), 16-bit samples.
    void SetFormat(int sampleRate, int numChannels);
    int GetSampleRate() const { return sampleRate; }
    int GetNumChannels() const { return numChannels; }

    // ---- cross-fade ----
    // Fade over the next numSamples samples from the old sound to the new.
    void BeginXFade(int numSamples);
    bool IsXFading() const { return fadePending || fadePos < fadeLen; }
    void UpdateXFadeBuffer(void* buffer, int numSamples);
    void ModulateXFadeBuffer(void* buffer, int numSamples);

    // The stream's lock (see above).
    std::mutex& GetMutex() { return mutex; }

    static nKernelServer* kernelServer;

protected:
    std::string fileName;
    std::string sourcePath;
    bool open = false;
    int sampleRate = 44100;
    int numChannels = 1;

private:
    std::mutex mutex;
    // Most recent samples delivered (a ring of whole frames).
    std::vector<short> history;
    int historyFill = 0;   // samples held
    int historyHead = 0;   // index of the next sample to write
    // Fade state.
    bool fadePending = false;
    int fadeRequest = 0;
    std::vector<short> fadeFrom;
    int fadeLen = 0;
    int fadePos = 0;
};

bool n_stream_init(nClass* cl, nKernelServer* ks);
void* n_stream_new();

#endif
