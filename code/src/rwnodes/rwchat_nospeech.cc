// The chat in a build without the speech server: nothing is spoken.

#include "rwnodes/rwchat.h"

void rwChatSpeak(nRoot*, const std::string&) {}
