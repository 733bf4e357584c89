// Posting a large file into the mailbox against `cp` of the same file followed by `sync FILE`, on
// the same file system in the same run; the peak resident memory of the posting process; and a
// sparse file (one 4 KiB block of data) against `cp --sparse=auto` + `sync FILE`. (A share of many
// small files is the share benchmark's: jotflare-share itself against a floor program.) The peak
// resident memory of `cp` is the baseline of the posting process's: both hold a copy's buffers and
// no more, whatever the file's size. The room that the copies take on disk (allocated blocks) is
// shown beside it, which is where a sparse file differs.
// Last, the peak resident memory of sharing one large text, against the text's own size: through
// the program from a manifest that holds it inline, and the post of a record that holds it.
//
//   mailbox_post_bench [--dir DIR] [--mib N ...] [--runs R] [--sparse-mib N] [--text-mib N]
//                      [--program PATH] [--json FILE]
//
// Each time is the median over the runs, each peak the largest. `--json FILE` also writes them to
// FILE, one object per case, for programs that gather the figures of every benchmark.
//
// Every post runs in a process of its own (this program, started again), so that its peak resident
// memory is its own. Caches are flushed with sync(2) before each measurement, never dropped: both
// sides read the source from the page cache alike.
//
// Children start with fork and exec, not posix_spawn: a child that shares this process's memory
// until its exec (as posix_spawn's does) reports this process's peak as its own. A forked child
// still starts out counting this process's private memory at the fork, so the program also reports
// the peak of a child that does nothing (`true`): no figure can be below it.

#include "bench/support/Child.h"
#include "bench/support/Common.h"
#include "bench/support/Shares.h"
#include "tests/support/Doubles.h"
#include "tests/support/Fixture.h"
#include "tests/support/MailboxWriterAccess.h"

#include <async/Executors.h>
#include <os/Log.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Run {
    double seconds;
    long peakKiB;
};

// Runs `arguments` to its end, forked (see above); throws when it fails.
Run runProgram(const std::vector<std::string>& arguments) {
    const bench::Exit exit = bench::run({.arguments = arguments, .forked = true});
    return {exit.seconds, exit.peakKiB};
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

// The figures of one case, medians over the runs; peaks are the largest of the runs.
struct Result {
    std::string name;
    std::size_t files;
    std::size_t bytes;
    double postSeconds;
    double baselineSeconds;
    long postPeakKiB;
    long baselinePeakKiB;
    long long postDiskKiB;
    long long baselineDiskKiB;
};

// The room that the regular files under `root` take on disk, in KiB.
long long diskKiB(const fs::path& root) {
    long long blocks = 0;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        struct stat status;
        if (!entry.is_symlink() && entry.is_regular_file() &&
            lstat(entry.path().c_str(), &status) == 0) {
            blocks += status.st_blocks;
        }
    }
    return blocks / 2;
}

// A file of `bytes` that holds one 4 KiB block of data in its middle and holes elsewhere.
void writeSparseSource(const fs::path& path, std::size_t bytes) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::vector<char> block(4096, 'd');
    if (fd < 0 ||
        pwrite(fd, block.data(), block.size(), static_cast<off_t>(bytes / 2)) !=
            static_cast<ssize_t>(block.size()) ||
        ftruncate(fd, static_cast<off_t>(bytes)) != 0 || close(fd) != 0) {
        throw std::runtime_error("cannot create " + path.string());
    }
}

void writeJSON(const std::string& path, const fs::path& root, int runs, long floorPeakKiB,
               const std::vector<Result>& results) {
    FILE* file = std::fopen(path.c_str(), "w");
    if (file == nullptr) {
        throw std::runtime_error("cannot create " + path);
    }
    std::fprintf(file,
                 "{\"program\": \"mailbox_post_bench\", \"dir\": %s, \"runs\": %d, "
                 "\"floor_peak_kib\": %ld, \"cases\": [",
                 bench::jsonString(root.string()).c_str(), runs, floorPeakKiB);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const Result& r = results[i];
        std::fprintf(file,
                     "%s\n  {\"name\": %s, \"files\": %zu, \"bytes\": %zu, \"post_s\": %.6f, "
                     "\"baseline_s\": %.6f, \"post_peak_kib\": %ld, \"baseline_peak_kib\": %ld, "
                     "\"post_disk_kib\": %lld, \"baseline_disk_kib\": %lld}",
                     i == 0 ? "" : ",", bench::jsonString(r.name).c_str(), r.files, r.bytes,
                     r.postSeconds, r.baselineSeconds, r.postPeakKiB, r.baselinePeakKiB,
                     r.postDiskKiB, r.baselineDiskKiB);
    }
    std::fprintf(file, "\n]}\n");
    if (std::fclose(file) != 0) {
        throw std::runtime_error("cannot write " + path);
    }
}

// The posting process: one share of the files named on the command line, into the container, from
// the tests' file providers (which start a thread per load) rather than the program's own.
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

// The posting process of a record that holds only the text in `file`, read into the record's own
// string at its exact size, so that the text is in memory once when the post starts.
int postTextChild(const std::string& container, const std::string& file) {
    os::setSink(os::offSink());
    NSFileManager::setGroupContainer(std::string(ShareViewController::kApplicationGroup),
                                     URL::fileURLWithPath(container, true));
    ShareItems items;
    {
        const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat status;
        if (fd < 0 || fstat(fd, &status) != 0) {
            return 1;
        }
        std::string text(static_cast<std::size_t>(status.st_size), '\0');
        for (std::size_t done = 0; done < text.size();) {
            const ssize_t got = read(fd, text.data() + done, text.size() - done);
            if (got <= 0) {
                return 1;
            }
            done += static_cast<std::size_t>(got);
        }
        close(fd);
        items.setText(std::move(text));
    }
    async::spawnDetached(async::mainExecutor(), MailboxWriterAccess::post(std::move(items)));
    async::runMain();
    return 0;
}

// A text of `bytes` of words, lines, quotes and non-ASCII letters, so that the share file's writer
// has characters to escape and not only to copy.
std::string sampleText(std::size_t bytes) {
    static const char* const words[] = {"note",   "text",  "\"quoted\"", "über",       "日本語",
                                        "line\n", "tab\t", "a/b",        "back\\slash"};
    std::mt19937_64 random(7);
    std::string text;
    text.reserve(bytes + 16);
    while (text.size() < bytes) {
        text += words[random() % std::size(words)];
        text += ' ';
    }
    // Cut at a character's start, so that the text stays valid UTF-8.
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    text.resize(end);
    return text;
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
    if (!arguments.empty() && arguments[0] == "--post-text-child") {
        return postTextChild(arguments.at(1), arguments.at(2));
    }

    fs::path root = bench::temporaryFolder();
    std::vector<std::size_t> sizes;
    int runs = 3;
    std::size_t sparseMiB = 1024;
    std::size_t textMiB = 64;
    std::string program = JOTFLARE_SHARE_PROGRAM;
    std::string jsonPath;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto value = [&] { return arguments.at(++i); };
        if (arguments[i] == "--dir") {
            root = value();
        } else if (arguments[i] == "--mib") {
            sizes.push_back(std::stoul(value()));
        } else if (arguments[i] == "--runs") {
            runs = std::stoi(value());
        } else if (arguments[i] == "--sparse-mib") {
            sparseMiB = std::stoul(value());
        } else if (arguments[i] == "--text-mib") {
            textMiB = std::stoul(value());
        } else if (arguments[i] == "--program") {
            program = value();
        } else if (arguments[i] == "--json") {
            jsonPath = value();
        } else {
            std::fprintf(stderr,
                         "usage: mailbox_post_bench [--dir DIR] [--mib N ...] [--runs R] "
                         "[--sparse-mib N] [--text-mib N] [--program PATH] "
                         "[--json FILE]\n");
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
    std::vector<Result> results;
    long floorPeakKiB = 0;
    int status = 0;
    try {
        floorPeakKiB = runProgram({"true"}).peakKiB;
        std::printf("%-30s %12s %12s %8s %14s %12s %14s %12s\n", "case", "baseline s", "post s",
                    "ratio", "post peak MiB", "cp peak MiB", "post disk MiB", "cp disk MiB");
        const auto print = [](const Result& r) {
            std::printf("%-30s %12.3f %12.3f %8.2f %14.1f %12.1f %14.1f %12.1f\n", r.name.c_str(),
                        r.baselineSeconds, r.postSeconds, r.postSeconds / r.baselineSeconds,
                        static_cast<double>(r.postPeakKiB) / 1024.0,
                        static_cast<double>(r.baselinePeakKiB) / 1024.0,
                        static_cast<double>(r.postDiskKiB) / 1024.0,
                        static_cast<double>(r.baselineDiskKiB) / 1024.0);
        };
        // `runs` rounds of `cp` of `cpSource` into a fresh folder followed by the `flush` command,
        // and the post of `sources` in a process of its own, their order turning from one round to
        // the next. Each side starts from the same flushed state: what the other made is removed,
        // and the removal flushed, outside the time taken.
        const fs::path cpInto = work / "cp";
        const auto measure = [&](std::string name, const std::vector<std::string>& sources,
                                 std::size_t bytes, const fs::path& cpSource,
                                 const std::vector<std::string>& flush,
                                 const std::vector<std::string>& cpOptions) {
            Result result{std::move(name), sources.size(), bytes, 0, 0, 0, 0, 0, 0};
            std::vector<double> baseline;
            std::vector<double> posted;
            const auto copy = [&] {
                fs::create_directories(cpInto);
                sync();
                std::vector<std::string> cp = {"cp"};
                cp.insert(cp.end(), cpOptions.begin(), cpOptions.end());
                cp.push_back(cpSource.string());
                cp.push_back(cpInto.string());
                const Run copied = runProgram(cp);
                const Run flushed = runProgram(flush);
                baseline.push_back(copied.seconds + flushed.seconds);
                result.baselinePeakKiB = std::max(result.baselinePeakKiB, copied.peakKiB);
                result.baselineDiskKiB = diskKiB(cpInto);
                fs::remove_all(cpInto);
                sync();
            };
            const auto post = [&] {
                const auto container = work / "group";
                std::vector<std::string> command = {self, "--post-child", container.string()};
                command.insert(command.end(), sources.begin(), sources.end());
                const Run run = runProgram(command);
                if (sharesIn(container) != 1) {
                    throw std::runtime_error("the post left no share folder");
                }
                posted.push_back(run.seconds);
                result.postPeakKiB = std::max(result.postPeakKiB, run.peakKiB);
                result.postDiskKiB = diskKiB(container);
                fs::remove_all(container);
                sync();
            };
            sync();
            for (int r = 0; r < runs; ++r) {
                if (r % 2 == 0) {
                    copy();
                    post();
                } else {
                    post();
                    copy();
                }
            }
            result.baselineSeconds = bench::median(baseline);
            result.postSeconds = bench::median(posted);
            print(result);
            results.push_back(result);
        };

        for (const auto mib : sizes) {
            const auto source = work / ("source-" + std::to_string(mib) + ".bin");
            writeSource(source, mib << 20);
            measure("one file of " + std::to_string(mib) + " MiB", {source.string()}, mib << 20,
                    source, {"sync", (cpInto / source.filename()).string(), cpInto.string()}, {});
            fs::remove(source);
        }

        if (sparseMiB > 0) {
            const auto source = work / ("sparse-" + std::to_string(sparseMiB) + ".bin");
            writeSparseSource(source, sparseMiB << 20);
            measure("sparse file of " + std::to_string(sparseMiB) + " MiB", {source.string()},
                    sparseMiB << 20, source,
                    {"sync", (cpInto / source.filename()).string(), cpInto.string()},
                    {"--sparse=auto"});
            fs::remove(source);
        }

        if (textMiB > 0) {
            const std::size_t bytes = textMiB << 20;
            const auto textFile = work / "text.txt";
            const auto manifest = work / "manifest.json";
            {
                const std::string text = sampleText(bytes);
                fixture::writeFile(textFile, text);
                fixture::writeFile(manifest,
                                   R"({"items":[{"attachments":[{"types":["public.plain-text"],)"
                                   R"("items":{"public.plain-text":{"text":)" +
                                       bench::jsonString(text) + "}}}]}]}");
            }
            const auto container = work / "group";
            const auto measureText = [&](std::string name,
                                         const std::vector<std::string>& command) {
                Result result{std::move(name), 0, bytes, 0, 0, 0, 0, 0, 0};
                std::vector<double> posted;
                for (int r = 0; r < runs; ++r) {
                    sync();
                    const Run post = runProgram(command);
                    if (sharesIn(container) != 1) {
                        throw std::runtime_error("the share of the text left no share folder");
                    }
                    posted.push_back(post.seconds);
                    result.postPeakKiB = std::max(result.postPeakKiB, post.peakKiB);
                    fs::remove_all(container);
                }
                result.postSeconds = bench::median(posted);
                // The floor: the text itself, held once.
                result.baselinePeakKiB = static_cast<long>(bytes / 1024);
                print(result);
                results.push_back(result);
            };
            setenv("JOTFLARE_GROUP_CONTAINER", container.c_str(), 1);
            measureText("text of " + std::to_string(textMiB) + " MiB from a manifest",
                        {program, "--log", "off", "--opener", "true", "--items", manifest});
            measureText("text of " + std::to_string(textMiB) + " MiB in a record",
                        {self, "--post-text-child", container.string(), textFile.string()});
            fs::remove(textFile);
            fs::remove(manifest);
        }
        std::printf("peak of a child that does nothing: %.1f MiB\n",
                    static_cast<double>(floorPeakKiB) / 1024.0);
        if (!jsonPath.empty()) {
            writeJSON(jsonPath, root, runs, floorPeakKiB, results);
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "mailbox_post_bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(work);
    return status;
}
