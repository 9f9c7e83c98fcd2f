// A stripped skeleton chunk: its bones and texture animations go through the
// key decoders, its events are widened and bound to sequences; anything
// malformed fails the chunk without an assertion or a stray read.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Model/ModelExpandInternal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> chunk(data, data + size), out;
    ModelSkelResult      result;
    ModelSkelSource      source{u"/models/fuzz.mdl", nullptr, 0};
    ModelExpandSkeleton(source, chunk.data(), uint32_t(chunk.size()), &out, &result);
    return 0;
}
