// libFuzzer entry: every input is one run of the rules on a fresh record.
#include "RulesFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runRulesOnBytes(data, size);
    return 0;
}
