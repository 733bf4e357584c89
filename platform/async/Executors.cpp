#include "async/Executors.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

namespace async {
namespace {

asio::io_context& mainContext() {
    static asio::io_context context{1};
    return context;
}

asio::thread_pool& pool() {
    // Sized to the work, not to the machine: a share runs one read, load or copy at a time, and
    // a second thread keeps a task that waits for a platform callback from starving another.
    // Every thread costs its start and its stack on each run of the program, so no more.
    static asio::thread_pool threads{kGeneralThreads};
    return threads;
}

}  // namespace

asio::any_io_executor mainExecutor() {
    return mainContext().get_executor();
}

asio::any_io_executor generalExecutor() {
    return pool().get_executor();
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
    return pool().get_executor().running_in_this_thread();
}

}  // namespace async
