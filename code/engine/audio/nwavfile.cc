/*
 * Converts between WAV files and nSoundData, which holds interleaved 16-bit samples with a rate
 * and a channel count. nLoadWav reads a whole file into memory and hands it to nParseWav, which
 * walks the chunks, checks the format and converts the accepted sample types to 16 bits. In the
 * other direction nSaveWav builds the bytes with nMakeWav and passes them to nReplaceFile. Loading
 * and saving report failure as false with a text in error; nMixToMono works purely on samples in
 * memory.
 */
#include "audio/nwavfile.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "os/nsafefile.h"

namespace {

// Files above this size are refused rather than read into memory.
const size_t kMaxFileSize = 512u * 1024u * 1024u;

const uint16_t kFormatPcm = 1;
const uint16_t kFormatFloat = 3;
const uint16_t kFormatExtensible = 0xFFFE;

// Built from single bytes, so neither the host's byte order nor the alignment of p matters; the
// caller must have checked that the bytes are there.
uint16_t rd16(const uint8_t* p) { return (uint16_t)(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) {
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
void wr16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back((uint8_t)(x & 0xff));
    v.push_back((uint8_t)(x >> 8));
}
void wr32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back((uint8_t)((x >> (8 * i)) & 0xff));
}

// The limits come before the conversion because the cast alone would wrap: 40000 gives 32767 here,
// not -25536. NaN passes both tests, so the caller must remove it first.
int16_t clamp16(double v) {
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return (int16_t)std::lrint(v);
}

}  // namespace

// Fills out only after every check has passed, so after a failure it holds a default nSoundData
// and not a partial sound.
bool nParseWav(const uint8_t* bytes, size_t size, nSoundData& out, std::string& error) {
    out = nSoundData();
    if (!bytes || size < 12) {
        error = "too short for a WAV file";
        return false;
    }
    if (memcmp(bytes, "RIFF", 4) != 0) {
        error = "not a RIFF file";
        return false;
    }
    if (memcmp(bytes + 8, "WAVE", 4) != 0) {
        error = "a RIFF file but not WAVE";
        return false;
    }
    // The RIFF size is often wrong in the wild; walk the chunks that are
    // actually present instead.
    size_t pos = 12;
    bool haveFmt = false;
    uint16_t format = 0, channels = 0, blockAlign = 0, bits = 0;
    uint32_t rate = 0;
    const uint8_t* data = nullptr;
    size_t dataSize = 0;
    // Room for the 8-byte chunk header is checked here, so the subtraction for avail cannot wrap
    // around.
    while (pos + 8 <= size) {
        const uint8_t* ck = bytes + pos;
        uint32_t ckSize = rd32(ck + 4);
        size_t avail = size - pos - 8;
        if (memcmp(ck, "fmt ", 4) == 0) {
            if (ckSize < 16 || ckSize > avail) {
                error = "format chunk is truncated";
                return false;
            }
            format = rd16(ck + 8);
            channels = rd16(ck + 10);
            rate = rd32(ck + 12);
            blockAlign = rd16(ck + 20);
            bits = rd16(ck + 22);
            if (format == kFormatExtensible) {
                if (ckSize < 40) {
                    error = "extensible format chunk is truncated";
                    return false;
                }
                // The sub-format GUID starts with the plain format tag.
                format = rd16(ck + 32);
            }
            haveFmt = true;
        } else if (memcmp(ck, "data", 4) == 0) {
            data = ck + 8;
            // A data chunk longer than the file (streamed recordings) is
            // taken as far as it goes.
            dataSize = ckSize <= avail ? ckSize : avail;
            // A data chunk that comes before the format is remembered, and the walk goes on to
            // find the format.
            if (haveFmt) break;
        }
        if (ckSize > avail) break;
        // Chunks are padded to an even length: a size of 5 moves on by 8 + 5 + 1 = 14 bytes.
        pos += 8 + (size_t)ckSize + (ckSize & 1u);
    }
    if (!haveFmt) {
        error = "no format chunk";
        return false;
    }
    if (format != kFormatPcm && format != kFormatFloat) {
        char buf[96];
        snprintf(buf, sizeof(buf), "unsupported sample format %u (only PCM and float)", (unsigned)format);
        error = buf;
        return false;
    }
    if (channels != 1 && channels != 2) {
        char buf[96];
        snprintf(buf, sizeof(buf), "unsupported channel count %u (only 1 or 2)", (unsigned)channels);
        error = buf;
        return false;
    }
    if (rate < 1000 || rate > 192000) {
        char buf[96];
        snprintf(buf, sizeof(buf), "unsupported sample rate %u", (unsigned)rate);
        error = buf;
        return false;
    }
    bool okBits = (format == kFormatPcm) ? (bits == 8 || bits == 16 || bits == 24 || bits == 32) : (bits == 32);
    if (!okBits) {
        char buf[96];
        snprintf(buf, sizeof(buf), "unsupported sample size of %u bits", (unsigned)bits);
        error = buf;
        return false;
    }
    const size_t bytesPerSample = bits / 8;
    if (blockAlign != bytesPerSample * channels) {
        error = "block alignment does not match the channels and sample size";
        return false;
    }
    if (!data) {
        error = "no data chunk";
        return false;
    }
    // blockAlign cannot be 0 here, since it equals the sample size times the channels, both
    // checked above. A partial frame at the end is dropped: 10 bytes in 4-byte frames give 2
    // frames.
    size_t frames = dataSize / blockAlign;
    if (frames == 0) {
        error = "the data chunk holds no samples";
        return false;
    }
    out.sampleRate = (int)rate;
    out.numChannels = channels;
    out.samples.resize(frames * channels);
    const uint8_t* p = data;
    for (size_t i = 0; i < frames * channels; ++i, p += bytesPerSample) {
        int16_t s = 0;
        if (format == kFormatFloat) {
            float f;
            memcpy(&f, p, 4);
            if (!std::isfinite(f)) f = 0.0f;
            s = clamp16((double)f * 32767.0);
        } else if (bits == 8) {
            // Eight-bit samples are unsigned with silence at 128: 0 becomes -32768, 128 becomes 0
            // and 255 becomes 32512.
            s = (int16_t)(((int)p[0] - 128) << 8);
        } else if (bits == 16) {
            s = (int16_t)rd16(p);
        } else if (bits == 24) {
            // Keeps the upper two of the three bytes; the lowest is cut off without rounding.
            s = (int16_t)(p[1] | (p[2] << 8));
        } else {
            s = (int16_t)(p[2] | (p[3] << 8));
        }
        out.samples[i] = s;
    }
    error.clear();
    return true;
}

bool nLoadWav(const std::string& path, nSoundData& out, std::string& error) {
    out = nSoundData();
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) {
        error = std::string("cannot open: ") + strerror(errno);
        return false;
    }
    std::vector<uint8_t> bytes;
    uint8_t buf[65536];
    size_t n;
    bool tooBig = false;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0) {
        // Tested before the block is appended, so the vector does not grow past the limit.
        if (bytes.size() + n > kMaxFileSize) {
            tooBig = true;
            break;
        }
        bytes.insert(bytes.end(), buf, buf + n);
    }
    // fread returns 0 both at the end of the file and on an error, so only ferror tells them
    // apart, and it must be asked before fclose ends the use of f.
    bool readError = ferror(f) != 0;
    fclose(f);
    if (readError) {
        error = "read error";
        return false;
    }
    if (tooBig) {
        error = "file too large";
        return false;
    }
    return nParseWav(bytes.data(), bytes.size(), out, error);
}

std::vector<uint8_t> nMakeWav(const nSoundData& d) {
    std::vector<uint8_t> v;
    uint32_t dataBytes = (uint32_t)(d.samples.size() * 2);
    uint16_t ch = (uint16_t)(d.numChannels > 0 ? d.numChannels : 1);
    v.reserve(44 + dataBytes);
    v.insert(v.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts what follows its own field: 100 mono samples give 200 data bytes, a
    // size of 236 and a file of 244 bytes.
    wr32(v, 36 + dataBytes);
    v.insert(v.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    wr32(v, 16);
    wr16(v, kFormatPcm);
    wr16(v, ch);
    wr32(v, (uint32_t)d.sampleRate);
    wr32(v, (uint32_t)d.sampleRate * ch * 2);
    wr16(v, (uint16_t)(ch * 2));
    wr16(v, 16);
    v.insert(v.end(), {'d', 'a', 't', 'a'});
    wr32(v, dataBytes);
    for (int16_t s : d.samples) wr16(v, (uint16_t)s);
    return v;
}

bool nSaveWav(const std::string& path, const nSoundData& data, std::string& error) {
    std::vector<uint8_t> bytes = nMakeWav(data);
    nReplaceResult r = nReplaceFile(path, bytes.data(), bytes.size());
    if (!r) {
        error = (r.stage == nReplaceStage::Open ? std::string("cannot create: ") : std::string("cannot write: ")) +
                strerror(r.error);
        return false;
    }
    return true;
}

nSoundData nMixToMono(const nSoundData& d) {
    if (d.numChannels != 2) return d;
    nSoundData m;
    m.sampleRate = d.sampleRate;
    m.numChannels = 1;
    int frames = d.GetNumFrames();
    m.samples.resize((size_t)frames);
    for (int i = 0; i < frames; ++i) {
        // Summed as int, so two samples of 32767 give 65534 and then 32767 without overflow; the
        // division rounds toward zero.
        m.samples[(size_t)i] = (int16_t)(((int)d.samples[2 * (size_t)i] + (int)d.samples[2 * (size_t)i + 1]) / 2);
    }
    return m;
}
