#pragma once
// The share record: what one share becomes between the share sheet and the mailbox.

#include <Foundation/NSExtensionItem.h>
#include <Foundation/NSItemProvider.h>
#include <Foundation/URL.h>
#include <async/Executors.h>
#include <os/Log.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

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

    std::string text;
    std::vector<Link> links;
    std::vector<std::shared_ptr<NSItemProvider>> files;

    // Empty text, no links and no files. A text of white space alone is not empty.
    bool isEmpty() const { return text.empty() && links.empty() && files.empty(); }

    // read(_:logger:): turns the extension items of one share into a record. Runs on the general
    // concurrent executor and resumes the caller on its own; never fails.
    static async::Task<ShareItems> read(Items items, os::Logger logger);
};
