/*
 * Keeps cube textures at points of a map and finds the one for a given point or for the whole map.
 * The import reads a chunk into a fresh set, one sample at a time, and a failure on the way
 * destroys the set with the textures read so far. The set owns one reference per sample. The
 * nearest lookup lends that reference, so its result must not be closed or outlive the set, while
 * the global lookup duplicates it for the caller to close.
 */
#include "Engine/Map/CubeMap/CubeMap.h"

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Map/MsChunk.h"

CubeMapSet* CubeMapCreate() {
    return new CubeMapSet;
}

void CubeMapDestroy(CubeMapSet* set) {
    if (!set)
        return;
    for (CubeMapSample& s : set->samples)
        HandleCloseOpt(HandleRecOf(s.texture));
    // Still null unless a nearest lookup met an empty set.
    HandleCloseOpt(HandleRecOf(set->defaultTexture));
    delete set;
}

void CubeMapAddSample(CubeMapSet* set, const Vec3& point, HGrTextureCube texture, uint32_t flags) {
    set->samples.Add(CubeMapSample{point.x, point.y, point.z, texture, flags});
}

HGrTextureCube CubeMapGetNearest(CubeMapSet* set, const Vec3& point) {
    if (!set->samples.Count()) {
        if (!set->defaultTexture) {
            const ColorArgb grey = CUBEMAP_DEFAULT_COLOR;
            set->defaultTexture  = GrBuildColorTextureCube(&grey, 0);
        }
        return set->defaultTexture;
    }
    // Squared distances order the samples as true ones would, without a root. From the origin,
    // samples at (3, 4, 0) and (0, 0, 6) give 25 and 36, so the first wins.
    const CubeMapSample* nearest = nullptr;
    float                best    = 0;
    for (const CubeMapSample& s : set->samples) {
        const float dx = s.x - point.x, dy = s.y - point.y, dz = s.z - point.z;
        const float d  = dx * dx + dy * dy + dz * dz;
        if (!nearest || d < best) {
            nearest = &s;
            best    = d;
        }
    }
    return nearest->texture;
}

HGrTextureCube CubeMapGetGlobal(const CubeMapSet* set, uint32_t kind) {
    // Only sample 0 is asked; the flag on a later sample has no effect here.
    if (kind != 1 || !set || !set->samples.Count() || !(set->samples[0].flags & CUBEMAP_SAMPLE_GLOBAL))
        return nullptr;
    return reinterpret_cast<HGrTextureCube>(HandleDuplicate(HandleRecOf(set->samples[0].texture)));
}

namespace {

// The picture of a sample as a cube texture, or null when it is none this
// program can make a cube of.
HGrTextureCube DecodeSample(const uint8_t* data, uint32_t bytes) {
    ImgCubeBlock* cube   = nullptr;
    EGrFormat     format = GR_FORMATS;
    Coord2u       dims{};
    uint32_t      levels = 0;
    if (!GrImageLoadCubeFromMemory(bytes, data, &cube, &format, &dims, &levels) || !cube)
        return nullptr;
    // Cube faces must be square. Until the create call below takes the block over, each way out
    // has to free it.
    if (IGrTextureCheckDims(dims) != GR_TEXTURE_DIMS_OK || dims.x != dims.y || !levels ||
        (ImgFmtClassify(format) & IMG_FMT_PALETTED)) {
        GrImageFree(cube);
        return nullptr;
    }
    return GrTextureCubeCreate(cube, format, &dims, levels, GR_TEXTURE_TRANSFER_OWNERSHIP);
}

bool ImportSamples(CubeMapSet* set, MsChunkCursor* c) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &c->p, c->end, CUBE_TAG_SAMPLES, nullptr) || c->Left() < 2)
        return false;
    const uint32_t count = c->U16();
    set->samples.Reserve(set->samples.Count() + count);
    for (uint32_t i = 0; i < count; ++i) {
        // Picture size 4, point 12 and flags 4 make the 20 bytes.
        if (c->Left() < CUBE_SAMPLE_HEAD_BYTES)
            return false;
        const uint32_t n = c->U32();
        const Vec3     point{c->F32(), c->F32(), c->F32()};
        const uint32_t flags = c->U32();
        if (c->Left() < n)
            return false;
        HGrTextureCube texture = DecodeSample(c->p, n);
        // Steps by the stored size, not by what the decoder used, so a bad picture cannot shift
        // the next sample.
        c->p += n;
        // The sample is kept with its point and flags, so the later ones keep their indices and
        // sample 0 stays the one the global lookup asks.
        if (!texture) {
            LogMsg(LOG_ERROR, "Failed to load cubeMap sample cube texture data.");
            const ColorArgb white = CUBEMAP_WHITE_COLOR;
            texture               = GrBuildColorTextureCube(&white, 0);
        }
        CubeMapAddSample(set, point, texture, flags);
    }
    return true;
}

}  // namespace

CubeMapSet* CubeMapImport(uint32_t bytes, const uint8_t* data, const char16_t*) {
    CubeMapSet* set = CubeMapCreate();
    if (!data || bytes < 8) {
        CubeMapDestroy(set);
        return nullptr;
    }
    MsChunkCursor c{data, data + bytes};
    // The order of the tests is the order of the chunk, since each one moves the cursor on.
    const bool    ok = c.U32() == CUBE_CHUNK_MAGIC && c.U32() == CUBE_CHUNK_VERSION && ImportSamples(set, &c) &&
                    MsChunkReadTag(MAP_STAGE_STRIP, &c.p, c.end, CUBE_TAG_END, nullptr);
    if (!ok) {
        CubeMapDestroy(set);
        return nullptr;
    }
    return set;
}
