/*
 * Converts text between UTF-8 bytes and code points, and keeps one process-wide table of open
 * fonts with reference counts. Decoding and encoding are pure functions. The font calls share a
 * table keyed by path and point size, with its mutex held around each use: opening raises a count,
 * closing lowers it, and the last close frees the font.
 */
#include "hxgui/hxguitext.h"

#include <SDL_ttf.h>

#include <map>
#include <mutex>
#include <utility>

#include "kernel/ntypes.h"

std::u32string hxgui_utf8_decode(const std::string& text) {
    std::u32string out;
    // Each pass consumes at least one byte and emits one character, so the byte count is an upper
    // bound.
    out.reserve(text.size());
    const unsigned char* s = reinterpret_cast<const unsigned char*>(text.data());
    size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        unsigned char b = s[i];
        int len = 0;
        char32_t c = 0;
        if (b < 0x80) {
            len = 1;
            c = b;
        } else if ((b & 0xE0) == 0xC0) {
            len = 2;
            c = b & 0x1F;
        } else if ((b & 0xF0) == 0xE0) {
            len = 3;
            c = b & 0x0F;
        } else if ((b & 0xF8) == 0xF0) {
            len = 4;
            c = b & 0x07;
        }
        // A sequence cut off by the end of the text fails here, before its missing bytes are read.
        // Example: C3 A9 gives c = 3, then (3 << 6) | 0x29 = 0xE9; a lone E9 asks for three bytes,
        // fails, and is kept as 0xE9.
        bool ok = len > 0 && i + (size_t)len <= n;
        for (int k = 1; ok && k < len; ++k) {
            if ((s[i + (size_t)k] & 0xC0) != 0x80) ok = false;
            else c = (c << 6) | (s[i + (size_t)k] & 0x3F);
        }
        // Overlong forms, surrogates and values beyond Unicode are not UTF-8.
        if (ok && ((len == 2 && c < 0x80) || (len == 3 && c < 0x800) || (len == 4 && c < 0x10000) ||
                   (c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF))
            ok = false;
        if (ok) {
            out.push_back(c);
            i += (size_t)len;
        } else {
            out.push_back((char32_t)b);
            // Only the lead byte is consumed, so the bytes after it are tried again as starts of
            // their own.
            ++i;
        }
    }
    return out;
}

std::string hxgui_utf8_encode(char32_t c) {
    std::string s;
    if (c < 0x80) {
        s.push_back((char)c);
    } else if (c < 0x800) {
        s.push_back((char)(0xC0 | (c >> 6)));
        s.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // The replacement still fits the three-byte form, so the lines below encode it as EF BF
        // BD.
        if (c >= 0xD800 && c <= 0xDFFF) c = 0xFFFD;
        s.push_back((char)(0xE0 | (c >> 12)));
        s.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        s.push_back((char)(0x80 | (c & 0x3F)));
    } else if (c <= 0x10FFFF) {
        s.push_back((char)(0xF0 | (c >> 18)));
        s.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
        s.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
        s.push_back((char)(0x80 | (c & 0x3F)));
    } else {
        s = "\xEF\xBF\xBD";
    }
    return s;
}

std::string hxgui_utf8_encode(const std::u32string& text) {
    std::string s;
    s.reserve(text.size());
    for (char32_t c : text) s += hxgui_utf8_encode(c);
    return s;
}

namespace {

struct FontEntry {
    TTF_Font* font = nullptr;
    int refs = 0;
    unsigned long serial = 0;
};

unsigned long lastFontSerial = 0;

std::mutex& fontMutex() {
    static std::mutex m;
    return m;
}
std::map<std::pair<std::string, int>, FontEntry>& fonts() {
    // Never deleted, so the table stays usable while other static objects are destroyed at exit.
    static auto* m = new std::map<std::pair<std::string, int>, FontEntry>;
    return *m;
}

}  // namespace

bool hxgui_ttf_init() {
    if (TTF_WasInit()) return true;
    if (TTF_Init() != 0) {
        n_printf("hxgui: SDL_ttf could not be initialised: %s\n", TTF_GetError());
        return false;
    }
    return true;
}

TTF_Font* hxgui_open_font(const std::string& path, int points) {
    if (!hxgui_ttf_init()) return nullptr;
    std::lock_guard<std::mutex> lock(fontMutex());
    auto key = std::make_pair(path, points);
    auto it = fonts().find(key);
    if (it != fonts().end()) {
        ++it->second.refs;
        return it->second.font;
    }
    TTF_Font* f = TTF_OpenFont(path.c_str(), points);
    if (!f) return nullptr;
    TTF_SetFontStyle(f, TTF_STYLE_NORMAL);
    // The counter is raised before use, so the first font gets 1 and 0 stays free to mean "no
    // font".
    fonts()[key] = FontEntry{f, 1, ++lastFontSerial};
    return f;
}

// A closed font's address may be reused by a later one; the serial tells the two apart where the
// pointer cannot.
unsigned long hxgui_font_serial(TTF_Font* font) {
    if (!font) return 0;
    std::lock_guard<std::mutex> lock(fontMutex());
    for (const auto& f : fonts())
        if (f.second.font == font) return f.second.serial;
    return 0;
}

void hxgui_close_font(TTF_Font* font) {
    if (!font) return;
    std::lock_guard<std::mutex> lock(fontMutex());
    for (auto it = fonts().begin(); it != fonts().end(); ++it) {
        if (it->second.font != font) continue;
        if (--it->second.refs <= 0) {
            TTF_CloseFont(font);
            fonts().erase(it);
        }
        // Leaving at once matters: after the erase the iterator is no longer valid.
        return;
    }
}
