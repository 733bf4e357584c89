#pragma once
// File services. The default manager works on the real file system; tests put a double in its
// place. Every file operation of Foundation goes through the default manager, also those that the
// platform spells on other types (writing `Data`, URL resource values, security-scoped access), so
// that one double stands in for the whole file system. The base class is the real file system: a
// double derives from it and calls it for what it does not change.
//
// Every operation runs on the caller's thread, on any thread. Operations that can fail answer
// false (or nothing) and, when `error` is not null, describe the failure there in a full sentence
// that names the item. A failure of the file system is an error of "NSPOSIXErrorDomain" whose code
// is the errno value. Every operation works on the path of a file URL; any other URL is refused
// with an error of "NSCocoaErrorDomain" (code 262 for reading, 518 for writing).

#include "Foundation/Data.h"
#include "Foundation/NSError.h"
#include "Foundation/PropertyList.h"
#include "Foundation/URL.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The writing options of `Data::writeToURL`.
enum NSDataWritingOptions : unsigned long {
    // Write to a temporary file beside the destination, then rename it into place.
    NSDataWritingAtomic = 1UL << 0,
    // Fail when the destination exists.
    NSDataWritingWithoutOverwriting = 1UL << 1,
};

// The options of `copyItemAtURLWithOptions`, a copy of this system's own that the mailbox needs
// beyond the platform's plain one.
enum NSFileCopyOptions : unsigned long {
    // A symbolic link at the source itself is followed: the copy is of what it leads to, a file
    // or a folder, and a link that leads nowhere is a failure. Links inside a copied folder stay
    // links.
    NSFileCopyFollowingSymbolicLink = 1UL << 0,
    // Each file and folder of the copy is flushed to stable storage through the descriptor that
    // made it before the copy succeeds; a failed flush fails the copy. The entry of the copy
    // itself is its parent folder's, which the caller flushes.
    NSFileCopySynchronizing = 1UL << 1,
    // 1UL << 2 is NSFileCopyDeferringSynchronization, of the extension
    // NSFileManager+Synchronization.h.
};

// The attribute of a file's permission bits, a number.
inline constexpr char NSFilePosixPermissions[] = "NSFilePosixPermissions";

// Where `writeContentsToURL` puts the bytes of a file, piece by piece: true when the piece is
// written, false when the write failed (the content should then stop).
using NSFileOutput = std::function<bool(std::string_view piece)>;
// Makes the content of a file through `output`: true when all of it was made. When it answers
// false without a failed output, it says why in `error` (when not null) itself.
using NSFileContent = std::function<bool(const NSFileOutput& output, NSError* error)>;

class NSFileManager {
  public:
    NSFileManager();
    virtual ~NSFileManager();
    NSFileManager(const NSFileManager&) = delete;
    NSFileManager& operator=(const NSFileManager&) = delete;

    // The process-wide manager: the real file system unless a double was set.
    static std::shared_ptr<NSFileManager> defaultManager();
    // Puts `manager` in place of the default one (nullptr restores the real one).
    static void setDefaultManager(std::shared_ptr<NSFileManager> manager);

    // The folder shared by the applications of group `groupIdentifier`, or nothing when this
    // process does not belong to that group or the group has no folder.
    virtual std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(
        const std::string& groupIdentifier) const;

    // Where the folder of each application group of this process lies: on the platform, the
    // entitlements and the system decide; here the host program says. Nothing means that the group
    // is granted but has no folder.
    static void setGroupContainer(const std::string& groupIdentifier, std::optional<URL> container);

    // Creates the folder of the file URL `url` (mode 0777 less the umask). With
    // `withIntermediateDirectories`, missing parents are created too and an existing folder is
    // success; without, the parent must exist and an existing item is an error. `attributes` may
    // hold NSFilePosixPermissions alone: every folder that the call creates then has that mode
    // exactly, whatever the umask, and one that exists keeps its own.
    virtual bool createDirectoryAtURL(const URL& url, bool withIntermediateDirectories,
                                      const PropertyListDictionary* attributes, NSError* error);

    // Copies the item at `srcURL` to `dstURL`, which must not exist: nothing is ever overwritten,
    // not even a symbolic link that leads nowhere (EEXIST). A regular file is cloned where the
    // file system can, otherwise copied inside the kernel where it can, else read and written a
    // buffer at a time; holes stay holes, and a file that reports no size (those of /proc) is
    // copied to its end. A symbolic link is copied as a link with the same target, a folder with
    // everything in it, links inside it as links. Modes, less set-user-ID and set-group-ID, and
    // access and modification times are kept; a folder takes its mode once it is filled, so that a
    // read-only one copies. Any other item (a fifo, a socket, a device) cannot be copied and is
    // never opened or waited for, nor can a folder be copied into itself. On failure nothing is
    // left at `dstURL`. The same as `copyItemAtURLWithOptions` with no options.
    virtual bool copyItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error);

    // `copyItemAtURL` with `options`, a set of NSFileCopyOptions.
    virtual bool copyItemAtURLWithOptions(const URL& srcURL, const URL& dstURL,
                                          unsigned long options, NSError* error);

    // Moves the item at `srcURL` to `dstURL`, which must not exist, in one rename on the same file
    // system (by copy and removal across file systems; should that removal fail, the complete copy
    // stays at `dstURL`).
    virtual bool moveItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error);

    // Removes the item at `url`, a folder with everything in it. Symbolic links are removed, never
    // followed. A missing item is an error.
    virtual bool removeItemAtURL(const URL& url, NSError* error);

    // Flushes the file or folder at `url` to stable storage, so that its content (for a folder:
    // its entries) survives a power loss. On the platform this is NSFileHandle's synchronizeFile;
    // it lives here so that the double covers it. Every copy made at or below `url` whose flush
    // was deferred (NSFileCopyDeferringSynchronization) is waited for first; the first of them
    // that failed fails the call, and names itself in the error. Defined with the extension
    // NSFileManager+Synchronization.h.
    virtual bool synchronizeItemAtURL(const URL& url, NSError* error);

    // Of the extension NSFileManager+Synchronization.h, declared here so that a double covers
    // it: flushes each item of `urls` as `synchronizeItemAtURL` does, all of them together, so
    // that their flushes share what the file system and the device do for one: whether each
    // item, with every deferred copy below it, is on stable storage, in the order of `urls`.
    virtual std::vector<bool> synchronizeItemsAtURLs(const std::vector<URL>& urls);

    // What `Data::writeToURL` does: writes `data` to the file at `url` (mode 0666 less the umask,
    // for a new file), replacing its content unless `options` says otherwise. An atomic write
    // leaves no temporary file behind, also when it fails.
    virtual bool writeData(const Data& data, const URL& url, unsigned long options, NSError* error);

    // What `writeData` does, with content that `content` makes as it is written, so that the
    // whole of it need never be in memory: each piece goes to the file before the next is made.
    // A failed piece fails the write with the file system's error; content that gives up fails it
    // with the content's own. A non-atomic write leaves the file as far as it got, as `writeData`
    // does; the caller removes it.
    virtual bool writeContentsToURL(const URL& url, unsigned long options,
                                    const NSFileContent& content, NSError* error);

    // What `URL::resourceValuesForKeys` does for the file URL `url`, of the item itself (a link is
    // not followed). Only NSURLIsDirectoryKey and NSURLIsSymbolicLinkKey are known. A missing item
    // is an error.
    virtual std::optional<URLResourceValues> resourceValuesForURL(const URL& url,
                                                                  NSError* error) const;

    // What `URL::resolvingSymlinksInPath` does: the file URL of the path with every symbolic link
    // on it followed, or `url` itself when it is not a file URL or some link on it leads nowhere.
    virtual URL URLByResolvingSymlinksInURL(const URL& url) const;

    // What `URL::startAccessingSecurityScopedResource` does: true when access to `url` was
    // granted, which here holds for every file URL (this file system has no sandbox to open) and
    // for no other URL. A granted access must be ended with one stop call.
    virtual bool startAccessingSecurityScopedResource(const URL& url);
    // Ends one access that a start call granted.
    virtual void stopAccessingSecurityScopedResource(const URL& url);

    // The copies whose flush was started and not yet waited for, of the extension
    // NSFileManager+Synchronization.h.
    struct DeferredFlushes;

  private:
    std::unique_ptr<DeferredFlushes> deferred_;
};
