#pragma once
// URL values, parsed as RFC 3986 URI references. Plain values: every operation runs on the
// caller's thread, on any thread, and none of them fails except where it says so.

#include "Foundation/Data.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct NSError;

// The key of the directory flag among URL resource values.
inline constexpr std::string_view NSURLIsDirectoryKey = "NSURLIsDirectoryKey";
inline constexpr std::string_view NSURLIsSymbolicLinkKey = "NSURLIsSymbolicLinkKey";

// The resource values that the system reads; an absent member was not asked for or is unknown.
struct URLResourceValues {
    // NSURLIsDirectoryKey: true for a folder; false for anything else, a symbolic link to a
    // folder included (links are not followed).
    std::optional<bool> isDirectory;
    // NSURLIsSymbolicLinkKey: true for a symbolic link, whatever it leads to.
    std::optional<bool> isSymbolicLink;
};

class URL {
  public:
    // URL(string:): the text parsed as a URI reference, or nothing when it is not one. The empty
    // text, spaces, non-ASCII characters and a second "#" are refused. The text is kept unchanged.
    static std::optional<URL> URLWithString(std::string_view text);

    // URL(dataRepresentation:relativeTo:isAbsolute:) with no base URL and isAbsolute false: the
    // bytes read as the UTF-8 characters of a URL and parsed as `URLWithString` does; nothing when
    // they are not UTF-8 or form no URL.
    static std::optional<URL> URLWithDataRepresentation(const Data& data);

    // A file URL for an absolute or relative file-system path (made absolute against the current
    // folder). The path is percent-encoded where a URL needs it, so that `path()` gives it back
    // byte for byte. `isDirectory` adds a trailing "/".
    static URL fileURLWithPath(std::string_view path, bool isDirectory = false);

    // The whole text of the URL, as parsed or built; two URLs are equal when these are equal.
    const std::string& absoluteString() const { return text_; }

    // The scheme exactly as written (its case kept), or nothing for a relative reference.
    const std::optional<std::string>& scheme() const { return scheme_; }

    // The host text as written (an IP literal without its brackets), or nothing when the URL has
    // no authority or an empty one ("http:example", "http:///a").
    const std::optional<std::string>& host() const { return host_; }

    // True when the scheme is "file", in any letter case.
    bool isFileURL() const;

    // The percent-decoded path, without a trailing "/" unless it is the root.
    std::string path() const;

    // The last percent-decoded path component: "a" for ".../a/", "/" for the root, "" for no path.
    std::string lastPathComponent() const;

    // The extension of the last path component (see `pathExtensionOf`).
    std::string pathExtension() const;

    // This URL with `component` appended to its path after one "/", percent-encoded (a "/" inside
    // it stays a separator); `isDirectory` adds a trailing "/". A query or fragment of this URL is
    // dropped.
    URL appendingPathComponent(std::string_view component, bool isDirectory = false) const;

    // File services of a file URL, carried out by the default file manager (NSFileManager.h).

    // resourceValues(forKeys:): the values of `keys` for the item at this file URL, or nothing
    // when it cannot be read (a missing item, or a URL that is not a file URL).
    std::optional<URLResourceValues> resourceValuesForKeys(
        const std::vector<std::string_view>& keys, NSError* error = nullptr) const;

    // resolvingSymlinksInPath(): this file URL with every symbolic link on its path followed, or
    // this URL unchanged when it is not a file URL or a link on the way leads nowhere.
    URL resolvingSymlinksInPath() const;

    // True when access to the item was granted; then `stopAccessingSecurityScopedResource` must be
    // called once. The caller may go on either way.
    bool startAccessingSecurityScopedResource() const;
    void stopAccessingSecurityScopedResource() const;

    friend bool operator==(const URL& a, const URL& b) { return a.text_ == b.text_; }

  private:
    URL() = default;

    std::string text_;
    std::optional<std::string> scheme_;
    std::optional<std::string> host_;
    std::string rawPath_;  // as written, percent escapes kept
};

// The extension of a file name read as a path: the text after the final "." of its last component,
// empty when there is none, when the name starts with its only "." (".bashrc") or ends with it
// ("name.").
std::string pathExtensionOf(std::string_view name);

// The last component of a "/"-separated path, ignoring trailing "/"s; "/" for the root.
std::string lastPathComponentOf(std::string_view path);
