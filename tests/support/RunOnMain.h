#pragma once
// Runs a task to its end on the main executor of the calling thread.

#include <async/Executors.h>

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace fixture {

// Coroutines in tests are free functions, never capturing lambdas: a lambda's captures die with the
// lambda object, long before the coroutine that refers to them has finished.
template <class T>
async::Task<void> storeInto(std::optional<T>& slot, async::Task<T> task) {
    slot = co_await std::move(task);
}

inline async::Task<void> awaitVoid(bool& finished, async::Task<void> task) {
    co_await std::move(task);
    finished = true;
}

// Spawns `task` on the main executor, runs that executor here until no work is left and returns
// the task's result.
template <class T>
T runOnMain(async::Task<T> task) {
    std::optional<T> result;
    async::spawnDetached(async::mainExecutor(), storeInto(result, std::move(task)));
    async::runMain();
    EXPECT_TRUE(result.has_value()) << "the task did not finish";
    return std::move(result).value_or(T{});
}

inline void runOnMain(async::Task<void> task) {
    bool finished = false;
    async::spawnDetached(async::mainExecutor(), awaitVoid(finished, std::move(task)));
    async::runMain();
    EXPECT_TRUE(finished) << "the task did not finish";
}

}  // namespace fixture
