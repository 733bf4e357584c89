#pragma once
// A file manager that hands every call to another one: the base of the front end's file managers
// that stand in front of the extension's (the share-folder watch, the progress line), each of which
// overrides only the calls it looks at.

#include <Foundation/NSFileManager.h>

#include <memory>

namespace cli {

class ForwardingFileManager : public NSFileManager {
  public:
    explicit ForwardingFileManager(std::shared_ptr<NSFileManager> manager)
        : manager_(std::move(manager)) {}

    std::optional<URL> containerURLForSecurityApplicationGroupIdentifier(
        const std::string& groupIdentifier) const override;
    bool createDirectoryAtURL(const URL& url, bool withIntermediateDirectories,
                              const PropertyListDictionary* attributes, NSError* error) override;
    // The plain copyItemAtURL comes here too, with no options.
    bool copyItemAtURLWithOptions(const URL& srcURL, const URL& dstURL, unsigned long options,
                                  NSError* error) override;
    bool moveItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error) override;
    bool removeItemAtURL(const URL& url, NSError* error) override;
    bool synchronizeItemAtURL(const URL& url, NSError* error) override;
    std::vector<bool> synchronizeItemsAtURLs(const std::vector<URL>& urls) override;
    bool writeData(const Data& data, const URL& url, unsigned long options,
                   NSError* error) override;
    bool writeContentsToURL(const URL& url, unsigned long options, const NSFileContent& content,
                            NSError* error) override;
    std::optional<URLResourceValues> resourceValuesForURL(const URL& url,
                                                          NSError* error) const override;
    URL URLByResolvingSymlinksInURL(const URL& url) const override;
    bool startAccessingSecurityScopedResource(const URL& url) override;
    void stopAccessingSecurityScopedResource(const URL& url) override;

  private:
    std::shared_ptr<NSFileManager> manager_;
};

}  // namespace cli
