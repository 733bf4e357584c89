#include "cli/Interruption.h"

#include <Foundation/FileTree.h>

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <set>
#include <system_error>
#include <thread>
#include <vector>

namespace cli {
namespace {

namespace fs = std::filesystem;

struct State {
    // Recursive, so that guarded work can note and forget leftovers.
    std::recursive_mutex lock;
    bool interrupted = false;
    bool settled = false;  // past interrupting: a signal changes nothing any more
    std::set<fs::path> leftovers;
    std::function<void(int)> last;
};

// Never destroyed: a signal can arrive while the process runs its exit handlers.
State& state() {
    static State* const instance = new State;
    return *instance;
}

// The interruptions that this process was started to heed. One that it was started ignoring
// (SIGHUP under nohup, SIGINT for a job that a shell runs in the background) stays ignored: a
// blocked signal is kept for sigwait even when its action is to ignore it.
sigset_t interruptions() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
        struct sigaction action = {};
        if (sigaction(signal, nullptr, &action) == 0 && action.sa_handler != SIG_IGN) {
            sigaddset(&set, signal);
        }
    }
    return set;
}

// A copy that was under way when the signal came can still add an entry to a folder being
// removed; each try removes what the one before found, and the copy adds nothing once its own
// folder is gone.
void removeLeftover(const fs::path& path) {
    constexpr int kTries = 50;
    for (int i = 0; i < kTries && !foundation::removeTree(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

// Ends the process for `signal`, unless the run is settled: then the signal is dropped.
void interrupt(int signal) {
    std::vector<fs::path> leftovers;
    std::function<void(int)> last;
    {
        State& shared = state();
        std::lock_guard guard(shared.lock);
        if (shared.settled) {
            return;
        }
        shared.interrupted = true;
        leftovers.assign(shared.leftovers.begin(), shared.leftovers.end());
        last = shared.last;
    }
    for (const auto& path : leftovers) {
        removeLeftover(path);
    }
    if (last) {
        last(signal);
    }
    _exit(128 + signal);
}

}  // namespace

void watchInterruptions(std::function<void(int signal)> last) {
    {
        State& shared = state();
        std::lock_guard guard(shared.lock);
        shared.last = std::move(last);
    }
    const sigset_t set = interruptions();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &set, &previous);
    // Detached: it waits until the process ends, and it ends the process itself when a signal
    // comes. Without it the signals end the process as they would have.
    try {
        std::thread([set] {
            for (;;) {
                int signal = 0;
                if (sigwait(&set, &signal) == 0) {
                    interrupt(signal);
                }
            }
        }).detach();
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
}

bool unlessInterrupted(const std::function<bool()>& work) {
    State& shared = state();
    std::lock_guard guard(shared.lock);
    return !shared.interrupted && work();
}

void settleInterruptions() {
    State& shared = state();
    std::lock_guard guard(shared.lock);
    shared.settled = true;
}

void awaitInterruption() {
    for (;;) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

void noteLeftover(const fs::path& path) {
    State& shared = state();
    std::lock_guard guard(shared.lock);
    shared.leftovers.insert(path);
}

void forgetLeftover(const fs::path& path) {
    State& shared = state();
    std::lock_guard guard(shared.lock);
    shared.leftovers.erase(path);
}

}  // namespace cli
