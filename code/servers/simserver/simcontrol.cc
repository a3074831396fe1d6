/*
 * Turns lists of fields into control lines and back, and bytes into base64 text and back. Escaping
 * takes raw tabs and line ends out of the fields, so decode() can split at each tab and unescape
 * in a single pass. Both decoders clear their output first, but may leave part of a result in it
 * when they return false.
 */
#include "simcontrol.h"

namespace simControl {

std::string escape(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case '\t': out += "\\t"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            default: out += c; break;
        }
    }
    return out;
}

std::string encode(const std::vector<std::string>& fields) {
    std::string line;
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) line += '\t';
        line += escape(fields[i]);
    }
    line += '\n';
    return line;
}

bool decode(const std::string& lineIn, std::vector<std::string>& fields) {
    fields.clear();
    if (lineIn.size() > MaxLineLength) return false;
    size_t end = lineIn.size();
    // Only a raw carriage return is dropped; one that belongs to a field arrives as a backslash
    // and "r".
    if (end > 0 && lineIn[end - 1] == '\r') --end;
    std::string field;
    for (size_t i = 0; i < end; ++i) {
        const char c = lineIn[i];
        if (c == '\t') {
            fields.push_back(field);
            field.clear();
        } else if (c == '\\') {
            // A backslash as the line's last character has nothing to escape and makes the line
            // bad.
            if (++i >= end) return false;
            switch (lineIn[i]) {
                case '\\': field += '\\'; break;
                case 't': field += '\t'; break;
                case 'n': field += '\n'; break;
                case 'r': field += '\r'; break;
                default: return false;
            }
        } else if ((unsigned char)c < 0x20 || c == 0x7f) {
            return false;
        } else {
            field += c;
        }
    }
    // The last field has no tab after it. An empty line thus gives one empty field, and "a" with a
    // tab after it gives "a" and "".
    fields.push_back(field);
    return true;
}

namespace {
const char* const kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}
}  // namespace

std::string encodeBase64(const std::string& bytes) {
    std::string out;
    // Four characters for each three bytes begun: 4 bytes need (4 + 2) / 3 * 4 = 8.
    out.reserve((bytes.size() + 2) / 3 * 4);
    size_t i = 0;
    // Written as i + 2 < size because size - 2 would wrap around for short input.
    for (; i + 2 < bytes.size(); i += 3) {
        // "Man" is 0x4d616e, cut into the six-bit values 19, 22, 5 and 46: "TWFu".
        unsigned v = ((unsigned char)bytes[i] << 16) | ((unsigned char)bytes[i + 1] << 8) | (unsigned char)bytes[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    // One byte is left over: "M" gives 19 and 16, hence "TQ==".
    if (i + 1 == bytes.size()) {
        unsigned v = (unsigned char)bytes[i] << 16;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (i + 2 == bytes.size()) {
        unsigned v = ((unsigned char)bytes[i] << 16) | ((unsigned char)bytes[i + 1] << 8);
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

bool decodeBase64(const std::string& text, std::string& bytes) {
    bytes.clear();
    // Empty text passes and decodes to no bytes.
    if (text.size() % 4 != 0) return false;
    bytes.reserve(text.size() / 4 * 3);
    for (size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        int v[4];
        int pad = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = text[i + (size_t)k];
            // Padding may stand only in the last two places of the last group. Elsewhere "="
            // reaches value(), which gives -1 for it.
            if (c == '=' && last && k >= 2) {
                v[k] = 0;
                ++pad;
                continue;
            }
            // A character after padding, as in "TQ=A", is refused.
            if (pad > 0) return false;
            v[k] = value(c);
            if (v[k] < 0) return false;
        }
        // The bits that padding leaves over must be 0 (one text per bytes).
        if ((pad == 2 && (v[1] & 15)) || (pad == 1 && (v[2] & 3))) return false;
        const unsigned n = ((unsigned)v[0] << 18) | ((unsigned)v[1] << 12) | ((unsigned)v[2] << 6) | (unsigned)v[3];
        // Each padding character takes one byte away: "TQ==" gives only 0x4d.
        bytes += (char)((n >> 16) & 0xff);
        if (pad < 2) bytes += (char)((n >> 8) & 0xff);
        if (pad < 1) bytes += (char)(n & 0xff);
    }
    return true;
}

}  // namespace simControl
