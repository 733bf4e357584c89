/*
 * Gives tests a scratch folder on disk, whole-file reading and writing, and a scoped change of the
 * working directory. The two guard classes undo their effect on destruction and cannot be copied,
 * so each effect is undone once. The working directory belongs to the whole process, so nested
 * CurrentFolder guards must end in reverse order.
 */
#pragma once
// Small file-system fixtures shared by the tests.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace fixture {

// A fresh folder under the system's temporary folder, removed with its contents when it goes.
class TemporaryFolder {
  public:
    TemporaryFolder() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "jotflare-test.XXXXXX").string();
        // mkdtemp replaces the X's in place, so afterwards `pattern` holds the real folder name.
        if (mkdtemp(pattern.data()) == nullptr) {
            ADD_FAILURE() << "mkdtemp failed for " << pattern;
            // path_ stays empty here, and remove_all on an empty path removes nothing.
            return;
        }
        path_ = pattern;
    }
    ~TemporaryFolder() {
        // The error_code overload reports failure without a filesystem_error, which must not leave
        // a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::string operator/(std::string_view name) const { return (path_ / name).string(); }

  private:
    std::filesystem::path path_;
};

inline void writeFile(const std::filesystem::path& path, std::string_view content) {
    std::ofstream(path, std::ios::binary) << content;
}

inline std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Makes `folder` the current folder for the guard's lifetime.
class CurrentFolder {
  public:
    explicit CurrentFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous_); }
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;

  private:
    std::filesystem::path previous_;
};

}  // namespace fixture
