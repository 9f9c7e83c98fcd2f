/*
 * Expands a terrain element from its stripped form into the larger bloated form, record by record.
 * TerrainBloatRecords runs a fixed table of handlers that share an input cursor, an output array
 * and a context, and stops at the first one that fails. The order matters: the parameters set the
 * dimensions and light angle, later records are sized from those dimensions, and the intensity
 * record is computed from the heights already written to the output. On failure the output keeps
 * what was written until then, so it is complete only when the result is true.
 */
#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Map/Terrain/Terrain.h"
#include "Engine/Map/Terrain/TrnBitStore.h"
#include "Engine/Map/Terrain/TrnCodec.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnMap.h"
#include "Engine/Map/Terrain/TrnTex.h"

namespace {

constexpr MapStage IN  = MAP_STAGE_STRIP;
constexpr MapStage OUT = MAP_STAGE_BLOAT;

// Filled as the handlers run: dims and lightAngle by TerrainBloatParams, heightsAt by
// TerrainBloatHeights. Until then dims is zero, so the parameters must come before anything sized
// by tiles.
struct BloatContext {
    Rect     mapRect;
    TrnCoord dims{};
    float    lightAngle = 0;
    uint32_t heightsAt  = 0;  // offset of the Bloated heights in the output
};

using BloatHandler = bool (*)(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                              BloatContext* ctx);

uint64_t Tiles(const BloatContext* ctx) {
    return uint64_t(ctx->dims.x) * ctx->dims.y;
}

bool ReadTag(const uint8_t** cursor, const uint8_t* end, uint32_t tag) {
    return MsChunkReadTag(IN, cursor, end, tag, nullptr);
}

// True, consuming it, when the next record has the tag; else the cursor stays.
bool NextIs(const uint8_t** cursor, const uint8_t* end, uint32_t tag) {
    const uint8_t* start = *cursor;
    if (ReadTag(cursor, end, tag))
        return true;
    *cursor = start;
    return false;
}

// A record copied as it stands, after checking that the element holds it.
bool CopyRecord(const uint8_t** cursor, const uint8_t* end, uint32_t tag, uint64_t bytes,
                TArray<uint8_t>* out) {
    if (!ReadTag(cursor, end, tag) || uint64_t(end - *cursor) < bytes)
        return false;
    MsChunkWriteTag(OUT, tag, uint32_t(bytes), nullptr, out);
    out->Add(*cursor, uint32_t(bytes));
    *cursor += bytes;
    return true;
}

bool TerrainBloatHeader(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, BloatContext*) {
    if (end - *cursor < 8 || LoadLe32(*cursor) != TRN_DATA_MAGIC || LoadLe32(*cursor + 4) != TRN_DATA_VERSION)
        return false;
    out->Add(*cursor, 8);
    *cursor += 8;
    return true;
}

bool TerrainBloatParams(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, BloatContext* ctx) {
    if (!ReadTag(cursor, end, TRN_TAG_PARAMS) || end - *cursor < TRN_PARAMS_STRIPPED_BYTES)
        return false;
    MsChunkCursor r{*cursor, end};
    // The word packs, from the lowest bit: 6 bits of a value in chunk sizes, 2 of format, 8 of
    // tile size, 8 of the y extent and 8 of the x extent. Extents are in chunks less one, so a
    // stored 3 means 4 chunks.
    uint32_t word = r.U32();
    if ((word >> 6 & 3) != TRN_PARAMS_FORMAT || (word >> 8 & 0xFF) != uint32_t(TERRAIN_TILE_SIZE))
        return false;
    uint32_t angleCode = r.U8();
    uint32_t shade     = r.U16();
    uint32_t ambient   = r.U8();
    uint32_t diffuse   = r.U8();
    TrnCoord dims{((word >> 24) + 1) * CHUNK_SIZE, ((word >> 16 & 0xFF) + 1) * CHUNK_SIZE};
    float    angle = float(angleCode * TRN_ANGLE_CODE_FACTOR / TRN_ANGLE_CODE_DIVISOR);
    MsChunkWriteTag(OUT, TRN_TAG_PARAMS, TRN_PARAMS_BLOATED_BYTES, nullptr, out);
    MsChunkWriteU32(out, dims.x);
    MsChunkWriteU32(out, dims.y);
    MsChunkWriteF32(out, float(word & 0x3F) * TERRAIN_CHUNK_SIZE);
    MsChunkWriteF32(out, angle);
    MsChunkWriteU16(out, shade);
    // Maps a byte to the range 0 to 2: 255 gives 2.0 and 51 gives 0.4.
    MsChunkWriteF32(out, float(ambient) * 2 / 255);
    MsChunkWriteF32(out, float(diffuse) * 2 / 255);
    // The map's rectangle and the terrain must agree: every later record is
    // sized from dims.
    if (dims.x > TERRAIN_MAX_TILES || dims.y > TERRAIN_MAX_TILES ||
        float(dims.x) * TERRAIN_TILE_SIZE != ctx->mapRect.x1 - ctx->mapRect.x0 ||
        float(dims.y) * TERRAIN_TILE_SIZE != ctx->mapRect.y1 - ctx->mapRect.y0)
        return false;
    ctx->dims       = dims;
    ctx->lightAngle = angle;
    *cursor         = r.p;
    return true;
}

bool TerrainBloatHeights(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, BloatContext* ctx) {
    if (!ReadTag(cursor, end, TRN_TAG_HEIGHTS))
        return false;
    // Room for every per-tile record at once: growing by steps would move
    // the heights again and again.
    // The shadow entries are copied as they stand, so what is left of the
    // element bounds them.
    uint64_t tiles = Tiles(ctx);
    // In order: what is written already, four bytes per tile of heights, one of tiles, a quarter
    // of variants, one of intensity, the rest of the input, a fixed shadow part per chunk, and
    // 1024 to spare. For 1024 tiles the per-tile terms are 4096 + 1024 + 256 + 1024 bytes.
    uint64_t bytes = out->Count() + tiles * 4 + tiles + tiles / 4 + tiles + uint64_t(end - *cursor) +
                     tiles / TRN_HEIGHT_CHUNK_HEIGHTS * (4 + TRN_SHADOW_EXTRA_BYTES) + 1024;
    // An estimate beyond 32 bits makes no reservation, and the maximum keeps a capacity that is
    // already larger.
    if (bytes <= UINT32_MAX)
        out->SetCapacity(uint32_t(std::max<uint64_t>(bytes, out->Capacity())));
    MsChunkWriteTag(OUT, TRN_TAG_HEIGHTS, uint32_t(Tiles(ctx) * 4), nullptr, out);
    ctx->heightsAt = out->Count();
    float    heights[TRN_HEIGHT_CHUNK_HEIGHTS];
    uint32_t chunks = uint32_t(Tiles(ctx) / TRN_HEIGHT_CHUNK_HEIGHTS);
    for (uint32_t i = 0; i < chunks; ++i) {
        // Chunks are packed back to back with no sizes between them, so the length each decode
        // reports is what finds the next.
        size_t used;
        if (!TrnCodecHeightDecodeChunk(*cursor, size_t(end - *cursor), heights, &used))
            return false;
        *cursor += used;
        uint8_t* to = out->New(sizeof heights);
        for (float h : heights) {
            StoreLe32(to, std::bit_cast<uint32_t>(h));
            to += 4;
        }
    }
    return true;
}

bool TerrainBloatTiles(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, BloatContext* ctx) {
    return CopyRecord(cursor, end, TRN_TAG_TILES, Tiles(ctx), out);
}

// n (8 bits), the width b (3 bits) and n values of b bits, to a count byte
// and the values as bytes.
bool BloatByteList(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, uint32_t tag) {
    if (!ReadTag(cursor, end, tag) || end == *cursor)
        return false;
    TrnBitReader r;
    TrnBitReaderInit(&r, *cursor, end);
    uint32_t count = TrnBitRead(&r, 8);
    uint32_t width = 0;
    if (count) {
        // An empty list has no width field. The size test counts 11 header bits and rounds up: 5
        // values of 3 bits make 26 bits, and (15 + 18) / 8 = 4 bytes.
        width = TrnBitRead(&r, 3);
        // Zero-bit values cannot be read; the whole list must be in the element.
        if (!width || uint64_t(end - *cursor) < (uint64_t(count) * width + 18) / 8)
            return false;
    }
    MsChunkWriteTag(OUT, tag, count + 1, nullptr, out);
    out->Add(uint8_t(count));
    for (uint32_t i = 0; i < count; ++i)
        out->Add(uint8_t(TrnBitRead(&r, width)));
    TrnBitSkipToByte(&r);
    *cursor += TrnBitBytesUsed(&r);
    return true;
}

bool TerrainBloatTileTypes(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, BloatContext*) {
    return BloatByteList(cursor, end, out, TRN_TAG_TILE_TYPES);
}

bool TerrainBloatTileSurfaces(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out,
                              BloatContext*) {
    return BloatByteList(cursor, end, out, TRN_TAG_TILE_SURFACES);
}

bool TerrainBloatVariants(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, BloatContext* ctx) {
    return CopyRecord(cursor, end, TRN_TAG_VARIANTS, Tiles(ctx) / 4, out);
}

// Takes nothing from the input; the record is derived from the heights and the light angle.
bool TerrainBloatIntensity(const uint8_t**, const uint8_t*, TArray<uint8_t>* out, BloatContext* ctx) {
    MsChunkWriteTag(OUT, TRN_TAG_INTENSITY, uint32_t(Tiles(ctx)), nullptr, out);
    // A unit vector in the x-z plane: angle 0 points along x, and a quarter turn along z.
    Vec3 light{std::cos(ctx->lightAngle), 0.0f, std::sin(ctx->lightAngle)};
    TerrainIntensityBuild(ctx->dims, light, out->Ptr() + ctx->heightsAt, out);
    return true;
}

bool TerrainBloatShadows(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, BloatContext* ctx) {
    TerrainShadows shadows;
    TerrainShadowsInit(&shadows, uint32_t(Tiles(ctx) / TRN_HEIGHT_CHUNK_HEIGHTS));
    // A missing shadow record is accepted. The freshly initialised shadows are then written, so
    // the output has the record either way.
    bool ok = !NextIs(cursor, end, TRN_TAG_SHADOWS) || TerrainMapReadShadows(&shadows, cursor, end);
    if (ok) {
        uint32_t sizePos;
        // The size is unknown until the shadows are written, so 0 holds the place and
        // MsChunkPatchSize fills it in.
        MsChunkWriteTag(OUT, TRN_TAG_SHADOWS, 0, &sizePos, out);
        TerrainMapWriteShadows(&shadows, out);
        MsChunkPatchSize(OUT, sizePos, out);
    }
    TerrainShadowsFree(&shadows);
    return ok;
}

bool TerrainBloatShine(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, BloatContext*) {
    // Looks ahead, then rewinds, because CopyRecord reads the tag itself. Without the record,
    // nothing is written and the step succeeds.
    const uint8_t* start = *cursor;
    if (!NextIs(cursor, end, TRN_TAG_SHINE))
        return true;
    *cursor = start;
    return CopyRecord(cursor, end, TRN_TAG_SHINE, TRN_SHINE_BYTES, out);
}

bool TerrainBloatEnd(const uint8_t** cursor, const uint8_t* end, TArray<uint8_t>* out, BloatContext*) {
    if (!ReadTag(cursor, end, TRN_TAG_END))
        return false;
    MsChunkWriteTag(OUT, TRN_TAG_END, 0, nullptr, out);
    return true;
}

struct BloatRow {
    BloatHandler handler;
    float        cost;
};

// Rows follow the order of the records in the element; moving one breaks the parsing or a handler
// that uses the context.
const BloatRow s_bloatTable[TRN_DATA_POSITIONS] = {
    {TerrainBloatHeader, 0.04f},   {TerrainBloatParams, 0.1f},       {TerrainBloatHeights, 0.1f},
    {TerrainBloatTiles, 0.1f},     {TerrainBloatTileTypes, 0.1f},    {TerrainBloatTileSurfaces, 0.1f},
    {TerrainBloatVariants, 0.1f},  {TerrainBloatIntensity, 0.1f},    {TerrainBloatShadows, 0.1f},
    {TerrainBloatShine, 0.04f},    {TerrainBloatEnd, 0.04f},
};

}  // namespace

bool TerrainBloatRecords(const Rect& mapRect, uint32_t length, const uint8_t* data, MsProgress* progress,
                         TArray<uint8_t>* out) {
    ASSERTMSG(data || !length, "data || !length");
    ASSERTMSG(out, "buffer");
    BloatContext   ctx{mapRect};
    const uint8_t* cursor = data;
    const uint8_t* end    = data + length;
    for (const BloatRow& row : s_bloatTable) {
        if (progress)
            progress->Push(row.cost);
        bool ok = row.handler(&cursor, end, out, &ctx);
        // Popped before the result is looked at, so a failing handler leaves no unmatched Push.
        if (progress)
            progress->Pop();
        if (!ok)
            return false;
    }
    return true;
}
