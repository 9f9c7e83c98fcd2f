/*
 * Parses an Environment chunk held in memory into a newly allocated CEnvironment, or refuses it as
 * a whole with one logged reason. A context passes through the readers and carries the table
 * positions, the name list and the error text. The eight group tables are only located at first;
 * the base record and the local records then pick rows by index, and ImportGroups decodes them.
 * Each reader moves the shared cursor only on success. Order matters: local records start from the
 * base's values, and tags and polygons refer to records by their place in envArray.
 */
#include "Engine/Map/Env/EnvImport.h"

#include <cmath>
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/Env/Env.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Services/GridWalker.h"

namespace {

constexpr float PI = 3.14159265358979f;
constexpr float TWO_PI = 2 * PI;

// Lives for one EnvImportChunk call. The rows and names point into the caller's buffers, so both
// must stay in place until the import returns.
struct EnvImportContext {
    uint32_t                version  = 0;
    uint32_t                skyBytes = 15;
    CEnvironment*           environment = nullptr;
    TArray<const char16_t*> names{64};
    // Null until ReadBase has succeeded; ReadTags uses it for index 0xFFFF.
    EnvRecord*              envGlobal = nullptr;
    const uint8_t*          rows[ENV_TABLES]  = {};
    uint32_t                count[ENV_TABLES] = {};
    const char*             error = nullptr;  // why the chunk is refused
};

// READ_ABSENT means the expected tag was not next, which ends the sequence without being an error.
// READ_BAD means the error text is set and the chunk is refused.
enum Read { READ_OK, READ_ABSENT, READ_BAD };

Read Bad(EnvImportContext* ctx, const char* why) {
    ctx->error = why;
    return READ_BAD;
}

// Low byte first and free of alignment needs. Neither this nor U32At checks bounds, so callers
// test the remaining length beforehand.
uint16_t U16At(const uint8_t* p) {
    return uint16_t(p[0] | p[1] << 8);
}

uint32_t U32At(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Copies the bit pattern unchanged, so NaN and infinity come through; callers that need a finite
// value test for it.
float F32At(const uint8_t* p) {
    const uint32_t bits = U32At(p);
    float          v;
    std::memcpy(&v, &bits, 4);
    return v;
}

// Maps 0 to 255 onto 0 to 0.996: 128 gives 0.5, and 1 is never reached.
float Frac(uint8_t b) {
    return float(b) / 256;
}

EnvColor ColorAt(const uint8_t* p) {
    return {p[0], p[1], p[2]};
}

// ENV_NAME_NONE succeeds with a null name. An index past the list fails and leaves *out untouched.
// The pointer given out is the one into the caller's names block.
bool NameAt(const EnvImportContext* ctx, const uint8_t* p, const char16_t** out) {
    const uint32_t index = U16At(p);
    if (index == ENV_NAME_NONE) {
        *out = nullptr;
        return true;
    }
    if (index >= ctx->names.Count())
        return false;
    *out = ctx->names[index];
    return true;
}

// Readers pass a copy of their cursor, so a tag that does not match leaves the real position
// alone.
bool TagNext(const uint8_t** cursor, const uint8_t* end, uint32_t tag) {
    return MsChunkReadTag(MAP_STAGE_STRIP, cursor, end, tag, nullptr);
}

// Fills the groups of v from the rows the eight indices pick.
bool ImportGroups(EnvImportContext* ctx, const uint8_t* indices, EnvValues* v, uint32_t* flags) {
    // In table order, since the loop uses one t for the flag, the row count and the row size.
    static const uint32_t kFlag[ENV_TABLES] = {ENV_FLAG_CLOUD, ENV_FLAG_POST, ENV_FLAG_FOG, ENV_FLAG_LIGHT,
                                               ENV_FLAG_AUX,   ENV_FLAG_SKY,  ENV_FLAG_WATER, ENV_FLAG_WIND};
    const uint8_t* row[ENV_TABLES];
    *flags = 0;
    for (uint32_t t = 0; t < ENV_TABLES; ++t) {
        const uint32_t index = U16At(indices + 2 * t);
        // An empty table fails here even for index 0, so all eight tables need a row before any
        // record can be read.
        if (index >= ctx->count[t]) {
            ctx->error = "a row index beyond its table";
            return false;
        }
        const uint32_t size = t == ENV_TAG_SKY ? ctx->skyBytes : ENV_ROW_BYTES[t];
        row[t]              = ctx->rows[t] + size_t(index) * size;
        // Row 0 is decoded like the others but leaves its group's flag clear. Indices of 0, 3, 0,
        // 0, 0, 0, 0, 0 set only ENV_FLAG_POST.
        if (index)
            *flags |= kFlag[t];
    }
    // Gathers the result of the name lookups, which is tested once at the end. After the first
    // failure the remaining lookups are skipped, and the caller discards v.
    bool names = true;

    const uint8_t* c  = row[ENV_TAG_CLOUD];
    v->cloudOpacity   = Frac(c[0]);
    v->cloudThickness = Frac(c[1]);
    v->cloudAltitude  = float(U32At(c + 2));
    // Runs from 1 to just under 16: byte 0 gives 1, and 128 gives 128 * 15 / 256 + 1 = 8.5.
    v->cloudTexScale  = float(c[6]) * 15 / 256 + 1;
    v->cloudSpeed     = Frac(c[7]);
    names             = names && NameAt(ctx, c + 8, &v->cloudTexture);

    const uint8_t* p = row[ENV_TAG_POST];
    v->bloom         = Frac(p[0]);
    v->tintLevel     = Frac(p[1]);
    v->tintAmount    = Frac(p[2]);
    v->tintColor     = ColorAt(p + 3);

    const uint8_t* f = row[ENV_TAG_FOG];
    v->fogColor      = ColorAt(f);
    v->fogStart      = float(U32At(f + 3));
    v->fogEnd        = float(U32At(f + 7));
    // The haze distances are signed, unlike the fog distances above, so they may be negative.
    v->hazeStart     = float(int32_t(U32At(f + 11)));
    v->hazeEnd       = float(int32_t(U32At(f + 15)));

    const uint8_t* l         = row[ENV_TAG_LIGHT];
    v->light.lightColor2     = ColorAt(l);
    v->light.lightIntensity2 = Frac(l[3]);
    v->light.lightColor      = ColorAt(l + 4);
    v->light.lightIntensity  = Frac(l[7]);

    names = names && NameAt(ctx, row[ENV_TAG_AUX], &v->auxName);

    const uint8_t* s = row[ENV_TAG_SKY];
    EnvSkyGroup&   g = v->sky;
    g.skyTexture0 = g.skyTexture1 = g.skyTexture2 = nullptr;
    g.skyLayer2Scale = Frac(s[0]);
    names = names && NameAt(ctx, s + 1, &g.skyTexture0) && NameAt(ctx, s + 3, &g.skyTexture1) &&
            NameAt(ctx, s + 5, &g.skyTexture2) && NameAt(ctx, s + 7, &g.sunTexture);
    g.skyHazeHeight = Frac(s[9]);
    // Centres the 16-bit value on zero: 0 gives -1, 32768 gives 0 and 65535 just under 1.
    g.skyScrollX    = float(U16At(s + 10)) / 32768 - 1;
    g.skyScrollY    = float(U16At(s + 12)) / 32768 - 1;
    g.sunSize       = Frac(s[14]);
    // Only the wide row has byte 15. In the 15-byte form that position already belongs to whatever
    // follows the row.
    g.skyHazeShift  = ctx->skyBytes == 16 ? Frac(s[15]) : 0;

    const uint8_t* w = row[ENV_TAG_WATER];
    if (w[0] > 3) {
        ctx->error = "a water kind above 3";
        return false;
    }
    v->waterKind  = w[0];
    v->waterFlags = w[1] & 7u;
    v->waterLevel = F32At(w + 5);
    // Checked over all ten floats before anything is reported, so one bad value anywhere refuses
    // the record.
    bool finite   = std::isfinite(v->waterLevel);
    for (uint32_t i = 0; i < 9; ++i) {
        v->waterParams[i] = F32At(w + 9 + 4 * i);
        finite            = finite && std::isfinite(v->waterParams[i]);
    }
    if (!finite) {
        ctx->error = "a water value that is not a finite number";
        return false;
    }
    v->waterAbsorptionColor = U32At(w + 45);
    v->waterSurfaceColor    = U32At(w + 49);
    names = names && NameAt(ctx, w + 53, &v->waterPatternTexture) && NameAt(ctx, w + 55, &v->waterPerturbationTexture);

    const uint8_t* d = row[ENV_TAG_WIND];
    v->windDirection = float(d[0]) * TWO_PI / 256;
    v->windElevation = float(d[1]) * TWO_PI / 256;
    // Folds the upper part of the circle to negative angles: byte 64 stays at a quarter turn up,
    // while 192 becomes three quarters less a full turn, a quarter turn down.
    if (v->windElevation > PI / 2)
        v->windElevation -= TWO_PI;
    v->windGust  = Frac(d[2]);
    v->windSpeed = float(d[3]) * 1000 / 256;

    if (!names) {
        ctx->error = "a name index beyond the dependency names";
        return false;
    }
    return true;
}

// Tags 0 to 7: a count and its rows, kept where they are.
Read ReadTable(EnvImportContext* ctx, uint32_t table, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* at = *cursor;
    if (!TagNext(&at, end, table))
        return READ_ABSENT;
    if (end - at < 2)
        return Bad(ctx, "a table too short for its count");
    const uint32_t count = U16At(at);
    at += 2;
    const uint32_t size = table == ENV_TAG_SKY ? ctx->skyBytes : ENV_ROW_BYTES[table];
    // Checked before the rows are recorded, so ImportGroups can index any row below the count
    // without testing the length again.
    if (uint64_t(end - at) < uint64_t(count) * size)
        return Bad(ctx, "a table whose rows do not fit");
    ctx->rows[table]  = at;
    ctx->count[table] = count;
    *cursor           = at + size_t(count) * size;
    return READ_OK;
}

Read ReadBase(EnvImportContext* ctx, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* at = *cursor;
    if (!TagNext(&at, end, ENV_TAG_BASE))
        return READ_ABSENT;
    // Eight two-byte row indices and one byte of sun angle.
    if (end - at < 17)
        return Bad(ctx, "a base record that does not fit");
    EnvRecord* base = &ctx->environment->base;
    // Decoded into a copy, so a refused record returns before the base or its names have been
    // touched.
    EnvValues  v    = base->v;
    uint32_t   flags;
    if (!ImportGroups(ctx, at, &v, &flags))
        return READ_BAD;
    // The sun angle is in no table. Local records get theirs by starting from the base's values.
    v.light.sunAngle = float(at[16]) * TWO_PI / 256;
    // The new values' names are added first, then the old ones are released. The release works on
    // the record, so it has to come before base->v is overwritten.
    EnvValuesAddNames(&v);
    EnvRecordReleaseNames(base);
    base->v     = v;
    base->flags = 0xFFFFFFFF;
    base->tag   = nullptr;
    ctx->envGlobal = base;
    *cursor        = at + 17;
    return READ_OK;
}

Read ReadEnvironments(EnvImportContext* ctx, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* at = *cursor;
    if (!TagNext(&at, end, ENV_TAG_ENVIRONMENTS))
        return READ_ABSENT;
    if (end - at < 2)
        return Bad(ctx, "an environment table too short for its count");
    const uint32_t count = U16At(at);
    at += 2;
    // A row is 32 bytes: eight row indices, then x, y, the inner radius and the outer radius at
    // four bytes each.
    if (uint64_t(end - at) < uint64_t(count) * 32)
        return Bad(ctx, "environment rows that do not fit");
    CEnvironment*    env  = ctx->environment;
    const EnvRecord& base = env->base;
    for (uint32_t i = 0; i < count; ++i, at += 32) {
        EnvValues v = base.v;
        uint32_t  flags;
        if (!ImportGroups(ctx, at, &v, &flags))
            return READ_BAD;
        EnvValuesAddNames(&v);
        EnvRecord* r     = new EnvRecord;
        r->v             = v;
        r->flags         = flags;
        r->index         = -1;
        r->x             = float(int32_t(U32At(at + 16)));
        r->y             = float(int32_t(U32At(at + 20)));
        const float in   = float(U32At(at + 24)), out = float(U32At(at + 28));
        // Radii are stored squared: 1000 in the chunk becomes 1000000 here.
        r->innerRadiusSq = in * in;
        r->outerRadiusSq = out * out;
        // The position in envArray is the index that tags and polygons use, so records must be
        // added in row order.
        env->envArray.Add(r);
    }
    *cursor = at;
    return READ_OK;
}

Read ReadTags(EnvImportContext* ctx, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* at = *cursor;
    if (!TagNext(&at, end, ENV_TAG_TAGS))
        return READ_ABSENT;
    if (end - at < 2)
        return Bad(ctx, "a tag table too short for its count");
    const uint32_t count = U16At(at);
    at += 2;
    if (uint64_t(end - at) < uint64_t(count) * 5)
        return Bad(ctx, "tag rows that do not fit");
    CEnvironment* env = ctx->environment;
    for (uint32_t i = 0; i < count; ++i, at += 5) {
        const uint32_t id = U16At(at), index = U16At(at + 2);
        EnvRecord*     record;
        // 0xFFFF stands for the base record, which is not in envArray; the tag stores it as -1.
        if (index == 0xFFFF) {
            if (!ctx->envGlobal)
                return Bad(ctx, "a tag of the base before the base");
            record = ctx->envGlobal;
        } else if (index < env->envArray.Count()) {
            record = env->envArray[index];
        } else {
            return Bad(ctx, "a tag of an environment that does not exist");
        }
        EnvTag* tag   = new EnvTag;
        tag->tagId    = id;
        tag->index    = index == 0xFFFF ? -1 : int32_t(index);
        tag->disabled = at[4] & 1u;
        env->tags.HashAdd(tag, HashKeyU32(id));
        // If several rows name one record, all their tags enter the table, but the record points
        // to the last.
        record->tag = tag;
    }
    *cursor = at;
    return READ_OK;
}

Read ReadPolygons(EnvImportContext* ctx, const uint8_t** cursor, const uint8_t* end) {
    const uint8_t* at = *cursor;
    if (!TagNext(&at, end, ENV_TAG_POLYGONS))
        return READ_ABSENT;
    if (end - at < 2)
        return Bad(ctx, "a polygon table too short for its count");
    const uint32_t count = U16At(at);
    at += 2;
    CEnvironment* env = ctx->environment;
    for (uint32_t i = 0; i < count; ++i) {
        // Rows vary in length with their corner count, so the bounds are tested per row, first for
        // the three-byte head and then for the corners.
        if (end - at < 3)
            return Bad(ctx, "a polygon row that does not fit");
        const uint32_t n = at[0], index = U16At(at + 1);
        at += 3;
        if (uint64_t(end - at) < uint64_t(n) * 8)
            return Bad(ctx, "polygon corners that do not fit");
        if (index >= env->envArray.Count())
            return Bad(ctx, "a polygon of an environment that does not exist");
        // Fewer than three corners enclose nothing (and none leaves the
        // centroid without a divisor).
        if (n < 3)
            return Bad(ctx, "a polygon row of fewer than three corners");
        EnvRecord* r = env->envArray[index];
        for (uint32_t k = 0; k < n; ++k, at += 8) {
            const Vec2 corner = {F32At(at), F32At(at + 4)};
            if (!std::isfinite(corner.x) || !std::isfinite(corner.y))
                return Bad(ctx, "a polygon corner that is not a finite number");
            r->polygon.Add(corner);
        }
        Vec2 centre;
        // The polygon's centroid and radius replace the position and outer radius read from the
        // environment row; the inner radius stays.
        PolyCentroidRadius(r->polygon, &centre, &r->outerRadiusSq);
        r->x = centre.x;
        r->y = centre.y;
    }
    *cursor = at;
    return READ_OK;
}

bool Import(EnvImportContext* ctx, uint32_t bytes, const uint8_t* data) {
    if (!data || bytes < 8 || U32At(data) != ENV_CHUNK_MAGIC) {
        ctx->error = "not an environment chunk";
        return false;
    }
    const uint32_t word = U32At(data + 4);
    ctx->version        = word & 0xFFFF;
    if (ctx->version != ENV_CHUNK_VERSION) {
        ctx->error = "a version other than 16";
        return false;
    }
    // Any nonzero high half selects the wide sky row: 0x00010010 is version 16 with 16 bytes,
    // 0x00000010 the same version with 15.
    ctx->skyBytes        = (word >> 16) ? 16 : 15;
    const uint8_t* at    = data + 8;
    const uint8_t* end   = data + bytes;
    Read           r     = READ_OK;
    // The first absent table stops the loop, and every later reader is then skipped too. A chunk
    // may therefore end early, but cannot leave a part out and go on.
    for (uint32_t t = 0; t < ENV_TABLES && r == READ_OK; ++t)
        r = ReadTable(ctx, t, &at, end);
    if (r == READ_OK)
        r = ReadBase(ctx, &at, end);
    if (r == READ_OK)
        r = ReadEnvironments(ctx, &at, end);
    if (r == READ_OK)
        r = ReadTags(ctx, &at, end);
    if (r == READ_OK && ReadPolygons(ctx, &at, end) == READ_BAD)
        r = READ_BAD;
    if (r == READ_BAD)
        return false;
    // A tag that is unknown or out of order also ends up here, because the reader expecting
    // something else reported it absent. Bytes after the end tag are not looked at.
    if (!TagNext(&at, end, ENV_TAG_END)) {
        ctx->error = "no end record after the last record read";
        return false;
    }
    return true;
}

}  // namespace

CEnvironment* EnvImportChunk(uint32_t bytes, const uint8_t* data, const char16_t* names) {
    EnvImportContext ctx;
    ctx.environment = EnvAlloc();
    // The names lie back to back, each with its terminator, and an empty string ends the list.
    // Null gives no names.
    for (const char16_t* n = names; n && *n; n += StrLen(n) + 1)
        ctx.names.Add(n);
    if (!Import(&ctx, bytes, data)) {
        LogMsg(LOG_ERROR, "Environment chunk refused: %s", ctx.error);
        EnvFree(ctx.environment);
        return nullptr;
    }
    return ctx.environment;
}
