// A build without the voice package: no voice server is ever found.

#include "rwnvoice.h"

bool rwnVoice::isVoiceServer(nRoot*) { return false; }
bool rwnVoice::addBuffer(nRoot*, int) { return false; }
bool rwnVoice::removeBuffer(nRoot*, int) { return false; }
void rwnVoice::cachePackets(nRoot*, const char*, int, int, int) {}
void rwnVoice::encodePackets(nRoot*, unsigned char*& bytes, int& count, int& length) {
    bytes = nullptr;
    count = 0;
    length = 0;
}
void rwnVoice::tick(nRoot*) {}
