#ifndef RW_DATA_FORMAT_H
#define RW_DATA_FORMAT_H
// printf-style formatting into a std::string in the C locale, whatever
// locale the process has set (numbers in files and labels always use a
// decimal point).

#include <locale.h>

#include <string>

// The C locale object.
locale_t rwCLocale();
// Like sprintf, in the C locale.
std::string rwFormat(const char* format, ...) __attribute__((format(printf, 1, 2)));

#endif
