// hxDataLogger: the lock on open logs, and the logs that a program left
// unfinished, closed as interrupted by the next one.

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>

#include "hxdatalogger.h"
#include "hxformat.h"
#include "kernel/nkernelserver.h"
#include "os/nsafefile.h"

namespace {

// The largest log read for closing (a session's log is some kilobytes; a
// day of collisions a few megabytes).
const off_t kMaxLogSize = 256 * 1024 * 1024;

bool endsWith(const std::string& s, const char* tail) {
    const size_t n = strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

// The name of an element line that is only "<name>" or "</name>" (closing
// set when it is the end tag); "" for any other line.
std::string bareTag(const std::string& body, bool& closing) {
    closing = body.size() > 1 && body[1] == '/';
    const size_t from = closing ? 2 : 1;
    if (body.size() < from + 2 || body[0] != '<' || body.back() != '>') return "";
    const std::string name = body.substr(from, body.size() - from - 1);
    for (char c : name)
        if (!(isalnum((unsigned char)c) || c == '_' || c == '-' || c == '.' || c == ':')) return "";
    return name;
}

std::string errorText(int err) {
    char buf[256];
    return strerror_r(err ? err : EIO, buf, sizeof(buf));
}

}  // namespace

void hxDataLogger::lockOpenLog(int fd) {
    // Only a program closing interrupted logs can hold a new file's lock,
    // and only for a moment (the file is empty): waiting is fine.
    int rc;
    do {
        rc = flock(fd, LOCK_EX);
    } while (rc != 0 && errno == EINTR);
}

std::string hxDataLogger::interruptedEnding(const std::string& text, const hxTimeStamp& now) {
    if (text.compare(0, 6, "<data ") != 0) return "";
    std::string trimmed = text;
    while (!trimmed.empty() && isspace((unsigned char)trimmed.back())) trimmed.pop_back();
    if (endsWith(trimmed, "</data>")) return "";

    // The blocks still open: a line "<tag>" is a block when the lines after
    // it are indented deeper (the session logs' records); one followed by a
    // line no deeper is a tagged-text line ("<User_Logout>").  A "<tag>" on
    // the last line is taken as a block: the program ended right after it.
    struct Open {
        std::string tag;
        size_t indent;
    };
    std::vector<Open> open;
    size_t at = text.find('\n');
    while (at != std::string::npos && at + 1 < text.size()) {
        const size_t from = at + 1;
        at = text.find('\n', from);
        std::string line = text.substr(from, at == std::string::npos ? std::string::npos : at - from);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos) continue;
        const std::string body = line.substr(indent);
        bool closing = false;
        const std::string tag = at == std::string::npos ? std::string() : bareTag(body, closing);
        while (!open.empty() && indent <= open.back().indent && !(closing && tag == open.back().tag))
            open.pop_back();
        if (tag.empty()) continue;
        if (closing) {
            if (!open.empty() && open.back().tag == tag) open.pop_back();
        } else {
            open.push_back({tag, indent});
        }
    }

    std::string ending = text.back() == '\n' ? "" : "\n";
    for (auto it = open.rbegin(); it != open.rend(); ++it)
        ending += std::string(it->indent, ' ') + "</" + it->tag + ">\n";
    time_t secs = (time_t)now.seconds;
    struct tm t;
    localtime_r(&secs, &t);
    ending += hxFormat("  <interrupted>closed at the next start, %04d-%02d-%02d %02d:%02d:%02d</interrupted>\n"
                       "</data>\n",
                       t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
    return ending;
}

std::vector<std::string> hxDataLogger::closeInterruptedLogs(const std::string& folder, hxClock* clock) {
    std::vector<std::string> closed;
    if (folder.empty()) return closed;
    const std::string dir = folder.back() == '/' ? folder : folder + "/";
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (struct dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name[0] != '.' && endsWith(name, ".xml")) names.push_back(name);
        }
        closedir(d);
    }
    std::sort(names.begin(), names.end());
    const hxTimeStamp now = (clock ? clock : hxClock::system())->now();

    for (const std::string& name : names) {
        const std::string path = dir + name;
        int fd = open(path.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        struct stat st;
        // A log that a running program holds (its lock) is that program's;
        // a file system without locks cannot tell: such logs stay as they
        // are.
        if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxLogSize ||
            flock(fd, LOCK_EX | LOCK_NB) != 0) {
            close(fd);
            continue;
        }
        std::string text((size_t)st.st_size, '\0');
        size_t got = 0;
        while (got < text.size()) {
            ssize_t n = pread(fd, &text[got], text.size() - got, (off_t)got);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) break;
            got += (size_t)n;
        }
        text.resize(got);
        const std::string ending = text.empty() ? std::string() : interruptedEnding(text, now);
        if (ending.empty()) {
            close(fd);
            continue;
        }
        bool ok = lseek(fd, 0, SEEK_END) == (off_t)got && nWriteAll(fd, ending.data(), ending.size()) &&
                  fdatasync(fd) == 0;
        const int err = errno;
        if (!ok) {
            // Never half closed: back to what it held.
            const bool restored = ftruncate(fd, (off_t)got) == 0;
            n_printf(restored ? "hxDataLogger: the unfinished log %s could not be closed (%s)\n"
                              : "hxDataLogger: the unfinished log %s could not be closed (%s), nor made as it was\n",
                     path.c_str(), errorText(err).c_str());
        }
        close(fd);
        if (ok) {
            n_printf("hxDataLogger: closed the unfinished log %s as interrupted\n", path.c_str());
            closed.push_back(path);
        }
    }
    return closed;
}

std::string hxDataLogger::interruptedSentence(const std::vector<std::string>& files) {
    if (files.empty()) return "";
    // A box shows them: the first ten by name, the rest as a count.
    const size_t kShown = 10;
    std::string names;
    for (size_t i = 0; i < files.size() && i < kShown; ++i) names += "\n" + files[i];
    if (files.size() > kShown) names += hxFormat("\n(and %zu more)", files.size() - kShown);
    if (files.size() == 1)
        return "A session log was left unfinished (its program crashed or was killed, the power failed, or its disk "
               "was full).  It is closed now, marked as interrupted, and is encrypted and sent like any finished "
               "log:" + names;
    return hxFormat("%zu session logs were left unfinished (their programs crashed or were killed, the power "
                    "failed, or their disk was full).  They are closed now, marked as interrupted, and are encrypted "
                    "and sent like any finished log:",
                    files.size()) +
           names;
}
