/*
 * Turns text into speech samples on a worker and hands them to the sound thread through one queue
 * guarded by a mutex. speak passes a text to the speaker, whose callbacks ask hasRoom before a
 * text and give each piece made to take, which converts it to the output rate and appends it. Read
 * removes samples from the front and pads with silence, so playback never waits for synthesis. The
 * speaker must end before the queue and converter that its callbacks use.
 */
#include "hxaudio/hxspeechserver.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "audio/naudioserver.h"
#include "audio/nsoundnode.h"
#include "kernel/ncmd.h"
#include "kernel/nkernelserver.h"
#include "speech/nspeech.h"
#include "voice/nvoice.h"

nKernelServer* hxSpeechServer::kernelServer = nullptr;

namespace {
const char* kAudioPath = "/sys/servers/audio";
// Counted in samples, not bytes: 30 s * 44100 = 1323000.
const size_t kMaxPending = (size_t)hxSpeechServer::kMaxPendingSeconds * hxSpeechServer::kSampleRate;
}  // namespace

hxSpeechServer::hxSpeechServer() {
    std::string err;
    std::unique_ptr<nSpeechSynth> synth = nSpeechSynth::Create(&err);
    if (!synth) {
        n_warn("Could not create voice");
        if (!err.empty()) n_printf("hxSpeechServer: %s\n", err.c_str());
        // The speaker stays null, so speak returns at once, isSpeaking gives false and waitSpoken
        // gives true.
        return;
    }
    startSpeaker(std::move(synth));
}

hxSpeechServer::~hxSpeechServer() {
    n_printf("hxSpeechServer shutting down\n");
    // The worker ends before the queue it fills goes.
    // (The audio server skips the sound node's path once the node is gone.)
    speaker.reset();
}

void hxSpeechServer::startSpeaker(std::unique_ptr<nSpeechSynth> synth) {
    // The old speaker goes before the new one is made, so two workers never fill pending together.
    speaker.reset();
    if (!synth) return;
    speaker = std::make_unique<nSpeaker>(
        std::move(synth), [this](const int16_t* s, int n, int rate) { return take(s, n, rate); },
        [](int error) { n_printf("hxSpeechServer::speak()  Cannot speak text.  Error# %x\n", (unsigned)error); },
        [this] { return hasRoom(); });
}

void hxSpeechServer::setSynth(std::unique_ptr<nSpeechSynth> synth) {
    startSpeaker(std::move(synth));
    std::lock_guard<std::mutex> l(mutex);
    // Cleared only after the old speaker is gone; cleared earlier, its worker could still append
    // samples of the old voice.
    pending.clear();
}

// Made on the first speak, not while the server is being made: the kernel
// mutex is held then, and a stream must never be locked inside it (the
// sound thread takes the kernel mutex inside the stream's, see
// hxdynstream.h).
void hxSpeechServer::ensureSoundNode() {
    if (!kernelServer || !GetParent()) return;
    const std::string self = GetFullName();
    const std::string path = self + "/sound";
    nRoot* o = kernelServer->Lookup(path.c_str());
    if (!o) {
        o = kernelServer->NewNoFail("nsoundnode", path.c_str(), "nroot");
        if (!o || !o->IsA("nsoundnode")) return;
        nSoundNode* node = static_cast<nSoundNode*>(o);
        node->SetAmbient(true);
        node->SetPriority(100);
        node->SetFile("speech.dyn");
        node->SetSource(self.c_str());
        node->SetLooping(true);
    }
    // Done on every speak, not just when the node is made, so an audio server that appears later
    // still gets the path.
    nRoot* a = kernelServer->Lookup(kAudioPath);
    if (a && a->IsA("naudioserver")) static_cast<nAudioServer*>(a)->AddFreeSound(path.c_str());
}

void hxSpeechServer::speak(const char* text) {
    if (!speaker) return;
    ensureSoundNode();
    speaker->Speak(text ? text : "");
}

bool hxSpeechServer::hasRoom() {
    std::lock_guard<std::mutex> l(mutex);
    return pending.size() < kMaxPending;
}

bool hxSpeechServer::take(const int16_t* samples, int numSamples, int rate) {
    std::lock_guard<std::mutex> l(mutex);
    // Kept from piece to piece while the input rate stays the same, and replaced when a piece
    // arrives at another rate.
    if (!converter || converter->GetInRate() != rate) converter = std::make_unique<nRateConverter>(rate, kSampleRate);
    const int chunk = 4096;
    convertBuffer.resize((size_t)converter->MaxOutput(chunk));
    for (int at = 0; at < numSamples;) {
        int in = std::min(chunk, numSamples - at);
        int out = (int)convertBuffer.size();
        converter->Flow(samples + at, &in, convertBuffer.data(), &out);
        // The inner min keeps the unsigned subtraction from wrapping. With 1322000 samples
        // waiting, room is 1000, and only the first 1000 converted samples are appended.
        const size_t room = kMaxPending - std::min(kMaxPending, pending.size());
        pending.insert(pending.end(), convertBuffer.begin(), convertBuffer.begin() + (long)std::min((size_t)out, room));
        at += in;
        // Flow sets in and out to what it consumed and produced; if both are 0 the loop could not
        // advance and would never end.
        if ((in == 0 && out == 0) || pending.size() >= kMaxPending) break;
    }
    // Full: the rest of the text is not made.
    return pending.size() < kMaxPending;
}

int hxSpeechServer::Read(void* destination, int length) {
    if (!destination || length <= 0) return 0;
    int16_t* out = static_cast<int16_t*>(destination);
    const int n = length / 2;
    int have = 0;
    {
        std::lock_guard<std::mutex> l(mutex);
        // A request for 8820 bytes is 4410 samples; with 1000 waiting, 1000 are copied and the
        // other 3410 become zeros.
        have = std::min(n, (int)pending.size());
        std::copy(pending.begin(), pending.begin() + have, out);
        pending.erase(pending.begin(), pending.begin() + have);
    }
    if (have < n) memset(out + have, 0, (size_t)(n - have) * sizeof(int16_t));
    // An odd length leaves one byte past the last whole sample, which would otherwise keep the
    // caller's old data.
    if (length % 2) static_cast<unsigned char*>(destination)[length - 1] = 0;
    return length;
}

bool hxSpeechServer::isSpeaking() { return speaker && !speaker->IsIdle(); }

bool hxSpeechServer::waitSpoken(int timeoutMs) { return !speaker || speaker->WaitIdle(timeoutMs); }

int hxSpeechServer::getNumPending() {
    std::lock_guard<std::mutex> l(mutex);
    return (int)pending.size();
}

// ---------------------------------------------------------------------------
// Script interface

namespace {
void n_speak(void* o, nCmd* cmd) { n_self<hxSpeechServer>(o)->speak(cmd->In()->GetS()); }
void n_isspeaking(void* o, nCmd* cmd) { cmd->Out()->SetB(n_self<hxSpeechServer>(o)->isSpeaking()); }
void n_getstreamclass(void*, nCmd* cmd) { cmd->Out()->SetS("hxdynstream"); }
}  // namespace

bool n_hxspeechserver_init(nClass* cl, nKernelServer* ks) {
    hxSpeechServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_speak_s", N_FOURCC('S', 'P', 'E', 'K'), n_speak);
    cl->AddCmd("b_isspeaking_v", N_FOURCC('I', 'S', 'P', 'K'), n_isspeaking);
    cl->AddCmd("s_getstreamclass_v", N_FOURCC('G', 'S', 'C', 'L'), n_getstreamclass);
    cl->EndCmds();
    return true;
}

void* n_hxspeechserver_new() { return n_new_object<hxSpeechServer>(); }
