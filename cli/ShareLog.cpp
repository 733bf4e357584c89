#include "cli/ShareLog.h"

#include <string_view>

namespace cli {
namespace {

// The start of the mailbox writer's error line; the reason follows it.
constexpr std::string_view kNotPosted = "Shared items not posted: ";

}  // namespace

const os::Logger& frontEndLogger() {
    static const os::Logger channel{"com.ketterly.vantorix.JotFlareShare", "front-end"};
    return channel;
}

bool ShareLog::isEnabled(os::LogLevel level) const {
    return chosen_->isEnabled(level) || (terminal_ && terminal_->isEnabled(level));
}

void ShareLog::write(const os::LogRecord& record) {
    if (chosen_->isEnabled(record.level)) {
        chosen_->write(record);
    }
    if (terminal_ && terminal_->isEnabled(record.level)) {
        terminal_->write(record);
    }
    if (record.level == os::LogLevel::error && record.message.starts_with(kNotPosted)) {
        std::lock_guard guard(lock_);
        notPosted_ = std::string(record.message.substr(kNotPosted.size()));
    }
}

std::optional<std::string> ShareLog::notPostedReason() const {
    std::lock_guard guard(lock_);
    return notPosted_;
}

}  // namespace cli
