#include "Engine/Services/MeshReduce/MeshReduce.h"

#include <cmath>
#include <cstring>
#include <limits>
#include <queue>

#include "Engine/Gr/GrFvf.h"

namespace {

constexpr float INF = std::numeric_limits<float>::infinity();

struct Quadric {
    float c[10] = {};  // xx xy xz xw yy yz yw zz zw ww
    float w     = 0;

    void AddPlane(float a, float b, float cc, float d, float weight) {
        float p[10] = {a * a, a * b, a * cc, a * d, b * b, b * cc, b * d, cc * cc, cc * d, d * d};
        for (int i = 0; i < 10; ++i)
            c[i] += weight * p[i];
        w += weight;
    }
    void Add(const Quadric& o) {
        for (int i = 0; i < 10; ++i)
            c[i] += o.c[i];
        w += o.w;
    }
    // sqrt(|p^T Q p| / weight); a quadric of no weight costs nothing.
    float Cost(const float p[3]) const {
        if (!(w > 0))
            return 0;
        float x = p[0], y = p[1], z = p[2];
        float e = c[0] * x * x + 2 * c[1] * x * y + 2 * c[2] * x * z + 2 * c[3] * x + c[4] * y * y +
                  2 * c[5] * y * z + 2 * c[6] * y + c[7] * z * z + 2 * c[8] * z + c[9];
        return std::sqrt(std::fabs(e) / w);
    }
};

struct TexAccum {
    float w = 0, su = 0, sv = 0, sq = 0;
    void  Add(const TexAccum& o) {
        w += o.w;
        su += o.su;
        sv += o.sv;
        sq += o.sq;
    }
    float Cost(float u, float v) const {
        if (!(w > 0))
            return 0;
        float e = w * (u * u + v * v) - 2 * (u * su + v * sv) + sq;
        if (!(e > 0))
            e = 0;  // rounding may leave it just below 0: no roots of a negative
        return std::sqrt(w * std::sqrt(e / w) * 1.4142135381698608f / 6.2831854820251465f);
    }
};

struct Vertex {
    Quadric  q;
    TexAccum t;
    int32_t  shared  = -1;  // first member slot of its shared list, or -1
    bool     locked  = false;
    bool     removed = false;
    std::vector<uint32_t> tris;
};

struct Edge {
    uint32_t a, b;
    uint32_t collapse = 0;
    uint32_t version  = 0;
    float    priority = INF;
};

struct QueueEntry {
    float    priority;
    uint64_t order;
    uint32_t edge, version;
    bool     operator>(const QueueEntry& o) const {
        return priority != o.priority ? priority > o.priority : order > o.order;
    }
};

// Edges by their vertex pair: open addressing over a table reserved once from
// the index count, so that finding an edge allocates nothing.
class EdgeTable {
public:
    void Reserve(size_t edges) {
        size_t capacity = 16;
        m_shift         = 60;
        while (capacity < 2 * edges) {
            capacity <<= 1;
            --m_shift;
        }
        m_keys.assign(capacity, EMPTY);
        m_values.assign(capacity, 0);
        m_count = 0;
    }
    // The slot of key: its value, or where it would go.
    uint32_t* Find(uint64_t key, bool* found) {
        if (2 * (m_count + 1) > m_keys.size())
            Grow();
        size_t mask = m_keys.size() - 1, at = Slot(key);
        while (m_keys[at] != EMPTY && m_keys[at] != key)
            at = (at + 1) & mask;
        *found = m_keys[at] == key;
        if (!*found) {
            m_keys[at] = key;
            ++m_count;
        }
        return &m_values[at];
    }
    const uint32_t* Lookup(uint64_t key) const {
        size_t mask = m_keys.size() - 1, at = Slot(key);
        while (m_keys[at] != EMPTY) {
            if (m_keys[at] == key)
                return &m_values[at];
            at = (at + 1) & mask;
        }
        return nullptr;
    }

private:
    static constexpr uint64_t EMPTY = ~0ull;
    // The top bits of the product: every bit of the key reaches them.
    size_t Slot(uint64_t key) const { return size_t((key * 0x9E3779B97F4A7C15ull) >> m_shift); }
    void Grow() {
        std::vector<uint64_t> keys;
        std::vector<uint32_t> values;
        keys.swap(m_keys);
        values.swap(m_values);
        Reserve(keys.size());
        for (size_t i = 0; i < keys.size(); ++i) {
            if (keys[i] != EMPTY) {
                bool found;
                *Find(keys[i], &found) = values[i];
            }
        }
    }
    std::vector<uint64_t> m_keys;
    std::vector<uint32_t> m_values;
    size_t                m_count = 0;
    unsigned              m_shift = 60;
};

struct Cross {
    float x, y, z;
    float Length() const { return std::sqrt(x * x + y * y + z * z); }
};

class Reducer {
public:
    Reducer(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
            const uint16_t* indices)
        : m_base(static_cast<const uint8_t*>(vertices)),
          m_stride(GrFvfGetVertexSize(grFvf)),
          m_hasTex((grFvf & GR_FVF_TEXCOORD_MASK) & GR_FVF_TEXCOORD0),
          m_texOffset(GrFvfGetVertexSize(grFvf & 0xFF)),
          m_verts(vertexCount),
          m_indexCount(indexCount) {
        m_corners.assign(indices, indices + indexCount);
        m_alive.assign(indexCount / 3, 0);
        m_edgeTable.Reserve(indexCount);
        m_edges.reserve(indexCount);
    }

    void Build(const MeshAdjacency& adj, float borderWeight, float seamWeight);
    void Lock(uint32_t lockCount, const uint32_t* lockList);
    void Run(float threshold, uint64_t budget);
    void Write(std::vector<uint16_t>* out) const;

private:
    void Pos(uint32_t v, float p[3]) const { std::memcpy(p, m_base + size_t(v) * m_stride, 12); }
    void Uv(uint32_t v, float* u, float* w) const {
        std::memcpy(u, m_base + size_t(v) * m_stride + m_texOffset, 4);
        std::memcpy(w, m_base + size_t(v) * m_stride + m_texOffset + 4, 4);
    }
    Cross FaceCross(uint32_t a, uint32_t b, uint32_t c) const {
        float pa[3], pb[3], pc[3];
        Pos(a, pa);
        Pos(b, pb);
        Pos(c, pc);
        float u[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
        float v[3] = {pc[0] - pa[0], pc[1] - pa[1], pc[2] - pa[2]};
        return {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
    }
    float TexArea(uint32_t a, uint32_t b, uint32_t c) const {
        if (!m_hasTex)
            return 0;
        float ua, va, ub, vb, uc, vc;
        Uv(a, &ua, &va);
        Uv(b, &ub, &vb);
        Uv(c, &uc, &vc);
        return std::fabs(0.5f * ((ub - ua) * (vc - va) - (uc - ua) * (vb - va)));
    }
    bool Contains(uint32_t t, uint32_t v) const {
        const uint16_t* c = &m_corners[3 * t];
        return c[0] == v || c[1] == v || c[2] == v;
    }
    // The copies of a vertex: its shared list, or itself alone.
    void Copies(uint32_t v, std::vector<uint32_t>* out) const;
    bool AnyCopyLocked(uint32_t v) const;
    uint32_t EdgeFind(uint32_t a, uint32_t b);
    bool EdgeLive(uint32_t a, uint32_t b) const;
    bool CollapseIsValid(uint32_t v, uint32_t w) const;
    void Price(uint32_t e);
    void Queue(uint32_t e);
    void Merge(uint32_t v, uint32_t w);
    void CollapseOnto(uint32_t v, uint32_t w);
    void Reprice(uint32_t w);

    const uint8_t*          m_base;
    uint32_t                m_stride;
    bool                    m_hasTex;
    uint32_t                m_texOffset;
    std::vector<Vertex>     m_verts;
    uint32_t                m_indexCount;
    std::vector<uint16_t>   m_corners;
    std::vector<uint8_t>    m_alive;
    std::vector<uint16_t>   m_sharedMembers;  // per list: n, then n vertices
    std::vector<Edge>       m_edges;
    EdgeTable               m_edgeTable;
    std::vector<uint32_t>   m_scratchCopies, m_scratchSeen;
    std::priority_queue<QueueEntry, std::vector<QueueEntry>, std::greater<QueueEntry>> m_queue;
    uint64_t                m_order = 0;
};

void Reducer::Copies(uint32_t v, std::vector<uint32_t>* out) const {
    out->clear();
    int32_t s = m_verts[v].shared;
    if (s < 0) {
        out->push_back(v);
        return;
    }
    uint32_t n = m_sharedMembers[s];
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t c = m_sharedMembers[s + 1 + i];
        if (!m_verts[c].removed)
            out->push_back(c);
    }
}

bool Reducer::AnyCopyLocked(uint32_t v) const {
    int32_t s = m_verts[v].shared;
    if (s < 0)
        return m_verts[v].locked;
    for (uint32_t i = 0; i < m_sharedMembers[s]; ++i) {
        if (m_verts[m_sharedMembers[s + 1 + i]].locked)
            return true;
    }
    return false;
}

uint32_t Reducer::EdgeFind(uint32_t a, uint32_t b) {
    uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
    bool      found;
    uint32_t* slot = m_edgeTable.Find(uint64_t(lo) << 32 | hi, &found);
    if (!found) {
        *slot = uint32_t(m_edges.size());
        m_edges.push_back({lo, hi});
    }
    return *slot;
}

bool Reducer::EdgeLive(uint32_t a, uint32_t b) const {
    if (m_verts[a].removed || m_verts[b].removed)
        return false;
    for (uint32_t t : m_verts[a].tris) {
        if (m_alive[t] && Contains(t, a) && Contains(t, b))
            return true;
    }
    return false;
}

void Reducer::Build(const MeshAdjacency& adj, float borderWeight, float seamWeight) {
    uint32_t triangles = m_indexCount / 3;
    // Shared lists.
    for (size_t i = 0; i < adj.sharedLists.size();) {
        uint32_t n     = adj.sharedLists[i];
        int32_t  first = int32_t(m_sharedMembers.size());
        m_sharedMembers.push_back(0);
        uint32_t kept = 0;
        for (uint32_t k = 0; k < n && i + 1 + k < adj.sharedLists.size(); ++k) {
            uint16_t v = adj.sharedLists[i + 1 + k];
            if (v < m_verts.size() && m_verts[v].shared < 0) {
                m_verts[v].shared = first;
                m_sharedMembers.push_back(v);
                ++kept;
            }
        }
        m_sharedMembers[first] = uint16_t(kept);
        i += 1 + n;
    }

    // Faces: planes weighted by area; edges with their border and seam flags.
    std::vector<uint8_t> edgeFlags;
    for (uint32_t t = 0; t < triangles; ++t) {
        const uint16_t* c = &m_corners[3 * t];
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
            continue;  // draws nothing
        m_alive[t] = 1;
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t e = EdgeFind(c[k], c[(k + 1) % 3]);
            edgeFlags.resize(m_edges.size());
            int32_t shared = 3 * t + k < adj.shared.size() ? adj.shared[3 * t + k] : -1;
            int32_t exact  = 3 * t + k < adj.exact.size() ? adj.exact[3 * t + k] : -1;
            if (shared < 0)
                edgeFlags[e] |= 1;
            if (exact != shared)
                edgeFlags[e] |= 2;
            m_verts[c[k]].tris.push_back(t);
        }
        Cross m   = FaceCross(c[0], c[1], c[2]);
        float len = m.Length();
        if (!(len > 0) || !std::isfinite(len))
            continue;  // no plane for a face of no area
        float n[3] = {m.x / len, m.y / len, m.z / len}, p[3];
        Pos(c[0], p);
        float d = -(n[0] * p[0] + n[1] * p[1] + n[2] * p[2]);
        for (uint32_t k = 0; k < 3; ++k)
            m_verts[c[k]].q.AddPlane(n[0], n[1], n[2], d, 0.5f * len);
    }
    if (m_hasTex) {
        for (uint32_t v = 0; v < m_verts.size(); ++v) {
            float u, w, weight = m_verts[v].q.w;
            Uv(v, &u, &w);
            m_verts[v].t = {weight, weight * u, weight * w, weight * (u * u + w * w)};
        }
    }
    // Borders and seams hold their line through planes at right angles to the face.
    for (uint32_t t = 0; t < triangles; ++t) {
        if (!m_alive[t])
            continue;
        const uint16_t* c   = &m_corners[3 * t];
        Cross           m   = FaceCross(c[0], c[1], c[2]);
        float           len = m.Length();
        if (!(len > 0) || !std::isfinite(len))
            continue;
        float fn[3] = {m.x / len, m.y / len, m.z / len};
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = c[k], b = c[(k + 1) % 3];
            uint8_t  flags = edgeFlags[EdgeFind(a, b)];
            if (!flags)
                continue;
            float pa[3], pb[3];
            Pos(a, pa);
            Pos(b, pb);
            float ev[3] = {pb[0] - pa[0], pb[1] - pa[1], pb[2] - pa[2]};
            float n[3]  = {fn[1] * ev[2] - fn[2] * ev[1], fn[2] * ev[0] - fn[0] * ev[2],
                           fn[0] * ev[1] - fn[1] * ev[0]};
            float nl    = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
            if (!(nl > 0))
                continue;
            for (float& x : n)
                x /= nl;
            float   d = -(n[0] * pa[0] + n[1] * pa[1] + n[2] * pa[2]);
            float   scale = ((flags & 1) ? borderWeight : 0) + ((flags & 2) ? seamWeight : 0);
            Quadric plane;
            plane.AddPlane(n[0], n[1], n[2], d, 0.5f * len);
            for (float& x : plane.c)
                x *= scale;
            m_verts[a].q.Add(plane);
            m_verts[b].q.Add(plane);
        }
    }
    // Copies share their costs.
    for (size_t s = 0; s < m_sharedMembers.size(); s += 1 + m_sharedMembers[s]) {
        uint32_t n = m_sharedMembers[s];
        Quadric  q;
        TexAccum ta;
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
        if (lockList[i] < m_verts.size())
            m_verts[lockList[i]].locked = true;
    }
}

bool Reducer::CollapseIsValid(uint32_t v, uint32_t w) const {
    float sum = 0, before = 0, after = 0;
    for (uint32_t t : m_verts[v].tris) {
        if (!m_alive[t] || !Contains(t, v))
            continue;
        const uint16_t* c = &m_corners[3 * t];
        Cross           m = FaceCross(c[0], c[1], c[2]);
        sum += m.Length();
        before += TexArea(c[0], c[1], c[2]);
        uint32_t r[3];
        for (int k = 0; k < 3; ++k)
            r[k] = c[k] == v ? w : c[k];
        if (r[0] == r[1] || r[1] == r[2] || r[2] == r[0])
            continue;
        Cross m2 = FaceCross(r[0], r[1], r[2]);
        if ((m2.Length() < 0.001f && sum >= 0.001f) || m.x * m2.x + m.y * m2.y + m.z * m2.z < 0.001f)
            return false;
        after += TexArea(r[0], r[1], r[2]);
    }
    return !(0.6f * before > after);
}

void Reducer::Price(uint32_t e) {
    Edge&    edge = m_edges[e];
    uint32_t a = edge.a, b = edge.b;
    Quadric  q = m_verts[a].q;
    q.Add(m_verts[b].q);
    TexAccum t = m_verts[a].t;
    t.Add(m_verts[b].t);
    float pa[3], pb[3];
    Pos(a, pa);
    Pos(b, pb);
    float costA = AnyCopyLocked(a) ? INF : q.Cost(pb) * q.w;
    float costB = AnyCopyLocked(b) ? INF : q.Cost(pa) * q.w;
    if (m_hasTex) {
        float ua, va, ub, vb;
        Uv(a, &ua, &va);
        Uv(b, &ub, &vb);
        costA += t.Cost(ub, vb) * t.w;
        costB += t.Cost(ua, va) * t.w;
    }
    float denom = t.w + q.w;
    if (denom > 0) {
        costA /= denom;
        costB /= denom;
    }
    if (std::isnan(costA))
        costA = INF;
    if (std::isnan(costB))
        costB = INF;
    uint32_t collapse = costB > costA ? a : b, other = collapse == a ? b : a;
    float    priority = costB > costA ? costA : costB;
    if (priority < INF) {
        bool valid = CollapseIsValid(collapse, other);
        if (valid && m_verts[collapse].shared >= 0) {
            Copies(collapse, &m_scratchCopies);
            for (uint32_t c : m_scratchCopies)
                valid = valid && (c == collapse || CollapseIsValid(c, other));
        }
        if (!valid)
            priority *= 4;
    }
    edge.collapse = collapse;
    edge.priority = priority;
}

void Reducer::Queue(uint32_t e) {
    Edge& edge = m_edges[e];
    ++edge.version;
    m_queue.push({edge.priority, m_order++, e, edge.version});
}

void Reducer::Merge(uint32_t v, uint32_t w) {
    Vertex& from = m_verts[v];
    Vertex& to   = m_verts[w];
    for (uint32_t t : from.tris) {
        if (!m_alive[t] || !Contains(t, v))
            continue;
        uint16_t* c = &m_corners[3 * t];
        for (int k = 0; k < 3; ++k) {
            if (c[k] == v)
                c[k] = uint16_t(w);
        }
        if (c[0] == c[1] || c[1] == c[2] || c[2] == c[0])
            m_alive[t] = 0;
        else
            to.tris.push_back(t);
    }
    from.tris.clear();
    from.removed = true;
    to.q.Add(from.q);
    to.t.Add(from.t);
    // Keep the list to the faces w still has.
    std::vector<uint32_t> kept;
    for (uint32_t t : to.tris) {
        if (m_alive[t] && Contains(t, w) && (kept.empty() || kept.back() != t))
            kept.push_back(t);
    }
    to.tris.swap(kept);
}

void Reducer::CollapseOnto(uint32_t v, uint32_t w) {
    for (uint32_t t : m_verts[v].tris) {
        if (m_alive[t] && Contains(t, v) && Contains(t, w))
            m_alive[t] = 0;
    }
    Merge(v, w);
}

void Reducer::Reprice(uint32_t w) {
    std::vector<uint32_t>& seen = m_scratchSeen;
    seen.clear();
    for (uint32_t t : m_verts[w].tris) {
        for (int k = 0; k < 3; ++k) {
            uint32_t x = m_corners[3 * t + k];
            if (x == w)
                continue;
            bool dup = false;
            for (uint32_t s : seen)
                dup = dup || s == x;
            if (dup)
                continue;
            seen.push_back(x);
            uint32_t e = EdgeFind(w, x);
            Price(e);
            Queue(e);
        }
    }
}

void Reducer::Run(float threshold, uint64_t budget) {
    std::vector<QueueEntry> initial;
    initial.reserve(m_edges.size());
    for (uint32_t e = 0; e < m_edges.size(); ++e) {
        Price(e);
        initial.push_back({m_edges[e].priority, m_order++, e, ++m_edges[e].version});
    }
    m_queue = decltype(m_queue)(std::greater<QueueEntry>(), std::move(initial));
    std::vector<uint32_t> copiesR, copiesK, touched;
    while (!m_queue.empty() && budget) {
        QueueEntry top = m_queue.top();
        uint32_t   e   = top.edge;
        if (top.version != m_edges[e].version || !EdgeLive(m_edges[e].a, m_edges[e].b)) {
            m_queue.pop();
            continue;
        }
        float priority = m_edges[e].priority;
        if (!(priority < threshold) || priority == INF)
            break;
        m_queue.pop();
        uint32_t r = m_edges[e].collapse, k = r == m_edges[e].a ? m_edges[e].b : m_edges[e].a;
        Copies(r, &copiesR);
        Copies(k, &copiesK);
        // A copy pair that costs more speaks for the whole group.
        float highest = priority;
        for (uint32_t cr : copiesR) {
            for (uint32_t ck : copiesK) {
                if ((cr == r && ck == k) || cr == ck || !EdgeLive(cr, ck))
                    continue;
                const uint32_t* found = m_edgeTable.Lookup(uint64_t(cr < ck ? cr : ck) << 32 | (cr < ck ? ck : cr));
                if (found && m_edges[*found].priority > highest) {
                    highest = m_edges[*found].priority;
                    break;
                }
            }
            if (highest > priority)
                break;
        }
        if (highest > priority) {
            m_edges[e].priority = highest;
            Queue(e);
            continue;
        }
        touched.clear();
        for (uint32_t cr : copiesR) {
            for (uint32_t ck : copiesK) {
                if (!m_verts[cr].removed && !m_verts[ck].removed && cr != ck && EdgeLive(cr, ck)) {
                    CollapseOnto(cr, ck);
                    touched.push_back(ck);
                }
            }
        }
        // The copies without an edge to k's follow onto the nearest copy in texture space.
        for (uint32_t cr : copiesR) {
            if (m_verts[cr].removed)
                continue;
            uint32_t best = k;
            if (m_hasTex) {
                float u, v, bu, bv;
                Uv(cr, &u, &v);
                Uv(k, &bu, &bv);
                float bestD = (u - bu) * (u - bu) + (v - bv) * (v - bv);
                for (uint32_t ck : copiesK) {
                    float cu, cv;
                    Uv(ck, &cu, &cv);
                    float d = (u - cu) * (u - cu) + (v - cv) * (v - cv);
                    if (d < bestD && !m_verts[ck].removed) {
                        bestD = d;
                        best  = ck;
                    }
                }
            }
            if (m_verts[best].removed || best == cr)
                continue;
            Merge(cr, best);
            touched.push_back(best);
        }
        for (uint32_t w : touched)
            Reprice(w);
        --budget;
    }
}

void Reducer::Write(std::vector<uint16_t>* out) const {
    out->clear();
    for (uint32_t t = 0; t < m_alive.size(); ++t) {
        if (m_alive[t])
            out->insert(out->end(), &m_corners[3 * t], &m_corners[3 * t] + 3);
    }
}

void Reduce(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
            const uint16_t* indices, uint32_t lockCount, const uint32_t* lockList,
            const MeshAdjacency& adjacency, float threshold, uint64_t budget, float borderWeight,
            float seamWeight, std::vector<uint16_t>* out) {
    out->clear();
    if (!vertexCount || !vertices || indexCount < 3 || !indices)
        return;
    indexCount -= indexCount % 3;
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount)
            return;
    }
    Reducer reducer(grFvf, vertexCount, vertices, indexCount, indices);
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
    Reduce(grFvf, vertexCount, vertices, indexCount, indices, lockCount, lockList, adjacency, INF,
           budget, borderWeight, seamWeight, out);
}
