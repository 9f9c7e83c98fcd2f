// The Path chunk's bloat on arbitrary Stripped bytes over a small fixed
// world (terrain, one walkable prop, one obstacle): it builds or refuses
// without reaching an assertion, and a chunk it writes is one the import
// takes, in sync exactly when the carried checksum is the built one.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "Base/Rtl/Crc.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "content/ContentPathWorld.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Each start point floods a plane: keep the builds small.
    if (size > 1024)
        return 0;
    static const ContentPathWorld world = [] {
        ContentPathWorld w;
        ContentPathWorldSmall(&w);
        return w;
    }();
    PathBloatInput        in        = world.BloatInput(data, size);
    PathObstaclePlacement placement = {{world.x0 + 300, world.y0 + 200}, 40};
    in.placements                   = &placement;
    in.placementCount               = 1;
    TArray<uint8_t> out;
    MsProgress      progress;
    if (!PathBloat(in, &progress, &out))
        return 0;
    PathState* path = PathImport(in.rect, out.Ptr(), out.Count(), nullptr);
    if (!path)
        std::abort();
    // The checksum over the written maps and obstacles records, against the carried one.
    const uint8_t* p = out.Ptr() + PATH_HEADER_BYTES;
    uint32_t       tag, bytes, sum = 0, expected = 0;
    while (MsChunkReadHeader(MAP_STAGE_BLOAT, &p, out.Term(), &tag, &bytes)) {
        if (tag == PATH_REC_MAPS || tag == PATH_REC_OBSTACLES)
            sum ^= CrcCompute(0, p, bytes);
        else if (tag == PATH_REC_CHECKSUM)
            std::memcpy(&expected, p, 4);
        p += bytes;
    }
    if (PathIsInSync(path) != (sum == expected))
        std::abort();
    PathDestroy(path);
    return 0;
}
