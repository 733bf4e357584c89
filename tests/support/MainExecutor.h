#pragma once
// Runs a task to its end on the main executor of the calling thread, for tests and benchmarks.

#include <async/Executors.h>

#include <optional>
#include <utility>

namespace fixture {

// Coroutines here are free functions, never capturing lambdas: a lambda's captures die with the
// lambda object, long before the coroutine that refers to them has finished.
template <class T>
async::Task<void> storeInto(std::optional<T>& slot, async::Task<T> task) {
    slot = co_await std::move(task);
}

inline async::Task<void> awaitVoid(bool& finished, async::Task<void> task) {
    co_await std::move(task);
    finished = true;
}

// Spawns `task` on the main executor and runs that executor here until no work is left. The
// task's result, or nothing when it did not finish.
template <class T>
std::optional<T> runToEndOnMain(async::Task<T> task) {
    std::optional<T> result;
    async::spawnDetached(async::mainExecutor(), storeInto(result, std::move(task)));
    async::runMain();
    return result;
}

// The same for a task without a result: whether it finished.
inline bool runToEndOnMain(async::Task<void> task) {
    bool finished = false;
    async::spawnDetached(async::mainExecutor(), awaitVoid(finished, std::move(task)));
    async::runMain();
    return finished;
}

}  // namespace fixture
