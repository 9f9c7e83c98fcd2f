#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <utility>

#include <xmmintrin.h>

#include "Base/Rtl/Math.h"
#include "Base/Rtl/MathFast.h"
#include "Engine/Gr/GrFvf.h"

namespace {

constexpr float MR_INF = std::numeric_limits<float>::infinity();

// The runtime's table roots are defined for positive normal floats: 0 (or
// below) gives 0, and infinity or NaN stays as it is, so that the cost it
// makes refuses the collapse. Rooted inline from the runtime's own table.
float MrSqrt(const uint32_t* table, float x) {
    return x <= 0 ? 0 : x < MR_INF ? MathFastSqrtFrom(table, x) : x;
}

struct MrQuadric {
    float c[10] = {};  // xx xy xz xw yy yz yw zz zw ww
    float w     = 0;

    void AddPlane(float a, float b, float cc, float d, float weight, float scale = 1) {
        const float p[10] = {a * a, a * b, a * cc, a * d, b * b, b * cc, b * d, cc * cc, cc * d, d * d};
        for (int i = 0; i < 10; ++i)
            c[i] += scale * (weight * p[i]);
        w += weight;  // scaling leaves the weight
    }
    void Add(const MrQuadric& o) {
        for (int i = 0; i < 10; ++i)
            c[i] += o.c[i];
        w += o.w;
    }
    // The cost at p is the root of |p^T Q p| / weight; a quadric of no weight costs nothing.
    float CostSquared(const float p[3]) const {
        if (!(w > 0))
            return 0;
        const float x = p[0], y = p[1], z = p[2];
        const float e = c[0] * x * x + 2 * c[1] * x * y + 2 * c[2] * x * z + 2 * c[3] * x + c[4] * y * y +
                        2 * c[5] * y * z + 2 * c[6] * y + c[7] * z * z + 2 * c[8] * z + c[9];
        return std::fabs(e) / w;
    }
};

struct MrTexAccum {
    float w = 0, su = 0, sv = 0, sq = 0;
    void  Add(const MrTexAccum& o) {
        w += o.w;
        su += o.su;
        sv += o.sv;
        sq += o.sq;
    }
    // The cost of (u, v) is the root of Outer(the root of Inner(u, v)).
    float Inner(float u, float v) const {
        if (!(w > 0))
            return 0;
        const float e = w * (u * u + v * v) - 2 * (u * su + v * sv) + sq;
        return e > 0 ? e / w : 0;  // rounding may leave it just below 0
    }
    float Outer(float innerRoot) const {
        return w > 0 ? w * innerRoot * 1.4142135381698608f / 6.2831854820251465f : 0;
    }
};

// A vertex's costs: read by the pricing of its edges and summed by merges,
// one cache line each.
struct alignas(64) MrVertex {
    MrQuadric  q;
    MrTexAccum t;
};

// What the walks over triangles read of a vertex, half a cache line each.
struct alignas(32) MrPoint {
    float   p[3]   = {};
    float   uv[2]  = {};
    int32_t ring   = -1;  // the first corner of its live triangles, or -1
    int32_t shared = -1;  // slot of its shared list's count, or -1
    bool    locked  = false;
    bool    removed = false;
};

// An edge with its place in the queue beside it: pricing it and moving it
// in the heap touch the same line.
struct MrEdge {
    uint16_t a = 0, b = 0;  // a < b
    uint16_t collapse = 0;
    float    priority = 0;  // the collapse's cost
    int32_t  place    = -1;  // in the heap, -1 while not queued
};
static_assert(sizeof(MrEdge) == 16);

struct MrCross {
    float x, y, z;
    float LengthSq() const { return x * x + y * y + z * z; }
};

// (y, z, x) and (z, x, y) of the first three lanes, the fourth kept.
inline __m128 MrYzx(__m128 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)); }
inline __m128 MrZxy(__m128 a) { return _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2)); }

// A triangle as the reduction holds it, one cache line: its corners, the
// links of each corner in its vertex's ring, its cross product and texture
// area as it stands now, and the edge of each side (corner k to k + 1).
struct alignas(64) MrTri {
    uint16_t c[3]  = {};
    uint8_t  alive = 0;
    int32_t  next[3] = {-1, -1, -1}, prev[3] = {-1, -1, -1};
    MrCross  cross   = {0, 0, 0};
    float    tex     = 0;
    uint32_t side[3] = {};
};
static_assert(sizeof(MrTri) == 64);

// The binary min-heap of the runtime's priority queue (a node sifts up while
// strictly cheaper than its parent; going down, the cheaper child, the right
// one only when strictly cheaper, moves up unless the node is strictly
// cheaper), with each priority kept beside its edge's number, so that sifting
// touches little memory; each edge's record holds its place.
class MrHeap {
public:
    explicit MrHeap(std::vector<MrEdge>* edges) : m_edges(*edges) {}
    void     Reserve(uint32_t edges) { m_heap.reserve(edges); }
    uint32_t Count() const { return uint32_t(m_heap.size()); }
    uint32_t Top() const { return m_heap[0].edge; }
    void     PrefetchTop() const {
        if (!m_heap.empty())
            __builtin_prefetch(&m_edges[m_heap[0].edge]);
    }
    void     Add(uint32_t e, float priority) {
        m_heap.push_back({});
        SiftUp({priority, e}, uint32_t(m_heap.size() - 1));
    }
    // A queued edge moves from where it is to its new priority's place; one
    // not queued is added.
    void Update(uint32_t e, float priority) {
        const int32_t place = m_edges[e].place;
        if (place < 0) {
            Add(e, priority);
            return;
        }
        const uint32_t index = uint32_t(place);
        if (index && priority < m_heap[(index - 1) / 2].priority)
            SiftUp({priority, e}, index);
        else
            SiftDown({priority, e}, index);
    }
    // Nothing for an edge not queued.
    void Remove(uint32_t e) {
        const int32_t place = m_edges[e].place;
        if (place < 0)
            return;
        const uint32_t index = uint32_t(place);
        m_edges[e].place     = -1;
        const Entry last     = m_heap.back();
        m_heap.pop_back();
        if (index == m_heap.size())
            return;
        if (index && last.priority < m_heap[(index - 1) / 2].priority)
            SiftUp(last, index);
        else
            SiftDown(last, index);
    }

private:
    struct Entry {
        float    priority;
        uint32_t edge;
    };
    void Place(const Entry& x, uint32_t i) {
        m_heap[i]              = x;
        m_edges[x.edge].place = int32_t(i);
    }
    void SiftUp(Entry x, uint32_t i) {
        while (i) {
            const uint32_t parent = (i - 1) / 2;
            if (!(x.priority < m_heap[parent].priority))
                break;
            Place(m_heap[parent], i);
            i = parent;
        }
        Place(x, i);
    }
    void SiftDown(Entry x, uint32_t i) {
        const uint32_t count = uint32_t(m_heap.size());
        for (;;) {
            uint32_t child = 2 * i + 1;
            if (child >= count)
                break;
            if (child + 1 < count && m_heap[child + 1].priority < m_heap[child].priority)
                ++child;
            if (x.priority < m_heap[child].priority)
                break;
            Place(m_heap[child], i);
            i = child;
        }
        Place(x, i);
    }
    std::vector<Entry>   m_heap;
    std::vector<MrEdge>& m_edges;
};

// Edges by their vertex pair, (lower << 16) | higher: open addressing over a
// table sized once from the edge count, so that finding an edge allocates
// nothing (it doubles if the collapses make more edges than expected).
class MrEdgeTable {
public:
    void Reserve(size_t edges) {
        size_t capacity = 16;
        m_shift         = 28;
        while (capacity < 2 * edges) {
            capacity <<= 1;
            --m_shift;
        }
        m_slots.assign(capacity, Slot{EMPTY, 0});
        m_count = 0;
    }
    // The value of key, or where it goes.
    uint32_t* Find(uint32_t key, bool* found) {
        if (2 * (m_count + 1) > m_slots.size())
            Grow();
        const size_t mask = m_slots.size() - 1;
        size_t       at   = Home(key);
        while (m_slots[at].key != EMPTY && m_slots[at].key != key)
            at = (at + 1) & mask;
        *found = m_slots[at].key == key;
        if (!*found) {
            m_slots[at].key = key;
            ++m_count;
        }
        return &m_slots[at].value;
    }
    void            Prefetch(uint32_t key) const { __builtin_prefetch(&m_slots[Home(key)]); }
    const uint32_t* Lookup(uint32_t key) const {
        const size_t mask = m_slots.size() - 1;
        for (size_t at = Home(key); m_slots[at].key != EMPTY; at = (at + 1) & mask) {
            if (m_slots[at].key == key)
                return &m_slots[at].value;
        }
        return nullptr;
    }

private:
    // lower < higher <= 0xFFFF: no key is all ones.
    static constexpr uint32_t EMPTY = ~0u;
    struct Slot {
        uint32_t key, value;
    };
    // The top bits of the product: every bit of the key reaches them.
    size_t Home(uint32_t key) const { return size_t(uint32_t(key * 0x9E3779B9u) >> m_shift); }
    void   Grow() {
        std::vector<Slot> old;
        old.swap(m_slots);
        Reserve(old.size());
        for (const Slot& s : old) {
            if (s.key != EMPTY) {
                bool found;
                *Find(s.key, &found) = s.value;
            }
        }
    }
    std::vector<Slot> m_slots;
    size_t            m_count = 0;
    unsigned          m_shift = 28;
};


constexpr uint32_t MR_NEXT[4] = {1, 2, 0, 1};  // the next corner of a triangle, and the one after

uint32_t MrEdgeKey(uint32_t a, uint32_t b) {
    return a < b ? a << 16 | b : b << 16 | a;
}

// Triangle t has corners 4t .. 4t+2 (a corner's low bits are its place, so
// its triangle is a shift away, with no division on the walks); the corners
// of a vertex's live triangles form a ring through it, so a merge moves them
// over and a dropped triangle leaves its rings, all without allocating.
class Reducer {
public:
    Reducer(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
            const uint16_t* indices)
        : m_hasTex((grFvf & GR_FVF_TEXCOORD_MASK) & GR_FVF_TEXCOORD0),
          m_verts(vertexCount),
          m_pts(vertexCount),
          m_mark(vertexCount, 0),
          m_tris(indexCount / 3),
          m_queue(&m_edges) {
        const uint8_t* base      = static_cast<const uint8_t*>(vertices);
        const uint32_t stride    = GrFvfGetVertexSize(grFvf);
        const uint32_t texOffset = GrFvfGetVertexSize(grFvf & 0xFF);
        for (uint32_t v = 0; v < vertexCount; ++v) {
            std::memcpy(m_pts[v].p, base + size_t(v) * stride, 12);
            if (m_hasTex)
                std::memcpy(m_pts[v].uv, base + size_t(v) * stride + texOffset, 8);
        }
        for (uint32_t t = 0; t < m_tris.size(); ++t)
            std::memcpy(m_tris[t].c, indices + 3 * t, 6);
        // A closed surface has half as many edges as corners; borders add some.
        m_edgeTable.Reserve(indexCount / 2 + indexCount / 8 + 8);
        m_queue.Reserve(indexCount / 2 + indexCount / 8 + 8);
        // Merges make new edges, about as many again as the source has:
        // room for them saves copying the records part way.
        m_edges.reserve(indexCount + 8);
    }

    void Build(const MeshAdjacency& adj, float borderWeight, float seamWeight);
    void Lock(uint32_t lockCount, const uint32_t* lockList);
    void Run(float threshold, uint64_t budget);
    void Write(std::vector<uint16_t>* out) const;
    bool Inspect(uint32_t a, uint32_t b, float* priority, uint32_t* collapse);

private:
    static MrCross FaceCross(const float* pa, const float* pb, const float* pc) {
        const float u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        const float v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    }
    MrCross FaceCross(uint32_t a, uint32_t b, uint32_t c) const { return FaceCross(m_pts[a].p, m_pts[b].p, m_pts[c].p); }
    float   TexArea(const float* ta, const float* tb, const float* tc) const {
        if (!m_hasTex)
            return 0;
        return std::fabs(0.5f * ((tb[0] - ta[0]) * (tc[1] - ta[1]) - (tc[0] - ta[0]) * (tb[1] - ta[1])));
    }
    float TexArea(uint32_t a, uint32_t b, uint32_t c) const { return TexArea(m_pts[a].uv, m_pts[b].uv, m_pts[c].uv); }
    static bool Contains(const MrTri& t, uint32_t v) { return t.c[0] == v || t.c[1] == v || t.c[2] == v; }
    int32_t& Next(int32_t corner) { return m_tris[uint32_t(corner) >> 2].next[corner & 3]; }
    int32_t  Next(int32_t corner) const { return m_tris[uint32_t(corner) >> 2].next[corner & 3]; }
    int32_t& Prev(int32_t corner) { return m_tris[uint32_t(corner) >> 2].prev[corner & 3]; }
    void     RingAdd(uint32_t v, uint32_t corner) {
        int32_t head        = m_pts[v].ring;
        Prev(int32_t(corner)) = -1;
        Next(int32_t(corner)) = head;
        if (head >= 0)
            Prev(head) = int32_t(corner);
        m_pts[v].ring = int32_t(corner);
    }
    void RingRemove(uint32_t corner) {
        MrTri&        t = m_tris[corner >> 2];
        const int32_t p = t.prev[corner & 3], n = t.next[corner & 3];
        if (p >= 0)
            Next(p) = n;
        else
            m_pts[t.c[corner & 3]].ring = n;
        if (n >= 0)
            Prev(n) = p;
        t.prev[corner & 3] = t.next[corner & 3] = -1;
    }
    void Drop(uint32_t t) {
        m_tris[t].alive = 0;
        for (uint32_t k = 0; k < 3; ++k)
            RingRemove(4 * t + k);
    }
    // The live copies of a vertex: its shared list, or itself alone.
    void Copies(uint32_t v, std::vector<uint32_t>* out) const;
    bool AnyCopyLocked(uint32_t v) const;
    uint32_t EdgeIndex(uint32_t a, uint32_t b);  // found or made
    // The number of the edge between a and b, or -1.
    int64_t EdgeLookup(uint32_t a, uint32_t b) const {
        const uint32_t* i = m_edgeTable.Lookup(MrEdgeKey(a, b));
        return i ? int64_t(*i) : -1;
    }
    bool EdgeLive(uint32_t a, uint32_t b) const;
    bool CollapseIsValid(uint32_t v, uint32_t w) const;
    float RunningSum(uint32_t v, int32_t last) const;  // normal lengths of v's faces up to corner last
    void Price(uint32_t e);
    void Merge(uint32_t v, uint32_t w);
    void Reprice(uint32_t w);
    uint32_t NextStamp() { return ++m_stamp; }

    bool                  m_hasTex;
    const uint32_t*       m_sqrtTable = MathFastSqrtTable();
    std::vector<MrVertex> m_verts;
    std::vector<MrPoint>  m_pts;
    std::vector<uint32_t> m_mark;  // per vertex: visit stamp
    std::vector<MrTri>    m_tris;
    std::vector<uint16_t> m_sharedMembers;  // per list: n, then n vertices
    std::vector<MrEdge>   m_edges;
    MrEdgeTable           m_edgeTable;
    std::vector<uint32_t> m_scratchCopies, m_scratchGone, m_scratchEdges;
    std::vector<std::pair<uint32_t, uint32_t>> m_scratchSides;  // in a merge: vertex y, edge (w, y)
    uint32_t              m_stamp = 0;
    MrHeap                m_queue;
};

void Reducer::Copies(uint32_t v, std::vector<uint32_t>* out) const {
    out->clear();
    int32_t s = m_pts[v].shared;
    if (s < 0) {
        out->push_back(v);
        return;
    }
    uint32_t n = m_sharedMembers[s];
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = m_sharedMembers[s + 1 + i];
        if (!m_pts[c].removed)
            out->push_back(c);
    }
}

// A copy that is locked keeps its whole group: the group only ever collapses together.
bool Reducer::AnyCopyLocked(uint32_t v) const {
    int32_t s = m_pts[v].shared;
    if (s < 0)
        return m_pts[v].locked;
    for (uint32_t i = 0; i < m_sharedMembers[s]; ++i) {
        if (m_pts[m_sharedMembers[s + 1 + i]].locked)
            return true;
    }
    return false;
}

uint32_t Reducer::EdgeIndex(uint32_t a, uint32_t b) {
    bool      found;
    uint32_t* slot = m_edgeTable.Find(MrEdgeKey(a, b), &found);
    if (!found) {
        *slot     = uint32_t(m_edges.size());
        MrEdge& e = m_edges.emplace_back();  // grows only past the source's edges
        e.a       = uint16_t(a < b ? a : b);
        e.b       = uint16_t(a < b ? b : a);
    }
    return *slot;
}

bool Reducer::EdgeLive(uint32_t a, uint32_t b) const {
    if (m_pts[a].removed || m_pts[b].removed || a == b)
        return false;
    for (int32_t c = m_pts[a].ring; c >= 0; c = Next(c)) {
        if (Contains(m_tris[uint32_t(c) >> 2], b))
            return true;
    }
    return false;
}

void Reducer::Build(const MeshAdjacency& adj, float borderWeight, float seamWeight) {
    const uint32_t triangles = uint32_t(m_tris.size());
    // Shared lists.
    for (size_t i = 0; i < adj.sharedLists.size();) {
        uint32_t n     = adj.sharedLists[i];
        int32_t  first = int32_t(m_sharedMembers.size());
        m_sharedMembers.push_back(0);
        uint32_t kept = 0;
        for (uint32_t k = 0; k < n && i + 1 + k < adj.sharedLists.size(); ++k) {
            uint16_t v = adj.sharedLists[i + 1 + k];
            if (v < m_pts.size() && m_pts[v].shared < 0) {
                m_pts[v].shared = first;
                m_sharedMembers.push_back(v);
                ++kept;
            }
        }
        m_sharedMembers[first] = uint16_t(kept);
        i += 1 + n;
    }

    // Faces: planes weighted by area; edges with their border and seam flags.
    std::vector<uint8_t> edgeFlags;
    edgeFlags.reserve(3 * size_t(triangles));
    std::vector<float> normals(4 * size_t(triangles), 0.0f);  // unit normal, area; area 0 for no plane
    constexpr uint32_t AHEAD = 8;  // triangles whose edges' slots are asked for ahead
    for (uint32_t t = 0; t < triangles; ++t) {
        if (t + AHEAD < triangles) {
            const uint16_t* ahead = m_tris[t + AHEAD].c;
            for (uint32_t k = 0; k < 3; ++k)
                m_edgeTable.Prefetch(MrEdgeKey(ahead[k], ahead[MR_NEXT[k]]));
        }
        MrTri&          tri = m_tris[t];
        const uint16_t* c   = tri.c;
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
            continue;  // draws nothing
        tri.alive = 1;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t index = EdgeIndex(c[k], c[(k + 1) % 3]);
            tri.side[k]          = index;
            if (index >= edgeFlags.size())
                edgeFlags.resize(index + 1, 0);
            int32_t shared = 3 * t + k < adj.shared.size() ? adj.shared[3 * t + k] : -1;
            int32_t exact  = 3 * t + k < adj.exact.size() ? adj.exact[3 * t + k] : -1;
            if (shared < 0)
                edgeFlags[index] |= 1;
            if (exact != shared)
                edgeFlags[index] |= 2;
            RingAdd(c[k], 4 * t + k);
        }
        const MrCross m     = FaceCross(c[0], c[1], c[2]);
        tri.cross           = m;
        tri.tex             = TexArea(c[0], c[1], c[2]);
        const float   lenSq = m.LengthSq();
        if (!(lenSq > 0) || !(lenSq < MR_INF))
            continue;  // no plane for a face of no area
        float recip = lenSq;
        MathFastRecipSqrt(&recip);
        float* n = &normals[4 * size_t(t)];
        n[0]     = m.x * recip;
        n[1]     = m.y * recip;
        n[2]     = m.z * recip;
        n[3]     = 0.5f * std::sqrt(lenSq);
        const float* p = m_pts[c[0]].p;
        const float  d = -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2]);
        for (uint32_t k = 0; k < 3; ++k)
            m_verts[c[k]].q.AddPlane(n[0], n[1], n[2], d, n[3]);
    }
    if (m_hasTex) {
        for (uint32_t i = 0; i < m_verts.size(); ++i) {
            MrVertex&   v = m_verts[i];
            const float u = m_pts[i].uv[0], w = m_pts[i].uv[1], weight = v.q.w;
            v.t               = {weight, weight * u, weight * w, weight * (u * u + w * w)};
        }
    }
    // Borders and seams hold their line through planes at right angles to the face.
    for (uint32_t t = 0; t < triangles; ++t) {
        const float* fn = &normals[4 * size_t(t)];
        if (!m_tris[t].alive || !(fn[3] > 0))
            continue;
        const uint16_t* c = m_tris[t].c;
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t a = c[k], b = c[(k + 1) % 3];
            const uint8_t  flags = edgeFlags[m_tris[t].side[k]];
            if (!flags)
                continue;
            const float* pa    = m_pts[a].p;
            const float* pb    = m_pts[b].p;
            const float  ev[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
            float        n[3]  = {fn[1] * ev[2] - fn[2] * ev[1], fn[2] * ev[0] - fn[0] * ev[2],
                                  fn[0] * ev[1] - fn[1] * ev[0]};
            const float  nl    = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!(nl > 0))
                continue;
            for (float& x : n)
                x /= nl;
            const float d     = -(n[0] * pa[0] + n[1] * pa[1] + n[2] * pa[2]);
            const float scale = ((flags & 1) ? borderWeight : 0) + ((flags & 2) ? seamWeight : 0);
            MrQuadric   plane;
            plane.AddPlane(n[0], n[1], n[2], d, fn[3], scale);
            m_verts[a].q.Add(plane);
            m_verts[b].q.Add(plane);
        }
    }
    // Copies share their costs.
    for (size_t s = 0; s < m_sharedMembers.size(); s += 1 + m_sharedMembers[s]) {
        uint32_t   n = m_sharedMembers[s];
        MrQuadric  q;
        MrTexAccum ta;
        for (uint32_t i = 0; i < n; ++i) {
            q.Add(m_verts[m_sharedMembers[s + 1 + i]].q);
            ta.Add(m_verts[m_sharedMembers[s + 1 + i]].t);
        }
        for (uint32_t i = 0; i < n; ++i) {
            m_verts[m_sharedMembers[s + 1 + i]].q = q;
            m_verts[m_sharedMembers[s + 1 + i]].t = ta;
        }
    }
}

void Reducer::Lock(uint32_t lockCount, const uint32_t* lockList) {
    for (uint32_t i = 0; i < lockCount; ++i) {
        if (lockList[i] < m_pts.size())
            m_pts[lockList[i]].locked = true;
    }
}

// The running sum of the faces' normal lengths matters only next to a new
// normal shorter than 0.001: it is summed then, over the faces seen so far,
// the same way (the table root is within 1/128 of the root, so a squared
// length of 1.1e-6 or more never has a table root below 0.001).
bool Reducer::CollapseIsValid(uint32_t v, uint32_t w) const {
    float          before = 0, after = 0;
    const MrPoint& pw     = m_pts[w];
    for (int32_t corner = m_pts[v].ring; corner >= 0;) {
        const uint32_t t   = uint32_t(corner) >> 2;
        const MrTri&   tri = m_tris[t];
        before += tri.tex;
        const uint32_t k0   = uint32_t(corner) & 3;  // the ring's corner is v's
        const int32_t  next = tri.next[k0];
        if (Contains(tri, w)) {
            corner = next;
            continue;  // the face goes with the edge
        }
        // The face as it would stand, w in v's corner: the cross product of
        // its sides lane by lane, the same operations as FaceCross, with the
        // first texture coordinate's differences in the fourth lane.
        const MrPoint* r[3] = {k0 == 0 ? &pw : &m_pts[tri.c[0]], k0 == 1 ? &pw : &m_pts[tri.c[1]],
                               k0 == 2 ? &pw : &m_pts[tri.c[2]]};
        const __m128   p0   = _mm_loadu_ps(r[0]->p);
        const __m128   u    = _mm_sub_ps(_mm_loadu_ps(r[1]->p), p0);
        const __m128   w4   = _mm_sub_ps(_mm_loadu_ps(r[2]->p), p0);
        const __m128   m2   = _mm_sub_ps(_mm_mul_ps(MrYzx(u), MrZxy(w4)), _mm_mul_ps(MrZxy(u), MrYzx(w4)));
        float          dot[4], sq[4];
        _mm_storeu_ps(dot, _mm_mul_ps(_mm_loadu_ps(&tri.cross.x), m2));
        _mm_storeu_ps(sq, _mm_mul_ps(m2, m2));
        if (dot[0] + dot[1] + dot[2] < 0.001f)
            return false;
        const float lenSq = sq[0] + sq[1] + sq[2];
        if (!(lenSq >= 1.1e-6f) && MrSqrt(m_sqrtTable, lenSq) < 0.001f && RunningSum(v, corner) >= 0.001f)
            return false;
        if (m_hasTex) {
            const float a1 = r[0]->uv[1];
            after += std::fabs(0.5f * (_mm_cvtss_f32(_mm_shuffle_ps(u, u, 3)) * (r[2]->uv[1] - a1) -
                                       _mm_cvtss_f32(_mm_shuffle_ps(w4, w4, 3)) * (r[1]->uv[1] - a1)));
        }
        corner = next;
    }
    return !(0.6f * before > after);
}

float Reducer::RunningSum(uint32_t v, int32_t last) const {
    float sum = 0;
    for (int32_t corner = m_pts[v].ring;; corner = Next(corner)) {
        sum += MrSqrt(m_sqrtTable, m_tris[uint32_t(corner) >> 2].cross.LengthSq());
        if (corner == last)
            return sum;
    }
}

void Reducer::Price(uint32_t e) {
    MrEdge&         edge = m_edges[e];
    const uint32_t  a = edge.a, b = edge.b;
    const MrVertex& va = m_verts[a];
    const MrVertex& vb = m_verts[b];
    const MrPoint&  pa = m_pts[a];
    const MrPoint&  pb = m_pts[b];
    MrQuadric       q  = va.q;
    q.Add(vb.q);
    MrTexAccum t = va.t;
    t.Add(vb.t);
    float roots[4] = {q.CostSquared(pb.p), q.CostSquared(pa.p)};
    if (m_hasTex) {
        roots[2] = t.Inner(pb.uv[0], pb.uv[1]);
        roots[3] = t.Inner(pa.uv[0], pa.uv[1]);
    }
    for (uint32_t i = 0; i < (m_hasTex ? 4u : 2u); ++i)
        roots[i] = MrSqrt(m_sqrtTable, roots[i]);
    float costA = AnyCopyLocked(a) ? MR_INF : roots[0] * q.w;
    float costB = AnyCopyLocked(b) ? MR_INF : roots[1] * q.w;
    if (m_hasTex) {
        const float outer[2] = {MrSqrt(m_sqrtTable, t.Outer(roots[2])), MrSqrt(m_sqrtTable, t.Outer(roots[3]))};
        costA += outer[0] * t.w;
        costB += outer[1] * t.w;
    }
    const float denom = t.w + q.w;
    if (denom > 0) {
        costA /= denom;
        costB /= denom;
    }
    if (std::isnan(costA))
        costA = MR_INF;
    if (std::isnan(costB))
        costB = MR_INF;
    const uint32_t collapse = costB > costA ? a : b, other = collapse == a ? b : a;
    float          priority = costB > costA ? costA : costB;
    if (priority < MR_INF) {
        bool valid = CollapseIsValid(collapse, other);
        if (valid && m_pts[collapse].shared >= 0) {
            Copies(collapse, &m_scratchCopies);
            for (uint32_t c : m_scratchCopies)
                valid = valid && (c == collapse || CollapseIsValid(c, other));
        }
        if (!valid)
            priority *= 4;
    }
    edge.collapse = uint16_t(collapse);
    edge.priority = priority;
}

// v's triangles move to w (those on the edge vw drop out, the others take
// the edges of their new sides); every edge v had leaves the queue. The
// sides w already has (those of the dropped triangles) and those two moved
// triangles share are found once.
void Reducer::Merge(uint32_t v, uint32_t w) {
    __builtin_prefetch(&m_verts[v]);  // summed at the end
    __builtin_prefetch(&m_verts[w]);
    std::vector<uint32_t>& gone = m_scratchGone;
    gone.clear();
    m_scratchSides.clear();
    const uint32_t stamp = NextStamp();
    for (int32_t corner = m_pts[v].ring; corner >= 0;) {
        const uint32_t t   = uint32_t(corner) >> 2;
        const uint32_t k0  = uint32_t(corner) & 3;
        const MrTri&   tri = m_tris[t];
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t x = tri.c[k];
            if (x != v && m_mark[x] != stamp) {
                m_mark[x] = stamp;
                gone.push_back(k == MR_NEXT[k0] ? tri.side[k0] : tri.side[MR_NEXT[k0 + 1]]);
                __builtin_prefetch(&m_edges[gone.back()]);
                if (x != w) {
                    m_edgeTable.Prefetch(MrEdgeKey(w, x));  // the moved triangles' new sides
                    __builtin_prefetch(&m_verts[x]);         // and w's neighbours, priced next
                    __builtin_prefetch(&m_pts[x]);
                }
            }
        }
        // A triangle that drops has (w, y) as its side opposite v.
        if (tri.c[MR_NEXT[k0]] == w)
            m_scratchSides.push_back({tri.c[MR_NEXT[k0 + 1]], tri.side[MR_NEXT[k0]]});
        else if (tri.c[MR_NEXT[k0 + 1]] == w)
            m_scratchSides.push_back({tri.c[MR_NEXT[k0]], tri.side[MR_NEXT[k0]]});
        corner = tri.next[k0];
    }
    auto sideTo = [&](uint32_t x) {
        for (const auto& [y, e] : m_scratchSides) {
            if (y == x)
                return e;
        }
        const uint32_t e = EdgeIndex(w, x);
        m_scratchSides.push_back({x, e});
        return e;
    };
    for (int32_t corner = m_pts[v].ring; corner >= 0;) {
        const uint32_t t    = uint32_t(corner) >> 2;
        const uint32_t k0   = uint32_t(corner) & 3;
        MrTri&         tri  = m_tris[t];
        const int32_t  next = tri.next[k0];
        if (Contains(tri, w)) {
            Drop(t);
        } else {
            RingRemove(uint32_t(corner));
            tri.c[k0] = uint16_t(w);
            RingAdd(w, uint32_t(corner));
            tri.side[k0]              = sideTo(tri.c[MR_NEXT[k0]]);
            tri.side[MR_NEXT[k0 + 1]] = sideTo(tri.c[MR_NEXT[k0 + 1]]);
            tri.cross                 = FaceCross(tri.c[0], tri.c[1], tri.c[2]);
            tri.tex                   = TexArea(tri.c[0], tri.c[1], tri.c[2]);
        }
        corner = next;
    }
    for (uint32_t e : gone)
        m_queue.Remove(e);
    m_pts[v].removed = true;
    m_verts[w].q.Add(m_verts[v].q);
    m_verts[w].t.Add(m_verts[v].t);
}

// Every edge around w takes its new price; one still queued moves to the
// place of that price in the heap rather than keeping the old one's. The
// edges are found first, in the order they are priced in, with their records
// asked for ahead: pricing waits on memory otherwise.
void Reducer::Reprice(uint32_t w) {
    std::vector<uint32_t>& edges = m_scratchEdges;
    edges.clear();
    const uint32_t stamp = NextStamp();
    m_mark[w]            = stamp;
    for (int32_t corner = m_pts[w].ring; corner >= 0;) {
        const uint32_t t   = uint32_t(corner) >> 2;
        const uint32_t k0  = uint32_t(corner) & 3;
        const MrTri&   tri = m_tris[t];
        corner             = tri.next[k0];
        for (uint32_t k = 0; k < 3; ++k) {
            const uint32_t x = tri.c[k];
            if (m_mark[x] == stamp)
                continue;
            m_mark[x]        = stamp;
            const uint32_t e = k == MR_NEXT[k0] ? tri.side[k0] : tri.side[MR_NEXT[k0 + 1]];
            __builtin_prefetch(&m_edges[e]);
            __builtin_prefetch(&m_verts[x]);
            __builtin_prefetch(&m_pts[x]);
            edges.push_back(e);
        }
    }
    for (uint32_t e : edges) {
        Price(e);
        m_queue.Update(e, m_edges[e].priority);
    }
}

void Reducer::Run(float threshold, uint64_t budget) {
    for (uint32_t i = 0; i < m_edges.size(); ++i) {
        Price(i);
        m_queue.Add(i, m_edges[i].priority);
    }
    std::vector<uint32_t> copiesR, copiesK, touched;
    while (m_queue.Count() && budget) {
        const uint32_t top = m_queue.Top();
        MrEdge*        e   = &m_edges[top];
        if (!EdgeLive(e->a, e->b)) {
            m_queue.Remove(top);  // its last triangle went with another collapse
            continue;
        }
        const float priority = e->priority;
        if (!(priority < threshold) || priority == MR_INF)
            break;
        m_queue.Remove(top);
        m_queue.PrefetchTop();  // most often the next collapse
        const uint32_t r = e->collapse, k = r == e->a ? e->b : e->a;
        Copies(r, &copiesR);
        Copies(k, &copiesK);
        // A copy pair that costs more speaks for the whole group.
        float highest = priority;
        for (uint32_t cr : copiesR) {
            for (uint32_t ck : copiesK) {
                if ((cr == r && ck == k) || !EdgeLive(cr, ck))
                    continue;
                const int64_t other = EdgeLookup(cr, ck);
                if (other >= 0 && m_edges[uint32_t(other)].priority > highest) {
                    highest = m_edges[uint32_t(other)].priority;
                    break;
                }
            }
            if (highest > priority)
                break;
        }
        if (highest > priority) {
            e->priority = highest;
            m_queue.Add(top, highest);
            continue;
        }
        touched.clear();
        for (uint32_t cr : copiesR) {
            for (uint32_t ck : copiesK) {
                if (!m_pts[cr].removed && !m_pts[ck].removed && EdgeLive(cr, ck)) {
                    Merge(cr, ck);
                    touched.push_back(ck);
                }
            }
        }
        // The copies without an edge to k's follow onto the nearest copy in texture space.
        for (uint32_t cr : copiesR) {
            if (m_pts[cr].removed)
                continue;
            uint32_t best = k;
            if (m_hasTex) {
                const float* uvr = m_pts[cr].uv;
                const float  u = uvr[0], v = uvr[1];
                const float* uvk   = m_pts[k].uv;
                float        bestD = (u - uvk[0]) * (u - uvk[0]) + (v - uvk[1]) * (v - uvk[1]);
                for (uint32_t ck : copiesK) {
                    const float* uvc = m_pts[ck].uv;
                    const float  d   = (u - uvc[0]) * (u - uvc[0]) + (v - uvc[1]) * (v - uvc[1]);
                    if (d < bestD && !m_pts[ck].removed) {
                        bestD = d;
                        best  = ck;
                    }
                }
            }
            if (m_pts[best].removed || best == cr)
                continue;
            Merge(cr, best);
            touched.push_back(best);
        }
        for (uint32_t w : touched) {
            if (!m_pts[w].removed)
                Reprice(w);
        }
        --budget;
    }
}

void Reducer::Write(std::vector<uint16_t>* out) const {
    out->clear();
    for (const MrTri& t : m_tris) {
        if (t.alive)
            out->insert(out->end(), t.c, t.c + 3);
    }
}

bool Reducer::Inspect(uint32_t a, uint32_t b, float* priority, uint32_t* collapse) {
    const int64_t e = a < m_pts.size() && b < m_pts.size() ? EdgeLookup(a, b) : -1;
    if (e < 0 || !EdgeLive(a, b))
        return false;
    Price(uint32_t(e));
    *priority = m_edges[uint32_t(e)].priority;
    *collapse = m_edges[uint32_t(e)].collapse;
    return true;
}

bool MrInputUsable(uint32_t vertexCount, const void* vertices, uint32_t indexCount, const uint16_t* indices) {
    if (!vertexCount || !vertices || indexCount < 3 || !indices)
        return false;
    for (uint32_t i = 0; i < indexCount - indexCount % 3; ++i) {
        if (indices[i] >= vertexCount)
            return false;
    }
    return true;
}

void Reduce(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
            const uint16_t* indices, uint32_t lockCount, const uint32_t* lockList,
            const MeshAdjacency& adjacency, float threshold, uint64_t budget, float borderWeight,
            float seamWeight, std::vector<uint16_t>* out) {
    out->clear();
    if (!MrInputUsable(vertexCount, vertices, indexCount, indices))
        return;
    Reducer reducer(grFvf, vertexCount, vertices, indexCount - indexCount % 3, indices);
    reducer.Build(adjacency, borderWeight, seamWeight);
    reducer.Lock(lockCount, lockList);
    reducer.Run(threshold, budget);
    reducer.Write(out);
}

}  // namespace

void MeshReduceToError(uint32_t grFvf, uint32_t vertexCount, const void* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                       const uint32_t* lockList, const MeshAdjacency& adjacency, float threshold,
                       float borderWeight, float seamWeight, std::vector<uint16_t>* out) {
    Reduce(grFvf, vertexCount, vertices, indexCount, indices, lockCount, lockList, adjacency,
           threshold, UINT64_MAX, borderWeight, seamWeight, out);
}

void MeshReduceToCount(uint32_t grFvf, uint32_t vertexCount, const void* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                       const uint32_t* lockList, const MeshAdjacency& adjacency,
                       uint32_t targetTriangles, float borderWeight, float seamWeight,
                       std::vector<uint16_t>* out) {
    uint32_t triangles = indexCount / 3;
    uint64_t budget    = targetTriangles < triangles ? (triangles - targetTriangles) >> 1 : 0;
    Reduce(grFvf, vertexCount, vertices, indexCount, indices, lockCount, lockList, adjacency, MR_INF,
           budget, borderWeight, seamWeight, out);
}

bool MeshReduceEdgePriority(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                            const uint16_t* indices, uint32_t lockCount, const uint32_t* lockList,
                            const MeshAdjacency& adjacency, float borderWeight, float seamWeight, uint32_t a,
                            uint32_t b, float* priority, uint32_t* collapse) {
    if (!MrInputUsable(vertexCount, vertices, indexCount, indices))
        return false;
    Reducer reducer(grFvf, vertexCount, vertices, indexCount - indexCount % 3, indices);
    reducer.Build(adjacency, borderWeight, seamWeight);
    reducer.Lock(lockCount, lockList);
    return reducer.Inspect(a, b, priority, collapse);
}
