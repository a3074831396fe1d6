#ifndef SERVERS_PASSWORDWORKER_H
#define SERVERS_PASSWORDWORKER_H
// Password hashes checked and made off the server's loop.  A yescrypt hash
// costs tens of milliseconds, more on a busy machine; done on the loop it
// would hold up every pose and line meanwhile.  Worker threads (started at
// the first job) take the jobs, the queues of the hosts they come from in
// turn, so that one host's many
// logins do not make another's wait; the results come back to the loop
// through fd(), an eventfd that is readable while results wait.
//
// Threads: submit, take and pending belong to the loop's thread; the
// workers touch only the queues and the results, under one mutex.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class passwordWorker {
public:
    struct Result {
        uint64_t ticket = 0;
        bool ok = false;   // the password matched (check), or a hash was made
        std::string hash;  // made (make)
    };

    explicit passwordWorker(int threads = 2);
    ~passwordWorker();  // stops the threads; jobs not begun are dropped
    passwordWorker(const passwordWorker&) = delete;
    passwordWorker& operator=(const passwordWorker&) = delete;

    int fd() const { return wake; }
    // Checks password against hash; a ticket for the result.
    uint64_t check(const std::string& queue, const std::string& password, const std::string& hash);
    // Makes a new salted hash of password; a ticket for the result.
    uint64_t make(const std::string& queue, const std::string& password);
    // The results that have come (the eventfd is read empty).
    std::vector<Result> take();
    // Jobs submitted whose results have not been taken.
    size_t pending() const { return submitted - taken; }

private:
    struct Job {
        uint64_t ticket;
        bool make;
        std::string password, hash;
    };
    uint64_t submit(const std::string& queue, Job job);
    void work();

    const int threadCount;
    int wake = -1;
    uint64_t lastTicket = 0;
    size_t submitted = 0, taken = 0;  // the loop's own counts

    std::mutex mutex;
    std::condition_variable ready;
    bool stopping = false;                         // under mutex
    std::map<std::string, std::deque<Job>> queues; // under mutex: by host
    std::deque<std::string> turns;                 // under mutex: hosts with jobs, in turn
    std::vector<Result> results;                   // under mutex
    std::vector<std::thread> threads;
};

#endif
