// The end signals: a note instead of the end of the process while a scope
// lives (nendsignal.h).
#include "os/nendsignal.h"

#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

const int kSignals[] = {SIGINT, SIGTERM, SIGHUP};
const int kCount = (int)(sizeof(kSignals) / sizeof(kSignals[0]));

static_assert(std::atomic<int>::is_always_lock_free, "the handler's note must be lock-free");
std::atomic<int> received{0};

std::mutex scopeMutex;
int scopes = 0;
struct sigaction previous[kCount];
bool installed[kCount];

// Async-signal-safe: one compare-and-swap, nothing else.
void onEndSignal(int sig) {
    int none = 0;
    received.compare_exchange_strong(none, sig);
}

}  // namespace

nEndSignalScope::nEndSignalScope() {
    std::lock_guard<std::mutex> l(scopeMutex);
    if (scopes++ > 0) return;
    for (int i = 0; i < kCount; ++i) {
        installed[i] = false;
        if (sigaction(kSignals[i], nullptr, &previous[i]) != 0) continue;
        // Ignored on purpose by whoever started the program (nohup): it
        // stays so.
        if (!(previous[i].sa_flags & SA_SIGINFO) && previous[i].sa_handler == SIG_IGN) continue;
        struct sigaction sa;
        memset(&sa, 0, sizeof(sa));
        sa.sa_handler = onEndSignal;
        sigemptyset(&sa.sa_mask);
        // Interrupted system calls go on: only the loops act on the note.
        sa.sa_flags = SA_RESTART;
        installed[i] = sigaction(kSignals[i], &sa, nullptr) == 0;
    }
}

nEndSignalScope::~nEndSignalScope() {
    std::lock_guard<std::mutex> l(scopeMutex);
    if (--scopes > 0) return;
    for (int i = 0; i < kCount; ++i)
        if (installed[i]) sigaction(kSignals[i], &previous[i], nullptr);
}

int nEndSignal() { return received.load(); }

const char* nEndSignalName(int sig) {
    switch (sig) {
        case SIGINT: return "SIGINT";
        case SIGTERM: return "SIGTERM";
        case SIGHUP: return "SIGHUP";
        default: {
            static thread_local char text[32];
            snprintf(text, sizeof(text), "signal %d", sig);
            return text;
        }
    }
}

int nEndSignalExitStatus(int status) {
    const int sig = received.load();
    return sig ? 128 + sig : status;
}

void nEndSignalClear() { received.store(0); }
