#pragma once
// The log sink of one run of the front end: the sink that the user chose, and beside it standard
// error when that is a terminal the chosen sink does not write to, so that a person at a terminal
// sees the share's lines also when they go to the journal. It keeps the reason that the extension
// gave for a post that failed, for the run's closing line.

#include <os/Log.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace cli {

// The channel of the front ends' own lines (a refused browser share, a wake-up that could not
// start): the extension's subsystem, in a category of their own, so that the extension's channel
// holds its own messages alone.
const os::Logger& frontEndLogger();

class ShareLog final : public os::LogSink {
  public:
    // `terminal`: where the lines are shown besides, or null.
    ShareLog(std::shared_ptr<os::LogSink> chosen, std::shared_ptr<os::LogSink> terminal)
        : chosen_(std::move(chosen)), terminal_(std::move(terminal)) {}

    bool isEnabled(os::LogLevel level) const override;
    void write(const os::LogRecord& record) override;

    // The reason that the extension's last error line gave (the one value of the mailbox
    // writer's line of a share not posted); nothing when it logged no error. Whether the share was
    // posted is the file manager's to tell, which sees the final rename.
    std::optional<std::string> notPostedReason() const;

  private:
    std::shared_ptr<os::LogSink> chosen_;
    std::shared_ptr<os::LogSink> terminal_;
    mutable std::mutex lock_;
    std::optional<std::string> notPosted_;
};

}  // namespace cli
