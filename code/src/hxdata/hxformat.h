#ifndef HX_FORMAT_H
#define HX_FORMAT_H
// printf-style formatting into a std::string in the C locale, whatever
// locale the process has set: numbers in data files and labels always use
// a decimal point.  The switch is per thread (uselocale), so other threads
// are not disturbed.

#include <locale.h>

#include <cstdarg>
#include <string>

// The C locale object (for the *_l functions such as strtod_l).
locale_t hxCLocale();
// Like sprintf, in the C locale.
std::string hxFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string hxVFormat(const char* format, va_list ap) __attribute__((format(printf, 1, 0)));

#endif
