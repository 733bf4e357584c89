#include "share/ShareItems.h"

#include <Foundation/String.h>
#include <Foundation/URL.h>

#include <utility>

void ShareItems::addText(std::string_view text) {
    addText(trimmingCharacters(text, CharacterSet::whitespacesAndNewlines));
}

void ShareItems::addText(std::string&& text) {
    std::string piece = std::move(text);
    const std::string_view kept = trimmedView(piece, CharacterSet::whitespacesAndNewlines);
    const std::size_t keptStart = static_cast<std::size_t>(kept.data() - piece.data());
    piece.resize(keptStart + kept.size());
    piece.erase(0, keptStart);
    if (auto url = webURL(piece)) {
        addLink(std::move(*url), std::nullopt);
        return;
    }
    if (piece.empty()) {
        return;
    }
    // Only the piece is looked for in the text, never the other way round.
    if (textIndex_.contains(text_, piece)) {
        return;
    }
    if (linkWithAddress(piece) != nullptr) {
        return;
    }
    if (text_.empty()) {
        text_ = std::move(piece);
    } else {
        text_.append("\n\n").append(piece);
    }
}

void ShareItems::setText(std::string text) {
    text_ = std::move(text);
    textIndex_.reset();
}

std::string ShareItems::takeText() {
    textIndex_.reset();
    return std::exchange(text_, std::string());
}

void ShareItems::removeLinksFromText() {
    // Reading is over: the index of the text has served, and copies of the record (such as the
    // writer's) need not carry it.
    textIndex_.reset();
    if (links_.empty()) {
        return;
    }
    std::vector<std::string_view> addresses;
    addresses.reserve(links_.size());
    for (const auto& link : links_) {
        addresses.push_back(link.url().absoluteString());
    }
    // In link order, each address on what the earlier ones left.
    const std::optional<std::string> result = removingOccurrences(text_, addresses);
    // A text that held no address stays exactly as it was, untrimmed.
    if (!result) {
        return;
    }
    // Each line (the parts between line feeds) trimmed of spaces and tabs, joined again, and the
    // whole trimmed, in one pass over the text.
    std::string tidy;
    tidy.reserve(result->size());
    const std::string_view rest = *result;
    for (std::size_t start = 0;;) {
        const std::size_t end = rest.find('\n', start);
        const std::string_view line = rest.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        tidy.append(trimmedView(line, CharacterSet::whitespaces));
        if (end == std::string_view::npos) {
            break;
        }
        tidy.push_back('\n');
        start = end + 1;
    }
    const std::string_view kept = trimmedView(tidy, CharacterSet::whitespacesAndNewlines);
    const std::size_t keptStart = static_cast<std::size_t>(kept.data() - tidy.data());
    tidy.resize(keptStart + kept.size());
    tidy.erase(0, keptStart);
    text_ = std::move(tidy);
}
