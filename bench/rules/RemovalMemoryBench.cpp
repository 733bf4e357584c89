// The removal's peak memory, part of rules_text_bench: rules_removal_memory (RemovalMemory.cpp)
// makes a share record and takes its links' addresses out of its text, and the same program makes
// the same record and stops there, the floor. Each peak is the child's maximum resident set from
// wait4; their difference is what the removal adds, which is to stay within about twice the
// addresses' total length (plus a constant). Counters: figure_kib and floor_kib, the two peaks;
// addresses_kib, the addresses' total length; removal_per_address_byte, the difference over it.

#include "bench/support/Child.h"
#include "bench/support/Common.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <exception>
#include <optional>
#include <string>

#ifndef JOTFLARE_REMOVAL_MEMORY_PROGRAM
#error "JOTFLARE_REMOVAL_MEMORY_PROGRAM must name the rules_removal_memory program"
#endif

namespace {

struct Peak {
    long kib;
    long addressBytes;
};

// One run of the program: its peak in KiB and the addresses' length that it printed. It is
// forked, so that its peak is its own and not this process's.
std::optional<Peak> peakOf(const std::string& which, const std::string& mode) {
    const auto printed = bench::temporaryFolder() / "rules-removal-memory.out";
    try {
        bench::Child child;
        child.arguments = {JOTFLARE_REMOVAL_MEMORY_PROGRAM, which, mode};
        child.output = printed.string();
        child.forked = true;
        const bench::Exit exit = bench::run(child);
        return Peak{exit.peakKiB, std::stol(bench::readFile(printed))};
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void removalMemory(benchmark::State& state, const std::string& which) {
    long figure = 0;
    long floor = 0;
    long addresses = 0;
    for (auto _ : state) {
        const auto removed = peakOf(which, "remove");
        const auto kept = peakOf(which, "keep");
        if (!removed || !kept) {
            state.SkipWithError("rules_removal_memory failed");
            return;
        }
        figure = std::max(figure, removed->kib);
        floor = std::max(floor, kept->kib);
        addresses = removed->addressBytes;
        state.SetIterationTime(1);
    }
    state.counters["figure_kib"] = static_cast<double>(figure);
    state.counters["floor_kib"] = static_cast<double>(floor);
    state.counters["addresses_kib"] = static_cast<double>(addresses) / 1024;
    state.counters["removal_per_address_byte"] =
        static_cast<double>(figure - floor) * 1024 / static_cast<double>(addresses);
}

[[maybe_unused]] const bool kRegistered = [] {
    for (const char* which : {"long", "many"}) {
        benchmark::RegisterBenchmark((std::string("memory/removal/") + which).c_str(),
                                     removalMemory, std::string(which))
            ->UseManualTime()
            ->Iterations(3);
    }
    return true;
}();

}  // namespace
