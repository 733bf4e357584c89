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
    if (containsString(this->text, piece)) {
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
    std::string result = text;
    bool found = false;
    for (const auto& link : links) {
        const std::string& address = link.url().absoluteString();
        if (containsString(result, address)) {
            result = replacingOccurrences(result, address, "");
            found = true;
        }
    }
    // A text that held no address stays exactly as it was, untrimmed.
    if (!found) {
        return;
    }
    std::vector<std::string> lines = componentsSeparatedByNewline(result);
    for (auto& line : lines) {
        line = trimmingCharacters(line, CharacterSet::whitespaces);
    }
    text = trimmingCharacters(joined(lines, "\n"), CharacterSet::whitespacesAndNewlines);
}
