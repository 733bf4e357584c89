#include "os/Log.h"

#include <Foundation/FileDescriptor.h>
#include <Foundation/HexDigits.h>

#include <dlfcn.h>
#include <syslog.h>
#include <systemd/sd-journal.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace os {
namespace {

constexpr std::string_view kInvalid = "<invalid>";

// The journal's client library, loaded on first use rather than linked: a run that logs elsewhere
// (or not at all) never maps it and the half-dozen libraries it brings.
constexpr const char* kJournalLibrary = "libsystemd.so.0";

using JournalSend = decltype(&sd_journal_send);

// `sd_journal_send` of the journal's client, or null when the library or the function is missing.
// Loaded once; the library stays loaded until the process ends.
JournalSend journalSend() {
    static const JournalSend send = [] {
        void* library = dlopen(kJournalLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return JournalSend{nullptr};
        }
        auto* found = reinterpret_cast<JournalSend>(dlsym(library, "sd_journal_send"));
        if (found == nullptr) {
            dlclose(library);
        }
        return found;
    }();
    return send;
}

class JournalSink final : public LogSink {
  public:
    explicit JournalSink(JournalSend send) : send_(send) {}
    bool isEnabled(LogLevel) const override { return true; }
    void write(const LogRecord& record) override {
        const int priority = record.level == LogLevel::error ? LOG_ERR : LOG_INFO;
        send_("MESSAGE=%.*s", static_cast<int>(record.message.size()), record.message.data(),
              "PRIORITY=%d", priority, "SUBSYSTEM=%.*s", static_cast<int>(record.subsystem.size()),
              record.subsystem.data(), "CATEGORY=%.*s", static_cast<int>(record.category.size()),
              record.category.data(), "SYSLOG_IDENTIFIER=%s", program_invocation_short_name,
              nullptr);
    }

  private:
    JournalSend send_;
};

class StderrSink final : public LogSink {
  public:
    bool isEnabled(LogLevel) const override { return true; }
    void write(const LogRecord& record) override {
        std::string line = record.level == LogLevel::error ? "error: " : "info: ";
        line.append(escapedControls(record.message));
        line.push_back('\n');
        // Straight to the descriptor, not through stdio: a line that cannot be written (a reader
        // that has gone, a full disk) is dropped, and the share goes on. SIGPIPE is the program's
        // to ignore. The lock keeps lines whole when a short write needs a second one.
        static std::mutex lock;
        std::lock_guard guard(lock);
        foundation::writeAll(STDERR_FILENO, line);
    }
};

class OffSink final : public LogSink {
  public:
    bool isEnabled(LogLevel) const override { return false; }
    void write(const LogRecord&) override {}
};

std::mutex& sinkLock() {
    static std::mutex lock;
    return lock;
}

std::shared_ptr<LogSink>& currentSink() {
    static std::shared_ptr<LogSink> current;
    return current;
}

}  // namespace

// "\n", "\r" and "\t" keep their usual escapes, the other controls are "\xHH".
std::string escapedControls(std::string_view message) {
    std::string out;
    out.reserve(message.size());
    for (const char c : message) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7f) {
            out.push_back(c);
        } else if (c == '\n') {
            out.append("\\n");
        } else if (c == '\r') {
            out.append("\\r");
        } else if (c == '\t') {
            out.append("\\t");
        } else {
            out.append("\\x");
            foundation::appendHexByte(out, byte, foundation::HexLetters::lower);
        }
    }
    return out;
}

bool journalClientLoads() {
    return journalSend() != nullptr;
}

std::shared_ptr<LogSink> journalSink() {
    if (const auto send = journalSend()) {
        return std::make_shared<JournalSink>(send);
    }
    return stderrSink();
}
std::shared_ptr<LogSink> stderrSink() {
    return std::make_shared<StderrSink>();
}
std::shared_ptr<LogSink> offSink() {
    return std::make_shared<OffSink>();
}

bool journalIsRunning() {
    // sd_journal_send reports success even where no journald listens, so look for its socket;
    // only then is the client worth loading.
    return access("/run/systemd/journal/socket", W_OK) == 0 && journalClientLoads();
}

std::shared_ptr<LogSink> defaultSink() {
    return journalIsRunning() ? journalSink() : stderrSink();
}

bool MemorySink::isEnabled(LogLevel level) const {
    return level == LogLevel::error || infoEnabled_;
}

void MemorySink::write(const LogRecord& record) {
    std::lock_guard guard(lock_);
    entries_.push_back({std::string(record.subsystem), std::string(record.category), record.level,
                        std::string(record.message)});
}

std::vector<MemorySink::Entry> MemorySink::entries() const {
    std::lock_guard guard(lock_);
    return entries_;
}

std::vector<std::string> MemorySink::messages() const {
    std::vector<std::string> result;
    for (const auto& entry : entries()) {
        result.push_back(entry.message);
    }
    return result;
}

void setSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard guard(sinkLock());
    currentSink() = std::move(sink);
}

std::shared_ptr<LogSink> sink() {
    std::lock_guard guard(sinkLock());
    auto& current = currentSink();
    if (!current) {
        current = defaultSink();
    }
    return current;
}

std::string render(std::string_view format, const std::vector<LogArgument>& arguments) {
    std::string out;
    out.reserve(format.size());
    std::size_t next = 0;
    auto take = [&]() -> const LogArgument* {
        return next < arguments.size() ? &arguments[next++] : nullptr;
    };
    for (std::size_t i = 0; i < format.size(); ++i) {
        const char c = format[i];
        if (c != '%') {
            out.push_back(c);
            continue;
        }
        const std::string_view rest = format.substr(i + 1);
        if (rest.starts_with("%")) {
            out.push_back('%');
            i += 1;
        } else if (rest.starts_with("{public}s")) {
            const auto* argument = take();
            const auto* text = argument ? std::get_if<std::string_view>(argument) : nullptr;
            out.append(text ? *text : kInvalid);
            i += 9;
        } else if (rest.starts_with("{bool}d")) {
            const auto* argument = take();
            const auto* flag = argument ? std::get_if<bool>(argument) : nullptr;
            out.append(flag ? (*flag ? "true" : "false") : kInvalid);
            i += 7;
        } else if (rest.starts_with("ld")) {
            const auto* argument = take();
            const auto* count = argument ? std::get_if<long>(argument) : nullptr;
            out.append(count ? std::to_string(*count) : std::string(kInvalid));
            i += 2;
        } else {
            // An unknown conversion is shown as written rather than guessed at.
            out.push_back('%');
        }
    }
    return out;
}

bool Logger::isEnabled(LogLevel level) const {
    return sink()->isEnabled(level);
}

void Logger::log(LogLevel level, std::string_view format,
                 const std::vector<LogArgument>& arguments) const {
    const auto target = sink();
    if (!target->isEnabled(level)) {
        return;
    }
    const std::string message = render(format, arguments);
    target->write({subsystem_, category_, level, message, arguments});
}

}  // namespace os
