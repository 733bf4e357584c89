// libFuzzer entry: see URLFuzzing.h for what one input is.
#include "URLFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runURLOnBytes(data, size);
    return 0;
}
