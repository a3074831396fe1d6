#include "kernel/ntypes.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <vector>

namespace {

struct LogState {
    std::mutex mutex;
    FILE* runlog = nullptr;
    nLogSink sink = nullptr;
    void* sinkUser = nullptr;
    bool quiet = false;
};

LogState& state() {
    static LogState* s = new LogState;  // never destroyed: logging works during static teardown
    return *s;
}

void emit(const char* text) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.sink) {
        s.sink(text, s.sinkUser);
    } else if (!s.quiet) {
        fputs(text, stdout);
        fflush(stdout);
    }
    if (s.runlog) {
        fputs(text, s.runlog);
        fflush(s.runlog);
    }
}

}  // namespace

void n_vprintf(const char* fmt, va_list ap) {
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    if (n < 0) return;
    std::vector<char> buf((size_t)n + 1);
    vsnprintf(buf.data(), buf.size(), fmt, ap);
    emit(buf.data());
}

void n_printf(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    n_vprintf(fmt, ap);
    va_end(ap);
}

void n_puts(const char* text) { emit(text ? text : ""); }

void n_warn_at(const char* source, int line, const char* msg) {
    n_printf("WARN %s/%d: %s\n", source ? source : "", line, msg ? msg : "");
}

// Fatal lines go to the log and, so that they are seen whatever the log
// does, to standard error.
static void fatalLine(const std::string& text) {
    emit(text.c_str());
    fputs(text.c_str(), stderr);
    fflush(stderr);
}

void n_fatal_puts(const char* text) { fatalLine(text ? text : ""); }

void n_error_at(const char* source, int line, const char* msg) {
    fatalLine(std::string("ERROR ") + (source ? source : "") + "/" + std::to_string(line) + ": " + (msg ? msg : "") + "\n");
    abort();
}

void n_barf(const char* expr, const char* file, int line) {
    fatalLine(std::string("*** assertion failed: '") + expr + "' file '" + file + "', line " + std::to_string(line) + "\n");
    abort();
}

void n_error(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    va_list copy;
    va_copy(copy, ap);
    int n = vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    std::vector<char> buf(n > 0 ? (size_t)n + 1 : 1, '\0');
    if (n > 0) vsnprintf(buf.data(), buf.size(), fmt, ap);
    va_end(ap);
    n_error_at("nebula", 0, buf.data());
}

void n_sleep(double seconds) {
    if (!(seconds > 0.0)) return;
    struct timespec ts;
    ts.tv_sec = (time_t)seconds;
    ts.tv_nsec = (long)((seconds - (double)ts.tv_sec) * 1e9);
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

std::string n_source_name(const char* file) {
    std::string s = file ? file : "";
    size_t slash = s.find_last_of("/\\");
    if (slash != std::string::npos) s = s.substr(slash + 1);
    size_t dot = s.rfind('.');
    if (dot != std::string::npos) s = s.substr(0, dot);
    return s;
}

void n_set_log_sink(nLogSink sink, void* user) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.sink = sink;
    s.sinkUser = user;
}

bool n_open_runlog(const std::string& path) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    if (s.runlog) {
        fclose(s.runlog);
        s.runlog = nullptr;
    }
    if (path.empty()) return true;
    s.runlog = fopen(path.c_str(), "a");
    return s.runlog != nullptr;
}

void n_set_log_quiet(bool quiet) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.quiet = quiet;
}
