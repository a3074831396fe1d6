/*
 * Carries password jobs from the caller to worker threads and brings the results back under ticket
 * numbers. A submitted job joins its queue, and a worker picks it up, hashes or verifies with the
 * mutex released, stores the result and then signals the eventfd. With several workers, results
 * can come in another order than their jobs, so the ticket is what ties the two together.
 */
#include "passwordworker.h"

#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "serversockets.h"
#include "simaccounts.h"

namespace {

// A password is not left in memory that is handed back.
void forget(std::string& secret) {
    explicit_bzero(secret.data(), secret.size());
    secret.clear();
}

}  // namespace

passwordWorker::passwordWorker(int threads)
    : threadCount(threads < 1 ? 1 : threads), wake(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}

passwordWorker::~passwordWorker() {
    {
        std::lock_guard<std::mutex> l(mutex);
        stopping = true;
        for (auto& [host, jobs] : queues)
            for (Job& j : jobs) forget(j.password);
        queues.clear();
        turns.clear();
    }
    ready.notify_all();
    // A worker in the middle of a hash finishes it first, so this can wait that long; the eventfd
    // is closed only after no worker can still write to it.
    for (std::thread& t : threads) t.join();
    if (wake >= 0) close(wake);
}

uint64_t passwordWorker::check(const std::string& queue, const std::string& password, const std::string& hash) {
    return submit(queue, {0, false, password, hash});
}

uint64_t passwordWorker::make(const std::string& queue, const std::string& password) {
    return submit(queue, {0, true, password, ""});
}

uint64_t passwordWorker::submit(const std::string& queue, Job job) {
    job.ticket = ++lastTicket;
    const uint64_t ticket = job.ticket;
    ++submitted;
    {
        std::lock_guard<std::mutex> l(mutex);
        std::deque<Job>& jobs = queues[queue];
        // A queue stands in turns exactly once while it has jobs: with a1, a2, a3 and then b1
        // waiting, the order taken is a1, b1, a2, a3.
        if (jobs.empty()) turns.push_back(queue);
        jobs.push_back(std::move(job));
    }
    ready.notify_one();
    // A thread started here needs no notification, since it checks turns before it sleeps.
    if ((int)threads.size() < threadCount) threads.emplace_back([this] { work(); });
    return ticket;
}

std::vector<passwordWorker::Result> passwordWorker::take() {
    // Drained before the swap: a result stored in between is taken now or signals again, whereas
    // draining afterwards could swallow its signal and leave it waiting.
    serverSockets::drainWake(wake);
    std::vector<Result> out;
    {
        std::lock_guard<std::mutex> l(mutex);
        out.swap(results);
    }
    taken += out.size();
    return out;
}

void passwordWorker::work() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> l(mutex);
            ready.wait(l, [this] { return stopping || !turns.empty(); });
            if (stopping) return;
            // The next host in turn gives its oldest job, and goes to the
            // back of the turns if it has more.
            const std::string host = turns.front();
            turns.pop_front();
            std::deque<Job>& jobs = queues[host];
            job = std::move(jobs.front());
            jobs.pop_front();
            if (jobs.empty())
                queues.erase(host);
            else
                turns.push_back(host);
        }
        Result r;
        r.ticket = job.ticket;
        if (job.make) {
            r.hash = simAccounts::hash(job.password);
            r.ok = !r.hash.empty();
        } else {
            r.ok = simAccounts::verify(job.password, job.hash);
        }
        forget(job.password);
        {
            std::lock_guard<std::mutex> l(mutex);
            if (stopping) return;
            results.push_back(std::move(r));
        }
        serverSockets::wake(wake);
    }
}
