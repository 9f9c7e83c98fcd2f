/*
 * Builds a terrain from the unpacked records of a map file. A table of handlers runs in file order
 * over one shared cursor; each takes its record, checks it, stores it in the terrain held by the
 * context and leaves the cursor at the next record. The parameters create that terrain, and later
 * handlers lean on earlier ones, as the tile types check the ids read before them. The first
 * handler that fails ends the import and the half-built terrain is freed. Textures are named last,
 * from the dependency list, once the number of tiles is known.
 */
#include <bit>
#include <cmath>
#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Map/Terrain/TrnPriv.h"

namespace {

constexpr MapStage STAGE = MAP_STAGE_BLOAT;

// The terrain is null until the parameters handler makes it; TerrainImportRecords then frees it on
// failure or hands it to its caller.
struct ImportContext {
    Rect      mapRect;
    uint32_t  flags;
    CTerrain* terrain = nullptr;
};

using ImportHandler = bool (*)(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx);

// A record whose byte count is exactly the body its handler reads.
bool ReadRecord(const uint8_t** cursor, const uint8_t* end, uint32_t tag, uint64_t bytes) {
    uint32_t size;
    // The expected count is 64 bits wide, so a product of dimensions cannot wrap round to match a
    // small record.
    return MsChunkReadTag(STAGE, cursor, end, tag, &size) && size == bytes;
}

float LoadF32(const uint8_t* p) {
    return std::bit_cast<float>(LoadLe32(p));
}

// The element opens with eight untagged bytes, magic then version. The length is tested first so
// that neither load reads past the end.
bool TerrainImportHeader(const uint8_t** cursor, const uint8_t* end, ImportContext*) {
    if (end - *cursor < 8 || LoadLe32(*cursor) != TRN_DATA_MAGIC || LoadLe32(*cursor + 4) != TRN_DATA_VERSION)
        return false;
    *cursor += 8;
    return true;
}

// Whole chunks only, at least one: with 32-tile chunks 64 passes, while 0 and 48 fail.
bool DimOk(uint32_t tiles) {
    return tiles >= CHUNK_SIZE && tiles <= TERRAIN_MAX_TILES && tiles % CHUNK_SIZE == 0;
}

bool TerrainImportParams(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    // The 26 bytes are two dimensions, distance and angle at 4 each, shade at 2, then ambient and
    // diffuse at 4 each.
    if (!ReadRecord(cursor, end, TRN_TAG_PARAMS, TRN_PARAMS_BLOATED_BYTES))
        return false;
    MsChunkCursor r{*cursor, end};
    // Braces fix the order of the two reads, x before y; ordinary call arguments would not.
    TrnCoord dims{r.U32(), r.U32()};
    float    distance = r.F32();
    float    angle    = r.F32();
    uint16_t shade    = r.U16();
    float    ambient  = r.F32();
    float    diffuse  = r.F32();
    // Each axis on its own: a product could wrap to nothing.
    if (!DimOk(dims.x) || !DimOk(dims.y))
        return false;
    // The negated tests refuse NaN. An infinite distance passes here and is cut to
    // TRN_VIEW_DISTANCE_MAX below.
    if (!(distance >= 0.0f) || !(angle >= 0.0f && angle <= TRN_ANGLE_MAX))
        return false;
    *cursor = r.p;
    // Made only after every field has passed, so a refused record leaves no terrain to free.
    CTerrain* terrain = TerrainNew(dims, ctx->flags, ctx->mapRect);
    ctx->terrain      = terrain;
    TerrainSetRadius(&terrain->update, std::min(distance, TRN_VIEW_DISTANCE_MAX));
    // The comparison is false for NaN as well, so a NaN light level becomes the minimum; std::max
    // with ambient first would keep it.
    TerrainTexturesSetAmbient(terrain, ambient > TRN_MIN_LIGHT_LEVEL ? ambient : TRN_MIN_LIGHT_LEVEL);
    TerrainTexturesSetLightAngle(terrain, angle);
    TerrainTexturesSetShadeColor(terrain, shade);
    TerrainTexturesSetDiffuse(terrain, diffuse > TRN_MIN_LIGHT_LEVEL ? diffuse : TRN_MIN_LIGHT_LEVEL);
    return true;
}

// Chunk blocks of 1024 entries, in chunk order, into a grid's full blocks.
template <class T, class Load>
bool ReadGrid(const uint8_t** cursor, TrnBlockGrid<T>* grid, Load load) {
    // Does no end check of its own: the caller must first have matched the record's size to dims.x
    // * dims.y entries of sizeof(T) bytes. If load refuses an entry, the cursor stays put and the
    // grid is left partly filled.
    const uint8_t* p = *cursor;
    for (uint32_t cy = 0; cy < grid->dims.y / CHUNK_SIZE; ++cy) {
        for (uint32_t cx = 0; cx < grid->dims.x / CHUNK_SIZE; ++cx) {
            // The step between block rows is blocksX, which counts the extra edge column, and not
            // the number of chunks across.
            T* block = grid->blocks[cy * grid->blocksX + cx];
            for (uint32_t i = 0; i < CHUNK_SIZE * CHUNK_SIZE; ++i, p += sizeof(T))
                if (!load(p, &block[i]))
                    return false;
        }
    }
    // The record has no entries for the extra column and row, so they are filled once the full
    // blocks are in.
    TerrainMapFillEdges(grid);
    *cursor = p;
    return true;
}

// Takes any byte. Tile ids loaded this way are checked later, when the tile types tell how many
// there are.
bool LoadByte(const uint8_t* p, uint8_t* v) {
    *v = *p;
    return true;
}

bool TerrainImportHeights(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    TerrainMapData* map = &ctx->terrain->mapMgr;
    if (!ReadRecord(cursor, end, TRN_TAG_HEIGHTS, uint64_t(map->dims.x) * map->dims.y * 4))
        return false;
    // A NaN or infinity would reach the detail metric and the normals.
    bool ok = ReadGrid(cursor, &map->heights, [](const uint8_t* p, float* v) {
        *v = LoadF32(p);
        return std::isfinite(*v);
    });
    // The bounds of the last chunks read the edge samples, which ReadGrid has filled by now.
    if (ok)
        TerrainMapCalcAllChunkBounds(map);
    return ok;
}

bool TerrainImportTiles(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    TerrainMapData* map = &ctx->terrain->mapMgr;
    return ReadRecord(cursor, end, TRN_TAG_TILES, uint64_t(map->dims.x) * map->dims.y) &&
           ReadGrid(cursor, &map->tileIds, LoadByte);
}

// A count byte and its bytes.
bool ReadByteList(const uint8_t** cursor, const uint8_t* end, uint32_t tag, const uint8_t** list,
                  uint32_t* count) {
    uint32_t size;
    // The size test comes before the count byte is read, so an empty record is not read at all.
    // Three entries make a size of 4: the count 3 and its bytes. The list handed back points into
    // the input and is not a copy.
    if (!MsChunkReadTag(STAGE, cursor, end, tag, &size) || size < 1 || size != uint32_t(**cursor) + 1)
        return false;
    *count = **cursor;
    *list  = *cursor + 1;
    *cursor += size;
    return true;
}

bool TerrainImportTileTypes(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    const uint8_t* list;
    uint32_t       count;
    if (!ReadByteList(cursor, end, TRN_TAG_TILE_TYPES, &list, &count) || count > MAP_TILE_MAX_COUNT)
        return false;
    // Tile ids index the tile lists and the tile textures: each must name a tile.
    TerrainMapData* map = &ctx->terrain->mapMgr;
    size_t          ids = size_t(map->tileIds.fullBlocks) * CHUNK_SIZE * CHUNK_SIZE;
    // An empty list always fails here, since the map has at least one chunk and every id is 0 or
    // more.
    for (size_t i = 0; i < ids; ++i)
        if (map->tileIds.storage[i] >= count)
            return false;
    TerrainMapSetTileBytes(map, count, list);
    return true;
}

bool TerrainImportTileSurfaces(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    const uint8_t* list;
    uint32_t       count;
    if (!ReadByteList(cursor, end, TRN_TAG_TILE_SURFACES, &list, &count))
        return false;
    // Read by tile id: a shorter list than the tile types is padded with 0.
    TerrainMapData*       map = &ctx->terrain->mapMgr;
    // Needs the tile types already stored. With 5 types and 3 surfaces the list gets 5 entries,
    // the last two 0.
    std::vector<uint32_t> info(std::max(count, map->GetTileCount()), 0);
    // Only the low seven bits are kept.
    for (uint32_t i = 0; i < count; ++i)
        info[i] = list[i] & 0x7F;
    TerrainMapSetTileInfo(map, uint32_t(info.size()), info.data());
    return true;
}

bool TerrainImportVariants(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    TerrainMapData* map = &ctx->terrain->mapMgr;
    // Two bits a tile, four tiles to a byte: 64 x 64 tiles take 1024 bytes.
    return ReadRecord(cursor, end, TRN_TAG_VARIANTS, uint64_t(map->dims.x) * map->dims.y / 4) &&
           TerrainMapUnswizzle2Bit(map, cursor, end);
}

bool TerrainImportIntensity(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    TerrainMapData* map = &ctx->terrain->mapMgr;
    return ReadRecord(cursor, end, TRN_TAG_INTENSITY, uint64_t(map->dims.x) * map->dims.y) &&
           ReadGrid(cursor, &map->intensity, LoadByte);
}

bool TerrainImportShadows(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    uint32_t size;
    if (!MsChunkReadTag(STAGE, cursor, end, TRN_TAG_SHADOWS, &size))
        return false;
    const uint8_t* body = *cursor;
    // The runs vary in length, so no size can be worked out beforehand. The reader is held to this
    // record's end instead of the element's, and must use up the record exactly.
    return TerrainMapReadShadows(&ctx->terrain->mapMgr.shadows, cursor, body + size) && *cursor == body + size;
}

bool TerrainImportShine(const uint8_t** cursor, const uint8_t* end, ImportContext* ctx) {
    const uint8_t* start = *cursor;
    // The record may be absent, so this only looks for its tag and the cursor is put back either
    // way. Without it the end handler reads from the same place; with it ReadRecord reads the tag
    // again and a wrong size fails the import. The variants use the same tag number, so position
    // alone tells the two apart.
    if (!MsChunkReadTag(STAGE, cursor, end, TRN_TAG_SHINE, nullptr)) {
        *cursor = start;
        return true;
    }
    *cursor = start;
    if (!ReadRecord(cursor, end, TRN_TAG_SHINE, TRN_SHINE_BYTES))
        return false;
    const uint8_t* p = *cursor;
    // The record's order differs from the arguments', and its first byte is not read. No texture
    // is named yet; ImportDependencies does that and passes these four values again.
    TerrainTexturesSetShine(ctx->terrain, nullptr, LoadF32(p + 13), LoadF32(p + 9), LoadF32(p + 1),
                            LoadF32(p + 5));
    *cursor += TRN_SHINE_BYTES;
    return true;
}

bool TerrainImportEnd(const uint8_t** cursor, const uint8_t* end, ImportContext*) {
    return MsChunkReadTag(STAGE, cursor, end, TRN_TAG_END, nullptr);
}

struct ImportRow {
    ImportHandler handler;
    float         cost;
};

// The order is that of the records in the file and cannot be changed freely: surfaces are padded
// to the tile types, and types check the tiles.
const ImportRow s_importTable[TRN_DATA_POSITIONS] = {
    {TerrainImportHeader, 0.04f},       {TerrainImportParams, 0.1f},     {TerrainImportHeights, 0.1f},
    {TerrainImportTiles, 0.1f},         {TerrainImportTileTypes, 0.1f},  {TerrainImportTileSurfaces, 0.1f},
    {TerrainImportVariants, 0.1f},      {TerrainImportIntensity, 0.12f}, {TerrainImportShadows, 0.12f},
    {TerrainImportShine, 0.04f},        {TerrainImportEnd, 0.12f},
};

// The shine texture (when the flags say the list starts with it), then one
// tile texture per tile id; tiles the list does not name get the solid tile.
void ImportDependencies(CTerrain* terrain, const char16_t* deps, uint32_t depsChars) {
    std::vector<const char16_t*> names;
    std::vector<std::u16string>  held;
    // Keeps pointers into deps, not copies, so deps must stay alive until the textures are set.
    TerrainDepsWalk(deps, depsChars, [&](const char16_t* name, uint32_t) { names.push_back(name); });
    size_t first = 0;
    if ((terrain->flags & TERRAIN_FLAG_SHINE_DEP) && !names.empty()) {
        const TerrainTextureSet& t = terrain->textures;
        TerrainTexturesSetShine(terrain, names[0], t.shineStrength, t.shineScale, t.shineNormalScale,
                                t.shineHeight);
        first = 1;
    }
    names.erase(names.begin(), names.begin() + ptrdiff_t(first));
    // With 4 tiles and 2 names left, two solid tiles are added. Names beyond the tile count are
    // passed on as they are.
    while (names.size() < terrain->mapMgr.GetTileCount())
        names.push_back(TERRAIN_SOLID_TILE);
    TerrainTexturesSetTiles(terrain, uint32_t(names.size()), names.data());
}

}  // namespace

CTerrain* TerrainImportRecords(const Rect& mapRect, uint32_t flags, uint32_t length, const uint8_t* data,
                               const char16_t* deps, uint32_t depsChars, MsProgress* progress) {
    ASSERTMSG(data || !length, "bloatData || !bloatDataLength");
    ASSERTMSG(deps || !depsChars, "deps");
    ImportContext  ctx{mapRect, flags};
    const uint8_t* cursor = data;
    const uint8_t* end    = data + length;
    for (const ImportRow& row : s_importTable) {
        if (progress)
            progress->Push(row.cost);
        // Every handler after the parameters works on the terrain they made.
        bool ok = (ctx.terrain || row.handler == TerrainImportHeader || row.handler == TerrainImportParams) &&
                  row.handler(&cursor, end, &ctx);
        // Popped before the result is looked at, so a failing handler leaves the progress stack
        // balanced.
        if (progress)
            progress->Pop();
        if (!ok) {
            if (ctx.terrain)
                TerrainFree(ctx.terrain);
            return nullptr;
        }
    }
    // Waits for all records, because the padding of names needs the tile count.
    ImportDependencies(ctx.terrain, deps, depsChars);
    return ctx.terrain;
}

CTerrain* TerrainImport(const Rect& mapRect, uint32_t flags, uint32_t length, const uint8_t* data,
                        const char16_t* deps, uint32_t depsChars, MsProgress* progress) {
    CTerrain* terrain = TerrainImportRecords(mapRect, flags, length, data, deps, depsChars, progress);
    if (!terrain)
        LogMsg(LOG_ERROR, "Terrain: Failed to import data.");
    return terrain;
}
