#ifndef HXN_TEXT_H
#define HXN_TEXT_H
// Texts that users send each other through the simulation server: chat
// lines (and the server's messages) and user names.  Each has a length that
// the server cuts a text to before it passes it on, and that a client cuts
// what it receives to again, before it shows, speaks or keeps it: a line or
// a name from a hostile peer costs no more than one of that length.
//
// Lengths count characters of UTF-8 text; a byte that does not belong to a
// well-formed UTF-8 character counts as a character of its own, so a text of
// n characters has at most 4 n bytes.  A text is never cut inside a
// character.

#include <cstddef>
#include <string>

// A chat line: about fifteen seconds of speech, so that a line is spoken
// whole within the speech that may wait (30 s).
constexpr size_t hxnMaxChatLength = 255;
// A user's name as a client shows it (the server's own names are shorter:
// 119 bytes).
constexpr size_t hxnMaxNameLength = 511;

// The text cut to at most maxChars characters.
std::string hxnCutText(const std::string& text, size_t maxChars);

// A session token as our servers hand it out at login (the proof that
// binds a session's UDP address): 1 to hxnMaxTokenLength bytes, no blank
// or control character.  A client keeps no other.
constexpr size_t hxnMaxTokenLength = 64;
bool hxnIsSessionToken(const std::string& token);

#endif
