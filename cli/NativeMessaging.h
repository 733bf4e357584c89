#pragma once
// The native-messaging host jotflare-share-host: a browser extension's share, one request per run.
// The browser starts the program with the caller's identity as arguments and writes one message on
// its standard input: a 32-bit length in native byte order, then that many bytes of UTF-8 JSON,
// the jotflare-share manifest. The program shares it as jotflare-share does and writes one reply
// in the same framing: {"ok":true,"posted":BOOL} once the share request was completed (posted:
// whether a share folder of the request's reached the mailbox), or {"ok":false,"error":REASON}
// for a request it refuses, with nothing posted and no wake-up.

#include <Foundation/NSExtensionContext.h>

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

namespace cli {

// The longest message that a browser sends to a host.
inline constexpr std::uint32_t kLongestMessage = 64 * 1024 * 1024;

// Who may call: the extension's origin, which Chromium passes as the first argument, and its id,
// which Firefox passes after the path of the host manifest.
inline constexpr std::string_view kExtensionOrigin =
    "chrome-extension://pdljnfoajljfpehlcaiojeeeopjagohp/";
inline constexpr std::string_view kExtensionId = "jotflare@vantorix.ketterly.com";

// A request that the host refuses. Its message is the reply's REASON: a short sentence that names
// the fault, never the request's content.
class Refusal : public std::runtime_error {
  public:
    explicit Refusal(const std::string& reason) : std::runtime_error(reason) {}
};

// Reads one message from `descriptor`, exactly as far as its end: never a byte of what follows,
// and never the body of a length past kLongestMessage. Throws Refusal for such a length, for an
// end of input before the whole message, and for a read that fails.
std::string readMessage(int descriptor);

// True when the browser's arguments name the extension: its origin first (Chromium, which may add
// more after it), or the absolute path of a host manifest and then its id (Firefox).
bool isExtensionCaller(std::span<const std::string> browserArguments);

// The extension items of a request, read by the manifest reader. Throws Refusal for a request that
// is not a share, and for one that names a local file in any way that would make the share read
// it (a file URL, a file representation, a file provider): a page must never make the host read a
// file of the machine, nor learn whether one exists.
NSExtensionContext::Items requestItems(std::string_view message);

// `message` framed for the browser: its length in native byte order, then its bytes.
std::string framed(std::string_view message);

// Exit statuses of the host beside those of cli/ShareRun.h: kExitCompleted (a reply was written),
// kExitUsage (a bad option, refused with a reply) and kExitInternalFault (the share ended without
// completing its request, answered with a reply).
inline constexpr int kExitReplyNotWritten = 74;

// Runs the host with the arguments after its name: `[--log journal|stderr|off] [--opener PROGRAM]
// [--] ARG ...`, ARG ... being the browser's. Reads the request from `input` and writes the reply
// to `replies` in one write; a refusal is also logged, by its reason. Once the request is read,
// `input` is pointed at /dev/null, so that the wake-up's programs hold no end of the browser's
// pipe. Never throws. Must be called on the thread that is to be the main thread, once per
// process, before any other thread exists.
int runNativeMessagingHost(std::span<const std::string> arguments, int input, int replies);

// Takes standard output for the replies: answers a descriptor of its own (closed on exec) that
// writes where standard output did, or -1 when it was closed, and points standard output at
// standard error (or /dev/null), so that nothing else written there, by this process or a program
// it starts, can reach the browser between the frames.
int takeStandardOutputForReplies();

}  // namespace cli
