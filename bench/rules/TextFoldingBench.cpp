// The text rules on one large share: addText of one text, then removeLinksFromText with 1,000 links
// whose addresses occur in it, against a baseline that makes the same finds and replacements with
// plain byte search (memmem) and the same tidy-up with byte trimming. Both run in the same
// iteration on the same text.
//
// Cases: an ASCII text, and a mixed text that is already NFC (accented Latin, Greek, Cyrillic,
// CJK, emoji; a quarter of the addresses right after a non-ASCII character); each at 1, 2, 4 and
// 8 MiB with the same 1,000 links, so that the time per MiB shows whether the cost grows linearly.
// The goals: at most 1.5 times the baseline on ASCII text, at most 4 times on mixed NFC text.
//
// Each fold is also measured against the floor of any removal: one automaton (Aho-Corasick) pass
// over the text that finds every address, and a copy of the text without them (goal: at most 3
// times it at 8 MiB). One more case, search: addText of a non-ASCII piece that a text which is not
// NFC already holds near its end, so that the whole text is searched, against memmem of the same
// bytes, per MiB. The whole share of such a text, process start to exit, is the share benchmark's.

#include "bench/support/Shares.h"
#include "share/ShareItems.h"

#include <Foundation/URL.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

using bench::TextKind;
constexpr int kLinks = bench::kTextLinks;

ShareItems recordWithLinks() {
    ShareItems record;
    for (int i = 0; i < kLinks; ++i) {
        record.addLink(URL::URLWithString(bench::pageAddress(i)).value(), std::nullopt);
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

// The floor: every address found with one automaton pass, the text copied without them.
class AddressAutomaton {
  public:
    explicit AddressAutomaton(const std::vector<std::string>& addresses) {
        next_.emplace_back();
        length_.push_back(0);
        for (const auto& address : addresses) {
            std::int32_t state = 0;
            for (const char c : address) {
                auto& child = next_[state][static_cast<unsigned char>(c) & 0x7F];
                if (child == 0) {
                    child = static_cast<std::int32_t>(next_.size());
                    next_.emplace_back();
                    length_.push_back(0);
                }
                state = next_[state][static_cast<unsigned char>(c) & 0x7F];
            }
            length_[state] = std::max(length_[state], address.size());
        }
        std::vector<std::int32_t> failure(next_.size(), 0);
        std::vector<std::int32_t> queue;
        for (const std::int32_t child : next_[0]) {
            if (child != 0) {
                queue.push_back(child);
            }
        }
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const std::int32_t state = queue[head];
            length_[state] = std::max(length_[state], length_[failure[state]]);
            for (std::size_t c = 0; c < 128; ++c) {
                std::int32_t& child = next_[state][c];
                if (child != 0) {
                    failure[child] = next_[failure[state]][c];
                    queue.push_back(child);
                } else {
                    child = next_[failure[state]][c];
                }
            }
        }
    }

    std::string removeFrom(std::string_view text) const {
        std::string result;
        result.reserve(text.size());
        std::size_t kept = 0;
        std::int32_t state = 0;
        for (std::size_t at = 0; at < text.size(); ++at) {
            const auto byte = static_cast<unsigned char>(text[at]);
            state = byte < 0x80 ? next_[state][byte] : 0;
            if (const std::size_t length = length_[state]; length != 0 && at + 1 - length >= kept) {
                result.append(text.substr(kept, at + 1 - length - kept));
                kept = at + 1;
                state = 0;
            }
        }
        result.append(text.substr(kept));
        return result;
    }

  private:
    std::vector<std::array<std::int32_t, 128>> next_;
    std::vector<std::size_t> length_;
};

std::vector<std::string> addresses() {
    std::vector<std::string> all;
    for (int i = 0; i < kLinks; ++i) {
        all.push_back(bench::pageAddress(i));
    }
    return all;
}

struct Figures {
    double rulesMs;
    double baselineMs;
};
std::map<std::string, Figures> figures;

void foldOneShare(benchmark::State& state, TextKind kind, std::size_t mib,
                  const std::string& name) {
    const std::string text = bench::largeText(kind, mib);
    const ShareItems withLinks = recordWithLinks();
    BaselineRecord baselineWithLinks;
    for (int i = 0; i < kLinks; ++i) {
        baselineWithLinks.links.push_back(bench::pageAddress(i));
    }

    const std::vector<std::string> links = addresses();
    double rulesSeconds = 0;
    double baselineSeconds = 0;
    double floorSeconds = 0;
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

        const auto floorStart = Clock::now();
        const std::string floor = AddressAutomaton(links).removeFrom(text);
        const std::chrono::duration<double> pass = Clock::now() - floorStart;
        benchmark::DoNotOptimize(floor.data());
        floorSeconds += pass.count();

        // Both must have done the same work: the texts agree on these inputs.
        if (record.text() != baseline.text) {
            state.SkipWithError("the rules and the baseline disagree");
            break;
        }
        checked = record.text().size();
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
    state.counters["automaton_ms"] = 1000 * floorSeconds / iterations;
    state.counters["ratio"] = f.rulesMs / f.baselineMs;
    state.counters["ms_per_MiB"] = f.rulesMs / static_cast<double>(mib);
    state.SetBytesProcessed(
        static_cast<std::int64_t>(iterations * static_cast<double>(text.size())));
}

// A mixed text that is not NFC (every precomposed letter e-acute written as e and its mark),
// ending in words that a piece written precomposed matches.
const std::string kClosingWords = "closing words: e\u0301te\u0301 \u00C5ngstro\u0308m";
const std::string kClosingPiece = "closing words: \u00E9t\u00E9 \u00C5ngstr\u00F6m";

std::string notNFCText(std::size_t mib) {
    std::string text = bench::largeText(TextKind::mixed, mib);
    std::string decomposed;
    decomposed.reserve(text.size() + text.size() / 8);
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.compare(at, 2, "\u00E9") == 0) {
            decomposed += "e\u0301";
            ++at;
        } else {
            decomposed += text[at];
        }
    }
    return decomposed + " " + kClosingWords;
}

void searchNotNFC(benchmark::State& state, std::size_t mib) {
    ShareItems record;
    record.addText(notNFCText(mib));
    // The first questions index the text and make its filter (once searches have read more than
    // the text holds); the rest only search.
    for (int i = 0; i < 3; ++i) {
        record.addText(kClosingPiece);
    }
    const std::string before = record.text();
    double searchSeconds = 0;
    double memmemSeconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        record.addText(kClosingPiece);
        const std::chrono::duration<double> search = Clock::now() - start;

        const auto plainStart = Clock::now();
        const bool found = containsBytes(record.text(), kClosingWords);
        const std::chrono::duration<double> plain = Clock::now() - plainStart;
        if (!found || record.text().size() != before.size()) {
            state.SkipWithError("the piece was not found in the text");
            break;
        }
        state.SetIterationTime(search.count());
        searchSeconds += search.count();
        memmemSeconds += plain.count();
    }
    const auto iterations = static_cast<double>(state.iterations());
    if (iterations == 0) {
        return;
    }
    state.counters["ms_per_MiB"] = 1000 * searchSeconds / iterations / static_cast<double>(mib);
    state.counters["memmem_ms_per_MiB"] =
        1000 * memmemSeconds / iterations / static_cast<double>(mib);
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
    for (const auto& [kind, kindName] :
         {std::pair{TextKind::ascii, "ascii"}, {TextKind::mixed, "mixed"}}) {
        for (const std::size_t mib : {1u, 2u, 4u, 8u}) {
            const std::string name = std::string(kindName) + "/" + std::to_string(mib) + "MiB";
            benchmark::RegisterBenchmark(("fold/" + name).c_str(), foldOneShare, kind, mib, name)
                ->UseManualTime()
                ->Unit(benchmark::kMillisecond)
                ->Iterations(3);
        }
    }
    for (const std::size_t mib : {1u, 8u}) {
        benchmark::RegisterBenchmark(("search/notNFC/" + std::to_string(mib) + "MiB").c_str(),
                                     searchNotNFC, mib)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(20);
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
