#include "async/Executors.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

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
                threads_.emplace_back([this] { context_.run(); });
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
    context.run();
}

bool isMainThread() {
    return mainContext().get_executor().running_in_this_thread();
}

bool isGeneralThread() {
    return pool().runsThisThread();
}

}  // namespace async
