#ifndef SERVERS_SESSIONTOKEN_H
#define SERVERS_SESSIONTOKEN_H
// The proof that binds a session's UDP address.  At login each session
// gets a token of 128 random bits from the kernel's generator (getrandom),
// written as 32 lower-case hex digits; the server hands it to the client
// over the session's own control connection.  The client sends it back in
// a datagram of the server's protocol ("bind ID TOKEN" for the simulation
// server, "tracer ID TOKEN" for the hub), and only such a datagram makes
// the address it came from the session's UDP address, or moves it later.
// Tokens are compared in constant time and never logged.

#include <cstddef>
#include <string>

namespace sessionToken {

const size_t Length = 32;

// A fresh token; false (token empty) when the kernel gives no randomness.
bool make(std::string& token);

// True when given (length bytes) is expected; the time taken depends on
// the lengths only, never on where the two first differ.
bool equal(const std::string& expected, const char* given, size_t length);

// A proof datagram: exactly WORD, a blank, ID (1 to 5 decimal digits,
// 1..maxId), a blank and a token of 1 to 64 bytes with no blank or control
// character.  On success id is set and token/tokenLength point into data.
bool parseProof(const char* data, size_t length, const char* word, int maxId, int& id, const char*& token,
                size_t& tokenLength);

}  // namespace sessionToken

#endif
