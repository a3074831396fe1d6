/*
 * Formats into a stack buffer first and, when the text is too long for it, a second time into a
 * heap buffer of the exact size, with the calling thread's locale switched to C for both passes.
 */
#include "hxformat.h"

#include <cstdio>
#include <vector>

locale_t hxCLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

std::string hxVFormat(const char* format, va_list ap) {
    locale_t c = hxCLocale();
    locale_t old = c ? uselocale(c) : (locale_t)0;
    va_list copy;
    // The first pass uses up copy, so ap is still fresh for the second.
    va_copy(copy, ap);
    char small[256];
    int n = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    std::string out;
    if (n >= 0 && (size_t)n < sizeof(small)) {
        out.assign(small, (size_t)n);
    } else if (n >= 0) {
        std::vector<char> big((size_t)n + 1);
        vsnprintf(big.data(), big.size(), format, ap);
        out.assign(big.data(), (size_t)n);
    }
    if (old) uselocale(old);
    return out;
}

std::string hxFormat(const char* format, ...) {
    va_list ap;
    va_start(ap, format);
    std::string out = hxVFormat(format, ap);
    va_end(ap);
    return out;
}
