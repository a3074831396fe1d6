/*
 * Writes session logs line by line to a file and keeps the session clock. startLog claims a new
 * file and writes the root line; xmlPrint and dprintf format their text and pass it to
 * writeLocked, and closeLocked ends the log. The methods ending in Locked expect the caller to
 * hold the mutex, which is recursive so that public calls can nest. The first failed write sets
 * broken, after which nothing more goes into that log, and failures collect until takeFailures
 * hands them over. The clock pointer and session start are atomics, so elapsed time is read
 * without the mutex.
 */
#include "hxdatalogger.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <filesystem>

#include "hxformat.h"
#include "os/nsafefile.h"

namespace {

struct tm localTime(const hxTimeStamp& t) {
    time_t secs = (time_t)t.seconds;
    struct tm out;
    localtime_r(&secs, &out);
    return out;
}

class SystemClock : public hxClock {
public:
    hxTimeStamp now() const override {
        struct timespec ts;
        clock_gettime(CLOCK_REALTIME, &ts);
        hxTimeStamp s;
        s.seconds = ts.tv_sec;
        // Whole milliseconds, rounded down: 999999999 ns gives 999, so the value never reaches
        // 1000.
        s.millis = (int)(ts.tv_nsec / 1000000);
        return s;
    }
};

const size_t kMaxFileName = 511;

// The system's text of an error number (thread-safe); 0 counts as EIO.
std::string errorText(int err) {
    char buf[256];
    // This is the GNU form of strerror_r, which returns the text's address and need not use buf.
    // The returned string copies it before buf goes away.
    return strerror_r(err ? err : EIO, buf, sizeof(buf));
}

}  // namespace

hxClock* hxClock::system() {
    // Built on first use, so a logger constructed during static initialization finds it ready.
    static SystemClock c;
    return &c;
}

bool hxDataLogger::isPathComponent(const char* s) {
    if (!s || !*s || s[0] == '.') return false;
    if (strstr(s, "..")) return false;
    for (const char* p = s; *p; ++p) {
        // Unsigned, so that bytes from 0x80 up, as in UTF-8 names, do not turn negative and fall
        // under the control character test.
        unsigned char c = (unsigned char)*p;
        if (c == '/' || c == '\\' || c < 0x20 || c == 0x7f) return false;
    }
    return true;
}

hxDataLogger::hxDataLogger() : clock(hxClock::system()) { start.store(hxClock::system()->now().seconds); }

hxDataLogger::~hxDataLogger() {
    std::lock_guard<std::recursive_mutex> l(mutex);
    closeLocked(false);
}

void hxDataLogger::setClock(hxClock* c) {
    std::lock_guard<std::recursive_mutex> l(mutex);
    clock.store(c ? c : hxClock::system());
    // The start must come from the same clock as later readings, or the elapsed time would be the
    // difference of two unrelated clocks.
    start.store(clock.load()->now().seconds);
}

void hxDataLogger::closeLocked(bool writeEnd) {
    if (fd >= 0) {
        if (writeEnd && !broken) {
            indent = 0;
            writeLocked("</data>\n", false);
        }
        // close can report a write error that the system had put off. It is noted only if no line
        // failed before, so a log yields at most one Write failure, and before fileName is cleared
        // below.
        if (close(fd) != 0 && !broken) noteFailureLocked(hxLogFailure::What::Write, fileName, errno);
        fd = -1;
    }
    broken = false;
    fileName.clear();
    logging.store(false);
}

bool hxDataLogger::writeLocked(const std::string& text, bool indented) {
    if (fd < 0 || broken) return false;
    // Indentation and text are joined first and go out in one nWriteAll call.
    std::string line = indented ? std::string((size_t)indent, ' ') + text : text;
    if (nWriteAll(fd, line.data(), line.size())) return true;
    // The log stops here: a later line after a lost one would make the log
    // look whole.
    broken = true;
    noteFailureLocked(hxLogFailure::What::Write, fileName, errno);
    return false;
}

void hxDataLogger::noteFailureLocked(hxLogFailure::What what, const std::string& where, int err) {
    hxLogFailure f;
    f.what = what;
    f.where = where;
    f.reason = errorText(err);
    failures.push_back(std::move(f));
}

std::vector<hxLogFailure> hxDataLogger::takeFailures() {
    std::lock_guard<std::recursive_mutex> l(mutex);
    std::vector<hxLogFailure> out;
    // The swap leaves the member empty, so each failure is handed out once.
    out.swap(failures);
    return out;
}

std::string hxLogFailure::sentence() const {
    if (what == What::Create)
        return hxFormat("The log could not be created in %s (%s).", where.c_str(), reason.c_str());
    return hxFormat("The log %s could not be written whole (%s): it ends where the writing stopped.", where.c_str(),
                    reason.c_str());
}

bool hxDataLogger::startLog(const char* path, const char* app, const char* user, int version, const char* appVersion) {
    std::lock_guard<std::recursive_mutex> l(mutex);
    // A log that is still open is ended properly first.
    closeLocked(true);

    // The previous log is already closed here, so a refused call also ends the logging that was
    // going on.
    if (!path || !*path) return false;
    if (!app) app = "";
    if (!user) user = "";
    if (!appVersion) appVersion = "";
    // An empty app or user is allowed, though isPathComponent refuses an empty string; hence the
    // test before each call.
    if ((*app && !isPathComponent(app)) || (*user && !isPathComponent(user))) return false;

    // Read once, so that the date, time and milliseconds in the name belong to the same moment.
    hxTimeStamp now = clock.load()->now();
    struct tm t = localTime(now);
    // yy-MM-dd and hh-mm-ss (24-hour).
    std::string date = hxFormat("%02d-%02d-%02d", t.tm_year % 100, t.tm_mon + 1, t.tm_mday);
    std::string time = hxFormat("%02d-%02d-%02d", t.tm_hour, t.tm_min, t.tm_sec);
    // The path is joined as it stands and must end in a separator. The milliseconds are not
    // padded: for "logs/", "rollway", "bob" and 14 November 2023, 22:13:20.007 the stem is
    // logs/rollway_bob_23-11-14_22-13-20_7.
    std::string stem = hxFormat("%s%s_%s_%s_%s_%i", path, app, user, date.c_str(), time.c_str(), now.millis);

    auto cannotCreate = [&](int err) {
        noteFailureLocked(hxLogFailure::What::Create, path, err);
        return false;
    };

    std::error_code ec;
    // The error is not looked at: if the folder is missing, open fails below and that error is
    // noted.
    std::filesystem::create_directories(path, ec);  // an existing folder is fine

    // Never replace an existing log: create the file exclusively, and when
    // the name is taken try "-1", "-2", ...
    int f = -1;
    std::string name;
    for (int n = 0; n < 1000 && f < 0; ++n) {
        name = n == 0 ? stem + ".xml" : stem + hxFormat("-%d", n) + ".xml";
        if (name.size() > kMaxFileName) return cannotCreate(ENAMETOOLONG);
        // O_EXCL makes the test for an existing name and the creation one step. O_CLOEXEC keeps
        // started programs from inheriting the file, which would hold its flock after this logger
        // has closed it.
        f = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        // Only a taken name is worth another try; with any other error the next name would not
        // help.
        if (f < 0 && errno != EEXIST) return cannotCreate(errno);
    }
    if (f < 0) return cannotCreate(EEXIST);
    // Held while the log is open (closing the file lets it go, and so does
    // the end of the process, however it ends): the next start closes as
    // interrupted only what no running program still writes.
    lockOpenLog(f);

    // The first line must reach the disk, else the log is no log (a full disk
    // takes the file but not its data): no empty or torn file stays behind.
    std::string root = hxFormat("<data version=\"%i\" app=\"%s %s\">\n", version, app, appVersion);
    if (!nWriteAll(f, root.data(), root.size())) {
        // Saved at once, because close and unlink may change errno.
        int err = errno;
        close(f);
        unlink(name.c_str());
        return cannotCreate(err);
    }
    // The members are set only now, so each failing return above leaves the logger closed.
    fd = f;
    fileName = name;
    broken = false;
    indent = 2;
    logging.store(true);
    return true;
}

void hxDataLogger::endLog() {
    std::lock_guard<std::recursive_mutex> l(mutex);
    closeLocked(true);
}

void hxDataLogger::xmlPrint(const char* tag, const char* fmt, ...) {
    std::lock_guard<std::recursive_mutex> l(mutex);
    if (fd < 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = hxVFormat(fmt, ap);
    va_end(ap);
    const std::string t = tag ? tag : "";
    writeLocked("<" + t + ">" + text + "</" + t + ">\n");
}

void hxDataLogger::dprintf(const char* fmt, ...) {
    std::lock_guard<std::recursive_mutex> l(mutex);
    if (fd < 0) return;
    va_list ap;
    va_start(ap, fmt);
    std::string text = hxVFormat(fmt, ap);
    va_end(ap);
    writeLocked(text);
}

// Holding the mutex over the whole block keeps lines from other threads out of it; the nested
// calls lock it again.
void hxDataLogger::logDate() {
    std::lock_guard<std::recursive_mutex> l(mutex);
    if (fd < 0) return;
    struct tm t = localTime(clock.load()->now());
    int h = t.tm_hour;
    const char* suffix = h > 11 ? "PM" : "AM";
    // Hour 0 becomes 12 AM, 12 stays 12 PM and 14 becomes 02 PM.
    int h12 = h > 12 ? h - 12 : (h == 0 ? 12 : h);
    dprintf("<date>\n");
    indent += 2;
    xmlPrint("time", "%2.2d:%2.2d:%2.2d%s", h12, t.tm_min, t.tm_sec, suffix);
    xmlPrint("day", "%i", t.tm_mday);
    xmlPrint("month", "%i", t.tm_mon + 1);
    xmlPrint("year", "%i", t.tm_year + 1900);
    indent -= 2;
    dprintf("</date>\n");
}

void hxDataLogger::logSET() {
    std::string text = sessionElapsedTimeString();
    xmlPrint("elapsed_time", "%s", text.c_str());
}

void hxDataLogger::resetSET() { start.store(clock.load()->now().seconds); }

// Works in whole seconds, and is negative when the clock is set back behind the start.
long hxDataLogger::sessionElapsedTime() const { return (long)(clock.load()->now().seconds - start.load()); }

std::string hxDataLogger::sessionElapsedTimeString() const { return hmsString(sessionElapsedTime()); }

// 3725 gives "01:02:05". Hours are not wrapped at a day: 360000 gives "100:00:00".
std::string hxDataLogger::hmsString(long seconds) {
    return hxFormat("%2.2ld:%2.2ld:%2.2ld", seconds / 3600, (seconds / 60) % 60, seconds % 60);
}

std::string hxDataLogger::getFileName() {
    std::lock_guard<std::recursive_mutex> l(mutex);
    return fileName;
}

void hxDataLogger::setIndent(int n) {
    std::lock_guard<std::recursive_mutex> l(mutex);
    // Must not go negative: writeLocked converts it to size_t, where -1 would ask for an enormous
    // run of spaces. decIndent stops at 0 for the same reason.
    indent = n < 0 ? 0 : n;
}

int hxDataLogger::getIndent() {
    std::lock_guard<std::recursive_mutex> l(mutex);
    return indent;
}

void hxDataLogger::incIndent() {
    std::lock_guard<std::recursive_mutex> l(mutex);
    indent += 2;
}

void hxDataLogger::decIndent() {
    std::lock_guard<std::recursive_mutex> l(mutex);
    indent = indent >= 2 ? indent - 2 : 0;
}
