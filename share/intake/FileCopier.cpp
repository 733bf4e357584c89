#include "share/ShareItems.h"

#include <Foundation/NSFileManager.h>
#include <Foundation/String.h>
#include <async/AwaitCallback.h>

#include <string_view>

namespace {

using Copy = ShareItems::Copy;

// Creates `into` and copies `source` into it as `name`.
Copy copyInto(const URL& source, const URL& into, std::string_view name) {
    const auto manager = NSFileManager::defaultManager();
    if (!manager->createDirectoryAtURL(into, true, nullptr, nullptr)) {
        return Copy::unreadable();
    }
    URL destination = into.appendingPathComponent(name);
    if (!manager->copyItemAtURL(source, destination, nullptr)) {
        return Copy::unreadable();
    }
    return Copy::file(std::move(destination));
}

// The shared file's own URL, when the provider has a usable one: a folder is not copied, anything
// else is copied under its own name. Nothing sends the copier on to a file representation.
async::Task<std::optional<Copy>> copyOwnFile(std::shared_ptr<NSItemProvider> provider, URL into) {
    if (!provider->hasItemConformingToTypeIdentifier(UTType::fileURL().identifier())) {
        co_return std::nullopt;
    }
    const UTType fileURL = UTType::fileURL();
    const auto url = co_await ShareItems::loadURL(provider, fileURL);
    if (!url || !url->isFileURL()) {
        co_return std::nullopt;
    }
    const bool granted = url->startAccessingSecurityScopedResource();
    // A directory flag that cannot be read counts as a file: the copy then tells.
    const auto values = url->resourceValuesForKeys({NSURLIsDirectoryKey});
    Copy result = values && values->isDirectory == true
                      ? Copy::folder()
                      : copyInto(*url, into, url->lastPathComponent());
    if (granted) {
        url->stopAccessingSecurityScopedResource();
    }
    co_return result;
}

// The type to ask a file representation for: the first registered one that is data and not a
// URL, else the most general type.
std::string fileRepresentationType(const NSItemProvider& provider) {
    for (const auto& identifier : provider.registeredTypeIdentifiers()) {
        const auto type = UTType::withIdentifier(identifier);
        if (type && type->conforms(UTType::data()) && !type->conforms(UTType::url())) {
            return identifier;
        }
    }
    return UTType::item().identifier();
}

// The longest file name, in bytes, that the file systems of a share folder take.
constexpr std::size_t kLongestFileName = 255;

// The name of a copy made from a file representation. The suggested name comes from another
// application, so it must name one item inside the destination folder: no separators ("/" also
// where it starts a character with combining marks, which the character-wise replacement keeps),
// no ":" (the separator of the platform's older path style), no NUL (which would end the path
// early), and neither "." nor "..". It is cut, at the start of a character, to leave room for the
// extension that it may get, so that a long name costs its end rather than the whole copy.
std::string copyName(const std::optional<std::string>& suggestedName, const URL& temporary) {
    if (!suggestedName) {
        return temporary.lastPathComponent();
    }
    std::string name = replacingOccurrences(*suggestedName, "/", "-");
    name = replacingOccurrences(name, ":", "-");
    for (char& c : name) {
        if (c == '/' || c == '\0') {
            c = '-';
        }
    }
    // The temporary file's own name fits, so a name of one byte at least fits beside its
    // extension.
    const std::string extension = temporary.pathExtension();
    std::size_t room = kLongestFileName - (extension.empty() ? 0 : extension.size() + 1);
    if (name.size() > room) {
        while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80) {
            --room;
        }
        name.resize(room);
    }
    if (name.empty() || name == "." || name == "..") {
        name = "File";
    }
    return ShareItems::withExtension(name, temporary);
}

async::Task<Copy> copyFileRepresentation(std::shared_ptr<NSItemProvider> provider, URL into) {
    const std::string type = fileRepresentationType(*provider);
    std::optional<std::string> suggestedName = provider->suggestedName();
    // The temporary file lives only while the handler runs, so the copy is made inside it. A
    // provider that drops the handler uncalled resumes the copier with the default, `unreadable`.
    auto start = [provider, type, suggestedName = std::move(suggestedName),
                  into = std::move(into)](async::Completion<Copy> done) {
        provider->loadFileRepresentationForTypeIdentifier(
            type,
            [done, suggestedName, into](std::optional<URL> temporary, std::optional<NSError>) {
                if (!temporary) {
                    done(Copy::unreadable());
                    return;
                }
                done(copyInto(*temporary, into, copyName(suggestedName, *temporary)));
            });
    };
    co_return co_await async::awaitCallback<Copy>(std::move(start));
}

async::Task<Copy> copyHere(std::shared_ptr<NSItemProvider> provider, URL into) {
    if (auto own = co_await copyOwnFile(provider, into)) {
        co_return std::move(*own);
    }
    co_return co_await copyFileRepresentation(std::move(provider), std::move(into));
}

}  // namespace

async::Task<ShareItems::Copy> ShareItems::copy(std::shared_ptr<NSItemProvider> provider, URL into) {
    co_return co_await async::onGeneralExecutor(copyHere(std::move(provider), std::move(into)));
}

std::string ShareItems::withExtension(std::string_view name, const URL& from) {
    const std::string extension = from.pathExtension();
    if (extension.empty()) {
        return std::string(name);
    }
    if (isEqualToString(lowercased(pathExtensionOf(name)), lowercased(extension))) {
        return std::string(name);
    }
    std::string named(name);
    named += '.';
    named += extension;
    return named;
}
