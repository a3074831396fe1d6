#ifndef HX_DATALOGGER_H
#define HX_DATALOGGER_H
// hxDataLogger: writes one session log, an XML-like text file:
//
//   <data version="1" app="rollway 2.1">
//     <user>bob</user>
//     <date>
//       <time>02:05:09PM</time>
//       ...
//     </date>
//   </data>
//
// One root element, one-line elements indented by the current indentation,
// every line flushed at once so a crash loses nothing already written.
// Numbers are written in the C locale whatever the process's locale is.
// The logger also keeps the session clock that the data servers read.
//
// Threads: the data servers write from the 10 ms timer thread and from the
// main thread.  Every call takes the logger's own (recursive) mutex; a
// record of several lines is kept whole by holding lock() around it:
//   { auto hold = logger->lock();
//     logger->dprintf("<collision>\n"); logger->incIndent(); ...
//     logger->decIndent(); logger->dprintf("</collision>\n"); }
//
// File names: <path><app>_<user>_<yy-MM-dd>_<hh-mm-ss>_<ms>.xml in local
// time.  An existing file is never replaced: when the name is taken (two
// logs in one millisecond) "-1", "-2", ... is added after the milliseconds.
// app and user must each be one path component.
//
// Failures are noted, never hidden, and the programs tell their users what
// was not saved (takeFailures, one hxLogFailure each).  Each line is written
// with write(2) and checked.  A log that cannot be created (its folder cannot
// be made or written, the disk is full) is a failure; so is one whose first
// line cannot be written, and its file is removed again: no empty log is left
// behind.  A line that cannot be written later ends the writing there
// (nothing after it, not even "</data>", so the log reads as unfinished,
// "data::encrypt" leaves it alone for now, and no later line makes a gap look
// whole): the log is noted once as not written whole.
//
// Logs left unfinished.  Every open log is locked (flock) until it is
// closed; the lock goes with the process, however it ends.  A log that a
// crash, a kill, a power cut or a full disk left unfinished is found by the
// next program that starts (closeInterruptedLogs, hxdatalogger_recover.cc):
// its open blocks and its root element are closed, with an element
// "interrupted" before "</data>", so that "data::encrypt" takes it like any
// finished log.

#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <string>
#include <vector>

#include "hxclock.h"

// Why a log was not saved, as the logger noted it.
struct hxLogFailure {
    enum class What {
        Create,  // no log was created: nothing of it is kept
        Write,   // a line could not be written: the file keeps the log up to there
    };
    What what = What::Create;
    // Create: the folder the log was to be created in; Write: the log's file.
    std::string where;
    // The system's text of the error ("File too large").
    std::string reason;

    // The file kept, unfinished, with what was written ("" when none).
    std::string partialFile() const { return what == What::Write ? where : std::string(); }
    // One sentence for the user: "The log could not be created in FOLDER
    // (REASON)." or "The log FILE could not be written whole (REASON): it
    // ends where the writing stopped."
    std::string sentence() const;
};

class hxDataLogger {
public:
    hxDataLogger();
    // Closes an open log without "</data>": a log left unfinished (the
    // program ended before the session did) reads as unfinished until the
    // next start closes it as interrupted.  The file is kept as it is.
    ~hxDataLogger();
    hxDataLogger(const hxDataLogger&) = delete;
    hxDataLogger& operator=(const hxDataLogger&) = delete;

    // The clock for file names, dates and the session clock (default: the
    // system clock).  Restarts the session clock.
    void setClock(hxClock* clock);
    hxClock* getClock() const { return clock.load(); }

    // Opens a new log (ending one that is open).  path is the folder, ending
    // in a separator; it is made when missing.  False when the path is
    // empty, app or user is not one path component, the name would be
    // longer than 511 characters, or the file cannot be created or its first
    // line written (these last two are noted as failures).
    bool startLog(const char* path, const char* app, const char* user, int version, const char* appVersion);
    // When open: indent = 0, "</data>\n", close.  Not logging afterwards.
    void endLog();

    // One element line: indentation, <tag>, the formatted text, </tag>.
    // Pass text values as the argument of "%s", never as the format.
    void xmlPrint(const char* tag, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Indentation and the formatted text.
    void dprintf(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // The date block: time (12-hour with AM/PM), day, month, year.
    void logDate();
    // The element elapsed_time with sessionElapsedTimeString().
    void logSET();

    // Session clock.
    void resetSET();
    long sessionElapsedTime() const;
    // "hh:mm:ss" of the elapsed time; hours may exceed two digits.
    std::string sessionElapsedTimeString() const;
    // "hh:mm:ss" of a number of seconds, as above.
    static std::string hmsString(long seconds);
    // Calendar seconds of the session start.
    int64_t getSessionStart() const { return start.load(); }
    void setSessionStart(int64_t seconds) { start.store(seconds); }

    bool isLogging() const { return logging.load(); }
    // The open log's file name ("" when none).
    std::string getFileName();

    // The failures noted since the last call, oldest first, and forgets them.
    // A path left empty (no log wanted) and refused names are no failures.
    std::vector<hxLogFailure> takeFailures();

    void setIndent(int n);
    int getIndent();
    void incIndent();
    void decIndent();

    // Holds the logger's mutex for a record of several lines.
    std::unique_lock<std::recursive_mutex> lock() { return std::unique_lock<std::recursive_mutex>(mutex); }

    // Closes the logs of folder that were left unfinished (files "*.xml"
    // beginning with the root element "<data " and not ending with
    // "</data>") and that no logger holds open: each open block
    // (a line "<tag>" whose next lines are indented deeper) gets its end
    // tag, then come
    //     <interrupted>closed at the next start, YYYY-MM-DD HH:MM:SS</interrupted>
    //   </data>
    // (clock: the time written; null for the system clock).  A torn last
    // line is ended first.  Returns the files closed, in name order; a file
    // that cannot be closed is left as it was, with a log line saying why.
    static std::vector<std::string> closeInterruptedLogs(const std::string& folder, hxClock* clock = nullptr);
    // What the closing adds to a log's text: "" for a text that is no
    // unfinished log.
    static std::string interruptedEnding(const std::string& text, const hxTimeStamp& now);
    // The sentences that tell a person about the logs closed ("" for none),
    // naming the first ten.
    static std::string interruptedSentence(const std::vector<std::string>& files);

    // True when s can be one component of a path: not empty, no "/" or
    // "\\", not beginning with "." (so neither "." nor ".."), no ".."
    // anywhere, no control characters.
    static bool isPathComponent(const char* s);

private:
    // Locks a new log's file for as long as it is open (a failure to lock,
    // on a file system without locks, leaves it unlocked).
    static void lockOpenLog(int fd);
    void closeLocked(bool writeEnd);
    // Writes the current indentation and text as one piece; false (and the
    // log stops writing) when it cannot.
    bool writeLocked(const std::string& text, bool indented = true);
    void noteFailureLocked(hxLogFailure::What what, const std::string& where, int err);

    std::recursive_mutex mutex;
    std::atomic<hxClock*> clock;
    std::atomic<int64_t> start{0};
    int fd = -1;
    bool broken = false;  // a line was lost: nothing more is written to this log
    std::atomic<bool> logging{false};
    int indent = 0;
    std::string fileName;
    std::vector<hxLogFailure> failures;
};

#endif
