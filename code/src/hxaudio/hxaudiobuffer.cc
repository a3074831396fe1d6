/*
 * Passes audio bytes between threads through one ring whose indexes and flags are guarded by a
 * single mutex. A write is stored whole or refused, and a read is served whole or filled with
 * zeros. The reader has to come first: read and size clear the flag that makes write refuse
 * everything. Ten refusals for lack of room with no read between them bring that flag back and
 * drop the held data.
 */
#include "hxaudio/hxaudiobuffer.h"

#include <algorithm>
#include <cstring>

namespace {
// Refused writes in a row without a read that empty the ring.
const int kMaxOverflows = 10;
}  // namespace

hxAudioBuffer::hxAudioBuffer(int cap, bool pre)
    : data((size_t)std::max(cap, 1), 0), capacity(std::max(cap, 1)), prebuffer(pre) {
    initialState();
}

hxAudioBuffer::~hxAudioBuffer() {
    // Waits for a reader or writer still inside.
    std::lock_guard<std::mutex> l(mutex);
}

// Takes no lock itself, because write and reset call it with the mutex already held.
void hxAudioBuffer::initialState() {
    empty = true;
    notStarted = true;
    prebuffering = true;
    readPos = 0;
    writePos = 0;
    silent = false;
    overflows = 0;
}

// The + 1 is there because writePos is itself a held byte. With capacity 5120, readPos 4608 and
// writePos 511, the data wraps and the result is 511 - 4608 + 1 + 5120 = 1024.
int hxAudioBuffer::used() const {
    if (empty) return 0;
    if (readPos <= writePos) return writePos - readPos + 1;
    return writePos - readPos + 1 + capacity;
}

void hxAudioBuffer::put(int at, const char* source, int count) {
    if (count <= 0) return;
    if (silent) {
        memset(&data[(size_t)at], 0, (size_t)count);
    } else {
        memcpy(&data[(size_t)at], source, (size_t)count);
    }
}

int hxAudioBuffer::write(const void* source, int length) {
    std::lock_guard<std::mutex> l(mutex);
    if (notStarted || length <= 0 || length > capacity) return 0;
    silent = source == nullptr;
    const char* src = static_cast<const char*>(source);

    if (length == capacity && empty) {
        // One block fills the ring exactly: it also ends prebuffering, as
        // any write that reaches the middle does.
        put(0, src, length);
        writePos = length - 1;
        empty = false;
        prebuffering = false;
        return length;
    }
    if (length > capacity - used()) {
        if (++overflows >= kMaxOverflows) initialState();
        return 0;
    }
    if (writePos + length + 1 > capacity) {
        // Wraps: the end of the data, then from index 0.
        const int first = capacity - writePos - 1;
        // With writePos on the last index, first is 0 and put returns before it touches an index
        // past the end.
        put(writePos + 1, src, first);
        put(0, src ? src + std::max(first, 0) : nullptr, length - std::max(first, 0));
        writePos = length - std::max(first, 0) - 1;
    } else {
        // In an empty ring writePos is 0 but no byte is held there, so the first block starts at 0
        // itself.
        if (!empty) ++writePos;
        put(writePos, src, length);
        writePos += length - 1;
        // With capacity 5120 and 512-byte blocks from index 0, the fifth ends at 2559 and the
        // sixth at 3071, the first to reach 2560.
        if (writePos >= capacity / 2) prebuffering = false;
    }
    empty = false;
    return length;
}

int hxAudioBuffer::read(void* destination, int length) {
    if (length <= 0) return 0;
    char* dst = static_cast<char*>(destination);
    std::lock_guard<std::mutex> l(mutex);
    notStarted = false;
    overflows = 0;
    const int held = used();
    if (empty || (prebuffering && prebuffer) || held < length) {
        if (dst) memset(dst, 0, (size_t)length);
        return length;
    }
    const int first = std::min(length, capacity - readPos);
    if (dst) {
        memcpy(dst, &data[(size_t)readPos], (size_t)first);
        if (length > first) memcpy(dst + first, &data[0], (size_t)(length - first));
    }
    readPos = (readPos + length) % capacity;
    // A drained ring and a full one both have readPos just after writePos, so only the empty flag
    // tells them apart.
    if (held == length) {
        empty = true;
        readPos = 0;
        writePos = 0;
    }
    return length;
}

int hxAudioBuffer::size() {
    std::lock_guard<std::mutex> l(mutex);
    notStarted = false;
    return used();
}

void hxAudioBuffer::reset() {
    std::lock_guard<std::mutex> l(mutex);
    initialState();
}

bool hxAudioBuffer::isPrebuffering() {
    std::lock_guard<std::mutex> l(mutex);
    return prebuffering && prebuffer;
}
