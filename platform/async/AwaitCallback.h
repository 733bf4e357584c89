#pragma once
// Turns a platform completion handler into one awaited result.

#include "async/Executors.h"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/defer.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/prefer.hpp>

#include <atomic>
#include <memory>
#include <utility>

namespace async {

namespace detail {

template <class Result>
struct ResumeOnce {
    virtual ~ResumeOnce() = default;
    // Resumes the awaiting coroutine with `result` the first time; later calls do nothing.
    virtual void resume(Result result) = 0;
};

template <class Result, class Handler>
class HandlerResume final : public ResumeOnce<Result> {
  public:
    explicit HandlerResume(Handler handler)
        : handler_(std::move(handler)),
          // Keeps the awaiting coroutine's executor busy while the platform holds the callback.
          work_(asio::prefer(asio::get_associated_executor(handler_, mainExecutor()),
                             asio::execution::outstanding_work.tracked)) {}

    void resume(Result result) override {
        if (resumed_.exchange(true)) {
            return;
        }
        auto executor = std::move(work_);
        // Deferring, not calling, makes the coroutine continue on its own executor even when the
        // platform calls back on a thread of its own, and never inside the completion's call: a
        // completion that comes on a thread of that executor (a platform that answers before its
        // call returns) is queued on that very thread, waking no other, and runs once the current
        // step is done, so that a loop of such loads does not nest.
        asio::defer(executor,
                    [handler = std::move(handler_), result = std::move(result)]() mutable {
                        std::move(handler)(std::move(result));
                    });
    }

  private:
    Handler handler_;
    asio::any_io_executor work_;
    std::atomic<bool> resumed_ = false;
};

template <class Result>
struct Abandonment {
    explicit Abandonment(std::shared_ptr<ResumeOnce<Result>> t) : target(std::move(t)) {}
    Abandonment(const Abandonment&) = delete;
    Abandonment& operator=(const Abandonment&) = delete;
    ~Abandonment() { target->resume(Result{}); }
    std::shared_ptr<ResumeOnce<Result>> target;
};

}  // namespace detail

// The callback handed to the platform. Copies share one awaiting coroutine: the first call resumes
// it, every later call is ignored. If every copy is destroyed uncalled, the coroutine resumes with
// a default-constructed Result, so a callback that the platform drops never leaves a task hanging.
template <class Result>
class Completion {
  public:
    explicit Completion(std::shared_ptr<detail::ResumeOnce<Result>> target)
        : guard_(std::make_shared<detail::Abandonment<Result>>(target)),
          target_(std::move(target)) {}

    void operator()(Result result) const { target_->resume(std::move(result)); }

  private:
    std::shared_ptr<detail::Abandonment<Result>> guard_;
    std::shared_ptr<detail::ResumeOnce<Result>> target_;
};

// Suspends the calling coroutine, calls `start(completion)` and resumes, on the coroutine's own
// executor, with the first value that the completion receives. Any thread may call the completion.
//
// Name the start function before the co_await: `auto start = [...](auto done) {...};` then
// `co_await awaitCallback<R>(std::move(start))`. g++ 12 moves a class-type temporary that is made
// inside a co_await expression into the coroutine frame byte by byte, so a short string that it
// holds (a captured text, URL or UTType) would go on pointing at the place where it was built.
// The same holds for any such prvalue argument of an awaited call.
template <class Result, class Start>
Task<Result> awaitCallback(Start start) {
    return asio::async_initiate<const asio::use_awaitable_t<>&, void(Result)>(
        [start = std::move(start)](auto handler) mutable {
            using Handler = decltype(handler);
            auto target =
                std::make_shared<detail::HandlerResume<Result, Handler>>(std::move(handler));
            start(Completion<Result>(std::move(target)));
        },
        asio::use_awaitable);
}

}  // namespace async
