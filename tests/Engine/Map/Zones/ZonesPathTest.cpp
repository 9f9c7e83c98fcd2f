// The path maps built with the zones' placements (from level 2 on, those
// without a radius left out) as obstacles: every placement's centre that is
// open ground without them is closed with them.
#include <gtest/gtest.h>

#include <vector>

#include "Engine/Map/Path/Path.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "Engine/Model/ModelMemoryArchive.h"
#include "content/ContentModelSide.h"
#include "content/ContentPath.h"
#include "content/ContentPathWorld.h"
#include "content/ContentZones.h"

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
