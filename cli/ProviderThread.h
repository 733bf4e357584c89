#pragma once
// The thread on which the stand-in item providers call their completion handlers.

#include <functional>

namespace cli {

// Queues `work` to run on the process-wide provider thread, after everything queued before it.
// The thread starts on first use and is joined at exit once its queue is empty. Safe to call from
// any thread, the provider thread included.
void runOnProviderThread(std::function<void()> work);

// Starts the provider thread unless it runs already; throws std::system_error when it cannot.
void startProviderThread();

// True on the provider thread.
bool isProviderThread();

}  // namespace cli
