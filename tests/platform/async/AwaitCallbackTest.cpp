#include "tests/support/RunOnMain.h"

#include <async/AwaitCallback.h>
#include <async/Executors.h>

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using fixture::runOnMain;

struct Resumption {
    int value;
    bool onMain;
};

async::Task<Resumption> awaitWith(std::function<void(async::Completion<int>)> start,
                                  int& resumptions) {
    const int value = co_await async::awaitCallback<int>(std::move(start));
    ++resumptions;
    co_return Resumption{value, async::isMainThread()};
}

TEST(AwaitCallback, ResumesOnceOnTheAwaitingExecutorWhoeverCalls) {
    struct Case {
        std::string name;
        std::function<void(async::Completion<int>)> start;
        int expected;
    };
    const std::vector<Case> cases = {
        {"called inline", [](auto done) { done(7); }, 7},
        {"called from a foreign thread",
         [](auto done) { std::thread([done] { done(8); }).detach(); }, 8},
        {"called from a pool thread",
         [](auto done) { asio::post(async::generalExecutor(), [done] { done(9); }); }, 9},
        {"second call ignored",
         [](auto done) {
             done(1);
             done(2);
         },
         1},
        {"racing calls from two threads: first wins, once",
         [](auto done) {
             std::thread a([done] { done(3); });
             std::thread b([done] { done(3); });
             a.join();
             b.join();
         },
         3},
        {"dropped uncalled resumes with the default value", [](auto) {}, 0},
        {"dropped on a foreign thread",
         [](auto done) { std::thread([d = std::move(done)] {}).detach(); }, 0},
    };
    for (const auto& c : cases) {
        int resumptions = 0;
        const auto got = runOnMain(awaitWith(c.start, resumptions));
        EXPECT_EQ(got.value, c.expected) << c.name;
        EXPECT_TRUE(got.onMain) << c.name;
        EXPECT_EQ(resumptions, 1) << c.name;
    }
}

struct Where {
    bool calleeOnPool = false, calleeOnMain = false, callerBackOnMain = false;
    std::thread::id callee, caller;
};

async::Task<void> noteCallee(Where& where) {
    where.calleeOnPool = async::isGeneralThread();
    where.calleeOnMain = async::isMainThread();
    where.callee = std::this_thread::get_id();
    co_return;
}

async::Task<Where> callOnGeneralExecutor() {
    Where where;
    where.caller = std::this_thread::get_id();
    co_await async::onGeneralExecutor(noteCallee(where));
    where.callerBackOnMain = async::isMainThread() && std::this_thread::get_id() == where.caller;
    co_return where;
}

TEST(Executors, GeneralExecutorRunsOnThePoolAndTheCallerComesBackToMain) {
    const auto where = runOnMain(callOnGeneralExecutor());
    EXPECT_TRUE(where.calleeOnPool);
    EXPECT_FALSE(where.calleeOnMain);
    EXPECT_NE(where.callee, where.caller);
    EXPECT_TRUE(where.callerBackOnMain);
}

// A task already on the general executor that calls an operation bound to it runs the operation
// in place: a hand-off to the pool's other thread would only cost a wake-up.
TEST(Executors, APoolTaskRunsAnotherPoolTaskInPlace) {
    const bool inPlace = runOnMain(async::onGeneralExecutor([]() -> async::Task<bool> {
        const auto caller = std::this_thread::get_id();
        bool sameThread = false;
        auto note = [](bool& same, std::thread::id caller) -> async::Task<void> {
            same = std::this_thread::get_id() == caller && async::isGeneralThread();
            co_return;
        };
        co_await async::onGeneralExecutor(note(sameThread, caller));
        co_return sameThread&& async::isGeneralThread();
    }()));
    EXPECT_TRUE(inPlace);
}

// A platform that answers before its call returns, on the awaiting task's own thread, resumes the
// task once that call is done, not inside it: a loop of such loads runs in constant stack, where
// a resumption inside each call would nest one more frame per load.
TEST(Executors, CallbacksAnsweredInPlaceDoNotNest) {
    constexpr int kLoads = 200000;
    const int total = runOnMain(async::onGeneralExecutor([]() -> async::Task<int> {
        int sum = 0;
        for (int i = 0; i < kLoads; ++i) {
            auto start = [](auto done) { done(1); };
            sum += co_await async::awaitCallback<int>(std::move(start));
        }
        co_return sum;
    }()));
    EXPECT_EQ(total, kLoads);
}

TEST(Executors, PoolTaskAwaitingAForeignCallbackStaysOnThePool) {
    // The test waits until the foreign thread is past its call: left to itself, that thread could
    // still be waking a pool thread when the process exits and destroys the pool.
    auto past = std::make_shared<std::promise<void>>();
    auto pastCall = past->get_future();
    const bool onPool = runOnMain(
        async::onGeneralExecutor([](std::shared_ptr<std::promise<void>> past) -> async::Task<bool> {
            auto start = [past](auto done) {
                std::thread([done, past] {
                    done(1);
                    past->set_value();
                }).detach();
            };
            co_await async::awaitCallback<int>(std::move(start));
            co_return async::isGeneralThread();
        }(past)));
    pastCall.wait();
    EXPECT_TRUE(onPool);
}

// A platform call that holds its pool thread until work of its own has run on the general
// executor, as a loader whose result comes from another pool task does: the general executor's
// second thread runs that work, so the waiting task is not starved.
TEST(Executors, APoolTaskBlockedOnAnotherPoolTaskStillGetsItsResult) {
    ASSERT_GE(async::kGeneralThreads, 2u);
    // Whether the blocked thread saw the other task's work run; kept outside the coroutine, which
    // may end (on the other thread) before the blocked call returns.
    auto blocked = std::make_shared<std::promise<bool>>();
    auto unblocked = blocked->get_future();
    const int value = runOnMain(async::onGeneralExecutor(
        [](std::shared_ptr<std::promise<bool>> blocked) -> async::Task<int> {
            auto start = [blocked](auto done) {
                // A copy of its own: this call may outlast the coroutine, and with it this
                // function object and what it holds.
                const auto told = blocked;
                auto delivered = std::make_shared<std::promise<void>>();
                auto ready = delivered->get_future();
                asio::post(async::generalExecutor(), [done, delivered] {
                    delivered->set_value();
                    done(11);
                });
                // A lone pool thread would wait here for ever; the limit only turns that into a
                // failure.
                told->set_value(ready.wait_for(std::chrono::seconds(20)) ==
                                std::future_status::ready);
            };
            co_return co_await async::awaitCallback<int>(std::move(start));
        }(blocked)));
    EXPECT_TRUE(unblocked.get());
    EXPECT_EQ(value, 11);
}

TEST(Executors, RunMainReturnsOnlyWhenPendingCallbacksHaveResumed) {
    // The main loop must not return while a callback held by the platform is still outstanding.
    const int value = runOnMain([]() -> async::Task<int> {
        co_return co_await async::awaitCallback<int>([](auto done) {
            std::thread([done] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                done(5);
            }).detach();
        });
    }());
    EXPECT_EQ(value, 5);
}

}  // namespace
