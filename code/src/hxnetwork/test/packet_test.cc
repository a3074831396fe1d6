// The simulation packet and the bundle: exact wire bytes, and received
// bytes that lie about their sizes.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "hxnbundle.h"
#include "hxnsimpacket.h"

namespace {

// Takes the length from getSize() because the wire bytes contain zeros. The result is a copy, so
// it outlives the packet; p must have been assembled before.
std::string bytesOf(const hxnSimPacket& p) { return std::string(p.getPacket(), (size_t)p.getSize()); }

std::string hex(const std::string& s) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    // The loop variable is unsigned so that a byte such as 0xc0 gives the index 12; a negative
    // char would index before the digits.
    for (unsigned char c : s) {
        out += digits[c >> 4];
        out += digits[c & 15];
        out += ' ';
    }
    return out;
}

std::string fromHex(const char* text) {
    std::string out;
    for (const char* p = text; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        // Takes exactly two digits per byte, so spaces may stand between pairs but not inside one.
        // stoi throws if a pair does not start with a number.
        out += (char)std::stoi(std::string(p, 2), nullptr, 16);
        p += 2;
    }
    return out;
}

std::string voiceBytes(int n) {
    std::string v;
    // Neighbouring bytes differ, so a block that is shifted, shortened or read from the wrong
    // place does not compare equal.
    for (int i = 0; i < n; ++i) v += (char)(0xa0 + i);
    return v;
}

TEST(SimPacket, WireBytesOfTheThreeTypes) {
    const std::string voice = voiceBytes(33);
    const uint8_t recipients[] = {4, 5};

    hxnSimPacket pose(PKTTYP_POSITION);
    pose.setId(7);
    pose.setPosition(1.5f, -2.0f);
    pose.setHeading(0.0f, -1.0f);
    pose.assemble();
    // 0x14 is the whole size, 20: a header of 4 bytes (size, type, id) and four floats of 4 bytes.
    // Numbers are little-endian, so 1.5f, which is 0x3fc00000, ends in 3f.
    EXPECT_EQ(hex(bytesOf(pose)), hex(fromHex("14 00 01 07  00 00 c0 3f  00 00 00 c0  00 00 00 00  00 00 80 bf")));

    hxnSimPacket talk(PKTTYP_VOICE);
    talk.setId(9);
    talk.setVoiceData(voice.data(), 1, 33);
    talk.assemble();
    EXPECT_EQ(talk.getSize(), 41);
    // The size 0x29 is 41 = 4 + 4 + 33. The voice block's own length 0x25 is 37, since it counts
    // its 4-byte header along with the 33 voice bytes; then come the voice count and the recipient
    // count.
    EXPECT_EQ(hex(bytesOf(talk)), hex(fromHex("29 00 02 09  25 00 01 00") + voice));

    hxnSimPacket both(PKTTYP_POSITION_VOICE);
    both.setId(200);
    both.setPosition(1.5f, -2.0f);
    both.setHeading(0.0f, -1.0f);
    both.setVoiceData(voice.data(), 1, 33);
    both.setVoiceRecipients(recipients, 2);
    both.assemble();
    EXPECT_EQ(both.getSize(), 59);
    // The recipients stand between the voice header and the voice, and the block length counts
    // them: 0x27 is 39 = 4 + 2 + 33. The whole is 20 + 39 = 59, or 0x3b.
    EXPECT_EQ(hex(bytesOf(both)), hex(fromHex("3b 00 03 c8  00 00 c0 3f  00 00 00 c0  00 00 00 00  00 00 80 bf"
                                              "  27 00 01 02  04 05") +
                                      voice));
}

TEST(SimPacket, ParsedPacketsGiveBackWhatWasSent) {
    const std::string voice = voiceBytes(66);
    const uint8_t recipients[] = {1, 100, 255};
    hxnSimPacket sent(PKTTYP_POSITION_VOICE);
    sent.setId(42);
    sent.setPosition(-12.25f, 300.5f);
    sent.setHeading(0.6f, 0.8f);
    sent.setVoiceData(voice.data(), 2, 66);
    sent.setVoiceRecipients(recipients, 3);
    // The voice block is 4 + 3 + 66 = 73 bytes long and the packet 20 + 73 = 93.
    sent.assemble();
    const std::string wire = bytesOf(sent);

    hxnSimPacket got(wire.data(), (int)wire.size());
    ASSERT_TRUE(got.isValid());
    EXPECT_EQ(got.getType(), PKTTYP_POSITION_VOICE);
    EXPECT_EQ(got.getId(), 42);
    EXPECT_EQ(got.getPositionX(), -12.25f);
    EXPECT_EQ(got.getPositionZ(), 300.5f);
    EXPECT_EQ(got.getHeadingX(), 0.6f);
    EXPECT_EQ(got.getHeadingZ(), 0.8f);
    const char* data;
    int count, bytes;
    ASSERT_TRUE(got.getVoiceData(data, count, bytes));
    EXPECT_EQ(count, 2);
    // Block length - recipient count - 4.
    EXPECT_EQ(bytes, 66);
    EXPECT_EQ(std::string(data, (size_t)bytes), voice);
    // Header and pose take 20 bytes, the voice header 4 and the recipients 3. The pointer leads
    // into wire itself, so the received bytes must stay alive as long as the voice is used.
    EXPECT_EQ(data, wire.data() + 20 + 4 + 3) << "voice is not copied";
    int n;
    const uint8_t* ids = got.getVoiceRecipients(n);
    ASSERT_EQ(n, 3);
    EXPECT_EQ(std::vector<int>(ids, ids + n), (std::vector<int>{1, 100, 255}));
    EXPECT_EQ(std::string(got.getPacket(), (size_t)got.getSize()), wire);
}

TEST(SimPacket, ReceivedBytesThatFailTheChecksAreNoPacket) {
    const std::string voice = voiceBytes(10);
    hxnSimPacket p(PKTTYP_POSITION_VOICE);
    p.setVoiceData(voice.data(), 1, 10);
    p.assemble();
    const std::string good = bytesOf(p);  // 20 + 4 + 10 = 34 bytes

    // Takes the string by value, so each case changes its own copy and good stays whole. The cases
    // write at 0, the packet size, and at 20, the block length.
    auto withI16 = [](std::string s, size_t at, int v) {
        hxnSimPacket::writeI16(&s[at], (int16_t)v);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        bool ok;
    };
    // The limits are tried one step off where that is possible. good has 34 bytes and a block of
    // 14 = 4 + 10, so a size of 35 or a block of 15 runs one byte over. A voice header at 20 needs
    // 24 bytes, which a size of 22 does not give.
    const std::vector<Case> cases = {
        {"the whole packet", good, true},
        {"three bytes", good.substr(0, 3), false},
        {"cut short of its size", good.substr(0, 33), false},
        {"longer than its size (the rest is not read)", good + "xyz", true},
        {"size 0", withI16(good, 0, 0), false},
        {"size 3", withI16(good, 0, 3), false},
        {"negative size", withI16(good, 0, -34), false},
        {"size past the bytes", withI16(good, 0, 35), false},
        {"pose type of 19 bytes", withI16(good.substr(0, 19), 0, 19), false},
        {"voice header outside the packet", withI16(good.substr(0, 22), 0, 22), false},
        {"block length under recipients + 4", withI16(good, 20, 3), false},
        {"negative block length", withI16(good, 20, -1), false},
        {"block past the packet", withI16(good, 20, 15), false},
        {"recipient count past the block", [&] {
             std::string s = good;
             // Byte 23 is the recipient count. Eleven recipients and the 4-byte block header need
             // 15 bytes, one more than the block's 14.
             s[23] = 11;
             return s;
         }(),
         false},
        {"bare header of type 1", fromHex("04 00 01 05"), false},
        {"bare header of type 2", fromHex("04 00 02 05"), false},
        {"type 7: header only", fromHex("04 00 07 05"), true},
        {"type 0 with a size of 4", fromHex("04 00 00 05"), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A copy of exactly the bytes, so the sanitizers see any read past them.
        std::vector<char> exact(c.bytes.begin(), c.bytes.end());
        hxnSimPacket got(exact.data(), (int)exact.size());
        EXPECT_EQ(got.isValid(), c.ok);
        // measure() and the constructor must agree: a positive size for exactly those bytes that
        // make a valid packet.
        EXPECT_EQ(hxnSimPacket::measure(exact.data(), (int)exact.size()) > 0, c.ok);
        if (!c.ok) {
            EXPECT_EQ(got.getType(), PKTTYP_UNDEFINED);
        }
    }
}

TEST(SimPacket, UnknownTypesCarryNoBlocks) {
    // The size of 20 is that of a pose packet, and four bytes of 0x41 read as a float give about
    // 12.08. A position of 0 therefore shows that the filler was not taken for a pose.
    const std::string bytes = fromHex("14 00 07 05") + std::string(16, '\x41');
    hxnSimPacket got(bytes.data(), (int)bytes.size());
    ASSERT_TRUE(got.isValid());
    EXPECT_EQ(got.getType(), 7);
    EXPECT_FALSE(got.hasPose());
    EXPECT_FALSE(got.hasVoice());
    EXPECT_EQ(got.getPositionX(), 0.0f);
}

TEST(SimPacket, AssemblingAgainReplacesTheBytes) {
    hxnSimPacket p(PKTTYP_POSITION);
    p.assemble();
    p.setType(PKTTYP_VOICE);
    p.assemble();
    // Only the 4-byte header and an empty voice block of 4 bytes are left; none of the 20 pose
    // bytes may remain behind them.
    EXPECT_EQ(p.getSize(), 8);
    EXPECT_EQ(hex(bytesOf(p)), hex(fromHex("08 00 02 00 04 00 00 00")));
}

TEST(SimPacketDeathTest, AnUndefinedTypeCannotBeAssembled) {
    hxnSimPacket p;
    // The pattern is matched against the text of the failed assertion, so a change to the field's
    // name or to the condition must be made here too.
    EXPECT_DEATH(p.assemble(), "_header.type != PKTTYP_UNDEFINED");
}

// ---- bundles ----

std::string posePacket(uint8_t id, float x) {
    hxnSimPacket p(PKTTYP_POSITION);
    p.setId(id);
    p.setPosition(x, 0.0f);
    p.assemble();
    return bytesOf(p);
}

// Walks a bundle until count() is reached or locate() first fails, and collects byte 3 of each
// packet, its id. The cast keeps ids above 127 from coming out negative.
std::vector<int> idsIn(const std::string& bundle) {
    std::vector<int> ids;
    for (int i = 0; i < hxnBundle::count(bundle.data(), (int)bundle.size()); ++i) {
        int at, size;
        if (!hxnBundle::locate(bundle.data(), (int)bundle.size(), i, at, size)) break;
        ids.push_back((unsigned char)bundle[(size_t)at + 3]);
    }
    return ids;
}

TEST(Bundle, WriterBytes) {
    hxnBundleWriter w;
    const std::string voice = voiceBytes(33);
    hxnSimPacket talk(PKTTYP_VOICE);
    talk.setId(9);
    talk.setVoiceData(voice.data(), 1, 33);
    talk.assemble();
    const std::string pose = posePacket(3, 1.0f);
    ASSERT_TRUE(w.add(pose.data(), (int)pose.size()));
    ASSERT_TRUE(w.add(talk.getPacket(), talk.getSize()));
    const std::string b(w.data(), (size_t)w.size());
    // The bundle's header holds the whole size, 0x41 = 65 = 4 + 20 + 41, and then the number of
    // packets. The packets follow unchanged and in the order they were added.
    EXPECT_EQ(hex(b), hex(fromHex("41 00 02 00") + pose + bytesOf(talk)));
    EXPECT_EQ(idsIn(b), (std::vector<int>{3, 9}));
    w.clear();
    // An empty writer still has its 4 header bytes, though the size written in them is 0.
    EXPECT_EQ(hex(std::string(w.data(), (size_t)w.size())), hex(fromHex("00 00 00 00")));
}

TEST(Bundle, WriterKeepsToItsSizeAnd255Packets) {
    // The limit includes the bundle's header: 4 + 3 * 20 = 64 bytes leave no room for a fourth
    // packet.
    hxnBundleWriter w(4 + 3 * 20);
    const std::string p = posePacket(1, 0.0f);
    EXPECT_TRUE(w.add(p.data(), 20));
    EXPECT_TRUE(w.add(p.data(), 20));
    EXPECT_TRUE(w.add(p.data(), 20));
    EXPECT_FALSE(w.add(p.data(), 20));
    EXPECT_EQ(w.count(), 3);

    // 255 packets take 4 + 255 * 20 = 5104 of the 16384 bytes, so the last add() is refused for
    // the count and not for the size.
    hxnBundleWriter big(1 << 14);
    for (int i = 0; i < 255; ++i) ASSERT_TRUE(big.add(p.data(), 20));
    EXPECT_FALSE(big.add(p.data(), 20));

    // A packet longer than the limit goes alone.
    hxnBundleWriter small(10);
    EXPECT_TRUE(small.add(p.data(), 20));
    EXPECT_FALSE(small.add(p.data(), 20));
}

TEST(Bundle, ReadingStopsAtTheFirstBadPacket) {
    const std::string a = posePacket(1, 1.0f), b = posePacket(2, 2.0f), c = posePacket(3, 3.0f);
    // Sets only the count, byte 2, and leaves the size field 0. The cases still expect their
    // packets, so reading has to go by the length of the datagram.
    auto bundle = [](int count, const std::string& packets) {
        std::string s = fromHex("00 00 00 00") + packets;
        s[2] = (char)count;
        return s;
    };
    std::string zeroSecond = b;
    // A size of 0 would not lead on to a next packet, so the walk must end here and never reach
    // the third.
    zeroSecond[0] = zeroSecond[1] = 0;
    std::string longSecond = b;
    // The second packet starts at 24 in a datagram of 44 bytes, so only 20 of the claimed 41 are
    // there.
    hxnSimPacket::writeI16(&longSecond[0], 41);
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<int> ids;
    };
    const std::vector<Case> cases = {
        {"three packets", bundle(3, a + b + c), {1, 2, 3}},
        {"count 0", bundle(0, a + b), {}},
        {"count below the packets", bundle(2, a + b + c), {1, 2}},
        {"count above the packets", bundle(5, a + b), {1, 2}},
        {"second of size 0", bundle(3, a + zeroSecond + c), {1}},
        {"second runs past the datagram", bundle(2, a + longSecond), {1}},
        {"cut inside the last", bundle(3, a + b + c).substr(0, 4 + 40 + 10), {1, 2}},
        {"header only", fromHex("04 00 01 00"), {}},
        {"fewer than 4 bytes", fromHex("04 00 01"), {}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        std::vector<char> exact(k.bytes.begin(), k.bytes.end());
        EXPECT_EQ(idsIn(std::string(exact.begin(), exact.end())), k.ids);
        int at, size;
        EXPECT_FALSE(hxnBundle::locate(exact.data(), (int)exact.size(), -1, at, size));
    }
}

TEST(Bundle, RandomBytesAreReadSafely) {
    // Under the sanitizers any read outside the bytes would stop the test.
    std::mt19937 rng(1234);
    // The fixed seed repeats the same bytes in each run, so a failing round can be run again.
    // Lengths go from 0 to 95, which includes inputs too short for a header.
    for (int round = 0; round < 20000; ++round) {
        std::vector<char> bytes((size_t)(rng() % 96));
        for (auto& b : bytes) b = (char)(rng() % 256);
        // Sizes that are small and plausible make the walk go deeper.
        if (bytes.size() >= 6 && round % 2) {
            // Byte 2 is a bundle's count and also a lone packet's type, so values of 0 to 7 help
            // both readings. Bytes 4 and 5 are the size of a bundle's first packet.
            bytes[2] = (char)(rng() % 8);
            hxnSimPacket::writeI16(&bytes[4], (int16_t)(rng() % 48));
        }
        const int n = (int)bytes.size();
        hxnSimPacket p(bytes.data(), n);
        if (p.isValid() && p.getType() != PKTTYP_UNDEFINED) {
            EXPECT_LE(p.getSize(), n);
        }
        const char* data;
        int count, len;
        if (p.getVoiceData(data, count, len) && len > 0) {
            EXPECT_GE(data, bytes.data());
            EXPECT_LE(data + len, bytes.data() + n);
        }
        for (int i = 0; i < hxnBundle::count(bytes.data(), n); ++i) {
            int at, size;
            if (!hxnBundle::locate(bytes.data(), n, i, at, size)) break;
            EXPECT_LE(at + size, n);
            // Gets all the bytes left and not just size, so the packet must find its end from its
            // own size field. What locate() accepts must also parse as a packet.
            hxnSimPacket q(bytes.data() + at, n - at);
            EXPECT_TRUE(q.isValid());
        }
    }
}

}  // namespace
