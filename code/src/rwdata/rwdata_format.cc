/*
 * Formats text in the C locale in at most two vsnprintf passes: into a stack buffer first, then
 * into an exactly sized heap buffer if that was too small.
 */
#include "rwdata_format.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

locale_t rwCLocale() {
    static locale_t loc = newlocale(LC_ALL_MASK, "C", (locale_t)0);
    return loc;
}

std::string rwFormat(const char* format, ...) {
    // uselocale switches this thread only.
    locale_t old = uselocale(rwCLocale());
    va_list ap;
    va_start(ap, format);
    va_list copy;
    va_copy(copy, ap);
    char small[256];
    int n = vsnprintf(small, sizeof(small), format, copy);
    va_end(copy);
    std::string out;
    // 255 characters still fit; 256 take the second pass. A negative n gives an empty string.
    if (n >= 0 && (size_t)n < sizeof(small)) {
        out.assign(small, (size_t)n);
    } else if (n >= 0) {
        std::vector<char> big((size_t)n + 1);
        vsnprintf(big.data(), big.size(), format, ap);
        out.assign(big.data(), (size_t)n);
    }
    va_end(ap);
    uselocale(old);
    return out;
}
