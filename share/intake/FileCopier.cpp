#include "share/ShareItems.h"

#include <Foundation/NSFileManager+Synchronization.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/String.h>
#include <async/AwaitCallback.h>

#include <string_view>

namespace {

using Copy = ShareItems::Copy;

// The longest file name, in bytes, that the file systems of a share folder take.
constexpr std::size_t kLongestFileName = 255;

// Creates `into` and copies `source` into it as `name`. A symbolic link is copied as what it leads
// to, never waited for when it leads to a fifo or a device. The copy's flush to stable storage is
// started, and waited for by the flush of `into` that makes its entry last: the writer waits for
// the copies of a whole share at once, which is one commit of the file system instead of one per
// file.
Copy copyInto(const URL& source, const URL& into, std::string_view name) {
    const auto manager = NSFileManager::defaultManager();
    if (!manager->createDirectoryAtURL(into, true, nullptr, nullptr)) {
        return Copy::unreadable();
    }
    URL destination = into.appendingPathComponent(name);
    if (!manager->copyItemAtURLWithOptions(source, destination,
                                           NSFileCopyFollowingSymbolicLink |
                                               NSFileCopySynchronizing |
                                               NSFileCopyDeferringSynchronization,
                                           nullptr)) {
        return Copy::unreadable();
    }
    return Copy::file(std::move(destination));
}

// A name that comes from outside made one item inside the destination folder: no separator, no
// NUL (which would end the path early), and neither "." nor "..".
std::string oneComponent(std::string name) {
    for (char& c : name) {
        if (c == '/' || c == '\0') {
            c = '-';
        }
    }
    if (name.empty() || name == "." || name == "..") {
        name = "File";
    }
    return name;
}

// A name's own extension: the text after the final period of its last component, a leading
// period included (".pdf" has the extension "pdf"); empty when there is none.
std::string extensionOf(std::string_view name) {
    const std::string last = lastPathComponentOf(name);
    const auto dot = last.rfind('.');
    return dot == std::string::npos ? std::string() : last.substr(dot + 1);
}

// `name` cut to fit a file name, only as much as needed and only before its extension, at the
// start of a character, so that a long name costs its end rather than the whole copy. An extension
// too long to keep beside one byte of name is cut like the rest.
std::string fitted(std::string name) {
    if (name.size() <= kLongestFileName) {
        return name;
    }
    const std::size_t extension = extensionOf(name).size();
    const std::size_t kept =
        extension == 0 || extension + 1 >= kLongestFileName ? 0 : extension + 1;
    std::size_t room = kLongestFileName - kept;
    while (room > 0 && (static_cast<unsigned char>(name[room]) & 0xC0) == 0x80) {
        --room;
    }
    return name.substr(0, room) + name.substr(name.size() - kept);
}

// The shared file's own URL, when the provider has a usable one: a folder is not copied, anything
// else is copied under its own name. Nothing sends the copier on to a file representation. A
// symbolic link is shared as what it leads to: a link to a folder is a folder.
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
    // One look at the item itself settles all but a link: only a link needs its path resolved
    // and what it leads to looked at. A directory flag that cannot be read counts as a file: the
    // copy then tells.
    auto values = url->resourceValuesForKeys({NSURLIsDirectoryKey, NSURLIsSymbolicLinkKey});
    URL target = *url;
    if (values && values->isSymbolicLink == true) {
        target = url->resolvingSymlinksInPath();
        values = target.resourceValuesForKeys({NSURLIsDirectoryKey});
    }
    Copy result = values && values->isDirectory == true
                      ? Copy::folder()
                      : copyInto(target, into, fitted(oneComponent(url->lastPathComponent())));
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

// The name of a copy made from a file representation. The suggested name comes from another
// application, so it must name one item inside the destination folder: no separators ("/" also
// where it starts a character with combining marks, which the character-wise replacement keeps),
// no ":" (the separator of the platform's older path style), no NUL, and neither "." nor "..". It
// is cut only once its extension is known, and keeps it.
std::string copyName(const std::optional<std::string>& suggestedName, const URL& temporary) {
    if (!suggestedName) {
        return fitted(oneComponent(temporary.lastPathComponent()));
    }
    std::string name = replacingOccurrences(*suggestedName, "/", "-");
    name = replacingOccurrences(name, ":", "-");
    return fitted(ShareItems::withExtension(oneComponent(std::move(name)), temporary));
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
    const std::string extension = extensionOf(from.lastPathComponent());
    if (extension.empty()) {
        return std::string(name);
    }
    if (isEqualToString(lowercased(extensionOf(name)), lowercased(extension))) {
        return std::string(name);
    }
    std::string named(name);
    named += '.';
    named += extension;
    return named;
}
