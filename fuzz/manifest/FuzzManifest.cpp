// libFuzzer entry: see ManifestFuzzing.h for what one input is.
#include "ManifestFuzzing.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    runManifestOnBytes(data, size);
    return 0;
}
