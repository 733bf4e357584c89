#include "share/ShareItems.h"

#include <Foundation/String.h>
#include <Foundation/URL.h>

namespace {

// The scheme test of both rules: exactly "http" or "https", in lower case.
bool hasWebScheme(const URL& url) {
    const auto& scheme = url.scheme();
    return scheme && (*scheme == "http" || *scheme == "https");
}

}  // namespace

std::optional<URL> ShareItems::webURL(std::string_view text) {
    // The text is taken as it is: any whitespace character, also at either end, refuses it.
    if (containsWhitespaceCharacter(text)) {
        return std::nullopt;
    }
    auto url = URL::URLWithString(text);
    if (!url || !hasWebScheme(*url) || !url->host()) {
        return std::nullopt;
    }
    return url;
}

void ShareItems::addLink(URL url, std::optional<std::string> title) {
    if (!hasWebScheme(url)) {
        return;
    }
    if (title) {
        title = trimmingCharacters(*title, CharacterSet::whitespacesAndNewlines);
        if (title->empty()) {
            title.reset();
        }
    }
    for (auto& link : links) {
        if (link.url() == url) {
            // The first non-empty title wins.
            if (!link.title) {
                link.title = std::move(title);
            }
            return;
        }
    }
    links.emplace_back(std::move(url), std::move(title));
}
