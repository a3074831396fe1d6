// The network session's calls into the voice server (package hxaudio).

#include "rwnvoice.h"

#include "hxaudio/hxhawkvoiceserver.h"

namespace {

// Each call below goes through this check, so a null or foreign object ends in a null pointer
// instead of a wrong cast.
hxHawkVoiceServer* server(nRoot* o) {
    return o && o->IsA("hxhawkvoiceserver") ? static_cast<hxHawkVoiceServer*>(o) : nullptr;
}

}  // namespace

bool rwnVoice::isVoiceServer(nRoot* voice) { return server(voice) != nullptr; }

// False can mean that there is no voice server or that the server itself answered false.
bool rwnVoice::addBuffer(nRoot* voice, int id) {
    hxHawkVoiceServer* s = server(voice);
    return s && s->addBuffer(id);
}

bool rwnVoice::removeBuffer(nRoot* voice, int id) {
    hxHawkVoiceServer* s = server(voice);
    return s && s->removeBuffer(id);
}

void rwnVoice::cachePackets(nRoot* voice, const char* bytes, int count, int length, int id) {
    if (hxHawkVoiceServer* s = server(voice))
        s->cachePackets(reinterpret_cast<const unsigned char*>(bytes), count, length, id);
}

void rwnVoice::encodePackets(nRoot* voice, unsigned char*& bytes, int& count, int& length) {
    // Cleared first, so that without a server the caller reads no frames and may still pass the
    // null pointer to delete[].
    bytes = nullptr;
    count = 0;
    length = 0;
    if (hxHawkVoiceServer* s = server(voice)) s->encodePackets(bytes, count, length);
}

void rwnVoice::tick(nRoot* voice) {
    if (hxHawkVoiceServer* s = server(voice)) s->tick();
}
