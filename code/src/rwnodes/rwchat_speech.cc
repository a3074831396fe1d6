// The chat's lines spoken through the speech server of hxaudio (plain
// text: nothing in a line is read as markup).

#include "hxaudio/hxspeechserver.h"
#include "rwnodes/rwchat.h"

void rwChatSpeak(nRoot* speech, const std::string& text) {
    if (speech && speech->IsA("hxspeechserver")) static_cast<hxSpeechServer*>(speech)->speak(text.c_str());
}
