// The Zones element's chunk: the Bloated records read by the import and the
// Stripped records the bloat turns into them. Every field is checked against
// its record before it is read; what the population would trip over later
// (slices past the model arrays, a pattern it has no case for, a coverage
// grid outside the coverage bytes) fails the import here.
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Zones/ZonesPriv.h"

using namespace IZones;

namespace {

// Stands for "no grid yet": the bloat passes it to CreateZone together with null cells, and the
// import refuses it as an offset read from a chunk.
constexpr uint32_t NO_FLAGS_OFFSET = 0xFFFFFFFF;

// Returns false so that a reader can log and give up in one statement. The callers stop at the
// first false, which keeps a failed chunk to one line from here.
bool Fail(const char* what) {
    LogMsg(LOG_ERROR, "Zones: %s", what);
    return false;
}

// Does no bounds check of its own: the caller must already have compared count * sizeof(T) with
// Left(). The bytes are copied out because packed records give no alignment; three one-byte
// patterns, for instance, leave the counts after them at an odd offset.
template <typename T>
std::vector<T> ReadArray(MsChunkCursor* c, uint32_t count) {
    std::vector<T> out(count);
    // An empty vector may have a null data(), which memcpy must not be given even for zero bytes.
    if (count)
        std::memcpy(out.data(), c->p, size_t(count) * sizeof(T));
    c->p += size_t(count) * sizeof(T);
    return out;
}

bool AllFinite(const std::vector<float>& values) {
    for (float v : values)
        if (!std::isfinite(v))
            return false;
    return true;
}

// Opens a Bloated record: *record spans its payload, c continues after it.
bool OpenRecord(MsChunkCursor* c, uint8_t tag, MsChunkCursor* record) {
    // Works on a copy of the position, so a missing or wrong tag leaves c where it was.
    const uint8_t* p = c->p;
    uint32_t       size;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, &p, c->end, tag, &size))
        return false;
    *record = {p, p + size};
    // c moves past the whole payload however much of it the record's reader uses, so spare bytes
    // at the end of a record are ignored.
    c->p    = p + size;
    return true;
}

// Carries the name list from the definitions to the models record. The pointers lead into the
// caller's names buffer and own nothing, so they hold only as long as that buffer does.
struct ImportContext {
    const char16_t*              nameCursor;
    const char16_t*              nameEnd;
    std::vector<const char16_t*> names;  // in the order tag 1 consumed them
};

// Takes the next name off the list, moving the cursor only on success. For "a", "b" and a closing
// empty name, two calls return "a" and "b" and the third returns null. A null list has equal null
// ends and gives null at once.
const char16_t* NextName(ImportContext* ctx) {
    const char16_t* start = ctx->nameCursor;
    const char16_t* p     = start;
    while (p < ctx->nameEnd && *p)
        ++p;
    if (p >= ctx->nameEnd || p == start)
        return nullptr;  // no terminator before the end, or the empty name that ends the list
    ctx->nameCursor = p + 1;
    return start;
}

bool ImportHeader(MsChunkCursor* c) {
    if (c->Left() < 8)
        return Fail("the chunk is shorter than its header");
    const uint32_t magic = c->U32(), version = c->U32();
    if (magic != ZONES_MAGIC || version != ZONES_VERSION)
        return Fail("the chunk's header is not a zones header of version 10");
    return true;
}

// Reads the definitions and creates them in zones->defs. It must run before the models record,
// which indexes the names gathered here, and before the zones, which look definitions up by id.
bool ImportDefinitions(CZones* zones, ImportContext* ctx, MsChunkCursor* c) {
    MsChunkCursor r;
    if (!OpenRecord(c, ZONES_TAG_DEFS, &r) || r.Left() < 4)
        return Fail("the definitions record is missing or short");
    const uint32_t count = r.U32();
    for (uint32_t i = 0; i < count; ++i) {
        if (r.Left() < 12)
            return Fail("a definition runs past its record");
        const uint32_t id = r.U32(), L = r.U32(), M = r.U32();
        // A layer takes 25 bytes (six 4-byte values and a pattern byte) and a model 8, so L = 2
        // and M = 3 need 74. The sum is 64-bit because in 32 bits L = 171798692 would wrap to 4
        // and pass.
        if (r.Left() < 25ull * L + 8ull * M)
            return Fail("a definition's layers run past its record");
        // Find also sees the definitions created earlier in this loop, which is how a repeated id
        // is caught.
        if (id > ZONES_MAX_DEF_ID || zones->defs.Find(id))
            return Fail("a definition id is out of range or used twice");
        // The arrays lie one after another, first those with L entries and then those with M, so
        // the order of these reads is the record's layout.
        const auto fadeKinds  = ReadArray<uint32_t>(&r, L);
        const auto spacings   = ReadArray<float>(&r, L);
        const auto clearances = ReadArray<float>(&r, L);
        const auto densities  = ReadArray<float>(&r, L);
        const auto scales     = ReadArray<float>(&r, L);
        const auto patterns   = ReadArray<uint8_t>(&r, L);
        const auto counts     = ReadArray<uint32_t>(&r, L);
        const auto weights    = ReadArray<float>(&r, M);
        const auto flags      = ReadArray<uint32_t>(&r, M);
        // 64 bits wide, so that large counts cannot wrap round to a sum that happens to equal M.
        uint64_t   total      = 0;
        for (uint32_t l = 0; l < L; ++l) {
            total += counts[l];
            if (counts[l] >= ZONE_MAX_LAYER_MODELS)
                return Fail("a layer has 256 models or more");
            // Written as a negated range so that NaN, which fails both comparisons, is refused
            // too; the scales are therefore not in the AllFinite test below.
            if (!(scales[l] >= 0 && scales[l] <= 0.5f))
                return Fail("a layer's scale variance lies outside [0, 0.5]");
            if (patterns[l] > 4)
                return Fail("a layer's density pattern is above 4");
        }
        // The layers share the M model entries, so the counts must use them up exactly: layers of
        // 2 and 3 models need M = 5.
        if (total != M)
            return Fail("a definition's layer model counts do not add up to its models");
        if (!AllFinite(spacings) || !AllFinite(clearances) || !AllFinite(densities) || !AllFinite(weights))
            return Fail("a definition holds a value that is not finite");
        std::vector<const char16_t*> names(M);
        for (uint32_t m = 0; m < M; ++m) {
            names[m] = NextName(ctx);
            if (!names[m])
                return Fail("the dependency list names fewer model files than the definitions use");
            // The list runs on across definitions. After definitions with 2 and 3 models, index 3
            // is the second model of the second definition.
            ctx->names.push_back(names[m]);
        }
        // The descriptor borrows vectors that die with this loop pass, so its pointers must not be
        // kept once Create returns. Its name stays null, since the Bloated record has none.
        ZoneDefDesc d;
        d.id          = id;
        d.layerCount  = L;
        d.fadeKinds   = fadeKinds.data();
        d.spacings    = spacings.data();
        d.clearances  = clearances.data();
        d.densities   = densities.data();
        d.scales      = scales.data();
        d.patterns    = patterns.data();
        d.modelCounts = counts.data();
        d.weights     = weights.data();
        d.modelNames  = names.data();
        d.modelFlags  = flags.data();
        zones->defs.Create(d);
    }
    return true;
}

// Hands the finest level's model names and atlas sizes to the preloaded models. Names are given as
// indices into the list ImportDefinitions built, so that must have run first.
bool ImportModels(CZones* zones, ImportContext* ctx, MsChunkCursor* c) {
    MsChunkCursor r;
    if (!OpenRecord(c, ZONES_TAG_MODELS, &r) || r.Left() < 1)
        return Fail("the models record is missing or short");
    const uint32_t n = r.U8();
    if (!n)
        return true;
    // The indices take 4 bytes each and the size codes half a byte, rounded up: three models need
    // 12 + 2 bytes.
    if (r.Left() < 4ull * n + (n + 1) / 2)
        return Fail("the models record is short");
    const auto                   indices = ReadArray<uint32_t>(&r, n);
    const auto                   codes   = ReadArray<uint8_t>(&r, (n + 1) / 2);
    std::vector<const char16_t*> names(n);
    std::vector<std::array<uint32_t, 2>> sizes(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (indices[i] >= ctx->names.size())
            return Fail("a finest-level model index lies beyond the model names");
        names[i] = ctx->names[indices[i]];
        // Two codes share a byte, the even index in the low half. A byte of 0x52 gives model 0
        // code 2 (16 x 16) and model 1 code 5 (64 x 32).
        ZoneAtlasSize((codes[i / 2] >> (i & 1 ? 4 : 0)) & 15, sizes[i].data());
    }
    zones->models.SetPreloaded(n, names.data(), sizes.data());
    return true;
}

// Damage to the record's layout fails the whole import, while a zone with a bad polygon or an
// unknown definition is logged and left out.
bool ImportZones(CZones* zones, MsChunkCursor* c) {
    MsChunkCursor r;
    if (!OpenRecord(c, ZONES_TAG_ZONES, &r) || r.Left() < 4)
        return Fail("the zones record is missing or short");
    const uint32_t    count = r.U32();
    std::vector<Vec2> vertices;
    for (uint32_t i = 0; i < count; ++i) {
        if (r.Left() < 13)
            return Fail("a zone runs past its record");
        const uint32_t defId = r.U32();
        const uint8_t  seed  = r.U8();
        const float    alt   = r.F32();
        const uint32_t n     = r.U32();
        // The 20 bytes after the vertices are the coverage offset and four cell bounds. This test
        // also keeps n within the record's size before the vector is resized to it.
        if (r.Left() < 8ull * n + 20)
            return Fail("a zone's vertices run past its record");
        vertices.resize(n);
        bool finite = std::isfinite(alt);
        for (Vec2& v : vertices) {
            v.x    = r.F32();
            v.y    = r.F32();
            finite = finite && std::isfinite(v.x) && std::isfinite(v.y);
        }
        const uint32_t flagsOffset = r.U32();
        int32_t        cells[4];
        for (int32_t& cell : cells)
            cell = int32_t(r.U32());
        // The skips come only after all the zone's fields are read, so that continue leaves the
        // cursor at the next zone.
        if (n > ZONES_MAX_VERTICES) {
            LogMsg(LOG_ERROR, "Zone vertex count exceeded 100");
            continue;
        }
        if (n < 3 || !finite) {
            LogMsg(LOG_ERROR, "Zones: zone %u has fewer than three vertices or one that is not finite", i);
            continue;
        }
        // Id 0 is allowed and means a zone without a definition.
        if (defId && !zones->defs.Find(defId)) {
            LogMsg(LOG_ERROR, "Zones: zone %u names definition %u, which does not exist", i, defId);
            continue;
        }
        if (flagsOffset == NO_FLAGS_OFFSET)
            return Fail("a zone's coverage lies outside the coverage record");
        // The chunk keeps the altitude's fraction; it is rounded to a whole unit only here.
        Zone* zone = zones->pop.CreateZone(defId, n, vertices.data(), seed, std::round(alt), flagsOffset, cells);
        zones->pop.AddToPartition(zone);
    }
    return true;
}

// Takes in the coverage bytes and then checks the zones' grids against them. This can't be done
// while the zones are read, because their record comes before the coverage.
bool ImportCoverage(CZones* zones, MsChunkCursor* c) {
    MsChunkCursor r;
    if (!OpenRecord(c, ZONES_TAG_COVERAGE, &r))
        return Fail("the coverage record is missing or short");
    zones->pop.coverage.Add(r.p, uint32_t(r.Left()));
    const uint64_t bytes = zones->pop.coverage.Count();
    for (const Zone* zone : zones->pop.zones) {
        // The cell bounds come straight from the chunk, and their difference can overflow 32 bits.
        const int64_t w = int64_t(zone->cells[2]) - zone->cells[0];
        const int64_t h = int64_t(zone->cells[3]) - zone->cells[1];
        // One byte covers four cells, so a grid 8 wide and 6 high takes 12 bytes, and a width that
        // is a multiple of 4 keeps rows on whole bytes. The unsigned product cannot overflow: both
        // sides are below 2^32.
        if (w < 0 || h < 0 || w % 4 || zone->flagsOffset + uint64_t(w) * uint64_t(h) / 4 > bytes)
            return Fail("a zone's coverage lies outside the coverage record");
    }
    return true;
}

// Only the tag is checked; bytes after the end record are not looked at.
bool ImportEnd(MsChunkCursor* c) {
    const uint8_t* p = c->p;
    uint32_t       size;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, &p, c->end, ZONES_TAG_END, &size))
        return Fail("the end record is missing");
    return true;
}

// ---- Bloat ---------------------------------------------------------------------------------

void Put(TArray<uint8_t>* out, const uint8_t* p, uint64_t n) {
    // The narrowing loses nothing, because callers pass spans of the chunk, whose length is itself
    // 32-bit.
    out->Add(p, uint32_t(n));
}

// The version is one byte in the Stripped header and four in the Bloated one, so 5 bytes become 8.
bool BloatHeader(MsChunkCursor* c, TArray<uint8_t>* out) {
    if (c->Left() < 5)
        return Fail("the stripped chunk is shorter than its header");
    const uint32_t magic   = c->U32();
    const uint8_t  version = c->U8();
    if (magic != ZONES_MAGIC || version != ZONES_VERSION)
        return Fail("the stripped chunk's header is not a zones header of version 10");
    MsChunkWriteU32(out, ZONES_MAGIC);
    MsChunkWriteU32(out, ZONES_VERSION);
    return true;
}

bool BloatDefinitions(MsChunkCursor* c, TArray<uint8_t>* out) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &c->p, c->end, ZONES_TAG_DEFS, nullptr) || c->Left() < 8)
        return Fail("the stripped definitions record is missing or short");
    c->U32();
    const uint32_t count = c->U32();
    uint32_t       sizePos;
    // The size is not known until the names have been dropped, so 0 is written and patched after
    // the loop.
    MsChunkWriteTag(MAP_STAGE_BLOAT, ZONES_TAG_DEFS, 0, &sizePos, out);
    MsChunkWriteU32(out, count);
    for (uint32_t i = 0; i < count; ++i) {
        if (c->Left() < 4)
            return Fail("a stripped definition runs past the chunk");
        MsChunkWriteU32(out, c->U32());
        // The name is the editor's; the map file reaches definitions by id.
        for (;;) {
            if (c->Left() < 2)
                return Fail("a stripped definition's name runs past the chunk");
            if (c->U16() == 0)
                break;
        }
        if (c->Left() < 8)
            return Fail("a stripped definition runs past the chunk");
        const uint32_t L = c->U32(), M = c->U32();
        // Layer and model data have the same layout in both forms and are copied unread; their
        // values are checked at import.
        const uint64_t n = 25ull * L + 8ull * M;
        if (c->Left() < n)
            return Fail("a stripped definition's layers run past the chunk");
        MsChunkWriteU32(out, L);
        MsChunkWriteU32(out, M);
        Put(out, c->p, n);
        c->p += n;
    }
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, out);
    return true;
}

// Copies a record that is the same in both forms: tag byte, 4-byte size and payload, so a size of
// 10 copies 15 bytes. The tag is not checked here; the import does that.
bool BloatCopy(MsChunkCursor* c, TArray<uint8_t>* out) {
    if (c->Left() < 5)
        return Fail("a sized record is missing");
    const uint8_t* start = c->p;
    c->U8();
    const uint32_t size = c->U32();
    if (c->Left() < size)
        return Fail("a sized record runs past the chunk");
    c->p += size;
    Put(out, start, uint64_t(c->p - start));
    return true;
}

// A zone held between reading and writing. Its vertices are given by index because the shared list
// may move as it grows, and zone belongs to the temporary map.
struct StrippedZone {
    uint32_t defId;
    uint8_t  seed;
    float    altitude;
    uint32_t first, count;  // in the vertex list
    Zone*    zone;          // null when the import will skip it
};

// Creates the zones in temp, which yields their grids, then writes the records with the resulting
// offsets and cells. The offsets count from the start of temp's coverage, so ZonesBloat must write
// out those same bytes.
bool BloatZones(CZones* temp, MsChunkCursor* c, TArray<uint8_t>* out) {
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &c->p, c->end, ZONES_TAG_ZONES, nullptr) || c->Left() < 8)
        return Fail("the stripped zones record is missing or short");
    c->U32();
    const uint32_t            count = c->U32();
    std::vector<StrippedZone> read;
    std::vector<Vec2>         vertices;
    for (uint32_t i = 0; i < count; ++i) {
        if (c->Left() < 11)
            return Fail("a stripped zone runs past the chunk");
        StrippedZone z{};
        z.defId        = c->U32();
        z.seed         = c->U8();
        // Maps 16 bits onto a 50000-unit span: 0 gives -25000, 32768 gives 0 and 65535 about
        // 24999.24.
        z.altitude     = float(c->U16()) * 0.762939453125f - 25000.0f;
        z.count        = c->U32();
        if (c->Left() < 8ull * z.count)
            return Fail("a stripped zone's vertices run past the chunk");
        z.first     = uint32_t(vertices.size());
        bool finite = true;
        for (uint32_t k = 0; k < z.count; ++k) {
            Vec2 v;
            v.x    = c->F32();
            v.y    = c->F32();
            finite = finite && std::isfinite(v.x) && std::isfinite(v.y);
            vertices.push_back(v);
        }
        // Zones the import skips get no grid: it would never be read.
        if (z.count >= 3 && z.count <= ZONES_MAX_VERTICES && finite)
            z.zone = temp->pop.CreateZone(0, z.count, &vertices[z.first], z.seed, z.altitude, NO_FLAGS_OFFSET,
                                          nullptr);
        // Zones without a grid are kept as well, so that the count written below matches the
        // records that follow.
        read.push_back(z);
    }
    uint32_t sizePos;
    MsChunkWriteTag(MAP_STAGE_BLOAT, ZONES_TAG_ZONES, 0, &sizePos, out);
    MsChunkWriteU32(out, count);
    for (const StrippedZone& z : read) {
        MsChunkWriteU32(out, z.defId);
        out->Add(z.seed);
        MsChunkWriteF32(out, z.altitude);
        MsChunkWriteU32(out, z.count);
        for (uint32_t k = 0; k < z.count; ++k) {
            MsChunkWriteF32(out, vertices[z.first + k].x);
            MsChunkWriteF32(out, vertices[z.first + k].y);
        }
        // The zeros are placeholders: the import drops such a zone for its vertices before it
        // looks at the offset or cells.
        MsChunkWriteU32(out, z.zone ? z.zone->flagsOffset : 0);
        for (uint32_t k = 0; k < 4; ++k)
            MsChunkWriteU32(out, z.zone ? uint32_t(z.zone->cells[k]) : 0);
    }
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, out);
    return true;
}

} // namespace

CZones* ZonesImport(const Rect& mapRect, uint32_t mapFlags, uint32_t bytes, const uint8_t* data,
                    const char16_t* names, uint32_t nameChars) {
    ASSERTMSG(!bytes || data, "!bloatDataLength || bloatData");
    CZones*       zones = ZonesNew(mapRect, mapFlags, true);
    ImportContext ctx{names, names ? names + nameChars : nullptr, {}};
    MsChunkCursor c{data, data + bytes};
    // The order is the chunk's and also one of need: definitions supply names to the models and
    // ids to the zones, and the coverage check needs the zones. The first failure stops the chain.
    const bool ok = ImportHeader(&c) && ImportDefinitions(zones, &ctx, &c) && ImportModels(zones, &ctx, &c) &&
                    ImportZones(zones, &c) && ImportCoverage(zones, &c) && ImportEnd(&c);
    if (!ok) {
        ZonesDestroy(zones);
        return nullptr;
    }
    zones->pop.nodes.shrink_to_fit();
    zones->pop.vertices.shrink_to_fit();
    ZoneBuildAtlas(zones);
    // The windows are emptied and filled again so that cells already in them get their instances
    // from the imported zones. The rectangle is a copy, unaffected by what the two calls do to the
    // level.
    for (uint32_t level = 0; level < ZONE_LEVEL_COUNT; ++level) {
        const IntRect active = zones->map.levels[level].active;
        ZoneMapReleaseRect(zones, level, active);
        ZoneMapPopulateRect(zones, level, active);
    }
    zones->map.m_propsInvalid = true;
    return zones;
}

// Works through a temporary map that exists only to compute the grids. On failure the buffer keeps
// what was appended so far, so the caller must discard it.
bool ZonesBloat(const Rect& mapRect, uint32_t mapFlags, uint32_t bytes, const uint8_t* data,
                TArray<uint8_t>* buffer) {
    ASSERTMSG(!bytes || data, "!stripDataLength || stripData");
    ASSERTMSG(buffer, "buffer");
    CZones*       temp = ZonesNew(mapRect, mapFlags, false);
    MsChunkCursor c{data, data + bytes};
    bool ok = BloatHeader(&c, buffer) && BloatDefinitions(&c, buffer) && BloatCopy(&c, buffer) &&
              BloatZones(temp, &c, buffer);
    if (ok) {
        // The Stripped form has no coverage record; it is inserted here, after the zones have
        // filled temp's coverage and before the chunk's last record is copied.
        MsChunkWriteTag(MAP_STAGE_BLOAT, ZONES_TAG_COVERAGE, temp->pop.coverage.Count(), nullptr, buffer);
        buffer->Add(temp->pop.coverage.Ptr(), temp->pop.coverage.Count());
        ok = BloatCopy(&c, buffer);
    }
    ZonesDestroy(temp);
    return ok;
}
