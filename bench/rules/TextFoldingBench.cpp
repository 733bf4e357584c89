// The text rules on one large share: addText of one text, then removeLinksFromText with 1,000 links
// whose addresses occur in it, against a baseline that makes the same finds and replacements with
// plain byte search (memmem) and the same tidy-up with byte trimming. Both run in the same
// iteration on the same text.
//
// Cases: an ASCII text, and a mixed text that is already NFC (accented Latin, Greek, Cyrillic,
// CJK, emoji; a quarter of the addresses right after a non-ASCII character); each at 1, 2, 4 and
// 8 MiB with the same 1,000 links, so that the time per MiB shows whether the cost grows linearly.
// The goals: at most 1.5 times the baseline on ASCII text, at most 4 times on mixed NFC text.

#include "share/ShareItems.h"

#include <Foundation/URL.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kLinks = 1000;

std::string address(int i) {
    char number[8];
    std::snprintf(number, sizeof number, "%04d", i);
    return std::string("https://example.com/page/") + number;
}

enum class Kind { ascii, mixed };

// `mib` MiB of paragraphs of words, with every link's address once, spread evenly.
std::string makeText(Kind kind, std::size_t mib) {
    static const std::vector<std::string> asciiWords = {
        "the",  "quick", "brown", "fox",    "jumps", "over", "a",     "lazy",  "dog",
        "note", "share", "with",  "links",  "and",   "text", "about", "what",  "we",
        "read", "today", "while", "coffee", "went",  "cold", "again", "(see)", "later,",
    };
    static const std::vector<std::string> mixedWords = {
        "caf\u00E9",
        "na\u00EFve",
        "Stra\u00DFe",
        "\u00FCber",
        "\u0395\u03BB\u03BB\u03AC\u03B4\u03B1",
        "\u043C\u0438\u0440",
        "\u0434\u043E\u043C",
        "\u65E5\u672C\u8A9E",
        "\u6587\u7AE0",
        "\u4E2D\u6587",
        "\U0001F600",
        "\U0001F44D\U0001F3FD",
        "the",
        "note",
        "and",
        "text",
        "\u00E0 la",
        "fa\u00E7ade",
        "\u0161kola",
        "\u00C5ngstr\u00F6m",
    };
    const auto& words = kind == Kind::ascii ? asciiWords : mixedWords;
    const std::size_t size = mib << 20;
    const std::size_t spacing = size / kLinks;
    std::string text;
    text.reserve(size + 4096);
    std::size_t word = 0;
    std::size_t lineLength = 0;
    int nextLink = 0;
    while (text.size() < size) {
        if (nextLink < kLinks && text.size() >= static_cast<std::size_t>(nextLink) * spacing) {
            // In the mixed text, every fourth address follows a non-ASCII character directly.
            text += kind == Kind::mixed && nextLink % 4 == 0 ? "\u2192" : " ";
            text += address(nextLink++);
            text += ' ';
        }
        text += words[(word * 7 + word / 13) % words.size()];
        ++word;
        lineLength += 8;
        if (lineLength > 70) {
            text += word % 9 == 0 ? "\n\n" : "\n";
            lineLength = 0;
        } else {
            text += ' ';
        }
    }
    return text;
}

ShareItems recordWithLinks() {
    ShareItems record;
    for (int i = 0; i < kLinks; ++i) {
        record.addLink(URL::URLWithString(address(i)).value(), std::nullopt);
    }
    return record;
}

// The baseline: the same steps on bytes.

bool isByteSpace(char c) {
    return c == ' ' || c == '\t';
}
bool isByteSpaceOrNewline(char c) {
    return isByteSpace(c) || (c >= '\n' && c <= '\r');
}

template <typename IsMember>
std::string trimBytes(std::string_view text, IsMember isMember) {
    std::size_t start = 0;
    std::size_t end = text.size();
    while (start < end && isMember(text[start])) {
        ++start;
    }
    while (end > start && isMember(text[end - 1])) {
        --end;
    }
    return std::string(text.substr(start, end - start));
}

bool containsBytes(std::string_view text, std::string_view piece) {
    return !piece.empty() &&
           memmem(text.data(), text.size(), piece.data(), piece.size()) != nullptr;
}

std::string replaceBytes(std::string_view text, std::string_view target) {
    std::string result;
    result.reserve(text.size());
    std::size_t kept = 0;
    while (const void* hit =
               memmem(text.data() + kept, text.size() - kept, target.data(), target.size())) {
        const auto at = static_cast<std::size_t>(static_cast<const char*>(hit) - text.data());
        result.append(text.substr(kept, at - kept));
        kept = at + target.size();
    }
    result.append(text.substr(kept));
    return result;
}

struct BaselineRecord {
    std::string text;
    std::vector<std::string> links;

    void addText(std::string_view given) {
        std::string piece = trimBytes(given, isByteSpaceOrNewline);
        // A text without white space would go to the URL parser; every text here has some.
        if (std::none_of(piece.begin(), piece.end(), isByteSpaceOrNewline)) {
            return;
        }
        if (piece.empty() || containsBytes(text, piece)) {
            return;
        }
        for (const auto& link : links) {
            if (link == piece) {
                return;
            }
        }
        if (text.empty()) {
            text = std::move(piece);
        } else {
            text.append("\n\n").append(piece);
        }
    }

    void removeLinksFromText() {
        std::string result = text;
        bool found = false;
        for (const auto& link : links) {
            if (containsBytes(result, link)) {
                result = replaceBytes(result, link);
                found = true;
            }
        }
        if (!found) {
            return;
        }
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = result.find('\n', start)) != std::string::npos;
             start = end + 1) {
            lines.push_back(
                trimBytes(std::string_view(result).substr(start, end - start), isByteSpace));
        }
        lines.push_back(trimBytes(std::string_view(result).substr(start), isByteSpace));
        std::string joined;
        joined.reserve(result.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i > 0) {
                joined += '\n';
            }
            joined += lines[i];
        }
        text = trimBytes(joined, isByteSpaceOrNewline);
    }
};

struct Figures {
    double rulesMs;
    double baselineMs;
};
std::map<std::string, Figures> figures;

void foldOneShare(benchmark::State& state, Kind kind, std::size_t mib, const std::string& name) {
    const std::string text = makeText(kind, mib);
    const ShareItems withLinks = recordWithLinks();
    BaselineRecord baselineWithLinks;
    for (int i = 0; i < kLinks; ++i) {
        baselineWithLinks.links.push_back(address(i));
    }

    double rulesSeconds = 0;
    double baselineSeconds = 0;
    std::size_t checked = 0;
    for (auto _ : state) {
        ShareItems record = withLinks;
        const auto rulesStart = Clock::now();
        record.addText(text);
        record.removeLinksFromText();
        const std::chrono::duration<double> rules = Clock::now() - rulesStart;

        BaselineRecord baseline = baselineWithLinks;
        const auto baselineStart = Clock::now();
        baseline.addText(text);
        baseline.removeLinksFromText();
        const std::chrono::duration<double> plain = Clock::now() - baselineStart;

        // Both must have done the same work: the texts agree on these inputs.
        if (record.text != baseline.text) {
            state.SkipWithError("the rules and the baseline disagree");
            break;
        }
        checked = record.text.size();
        benchmark::DoNotOptimize(checked);
        state.SetIterationTime(rules.count());
        rulesSeconds += rules.count();
        baselineSeconds += plain.count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    if (iterations == 0) {
        return;
    }
    const Figures f{1000 * rulesSeconds / iterations, 1000 * baselineSeconds / iterations};
    figures[name] = f;
    state.counters["baseline_ms"] = f.baselineMs;
    state.counters["ratio"] = f.rulesMs / f.baselineMs;
    state.counters["ms_per_MiB"] = f.rulesMs / static_cast<double>(mib);
    state.SetBytesProcessed(
        static_cast<std::int64_t>(iterations * static_cast<double>(text.size())));
}

void printSummary() {
    std::printf("\nSummary (rules against plain byte search, same run):\n");
    std::printf("  %-14s %10s %12s %7s %11s %s\n", "case", "rules ms", "baseline ms", "ratio",
                "ms per MiB", "goal");
    for (const auto& [name, f] : figures) {
        const bool ascii = name.rfind("ascii", 0) == 0;
        const double goal = ascii ? 1.5 : 4.0;
        const double ratio = f.rulesMs / f.baselineMs;
        const double mib = std::stod(name.substr(name.find('/') + 1));
        std::printf("  %-14s %10.1f %12.1f %7.2f %11.1f <= %.1f %s\n", name.c_str(), f.rulesMs,
                    f.baselineMs, ratio, f.rulesMs / mib, goal, ratio <= goal ? "met" : "MISSED");
    }
}

}  // namespace

int main(int argc, char** argv) {
    for (const auto& [kind, kindName] : {std::pair{Kind::ascii, "ascii"}, {Kind::mixed, "mixed"}}) {
        for (const std::size_t mib : {1u, 2u, 4u, 8u}) {
            const std::string name = std::string(kindName) + "/" + std::to_string(mib) + "MiB";
            benchmark::RegisterBenchmark(("fold/" + name).c_str(), foldOneShare, kind, mib, name)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    return 0;
}
