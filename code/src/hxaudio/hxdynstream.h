#ifndef HX_DYNSTREAM_H
#define HX_DYNSTREAM_H
// hxDynStream ("hxdynstream"): the sound stream of a ".dyn" sound node,
// filled at run time by the object that the node's source path names:
//
//   source class         what the stream plays
//   hxaudioinputserver   the microphone (8000 Hz, converted to 44100 Hz)
//   hxhawkvoiceserver    the voice of the sender that the stream's file
//                        name names ("VOIP_guest_12.dyn": sender 12)
//   hxsynth              the synthesizer's tone
//   hxspeechserver       the speech server's speech
//
// Setting a source binds the reference of that kind and leaves the others
// as they were; a read takes the first bound source that still exists, in
// the order of the table.  A stream without a source (or whose source
// names something else) delivers nothing.  The format is 44100 Hz mono.
//
// Threads: the engine calls Read on the sound thread with the stream's
// mutex held.  Read holds a reference to the source it reads for the
// whole read, so a source released meanwhile on the main thread lives
// until the read ends; it takes that reference under the kernel mutex,
// inside the stream's mutex.  So code that holds the kernel mutex (an
// object's constructor or Initialize, run by the kernel's New) must not
// lock a stream: make sound nodes' streams later.

#include <string>
#include <vector>

#include "audio/nstream.h"

class nRateConverter;

class hxDynStream : public nStream {
public:
    hxDynStream();
    ~hxDynStream() override;

    int Read(void* buffer, int length) override;
    int Tell() override;
    void Seek(int position) override;
    void SetSource(const char* path) override;

    // The bound paths ("" when unbound).
    const std::string& getInputSource() const { return inputPath; }
    const std::string& getVoiceSource() const { return voicePath; }
    const std::string& getSynthSource() const { return synthPath; }
    const std::string& getSpeechSource() const { return speechPath; }

    static nKernelServer* kernelServer;

private:
    int readInput(nRoot* source, short* out, int numSamples);

    std::string inputPath;
    std::string voicePath;
    std::string synthPath;
    std::string speechPath;
    // The microphone's samples, converted and not yet delivered.
    nRateConverter* converter = nullptr;
    std::vector<short> converted;
    std::vector<short> captured;
};

bool n_hxdynstream_init(nClass* cl, nKernelServer* ks);
void* n_hxdynstream_new();

#endif
