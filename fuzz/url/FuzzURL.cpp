// The fuzz target of URL(string:) and the operations of a parsed URL. libFuzzer calls the entry at
// the end with each input; the tests replay the corpus (fuzz/corpus/url) through the same entry.
// The fuzz stage of tools/dev runs it with the options below.
//
// libFuzzer options: -max_len=1024 -timeout=10 -dict=fuzz/url/url.dict

#include "fuzz/Fuzzing.h"

#include <Foundation/Data.h>
#include <Foundation/URL.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace {

[[noreturn]] void fail(const std::string& what, std::string_view detail = {}) {
    fuzzing::fail("url", what, detail);
}

std::string shown(const std::optional<std::string>& value) {
    return value ? "\"" + *value + "\"" : "nothing";
}

// The reference: what the header says of the parts of a URI reference, read off its text the
// plain way, independently of the parser.

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// The scheme that `text` starts with ("scheme:"), or nothing for a relative reference.
std::optional<std::string> referenceScheme(std::string_view text) {
    const auto colon = text.find(':');
    if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) {
        return std::nullopt;
    }
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = text[i];
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
            return std::nullopt;
        }
    }
    return std::string(text.substr(0, colon));
}

struct Parts {
    std::optional<std::string> scheme;
    std::optional<std::string> authority;  // between "//" and the path
    std::string rawPath;                   // escapes kept
};

Parts referenceParts(std::string_view text) {
    Parts parts;
    parts.scheme = referenceScheme(text);
    std::string_view rest = text.substr(parts.scheme ? parts.scheme->size() + 1 : 0);
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest.starts_with("//")) {
        const auto end = rest.find('/', 2);
        parts.authority =
            std::string(rest.substr(2, end == std::string_view::npos ? rest.npos : end - 2));
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
    }
    parts.rawPath = std::string(rest);
    return parts;
}

// The host of an authority: after any user information, an IP literal without its brackets or
// the text before the port; nothing when that is empty.
std::optional<std::string> referenceHost(const std::optional<std::string>& authority) {
    if (!authority) {
        return std::nullopt;
    }
    std::string_view host = *authority;
    if (const auto at = host.rfind('@'); at != std::string_view::npos) {
        host.remove_prefix(at + 1);
    }
    if (host.starts_with('[')) {
        const auto close = host.find(']');
        host = host.substr(1, close == std::string_view::npos ? host.npos : close - 1);
    } else {
        host = host.substr(0, host.find(':'));
    }
    return host.empty() ? std::nullopt : std::optional<std::string>(host);
}

int hexDigit(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::string referenceDecode(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && hexDigit(text[i + 1]) >= 0 &&
            hexDigit(text[i + 2]) >= 0) {
            out += static_cast<char>(hexDigit(text[i + 1]) * 16 + hexDigit(text[i + 2]));
            i += 2;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string withoutTrailingSlashes(std::string path) {
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// The components of a "/"-separated path, the empty ones left out.
std::vector<std::string_view> components(std::string_view path) {
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
        auto end = path.find('/', start);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        if (end > start) {
            parts.push_back(path.substr(start, end - start));
        }
        start = end + 1;
    }
    return parts;
}

std::string referenceLastComponent(std::string_view path) {
    if (path.empty()) {
        return {};
    }
    const auto parts = components(path);
    return parts.empty() ? std::string("/") : std::string(parts.back());
}

std::string referenceExtension(std::string_view name) {
    const std::string last = referenceLastComponent(name);
    const auto dot = last.rfind('.');
    const bool startsWithItsOnlyDot = dot == 0;
    if (dot == std::string::npos || startsWithItsOnlyDot || dot + 1 == last.size()) {
        return {};
    }
    return last.substr(dot + 1);
}

void checkPathFunctions(std::string_view path) {
    if (lastPathComponentOf(path) != referenceLastComponent(path)) {
        fail("lastPathComponentOf gives \"" + lastPathComponentOf(path) + "\" for", path);
    }
    if (pathExtensionOf(path) != referenceExtension(path)) {
        fail("pathExtensionOf gives \"" + pathExtensionOf(path) + "\" for", path);
    }
}

// Everything that a URL's accessors state, against the reference parts of its own text.
void checkAccessors(const URL& url, const std::string& context) {
    const std::string& text = url.absoluteString();
    const Parts parts = referenceParts(text);
    if (url.scheme() != parts.scheme) {
        fail("scheme " + shown(url.scheme()) + " instead of " + shown(parts.scheme) + context,
             text);
    }
    const auto host = referenceHost(parts.authority);
    if (url.host() != host) {
        fail("host " + shown(url.host()) + " instead of " + shown(host) + context, text);
    }
    const bool isFile = parts.scheme && parts.scheme->size() == 4 &&
                        std::equal(parts.scheme->begin(), parts.scheme->end(), "file",
                                   [](char a, char b) { return (a | 0x20) == b; });
    if (url.isFileURL() != isFile) {
        fail("isFileURL is wrong" + context, text);
    }
    const std::string path = withoutTrailingSlashes(referenceDecode(parts.rawPath));
    if (url.path() != path) {
        fail("path \"" + url.path() + "\" instead of \"" + path + "\"" + context, text);
    }
    const std::string last = referenceDecode(referenceLastComponent(parts.rawPath));
    if (url.lastPathComponent() != last) {
        fail("lastPathComponent \"" + url.lastPathComponent() + "\" instead of \"" + last + "\"" +
                 context,
             text);
    }
    if (url.pathExtension() != referenceExtension(last)) {
        fail("pathExtension \"" + url.pathExtension() + "\"" + context, text);
    }
}

// What URL(string:) refuses by the header's own list.
bool isRefused(std::string_view text) {
    return text.empty() || text.find(' ') != std::string_view::npos ||
           std::any_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) ||
           std::count(text.begin(), text.end(), '#') > 1;
}

// A URL that the system made must read back as the same URL.
void checkRoundTrip(const URL& url, const std::string& context) {
    const auto again = URL::URLWithString(url.absoluteString());
    if (!again) {
        fail("absoluteString does not parse" + context, url.absoluteString());
    }
    if (!(*again == url) || again->scheme() != url.scheme() || again->host() != url.host() ||
        again->path() != url.path() || again->lastPathComponent() != url.lastPathComponent()) {
        fail("absoluteString parses to another URL" + context, url.absoluteString());
    }
}

void checkAppending(const URL& url, std::string_view component) {
    const Parts parts = referenceParts(url.absoluteString());
    std::string_view appended = component;
    while (appended.starts_with('/')) {
        appended.remove_prefix(1);
    }
    for (const bool isDirectory : {false, true}) {
        const std::string context = std::string(" after appending") +
                                    (isDirectory ? " a folder" : "") + " to " +
                                    url.absoluteString() + " the component";
        const URL result = url.appendingPathComponent(component, isDirectory);
        const std::string& text = result.absoluteString();
        if (result.scheme() != url.scheme() || result.host() != url.host()) {
            fail("another scheme or host" + context, component);
        }
        const std::string& before = url.absoluteString();
        const std::size_t prefix = (parts.scheme ? parts.scheme->size() + 1 : 0) +
                                   (parts.authority ? parts.authority->size() + 2 : 0);
        if (text.compare(0, prefix, before, 0, prefix) != 0 ||
            text.find_first_of("?#") != std::string::npos) {
            fail("the text before the path changed, or a query or fragment stayed" + context,
                 component);
        }
        // The joining "/" is looked for in the path as written: an escaped one is a character of
        // the last component, not a separator.
        std::string expected = referenceDecode(parts.rawPath);
        if (parts.rawPath.empty() || parts.rawPath.back() != '/') {
            expected += '/';
        }
        expected += appended;
        if (isDirectory && expected.back() != '/') {
            expected += '/';
        }
        if (result.path() != withoutTrailingSlashes(expected)) {
            fail("path \"" + result.path() + "\"" + context, component);
        }
        if (isDirectory && text.back() != '/') {
            fail("no trailing \"/\"" + context, component);
        }
        checkAccessors(result, context);
        checkRoundTrip(result, context);
    }
}

const std::string& currentFolder() {
    static const std::string folder = [] {
        std::error_code error;
        const auto path = std::filesystem::current_path(error);
        return error ? std::string("/") : path.string();
    }();
    return folder;
}

void checkFileURL(std::string_view path) {
    std::string absolute(path);
    if (!path.starts_with('/')) {
        absolute = currentFolder();
        if (absolute.back() != '/' && !path.empty()) {
            absolute += '/';
        }
        absolute += path;
    }
    for (const bool isDirectory : {false, true}) {
        const std::string context =
            std::string(" for the file URL of") + (isDirectory ? " the folder" : "");
        const URL url = URL::fileURLWithPath(path, isDirectory);
        if (url.path() != withoutTrailingSlashes(absolute)) {
            fail("path \"" + url.path() + "\"" + context, path);
        }
        if (url.host() || !url.isFileURL() || (isDirectory && url.absoluteString().back() != '/')) {
            fail("a host, no file scheme or no trailing \"/\"" + context, path);
        }
        checkAccessors(url, context);
        checkRoundTrip(url, context);
    }
}

void checkParsed(std::string_view text) {
    const auto url = URL::URLWithString(text);
    const auto fromData = URL::URLWithDataRepresentation(Data::fromText(text));
    if (url != fromData) {
        fail("URLWithDataRepresentation differs from URLWithString for", text);
    }
    if (!url) {
        return;
    }
    if (isRefused(text)) {
        fail("URLWithString accepted", text);
    }
    if (url->absoluteString() != text) {
        fail("the text changed", text);
    }
    checkAccessors(*url, "");
    checkRoundTrip(*url, "");
}

}  // namespace

// Parses the bytes before the first 0x00 (all of them when there is none) with URLWithString and
// checks what URL.h states of the result: what it refuses, the text kept unchanged, the scheme,
// host, path and last component as written in the text, the round trip of absoluteString, and
// appendingPathComponent with the bytes after the 0x00 as the component (a few fixed ones when
// there is none). The component is also made into a file URL, which must give its path back.
// A broken statement prints what broke and aborts.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const auto split = bytes.find('\0');
    const std::string_view text = bytes.substr(0, split);
    checkParsed(text);
    checkPathFunctions(text);

    std::vector<std::string_view> appended;
    if (split != std::string_view::npos) {
        appended.push_back(bytes.substr(split + 1));
    } else {
        appended = {"", "name.txt", "/a b/%/"};
    }
    const auto url = URL::URLWithString(text);
    for (const auto component : appended) {
        if (url) {
            checkAppending(*url, component);
        }
        checkFileURL(component);
        checkPathFunctions(component);
    }
    return 0;
}
