// The peak memory of jotflare-share-host on hostile frames, against the same host fed a frame of
// the same size that it refuses at its first byte: what it costs to hold the frame at all, measured
// in the same run. Each case is one run of the host, its frame on standard input from a file, as a
// browser's pipe would give it; the peak is the child's maximum resident set from wait4.
//
//   frame_memory_bench --host HOST [--manifest-floor FLOOR] [--dir DIR] [--json FILE]
//
// The cases: a 64 MiB frame of "[" (nesting refused at its limit), a 64 MiB frame of "{}" items
// (refused at the most values), and the worst accepted request tried, 100,000 text providers,
// which is shared into a mailbox under DIR (default $TMPDIR or /tmp). That one is also shared by
// FLOOR (share_manifest_floor) from the same request as a manifest: the least that sharing it
// takes, which must leave the same share folder as the host. `--json FILE` also writes the figures
// to FILE, for programs that gather the figures of every benchmark.

#include "bench/support/Child.h"
#include "bench/support/Common.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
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

constexpr std::string_view kOrigin = "chrome-extension://pdljnfoajljfpehlcaiojeeeopjagohp/";

// Writes `message` framed as a browser frames it into `path`.
void writeFrame(const fs::path& path, const std::string& message) {
    std::ofstream out(path, std::ios::binary);
    const auto length = static_cast<std::uint32_t>(message.size());
    out.write(reinterpret_cast<const char*>(&length), sizeof length);
    out << message;
    if (!out) {
        throw std::runtime_error("cannot write " + path.string());
    }
}

// `unit` joined by "," between `before` and `after` until the whole is about `size` bytes.
std::string filled(const std::string& before, const std::string& unit, const std::string& after,
                   std::size_t size) {
    std::string text = before;
    text.reserve(size);
    while (text.size() + unit.size() + 1 + after.size() <= size) {
        if (text.size() > before.size()) {
            text += ',';
        }
        text += unit;
    }
    return text + after;
}

// Runs the host on the frame in `frame`, with `variables` added to the environment: its peak
// resident memory in KiB and its reply.
struct Run {
    long peakKiB;
    std::string reply;
};

Run runHost(const std::string& host, const fs::path& frame, const fs::path& reply,
            const std::vector<std::string>& variables) {
    const bench::Exit exit = bench::run(
        {.arguments = {host, "--log", "off", "--opener", "true", "--", std::string(kOrigin)},
         .environment = variables,
         .input = frame,
         .output = reply});
    std::ifstream in(reply, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    const std::string framed = text.str();
    return {exit.peakKiB, framed.size() > 4 ? framed.substr(4) : std::string()};
}

struct Expected {
    std::string name;
    std::string reply;  // what the host must answer, so that the case does what it says
};

// Writes frame0, frame1 and frame2 into `work`, the requests of the cases in their order, and
// beside each, floorN: a frame of the same size, refused at its first byte.
void writeFrames(const fs::path& work) {
    constexpr std::size_t kMiB64 = 64 * 1024 * 1024;
    const std::string provider =
        R"({"types":["public.plain-text"],"items":{"public.plain-text":{"text":"a"}}})";
    std::string providers = R"({"items":[{"attachments":[)";
    for (int i = 0; i < 100'000; ++i) {
        if (i > 0) {
            providers += ',';
        }
        providers += provider;
    }
    providers += "]}]}";
    // The shared request as a manifest too, for the floor of sharing it.
    bench::writeFile(work / "request2.json", providers);
    const std::vector<std::string> messages = {
        std::string(kMiB64, '['), filled(R"({"items":[)", "{}", "]}", kMiB64), providers};
    for (std::size_t i = 0; i < messages.size(); ++i) {
        writeFrame(work / ("frame" + std::to_string(i)), messages[i]);
        std::string refused(messages[i].size(), ' ');
        refused.front() = 'x';
        writeFrame(work / ("floor" + std::to_string(i)), refused);
    }
}

}  // namespace

int main(int argc, char** argv) {
    std::string host;
    std::string manifestFloor;
    std::string json;
    fs::path dir = bench::temporaryFolder();
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) {
            std::cerr << "frame_memory_bench --host HOST [--manifest-floor FLOOR] [--dir DIR]"
                         " [--json FILE]\n";
            return 2;
        }
        const std::string value = argv[++i];
        if (option == "--host") {
            host = value;
        } else if (option == "--manifest-floor") {
            manifestFloor = value;
        } else if (option == "--dir") {
            dir = value;
        } else if (option == "--json") {
            json = value;
        } else {
            std::cerr << "frame_memory_bench: unknown option " << option << "\n";
            return 2;
        }
    }
    if (host.empty()) {
        std::cerr << "frame_memory_bench: --host is missing\n";
        return 2;
    }
    try {
        const fs::path work = dir / ("frame-memory-bench." + std::to_string(getpid()));
        fs::create_directories(work);
        const std::vector<Expected> cases = {
            {"64 MiB of [",
             R"({"ok":false,"error":"the request is not a share: manifest: nested more than 512 )"
             R"(levels deep"})"},
            {"64 MiB of {} items",
             R"({"ok":false,"error":"the request is not a share: manifest: more than 1000000 )"
             R"(values"})"},
            {"100,000 text providers (shared)", R"({"ok":true,"posted":true})"},
        };
        // A child makes the frames: a spawned host starts from its parent's peak of memory, so
        // the parent must never hold one.
        const pid_t writer = fork();
        if (writer == 0) {
            try {
                writeFrames(work);
            } catch (const std::exception& error) {
                std::cerr << "frame_memory_bench: " << error.what() << "\n";
                _exit(1);
            }
            _exit(0);
        }
        int written = 0;
        if (writer < 0 || waitpid(writer, &written, 0) != writer || !WIFEXITED(written) ||
            WEXITSTATUS(written) != 0) {
            throw std::runtime_error("the frames could not be written");
        }
        const std::vector<std::string> variables = {"JOTFLARE_GROUP_CONTAINER=" +
                                                    (work / "container").string()};
        const fs::path mailbox = work / "container" / "JotFlareShares";
        std::ostringstream report;
        report << "{\"cases\": [";
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Expected& c = cases[i];
            const fs::path frame = work / ("frame" + std::to_string(i));
            const Run figure = runHost(host, frame, work / "reply", variables);
            if (figure.reply != c.reply) {
                throw std::runtime_error(c.name + ": the host replied " + figure.reply);
            }
            const fs::path request = work / ("request" + std::to_string(i) + ".json");
            long sharedKiB = 0;
            if (!manifestFloor.empty() && fs::exists(request)) {
                // The least that sharing the request takes: the same share folder made by the
                // manifest floor, which must leave the same bytes as the host.
                const auto posted = bench::treeOf(bench::theShare(mailbox));
                fs::remove_all(work / "container");
                sharedKiB = bench::run({.arguments = {manifestFloor, "true", request.string()},
                                        .environment = variables})
                                .peakKiB;
                if (bench::treeOf(bench::theShare(mailbox)) != posted) {
                    throw std::runtime_error(c.name + ": the floor shared another share folder");
                }
            }
            fs::remove_all(work / "container");
            const Run floor =
                runHost(host, work / ("floor" + std::to_string(i)), work / "reply", variables);
            fs::remove_all(work / "container");
            const auto bytes = fs::file_size(frame) - sizeof(std::uint32_t);
            std::cout << c.name << " (" << bytes << " bytes): " << figure.peakKiB
                      << " KiB, against " << floor.peakKiB << " KiB";
            report << (i == 0 ? "" : ", ") << "{\"name\": \"" << c.name
                   << "\", \"bytes\": " << bytes << ", \"figure_kib\": " << figure.peakKiB
                   << ", \"baseline_kib\": " << floor.peakKiB;
            if (sharedKiB > 0) {
                std::cout << " (the manifest floor's share of it: " << sharedKiB << " KiB)";
                report << ", \"floor_kib\": " << sharedKiB;
            }
            std::cout << "\n";
            report << "}";
        }
        report << "]}\n";
        fs::remove_all(work);
        if (!json.empty()) {
            std::ofstream out(json);
            out << report.str();
            if (!out) {
                throw std::runtime_error("cannot write " + json);
            }
        }
    } catch (const std::exception& error) {
        std::cerr << "frame_memory_bench: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
