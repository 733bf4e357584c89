/*
 * Helpers for the benchmarks that keep no state between calls. Files are read and written whole as
 * raw bytes, and treeOf uses readFile to turn a folder into a map. An unwritable file or an
 * unexpected mailbox throws.
 */
#include "bench/support/Common.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace bench {

// A file that cannot be opened gives an empty string, not an error.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
    // The stream buffers, so a failed write may show only at the flush; a failed open is caught
    // here too.
    if (!out.flush()) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

std::filesystem::path temporaryFolder() {
    const char* folder = std::getenv("TMPDIR");
    return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

std::filesystem::path theShare(const std::filesystem::path& mailbox) {
    const std::vector<std::filesystem::path> found{std::filesystem::directory_iterator(mailbox),
                                                   std::filesystem::directory_iterator()};
    if (found.size() != 1 || found[0].extension() == ".partial") {
        throw std::runtime_error("expected one complete share folder in " + mailbox.string());
    }
    return found[0];
}

std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
    std::map<std::string, std::string> tree;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const std::string name = std::filesystem::relative(entry.path(), root).string();
        tree[name] = entry.is_regular_file() ? readFile(entry.path()) : std::string("/");
    }
    return tree;
}

// Needs at least one value. An even count gives the upper middle one: 1, 2, 3, 4 gives index 2,
// which is 3.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
