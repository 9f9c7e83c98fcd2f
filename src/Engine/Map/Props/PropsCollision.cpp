/*
 * Builds the path builder's collision outlines for a run of bloated prop records. The main loop
 * walks the records in order, loads each model's points once into one shared array, writes the
 * scaled radius back into the record, and emits the placed outlines into a build state. That state
 * carries running polygon and link bases, so ids local to a model become unique across props,
 * which makes the result depend on record order. Closed polygons and open chains gather in
 * separate arrays and are joined at the end, so a run that fails part way leaves the output arrays
 * untouched.
 */
#include "Engine/Map/Props/PropsCollision.h"

#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Model/ModelSide.h"

namespace {

// Whole-unit coordinates past this cannot come from a map and would not fit
// the rounding's integer.
constexpr float PLACED_LIMIT = 1.0e9f;

// Points are merged only within a run that agrees on all three values, so a point where a flag,
// polygon or link changes is kept.
bool SameSpan(const PropCollisionPoint& p, const PropCollisionPoint& q) {
    return p.flags == q.flags && p.polygon == q.polygon && p.link == q.link;
}

// Distance of q from the line through p and r, in x and y.
float LineDistance(const PropCollisionPoint& p, const PropCollisionPoint& q, const PropCollisionPoint& r) {
    const float dx = r.x - p.x, dy = r.y - p.y;
    float inv = dx * dx + dy * dy;
    MathFastRecipSqrt(&inv);
    // (-dy, dx) scaled to unit length is the line's normal, and the offset from p projected on it
    // is the distance. For p (0,0), r (20,0) and q (10,1) the result is about 1.
    return std::fabs((q.x - p.x) * (-dy * inv) + (q.y - p.y) * (dx * inv));
}

// Holds a position in the shared point array instead of a pointer, because the array may move when
// a later model's points are added.
struct CacheEntry {
    uint32_t first  = 0;
    uint32_t count  = 0;
    float    radius = 0;
};

// Folds only A to Z, so names differing in ASCII case share one cache entry; other characters
// compare exactly.
std::u16string LowerName(const char16_t* name) {
    std::u16string s;
    for (; *name; ++name)
        s.push_back(*name >= u'A' && *name <= u'Z' ? char16_t(*name + 32) : *name);
    return s;
}

// When the file can't be opened the entry stays all zero. The caller caches that too, so the same
// name isn't tried again for later props.
CacheEntry ReadModel(const char16_t* name, TArray<PropCollisionPoint>* points) {
    CacheEntry           entry;
    std::vector<uint8_t> file;
    uint32_t             error = 0;
    if (!ModelOpenCollisionFile(name, &file, &error))
        return entry;
    TArray<ModelPathRecord>     records;
    TArray<ModelCylinderRecord> cylinders;
    ModelReadFileInfo(&file, nullptr, nullptr, &records, &cylinders);
    entry.first = points->Count();
    for (const ModelPathRecord& r : records) {
        // The side data's bytes in the order the outline reads them.
        PropCollisionPoint p;
        std::memcpy(&p, &r, sizeof p);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            continue;
        points->Add(p);
    }
    // Counted from what was added, since points with a non-finite coordinate are skipped above.
    entry.count = points->Count() - entry.first;
    // The first cylinder of kind 0 decides the radius. Without one, the last cylinder's radius
    // stands, and with no cylinders it stays 0.
    for (const ModelCylinderRecord& c : cylinders) {
        entry.radius = c.radius;
        if (c.kind == 0)
            break;
    }
    if (!std::isfinite(entry.radius) || entry.radius < 0)
        entry.radius = 0;
    return entry;
}

float GetF32(const TArray<uint8_t>& b, uint32_t at) {
    float v;
    std::memcpy(&v, b.Ptr() + at, 4);
    return v;
}

}  // namespace

void PropsEmitOutlines(PropCollisionBuild* build, const PropCollisionPoint* points, uint32_t count,
                       uint32_t propIndex, float a, float b, const Vec3& position, float scale) {
    TArray<PropCollisionPoint>& tmp = build->m_tmpPointArray;
    ASSERTMSG(!tmp.Count(), "!m_tmpPointArray.Count()");
    // Thins the points before placing them, so the merge distance is in model units, before scale.
    // Each kept point p is an anchor, and following points are dropped while they lie near the
    // line from p to their successor. With (0,0), (10,1), (20,0) and equal flags, the middle point
    // is 1 unit off and goes.
    for (uint32_t i = 0; i < count;) {
        const PropCollisionPoint& p = points[i];
        tmp.Add(p);
        // Stepping by exactly one makes the next point the new anchor, which keeps it whatever its
        // distance.
        if (p.flags & (PROP_POINT_KEEP_NEXT | PROP_POINT_END)) {
            ++i;
            continue;
        }
        uint32_t j = i + 1;
        // The test needs a successor, so the last point of the model is never dropped.
        while (j + 1 < count) {
            const PropCollisionPoint& q = points[j];
            // The comparison is negated so that a NaN distance ends the merge and keeps the point.
            if ((q.flags & PROP_POINT_END) || !SameSpan(p, q) ||
                !(LineDistance(p, q, points[j + 1]) < PROPS_MERGE_DISTANCE))
                break;
            ++j;
        }
        i = j;
    }

    uint32_t           maxPolygon = 0, maxLink = 0;
    bool               haveLast = false;
    PropOutlineVertex  last{};
    for (const PropCollisionPoint& p : tmp) {
        // Turns the model's y axis onto the heading: with (a, b) = (0, 1) the point is unrotated,
        // and with (1, 0) the point (0, 1) goes to (1, 0).
        const float fx = (b * p.x + a * p.y) * scale + position.x;
        const float fy = (b * p.y - a * p.x) * scale + position.y;
        // Written as a negated test so that NaN is rejected as well, before rounding to an
        // integer.
        if (!(std::fabs(fx) < PLACED_LIMIT && std::fabs(fy) < PLACED_LIMIT))
            continue;
        PropOutlineVertex v;
        v.x          = float(MathRound(fx));
        v.y          = float(MathRound(fy));
        v.z          = position.z + p.z * scale;
        // Local 0 stays 0, the mark of an open chain. Others shift by the base: with base 5, local
        // polygon 2 becomes 7.
        v.polygonId  = p.polygon ? build->polygonBase + p.polygon : 0;
        v.flags      = p.flags | (p.link ? uint32_t(PROP_POINT_LINK) : 0u);
        v.linkId     = uint16_t(p.link ? build->linkBase + p.link : 0);
        v.linkTarget = uint16_t(p.target ? build->polygonBase + p.target : 0);
        // Rounding can put neighbours on the same spot, and the repeat is dropped. After an end
        // point the next one is kept even there, because it starts a new outline.
        if (haveLast && !(last.flags & PROP_POINT_END) && v.x == last.x && v.y == last.y && v.z == last.z &&
            v.polygonId == last.polygonId)
            continue;
        (p.polygon ? build->polygons : build->chains).Add(v);
        last     = v;
        haveLast = true;
        if (p.polygon > maxPolygon)
            maxPolygon = p.polygon;
        if (p.link > maxLink)
            maxLink = p.link;
    }
    // The scratch array must be empty again for the next prop; the assert at the top relies on it.
    tmp.SetCount(0);
    // Advancing by the highest id used, not by the number of points, keeps the next prop's ids
    // clear of these.
    build->linkBase += maxLink;
    if (maxPolygon) {
        // Owners are indexed by global polygon id, so entry 0 is only filler. From base 0 with
        // highest polygon 3, the array grows to 4 and entries 1 to 3 name this prop.
        const uint32_t end = build->polygonBase + 1 + maxPolygon;
        while (build->owners.Count() < end)
            build->owners.Add(0);
        for (uint32_t k = build->polygonBase + 1; k < end; ++k)
            build->owners[k] = uint16_t(propIndex);
        build->polygonBase += maxPolygon;
    }
}

// The points are taken as they are, without placement or rounding, and keep polygon 0 and height
// 0. A count of zero adds nothing.
void PropsAddChain(PropCollisionBuild* build, const Vec2* points, uint32_t count) {
    for (uint32_t k = 0; k < count; ++k) {
        PropOutlineVertex v{};
        v.x     = points[k].x;
        v.y     = points[k].y;
        v.flags = k + 1 == count ? uint32_t(PROP_POINT_END) : 0u;
        build->chains.Add(v);
    }
}

void PropsFinishCollision(PropCollisionBuild* build, TArray<PropOutlineVertex>* vertices,
                          TArray<uint16_t>* owners, TArray<Vec2>* portals) {
    const TArray<PropOutlineVertex>& chains = build->chains;
    // A link point pairs with the point after it; the last chain point has
    // none, so it opens no portal.
    for (uint32_t k = 0; k + 1 < chains.Count(); ++k)
        if (chains[k].flags & PROP_POINT_LINK) {
            portals->Add(Vec2{chains[k].x, chains[k].y});
            portals->Add(Vec2{chains[k + 1].x, chains[k + 1].y});
        }
    vertices->Add(chains.Ptr(), chains.Count());
    vertices->Add(build->polygons.Ptr(), build->polygons.Count());
    owners->Add(build->owners.Ptr(), build->owners.Count());
}

bool PropsBuildCollision(uint32_t propCount, TArray<uint8_t>* buffer, uint32_t recordsAt,
                         const char16_t* const* names, uint32_t nameCount, MsProgress* progress,
                         TArray<PropOutlineVertex>* vertices, TArray<uint16_t>* owners, TArray<Vec2>* portals) {
    if (propCount && !names)
        return false;
    PropCollisionBuild                          build;
    std::unordered_map<std::u16string, CacheEntry> cache;
    TArray<PropCollisionPoint>                  shared{PROPS_COLLISION_GROWTH};
    TArray<Vec2>                                extra{16};
    const float step     = propCount ? 1.0f / float(propCount) : 0;
    float       fraction = 0;
    uint32_t    at       = recordsAt;
    for (uint32_t i = 0; i < propCount; ++i) {
        // Sums are made in 64 bits so that a large offset can't wrap past the check.
        if (uint64_t(at) + PROPS_BLOATED_RECORD > buffer->Count())
            return false;
        const uint8_t* r         = buffer->Ptr() + at;
        const uint32_t nameIndex = uint32_t(r[0] | r[1] << 8);
        const uint32_t n         = r[47];
        // The extra points follow the fixed record at 8 bytes each, so their count must be read
        // before the full length can be checked: 3 points need 24 more bytes.
        if (uint64_t(at) + PROPS_BLOATED_RECORD + uint64_t(n) * 8 > buffer->Count() || nameIndex >= nameCount)
            return false;
        const Vec3  position{GetF32(*buffer, at + 2), GetF32(*buffer, at + 6), GetF32(*buffer, at + 10)};
        const float fa = GetF32(*buffer, at + 26), fb = GetF32(*buffer, at + 30);
        const float scale = GetF32(*buffer, at + 38);
        const uint8_t flags = r[46];

        const std::u16string key = LowerName(names[nameIndex]);
        auto it = cache.find(key);
        if (it == cache.end())
            it = cache.emplace(key, ReadModel(names[nameIndex], &shared)).first;
        const CacheEntry entry = it->second;

        extra.SetCount(0);
        for (uint32_t k = 0; k < n; ++k)
            extra.Add(Vec2{GetF32(*buffer, at + 48 + 8 * k), GetF32(*buffer, at + 52 + 8 * k)});
        // Runs before the no-collision test, so a prop with that flag still contributes its extra
        // chain.
        PropsAddChain(&build, extra.Ptr(), n);

        const float radius = scale * entry.radius;
        std::memcpy(buffer->Ptr() + at + 42, &radius, 4);
        // The pointer is formed only now, after any load for this prop has finished growing the
        // shared array.
        if (entry.count && !(flags & PROP_FLAG_NO_COLLISION))
            PropsEmitOutlines(&build, shared.Ptr() + entry.first, entry.count, i, fa, fb, position, scale);
        fraction += step;
        if (progress)
            progress->Set(fraction);
        at += PROPS_BLOATED_RECORD + n * 8;
    }
    PropsFinishCollision(&build, vertices, owners, portals);
    return true;
}
