// A name list chunk (4005, 4006, 4008, 4013, 4014): wide strings read only
// while they end inside the chunk.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Model/ModelLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t>        chunk(data, data + size);
    std::vector<std::u16string> names;
    ModelReadNames(chunk.data(), uint32_t(chunk.size()), &names);
    return 0;
}
