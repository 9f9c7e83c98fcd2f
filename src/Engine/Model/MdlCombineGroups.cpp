// The skinning side of the combine: vertex groups per merged geoset, the
// vertex runs, the seams welded between parts, and the bone compaction that
// drops the bones nothing uses.
#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Model/MdlCombineInternal.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelCloth.h"

namespace {

constexpr uint32_t GROUP_WORD = 12;   // after the position
constexpr uint32_t NORMAL_AT  = 16;   // after the group word
// On input the low byte of a bone's flag word is its parent's index plus one, 0 for a root;
// CombineBoneCompact writes the stack climb into the same byte.
constexpr uint32_t POPCOUNT_MASK = 0xFF;

// Mixes one bone index at a time into the group hash. The result depends on order, which is why
// CombineGroupFind sorts the indices first.
uint32_t Rotl3(uint32_t h) {
    return (h << 3) | (h >> 29);
}

// In a source vertex this is the group's index within its own geoset, so it must be below that
// geoset's groupCount; CombineAssembleVertices replaces it with the merged group's number.
uint32_t GroupWord(const uint8_t* vertex) {
    return LoadLe32(vertex + GROUP_WORD);
}

// Has to happen before CombineBoneCompact, which hands output transforms to DIRECT bones and drops
// those still unused.
void UseBones(CombineTable* t, const CombineGroup* g) {
    for (uint32_t k = 0; k < g->count; ++k)
        t->usage[g->transforms[k]].usage = COMBINE_BONE_DIRECT;
}

// The group keeps an index, not a pointer, because the copies vector may reallocate as it grows.
// The flag keeps the group in the table that CombineGroupTransforms writes.
void AppendCopy(CombineTable* t, CombineGroup* g, const CombineCopy& copy) {
    g->copies.push_back(uint32_t(t->copies.size()));
    t->copies.push_back(copy);
    g->flags |= COMBINE_GROUP_HAS_VERTICES;
}

bool TexcoordsEqual(const ComboSet& set, const uint8_t* a, const uint8_t* b) {
    // A format without coordinates has nothing that could differ.
    if (!(set.fvf & GR_FVF_TEXCOORD_MASK))
        return true;
    return MdlFvfTexcoordsEqual(set.fvf, set.stride, a, b);
}

// Records one occurrence of a seam vertex. A seam is identified across parts and sets by the
// ordered pair (a, b) of its 12-byte record, so (2, 5) and (5, 2) are different seams. Within a
// set, occurrences with equal texture coordinates share one output vertex; differing coordinates
// or another set need a vertex of their own. No bones are marked here, since CombineSeamGroups
// must still tell which ones other geometry uses.
void SeamVertex(CombineTable* t, ComboSet* set, const uint8_t* seam, CombineGroup* group, const CombineCopy& copy) {
    const uint32_t a = LoadLe32(seam + 4), b = LoadLe32(seam + 8);
    const uint64_t key = uint64_t(a) << 32 | b;
    auto           it  = t->seamHash.find(key);
    if (it == t->seamHash.end()) {
        CombineSeam s;
        s.a = a;
        s.b = b;
        // The first occurrence fixes position and normal. CombineAssembleVertices writes them over
        // the seam's output vertices, so the parts meet without a gap.
        std::memcpy(s.position, copy.source, 12);
        std::memcpy(s.normal, copy.source + NORMAL_AT, 12);
        // The size before the push is the index the new seam is about to get, so the two steps
        // must stay in this order.
        it = t->seamHash.emplace(key, uint32_t(t->seams.size())).first;
        t->seams.push_back(std::move(s));
    }
    CombineSeam&    s     = t->seams[it->second];
    CombineSeamCmd* match = nullptr;
    for (CombineSeamCmd& cmd : s.cmds) {
        // The set is compared first because texture coordinates are read with that set's format
        // and stride, which hold only for vertices of the same set.
        if (cmd.set == set && TexcoordsEqual(*set, t->copies[cmd.copy].source, copy.source)) {
            match = &cmd;
            break;
        }
    }
    // Done before the duplicate check, so that the bones of an occurrence without an output vertex
    // still count in CombineSeamGroups.
    s.groups.push_back(group);
    if (match) {
        // The duplicate enters no group's copy list and its seam stays COMBINE_NONE. It is never
        // written out; its source index is later mapped to the matching command's vertex.
        match->duplicates.push_back(uint32_t(t->copies.size()));
        t->copies.push_back(copy);
        return;
    }
    CombineCopy own = copy;
    own.seam        = int32_t(it->second);
    CombineSeamCmd cmd;
    cmd.copy  = uint32_t(t->copies.size());
    cmd.group = group;
    cmd.set   = set;
    s.cmds.push_back(std::move(cmd));
    AppendCopy(t, group, own);
}

// The source group may end up without flags and so drop out of the group table, but it stays in
// the set because groupRemap and the seams still point to it. A cloth flag survives the move.
void MoveCopy(CombineGroup* from, CombineGroup* to, uint32_t copy) {
    auto it = std::find(from->copies.begin(), from->copies.end(), copy);
    ASSERTMSG(it != from->copies.end(), "cv in group->verts");
    from->copies.erase(it);
    if (from->copies.empty())
        from->flags &= ~COMBINE_GROUP_HAS_VERTICES;
    to->copies.push_back(copy);
    to->flags |= COMBINE_GROUP_HAS_VERTICES;
}

}  // namespace

// Derives the offsets by adding up array sizes from the header counts, in 64 bits so that large
// counts don't wrap. For example B = 3, F = 5, V = 10, k = 4 and I = 6 put the colliders 12 + 20 +
// 440 + 12 = 484 bytes after the transforms.
CombineClothLayout CombineClothLayoutOf(const uint8_t* c) {
    CombineClothLayout l;
    const uint32_t A = LoadLe32(c), B = LoadLe32(c + 4), k = c[19], V = LoadLe16(c + 20), I = LoadLe32(c + 22);
    const uint32_t L = LoadLe32(c + 26), Q = LoadLe32(c + 30), W = LoadLe16(c + 34), S0 = LoadLe16(c + 36);
    const uint32_t S1 = LoadLe16(c + 38), Vc = LoadLe16(c + 40), Ic = LoadLe32(c + 42);
    const uint8_t  flags = c[12];
    // This array holds one 4-byte entry per vertex when the flag is set, otherwise L entries.
    const uint64_t F     = (flags & CLOTH_FLAG_PER_VERTEX_FLOATS) ? V : L;
    const uint64_t links = (flags & CLOTH_FLAG_NO_COARSE) ? 0 : uint64_t(V) - Vc;
    l.groupCount     = A;
    l.transformCount = B;
    l.colliderCount  = Q;
    l.groupCounts    = CLOTH_HEAD;
    l.transforms     = CLOTH_HEAD + 4ull * A;
    l.colliders      = size_t(l.transforms + 4ull * B + 4 * F + uint64_t(V) * (12 + 8ull * k) + 2ull * I);
    l.bytes = size_t(l.colliders + 36ull * Q + 4ull * W + 8ull * S0 + 8ull * S1 + 2ull * Ic + 18 * links);
    return l;
}

// Bone order doesn't matter: {5, 2} is sorted to {2, 5} and hashes to 16, then to 168, just as {2,
// 5} does. Repeated bones are not merged, so {3, 3} differs from {3}. The returned pointer stays
// valid while the set grows, since the groups are allocated one by one.
CombineGroup* CombineGroupFind(ComboSet* set, uint32_t count, const uint32_t transforms[]) {
    ASSERTMSG(count <= MAX_TRANSFORM_IDS, "transformCount <= MAX_TRANSFORM_IDS");
    uint32_t sorted[MAX_TRANSFORM_IDS];
    std::copy(transforms, transforms + count, sorted);
    std::sort(sorted, sorted + count);
    uint32_t h = 0;
    for (uint32_t k = 0; k < count; ++k)
        h = Rotl3(h ^ sorted[k]);
    auto range = set->groupHash.equal_range(h);
    // Different bone lists can share a hash, so the count and the indices decide.
    for (auto it = range.first; it != range.second; ++it) {
        CombineGroup* g = it->second;
        if (g->count == count && std::equal(sorted, sorted + count, g->transforms))
            return g;
    }
    auto g   = std::make_unique<CombineGroup>();
    g->count = count;
    std::copy(sorted, sorted + count, g->transforms);
    CombineGroup* raw = g.get();
    set->groups.push_back(std::move(g));
    set->groupHash.emplace(h, raw);
    return raw;
}

// Runs before CombineCopyVertices, which needs the groupRemap built here. It appends one remap per
// geoset, so it may run only once on a table. The geosets' own bones are not marked yet, as a
// group may have no vertices or only seam vertices.
void CombineMarkClothGroups(CombineTable* t) {
    for (auto& owned : t->sets) {
        ComboSet* set = owned.get();
        for (const uint8_t* cloth : set->cloths) {
            const CombineClothLayout l = CombineClothLayoutOf(cloth);
            uint32_t                 at = 0;
            for (uint32_t k = 0; k < l.groupCount; ++k) {
                const uint32_t count = LoadLe32(cloth + l.groupCounts + 4 * k);
                uint32_t       bones[MAX_TRANSFORM_IDS];
                ASSERTMSG(count <= MAX_TRANSFORM_IDS && at + count <= l.transformCount, "transCount==cloth.transCount");
                for (uint32_t b = 0; b < count; ++b) {
                    bones[b] = LoadLe32(cloth + l.transforms + 4 * (at + b));
                    t->usage[bones[b]].usage = COMBINE_BONE_DIRECT;
                }
                // The cloth flag keeps the group in the output table even when no vertex is drawn
                // with it.
                CombineGroupFind(set, count, bones)->flags |= COMBINE_GROUP_CLOTH;
                // Groups own consecutive slices of the transform list: counts 2 and 1 take entries
                // 0 to 1 and entry 2.
                at += count;
            }
            ASSERTMSG(at == l.transformCount, "transCount==cloth.transCount");
            for (uint32_t q = 0; q < l.colliderCount; ++q) {
                const uint32_t bone = LoadLe32(cloth + l.colliders + 36 * q);
                t->usage[bone].usage = COMBINE_BONE_DIRECT;
                CombineGroupFind(set, 1, &bone)->flags |= COMBINE_GROUP_CLOTH;
            }
        }
        for (const ModelGeoset* s : set->geosets) {
            std::vector<CombineGroup*> remap;
            remap.reserve(s->groupCount);
            const uint32_t* transforms = s->transforms;
            const uint32_t* term       = s->transforms + s->transformCount;
            for (uint32_t k = 0; k < s->groupCount; ++k) {
                ASSERTMSG(transforms + s->groupCounts[k] <= term, "transforms==transTerm");
                // Source groups with the same bones, even in another order, land on one merged
                // group.
                remap.push_back(CombineGroupFind(set, s->groupCounts[k], transforms));
                transforms += s->groupCounts[k];
            }
            ASSERTMSG(transforms == term, "transforms==transTerm");
            set->groupRemap.push_back(std::move(remap));
        }
        for (const uint8_t* cloud : set->clouds) {
            // Read as signed because a negative value means the cloud has no bone to mark.
            const int32_t bone = int32_t(LoadLe32(cloud + 4));
            if (bone >= 0)
                t->usage[uint32_t(bone)].usage = COMBINE_BONE_DIRECT;
        }
    }
}

// Walks the vertices and the seam list side by side, so seam records must be in strictly ascending
// vertex order; one out of order would never be matched and would trip the closing assertion.
// Bones are marked for plain vertices here, and this must be finished for all sets before
// CombineSeamGroups reads the usage.
void CombineCopyVertices(CombineTable* t) {
    for (auto& owned : t->sets) {
        ComboSet* set = owned.get();
        for (uint32_t gi = 0; gi < set->geosets.size(); ++gi) {
            const ModelGeoset& s      = *set->geosets[gi];
            const auto&        remap  = set->groupRemap[gi];
            uint32_t           seamAt = 0;
            // Past the last record the sentinel is UINT32_MAX, which no vertex index below
            // vertexCount can equal.
            auto nextSeam = [&]() { return seamAt < s.seamCount ? LoadLe32(s.seams + 12 * seamAt) : UINT32_MAX; };
            uint32_t v = 0;
            while (v < s.vertexCount) {
                const uint8_t* src   = s.vertices + size_t(s.stride) * v;
                const uint32_t word  = GroupWord(src);
                CombineGroup*  group = remap[word];
                CombineCopy    copy{src, v, 1, gi, COMBINE_NONE};
                if (v != nextSeam()) {
                    UseBones(t, group);
                    uint32_t run = 1;
                    // A run ends at a new group word or at a seam vertex. Words 3, 3, 3, 7 with a
                    // seam at vertex 2 give a run of two, the seam vertex, then a run of one.
                    while (v + run < s.vertexCount && v + run != nextSeam() &&
                           GroupWord(src + size_t(s.stride) * run) == word)
                        ++run;
                    copy.count = run;
                    AppendCopy(t, group, copy);
                    v += run;
                    continue;
                }
                SeamVertex(t, set, s.seams + 12 * seamAt, group, copy);
                ++seamAt;
                ++v;
            }
            ASSERTMSG(v == s.vertexCount, "srcVertexIndex == geoHdr.vertexCount");
            ASSERTMSG(seamAt == s.seamCount, "seamTerm==currSeamVert");
        }
    }
}

// Gives the output vertices of a seam the same bones in every set, so the seam moves as one. Bones
// used by nothing else are left out: groups {1, 2} and {2, 9} with 9 unused give {1, 2}. This can
// create groups, so it must precede their numbering.
void CombineSeamGroups(CombineTable* t) {
    for (CombineSeam& seam : t->seams) {
        uint32_t              bones[MAX_TRANSFORM_IDS];
        uint32_t              count = 0;
        std::vector<uint32_t> beyond;
        for (const CombineGroup* g : seam.groups) {
            for (uint32_t k = 0; k < g->count; ++k) {
                const uint32_t bone = g->transforms[k];
                if (t->usage[bone].usage == COMBINE_BONE_UNUSED || std::find(bones, bones + count, bone) != bones + count)
                    continue;
                // The first MAX_TRANSFORM_IDS bones met are kept. Further ones are dropped from
                // the seam and logged once per bone.
                if (count < MAX_TRANSFORM_IDS) {
                    bones[count++] = bone;
                } else if (std::find(beyond.begin(), beyond.end(), bone) == beyond.end()) {
                    beyond.push_back(bone);
                    LogMsgW(LOG_ERROR, u"too many seam groups for combine");
                }
            }
        }
        // No bone of this seam is used elsewhere, so its vertices stay in their groups and those
        // bones become used. Later seams in the loop then see them as used.
        if (!count) {
            for (const CombineGroup* g : seam.groups)
                UseBones(t, g);
            continue;
        }
        for (CombineSeamCmd& cmd : seam.cmds) {
            // Looked up per command because groups belong to one set, while a seam may span
            // several.
            CombineGroup* group = CombineGroupFind(cmd.set, count, bones);
            if (group == cmd.group)
                continue;
            MoveCopy(cmd.group, group, cmd.copy);
            cmd.group = group;
        }
    }
}

// Writes each set's vertices group by group and records where every source vertex went. Group
// outputs must be numbered by now, as they are stored in the vertices. Shared seam vertices are
// written once, so vertsWritten can be lower than vertexCount.
void CombineAssembleVertices(CombineTable* t) {
    ModelGeomRecord* dst = t->dst;
    for (auto& owned : t->sets) {
        ComboSet&    set   = *owned;
        const size_t bytes = size_t(set.vertexCount) * set.stride;
        set.verts          = bytes ? dst->m_store.Make(bytes) : nullptr;
        set.vertexRemap.resize(set.geosets.size());
        for (size_t g = 0; g < set.geosets.size(); ++g)
            set.vertexRemap[g].assign(set.geosets[g]->vertexCount, UINT32_MAX);
        uint32_t out = 0;
        for (const auto& group : set.groups) {
            const uint32_t word = uint32_t(group->output);
            for (uint32_t ci : group->copies) {
                const CombineCopy& cv = t->copies[ci];
                for (uint32_t k = 0; k < cv.count; ++k, ++out) {
                    ASSERTMSG(size_t(out + 1) * set.stride <= bytes, "dstVert <= combo.verts.Term()");
                    uint8_t* v = set.verts + size_t(out) * set.stride;
                    std::memcpy(v, cv.source + size_t(k) * set.stride, set.stride);
                    StoreLe32(v + GROUP_WORD, word);
                    set.vertexRemap[cv.geoset][cv.index + k] = out;
                }
                if (cv.seam == COMBINE_NONE)
                    continue;
                ASSERTMSG(1 == cv.count, "1==cv->vertexCount");
                CombineSeam& seam = t->seams[uint32_t(cv.seam)];
                // The loop above has already advanced past the seam vertex, so it sits at out - 1.
                uint8_t*     v    = set.verts + size_t(out - 1) * set.stride;
                std::memcpy(v, seam.position, 12);
                std::memcpy(v + NORMAL_AT, seam.normal, 12);
                for (CombineSeamCmd& cmd : seam.cmds) {
                    if (cmd.copy != ci)
                        continue;
                    for (uint32_t d : cmd.duplicates) {
                        const CombineCopy& dup = t->copies[d];
                        ASSERTMSG(1 == dup.count, "1==scv->vertexCount");
                        ASSERTMSG(dup.seam == COMBINE_NONE, "!scv->seamVert");
                        // A duplicate always belongs to the same set as its command, so this set's
                        // remap is the right one.
                        set.vertexRemap[dup.geoset][dup.index] = out - 1;
                    }
                    cmd.duplicates.clear();
                }
            }
        }
        set.vertsWritten = out;
    }
    // Cleared only after the last set, because one seam can have output vertices in several sets.
    t->seams.clear();
    t->seamHash.clear();
}

// Needs the output indices from CombineBoneCompact. Groups without flags are skipped. Bones 2 and
// 5 with outputs 0 and 3 append the count 2 and the transforms 0, 3.
void CombineGroupTransforms(const ComboSet& set, const std::vector<CombineBone>& usage, std::vector<uint32_t>* counts,
                            std::vector<uint32_t>* transforms) {
    uint32_t sum = 0;
    for (const auto& group : set.groups) {
        if (!group->flags)
            continue;
        counts->push_back(group->count);
        sum += group->count;
        for (uint32_t k = 0; k < group->count; ++k) {
            const int32_t out = usage[group->transforms[k]].output;
            ASSERTMSG(out != -1, "(unsigned)-1!=transformRemap[group->transforms[i]].transform");
            transforms->push_back(uint32_t(out));
        }
    }
    ASSERTMSG(sum == transforms->size(), "sum == transforms->Count()");
}

// A backward pass keeps the ancestors of used bones, then a forward pass numbers the kept bones
// and turns parent ids into pop counts. Parents must come before their children, and the bones
// must be in depth-first order, so that a parent is still on the stack when its child arrives.
void CombineBoneCompact(uint32_t n, const ModelBone bones[], CombineBone usage[], uint32_t* keptCount, uint32_t* depth,
                        uint32_t* directCount) {
    uint32_t kept = 0;
    for (uint32_t i = n; i-- > 0;) {
        if (usage[i].usage == COMBINE_BONE_UNUSED) {
            usage[i].output = -1;
            continue;
        }
        ++kept;
        const uint32_t parent = bones[i].flags & POPCOUNT_MASK;
        ASSERTMSG(parent <= i, "parentId <= boneIndex");
        // The parent has a lower index, so this same pass reaches it later and carries the mark on
        // up to the root. A parent already marked DIRECT stays so.
        if (parent && usage[parent - 1].usage == COMBINE_BONE_UNUSED)
            usage[parent - 1].usage = COMBINE_BONE_KEPT;
    }
    std::vector<uint32_t> stack;
    uint32_t              position = 0, direct = 0;
    for (uint32_t i = 0; i < n; ++i) {
        CombineBone& u     = usage[i];
        uint32_t     extra = 0;
        switch (u.usage) {
        case COMBINE_BONE_UNUSED:
            u.output   = -1;
            u.position = -1;
            continue;
        case COMBINE_BONE_DIRECT:
            u.output = int32_t(direct++);
            break;
        case COMBINE_BONE_KEPT:
            u.output = -1;
            extra    = 0x10000000;
            break;
        default:
            ASSERTMSG(false, "No valid case for switch variable 'BoneFlags'");
        }
        u.position            = int32_t(position++);
        const uint32_t parent = bones[i].flags & POPCOUNT_MASK;
        size_t         top    = stack.size();
        // The stack holds the ids on the path to the previous kept bone. With parents 0, 1, 2, 1
        // for bones 1 to 4, bone 4 finds [1, 2, 3], pops 2 and leaves [1, 4].
        while (top > 0 && stack[top - 1] != parent)
            --top;
        uint32_t pop;
        if (top) {
            pop = uint32_t(stack.size() - top);
        } else {
            // Ids on the stack start at 1, so a root with parent 0 matches nothing and empties the
            // stack.
            ASSERTMSG(!parent, "(matrixIdTop >= 0) || !parentId");
            pop = uint32_t(stack.size());
        }
        stack.resize(stack.size() - pop);
        stack.push_back(i + 1);
        ASSERTMSG(pop <= POPCOUNT_MASK, "popCount <= MDLEXP_GEOANIMFLAG_POPCOUNTMASK");
        ASSERTMSG(u.actionPointCount < MDLEXP_MAX_ANIM_ACTIONPOINTS,
                  "(*transformRemap)[src].actionPtCount<MDLEXP_MAX_ANIM_ACTIONPOINTS");
        // The top two bits carry over, the attachment point count starts at bit 8 and the climb
        // fills the low byte. Three points and a climb of 2 give 0x302, or 0x10000302 for a bone
        // that is only kept.
        u.flags = (bones[i].flags & 0xC0000000) | extra | (u.actionPointCount << 8) | pop;
    }
    ASSERTMSG(stack.size() <= POPCOUNT_MASK, "matrixStack.Count() <= MDLEXP_CHUNKFLAG_LASTPOPCOUNTMASK");
    *keptCount   = kept;
    *depth       = uint32_t(stack.size());
    *directCount = direct;
}
