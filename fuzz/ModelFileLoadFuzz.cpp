// A whole expanded model file (stream 2 of id 0x5101) and a second file that
// its animation set list may name (stream 2 of id 0x5102), loaded as a model
// loads them: records filled or left empty after a log line, nothing kept
// once released. Layout: u32 length of the model file, the model file, the
// second file.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/Engine/Model/ModelMemoryArchive.h"
#include "Base/Rtl/File.h"
#include "Engine/Model/ModelLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    uint32_t length;
    std::memcpy(&length, data, 4);
    size_t model = length < size - 4 ? length : size - 4;
    ModelMemoryArchive archive;
    archive.streams[{0x5101, MODEL_STREAM_EXPANDED}].assign(data + 4, data + 4 + model);
    archive.streams[{0x5102, MODEL_STREAM_EXPANDED}].assign(data + 4 + model, data + size);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(0x5101, name);
    ModelGeomRecord* g = nullptr;
    ModelSkelRecord* s = nullptr;
    ModelFileLoad(name, &g, &s, nullptr);
    ModelRecordTake(g);
    ModelRecordTake(s);
    ModelRecordRelease(g, false);
    ModelRecordRelease(s, false);
    ModelPurgeUnused();
    return 0;
}
