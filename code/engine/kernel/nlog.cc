#include "kernel/ntypes.h"
#include "kernel/nrunlog.h"

#include <unistd.h>

#include <algorithm>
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
    std::string runlogPath;
    long runlogSize = 0;      // bytes in the run log's file
    size_t lineLength = 0;    // of the run log's current line, as written
    size_t lineCut = 0;       // bytes of the current line left out
    nLogSink sink = nullptr;
    void* sinkUser = nullptr;
    bool quiet = false;
};

LogState& state() {
    static LogState* s = new LogState;  // never destroyed: logging works during static teardown
    return *s;
}

// The run log's older part moves to PATH.1 (replacing an older one) and
// the log goes on in a fresh file.
void rotateLocked(LogState& s) {
    if (s.runlog) fclose(s.runlog);
    const std::string older = s.runlogPath + ".1";
    if (rename(s.runlogPath.c_str(), older.c_str()) != 0) unlink(s.runlogPath.c_str());
    s.runlog = fopen(s.runlogPath.c_str(), "a");
    s.runlogSize = 0;
}

// Text into the run log: each line cut at N_RUNLOG_MAX_LINE bytes (the
// rest said in a note at its end), the file moved aside at a line's end
// once it holds N_RUNLOG_MAX_BYTES.
void writeRunlogLocked(LogState& s, const char* text) {
    const char* p = text;
    while (*p && s.runlog) {
        const char* nl = strchr(p, '\n');
        const size_t n = nl ? (size_t)(nl - p) : strlen(p);
        size_t take = 0;
        if (s.lineLength < N_RUNLOG_MAX_LINE) take = std::min(n, N_RUNLOG_MAX_LINE - s.lineLength);
        if (take) fwrite(p, 1, take, s.runlog);
        s.lineLength += take;
        s.lineCut += n - take;
        s.runlogSize += (long)take;
        if (!nl) break;
        if (s.lineCut) {
            const std::string note = " [... " + std::to_string(s.lineCut) + " more bytes not logged]";
            fputs(note.c_str(), s.runlog);
            s.runlogSize += (long)note.size();
        }
        fputc('\n', s.runlog);
        ++s.runlogSize;
        s.lineLength = s.lineCut = 0;
        p = nl + 1;
        if (s.runlogSize >= N_RUNLOG_MAX_BYTES) rotateLocked(s);
    }
    if (s.runlog) fflush(s.runlog);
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
    writeRunlogLocked(s, text);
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
        // An unfinished line is ended, so the next file starts afresh.
        if (s.lineLength || s.lineCut) writeRunlogLocked(s, "\n");
        fclose(s.runlog);
        s.runlog = nullptr;
    }
    s.runlogPath = path;
    s.lineLength = s.lineCut = 0;
    if (path.empty()) return true;
    s.runlog = fopen(path.c_str(), "a");
    if (!s.runlog) return false;
    fseek(s.runlog, 0, SEEK_END);
    s.runlogSize = ftell(s.runlog);
    if (s.runlogSize < 0) s.runlogSize = 0;
    // A log that a run before left full starts this run in a fresh file.
    if (s.runlogSize >= N_RUNLOG_MAX_BYTES) rotateLocked(s);
    return s.runlog != nullptr;
}

void n_set_log_quiet(bool quiet) {
    LogState& s = state();
    std::lock_guard<std::mutex> lock(s.mutex);
    s.quiet = quiet;
}
