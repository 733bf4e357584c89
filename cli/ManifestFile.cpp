/*
 * Opens the manifest's source, hands its stream to readManifest, and settles which failure the
 * caller hears of when both the reading and the parsing go wrong.
 */
#include "cli/ManifestFile.h"

#include "cli/FileStreamBuffer.h"
#include "cli/Manifest.h"
#include "cli/Text.h"
#include "cli/UsageError.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <istream>
#include <optional>

namespace cli {

NSExtensionContext::Items readManifestFrom(const std::string& source, std::istream& input) {
    std::optional<NSExtensionContext::Items> items;
    std::optional<UsageError> refusal;
    const auto read = [&](std::istream& stream) {
        try {
            items = readManifest(stream);
        } catch (const UsageError& error) {
            // Kept rather than thrown, since a read error, checked for only after parsing, may be
            // what cut the text short and must be reported first.
            refusal = error;
        }
    };
    // Only the exact text "-" matches, so a file of that name can still be given as "./-".
    if (source == "-") {
        read(input);
        if (input.bad()) {
            throw UsageError("--items -: cannot read standard input");
        }
    } else {
        const int opened = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (opened < 0) {
            throw UsageError("--items " + shown(source) + ": " + std::strerror(errno));
        }
        FileStreamBuffer file(opened);
        std::istream stream(&file);
        read(stream);
        if (file.error() != 0) {
            throw UsageError("--items " + shown(source) + ": " + std::strerror(file.error()));
        }
    }
    if (refusal) {
        throw *refusal;
    }
    // Engaged here: read either sets items, sets refusal, or lets another exception through.
    return std::move(*items);
}

}  // namespace cli
