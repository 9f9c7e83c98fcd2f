// The path maps built with the zones' placements (from level 2 on, those
// without a radius left out) as obstacles: every placement's centre that is
// open ground without them is closed with them.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "Engine/Model/ModelMemoryArchive.h"
#include "Engine/Model/ModelSide.h"
#include "content/Content.h"
#include "content/ContentMap.h"
#include "content/ContentModelSide.h"
#include "content/ContentPath.h"
#include "content/ContentPathWorld.h"
#include "content/ContentZones.h"
#include "support/ZonesSample.h"

namespace {

PathState* ZpaBuild(const ContentPathWorld& w, const std::vector<PathObstaclePlacement>& placements) {
    ContentPathMap strip;
    strip.x0 = w.x0, strip.y0 = w.y0, strip.x1 = w.x1, strip.y1 = w.y1;
    for (Vec2 p : w.starts)
        strip.startPoints.push_back({p.x, p.y});
    ContentBytes bytes;
    ContentPathWriteStripped(strip, &bytes);
    PathBloatInput in;
    in.rect           = {w.x0, w.y0, w.x1, w.y1};
    in.stripData      = bytes.data();
    in.stripBytes     = uint32_t(bytes.size());
    in.terrain        = w.Terrain();
    in.props          = w.props.data();
    in.propCount      = uint32_t(w.props.size());
    in.placements     = placements.data();
    in.placementCount = uint32_t(placements.size());
    MsProgress      progress;
    TArray<uint8_t> out;
    if (!PathBloat(in, &progress, &out))
        return nullptr;
    return PathImport(in.rect, out.Ptr(), out.Count(), nullptr);
}

}  // namespace

TEST(ZonesPath, PathMapsHaveObstaclesAtTheZonesPlacements) {
    ContentRng       rng(31);
    ContentPathWorld world;
    ContentPathWorldMake(rng, 96, 64, 3, 0, &world);
    const float rect[4] = {world.x0, world.y0, world.x1, world.y1};

    // The larger models' bound records give their radii.
    ModelMemoryArchive archive;
    for (const char16_t* name : {u"zones/bush.mdl", u"zones/stone.mdl", u"zones/boulder.mdl"}) {
        ContentSideFile side;
        side.cylinders = {{0, 40, 60, 0}, {1, 35, 60, 0}};
        ContentBytes bytes;
        ContentSideWrite(side, &bytes);
        archive.paths[name] = bytes;
    }
    const ContentZones sample = ContentZonesSample(rect);
    ContentBytes       bloated;
    ContentZonesWriteBloated(sample, rect, CONTENT_ZONES_FAULT_NONE, &bloated);
    std::u16string names;
    for (const std::u16string& n : ContentZonesNames(sample))
        names += n + u'\0';
    names += u'\0';
    CZones* zones = ZonesImport({world.x0, world.y0, world.x1, world.y1}, 0, uint32_t(bloated.size()),
                                bloated.data(), names.c_str(), uint32_t(names.size()));
    ASSERT_TRUE(zones);
    TArray<IZones::Placement> placements;
    ZonesGetPlacements(zones, 2, true, &placements);
    std::vector<PathObstaclePlacement> obstacles;
    for (const IZones::Placement& p : placements) {
        EXPECT_GT(p.radius, 0.0f);
        obstacles.push_back({{p.position.x, p.position.y}, p.radius});
    }
    ASSERT_GT(obstacles.size(), 20u);

    PathState* open   = ZpaBuild(world, {});
    PathState* closed = ZpaBuild(world, obstacles);
    ASSERT_TRUE(open && closed);
    const GridRect r = {world.x0, world.y0, world.x1, world.y1};
    uint32_t       checked = 0;
    for (const PathObstaclePlacement& o : obstacles) {
        const PathPoint p{o.position, 0, nullptr};
        if (!PathIsPointOpen(open, r, p))
            continue;  // a mesa, a pit or beside the ground: no obstacle to see
        ++checked;
        EXPECT_FALSE(PathIsPointOpen(closed, r, p)) << o.position.x << "," << o.position.y;
    }
    EXPECT_GT(checked, 10u);
    PathDestroy(open);
    PathDestroy(closed);
    ZonesDestroy(zones);
}

// The set's map with the set's cover models served: the bushes and stones
// take their footprints and heights from their bound records (kind 1, 0.6 of
// the crown's radius) and stay in (class flags 0x20); the placements from level 2 on are the thicket's bushes and the
// scree's stones and bushes, inside their bounds, each its radius times its
// scale.
TEST(ZonesPath, TheSetsLargerCoverBringsItsBoundsToThePlacements) {
    ModelMemoryArchive archive;
    for (uint32_t base : {CONTENT_MAP_COVER_TUFT_BASE, CONTENT_MAP_COVER_PEBBLE_BASE, CONTENT_MAP_COVER_BUSH_BASE,
                          CONTENT_MAP_COVER_STONE_BASE}) {
        ContentBytes bytes;
        ContentWriteFile(*ContentFind(base), CONTENT_DEFAULT_SEED, &bytes);
        archive.Expand(ContentFileIdOf(base), bytes);
    }
    const ContentMap m       = ZonesSetMap();
    const float      rect[4] = {m.x0, m.y0, m.x1, m.y1};
    CZones*          zones   = ZonesImportContent(m.zones, rect, 0);
    ASSERT_TRUE(zones);
    auto nameOf = [](uint32_t base) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(ContentFileIdOf(base), name);
        return std::u16string(name);
    };
    // The side data as the expansion left it: both bound records and the flags.
    for (const uint32_t base : {CONTENT_MAP_COVER_BUSH_BASE, CONTENT_MAP_COVER_STONE_BASE}) {
        std::vector<uint8_t>        side;
        uint32_t                    error = 0, value = 9, classFlags = 0;
        TArray<ModelCylinderRecord> bounds{2};
        ASSERT_TRUE(ModelOpenCollisionFile(nameOf(base).c_str(), &side, &error));
        ModelReadFileInfo(&side, &value, &classFlags, nullptr, &bounds);
        EXPECT_EQ(classFlags, 0x20u);
        ASSERT_EQ(bounds.Count(), 2u);
        EXPECT_EQ(bounds[0].kind, 0u);
        EXPECT_EQ(bounds[1].kind, 1u);
        EXPECT_FLOAT_EQ(bounds[1].radius, 0.6f * bounds[0].radius);
    }
    TArray<IZones::Placement> placements;
    ZonesGetPlacements(zones, 2, true, &placements);
    ASSERT_GT(placements.Count(), 20u);
    for (const IZones::Placement& p : placements) {
        const std::u16string name = p.modelName;
        const float          base = name == nameOf(CONTENT_MAP_COVER_BUSH_BASE) ? 24 : 33;
        EXPECT_TRUE(name == nameOf(CONTENT_MAP_COVER_BUSH_BASE) || name == nameOf(CONTENT_MAP_COVER_STONE_BASE));
        EXPECT_NEAR(p.radius, base * p.scale, 1e-3f);
        bool inside = false;
        for (const float* b : {CONTENT_MAP_THICKET, CONTENT_MAP_SCREE})
            inside |= p.position.x >= b[0] && p.position.x <= b[2] + 1 && p.position.y >= b[1] && p.position.y <= b[3] + 1;
        EXPECT_TRUE(inside) << p.position.x << "," << p.position.y;
    }
    const struct {
        uint32_t base;
        float    radius, height;
    } want[] = {{CONTENT_MAP_COVER_BUSH_BASE, 24, 90}, {CONTENT_MAP_COVER_STONE_BASE, 33, 40}};
    // Entries are loaded as instances are made: those the placements made.
    uint32_t levels = 0, seen = 0;
    for (const IZones::Zone* z : zones->pop.zones)
        for (const IZones::ZoneLayer& layer : z->def->layers) {
            levels |= 1u << layer.level;
            for (uint32_t i = 0; i < layer.modelCount; ++i)
                for (uint32_t k = 0; k < 2; ++k)
                    if (layer.modelNames[i] == nameOf(want[k].base) && layer.modelEntries[i]) {
                        SCOPED_TRACE(want[k].base);
                        const IZones::ModelEntry* e = layer.modelEntries[i];
                        EXPECT_FLOAT_EQ(e->radius, want[k].radius);
                        EXPECT_FLOAT_EQ(e->height, want[k].height);
                        EXPECT_FALSE(e->excluded);
                        seen |= 1u << k;
                    }
        }
    EXPECT_EQ(levels, 0x1Fu) << "every level";
    EXPECT_EQ(seen, 3u) << "bushes and stones";
    ZonesDestroy(zones);
}
