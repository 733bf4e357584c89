// One share of N providers, half plain texts and half web links, from the manifest to the share
// folder, for N = 1,000, 3,000, 10,000 and 100,000, split by phase so that the growth of each
// shows:
//
//   parse          cli::readManifest of the whole manifest
//   read           ShareItems::read of all N providers, log off
//   read+log       the same with info lines on, into a memory sink
//   log lines      the reader's type-list line alone, once per provider, into a memory sink
//   read urls      ShareItems::read of the N/2 link providers alone
//   read texts     ShareItems::read of the N/2 text providers alone
//   fold           addText and addLink called directly in the order of the read, no providers
//   fold urls      the same for the links alone
//   fold texts     the same for the texts alone
//   remove links   removeLinksFromText on the folded record of all N
//   fold+remove    fold, then remove links, in one go: the record work of a read, no providers
//   post           the mailbox writer's whole post: folder, share.json, flushes, rename
//   write direct   the same share.json bytes written and flushed with plain system calls
//
// Two phases are the baselines of the others. "fold+remove" does to the record exactly what a read
// of all N does, with the same texts and links in the same order, but calls the rules directly,
// with no providers, no executors and no manifest values: it is the floor that "read" cannot beat,
// and read / fold+remove is what the providers and the executors multiply it by. "write direct"
// makes the share folder that "post" makes, from the bytes of the share.json that the writer wrote
// for the same record: the folder, the file, the flush of each, the rename, and the flushes of the
// mailbox and the container. A share that must survive a power loss cannot be written with less,
// so post / write direct is what the writer adds: the JSON, the file services, the UUID.
//
// A quarter of the texts hold the address of a link of the share ("note 00017 about
// https://example.com/notes/00017"), another quarter an address that is no link; no address is a
// prefix of another, so that removing one never cuts into the next.
//
// The summary at the end gives each phase per provider at 1,000 and at 100,000 and the exponent k
// of time ~ N^k: 1 is linear, 2 quadratic. Its figures are medians over the repetitions, because
// other work on the machine can slow a single run of the longer phases by half. It derives one
// more row: read - fold - remove links is what the providers and the executors cost (and what the
// rules lose to running on the pool among the loads' allocations). The type-list line is measured
// on its own (log lines), as its cost is far below the noise of read+log against read.
//
//   cmake --preset bench && cmake --build --preset bench --target bench_reader
//   reader_bench [--dir=DIR] [--benchmark_repetitions=3] [--benchmark_filter=...]
//
// The share folders go to a new folder under DIR or the temporary folder ($TMPDIR), on whose
// file system the flushes are measured.

#include "bench/support/Shares.h"
#include "cli/Manifest.h"
#include "tests/support/MailboxWriterAccess.h"
#include "tests/support/MainExecutor.h"

#include <Foundation/NSExtensionItem.h>
#include <Foundation/NSFileManager.h>
#include <Foundation/String.h>
#include <async/Executors.h>
#include <os/Log.h>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kSizes[] = {1000, 3000, 10000, 100000};

enum class Mix { all, urls, texts };

bool hasTexts(Mix mix) {
    return mix != Mix::urls;
}
bool hasURLs(Mix mix) {
    return mix != Mix::texts;
}

std::string manifestOf(int n, Mix mix) {
    return bench::notesManifest(n, hasTexts(mix), hasURLs(mix));
}

ShareItems::Items extensionItems(const NSExtensionContext::Items& objects) {
    ShareItems::Items items;
    for (const auto& object : objects) {
        if (auto item = std::dynamic_pointer_cast<NSExtensionItem>(object)) {
            items.push_back(std::move(item));
        }
    }
    return items;
}

// What one provider adds, for the rules on their own: a text, or a link.
struct Step {
    std::optional<std::string> text;
    std::optional<URL> url;
};

std::vector<Step> stepsOf(int n, Mix mix) {
    std::vector<Step> steps;
    for (int i = 0; i < n / 2; ++i) {
        if (hasTexts(mix)) {
            steps.push_back({bench::noteText(i), std::nullopt});
        }
        if (hasURLs(mix)) {
            steps.push_back({std::nullopt, URL::URLWithString(bench::noteLink(i)).value()});
        }
    }
    return steps;
}

void fold(ShareItems& record, const std::vector<Step>& steps) {
    for (const auto& step : steps) {
        if (step.text) {
            record.addText(*step.text);
        } else {
            record.addLink(*step.url, std::nullopt);
        }
    }
}

// Everything about one share of `n` providers that the phases start from, made once.
struct Share {
    std::map<Mix, std::string> manifests;
    std::map<Mix, ShareItems::Items> items;
    std::map<Mix, std::vector<Step>> steps;
    ShareItems folded;  // all steps, before removeLinksFromText
    ShareItems record;  // what the read of all N gives
};

const Share& shareOf(int n) {
    static std::map<int, std::unique_ptr<Share>> shares;
    auto& share = shares[n];
    if (!share) {
        share = std::make_unique<Share>();
        for (const Mix mix : {Mix::all, Mix::urls, Mix::texts}) {
            share->manifests[mix] = manifestOf(n, mix);
            share->items[mix] = extensionItems(cli::readManifest(share->manifests[mix]));
            share->steps[mix] = stepsOf(n, mix);
        }
        fold(share->folded, share->steps[Mix::all]);
        share->record = share->folded;
        share->record.removeLinksFromText();
    }
    return *share;
}

std::size_t providersIn(Mix mix, int n) {
    return mix == Mix::all ? static_cast<std::size_t>(n) : static_cast<std::size_t>(n / 2);
}

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

fs::path groupContainer;

fs::path mailbox() {
    return groupContainer / ShareViewController::kMailboxFolder;
}

// Milliseconds per share of every repetition, by phase and N, for the summary.
struct Figure {
    std::size_t providers = 0;
    std::vector<double> ms;

    double median() const {
        std::vector<double> sorted = ms;
        std::sort(sorted.begin(), sorted.end());
        return sorted[sorted.size() / 2];
    }
};
std::map<std::string, std::map<int, Figure>> figures;
std::vector<std::string> phaseOrder;

void finish(benchmark::State& state, const std::string& phase, std::size_t providers,
            double seconds) {
    const auto iterations = static_cast<double>(state.iterations());
    if (iterations == 0 || state.error_occurred()) {
        return;
    }
    const double ms = 1000 * seconds / iterations;
    auto& figure = figures[phase][static_cast<int>(state.range(0))];
    figure.providers = providers;
    figure.ms.push_back(ms);
    state.counters["us_per_provider"] = 1000 * ms / static_cast<double>(providers);
    state.SetComplexityN(static_cast<benchmark::IterationCount>(providers));
}

void parse(benchmark::State& state, const std::string& phase) {
    const int n = static_cast<int>(state.range(0));
    const std::string& manifest = shareOf(n).manifests.at(Mix::all);
    double seconds = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto objects = cli::readManifest(manifest);
        const double elapsed = secondsSince(start);
        if (objects.size() != 1) {
            state.SkipWithError("the manifest did not give one item");
            break;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, phase, static_cast<std::size_t>(n), seconds);
}

void readShare(benchmark::State& state, const std::string& phase, Mix mix, bool logged) {
    const int n = static_cast<int>(state.range(0));
    const Share& share = shareOf(n);
    const std::size_t providers = providersIn(mix, n);
    double seconds = 0;
    for (auto _ : state) {
        // Providers of their own for each read: a provider hands its entry on at its last load.
        ShareItems::Items items = extensionItems(cli::readManifest(share.manifests.at(mix)));
        std::shared_ptr<os::MemorySink> sink;
        if (logged) {
            sink = std::make_shared<os::MemorySink>(true);
            os::setSink(sink);
        }
        const auto start = Clock::now();
        auto record = fixture::runToEndOnMain(
            ShareItems::read(std::move(items), ShareViewController::logger()));
        const double elapsed = secondsSince(start);
        os::setSink(os::offSink());
        if (!record) {
            state.SkipWithError("the read did not finish");
            break;
        }
        // One type-list line per provider, and the same record as the rules on their own give.
        if (logged && sink->entries().size() != providers) {
            state.SkipWithError("not one log line per provider");
            break;
        }
        if (mix == Mix::all && (record->text() != share.record.text() ||
                                record->links().size() != share.record.links().size())) {
            state.SkipWithError("the read and the rules disagree");
            break;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, phase, providers, seconds);
}

// The line that readProvider writes first for every provider when info lines are on.
void logLines(benchmark::State& state, const std::string& phase) {
    const int n = static_cast<int>(state.range(0));
    const auto& attachments = *shareOf(n).items.at(Mix::all).front()->attachments();
    const os::Logger& logger = ShareViewController::logger();
    double seconds = 0;
    for (auto _ : state) {
        const auto sink = std::make_shared<os::MemorySink>(true);
        os::setSink(sink);
        const auto start = Clock::now();
        for (const auto& provider : attachments) {
            if (logger.isEnabled(os::LogLevel::info)) {
                logger.info("Shared item types: %{public}s",
                            joined(provider->registeredTypeIdentifiers(), ", "));
            }
        }
        const double elapsed = secondsSince(start);
        os::setSink(os::offSink());
        if (sink->entries().size() != attachments.size()) {
            state.SkipWithError("not one log line per provider");
            break;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, phase, attachments.size(), seconds);
}

void foldOnly(benchmark::State& state, const std::string& phase, Mix mix) {
    const int n = static_cast<int>(state.range(0));
    const auto& steps = shareOf(n).steps.at(mix);
    double seconds = 0;
    for (auto _ : state) {
        ShareItems record;
        const auto start = Clock::now();
        fold(record, steps);
        const double elapsed = secondsSince(start);
        benchmark::DoNotOptimize(record.text().data());
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, phase, providersIn(mix, n), seconds);
}

void removeLinks(benchmark::State& state, const std::string& phase) {
    const int n = static_cast<int>(state.range(0));
    const Share& share = shareOf(n);
    double seconds = 0;
    for (auto _ : state) {
        ShareItems record = share.folded;
        const auto start = Clock::now();
        record.removeLinksFromText();
        const double elapsed = secondsSince(start);
        if (record.text() != share.record.text()) {
            state.SkipWithError("the removal gave another text");
            break;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, phase, static_cast<std::size_t>(n), seconds);
}

void foldAndRemove(benchmark::State& state, const std::string& phase) {
    const int n = static_cast<int>(state.range(0));
    const Share& share = shareOf(n);
    const auto& steps = share.steps.at(Mix::all);
    double seconds = 0;
    for (auto _ : state) {
        ShareItems record;
        const auto start = Clock::now();
        fold(record, steps);
        record.removeLinksFromText();
        const double elapsed = secondsSince(start);
        if (record.text() != share.record.text()) {
            state.SkipWithError("the rules alone gave another text");
            break;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, phase, static_cast<std::size_t>(n), seconds);
}

// The share folder of one post that the writer made, and the bytes of its share.json; nothing
// when the post failed.
std::optional<std::string> postedShareFile(const ShareItems& record) {
    if (!fixture::runToEndOnMain(MailboxWriterAccess::post(record))) {
        return std::nullopt;
    }
    std::optional<std::string> bytes;
    std::error_code error;
    for (const auto& folder : fs::directory_iterator(mailbox(), error)) {
        std::ifstream file(folder.path() / "share.json", std::ios::binary);
        bytes = std::string(std::istreambuf_iterator<char>(file), {});
    }
    fs::remove_all(mailbox());
    return bytes && !bytes->empty() ? bytes : std::nullopt;
}

bool flush(const fs::path& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool flushed = fsync(fd) == 0;
    return close(fd) == 0 && flushed;
}

// The post's file work with nothing else: the share folder under its working name, share.json
// written and flushed, the folder flushed, renamed to its final name, then the mailbox and the
// container flushed.
bool writeDirectly(const std::string& bytes) {
    const fs::path partial = mailbox() / "00000000-0000-0000-0000-000000000000.partial";
    const fs::path final = mailbox() / "00000000-0000-0000-0000-000000000000";
    std::error_code error;
    fs::create_directories(partial, error);
    if (error) {
        return false;
    }
    const fs::path shareFile = partial / "share.json";
    const int fd = open(shareFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        return false;
    }
    std::size_t written = 0;
    while (written < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + written, bytes.size() - written);
        if (n <= 0) {
            break;
        }
        written += static_cast<std::size_t>(n);
    }
    const bool synced = written == bytes.size() && fsync(fd) == 0;
    return close(fd) == 0 && synced && flush(partial) &&
           rename(partial.c_str(), final.c_str()) == 0 && flush(mailbox()) && flush(groupContainer);
}

void writeDirect(benchmark::State& state, const std::string& phase) {
    const int n = static_cast<int>(state.range(0));
    const auto bytes = postedShareFile(shareOf(n).record);
    if (!bytes) {
        state.SkipWithError("the post left no share file to write again");
    }
    double seconds = 0;
    for (auto _ : state) {
        if (!bytes) {
            break;
        }
        const auto start = Clock::now();
        const bool written = writeDirectly(*bytes);
        const double elapsed = secondsSince(start);
        fs::remove_all(mailbox());
        if (!written) {
            state.SkipWithError("the share file could not be written directly");
            break;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, phase, static_cast<std::size_t>(n), seconds);
}

void post(benchmark::State& state, const std::string& phase) {
    const int n = static_cast<int>(state.range(0));
    const Share& share = shareOf(n);
    double seconds = 0;
    for (auto _ : state) {
        ShareItems record = share.record;
        const auto start = Clock::now();
        const bool finished = fixture::runToEndOnMain(MailboxWriterAccess::post(std::move(record)));
        const double elapsed = secondsSince(start);
        std::error_code error;
        const auto folders = fs::directory_iterator(mailbox(), error);
        const bool posted = !error && folders != fs::directory_iterator() &&
                            fs::file_size(folders->path() / "share.json", error) > 0 && !error;
        fs::remove_all(mailbox());
        if (!finished || !posted) {
            state.SkipWithError("the post left no share file");
            break;
        }
        state.SetIterationTime(elapsed);
        seconds += elapsed;
    }
    finish(state, phase, static_cast<std::size_t>(n), seconds);
}

void add(const std::string& phase, std::function<void(benchmark::State&)> run) {
    phaseOrder.push_back(phase);
    benchmark::RegisterBenchmark(phase.c_str(), std::move(run))
        ->Arg(kSizes[0])
        ->Arg(kSizes[1])
        ->Arg(kSizes[2])
        ->Arg(kSizes[3])
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Complexity(benchmark::oAuto);
}

void registerPhases() {
    add("parse", [](auto& state) { parse(state, "parse"); });
    add("read", [](auto& state) { readShare(state, "read", Mix::all, false); });
    add("read+log", [](auto& state) { readShare(state, "read+log", Mix::all, true); });
    add("log lines", [](auto& state) { logLines(state, "log lines"); });
    add("read urls", [](auto& state) { readShare(state, "read urls", Mix::urls, false); });
    add("read texts", [](auto& state) { readShare(state, "read texts", Mix::texts, false); });
    add("fold", [](auto& state) { foldOnly(state, "fold", Mix::all); });
    add("fold urls", [](auto& state) { foldOnly(state, "fold urls", Mix::urls); });
    add("fold texts", [](auto& state) { foldOnly(state, "fold texts", Mix::texts); });
    add("remove links", [](auto& state) { removeLinks(state, "remove links"); });
    add("fold+remove", [](auto& state) { foldAndRemove(state, "fold+remove"); });
    add("post", [](auto& state) { post(state, "post"); });
    add("write direct", [](auto& state) { writeDirect(state, "write direct"); });
}

// One row of the summary: milliseconds per share at each N, and providers read at each N.
struct Row {
    std::map<int, double> ms;
    std::map<int, std::size_t> providers;
};

std::optional<Row> measuredRow(const std::string& phase) {
    const auto found = figures.find(phase);
    if (found == figures.end()) {
        return std::nullopt;
    }
    Row row;
    for (const auto& [n, figure] : found->second) {
        row.ms[n] = figure.median();
        row.providers[n] = figure.providers;
    }
    return row;
}

// `minuend` less every row of `subtrahends`, at the sizes where all of them were measured.
std::optional<Row> differenceRow(const std::string& minuend,
                                 const std::vector<std::string>& subtrahends) {
    auto row = measuredRow(minuend);
    if (!row) {
        return std::nullopt;
    }
    for (const auto& phase : subtrahends) {
        const auto other = measuredRow(phase);
        if (!other) {
            return std::nullopt;
        }
        for (auto it = row->ms.begin(); it != row->ms.end();) {
            if (const auto there = other->ms.find(it->first); there != other->ms.end()) {
                it->second -= there->second;
                ++it;
            } else {
                it = row->ms.erase(it);
            }
        }
    }
    return row;
}

void printRow(const std::string& name, const Row& row) {
    const int low = kSizes[0];
    const int high = kSizes[3];
    std::printf("  %-22s", name.c_str());
    for (const int n : kSizes) {
        if (const auto f = row.ms.find(n); f != row.ms.end()) {
            std::printf(" %9.2f", f->second);
        } else {
            std::printf(" %9s", "-");
        }
    }
    const auto a = row.ms.find(low);
    const auto b = row.ms.find(high);
    if (a != row.ms.end() && b != row.ms.end()) {
        const double perA = 1000 * a->second / static_cast<double>(row.providers.at(low));
        const double perB = 1000 * b->second / static_cast<double>(row.providers.at(high));
        std::printf(" %12.2f %12.2f %7.2f", perA, perB, perB / perA);
        if (a->second > 0 && b->second > 0) {
            std::printf(" %5.2f", std::log(b->second / a->second) /
                                      std::log(static_cast<double>(high) / low));
        }
    }
    std::printf("\n");
}

void printSummary() {
    std::printf(
        "\nMedians of this run: ms per share; us per provider read; growth = us per "
        "provider at %d / at %d; k in time ~ N^k\n",
        kSizes[3], kSizes[0]);
    std::printf("  %-22s %9s %9s %9s %9s %12s %12s %7s %5s\n", "phase", "ms@1000", "ms@3000",
                "ms@10000", "ms@100000", "us/prov@1k", "us/prov@100k", "growth", "k");
    for (const auto& phase : phaseOrder) {
        if (const auto row = measuredRow(phase)) {
            printRow(phase, *row);
        }
    }
    if (const auto row = differenceRow("read", {"fold", "remove links"})) {
        printRow("read-fold-remove", *row);
    }
}

}  // namespace

int main(int argc, char** argv) {
    // --dir=DIR is this program's own; the rest goes to the benchmark library.
    fs::path root = fs::temp_directory_path();
    std::vector<char*> arguments;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument.starts_with("--dir=")) {
            root = argument.substr(6);
        } else {
            arguments.push_back(argv[i]);
        }
    }
    int count = static_cast<int>(arguments.size());

    std::string pattern = (root / "reader-bench.XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path work = pattern;
    groupContainer = work / "group";
    fs::create_directories(groupContainer);
    NSFileManager::setGroupContainer(std::string(ShareViewController::kApplicationGroup),
                                     URL::fileURLWithPath(groupContainer.string(), true));
    os::setSink(os::offSink());

    registerPhases();
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) {
        fs::remove_all(work);
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    fs::remove_all(work);
    return 0;
}
