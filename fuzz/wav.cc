// WAV files (world sounds, sound objects, voices people record and hand
// around) through the engine's reader, nParseWav, as nLoadWav hands it a
// file's bytes.
//
// Input: the file's bytes.
// Properties beside "no crash, no leak, no undefined behaviour":
//   - a file that is taken has one or two channels, a sample rate the
//     reader allows and whole frames;
//   - written again as 16-bit PCM and read back it gives the same sound;
//   - mixed to one channel it keeps its frames and rate.

#include <cstdint>
#include <string>

#include "audio/nwavfile.h"
#include "fuzzsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    nSoundData sound;
    std::string error;
    if (!nParseWav(data, size, sound, error)) {
        HXFUZZ_CHECK(!error.empty(), "a refused file without a reason");
        return 0;
    }
    HXFUZZ_CHECK(sound.numChannels == 1 || sound.numChannels == 2, "a channel count the reader refuses");
    HXFUZZ_CHECK(sound.sampleRate >= 1000 && sound.sampleRate <= 192000, "a sample rate the reader refuses");
    HXFUZZ_CHECK(!sound.samples.empty() && sound.samples.size() % (size_t)sound.numChannels == 0, "no whole frames");

    const std::vector<uint8_t> again = nMakeWav(sound);
    nSoundData back;
    HXFUZZ_CHECK(nParseWav(again.data(), again.size(), back, error), "a written file does not read");
    HXFUZZ_CHECK(back.sampleRate == sound.sampleRate && back.numChannels == sound.numChannels &&
                     back.samples == sound.samples,
                 "a sound written and read back changed");

    const nSoundData mono = nMixToMono(sound);
    HXFUZZ_CHECK(mono.numChannels == 1 && mono.sampleRate == sound.sampleRate &&
                     mono.GetNumFrames() == sound.GetNumFrames(),
                 "mixed to one channel, the sound changed its length");
    return 0;
}
