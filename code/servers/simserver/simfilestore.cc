/*
 * Stores users' files, which arrive as pieces of base64 text, on one worker thread so that disk
 * work stays off the caller's. The caller gets a ticket from begin(), passes text with feed() and
 * closes with one end() or cancel(). The worker decodes, counts quotas and writes a temporary
 * file, which finish() renames into place. The mutex guards the jobs map, the queues, the turns
 * and the results; used, total and the open files belong to the worker until the destructor has
 * joined it. Results wait for take(), announced through the eventfd.
 */
#include "simfilestore.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "serversockets.h"
#include "simcontrol.h"

namespace fs = std::filesystem;

// One file on its way. The caller's thread and the worker share the first group of fields under
// the mutex; the second is used without it, by the worker alone. The jobs map holds each Job by
// pointer, so its address stays the same while other files come and go.
struct simFileStore::Job {
    uint64_t ticket = 0;
    std::string user, name;
    // Under the mutex.
    std::deque<std::string> pieces;
    size_t queued = 0;      // bytes in pieces
    uint64_t fed = 0;       // text fed in all
    bool tooLarge = false;  // fed passed maxText
    bool held = false;      // feed said no more: Drained is due
    bool ended = false;
    bool cancelled = false;
    // The ticket is waiting in turns; schedule() uses this to keep it there at most once.
    bool inTurns = false;
    // The worker's.
    bool started = false;
    int fd = -1;
    std::string dir, tmp, target;
    std::string carry;     // text of a base64 group not complete yet
    bool padded = false;   // the text's last group has come
    uint64_t written = 0;  // decoded bytes written
    uint64_t charged = 0;  // blocks counted in used and total
    uint64_t replaced = 0; // blocks of the file it replaces
    bool refused = false;
    Result outcome;        // once refused
};

namespace {

bool writeAll(int fd, const std::string& bytes) {
    for (size_t at = 0; at < bytes.size();) {
        const ssize_t w = write(fd, bytes.data() + at, bytes.size() - at);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        at += (size_t)w;
    }
    return true;
}

// Size of a regular file as the quotas count it; 0 when there is none. lstat() does not follow a
// symbolic link, so a link counts 0.
uint64_t storedBlocks(const std::string& path) {
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? simFileStore::blocks((uint64_t)st.st_size) : 0;
}

// Matches the temporary names start() makes, a dot, the file's name and ".part", with at least one
// byte between.
bool isLeftover(const std::string& name) {
    return name.size() > 6 && name[0] == '.' && name.compare(name.size() - 5, 5, ".part") == 0;
}

}  // namespace

// Rounds up to whole blocks, at least one: with blocks of 4096, 0 bytes count 4096 and 4097 count
// 8192.
uint64_t simFileStore::blocks(uint64_t bytes) { return std::max<uint64_t>(1, (bytes + Block - 1) / Block) * Block; }

simFileStore::simFileStore(Limits l) : limits(std::move(l)), wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

// The worker must be joined before the jobs are discarded, since discard() changes files and
// counts without a lock.
simFileStore::~simFileStore() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        stopping = true;
    }
    ready.notify_all();
    if (thread.joinable()) thread.join();
    // Files not finished leave nothing behind.
    for (auto& [ticket, j] : jobs) discard(*j);
    if (wake >= 0) close(wake);
}

// The worker starts with the first file. lastTicket and thread are used outside the mutex, so
// begin() must not run on two threads at once.
uint64_t simFileStore::begin(const std::string& user, const std::string& name) {
    auto j = std::make_unique<Job>();
    j->ticket = ++lastTicket;
    j->user = user;
    j->name = name;
    const uint64_t ticket = j->ticket;
    {
        std::lock_guard<std::mutex> lock(mutex);
        jobs[ticket] = std::move(j);
    }
    if (!thread.joinable()) thread = std::thread([this] { work(); });
    return ticket;
}

bool simFileStore::feed(uint64_t ticket, const char* text, size_t size) {
    bool more = true;
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = jobs.find(ticket);
        // A ticket no longer known answers true, so the caller reads on and its text is dropped.
        if (it == jobs.end() || size == 0) return true;
        Job& j = *it->second;
        j.fed += size;
        if (j.tooLarge || j.fed > maxText(limits.maxFileBytes)) {
            j.tooLarge = true;
            // Read on to the line's end and dropped.
            if (j.pieces.empty()) return true;
        } else {
            j.pieces.emplace_back(text, size);
            j.queued += size;
        }
        // More than QueueLimit is waiting: false asks the caller to pause until the Drained
        // result. This piece is already queued and must not be fed again.
        if (j.queued > QueueLimit) more = !(j.held = true);
        schedule(j);
    }
    ready.notify_one();
    return more;
}

void simFileStore::end(uint64_t ticket) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = jobs.find(ticket);
        if (it == jobs.end()) return;
        it->second->ended = true;
        schedule(*it->second);
    }
    ready.notify_one();
}

void simFileStore::cancel(uint64_t ticket) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        auto it = jobs.find(ticket);
        // Once end() was called, cancel() does nothing: the file is finished and its result still
        // comes.
        if (it == jobs.end() || it->second->ended) return;
        it->second->cancelled = true;
        schedule(*it->second);
    }
    ready.notify_one();
}

// Under the mutex.
void simFileStore::schedule(Job& j) {
    if (j.inTurns) return;
    j.inTurns = true;
    turns.push_back(j.ticket);
}

std::vector<simFileStore::Result> simFileStore::take() {
    // The eventfd is emptied before the results are taken. The other way round, a result posted in
    // between would lose its wake-up and lie unnoticed.
    serverSockets::drainWake(wake);
    std::vector<Result> out;
    std::lock_guard<std::mutex> lock(mutex);
    out.swap(results);
    return out;
}

void simFileStore::post(Result r) {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The result must be in the list before the wake, or the woken caller could find nothing.
        results.push_back(std::move(r));
    }
    serverSockets::wake(wake);
}

// One piece of one file at a time, the files with work in turn, so that a
// large file does not make a small one of another user wait for it.
void simFileStore::work() {
    for (;;) {
        Job* j = nullptr;
        std::string piece;
        bool drained = false, last = false, tooLarge = false, cancelled = false;
        {
            std::unique_lock<std::mutex> lock(mutex);
            ready.wait(lock, [this] { return stopping || !turns.empty(); });
            // Queued work is left where it is; the destructor removes the unfinished files.
            if (stopping) return;
            // The pointer is used after the lock is released. Only this thread erases jobs, so it
            // stays valid until the erase below.
            j = jobs[turns.front()].get();
            turns.pop_front();
            j->inTurns = false;
            tooLarge = j->tooLarge;
            cancelled = j->cancelled;
            if (!cancelled && !j->pieces.empty()) {
                piece = std::move(j->pieces.front());
                j->pieces.pop_front();
                j->queued -= piece.size();
                // Drained waits until the queue is down to a quarter of the limit, so that the
                // caller does not stop and start with every piece.
                drained = j->held && j->queued <= QueueLimit / 4;
                if (drained) j->held = false;
                // Back to the end of the line, behind other files with work. An ended file comes
                // round once more after its last piece, and that turn finishes it.
                if (!j->pieces.empty() || j->ended) schedule(*j);
            } else {
                last = cancelled || j->ended;
            }
        }
        if (!last) {
            // Must come before the worker opens its first temporary file, which countStored()
            // would otherwise delete as a leftover.
            if (!counted) countStored();
            process(*j, piece, tooLarge);
            if (drained) {
                Result r;
                r.ticket = j->ticket;
                r.outcome = Outcome::Drained;
                post(std::move(r));
            }
            continue;
        }
        if (!counted) countStored();
        Result r;
        if (cancelled)
            discard(*j);
        else
            r = finish(*j, tooLarge);
        {
            std::lock_guard<std::mutex> lock(mutex);
            // finish() does not set the ticket, so it is copied here before the erase destroys the
            // job.
            jobs.erase(r.ticket = j->ticket);
        }
        if (!cancelled) post(std::move(r));
    }
}

// What every user's files take, once; leftovers of a server that stopped
// mid-file go.
void simFileStore::countStored() {
    counted = true;
    std::error_code ec;
    for (fs::directory_iterator u(limits.dir, ec), end; !ec && u != end; u.increment(ec)) {
        std::error_code uec;
        if (!u->is_directory(uec)) continue;
        const std::string user = u->path().filename().string();
        for (fs::directory_iterator f(u->path(), uec); !uec && f != end; f.increment(uec)) {
            if (isLeftover(f->path().filename().string())) {
                unlink(f->path().c_str());
                continue;
            }
            const uint64_t b = storedBlocks(f->path().string());
            // The folder's name is the user's name, as start() builds the path, so charge() finds
            // the same entry.
            used[user] += b;
            total += b;
        }
    }
}

bool simFileStore::start(Job& j) {
    j.started = true;
    j.dir = (fs::path(limits.dir) / j.user).string();
    j.target = (fs::path(j.dir) / j.name).string();
    j.tmp = (fs::path(j.dir) / ("." + j.name + ".part")).string();
    // What the user already has under this name, which charge() allows on top of both limits.
    j.replaced = storedBlocks(j.target);
    std::error_code ec;
    fs::create_directories(j.dir, ec);
    chmod(limits.dir.c_str(), 0700);
    chmod(j.dir.c_str(), 0700);
    // A leftover temporary file is emptied, and a symbolic link of that name makes the open fail.
    j.fd = ::open(j.tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (j.fd < 0) {
        refuse(j, "cannot store the file", strerror(errno));
        return false;
    }
    // An empty file is a file too.
    return charge(j, 0);
}

// The file grows to bytes: counted against the user's quota and the total,
// both without the file it replaces.
bool simFileStore::charge(Job& j, uint64_t bytes) {
    // Only blocks not yet counted are added. With blocks of 4096, growing from 4096 to 5000 bytes
    // counts another 4096, and growing on to 8000 nothing.
    const uint64_t now = blocks(bytes);
    if (now <= j.charged) return true;
    const uint64_t more = now - j.charged;
    uint64_t& mine = used[j.user];
    // A user at a full quota of 40960 can replace an 8192-byte file with one as large: 40960 +
    // 8192 is within 40960 + 8192.
    if (mine + more > limits.userQuota + j.replaced) {
        refuse(j, "quota exceeded");
        return false;
    }
    if (total + more > limits.totalQuota + j.replaced) {
        refuse(j, "no room for files on the server");
        return false;
    }
    mine += more;
    total += more;
    j.charged = now;
    return true;
}

void simFileStore::refuse(Job& j, const std::string& answer, const std::string& why) {
    // The disk space and the counts are given back at once, but the job stays until end() or
    // cancel(); process() ignores the pieces that still come.
    discard(j);
    j.refused = true;
    // A system error text makes it Failed; without one the file itself was at fault and it is
    // Refused.
    j.outcome.outcome = why.empty() ? Outcome::Refused : Outcome::Failed;
    j.outcome.answer = answer;
    j.outcome.why = why;
}

// The temporary file goes, and what it counted.
void simFileStore::discard(Job& j) {
    if (j.fd >= 0) {
        ::close(j.fd);
        j.fd = -1;
        unlink(j.tmp.c_str());
    }
    // The counts are unsigned, so std::min keeps them from wrapping below zero. With charged set
    // to 0 a second call takes nothing more off.
    used[j.user] -= std::min(used[j.user], j.charged);
    total -= std::min(total, j.charged);
    j.charged = 0;
}

void simFileStore::process(Job& j, std::string& piece, bool tooLarge) {
    if (j.refused) return;
    if (tooLarge) return refuse(j, "file too large");
    if (!j.started && !start(j)) return;
    // Whole groups of four; the rest waits for the next piece.
    std::string text = j.carry + piece;
    // "QU" carried over and "JDRA" make "QUJDRA": "QUJD" is decoded now and "RA" waits.
    const size_t whole = text.size() / 4 * 4;
    j.carry = text.substr(whole);
    if (whole == 0) return;
    text.resize(whole);
    std::string bytes;
    // Padding ends the text: nothing comes after it.
    if (j.padded || !simControl::decodeBase64(text, bytes)) return refuse(j, "bad file bytes");
    // decodeBase64() sees one piece at a time and accepts padding at its end; this flag refuses
    // further groups in later pieces.
    j.padded = text.back() == '=';
    if (j.written + bytes.size() > limits.maxFileBytes) return refuse(j, "file too large");
    // Counted before writing, so no bytes beyond a quota reach the disk.
    if (!charge(j, j.written + bytes.size())) return;
    if (!writeAll(j.fd, bytes)) return refuse(j, "cannot store the file", strerror(errno));
    j.written += bytes.size();
}

simFileStore::Result simFileStore::finish(Job& j, bool tooLarge) {
    // Text past the limit is dropped in feed(), perhaps with nothing left queued, so process() may
    // never have seen the mark.
    if (!j.refused && tooLarge) refuse(j, "file too large");
    // No piece came, so this makes the empty file. start() may refuse it, hence the repeated tests
    // below.
    if (!j.refused && !j.started) start(j);
    // A line may end in a carriage return.
    if (!j.refused && !j.carry.empty() && j.carry != "\r") refuse(j, "bad file bytes");
    if (!j.refused) {
        const bool synced = fsync(j.fd) == 0;
        const bool closed = ::close(j.fd) == 0;
        // Already closed, so discard() must not close it again. It then skips the unlink too,
        // which is why the failure path below does its own.
        j.fd = -1;
        // What the rename replaces, as it is now.
        const uint64_t old = storedBlocks(j.target);
        if (synced && closed && rename(j.tmp.c_str(), j.target.c_str()) == 0) {
            // The new file's blocks stay counted and the old one's go: 8192 replacing 4096 leaves
            // the user 4096 higher.
            used[j.user] -= std::min(used[j.user], old);
            total -= std::min(total, old);
            Result r;
            r.outcome = Outcome::Stored;
            r.user = j.user;
            r.name = j.name;
            r.size = j.written;
            return r;
        }
        // Kept before unlink() can change errno.
        const std::string why = strerror(errno);
        unlink(j.tmp.c_str());
        refuse(j, "cannot store the file", why);
    }
    Result r = j.outcome;
    r.user = j.user;
    r.name = j.name;
    return r;
}
