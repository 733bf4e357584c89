/*
 * Passes each record to the sinks that take its level, and picks the failure reason out of the
 * extension's error records as they go by.
 */
#include "cli/ShareLog.h"

#include <share/ShareViewController.h>

#include <string_view>
#include <variant>

namespace cli {

const os::Logger& frontEndLogger() {
    static const os::Logger channel{ShareViewController::logger().subsystem(), "front-end"};
    return channel;
}

bool ShareLog::isEnabled(os::LogLevel level) const {
    return chosen_->isEnabled(level) || (terminal_ && terminal_->isEnabled(level));
}

void ShareLog::write(const os::LogRecord& record) {
    // Asked again per sink, since isEnabled holds when either one takes the level.
    if (chosen_->isEnabled(record.level)) {
        chosen_->write(record);
    }
    if (terminal_ && terminal_->isEnabled(record.level)) {
        terminal_->write(record);
    }
    const os::Logger& extension = ShareViewController::logger();
    // The category matters: frontEndLogger shares the subsystem, and its "Wake-up not started"
    // error also carries a string, which would pass for the reason.
    if (record.level == os::LogLevel::error && record.subsystem == extension.subsystem() &&
        record.category == extension.category() && !record.arguments.empty()) {
        if (const auto* reason = std::get_if<std::string_view>(&record.arguments.front())) {
            std::lock_guard guard(lock_);
            // Copied, because the view does not own its text; a later error replaces an earlier
            // one.
            notPosted_ = std::string(*reason);
        }
    }
}

std::optional<std::string> ShareLog::notPostedReason() const {
    std::lock_guard guard(lock_);
    return notPosted_;
}

}  // namespace cli
