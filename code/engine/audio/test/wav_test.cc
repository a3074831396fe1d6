// WAV files: the formats that load, and clear errors for the ones that do not.

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "audio/nwavfile.h"

namespace {

// Builds WAV files in memory and checks what nParseWav makes of them: the 16-bit samples for
// formats that load, or a part of the error text for those that do not. A test describes a file in
// a WavLayout, build turns it into bytes through put16 and put32, which write the low byte first,
// and some tests then damage the finished bytes by hand. The last test goes through a real file
// instead, with nSaveWav and nLoadWav.
void put16(std::vector<uint8_t>& v, uint16_t x) {
    v.push_back((uint8_t)x);
    v.push_back((uint8_t)(x >> 8));
}
void put32(std::vector<uint8_t>& v, uint32_t x) {
    for (int i = 0; i < 4; ++i) v.push_back((uint8_t)(x >> (8 * i)));
}

// A WAV file from its parts; the data bytes are given as they are.
struct WavLayout {
    // The format table below fills these fields by position, so moving one or putting a new one in
    // the middle shifts the values in its rows.
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 8000;
    uint16_t bits = 16;
    int blockAlign = -1;   // -1: computed
    bool extensible = false;
    // Written only when extensible is set; the format field then gives way to the 0xFFFE tag.
    uint16_t subFormat = 1;
    bool withFmt = true;
    bool withData = true;
    std::vector<uint8_t> data;
};

std::vector<uint8_t> build(const WavLayout& s) {
    std::vector<uint8_t> body;
    body.insert(body.end(), {'W', 'A', 'V', 'E'});
    if (s.withFmt) {
        body.insert(body.end(), {'f', 'm', 't', ' '});
        // The long form is the 16 common bytes plus the 24 added below (2 + 2 + 4 + 2 + 14).
        put32(body, s.extensible ? 40 : 16);
        put16(body, s.extensible ? 0xFFFE : s.format);
        put16(body, s.channels);
        put32(body, s.rate);
        uint16_t align = s.blockAlign >= 0 ? (uint16_t)s.blockAlign : (uint16_t)(s.channels * s.bits / 8);
        put32(body, s.rate * align);
        put16(body, align);
        put16(body, s.bits);
        if (s.extensible) {
            put16(body, 22);
            put16(body, s.bits);
            put32(body, 0);
            put16(body, s.subFormat);
            // The rest of the sub-format GUID stays zero, so the extensible PCM case loads only
            // while the parser goes by the first two bytes.
            for (int i = 0; i < 14; ++i) body.push_back(0);
        }
    }
    // An unknown chunk on the way is skipped.
    body.insert(body.end(), {'L', 'I', 'S', 'T'});
    // An odd size of 3 followed by 4 bytes: the last is the pad byte that keeps chunks on even
    // offsets. A reader that steps by 3 would miss the data chunk after it.
    put32(body, 3);
    body.insert(body.end(), {'a', 'b', 'c', 0});
    if (s.withData) {
        body.insert(body.end(), {'d', 'a', 't', 'a'});
        put32(body, (uint32_t)s.data.size());
        body.insert(body.end(), s.data.begin(), s.data.end());
    }
    std::vector<uint8_t> f = {'R', 'I', 'F', 'F'};
    // The RIFF size counts what follows it, which is why the WAVE tag is part of the body.
    put32(f, (uint32_t)body.size());
    f.insert(f.end(), body.begin(), body.end());
    return f;
}

TEST(WavFile, SupportedFormatsConvertTo16Bits) {
    struct Case {
        const char* what;
        WavLayout layout;
        std::vector<int16_t> expect;
        int channels;
    };
    float fl[2] = {0.5f, -1.0f};
    std::vector<uint8_t> floatBytes(8);
    // Copied in the host's byte order, which matches the file's only on a little-endian machine.
    memcpy(floatBytes.data(), fl, 8);
    // The expected values pin the conversion rules. 8-bit samples are centred on 128, so 255
    // becomes 127 << 8 and 0 becomes -32768. The 24-bit value 0x1234ff is cut to 0x1234, not
    // rounded up. Floats scale by 32767, so 0.5 gives 16383.5, rounded to 16384, and -1.0 gives
    // -32767.
    std::vector<Case> cases = {
        {"16-bit mono", {1, 1, 8000, 16, -1, false, 1, true, true, {0x34, 0x12, 0x00, 0x80}}, {0x1234, -32768}, 1},
        {"8-bit unsigned", {1, 1, 8000, 8, -1, false, 1, true, true, {128, 255, 0}}, {0, 127 << 8, -32768}, 1},
        {"24-bit keeps the top bits", {1, 1, 8000, 24, -1, false, 1, true, true, {0xff, 0x34, 0x12}}, {0x1234}, 1},
        {"32-bit int", {1, 1, 8000, 32, -1, false, 1, true, true, {0, 0, 0x34, 0x12}}, {0x1234}, 1},
        {"float", {3, 1, 8000, 32, -1, false, 1, true, true, floatBytes}, {16384, -32767}, 1},
        {"stereo", {1, 2, 44100, 16, -1, false, 1, true, true, {1, 0, 2, 0, 3, 0, 4, 0}}, {1, 2, 3, 4}, 2},
        {"extensible PCM", {1, 1, 8000, 16, -1, true, 1, true, true, {5, 0, 6, 0}}, {5, 6}, 1},
        {"odd trailing byte ignored", {1, 1, 8000, 16, -1, false, 1, true, true, {7, 0, 9}}, {7}, 1},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes = build(c.layout);
        nSoundData d;
        std::string err;
        ASSERT_TRUE(nParseWav(bytes.data(), bytes.size(), d, err)) << c.what << ": " << err;
        EXPECT_EQ(d.numChannels, c.channels) << c.what;
        EXPECT_EQ(d.sampleRate, (int)c.layout.rate) << c.what;
        EXPECT_EQ(d.samples, c.expect) << c.what;
    }
}

TEST(WavFile, MalformedFilesGiveClearErrors) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* error;
    };
    // Starts from a valid mono file of two 16-bit samples and lets the case change it, so the
    // error comes from that change alone.
    auto with = [](auto change) {
        WavLayout s;
        s.data = {1, 0, 2, 0};
        change(s);
        return build(s);
    };
    std::vector<uint8_t> good = with([](WavLayout&) {});
    std::vector<uint8_t> notRiff = good;
    memcpy(notRiff.data(), "RIFX", 4);
    std::vector<uint8_t> notWave = good;
    memcpy(notWave.data() + 8, "AVI ", 4);
    // 12 bytes of RIFF header, 8 of chunk header and only 4 of the 16 format bytes promised.
    std::vector<uint8_t> truncatedFmt(good.begin(), good.begin() + 24);
    // The 12-bit case sets its alignment by hand, because 12 / 8 would come out as 1 byte.
    std::vector<Case> cases = {
        {"empty", {}, "too short"},
        {"text file", {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '!', '\n'}, "not a RIFF file"},
        {"RIFX", notRiff, "not a RIFF file"},
        {"AVI", notWave, "not WAVE"},
        {"fmt cut off", truncatedFmt, "format chunk is truncated"},
        {"no fmt", with([](WavLayout& s) { s.withFmt = false; }), "no format chunk"},
        {"ADPCM", with([](WavLayout& s) { s.format = 2; }), "unsupported sample format 2"},
        {"extensible ADPCM", with([](WavLayout& s) { s.extensible = true; s.subFormat = 2; }), "unsupported sample format 2"},
        {"6 channels", with([](WavLayout& s) { s.channels = 6; }), "unsupported channel count 6"},
        {"rate 0", with([](WavLayout& s) { s.rate = 0; }), "unsupported sample rate 0"},
        {"12 bits", with([](WavLayout& s) { s.bits = 12; s.blockAlign = 2; }), "unsupported sample size of 12 bits"},
        {"16-bit float", with([](WavLayout& s) { s.format = 3; }), "unsupported sample size of 16 bits"},
        {"bad alignment", with([](WavLayout& s) { s.blockAlign = 3; }), "block alignment"},
        {"no data", with([](WavLayout& s) { s.withData = false; }), "no data chunk"},
        {"empty data", with([](WavLayout& s) { s.data.clear(); }), "holds no samples"},
    };
    for (const auto& c : cases) {
        nSoundData d;
        std::string err;
        EXPECT_FALSE(nParseWav(c.bytes.data(), c.bytes.size(), d, err)) << c.what;
        EXPECT_NE(err.find(c.error), std::string::npos) << c.what << ": got '" << err << "'";
        // A failed parse must leave no samples behind.
        EXPECT_TRUE(d.samples.empty()) << c.what;
    }
}

TEST(WavFile, DataChunkLongerThanTheFileIsTakenAsFarAsItGoes) {
    WavLayout s;
    s.data = {1, 0, 2, 0, 3, 0};
    std::vector<uint8_t> bytes = build(s);
    // Claim far more data than there is (as a recorder that never finished).
    size_t dataSizeAt = bytes.size() - s.data.size() - 4;
    // The data chunk comes last and unpadded, so its size field sits just before the samples.
    // Setting the high byte turns 6 into 0x7f000006, while the RIFF size stays true.
    bytes[dataSizeAt + 3] = 0x7f;
    nSoundData d;
    std::string err;
    ASSERT_TRUE(nParseWav(bytes.data(), bytes.size(), d, err)) << err;
    EXPECT_EQ(d.samples, (std::vector<int16_t>{1, 2, 3}));
}

TEST(WavFile, SaveAndLoadRoundTrip) {
    nSoundData d;
    d.sampleRate = 22050;
    d.numChannels = 2;
    d.samples = {1, -1, 1000, -1000, 32767, -32768};
    std::string path = ::testing::TempDir() + "roundtrip.wav";
    std::string err;
    ASSERT_TRUE(nSaveWav(path, d, err)) << err;
    nSoundData back;
    ASSERT_TRUE(nLoadWav(path, back, err)) << err;
    EXPECT_EQ(back.sampleRate, 22050);
    EXPECT_EQ(back.numChannels, 2);
    EXPECT_EQ(back.samples, d.samples);
    // Each pair averages to 0; the last sums to -1, and its half must go to 0, where a right shift
    // would give -1.
    nSoundData mono = nMixToMono(back);
    EXPECT_EQ(mono.samples, (std::vector<int16_t>{0, 0, 0}));

    EXPECT_FALSE(nLoadWav(::testing::TempDir() + "no_such_file.wav", back, err));
    EXPECT_NE(err.find("cannot open"), std::string::npos) << err;
}

}  // namespace
