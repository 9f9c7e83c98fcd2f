// A stripped model file and a second file that it may merge as its animation
// file (id 0x5002, stream 0): the expansion must report what it cannot use and
// never reach an assertion or read outside its inputs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "../tests/Engine/Model/ModelMemoryArchive.h"

// Layout: u32 length of the model file, the model file, the animation file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4)
        return 0;
    uint32_t length;
    std::memcpy(&length, data, 4);
    size_t model = length < size - 4 ? length : size - 4;
    ModelMemoryArchive archive;
    if (size > 4 + model)
        archive.streams[{0x5002, MODEL_STREAM_STRIPPED}].assign(data + 4 + model, data + size);
    std::vector<uint8_t> file(data + 4, data + 4 + model);
    void*                state = nullptr;
    ModelFileExpand(0x5001, file.data(), uint32_t(file.size()), &state);
    if (state)
        ModelFileExpand(0x5001, file.data(), uint32_t(file.size()), &state);
    ModelFileExpandRelease(&state);
    return 0;
}
