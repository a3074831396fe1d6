/*
 * Carries voice both ways: microphone frames that pass the detector are encoded into one block for
 * the network, and received blocks are split into per-sender caches of packets that stay encoded
 * until a read needs them. Read then decodes, resamples and passes the sound through the sender's
 * ring, so the reader's thread does the decoding. A sender needs addBuffer first, or its packets
 * are dropped and its reads give silence. All senders share one decode and one resample buffer,
 * which works because the mutex is held for a whole Read. Both directions also raise flags that
 * tick collects for the indicators.
 */
#include "hxaudio/hxhawkvoiceserver.h"

#include <algorithm>
#include <chrono>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "hxaudio/hxaudiobuffer.h"
#include "hxaudio/hxaudioinputserver.h"
#include "hxgui/hxguiserver.h"
#include "hxgui/hxwlabel.h"
#include "kernel/ncmd.h"
#include "kernel/nkernelserver.h"
#include "scene/n3dnode.h"
#include "script/nscriptserver.h"
#include "voice/nvoice.h"

nKernelServer* hxHawkVoiceServer::kernelServer = nullptr;

namespace {

// The two buffers go together: 1024 samples at 8000 Hz become about 5645 at 44100 Hz, well inside
// 30000. Raising the first means checking the second and the ring's size.
const int kDecodeSamples = 1024;
const int kResampleSamples = 30000;
// A jump of the sequence number larger than this is a wrap of the counter.
const int kWrapDistance = 32000;
// Playback rate of the senders' streams.
const int kPlaybackRate = 44100;
// A talk spurt starts to play once its sound and the time its first
// packets have waited come to this: 150 ms, so that a spurt whose packets
// come in 100 ms batches still has 50 ms in hand when a batch is late.
const double kStartSeconds = 0.150;
// The longest piece that one pass of a read serves (longer reads are
// served piece by piece, so that the ring always has room).
const int kPieceBytes = 16384;
const char* kSoundsPath = "/usr/local/scene/sounds";

// The steady clock does not jump when the system time is set, so a waiting spurt is neither
// released early nor held back by that.
double steadySeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

// One sender's playback: decoder, rate converter, playback ring and the
// cache of its packets by key (the sequence number, below 0 for packets
// from before a wrap of the counter).
struct hxHawkVoiceServer::Sender {
    std::unique_ptr<nVoiceDecoder> decoder;
    std::unique_ptr<nRateConverter> converter;
    std::unique_ptr<hxAudioBuffer> ring;
    std::map<int, hxHawkVoicePacket> cache;
    // A spurt is playing; before it does, pending says that its first
    // packets are held back, since when (the server's clock).
    bool talking = false;
    bool pending = false;
    double pendingSince = 0.0;
    // The raw 16-bit number of the last packet that arrived, not a cache key and not necessarily
    // the highest number seen.
    int lastSequence = 0;
    // Until a first packet is decoded lastDecodedKey means nothing; this flag keeps decodeNext
    // from reporting a gap there.
    bool decodedAny = false;
    int lastDecodedKey = 0;
    // Since addBuffer.
    int received = 0;
    int played = 0;
    int spurts = 0;
    float level = 0.0f;

    // New decoder, converter and ring, so no state of earlier sound runs into the new. The cache
    // and the sequence fields are kept: a second addBuffer for a live sender leaves its waiting
    // packets to be played.
    void makePlayback() {
        received = 0;
        played = 0;
        spurts = 0;
        level = 0.0f;
        talking = false;
        pending = false;
        decoder = std::make_unique<nVoiceDecoder>();
        converter = std::make_unique<nRateConverter>(N_VOICE_RATE, 44100);
        ring = std::make_unique<hxAudioBuffer>(kPlaybackRingBytes, false);
    }
    // The counterpart of makePlayback: drops the packets and the numbering but keeps decoder,
    // converter and ring. Sound already in the ring still counts as buffered and opens the next
    // spurt.
    void forgetSequence() {
        cache.clear();
        talking = false;
        pending = false;
        lastSequence = 0;
        decodedAny = false;
        lastDecodedKey = 0;
    }
};

hxHawkVoiceServer::hxHawkVoiceServer()
    : refAudioIn("/sys/servers/audioin"),
      slots((size_t)kMaxPacketsPerCall * kSlotBytes, 0),
      decodeBuffer((size_t)kDecodeSamples, 0),
      resampleBuffer((size_t)kResampleSamples, 0),
      clock(steadySeconds) {
    // The encoder must exist before setCodec, which uses it without a check and also sizes
    // frameBuffer.
    encoder = std::make_unique<nVoiceEncoder>();
    setCodec("gsm");
    reset();
    detector = std::make_unique<nVoiceLevelDetector>(6000, 400);
}

void hxHawkVoiceServer::setClock(std::function<double()> c) {
    std::lock_guard<std::mutex> l(mutex);
    clock = c ? std::move(c) : steadySeconds;
}

// Defined here because the senders can only be destroyed where Sender is a complete type. Taking
// both mutexes waits for an encode or a read in progress; this is the one place that nests them,
// encodeMutex first.
hxHawkVoiceServer::~hxHawkVoiceServer() {
    std::lock_guard<std::mutex> el(encodeMutex);
    std::lock_guard<std::mutex> l(mutex);
    for (auto& s : senders) s.reset();
}

void hxHawkVoiceServer::Initialize() {
    nRoot::Initialize();
    fullName = GetFullName();
    buildLabels();
}

// ---------------------------------------------------------------------------
// Codec

void hxHawkVoiceServer::setCodec(const char* name) {
    std::string n = name ? name : "";
    int id = nVoiceCodecFromName(n);
    if (id == 0) {
        n_printf("Unknown codec %s:  using LPC\n", n.c_str());
        id = N_VOICE_LPC;
    }
    std::lock_guard<std::mutex> l(encodeMutex);
    const int frameSize = encoder->SetCodec(id);
    // A codec that reports no frame size gets frames of 256 samples, 32 ms at 8000 Hz.
    samplesPerFrame = frameSize > 0 ? frameSize : 256;
    n_printf("Set up HawkVoice encode state:  frameSize = %i   spp = %i\n", frameSize, samplesPerFrame);
    // encodePackets reads 2 * samplesPerFrame bytes into this buffer, so both must change together
    // under encodeMutex.
    frameBuffer.assign((size_t)samplesPerFrame, 0);
}

int hxHawkVoiceServer::getCodec() {
    std::lock_guard<std::mutex> l(encodeMutex);
    return encoder->GetCodec();
}

int hxHawkVoiceServer::getSamplesPerFrame() {
    std::lock_guard<std::mutex> l(encodeMutex);
    return samplesPerFrame;
}

void hxHawkVoiceServer::setDetector(std::unique_ptr<nVoiceDetector> d) {
    std::lock_guard<std::mutex> l(encodeMutex);
    detector = d ? std::move(d) : std::make_unique<nVoiceLevelDetector>(6000, 400);
}

void hxHawkVoiceServer::setEncoder(std::unique_ptr<nVoiceEncoder> e) {
    // getCodec and setCodec lock encodeMutex themselves and the mutex is not recursive, so the
    // lock for the swap ends before setCodec is called. The codec's id is read first because the
    // new encoder does not know it.
    const int id = getCodec();
    {
        std::lock_guard<std::mutex> l(encodeMutex);
        encoder = e ? std::move(e) : std::make_unique<nVoiceEncoder>();
    }
    setCodec(nVoiceCodecName(id));
}

// ---------------------------------------------------------------------------
// Sending

void hxHawkVoiceServer::encodePackets(unsigned char*& bytes, int& count, int& length) {
    // Every early return thus reports no packets. bytes is left alone until a block is made, so
    // the caller has to set it to null beforehand to tell the two cases apart.
    count = 0;
    length = 0;
    hxAudioInputServer* in = refAudioIn.getOrNull();
    if (!in) return;
    std::lock_guard<std::mutex> l(encodeMutex);
    if (frameBuffer.empty()) return;
    const int frameBytes = 2 * samplesPerFrame;
    // Asking for the size also lets the ring take the microphone's data.
    int n = in->getBufferSize() / frameBytes - 1;
    // Less than two whole frames in the ring gives nothing to send. With frames of 160 samples
    // (320 bytes), 1600 bytes in the ring give 1600 / 320 - 1 = 4 frames.
    if (n < 1) return;
    n = std::min(n, kMaxPacketsPerCall);
    int packetBytes = 0;
    for (int i = 0; i < n; ++i) {
        in->Read(frameBuffer.data(), frameBytes);
        // A silent frame has already been read, so it leaves the microphone's ring without being
        // sent.
        if (!detector->IsSpeech(frameBuffer.data(), samplesPerFrame)) continue;
        sending = true;
        // Indexed by count, not by i, so the packets lie in consecutive slots whatever silent
        // frames came between them.
        unsigned char* slot = &slots[(size_t)count * kSlotBytes];
        const int len = encoder->Encode(frameBuffer.data(), samplesPerFrame, slot, kSlotBytes);
        // The receiver finds the packets by dividing the length by the count, so one of another
        // length would shift those behind it. One bad packet therefore gives up the whole call,
        // including those already encoded.
        if (!nVoiceIsVoice(slot, len) || (count > 0 && len != packetBytes)) {
            n_printf("hxHawkVoiceServer::encodePackets():  error encoding packets!\n");
            count = 0;
            length = 0;
            return;
        }
        packetBytes = len;
        length += len;
        ++count;
    }
    if (count == 0) return;
    bytes = new unsigned char[(size_t)length];
    // Closes the gaps between the 512-byte slots: three packets of 36 bytes go to offsets 0, 36
    // and 72 of a 108-byte block.
    for (int i = 0; i < count; ++i) memcpy(bytes + (size_t)i * packetBytes, &slots[(size_t)i * kSlotBytes], (size_t)packetBytes);
}

// ---------------------------------------------------------------------------
// Receiving

hxHawkVoiceServer::Sender* hxHawkVoiceServer::sender(int id) {
    // Call with mutex held and drop the pointer before releasing it, as removeBuffer destroys the
    // object. Ids out of range and senders without playback both give null.
    if (id < 0 || id >= kMaxSenders) return nullptr;
    Sender* s = senders[id].get();
    return (s && s->ring) ? s : nullptr;
}

void hxHawkVoiceServer::cachePackets(const unsigned char* bytes, int count, int length, int id) {
    if (!bytes || count <= 0 || length <= 0) return;
    // A piece too short for a packet header is no packet: the block is
    // malformed.
    const int size = length / count;
    if (size < N_VOICE_HEADER_BYTES) return;
    std::lock_guard<std::mutex> l(mutex);
    Sender* s = sender(id);
    if (!s) return;
    for (int i = 0; i < count; ++i) {
        const unsigned char* p = bytes + (size_t)i * size;
        // A piece that is not voice is passed over by itself; the others in the block are still
        // taken.
        if (!nVoiceIsVoice(p, size)) continue;
        receiving = true;
        ++s->received;
        hxHawkVoicePacket packet(p, size);
        const int sequence = packet.getSequence();
        // emplace does not replace, so a repeated sequence number keeps the packet that came
        // first, though received counts both.
        s->cache.emplace(sequence, std::move(packet));
        if ((int)s->cache.size() > kCacheLimit) s->cache.erase(s->cache.begin());
        // The distance is taken between raw numbers in either direction. After 65535 a packet 2 is
        // 65533 away, so cached keys 65534 and 65535 become -2 and -1 and play before 2. A late
        // 65533 that follows triggers it again and becomes -3.
        if (std::abs(s->lastSequence - sequence) > kWrapDistance) {
            n_printf("@@@@@@@@@@@@@  Detected Wraparound    %i  %i\n", s->lastSequence, sequence);
            // Packets from before the wrap sort ahead of those after it.
            std::map<int, hxHawkVoicePacket> rekeyed;
            for (auto& kv : s->cache) rekeyed.emplace(kv.first > kWrapDistance ? kv.first - 65536 : kv.first, std::move(kv.second));
            s->cache.swap(rekeyed);
        }
        s->lastSequence = sequence;
    }
}

// Cuts off the last four characters, whatever they are, and reads the digits at the end of the
// rest: "VOIP_guest_12.dyn" gives "VOIP_guest_12", then 12. Null and names shorter than four
// characters count as having no digits.
int hxHawkVoiceServer::senderFromStreamName(const char* name) {
    std::string n = name ? name : "";
    n = n.size() >= 4 ? n.substr(0, n.size() - 4) : std::string();
    size_t digits = n.size();
    while (digits > 0 && isdigit((unsigned char)n[digits - 1])) --digits;
    if (digits == n.size()) return 0;
    std::string number = n.substr(digits);
    // More digits than any id has.
    if (number.size() > 6) return -1;
    // At most six digits fit an int. Values from 256 up are returned as they are and turned away
    // by sender().
    return atoi(number.c_str());
}

// Bytes at the playback rate that the cached packets will give.
int hxHawkVoiceServer::cachedBytes(const Sender& s) {
    long long samples = 0;
    for (const auto& kv : s.cache) samples += nVoicePacketSamples(kv.second.getBytes(), kv.second.getSize());
    // Multiplying before dividing keeps the fraction: 160 samples give 160 * 44100 / 8000 = 882
    // samples, or 1764 bytes.
    return (int)(samples * kPlaybackRate / N_VOICE_RATE * 2);
}

// Moves the packet with the lowest key from the cache into the ring. The cache must not be empty,
// as its first entry is used unchecked. A gap in the keys is only reported; no silence is put in
// for it.
void hxHawkVoiceServer::decodeNext(Sender& s) {
    auto it = s.cache.begin();
    const int key = it->first;
    if (s.decodedAny && s.lastDecodedKey + 1 != key) n_printf("*********  SKIPPED:  %i  %i\n", s.lastDecodedKey, key);
    s.lastDecodedKey = key;
    s.decodedAny = true;
    const hxHawkVoicePacket& p = it->second;
    const int n = s.decoder->Decode(p.getBytes(), p.getSize(), decodeBuffer.data(), kDecodeSamples);
    if (n == 0) {
        n_printf("***** PACKET NOT DECODED  (sequence may be out of order)\n");
    } else {
        double sum = 0.0;
        for (int i = 0; i < n; ++i) sum += (double)decodeBuffer[(size_t)i] * decodeBuffer[(size_t)i];
        // Root of the mean square: a packet whose samples are all 1000 or -1000 has level 1000. It
        // keeps its value through silence until another packet is decoded.
        s.level = (float)std::sqrt(sum / n);
        ++s.played;
        int in = n;
        int out = kResampleSamples;
        // out goes in as the room in the buffer and comes back as the samples written, hence the
        // factor 2 for the ring's bytes.
        s.converter->Flow(decodeBuffer.data(), &in, resampleBuffer.data(), &out);
        s.ring->write(resampleBuffer.data(), out * 2);
    }
    // p refers into this entry, so it is erased last. It goes even when decoding failed; otherwise
    // playFor's loop would meet the same packet again and not end.
    s.cache.erase(it);
}

// Fills out with exactly length bytes, sound or silence. The mutex must be held, and length must
// be even and at most kPieceBytes.
void hxHawkVoiceServer::playFor(Sender& s, char* out, int length) {
    if (!s.talking) {
        // A new spurt waits until it has enough in hand to ride out a late
        // packet; a spurt shorter than that plays once it has waited as
        // long.  Waiting is counted on the clock, not in reads: the sound
        // thread reads several blocks at once when it starts a stream.
        const int buffered = s.ring->size() + cachedBytes(s);
        if (buffered == 0) {
            s.pending = false;
            memset(out, 0, (size_t)length);
            return;
        }
        const double now = clock();
        // The wait starts at the first read that finds sound in hand, not when the packet arrived.
        if (!s.pending) {
            s.pending = true;
            s.pendingSince = now;
        }
        // The ring's sound takes 88200 bytes a second. 13230 bytes (150 ms) start at once; 8820
        // bytes (100 ms) start after 50 ms of waiting if nothing more comes.
        const double inHand = (double)buffered / (kPlaybackRate * 2) + (now - s.pendingSince);
        if (inHand < kStartSeconds) {
            memset(out, 0, (size_t)length);
            return;
        }
        s.talking = true;
        s.pending = false;
        ++s.spurts;
    }
    // Decode as much as the block needs.
    while (s.ring->size() < length && !s.cache.empty()) decodeNext(s);
    const int held = s.ring->size();
    // A read that empties the ring exactly does not end the spurt; the next read does, if no
    // packet has come by then.
    if (held >= length) {
        s.ring->read(out, length);
        return;
    }
    // Nothing more has come: the spurt ends (or a late packet will start
    // the next one) with what the ring holds, then silence.
    if (held > 0) s.ring->read(out, held);
    memset(out + held, 0, (size_t)(length - held));
    // Packets that come now go through the 150 ms start again, which rebuilds the reserve.
    s.talking = false;
}

int hxHawkVoiceServer::Read(void* buffer, int length, const char* streamName) {
    if (!buffer || length <= 0) return 0;
    const int id = senderFromStreamName(streamName);
    std::lock_guard<std::mutex> l(mutex);
    Sender* s = sender(id);
    if (!s) {
        // A sender that is not live still gets a full block of silence, so the stream sees an
        // ordinary read and can pick up the voice once addBuffer is called.
        memset(buffer, 0, (size_t)length);
        return length;
    }
    // Whole samples only; an odd last byte is silence.
    char* out = static_cast<char*>(buffer);
    const int even = length & ~1;
    // A read of 40001 bytes is served as 16384, 16384 and 7232 bytes plus one zero byte.
    for (int at = 0; at < even; at += kPieceBytes) playFor(*s, out + at, std::min(kPieceBytes, even - at));
    if (even < length) out[even] = 0;
    return length;
}

bool hxHawkVoiceServer::addBuffer(int id) {
    if (id < 0 || id >= kMaxSenders) return false;
    {
        std::lock_guard<std::mutex> l(mutex);
        if (!senders[id]) senders[id] = std::make_unique<Sender>();
        senders[id]->makePlayback();
    }
    n_printf("hxHawkVoiceServer::addBuffer() id=%i\n", id);
    return true;
}

// Discards the cached packets and counts along with the playback. True means that the id is in
// range, not that a sender was there.
bool hxHawkVoiceServer::removeBuffer(int id) {
    if (id < 0 || id >= kMaxSenders) return false;
    std::lock_guard<std::mutex> l(mutex);
    senders[id].reset();
    return true;
}

// The two locks are taken one after the other, not nested. Senders stay live and keep their
// counts.
void hxHawkVoiceServer::reset() {
    {
        std::lock_guard<std::mutex> l(encodeMutex);
        if (encoder) encoder->ResetSequence();
    }
    std::lock_guard<std::mutex> l(mutex);
    for (auto& s : senders) {
        if (s) s->forgetSequence();
    }
}

bool hxHawkVoiceServer::hasBuffer(int id) {
    std::lock_guard<std::mutex> l(mutex);
    return sender(id) != nullptr;
}

// Keys can be negative after a wrap: -1 stands for sequence number 65535.
std::vector<int> hxHawkVoiceServer::getCachedKeys(int id) {
    std::lock_guard<std::mutex> l(mutex);
    std::vector<int> keys;
    if (Sender* s = sender(id)) {
        for (auto& kv : s->cache) keys.push_back(kv.first);
    }
    return keys;
}

int hxHawkVoiceServer::getNumReceived(int id) {
    std::lock_guard<std::mutex> l(mutex);
    Sender* s = sender(id);
    return s ? s->received : 0;
}

int hxHawkVoiceServer::getNumPlayed(int id) {
    std::lock_guard<std::mutex> l(mutex);
    Sender* s = sender(id);
    return s ? s->played : 0;
}

int hxHawkVoiceServer::getNumSpurts(int id) {
    std::lock_guard<std::mutex> l(mutex);
    Sender* s = sender(id);
    return s ? s->spurts : 0;
}

float hxHawkVoiceServer::getLevel(int id) {
    std::lock_guard<std::mutex> l(mutex);
    Sender* s = sender(id);
    return s ? s->level : 0.0f;
}

int hxHawkVoiceServer::getLastSequence(int id) {
    std::lock_guard<std::mutex> l(mutex);
    Sender* s = sender(id);
    return s ? s->lastSequence : 0;
}

// ---------------------------------------------------------------------------
// Indicators

void hxHawkVoiceServer::buildLabels() {
    if (!kernelServer) return;
    nRoot* g = kernelServer->Lookup("/sys/servers/gui");
    if (!g || !g->IsA("hxguisrv")) return;
    hxGUIServer* gui = static_cast<hxGUIServer*>(g);
    struct IndicatorLabel {
        const char* name;
        const char* path;
        float x, y;
        const char* text;
        const char* color;
    };
    // "status" must stay first: it is made with no parent and then becomes the parent of the other
    // two, whose paths run through it.
    const IndicatorLabel labels[] = {
        {"status", "status", 0.77f, -0.88f, "V:", nullptr},
        {"send", "status/send", 0.08f, 0.0f, "S", "red"},
        {"recv", "status/recv", 0.14f, 0.0f, "R", "red"},
    };
    hxWidget* status = nullptr;
    for (const IndicatorLabel& ind : labels) {
        // A label left by an earlier voice server is used again (a second
        // one of the same name cannot be made).
        hxWidget* w = gui->getWidget(ind.path);
        if (!w) w = gui->createWidgetNode(status, ind.name, "hxwlabel");
        // Gives up on the remaining labels; haveLabels then stays false.
        if (!w || !w->IsA("hxwlabel")) return;
        hxwLabel* label = static_cast<hxwLabel*>(w);
        label->setCentered(false);
        label->setPos(ind.x, ind.y);
        label->setText(ind.text);
        if (ind.color) label->setColor(hxwLabel::Color::getColorByName(ind.color));
        label->show();
        if (!status) status = w;
    }
    haveLabels = true;
}

void hxHawkVoiceServer::setShowStatus(bool show) {
    if (!kernelServer) return;
    nRoot* g = kernelServer->Lookup("/sys/servers/gui");
    if (!g || !g->IsA("hxguisrv")) return;
    hxWidget* status = static_cast<hxGUIServer*>(g)->getWidget("status");
    if (!status) return;
    if (show) status->show();
    else status->hide();
}

// tickCounter is a plain int, so calls must come from one thread at a time.
void hxHawkVoiceServer::tick() {
    if (++tickCounter <= kIndicatorTicks) return;
    tickCounter = 0;
    // exchange reads and clears in one step, so a flag raised by another thread at that moment
    // counts for this round or the next and is not lost.
    const bool send = sending.exchange(false);
    const bool receive = receiving.exchange(false);
    const bool changed = send != sendShown.load() || receive != receiveShown.load();
    sendShown = send;
    receiveShown = receive;
    // Posting on a change alone keeps the script server from getting a line in every round.
    if (changed) postIndicators();
}

void hxHawkVoiceServer::postIndicators() {
    if (!kernelServer) return;
    if (kernelServer->IsMainThread()) {
        updateIndicators();
        return;
    }
    nRoot* o = kernelServer->Lookup("/sys/servers/script");
    // fullName is empty until Initialize has run, and without it there is no object for the script
    // to call.
    if (!o || !o->IsA("nscriptserver") || fullName.empty()) return;
    // Queued for the main thread; the server may be gone by then.
    const std::string self = nScriptServer::MergeWords({fullName});
    const std::string call = nScriptServer::MergeWords({fullName + ".updateindicators"});
    std::string result;
    // The line carries no state: updateIndicators reads sendShown and receiveShown when it runs,
    // so if several lines are waiting, each applies the newest state.
    static_cast<nScriptServer*>(o)->Run("if {[exists " + self + "]} {" + call + "}", result);
}

void hxHawkVoiceServer::updateIndicators() {
    if (!kernelServer) return;
    const bool send = sendShown.load();
    const bool receive = receiveShown.load();
    // Compared with what was last applied, so the sounds node is switched when voice starts or
    // stops and otherwise keeps whatever state other code gave it.
    if (receive != appliedReceive) {
        // The world's own sounds stay quiet while someone talks.
        nRoot* sounds = kernelServer->Lookup(kSoundsPath);
        if (sounds && sounds->IsA("n3dnode")) static_cast<n3DNode*>(sounds)->SetActive(!receive);
    }
    nRoot* g = kernelServer->Lookup("/sys/servers/gui");
    if (g && g->IsA("hxguisrv")) {
        hxGUIServer* gui = static_cast<hxGUIServer*>(g);
        const std::pair<const char*, bool> labels[] = {{"status/send", send}, {"status/recv", receive}};
        for (const auto& [path, on] : labels) {
            hxWidget* w = gui->getWidget(path);
            if (w && w->IsA("hxwlabel")) static_cast<hxwLabel*>(w)->setColor(hxwLabel::Color::getColorByName(on ? "green" : "red"));
        }
    }
    appliedSend = send;
    appliedReceive = receive;
}

// ---------------------------------------------------------------------------
// Script interface

namespace {
// These wrappers read the argument and set the result with the types that the command's prototype
// below declares; change both together.
void n_setcodec(void* o, nCmd* cmd) { n_self<hxHawkVoiceServer>(o)->setCodec(cmd->In()->GetS()); }
void n_getcodec(void* o, nCmd* cmd) { cmd->Out()->SetS(nVoiceCodecName(n_self<hxHawkVoiceServer>(o)->getCodec())); }
void n_setshowstatus(void* o, nCmd* cmd) { n_self<hxHawkVoiceServer>(o)->setShowStatus(cmd->In()->GetB()); }
void n_getreceived(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<hxHawkVoiceServer>(o)->getNumReceived(cmd->In()->GetI())); }
void n_getplayed(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<hxHawkVoiceServer>(o)->getNumPlayed(cmd->In()->GetI())); }
void n_getspurts(void* o, nCmd* cmd) { cmd->Out()->SetI(n_self<hxHawkVoiceServer>(o)->getNumSpurts(cmd->In()->GetI())); }
void n_getlevel(void* o, nCmd* cmd) { cmd->Out()->SetF(n_self<hxHawkVoiceServer>(o)->getLevel(cmd->In()->GetI())); }
void n_updateindicators(void* o, nCmd*) { n_self<hxHawkVoiceServer>(o)->updateIndicators(); }
}  // namespace

bool n_hxhawkvoiceserver_init(nClass* cl, nKernelServer* ks) {
    // Set here, when the class is registered; the methods that look up other objects return early
    // while it is null.
    hxHawkVoiceServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    // The letter before the name is the result's type and the one after it the argument's:
    // "i_getreceived_i" takes and returns an int, "f_getlevel_i" takes an int and returns a float,
    // and v stands for none.
    cl->AddCmd("v_setcodec_s", N_FOURCC('S', 'C', 'D', 'C'), n_setcodec);
    cl->AddCmd("v_setshowstatus_b", N_FOURCC('S', 'S', 'S', 'T'), n_setshowstatus);
    cl->AddCmd("s_getcodec_v", N_FOURCC('G', 'C', 'D', 'C'), n_getcodec);
    cl->AddCmd("i_getreceived_i", N_FOURCC('G', 'R', 'C', 'V'), n_getreceived);
    cl->AddCmd("i_getplayed_i", N_FOURCC('G', 'P', 'L', 'D'), n_getplayed);
    cl->AddCmd("f_getlevel_i", N_FOURCC('G', 'L', 'V', 'L'), n_getlevel);
    cl->AddCmd("i_getspurts_i", N_FOURCC('G', 'S', 'P', 'T'), n_getspurts);
    // postIndicators calls this command by name from its script line, so the two must be renamed
    // together.
    cl->AddCmd("v_updateindicators_v", N_FOURCC('U', 'I', 'N', 'D'), n_updateindicators);
    cl->EndCmds();
    return true;
}

void* n_hxhawkvoiceserver_new() { return n_new_object<hxHawkVoiceServer>(); }
