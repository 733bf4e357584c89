#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

class URL;
struct NSError;

// A block of bytes.
struct Data {
    std::vector<std::uint8_t> bytes;

    Data() = default;
    explicit Data(std::vector<std::uint8_t> b) : bytes(std::move(b)) {}
    static Data fromText(std::string_view text) { return Data({text.begin(), text.end()}); }

    std::string_view view() const {
        return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
    }
    // writeToURL:options:error:, carried out by the default file manager (NSFileManager.h):
    // false, and `error` filled when given, when the bytes could not be written. `options` holds
    // NSDataWritingOptions.
    bool writeToURL(const URL& url, unsigned long options, NSError* error = nullptr) const;

    friend bool operator==(const Data&, const Data&) = default;
};
