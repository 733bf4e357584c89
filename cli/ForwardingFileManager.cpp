/*
 * Passes the arguments of each call unchanged to the one manager set at construction, and its
 * answer back unchanged. That pointer is used unchecked, so it must not be null. A call that the
 * wrapped manager makes on itself goes to its own methods, not to an override in a class derived
 * from this one.
 */
#include "cli/ForwardingFileManager.h"

namespace cli {

std::optional<URL> ForwardingFileManager::containerURLForSecurityApplicationGroupIdentifier(
    const std::string& groupIdentifier) const {
    return manager_->containerURLForSecurityApplicationGroupIdentifier(groupIdentifier);
}

// `error` goes on as the caller's own pointer, null included; nothing is written to it here.
bool ForwardingFileManager::createDirectoryAtURL(const URL& url, bool withIntermediateDirectories,
                                                 const PropertyListDictionary* attributes,
                                                 NSError* error) {
    return manager_->createDirectoryAtURL(url, withIntermediateDirectories, attributes, error);
}

bool ForwardingFileManager::copyItemAtURLWithOptions(const URL& srcURL, const URL& dstURL,
                                                     unsigned long options, NSError* error) {
    return manager_->copyItemAtURLWithOptions(srcURL, dstURL, options, error);
}

bool ForwardingFileManager::moveItemAtURL(const URL& srcURL, const URL& dstURL, NSError* error) {
    return manager_->moveItemAtURL(srcURL, dstURL, error);
}

bool ForwardingFileManager::removeItemAtURL(const URL& url, NSError* error) {
    return manager_->removeItemAtURL(url, error);
}

bool ForwardingFileManager::synchronizeItemAtURL(const URL& url, NSError* error) {
    return manager_->synchronizeItemAtURL(url, error);
}

// Forwarded as one batch, not through synchronizeItemAtURL: a subclass that overrides only the
// single call does not see these URLs.
std::vector<bool> ForwardingFileManager::synchronizeItemsAtURLs(const std::vector<URL>& urls) {
    return manager_->synchronizeItemsAtURLs(urls);
}

bool ForwardingFileManager::writeData(const Data& data, const URL& url, unsigned long options,
                                      NSError* error) {
    return manager_->writeData(data, url, options, error);
}

// Separate from writeData: a subclass that must see both kinds of write overrides both. `content`
// is only handed on, not used here.
bool ForwardingFileManager::writeContentsToURL(const URL& url, unsigned long options,
                                               const NSFileContent& content, NSError* error) {
    return manager_->writeContentsToURL(url, options, content, error);
}

std::optional<URLResourceValues> ForwardingFileManager::resourceValuesForURL(const URL& url,
                                                                             NSError* error) const {
    return manager_->resourceValuesForURL(url, error);
}

URL ForwardingFileManager::URLByResolvingSymlinksInURL(const URL& url) const {
    return manager_->URLByResolvingSymlinksInURL(url);
}

bool ForwardingFileManager::startAccessingSecurityScopedResource(const URL& url) {
    return manager_->startAccessingSecurityScopedResource(url);
}

// Reaches the same manager as the matching start, since manager_ is set only in the constructor.
void ForwardingFileManager::stopAccessingSecurityScopedResource(const URL& url) {
    manager_->stopAccessingSecurityScopedResource(url);
}

}  // namespace cli
