#include "async/Executors.h"

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace async {
namespace {

asio::io_context& mainContext() {
    static asio::io_context context{1};
    return context;
}

asio::thread_pool& pool() {
    // At least two threads, so that one task waiting for a platform callback never starves another.
    static asio::thread_pool threads{std::max(2u, std::thread::hardware_concurrency())};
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
