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
    // The scheme is the text before the first ":", so any other start refuses the text before it
    // is searched and parsed: a long shared text is only rarely a URL.
    if (!text.starts_with("http:") && !text.starts_with("https:")) {
        return std::nullopt;
    }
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
    // URL texts are ASCII, so an equivalent address is the same URL.
    if (Link* link = linkWithAddress(url.absoluteString())) {
        // The first non-empty title wins.
        if (!link->title) {
            link->title = std::move(title);
        }
        return;
    }
    linkIndex_.emplace(url.absoluteString(), links_.size());
    links_.emplace_back(std::move(url), std::move(title));
}

void ShareItems::setLinks(std::vector<Link> links) {
    links_ = std::move(links);
    linkIndex_.clear();
    // Of equal addresses, the first is the one the rules find, as a scan from the start would.
    for (std::size_t i = 0; i < links_.size(); ++i) {
        linkIndex_.emplace(links_[i].url().absoluteString(), i);
    }
}

void ShareItems::setTitleOfLink(std::size_t index, std::optional<std::string> title) {
    links_.at(index).title = std::move(title);
}

ShareItems::Link* ShareItems::linkWithAddress(std::string_view address) {
    const auto found = linkIndex_.find(address);
    return found == linkIndex_.end() ? nullptr : &links_[found->second];
}

std::size_t ShareItems::TextHash::operator()(std::string_view text) const {
    return hashValueOfString(text);
}

bool ShareItems::TextEquality::operator()(std::string_view a, std::string_view b) const {
    return isEqualToString(a, b);
}
