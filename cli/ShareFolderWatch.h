#pragma once
// The file manager that the front end hands to the extension: the real one (or whatever was the
// default), with every call forwarded, that notes which share folder this run creates in the
// mailbox and the final name it moves it to. An interruption removes that folder while it is
// still ".partial", and no other: other runs post into the same mailbox at the same time. Calls
// that create something are refused once the run is interrupted. Once the folder has its final
// name, the run is settled: a signal no longer stops it.

#include "cli/ForwardingFileManager.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

namespace cli {

class ShareFolderWatch final : public ForwardingFileManager {
  public:
    // `mailbox`: the mailbox folder of the group container, or nothing when there is none.
    ShareFolderWatch(std::shared_ptr<NSFileManager> manager,
                     std::optional<std::filesystem::path> mailbox)
        : ForwardingFileManager(std::move(manager)), mailbox_(std::move(mailbox)) {}

    // The share folder that this run posted, under its final name; nothing before the post.
    std::optional<std::filesystem::path> postedFolder() const;

    bool createDirectoryAtURL(const URL& url, bool withIntermediateDirectories,
                              const PropertyListDictionary* attributes, NSError* error) override;
    // The plain copyItemAtURL comes here too, with no options.
    bool copyItemAtURLWithOptions(const URL& srcURL, const URL& dstURL, unsigned long options,
                                  NSError* error) override;
    bool moveItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error) override;
    bool removeItemAtURL(const URL& url, NSError* error) override;
    bool writeData(const Data& data, const URL& url, unsigned long options,
                   NSError* error) override;
    bool writeContentsToURL(const URL& url, unsigned long options, const NSFileContent& content,
                            NSError* error) override;

  private:
    // True when `folder` is a ".partial" share folder right inside the mailbox.
    bool isShareFolder(const std::filesystem::path& folder) const;

    std::optional<std::filesystem::path> mailbox_;
    mutable std::mutex lock_;
    std::optional<std::filesystem::path> partial_;
    std::optional<std::filesystem::path> posted_;
};

}  // namespace cli
