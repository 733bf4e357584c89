#include "cli/Notification.h"

#include "cli/ShareLog.h"

#include <dlfcn.h>
#include <systemd/sd-bus.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace cli {
namespace {

// The bus client comes from the library that the journal's client comes from, loaded on first
// use rather than linked, so that a share without `--notify` never maps it.
constexpr const char* kBusLibrary = "libsystemd.so.0";
// How long the service may take to answer; past it the share has long landed, and the run ends.
constexpr std::uint64_t kServiceTimeoutMicroseconds = 5'000'000;

struct Bus {
    decltype(&sd_bus_open_user) openUser = nullptr;
    decltype(&sd_bus_set_method_call_timeout) setMethodCallTimeout = nullptr;
    decltype(&sd_bus_call_method) callMethod = nullptr;
    decltype(&sd_bus_message_unref) messageUnref = nullptr;
    decltype(&sd_bus_error_free) errorFree = nullptr;
    decltype(&sd_bus_flush_close_unref) flushCloseUnref = nullptr;
};

// The functions of sd-bus, or nothing when the library or one of them is missing. Loaded once;
// the library stays loaded until the process ends.
const Bus* bus() {
    static const std::optional<Bus> functions = []() -> std::optional<Bus> {
        void* library = dlopen(kBusLibrary, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) {
            return std::nullopt;
        }
        Bus found;
        const auto load = [library](auto& function, const char* name) {
            function =
                reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        if (!load(found.openUser, "sd_bus_open_user") ||
            !load(found.setMethodCallTimeout, "sd_bus_set_method_call_timeout") ||
            !load(found.callMethod, "sd_bus_call_method") ||
            !load(found.messageUnref, "sd_bus_message_unref") ||
            !load(found.errorFree, "sd_bus_error_free") ||
            !load(found.flushCloseUnref, "sd_bus_flush_close_unref")) {
            dlclose(library);
            return std::nullopt;
        }
        return found;
    }();
    return functions ? &*functions : nullptr;
}

// "1 link", "2 links".
std::string counted(std::size_t count, std::string_view one, std::string_view many) {
    return std::to_string(count) + ' ' + std::string(count == 1 ? one : many);
}

std::size_t entriesIn(const std::filesystem::path& folder) {
    std::error_code error;
    std::size_t count = 0;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end;
         it.increment(error)) {
        ++count;
    }
    return count;
}

}  // namespace

Notice sentNotice(const std::filesystem::path& folder) {
    std::size_t links = 0;
    std::size_t folders = 0;
    bool text = false;
    std::ifstream file(folder / "share.json");
    const auto record = nlohmann::json::parse(file, nullptr, false);
    if (record.is_object()) {
        if (const auto found = record.find("links"); found != record.end() && found->is_array()) {
            links = found->size();
        }
        if (const auto found = record.find("folders");
            found != record.end() && found->is_number_unsigned()) {
            folders = found->get<std::size_t>();
        }
        if (const auto found = record.find("text"); found != record.end() && found->is_string()) {
            text = !found->get_ref<const std::string&>().empty();
        }
    }
    // Each copied file has a numbered folder of its own under files/.
    const std::size_t files = entriesIn(folder / "files");

    std::vector<std::string> parts;
    if (files > 0) {
        parts.push_back(counted(files, "file", "files"));
    }
    if (links > 0) {
        parts.push_back(counted(links, "link", "links"));
    }
    if (folders > 0) {
        parts.push_back(counted(folders, "folder", "folders"));
    }
    if (text) {
        parts.emplace_back("1 text");
    }
    std::string body;
    for (const auto& part : parts) {
        body += (body.empty() ? "" : ", ") + part;
    }
    return {"Sent to Vantorix", body};
}

Notice notSentNotice(std::string_view reason) {
    return {"Not sent to Vantorix", std::string(reason)};
}

std::optional<std::string> showNotification(const Notice& notice) {
    const Bus* functions = bus();
    if (functions == nullptr) {
        return std::string(kBusLibrary) + " cannot be loaded";
    }
    sd_bus* connection = nullptr;
    if (const int status = functions->openUser(&connection); status < 0) {
        return "no session bus: " + std::string(std::strerror(-status));
    }
    functions->setMethodCallTimeout(connection, kServiceTimeoutMicroseconds);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    sd_bus_message* reply = nullptr;
    // Notify(app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout): no
    // actions, the desktop entry as a hint (a desktop groups and configures by it), and the
    // service's own timeout.
    const int status = functions->callMethod(
        connection, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
        "org.freedesktop.Notifications", "Notify", &error, &reply, "susssasa{sv}i", "Vantorix",
        std::uint32_t{0}, "document-send", notice.summary.c_str(), notice.body.c_str(), 0, 1,
        "desktop-entry", "s", "com.ketterly.vantorix.JotFlareShare", std::int32_t{-1});
    std::optional<std::string> reason;
    if (status < 0) {
        reason = "org.freedesktop.Notifications: " +
                 std::string(error.message != nullptr ? error.message : std::strerror(-status));
    }
    functions->errorFree(&error);
    if (reply != nullptr) {
        functions->messageUnref(reply);
    }
    functions->flushCloseUnref(connection);
    return reason;
}

void notify(const Notice& notice) {
    if (const auto reason = showNotification(notice)) {
        frontEndLogger().error("Notification not shown: %{public}s", *reason);
    }
}

}  // namespace cli
