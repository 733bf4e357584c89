// Whole shares, jotflare-share from process start to exit, each against floors measured in the same
// run, alternating with them:
//
// - text/KIND: one text of 8 MiB (ASCII, or mixed non-ASCII text already NFC) holding the addresses
//   of 1,000 links, as a manifest of the text and the links (`--items MANIFEST`), against
//   share_manifest_floor, which reads the same manifest with a fast JSON reader, calls the same
//   rules directly and writes share.json with plain system calls; and against the least that any
//   such share costs: one automaton pass over the text for every address (`grep -F -o -f`), and a
//   durable write of the text (`cp` of it, then `sync` of the copy).
// - notes/N: a manifest of N providers, half texts and half links, against share_manifest_floor.
// - files/N: N files of 4 KiB named on the command line, against share_files_floor, which makes the
//   same share folder with the same promise in the least time, and against `cp -R` of their folder
//   and one `sync -f` of the copy (one commit of the file system, which a share cannot do with
//   less, but which keeps no layout and flushes other programs' data too).
//
//   share_bench --program PROGRAM --manifest-floor FLOOR --files-floor FLOOR [--dir DIR]
//               [--runs N] [--files N ...] [--notes N ...] [--json FILE]
//
// Before it is timed, each floor is run once and must leave the same share folder as the program
// (the same names and bytes; grep must find every address and cp copy the text). Each figure is the
// median of N runs (default 5; 3 for the shares of 100,000 providers and more); the order of the
// program and its floors turns from one run to the next, and whatever a run made is removed and
// flushed after it, outside the time taken, so that no side pays for another's deletions. Every
// share lands in a mailbox under DIR (default $TMPDIR or /tmp). `--json FILE` also writes the
// figures to FILE, for programs that gather the figures of every benchmark.

#include "bench/support/Child.h"
#include "bench/support/Common.h"
#include "bench/support/Shares.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;

// One side of a case: the commands run one after another, whose times add up, and what must be
// removed after them.
struct Side {
    std::string key;
    std::vector<bench::Child> steps;
    std::vector<fs::path> made;
    std::vector<double> seconds;

    double run() {
        double total = 0;
        for (const auto& step : steps) {
            total += bench::run(step).seconds;
        }
        return total;
    }
    void clean() {
        for (const auto& path : made) {
            fs::remove_all(path);
        }
        // The removals' own writes, before anything is timed again.
        sync();
    }
};

struct Case {
    std::string key;
    std::string name;
    int runs;
    std::vector<Side> sides;  // the program first, then its floors
};

// `n` with a comma between each group of three digits.
std::string counted(int n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            grouped += ',';
        }
        grouped += digits[i];
    }
    return grouped;
}

[[noreturn]] void usage(const std::string& message) {
    std::cerr << "share_bench: " << message
              << "\nusage: share_bench --program PROGRAM --manifest-floor FLOOR --files-floor FLOOR"
                 " [--dir DIR] [--runs N] [--files N ...] [--notes N ...] [--json FILE]\n";
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string program;
    std::string manifestFloor;
    std::string filesFloor;
    std::string json;
    fs::path dir = bench::temporaryFolder();
    int runs = 0;
    std::vector<int> fileCounts;
    std::vector<int> noteCounts;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            usage(option + " needs a value");
        }
        const std::string value = argv[++i];
        if (option == "--program") {
            program = value;
        } else if (option == "--manifest-floor") {
            manifestFloor = value;
        } else if (option == "--files-floor") {
            filesFloor = value;
        } else if (option == "--dir") {
            dir = value;
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--files") {
            fileCounts.push_back(std::max(1, std::atoi(value.c_str())));
        } else if (option == "--notes") {
            noteCounts.push_back(std::max(2, std::atoi(value.c_str())));
        } else if (option == "--json") {
            json = value;
        } else {
            usage("unknown option " + option);
        }
    }
    if (program.empty() || manifestFloor.empty() || filesFloor.empty()) {
        usage("--program, --manifest-floor and --files-floor are needed");
    }
    if (fileCounts.empty()) {
        fileCounts = {200, 1000};
    }
    if (noteCounts.empty()) {
        noteCounts = {10000, 100000};
    }

    std::string pattern = (dir / "share-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("share_bench: mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    int status = 0;
    try {
        const fs::path container = work / "group";
        const fs::path mailbox = container / "JotFlareShares";
        const std::vector<std::string> place = {"JOTFLARE_GROUP_CONTAINER=" + container.string()};
        const auto share = [&](std::string key, std::vector<std::string> arguments) {
            return Side{std::move(key),
                        {{.arguments = std::move(arguments), .environment = place}},
                        {container},
                        {}};
        };
        const auto items = [&](const fs::path& manifest) {
            return share("program", {program, "--log", "off", "--opener", "true", "--items",
                                     manifest.string()});
        };
        const auto floorOf = [&](const fs::path& manifest) {
            return share("floor", {manifestFloor, "true", manifest.string()});
        };

        std::vector<Case> cases;
        for (const auto& [kind, key, what] :
             {std::tuple{bench::TextKind::ascii, "ascii", "ASCII"},
              {bench::TextKind::mixed, "mixed", "mixed non-ASCII"}}) {
            const std::string text = bench::largeText(kind, 8);
            const fs::path textFile = work / (std::string(key) + ".txt");
            const fs::path manifest = work / (std::string(key) + ".json");
            bench::writeFile(textFile, text);
            bench::writeFile(manifest, bench::textAndLinksManifest(text));
            const fs::path addresses = work / "addresses.txt";
            if (!fs::exists(addresses)) {
                std::string list;
                for (int i = 0; i < bench::kTextLinks; ++i) {
                    list += bench::pageAddress(i) + "\n";
                }
                bench::writeFile(addresses, list);
            }
            const fs::path found = work / "found.txt";
            const fs::path copy = work / "copy.txt";
            Side least{
                "least",
                {{.arguments = {"grep", "-F", "-o", "-f", addresses.string(), textFile.string()},
                  .output = found},
                 {.arguments = {"cp", textFile.string(), copy.string()}},
                 {.arguments = {"sync", copy.string()}}},
                {found, copy},
                {}};
            cases.push_back({std::string("text/") + key,
                             std::string("share of 8 MiB ") + what + " text + 1,000 links",
                             runs > 0 ? runs : 5,
                             {items(manifest), floorOf(manifest), std::move(least)}});
        }
        for (const int n : noteCounts) {
            const fs::path manifest = work / ("notes-" + std::to_string(n) + ".json");
            bench::writeFile(manifest, bench::notesManifest(n));
            cases.push_back({"notes/" + std::to_string(n),
                             "share of " + counted(n) + " providers (texts and links)",
                             runs > 0      ? runs
                             : n >= 100000 ? 3
                                           : 5,
                             {items(manifest), floorOf(manifest)}});
        }
        std::mt19937_64 random(42);
        for (const int n : fileCounts) {
            const fs::path folder = work / ("files-" + std::to_string(n));
            fs::create_directories(folder);
            std::vector<std::string> files;
            std::string block(4096, '\0');
            for (int i = 0; i < n; ++i) {
                for (auto& c : block) {
                    c = static_cast<char>(random());
                }
                files.push_back((folder / ("note-" + std::to_string(i) + ".bin")).string());
                bench::writeFile(files.back(), block);
            }
            std::vector<std::string> shared = {program, "--log", "off", "--opener", "true", "--"};
            shared.insert(shared.end(), files.begin(), files.end());
            std::vector<std::string> floored = {filesFloor, "true"};
            floored.insert(floored.end(), files.begin(), files.end());
            const fs::path into = work / "cp";
            Side copied{"cp",
                        {{.arguments = {"cp", "-R", folder.string(), into.string()}},
                         {.arguments = {"sync", "-f", into.string()}}},
                        {into},
                        {}};
            cases.push_back(
                {"files/" + std::to_string(n),
                 "share of " + counted(n) + " files of 4 KiB",
                 runs > 0 ? runs : 5,
                 {share("program", shared), share("floor", floored), std::move(copied)}});
        }
        sync();

        std::ostringstream figures;
        figures << "{\"cases\": [";
        for (std::size_t c = 0; c < cases.size(); ++c) {
            Case& one = cases[c];
            // Each floor must do the program's work: the same share folder, or every address found
            // and the text copied.
            std::map<std::string, std::string> posted;
            for (Side& side : one.sides) {
                side.run();
                if (side.key == "least") {
                    const std::string text = bench::readFile(side.steps[0].arguments.back());
                    const std::string lines = bench::readFile(side.steps[0].output);
                    if (std::count(lines.begin(), lines.end(), '\n') != bench::kTextLinks ||
                        bench::readFile(side.steps[1].arguments.back()) != text) {
                        throw std::runtime_error(one.name + ": grep or cp did not do the work");
                    }
                } else if (side.key == "cp") {
                    // A copy of the files, with no share folder to compare.
                } else if (side.key == "program") {
                    posted = bench::treeOf(bench::theShare(mailbox));
                } else if (bench::treeOf(bench::theShare(mailbox)) != posted) {
                    throw std::runtime_error(one.name + ": the " + side.key +
                                             " left another share folder than the program");
                }
                side.clean();
            }
            for (int run = 0; run < one.runs; ++run) {
                for (std::size_t s = 0; s < one.sides.size(); ++s) {
                    Side& side = one.sides[(s + static_cast<std::size_t>(run)) % one.sides.size()];
                    side.seconds.push_back(side.run());
                    side.clean();
                }
            }
            std::printf("%-48s", one.name.c_str());
            figures << (c == 0 ? "" : ", ") << "{\"key\": \"" << one.key << "\", \"name\": \""
                    << one.name << "\", \"runs\": " << one.runs;
            for (const Side& side : one.sides) {
                std::printf("  %s %8.2f ms", side.key.c_str(), bench::median(side.seconds) * 1e3);
                figures << ", \"" << side.key << "_s\": " << bench::median(side.seconds);
            }
            figures << "}";
            std::printf("\n");
            std::fflush(stdout);
        }
        figures << "]}\n";
        if (!json.empty()) {
            bench::writeFile(json, figures.str());
        }
    } catch (const std::exception& error) {
        std::cerr << "share_bench: " << error.what() << '\n';
        status = 1;
    }
    fs::remove_all(work);
    return status;
}
