#pragma once
// The desktop notification that ends a share started with `--notify`: what became of the share,
// where no terminal shows the closing line. It says what was sent only in counts, never the
// shared content, names or addresses, as the log does.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace cli {

struct Notice {
    std::string summary;
    std::string body;
};

// "Sent to Vantorix", with what the posted share folder `folder` holds in counts: "2 files,
// 1 link". A share file that cannot be read counts nothing of its own.
Notice sentNotice(const std::filesystem::path& folder);

// "Not sent to Vantorix", with `reason`: the closing line's words after "nothing was posted: ",
// which never name what was shared.
Notice notSentNotice(std::string_view reason);

// Shows `notice` through the session bus's org.freedesktop.Notifications service (the `Notify`
// method), with sd-bus from libsystemd, which is loaded on the first call, as the journal's client
// is. Answers nothing once the service took it, else why it was not shown (no libsystemd, no
// session bus, no service, or its error), in a few words. Waits a few seconds at most for the
// service. Runs on the caller's thread; never throws.
std::optional<std::string> showNotification(const Notice& notice);

// Shows `notice` and, when it cannot be shown, logs why on the front end's channel, so that the
// journal tells why a desktop saw nothing. Nothing else changes either way.
void notify(const Notice& notice);

}  // namespace cli
