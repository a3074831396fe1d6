#ifndef N_WAVFILE_H
#define N_WAVFILE_H
// Sound data and RIFF/WAVE files.
//
// nSoundData holds interleaved signed 16-bit samples, the form in which the
// sound engine keeps every sound.  nLoadWav reads a WAV file (PCM with 8,
// 16, 24 or 32 bits, or 32-bit float; one or two channels; the extensible
// header with a PCM or float sub-format) and converts it to 16 bits.  A file
// that is not such a WAV gives false and an error text that says what is
// wrong ("not a RIFF file", "no data chunk", ...); nothing is thrown.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct nSoundData {
    int sampleRate = 0;
    int numChannels = 0;            // 1 or 2
    std::vector<int16_t> samples;   // interleaved frames

    int GetNumFrames() const { return numChannels > 0 ? (int)(samples.size() / (size_t)numChannels) : 0; }
    double GetDuration() const { return sampleRate > 0 ? (double)GetNumFrames() / sampleRate : 0.0; }
};

// Parse a WAV file held in memory.
bool nParseWav(const uint8_t* bytes, size_t size, nSoundData& out, std::string& error);
// Read and parse a WAV file (the path is used as given; expand assigns first).
bool nLoadWav(const std::string& path, nSoundData& out, std::string& error);
// Write 16-bit PCM WAV bytes for the data.
std::vector<uint8_t> nMakeWav(const nSoundData& data);
// Write a 16-bit PCM WAV file (replaced atomically); false with an error text.
bool nSaveWav(const std::string& path, const nSoundData& data, std::string& error);
// The data mixed down to one channel (a mono sound is returned as it is).
nSoundData nMixToMono(const nSoundData& data);

#endif
