/*
 * Refuses ill-formed UTF-8 with a UsageError, and renders texts for messages either bare or
 * through the JSON serializer.
 */
#include "cli/Text.h"

#include "cli/UsageError.h"

#include <Foundation/String.h>

#include <nlohmann/json.hpp>

#include <algorithm>

namespace cli {

void requireUTF8(std::string_view text, std::string_view place) {
    if (!isValidUTF8(text)) {
        throw UsageError(std::string(place) + ": not valid UTF-8");
    }
}

std::string quotedText(std::string_view text) {
    return nlohmann::json(std::string(text))
        .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string shown(std::string_view text) {
    // An empty text counts as not plain, so it shows as a pair of quotes instead of vanishing from
    // the message.
    const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
        return c > ' ' && c < 0x7F && c != '"' && c != '\\';
    });
    return plain ? std::string(text) : quotedText(text);
}

}  // namespace cli
