#include "async/Executors.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <sched.h>

#include <chrono>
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

// A thread of the general executor: after each step it ran, it looks a while for the next one.
void runGeneral(asio::io_context& context) {
    const auto looking = lookingTime(kGeneralLooksBeforeSleeping);
    while (!context.stopped()) {
        if (context.run_one() > 0) {
            while (runReadyWithin(context, looking)) {
            }
        }
    }
}

// The general concurrent executor's threads. Sized to the work, not to the machine: a share runs
// one read, load or copy at a time, and a second thread keeps a task that waits for a platform
// callback from starving another. Every thread costs its start and its stack on each run of the
// program, so no more. Started as a whole or not at all: a pool short of a thread would hold work
// that nothing runs.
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
                threads_.emplace_back([this] { runGeneral(context_); });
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
    void stop() {
        work_.reset();
        context_.stop();
        for (auto& thread : threads_) {
            thread.join();
        }
        threads_.clear();
    }

    asio::io_context context_{static_cast<int>(kGeneralThreads)};
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    std::mutex lock_;
    std::vector<std::thread> threads_;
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
