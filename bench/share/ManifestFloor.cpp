// The floor of a share read from a manifest: what jotflare-share --items does to a share of texts
// and links, with nothing between the manifest and the rules. It reads the manifest with one read
// and parses it in place (RapidJSON), calls the record's own rules on each provider's value
// (addText, addLink, then removeLinksFromText, as the reader does), writes the same share.json into
// a share folder of the mailbox of $JOTFLARE_GROUP_CONTAINER with plain system calls, flushes and
// renames it in the writer's order, and starts the opener without waiting for it, as the program
// does.
//
//   share_manifest_floor OPENER MANIFEST
//
// Only what the benchmark's manifests hold: items whose attachments offer "public.plain-text" as
// {"text": S} or "public.url" as {"url": S}, and nothing else (exit status 2 otherwise). Exit
// status 0 once the share is posted, 1 when a call fails.

#include "bench/support/Floor.h"
#include "share/ShareItems.h"

#include <Foundation/URL.h>

#include <rapidjson/document.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

int fail(const char* what, const std::string& path) {
    std::fprintf(stderr, "share_manifest_floor: %s %s: %s\n", what, path.c_str(),
                 std::strerror(errno));
    return 1;
}

int refuse(const char* why) {
    std::fprintf(stderr, "share_manifest_floor: %s\n", why);
    return 2;
}

// The bytes of `text` as a JSON string, escaped as the share file's writer escapes them.
void appendJSONString(std::string& out, std::string_view text) {
    out += '"';
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text, start, i - start);
        switch (c) {
            case '\b':
                out += "\\b";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\r':
                out += "\\r";
                break;
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            default: {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                out += escaped;
            }
        }
        start = i + 1;
    }
    out.append(text, start, std::string_view::npos);
    out += '"';
}

bool writeAll(int descriptor, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = write(descriptor, bytes.data(), bytes.size());
        if (written <= 0) {
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: share_manifest_floor OPENER MANIFEST\n");
        return 2;
    }
    const char* container = std::getenv("JOTFLARE_GROUP_CONTAINER");
    if (container == nullptr || container[0] != '/') {
        return refuse("JOTFLARE_GROUP_CONTAINER must be an absolute path");
    }

    // The manifest in one buffer, parsed in place: its strings are decoded where they lie.
    const int input = open(argv[2], O_RDONLY | O_CLOEXEC);
    struct stat status;
    if (input < 0 || fstat(input, &status) != 0) {
        return fail("open", argv[2]);
    }
    std::string manifest(static_cast<std::size_t>(status.st_size), '\0');
    for (std::size_t done = 0; done < manifest.size();) {
        const ssize_t got = read(input, manifest.data() + done, manifest.size() - done);
        if (got <= 0) {
            return fail("read", argv[2]);
        }
        done += static_cast<std::size_t>(got);
    }
    close(input);
    rapidjson::Document document;
    document.ParseInsitu(manifest.data());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember("items") ||
        !document["items"].IsArray()) {
        return refuse("not a manifest of items");
    }

    ShareItems record;
    for (auto& item : document["items"].GetArray()) {
        if (!item.IsObject() || !item.HasMember("attachments")) {
            continue;
        }
        for (auto& provider : item["attachments"].GetArray()) {
            const auto& type = provider["types"][0];
            const auto& entry = provider["items"][type];
            const std::string_view kind(type.GetString(), type.GetStringLength());
            if (kind == "public.plain-text" && entry.HasMember("text")) {
                const auto& text = entry["text"];
                record.addText(std::string_view(text.GetString(), text.GetStringLength()));
            } else if (kind == "public.url" && entry.HasMember("url")) {
                const auto& address = entry["url"];
                if (auto url = URL::URLWithString(
                        std::string(address.GetString(), address.GetStringLength()))) {
                    record.addLink(std::move(*url), std::nullopt);
                }
            } else {
                return refuse("a provider that is not a text or a link");
            }
        }
    }
    record.removeLinksFromText();

    std::string json = "{\"folders\":0,\"links\":[";
    for (std::size_t i = 0; i < record.links().size(); ++i) {
        json += i == 0 ? "{\"url\":" : ",{\"url\":";
        appendJSONString(json, record.links()[i].url().absoluteString());
        json += '}';
    }
    json += "],\"text\":";
    appendJSONString(json, record.text());
    json += '}';

    char identifier[37];
    if (floorIdentifier(identifier) != 0) {
        return fail("getrandom", "");
    }
    const std::string mailbox = std::string(container) + "/JotFlareShares";
    const std::string partial = mailbox + "/" + identifier + ".partial";
    const std::string final = mailbox + "/" + identifier;
    const std::string shareFile = partial + "/share.json";

    if ((mkdir(container, 0700) != 0 && errno != EEXIST) ||
        (mkdir(mailbox.c_str(), 0700) != 0 && errno != EEXIST)) {
        return fail("mkdir", mailbox);
    }
    if (mkdir(partial.c_str(), 0700) != 0) {
        return fail("mkdir", partial);
    }
    const int output = open(shareFile.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (output < 0 || !writeAll(output, json) || fsync(output) != 0 || close(output) != 0) {
        return fail("write", shareFile);
    }
    if (floorFlushFolder(partial.c_str()) != 0) {
        return fail("fsync", partial);
    }
    if (renameat2(AT_FDCWD, partial.c_str(), AT_FDCWD, final.c_str(), RENAME_NOREPLACE) != 0) {
        return fail("rename", partial);
    }
    if (floorFlushFolder(mailbox.c_str()) != 0 || floorFlushFolder(container) != 0) {
        return fail("fsync", mailbox);
    }

    floorStartOpener(argv[1]);
    return 0;
}
