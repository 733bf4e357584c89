#include "cli/ProviderThread.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace cli {
namespace {

// One thread and its queue. Handlers of the share sheet arrive on a thread that the caller does
// not own; one thread is enough, because the extension never runs two loads at once.
class ProviderThread {
  public:
    ProviderThread() : thread_([this] { run(); }) {}

    // Runs what is still queued, then joins, so that no handler is lost at exit.
    ~ProviderThread() {
        {
            std::lock_guard guard(lock_);
            stopping_ = true;
        }
        wake_.notify_one();
        thread_.join();
    }

    ProviderThread(const ProviderThread&) = delete;
    ProviderThread& operator=(const ProviderThread&) = delete;

    // Notifies under the lock: the work may end the share, and with it the process, whose exit
    // destroys this object; a poster still inside notify_one after unlocking would then signal a
    // destroyed condition variable.
    void post(std::function<void()> work) {
        std::lock_guard guard(lock_);
        queue_.push_back(std::move(work));
        wake_.notify_one();
    }

    bool isCurrent() const { return std::this_thread::get_id() == thread_.get_id(); }

  private:
    void run() {
        for (;;) {
            std::function<void()> work;
            {
                std::unique_lock guard(lock_);
                wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
                if (queue_.empty()) {
                    return;
                }
                work = std::move(queue_.front());
                queue_.pop_front();
            }
            work();
        }
    }

    std::mutex lock_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;
    bool stopping_ = false;
    std::thread thread_;  // last, so that it starts once the members above exist
};

ProviderThread& providerThread() {
    static ProviderThread instance;
    return instance;
}

}  // namespace

void startProviderThread() {
    providerThread();
}

void runOnProviderThread(std::function<void()> work) {
    providerThread().post(std::move(work));
}

bool isProviderThread() {
    return providerThread().isCurrent();
}

}  // namespace cli
