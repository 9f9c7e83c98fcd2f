#include "Engine/Map/Sight/Sight.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>
#include <xmmintrin.h>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsChunk.h"

namespace {

float F32At(const uint8_t* p) {
    const uint32_t bits = LoadLe32(p);
    float          v;
    std::memcpy(&v, &bits, 4);
    return v;
}

Vec3 ToModel(const float m[12], const Vec3& v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z + m[3], m[4] * v.x + m[5] * v.y + m[6] * v.z + m[7],
            m[8] * v.x + m[9] * v.y + m[10] * v.z + m[11]};
}

// ---- Loading -------------------------------------------------------------------------------

// Solids of more planes than this get no box: damaged data must not make
// the load cubic in a huge plane count.
constexpr uint32_t BOX_MAX_PLANES = 64;

// The model-space box around every solid of the model at offset `at`: the
// corners where three planes meet inside the rest (the build's tolerances).
// Unbounded (every query tests the solids) when a solid has none, or when
// the load's budget of plane triples is spent (damaged data).
SightBox ModelBox(const TArray<uint8_t>& models, uint32_t at, uint64_t* budget) {
    const SightBox  none{{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF, -HUGE_VALF}, {HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF}};
    SightBox        box{{HUGE_VALF, HUGE_VALF, HUGE_VALF, -HUGE_VALF}, {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF, HUGE_VALF}};
    const uint8_t*  model  = models.Ptr() + at;
    const uint32_t  solids = LoadLe32(model);
    for (uint32_t s = 0; s < solids; ++s) {
        const uint8_t* solid = models.Ptr() + LoadLe32(model + 4 + 4 * s);
        const uint32_t n     = LoadLe32(solid + 4);
        const uint64_t triples = uint64_t(n) * n * n / 6;
        if (n > BOX_MAX_PLANES || triples > *budget)
            return none;
        *budget -= triples;
        double pl[BOX_MAX_PLANES][4];
        for (uint32_t i = 0; i < n; ++i)
            for (int c = 0; c < 4; ++c)
                pl[i][c] = F32At(solid + 8 + 16 * i + 4 * c);
        bool corner = false;
        for (uint32_t i = 0; i < n; ++i)
            for (uint32_t j = i + 1; j < n; ++j)
                for (uint32_t k = j + 1; k < n; ++k) {
                    const double* a = pl[i];
                    const double* b = pl[j];
                    const double* c = pl[k];
                    const double  det = a[0] * (b[1] * c[2] - b[2] * c[1]) - a[1] * (b[0] * c[2] - b[2] * c[0]) +
                                       a[2] * (b[0] * c[1] - b[1] * c[0]);
                    if (std::fabs(det) < 0.01)
                        continue;
                    // Cramer's rule for n . v = -d of the three planes.
                    const double da = -a[3], db = -b[3], dc = -c[3];
                    const double v[3] = {
                        (da * (b[1] * c[2] - b[2] * c[1]) - a[1] * (db * c[2] - b[2] * dc) +
                         a[2] * (db * c[1] - b[1] * dc)) / det,
                        (a[0] * (db * c[2] - b[2] * dc) - da * (b[0] * c[2] - b[2] * c[0]) +
                         a[2] * (b[0] * dc - db * c[0])) / det,
                        (a[0] * (b[1] * dc - db * c[1]) - a[1] * (b[0] * dc - db * c[0]) +
                         da * (b[0] * c[1] - b[1] * c[0])) / det,
                    };
                    bool inside = true;
                    for (uint32_t m = 0; m < n && inside; ++m)
                        inside = pl[m][0] * v[0] + pl[m][1] * v[1] + pl[m][2] * v[2] + pl[m][3] <= 0.01;
                    if (!inside)
                        continue;
                    corner = true;
                    for (int e = 0; e < 3; ++e) {
                        box.lo[e] = std::min(box.lo[e], float(v[e]));
                        box.hi[e] = std::max(box.hi[e], float(v[e]));
                    }
                }
        if (!corner)
            return none;
    }
    // A margin well past the corners' rounding.
    for (int e = 0; e < 3; ++e) {
        const float m = 0.01f + 1e-4f * std::max(std::fabs(box.lo[e]), std::fabs(box.hi[e]));
        box.lo[e] -= m;
        box.hi[e] += m;
    }
    return box;
}

// The world box around a model box placed by the world-to-model rows: the
// inverse's images of the box's corners. Unbounded for a singular transform.
SightBox WorldBox(const float m[12], const SightBox& b) {
    const SightBox none{{-HUGE_VALF, -HUGE_VALF, -HUGE_VALF, -HUGE_VALF}, {HUGE_VALF, HUGE_VALF, HUGE_VALF, HUGE_VALF}};
    if (!std::isfinite(b.lo[0]) || !std::isfinite(b.hi[0]))
        return none;
    const double a[3][3] = {{m[0], m[1], m[2]}, {m[4], m[5], m[6]}, {m[8], m[9], m[10]}};
    const double det = a[0][0] * (a[1][1] * a[2][2] - a[1][2] * a[2][1]) -
                       a[0][1] * (a[1][0] * a[2][2] - a[1][2] * a[2][0]) +
                       a[0][2] * (a[1][0] * a[2][1] - a[1][1] * a[2][0]);
    if (!(std::fabs(det) > 1e-12))
        return none;
    double inv[3][3];
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
            const int r1 = (c + 1) % 3, r2 = (c + 2) % 3, c1 = (r + 1) % 3, c2 = (r + 2) % 3;
            inv[r][c] = (a[r1][c1] * a[r2][c2] - a[r1][c2] * a[r2][c1]) / det;
        }
    const double t[3] = {m[3], m[7], m[11]};
    SightBox     w{{HUGE_VALF, HUGE_VALF, HUGE_VALF, -HUGE_VALF}, {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF, HUGE_VALF}};
    for (int k = 0; k < 8; ++k) {
        const double p[3] = {(k & 1 ? b.hi[0] : b.lo[0]) - t[0], (k & 2 ? b.hi[1] : b.lo[1]) - t[1],
                             (k & 4 ? b.hi[2] : b.lo[2]) - t[2]};
        for (int e = 0; e < 3; ++e) {
            const float v = float(inv[e][0] * p[0] + inv[e][1] * p[1] + inv[e][2] * p[2]);
            w.lo[e]       = std::min(w.lo[e], v);
            w.hi[e]       = std::max(w.hi[e], v);
        }
    }
    for (int e = 0; e < 3; ++e) {
        const float margin = 0.01f + 1e-4f * std::max(std::fabs(w.lo[e]), std::fabs(w.hi[e]));
        w.lo[e] -= margin;
        w.hi[e] += margin;
    }
    if (!std::isfinite(w.lo[0] + w.lo[1] + w.lo[2] + w.hi[0] + w.hi[1] + w.hi[2]))
        return none;
    return w;
}

void ComputeBoxes(CSightData* d) {
    std::unordered_map<uint32_t, SightBox> byModel;
    uint64_t                               budget = 1u << 24;
    d->boxes.SetCount(d->placements.Count());
    for (uint32_t i = 0; i < d->placements.Count(); ++i) {
        const uint32_t at = d->placements[i].model;
        auto           it = byModel.find(at);
        if (it == byModel.end())
            it = byModel.emplace(at, ModelBox(d->models, at, &budget)).first;
        d->boxes[i] = WorldBox(d->placements[i].transform, it->second);
    }
}

// The query segment's ray, set up once so that each box test multiplies
// instead of dividing. An axis the segment does not move on gets an
// infinite inverse: the box's slab then spans all or nothing, and a start
// on one of its faces (0 x infinity, NaN) may go either way, as the box's
// margin past every corner holds no solid. Lanes x, y, z and a fourth that
// meets every box's unbounded fourth slab.
struct SightRay {
    __m128 o, inv;
    __m128 lane[3][2];  // per axis: its origin and inverse in every lane
};

SightRay MakeRay(const Vec3& P, const Vec3& Q) {
    const __m128 p    = _mm_setr_ps(P.x, P.y, P.z, 0);
    const __m128 q    = _mm_setr_ps(Q.x, Q.y, Q.z, 1);
    const __m128 same = _mm_cmpeq_ps(q, p);
    const __m128 inv  = _mm_div_ps(_mm_set1_ps(1.0f), _mm_sub_ps(q, p));
    SightRay     r{p, _mm_or_ps(_mm_and_ps(same, _mm_set1_ps(HUGE_VALF)), _mm_andnot_ps(same, inv)), {}};
    r.lane[0][0] = _mm_shuffle_ps(r.o, r.o, 0x00);
    r.lane[1][0] = _mm_shuffle_ps(r.o, r.o, 0x55);
    r.lane[2][0] = _mm_shuffle_ps(r.o, r.o, 0xAA);
    r.lane[0][1] = _mm_shuffle_ps(r.inv, r.inv, 0x00);
    r.lane[1][1] = _mm_shuffle_ps(r.inv, r.inv, 0x55);
    r.lane[2][1] = _mm_shuffle_ps(r.inv, r.inv, 0xAA);
    return r;
}

// Whether the segment meets the box between the fractions tMin and tMax
// (slabs).
[[gnu::always_inline]] inline bool RayMeetsBox(const SightRay& r, const SightBox& b, float tMin, float tMax) {
    const __m128 lo = _mm_loadu_ps(b.lo);
    const __m128 hi = _mm_loadu_ps(b.hi);
    const __m128 a  = _mm_mul_ps(_mm_sub_ps(lo, r.o), r.inv);
    const __m128 c  = _mm_mul_ps(_mm_sub_ps(hi, r.o), r.inv);
    // A NaN lane bounds nothing.
    __m128 enter = _mm_max_ps(_mm_min_ps(c, a), _mm_set1_ps(-HUGE_VALF));
    __m128 leave = _mm_min_ps(_mm_max_ps(c, a), _mm_set1_ps(HUGE_VALF));
    enter        = _mm_max_ps(enter, _mm_movehl_ps(enter, enter));
    leave        = _mm_min_ps(leave, _mm_movehl_ps(leave, leave));
    enter        = _mm_max_ss(enter, _mm_shuffle_ps(enter, enter, 1));
    leave        = _mm_min_ss(leave, _mm_shuffle_ps(leave, leave, 1));
    return std::max(tMin, _mm_cvtss_f32(enter)) <= std::min(tMax, _mm_cvtss_f32(leave));
}

// The lanes of the packet's boxes that the segment meets between 0 and
// tMax: the slab test above, four boxes at once.
[[gnu::always_inline]] inline uint32_t RayMeetsPacket(const SightRay& r, const SightPacket& p, float tMax) {
    __m128 enter = _mm_setzero_ps();
    __m128 leave = _mm_set1_ps(tMax);
    for (int e = 0; e < 3; ++e) {
        const __m128 o   = r.lane[e][0];
        const __m128 inv = r.lane[e][1];
        const __m128 a   = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(p.lo[e]), o), inv);
        const __m128 c   = _mm_mul_ps(_mm_sub_ps(_mm_loadu_ps(p.hi[e]), o), inv);
        enter            = _mm_max_ps(enter, _mm_max_ps(_mm_min_ps(c, a), _mm_set1_ps(-HUGE_VALF)));
        leave            = _mm_min_ps(leave, _mm_min_ps(_mm_max_ps(c, a), _mm_set1_ps(HUGE_VALF)));
    }
    return uint32_t(_mm_movemask_ps(_mm_cmple_ps(enter, leave)));
}

bool Fail(const char what[]) {
    LogMsg(LOG_ERROR, "Sight: %s", what);
    return false;
}

bool ReadBlock(const uint8_t** at, const uint8_t* end, uint32_t tag, TArray<uint8_t>* block) {
    uint32_t size = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, at, end, tag, &size))
        return Fail("tree or model record missing or short");
    block->SetCount(0);
    block->Add(*at, size);
    *at += size;
    return true;
}

bool ReadPlacements(const uint8_t** at, const uint8_t* end, TArray<StPlacement>* placements) {
    uint32_t size = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, at, end, SIGHT_TAG_PLACEMENTS, &size))
        return Fail("placement record missing or short");
    if (size % sizeof(StPlacement))
        return Fail("placement record size is not a multiple of 56");
    const uint32_t count = size / uint32_t(sizeof(StPlacement));
    placements->SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* p  = *at + size_t(i) * sizeof(StPlacement);
        StPlacement&   pl = (*placements)[i];
        pl.model          = LoadLe32(p);
        for (uint32_t k = 0; k < 12; ++k)
            pl.transform[k] = F32At(p + 4 + 4 * k);
        pl.key = LoadLe32(p + 52);
    }
    *at += size;
    return true;
}

// Every node reached from the root lies inside the block, lists placements
// that exist, and points only forward to its children, so no walk can leave
// the block or loop; nodes are visited in offset order, each once.
bool CheckTree(const TArray<uint8_t>& tree, uint32_t placementCount) {
    if (tree.Count() == 0)
        return true;
    const uint64_t       size = tree.Count();
    std::vector<uint8_t> depth(tree.Count(), 0);  // 0 unreached, else depth + 1
    depth[0] = 1;
    for (uint32_t at = 0; at < tree.Count(); ++at) {
        if (!depth[at])
            continue;
        if (uint64_t(at) + SIGHT_NODE_BYTES > size)
            return Fail("tree node past the tree block");
        const uint8_t* node  = tree.Ptr() + at;
        const uint32_t count = LoadLe32(node + 12);
        if (uint64_t(at) + SIGHT_NODE_BYTES + 4 * uint64_t(count) > size)
            return Fail("tree node's placements past the tree block");
        for (uint32_t i = 0; i < count; ++i) {
            if (LoadLe32(node + SIGHT_NODE_BYTES + 4 * i) >= placementCount)
                return Fail("tree node names a placement that does not exist");
        }
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t child = LoadLe32(node + 4 * c);
            if (!child)
                continue;
            if (child <= at || child >= size)
                return Fail("tree node's child offset out of order or past the tree block");
            if (depth[at] >= SIGHT_MAX_DEPTH)
                return Fail("tree deeper than 64");
            depth[child] = std::max<uint8_t>(depth[child], uint8_t(depth[at] + 1));
        }
    }
    return true;
}

bool CheckModels(const TArray<StPlacement>& placements, const TArray<uint8_t>& models) {
    const uint64_t       size = models.Count();
    std::vector<uint8_t> checked(models.Count(), 0);
    for (const StPlacement& pl : placements) {
        if (uint64_t(pl.model) + 4 > size)
            return Fail("placement's model past the model block");
        if (checked[pl.model])
            continue;
        const uint8_t* model  = models.Ptr() + pl.model;
        const uint32_t solids = LoadLe32(model);
        if (uint64_t(pl.model) + 4 + 4 * uint64_t(solids) > size)
            return Fail("model's solid table past the model block");
        for (uint32_t s = 0; s < solids; ++s) {
            const uint32_t solid = LoadLe32(model + 4 + 4 * s);
            if (uint64_t(solid) + 8 > size)
                return Fail("solid past the model block");
            const uint32_t planes = LoadLe32(models.Ptr() + solid + 4);
            if (uint64_t(solid) + 8 + 16 * uint64_t(planes) > size)
                return Fail("solid's planes past the model block");
        }
        checked[pl.model] = 1;
    }
    return true;
}

void BoxAdd(SightBox* to, const SightBox& b) {
    for (int e = 0; e < 3; ++e) {
        to->lo[e] = std::min(to->lo[e], b.lo[e]);
        to->hi[e] = std::max(to->hi[e], b.hi[e]);
    }
}

// A walk from the root takes a piece wholly on one side of a split into
// that child alone; a cell kept this far from each split on the way, with
// nothing listed there, leaves the nodes above untested and unsplit. The
// margin covers the walk's rounding of the segment's ends.
void BuildGrid(CSightData* d) {
    const Rect& r = d->rectA;
    d->grid.SetCount(0);
    if (!(std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1)) ||
        !(r.x1 > r.x0 && r.y1 > r.y0))
        return;
    const float w = (r.x1 - r.x0) / SIGHT_GRID, h = (r.y1 - r.y0) / SIGHT_GRID;
    d->gridX = r.x0, d->gridY = r.y0;
    d->gridScaleX = 1 / w, d->gridScaleY = 1 / h;
    d->grid.SetCount(SIGHT_GRID * SIGHT_GRID);
    for (uint32_t gy = 0; gy < SIGHT_GRID; ++gy)
        for (uint32_t gx = 0; gx < SIGHT_GRID; ++gx) {
            const float lo[2] = {r.x0 + w * float(gx), r.y0 + h * float(gy)};
            const float hi[2] = {lo[0] + w, lo[1] + h};
            uint32_t    at    = 0;
            for (;;) {
                const SightNode& n      = d->nodes[at];
                const uint32_t   axis   = n.depth & 1;
                const float      margin = 1e-3f + 1e-4f * std::fabs(n.split);
                if (n.count)
                    break;
                if (n.child[0] && hi[axis] < n.split - margin)
                    at = n.child[0];
                else if (n.child[1] && lo[axis] > n.split + margin)
                    at = n.child[1];
                else
                    break;
            }
            d->grid[gy * SIGHT_GRID + gx] = at;
        }
}

// The node a thin segment's walk starts at: the root, or the deepest node
// above the grid cells of both ends.
uint32_t WalkStart(const CSightData* d, const Vec3& from, const Vec3& to) {
    if (!d->grid.Count())
        return 0;
    uint32_t cell[2];
    const Vec3* ends[2] = {&from, &to};
    for (int k = 0; k < 2; ++k) {
        const float gx = (ends[k]->x - d->gridX) * d->gridScaleX, gy = (ends[k]->y - d->gridY) * d->gridScaleY;
        if (!(gx >= 0 && gx < SIGHT_GRID && gy >= 0 && gy < SIGHT_GRID))
            return 0;
        cell[k] = d->grid.Ptr()[uint32_t(gy) * SIGHT_GRID + uint32_t(gx)];
    }
    const SightNode* nodes = d->nodes.Ptr();
    uint32_t         a = cell[0], b = cell[1];
    while (a != b) {
        if (nodes[a].depth >= nodes[b].depth)
            a = nodes[a].parent;
        else
            b = nodes[b].parent;
    }
    return a;
}

// The checked tree's reached nodes as the walks read them (after the
// placements' boxes).
void BuildNodes(CSightData* d) {
    const TArray<uint8_t>& tree = d->tree;
    d->nodes.SetCount(0);
    if (!tree.Count())
        return;
    std::vector<uint32_t> index(tree.Count(), ~0u);  // reached: set below
    std::vector<uint32_t> offsets;
    bool                  shared = false;  // a node with two parents: damaged data
    index[0]                     = 0;
    for (uint32_t at = 0; at < tree.Count(); ++at) {
        if (index[at] == ~0u)
            continue;
        index[at] = uint32_t(offsets.size());
        offsets.push_back(at);
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t child = LoadLe32(tree.Ptr() + at + 4 * c);
            if (!child)
                continue;
            shared = shared || index[child] != ~0u;
            index[child] = 0;
        }
    }
    d->nodes.SetCount(uint32_t(offsets.size()));
    d->nodeBoxes.SetCount(uint32_t(offsets.size()));
    for (uint32_t i = uint32_t(offsets.size()); i-- > 0;) {
        const uint8_t* node = tree.Ptr() + offsets[i];
        SightNode&     n    = d->nodes[i];
        n.split             = F32At(node + 8);
        n.count             = LoadLe32(node + 12);
        n.entries           = offsets[i] + SIGHT_NODE_BYTES;
        SightBox&      box  = d->nodeBoxes[i];
        box                 = {{HUGE_VALF, HUGE_VALF, HUGE_VALF, -HUGE_VALF}, {-HUGE_VALF, -HUGE_VALF, -HUGE_VALF, HUGE_VALF}};
        for (uint32_t k = 0; k < n.count; ++k)
            BoxAdd(&box, d->boxes[LoadLe32(node + SIGHT_NODE_BYTES + 4 * k)]);
        for (uint32_t c = 0; c < 2; ++c) {
            const uint32_t child = LoadLe32(node + 4 * c);
            n.child[c]           = child ? index[child] : 0;
        }
    }
    d->packets.SetCount(0);
    for (uint32_t i = 0; i < d->nodes.Count(); ++i) {
        SightNode& n = d->nodes[i];
        if (!i)
            n.parent = n.depth = 0;
        n.packet = d->packets.Count();
        for (uint32_t k = 0; k < n.count; k += 4) {
            SightPacket p;
            for (uint32_t lane = 0; lane < 4; ++lane) {
                const bool     used  = k + lane < n.count;
                const uint32_t index = used ? LoadLe32(tree.Ptr() + n.entries + 4 * (k + lane)) : 0;
                p.index[lane]        = index;
                for (int e = 0; e < 3; ++e) {
                    p.lo[e][lane] = used ? d->boxes[index].lo[e] : HUGE_VALF;
                    p.hi[e][lane] = used ? d->boxes[index].hi[e] : HUGE_VALF;
                }
            }
            d->packets.Add(p);
        }
        for (uint32_t c = 0; c < 2; ++c) {
            if (n.child[c]) {
                d->nodes[n.child[c]].parent = i;
                d->nodes[n.child[c]].depth  = n.depth + 1;
            }
        }
    }
    if (!shared)
        BuildGrid(d);
}

bool ImportRecords(CSight* sight, uint32_t bytes, const uint8_t* data) {
    CSightData*    d   = sight->data;
    const uint8_t* at  = data;
    const uint8_t* end = data + bytes;
    if (bytes < 8 || LoadLe32(data) != SIGHT_MAGIC || LoadLe32(data + 4) != SIGHT_VERSION)
        return Fail("bad chunk header");
    at += 8;
    if (!ReadBlock(&at, end, SIGHT_TAG_TREE, &d->tree) || !ReadPlacements(&at, end, &d->placements) ||
        !ReadBlock(&at, end, SIGHT_TAG_MODELS, &d->models))
        return false;
    if (!CheckTree(d->tree, d->placements.Count()) || !CheckModels(d->placements, d->models))
        return false;
    ComputeBoxes(d);
    BuildNodes(d);
    uint32_t endSize = 0;
    if (!MsChunkReadTag(MAP_STAGE_BLOAT, &at, end, SIGHT_TAG_END, &endSize))
        return Fail("end record missing");
    uint32_t keyed = 0;
    for (const StPlacement& pl : d->placements)
        keyed += pl.key != SIGHT_NO_KEY;
    d->keyEntries.reset(new SightKeyEntry[keyed]);
    uint32_t next = 0;
    for (uint32_t i = 0; i < d->placements.Count(); ++i) {
        const uint32_t key = d->placements[i].key;
        if (key == SIGHT_NO_KEY)
            continue;
        SightKeyEntry* e = &d->keyEntries[next++];
        e->key           = key;
        e->index         = i;
        d->keys.HashAdd(e, HashKeyU32(key));
    }
    sight->stamps.SetCount(d->placements.Count());
    sight->states.SetCount(d->placements.Count());
    std::fill(sight->stamps.begin(), sight->stamps.end(), 0u);
    std::fill(sight->states.begin(), sight->states.end(), 0u);
    return true;
}

CSight* NewSight(const Rect& rectA, const Rect& rectB) {
    CSight* sight      = new CSight;
    sight->data        = new CSightData;
    sight->data->rectA = rectA;
    sight->data->rectB = rectB;
    HandleObjectAddRef(sight->data);
    return sight;
}

// ---- Query ---------------------------------------------------------------------------------

// Once a hit is nearer than where a thin piece or box begins, nothing
// there can be nearer; the slack covers the cut points' rounding.
constexpr float SIGHT_PRUNE_SLACK = 1e-5f;

// Clips P -> Q against a solid. Thin (r 0): a segment that starts inside
// does not hit it. Thick: the planes pushed out by r, only the faces the
// segment runs towards bound it, and a start inside the grown solid is a hit
// at 0. The 1e-8 terms keep a segment that grazes a face from counting.
bool SolidHit(const Vec3& P, const Vec3& Q, const uint8_t* planes, uint32_t count, float r, float* t) {
    const bool thick  = r != 0;
    float      tEnter = -1, tExit = 1;
    bool       startOut = false, endOut = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* pl = planes + 16 * i;
        const float    nx = F32At(pl), ny = F32At(pl + 4), nz = F32At(pl + 8), d = F32At(pl + 12);
        const float    s = nx * P.x + ny * P.y + nz * P.z + d - r;
        const float    e = nx * Q.x + ny * Q.y + nz * Q.z + d - r;
        if (s > 0 && e > 0)
            return false;
        if (s > 0)
            startOut = true;
        if (e > 0)
            endOut = true;
        if (thick && nx * (Q.x - P.x) + ny * (Q.y - P.y) + nz * (Q.z - P.z) >= 0)
            continue;
        if (s < 0 && e < 0)
            continue;
        if (s > e)
            tEnter = std::max(tEnter, (s - 1e-8f) / (s - e));
        else
            tExit = std::min(tExit, (s + 1e-8f) / (s - e));
    }
    if (thick && !startOut) {
        *t = 0;
        return true;
    }
    if (!startOut || !(tEnter > -1) || (endOut && !(tEnter < tExit)))
        return false;
    *t = std::max(0.0f, tEnter);
    return true;
}

// The nearest of `best` and the hits on the placement's solids of the
// mask's kinds that block in its state. Out of the walk's loop: few
// placements get this far.
[[gnu::noinline]] float PlacementHit(const CSight* sight, uint32_t index, const Vec3& from, const Vec3& to,
                                     uint32_t mask, float radius, float best) {
    const CSightData*  d  = sight->data;
    const StPlacement& pl = d->placements[index];
    const Vec3         P  = ToModel(pl.transform, from);
    const Vec3         Q  = ToModel(pl.transform, to);
    ASSERTMSG(pl.model < d->models.Count(), "placement->model < data->models.Count()");
    const uint8_t* model  = d->models.Ptr() + pl.model;
    const uint32_t solids = LoadLe32(model);
    const uint32_t state  = sight->states[index];
    for (uint32_t s = 0; s < solids; ++s) {
        const uint32_t at = LoadLe32(model + 4 + 4 * s);
        ASSERTMSG(at < d->models.Count(), "model->solids[s] < data->models.Count()");
        const uint8_t* solid = d->models.Ptr() + at;
        const uint32_t flags = LoadLe32(solid);
        if (!(flags & mask & SIGHT_SOLID_KINDS))
            continue;
        if ((flags & SIGHT_SOLID_STATE_1) && state != 1)
            continue;
        if ((flags & SIGHT_SOLID_STATE_2) && state != 2)
            continue;
        float t = 1;
        if (SolidHit(P, Q, solid + 8, LoadLe32(solid + 4), radius, &t))
            best = std::min(best, t);
    }
    return best;
}

// A piece of the query segment under a node: the fractions along the
// segment where it starts and ends.
struct SightPiece {
    uint32_t node;
    uint32_t axis;
    float    tp, tq;
};

// Every node reached lies at most SIGHT_MAX_DEPTH below the root (the
// import checks it) and each level leaves at most one piece waiting.
constexpr uint32_t SIGHT_WALK_STACK = 2 * SIGHT_MAX_DEPTH + 2;

// The walk keeps what it reads in locals: the stamps' stores could
// otherwise alias the element's fields and make the loop read them again.
// The pieces wait on a stack, the near one on top, so that a thin walk's
// hits prune the far one: a thin segment's hit lies in a cell the segment
// crosses, and a placement is listed along the path to every cell it
// reaches, so a piece that starts past the nearest hit so far holds nothing
// nearer. A thin walk drops a placement, or a node's whole list, whose box
// the segment misses before that hit; a thick one tests the planes of all.
// The nearest hit's fraction, 1 when none.
template <bool Thick>
float Walk(CSight* sight, const Vec3& from, const Vec3& to, uint32_t mask, float radius) {
    const CSightData*  data      = sight->data;
    const SightNode*   nodes     = data->nodes.Ptr();
    const SightBox*    nodeBoxes = data->nodeBoxes.Ptr();
    const SightPacket* packets   = data->packets.Ptr();
    const uint8_t*     tree      = data->tree.Ptr();
    const uint32_t     count     = data->placements.Count();
    uint32_t*          stamps    = sight->stamps.Ptr();
    const uint32_t     stamp     = sight->queryStamp;
    const SightRay     ray       = MakeRay(from, to);
    const float        r         = Thick ? radius : 0.0f;  // the band round each split
    // The boxes hold the solids themselves, not grown nor shrunk ones.
    const bool         boxed     = !Thick && radius == 0;
    const float        o[2]      = {from.x, from.y};
    const float        d[2]      = {to.x - from.x, to.y - from.y};
    float              best      = 1;
    uint32_t           tests     = 0;
    SightPiece         stack[SIGHT_WALK_STACK];
    uint32_t           top   = 0;
    const uint32_t     start = Thick ? 0 : WalkStart(data, from, to);
    stack[top++]             = {start, nodes[start].depth & 1, 0, 1};
    while (top) {
        const SightPiece s = stack[--top];
        if (!Thick && best < s.tp - SIGHT_PRUNE_SLACK)
            continue;
        const SightNode& n = nodes[s.node];
        // A thin segment missing the box round a node's placements misses
        // each (one packet's test is as quick).
        if (n.count && (!boxed || n.count <= 4 ||
                        RayMeetsBox(ray, nodeBoxes[s.node], 0, std::min(1.0f, best + SIGHT_PRUNE_SLACK)))) {
            if (boxed) {
                // A thin segment missing the box around every solid's
                // corners hits none, nor one that reaches it only past the
                // nearest hit so far; a packet whose four it misses is passed.
                const SightPacket* p = packets + n.packet;
                for (uint32_t k = 0; k < n.count; k += 4, ++p) {
                    const uint32_t met = RayMeetsPacket(ray, *p, std::min(1.0f, best + SIGHT_PRUNE_SLACK));
                    if (!met)
                        continue;
                    const uint32_t lanes = std::min(4u, n.count - k);
                    for (uint32_t lane = 0; lane < lanes; ++lane) {
                        const uint32_t index = p->index[lane];
                        if (stamps[index] == stamp)
                            continue;
                        stamps[index] = stamp;
                        ++tests;
                        if (met >> lane & 1)
                            best = PlacementHit(sight, index, from, to, mask, radius, best);
                    }
                }
            } else {
                // Thick (or below 0) the solids are grown (or shrunk) from
                // those the boxes hold: every placement tests its planes.
                const uint8_t* entries = tree + n.entries;
                for (uint32_t i = 0; i < n.count; ++i) {
                    const uint32_t index = LoadLe32(entries + 4 * i);
                    ASSERTMSG(index < count, "index < m_count");
                    if (stamps[index] == stamp)
                        continue;
                    stamps[index] = stamp;
                    ++tests;
                    best = PlacementHit(sight, index, from, to, mask, radius, best);
                }
            }
        }
        if (!(n.child[0] | n.child[1]))
            continue;
        const uint32_t e    = s.axis;
        const float    a    = o[e] + d[e] * s.tp - n.split;
        const float    b    = o[e] + d[e] * s.tq - n.split;
        const uint32_t next = e ^ 1;
        auto push = [&](uint32_t c, float tp, float tq) {
            if (n.child[c])
                stack[top++] = {n.child[c], next, tp, tq};
        };
        if (a > r && b > r) {
            push(1, s.tp, s.tq);
        } else if (a <= -r && b <= -r) {
            push(0, s.tp, s.tq);
        } else if (a == b) {  // along the split inside the band: no point to cut at
            push(1, s.tp, s.tq);
            push(0, s.tp, s.tq);
        } else {
            const float    tm       = s.tp + (s.tq - s.tp) * (a / (a - b));
            const uint32_t nearSide = a < b ? 0 : 1;
            push(nearSide ^ 1, tm, s.tq);
            push(nearSide, s.tp, tm);
        }
    }
    sight->placementTests = tests;
    return best;
}

}  // namespace

CSightData::~CSightData() {
    keys.HashDestroy();
}

CSight* SightCreate(const Rect& rectA, const Rect& rectB) {
    return NewSight(rectA, rectB);
}

CSight* SightImport(const Rect& rectA, const Rect& rectB, uint32_t bytes, const uint8_t* data) {
    ASSERTMSG(data || !bytes, "bloatData || !bloatDataLength");
    CSight* sight = NewSight(rectA, rectB);
    if (!data || !ImportRecords(sight, bytes, data)) {
        SightDestroy(sight);
        return nullptr;
    }
    return sight;
}

void SightDestroy(CSight* sight) {
    if (!sight)
        return;
    HandleObjectReleaseRef(sight->data);
    delete sight;
}

bool SightQuery(CSight* sight, const Vec3& from, const Vec3& to, uint32_t mask, float* fraction, float radius) {
    ASSERTMSG(sight, "sight");
    ASSERTMSG(fraction, "fraction");
    if (!sight->data->nodes.Count())
        return false;
    if (!mask)
        mask = SIGHT_SOLID_KIND_B;
    *fraction = 1.0f;
    // A stamp that came round again would pass over placements last tested
    // that many queries ago.
    if (++sight->queryStamp == 0) {
        std::fill(sight->stamps.begin(), sight->stamps.end(), 0u);
        sight->queryStamp = 1;
    }
    *fraction = radius > 0 ? Walk<true>(sight, from, to, mask, radius) : Walk<false>(sight, from, to, mask, radius);
    return *fraction < 1.0f;
}

void SightSetPlacementState(CSight* sight, uint32_t key, uint32_t state) {
    ASSERTMSG(sight, "sight");
    const SightKeyEntry* e = sight->data->keys.HashFind(HashKeyU32(key), THashKeyU32{key});
    if (!e)
        return;
    sight->states[e->index] = state;
}
