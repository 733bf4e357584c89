#include "cli/Attachments.h"

#include <Foundation/String.h>
#include <Foundation/URL.h>
#include <UniformTypeIdentifiers/UTType.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace cli {
namespace {

// A provider of one type whose item is `item`, with no file representation and no name.
std::shared_ptr<StandInItemProvider> oneItemProvider(const UTType& type, NSSecureCoding item) {
    const std::string& identifier = type.identifier();
    return std::make_shared<StandInItemProvider>(
        std::vector<std::string>{identifier},
        StandInItemProvider::Items{{identifier, std::move(item)}},
        StandInItemProvider::FileRepresentations{}, std::nullopt);
}

bool isASCIIAlphanumeric(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// The length of the scheme that `text` begins with, or 0: a letter, then letters, digits, "+",
// "-" and ".", then ":".
std::size_t schemeLength(std::string_view text) {
    const auto isLetter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (text.empty() || !isLetter(text[0])) {
        return 0;
    }
    for (std::size_t i = 1; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ':') {
            return i;
        }
        if (!isASCIIAlphanumeric(c) && c != '+' && c != '-' && c != '.') {
            return 0;
        }
    }
    return 0;
}

// Appends `part` of an address with every character that may not stand in a URL escaped. `[` and
// `]` may stand only around an IPv6 host, which the caller copies itself. `fragment` tells whether
// a "#" came before.
void appendEscaped(std::string& into, std::string_view part, bool& fragment) {
    constexpr std::string_view kMayStand = "-._~:/?@!$&'()*+,;=";
    constexpr char kHex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (c == '%') {
            const bool escape =
                i + 2 < part.size() && isHexDigit(part[i + 1]) && isHexDigit(part[i + 2]);
            into += escape ? "%" : "%25";
        } else if (c == '#') {
            into += fragment ? "%23" : "#";
            fragment = true;
        } else if (isASCIIAlphanumeric(c) || kMayStand.find(c) != std::string_view::npos) {
            into += c;
        } else {
            const auto byte = static_cast<unsigned char>(c);
            into += '%';
            into += kHex[byte >> 4];
            into += kHex[byte & 0xF];
        }
    }
}

}  // namespace

std::string sharedAddress(std::string_view address) {
    const std::size_t scheme = schemeLength(address);
    // Bytes that are not UTF-8 are no address, whatever they begin with.
    if (scheme == 0 || !isValidUTF8(address)) {
        return std::string(address);
    }
    std::string shared(address.substr(0, scheme + 1));
    std::string_view rest = address.substr(scheme + 1);
    bool fragment = false;
    if (rest.starts_with("//")) {
        shared += "//";
        rest.remove_prefix(2);
        std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
        rest.remove_prefix(authority.size());
        if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
            authority.remove_prefix(at + 1);
        }
        if (authority.starts_with('[')) {
            const std::size_t end = authority.find(']');
            if (end != std::string_view::npos) {
                shared += authority.substr(0, end + 1);
                authority.remove_prefix(end + 1);
            }
        }
        appendEscaped(shared, authority, fragment);
    }
    appendEscaped(shared, rest, fragment);
    return shared;
}

std::shared_ptr<StandInItemProvider> textProvider(std::string text) {
    return oneItemProvider(UTType::plainText(), std::move(text));
}

std::shared_ptr<StandInItemProvider> urlProvider(std::string text) {
    auto url = URL::URLWithString(sharedAddress(text));
    return oneItemProvider(UTType::url(),
                           url ? NSSecureCoding(std::move(*url)) : NSSecureCoding(std::move(text)));
}

std::shared_ptr<StandInItemProvider> pageProvider(std::string url, std::optional<std::string> title,
                                                  std::optional<std::string> selection) {
    PropertyListDictionary results{{"url", PropertyList(sharedAddress(url))}};
    if (title) {
        results.emplace("title", PropertyList(std::move(*title)));
    }
    if (selection) {
        results.emplace("selection", PropertyList(std::move(*selection)));
    }
    PropertyListDictionary item{
        {std::string(NSExtensionJavaScriptPreprocessingResultsKey), std::move(results)}};
    return oneItemProvider(UTType::propertyList(), std::move(item));
}

std::optional<std::string> existingAbsolutePath(const std::string& path) {
    // A symbolic link is there even when it leads nowhere: the copier then finds it unreadable,
    // and the rest of the share goes on.
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return std::nullopt;
    }
    std::string absolute;
    if (path.front() != '/') {
        absolute = std::filesystem::current_path(error).string();
        if (error) {
            return std::nullopt;
        }
    }
    absolute += '/';
    absolute += path;

    // Only what never changes the place a path names is dropped.
    std::string normal;
    std::size_t start = 0;
    while (start < absolute.size()) {
        auto end = absolute.find('/', start);
        if (end == std::string::npos) {
            end = absolute.size();
        }
        const std::string_view component(absolute.data() + start, end - start);
        if (!component.empty() && component != ".") {
            normal += '/';
            normal += component;
        }
        start = end + 1;
    }
    return normal.empty() ? std::string("/") : normal;
}

std::string sharedItemPath(const std::string& absolutePath) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(absolutePath, error))) {
        return absolutePath;
    }
    const auto target = std::filesystem::canonical(absolutePath, error);
    return error ? absolutePath : target.string();
}

std::shared_ptr<StandInItemProvider> fileProvider(const std::string& absolutePath) {
    // One look at the item itself settles all but a link, whose path is resolved and whose end
    // is looked at: a share of many files looks at each of them as few times as it can.
    std::error_code error;
    const auto own = std::filesystem::symlink_status(absolutePath, error);
    bool isFolder = std::filesystem::is_directory(own);
    std::string path = absolutePath;
    if (std::filesystem::is_symlink(own)) {
        path = sharedItemPath(absolutePath);
        isFolder = std::filesystem::is_directory(path, error);
    }
    std::string name = lastPathComponentOf(path);
    const std::string ownType =
        isFolder ? UTType::folder().identifier()
                 : UTType::typeWithFilenameExtension(pathExtensionOf(name)).identifier();
    const std::string fileURLType = UTType::fileURL().identifier();
    std::optional<std::string> suggestedName;
    if (isValidUTF8(name)) {
        suggestedName = std::move(name);
    }
    return std::make_shared<StandInItemProvider>(
        std::vector<std::string>{ownType, fileURLType},
        StandInItemProvider::Items{
            {fileURLType, NSSecureCoding(URL::fileURLWithPath(path, isFolder))}},
        StandInItemProvider::FileRepresentations{{ownType, path}}, std::move(suggestedName));
}

}  // namespace cli
