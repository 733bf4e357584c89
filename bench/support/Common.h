#pragma once
// What the benchmark programs share beside running children: files read and written whole, the
// folder they measure on, what a share left in a mailbox, and medians.

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace bench {

std::string readFile(const std::filesystem::path& path);
// Throws when the file cannot be written.
void writeFile(const std::filesystem::path& path, const std::string& bytes);

// $TMPDIR, or /tmp when it is unset or empty.
std::filesystem::path temporaryFolder();

// The one complete share folder in `mailbox`. Throws unless there is exactly one.
std::filesystem::path theShare(const std::filesystem::path& mailbox);
// The names of everything under `root`, relative to it, each with its bytes ("/" for a folder).
std::map<std::string, std::string> treeOf(const std::filesystem::path& root);

double median(std::vector<double> values);

}  // namespace bench
