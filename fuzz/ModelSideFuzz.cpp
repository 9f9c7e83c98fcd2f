// The side data of a model file (stream 11): path records, cylinders and
// class flags, and the plane groups, over an arbitrary container.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Model/ModelSide.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t>        file(data, data + size);
    uint32_t                    value, classFlags;
    TArray<ModelPathRecord>     records;
    TArray<ModelCylinderRecord> cylinders;
    ModelReadFileInfo(&file, &value, &classFlags, &records, &cylinders);
    TArray<uint32_t>   flags, counts;
    TArray<ModelPlane> planes;
    ModelReadPlanes(file, &flags, &counts, &planes);
    uint32_t total = 0;
    for (uint32_t n : counts)
        total += n;
    // Every group's count names planes that were read.
    if (total != planes.Count() || flags.Count() != counts.Count())
        __builtin_trap();
    return 0;
}
