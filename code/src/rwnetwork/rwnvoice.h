#ifndef RWN_VOICE_H
#define RWN_VOICE_H
// The voice server's calls that the network session makes, on the object
// found at "/sys/servers/hawkvoice".  Something of another kind there
// answers false and does nothing.

#include <cstdint>

class nRoot;

namespace rwnVoice {

// True when the object is a voice server.
bool isVoiceServer(nRoot* voice);
bool addBuffer(nRoot* voice, int id);
bool removeBuffer(nRoot* voice, int id);
// Files a received voice block under the sender id.
void cachePackets(nRoot* voice, const char* bytes, int count, int length, int id);
// The voice encoded since the last call: bytes (to be freed with
// delete[]) or null, the frame count and the total length.
void encodePackets(nRoot* voice, unsigned char*& bytes, int& count, int& length);
void tick(nRoot* voice);

}  // namespace rwnVoice

#endif
