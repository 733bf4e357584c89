#pragma once
// The two executors of the task facility: the main executor, which only the main thread runs, and
// the general concurrent executor, a process-wide pool of worker threads.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <utility>

namespace async {

// A coroutine task; `Task<T>` is awaited with co_await and started with `spawnDetached`.
template <class T = void>
using Task = asio::awaitable<T, asio::any_io_executor>;

// The main executor. Work posted to it runs only inside `runMain()`, on the thread that calls it.
asio::any_io_executor mainExecutor();

// How many threads the general concurrent executor runs.
inline constexpr unsigned kGeneralThreads = 2;

// Starts the threads of the general concurrent executor unless they run already: all of them, or,
// when one cannot start, none (then it throws std::system_error). A program that must not fail
// part-way calls it before it starts its work.
void startGeneralExecutor();

// The general concurrent executor: a process-wide pool of `kGeneralThreads` threads, started on
// first use; throws std::system_error when they cannot start.
asio::any_io_executor generalExecutor();

// Runs the main executor on the calling thread until no task or pending work is left on it, then
// returns. That thread becomes the main thread. May be called again once it has returned.
void runMain();

// True on the thread that is inside `runMain()`.
bool isMainThread();

// True on a thread of the general concurrent executor.
bool isGeneralThread();

// Starts `task` on `executor` and forgets it. An exception escaping the task is not dropped: it is
// rethrown where the executor runs, out of `runMain()` for the main executor (and through
// std::terminate on a pool thread), because a detached task has no one else to report it to.
template <class T>
void spawnDetached(asio::any_io_executor executor, Task<T> task) {
    asio::co_spawn(std::move(executor), std::move(task), [](std::exception_ptr error, auto&&...) {
        if (error) {
            std::rethrow_exception(error);
        }
    });
}

// Runs `task` on the general concurrent executor and resumes the awaiting coroutine on its own
// executor with the result. This is how an operation that is not bound to the main executor is
// called. A caller that runs on the general executor already runs `task` in place: a hand-off to
// another of its threads would only cost a wake-up, and the awaiting coroutine would come back to
// the executor it never left.
template <class T>
Task<T> onGeneralExecutor(Task<T> task) {
    if (isGeneralThread()) {
        co_return co_await std::move(task);
    }
    co_return co_await asio::co_spawn(generalExecutor(), std::move(task), asio::use_awaitable);
}

inline Task<void> onGeneralExecutor(Task<void> task) {
    if (isGeneralThread()) {
        co_await std::move(task);
        co_return;
    }
    co_await asio::co_spawn(generalExecutor(), std::move(task), asio::use_awaitable);
}

}  // namespace async
