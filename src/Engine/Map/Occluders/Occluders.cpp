/*
 * Loads four-cornered occluder planes from a map chunk and collects the corners of those whose
 * centre lies near a point. Loading fills the plane list and marks the tree dirty; the next
 * OccludersGetNear rebuilds the tree from that list before searching it. The list owns the planes
 * and the tree's nodes merely point at them, so a rebuild frees nodes and no planes.
 */
#include "Engine/Map/Occluders/Occluders.h"

#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Map/MsChunk.h"

namespace {

constexpr uint32_t CORNER_BYTES = 12;

float DistSq(const Vec3& a, const Vec3& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

void FreePlane(OccluderPlane* plane) {
    if (plane->debugModel)
        GrModelClose(plane->debugModel);
    delete plane;
}

// Frees every node below the root and zeroes the root; a tree may be as deep
// as it has planes, so no recursion.
void ClearTree(OccluderNode* root) {
    TArray<OccluderNode*> stack;
    for (OccluderNode* child : root->children)
        if (child)
            stack.Add(child);
    while (stack.Count()) {
        OccluderNode* node = stack[stack.Count() - 1];
        stack.SetCount(stack.Count() - 1);
        // The children are stacked before their parent is deleted, because the links go with it.
        for (OccluderNode* child : node->children)
            if (child)
                stack.Add(child);
        delete node;
    }
    *root = OccluderNode{};
}

// A node holds two pivot planes. Once both are set, a further plane descends to the child on the
// side of the nearer pivot, and that side's radius grows to cover its distance, so it bounds every
// centre below.
void Insert(OccluderNode* node, OccluderPlane* p) {
    for (;;) {
        if (!node->m_planes[0]) {
            ASSERTMSG(!node->m_planes[1], "m_planes[0]");
            node->m_planes[0] = p;
            return;
        }
        if (!node->m_planes[1]) {
            node->m_planes[1] = p;
            return;
        }
        const float d0 = DistSq(p->centre, node->m_planes[0]->centre);
        const float d1 = DistSq(p->centre, node->m_planes[1]->centre);
        // With squared distances 4 and 9 the plane goes to side 0, whose radius becomes at least
        // 2; a tie goes to side 1.
        const int   side = d1 > d0 ? 0 : 1;
        const float d    = side ? d1 : d0;
        if (!node->children[side])
            node->children[side] = new OccluderNode;
        if (node->radius[side] * node->radius[side] < d)
            node->radius[side] = std::sqrt(d);
        node = node->children[side];
    }
}

// Reads a 16-bit count, then for each plane a corner count, a 32-bit value and the corners. On
// false, the planes read so far stay in the list for the caller to free.
bool ReadPlanes(MsChunkCursor* c, COccluders* o, uint32_t* skipped) {
    const uint8_t* cursor = c->p;
    if (!MsChunkReadTag(MAP_STAGE_STRIP, &cursor, c->end, OCCLUDERS_TAG_PLANES, nullptr))
        return false;
    c->p = cursor;
    if (c->Left() < 2)
        return false;
    const uint32_t count = c->U16();
    o->planes.Reserve(o->planes.Count() + count);
    for (uint32_t i = 0; i < count; ++i) {
        if (c->Left() < 5)
            return false;
        const uint32_t n     = c->U8();
        const uint32_t value = c->U32();
        // Checked before the plane is allocated, so this early return leaks nothing.
        if (c->Left() < uint64_t(n) * CORNER_BYTES)
            return false;
        OccluderPlane* plane = new OccluderPlane;
        plane->value         = value;
        Vec3 sum{0, 0, 0};
        bool finite = true;
        for (uint32_t k = 0; k < n; ++k) {
            Vec3 v;
            v.x = c->F32();
            v.y = c->F32();
            v.z = c->F32();
            finite = finite && std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
            // Corners of a plane that will be dropped are still read, which leaves the cursor on
            // the next plane.
            plane->vertices.Add(v);
            sum = {sum.x + v.x, sum.y + v.y, sum.z + v.z};
        }
        // Culling takes four corners a plane: another count would shift
        // every plane after it (and none would divide its centre by zero).
        if (n != OCCLUDER_CORNERS || !finite) {
            FreePlane(plane);
            ++*skipped;
            continue;
        }
        plane->centre = {sum.x / float(n), sum.y / float(n), sum.z / float(n)};
        o->planes.Add(plane);
        o->treeDirty = 1;
    }
    return true;
}

}  // namespace

COccluders* OccludersCreate() {
    return new COccluders;
}

// A wrong magic or version, a truncated plane list or a missing end tag rejects the whole chunk,
// while a malformed plane is just skipped and counted. Null data becomes an empty range and fails
// the first length check.
COccluders* OccludersLoad(uint32_t size, const uint8_t* data, const char16_t*) {
    COccluders*   o = OccludersCreate();
    MsChunkCursor c{data, data + (data ? size : 0)};
    uint32_t      skipped = 0;
    bool          ok      = c.Left() >= 8 && c.U32() == OCCLUDERS_MAGIC && c.U32() == OCCLUDERS_VERSION;
    ok                    = ok && ReadPlanes(&c, o, &skipped);
    if (ok) {
        const uint8_t* cursor = c.p;
        ok = MsChunkReadTag(MAP_STAGE_STRIP, &cursor, c.end, OCCLUDERS_TAG_END, nullptr);
    }
    if (!ok) {
        OccludersDestroy(o);
        return nullptr;
    }
    if (skipped)
        LogMsg(LOG_ERROR, "Occluders: %u planes skipped (not four finite corners)", skipped);
    return o;
}

void OccludersDestroy(COccluders* o) {
    if (!o)
        return;
    for (OccluderPlane* plane : o->planes)
        FreePlane(plane);
    ClearTree(&o->tree);
    delete o;
}

// Corners are appended but the count restarts at zero, so the two match only if the caller passes
// an empty array.
void OccludersGetNear(COccluders* o, const Vec3& point, TArray<Vec3>* vertices, uint32_t* count) {
    *count = 0;
    if (o->treeDirty) {
        ClearTree(&o->tree);
        // List order decides the tree's shape, as the first two planes become the root's pivots.
        for (OccluderPlane* plane : o->planes)
            Insert(&o->tree, plane);
        o->treeDirty = 0;
    }
    const float R = OCCLUDERS_NEAR_RADIUS;
    // Side 0 with its whole subtree before side 1: a stack of (node, side).
    struct Frame {
        const OccluderNode* node;
        int                 side;
    };
    TArray<Frame> stack;
    stack.Add({&o->tree, 0});
    while (stack.Count()) {
        Frame& f = stack[stack.Count() - 1];
        if (f.side == 2) {
            stack.SetCount(stack.Count() - 1);
            continue;
        }
        const OccluderNode* node = f.node;
        // The node and side are copied and the frame advanced before the push below, which may
        // move the stack's storage and leave f dangling.
        const int           s    = f.side++;
        const OccluderPlane* pivot = node->m_planes[s];
        // A side without a pivot has no child either, since Insert fills both pivots before it
        // descends.
        if (!pivot)
            continue;
        const float d2 = DistSq(pivot->centre, point);
        if (R * R >= d2) {
            vertices->Add(pivot->vertices.Ptr(), pivot->vertices.Count());
            ++*count;
        }
        // Centres below lie within radius[s] of the pivot, so a pivot farther than R plus that
        // radius rules out the subtree. With R 100 and radius 30, a pivot 140 away means no centre
        // below is closer than 110.
        if (node->children[s] && std::sqrt(d2) <= R + node->radius[s])
            stack.Add({node->children[s], 0});
    }
}

// Null is accepted, and planes without a debug model are passed over.
void OccludersAddDebugModels(COccluders* o, TArray<HGrModel>* models) {
    if (!o || !o->planeRendering)
        return;
    for (OccluderPlane* plane : o->planes)
        if (plane->debugModel)
            models->Add(plane->debugModel);
}

void OccludersDebugRender() {
    LogMsg(LOG_ERROR, "Occlusion plane rendering is only enabled for Dev. build versions.");
}
