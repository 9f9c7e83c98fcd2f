// The ground's build against Recast's heightfield of the same terrain: slopes
// stay below 20 or above 60 degrees, so both classify every triangle alike.
#include <gtest/gtest.h>

#include <Recast.h>

#include <cmath>

#include "Engine/Map/Path/PathBuild.h"
#include "Engine/Map/Path/PathFlood.h"
#include "Engine/Map/Path/PathLocate.h"
#include "content/ContentPath.h"
#include "content/ContentPathWorld.h"

namespace {

// Builds the same random terrain twice, once as a Recast compact heightfield and once through
// PathBloat and PathImport, and compares the two walkable grounds. RecastGround turns the height
// grid into triangles, rasterizes them and floods from the world's start points, leaving a count
// of reached spans and the centres of those at an edge. The test then samples our imported plane
// at Recast's cell centres and compares the totals, and measures how far the vertices from
// PathFloodLoops lie from Recast's edge cells. Cell size and bounds are shared by both halves, so
// the samples fall on Recast's own grid.
constexpr float CELL = 24;

// Recast works with y up: (x, -z, y) of ours.
struct RecastGround {
    rcContext             ctx{false};
    // Both heightfields belong to this struct and are freed in its destructor.
    rcHeightfield*        hf  = rcAllocHeightfield();
    rcCompactHeightfield* chf = rcAllocCompactHeightfield();
    float                 bmin[3], bmax[3];
    std::vector<uint8_t>  reached;
    uint32_t              reachedCount = 0;
    std::vector<Vec2>     boundary;  // centres of reached cells at the area's edge

    RecastGround(const ContentPathWorld& w, float slope, const std::vector<Vec2>& starts) {
        std::vector<float> verts;
        for (uint32_t j = 0; j < w.hv; ++j)
            for (uint32_t i = 0; i < w.wv; ++i) {
                // Row 0 lies at y1 and rows run toward smaller y, while Recast's third axis keeps
                // our y unflipped; heights are negated because Recast's up is positive.
                verts.push_back(w.x0 + 96.0f * i);
                verts.push_back(-w.heights[size_t(j) * w.wv + i]);
                verts.push_back(w.y1 - 96.0f * j);
            }
        std::vector<int> tris;
        auto add = [&](int a, int b, int c) {
            const float* A = &verts[3 * a];
            const float* B = &verts[3 * b];
            const float* C = &verts[3 * c];
            float ux = B[0] - A[0], uy = B[1] - A[1], uz = B[2] - A[2];
            float vx = C[0] - A[0], vy = C[1] - A[1], vz = C[2] - A[2];
            float ny = uz * vx - ux * vz;
            (void)uy, (void)vy;
            // Recast takes only triangles whose normal points up as walkable, so b and c swap when
            // ny is negative. For a cell's first triangle ux = 96, uz = 0, vx = 0, vz = -96,
            // giving ny = 9216, and the order stands.
            tris.insert(tris.end(), {a, ny >= 0 ? b : c, ny >= 0 ? c : b});
        };
        for (uint32_t j = 0; j + 1 < w.hv; ++j)
            for (uint32_t i = 0; i + 1 < w.wv; ++i) {
                int s = int(j * w.wv + i);
                add(s, s + 1, s + int(w.wv));
                add(s + 1, s + int(w.wv) + 1, s + int(w.wv));
            }
        int nv = int(verts.size() / 3), nt = int(tris.size() / 3);
        rcCalcBounds(verts.data(), nv, bmin, bmax);
        int gw, gh;
        rcCalcGridSize(bmin, bmax, CELL, &gw, &gh);
        // Heights are counted in steps of 2 units, so the climb of 10 below means 20 units; a 20
        // degree slope rises only about 9 across a cell of 24.
        EXPECT_TRUE(rcCreateHeightfield(&ctx, *hf, gw, gh, bmin, bmax, CELL, 2));
        // Zero is RC_NULL_AREA: the marking call sets only the walkable triangles, and steep ones
        // keep this value.
        std::vector<uint8_t> areas(nt, 0);
        rcMarkWalkableTriangles(&ctx, slope, verts.data(), nv, tris.data(), nt, areas.data());
        EXPECT_TRUE(rcRasterizeTriangles(&ctx, verts.data(), nv, tris.data(), areas.data(), nt, *hf, 1));
        // No agent radius; a climb of 20 units joins neighbouring cells of the hills.
        EXPECT_TRUE(rcBuildCompactHeightfield(&ctx, 4, 10, *hf, *chf));
        Flood(starts);
    }
    ~RecastGround() {
        rcFreeCompactHeightfield(chf);
        rcFreeHeightField(hf);
    }

    // Breadth-first over spans, with the queue doubling as the list of everything reached. Starts
    // outside the grid are skipped, and a start has no height, so each walkable span in its column
    // is seeded.
    void Flood(const std::vector<Vec2>& starts) {
        reached.assign(chf->spanCount, 0);
        std::vector<int> queue;
        for (Vec2 p : starts) {
            int cx = int((p.x - bmin[0]) / CELL), cz = int((p.y - bmin[2]) / CELL);
            if (cx < 0 || cz < 0 || cx >= chf->width || cz >= chf->height)
                continue;
            const rcCompactCell& c = chf->cells[cx + cz * chf->width];
            for (unsigned s = c.index; s < unsigned(c.index) + c.count; ++s)
                if (chf->areas[s] != RC_NULL_AREA && !reached[s]) {
                    reached[s] = 1;
                    queue.push_back(int(s));
                }
        }
        // A span does not store its cell, so this inverse table gives the flood its x and z.
        std::vector<int> cellOf(chf->spanCount);
        for (int z = 0; z < chf->height; ++z)
            for (int x = 0; x < chf->width; ++x) {
                const rcCompactCell& c = chf->cells[x + z * chf->width];
                for (unsigned s = c.index; s < unsigned(c.index) + c.count; ++s)
                    cellOf[s] = x + z * chf->width;
            }
        for (size_t head = 0; head < queue.size(); ++head) {
            int                   s  = queue[head];
            const rcCompactSpan&  sp = chf->spans[s];
            int                   x = cellOf[s] % chf->width, z = cellOf[s] / chf->width;
            bool                  edge = false;
            for (int dir = 0; dir < 4; ++dir) {
                int con = rcGetCon(sp, dir);
                if (con == RC_NOT_CONNECTED) {
                    edge = true;
                    continue;
                }
                int nx = x + rcGetDirOffsetX(dir), nz = z + rcGetDirOffsetY(dir);
                // The connection is an index within the neighbour's cell, so that cell's first
                // span index is added. No bounds check is needed, as a connected neighbour lies
                // inside the grid.
                int n  = int(chf->cells[nx + nz * chf->width].index) + con;
                if (chf->areas[n] == RC_NULL_AREA) {
                    edge = true;
                    continue;
                }
                if (!reached[n]) {
                    reached[n] = 1;
                    queue.push_back(n);
                }
            }
            // One entry per span, however many of its sides are open.
            if (edge)
                boundary.push_back({bmin[0] + CELL * (x + 0.5f), bmin[2] + CELL * (z + 0.5f)});
        }
        reachedCount = uint32_t(queue.size());
    }
};

TEST(PathRecast, GroundAgreesWithRecastsHeightfield) {
    for (uint32_t seed : {3u, 4u}) {
        ContentRng       rng(seed);
        ContentPathWorld world;
        ContentPathWorldMake(rng, 72, 56, 3, 0, &world);
        ASSERT_FALSE(world.starts.empty());
        uint32_t     word  = seed == 4 ? 2u << 24 : 0;
        // Both limits, 30 and 40, lie in the gap between 20 and 60 degrees that the terrain's
        // slopes avoid.
        float        slope = seed == 4 ? 40.0f : 30.0f;
        RecastGround recast(world, slope, world.starts);
        // Also keeps the ratio below from dividing by zero.
        ASSERT_GT(recast.reachedCount, 1000u);

        // Ours: the built ground plane, sampled at Recast's cell centres.
        ContentPathMap strip;
        for (Vec2 p : world.starts)
            strip.startPoints.push_back({p.x, p.y});
        ContentBytes bytes;
        ContentPathWriteStripped(strip, &bytes);
        PathBloatInput in;
        in.buildWord  = word;
        in.rect       = {world.x0, world.y0, world.x1, world.y1};
        in.stripData  = bytes.data();
        in.stripBytes = uint32_t(bytes.size());
        in.terrain    = world.Terrain();
        TArray<uint8_t> out;
        ASSERT_TRUE(PathBloat(in, nullptr, &out));
        PathState* path = PathImport(in.rect, out.Ptr(), out.Count(), nullptr);
        ASSERT_NE(path, nullptr);
        uint32_t ours = 0;
        for (int z = 0; z < recast.chf->height; ++z)
            for (int x = 0; x < recast.chf->width; ++x) {
                Vec2 p = {recast.bmin[0] + CELL * (x + 0.5f), recast.bmin[2] + CELL * (z + 0.5f)};
                // Counts every centre our ground holds, reached by Recast or not, so this compares
                // areas and the loops below compare positions.
                ours += FindTrapezoid(path, {p, 0, nullptr}) != nullptr;
            }
        PathDestroy(path);
        double ratio = double(ours) / recast.reachedCount;
        EXPECT_NEAR(ratio, 1.0, 0.05) << seed << ": ours " << ours << ", Recast's "
                                      << recast.reachedCount;

        // Every vertex of our boundary lies near Recast's edge: the chords'
        // 136 units and a tile of 96.
        std::vector<PathLoopVertex> loops;
        PathFloodLoops(word, world.Terrain(), world.x0, world.y1, world.starts.data(),
                       uint32_t(world.starts.size()), nullptr, 0, &loops);
        ASSERT_FALSE(loops.empty());
        double worst = 0;
        for (const PathLoopVertex& v : loops) {
            if (v.flags & FLOOD_TERMINATOR)
                continue;
            // Stays this large if Recast found no edge, which fails the limit below.
            double best = 1e30;
            for (Vec2 b : recast.boundary)
                best = std::min(best, std::hypot(double(v.x) - b.x, double(v.y) - b.y));
            worst = std::max(worst, best);
        }
        EXPECT_LE(worst, 232.0) << seed;
    }
}

}  // namespace
