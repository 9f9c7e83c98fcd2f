/*
 * Converts a map's compact prop chunk to its wide form, and builds the set of props from that wide
 * form. PropsBloat reads the Stripped records in order, expands the codes, has the outlines built
 * from the written records, and appends the result to a buffer; PropsImport reads such a chunk
 * back into a CProps. Both walk a cursor through records in a fixed order and stop at the first
 * one that does not fit. The records for ids and textures refer to props by index, so the props
 * must be loaded before them. CProps owns everything made on the way, and PropsDestroy frees it,
 * also after a failed import.
 */
#include "Engine/Map/Props/Props.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Props/PropsCollision.h"
#include "Engine/Map/Props/PropsPriv.h"
#include "Engine/Model/MdlApi.h"

namespace {

// Read only by PropsCreate, so a change reaches just the props created after it.
uint32_t s_detail = 1;

constexpr float TWO_PI     = 6.2831854820251465f;
// Scale codes run from 0, giving 0.0078125, to 255, giving about 1.9922. Both ends lie inside the
// range LoadProps accepts.
constexpr float SCALE_STEP = 0.007781982421875f;
constexpr float SCALE_BASE = 0.0078125f;

// Starts of the NUL-terminated names, up to the empty one or nameChars.
std::vector<const char16_t*> IndexNames(const char16_t* names, uint32_t nameChars) {
    // The starts point into the caller's buffer, which must outlive the list. With "a", NUL, "bc",
    // NUL, NUL and nameChars 6 the starts are 0 and 2; cut to 4 characters, only "a" is listed.
    std::vector<const char16_t*> starts;
    if (!names)
        return starts;
    uint32_t i = 0;
    while (i < nameChars && names[i]) {
        const uint32_t start = i;
        while (i < nameChars && names[i])
            ++i;
        if (i == nameChars)
            break;  // a name without its terminator is not a name
        starts.push_back(names + start);
        ++i;
    }
    return starts;
}

// The copy includes the terminator and belongs to the caller, to be freed with delete[].
char16_t* CopyName(const char16_t* name) {
    size_t n = 0;
    while (name[n])
        ++n;
    char16_t* copy = new char16_t[n + 1];
    std::memcpy(copy, name, (n + 1) * sizeof(char16_t));
    return copy;
}

// Folds the letters A to Z only; other characters must match exactly. The loop ends when either
// name ends, so the last comparison is true only if both end together.
bool SameNameI(const char16_t* a, const char16_t* b) {
    auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c; };
    for (; *a && *b; ++a, ++b)
        if (lower(*a) != lower(*b))
            return false;
    return *a == *b;
}

// Props of the same file share one entry, found without regard to case, and the entry keeps the
// spelling met first. The search is linear over the distinct files.
PropModelData* FindModelData(CProps* props, const char16_t* name) {
    for (PropModelData* d : props->modelData)
        if (SameNameI(d->fileName, name))
            return d;
    PropModelData* d = new PropModelData;
    d->fileName      = CopyName(name);
    props->modelData.Add(d);
    return d;
}

Vec3 ReadVec3(MsChunkCursor* c) {
    Vec3 v;
    v.x = c->F32();
    v.y = c->F32();
    v.z = c->F32();
    return v;
}

bool Finite(const Vec3& v) {
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Both chunk forms start with these five bytes. Two versions are accepted here, though PropsBloat
// writes PROPS_VERSION_WRITTEN whichever it read.
bool ReadHeader(MsChunkCursor* c) {
    if (c->Left() < 5 || c->U32() != PROPS_MAGIC)
        return false;
    const uint8_t version = c->U8();
    return version == PROPS_VERSION_WRITTEN || version == PROPS_VERSION_NEWEST;
}

// Opens a Bloated record: the cursor's end becomes the record's end; the
// returned cursor continues after it.
bool OpenRecord(MsChunkCursor* c, uint8_t tag, MsChunkCursor* record) {
    // Works on a copy of the position, so a record that cannot be opened leaves the caller's
    // cursor where it was.
    const uint8_t* p = c->p;
    uint32_t       size;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, &p, c->end, tag, &size))
        return false;
    *record = {p, p + size};
    c->p    = p + size;
    return true;
}

bool NextTagIs(const MsChunkCursor& c, uint8_t tag) {
    return c.Left() >= 1 && *c.p == tag;
}

// Every check on a prop comes before it is allocated, and nothing returns between the allocation
// and propArray.Add. A failure therefore leaves only props that PropsDestroy can find.
bool LoadProps(CProps* props, MsChunkCursor* c, const std::vector<const char16_t*>& names) {
    MsChunkCursor r;
    if (!OpenRecord(c, PROPS_TAG_PROPS, &r) || r.Left() < 2)
        return false;
    const uint32_t count = r.U16();
    props->propArray.Reserve(props->propArray.Count() + count);
    for (uint32_t i = 0; i < count; ++i) {
        // The fixed part is a u16, three vectors, two floats and two bytes: 2 + 36 + 8 + 2 = 48
        // bytes. The extra points follow it and are checked on their own.
        if (r.Left() < PROPS_BLOATED_RECORD) {
            LogMsg(LOG_ERROR, "Props: prop %u runs past its record", i);
            return false;
        }
        const uint32_t nameIndex = r.U16();
        IProps::Prop   prop;
        prop.position             = ReadVec3(&r);
        prop.up                   = ReadVec3(&r);
        prop.forward              = ReadVec3(&r);
        prop.scale                = r.F32();
        const float radius        = r.F32();
        prop.flags                = r.U8();
        const uint32_t extra      = r.U8();
        if (nameIndex >= names.size()) {
            LogMsg(LOG_ERROR, "Props: prop %u names model file %u of %u", i, nameIndex, uint32_t(names.size()));
            return false;
        }
        // Tests the scale as a negated range so that a NaN scale is refused as well.
        if (!Finite(prop.position) || !Finite(prop.up) || !Finite(prop.forward) || !std::isfinite(radius) ||
            !(prop.scale > 0 && prop.scale < PROPS_MAX_SCALE)) {
            LogMsg(LOG_ERROR, "Props: prop %u has a placement no model can take", i);
            return false;
        }
        if (r.Left() < uint64_t(extra) * 8) {
            LogMsg(LOG_ERROR, "Props: extra points of prop %u run past the record", i);
            return false;
        }
        IProps::Prop* p = new IProps::Prop;
        p->position     = prop.position;
        p->up           = prop.up;
        p->forward      = prop.forward;
        p->scale        = prop.scale;
        p->flags        = prop.flags;
        // Taken before the prop is added, so it equals the prop's own place in propArray, which
        // the id and texture records refer to.
        p->propIndex    = props->propArray.Count();
        p->modelData    = FindModelData(props, names[nameIndex]);
        // A stored radius wins; a stored 0 falls back to the shared model radius times the scale,
        // and then to the default. A model radius of 50 at scale 2 gives 100, and an unknown one
        // gives 200.
        p->radius       = radius != 0 ? radius
                          : p->modelData->radius != 0 ? p->modelData->radius * p->scale
                                                      : PROPS_DEFAULT_RADIUS;
        // The extra points of all props lie end to end in one pool, so a prop keeps an offset and
        // a count, which stay valid when the pool grows.
        p->vertexOffset = props->vertexPool.Count();
        p->vertexCount  = extra;
        for (uint32_t k = 0; k < extra; ++k) {
            Vec2 v;
            v.x = r.F32();
            v.y = r.F32();
            props->vertexPool.Add(v);
        }
        // An always-listed prop is kept out of the partition. Any other prop is filed by its
        // circle, which needs the radius set above, and only when the partition made a grid.
        if (p->flags & PROP_FLAG_ALWAYS)
            props->alwaysList.Add(p);
        else if (props->filed)
            PartitionUpdateCircle(&props->partition, p, p->position.x, p->position.y, p->radius);
        props->propArray.Add(p);
    }
    return true;
}

// Records 1 to 3: a u32 count of fixed-size items, kept only for the builders.
template <typename T, typename Read>
bool LoadBuildRecord(MsChunkCursor* c, uint8_t tag, uint32_t itemBytes, bool keep, TArray<T>* out, Read read) {
    // The callback must consume exactly itemBytes per item, since the size check here is the only
    // one before the reads.
    MsChunkCursor r;
    if (!OpenRecord(c, tag, &r) || r.Left() < 4)
        return false;
    const uint32_t count = r.U32();
    // The product is taken in 64 bits: 0x20000000 items of 8 bytes would come to 0 in 32 bits and
    // pass the test.
    if (r.Left() < uint64_t(count) * itemBytes) {
        LogMsg(LOG_ERROR, "Props: record %u holds fewer than its %u items", uint32_t(tag), count);
        return false;
    }
    // The record is checked even when its items are not wanted, so a chunk is accepted or refused
    // alike with and without keepBuildData.
    if (!keep)
        return true;
    out->SetCount(0);
    out->Reserve(count);
    for (uint32_t i = 0; i < count; ++i)
        out->Add(read(&r));
    return true;
}

bool LoadIds(CProps* props, MsChunkCursor* c) {
    MsChunkCursor r;
    if (!OpenRecord(c, PROPS_TAG_IDS, &r) || r.Left() < 2)
        return false;
    const uint32_t count = r.U16();
    if (r.Left() < uint64_t(count) * 4)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t id    = r.U16();
        const uint32_t index = r.U16();
        if (index >= props->propArray.Count()) {
            LogMsg(LOG_ERROR, "Props: id %u names prop %u of %u", id, index, props->propArray.Count());
            return false;
        }
        IProps::Prop* prop  = props->propArray[index];
        PropIdEntry*  entry = new PropIdEntry{id, index};
        // idEntries owns the entries, while the map only points at them. A shadowed entry thus
        // stays alive for the prop that holds it, and PropsGetPlacements still reports its id
        // although PropsFindById gives the later prop.
        props->idEntries.Add(entry);
        // A later entry for the same id shadows the earlier, as a chained
        // hash would find the newest first.
        props->ids[id] = entry;
        prop->idEntry  = entry;
        // A prop flagged to keep its detail gets its id entry but not this flag.
        if (!(prop->flags & PROP_FLAG_KEEP_DETAIL))
            prop->flags |= PROP_FLAG_HAS_ID;
    }
    return true;
}

bool LoadTextures(CProps* props, MsChunkCursor* c, const std::vector<const char16_t*>& names) {
    // The record is optional, so its tag is only peeked at; a different tag is left for LoadEnd.
    if (!NextTagIs(*c, PROPS_TAG_TEXTURES))
        return true;
    MsChunkCursor r;
    if (!OpenRecord(c, PROPS_TAG_TEXTURES, &r) || r.Left() < 3 || r.U8() != 0)
        return false;
    const uint32_t count = r.U16();
    if (r.Left() < uint64_t(count) * 4)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t index = r.U16();
        const uint32_t name  = r.U16();
        if (index >= props->propArray.Count()) {
            LogMsg(LOG_ERROR, "Props: texture %u names prop %u of %u", i, index, props->propArray.Count());
            return false;
        }
        IProps::Prop* prop = props->propArray[index];
        // A prop may be listed more than once. The last entry counts, and the earlier copy must be
        // freed first.
        delete[] prop->textureName;
        // Unlike a bad model name index, a texture name index outside the list does not refuse the
        // chunk; the prop is left without a texture name.
        prop->textureName = name < names.size() ? CopyName(names[name]) : nullptr;
    }
    return true;
}

bool LoadEnd(MsChunkCursor* c) {
    MsChunkCursor r;
    return OpenRecord(c, PROPS_TAG_END, &r);
}

void WriteVec3(TArray<uint8_t>* out, const Vec3& v) {
    MsChunkWriteF32(out, v.x);
    MsChunkWriteF32(out, v.y);
    MsChunkWriteF32(out, v.z);
}

// Copies a Stripped {u16 count, count x 4 bytes} list into a Bloated record.
bool BloatPairs(MsChunkCursor* c, uint8_t tag, bool leadByte, TArray<uint8_t>* out) {
    // The caller has already consumed the tag. Stripped lists carry no size of their own, so it is
    // worked out from the count: with a lead byte, the bytes 0, 2, 0 mean two pairs, and 3 + 8 =
    // 11 bytes are copied.
    const uint32_t head = leadByte ? 3 : 2;
    if (c->Left() < head)
        return false;
    if (leadByte && c->p[0] != 0)
        return false;
    const uint32_t count = uint32_t(c->p[head - 2] | c->p[head - 1] << 8);
    const uint64_t bytes = head + uint64_t(count) * 4;
    if (c->Left() < bytes)
        return false;
    MsChunkWriteTag(MAP_STAGE_BLOAT, tag, uint32_t(bytes), nullptr, out);
    for (uint64_t i = 0; i < bytes; ++i)
        out->Add(c->p[i]);
    // The cursor moves only after the whole list has been checked and copied, count included.
    c->p += bytes;
    return true;
}

}  // namespace

// Each code is a 256th of a turn, so 64 is a quarter. Codes 0, 0, 0 give forward (0, 1, 0) and up
// (0, 0, -1), so up points along negative z; cz = 64 alone turns forward to (1, 0, 0). The two
// vectors come out at unit length and at right angles, but for rounding. In the body cx, cy and cz
// are codes, while cxs, cys and czs are cosines.
void PropsBloatAngles(uint8_t cx, uint8_t cy, uint8_t cz, Vec3* forward, Vec3* up) {
    const float step = TWO_PI / 256.0f;
    const float ax = float(cx) * step, ay = float(cy) * step, az = float(cz) * step;
    const float sx = std::sin(ax), cxs = std::cos(ax);
    const float sy = std::sin(ay), cys = std::cos(ay);
    const float sz = std::sin(az), czs = std::cos(az);
    forward->x = sz * cys - czs * sx * sy;
    forward->y = czs * cxs;
    forward->z = -sz * sy - czs * sx * cys;
    up->x      = -cxs * sy;
    up->y      = -sx;
    up->z      = -cxs * cys;
}

float PropsBloatScale(uint8_t code) {
    return float(code) * SCALE_STEP + SCALE_BASE;
}

void PropsSetDetail(uint32_t factor) {
    // A factor of 0 would make the view distance 0, so it counts as 1.
    s_detail = factor ? factor : 1;
}

CProps* PropsCreate(const Rect& mapRect) {
    CProps* props        = new CProps;
    // A factor of 1 gives 21504; from 2 on, where the product is 43008, the cap of 36864 holds.
    props->m_maxViewDist = std::fmin(36864.0f, 21504.0f * float(s_detail));
    // Entry 0 of both lists is the empty one that a new prop's tintIndex and callbackIndex of 0
    // refer to, so it must be added before any other.
    props->tints.Add(PropTint{});
    props->callbacks.Add(PropColorEntry{});
    PartitionInit(&props->partition);
    // The partition's record is embedded in the prop, and this offset tells the partition where.
    // It must be set before any prop is filed.
    props->partition.m_recordOffset = offsetof(IProps::Prop, partition);
    props->filed = PartitionCreate(&props->partition, {mapRect.x0, mapRect.y0, mapRect.x1, mapRect.y1},
                                   PROPS_CELL_TILES);
    PropsSurfaceInit(props);
    return props;
}

// The names are needed only during the call, because file and texture names are copied. The &&
// chain keeps the record order and skips every later step after a failure, so one place destroys
// the half-filled props.
CProps* PropsImport(const Rect& mapRect, uint32_t bytes, const uint8_t* data, const char16_t* names,
                    uint32_t nameChars, bool keepBuildData) {
    ASSERTMSG(bytes, "dataBytes");
    ASSERTMSG(data, "data");
    const std::vector<const char16_t*> nameList = IndexNames(names, nameChars);
    CProps*       props = PropsCreate(mapRect);
    MsChunkCursor c{data, data + bytes};
    bool ok = ReadHeader(&c) && LoadProps(props, &c, nameList);
    ok = ok && LoadBuildRecord(&c, PROPS_TAG_COLLISION, PROPS_OUTLINE_VERTEX, keepBuildData,
                               &props->collisionVertices, [](MsChunkCursor* r) {
                                   PropOutlineVertex v;
                                   v.x          = r->F32();
                                   v.y          = r->F32();
                                   v.z          = r->F32();
                                   v.polygonId  = r->U32();
                                   v.flags      = r->U32();
                                   v.linkId     = r->U16();
                                   v.linkTarget = r->U16();
                                   return v;
                               });
    ok = ok && LoadBuildRecord(&c, PROPS_TAG_OWNERS, 2, keepBuildData, &props->polygonOwners,
                               [](MsChunkCursor* r) { return r->U16(); });
    ok = ok && LoadBuildRecord(&c, PROPS_TAG_PORTALS, 8, keepBuildData, &props->portalPoints,
                               [](MsChunkCursor* r) {
                                   Vec2 v;
                                   v.x = r->F32();
                                   v.y = r->F32();
                                   return v;
                               });
    ok = ok && LoadIds(props, &c) && LoadTextures(props, &c, nameList) && LoadEnd(&c);
    if (!ok) {
        LogMsg(LOG_ERROR, "Props: the chunk is corrupt");
        PropsDestroy(props);
        return nullptr;
    }
    return props;
}

// Appends as it reads, so a false return can leave a partial chunk in the buffer that the caller
// must not use.
bool PropsBloat(uint32_t bytes, const uint8_t* data, const char16_t* names, uint32_t nameChars,
                MsProgress* progress, TArray<uint8_t>* buffer) {
    ASSERTMSG(bytes, "dataBytes");
    ASSERTMSG(data, "data");
    ASSERTMSG(buffer, "buffer");
    const std::vector<const char16_t*> nameList = IndexNames(names, nameChars);
    MsChunkCursor c{data, data + bytes};
    if (!ReadHeader(&c))
        return false;
    MsChunkWriteU32(buffer, PROPS_MAGIC);
    buffer->Add(PROPS_VERSION_WRITTEN);

    // A Stripped tag is a single byte with no size after it, while the Bloated tag is written with
    // a size of 0 that is patched once the record is complete.
    if (c.Left() < 3 || c.U8() != PROPS_TAG_PROPS)
        return false;
    uint32_t sizePos;
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_PROPS, 0, &sizePos, buffer);
    const uint32_t count = c.U16();
    MsChunkWriteU16(buffer, count);
    // Kept as an offset, not a pointer, because the buffer can move as it grows.
    const uint32_t recordsAt = buffer->Count();
    for (uint32_t i = 0; i < count; ++i) {
        // The fixed part is a u16, a vector and six bytes: 2 + 12 + 6 = 20. It becomes 48 bytes,
        // and each extra point grows from 4 to 8.
        if (c.Left() < PROPS_STRIPPED_RECORD)
            return false;
        const uint32_t nameIndex = c.U16();
        const Vec3     position  = ReadVec3(&c);
        const uint8_t  ax = c.U8(), ay = c.U8(), az = c.U8();
        const uint8_t  scaleCode = c.U8();
        const uint8_t  flags     = c.U8();
        const uint32_t extra     = c.U8();
        if (nameIndex >= nameList.size()) {
            LogMsg(LOG_ERROR, "Props: prop %u names model file %u of %u", i, nameIndex, uint32_t(nameList.size()));
            return false;
        }
        if (c.Left() < uint64_t(extra) * 4)
            return false;
        // The codes always give a placement a model can take; a position
        // must be finite too, or the load would refuse what the bloat wrote.
        if (!Finite(position)) {
            LogMsg(LOG_ERROR, "Props: prop %u has a position that is not finite", i);
            return false;
        }
        Vec3 forward, up;
        PropsBloatAngles(ax, ay, az, &forward, &up);
        MsChunkWriteU16(buffer, nameIndex);
        // Position, up, forward is the order LoadProps reads; swapping the last two would still
        // load, but with wrong orientations.
        WriteVec3(buffer, position);
        WriteVec3(buffer, up);
        WriteVec3(buffer, forward);
        MsChunkWriteF32(buffer, PropsBloatScale(scaleCode));
        MsChunkWriteF32(buffer, 0.0f);  // the outline build fills it
        buffer->Add(flags);
        buffer->Add(uint8_t(extra));
        for (uint32_t k = 0; k < extra; ++k) {
            // Extra points are stored as signed 16-bit offsets from the prop and written as map
            // positions: 0xFFF6 is -10, so at x = 100 the point lies at 90.
            const int16_t dx = int16_t(c.U16());
            const int16_t dy = int16_t(c.U16());
            MsChunkWriteF32(buffer, position.x + float(dx));
            MsChunkWriteF32(buffer, position.y + float(dy));
        }
    }
    TArray<PropOutlineVertex> vertices{PROPS_COLLISION_GROWTH};
    TArray<uint16_t>          owners{PROPS_COLLISION_GROWTH};
    TArray<Vec2>              portals{32};
    // Runs while the props record is still the last thing in the buffer and before its size is
    // patched, since it is handed the buffer to work on the records from recordsAt.
    if (!PropsBuildCollision(count, buffer, recordsAt, nameList.data(), uint32_t(nameList.size()), progress,
                             &vertices, &owners, &portals))
        return false;
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, buffer);

    // sizePos is reused from here on, so each record must be patched before the next one is
    // opened. The three records hold a u32 count and then items of 24, 2 and 8 bytes, as
    // LoadBuildRecord expects.
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_COLLISION, 0, &sizePos, buffer);
    MsChunkWriteU32(buffer, vertices.Count());
    for (const PropOutlineVertex& v : vertices) {
        MsChunkWriteF32(buffer, v.x);
        MsChunkWriteF32(buffer, v.y);
        MsChunkWriteF32(buffer, v.z);
        MsChunkWriteU32(buffer, v.polygonId);
        MsChunkWriteU32(buffer, v.flags);
        MsChunkWriteU16(buffer, v.linkId);
        MsChunkWriteU16(buffer, v.linkTarget);
    }
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, buffer);
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_OWNERS, 0, &sizePos, buffer);
    MsChunkWriteU32(buffer, owners.Count());
    for (uint16_t o : owners)
        MsChunkWriteU16(buffer, o);
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, buffer);
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_PORTALS, 0, &sizePos, buffer);
    MsChunkWriteU32(buffer, portals.Count());
    for (const Vec2& v : portals) {
        MsChunkWriteF32(buffer, v.x);
        MsChunkWriteF32(buffer, v.y);
    }
    MsChunkPatchSize(MAP_STAGE_BLOAT, sizePos, buffer);

    // The id record is required even with no ids in it; the count is then 0.
    if (c.Left() < 1 || c.U8() != PROPS_TAG_IDS || !BloatPairs(&c, PROPS_TAG_IDS, false, buffer))
        return false;
    if (NextTagIs(c, PROPS_TAG_TEXTURES)) {
        // NextTagIs only looked at the tag, so it is consumed here to put the cursor at the list
        // itself.
        c.U8();
        if (!BloatPairs(&c, PROPS_TAG_TEXTURES, true, buffer))
            return false;
    }
    if (c.Left() < 1 || c.U8() != PROPS_TAG_END)
        return false;
    MsChunkWriteTag(MAP_STAGE_BLOAT, PROPS_TAG_END, 0, nullptr, buffer);
    return true;
}

void PropsDestroy(CProps* props) {
    if (!props)
        return;
    // The partition's records live inside the props, so it must let go of them before the first
    // prop is deleted.
    PartitionClear(&props->partition);
    for (IProps::Prop* p : props->propArray) {
        if (p->model)
            ModelClose(p->model);
        delete[] p->textureName;
        delete p;
    }
    PartitionDestroy(&props->partition);
    // The model data goes after the props that point to it.
    for (PropModelData* d : props->modelData) {
        delete[] d->fileName;
        delete d;
    }
    // Walks idEntries and not the map, which no longer holds the entries shadowed by a later one
    // of the same id.
    for (PropIdEntry* e : props->idEntries)
        delete e;
    delete props;
}

uint32_t PropsGetCount(const CProps* props) {
    ASSERTMSG(props, "props");
    return props->propArray.Count();
}

// Gives the index into propArray, or -1 for an unknown id.
int32_t PropsFindById(const CProps* props, uint32_t id) {
    ASSERTMSG(props, "props");
    auto it = props->ids.find(id);
    return it == props->ids.end() ? -1 : int32_t(it->second->propIndex);
}

void PropsGetPlacements(const CProps* props, TArray<PropPlacement>* out) {
    ASSERTMSG(props, "props");
    for (const IProps::Prop* p : props->propArray) {
        PropPlacement pl;
        // Points at the props' own copy of the name, so the placements must not be used after
        // PropsDestroy. The new entries are appended to whatever out already holds.
        pl.modelFileName = p->modelData->fileName;
        pl.position      = p->position;
        pl.forward       = p->forward;
        pl.up            = p->up;
        pl.scale         = p->scale;
        pl.id            = p->idEntry ? int32_t(p->idEntry->key) : -1;
        pl.flags         = p->flags;
        pl.propIndex     = p->propIndex;
        out->Add(pl);
    }
}

const uint16_t* PropsGetPolygonOwners(const CProps* props, uint32_t* count) {
    ASSERTMSG(props, "props");
    ASSERTMSG(count, "count");
    *count = props->polygonOwners.Count();
    // The array still belongs to the props; the caller must neither free it nor keep it past
    // PropsDestroy.
    return props->polygonOwners.Ptr();
}

void PropsGetCollision(const CProps* props, TArray<PropOutlineVertex>* collisionPoints, TArray<Vec2>* portalPoints) {
    ASSERTMSG(props, "props");
    ASSERTMSG(collisionPoints, "collisionPoints");
    ASSERTMSG(portalPoints, "portalPoints");
    collisionPoints->Add(props->collisionVertices.Ptr(), props->collisionVertices.Count());
    portalPoints->Add(props->portalPoints.Ptr(), props->portalPoints.Count());
}
