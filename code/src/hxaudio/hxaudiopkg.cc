// The hxaudio package: microphone capture, voice chat, the tone
// synthesizer, speech and the dynamic sound stream that plays them.  The
// classes are listed in hxaudioclasses.h.

#include "hxaudio/hxaudioinputserver.h"
#include "hxaudio/hxdynstream.h"
#include "hxaudio/hxhawkvoiceserver.h"
#include "hxaudio/hxspeechserver.h"
#include "hxaudio/hxsynth.h"
#include "kernel/nkernelserver.h"

extern "C" void n_addmodules(nKernelServer* ks) {
#define HXAUDIO_CLASS(name, init, create) ks->AddModule(#name, init, nullptr, create);
#include "hxaudio/hxaudioclasses.h"
#undef HXAUDIO_CLASS
}

extern "C" void n_remmodules(nKernelServer*) {}
