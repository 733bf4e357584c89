#include "cli/Attachments.h"

#include <Foundation/URL.h>
#include <UniformTypeIdentifiers/UTType.h>

#include <filesystem>
#include <system_error>
#include <vector>

namespace cli {

std::shared_ptr<StandInItemProvider> textProvider(std::string text) {
    const std::string type = UTType::plainText().identifier();
    return std::make_shared<StandInItemProvider>(
        std::vector<std::string>{type},
        StandInItemProvider::Items{{type, NSSecureCoding(std::move(text))}},
        StandInItemProvider::FileRepresentations{}, std::nullopt);
}

std::shared_ptr<StandInItemProvider> urlProvider(std::string text) {
    const std::string type = UTType::url().identifier();
    auto url = URL::URLWithString(text);
    NSSecureCoding item = url ? NSSecureCoding(std::move(*url)) : NSSecureCoding(std::move(text));
    return std::make_shared<StandInItemProvider>(
        std::vector<std::string>{type}, StandInItemProvider::Items{{type, std::move(item)}},
        StandInItemProvider::FileRepresentations{}, std::nullopt);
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
    const std::string type = UTType::propertyList().identifier();
    return std::make_shared<StandInItemProvider>(
        std::vector<std::string>{type}, StandInItemProvider::Items{{type, std::move(item)}},
        StandInItemProvider::FileRepresentations{}, std::nullopt);
}

std::optional<std::string> existingAbsolutePath(const std::string& path) {
    std::error_code error;
    if (path.empty() || !std::filesystem::exists(path, error)) {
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

std::shared_ptr<StandInItemProvider> fileProvider(const std::string& absolutePath) {
    std::error_code error;
    const bool isFolder = std::filesystem::is_directory(absolutePath, error);
    const std::string name = lastPathComponentOf(absolutePath);
    const std::string ownType =
        isFolder ? UTType::folder().identifier()
                 : UTType::typeWithFilenameExtension(pathExtensionOf(name)).identifier();
    const std::string fileURLType = UTType::fileURL().identifier();
    return std::make_shared<StandInItemProvider>(
        std::vector<std::string>{ownType, fileURLType},
        StandInItemProvider::Items{
            {fileURLType, NSSecureCoding(URL::fileURLWithPath(absolutePath, isFolder))}},
        StandInItemProvider::FileRepresentations{{ownType, absolutePath}}, name);
}

}  // namespace cli
