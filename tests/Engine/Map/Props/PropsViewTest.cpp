// The props' view lists from the map's visibility bits (cells addressed
// through the visibility window that follows the camera), the always-drawn
// props, the fade table, and the cylinder ray test against the exact
// crossing of a ray with a finite cylinder in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "Engine/Map/Props/Props.h"
#include "content/ContentProps.h"

namespace {

const char16_t     PV_NAMES[]    = u"rock.mdl\0";
constexpr uint32_t PV_NAME_CHARS = sizeof(PV_NAMES) / sizeof(char16_t);
// Eight cells of 1536 units each way.
const Rect PV_RECT{-6144, -6144, 6144, 6144};

ContentPropBloated PvProp(float x, float y, float radius, uint8_t flags = 0) {
    ContentPropBloated p;
    p.position = {x, y, 0};
    p.radius   = radius;
    p.flags    = flags;
    return p;
}

CProps* PvImport(const std::vector<ContentPropBloated>& props) {
    ContentPropsBloated b;
    b.props = props;
    ContentBytes c;
    ContentPropsWriteBloated(b, &c);
    return PropsImport(PV_RECT, uint32_t(c.size()), c.data(), PV_NAMES, PV_NAME_CHARS, false);
}

// One set of the window at the props' level: 50 x 50 cells of 1536 units,
// two words a row.
struct PvBits {
    uint32_t words[50 * 2] = {};
    // With the camera in map chunk (2, 2) the window's north-west chunk is
    // (-10, -10), two cells a chunk: grid cell (c, r) is bit (c + 20, r + 20).
    void Cell(int column, int row) {
        const int c = column + 20, r = row + 20;
        words[r * 2 + c / 32] |= 1u << (c % 32);
    }
    void All() {
        for (int r = 0; r < 50; ++r)
            for (int c = 0; c < 50; ++c)
                words[r * 2 + c / 32] |= 1u << (c % 32);
    }
};

std::vector<uint32_t> PvListed(const TArray<IProps::Prop*>& list) {
    std::vector<uint32_t> out;
    for (const IProps::Prop* p : list)
        out.push_back(p->propIndex);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

TEST(PropsViewTest, ListsHoldThePropsOfSeenCellsOnceAndTheAlwaysDrawnEveryFrame) {
    // 0 in grid cell (4, 3); 1 in (2, 2); 2 filed over cells 2..5 both ways;
    // 3 always drawn, far from the camera.
    CProps* props = PvImport({PvProp(100, 200, 10), PvProp(-3000, 3000, 10), PvProp(0, 0, 2000),
                              PvProp(5000, -5000, 10, PROP_FLAG_ALWAYS)});
    ASSERT_TRUE(props);
    const Vec3 camera = {0, 0, -300}, target = {0, 400, 0};
    struct Case {
        const char*           name;
        std::vector<int>      view, reflection;  // cells as column * 10 + row; -1 all
        bool                  nullSets;
        std::vector<uint32_t> viewList, reflectionList;
    } cases[] = {
        {"nothing seen", {}, {}, false, {3}, {3}},
        {"no sets", {}, {}, true, {3}, {3}},
        {"one cell each", {43}, {22}, false, {0, 2, 3}, {1, 2, 3}},
        {"a cell of nobody", {70}, {}, false, {3}, {3}},
        {"everything", {-1}, {-1}, false, {0, 1, 2, 3}, {0, 1, 2, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PvBits view, reflection;
        for (int cell : c.view)
            cell < 0 ? view.All() : view.Cell(cell / 10, cell % 10);
        for (int cell : c.reflection)
            cell < 0 ? reflection.All() : reflection.Cell(cell / 10, cell % 10);
        // Twice: the stamps of one frame must not keep a prop from the next.
        for (int frame = 0; frame < 2; ++frame) {
            PropsSetView(props, camera, target, 21504, c.nullSets ? nullptr : view.words,
                         c.nullSets ? nullptr : reflection.words);
            EXPECT_EQ(PvListed(props->viewList), c.viewList);
            EXPECT_EQ(PvListed(props->reflectList), c.reflectionList);
        }
    }
    PropsDestroy(props);
}

TEST(PropsViewTest, ViewDistanceBoundsTheCellsAroundTheCamera) {
    CProps* props = PvImport({PvProp(100, 200, 10), PvProp(-3000, 3000, 10), PvProp(4000, -4000, 10)});
    ASSERT_TRUE(props);
    PvBits all;
    all.All();
    // 1000 units is one cell: the window runs from the camera's cell (4, 4)
    // back one cell, so (4, 3) is in and (2, 2) and (6, 6) are out.
    PropsSetView(props, {0, 0, 0}, {0, 1, 0}, 1000, all.words, all.words);
    EXPECT_EQ(PvListed(props->viewList), std::vector<uint32_t>({0}));
    // A camera beyond the map is taken at its edge.
    PropsSetView(props, {-90000, 90000, 0}, {0, 0, 0}, 21504, nullptr, nullptr);
    EXPECT_TRUE(props->viewList.Count() == 0);
    PropsSetView(props, {0, 0, 0}, {0, 1, 0}, 21504, all.words, nullptr);
    EXPECT_EQ(PvListed(props->viewList), std::vector<uint32_t>({0, 1, 2}));
    EXPECT_TRUE(props->reflectList.Count() == 0);
    PropsDestroy(props);
}

// On a grid the size of the set's map (6 x 4 cells), with props of every
// size (many filed in several cells) and random views and sets, the lists
// are exactly those of a walk over the grid's own cell lists in row order,
// each prop kept the first time it is met; props filed again between frames
// (as a model's radius files them) are listed from their new cells.
TEST(PropsViewTest, ListsEqualAWalkOverTheGridsOwnCellListsAcrossRefiling) {
    const Rect                     rect{0, 0, 9216, 6144};
    std::mt19937                   rng(0x89);
    std::uniform_real_distribution<float> ux(rect.x0, rect.x1), uy(rect.y0, rect.y1), unit(0, 1);
    ContentPropsBloated            b;
    for (int i = 0; i < 600; ++i) {
        const float r = unit(rng) < 0.8f ? 5 + 60 * unit(rng) : 100 + 2500 * unit(rng);
        b.props.push_back(PvProp(ux(rng), uy(rng), r, uint8_t(i % 97 == 0 ? PROP_FLAG_ALWAYS : 0u)));
    }
    ContentBytes c;
    ContentPropsWriteBloated(b, &c);
    CProps* props = PropsImport(rect, uint32_t(c.size()), c.data(), PV_NAMES, PV_NAME_CHARS, false);
    ASSERT_TRUE(props);
    CPartition& part = props->partition;
    ASSERT_EQ(part.m_dims[0] * part.m_dims[1], 24u);

    uint32_t multiCell = 0, compared = 0;
    for (int frame = 0; frame < 300; ++frame) {
        SCOPED_TRACE(frame);
        if (frame % 10 == 9)
            for (int k = 0; k < 40; ++k) {
                IProps::Prop* p = props->propArray[rng() % props->propArray.Count()];
                if (!(p->flags & PROP_FLAG_ALWAYS))
                    PartitionUpdateCircle(&part, p, p->position.x, p->position.y,
                                          unit(rng) < 0.5f ? 10 : 3000 * unit(rng));
            }
        // The window's north-west chunk is 12 chunks (two cells each) before the camera's.
        const Vec3 camera{ux(rng), uy(rng), -200};
        const int  colBase = ((int(std::floor(camera.x / 96)) >> 5) - 12) * 2;
        const int  rowBase = ((int(std::floor((rect.y1 - camera.y) / 96)) >> 5) - 12) * 2;
        uint32_t   sets[2][100];
        const float density = unit(rng);
        for (auto& set : sets)
            for (uint32_t& word : set) {
                word = 0;
                for (int bit = 0; bit < 32; ++bit)
                    word |= uint32_t(unit(rng) < density) << bit;
            }
        const bool noReflection = frame % 7 == 0;
        PropsSetView(props, camera, {camera.x, camera.y + 400, 0}, 21504, sets[0], noReflection ? nullptr : sets[1]);

        std::vector<const IProps::Prop*> expect[2];
        std::vector<bool>                met[2] = {std::vector<bool>(600), std::vector<bool>(600)};
        for (uint32_t row = 0; row < part.m_dims[1]; ++row)
            for (uint32_t col = 0; col < part.m_dims[0]; ++col) {
                const int bc = int(col) - colBase, br = int(row) - rowBase;
                const TList<IPartition::Tag>& tags = part.m_cells[row * part.m_dims[0] + col].tags;
                for (int s = 0; s < 2; ++s) {
                    if (s == 1 && noReflection)
                        continue;
                    if (!(sets[s][br * 2 + bc / 32] >> (bc % 32) & 1))
                        continue;
                    for (const IPartition::Tag* tag = tags.Head(); tag; tag = tags.Next(tag)) {
                        const auto* p = static_cast<const IProps::Prop*>(tag->object);
                        if (!met[s][p->propIndex])
                            met[s][p->propIndex] = true, expect[s].push_back(p);
                    }
                }
            }
        for (const IProps::Prop* p : props->alwaysList)
            expect[0].push_back(p), expect[1].push_back(p);
        const std::vector<const IProps::Prop*> got[2] = {
            {props->viewList.Ptr(), props->viewList.Term()}, {props->reflectList.Ptr(), props->reflectList.Term()}};
        ASSERT_EQ(got[0], expect[0]);
        ASSERT_EQ(got[1], expect[1]);
        compared += uint32_t(expect[0].size() + expect[1].size());
    }
    for (const IProps::Prop* p : props->propArray) {
        const IPartition::Record* r = PartitionRecordOf(&part, const_cast<IProps::Prop*>(p));
        multiCell += r->tags.Head() && r->tags.Next(r->tags.Head());
    }
    // The case the walk must deduplicate is there, and lists were compared.
    EXPECT_GT(multiCell, 50u);
    EXPECT_GT(compared, 20000u);
    PropsDestroy(props);
}

// Seconds of 0.1 with the prop blocking from the start: the delay counts down
// 15 steps, then the opacity falls 0.2 a step to its floor; once free the
// delay grows back to 0.5 in 5 steps, and the opacity returns 0.4 a step,
// the delay then back at 1.5.
TEST(PropsFadeTest, TableAtTenthsOfASecond) {
    float o = 1, w = PROPS_FADE_DELAY;
    for (int step = 1; step <= 15; ++step) {
        PropsFadeStep(true, 0.1f, &o, &w);
        EXPECT_EQ(o, 1.0f) << step;
        EXPECT_NEAR(w, 1.5 - 0.1 * step, 1e-5) << step;
    }
    EXPECT_EQ(w, 0.0f);
    const double down[] = {0.8, 0.6, 0.4, 0.2, 0.2, 0.2};
    for (double expected : down) {
        PropsFadeStep(true, 0.1f, &o, &w);
        EXPECT_NEAR(o, expected, 1e-6);
    }
    EXPECT_EQ(o, 0.2f);
    for (int step = 1; step <= 5; ++step) {
        PropsFadeStep(false, 0.1f, &o, &w);
        EXPECT_EQ(o, 0.2f) << step;
        EXPECT_NEAR(w, 0.1 * step, 1e-6) << step;
    }
    PropsFadeStep(false, 0.1f, &o, &w);
    EXPECT_NEAR(o, 0.6, 1e-6);
    PropsFadeStep(false, 0.1f, &o, &w);
    EXPECT_EQ(o, 1.0f);
    EXPECT_EQ(w, 1.5f);
    // Blocking again while fading in waits out only what the delay has grown
    // to: 0.5 s (the single-precision steps may leave a sliver for a sixth).
    o = 0.6f, w = 0.5f;
    int waited = 0;
    while (o == 0.6f && waited < 10) {
        PropsFadeStep(true, 0.1f, &o, &w);
        ++waited;
    }
    EXPECT_GE(waited, 6);
    EXPECT_LE(waited, 7);
    EXPECT_NEAR(o, 0.4, 1e-6);
}

namespace {

struct PcCylinder {
    double x, y, radius, zTop, zBottom;  // zTop < zBottom: z grows downward
};

// The first crossing of the ray o + t d (t in [0, far]) with the closed
// cylinder, and whether it is on the side; false for none.
bool PcExact(const PcCylinder& c, const double o[3], const double d[3], double far, double* t, bool* side) {
    double best = INFINITY;
    bool   bestSide = false;
    const double px = o[0] - c.x, py = o[1] - c.y;
    const double a = d[0] * d[0] + d[1] * d[1], b = 2 * (px * d[0] + py * d[1]),
                 k = px * px + py * py - c.radius * c.radius;
    if (a > 0 && b * b - 4 * a * k >= 0) {
        const double t0 = (-b - std::sqrt(b * b - 4 * a * k)) / (2 * a);
        const double z  = o[2] + t0 * d[2];
        if (t0 >= 0 && z >= c.zTop && z <= c.zBottom)
            best = t0, bestSide = true;
    }
    for (double z : {c.zTop, c.zBottom}) {
        if (d[2] == 0)
            continue;
        const double tc = (z - o[2]) / d[2];
        const double hx = px + tc * d[0], hy = py + tc * d[1];
        if (tc >= 0 && hx * hx + hy * hy <= c.radius * c.radius && tc < best)
            best = tc, bestSide = false;
    }
    if (!(best <= far))
        return false;
    *t    = best;
    *side = bestSide;
    return true;
}

}  // namespace

TEST(PropsRayTest, CylinderMatchesTheExactCrossing) {
    ContentPropBloated p = PvProp(250, -120, 0);
    p.position[2]        = 40;
    p.scale              = 1.5f;
    CProps* props        = PvImport({p});
    ASSERT_TRUE(props);
    PropModelData* data = props->propArray[0]->modelData;
    data->radius = 20, data->top = 120, data->bottom = 0;
    const PcCylinder c = {250, -120, 30, 40 - 180, 40};
    std::mt19937     rng(89);
    std::uniform_real_distribution<double> unit(0, 1);
    uint32_t hits = 0, sideHits = 0, compared = 0;
    for (int i = 0; i < 10000; ++i) {
        // From outside the circle toward a point near the cylinder, long
        // enough to leave it again or stopping short of it.
        const double angle = unit(rng) * 6.283185307179586, reach = 40 + unit(rng) * 300;
        const double o[3]  = {c.x + reach * std::cos(angle), c.y + reach * std::sin(angle),
                              c.zTop - 100 + unit(rng) * 380};
        const double aim[3] = {c.x + (unit(rng) - 0.5) * 80, c.y + (unit(rng) - 0.5) * 80,
                               c.zTop - 60 + unit(rng) * 300};
        double d[3] = {aim[0] - o[0], aim[1] - o[1], aim[2] - o[2]};
        const double len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        for (double& v : d)
            v /= len;
        const bool   longRay = i % 4 != 0;
        const double far     = longRay ? 2000 : reach * 0.3;
        // Rays that graze the circle or a rim are left out: float and double
        // may fairly part there.
        const double px = o[0] - c.x, py = o[1] - c.y, cross = std::fabs(px * d[1] - py * d[0]);
        const double h  = std::hypot(d[0], d[1]);
        if (h < 1e-3 || std::fabs(cross / h - c.radius) < 0.01)
            continue;
        double t;
        bool   side;
        const bool exact = PcExact(c, o, d, far, &t, &side);
        if (exact && side) {
            const double z = o[2] + t * d[2];
            if (std::fabs(z - c.zTop) < 0.05 || std::fabs(z - c.zBottom) < 0.05)
                continue;
        }
        // A segment that ends inside the cylinder's column is not asked here:
        // the test reads its crossings beyond the end.
        const double a = h * h, b = 2 * (px * d[0] + py * d[1]), k = px * px + py * py - c.radius * c.radius;
        if (b * b - 4 * a * k >= 0) {
            const double t0 = (-b - std::sqrt(b * b - 4 * a * k)) / (2 * a);
            const double t1 = (-b + std::sqrt(b * b - 4 * a * k)) / (2 * a);
            if (t0 <= far + 1 && t1 >= far - 1)
                continue;
        }
        float dist = float(far);
        const bool hit = PropsIntersectCylinder(props, 0, {float(o[0]), float(o[1]), float(o[2])},
                                                {float(d[0]), float(d[1]), float(d[2])}, &dist);
        ASSERT_EQ(hit, exact) << i;
        ++compared;
        if (!exact)
            continue;
        ++hits;
        if (side) {
            ++sideHits;
            EXPECT_NEAR(dist, t * h, 1e-3 * t * h + 1e-3) << i;
        }
    }
    EXPECT_GT(compared, 7000u);
    EXPECT_GT(sideHits, 1000u);
    EXPECT_GT(hits, sideHits);  // the caps were met too
    // Below 0.1 nothing hits, even a ray that starts at the wall.
    for (float tiny : {0.05f, 0.0999f}) {
        float dist = tiny;
        EXPECT_FALSE(PropsIntersectCylinder(props, 0, {250 - 30.01f, -120, 0}, {1, 0, 0}, &dist));
    }
    float dist = 0.1f;
    EXPECT_TRUE(PropsIntersectCylinder(props, 0, {250 - 30.05f, -120, 0}, {1, 0, 0}, &dist));
    PropsDestroy(props);
}

namespace {

void PcNoColor(HGrTexture, uint32_t, uint32_t) {}

}  // namespace

// Tints are shared by equal values (entry 0 is none, so even five zeros get
// an entry of their own); callbacks by their user value; a reset goes back to
// none. Props without models only keep the indices.
TEST(PropsCommandTest, TintsAndCallbacksAreSharedAndReset) {
    CProps* props = PvImport({PvProp(0, 0, 10), PvProp(100, 0, 10), PvProp(200, 0, 10)});
    ASSERT_TRUE(props);
    const float red[5] = {1, 0, 0, 0.5f, 1}, zeros[5] = {}, blue[5] = {0, 0, 1, 0.5f, 1};
    PropsSetTint(props, 0, red);
    PropsSetTint(props, 1, red);
    PropsSetTint(props, 2, zeros);
    IProps::Prop* const* p = props->propArray.Ptr();
    EXPECT_NE(p[0]->tintIndex, 0u);
    EXPECT_EQ(p[0]->tintIndex, p[1]->tintIndex);
    EXPECT_NE(p[2]->tintIndex, 0u);
    EXPECT_NE(p[2]->tintIndex, p[0]->tintIndex);
    PropsSetTint(props, 1, blue);
    EXPECT_NE(p[1]->tintIndex, p[0]->tintIndex);
    EXPECT_EQ(props->tints.Count(), 4u);  // none, red, zeros, blue
    PropsSetTint(props, 2, red);
    EXPECT_EQ(p[2]->tintIndex, p[0]->tintIndex);
    EXPECT_EQ(props->tints.Count(), 4u);

    PropsSetColorCallback(props, 0, 77, PcNoColor);
    PropsSetColorCallback(props, 1, 77, PcNoColor);
    PropsSetColorCallback(props, 2, 0, PcNoColor);
    EXPECT_NE(p[0]->callbackIndex, 0u);
    EXPECT_EQ(p[0]->callbackIndex, p[1]->callbackIndex);
    EXPECT_EQ(p[2]->callbackIndex, 0u);

    PropsReset(props, 0, 1);
    EXPECT_EQ(p[0]->tintIndex, 0u);
    EXPECT_NE(p[0]->callbackIndex, 0u);
    PropsReset(props, 0, 2);
    EXPECT_EQ(p[0]->callbackIndex, 0u);
    EXPECT_NE(p[1]->callbackIndex, 0u);
    EXPECT_NE(p[1]->tintIndex, 0u);
    EXPECT_EQ(PropsFindById(props, 4), -1);
    PropsDestroy(props);
}
