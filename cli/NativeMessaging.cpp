#include "cli/NativeMessaging.h"

#include "cli/CommandLine.h"
#include "cli/JotflareShare.h"
#include "cli/Manifest.h"
#include "cli/ShareLog.h"
#include "cli/StandInItemProvider.h"
#include "cli/Text.h"
#include "cli/UsageError.h"

#include <Foundation/FileDescriptor.h>
#include <Foundation/NSExtensionItem.h>
#include <UniformTypeIdentifiers/UTType.h>
#include <os/Log.h>
#include <share/ShareItems.h>
#include <share/ShareViewController.h>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace cli {
namespace {

constexpr std::string_view kProgram = "jotflare-share-host";
constexpr std::string_view kNamesAFile = "a browser share cannot name a local file";

// Reads up to `size` bytes into `into`, again after a short read or an interruption: the count
// read before the input ended. Throws Refusal when a read fails.
std::size_t readUpTo(int descriptor, char* into, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const ssize_t count = ::read(descriptor, into + done, size - done);
        if (count < 0 && errno == EINTR) {
            continue;
        }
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

// Finds, without building the JSON, the two members of a manifest that name a local file: a
// provider's "fileRepresentations" and a "fileURL" value. The manifest reader looks such a file
// up, so a request must be refused before it gets there. Text that is not JSON is left to the
// reader, which names its fault.
class FileMemberScan final : public nlohmann::json_sax<nlohmann::json> {
  public:
    bool found() const { return found_; }

    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t&) override { return true; }
    bool string(string_t&) override { return true; }
    bool binary(binary_t&) override { return true; }
    bool start_object(std::size_t) override { return open(false); }
    bool end_object() override { return close(); }
    bool start_array(std::size_t) override { return open(true); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override {
        // items[i].attachments[j] is a provider, and items[i].attachments[j].items.ID a value.
        static const std::vector<std::string> provider = {"", "items", "[]", "attachments", "[]"};
        if (depth_ == provider.size() && key == "fileRepresentations" && path_ == provider) {
            found_ = true;
        } else if (depth_ == provider.size() + 2 && key == "fileURL" &&
                   std::equal(provider.begin(), provider.end(), path_.begin()) &&
                   path_[provider.size()] == "items") {
            found_ = true;
        }
        key_ = key;
        return !found_;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::json::exception&) override {
        return false;
    }

  private:
    // Only the levels that the two members lie at are named; deeper ones are counted.
    static constexpr std::size_t kNamedLevels = 7;

    bool open(bool array) {
        // The manifest reader refuses what lies deeper, so the scan need not read on.
        if (depth_ == kDeepestNesting) {
            return false;
        }
        if (depth_ < kNamedLevels) {
            path_.push_back(depth_ == 0 ? "" : arrays_.back() ? "[]" : key_);
            arrays_.push_back(array);
        }
        ++depth_;
        return true;
    }
    bool close() {
        --depth_;
        if (depth_ < kNamedLevels) {
            path_.pop_back();
            arrays_.pop_back();
        }
        return true;
    }

    std::size_t depth_ = 0;
    std::vector<std::string> path_;
    std::vector<bool> arrays_;
    std::string key_;
    bool found_ = false;
};

// True when the provider would have the share read a file: a file provider (one that the item
// reader takes for neither a page, a link nor a text), any provider of a file URL type, or an item
// that is a file URL (a text loader reads the file behind one).
bool namesAFile(const NSItemProvider& provider) {
    const auto offers = [&provider](const UTType& type) {
        return provider.hasItemConformingToTypeIdentifier(type.identifier());
    };
    if (offers(UTType::fileURL()) ||
        (ShareItems::isFile(provider) && !offers(UTType::propertyList()) &&
         !offers(UTType::url()) && !offers(UTType::plainText()))) {
        return true;
    }
    const auto* standIn = dynamic_cast<const StandInItemProvider*>(&provider);
    if (standIn == nullptr) {
        return true;
    }
    if (!standIn->fileRepresentations().empty()) {
        return true;
    }
    for (const auto& [type, item] : standIn->items()) {
        const auto* value = std::get_if<NSSecureCoding>(&item);
        const auto* url = value ? std::get_if<URL>(value) : nullptr;
        if (url && url->isFileURL()) {
            return true;
        }
    }
    return false;
}

// A completed request's reply says whether it posted a share: a page with nothing to share, or a
// mailbox that could not be written, completes the request too, and the extension must not show
// such a share as posted.
std::string reply(const std::optional<std::string>& refusal, bool posted = false) {
    if (!refusal) {
        return framed(posted ? R"({"ok":true,"posted":true})" : R"({"ok":true,"posted":false})");
    }
    const nlohmann::ordered_json answer = {{"ok", false}, {"error", *refusal}};
    return framed(answer.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
}

// What the host's own options set; the rest of the arguments are the browser's.
struct HostLine {
    LogChoice log = LogChoice::standard;
    std::string opener = "xdg-open";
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
    return browserArguments.size() >= 2 && browserArguments[0].starts_with("/") &&
           browserArguments[1] == kExtensionId;
}

NSExtensionContext::Items requestItems(std::string_view message) {
    FileMemberScan scan;
    nlohmann::json::sax_parse(message.begin(), message.end(), &scan);
    if (scan.found()) {
        throw Refusal(std::string(kNamesAFile));
    }
    NSExtensionContext::Items items;
    try {
        items = readManifest(message, Addresses::fromABrowser);
    } catch (const UsageError& error) {
        throw Refusal(std::string("the request is not a share: ") + error.what());
    } catch (const nlohmann::json::exception& error) {
        throw Refusal(std::string("the request is not a share: manifest: ") + error.what());
    } catch (const std::bad_alloc&) {
        throw Refusal("the request does not fit in memory");
    }
    for (const auto& object : items) {
        const auto* item = dynamic_cast<const NSExtensionItem*>(object.get());
        if (item == nullptr || !item->attachments()) {
            continue;
        }
        for (const auto& provider : *item->attachments()) {
            if (namesAFile(*provider)) {
                throw Refusal(std::string(kNamesAFile));
            }
        }
    }
    return items;
}

std::string framed(std::string_view message) {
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
    const int replies = ::fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, 3);
    if (::fcntl(STDERR_FILENO, F_GETFD) >= 0) {
        ::dup2(STDERR_FILENO, STDOUT_FILENO);
    } else {
        pointAtNull(STDOUT_FILENO);
    }
    return replies;
}

}  // namespace cli
