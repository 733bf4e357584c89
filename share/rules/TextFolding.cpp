#include "share/ShareItems.h"

#include <Foundation/String.h>
#include <Foundation/URL.h>

void ShareItems::addText(std::string_view text) {
    std::string piece = trimmingCharacters(text, CharacterSet::whitespacesAndNewlines);
    if (auto url = webURL(piece)) {
        addLink(std::move(*url), std::nullopt);
        return;
    }
    if (piece.empty()) {
        return;
    }
    // Only the piece is looked for in the text, never the other way round.
    if (textIndex_.contains(this->text, piece)) {
        return;
    }
    if (linkWithAddress(piece) != nullptr) {
        return;
    }
    if (this->text.empty()) {
        this->text = std::move(piece);
    } else {
        this->text.append("\n\n").append(piece);
    }
}

void ShareItems::removeLinksFromText() {
    if (links.empty()) {
        return;
    }
    std::vector<std::string_view> addresses;
    addresses.reserve(links.size());
    for (const auto& link : links) {
        addresses.push_back(link.url().absoluteString());
    }
    // In link order, each address on what the earlier ones left.
    const std::optional<std::string> result = removingOccurrences(text, addresses);
    // A text that held no address stays exactly as it was, untrimmed.
    if (!result) {
        return;
    }
    std::vector<std::string> lines = componentsSeparatedByNewline(*result);
    for (auto& line : lines) {
        line = trimmingCharacters(line, CharacterSet::whitespaces);
    }
    text = trimmingCharacters(joined(lines, "\n"), CharacterSet::whitespacesAndNewlines);
    textIndex_.reset();
}
