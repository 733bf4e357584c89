#include "Foundation/URL.h"

#include "Foundation/HexDigits.h"
#include "Foundation/String.h"

#include <uriparser/Uri.h>

#include <filesystem>
#include <memory>
#include <system_error>

namespace {

// Frees what uriparser allocated for a parsed URI; the UriUriA itself lives on the stack.
struct FreeUriMembers {
    void operator()(UriUriA* uri) const { uriFreeUriMembersA(uri); }
};
using ParsedUri = std::unique_ptr<UriUriA, FreeUriMembers>;

std::string textOf(const UriTextRangeA& range) {
    return std::string(range.first, range.afterLast);
}

// The path of a URI reference that uriparser has accepted, escapes kept: after "scheme:" and
// "//authority", up to the query or fragment. The grammar is unambiguous once the text is valid,
// so a plain scan finds it. The view always points into `text`, also when it is empty.
std::string_view rawPathOf(std::string_view text, bool hasScheme) {
    std::size_t start = hasScheme ? text.find(':') + 1 : 0;
    if (text.substr(start, 2) == "//") {
        start = text.find_first_of("/?#", start + 2);
        if (start == std::string_view::npos) {
            return text.substr(text.size());
        }
    }
    const auto end = text.find_first_of("?#", start);
    return text.substr(start, end == std::string_view::npos ? text.size() - start : end - start);
}

// Bytes kept as they are in a path we build: the unreserved characters, "/", and the sub-delims
// except ";", which some readers of URLs still take for the start of path parameters.
bool keptInPath(unsigned char c) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) {
        return true;
    }
    constexpr std::string_view kKeptMarks = "-._~/!$&'()*+,=";
    return kKeptMarks.find(static_cast<char>(c)) != std::string_view::npos;
}

std::string percentEncodePath(std::string_view path) {
    std::string encoded;
    encoded.reserve(path.size());
    for (const char ch : path) {
        const auto c = static_cast<unsigned char>(ch);
        if (keptInPath(c)) {
            encoded += ch;
        } else {
            encoded += '%';
            foundation::appendHexByte(encoded, c, foundation::HexLetters::upper);
        }
    }
    return encoded;
}

// Decodes every "%XX"; a "%" without two hex digits after it is kept, although neither parsed nor
// built URLs hold one.
std::string percentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int high = foundation::hexValue(text[i + 1]);
            const int low = foundation::hexValue(text[i + 2]);
            if (high >= 0 && low >= 0) {
                decoded += static_cast<char>(high * 16 + low);
                i += 2;
                continue;
            }
        }
        decoded += text[i];
    }
    return decoded;
}

std::string currentFolder() {
    std::error_code error;
    auto folder = std::filesystem::current_path(error);
    // A process whose current folder was removed has none; the root is the only absolute
    // folder left to resolve against.
    return error ? std::string("/") : folder.string();
}

}  // namespace

std::optional<URL> URL::URLWithString(std::string_view text) {
    // uriparser takes the empty text for a relative reference to the current document; a URL is
    // never made from it.
    if (text.empty()) {
        return std::nullopt;
    }
    UriUriA uri;
    const char* errorPosition = nullptr;
    if (uriParseSingleUriExA(&uri, text.data(), text.data() + text.size(), &errorPosition) !=
        URI_SUCCESS) {
        return std::nullopt;
    }
    const ParsedUri guard(&uri);

    URL url;
    url.text_ = std::string(text);
    if (uri.scheme.first != nullptr) {
        url.scheme_ = textOf(uri.scheme);
    }
    // "http:///a" has an authority whose host is empty: uriparser reports a zero-length host
    // there, the platform reports none.
    if (uri.hostText.first != nullptr && uri.hostText.first != uri.hostText.afterLast) {
        url.host_ = textOf(uri.hostText);
    }
    url.rawPath_ = std::string(rawPathOf(text, url.scheme_.has_value()));
    return url;
}

std::optional<URL> URL::URLWithDataRepresentation(const Data& data) {
    if (!isValidUTF8(data.view())) {
        return std::nullopt;
    }
    return URLWithString(data.view());
}

URL URL::fileURLWithPath(std::string_view path, bool isDirectory) {
    std::string absolute;
    if (path.empty() || path.front() != '/') {
        absolute = currentFolder();
        if (absolute.back() != '/' && !path.empty()) {
            absolute += '/';
        }
    }
    absolute += path;
    if (isDirectory && absolute.back() != '/') {
        absolute += '/';
    }

    URL url;
    url.scheme_ = "file";
    url.rawPath_ = percentEncodePath(absolute);
    url.text_ = "file://" + url.rawPath_;
    return url;
}

bool URL::isFileURL() const {
    return scheme_ && equalsIgnoringASCIICase(*scheme_, "file");
}

std::string URL::path() const {
    std::string decoded = percentDecode(rawPath_);
    while (decoded.size() > 1 && decoded.back() == '/') {
        decoded.pop_back();
    }
    return decoded;
}

std::string URL::lastPathComponent() const {
    // The component is cut from the escaped path before decoding, so that an escaped "/" stays
    // inside its component.
    return percentDecode(lastPathComponentOf(rawPath_));
}

std::string URL::pathExtension() const {
    return pathExtensionOf(lastPathComponent());
}

URL URL::appendingPathComponent(std::string_view component, bool isDirectory) const {
    const std::string_view raw = rawPathOf(text_, scheme_.has_value());
    const auto pathEnd = static_cast<std::size_t>(raw.data() + raw.size() - text_.data());

    // One "/" joins the two: the component's own leading ones are dropped after a path that
    // already ends in "/".
    std::string path(raw);
    if (path.empty() || path.back() != '/') {
        path += '/';
    }
    while (!component.empty() && component.front() == '/') {
        component.remove_prefix(1);
    }
    path += percentEncodePath(component);
    if (isDirectory && path.back() != '/') {
        path += '/';
    }

    URL url;
    url.scheme_ = scheme_;
    url.host_ = host_;
    url.text_ = text_.substr(0, pathEnd - raw.size()) + path;
    url.rawPath_ = std::move(path);
    return url;
}

std::string pathExtensionOf(std::string_view name) {
    const std::string last = lastPathComponentOf(name);
    const auto dot = last.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == last.size()) {
        return {};
    }
    return last.substr(dot + 1);
}

std::string lastPathComponentOf(std::string_view path) {
    std::size_t end = path.size();
    while (end > 0 && path[end - 1] == '/') {
        --end;
    }
    if (end == 0) {
        return path.empty() ? std::string() : std::string("/");
    }
    const auto slash = path.rfind('/', end - 1);
    const std::size_t start = slash == std::string_view::npos ? 0 : slash + 1;
    return std::string(path.substr(start, end - start));
}
