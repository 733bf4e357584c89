#pragma once
// The share record: what one share becomes between the share sheet and the mailbox.

#include <Foundation/NSExtensionItem.h>
#include <Foundation/NSItemProvider.h>
#include <Foundation/URL.h>
#include <UniformTypeIdentifiers/UTType.h>
#include <async/Executors.h>
#include <os/Log.h>

#include "share/rules/TextSearch.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The page information that a browser's page script hands over with a shared page. A PageInfo
// whose three members are all absent is still a result, unlike no PageInfo at all.
struct PageInfo {
    std::optional<URL> url;
    std::optional<std::string> title;
    // Never empty: a selection of white space alone is absent.
    std::optional<std::string> selection;
};

struct ShareItems {
    // A web link and its optional title. The URL is fixed when the link is made.
    class Link {
      public:
        Link(URL url, std::optional<std::string> title)
            : url_(std::move(url)), title(std::move(title)) {}
        const URL& url() const { return url_; }

      private:
        URL url_;

      public:
        std::optional<std::string> title;
    };

    // The outcome of copying one shared file into a share folder.
    class Copy {
      public:
        enum class Case { file, folder, unreadable };

        // Nothing copied yet: `unreadable`.
        Copy() : Copy(Case::unreadable, std::nullopt) {}

        // The file was copied to `copyURL`.
        static Copy file(URL copyURL) { return Copy(Case::file, std::move(copyURL)); }
        // The provider carries a folder; nothing was copied.
        static Copy folder() { return Copy(Case::folder, std::nullopt); }
        // Nothing could be copied.
        static Copy unreadable() { return Copy(Case::unreadable, std::nullopt); }

        Case kind() const { return kind_; }
        // The copy's URL for `file`; nothing for the other cases.
        const std::optional<URL>& url() const { return url_; }

      private:
        Copy(Case kind, std::optional<URL> url) : kind_(kind), url_(std::move(url)) {}
        Case kind_;
        std::optional<URL> url_;
    };

    using Items = std::vector<std::shared_ptr<NSExtensionItem>>;

    // The text and the links change only through the rules below and these setters, so that the
    // indexes that the rules keep of them can never tell of a text or links that are gone.
    const std::string& text() const { return text_; }
    void setText(std::string text);
    // The text, moved out of the record, which is left with an empty one: for the writer, whose
    // copy of the record ends with the share.
    std::string takeText();
    const std::vector<Link>& links() const { return links_; }
    void setLinks(std::vector<Link> links);
    // Gives the link at `index` (which must be one) `title`, as it is: the reader's content text.
    void setTitleOfLink(std::size_t index, std::optional<std::string> title);

    std::vector<std::shared_ptr<NSItemProvider>> files;

    // Empty text, no links and no files. A text of white space alone is not empty.
    bool isEmpty() const { return text_.empty() && links_.empty() && files.empty(); }

    // read(_:logger:): turns the extension items of one share into a record. Runs on the general
    // concurrent executor and resumes the caller on its own; never fails.
    static async::Task<ShareItems> read(Items items, os::Logger logger);

    // Link rules. None of them fails; a refused text or URL leaves the record unchanged.

    // The URL of `text` when the text, untrimmed, is by itself a web address: no whitespace
    // character anywhere, the scheme exactly "http" or "https", and a host. Otherwise nothing.
    static std::optional<URL> webURL(std::string_view text);

    // Puts `url` into `links` once: a URL whose scheme is not exactly "http" or "https" is
    // dropped; a URL already there only takes `title` (trimmed, and only when non-empty) if it has
    // none yet; any other is appended.
    void addLink(URL url, std::optional<std::string> title);

    // Text folding.

    // Adds one piece of shared text: a web address becomes an untitled link; an empty piece, one
    // that the text already contains and one equal to a link's address are dropped; anything else
    // is appended as a new paragraph.
    void addText(std::string_view text);
    // The same, trimming `text` in place: a shared text may be large.
    void addText(std::string&& text);
    void addText(const char* text) { addText(std::string_view(text)); }

    // Takes every link's address out of the text, then tidies the lines, but only when an address
    // was found. Called once, after everything shared has been added.
    void removeLinksFromText();

    // Provider loaders. The three asynchronous ones make one item load each, start and end on the
    // general concurrent executor, and give nothing for a failed load or an item of a kind they do
    // not expect; none of them logs.

    // The page script's results in the property-list item: "url" parsed unchanged, "title" as it
    // is, "selection" trimmed of white space and line breaks. Nothing when the item holds no
    // results dictionary.
    static async::Task<std::optional<PageInfo>> loadPageInfo(
        std::shared_ptr<NSItemProvider> provider);

    // The URL that `provider` holds for `type`: a URL item unchanged, whatever its scheme; data or
    // text parsed as a URL.
    static async::Task<std::optional<URL>> loadURL(std::shared_ptr<NSItemProvider> provider,
                                                   UTType type);

    // The plain text that `provider` holds, unchanged: text, the characters of attributed text,
    // UTF-8 data, or the whole of a UTF-8 file at a file URL. An empty text is a result.
    static async::Task<std::optional<std::string>> loadString(
        std::shared_ptr<NSItemProvider> provider);

    // Whether `provider` carries a file: some registered type is content, an archive, a file URL
    // or a dynamic type. Decides from the registered types alone, on the caller's thread.
    static bool isFile(const NSItemProvider& provider);

    // File copier.

    // Copies the file that `provider` carries into the folder `into`, which it creates, under a
    // name that is one item inside it and at most 255 bytes. Tries the file's own URL first (a
    // symbolic link counts as what it leads to; a fifo, a socket or a device is `unreadable` at
    // once), then a file representation. The copy is on stable storage before it counts. Never
    // fails: every failure is `unreadable`. Starts and ends on the general concurrent executor.
    static async::Task<Copy> copy(std::shared_ptr<NSItemProvider> provider, URL into);

    // `name`, with the extension of `from` appended after a "." unless `from` has none or `name`
    // already ends in it, compared without regard to case. An extension is the text after the
    // final period of the last component, a leading period included: ".pdf" has "pdf".
    static std::string withExtension(std::string_view name, const URL& from);

  private:
    std::string text_;
    std::vector<Link> links_;

    // The link whose address is equivalent to `address`, or null, found through the index below.
    Link* linkWithAddress(std::string_view address);

    // Texts compared as the text rules compare them.
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const;
    };
    struct TextEquality {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };

    // Where each address stands in `links_`, so that neither rule compares a new link or text with
    // every link. The rules keep it up to date as they add links, and setLinks makes it again.
    std::unordered_map<std::string, std::size_t, TextHash, TextEquality> linkIndex_;

    // What `addText` searches the text with, so that a share of many pieces stays linear. It
    // follows `text_` as pieces are appended; setText makes it forget the text.
    GrowingTextIndex textIndex_;
};
