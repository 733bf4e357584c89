#pragma once
// What the benchmark programs share beside running children: files read and written whole, the
// folder they measure on, and medians.

#include <filesystem>
#include <string>
#include <vector>

namespace bench {

std::string readFile(const std::filesystem::path& path);
// Throws when the file cannot be written.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// $TMPDIR, or /tmp when it is unset or empty.
std::filesystem::path temporaryFolder();

double median(std::vector<double> values);

}  // namespace bench
