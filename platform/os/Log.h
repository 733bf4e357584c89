#pragma once
// The log channel, in the role of the unified system log: a subsystem, a category, two levels, and
// printf-like formats with the privacy annotations of the system log.
//
// Formats: "%{public}s" a string shown in clear, "%{bool}d" a truth value rendered "true" or
// "false", "%ld" a signed count, "%%" a percent sign. An argument of the wrong kind, or a missing
// one, renders as "<invalid>": a log line never fails.

#include <concepts>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace os {

enum class LogLevel { info, error };

// One value for one placeholder of a format.
using LogArgument = std::variant<std::string_view, long, bool>;

struct LogRecord {
    std::string_view subsystem;
    std::string_view category;
    LogLevel level;
    std::string_view message;  // already rendered
    // The values that the format's placeholders were given, for a sink that reads a record by
    // what it says rather than by its wording.
    std::span<const LogArgument> arguments;
};

// Where log records go. Implementations must accept calls from any thread at once.
class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual bool isEnabled(LogLevel level) const = 0;
    virtual void write(const LogRecord& record) = 0;
};

// The systemd journal, with the fields SUBSYSTEM and CATEGORY beside MESSAGE and PRIORITY. The
// journal's client library (libsystemd) is loaded on the first call; where it cannot be loaded,
// this is `stderrSink()`.
std::shared_ptr<LogSink> journalSink();
// True when the journal's client library could be loaded; loads it on the first call.
bool journalClientLoads();
// Standard error, one line per record: "info: MESSAGE" or "error: MESSAGE", with the C0 controls
// and DEL of MESSAGE escaped ("\n", "\r", "\t", "\x1b" ...), so that no message writes a line of
// its own or drives a terminal. A line that cannot be written is dropped; the journal keeps the
// exact text.
std::shared_ptr<LogSink> stderrSink();
// True where the journal's socket exists and its client library loads, so that a journal sink
// reaches it. Loads the client only where the socket exists.
bool journalIsRunning();
// `message` with every C0 control and DEL escaped as the stderr sink writes it.
std::string escapedControls(std::string_view message);
// A sink that is disabled for every level.
std::shared_ptr<LogSink> offSink();
// The journal where its socket exists and its client loads, standard error otherwise.
std::shared_ptr<LogSink> defaultSink();

// Keeps every record in memory, for tests.
class MemorySink final : public LogSink {
  public:
    struct Entry {
        std::string subsystem;
        std::string category;
        LogLevel level;
        std::string message;
    };
    explicit MemorySink(bool infoEnabled = true) : infoEnabled_(infoEnabled) {}
    bool isEnabled(LogLevel level) const override;
    void write(const LogRecord& record) override;
    std::vector<Entry> entries() const;
    std::vector<std::string> messages() const;

  private:
    bool infoEnabled_;
    mutable std::mutex lock_;
    std::vector<Entry> entries_;
};

// The process-wide sink that every Logger writes to; `defaultSink()` until one is set. Set it
// before logging starts; it may be replaced at any time from any thread.
void setSink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> sink();

// Renders a format with its arguments as the system log shows it.
std::string render(std::string_view format, const std::vector<LogArgument>& arguments);

// A log channel: cheap to copy, safe to use from any thread.
class Logger {
  public:
    Logger(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled(LogLevel level) const;

    template <class... Arguments>
    void info(std::string_view format, const Arguments&... arguments) const {
        log(LogLevel::info, format, {toArgument(arguments)...});
    }
    template <class... Arguments>
    void error(std::string_view format, const Arguments&... arguments) const {
        log(LogLevel::error, format, {toArgument(arguments)...});
    }

    void log(LogLevel level, std::string_view format,
             const std::vector<LogArgument>& arguments) const;

  private:
    static LogArgument toArgument(bool value) { return value; }
    static LogArgument toArgument(std::string_view value) { return value; }
    static LogArgument toArgument(const std::string& value) { return std::string_view(value); }
    static LogArgument toArgument(const char* value) { return std::string_view(value); }
    template <std::integral Integer>
    static LogArgument toArgument(Integer value) {
        return static_cast<long>(value);
    }

    std::string subsystem_;
    std::string category_;
};

}  // namespace os
