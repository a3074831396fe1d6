/*
 * Cuts texts by whole UTF-8 characters and checks the form of session tokens.
 */
#include "hxntext.h"

namespace {

// Bytes of the well-formed UTF-8 character at text[i], or 1.
size_t characterBytes(const std::string& text, size_t i) {
    const unsigned char c = (unsigned char)text[i];
    size_t n = 1;
    // C0, C1 and F5 to FF start no well-formed character, so they count alone.
    if (c >= 0xC2 && c <= 0xDF) n = 2;
    else if (c >= 0xE0 && c <= 0xEF) n = 3;
    else if (c >= 0xF0 && c <= 0xF4) n = 4;
    if (i + n > text.size()) return 1;
    for (size_t k = 1; k < n; ++k)
        if (((unsigned char)text[i + k] & 0xC0) != 0x80) return 1;
    return n;
}

}  // namespace

bool hxnIsSessionToken(const std::string& token) {
    if (token.empty() || token.size() > hxnMaxTokenLength) return false;
    // As signed char, bytes from 0x80 up would be negative and fail the test against 0x20.
    for (unsigned char c : token)
        if (c <= 0x20 || c == 0x7f) return false;
    return true;
}

std::string hxnCutText(const std::string& text, size_t maxChars) {
    size_t at = 0;
    for (size_t chars = 0; at < text.size() && chars < maxChars; ++chars) at += characterBytes(text, at);
    return at < text.size() ? text.substr(0, at) : text;
}
