#pragma once
// How the file manager's operations say why they failed, shared by the files that implement it:
// an errno value and the item it happened on, made into the full sentence of an NSError.

#include "Foundation/NSError.h"
#include "Foundation/URL.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace foundation {

// Cocoa's codes for a URL whose scheme names no file.
inline constexpr long kReadUnsupportedScheme = 262;
inline constexpr long kWriteUnsupportedScheme = 518;

// Why an operation failed: an errno value, the item it happened on when that is not an item the
// error's sentence names anyway, and words of our own where strerror has none that fit.
struct Failure {
    int code = 0;
    std::string item;
    std::string reason;
};

// Fills `failure`; false, so that a failing step can answer with it.
inline bool fail(Failure& failure, int code, std::string item, std::string reason = {}) {
    failure = {code, std::move(item), std::move(reason)};
    return false;
}

// Fills `error` with "<sentence>: <reason>." in the POSIX domain, the failure's item named in
// brackets unless it is one of `named`. Always false.
bool report(NSError* error, const std::string& sentence, Failure failure,
            std::initializer_list<std::string_view> named);

// How an error names a URL: by its path when it is a file URL, else by its whole text.
std::string nameOf(const URL& url);

// Fills `error` for a URL that names no file, with one of the codes above. Always false.
bool reportNotFileURL(NSError* error, const std::string& sentence, long code);

}  // namespace foundation
