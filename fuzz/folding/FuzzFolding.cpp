// libFuzzer entry: every input is one differential run on fresh records.
#include "FoldingFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runFoldingOnBytes(data, size);
    return 0;
}
