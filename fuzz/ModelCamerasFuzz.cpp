// Chunk 4009 (animated cameras): records and key times checked against the
// chunk, times turned into ticks only when they are ticks.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Model/ModelLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> chunk(data, data + size);
    ModelSkelRecord*     s = ModelSkelRecordCreate(u"fuzz.mdl");
    ModelLoadCameras(s, chunk.data(), uint32_t(chunk.size()));
    delete s;
    return 0;
}
