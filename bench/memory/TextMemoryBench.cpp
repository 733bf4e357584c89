// The peak resident memory of sharing one large text through `jotflare-share --items`, from every
// source the manifest has for it: the text inline, a text file that the manifest names, and two
// manifests that are refused near their end (cut off inside the text, and a bad escape 100 bytes
// before its end). Each is measured against a floor from the same run: a process that holds the
// text once, read into a string of its exact size and written to a file of the share folder's
// file system, and against the goal of 1.5 times the text and 16 MiB.
//
//   text_memory_bench [--mib N] [--runs R] [--program PATH] [--dir DIR] [--json FILE]
//
// Each case runs R times (default 3) and counts at its highest peak; N defaults to 64.

#include "bench/support/Child.h"
#include "bench/support/Common.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Words and spaces, as a text is; every byte ASCII, so that the manifest holds it as it is.
std::string sampleText(std::size_t bytes) {
    static const std::string words = "the quick brown fox jumps over the lazy dog ";
    std::string text;
    text.reserve(bytes);
    while (text.size() < bytes) {
        text.append(words, 0, std::min(words.size(), bytes - text.size()));
    }
    // Nothing for the share to trim.
    text.back() = '.';
    return text;
}

// The floor's child: the text of `from`, held once at its exact size, written to `to`.
int holdOnce(const std::string& from, const std::string& to) {
    std::ifstream input(from, std::ios::binary);
    const auto size = static_cast<std::size_t>(fs::file_size(from));
    std::string text(size, '\0');
    input.read(text.data(), static_cast<std::streamsize>(size));
    std::ofstream output(to, std::ios::binary);
    output.write(text.data(), static_cast<std::streamsize>(size));
    output.flush();
    return input && output ? 0 : 1;
}

struct Case {
    std::string name;
    fs::path manifest;
    int status;  // the exit status that the share must end with
    long peakKiB = 0;
};

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    if (arguments.size() == 3 && arguments[0] == "--hold-once") {
        return holdOnce(arguments[1], arguments[2]);
    }
    std::size_t mib = 64;
    int runs = 3;
    std::string program = JOTFLARE_SHARE_PROGRAM;
    fs::path root = bench::temporaryFolder();
    std::string jsonPath;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto value = [&]() -> const std::string& {
            if (i + 1 == arguments.size()) {
                std::fprintf(stderr, "text_memory_bench: %s needs a value\n", arguments[i].c_str());
                std::exit(2);
            }
            return arguments[++i];
        };
        if (arguments[i] == "--mib") {
            mib = std::stoul(value());
        } else if (arguments[i] == "--runs") {
            runs = std::stoi(value());
        } else if (arguments[i] == "--program") {
            program = value();
        } else if (arguments[i] == "--dir") {
            root = value();
        } else if (arguments[i] == "--json") {
            jsonPath = value();
        } else {
            std::fprintf(stderr,
                         "usage: text_memory_bench [--mib N] [--runs R] [--program PATH] "
                         "[--dir DIR] [--json FILE]\n");
            return 2;
        }
    }
    char pattern[] = "text-memory.XXXXXX";
    const fs::path work = root / pattern;
    std::string folder = work.string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::perror("text_memory_bench: mkdtemp");
        return 1;
    }
    const fs::path dir = folder;
    int status = 0;
    try {
        const std::size_t bytes = mib << 20;
        const fs::path textFile = dir / "text.txt";
        std::vector<Case> cases;
        {
            const std::string text = sampleText(bytes);
            bench::writeFile(textFile, text);
            const std::string head =
                R"({"items":[{"attachments":[{"types":["public.plain-text"],"items":{"public.plain-text":)";
            const std::string inlined = head + R"({"text":")" + text + R"("}}}]}]})";
            bench::writeFile(dir / "inline.json", inlined);
            bench::writeFile(dir / "file.json",
                             head + R"({"fileURL":")" + textFile.string() + R"("}}}]}]})");
            bench::writeFile(dir / "cut.json", inlined.substr(0, inlined.size() - 20));
            std::string bad = inlined;
            bad.replace(bad.size() - 8 - 100, 2, "\\q");
            bench::writeFile(dir / "escape.json", bad);
        }
        cases.push_back({"inline in the manifest", dir / "inline.json", 0});
        cases.push_back({"from a text file", dir / "file.json", 0});
        cases.push_back({"manifest cut inside it", dir / "cut.json", 2});
        cases.push_back({"bad escape near its end", dir / "escape.json", 2});

        const fs::path container = dir / "group";
        long floorKiB = 0;
        for (int r = 0; r < runs; ++r) {
            // The floor and the cases alternate, so that a slow spell falls on both.
            const bench::Exit floor =
                bench::run({.arguments = {argv[0], "--hold-once", textFile.string(),
                                          (dir / "held.txt").string()},
                            .forked = true});
            floorKiB = std::max(floorKiB, floor.peakKiB);
            fs::remove(dir / "held.txt");
            for (Case& c : cases) {
                const bench::Exit exit =
                    bench::run({.arguments = {program, "--log", "off", "--opener", "true",
                                              "--items", c.manifest.string()},
                                .environment = {"JOTFLARE_GROUP_CONTAINER=" + container.string()},
                                .forked = true},
                               false);
                if (!WIFEXITED(exit.status) || WEXITSTATUS(exit.status) != c.status) {
                    throw std::runtime_error("the share " + c.name + " ended with status " +
                                             std::to_string(exit.status));
                }
                // The share holds the text as it was given, in the bytes that the floor writes.
                if (c.status == 0 &&
                    bench::readFile(bench::theShare(container / "JotFlareShares") / "share.json") !=
                        R"({"folders":0,"links":[],"text":")" + bench::readFile(textFile) +
                            R"("})") {
                    throw std::runtime_error("the share " + c.name + " holds another text");
                }
                fs::remove_all(container);
                c.peakKiB = std::max(c.peakKiB, exit.peakKiB);
            }
        }
        const double textMiB = static_cast<double>(mib);
        const double goalMiB = 1.5 * textMiB + 16;
        std::printf(
            "text of %zu MiB; the floor (the text held once) peaks at %.1f MiB; goal %.1f MiB\n",
            mib, static_cast<double>(floorKiB) / 1024, goalMiB);
        for (const Case& c : cases) {
            const double peakMiB = static_cast<double>(c.peakKiB) / 1024;
            std::printf("%-26s %7.1f MiB  %.2f x the text  %.2f x the floor  %s\n", c.name.c_str(),
                        peakMiB, peakMiB / textMiB,
                        static_cast<double>(c.peakKiB) / static_cast<double>(floorKiB),
                        peakMiB <= goalMiB ? "within the goal" : "OVER the goal");
        }
        if (!jsonPath.empty()) {
            std::string json =
                "{\"program\": \"text_memory_bench\", \"mib\": " + std::to_string(mib) +
                ", \"floor_kib\": " + std::to_string(floorKiB) + ", \"cases\": [";
            for (std::size_t i = 0; i < cases.size(); ++i) {
                json += std::string(i == 0 ? "" : ", ") + "{\"name\": \"" + cases[i].name +
                        "\", \"peak_kib\": " + std::to_string(cases[i].peakKiB) + "}";
            }
            bench::writeFile(jsonPath, json + "]}\n");
        }
    } catch (const std::exception& error) {
        std::fprintf(stderr, "text_memory_bench: %s\n", error.what());
        status = 1;
    }
    fs::remove_all(dir);
    return status;
}
