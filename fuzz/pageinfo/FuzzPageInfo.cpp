// libFuzzer entry: see PageInfoFuzzing.h for what one input is.
#include "PageInfoFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runPageInfoOnBytes(data, size);
    return 0;
}
