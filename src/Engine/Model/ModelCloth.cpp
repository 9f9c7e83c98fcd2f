/*
 * Turns a stripped cloth record into the expanded one and checks or reads the vertex groups of an
 * expanded record. ModelClothExpand checks the sizes and indices, builds a coarser mesh where it
 * can, renumbers the vertices, derives links, weights and springs, and writes the result last. Its
 * failure returns all come before the first write, so a rejected piece leaves the output
 * untouched. A coarse mesh that proves unusable is mostly dropped without rejecting the piece.
 * ModelClothGroupsValid has to accept a record before ModelClothVertexGroups converts its floats.
 */
#include "Engine/Model/ModelCloth.h"

#include <cmath>
#include <cstring>
#include <unordered_map>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelExpandBytes.h"
#include "Engine/Services/MeshReduce/MeshReduce.h"

namespace {

// Returns false so that a caller can log and reject in one statement.
bool Fail(const char what[]) {
    LogMsg(LOG_ERROR, "Cloth: malformed piece (%s)", what);
    return false;
}

// Spring i joins pairs[2 * i] and pairs[2 * i + 1] and has the length rest[i], so pairs holds
// twice as many entries as rest.
struct Springs {
    std::vector<uint16_t> pairs;
    std::vector<float>    rest;
};

// Every distinct edge, and with bend the edge across each pair of neighbouring
// triangles; springs between two locked vertices hold nothing.
bool MakeSprings(const std::vector<uint8_t>& verts, uint32_t stride, uint32_t vertexCount,
                 const std::vector<uint16_t>& indices, uint32_t lockCount, bool bend,
                 Springs* out) {
    out->pairs.clear();
    out->rest.clear();
    if (indices.empty())
        return true;
    MeshAdjacency adj;
    if (MeshReduceAdjBuild(stride, vertexCount, verts.data(), uint32_t(indices.size()),
                           indices.data(), 0.1f, &adj) == MESH_ADJ_FAILED)
        return false;
    // Keyed by the smaller vertex number in the high half and the larger in the low half, so that
    // edge (7, 3) of one triangle and (3, 7) of its neighbour count once.
    std::unordered_map<uint64_t, bool> seen;
    auto add = [&](uint32_t a, uint32_t b) {
        if (a == b)
            return true;
        uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
        // Locked vertices are the lowest numbers, so when the larger number is below lockCount
        // both ends are locked.
        if (!seen.emplace(uint64_t(lo) << 32 | hi, true).second || hi < lockCount)
            return true;
        float pa[3], pb[3];
        std::memcpy(pa, verts.data() + size_t(lo) * stride, 12);
        std::memcpy(pb, verts.data() + size_t(hi) * stride, 12);
        float dx = pa[0] - pb[0], dy = pa[1] - pb[1], dz = pa[2] - pb[2];
        float dist = std::sqrt(dx * dx + dy * dy + dz * dz);
        // This has to come before the length test: a NaN compares false with 1e-3 and would be
        // stored as a rest length.
        if (!std::isfinite(dist)) {
            LogMsg(LOG_ERROR, "Cloth: spring (%u, %u) has no finite length", lo, hi);
            return false;
        }
        if (dist <= 1e-3f) {
            // Coincident vertices: a spring of no length would divide by zero.
            LogMsg(LOG_ERROR, "Cloth: spring (%u, %u) of length %g left out", lo, hi, double(dist));
            return true;
        }
        out->pairs.push_back(uint16_t(lo));
        out->pairs.push_back(uint16_t(hi));
        out->rest.push_back(dist);
        return true;
    };
    for (size_t t = 0; t < indices.size() / 3; ++t) {
        const uint16_t* c = &indices[3 * t];
        for (uint32_t k = 0; k < 3; ++k) {
            if (!add(c[k], c[(k + 1) % 3]))
                return false;
            // Slot 3 * t + k names the triangle across the edge from corner k to the next one,
            // negative when there is none. For triangles (0, 1, 2) and (2, 1, 3), edge 1-2 is k =
            // 1 of the first. The corner of the second that is on neither end is 3, the first's
            // remaining corner is 0, and the bend spring is 0-3. The second triangle finds the
            // same pair again, and the seen table drops it.
            int32_t n = adj.exact[3 * t + k];
            if (!bend || n < 0 || size_t(n) == t)
                continue;
            const uint16_t* d        = &indices[3 * size_t(n)];
            uint32_t        opposite = d[0];
            for (int j = 0; j < 3; ++j) {
                if (d[j] != c[k] && d[j] != c[(k + 1) % 3])
                    opposite = d[j];
            }
            if (!add(c[(k + 2) % 3], opposite))
                return false;
        }
    }
    // The expanded head stores each spring count in 16 bits, so a longer list is refused, not
    // truncated.
    return out->pairs.size() / 2 <= 0xFFFF;
}

// Writes all pairs first and then all lengths. The count is not written here; a reader takes it
// from the record's head.
void PutSprings(const Springs& s, std::vector<uint8_t>* out) {
    for (uint16_t v : s.pairs)
        Put16(out, v);
    for (float r : s.rest)
        PutF32(out, r);
}

}  // namespace

// Floods the edge graph from the locked vertices and then looks for edges the flood did not reach.
// Only that last case logs; a bad count, an index out of range or an unused locked vertex just
// returns false. At least one locked vertex is required.
bool ClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                   uint32_t lockCount) {
    if (!indexCount || !indices || indexCount % 3 || !lockCount || lockCount > vertexCount)
        return false;
    std::vector<uint8_t> used(vertexCount);
    for (uint32_t i = 0; i < indexCount; ++i) {
        if (indices[i] >= vertexCount)
            return false;
        used[indices[i]] = 1;
    }
    for (uint32_t v = 0; v < lockCount; ++v) {
        if (!used[v])
            return false;
    }
    struct EdgeRec {
        uint32_t a, b;
        bool     connected;
    };
    std::vector<EdgeRec>                     edges;
    std::unordered_map<uint64_t, uint32_t>   table;
    std::vector<std::vector<uint32_t>>       around(vertexCount);
    for (uint32_t t = 0; t < indexCount / 3; ++t) {
        for (uint32_t k = 0; k < 3; ++k) {
            uint32_t a = indices[3 * t + k], b = indices[3 * t + (k + 1) % 3];
            uint32_t lo = a < b ? a : b, hi = a < b ? b : a;
            // An edge with equal ends or one already in the table is skipped, so each distinct
            // edge has one record, listed under both of its vertices.
            if (lo == hi || !table.emplace(uint64_t(lo) << 32 | hi, uint32_t(edges.size())).second)
                continue;
            around[lo].push_back(uint32_t(edges.size()));
            around[hi].push_back(uint32_t(edges.size()));
            edges.push_back({lo, hi, false});
        }
    }
    std::vector<uint8_t>  visited(vertexCount);
    std::vector<uint32_t> stack;
    for (uint32_t v = 0; v < lockCount; ++v) {
        if (visited[v])
            continue;
        // Vertices are marked when pushed, not when popped, so none is on the stack twice and the
        // loop ends on cyclic meshes.
        visited[v] = 1;
        stack.push_back(v);
        while (!stack.empty()) {
            uint32_t x = stack.back();
            stack.pop_back();
            for (uint32_t e : around[x]) {
                edges[e].connected = true;
                uint32_t other     = edges[e].a == x ? edges[e].b : edges[e].a;
                if (!visited[other]) {
                    visited[other] = 1;
                    stack.push_back(other);
                }
            }
        }
    }
    for (const EdgeRec& e : edges) {
        if (!e.connected) {
            LogMsg(LOG_ERROR, "Cloth edge (%u, %u) is not connected to a locked vertex.", e.a, e.b);
            return false;
        }
    }
    return true;
}

bool ModelClothExpand(const uint8_t** cursor, const uint8_t* end, std::vector<uint8_t>* out) {
    ByteReader r{*cursor, end};
    if (r.Left() < CLOTH_STRIP_HEAD)
        return Fail("head");
    const uint8_t* head = r.p;
    uint32_t groups = LoadLe32(head), transforms = LoadLe32(head + 4);
    uint8_t  flags = head[12], bend = head[18], sets = head[19];
    uint32_t V = LoadLe16(head + 20), I = LoadLe32(head + 22), L = LoadLe16(head + 26);
    uint32_t Q = head[28], N = LoadLe16(head + 29);
    r.p += CLOTH_STRIP_HEAD;
    if (sets > GR_FVF_MAX_TEXCOORDS)
        return Fail("texture coordinate sets");
    // Later sizes use V - L, which would wrap around if this did not hold.
    if (L > V)
        return Fail("more locked vertices than vertices");
    if (!I || I % 3)
        return Fail("index count");
    uint32_t stride = 12 + 8 * sets;
    uint32_t F      = (flags & CLOTH_FLAG_PER_VERTEX_FLOATS) ? V : L;
    // Summed in 64 bits so that large counts cannot wrap and pass the test. With 1 group, 2
    // transforms, F = 10, V = 100, one coordinate set (stride 20), I = 300, Q = 1 and N = 5 it is
    // 52 + 2000 + 600 + 36 + 15 = 2703 bytes.
    uint64_t need   = 4 * (uint64_t(groups) + transforms + F) + uint64_t(V) * stride + 2ull * I +
                    36ull * Q + 3ull * N;
    if (r.Left() < need)
        return Fail("arrays");
    // The arrays are taken in the order they are stored, so these reads cannot be rearranged.
    const uint8_t* groupData = r.Take(4 * (uint64_t(groups) + transforms));
    const uint8_t* floats    = r.Take(4ull * F);
    std::vector<uint8_t> verts(r.p, r.p + size_t(V) * stride);
    r.Take(uint64_t(V) * stride);
    std::vector<uint16_t> full(I);
    for (uint32_t i = 0; i < I; ++i) {
        full[i] = LoadLe16(r.Take(2));
        if (full[i] >= V)
            return Fail("index");
    }
    const uint8_t* attach  = r.Take(36ull * Q);
    const uint8_t* weights = r.Take(3ull * N);
    for (uint32_t i = 0; i < N; ++i) {
        uint32_t v = LoadLe16(weights + 3 * i);
        // Weights belong to free vertices. A number below L would give a negative slot when L is
        // subtracted further down.
        if (v < L || v >= V)
            return Fail("weight vertex");
    }
    *cursor = r.p;

    // With every vertex locked, each spring would join two locked vertices and be left out, so no
    // coarse mesh is tried.
    if (V == L)
        flags |= CLOTH_FLAG_NO_COARSE;
    uint32_t              fvf = GR_FVF_POSITION | GR_FVF_TEXCOORDS(sets);
    std::vector<uint16_t> coarse;
    std::vector<uint32_t> newOf(V, UINT32_MAX);
    bool                  hadCoarse = !(flags & CLOTH_FLAG_NO_COARSE);
    uint32_t              Vc        = 0;
    if (hadCoarse) {
        MeshAdjacency adj;
        if (MeshReduceAdjBuild(stride, V, verts.data(), I, full.data(), 0.1f, &adj) == MESH_ADJ_FAILED)
            return Fail("positions");
        std::vector<uint32_t> locks(L);
        for (uint32_t i = 0; i < L; ++i)
            locks[i] = i;
        // The target I / 6 is half the triangle count: 600 indices are 200 triangles, so 100 is
        // asked for. The locked vertices are handed over as a list of their numbers, 0 to L - 1.
        MeshReduceToCount(fvf, V, verts.data(), I, full.data(), L, locks.data(), adj, I / 6, 100, 100, &coarse);
        if (coarse.empty()) {
            hadCoarse = false;
            flags |= CLOTH_FLAG_NO_COARSE;
        }
    }
    // Locked vertices keep their numbers; the coarse mesh's come next, so that
    // the vertices it drops form the tail.
    uint32_t next = 0;
    for (; next < L; ++next)
        newOf[next] = next;
    auto number = [&](const std::vector<uint16_t>& list) {
        for (uint16_t v : list) {
            if (newOf[v] == UINT32_MAX)
                newOf[v] = next++;
        }
    };
    if (hadCoarse) {
        // Example with V = 8, L = 2 and coarse triangles (0, 5, 1) and (1, 5, 7): 0 and 1 stay, 5
        // becomes 2 and 7 becomes 3, so Vc is 4. Vertices 2, 3, 4 and 6 then share the numbers 4
        // to 7.
        number(coarse);
        for (uint16_t v : coarse)
            Vc = newOf[v] + 1 > Vc ? newOf[v] + 1 : Vc;
        number(full);
    }
    // Without a coarse mesh this hands out L, L + 1 and so on in order, which leaves the numbering
    // as it was.
    for (uint32_t v = 0; v < V; ++v) {
        if (newOf[v] == UINT32_MAX)
            newOf[v] = next++;  // without a coarse mesh, or used by no triangle
    }
    // From here on the vertices and both index lists use the new numbers. Data still in stored
    // order, such as the floats and weights, must go through newOf.
    std::vector<uint8_t> ordered(verts.size());
    for (uint32_t v = 0; v < V; ++v)
        std::memcpy(ordered.data() + size_t(newOf[v]) * stride, verts.data() + size_t(v) * stride, stride);
    for (uint16_t& v : full)
        v = uint16_t(newOf[v]);
    for (uint16_t& v : coarse)
        v = uint16_t(newOf[v]);

    // Barycentric links of the dropped vertices to their nearest coarse triangle.
    std::vector<float>    bary;
    std::vector<uint16_t> baryIndex;
    auto pos = [&](uint32_t v, float p[3]) { std::memcpy(p, ordered.data() + size_t(v) * stride, 12); };
    for (uint32_t v = Vc; hadCoarse && v < V; ++v) {
        float p[3];
        pos(v, p);
        float    best = INFINITY, bw[3] = {};
        uint16_t bi[3] = {};
        bool     found = false;
        for (size_t t = 0; t < coarse.size() / 3; ++t) {
            float a[3], b[3], c[3];
            pos(coarse[3 * t], a);
            pos(coarse[3 * t + 1], b);
            pos(coarse[3 * t + 2], c);
            // Each corner is weighted by the area of the triangle that p forms with the other two
            // corners, and dividing by the sum makes the weights add up to 1. Areas 1, 1 and 2
            // give 0.25, 0.25 and 0.5.
            float wa = TriangleArea(p, b, c), wb = TriangleArea(p, c, a), wc = TriangleArea(p, a, b);
            float sum = wa + wb + wc;
            if (!(TriangleArea(a, b, c) > 0) || !(sum > 0))
                continue;  // its weights would not be numbers
            wa /= sum;
            wb /= sum;
            wc /= sum;
            float d = 0;
            for (int k = 0; k < 3; ++k) {
                float q = a[k] * wa + b[k] * wb + c[k] * wc - p[k];
                d += q * q;
            }
            // d is the squared distance from p to the weighted point. The test of found accepts
            // the first usable triangle even if d is not below infinity; on a tie the earlier
            // triangle stays.
            if (d < best || !found) {
                found = true;
                best  = d;
                bw[0] = wa, bw[1] = wb, bw[2] = wc;
                bi[0] = coarse[3 * t], bi[1] = coarse[3 * t + 1], bi[2] = coarse[3 * t + 2];
            }
        }
        // No coarse triangle gave usable weights, so the vertex cannot be linked and the coarse
        // mesh is given up.
        if (!found) {
            hadCoarse = false;
            break;
        }
        bary.insert(bary.end(), bw, bw + 3);
        baryIndex.insert(baryIndex.end(), bi, bi + 3);
    }

    // One weight per free vertex, 0 unless the record lists it. A stored byte of 51 becomes 0.2
    // and 255 becomes 1; if a vertex is listed twice, the later entry holds.
    std::vector<float> weightOf(V - L, 0.0f);
    for (uint32_t i = 0; i < N; ++i)
        weightOf[newOf[LoadLe16(weights + 3 * i)] - L] = float(weights[3 * i + 2]) / 255.0f;

    Springs fullSprings, coarseSprings;
    if (!MakeSprings(ordered, stride, V, full, L, bend, &fullSprings))
        return Fail("springs");
    if (hadCoarse) {
        // The coarse indices point into the same vertex array as the full ones, hence the full V
        // here.
        if (!MakeSprings(ordered, stride, V, coarse, L, bend, &coarseSprings))
            return Fail("coarse springs");
        // A coarse mesh that lost a locked vertex, or has an edge cut off from them, is discarded
        // while the piece itself still succeeds. With L = 0 this check fails too, so such a piece
        // keeps no coarse mesh.
        hadCoarse = ClothValidate(V, uint32_t(coarse.size()), coarse.data(), L);
    }
    // Gathers the ways the coarse mesh can be lost, so that the flag and the emptied lists agree
    // in what is written.
    if (!hadCoarse) {
        flags |= CLOTH_FLAG_NO_COARSE;
        coarse.clear();
        coarseSprings = {};
        bary.clear();
        baryIndex.clear();
    }

    Put32(out, groups);
    Put32(out, transforms);
    PutBytes(out, head + 8, 4);
    Put8(out, flags);
    PutBytes(out, head + 13, 4);
    PutBytes(out, head + 17, 3);
    Put16(out, uint16_t(V));
    Put32(out, I);
    Put32(out, L);
    Put32(out, Q);
    Put16(out, uint16_t(V - L));
    Put16(out, uint16_t(fullSprings.rest.size()));
    Put16(out, uint16_t(coarseSprings.rest.size()));
    Put16(out, uint16_t(Vc));
    Put32(out, uint32_t(coarse.size()));
    PutBytes(out, groupData, 4 * (size_t(groups) + transforms));
    // Per-vertex floats must follow their vertices to the new numbers. Otherwise there is one for
    // each locked vertex, and those kept their numbers, so the stored order still fits.
    if (F == V) {
        std::vector<uint8_t> reordered(4 * size_t(F));
        for (uint32_t v = 0; v < V; ++v)
            std::memcpy(&reordered[4 * size_t(newOf[v])], floats + 4 * size_t(v), 4);
        PutBytes(out, reordered.data(), reordered.size());
    } else {
        PutBytes(out, floats, 4 * size_t(F));
    }
    PutBytes(out, ordered.data(), ordered.size());
    for (uint16_t v : full)
        Put16(out, v);
    PutBytes(out, attach, 36 * size_t(Q));
    for (float w : weightOf)
        PutF32(out, w);
    PutSprings(fullSprings, out);
    PutSprings(coarseSprings, out);
    for (uint16_t v : coarse)
        Put16(out, v);
    for (float w : bary)
        PutF32(out, w);
    for (uint16_t v : baryIndex)
        Put16(out, v);
    return true;
}

namespace {

// Offsets 20 and 26 are V and L in the expanded head; the stripped head has a narrower L, so this
// does not suit a stripped record.
uint32_t FloatCount(const uint8_t* record) {
    return (record[12] & CLOTH_FLAG_PER_VERTEX_FLOATS) ? LoadLe16(record + 20) : LoadLe32(record + 26);
}

}  // namespace

bool ModelClothGroupsValid(const uint8_t* record) {
    const uint32_t A = LoadLe32(record), B = LoadLe32(record + 4);
    if (!A)
        return false;
    const uint8_t* p     = record + CLOTH_HEAD;
    uint64_t       total = 0;
    for (uint32_t g = 0; g < A; ++g) {
        uint32_t n = LoadLe32(p + 4ull * g);
        if (n < 1 || n > 4)
            return false;
        total += n;
    }
    if (total > B)
        return false;
    // Skips the group sizes and the transform entries to reach the floats.
    p += 4ull * (uint64_t(A) + B);
    for (uint32_t i = 0, F = FloatCount(record); i < F; ++i) {
        float f;
        std::memcpy(&f, p + 4ull * i, 4);
        // Written as a negated conjunction so that a NaN is refused as well. With A = 3 the values
        // 0, 1 and 2 pass, while 3, 1.5 and -1 do not.
        if (!(f >= 0.0f && f < float(A) && f == std::floor(f)))
            return false;
    }
    return true;
}

std::vector<uint32_t> ModelClothVertexGroups(const uint8_t* record) {
    const uint32_t        A = LoadLe32(record), B = LoadLe32(record + 4), F = FloatCount(record);
    const uint8_t*        p = record + CLOTH_HEAD + 4ull * (uint64_t(A) + B);
    std::vector<uint32_t> groups(F);
    for (uint32_t i = 0; i < F; ++i) {
        float f;
        std::memcpy(&f, p + 4ull * i, 4);
        // Converting a negative, NaN or too large float to an unsigned integer is undefined in
        // C++, which is why the record must have been accepted first.
        groups[i] = uint32_t(f);
    }
    return groups;
}
