// A notification service for the tests: it owns org.freedesktop.Notifications on the session bus
// that DBUS_SESSION_BUS_ADDRESS names, answers Notify as a desktop's service does, and appends
// each call to the file named by its argument, one JSON object a line: app, icon, summary, body
// and the hints' keys. It writes "ready" on standard output once it owns the name, and runs until
// it is stopped.

#include <systemd/sd-bus.h>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

namespace {

// Turns incoming bus calls into lines of a file. main keeps the file's path, attaches the method
// table to a user bus connection and only then claims the service name, so whoever finds the name
// also finds the object. One loop then dispatches calls on a single thread, which lets the
// handlers share the path and the id counter without a lock. Notify alone leaves a record; the
// other handlers send fixed replies.
const char* recordPath = nullptr;
std::uint32_t lastId = 0;

// sd-bus reports failure as a negative errno, hence the sign change. The result is the exit status
// for main to return.
int fail(const char* what, int status) {
    std::fprintf(stderr, "notification recorder: %s: %s\n", what, std::strerror(-status));
    return 1;
}

// Arguments are read strictly in signature order, as each read moves the message's cursor. A
// negative return makes sd-bus answer with an error; nothing is recorded and no id is used up.
int notify(sd_bus_message* message, void*, sd_bus_error*) {
    const char* app = nullptr;
    std::uint32_t replaces = 0;
    const char* icon = nullptr;
    const char* summary = nullptr;
    const char* body = nullptr;
    int status = sd_bus_message_read(message, "susss", &app, &replaces, &icon, &summary, &body);
    if (status < 0) {
        return status;
    }
    if ((status = sd_bus_message_skip(message, "as")) < 0) {
        return status;
    }
    nlohmann::json hints = nlohmann::json::array();
    if ((status = sd_bus_message_enter_container(message, 'a', "{sv}")) < 0) {
        return status;
    }
    // Entering gives 1 for each further entry, 0 at the end of the array and a negative value on
    // failure, so the status is tested again after the loop.
    while ((status = sd_bus_message_enter_container(message, 'e', "sv")) > 0) {
        const char* key = nullptr;
        // The value has to be skipped although only the key is kept: a container cannot be left
        // with unread content.
        if ((status = sd_bus_message_read(message, "s", &key)) < 0 ||
            (status = sd_bus_message_skip(message, "v")) < 0 ||
            (status = sd_bus_message_exit_container(message)) < 0) {
            return status;
        }
        hints.push_back(key);
    }
    if (status < 0 || (status = sd_bus_message_exit_container(message)) < 0) {
        return status;
    }
    // The temporary stream closes at the end of the statement, so the line is in the file before
    // the caller gets its reply.
    std::ofstream(recordPath, std::ios::app) << nlohmann::json{{"app", app},
                                                               {"icon", icon},
                                                               {"summary", summary},
                                                               {"body", body},
                                                               {"hints", hints}}
                                                    .dump()
                                             << '\n';
    return sd_bus_reply_method_return(message, "u", ++lastId);
}

int capabilities(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "as", 1, "body");
}

int information(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "ssss", "recorder", "tests", "1", "1.2");
}

int close(sd_bus_message* message, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(message, "");
}

const sd_bus_vtable kVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Notify", "susssasa{sv}i", "u", notify, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetCapabilities", "", "as", capabilities, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("GetServerInformation", "", "ssss", information, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_METHOD("CloseNotification", "u", "", close, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: notification-recorder RECORD-FILE\n");
        return 2;
    }
    recordPath = argv[1];
    sd_bus* bus = nullptr;
    int status = sd_bus_open_user(&bus);
    if (status < 0) {
        return fail("cannot reach the session bus", status);
    }
    status = sd_bus_add_object_vtable(bus, nullptr, "/org/freedesktop/Notifications",
                                      "org.freedesktop.Notifications", kVtable, nullptr);
    if (status < 0) {
        return fail("cannot serve the object", status);
    }
    // Without flags the request fails if another service owns the name, instead of queueing for
    // it.
    status = sd_bus_request_name(bus, "org.freedesktop.Notifications", 0);
    if (status < 0) {
        return fail("cannot own org.freedesktop.Notifications", status);
    }
    std::printf("ready\n");
    // Standard output is buffered when it is a pipe, so a waiting parent would not see the word
    // without this.
    std::fflush(stdout);
    for (;;) {
        status = sd_bus_process(bus, nullptr);
        if (status < 0) {
            return fail("bus", status);
        }
        // Only an idle bus is waited on; a positive status means more may be queued, so the loop
        // processes again at once.
        if (status == 0 && (status = sd_bus_wait(bus, UINT64_MAX)) < 0) {
            return fail("bus", status);
        }
    }
}
