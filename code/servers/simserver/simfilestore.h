#ifndef SIM_FILESTORE_H
#define SIM_FILESTORE_H
// simFileStore: the files users send to the simulation server, stored off
// the server's loop.  A file comes as base64 text in pieces, as its line
// arrives (begin, feed, end); a thread of its own decodes the pieces,
// writes them to a temporary file in the user's folder, checks the user's
// quota and the total of all users' files as the file grows, and at the
// end makes it durable (fsync) and puts it in place (rename).  Nothing is
// held in memory but the pieces not yet written, and the loop stops
// taking a sender's bytes while those pass a limit (feed).  Results come
// back to the loop through fd(), an eventfd readable while results wait.
//
// Files are DIR/USER/NAME, NAME one path component that does not start
// with "." (the caller's check), so the temporary ".NAME.part" is never a
// user's file; such leftovers of a server that stopped mid-file are
// removed when the store first looks at DIR.  Every file counts in whole
// blocks of 4 KiB, an empty one as one block; a file sent again replaces
// the one stored and only the difference counts.  The counts are taken
// from DIR once, at the first file, and kept up to date by the store.
//
// Threads: the public calls belong to the loop's thread; the worker alone
// touches the files and the counts; the jobs' queues are under one mutex.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class simFileStore {
public:
    struct Limits {
        std::string dir;
        uint64_t maxFileBytes = 4u << 20;
        uint64_t userQuota = 64u << 20;   // one user's files, in blocks
        uint64_t totalQuota = 1u << 30;   // all users' files, in blocks
    };
    enum class Outcome {
        Stored,   // size: the file's bytes
        Refused,  // answer: why, for the user (nothing stored)
        Failed,   // answer for the user, why for the log (nothing stored)
        Drained,  // the pieces fed are written: the sender may go on
    };
    struct Result {
        uint64_t ticket = 0;
        Outcome outcome = Outcome::Failed;
        std::string user, name;
        uint64_t size = 0;
        std::string answer, why;
    };

    static constexpr uint64_t Block = 4096;
    // What bytes take in the quota: whole blocks, at least one.
    static uint64_t blocks(uint64_t bytes);
    // The most base64 text a file may take (a trailing carriage return
    // included).
    static uint64_t maxText(uint64_t maxFileBytes) { return (maxFileBytes + 2) / 3 * 4 + 1; }

    explicit simFileStore(Limits limits);
    ~simFileStore();  // stops the thread; files not finished are dropped
    simFileStore(const simFileStore&) = delete;
    simFileStore& operator=(const simFileStore&) = delete;

    int fd() const { return wake; }
    // A file NAME of USER begins; a ticket for it.
    uint64_t begin(const std::string& user, const std::string& name);
    // More of its base64 text (a carriage return may end it).  False when
    // the pieces not yet written pass the limit: feed no more until its
    // Drained result.  Text past maxText is dropped (the file is refused
    // as too large at its end).
    bool feed(uint64_t ticket, const char* text, size_t size);
    // The text is complete: the file is checked, made durable and put in
    // place, and its result comes.
    void end(uint64_t ticket);
    // The sender is gone: a file not ended is dropped without a result (an
    // ended one is finished).
    void cancel(uint64_t ticket);
    // The results that have come (the eventfd is read empty).
    std::vector<Result> take();

    // Pieces fed and not yet written pass this many bytes: the sender waits.
    static constexpr size_t QueueLimit = 256u << 10;

private:
    struct Job;
    void work();
    void schedule(Job& j);
    void process(Job& j, std::string& piece, bool tooLarge);
    Result finish(Job& j, bool tooLarge);
    bool start(Job& j);
    bool charge(Job& j, uint64_t bytes);
    void refuse(Job& j, const std::string& answer, const std::string& why = "");
    void discard(Job& j);
    void countStored();
    void post(Result r);

    const Limits limits;
    int wake = -1;
    uint64_t lastTicket = 0;

    std::mutex mutex;
    std::condition_variable ready;
    bool stopping = false;                         // under mutex
    std::map<uint64_t, std::unique_ptr<Job>> jobs; // under mutex (the map, and each job's queue)
    std::deque<uint64_t> turns;                    // under mutex: jobs with work, in turn
    std::vector<Result> results;                   // under mutex
    std::thread thread;

    // The worker's own.
    bool counted = false;
    std::map<std::string, uint64_t> used;  // by user, in blocks (files in flight included)
    uint64_t total = 0;
};

#endif
