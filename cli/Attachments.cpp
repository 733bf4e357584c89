#include "cli/Attachments.h"

#include <Foundation/String.h>
#include <Foundation/URL.h>
#include <UniformTypeIdentifiers/UTType.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace cli {
namespace {

// A provider of one type whose item is `item`, with no file representation and no name.
std::shared_ptr<StandInItemProvider> oneItemProvider(const UTType& type, NSSecureCoding item) {
    const std::string& identifier = type.identifier();
    return std::make_shared<StandInItemProvider>(
        std::vector<std::string>{identifier},
        StandInItemProvider::Items{{identifier, std::move(item)}},
        StandInItemProvider::FileRepresentations{}, std::nullopt);
}

}  // namespace

std::shared_ptr<StandInItemProvider> textProvider(std::string text) {
    return oneItemProvider(UTType::plainText(), std::move(text));
}

std::shared_ptr<StandInItemProvider> urlProvider(std::string text) {
    auto url = URL::URLWithString(text);
    return oneItemProvider(UTType::url(),
                           url ? NSSecureCoding(std::move(*url)) : NSSecureCoding(std::move(text)));
}

std::shared_ptr<StandInItemProvider> pageProvider(std::string url, std::optional<std::string> title,
                                                  std::optional<std::string> selection) {
    PropertyListDictionary results{{"url", PropertyList(std::move(url))}};
    if (title) {
        results.emplace("title", PropertyList(std::move(*title)));
    }
    if (selection) {
        results.emplace("selection", PropertyList(std::move(*selection)));
    }
    PropertyListDictionary item{
        {std::string(NSExtensionJavaScriptPreprocessingResultsKey), std::move(results)}};
    return oneItemProvider(UTType::propertyList(), std::move(item));
}

std::optional<std::string> existingAbsolutePath(const std::string& path) {
    // A symbolic link is there even when it leads nowhere: the copier then finds it unreadable,
    // and the rest of the share goes on.
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(std::filesystem::symlink_status(path, error))) {
        return std::nullopt;
    }
    std::string absolute;
    if (path.front() != '/') {
        absolute = std::filesystem::current_path(error).string();
        if (error) {
            return std::nullopt;
        }
    }
    absolute += '/';
    absolute += path;

    // Only what never changes the place a path names is dropped.
    std::string normal;
    std::size_t start = 0;
    while (start < absolute.size()) {
        auto end = absolute.find('/', start);
        if (end == std::string::npos) {
            end = absolute.size();
        }
        const std::string_view component(absolute.data() + start, end - start);
        if (!component.empty() && component != ".") {
            normal += '/';
            normal += component;
        }
        start = end + 1;
    }
    return normal.empty() ? std::string("/") : normal;
}

std::string sharedItemPath(const std::string& absolutePath) {
    std::error_code error;
    if (!std::filesystem::is_symlink(std::filesystem::symlink_status(absolutePath, error))) {
        return absolutePath;
    }
    const auto target = std::filesystem::canonical(absolutePath, error);
    return error ? absolutePath : target.string();
}

std::shared_ptr<StandInItemProvider> fileProvider(const std::string& absolutePath) {
    const std::string path = sharedItemPath(absolutePath);
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(path, error);
    std::string name = lastPathComponentOf(path);
    const std::string ownType =
        isFolder ? UTType::folder().identifier()
                 : UTType::typeWithFilenameExtension(pathExtensionOf(name)).identifier();
    const std::string fileURLType = UTType::fileURL().identifier();
    std::optional<std::string> suggestedName;
    if (isValidUTF8(name)) {
        suggestedName = std::move(name);
    }
    return std::make_shared<StandInItemProvider>(
        std::vector<std::string>{ownType, fileURLType},
        StandInItemProvider::Items{
            {fileURLType, NSSecureCoding(URL::fileURLWithPath(path, isFolder))}},
        StandInItemProvider::FileRepresentations{{ownType, path}}, std::move(suggestedName));
}

}  // namespace cli
