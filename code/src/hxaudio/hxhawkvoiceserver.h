#ifndef HX_HAWKVOICESERVER_H
#define HX_HAWKVOICESERVER_H
// hxHawkVoiceServer ("hxhawkvoiceserver" at "/sys/servers/hawkvoice"):
// voice chat.
//
// Sending.  Once per send the network layer asks for the speech captured
// since its last call:
//
//   unsigned char* bytes = nullptr;  int count = 0, total = 0;
//   voice->encodePackets(bytes, count, total);
//   if (bytes) { ... put bytes, count, total into the packet ...; delete[] bytes; }
//
// The server cuts the microphone's ring ("/sys/servers/audioin") into
// codec frames (always leaving one frame in it), keeps the frames that the
// voice-activity detector calls speech (at most 32 per call) and encodes
// each into one voice packet; all packets of a call have the codec's one
// length, so total = count x length.  The block belongs to the caller.
//
// Receiving.  The network layer hands every received block to
// cachePackets(bytes, count, total, sender id); the server splits it into
// count equal packets and keeps the voice packets, ordered by sequence
// number, in that sender's cache (at most 32; a 33rd drops the oldest; a
// jump of more than 32000 is a wrap of the 16-bit counter, after which the
// packets from before the wrap still play first).  A sound node whose file
// name ends in a sender id and ".dyn" ("VOIP_guest_12.dyn": sender 12;
// without digits: 0) and whose source is this server plays that sender:
// its stream's reads (Read) decode the sender's cached packets with the
// sender's decoder, convert them from 8000 to 44100 Hz and hand them out
// through the sender's playback ring.  A talk spurt starts to play once
// what it holds and the time its first packets have waited come to 150 ms
// (a spurt that arrives in 100 ms batches thus keeps 50 ms in hand for a
// late one); from then on every read decodes as many packets as its block
// needs.  When the packets run out, the read plays what is left and then
// silence, and the next packets start a new spurt.  Each sender's packets
// are decoded only by that sender's stream.
//
// Senders 0 to 255 are live from addBuffer to removeBuffer; blocks for
// other ids are ignored and their streams are silent.  reset starts the
// sequence numbers (own and received) from 0 again.
//
// Indicators.  With a GUI server ("/sys/servers/gui") three labels at the
// bottom right show "V:" and a red or green "S" (sending) and "R"
// (receiving); tick, called on every network tick, updates them every 26th
// call from what was sent and received since, and switches the world's
// sounds ("/usr/local/scene/sounds") off while voice arrives.  The labels
// and the node are changed on the main thread: a tick on another thread
// posts the change to the script server's next trigger.
//
// Script commands: setcodec NAME (gsm, the default; lpc10, lpc, adpcm,
// g711, olpc14, olpc18, celp45, celp30, celp23; anything else gives lpc),
// getcodec, setshowstatus BOOL; and to see whether a sender's voice comes
// through: getreceived ID, getplayed ID (packets), getspurts ID (talk
// spurts started: one more each time the sender's packets ran out) and
// getlevel ID (the level of the last packet played, 0 to 32767).
//
// Threads: encodePackets, cachePackets and tick run on the network tick's
// thread, Read on the sound thread, the rest on the main thread.  One
// mutex guards the senders (caches, decoders, converters, rings; a ring is
// locked only inside it), another the encoder.

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hxaudio/hxhawkvoicepacket.h"
#include "kernel/nautoref.h"
#include "kernel/nroot.h"

class hxAudioBuffer;
class hxAudioInputServer;
class nRateConverter;
class nVoiceDecoder;
class nVoiceDetector;
class nVoiceEncoder;

class hxHawkVoiceServer : public nRoot {
public:
    hxHawkVoiceServer();
    ~hxHawkVoiceServer() override;
    // Builds the indicator labels (once named in the tree).
    void Initialize() override;

    void setCodec(const char* name);
    void setShowStatus(bool show);
    void encodePackets(unsigned char*& bytes, int& count, int& length);
    void cachePackets(const unsigned char* bytes, int count, int length, int id);
    // Fills length bytes for the stream of that name; returns length.
    int Read(void* buffer, int length, const char* streamName);
    bool addBuffer(int id);
    bool removeBuffer(int id);
    void reset();
    void tick();

    // Main thread: bring the labels and the world's sounds in line with
    // the indicator state (what a tick off the main thread posts).
    void updateIndicators();

    // ---- inspection and test hooks ----
    int getCodec();
    int getSamplesPerFrame();
    // Replace the voice-activity detector or the encoder (tests script
    // them); null restores the standard one.
    void setDetector(std::unique_ptr<nVoiceDetector> detector);
    void setEncoder(std::unique_ptr<nVoiceEncoder> encoder);
    // The clock (seconds) on which a spurt's start waits; null restores
    // the steady clock.
    void setClock(std::function<double()> clock);
    bool hasBuffer(int id);
    // Packets cached for a sender, in playing order (keys).
    std::vector<int> getCachedKeys(int id);
    // Since the sender's addBuffer: voice packets received (cached or
    // not), packets played (decoded into its ring), talk spurts started,
    // and the level (RMS) of the last packet played.  0 for a sender that
    // is not live.
    int getNumReceived(int id);
    int getNumPlayed(int id);
    int getNumSpurts(int id);
    float getLevel(int id);
    int getLastSequence(int id);
    bool isSendShown() const { return sendShown.load(); }
    bool isReceiveShown() const { return receiveShown.load(); }
    // The sender id that a stream's file name selects; -1 when none can be.
    static int senderFromStreamName(const char* name);

    static constexpr int kMaxSenders = 256;
    static constexpr int kMaxPacketsPerCall = 32;
    static constexpr int kSlotBytes = 512;
    static constexpr int kCacheLimit = 32;
    static constexpr int kPlaybackRingBytes = 100000;
    static constexpr int kIndicatorTicks = 25;

    static nKernelServer* kernelServer;

private:
    struct Sender;
    Sender* sender(int id);
    static int cachedBytes(const Sender& s);
    void decodeNext(Sender& s);
    void playFor(Sender& s, char* out, int length);
    void buildLabels();
    void postIndicators();

    nAutoRef<hxAudioInputServer> refAudioIn;

    // Encoding (encodeMutex).
    std::mutex encodeMutex;
    std::unique_ptr<nVoiceEncoder> encoder;
    std::unique_ptr<nVoiceDetector> detector;
    int samplesPerFrame = 0;
    std::vector<int16_t> frameBuffer;
    std::vector<unsigned char> slots;   // kMaxPacketsPerCall x kSlotBytes

    // Receiving (mutex).
    std::mutex mutex;
    std::unique_ptr<Sender> senders[kMaxSenders];
    std::vector<int16_t> decodeBuffer;     // 1024 samples
    std::vector<int16_t> resampleBuffer;   // 30000 samples
    std::function<double()> clock;

    // Indicators.
    std::atomic<bool> receiving{false};
    std::atomic<bool> sending{false};
    std::atomic<bool> sendShown{false};
    std::atomic<bool> receiveShown{false};
    int tickCounter = 0;
    // What updateIndicators last applied (main thread).
    bool appliedSend = false;
    bool appliedReceive = false;
    bool haveLabels = false;
    std::string fullName;   // for posted script lines
};

bool n_hxhawkvoiceserver_init(nClass* cl, nKernelServer* ks);
void* n_hxhawkvoiceserver_new();

#endif
