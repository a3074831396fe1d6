// The audio ring: wrapping, silence for reads it cannot serve, the start
// gate, prebuffering, overflow, and a writer and a reader on two threads.

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "hxaudio/hxaudiobuffer.h"

namespace {

std::vector<char> bytes(std::initializer_list<int> v) {
    std::vector<char> b;
    for (int x : v) b.push_back((char)x);
    return b;
}

// Reads n bytes; the result as ints.
std::vector<int> take(hxAudioBuffer& r, int n) {
    std::vector<char> b((size_t)n, 'x');
    EXPECT_EQ(r.read(b.data(), n), n);
    return std::vector<int>(b.begin(), b.end());
}

// One step of a scripted ring session.
struct Step {
    char op;            // 'w' write, 'r' read, 's' size, 'n' write from null
    std::vector<char> data;   // for 'w'
    int length;         // for 'r', 'n' (and the expected result of 'w')
    std::vector<int> expect;   // for 'r': the bytes; for 's': {size}
};

struct RingCase {
    const char* name;
    int capacity;
    bool prebuffer;
    std::vector<Step> steps;
};

}  // namespace

TEST(AudioRing, ScriptedSessions) {
    const std::vector<RingCase> cases = {
        {"write before a reader came is refused",
         8,
         false,
         {{'w', bytes({1, 2}), 0, {}}, {'s', {}, 0, {0}}, {'w', bytes({1, 2}), 2, {}}, {'s', {}, 0, {2}}}},
        {"wrap: 6 in, 4 out, 5 in (2 at the end, 3 at the start), 7 out",
         8,
         false,
         {{'s', {}, 0, {0}},
          {'w', bytes({1, 2, 3, 4, 5, 6}), 6, {}},
          {'r', {}, 4, {1, 2, 3, 4}},
          {'w', bytes({7, 8, 9, 10, 11}), 5, {}},
          {'s', {}, 0, {7}},
          {'r', {}, 7, {5, 6, 7, 8, 9, 10, 11}},
          {'s', {}, 0, {0}},
          // Empty again: the next write starts at index 0 and can fill 7.
          {'w', bytes({1, 2, 3, 4, 5, 6, 7}), 7, {}},
          {'r', {}, 7, {1, 2, 3, 4, 5, 6, 7}}}},
        {"a read that cannot be served gives silence and keeps the data",
         8,
         false,
         {{'s', {}, 0, {0}},
          {'w', bytes({1, 2, 3}), 3, {}},
          {'r', {}, 4, {0, 0, 0, 0}},
          {'s', {}, 0, {3}},
          {'r', {}, 3, {1, 2, 3}},
          {'r', {}, 1, {0}}}},
        {"no room: the block is lost, the ring keeps what it has",
         8,
         false,
         {{'s', {}, 0, {0}},
          {'w', bytes({1, 2, 3, 4, 5, 6}), 6, {}},
          {'w', bytes({7, 8, 9}), 0, {}},
          {'w', bytes({7, 8}), 2, {}},
          {'r', {}, 8, {1, 2, 3, 4, 5, 6, 7, 8}}}},
        {"a write of the whole capacity into an empty ring",
         8,
         true,
         {{'s', {}, 0, {0}},
          {'w', bytes({1, 2, 3, 4, 5, 6, 7, 8}), 8, {}},
          {'r', {}, 8, {1, 2, 3, 4, 5, 6, 7, 8}}}},
        {"lengths of 0, above the capacity, and a null source",
         8,
         false,
         {{'s', {}, 0, {0}},
          {'w', bytes({}), 0, {}},
          {'w', bytes({1, 2, 3, 4, 5, 6, 7, 8, 9}), 0, {}},
          {'w', bytes({9, 9}), 2, {}},
          {'n', {}, 3, {}},
          {'r', {}, 5, {9, 9, 0, 0, 0}}}},
        {"prebuffer: data held back until a write ends at the middle",
         8,
         true,
         {{'s', {}, 0, {0}},
          {'w', bytes({1, 2, 3}), 3, {}},
          {'r', {}, 2, {0, 0}},
          {'w', bytes({4}), 1, {}},
          {'r', {}, 2, {0, 0}},
          // This write ends at index 4, the middle of 8.
          {'w', bytes({5}), 1, {}},
          {'r', {}, 2, {1, 2}},
          // Emptying the ring does not start prebuffering again.
          {'r', {}, 3, {3, 4, 5}},
          {'w', bytes({6}), 1, {}},
          {'r', {}, 1, {6}}}},
    };
    for (const RingCase& c : cases) {
        SCOPED_TRACE(c.name);
        hxAudioBuffer ring(c.capacity, c.prebuffer);
        int stepNo = 0;
        for (const Step& s : c.steps) {
            SCOPED_TRACE("step " + std::to_string(stepNo++));
            switch (s.op) {
            case 'w': EXPECT_EQ(ring.write(s.data.data(), (int)s.data.size()), s.length); break;
            case 'n': EXPECT_EQ(ring.write(nullptr, s.length), s.length); break;
            case 's': EXPECT_EQ(ring.size(), s.expect[0]); break;
            case 'r': EXPECT_EQ(take(ring, s.length), s.expect); break;
            }
        }
    }
}

TEST(AudioRing, CaptureRingStartsDeliveringAtTheSixthBlock) {
    hxAudioBuffer ring(5120, true);
    ring.size();
    std::vector<char> block(512, 7);
    std::vector<char> out(320);
    for (int i = 1; i <= 6; ++i) {
        ASSERT_EQ(ring.write(block.data(), 512), 512);
        ring.read(out.data(), 320);
        const bool data = out[0] == 7;
        EXPECT_EQ(data, i == 6) << "after write " << i;
    }
}

TEST(AudioRing, TenOverflowsWithoutAReadEmptyTheRing) {
    hxAudioBuffer ring(1024, false);
    ring.size();
    std::vector<char> block(512, 1);
    ASSERT_EQ(ring.write(block.data(), 512), 512);
    ASSERT_EQ(ring.write(block.data(), 512), 512);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ring.write(block.data(), 512), 0);
    EXPECT_EQ(ring.size(), 1024) << "nine refusals keep the data";
    // A read in between starts the count again ...
    std::vector<char> out(512);
    ring.read(out.data(), 512);
    ASSERT_EQ(ring.write(block.data(), 512), 512);
    for (int i = 0; i < 9; ++i) EXPECT_EQ(ring.write(block.data(), 512), 0);
    EXPECT_EQ(ring.size(), 1024);
    // ... (size is no read) and the tenth refusal empties the ring, which
    // then waits for its reader.
    EXPECT_EQ(ring.write(block.data(), 512), 0);
    EXPECT_EQ(ring.write(block.data(), 512), 0) << "not started again";
    EXPECT_EQ(ring.size(), 0);
    EXPECT_EQ(ring.write(block.data(), 512), 512);
}

TEST(AudioRing, ResetReturnsToTheInitialState) {
    hxAudioBuffer ring(16, true);
    ring.size();
    std::vector<char> block(9, 3);
    ring.write(block.data(), 9);
    EXPECT_FALSE(ring.isPrebuffering());
    ring.reset();
    EXPECT_TRUE(ring.isPrebuffering());
    EXPECT_EQ(ring.write(block.data(), 9), 0);
    EXPECT_EQ(ring.size(), 0);
}

TEST(AudioRing, WriterAndReaderOnTwoThreadsKeepTheByteOrder) {
    // The writer sends a counting byte sequence in blocks of uneven length
    // whenever there is room; the reader takes blocks of another length.
    // Every block the reader gets is either silence or the next bytes of
    // the sequence, and all but the last partial block arrive.
    hxAudioBuffer ring(4096, true);
    ring.size();
    std::atomic<bool> done{false};
    std::atomic<long> written{0};
    std::thread writer([&] {
        unsigned char next = 1;
        std::vector<unsigned char> block;
        for (int i = 0; i < 20000; ++i) {
            const int len = 1 + (i * 37) % 300;
            block.resize((size_t)len);
            unsigned char v = next;
            for (auto& b : block) {
                b = v;
                v = (unsigned char)(v == 255 ? 1 : v + 1);
            }
            // Only this thread writes: once there is room, the write fits.
            while (ring.getCapacity() - ring.size() < len) std::this_thread::yield();
            ASSERT_EQ(ring.write(block.data(), len), len);
            next = v;
            written += len;
        }
        done = true;
    });
    unsigned char expect = 1;
    long got = 0;
    std::vector<unsigned char> out(200);
    bool ordered = true;
    while (!done || ring.size() >= (int)out.size()) {
        ring.read(out.data(), (int)out.size());
        if (out[0] == 0) continue;   // silence
        for (unsigned char b : out) {
            if (b != expect) ordered = false;
            expect = (unsigned char)(expect == 255 ? 1 : expect + 1);
        }
        got += (long)out.size();
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_GT(got, written.load() - (long)out.size());
    EXPECT_LE(got, written.load());
}
