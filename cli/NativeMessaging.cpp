/*
 * Takes one browser request from arguments to reply. runNativeMessagingHost parses the host's own
 * options, sets the log sink, checks the caller, reads and parses the message, and hands the items
 * to runShare. Refusals and faults become error replies through refused and replied, which build
 * the JSON with reply, frame it with framed and write it in one call. takeStandardOutputForReplies
 * yields the descriptor for that reply; its -1 is accepted and ends in kExitReplyNotWritten.
 */
#include "cli/NativeMessaging.h"

#include "cli/CommandLine.h"
#include "cli/Descriptors.h"
#include "cli/LogSinks.h"
#include "cli/Manifest.h"
#include "cli/ShareLog.h"
#include "cli/ShareRun.h"
#include "cli/Text.h"
#include "cli/UsageError.h"

#include <AppKit/NSWorkspace.h>
#include <Foundation/FileDescriptor.h>
#include <os/Log.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <optional>

namespace cli {
namespace {

constexpr std::string_view kProgram = "jotflare-share-host";

// Reads up to `size` bytes into `into`, again after a short read: the count read before the input
// ended. Throws Refusal when a read fails.
std::size_t readUpTo(int descriptor, char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        // A pipe may hand over fewer bytes than asked for: a 4-byte header that arrives as 1 and
        // then 3 bytes takes two rounds. A `size` of 0 reads nothing and returns 0.
        const ssize_t count = readSome(descriptor, into + done, size - done);
        if (count < 0) {
            throw Refusal(std::string("the message cannot be read: ") + std::strerror(errno));
        }
        if (count == 0) {
            break;
        }
        done += static_cast<std::size_t>(count);
    }
    return done;
}

// A completed request's reply says whether it posted a share: a page with nothing to share, or a
// mailbox that could not be written, completes the request too, and the extension must not show
// such a share as posted.
std::string reply(const std::optional<std::string>& refusal, bool posted = false) {
    if (!refusal) {
        return framed(posted ? R"({"ok":true,"posted":true})" : R"({"ok":true,"posted":false})");
    }
    const nlohmann::ordered_json answer = {{"ok", false}, {"error", *refusal}};
    // With `replace`, invalid UTF-8 in the reason becomes U+FFFD; the default handler would throw,
    // and no reply would be written.
    return framed(answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// What the host's own options set; the rest of the arguments are the browser's.
struct HostLine {
    LogChoice log = LogChoice::standard;
    std::string opener = std::string(NSWorkspace::kDefaultOpener);
    std::span<const std::string> browser;
};

// Reads the options before the browser's arguments; those begin at "--" or at the first argument
// that is not an option. Throws UsageError.
HostLine parseHostLine(std::span<const std::string> arguments) {
    HostLine line;
    std::size_t i = 0;
    for (; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (argument == "--") {
            ++i;
            break;
        }
        if (!argument.starts_with("-")) {
            break;
        }
        // `--log=off` has its `=` at 5, which gives the name `--log`; without an `=`, `equals` is
        // npos and the whole argument is the name.
        const auto equals = argument.find('=');
        const std::string name = argument.substr(0, equals);
        if (name != "--log" && name != "--opener") {
            throw UsageError(shown(name) + ": unknown option");
        }
        std::string value = optionValue(arguments, i, equals, name);
        if (name == "--log") {
            line.log = parseLogChoice(value);
        } else {
            line.opener = std::move(value);
        }
    }
    line.browser = arguments.subspan(i);
    return line;
}

// The reply's status: `status` when the reply was written.
int replied(int replies, const std::optional<std::string>& refusal, int status,
            bool posted = false) {
    // A negative `replies` takes the same path as a failed write, so `status` is returned only for
    // a reply that went out.
    const int error = replies < 0 ? EBADF : foundation::writeAll(replies, reply(refusal, posted));
    if (error == 0) {
        return status;
    }
    foundation::writeAll(STDERR_FILENO, std::string(kProgram) + ": cannot write the reply: " +
                                            std::strerror(error) + '\n');
    return kExitReplyNotWritten;
}

// Refuses a request: logs why, never what it held, and replies.
int refused(int replies, const std::string& reason, int status = kExitCompleted) {
    frontEndLogger().error("Browser share refused: %{public}s", reason);
    return replied(replies, reason, status);
}

// open takes the lowest free number, so when `descriptor` is closed it may return that very
// number. Then only the close-on-exec flag has to go; otherwise dup2 makes the copy, which does
// not carry that flag. Either way a started program inherits /dev/null there. When open fails,
// `descriptor` stays as it was.
void pointAtNull(int descriptor) {
    const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
    if (null == descriptor) {
        ::fcntl(descriptor, F_SETFD, 0);
    } else if (null >= 0) {
        ::dup2(null, descriptor);
        ::close(null);
    }
}

}  // namespace

std::string readMessage(int descriptor) {
    char header[sizeof(std::uint32_t)];
    if (readUpTo(descriptor, header, sizeof header) < sizeof header) {
        throw Refusal("the message ended early");
    }
    std::uint32_t length = 0;
    std::memcpy(&length, header, sizeof length);
    // Checked before the buffer is sized, so that an excessive length costs no memory: 67108864
    // passes, 67108865 is refused.
    if (length > kLongestMessage) {
        throw Refusal("the message is longer than 64 MiB");
    }
    std::string message;
    try {
        message.resize(length);
    } catch (const std::bad_alloc&) {
        throw Refusal("the message does not fit in memory");
    }
    if (readUpTo(descriptor, message.data(), length) < length) {
        throw Refusal("the message ended early");
    }
    return message;
}

bool isExtensionCaller(std::span<const std::string> browserArguments) {
    if (browserArguments.empty()) {
        return false;
    }
    if (browserArguments[0] == kExtensionOrigin) {
        return true;
    }
    // A path alone does not pass: the id must follow it as the second argument, and it is compared
    // whole.
    return browserArguments.size() >= 2 && browserArguments[0].starts_with("/") &&
           browserArguments[1] == kExtensionId;
}

NSExtensionContext::Items requestItems(std::string_view message) {
    try {
        return readManifest(message, Addresses::fromABrowser, LocalFiles::refused);
    } catch (const NamesALocalFile& error) {
        throw Refusal(error.what());
    } catch (const UsageError& error) {
        throw Refusal(std::string("the request is not a share: ") + error.what());
    } catch (const nlohmann::json::exception& error) {
        throw Refusal(std::string("the request is not a share: manifest: ") + error.what());
    } catch (const std::bad_alloc&) {
        throw Refusal("the request does not fit in memory");
    }
}

std::string framed(std::string_view message) {
    // `{"ok":true,"posted":true}` is 25 bytes, so its frame is 29: four for the number 25, then
    // the text.
    const auto length = static_cast<std::uint32_t>(message.size());
    std::string frame(sizeof length, '\0');
    std::memcpy(frame.data(), &length, sizeof length);
    frame += message;
    return frame;
}

int runNativeMessagingHost(std::span<const std::string> arguments, int input, int replies) {
    HostLine line;
    try {
        line = parseHostLine(arguments);
    } catch (const UsageError& error) {
        foundation::writeAll(STDERR_FILENO, std::string(kProgram) + ": " + error.what() + '\n');
        return replied(replies, error.what(), kExitUsage);
    }
    // Has to come before the first call of refused, which logs; the option errors above go to
    // standard error instead.
    os::setSink(logSinkFor(line.log));

    // An unknown caller's message is not even read.
    if (!isExtensionCaller(line.browser)) {
        return refused(replies, "the caller is not the Vantorix extension");
    }
    NSExtensionContext::Items items;
    try {
        items = requestItems(readMessage(input));
    } catch (const Refusal& refusal) {
        return refused(replies, refusal.what());
    }
    pointAtNull(input);

    try {
        // A run that returns with `completed` unset falls through to the last reply, as does one
        // that throws anything but StartFailure, so the browser is answered on these paths too.
        if (const ShareRun run = runShare(kProgram, line.log, line.opener, std::move(items));
            run.completed) {
            return replied(replies, std::nullopt, kExitCompleted, run.posted);
        }
    } catch (const StartFailure& error) {
        foundation::writeAll(STDERR_FILENO, std::string(kProgram) + ": " + error.what() + '\n');
        return replied(replies, error.what(), kExitInternalFault);
    } catch (const std::exception& error) {
        foundation::writeAll(STDERR_FILENO,
                             std::string(kProgram) + ": internal fault: " + error.what() + '\n');
    } catch (...) {
    }
    return replied(replies, "the share ended without completing its request", kExitInternalFault);
}

int takeStandardOutputForReplies() {
    // Copied before dup2 replaces standard output, or the way to the browser would be lost. The
    // minimum of 3 keeps the copy off the standard numbers even when one of them is closed.
    const int replies = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::fcntl(STDERR_FILENO, F_GETFD) >= 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
        pointAtNull(STDOUT_FILENO);
    }
    return replies;
}

}  // namespace cli
