/*
 * Makes the random session tokens, compares them, and picks the ID and token out of a proof
 * datagram. The functions share no state; parseProof() checks only the form, so the caller still
 * has to compare the token it points to with equal().
 */
#include "sessiontoken.h"

#include <errno.h>
#include <sys/random.h>

#include <cstdint>
#include <cstring>

namespace sessionToken {

bool make(std::string& token) {
    token.clear();
    unsigned char bits[Length / 2];
    size_t got = 0;
    // getrandom() may be interrupted or give fewer bytes than asked, so the loop goes on behind
    // those it has.
    while (got < sizeof(bits)) {
        const ssize_t n = getrandom(bits + got, sizeof(bits) - got, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        got += (size_t)n;
    }
    static const char hex[] = "0123456789abcdef";
    token.reserve(Length);
    for (unsigned char b : bits) {
        // High half first: the byte 0x3a becomes "3a".
        token += hex[b >> 4];
        token += hex[b & 15];
    }
    return true;
}

bool equal(const std::string& expected, const char* given, size_t length) {
    if (expected.empty() || length != expected.size()) return false;
    unsigned char diff = 0;
    for (size_t i = 0; i < length; ++i) diff |= (unsigned char)(expected[i] ^ given[i]);
    // Read once, after the whole loop, so the compiler keeps it whole.
    volatile unsigned char result = diff;
    return result == 0;
}

bool parseProof(const char* data, size_t length, const char* word, int maxId, int& id, const char*& token,
                size_t& tokenLength) {
    const size_t w = strlen(word);
    // The shortest proof has four bytes after the word: a blank, one digit, a blank and one token
    // byte.
    if (length < w + 4 || memcmp(data, word, w) != 0 || data[w] != ' ') return false;
    size_t at = w + 1;
    int digits = 0;
    long value = 0;
    // A sixth digit is still read so that the check below refuses it; value stays under a million
    // and cannot overflow.
    while (at < length && data[at] >= '0' && data[at] <= '9' && digits < 6) {
        value = value * 10 + (data[at] - '0');
        ++at;
        ++digits;
    }
    if (digits == 0 || digits > 5 || value < 1 || value > maxId) return false;
    if (at >= length || data[at] != ' ') return false;
    ++at;
    const size_t n = length - at;
    if (n == 0 || n > 64) return false;
    for (size_t i = at; i < length; ++i) {
        const unsigned char c = (unsigned char)data[i];
        if (c <= 0x20 || c == 0x7f) return false;
    }
    id = (int)value;
    token = data + at;
    tokenLength = n;
    return true;
}

}  // namespace sessionToken
