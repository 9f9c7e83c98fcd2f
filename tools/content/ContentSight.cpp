/*
 * Makes sight data for tests: binary chunks, a small sample chunk, side files of convex solids,
 * and a random scene that places those files. A chunk is a magic number, a version and tagged
 * records for the node tree, the placements and the models, which refer to one another by byte
 * offset or index. ContentSightWriteBloated lays these out soundly first and then, if a fault is
 * asked for, patches a single spot to break one rule. The solids are lists of planes with outward
 * normals, and height runs towards negative z.
 */
#include "content/ContentSight.h"

#include <cmath>

namespace {

constexpr uint32_t SIGHT_MAGIC   = 0x53474854;
constexpr uint32_t SIGHT_VERSION = 2;

// The size sits one byte after the start of the record and the payload five bytes after it; the
// short-record fault below patches the size by that offset.
void Record(uint8_t tag, const ContentBytes& payload, ContentBytes* out) {
    ContentPut8(out, tag);
    ContentPut32(out, uint32_t(payload.size()));
    ContentPutBytes(out, payload.data(), payload.size());
}

std::array<float, 4> Plane(float nx, float ny, float nz, float d) {
    return {nx, ny, nz, d};
}

// An axis-aligned box {x0, y0, z0} .. {x1, y1, z1}.
ContentSideGroup Box(uint32_t type, float x0, float y0, float z0, float x1, float y1, float z1) {
    ContentSideGroup g;
    g.type   = type;
    g.planes = {Plane(1, 0, 0, -x1), Plane(-1, 0, 0, x0), Plane(0, 1, 0, -y1),
                Plane(0, -1, 0, y0), Plane(0, 0, 1, -z1), Plane(0, 0, -1, z0)};
    return g;
}

}  // namespace

// Here the end tag is a lone byte, whereas the bloated form ends in a full record with a size of
// zero.
void ContentSightWriteStripped(ContentBytes* out) {
    ContentPut32(out, SIGHT_MAGIC);
    ContentPut32(out, SIGHT_VERSION);
    ContentPut8(out, 255);
}

// Appends to out without clearing it. A fault whose target the chunk lacks, such as one in the
// nodes of a chunk without nodes, changes nothing, so the output is then sound.
void ContentSightWriteBloated(const ContentSightChunk& chunk, ContentSightFault fault, ContentBytes* out) {
    ContentPut32(out, fault == CONTENT_SIGHT_MAGIC ? SIGHT_MAGIC ^ 1 : SIGHT_MAGIC);
    ContentPut32(out, fault == CONTENT_SIGHT_VERSION ? 3 : SIGHT_VERSION);

    // Node offsets are needed before any node is written, since children can come later in the
    // list. A node takes 16 bytes (two children, split, count) and 4 for each placement: the
    // sample's three nodes with one placement each start at 0, 20 and 40.
    std::vector<uint32_t> nodeAt;
    uint32_t              size = 0;
    for (const ContentSightNode& n : chunk.nodes) {
        nodeAt.push_back(size);
        size += 16 + 4 * uint32_t(n.placements.size());
    }
    ContentBytes tree;
    for (size_t i = 0; i < chunk.nodes.size(); ++i) {
        const ContentSightNode& n = chunk.nodes[i];
        // Offset 0 can stand for "no child" because the root lies there and is no node's child.
        for (int32_t c : n.children)
            ContentPut32(&tree, c < 0 ? 0 : nodeAt[size_t(c)]);
        ContentPutF32(&tree, n.split);
        ContentPut32(&tree, uint32_t(n.placements.size()));
        for (uint32_t p : n.placements)
            ContentPut32(&tree, p);
    }
    if (!chunk.nodes.empty()) {
        // The patches use the node layout: children at 0 and 4, count at 12, placement indexes
        // from 16. In the sample the last node is at 40, so the backward child goes to 44 and
        // holds 20, the offset of node 1.
        const size_t last = nodeAt.back();
        if (fault == CONTENT_SIGHT_CHILD_PAST_END)
            ContentPatch32(&tree, 0, uint32_t(tree.size()));
        if (fault == CONTENT_SIGHT_CHILD_BACK && chunk.nodes.size() > 1)
            ContentPatch32(&tree, last + 4, nodeAt[1]);
        if (fault == CONTENT_SIGHT_NODE_COUNT_PAST_END)
            ContentPatch32(&tree, last + 12, uint32_t(chunk.nodes.back().placements.size() + 1));
        if (fault == CONTENT_SIGHT_INDEX && !chunk.nodes[0].placements.empty())
            ContentPatch32(&tree, 16, uint32_t(chunk.placements.size()));
    }
    Record(0, tree, out);

    // Models are laid out before the placements, though their record follows, because a placement
    // stores its model's byte offset. A model is a count, a table of solid offsets and the solids;
    // the offsets count from the start of the record, not of the model.
    std::vector<uint32_t> modelAt;
    ContentBytes          models;
    for (const auto& m : chunk.models) {
        modelAt.push_back(uint32_t(models.size()));
        ContentPut32(&models, uint32_t(m.size()));
        const size_t table = models.size();
        ContentPutZeros(&models, 4 * m.size());
        for (size_t s = 0; s < m.size(); ++s) {
            // The table was reserved as zeros and is filled as each solid's position becomes
            // known, so this has to run before the solid is written.
            ContentPatch32(&models, table + 4 * s, uint32_t(models.size()));
            ContentPut32(&models, m[s].flags);
            ContentPut32(&models, uint32_t(m[s].planes.size()));
            for (const auto& p : m[s].planes)
                for (float f : p)
                    ContentPutF32(&models, f);
        }
    }
    if (!chunk.models.empty() && !chunk.models[0].empty()) {
        // 4 x 0x40000000 is 2^32, so a table size worked out in 32 bits comes to zero.
        if (fault == CONTENT_SIGHT_SOLID_TABLE_PAST_END)
            ContentPatch32(&models, modelAt[0], 0x40000000);
        // Only four bytes are left at that offset, half of a solid's flags and plane count.
        if (fault == CONTENT_SIGHT_SOLID_PAST_END)
            ContentPatch32(&models, modelAt[0] + 4, uint32_t(models.size()) - 4);
        if (fault == CONTENT_SIGHT_PLANES_PAST_END) {
            const uint32_t solid = models[modelAt[0] + 4] | models[modelAt[0] + 5] << 8 |
                                   models[modelAt[0] + 6] << 16 | uint32_t(models[modelAt[0] + 7]) << 24;
            ContentPatch32(&models, solid + 4, 0x10000000);  // 16 x count wraps in 32 bits
        }
    }

    ContentBytes placements;
    for (size_t i = 0; i < chunk.placements.size(); ++i) {
        const ContentSightPlacement& p = chunk.placements[i];
        uint32_t model = modelAt[p.model];
        if (fault == CONTENT_SIGHT_MODEL_PAST_END && i == 0)
            model = uint32_t(models.size());
        ContentPut32(&placements, model);
        for (float f : p.transform)
            ContentPutF32(&placements, f);
        ContentPut32(&placements, p.key);
    }
    // One stray byte, so the record is no longer a whole number of placements.
    if (fault == CONTENT_SIGHT_PLACEMENT_SIZE)
        ContentPut8(&placements, 0);
    Record(1, placements, out);

    const size_t modelRecord = out->size();
    Record(2, models, out);
    // The size claims six bytes more than were written, and the early return leaves no end record
    // behind it, so the claim runs past the data.
    if (fault == CONTENT_SIGHT_SHORT_RECORD) {
        ContentPatch32(out, modelRecord + 1, uint32_t(models.size() + 6));
        return;
    }
    if (fault != CONTENT_SIGHT_NO_END)
        Record(255, {}, out);
}

// A small chunk that exercises the whole layout: a model with one solid and one with two, and a
// root with two children. The placement at the origin stays in the root, the one at x = -100 goes
// to the first child and the one at x = 100 to the second.
ContentSightChunk ContentSightSample() {
    ContentSightChunk c;
    ContentSightSolid box;
    box.planes = Box(4, -10, -10, -10, 10, 10, 10).planes;
    ContentSightSolid slab1, slab2;
    slab1.flags  = 0x0D;
    slab1.planes = Box(1, -2, -20, -20, 2, 20, 20).planes;
    slab2.flags  = 0x0E;
    slab2.planes = Box(2, 4, -20, -20, 8, 20, 20).planes;
    c.models = {{box}, {slab1, slab2}};
    ContentSightPlacement a, b, g;
    a.transform[3]  = 0;      // at the origin
    b.transform[3]  = 100;    // at x = -100
    g.model         = 1;
    g.transform[3]  = -100;   // at x = 100
    g.key           = 7;
    c.placements    = {a, b, g};
    ContentSightNode root, low, high;
    root.children[0] = 1;
    root.children[1] = 2;
    root.split       = 0;
    root.placements  = {0};
    low.split = high.split = 0;
    low.placements  = {1};
    high.placements = {2};
    c.nodes         = {root, low, high};
    return c;
}

// Eight sides 45 degrees apart and two caps, from z = -height to z = 0. radius is the distance to
// the flat sides, so the corners lie about 8 percent further out: some 27 for a radius of 25.
ContentSideGroup ContentSightColumn(uint32_t type, float radius, float height) {
    ContentSideGroup g;
    g.type = type;
    for (int k = 0; k < 8; ++k) {
        const float a = 0.78539816f * float(k);
        g.planes.push_back(Plane(std::cos(a), std::sin(a), 0, -radius));
    }
    g.planes.push_back(Plane(0, 0, 1, 0));
    g.planes.push_back(Plane(0, 0, -1, -height));
    return g;
}

std::vector<ContentSightSide> ContentSightSideFiles() {
    // Ground cover keeps the instances that have a bounding radius.
    auto side = [](std::u16string name, std::vector<ContentSideGroup> groups, float radius = 0) {
        ContentSightSide s;
        s.name        = std::move(name);
        s.file.groups = std::move(groups);
        if (radius > 0)
            s.file.cylinders = {{0, radius, 40, 0}, {1, radius, 40, 0}};
        return s;
    };
    // A wedge: a ramp rising along +y over a 60 x 80 base, 50 high.
    ContentSideGroup wedge;
    wedge.type   = 4;
    // The last plane is the ramp. Solved for z it says z >= -25 - 0.625 * y, which is 0 at y = -40
    // and -50 at y = 40.
    wedge.planes = {Plane(1, 0, 0, -30),  Plane(-1, 0, 0, -30), Plane(0, -1, 0, -40),
                    Plane(0, 1, 0, -40),  Plane(0, 0, 1, 0),    Plane(0, -0.5299989f, -0.8479983f, -21.199958f)};
    // Two planes facing apart with no room between: a solid without a vertex.
    ContentSideGroup none;
    none.type   = 4;
    none.planes = {Plane(1, 0, 0, 10), Plane(-1, 0, 0, 10), Plane(0, 1, 0, -5), Plane(0, -1, 0, -5),
                   Plane(0, 0, 1, 0), Plane(0, 0, -1, -5)};
    // The order matters: ContentSightScene stores a prop's file as an index into this list, so
    // moving an entry changes the scene made from a given seed.
    return {
        side(u"sight/box.mdl", {Box(4, -40, -40, -80, 40, 40, 0)}),
        side(u"sight/wedge.mdl", {wedge}),
        side(u"sight/column.mdl", {ContentSightColumn(0, 25, 200)}),
        side(u"sight/gate.mdl", {Box(1, -60, -5, -100, 60, 5, 0), Box(2, -60, 15, -100, 60, 25, 0)}),
        side(u"sight/low.mdl", {Box(3, -50, -10, -20, 50, 10, 0)}),
        side(u"sight/broken.mdl", {Box(4, -20, -20, -20, 20, 20, 0), none}),
        side(u"zones/stone.mdl", {Box(4, -8, -8, -12, 8, 8, 0)}, 12),
        side(u"zones/boulder.mdl", {ContentSightColumn(4, 30, 45)}, 32),
    };
}

// rect is {x0, y0, x1, y1}. props and names are replaced. The order of the random draws is part of
// the result, so a new draw in the middle changes everything after it for the same seed.
void ContentSightScene(uint32_t seed, uint32_t count, const float rect[4], ContentPropsBloated* props,
                       std::vector<std::u16string>* names) {
    ContentRng rng(seed);
    *props = ContentPropsBloated();
    names->clear();
    const std::vector<ContentSightSide> sides = ContentSightSideFiles();
    for (const ContentSightSide& s : sides)
        names->push_back(s.name);
    for (uint32_t i = 0; i < count; ++i) {
        ContentPropBloated p;
        p.name     = uint16_t(rng.Below(uint32_t(sides.size())));
        p.position = {rect[0] + (rect[2] - rect[0]) * rng.Unit(), rect[1] + (rect[3] - rect[1]) * rng.Unit(),
                      -40 * rng.Unit()};
        // A heading, then a tilt of up to about 30 degrees of the up axis
        // towards a random side, kept orthonormal.
        const float yaw = 6.2831853f * rng.Unit(), tilt = 0.5f * rng.Unit(), side = 6.2831853f * rng.Unit();
        const float ux = std::sin(tilt) * std::cos(side), uy = std::sin(tilt) * std::sin(side),
                    uz = -std::cos(tilt);
        float fx = std::cos(yaw), fy = std::sin(yaw), fz = 0;
        // Takes the part along up out of the heading and rescales the rest to length 1. With a
        // tilt of at most 0.5 that part is at most sin(0.5), about 0.48, so len stays above 0.87
        // and the division cannot blow up.
        const float along = fx * ux + fy * uy + fz * uz;
        fx -= along * ux, fy -= along * uy, fz -= along * uz;
        const float len = std::sqrt(fx * fx + fy * fy + fz * fz);
        p.forward = {fx / len, fy / len, fz / len};
        p.up      = {ux, uy, uz};
        p.scale   = 0.5f + 1.5f * rng.Unit();
        p.radius  = 100 * p.scale;
        if (i % 16 == 15)
            p.flags = 0x80;
        // Props 0, 8, 16 and so on get the ids 1, 2, 3. The limit keeps the largest id at 0xFFFF;
        // one more would wrap to 0 in 16 bits.
        if (i % 8 == 0 && props->ids.size() < 0xFFFF)
            props->ids.push_back({uint16_t(props->ids.size() + 1), uint16_t(i)});
        props->props.push_back(p);
    }
}
