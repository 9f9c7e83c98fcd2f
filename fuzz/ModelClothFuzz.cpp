// One stripped cloth record: its coarse mesh, links, springs and validation
// must cope with any counts, indices and positions.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Model/ModelCloth.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> record(data, data + size), out;
    const uint8_t*       p = record.data();
    ModelClothExpand(&p, record.data() + record.size(), &out);
    return 0;
}
