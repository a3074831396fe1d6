#ifndef HX_AUDIOBUFFER_H
#define HX_AUDIOBUFFER_H
// hxAudioBuffer: a byte ring through which audio passes between threads (a
// capture thread, the network tick, the sound thread).
//
//   hxAudioBuffer ring(5120, true);   // capacity in bytes, prebuffered
//   ring.size();                      // the reader is there: writes count
//   ring.write(block, 512);           // 512 or 0 (no room: the block is lost)
//   ring.read(out, 320);              // always 320 bytes: data or silence
//
// A reader never waits: a read that cannot be served in full delivers
// silence and leaves the ring as it was.  Writes are refused until a reader
// has called size or read once ("not started").  A prebuffered ring holds
// its data back (reads give silence) until a write has ended at or beyond
// the middle of the ring; that happens once per start.  A ring that keeps
// overflowing without being read (the tenth refused write since the last
// read) empties itself and waits for its reader to come back.  A write
// with a null source stores zero bytes.
//
// Threads: every operation takes the ring's own mutex.

#include <mutex>
#include <vector>

class hxAudioBuffer {
public:
    hxAudioBuffer(int capacity, bool prebuffer);
    virtual ~hxAudioBuffer();
    hxAudioBuffer(const hxAudioBuffer&) = delete;
    hxAudioBuffer& operator=(const hxAudioBuffer&) = delete;

    // Bytes accepted: length, or 0 (not started, no room, length 0 or
    // above the capacity).
    int write(const void* source, int length);
    // Fills length bytes of destination; returns length (0 for a length
    // below 1).
    int read(void* destination, int length);
    // Bytes held; lets writes in from now on.
    int size();
    // Back to the initial state: empty, not started, prebuffering.
    void reset();

    int getCapacity() const { return capacity; }
    // While set (and the ring is prebuffered) reads give silence.
    bool isPrebuffering();

private:
    int used() const;
    void initialState();
    // Copy count bytes from source (zeros while silent) to data[at...].
    void put(int at, const char* source, int count);

    std::mutex mutex;
    std::vector<char> data;
    const int capacity;
    int readPos = 0;
    int writePos = 0;   // the last byte written, not one past it
    const bool prebuffer;
    bool empty = true;
    bool notStarted = true;
    bool prebuffering = true;
    bool silent = false;
    int overflows = 0;
};

#endif
