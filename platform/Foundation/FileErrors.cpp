/*
 * Words file failures as NSError sentences; the reporting functions return false even when the
 * caller passes no error to fill.
 */
#include "Foundation/FileErrors.h"

#include <algorithm>
#include <cstring>

namespace foundation {

bool report(NSError* error, const std::string& sentence, Failure failure,
            std::initializer_list<std::string_view> named) {
    if (error) {
        // A given reason replaces only strerror's words; the error still carries the errno value
        // as its code.
        std::string reason = failure.reason.empty() ? std::strerror(failure.code) : failure.reason;
        // Compares whole paths: with /a and /b named, a failure on /a/x adds “/a/x”, one on /a
        // nothing.
        if (!failure.item.empty() &&
            std::find(named.begin(), named.end(), failure.item) == named.end()) {
            reason += " (“" + failure.item + "”)";
        }
        *error = NSError{"NSPOSIXErrorDomain", failure.code, sentence + ": " + reason + "."};
    }
    return false;
}

std::string nameOf(const URL& url) {
    return url.isFileURL() ? url.path() : url.absoluteString();
}

bool reportNotFileURL(NSError* error, const std::string& sentence, long code) {
    if (error) {
        *error = NSError{"NSCocoaErrorDomain", code,
                         sentence + ": only file URLs name items of the file system."};
    }
    return false;
}

}  // namespace foundation
