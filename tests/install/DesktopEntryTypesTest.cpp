// The desktop entry's MimeType list against the table of declared types, as a file manager reads
// both: it names a file's MIME type by the shared MIME database's globs, and offers the entry in
// "Open With" only when the entry lists that type, or an alias of it (the database renames types
// between releases and keeps the old names as aliases). So every extension that the table maps
// must lead, through the globs, to a listed type, and every listed type must come from the table or
// be one of the two that stand for any folder and any file.

#include <UniformTypeIdentifiers/DeclaredTypes.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::stringstream stream(text);
    for (std::string part; std::getline(stream, part, separator);) {
        parts.push_back(part);
    }
    return parts;
}

// The MimeType list of the entry's [Desktop Entry] group.
std::set<std::string> listedTypes(const std::string& entryPath) {
    std::ifstream entry(entryPath);
    EXPECT_TRUE(entry) << "cannot read " << entryPath;
    std::set<std::string> types;
    std::string group;
    for (std::string line; std::getline(entry, line);) {
        if (line.starts_with('[')) {
            group = line;
        } else if (group == "[Desktop Entry]" && line.starts_with("MimeType=")) {
            for (const auto& type : split(line.substr(9), ';')) {
                if (!type.empty()) {
                    types.insert(type);
                }
            }
        }
    }
    return types;
}

// For each file-name extension that a plain "*.ext" glob matches, the types of its heaviest
// globs: with equal weights the database leaves the choice to the file's content, so each of them
// may be the one a file manager settles on.
std::map<std::string, std::set<std::string>> globTypes(const std::string& globsPath) {
    std::ifstream globs(globsPath);
    EXPECT_TRUE(globs) << "cannot read " << globsPath
                       << " (the shared MIME database: Debian package shared-mime-info)";
    std::map<std::string, std::pair<int, std::set<std::string>>> best;
    for (std::string line; std::getline(globs, line);) {
        if (line.empty() || line.starts_with('#')) {
            continue;
        }
        const auto fields = split(line, ':');  // weight:type:glob[:flags]
        if (fields.size() < 3 || !fields[2].starts_with("*.") ||
            fields[2].find_first_of("*?[", 2) != std::string::npos) {
            continue;
        }
        const bool caseSensitive = fields.size() > 3 && fields[3].find("cs") != std::string::npos;
        const std::string extension =
            caseSensitive ? fields[2].substr(2) : lower(fields[2].substr(2));
        const int weight = std::stoi(fields[0]);
        auto& [heaviest, types] = best[extension];
        if (weight > heaviest) {
            heaviest = weight;
            types.clear();
        }
        if (weight == heaviest) {
            types.insert(fields[1]);
        }
    }
    std::map<std::string, std::set<std::string>> result;
    for (auto& [extension, entry] : best) {
        result[extension] = std::move(entry.second);
    }
    return result;
}

// The database's aliases, each old name with the type that it stands for, from the file beside
// the globs.
std::map<std::string, std::string> aliases(const std::string& globsPath) {
    const std::string path = globsPath.substr(0, globsPath.rfind('/') + 1) + "aliases";
    std::ifstream file(path);
    EXPECT_TRUE(file) << "cannot read " << path;
    std::map<std::string, std::string> found;
    for (std::string alias, type; file >> alias >> type;) {
        found[alias] = type;
    }
    return found;
}

const std::set<std::string> kAnyFolderOrFile = {"inode/directory", "application/octet-stream"};

TEST(DesktopEntryTypes, ListsExactlyTheTypesOfTheDeclaredExtensions) {
    // The listed types as the database names them.
    const auto names = aliases(JOTFLARE_MIME_GLOBS);
    std::set<std::string> listed;
    for (const auto& type : listedTypes(JOTFLARE_DESKTOP_ENTRY)) {
        const auto alias = names.find(type);
        listed.insert(alias == names.end() ? type : alias->second);
    }
    const auto globs = globTypes(JOTFLARE_MIME_GLOBS);
    ASSERT_FALSE(listed.empty()) << "the entry lists no MimeType";
    ASSERT_FALSE(globs.empty());

    std::set<std::string> fromTable;
    for (const auto& type : declaredTypes()) {
        for (const auto extension : type.filenameExtensions) {
            if (extension.empty()) {
                continue;
            }
            // An extension the database does not know is application/octet-stream to a file
            // manager, which the entry lists.
            const auto found = globs.find(lower(std::string(extension)));
            if (found == globs.end()) {
                continue;
            }
            for (const auto& mime : found->second) {
                fromTable.insert(mime);
                EXPECT_TRUE(listed.contains(mime))
                    << "." << extension << " (" << type.identifier << ") is " << mime
                    << " to a file manager, which the entry does not list";
            }
        }
    }
    for (const auto& type : kAnyFolderOrFile) {
        EXPECT_TRUE(listed.contains(type)) << "the entry does not list " << type;
    }
    for (const auto& type : listed) {
        EXPECT_TRUE(fromTable.contains(type) || kAnyFolderOrFile.contains(type))
            << "the entry lists " << type << ", which no extension of the declared types leads to";
    }
}

}  // namespace
