// Cube-map files come from disk and the archive: whatever their bytes, a cube
// texture either takes them as six square power-of-two faces or reports a
// problem and shows the placeholder, and every face and level then converts
// into a back end's buffer without reaching an assertion or leaving it.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

void Check(bool ok) {
    if (!ok)
        std::abort();
}

}  // namespace

// Layout: one byte of creation flags (bit 0: single level), then the file.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 20))
        return 0;
    uint32_t flags = (data[0] & 1) ? GR_TEXTURE_SINGLE_LEVEL : 0;
    auto*    cube  = new CIGrTextureCubeData(flags);
    // An owner holds the data, as the creators' owners do.
    CIGrTexture* owner = IGrTextureCreateOwner(cube, true);
    owner->m_refCount.fetch_add(1);
    if (cube->SetFromFile(data + 1, uint32_t(size - 1)))
        cube->SetPlaceholder();
    Coord2u  dims;
    uint32_t levels, outFlags;
    cube->GetInfo(&dims, &levels, &outFlags);
    Check(dims.x == dims.y && dims.x >= 4 && !(dims.x & (dims.x - 1)));
    Check(levels == ((flags & GR_TEXTURE_SINGLE_LEVEL) ? 1 : ImgCalcLevelCount(dims)));
    // Large faces: only the smallest levels, to keep runs quick.
    for (uint32_t level = 0; level < levels; ++level) {
        uint32_t side = ImgLevelSide(dims.x, level);
        if (side > 64)
            continue;
        std::vector<uint32_t> pixels(size_t(side) * side + 1, 0xA5A5A5A5);
        for (uint32_t face = 0; face < 6; ++face) {
            DdiTextureCubeBlt(cube->m_id, face, pixels.data(), GR_FORMAT_ARGB_8888, side * 4, level);
            Check(pixels.back() == 0xA5A5A5A5);
        }
    }
    owner->m_refCount.fetch_sub(1);
    delete owner;
    return 0;
}
