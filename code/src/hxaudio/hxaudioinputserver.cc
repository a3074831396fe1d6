/*
 * Connects a capture device to a ring: the device's callback writes each block, and Read and
 * getBufferSize serve the other side from the same ring. Recording starts in the constructor and
 * ends in the destructor. A sound node is linked by giving it this server's full name as its
 * source.
 */
#include "hxaudio/hxaudioinputserver.h"

#include "audio/naudiocapture.h"
#include "audio/nsoundnode.h"
#include "kernel/ncmd.h"
#include "kernel/nkernelserver.h"

nKernelServer* hxAudioInputServer::kernelServer = nullptr;

void hxLinkSoundNode(nKernelServer* ks, nRoot* source, const char* path) {
    if (!ks || !source || !path) return;
    nRoot* o = ks->Lookup(path);
    if (!o || !o->IsInstanceOf("nsoundnode")) return;
    static_cast<nSoundNode*>(o)->SetSource(source->GetFullName().c_str());
}

hxAudioInputServer::hxAudioInputServer() : ring(kRingBytes, true), capture(nAudioCapture::Create()) {
    stopping = false;
    // Installed before Open and Start, so the first block already finds its handler. The lambda
    // uses ring through this, which works because ring is declared before capture and is therefore
    // built earlier and destroyed later.
    capture->SetBlockCallback([this](const void* bytes, int length) {
        if (stopping.load()) return;
        if (length > 0) ring.write(bytes, length);
    });
    // A failed open or start is only printed. The object stays usable, and since nothing reaches
    // the ring, Read delivers zeros.
    if (!capture->Open(kSampleRate, kBlockBytes)) {
        printError(capture->GetErrorCode(), "Can't open WAVE In Device!\n", capture->GetErrorText());
        return;
    }
    n_printf("WAVE In Device Open\n");
    if (!capture->Start()) printError(capture->GetErrorCode(), "starting wave input", capture->GetErrorText());
}

hxAudioInputServer::~hxAudioInputServer() {
    n_printf("HXAudioInputServer shutting down\n");
    // Blocks that still arrive are ignored; Stop joins the capture thread,
    // so nothing writes the ring once the device is closed.
    stopping = true;
    capture->Stop();
    capture->Close();
    capture.reset();
}

void hxAudioInputServer::printError(int code, const char* what, const std::string& text) {
    n_printf("ERROR 0x%08X: %s \n    %s\n\n", (unsigned)code, what, text.substr(0, 128).c_str());
}

int hxAudioInputServer::Read(void* destination, int length) { return ring.read(destination, length); }

int hxAudioInputServer::getBufferSize() { return ring.size(); }

// Tests the pointer first because the destructor resets capture.
bool hxAudioInputServer::isRecording() const { return capture && capture->IsRunning(); }

void hxAudioInputServer::link(const char* path) { hxLinkSoundNode(kernelServer, this, path); }

// ---------------------------------------------------------------------------
// Script interface

namespace {
void n_link(void* o, nCmd* cmd) { n_self<hxAudioInputServer>(o)->link(cmd->In()->GetS()); }
}  // namespace

bool n_hxaudioinputserver_init(nClass* cl, nKernelServer* ks) {
    // The link command hands this pointer to hxLinkSoundNode, which returns without doing anything
    // while it is null.
    hxAudioInputServer::kernelServer = ks;
    ks->AddClass("nroot", cl);
    cl->BeginCmds();
    cl->AddCmd("v_link_s", N_FOURCC('L', 'I', 'N', 'K'), n_link);
    cl->EndCmds();
    return true;
}

void* n_hxaudioinputserver_new() { return n_new_object<hxAudioInputServer>(); }
