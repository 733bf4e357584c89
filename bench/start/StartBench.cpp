// The cost of starting jotflare-share, process start to exit, against C programs that make the same
// system calls, measured in the same run: `--version` against a C program that does nothing, and a
// one-text share against a C program that writes the same share folder and share.json with the
// same mkdir, open, write, fsync and rename calls and runs the same opener. Both shares run the
// empty C program as their opener, so that the opener's own start weighs the same on both sides.
//
//   start_bench --program PROGRAM --empty EMPTY --floor FLOOR [--dir DIR] [--runs N] [--json FILE]
//
// Each figure is the median of N runs (default 201) from posix_spawn to the end of waitpid; a
// figure and its baseline alternate in their order from one run to the next, so that a slow spell
// of the machine falls on both alike. Every share lands in a mailbox under DIR (default $TMPDIR or
// /tmp), and is removed after its run, outside the time taken. `--json FILE` also writes the
// figures to FILE, for programs that gather the figures of every benchmark.

#include "bench/support/Child.h"
#include "bench/support/Common.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The seconds from the spawn of `arguments` to the end of its wait, with `variables` added to the
// environment. Throws unless it exits with status 0.
double timedRun(const std::vector<std::string>& arguments,
                const std::vector<std::string>& variables) {
    return bench::run({.arguments = arguments, .environment = variables}).seconds;
}

// The share.json of the one share folder in `mailbox`, which is then removed. Throws unless
// there is exactly one, complete.
std::string takeShare(const fs::path& mailbox) {
    const fs::path share = bench::theShare(mailbox);
    std::string record = bench::readFile(share / "share.json");
    fs::remove_all(share);
    return record;
}

struct Case {
    std::string key;
    std::string name;
    std::vector<std::string> figure;
    std::vector<std::string> baseline;
    bool shares;
    std::vector<double> figureSeconds;
    std::vector<double> baselineSeconds;
};

double minimum(const std::vector<double>& values) {
    return *std::min_element(values.begin(), values.end());
}

[[noreturn]] void usage(const std::string& message) {
    std::cerr << "start_bench: " << message
              << "\nusage: start_bench --program PROGRAM --empty EMPTY --floor FLOOR [--dir DIR]"
                 " [--runs N] [--json FILE]\n";
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string program;
    std::string empty;
    std::string floor;
    std::string json;
    fs::path dir = bench::temporaryFolder();
    int runs = 201;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            usage(option + " needs a value");
        }
        const std::string value = argv[++i];
        if (option == "--program") {
            program = value;
        } else if (option == "--empty") {
            empty = value;
        } else if (option == "--floor") {
            floor = value;
        } else if (option == "--dir") {
            dir = value;
        } else if (option == "--runs") {
            runs = std::max(1, std::atoi(value.c_str()));
        } else if (option == "--json") {
            json = value;
        } else {
            usage("unknown option " + option);
        }
    }
    if (program.empty() || empty.empty() || floor.empty()) {
        usage("--program, --empty and --floor are needed");
    }

    try {
        const fs::path root = fs::path(dir) / ("start_bench." + std::to_string(getpid()));
        const fs::path container = root / "container";
        const fs::path mailbox = container / "JotFlareShares";
        fs::create_directories(mailbox);
        const std::vector<std::string> place = {"JOTFLARE_GROUP_CONTAINER=" + container.string()};
        const std::string text = "hello";

        std::vector<Case> cases = {
            {"version", "--version", {program, "--version"}, {empty}, false, {}, {}},
            {"share",
             "a one-text share, process start to exit",
             {program, "--log", "off", "--opener", empty, "--text", text},
             {floor, empty, text},
             true,
             {},
             {}},
        };
        // Both sides of a share must post the same share.json, or the floor measures another task.
        timedRun(cases[1].figure, place);
        const std::string posted = takeShare(mailbox);
        timedRun(cases[1].baseline, place);
        if (takeShare(mailbox) != posted) {
            throw std::runtime_error("the floor's share.json differs from the program's: " +
                                     posted);
        }

        const int warmUp = 5;
        for (int run = -warmUp; run < runs; ++run) {
            for (auto& c : cases) {
                const auto measure = [&](const std::vector<std::string>& command,
                                         std::vector<double>& into) {
                    const double seconds = timedRun(command, place);
                    if (c.shares) {
                        takeShare(mailbox);
                    }
                    if (run >= 0) {
                        into.push_back(seconds);
                    }
                };
                if (run % 2 == 0) {
                    measure(c.figure, c.figureSeconds);
                    measure(c.baseline, c.baselineSeconds);
                } else {
                    measure(c.baseline, c.baselineSeconds);
                    measure(c.figure, c.figureSeconds);
                }
            }
        }
        fs::remove_all(root);

        std::ostringstream figures;
        figures << "{\"runs\": " << runs << ", \"cases\": [";
        std::printf("%d runs each; median (min) from spawn to exit\n", runs);
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const auto& c = cases[i];
            const double figure = bench::median(c.figureSeconds);
            const double baseline = bench::median(c.baselineSeconds);
            std::printf("  %-42s %8.3f ms (%6.3f)  baseline %8.3f ms (%6.3f)  ratio %.2f\n",
                        c.name.c_str(), figure * 1e3, minimum(c.figureSeconds) * 1e3,
                        baseline * 1e3, minimum(c.baselineSeconds) * 1e3, figure / baseline);
            figures << (i == 0 ? "" : ", ") << "{\"key\": \"" << c.key << "\", \"name\": \""
                    << c.name << "\", \"figure_s\": " << figure
                    << ", \"figure_min_s\": " << minimum(c.figureSeconds)
                    << ", \"baseline_s\": " << baseline
                    << ", \"baseline_min_s\": " << minimum(c.baselineSeconds) << "}";
        }
        figures << "]}\n";
        if (!json.empty()) {
            std::ofstream out(json);
            out << figures.str();
            if (!out.flush()) {
                throw std::runtime_error("cannot write " + json);
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "start_bench: " << error.what() << '\n';
        return 1;
    }
    return 0;
}
