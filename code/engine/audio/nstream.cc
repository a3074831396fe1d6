/*
 * Base behaviour of a run-time sound stream: it keeps a name, a source path, an open flag and a
 * sample format, delivers no samples itself, and gives subclasses a cross-fade. BeginXFade only
 * notes a request. The next UpdateXFadeBuffer turns it into a continuation of the old sound taken
 * from the history ring, and ModulateXFadeBuffer mixes that into the filled block and records the
 * result in the ring. The two must therefore bracket the filling of each block, in that order.
 */
#include "audio/nstream.h"

#include <algorithm>
#include <cstring>

#include "kernel/nkernelserver.h"

nKernelServer* nStream::kernelServer = nullptr;

namespace {
// Samples of history kept for cross-fades (an even number: whole frames in
// mono and stereo).
const int kHistory = 4096;
}  // namespace

nStream::nStream() : history((size_t)kHistory, 0), fadeFrom((size_t)kHistory, 0) {}

nStream::~nStream() = default;

// Clears the history and any fade, so a reopened stream does not blend in sound from its previous
// use. A null name is stored as an empty one.
bool nStream::Open(const char* name) {
    fileName = name ? name : "";
    open = true;
    historyFill = 0;
    historyHead = 0;
    fadePending = false;
    fadeLen = fadePos = 0;
    return true;
}

int nStream::Read(void*, int) { return 0; }

int nStream::Tell() { return 0; }

void nStream::Seek(int) {}

void nStream::Close() { open = false; }

void nStream::SetSource(const char* path) { sourcePath = path ? path : ""; }

// Each value is checked on its own: a rate of zero or less, or a channel count other than 1 or 2,
// leaves the old setting in place. The cross-fade code divides by the channel count, so it must
// not become 0.
void nStream::SetFormat(int rate, int channels) {
    if (rate > 0) sampleRate = rate;
    if (channels == 1 || channels == 2) numChannels = channels;
}

// Cuts the request to the ring size and to whole frames: in stereo 5 samples become 4, and 5000
// become 4096. A second call before the next block replaces the first length.
void nStream::BeginXFade(int numSamples) {
    int ch = numChannels;
    int n = std::clamp(numSamples, 0, kHistory);
    n -= n % ch;
    if (n <= 0) return;
    fadeRequest = n;
    fadePending = true;
}

void nStream::UpdateXFadeBuffer(void* data, int numSamples) {
    short* buffer = static_cast<short*>(data);
    // Done with or without a fade, so a Read that fills only part of the block leaves silence in
    // the rest.
    if (buffer && numSamples > 0) memset(buffer, 0, (size_t)numSamples * sizeof(short));
    if (!fadePending) return;
    fadePending = false;
    const int ch = numChannels;
    fadeLen = fadeRequest;
    fadePos = 0;
    const int frames = historyFill / ch;
    const int fadeFrames = fadeLen / ch;
    if (frames == 0) {
        // Nothing played yet: fade in from silence.
        std::fill(fadeFrom.begin(), fadeFrom.begin() + fadeLen, (short)0);
        return;
    }
    // Frame j of the continuation is the frame j places before the newest
    // one: the old sound mirrored at the switch, so it joins without a step.
    const int newestFrameStart = (historyHead - ch + kHistory) % kHistory;
    for (int j = 0; j < fadeFrames; ++j) {
        int back = j % frames;
        // With mono history 1, 2, 3 the continuation runs 3, 2, 1 and starts over at 3 when the
        // fade is longer than the history. Adding twice the ring size keeps the left side of %
        // from going negative.
        int start = (newestFrameStart - back * ch + kHistory * 2) % kHistory;
        for (int c = 0; c < ch; ++c) fadeFrom[(size_t)(j * ch + c)] = history[(size_t)((start + c) % kHistory)];
    }
}

void nStream::ModulateXFadeBuffer(void* data, int numSamples) {
    short* buffer = static_cast<short*>(data);
    if (!buffer || numSamples <= 0) return;
    const int ch = numChannels;
    if (fadePos < fadeLen) {
        const float frames = (float)(fadeLen / ch);
        for (int i = 0; i < numSamples && fadePos < fadeLen; ++i, ++fadePos) {
            // Both samples of a stereo frame share one gain. A mono fade of 4 samples uses 0.25,
            // 0.5, 0.75 and 1, so its last sample is wholly new sound.
            float g = (float)(fadePos / ch + 1) / frames;
            float v = (float)buffer[i] * g + (float)fadeFrom[(size_t)fadePos] * (1.0f - g);
            v = std::clamp(v, -32768.0f, 32767.0f);
            buffer[i] = (short)v;
        }
    }
    // Remember what was delivered, as the material for the next fade.
    int n = std::min(numSamples, kHistory);
    const short* src = buffer + (numSamples - n);
    for (int i = 0; i < n; ++i) {
        history[(size_t)historyHead] = src[i];
        historyHead = (historyHead + 1) % kHistory;
    }
    historyFill = std::min(historyFill + n, kHistory);
}

// ---------------------------------------------------------------------------
// Script interface

namespace {

// The stream's methods take no lock themselves, so each handler holds the mutex across its call to
// keep out a Read on the sound thread.
void n_open(void* o, nCmd* cmd) {
    nStream* s = n_self<nStream>(o);
    const char* name = cmd->In()->GetS();
    std::lock_guard<std::mutex> l(s->GetMutex());
    cmd->Out()->SetB(s->Open(name));
}
void n_close(void* o, nCmd*) {
    nStream* s = n_self<nStream>(o);
    std::lock_guard<std::mutex> l(s->GetMutex());
    s->Close();
}
void n_isopen(void* o, nCmd* cmd) {
    nStream* s = n_self<nStream>(o);
    std::lock_guard<std::mutex> l(s->GetMutex());
    cmd->Out()->SetB(s->IsOpen());
}
void n_getfilename(void* o, nCmd* cmd) {
    nStream* s = n_self<nStream>(o);
    std::lock_guard<std::mutex> l(s->GetMutex());
    cmd->Out()->SetS(s->GetFileName());
}
void n_setsource(void* o, nCmd* cmd) {
    nStream* s = n_self<nStream>(o);
    const char* p = cmd->In()->GetS();
    std::lock_guard<std::mutex> l(s->GetMutex());
    s->SetSource(p);
}
void n_tell(void* o, nCmd* cmd) {
    nStream* s = n_self<nStream>(o);
    std::lock_guard<std::mutex> l(s->GetMutex());
    cmd->Out()->SetI(s->Tell());
}
void n_seek(void* o, nCmd* cmd) {
    nStream* s = n_self<nStream>(o);
    int pos = cmd->In()->GetI();
    std::lock_guard<std::mutex> l(s->GetMutex());
    s->Seek(pos);
}
void n_getformat(void* o, nCmd* cmd) {
    nStream* s = n_self<nStream>(o);
    std::lock_guard<std::mutex> l(s->GetMutex());
    cmd->Out()->SetI(s->GetSampleRate());
    cmd->Out()->SetI(s->GetNumChannels());
}

}  // namespace

bool n_stream_init(nClass* cl, nKernelServer* ks) {
    nStream::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("b_open_s", N_FOURCC('O', 'P', 'E', 'N'), n_open);
    cl->AddCmd("v_close_v", N_FOURCC('C', 'L', 'O', 'S'), n_close);
    cl->AddCmd("b_isopen_v", N_FOURCC('I', 'S', 'O', 'P'), n_isopen);
    cl->AddCmd("s_getfilename_v", N_FOURCC('G', 'F', 'N', 'M'), n_getfilename);
    cl->AddCmd("v_setsource_s", N_FOURCC('S', 'S', 'R', 'C'), n_setsource);
    cl->AddCmd("i_tell_v", N_FOURCC('T', 'E', 'L', 'L'), n_tell);
    cl->AddCmd("v_seek_i", N_FOURCC('S', 'E', 'E', 'K'), n_seek);
    cl->AddCmd("ii_getformat_v", N_FOURCC('G', 'F', 'M', 'T'), n_getformat);
    cl->EndCmds();
    return true;
}

void* n_stream_new() { return n_new_object<nStream>(); }
