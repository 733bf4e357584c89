#include "async/Executors.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace async {
namespace {

asio::io_context& mainContext() {
    static asio::io_context context{1};
    return context;
}

// How long a thread of either executor keeps looking for work before it sleeps. The main thread
// mostly waits for a step that it handed to the general executor, such as a copy, and that step's
// result comes back soon; a thread of the general executor that has just handed a result back is
// soon handed the next step. Taken by a thread that is still awake, a hand-off costs a look at the
// queue, where waking a thread whose processor went idle costs about as long as a small file's
// copy. A wait longer than this loses no more than this to the looking. The general executor's
// threads look only after they ran something, and for less, since the main thread hands on its
// next step at once.
constexpr auto kMainLooksBeforeSleeping = std::chrono::milliseconds(1);
constexpr auto kGeneralLooksBeforeSleeping = std::chrono::microseconds(100);

// Whether the process may run on more than one processor: on one, a thread that keeps looking
// would only hold back the thread whose result it waits for.
bool runsOnSeveralProcessors() {
    static const bool several = [] {
        cpu_set_t set;
        return sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 1;
    }();
    return several;
}

// A pause of the processor between two looks at the queue, so that the looking thread takes the
// queue's lock a small part of the time and a thread that posts to it seldom has to wait.
void pauseBriefly() {
    for (int i = 0; i < 32; ++i) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#elif defined(__aarch64__)
        asm volatile("yield");
#endif
    }
}

// Runs what `context` has ready, looking again for up to `duration` when nothing is: whether
// anything ran.
bool runReadyWithin(asio::io_context& context, std::chrono::steady_clock::duration duration) {
    if (context.poll() > 0) {
        return true;
    }
    const auto until = std::chrono::steady_clock::now() + duration;
    while (!context.stopped() && std::chrono::steady_clock::now() < until) {
        pauseBriefly();
        if (context.poll() > 0) {
            return true;
        }
    }
    return false;
}

// How long the calling thread looks before it sleeps: `wanted`, or nothing where the process runs
// on one processor.
std::chrono::steady_clock::duration lookingTime(std::chrono::steady_clock::duration wanted) {
    return runsOnSeveralProcessors() ? wanted : std::chrono::steady_clock::duration::zero();
}

// The general concurrent executor's threads. Sized to the work, not to the machine: a share runs
// one read, load or copy at a time, and a second thread keeps a task that waits for a platform
// callback from starving another. Every thread costs its start and its stack on each run of the
// program, so no more. Started as a whole or not at all: a pool short of a thread would hold work
// that nothing runs.
//
// One thread owns the queue: it sleeps in it when there is nothing to do, and after each step it
// looks a while for the next. The others never sleep in the queue, where every step posted would
// wake them too, only to find that the owner took it: they look at the queue whenever the pool has
// finished no step for a while, so that a step held up behind a long one (a platform call that
// waits for another step of this executor) still runs, within milliseconds.
class Pool {
  public:
    ~Pool() {
        std::lock_guard guard(lock_);
        stop();
    }

    void start() {
        std::lock_guard guard(lock_);
        if (!threads_.empty()) {
            return;
        }
        work_.emplace(context_.get_executor());
        try {
            while (threads_.size() < kGeneralThreads) {
                if (threads_.empty()) {
                    threads_.emplace_back([this] { own(); });
                } else {
                    threads_.emplace_back([this] { help(); });
                }
            }
        } catch (...) {
            stop();
            context_.restart();
            throw;
        }
    }

    asio::any_io_executor executor() { return context_.get_executor(); }
    bool runsThisThread() { return context_.get_executor().running_in_this_thread(); }

  private:
    // How long a helper waits for the pool to finish a step before it looks at the queue itself,
    // at first and at most: each look that finds nothing doubles the wait, so that an idle pool
    // wakes its helpers seldom.
    static constexpr auto kHeldUpFirst = std::chrono::milliseconds(2);
    static constexpr auto kHeldUpMost = std::chrono::milliseconds(16);

    void own() {
        const auto looking = lookingTime(kGeneralLooksBeforeSleeping);
        while (context_.run_one() > 0) {
            ++finished_;
            while (runReadyWithin(context_, looking)) {
                ++finished_;
            }
        }
    }

    void help() {
        std::chrono::milliseconds wait = kHeldUpFirst;
        std::unique_lock guard(helpLock_);
        for (;;) {
            const std::uint64_t seen = finished_;
            if (helpWake_.wait_for(guard, wait, [this] { return stopping_; })) {
                return;
            }
            if (finished_ != seen) {
                wait = kHeldUpFirst;  // the pool moves on
                continue;
            }
            guard.unlock();
            const std::size_t ran = context_.poll();
            guard.lock();
            finished_ += ran;
            wait = ran > 0 ? kHeldUpFirst : std::min(wait * 2, kHeldUpMost);
        }
    }

    void stop() {
        {
            std::lock_guard guard(helpLock_);
            stopping_ = true;
        }
        helpWake_.notify_all();
        work_.reset();
        context_.stop();
        for (auto& thread : threads_) {
            thread.join();
        }
        threads_.clear();
        std::lock_guard guard(helpLock_);
        stopping_ = false;
    }

    asio::io_context context_{static_cast<int>(kGeneralThreads)};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::mutex lock_;
    std::vector<std::thread> threads_;
    // Steps that the pool's threads finished, which tells a helper that the pool moves on.
    std::atomic<std::uint64_t> finished_ = 0;
    std::mutex helpLock_;
    std::condition_variable helpWake_;
    bool stopping_ = false;  // under helpLock_
};

Pool& pool() {
    static Pool instance;
    return instance;
}

}  // namespace

asio::any_io_executor mainExecutor() {
    return mainContext().get_executor();
}

void startGeneralExecutor() {
    pool().start();
}

asio::any_io_executor generalExecutor() {
    pool().start();
    return pool().executor();
}

void runMain() {
    auto& context = mainContext();
    context.restart();
    const auto looking = lookingTime(kMainLooksBeforeSleeping);
    while (!context.stopped()) {
        if (!runReadyWithin(context, looking)) {
            context.run_one();
        }
    }
}

bool isMainThread() {
    return mainContext().get_executor().running_in_this_thread();
}

bool isGeneralThread() {
    return pool().runsThisThread();
}

}  // namespace async
