#ifndef N_TYPES_H
#define N_TYPES_H
// Basic types, logging and diagnostics shared by the whole engine.
//
// Log output goes to standard output and, once the kernel has opened one,
// to the run-log file.  Warnings and fatal errors use the fixed line forms
//   "WARN %s/%d: %s\n"   and   "ERROR %s/%d: %s\n" (the latter aborts).

#include <cstdarg>
#include <cstdint>
#include <string>

typedef uint32_t nFourCC;

// Four-character command code: N_FOURCC('S','T','R','T'), or the multi-char
// literal form 'STRT' used by the command tables.
#define N_FOURCC(a, b, c, d) \
    ((nFourCC)(((uint32_t)(uint8_t)(a) << 24) | ((uint32_t)(uint8_t)(b) << 16) | ((uint32_t)(uint8_t)(c) << 8) | (uint32_t)(uint8_t)(d)))

// printf-style log line to stdout and the run log.
void n_printf(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
void n_vprintf(const char* fmt, va_list ap);
// Write text verbatim (no formatting) to stdout and the run log.
void n_puts(const char* text);

// "WARN %s/%d: %s\n" with a source name and line.
void n_warn_at(const char* source, int line, const char* msg);
// "ERROR %s/%d: %s\n" then abort().
[[noreturn]] void n_error_at(const char* source, int line, const char* msg);
// Assertion failure report, then abort().
[[noreturn]] void n_barf(const char* expr, const char* file, int line);
// Plain fatal error with a formatted message: "ERROR %s/%d: <msg>\n" using
// the caller's file.
[[noreturn]] void n_error(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// Write a fatal diagnostic line to the log and to standard error.
void n_fatal_puts(const char* text);

// Sleep for a number of seconds (fractions allowed; <= 0 returns at once).
void n_sleep(double seconds);

// Source name for diagnostics: the file's base name without extension.
std::string n_source_name(const char* file);

#define n_warn(msg) n_warn_at(n_source_name(__FILE__).c_str(), __LINE__, (msg))
#define n_assert(exp) \
    do { if (!(exp)) n_barf(#exp, __FILE__, __LINE__); } while (0)

// Redirect log output (tests).  A null sink restores stdout.
typedef void (*nLogSink)(const char* text, void* user);
void n_set_log_sink(nLogSink sink, void* user);
// Open (append) the run-log file; empty name closes it.  Returns false when
// the file cannot be opened.
bool n_open_runlog(const std::string& path);
// Quiet mode: suppress stdout echo (the run log still receives every line).
void n_set_log_quiet(bool quiet);

#endif
