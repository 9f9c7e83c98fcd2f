// The bloat's build of the sight blocks: placements of props and ground
// cover, their models' solids from the side data, a 2-D partition of their
// world rectangles over the map, and the three blocks in the partition's walk
// order (a node, then its child 1, then its child 0).
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Sight/Sight.h"
#include "Engine/Map/Zones/Zones.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/ModelSide.h"

namespace {

constexpr uint32_t SIGHT_SPLIT_DEPTH = 32;    // below it a node keeps what it holds
constexpr float    SIGHT_MIN_SIDE    = 1.0f;  // nor is a node narrower than this split
constexpr uint32_t SIGHT_LEAF_MAX    = 4;     // a leaf splits when it holds more
// Serves two tests in SolidVertices: three planes whose determinant is no larger than this count
// as having no common point, and a candidate point may lie this far outside a plane and still
// count as inside.
constexpr float    SIGHT_VERTEX_EPS  = 0.01f;

struct BuildSolid {
    uint32_t                flags = 0;
    std::vector<ModelPlane> planes;
};

// One entry per distinct model name, shared by all placements that use it. It is filled in stages:
// ModelOf opens the file, ReadSolids fills `solids`, ModelVertices fills `vertices` on first use,
// and WriteModel sets `byteOffset`, which stays ~0u for a model that no listed placement needs.
struct BuildModel {
    THashLink               link;
    std::u16string          name;
    bool                    opened = false;
    std::vector<uint8_t>    file;
    uint32_t                byteOffset = ~0u;
    std::vector<BuildSolid> solids;
    bool                    verticesDone = false;
    bool                    empty        = false;  // a solid without a vertex
    std::vector<Vec3>       vertices;

    bool operator==(const THashKeyStrI& k) const { return StrCmpI(name.c_str(), k.m_str) == 0; }
};

// `index` stays ~0u until WritePlacement gives the record its place in the block. The partition
// may list one placement in several nodes, so this marker is what keeps it from being written
// twice.
struct BuildPlacement {
    uint32_t    index = ~0u;
    BuildModel* model = nullptr;
    Vec3        position{}, forward{}, up{};
    float       scale = 1;
    uint32_t    key   = SIGHT_NO_KEY;
};

// Children come in pairs: Split makes both or there are none. `split` is an x or a y coordinate
// depending on the level, and `placements` points into SightBuilder's vector without owning
// anything. An inner node can hold placements too, namely those too large to pass down.
struct BuildNode {
    std::unique_ptr<BuildNode>   children[2];
    uint32_t                     byteOffset = ~0u;
    float                        split      = 0;
    Rect                         rect{};
    std::vector<BuildPlacement*> placements;
};

struct SightBuilder {
    THash<BuildModel, THashKeyStrI>          modelTable{offsetof(BuildModel, link), 1u << 12, 8};
    std::vector<std::unique_ptr<BuildModel>> models;
    std::vector<BuildPlacement>              placements;

    // The table links entries that `models` owns. Members are destroyed in reverse order of
    // declaration, so `models` would go before the table; taking the table down here happens while
    // its entries are still alive.
    ~SightBuilder() { modelTable.HashDestroy(); }

    // Finds the model by name, ignoring case, or opens it. A model whose file fails to open is
    // entered as well, so later placements of the same name find it and do not try again; it never
    // gets solids, and SightBuild passes over its placements.
    BuildModel* ModelOf(const char16_t name[]) {
        const THashKeyStrI key{name};
        if (BuildModel* m = modelTable.HashFind(key))
            return m;
        // Held through a pointer so that growth of the vector doesn't move the entry: the hash
        // links and the placements keep its address.
        models.push_back(std::make_unique<BuildModel>());
        BuildModel* m = models.back().get();
        m->name       = name;
        m->opened     = ModelOpenCollisionFile(name, &m->file, nullptr);
        modelTable.HashAdd(m, key);
        return m;
    }
};

float Area(const Rect& r) {
    return (r.x1 - r.x0) * (r.y1 - r.y0);
}

// A rectangle of zero width or height is valid. NaN and infinity are not, since the comparisons
// and areas that steer Insert would mean nothing with them.
bool RectValid(const Rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1) &&
           r.x0 <= r.x1 && r.y0 <= r.y1;
}

// The planes of all solids arrive in one flat array, with a count per solid. With counts 6 and 4,
// the first solid takes planes 0 to 5 and the second planes 6 to 9. Only the four flag bits
// declared in Sight.h are kept.
void ReadSolids(BuildModel* m) {
    TArray<uint32_t>   flags(8), counts(8);
    TArray<ModelPlane> planes(16);
    ModelReadPlanes(m->file, &flags, &counts, &planes);
    ASSERTMSG(flags.Count() == counts.Count(), "flags.Count() == planeCounts.Count()");
    uint32_t at = 0;
    for (uint32_t s = 0; s < flags.Count(); ++s) {
        BuildSolid solid;
        solid.flags = flags[s] & 0x0F;
        solid.planes.assign(planes.Ptr() + at, planes.Ptr() + at + counts[s]);
        at += counts[s];
        m->solids.push_back(std::move(solid));
    }
}

// Every point where three planes meet inside all the others.
bool SolidVertices(const BuildSolid& s, std::vector<Vec3>* out) {
    // Tries each triple of planes once (i < j < k) and tests the meeting point against the whole
    // set, so the cost grows with the fourth power of the plane count. A corner shared by more
    // than three planes is added more than once, which does no harm to a bounding rectangle.
    const size_t n     = s.planes.size();
    bool         found = false;
    for (size_t i = 0; i < n; ++i) {
        for (size_t j = i + 1; j < n; ++j) {
            for (size_t k = j + 1; k < n; ++k) {
                const ModelPlane& a = s.planes[i];
                const ModelPlane& b = s.planes[j];
                const ModelPlane& c = s.planes[k];
                // Cramer's rule on n . x = -d.
                const double det = double(a.nx) * (double(b.ny) * c.nz - double(b.nz) * c.ny) -
                                   double(a.ny) * (double(b.nx) * c.nz - double(b.nz) * c.nx) +
                                   double(a.nz) * (double(b.nx) * c.ny - double(b.ny) * c.nx);
                if (std::fabs(det) <= SIGHT_VERTEX_EPS)
                    continue;
                // A plane satisfies n . x + d = 0, so the right-hand side is -d. Planes
                // (1,0,0,-1), (0,1,0,-2) and (0,0,1,-3) give det 1 and the corner (1, 2, 3).
                const double da = -a.d, db = -b.d, dc = -c.d;
                const double x  = (da * (double(b.ny) * c.nz - double(b.nz) * c.ny) -
                                   double(a.ny) * (db * c.nz - double(b.nz) * dc) +
                                   double(a.nz) * (db * c.ny - double(b.ny) * dc)) / det;
                const double y  = (double(a.nx) * (db * c.nz - double(b.nz) * dc) -
                                   da * (double(b.nx) * c.nz - double(b.nz) * c.nx) +
                                   double(a.nz) * (double(b.nx) * dc - db * c.nx)) / det;
                const double z  = (double(a.nx) * (double(b.ny) * dc - db * c.ny) -
                                   double(a.ny) * (double(b.nx) * dc - db * c.nx) +
                                   da * (double(b.nx) * c.ny - double(b.ny) * c.nx)) / det;
                bool inside = true;
                for (const ModelPlane& p : s.planes) {
                    // The solid's inside is where n . x + d is not positive. The three planes that
                    // made the point are tested too; the tolerance absorbs their rounding error.
                    if (p.nx * x + p.ny * y + p.nz * z + p.d > SIGHT_VERTEX_EPS) {
                        inside = false;
                        break;
                    }
                }
                if (inside) {
                    out->push_back({float(x), float(y), float(z)});
                    found = true;
                }
            }
        }
    }
    return found;
}

// Collects the corners of all the model's solids in model space, once per model. A single solid
// without a corner marks the whole model empty and drops the corners found so far, so none of its
// placements is filed, whatever its other solids are.
void ModelVertices(BuildModel* m) {
    if (m->verticesDone)
        return;
    m->verticesDone = true;
    for (const BuildSolid& s : m->solids) {
        if (!SolidVertices(s, &m->vertices)) {
            m->empty = true;
            m->vertices.clear();
            return;
        }
    }
}

// The x, y bounds of the model's corners after the placement's transform; height plays no part in
// the partition. It returns false when there are no corners, and then leaves *r untouched.
bool PlacementRect(BuildPlacement* p, Rect* r) {
    ModelVertices(p->model);
    if (p->model->empty)
        return false;
    float rows[3][4];
    ModelOrientationRows(p->position, p->forward, p->up, p->scale, rows);
    bool first = true;
    for (const Vec3& v : p->model->vertices) {
        const float x = rows[0][0] * v.x + rows[0][1] * v.y + rows[0][2] * v.z + rows[0][3];
        const float y = rows[1][0] * v.x + rows[1][1] * v.y + rows[1][2] * v.z + rows[1][3];
        if (first) {
            *r    = {x, y, x, y};
            first = false;
        }
        r->x0 = std::min(r->x0, x), r->x1 = std::max(r->x1, x);
        r->y0 = std::min(r->y0, y), r->y1 = std::max(r->y1, y);
    }
    return !first;
}

void Insert(BuildNode* n, BuildPlacement* p, const Rect& r, uint32_t axis, uint32_t depth);

// Chooses sides by comparing with the split line alone, never clipping to the node's cell, so a
// placement beyond the map's edge ends up in the outermost nodes. One that straddles the line goes
// into both children. With a split at 512, an extent of 512 to 520 goes to child 1 only, and 500
// to 520 goes to both.
void InsertChildren(BuildNode* n, BuildPlacement* p, const Rect& r, uint32_t axis, uint32_t depth) {
    ASSERTMSG(n->children[0] && n->children[1], "node->children[0] && node->children[1]");
    const float lo = axis ? r.y0 : r.x0, hi = axis ? r.y1 : r.x1;
    if (lo >= n->split) {
        Insert(n->children[1].get(), p, r, axis ^ 1, depth + 1);
    } else if (hi <= n->split) {
        Insert(n->children[0].get(), p, r, axis ^ 1, depth + 1);
    } else {
        Insert(n->children[0].get(), p, r, axis ^ 1, depth + 1);
        Insert(n->children[1].get(), p, r, axis ^ 1, depth + 1);
    }
}

// Zero-area rectangles would push a full leaf down for ever: a node past
// the depth or size limit keeps them instead.
bool CanSplit(const BuildNode* n, uint32_t depth) {
    return depth < SIGHT_SPLIT_DEPTH && n->rect.x1 - n->rect.x0 >= SIGHT_MIN_SIDE &&
           n->rect.y1 - n->rect.y0 >= SIGHT_MIN_SIDE;
}

// Halves the cell along `axis` and gives both children the midpoint of the other axis as their
// split, which matches the axis ^ 1 that InsertChildren passes down. On a cell from (0, 0) to
// (1024, 1024) split in x at 512, both children get a y split of 512.
void Split(BuildNode* n, uint32_t axis, uint32_t depth) {
    const Rect& r = n->rect;
    for (auto& c : n->children)
        c = std::make_unique<BuildNode>();
    if (axis == 0) {
        n->children[0]->rect = {r.x0, r.y0, n->split, r.y1};
        n->children[1]->rect = {n->split, r.y0, r.x1, r.y1};
        n->children[0]->split = n->children[1]->split = (r.y0 + r.y1) / 2;
    } else {
        n->children[0]->rect = {r.x0, r.y0, r.x1, n->split};
        n->children[1]->rect = {r.x0, n->split, r.x1, r.y1};
        n->children[0]->split = n->children[1]->split = (r.x0 + r.x1) / 2;
    }
    // The list is emptied first, then everything in it moves down, including placements larger
    // than a quarter of this cell. The rectangles are not stored, so they are worked out again
    // from the cached corners; each succeeded once already, or the placement would not be here.
    std::vector<BuildPlacement*> held;
    held.swap(n->placements);
    for (BuildPlacement* p : held) {
        Rect pr{};
        PlacementRect(p, &pr);
        InsertChildren(n, p, pr, axis, depth);
    }
}

// A placement goes down only if its rectangle covers at most a quarter of the node's cell and the
// node has children or can get them; otherwise it stays here. In a 64 by 64 cell the limit is
// 1024, so 32 by 32 goes down and 33 by 32 stays. The count is checked before the new one is
// added: a leaf holding five splits when a sixth, small enough, arrives. `axis` must be the one
// `split` was computed for.
void Insert(BuildNode* n, BuildPlacement* p, const Rect& r, uint32_t axis, uint32_t depth) {
    const bool hasChildren = n->children[0] != nullptr;
    if ((hasChildren || n->placements.size() > SIGHT_LEAF_MAX) && Area(r) <= 0.25f * Area(n->rect) &&
        (hasChildren || CanSplit(n, depth))) {
        if (!hasChildren)
            Split(n, axis, depth);
        InsertChildren(n, p, r, axis, depth);
        return;
    }
    n->placements.push_back(p);
}

// ---- Writing -------------------------------------------------------------------------------

void Put32(TArray<uint8_t>* b, uint32_t v) {
    StoreLe32(b->New(4), v);
}

void PutF32(TArray<uint8_t>* b, float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    Put32(b, bits);
}

// SightBuild and WriteTree all number and write through this one order, so models, placements and
// nodes used close together in the walk lie close together in their blocks.
template <class F>
void WalkNodes(BuildNode* n, F&& visit) {
    visit(n);
    if (n->children[1])
        WalkNodes(n->children[1].get(), visit);
    if (n->children[0])
        WalkNodes(n->children[0].get(), visit);
}

// Layout: the solid count, a table of one offset per solid, then each solid as flags, plane count
// and planes of 16 bytes. Offsets count from the start of the block, not of the model. For a first
// model with two solids of six planes, the table fills bytes 4 to 11, the first solid starts at 12
// and the second at 12 + 8 + 96 = 116.
void WriteModel(BuildModel* m, TArray<uint8_t>* out) {
    m->byteOffset = out->Count();
    ASSERTMSG(!m->solids.empty(), "model.solids.Count()");
    Put32(out, uint32_t(m->solids.size()));
    const uint32_t table = out->Count();
    out->New(4 * uint32_t(m->solids.size()));
    for (uint32_t s = 0; s < m->solids.size(); ++s) {
        const BuildSolid& solid = m->solids[s];
        // The table's address is taken afresh for each solid because the writes in between can
        // grow the array and move its storage.
        StoreLe32(out->Ptr() + table + 4 * s, out->Count());
        ASSERTMSG(!solid.planes.empty(), "solid.planes.Count()");
        Put32(out, solid.flags);
        Put32(out, uint32_t(solid.planes.size()));
        for (const ModelPlane& p : solid.planes) {
            PutF32(out, p.nx);
            PutF32(out, p.ny);
            PutF32(out, p.nz);
            PutF32(out, p.d);
        }
    }
}

// World to model: the inverse of the placement's rows; a degenerate
// transform is written as it is.
void InverseRows(const float m[3][4], float out[12]) {
    const double a = m[0][0], b = m[0][1], c = m[0][2], d = m[1][0], e = m[1][1], f = m[1][2], g = m[2][0],
                 h = m[2][1], k = m[2][2];
    const double det = a * (e * k - f * h) - b * (d * k - f * g) + c * (d * h - e * g);
    // The negated comparison sends a NaN determinant this way too, along with zero, tiny and
    // negative ones, so none of them is ever divided by.
    if (!(det > 1e-8)) {
        for (int i = 0; i < 12; ++i)
            out[i] = m[i / 4][i % 4];
        return;
    }
    const double inv[3][3] = {{(e * k - f * h) / det, (c * h - b * k) / det, (b * f - c * e) / det},
                              {(f * g - d * k) / det, (a * k - c * g) / det, (c * d - a * f) / det},
                              {(d * h - e * g) / det, (b * g - a * h) / det, (a * e - b * d) / det}};
    for (int r = 0; r < 3; ++r) {
        double t = 0;
        for (int c2 = 0; c2 < 3; ++c2) {
            out[r * 4 + c2] = float(inv[r][c2]);
            // The inverse's translation is minus the inverted 3 by 3 part times the original
            // translation. For scale 2 moved by 10 in x, the factor is 0.5 and t is -5, so world x
            // 10 maps back to 0.
            t -= inv[r][c2] * m[c2][3];
        }
        out[r * 4 + 3] = float(t);
    }
}

// Writes the fields in StPlacement's order: 4 + 48 + 4 = 56 bytes. The index follows from the
// bytes already written, so nothing else may go into this block. The model must have been written
// before, as its offset is stored here.
void WritePlacement(BuildPlacement* p, TArray<uint8_t>* out) {
    ASSERTMSG(out->Count() % sizeof(StPlacement) == 0, "buffer->Count() % sizeof(StPlacement) == 0");
    p->index = out->Count() / uint32_t(sizeof(StPlacement));
    ASSERTMSG(p->model->byteOffset != ~0u, "placement.model->byteOffset != (unsigned)-1");
    float rows[3][4], inverse[12];
    ModelOrientationRows(p->position, p->forward, p->up, p->scale, rows);
    InverseRows(rows, inverse);
    Put32(out, p->model->byteOffset);
    for (float v : inverse)
        PutF32(out, v);
    Put32(out, p->key);
}

// Takes two passes because a node comes before its children and can't know their offsets yet: the
// first writes zeros in the child slots and records each node's offset, the second fills them in.
// A node takes 16 bytes plus 4 per index, so below a root with two placements child 1 starts at
// byte 24. An offset of 0 can mean no child because the root itself lies there.
void WriteTree(BuildNode* root, TArray<uint8_t>* out) {
    WalkNodes(root, [&](BuildNode* n) {
        ASSERTMSG(n->byteOffset == ~0u, "node->byteOffset == (unsigned)-1");
        n->byteOffset = out->Count();
        Put32(out, 0);
        Put32(out, 0);
        PutF32(out, n->split);
        Put32(out, uint32_t(n->placements.size()));
        for (const BuildPlacement* p : n->placements) {
            ASSERTMSG(p->index != ~0u, "node.models[i]->index != (unsigned)-1");
            Put32(out, p->index);
        }
    });
    WalkNodes(root, [&](BuildNode* n) {
        ASSERTMSG(n->byteOffset != ~0u, "node->byteOffset != (unsigned)-1");
        for (uint32_t c = 0; c < 2; ++c)
            StoreLe32(out->Ptr() + n->byteOffset + 4 * c, n->children[c] ? n->children[c]->byteOffset : 0);
    });
}

}  // namespace

// Gathers the placements, reads each distinct model's solids, files each placement's rectangle
// into the partition, then writes the blocks. The order of writing is fixed: a placement record
// holds its model's offset, and a node holds placement indices, so models come first and the tree
// last.
void SightBuild(const CProps* props, IZones::CZones* zones, const Rect& mapRect, TArray<uint8_t>* tree,
                TArray<uint8_t>* placements, TArray<uint8_t>* models) {
    SightBuilder b;
    TArray<PropPlacement>      propPlacements(64);
    TArray<IZones::Placement>  zonePlacements(64);
    if (props)
        PropsGetPlacements(props, &propPlacements);
    if (zones)
        ZonesGetPlacements(zones, 1, true, &zonePlacements);
    b.placements.reserve(propPlacements.Count() + zonePlacements.Count());
    for (const PropPlacement& pp : propPlacements) {
        if (pp.flags & PROP_FLAG_NO_SIGHT)
            continue;
        BuildPlacement p;
        p.model    = b.ModelOf(pp.modelFileName);
        p.position = pp.position;
        p.forward  = pp.forward;
        p.up       = pp.up;
        p.scale    = pp.scale;
        p.key      = uint32_t(pp.id);
        b.placements.push_back(p);
    }
    // Ground cover has a fixed forward direction and keeps the default SIGHT_NO_KEY, unlike props,
    // which carry their id as key.
    for (const IZones::Placement& zp : zonePlacements) {
        BuildPlacement p;
        p.model    = b.ModelOf(zp.modelName);
        p.position = zp.position;
        p.forward  = {0, 1, 0};
        p.up       = zp.up;
        p.scale    = zp.scale;
        b.placements.push_back(p);
    }
    for (auto& m : b.models) {
        if (m->opened)
            ReadSolids(m.get());
    }

    BuildNode root;
    root.rect  = mapRect;
    root.split = (mapRect.x0 + mapRect.x1) / 2;
    uint32_t refused = 0;
    // From here on the nodes hold pointers into b.placements, so the vector must not grow any
    // more.
    for (BuildPlacement& p : b.placements) {
        if (p.model->solids.empty())
            continue;
        Rect r{};
        if (!PlacementRect(&p, &r))
            continue;
        // An invalid map rectangle refuses every placement that gets this far, which leaves an
        // empty root; the build still completes and logs the count once.
        if (!RectValid(r) || !RectValid(root.rect)) {
            ++refused;
            continue;
        }
        Insert(&root, &p, r, 0, 0);
    }
    if (refused)
        LogMsg(LOG_ERROR, "Sight: %u placements left out (not finite)", refused);

    // Offsets and indices are taken from the blocks' own counts, so the blocks must start empty.
    models->SetCount(0);
    placements->SetCount(0);
    tree->SetCount(0);
    // Walking the tree instead of the placement list writes only what some node refers to, and the
    // ~0u test writes a model shared by many placements once.
    WalkNodes(&root, [&](BuildNode* n) {
        for (BuildPlacement* p : n->placements)
            if (p->model->byteOffset == ~0u)
                WriteModel(p->model, models);
    });
    WalkNodes(&root, [&](BuildNode* n) {
        for (BuildPlacement* p : n->placements)
            if (p->index == ~0u)
                WritePlacement(p, placements);
    });
    WriteTree(&root, tree);
}

// The Stripped chunk carries no sight data, only magic, version and an end record; the content
// comes from `props` and `zones`. Both checks come before the first write, so a rejected chunk
// leaves `out` as it was.
bool SightBloat(const CProps* props, IZones::CZones* zones, const Rect& mapRect, uint32_t bytes,
                const uint8_t* data, TArray<uint8_t>* out) {
    ASSERTMSG(data || !bytes, "stripData || !stripDataLength");
    ASSERTMSG(out, "buffer");
    // The length is tested before the two loads, which read the first 8 bytes. A null chunk of
    // zero length passes the assertion above but is rejected here.
    if (!data || bytes < 8 || LoadLe32(data) != SIGHT_MAGIC || LoadLe32(data + 4) != SIGHT_VERSION) {
        LogMsg(LOG_ERROR, "Sight: bad Stripped chunk header");
        return false;
    }
    const uint8_t* at = data + 8;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &at, data + bytes, SIGHT_TAG_END, nullptr)) {
        LogMsg(LOG_ERROR, "Sight: Stripped chunk without its end record");
        return false;
    }
    Put32(out, SIGHT_MAGIC);
    Put32(out, SIGHT_VERSION);
    TArray<uint8_t> blocks[3] = {TArray<uint8_t>(1024), TArray<uint8_t>(1024), TArray<uint8_t>(1024)};
    SightBuild(props, zones, mapRect, &blocks[0], &blocks[1], &blocks[2]);
    const uint8_t tags[3] = {SIGHT_TAG_TREE, SIGHT_TAG_PLACEMENTS, SIGHT_TAG_MODELS};
    for (uint32_t i = 0; i < 3; ++i) {
        // Each block follows a tag that carries its length, in the order tree, placements, models,
        // and an end tag of length 0 closes the chunk.
        MsChunkWriteTag(MAP_STAGE_BLOAT, tags[i], blocks[i].Count(), nullptr, out);
        out->Add(blocks[i].Ptr(), blocks[i].Count());
    }
    MsChunkWriteTag(MAP_STAGE_BLOAT, SIGHT_TAG_END, 0, nullptr, out);
    return true;
}
