#pragma once
// Runs a task to its end on the main executor of the calling thread, and fails the test when it
// does not finish.

#include "tests/support/MainExecutor.h"

#include <gtest/gtest.h>

#include <optional>
#include <utility>

namespace fixture {

template <class T>
T runOnMain(async::Task<T> task) {
    std::optional<T> result = runToEndOnMain(std::move(task));
    EXPECT_TRUE(result.has_value()) << "the task did not finish";
    return std::move(result).value_or(T{});
}

inline void runOnMain(async::Task<void> task) {
    EXPECT_TRUE(runToEndOnMain(std::move(task))) << "the task did not finish";
}

}  // namespace fixture
