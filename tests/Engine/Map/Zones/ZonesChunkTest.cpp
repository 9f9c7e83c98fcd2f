// The zones chunk: the writer's Stripped chunk bloated gives the writer's
// own Bloated chunk byte for byte (coverage grids included, which the writer
// finds by plain segment crossings and the bloat by the zones' trees), the
// record edge cases, the definitions' derived values, and every malformed
// variant refused or skipped with its log line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Engine/Map/Zones/ZonesPriv.h"
#include "Engine/Model/ModelMemoryArchive.h"
#include "content/ContentModelSide.h"
#include "content/ContentZones.h"
#include "support/LogCapture.h"

using namespace IZones;

namespace {

// The same map rectangle in the two forms the helpers need: four floats for the writer, a Rect for
// the import and the bloat. Change both together, since the byte comparisons below set grids
// worked out from the one against grids worked out from the other.
const float ZCH_RECT[4] = {0, 0, 9216, 6144};
const Rect  ZCH_MAP{0, 0, 9216, 6144};

// Builds the model file list as the import takes it: each name ends in a zero and one more zero
// closes the list. Names "a" and "b" give a, 0, b, 0, 0, five characters, and ZchImport passes
// that full count with the zeros in it.
std::u16string ZchNames(const ContentZones& z) {
    std::u16string all;
    for (const std::u16string& n : ContentZonesNames(z))
        all += n + u'\0';
    return all + u'\0';
}

ContentBytes ZchStripped(const ContentZones& z, ContentZonesFault fault = CONTENT_ZONES_FAULT_NONE) {
    ContentBytes out;
    ContentZonesWriteStripped(z, fault, &out);
    return out;
}

// Unlike ZchStripped this needs the map rectangle, because the Bloated form carries the coverage
// grids.
ContentBytes ZchBloated(const ContentZones& z, ContentZonesFault fault = CONTENT_ZONES_FAULT_NONE) {
    ContentBytes out;
    ContentZonesWriteBloated(z, ZCH_RECT, fault, &out);
    return out;
}

// Gives null when the chunk is refused; otherwise the caller owns the result and must hand it to
// ZonesDestroy.
CZones* ZchImport(const ContentBytes& bytes, const std::u16string& names) {
    return ZonesImport(ZCH_MAP, 0, uint32_t(bytes.size()), bytes.data(), names.c_str(), uint32_t(names.size()));
}

std::vector<uint8_t> ZchBloat(const ContentBytes& stripped, bool* ok) {
    TArray<uint8_t> out;
    *ok = ZonesBloat(ZCH_MAP, 0, uint32_t(stripped.size()), stripped.data(), &out);
    return std::vector<uint8_t>(out.begin(), out.end());
}

// A zone's values copied out of its import, so that zones of two separate imports can be compared.
// The definition is held by its id, as the pointers differ between imports.
struct ZchZone {
    uint32_t          def, flagsOffset;
    int32_t           cells[4];
    uint8_t           seed;
    float             altitude;
    std::vector<Vec2> vertices;
    bool operator==(const ZchZone& o) const {
        // The vertex counts are compared before the memcmp, which would otherwise read past the
        // shorter list. Cells and vertices must match bit for bit.
        return def == o.def && flagsOffset == o.flagsOffset && std::memcmp(cells, o.cells, sizeof cells) == 0 &&
               seed == o.seed && altitude == o.altitude && vertices.size() == o.vertices.size() &&
               std::memcmp(vertices.data(), o.vertices.data(), vertices.size() * sizeof(Vec2)) == 0;
    }
};

std::vector<ZchZone> ZchZones(const CZones* z) {
    std::vector<ZchZone> out;
    for (const Zone* zone : z->pop.zones) {
        ZchZone c{zone->def ? zone->def->id : 0, zone->flagsOffset, {}, zone->seed, zone->altitude, {}};
        std::memcpy(c.cells, zone->cells, sizeof c.cells);
        // The zones share one vertex array; a zone's own part is the vertexCount entries from
        // firstVertex on.
        c.vertices.assign(z->pop.vertices.begin() + zone->firstVertex,
                          z->pop.vertices.begin() + zone->firstVertex + zone->vertexCount);
        out.push_back(c);
    }
    return out;
}

// A definition of one layer with one model. The models, weights and flags are parallel lists, so
// each gets exactly one entry.
ContentZoneDef ZchDef(uint32_t id, float spacing, uint32_t fadeKind) {
    ContentZoneDef d;
    d.id = id;
    ContentZoneLayer l;
    l.spacing  = spacing;
    l.fadeKind = fadeKind;
    l.models   = {u"zones/a.mdl"};
    l.weights  = {1};
    l.flags    = {0};
    d.layers   = {l};
    return d;
}

std::vector<std::array<float, 2>> ZchRing(uint32_t n, float cx, float cy, float r) {
    std::vector<std::array<float, 2>> v;
    for (uint32_t i = 0; i < n; ++i) {
        // The angle falls as i grows: with n = 4 the points are right, bottom, right's opposite,
        // then top, with y counted upwards. The first vertex is not repeated at the end.
        const double a = -2 * M_PI * i / n;  // clockwise
        v.push_back({float(cx + r * std::cos(a)), float(cy + r * std::sin(a))});
    }
    return v;
}

}  // namespace

TEST(ZonesChunk, BloatGivesTheWritersBloatedChunkAndBothImportAlike) {
    const ContentZones sample = ContentZonesSample(ZCH_RECT);
    bool               ok;
    const auto         bloated = ZchBloat(ZchStripped(sample), &ok);
    ASSERT_TRUE(ok);
    const ContentBytes direct = ZchBloated(sample);
    EXPECT_EQ(bloated, std::vector<uint8_t>(direct.begin(), direct.end()));

    const std::u16string names = ZchNames(sample);
    CZones* a = ZchImport(ContentBytes(bloated.begin(), bloated.end()), names);
    CZones* b = ZchImport(direct, names);
    ASSERT_TRUE(a && b);
    EXPECT_EQ(ZchZones(a), ZchZones(b));
    ASSERT_EQ(a->pop.zones.size(), 3u);
    // The sizes must agree before the memcmp, which takes its length from the first import alone.
    ASSERT_EQ(a->pop.coverage.Count(), b->pop.coverage.Count());
    EXPECT_EQ(std::memcmp(a->pop.coverage.Ptr(), b->pop.coverage.Ptr(), a->pop.coverage.Count()), 0);
    ASSERT_EQ(a->defs.m_defArray.size(), 3u);
    for (uint32_t id : {1u, 2u}) {
        const ZoneDef* da = a->defs.Find(id);
        ASSERT_TRUE(da);
        // The counts of 1 and 2 add up to the three zones, one reference for each zone that uses
        // the definition.
        EXPECT_EQ(da->refCount, id == 1 ? 1u : 2u);
        // Ids start at 1 while the sample's list starts at 0, hence id - 1.
        EXPECT_EQ(da->names.size(), sample.defs[id - 1].layers.size() == 3 ? 4u : 3u);
    }
    EXPECT_EQ(a->defs.Find(1)->names[2], u"zones/flower.mdl");
    // The finest-level models, numbered in order, with their atlas sizes.
    const ModelEntry* tuft = a->models.GetPreloaded(u"ZONES/TUFT.MDL");
    ASSERT_TRUE(tuft);
    EXPECT_EQ(tuft->number, 1u);
    // The codes tested in this file fit width 8 << ((code + 1) / 2) and height 8 << (code / 2):
    // code 5 gives 8 << 3 = 64 by 8 << 2 = 32, and code 0 gives 8 by 8.
    EXPECT_EQ(tuft->atlasWidth, 64u);   // code 5
    EXPECT_EQ(tuft->atlasHeight, 32u);
    // The wide zone's grid stops at the map's edge.
    EXPECT_EQ(a->pop.zones[2]->cells[0], 0);
    ZonesDestroy(a);
    ZonesDestroy(b);
}

TEST(ZonesChunk, ModelsRecordAltitudesAndVertexLimit) {
    ContentZones z = ContentZonesSample(ZCH_RECT);
    // The two lists run in parallel, so both are emptied; the import then has no preloaded models.
    z.finest.clear();
    z.finestCodes.clear();
    z.zones[0].altitudeCode = 0;
    z.zones[1].altitudeCode = 65535;
    // One vertex over the limit, and below it a ring exactly at the limit. Both copy zone 0 after
    // its altitude code was set. The large one goes first, so the kept one moves from index 4 to
    // index 3 when it is skipped.
    ContentZone big = z.zones[0];
    big.vertices    = ZchRing(101, 3000, 3000, 900);
    ContentZone kept = z.zones[0];
    kept.vertices    = ZchRing(100, 3000, 3000, 900);
    z.zones.push_back(big);
    z.zones.push_back(kept);
    // The capture spans the bloat and the import, so the single line counted below is the total of
    // both.
    LogCapture log;
    bool       ok;
    const auto bloated = ZchBloat(ZchStripped(z), &ok);
    ASSERT_TRUE(ok);
    // The Bloated chunk holds the decoded altitude unrounded.
    float a65535;
    const ContentBytes direct = ZchBloated(z);
    EXPECT_EQ(bloated, std::vector<uint8_t>(direct.begin(), direct.end()));
    CZones* zones = ZchImport(direct, ZchNames(z));
    ASSERT_TRUE(zones);
    EXPECT_TRUE(zones->models.m_preloaded.empty());
    ASSERT_EQ(zones->pop.zones.size(), 4u);  // the 101-vertex zone is skipped
    EXPECT_EQ(log.Count(u"Zone vertex count exceeded 100"), 1u);
    EXPECT_EQ(zones->pop.zones[0]->altitude, -25000.0f);
    // The values fit code * 50000 / 65536 - 25000: code 0 gives -25000 and code 65535 gives about
    // 24999.237, of which the import keeps 24999.
    EXPECT_EQ(zones->pop.zones[1]->altitude, 24999.0f);
    EXPECT_EQ(zones->pop.zones[3]->vertexCount, 100u);
    a65535 = ContentZonesAltitude(65535);
    EXPECT_NEAR(a65535, 24999.237f, 0.002f);
    ZonesDestroy(zones);

    // Three finest models: the last size byte's high nibble is not read.
    z = ContentZonesSample(ZCH_RECT);
    z.finest      = {0, 1, 2};
    // 19 is 0x13: the low nibble 3 is the third model's size code, and the 1 lands in the nibble
    // that must be ignored.
    z.finestCodes = {0, 1, 19};
    ContentBytes bytes = ZchBloated(z);
    zones = ZchImport(bytes, ZchNames(z));
    ASSERT_TRUE(zones);
    const ModelEntry* third = zones->models.GetPreloaded(u"zones/flower.mdl");
    ASSERT_TRUE(third);
    EXPECT_EQ(third->number, 3u);
    EXPECT_EQ(third->atlasWidth, 32u);  // code 3 (19 & 15)
    EXPECT_EQ(third->atlasHeight, 16u);
    const ModelEntry* first = zones->models.GetPreloaded(u"zones/tuft.mdl");
    EXPECT_EQ(first->atlasWidth, 8u);
    EXPECT_EQ(first->atlasHeight, 8u);
    ZonesDestroy(zones);
}

TEST(ZonesChunk, DefinitionLevelsAndFadeStarts) {
    // The detail is set without naming a zones object and stays set for later imports, so it has
    // to be chosen before the import whose fade starts depend on it.
    ZonesSetDetail(1);
    struct Case {
        float    spacing;
        uint32_t fadeKind, level;
        float    fadeStart;
    } cases[] = {
        {9.59f, 0, 0, 1420},    // 1920 - 500
        {9.6f, 2, 1, 2416},     // strict: 9.6 is level 1; 4416 - 2000
        {9.6f, 0, 1, 3916},
        {9.6f, 7, 1, 3416},     // kind 7 fades like kind 1
        {38.4f, 2, 3, 10288},
        {76.8f, 2, 4, 13360},
        {500, 0, 4, 14860},
    };
    for (const Case& c : cases) {
        ContentZones z;
        // There are no zones here, so this also shows that a definition nobody references is still
        // there after the import.
        z.defs = {ZchDef(1, c.spacing, c.fadeKind)};
        CZones* zones = ZchImport(ZchBloated(z), ZchNames(z));
        ASSERT_TRUE(zones);
        const ZoneLayer& l = zones->defs.Find(1)->layers[0];
        EXPECT_EQ(l.level, c.level) << c.spacing;
        EXPECT_EQ(l.fadeStart, c.fadeStart) << c.spacing << " " << c.fadeKind;
        ZonesDestroy(zones);
    }
    // Twice the detail doubles the distances; level 0 takes 3840 per step.
    ZonesSetDetail(2);
    ContentZones z;
    z.defs        = {ZchDef(1, 5, 2)};
    CZones* zones = ZchImport(ZchBloated(z), ZchNames(z));
    ASSERT_TRUE(zones);
    // Two steps of 3840 make 7680, four times the 1920 of detail 1. The 2000 taken off for fade
    // kind 2 does not grow with the detail.
    EXPECT_EQ(zones->defs.Find(1)->layers[0].fadeStart, 7680 - 2000);
    ZonesDestroy(zones);
    ZonesSetDetail(0);
    // A detail of 0 is taken as 1.
    zones = ZonesCreate(ZCH_MAP, 0);
    EXPECT_EQ(zones->map.detail, 1u);
    EXPECT_EQ(zones->map.levels[0].width, 48);
    EXPECT_EQ(zones->map.levels[4].width, 22);
    ZonesDestroy(zones);
}

TEST(ZonesChunk, FreedIdsAreReusedLastFreedFirst) {
    CZoneDefs defs;
    uint32_t  fade = 0, count = 0;
    float     f = 20, zero = 0, w = 1;
    uint8_t   pattern = 0;
    ZoneDefDesc d;
    // One layer, so each pointer leads to a single value. These locals must outlive the Create
    // calls that read them.
    d.layerCount  = 1;
    d.fadeKinds   = &fade;
    d.spacings = d.clearances = d.densities = d.scales = &f;
    d.scales      = &zero;
    d.patterns    = &pattern;
    d.modelCounts = &count;
    d.weights     = &w;
    d.modelFlags  = &fade;
    LogCapture log;
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_EQ(defs.Create(d)->id, i + 1);
    // Counted before the later Create calls, which use the same description with no models.
    EXPECT_EQ(log.Count(u"has zero models"), 4u);
    // A new definition starts without references, so only 1 and 3 survive the Collect.
    defs.AddRef(defs.Find(1));
    defs.AddRef(defs.Find(3));
    defs.Collect();  // frees 2, then 4
    EXPECT_EQ(defs.Create(d)->id, 4u);
    EXPECT_EQ(defs.Create(d)->id, 2u);
    // Both freed ids are used up by now, so the next one is new: one past the highest given, 4.
    EXPECT_EQ(defs.Create(d)->id, 5u);
    defs.Release(defs.Find(1));
    defs.Release(defs.Find(3));
}

TEST(ZonesChunk, ModelEntriesReadTheBoundRecordsOfTheModelFile) {
    ModelMemoryArchive archive;
    // Writes a model file holding just the given cylinders and class flags, as bytes for the
    // archive.
    auto side = [](std::vector<ContentSideCylinder> c, uint32_t flags) {
        ContentSideFile f;
        f.cylinders  = std::move(c);
        f.classFlags = flags;
        ContentBytes out;
        ContentSideWrite(f, &out);
        return out;
    };
    archive.paths[u"/zones/small.mdl"] = side({{0, 100, 50, 0}}, 0);
    archive.paths[u"/zones/tall.mdl"]  = side({{0, 400, 900, 0}, {1, 35, 70, 0}}, 0x40);
    archive.paths[u"/zones/huge.mdl"]  = side({{0, 5000, 10, 0}}, 0);
    CZoneModels models;
    const ModelEntry* small = models.FindOrLoad(u"/zones/small.mdl");
    EXPECT_EQ(small->height, 50.0f);
    // The size that counts is the larger of twice the radius and the height of cylinder 0: here 2
    // * 100 against 50. The resulting 1357.5 is below the minimum, so 3000 is used.
    EXPECT_EQ(small->drawDistance, 3000.0f);  // 200 * 5.2083335 / 0.767327 is about 1357.5
    EXPECT_NEAR(200 * 5.2083335f / 0.767327f, 1357.5f, 0.1f);
    EXPECT_EQ(small->radius, 0.0f);
    EXPECT_FALSE(small->excluded);
    const ModelEntry* tall = models.FindOrLoad(u"/zones/tall.mdl");
    // Radius and height come from cylinder 1 when the file has one. The small model has none, so
    // its height is that of cylinder 0 and its radius stays 0.
    EXPECT_EQ(tall->radius, 35.0f);
    EXPECT_EQ(tall->height, 70.0f);
    // The distance still goes by cylinder 0: the height 900 beats 2 * 400, giving about 6109,
    // between the two limits.
    EXPECT_NEAR(tall->drawDistance, 900 * 5.2083335f / 0.767327f, 0.01f);
    // The class flag 0x40 is what excludes a model.
    EXPECT_TRUE(tall->excluded);
    // 2 * 5000 would give about 67900, so the upper limit of 16000 applies.
    EXPECT_EQ(models.FindOrLoad(u"/zones/huge.mdl")->drawDistance, 16000.0f);
    // A model file that is not found still gets an entry, with the minimum distance.
    const ModelEntry* missing = models.FindOrLoad(u"/zones/none.mdl");
    EXPECT_EQ(missing->drawDistance, 3000.0f);
    EXPECT_EQ(models.FindOrLoad(u"/ZONES/Tall.mdl"), tall);  // names compare without case
    // Three files and the missing one; the second lookup of the tall model returned the entry
    // already held.
    EXPECT_EQ(models.m_loads, 4u);
}

TEST(ZonesChunk, MalformedChunksFailOrSkipWithALogLine) {
    const ContentZones   sample = ContentZonesSample(ZCH_RECT);
    const std::u16string names  = ZchNames(sample);
    const ContentZonesFault failing[] = {
        CONTENT_ZONES_MAGIC,           CONTENT_ZONES_VERSION,         CONTENT_ZONES_TRUNCATED,
        CONTENT_ZONES_LAYER_COUNTS,    CONTENT_ZONES_SCALE,           CONTENT_ZONES_PATTERN,
        CONTENT_ZONES_LAYER_MODELS_256, CONTENT_ZONES_ID_TWICE,       CONTENT_ZONES_ID_HUGE,
        CONTENT_ZONES_SPACING_NAN,     CONTENT_ZONES_WEIGHT_INFINITE, CONTENT_ZONES_MODEL_INDEX,
        CONTENT_ZONES_COVERAGE_OFFSET, CONTENT_ZONES_COVERAGE_WIDTH,  CONTENT_ZONES_DEFS_PAST_END,
    };
    for (ContentZonesFault f : failing) {
        // A fresh capture for each fault, so the count of one belongs to that fault alone.
        LogCapture log;
        EXPECT_EQ(ZchImport(ZchBloated(sample, f), names), nullptr) << f;
        EXPECT_EQ(log.lines.size(), 1u) << f;
    }
    // The dependency list short of one name.
    {
        LogCapture     log;
        std::u16string shorter = names.substr(0, names.size() - 1);
        // Drops the last name. For a, 0, b, 0 the search starts at b, skipping b's own zero, and
        // finds the zero after a; what stays is a, 0, and the closing zero is added back in the
        // call.
        shorter.resize(shorter.rfind(u'\0', shorter.size() - 2) + 1);
        EXPECT_EQ(ZchImport(ZchBloated(sample), shorter + u'\0'), nullptr);
        EXPECT_TRUE(log.Has(u"fewer model files"));
    }
    // Every cut of the chunk fails without reading past it.
    const ContentBytes good = ZchBloated(sample);
    for (size_t n = 0; n < good.size(); n += 7) {
        LogCapture   log;
        // The cut is copied to its own buffer, so a read past its end leaves the buffer instead of
        // finding the good bytes that follow. The first cut is empty.
        ContentBytes cut(good.begin(), good.begin() + n);
        EXPECT_EQ(ZchImport(cut, names), nullptr) << n;
    }
    const ContentZonesFault skipped[] = {CONTENT_ZONES_ZONE_NO_DEF, CONTENT_ZONES_ZONE_TWO_VERTICES,
                                         CONTENT_ZONES_ZONE_NAN_VERTEX};
    for (ContentZonesFault f : skipped) {
        LogCapture log;
        bool       ok;
        const auto bloated = ZchBloat(ZchStripped(sample, f), &ok);
        ASSERT_TRUE(ok) << f;
        CZones* zones = ZchImport(ContentBytes(bloated.begin(), bloated.end()), names);
        ASSERT_TRUE(zones) << f;
        // One of the sample's three zones is dropped and the rest of the chunk is kept.
        EXPECT_EQ(zones->pop.zones.size(), 2u) << f;
        // The capture covers the bloat and the import, so the damaged zone is reported once over
        // both steps.
        EXPECT_EQ(log.lines.size(), 1u) << f;
        ZonesDestroy(zones);
    }
    // The bloat refuses what it cannot read.
    for (ContentZonesFault f : {CONTENT_ZONES_MAGIC, CONTENT_ZONES_VERSION, CONTENT_ZONES_TRUNCATED,
                                CONTENT_ZONES_DEFS_PAST_END}) {
        LogCapture log;
        bool       ok;
        // The returned bytes are left unused, as only the result flag and the log line matter for
        // a refused chunk.
        ZchBloat(ZchStripped(sample, f), &ok);
        EXPECT_FALSE(ok) << f;
        EXPECT_EQ(log.lines.size(), 1u) << f;
    }
}
