// Posting a large file into the mailbox against `cp` of the same file followed by `sync FILE`, on
// the same file system in the same run; the peak resident memory of the posting process; and the
// time per file of a share of many small files.
//
//   mailbox_post_bench [--dir DIR] [--mib N ...] [--runs R] [--small-files N]
//
// Every post runs in a process of its own (this program, started again), so that its peak resident
// memory is its own. Caches are flushed with sync(2) before each measurement, never dropped: both
// sides read the source from the page cache alike.

#include "tests/share/Doubles.h"
#include "tests/share/MailboxWriterAccess.h"

#include <async/Executors.h>
#include <os/Log.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

struct Run {
    double seconds;
    long peakKiB;
};

// Runs `arguments` to its end; throws when it fails.
Run runProgram(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t child = 0;
    if (posix_spawnp(&child, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0) {
        throw std::runtime_error(arguments[0] + " failed");
    }
    return {std::chrono::duration<double>(Clock::now() - start).count(), usage.ru_maxrss};
}

void writeSource(const fs::path& path, std::size_t bytes) {
    std::vector<char> block(1 << 20);
    std::mt19937_64 random(42);
    for (auto& c : block) {
        c = static_cast<char>(random());
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        throw std::runtime_error("cannot create " + path.string());
    }
    for (std::size_t written = 0; written < bytes; written += block.size()) {
        std::fwrite(block.data(), 1, std::min(block.size(), bytes - written), file);
    }
    std::fclose(file);
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The posting process: one share of the files named on the command line, into the container.
int postChild(const std::string& container, const std::vector<std::string>& files) {
    os::setSink(os::offSink());
    NSFileManager::setGroupContainer(std::string(ShareViewController::kApplicationGroup),
                                     URL::fileURLWithPath(container, true));
    ShareItems items;
    for (const auto& file : files) {
        items.files.push_back(doubles::fileURLProvider(file));
    }
    async::spawnDetached(async::mainExecutor(), MailboxWriterAccess::post(std::move(items)));
    async::runMain();
    return 0;
}

// The number of share folders that a post left, which must be one.
std::size_t sharesIn(const fs::path& container) {
    const auto mailbox = container / ShareViewController::kMailboxFolder;
    return fs::exists(mailbox) ? static_cast<std::size_t>(std::distance(
                                     fs::directory_iterator(mailbox), fs::directory_iterator()))
                               : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (!arguments.empty() && arguments[0] == "--post-child") {
        return postChild(arguments.at(1), {arguments.begin() + 2, arguments.end()});
    }

    fs::path root = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "/tmp";
    std::vector<std::size_t> sizes;
    int runs = 3;
    int smallFiles = 1000;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto value = [&] { return arguments.at(++i); };
        if (arguments[i] == "--dir") {
            root = value();
        } else if (arguments[i] == "--mib") {
            sizes.push_back(std::stoul(value()));
        } else if (arguments[i] == "--runs") {
            runs = std::stoi(value());
        } else if (arguments[i] == "--small-files") {
            smallFiles = std::stoi(value());
        } else {
            std::fprintf(stderr,
                         "usage: mailbox_post_bench [--dir DIR] [--mib N ...] "
                         "[--runs R] [--small-files N]\n");
            return 2;
        }
    }
    if (sizes.empty()) {
        sizes = {64, 1024};
    }

    std::string pattern = (root / "mailbox-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    int status = 0;
    try {
        std::printf("%-26s %12s %12s %8s %14s\n", "case", "baseline s", "post s", "ratio",
                    "post peak MiB");
        for (const auto mib : sizes) {
            const auto source = work / ("source-" + std::to_string(mib) + ".bin");
            writeSource(source, mib << 20);
            std::vector<double> baseline;
            std::vector<double> posted;
            long peak = 0;
            for (int r = 0; r < runs; ++r) {
                const auto copy = work / "cp" / source.filename();
                fs::create_directories(copy.parent_path());
                sync();
                const Run cp = runProgram({"cp", source.string(), copy.string()});
                const Run flush = runProgram({"sync", copy.string()});
                baseline.push_back(cp.seconds + flush.seconds);
                fs::remove_all(copy.parent_path());

                const auto container = work / "group";
                sync();
                const Run post =
                    runProgram({self, "--post-child", container.string(), source.string()});
                if (sharesIn(container) != 1) {
                    throw std::runtime_error("the post left no share folder");
                }
                posted.push_back(post.seconds);
                peak = std::max(peak, post.peakKiB);
                fs::remove_all(container);
            }
            fs::remove(source);
            const double b = median(baseline);
            const double p = median(posted);
            std::printf("%-26s %12.3f %12.3f %8.2f %14.1f\n",
                        ("one file of " + std::to_string(mib) + " MiB").c_str(), b, p, p / b,
                        static_cast<double>(peak) / 1024.0);
        }

        if (smallFiles > 0) {
            std::vector<std::string> files;
            const auto folder = work / "small";
            fs::create_directories(folder);
            for (int i = 0; i < smallFiles; ++i) {
                files.push_back((folder / ("note-" + std::to_string(i) + ".txt")).string());
                writeSource(files.back(), 4096);
            }
            std::vector<double> posted;
            long peak = 0;
            for (int r = 0; r < runs; ++r) {
                const auto container = work / "group";
                sync();
                std::vector<std::string> command = {self, "--post-child", container.string()};
                command.insert(command.end(), files.begin(), files.end());
                const Run post = runProgram(command);
                posted.push_back(post.seconds);
                peak = std::max(peak, post.peakKiB);
                fs::remove_all(container);
            }
            std::printf("%-26s %12s %12.3f %8s %14.1f\n",
                        (std::to_string(smallFiles) + " files of 4 KiB").c_str(), "-",
                        median(posted), "-", static_cast<double>(peak) / 1024.0);
            std::printf("time per small file: %.1f us\n", median(posted) / smallFiles * 1e6);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mailbox_post_bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(work);
    return status;
}
