// The combine's driver: parts gathered into merged geosets by material and
// visibility track (ComboSet), the path and material tables, the visibility
// table, the attachment points, and the output content.
#include "Engine/Model/MdlCombine.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Model/MdlCombineInternal.h"
#include "Engine/Model/ModelExpandInternal.h"

namespace {

// Records are copied whole at this size. The fields read or written here are the bone at byte 4,
// the material at 8, the scale at 16, the emitter count at 80 and the obstacle count at 84.
constexpr uint32_t CLOUD_RECORD    = 88;
// The fields used here are the bone at byte 0, the position at 4 and the attachment point's number
// at 16.
constexpr uint32_t EMITTER_RECORD  = 80;
constexpr uint32_t MAX_TEX_PATHS   = 127;  // 7 bits of a stage's path word; 127 names none
constexpr uint32_t NO_TEX_PATH     = 127;
constexpr uint32_t MAX_CLOUDS      = 255;  // cloud numbers of emitters are bytes
constexpr uint32_t MAX_ACTION_PTS  = 256;  // emitters keep their point number in a byte
// The slot is the low five bits of a slot word. The bits above it take no part in comparing
// materials and are cut off in the output.
constexpr uint32_t SLOT_MASK       = 0x1F;
// Groups are numbered from 0 within a set, so 256 groups still fit.
constexpr uint32_t MAX_GROUP_INDEX = 255;

// Mixes set keys so that order counts: the same textures in another stage order usually give
// another key. A clash does no harm, since ComboSetFind compares the materials in full afterwards.
uint32_t Rotl3(uint32_t h) {
    return (h << 3) | (h >> 29);
}

std::u16string Display(const std::u16string& name) {
    return ModelDisplayName(name.c_str());
}

// Lowers A to Z only, so that paths differing just in ASCII case share one table entry. Other
// letters are compared as they stand.
std::u16string Fold(const std::u16string& s) {
    std::u16string f = s;
    for (char16_t& c : f)
        c = (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c;
    return f;
}

// What the gathering needs of one part beyond its record.
struct PartInfo {
    const ModelGeomRecord* g = nullptr;
    std::u16string         folder;  // of a part given by disk path
    // Running starts: firstStage has one entry per layered material, firstRef and firstBinding one
    // per binary material.
    std::vector<uint32_t>  firstStage, firstRef, firstBinding;
    // One entry per object, 0 for an object on no track, otherwise the track's index plus 1.
    std::vector<uint32_t>  geoTrack, cloudTrack, clothTrack;
};

// How far the table had come before a part, to take the part back out.
struct SetMark {
    // The lists of a set only grow while parts are gathered, so their old lengths are enough to
    // cut a part back out. obstacles stands for the three obstacle lists, which grow together.
    size_t   geosets, cloths, clouds, emitters, obstacles;
    uint32_t fvf, stride, vertexCount, indexCounts[3];
};
struct TableMark {
    size_t               sets, texPaths, mtlPaths;
    // The slot arrays are kept whole, because a part may fill any slot and a count could not tell
    // which ones.
    bool                 blitUsed[MODEL_NUM_TEX_BLITIDS];
    uint32_t             blitUsedCount;
    int32_t              blitTex[MODEL_NUM_TEX_BLITIDS];
    uint32_t             geometryFlags, classFlags, pointTotal, cloudTotal;
    std::vector<uint32_t> points;
    std::vector<SetMark> setMarks;
};

struct Gather {
    CombineTable*         t = nullptr;
    // Counts the skeleton's own points, when they are used, and those of the emitters taken so
    // far. It holds one entry per bone of the skeleton before compaction.
    std::vector<uint32_t> points;  // attachment points per bone so far
    uint32_t              pointTotal = 0, cloudTotal = 0;
};

// Taken just before GatherPart and handed to Restore if that fails. CheckPart needs no mark, since
// it writes only to the part's own PartInfo.
TableMark Mark(const Gather& x) {
    const CombineTable& t = *x.t;
    TableMark           m{};
    m.sets     = t.sets.size();
    m.texPaths = t.texPaths.paths.size();
    m.mtlPaths = t.mtlPaths.paths.size();
    std::copy(t.blitUsed, t.blitUsed + MODEL_NUM_TEX_BLITIDS, m.blitUsed);
    std::copy(t.blitTex, t.blitTex + MODEL_NUM_TEX_BLITIDS, m.blitTex);
    m.blitUsedCount = t.blitUsedCount;
    m.geometryFlags = t.dst->m_geometryFlags;
    m.classFlags    = t.dst->m_classFlags;
    m.points        = x.points;
    m.pointTotal    = x.pointTotal;
    m.cloudTotal    = x.cloudTotal;
    for (const auto& s : t.sets) {
        m.setMarks.push_back({s->geosets.size(), s->cloths.size(), s->clouds.size(), s->emitters.size(),
                              s->obPlanes.size(), s->fvf, s->stride, s->vertexCount,
                              {s->indexCounts[0], s->indexCounts[1], s->indexCounts[2]}});
    }
    return m;
}

// Drops the paths from count on. The index entries go first, while the strings that give their
// keys are still there; an entry left behind would hand out a number past the end of the table.
void TruncatePaths(CombinePaths* p, size_t count) {
    for (size_t i = count; i < p->paths.size(); ++i)
        p->index.erase(Fold(p->paths[i]));
    p->paths.resize(count);
}

// Puts the table, the gather counts and the output's flags back to the mark, so that a part
// failing halfway leaves nothing of itself in sets shared with earlier parts.
void Restore(Gather* x, const TableMark& m) {
    CombineTable& t = *x->t;
    // The hash holds plain pointers to sets owned by t.sets, so the new sets must leave the hash
    // before the resize below destroys them.
    for (size_t i = m.sets; i < t.sets.size(); ++i) {
        auto range = t.setHash.equal_range(t.sets[i]->key);
        for (auto it = range.first; it != range.second; ++it) {
            // Several sets may share a key, so the entry is found by its pointer. Erasing it
            // invalidates the iterator, hence the break.
            if (it->second == t.sets[i].get()) {
                t.setHash.erase(it);
                break;
            }
        }
    }
    t.sets.resize(m.sets);
    for (size_t i = 0; i < m.sets; ++i) {
        ComboSet&      s = *t.sets[i];
        const SetMark& k = m.setMarks[i];
        s.geosets.resize(k.geosets);
        s.cloths.resize(k.cloths);
        s.clouds.resize(k.clouds);
        s.emitters.resize(k.emitters);
        // emitterCloud runs parallel to emitters, and so is cut to the same length.
        s.emitterCloud.resize(k.emitters);
        s.obPlanes.resize(k.obstacles);
        s.obDrags.resize(k.obstacles);
        s.obTypes.resize(k.obstacles);
        // A set that held only clouds or cloths before the part has no vertex format yet. Putting
        // the old one back lets the next part's first geoset choose it anew.
        s.fvf         = k.fvf;
        s.stride      = k.stride;
        s.vertexCount = k.vertexCount;
        std::copy(k.indexCounts, k.indexCounts + 3, s.indexCounts);
    }
    TruncatePaths(&t.texPaths, m.texPaths);
    TruncatePaths(&t.mtlPaths, m.mtlPaths);
    std::copy(m.blitUsed, m.blitUsed + MODEL_NUM_TEX_BLITIDS, t.blitUsed);
    std::copy(m.blitTex, m.blitTex + MODEL_NUM_TEX_BLITIDS, t.blitTex);
    t.blitUsedCount           = m.blitUsedCount;
    t.dst->m_geometryFlags    = m.geometryFlags;
    t.dst->m_classFlags       = m.classFlags;
    x->points                 = m.points;
    x->pointTotal             = m.pointTotal;
    x->cloudTotal             = m.cloudTotal;
}

// ---- Checks of a part on its own ------------------------------------------------------

const char16_t* CheckGeoset(const ModelGeoset& s, uint32_t boneCount) {
    // The group index is read 12 bytes into a vertex, right behind the position, so both must be
    // present.
    if (!(s.fvf & GR_FVF_POSITION))
        return u"geoHdr.fvf & GR_FVF_POSITION";
    if (!(s.fvf & GR_FVF_GROUP))
        return u"geoHdr.fvf & GR_FVF_GROUP";
    if (!(s.fvf & GR_FVF_NORMAL))
        return u"geoHdr.fvf & GR_FVF_NORMAL";
    if (s.fvf & GR_FVF_DIFFUSE)
        return u"! (geoHdr.fvf & GR_FVF_DIFFUSE)";
    if (s.vertexCount > MDL_COMBINE_MAX_VERTICES)
        return u"vertexCount <= 65536";
    // The sum is 64 bits wide so that large counts cannot wrap around to match transformCount.
    uint64_t sum = 0;
    for (uint32_t k = 0; k < s.groupCount; ++k) {
        if (s.groupCounts[k] > MAX_TRANSFORM_IDS)
            return u"transformCount <= MAX_TRANSFORM_IDS";
        // An empty group is refused, as a vertex in it would have no bone to follow.
        if (!s.groupCounts[k])
            return u"transforms==transTerm";
        sum += s.groupCounts[k];
    }
    if (sum != s.transformCount)
        return u"transforms==transTerm";
    for (uint32_t k = 0; k < s.transformCount; ++k) {
        if (s.transforms[k] >= boneCount)
            return u"transform < boneCount";
    }
    // Each vertex must name one of the geoset's groups. With 3 groups, indices 0 to 2 pass and 3
    // refuses the part.
    for (uint32_t v = 0; v < s.vertexCount; ++v) {
        if (LoadLe32(s.vertices + size_t(s.stride) * v + 12) >= s.groupCount)
            return u"srcVertexIndex == geoHdr.vertexCount";
    }
    uint64_t last = 0;
    // Seam records are 12 bytes and begin with a vertex number. The numbers must rise strictly, so
    // a vertex has at most one record: 0, 4, 9 passes and 0, 4, 4 does not. The test on k lets the
    // first one be 0.
    for (uint32_t k = 0; k < s.seamCount; ++k) {
        const uint32_t v = LoadLe32(s.seams + 12 * k);
        if (v >= s.vertexCount || (k && v <= last))
            return u"seamTerm==currSeamVert";
        last = v;
    }
    return nullptr;
}

// The same promises for a cloth: no empty or oversized group, group counts that add up to the
// transform count, and bones in range. BuildCloths looks up usage by these bone numbers with no
// further test.
const char16_t* CheckCloth(const uint8_t* c, uint32_t boneCount) {
    const CombineClothLayout l = CombineClothLayoutOf(c);
    uint64_t                 sum = 0;
    for (uint32_t k = 0; k < l.groupCount; ++k) {
        const uint32_t n = LoadLe32(c + l.groupCounts + 4 * k);
        if (!n || n > MAX_TRANSFORM_IDS)
            return u"transformCount <= MAX_TRANSFORM_IDS";
        sum += n;
    }
    if (sum != l.transformCount)
        return u"transCount==cloth.transCount";
    for (uint32_t k = 0; k < l.transformCount; ++k) {
        if (LoadLe32(c + l.transforms + 4 * k) >= boneCount)
            return u"transform < boneCount";
    }
    // Collider records are 36 bytes and begin with their bone.
    for (uint32_t q = 0; q < l.colliderCount; ++q) {
        if (LoadLe32(c + l.colliders + 36 * q) >= boneCount)
            return u"transform < boneCount";
    }
    return nullptr;
}

// Checks a part without touching the combine table, and fills in the tracks and running starts
// that GatherPart needs. Returns null when the part may be gathered, otherwise the failed
// condition.
const char16_t* CheckPart(PartInfo* info, uint32_t boneCount) {
    const ModelGeomRecord* g = info->g;
    // Lights, lightnings and streaks have no place in a set, so a part that has them is refused
    // whole instead of losing them silently.
    if (!g->m_lights.empty() || !g->m_lightAnims.empty())
        return u"!geomPtrs[i]->m_lightCount";
    if (!g->m_lightnings.empty())
        return u"!geomPtrs[i]->m_lightningSystemCount";
    if (!g->m_streakGroups.empty())
        return u"!geomPtrs[i]->m_streakSystemCount";
    info->geoTrack.assign(g->m_geosets.size(), 0);
    info->cloudTrack.assign(g->m_sClouds.size(), 0);
    info->clothTrack.assign(g->m_cloths.size(), 0);
    for (uint32_t track = 0; track < g->m_visObjects.size(); ++track) {
        const ModelVisObject& list = g->m_visObjects[track];
        for (uint32_t k = 0; k < list.count; ++k) {
            // A track's list holds pairs of type and index: 0 is a geoset, 2 a cloud, 3 an
            // attachment point and 4 a cloth. BuildVisibility writes the same pairs.
            const uint32_t type = list.entries[2 * k], index = list.entries[2 * k + 1];
            std::vector<uint32_t>* tracks = nullptr;
            switch (type) {
            case 0: tracks = &info->geoTrack; break;
            case 1: return u"unsupported visobject";
            case 2: tracks = &info->cloudTrack; break;
            // A part's points are passed over, since the points of the result come from the
            // skeleton and the emitters.
            case 3: continue;
            case 4: tracks = &info->clothTrack; break;
            default: return u"No valid case for switch variable 'objCurr->type'";
            }
            if (index >= tracks->size())
                return u"objCurr->index < geomPtrs[i]->m_geoCount";
            (*tracks)[index] = track + 1;
        }
    }
    for (const ModelGeoset& s : g->m_geosets) {
        if (const char16_t* error = CheckGeoset(s, boneCount))
            return error;
    }
    for (const uint8_t* c : g->m_sClouds) {
        float scale;
        std::memcpy(&scale, c + 16, 4);
        // Written as a negated test so that a NaN scale is refused too.
        if (!(scale >= 0))
            return u"cloud->scale >= 0";
        // The bone is signed here: a negative value means that the cloud has none, and BuildClouds
        // then leaves the field alone.
        const int32_t bone = int32_t(LoadLe32(c + 4));
        if (bone >= 0 && uint32_t(bone) >= boneCount)
            return u"cloud bone < boneCount";
    }
    for (const uint8_t* e : g->m_emitters) {
        if (LoadLe32(e) >= boneCount)
            return u"emitter bone < boneCount";
    }
    for (const uint8_t* c : g->m_cloths) {
        if (const char16_t* error = CheckCloth(c, boneCount))
            return error;
    }
    // Where the part's stages, texture references and bindings start.
    uint32_t at = 0;
    // Materials store only how many stages they have, so the starts are summed up: stage counts 2,
    // 1 and 3 give starts 0, 2 and 3.
    for (const ModelLayeredMtl& m : g->m_layeredMtls) {
        info->firstStage.push_back(at);
        at += m.shaderCount;
    }
    uint32_t refs = 0, bindings = 0;
    for (const ModelBinaryMtl& m : g->m_binaryMtls) {
        info->firstRef.push_back(refs);
        info->firstBinding.push_back(bindings);
        refs += m.texRefCount;
        bindings += m.bindingCount;
    }
    // Checked once on the totals, which covers the range of each material, as the ranges follow
    // one another without gaps.
    if (at > g->shaders.texFlags.size() || refs > g->m_mtlTexRefs.size() || bindings > g->m_mtlBindings.size())
        return u"shaderIndex < shaders.count";
    return nullptr;
}

// ---- Sets -------------------------------------------------------------------------------

// The combined index of a path, added when new; -1 when the table is full.
int32_t PathIndex(CombinePaths* p, const PartInfo& info, const std::u16string& path, uint32_t limit) {
    std::u16string full = path;
    // A part loaded from disk may name files relative to its own folder. Joining them first keeps
    // equal relative names from two folders apart, and makes the path usable without knowing the
    // part.
    if (!info.folder.empty() && PathIsRelative(path.c_str())) {
        char16_t joined[MAX_PATH];
        if (!PathCombine(joined, info.folder.c_str(), path.c_str(), MAX_PATH))
            return -1;
        full = joined;
    }
    std::u16string key = Fold(full);
    auto           it  = p->index.find(key);
    // A known path is found before the limit is tested, so a full table still serves the paths it
    // has.
    if (it != p->index.end())
        return int32_t(it->second);
    if (p->paths.size() >= limit)
        return -1;
    const uint32_t index = uint32_t(p->paths.size());
    p->index.emplace(std::move(key), index);
    // The table keeps the spelling of the first part that named the file; only the key is folded.
    p->paths.push_back(std::move(full));
    return int32_t(index);
}

// The combined texture number of a stage or texture reference. NO_TEX_PATH stands for no file, and
// a negative result means that the path could not be added.
int32_t TextureId(CombineTable* t, const PartInfo& info, uint32_t pathWord, uint32_t slotWord) {
    const uint32_t slot = slotWord & SLOT_MASK;
    const uint32_t path = pathWord & MODEL_TEXPATH_INDEX_MASK;
    // Slots below MODEL_NUM_TEX_BLITIDS are shared by the whole combined model, and the first
    // texture found for such a slot serves later stages too. If one part puts texture 4 in a slot,
    // another part's stage on that slot also gets 4, whatever file it names.
    if (slot < MODEL_NUM_TEX_BLITIDS) {
        // The slot counts as used even if this stage turns out to name no file.
        if (!t->blitUsed[slot]) {
            t->blitUsed[slot] = true;
            ++t->blitUsedCount;
        }
        if (t->blitTex[slot] != -1)
            return t->blitTex[slot];
    }
    // A stage that names no texture file keeps naming none.
    if (path >= info.g->m_texPaths.size())
        return NO_TEX_PATH;
    const int32_t id = PathIndex(&t->texPaths, info, info.g->m_texPaths[path], MAX_TEX_PATHS);
    if (id >= 0 && slot < MODEL_NUM_TEX_BLITIDS)
        t->blitTex[slot] = id;
    return id;
}

// Only a model flagged as combined refuses materials this way: the material draws on a blit slot
// that the caller did not mark in blitSlots. Slots past the blit range are never refused.
bool SlotRefused(const CombineTable& t, uint32_t slotWord) {
    const uint32_t slot = slotWord & SLOT_MASK;
    return (t.dst->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED) && slot < MODEL_NUM_TEX_BLITIDS &&
           !t.blitSlots[slot];
}

// Paths are compared by their combined indices: the same file at different
// places in two parts' tables is the same texture. The flags above them count.
bool SameFlags(uint32_t pathWordA, uint32_t pathWordB) {
    return (pathWordA & ~MODEL_TEXPATH_INDEX_MASK) == (pathWordB & ~MODEL_TEXPATH_INDEX_MASK);
}

// Tells whether two layered materials can draw as one. The stages are compared one by one in
// order, each read from its own part at the set's first stage, so the two parts may store them at
// different places.
bool LayeredEqual(const ComboSet& a, const ComboSet& b) {
    const ModelLayeredMtl& x = a.part->m_layeredMtls[a.mtlIndex];
    const ModelLayeredMtl& y = b.part->m_layeredMtls[b.mtlIndex];
    // The stage counts are compared before the loop, which walks both materials with the count of
    // the first.
    if (x.flags != y.flags || x.options != y.options || x.shaderCount != y.shaderCount || x.sortOrder != y.sortOrder ||
        x.trackKey != y.trackKey || x.pixelShaderId != y.pixelShaderId)
        return false;
    const ModelStages &p = a.part->shaders, &q = b.part->shaders;
    for (uint32_t k = 0; k < x.shaderCount; ++k) {
        const uint32_t i = a.first + k, j = b.first + k;
        if (a.texIds[k] != b.texIds[k] || !SameFlags(p.texPathIndex[i], q.texPathIndex[j]) ||
            (p.blitSlot[i] & SLOT_MASK) != (q.blitSlot[j] & SLOT_MASK) || p.texFlags[i] != q.texFlags[j] ||
            p.texArray[i] != q.texArray[j] || p.texTransformHash[i] != q.texTransformHash[j] || p.texOp[i] != q.texOp[j])
            return false;
    }
    return true;
}

// The counterpart for binary materials: texture references, constants and bindings must match in
// number and order.
bool BinaryEqual(const ComboSet& a, const ComboSet& b) {
    const ModelBinaryMtl& x = a.part->m_binaryMtls[a.mtlIndex];
    const ModelBinaryMtl& y = b.part->m_binaryMtls[b.mtlIndex];
    // The material files are compared by their combined index: the same file
    // at different places in two parts' tables is the same material.
    if (x.flags != y.flags || x.options != y.options || a.amat != b.amat || x.texRefCount != y.texRefCount ||
        x.trackKey != y.trackKey || x.endConst - x.firstConst != y.endConst - y.firstConst ||
        x.bindingCount != y.bindingCount)
        return false;
    for (uint32_t k = 0; k < x.texRefCount; ++k) {
        const ModelMtlTexRef &r = a.part->m_mtlTexRefs[a.first + k], &s = b.part->m_mtlTexRefs[b.first + k];
        if (a.texIds[k] != b.texIds[k] || !SameFlags(r.pathWord, s.pathWord) ||
            (r.slotWord & SLOT_MASK) != (s.slotWord & SLOT_MASK) ||
            r.texFlags != s.texFlags)
            return false;
    }
    // Constants are addressed by a first and an end index that differ between parts, so only the
    // length of the range and its contents are compared.
    for (uint32_t k = 0; k < x.endConst - x.firstConst; ++k) {
        const ModelMtlConst &c = a.part->m_mtlConsts[x.firstConst + k], &d = b.part->m_mtlConsts[y.firstConst + k];
        if (c.flags != d.flags || c.key != d.key)
            return false;
    }
    for (uint32_t k = 0; k < x.bindingCount; ++k) {
        const ModelMtlBinding &c = a.part->m_mtlBindings[a.firstBinding + k],
                              &d = b.part->m_mtlBindings[b.firstBinding + k];
        if (c.flags != d.flags || c.key != d.key)
            return false;
    }
    return true;
}

// The set of a part's material on a track, made when new; null when the
// material is refused for an empty blit slot, or (with *error) when the part
// cannot be combined. A set that `vertices` more would take past what 16-bit
// indices reach is another set, so that the material draws as two geosets.
ComboSet* ComboSetFind(CombineTable* t, const PartInfo& info, uint32_t mtlIndex, uint32_t track, uint32_t vertices,
                       const char16_t** error) {
    const ModelGeomRecord* g = info.g;
    // A candidate set is filled in first, because the key and the comparison need its combined
    // texture numbers. It is thrown away if a matching set exists.
    auto                   c = std::make_unique<ComboSet>();
    c->part                  = g;
    c->visTrack              = track;
    const uint32_t layered   = uint32_t(g->m_layeredMtls.size());
    // Material numbers run through the layered materials first and go on with the binary ones.
    // With 3 layered materials, number 4 is binary material 1.
    if (mtlIndex < layered) {
        const ModelLayeredMtl& m  = g->m_layeredMtls[mtlIndex];
        const ModelStages&     st = g->shaders;
        c->mtlIndex = mtlIndex;
        c->first    = info.firstStage[mtlIndex];
        c->texCount = m.shaderCount;
        // Refusal is decided before the first TextureId call. A refused material is no error, so
        // no Restore follows, and paths or slots claimed for it would stay in the table.
        for (uint32_t k = 0; k < m.shaderCount; ++k) {
            if (SlotRefused(*t, st.blitSlot[c->first + k]))
                return nullptr;
        }
        // The key must depend only on things that LayeredEqual also requires to be equal, or equal
        // materials would land in different buckets and never merge.
        uint32_t key = m.flags;
        for (uint32_t k = 0; k < m.shaderCount; ++k) {
            const uint32_t i = c->first + k;
            c->texHashes[k]  = st.texTransformHash[i];
            // A stage with a transform track must also have the transform flag set, otherwise the
            // part is refused.
            if (st.texTransformHash[i] && !(st.texFlags[i] & GR_TEXFLAG_TRANSFORM)) {
                *error = u"shaders.texFlags[shaderIndex + i] & GR_TEXFLAG_TRANSFORM";
                return nullptr;
            }
            const int32_t id = TextureId(t, info, st.texPathIndex[i], st.blitSlot[i]);
            if (id < 0) {
                *error = u"texPathIndex < texPathCount";
                return nullptr;
            }
            // Set numbers are kept per stage, so that BuildMaterials can write them without
            // looking up the paths again.
            c->texIds[k] = uint32_t(id);
            key          = Rotl3(key ^ st.texFlags[i] ^ st.texOp[i]);
        }
        c->key = key;
    } else {
        if (mtlIndex - layered >= g->m_binaryMtls.size()) {
            *error = u"mtlIndex < layeredMtls.mtlCount+binaryMtls.mtlCount";
            return nullptr;
        }
        const uint32_t        b = mtlIndex - layered;
        const ModelBinaryMtl& m = g->m_binaryMtls[b];
        c->mtlType      = ComboSet::BINARY_MTL;
        c->mtlIndex     = b;
        c->first        = info.firstRef[b];
        c->firstBinding = info.firstBinding[b];
        c->texCount     = m.texRefCount;
        // Tested before the loops below write one entry of texIds per reference.
        if (m.texRefCount >= MDLEXP_MAX_MTL_SHADERS) {
            *error = u"texRefCount < MDLEXP_MAX_MTL_SHADERS";
            return nullptr;
        }
        for (uint32_t k = 0; k < m.texRefCount; ++k) {
            if (SlotRefused(*t, g->m_mtlTexRefs[c->first + k].slotWord))
                return nullptr;
        }
        if (m.amatIndex >= g->m_mtlPaths.size()) {
            *error = u"mtlData->amatIndex < amatPathCount";
            return nullptr;
        }
        // Material files have a table of their own, with no practical limit on its size.
        const int32_t amat = PathIndex(&t->mtlPaths, info, g->m_mtlPaths[m.amatIndex], UINT32_MAX);
        if (amat < 0) {
            *error = u"mtlData->amatIndex < amatPathCount";
            return nullptr;
        }
        c->amat      = uint32_t(amat);
        // The key starts from the combined material file and mixes in the combined texture
        // numbers, both of which BinaryEqual compares.
        uint32_t key = c->amat;
        for (uint32_t k = 0; k < m.texRefCount; ++k) {
            const ModelMtlTexRef& r  = g->m_mtlTexRefs[c->first + k];
            const int32_t         id = TextureId(t, info, r.pathWord, r.slotWord);
            if (id < 0) {
                *error = u"texPathIndex < texPathCount";
                return nullptr;
            }
            c->texIds[k] = uint32_t(id);
            key          = Rotl3(key ^ c->texIds[k]);
        }
        c->key = key;
    }
    auto range = t->setHash.equal_range(c->key);
    for (auto it = range.first; it != range.second; ++it) {
        ComboSet* s = it->second;
        // Sets on different tracks stay apart even with equal materials, as a track shows or hides
        // the merged geoset as a whole.
        if (s->mtlType != c->mtlType || s->visTrack != c->visTrack)
            continue;
        if (!(c->mtlType == ComboSet::BINARY_MTL ? BinaryEqual(*s, *c) : LayeredEqual(*s, *c)))
            continue;
        // With a limit of 65536, a set holding 60000 vertices cannot take 6000 more, and the
        // search goes on to the next equal set or ends in a new one. Clouds and cloths pass 0
        // vertices and so always fit.
        if (uint64_t(s->vertexCount) + vertices > MDL_COMBINE_MAX_VERTICES)
            continue;
        return s;
    }
    ComboSet* raw = c.get();
    // The hash keeps only the pointer and t->sets owns the set. Moving the unique_ptr does not
    // move the set, so raw stays valid as the vector grows.
    t->setHash.emplace(c->key, raw);
    t->sets.push_back(std::move(c));
    return raw;
}

// ---- Gathering ------------------------------------------------------------------------

const char16_t* AddPoint(Gather* x, uint32_t bone) {
    // A bone may hold one point fewer than the constant says. BuildPoints applies the same bound,
    // so a point accepted here is not dropped there.
    if (++x->points[bone] >= MDLEXP_MAX_ANIM_ACTIONPOINTS)
        return u"actionPtCount<MDLEXP_MAX_ANIM_ACTIONPOINTS";
    // Up to 256 points are numbered 0 to 255, which fits the byte an emitter has for it.
    if (++x->pointTotal > MAX_ACTION_PTS)
        return u"actionPointCount <= 256";
    return nullptr;
}

// Puts each cloud of a part into the set of its material and track, together with its emitters and
// obstacles. Emitters go in cloud by cloud, and each notes its cloud's number within the set.
const char16_t* GatherClouds(Gather* x, const PartInfo& info) {
    const ModelGeomRecord* g = info.g;
    // The part keeps its emitters grouped by attachment point: find each
    // cloud's emitters again in their order within the cloud.
    std::vector<uint32_t> start(g->m_sClouds.size() + 1, 0);
    // Sums the emitter counts: clouds with 2 and 3 emitters start at 0 and 2, and the last entry,
    // 5, is the total.
    for (size_t k = 0; k < g->m_sClouds.size(); ++k)
        start[k + 1] = start[k] + LoadLe32(g->m_sClouds[k] + 80);
    std::vector<uint32_t> stored(start.back(), UINT32_MAX);
    for (uint32_t e = 0; e < g->m_emitters.size(); ++e) {
        // An emitter's place is its cloud's start plus its ordinal in the cloud. With starts 0 and
        // 2, ordinal 1 of cloud 1 goes to place 3.
        const uint32_t at = start[g->m_emitterCloud[e]] + g->m_emitterOrdinal[e];
        if (at >= stored.size())
            return u"emitterIndex==eCount";
        stored[at] = e;
    }
    // Obstacles lie in one run in cloud order, so this index of the current cloud's first obstacle
    // is carried along the loop.
    uint32_t obstacle = 0;
    for (uint32_t k = 0; k < g->m_sClouds.size(); ++k) {
        const uint8_t* cloud     = g->m_sClouds[k];
        const uint32_t obstacles = LoadLe32(cloud + 84);
        const char16_t* error    = nullptr;
        ComboSet*      set       = ComboSetFind(x->t, info, LoadLe32(cloud + 8), info.cloudTrack[k], 0, &error);
        if (error)
            return error;
        // Without a set the cloud's blit slot is empty: the cloud is left out with its emitters
        // and obstacles, and the rest of the part still goes in.
        if (set) {
            // At most 255 clouds are numbered 0 to 254, so the number that BuildClouds stores with
            // an emitter fits a byte.
            if (++x->cloudTotal > MAX_CLOUDS)
                return u"cloudCount <= 255";
            set->clouds.push_back(cloud);
            const uint32_t cloudInSet = uint32_t(set->clouds.size() - 1);
            for (uint32_t j = start[k]; j < start[k + 1]; ++j) {
                // A place that no emitter claimed means that the counts and the ordinals disagree,
                // and the part is refused.
                if (stored[j] == UINT32_MAX)
                    return u"emitterIndex==eCount";
                const uint8_t* e = g->m_emitters[stored[j]];
                if (const char16_t* full = AddPoint(x, LoadLe32(e)))
                    return full;
                set->emitters.push_back(e);
                set->emitterCloud.push_back(cloudInSet);
            }
            // The second bound keeps a cloud's count from reading past the part's obstacle arrays.
            for (uint32_t o = obstacle; o < obstacle + obstacles && o < g->m_obstacleCount; ++o) {
                set->obPlanes.push_back(g->m_obstaclePlanes + 16 * o);
                set->obDrags.push_back(g->m_obstacleDrags[o]);
                set->obTypes.push_back(g->m_obstacleTypes[o]);
            }
        }
        // Moves on for a left-out cloud too, or the next cloud would take over its obstacles.
        obstacle += obstacles;
    }
    return nullptr;
}

// Adds a checked part to the sets, which keep pointers into the part's record, so the parts must
// live until the output is built. On an error the table is left half changed, and the caller must
// restore it.
const char16_t* GatherPart(Gather* x, const PartInfo& info) {
    const ModelGeomRecord* g = info.g;
    x->t->dst->m_classFlags |= g->m_classFlags;
    // Merged before any set is looked up, since SlotRefused reads the flags of the output.
    x->t->dst->m_geometryFlags |= g->m_geometryFlags;
    if (const char16_t* error = GatherClouds(x, info))
        return error;
    // Cloths, like clouds, add no vertices to a set, and may leave a set that has a material but
    // no geoset.
    for (uint32_t k = 0; k < g->m_cloths.size(); ++k) {
        const char16_t* error = nullptr;
        ComboSet* set = ComboSetFind(x->t, info, LoadLe32(g->m_cloths[k] + 8), info.clothTrack[k], 0, &error);
        if (error)
            return error;
        if (set)
            set->cloths.push_back(g->m_cloths[k]);
    }
    for (uint32_t k = 0; k < g->m_geosets.size(); ++k) {
        const ModelGeoset& s     = g->m_geosets[k];
        const char16_t*    error = nullptr;
        ComboSet* set = ComboSetFind(x->t, info, s.material, info.geoTrack[k], s.vertexCount, &error);
        if (error)
            return error;
        if (!set)
            continue;
        // The first geoset fixes the vertex format of the set, which may have been made earlier
        // for a cloud or a cloth. Later geosets must match it, because the merged vertices share
        // one stride.
        if (set->geosets.empty()) {
            set->fvf    = s.fvf;
            set->stride = GrFvfGetVertexSize(s.fvf);
        } else if (set->fvf != s.fvf) {
            return u"combo->fvf == geoHdr.fvf";
        }
        set->geosets.push_back(&s);
        // These sums are what ComboSetFind tests against the limit and what IndexList allocates
        // by, so they must grow along with geosets.
        set->vertexCount += s.vertexCount;
        for (int l = 0; l < 3; ++l)
            set->indexCounts[l] += s.indexCount[l];
    }
    return nullptr;
}

// ---- Output ---------------------------------------------------------------------------

template <class T>
T* MakeArray(ModelBlockStore* store, size_t count) {
    return count ? reinterpret_cast<T*>(store->Make(sizeof(T) * count)) : nullptr;
}

// Gives the groups in use dense numbers from 0 within each set. Groups without flags are skipped
// and keep their output as it was: flags 1, 0, 4 give the first and third group the numbers 0 and
// 1.
void NumberGroups(CombineTable* t) {
    bool tooMany = false;
    for (auto& set : t->sets) {
        int32_t next = 0;
        for (auto& group : set->groups) {
            if (!group->flags)
                continue;
            group->output = next++;
            tooMany       = tooMany || group->output > int32_t(MAX_GROUP_INDEX);
        }
    }
    // Logged once for the model, however many groups are over the limit; the numbering is not cut
    // short.
    if (tooMany)
        LogMsgW(LOG_ERROR, u"Too many groups for '%s'", Display(t->skel->m_name).c_str());
}

// The skeleton's own points are listed by their numbers after the sort (the
// numbers the model's points have), emitters' points may come before them.
void BuildVisibility(CombineTable* t, const std::vector<ModelAttachPoint>& own, const std::vector<int32_t>& ownIndex) {
    ModelSkelRecord* s      = t->skel;
    const uint32_t   tracks = s->m_visTracks.Count();
    // One list per track of the skeleton, indexed by the track number minus 1.
    std::vector<std::vector<uint32_t>> lists(tracks);
    // A combined model leaves out the skeleton's own points, as BuildPoints does.
    if (!(t->dst->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED)) {
        for (uint32_t j = 0; j < own.size(); ++j) {
            const ModelAttachPoint& p = own[j];
            // Passes over points without a key or a track, and those that BuildPoints dropped,
            // which still have index -1.
            if (!p.key || !p.visTrack || ownIndex[j] < 0)
                continue;
            if (p.visTrack - 1 >= tracks) {
                LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' has a point on visibility track %u of %u",
                           Display(s->m_name).c_str(), p.visTrack, tracks);
                continue;
            }
            lists[p.visTrack - 1].insert(lists[p.visTrack - 1].end(), {3, uint32_t(ownIndex[j])});
        }
    }
    // These are the numbers the objects will have in the output. BuildGeosets, BuildCloths and
    // BuildClouds walk the sets in the same order, and the numbers hold only as long as they do.
    uint32_t geoset = 0, cloth = 0, cloud = 0;
    for (const auto& set : t->sets) {
        // Sets without vertices get no geoset in the output and must not use up a number.
        const bool     drawn = set->vertexCount != 0;
        const uint32_t track = set->visTrack;
        if (track && track <= tracks) {
            auto& list = lists[track - 1];
            if (drawn)
                list.insert(list.end(), {0, geoset});
            for (uint32_t k = 0; k < set->cloths.size(); ++k)
                list.insert(list.end(), {4, cloth + k});
            for (uint32_t k = 0; k < set->clouds.size(); ++k)
                list.insert(list.end(), {2, cloud + k});
        }
        // The counters advance for sets on no track too. After a drawn set with 2 cloths and an
        // undrawn set with 1 cloud, the next set begins at geoset 1, cloth 2 and cloud 1.
        geoset += drawn ? 1 : 0;
        cloth += uint32_t(set->cloths.size());
        cloud += uint32_t(set->clouds.size());
    }
    for (const auto& list : lists) {
        uint32_t* entries = MakeArray<uint32_t>(&t->dst->m_store, list.size());
        if (!list.empty())
            std::memcpy(entries, list.data(), 4 * list.size());
        // A track with nothing on it gets an empty entry, so that the position in m_visObjects
        // stays the track's index.
        t->dst->m_visObjects.push_back({uint32_t(list.size() / 2), entries});
    }
}

struct PointEntry {
    ModelAttachPoint point;
    // The skeleton's point j is stored as -1 - j: point 0 becomes -1 and point 3 becomes -4, and
    // the same formula turns them back.
    int32_t          emitter;  // ordinal among the emitters; -1 - its number for the skeleton's own
};

// The attachment points sorted by bone; per emitter (in set order) the
// number of its own point, and the new number of each of the skeleton's
// points (-1 when left out).
std::vector<uint32_t> BuildPoints(CombineTable* t, std::vector<int32_t>* ownIndex) {
    ModelSkelRecord*        s = t->skel;
    std::vector<PointEntry> entries;
    const uint32_t          bones = uint32_t(t->usage.size());
    // Starts at -1, so that points left out, whether for the combined flag, the bone or the limit,
    // need no further handling.
    ownIndex->assign(s->m_attachPoints.Count(), -1);
    if (!(t->dst->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED)) {
        for (uint32_t j = 0; j < s->m_attachPoints.Count(); ++j)
            entries.push_back({s->m_attachPoints[j], -1 - int32_t(j)});
    }
    // Numbers the emitters set by set. BuildClouds counts them in the same order to find each
    // one's point.
    int32_t ordinal = 0;
    for (const auto& set : t->sets) {
        for (const uint8_t* e : set->emitters) {
            ModelAttachPoint p{};
            std::memcpy(p.position, e + 4, 12);
            p.bone = LoadLe32(e);
            entries.push_back({p, ordinal++});
        }
    }
    std::vector<PointEntry> kept;
    for (const PointEntry& p : entries) {
        if (p.point.bone >= bones) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' has a point on bone %u of %u",
                       Display(s->m_name).c_str(), p.point.bone, bones);
            continue;
        }
        CombineBone& u = t->usage[p.point.bone];
        // The skeleton's points come first in entries, and so have first claim on the places of a
        // bone.
        if (u.actionPointCount + 1 >= MDLEXP_MAX_ANIM_ACTIONPOINTS) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model: '%s' has too many points on bone %u",
                       Display(s->m_name).c_str(), p.point.bone);
            continue;
        }
        // A bone that moves no vertex but carries a point must survive the compaction. A bone
        // already in use keeps its stronger mark.
        if (u.usage == COMBINE_BONE_UNUSED)
            u.usage = COMBINE_BONE_KEPT;
        ++u.actionPointCount;
        kept.push_back(p);
    }
    // A stable sort keeps the order within a bone: the skeleton's own points first, then the
    // emitters in set order.
    std::stable_sort(kept.begin(), kept.end(),
                     [](const PointEntry& a, const PointEntry& b) { return a.point.bone < b.point.bone; });
    std::vector<ModelAttachPoint> points;
    std::vector<uint32_t>         emitterPoint(size_t(ordinal), 0);
    // Only now are the final numbers known, so both maps are filled after the sort.
    for (uint32_t i = 0; i < kept.size(); ++i) {
        points.push_back(kept[i].point);
        if (kept[i].emitter >= 0)
            emitterPoint[size_t(kept[i].emitter)] = i;
        else
            (*ownIndex)[size_t(-1 - kept[i].emitter)] = int32_t(i);
    }
    s->m_attachPoints.Adopt(std::move(points));
    return emitterPoint;
}

// Copies the kept bones of one skeleton in their old order, with the flags found by the
// compaction. The pivots come from a separate array, so that each skeleton of a lineage ends up
// with the same ones.
std::vector<ModelBone> BoneArray(const std::vector<CombineBone>& usage, const ModelBone* from, uint32_t keptCount,
                                 const ModelBone* pivots) {
    std::vector<ModelBone> out;
    out.reserve(keptCount);
    for (uint32_t i = 0; i < usage.size(); ++i) {
        // A negative position marks a dropped bone.
        if (usage[i].position < 0)
            continue;
        ModelBone b = from[i];
        std::memcpy(b.pivot, pivots[i].pivot, sizeof(b.pivot));
        b.flags = usage[i].flags;
        out.push_back(b);
    }
    ASSERTMSG(out.size() == keptCount, "animCount==dstAnimCount");
    return out;
}

// Deformer groups with the new bone numbers; a dropped bone leaves its group.
void RemapDeformers(ModelSkelRecord* s, const std::vector<CombineBone>& usage) {
    if (s->m_deformers.Empty())
        return;
    // The new bone lists need an owner that lives as long as the skeleton record; the store is
    // made on first use.
    if (!s->m_combineStore)
        s->m_combineStore = std::make_shared<ModelBlockStore>();
    std::vector<ModelDeformer> groups;
    for (const ModelDeformer& d : s->m_deformers) {
        ModelDeformer n = d;
        // Room for the old count, which is enough because bones are only dropped.
        uint32_t*     bones = MakeArray<uint32_t>(s->m_combineStore.get(), d.count);
        n.count             = 0;
        for (uint32_t k = 0; k < d.count; ++k) {
            const uint32_t b = d.bones[k];
            // Deformers number bones from 1, while usage and positions count from 0. If bone 3 of
            // five is dropped, a group of 1, 3 and 5 becomes 1 and 4. A group that loses its last
            // bone stays with a count of 0, so the numbers of the groups behind it do not shift.
            if (b >= 1 && b <= usage.size() && usage[b - 1].position >= 0)
                bones[n.count++] = uint32_t(usage[b - 1].position) + 1;
        }
        n.bones = bones;
        groups.push_back(n);
    }
    s->m_deformers.Adopt(std::move(groups));
}

// Drops the unused bones from the skeleton and from its lineage. It must follow the steps that
// mark bones as used, BuildPoints among them, and precede those that write the new bone numbers
// into the output.
void CompactBones(CombineTable* t) {
    ModelSkelRecord* s = t->skel;
    const uint32_t   n = s->m_bones.Count();
    uint32_t         kept = 0, depth = 0, direct = 0;
    // Settles the usage entries that the code from here on relies on: whether a bone is kept, and
    // its new number.
    CombineBoneCompact(n, s->m_bones.Ptr(), t->usage.data(), &kept, &depth, &direct);
    // Points into the skeleton's present array, so that array is replaced only after the lineage
    // has been rebuilt from it.
    const ModelBone* pivots = s->m_bones.Ptr();
    std::vector<ModelBone> own = BoneArray(t->usage, pivots, kept, pivots);
    for (ModelSkelRecord* kin : s->m_lineage) {
        // The lineage shares the usage table by bone index, which works only with equal bone
        // counts.
        ASSERTMSG(kin->m_bones.Count() == n, "srcAnimCount==kin->m_geoAnimCount");
        kin->m_bones.Adopt(BoneArray(t->usage, kin->m_bones.Ptr(), kept, pivots));
        RemapDeformers(kin, t->usage);
    }
    s->m_bones.Adopt(std::move(own));
    RemapDeformers(s, t->usage);
    // The low byte of the flags holds the depth; the other bits are kept.
    s->m_boneChunkFlags = (s->m_boneChunkFlags & ~0xFFu) | depth;
    // MdlCombineGeometry requires this flag on entry, so a skeleton that has been compacted no
    // longer passes for one still to be combined.
    s->m_skeletonFlags &= ~MODEL_SKELETON_FLAG_PARENT_IDS;
    t->dst->m_boneCount = direct;
}

// Writes one material per set, fills the path tables and trims the skeleton's texture animations.
// It must run before BuildGeosets, BuildClouds and BuildCloths, which store outMtl.
void BuildMaterials(CombineTable* t) {
    ModelGeomRecord* dst  = t->dst;
    int32_t          next = 0;
    // Layered materials are numbered before binary ones, in the order ComboSetFind reads material
    // numbers. The two loops below append in the same order, so outMtl matches the position in the
    // output.
    for (uint32_t type : {0u, ComboSet::BINARY_MTL}) {
        for (auto& set : t->sets) {
            if (set->mtlType == type)
                set->outMtl = next++;
        }
    }
    std::vector<uint32_t> keys;  // texture animation keys the materials use
    for (const auto& set : t->sets) {
        if (set->mtlType != 0)
            continue;
        const ModelGeomRecord* g  = set->part;
        const ModelStages&     st = g->shaders;
        ModelLayeredMtl        m  = g->m_layeredMtls[set->mtlIndex];
        // The part's index into its animations means nothing in the combined model, so it is
        // cleared, as are the transform slots below; the keys are kept.
        m.trackIndex              = 0;
        dst->m_layeredMtls.push_back(m);
        for (uint32_t k = 0; k < m.shaderCount; ++k) {
            const uint32_t i = set->first + k;
            dst->shaders.blitSlot.push_back(st.blitSlot[i] & SLOT_MASK);
            dst->shaders.texFlags.push_back(st.texFlags[i]);
            dst->shaders.texArray.push_back(st.texArray[i]);
            dst->shaders.texTransformHash.push_back(st.texTransformHash[i]);
            dst->shaders.transformSlot.push_back(0);
            dst->shaders.texOp.push_back(st.texOp[i]);
            // Swaps the path index and keeps the flag bits above it: with 7 index bits, 0x83 with
            // new index 5 becomes 0x85. The index cannot spill into the flags, as PathIndex gives
            // at most 126 and no file is 127.
            dst->shaders.texPathIndex.push_back((st.texPathIndex[i] & ~MODEL_TEXPATH_INDEX_MASK) | set->texIds[k]);
            if (st.texTransformHash[i])
                keys.push_back(st.texTransformHash[i]);
        }
    }
    for (const auto& set : t->sets) {
        if (set->mtlType != ComboSet::BINARY_MTL)
            continue;
        const ModelGeomRecord* g = set->part;
        ModelBinaryMtl         m = g->m_binaryMtls[set->mtlIndex];
        // The constants of the output are one array, so the material's range is set anew from
        // where its copies begin and end.
        const uint32_t         firstConst = uint32_t(dst->m_mtlConsts.size());
        for (uint32_t k = m.firstConst; k < m.endConst; ++k) {
            const ModelMtlConst& c = g->m_mtlConsts[k];
            dst->m_mtlConsts.push_back({c.flags, c.key, 0, c.constId, 0});
        }
        for (uint32_t k = 0; k < m.texRefCount; ++k) {
            const ModelMtlTexRef& r = g->m_mtlTexRefs[set->first + k];
            dst->m_mtlTexRefs.push_back(
                {r.texFlags, (r.pathWord & ~MODEL_TEXPATH_INDEX_MASK) | set->texIds[k], r.slotWord & SLOT_MASK});
        }
        for (uint32_t k = 0; k < m.bindingCount; ++k) {
            const ModelMtlBinding& b = g->m_mtlBindings[set->firstBinding + k];
            // The second field is cleared; the key still names the animation. Zero keys name none
            // and are not collected.
            dst->m_mtlBindings.push_back({b.flags, 0, b.key});
            if (b.key)
                keys.push_back(b.key);
        }
        m.amatIndex  = set->amat;
        m.trackIndex = 0;
        m.firstConst = firstConst;
        m.endConst   = uint32_t(dst->m_mtlConsts.size());
        dst->m_binaryMtls.push_back(m);
    }
    // The skeleton keeps the texture animations that a material plays.
    ModelSkelRecord*          s = t->skel;
    std::vector<ModelTexAnim> anims;
    for (const ModelTexAnim& a : s->m_texAnims) {
        if (std::find(keys.begin(), keys.end(), a.head[4]) != keys.end())
            anims.push_back(a);
    }
    // The skeleton's list is replaced only if an animation has dropped out, so an unchanged list
    // stays as it is.
    if (anims.size() != s->m_texAnims.Count())
        s->m_texAnims.Adopt(std::move(anims));
    dst->m_texPaths = t->texPaths.paths;
    dst->m_mtlPaths = t->mtlPaths.paths;
}

// The merged index list of one level. Each geoset's indices count from its own first vertex, so
// they go through that geoset's vertexRemap to the vertex's place in the merged set.
const uint16_t* IndexList(CombineTable* t, ComboSet& set, uint32_t level) {
    uint16_t* out = MakeArray<uint16_t>(&t->dst->m_store, set.indexCounts[level]);
    uint32_t  at  = 0;
    for (size_t g = 0; g < set.geosets.size(); ++g) {
        const ModelGeoset& s = *set.geosets[g];
        // A level stored as the one before (equal counts) shares its list.
        for (uint32_t k = 0; k < s.indexCount[level]; ++k) {
            const uint32_t v = set.vertexRemap[g][s.indices[level][k]];
            ASSERTMSG(v < set.vertsWritten, "newIndex < vertexCount");
            out[at++] = uint16_t(v);
        }
    }
    // The list was allocated from the sums made in GatherPart, and must come out exactly full.
    ASSERTMSG(at == set.indexCounts[level], "dstTriPtr==combo.tris[detailIndex].Term()");
    return out;
}

// Makes one geoset for each set with vertices. CombineAssembleVertices must have run before, since
// the set's vertex block is taken over as it stands, and CompactBones too, for the bone numbers in
// usage.
void BuildGeosets(CombineTable* t) {
    ModelGeomRecord* dst = t->dst;
    ASSERTMSG(dst->m_geosets.empty(), "!m_geoCount");
    for (auto& owned : t->sets) {
        ComboSet& set = *owned;
        if (!set.vertsWritten) {
            // A set gets here only because some object asked for its material, so without vertices
            // it must have a cloth or a cloud.
            ASSERTMSG(!set.cloths.empty() || !set.clouds.empty(), "combo.cloths.Count() || combo.clouds.Count()");
            continue;
        }
        ModelGeoset s{};
        s.material = uint16_t(set.outMtl);
        for (uint32_t l = 0; l < 3; ++l) {
            s.indexCount[l] = set.indexCounts[l];
            // Levels with equal counts share one list: counts of 300, 300 and 120 make two lists,
            // with levels 0 and 1 on the first.
            s.indices[l]    = l && set.indexCounts[l] == set.indexCounts[l - 1] ? s.indices[l - 1] : IndexList(t, set, l);
        }
        s.vertexCount = set.vertsWritten;
        s.fvf         = set.fvf;
        s.stride      = set.stride;
        s.vertices    = set.verts;
        std::vector<uint32_t> counts, transforms;
        // The counts and bones are gathered in vectors first, as their number is known only
        // afterwards, and are then copied to the store that lives with the output.
        CombineGroupTransforms(set, t->usage, &counts, &transforms);
        ASSERTMSG(!counts.empty(), "groupCounts.Count()");
        ASSERTMSG(!transforms.empty(), "transforms.Count()");
        uint32_t* c = MakeArray<uint32_t>(&dst->m_store, counts.size());
        uint32_t* x = MakeArray<uint32_t>(&dst->m_store, transforms.size());
        std::memcpy(c, counts.data(), 4 * counts.size());
        std::memcpy(x, transforms.data(), 4 * transforms.size());
        s.groupCount     = uint32_t(counts.size());
        s.groupCounts    = c;
        s.transformCount = uint32_t(transforms.size());
        s.transforms     = x;
        dst->m_geosets.push_back(s);
    }
}

// An emitter waiting to be sorted, with its sort key and its cloud's number in the whole model.
struct EmitterOut {
    uint8_t* record;
    uint32_t point;
    uint8_t  cloud;
};

// Copies the cloud and emitter records and gives them their new bones, materials and points, then
// joins the obstacles of the sets into one block. emitterPoint must come from the same sets in the
// same order.
void BuildClouds(CombineTable* t, const std::vector<uint32_t>& emitterPoint) {
    ModelGeomRecord* dst = t->dst;
    std::vector<EmitterOut> emitters;
    std::vector<uint8_t>    planes;
    std::vector<float>      drags;
    std::vector<uint32_t>   types;
    uint32_t                cloudBase = 0, ordinal = 0;
    for (const auto& set : t->sets) {
        ASSERTMSG(set->obPlanes.size() == set->obDrags.size(), "combo.obPlanes.Count()==combo.obDrags.Count()");
        ASSERTMSG(set->obDrags.size() == set->obTypes.size(), "combo.obDrags.Count()==combo.obTypes.Count()");
        for (const uint8_t* c : set->clouds) {
            uint8_t* r = dst->m_store.Make(CLOUD_RECORD);
            // Works on a copy, so the part's record stays as it was and can be combined again.
            std::memcpy(r, c, CLOUD_RECORD);
            const int32_t bone = int32_t(LoadLe32(r + 4));
            if (bone >= 0)
                StoreLe32(r + 4, uint32_t(t->usage[uint32_t(bone)].output));
            StoreLe32(r + 8, uint32_t(set->outMtl));
            dst->m_sClouds.push_back(r);
        }
        for (size_t e = 0; e < set->emitters.size(); ++e, ++ordinal) {
            uint8_t* r = dst->m_store.Make(EMITTER_RECORD);
            std::memcpy(r, set->emitters[e], EMITTER_RECORD);
            StoreLe32(r + 16, emitterPoint[ordinal]);
            // The emitter knows its cloud only within the set; cloudBase adds the clouds of the
            // sets before it.
            emitters.push_back({r, emitterPoint[ordinal], uint8_t(cloudBase + set->emitterCloud[e])});
        }
        for (size_t o = 0; o < set->obPlanes.size(); ++o)
            planes.insert(planes.end(), set->obPlanes[o], set->obPlanes[o] + 16);
        drags.insert(drags.end(), set->obDrags.begin(), set->obDrags.end());
        types.insert(types.end(), set->obTypes.begin(), set->obTypes.end());
        cloudBase += uint32_t(set->clouds.size());
    }
    ASSERTMSG(ordinal == emitterPoint.size(), "j==emitterActPtMap.Count()");
    // Grouped by attachment point, as the pose walks them.
    std::stable_sort(emitters.begin(), emitters.end(),
                     [](const EmitterOut& a, const EmitterOut& b) { return (a.point & 0xFF) < (b.point & 0xFF); });
    // Ordinals are given after the sort. If cloud 0 has emitters on points 5 and 2 and cloud 1 has
    // one on point 3, they are stored as 2, 3, 5 with ordinals 0, 0, 1. GatherClouds reads this
    // form back.
    std::vector<uint32_t> perCloud(cloudBase, 0);
    for (const EmitterOut& e : emitters) {
        dst->m_emitters.push_back(e.record);
        dst->m_emitterCloud.push_back(e.cloud);
        dst->m_emitterOrdinal.push_back(uint8_t(perCloud[e.cloud]++));
    }
    const uint32_t n    = uint32_t(drags.size());
    dst->m_obstacleCount = n;
    if (!n)
        return;
    // One block holds the three arrays in turn, at 24 bytes per obstacle. For 3 obstacles the
    // planes start at 0, the drags at 48 and the types at 60, and the block is 72 bytes long.
    uint8_t* block = dst->m_store.Make(24ull * n);
    std::memcpy(block, planes.data(), 16ull * n);
    std::memcpy(block + 16ull * n, drags.data(), 4ull * n);
    std::memcpy(block + 20ull * n, types.data(), 4ull * n);
    dst->m_obstaclePlanes = block;
    dst->m_obstacleDrags  = reinterpret_cast<const float*>(block + 16ull * n);
    dst->m_obstacleTypes  = reinterpret_cast<const uint32_t*>(block + 20ull * n);
}

// Copies each cloth whole and rewrites its material and bone numbers in the copy. The offsets in
// the layout come from the source record and hold for the copy as well.
void BuildCloths(CombineTable* t) {
    ModelGeomRecord* dst = t->dst;
    ASSERTMSG(dst->m_cloths.empty(), "!m_clothCount");
    for (const auto& set : t->sets) {
        for (const uint8_t* c : set->cloths) {
            const CombineClothLayout l = CombineClothLayoutOf(c);
            uint8_t*                 r = dst->m_store.Make(l.bytes);
            std::memcpy(r, c, l.bytes);
            StoreLe32(r + 8, uint32_t(set->outMtl));
            for (uint32_t k = 0; k < l.transformCount; ++k) {
                uint8_t* w = r + l.transforms + 4 * k;
                // The old number is read from the same place that takes the new one, so each entry
                // must be rewritten exactly once.
                StoreLe32(w, uint32_t(t->usage[LoadLe32(w)].output));
            }
            for (uint32_t q = 0; q < l.colliderCount; ++q) {
                uint8_t* w = r + l.colliders + 36 * q;
                StoreLe32(w, uint32_t(t->usage[LoadLe32(w)].output));
            }
            dst->m_cloths.push_back(r);
        }
    }
}

}  // namespace

// Gathers the parts one by one, then builds the output in a fixed order. A part that does not fit
// is logged and left out, and the others still combine. partWords receives the class flags of each
// part taken in, and 0 for one left out.
void MdlCombineGeometry(ModelGeomRecord* dst, uint32_t partCount, ModelGeomRecord* const parts[], ModelSkelRecord* skel,
                        const bool blitSlots[MODEL_NUM_TEX_BLITIDS], uint32_t partWords[]) {
    ASSERTMSG(skel->m_skeletonFlags & MODEL_SKELETON_FLAG_PARENT_IDS, "skeleton->IsComposite()");
    ASSERTMSG(dst->m_geosets.empty() && dst->m_cloths.empty() && dst->m_lightnings.empty(), "!m_geoCount");
    dst->m_modelSig = skel->m_modelSig;
    dst->m_visSig   = skel->m_visSig;
    CombineTable t;
    t.dst       = dst;
    t.skel      = skel;
    t.blitSlots = blitSlots;
    const uint32_t bones = skel->m_bones.Count();
    Gather         x;
    x.t = &t;
    x.points.assign(bones, 0);
    // The skeleton's points count against the limits before the first emitter does. A point on a
    // bone out of range counts in the total only, as it has no entry of its own.
    if (!(dst->m_geometryFlags & MODEL_GEOMETRY_FLAG_COMBINED)) {
        for (const ModelAttachPoint& p : skel->m_attachPoints) {
            if (p.bone < bones)
                ++x.points[p.bone];
            ++x.pointTotal;
        }
    }
    // Sized up front, with one entry per part, so that a reference to an entry stays valid through
    // the loop.
    std::vector<PartInfo> infos(partCount);
    for (uint32_t i = 0; i < partCount; ++i) {
        const ModelGeomRecord* g = parts[i];
        partWords[i]             = 0;
        // Bone and track numbers of a part mean something only on the skeleton it was made for,
        // and the signatures tell whether this is that one.
        if (g->m_modelSig != skel->m_modelSig || g->m_visSig != skel->m_visSig) {
            // Parts made for another skeleton are expected: the trace is for debugging only.
            MemNop();
            continue;
        }
        PartInfo& info = infos[i];
        info.g         = g;
        // A name that gives no file id is taken as a disk path, and its folder then completes the
        // part's relative paths.
        if (!FileNameToId(g->m_name.c_str())) {
            char16_t folder[MAX_PATH];
            if (PathGetDirectory(folder, g->m_name.c_str(), MAX_PATH))
                info.folder = folder;
        }
        const char16_t* error = CheckPart(&info, bones);
        if (!error) {
            const TableMark mark = Mark(x);
            error                = GatherPart(&x, info);
            if (error)
                Restore(&x, mark);
        }
        if (error) {
            LogMsgW(LOG_ERROR, u"Model: part '%s' of '%s' is left out (%s)", Display(g->m_name).c_str(),
                    Display(skel->m_name).c_str(), error);
            continue;
        }
        // Written only after the part has gone in completely.
        partWords[i] = g->m_classFlags;
    }

    // Bone usage starts only once the sets are final, so parts left out keep no bones alive.
    t.usage.assign(bones, CombineBone{});
    CombineMarkClothGroups(&t);
    CombineCopyVertices(&t);
    CombineSeamGroups(&t);
    NumberGroups(&t);
    // A copy, because BuildPoints replaces the skeleton's list, while BuildVisibility still needs
    // the old points along with their new numbers.
    const std::vector<ModelAttachPoint> own(skel->m_attachPoints.begin(), skel->m_attachPoints.end());
    std::vector<int32_t>                ownIndex;
    const std::vector<uint32_t>         emitterPoint = BuildPoints(&t, &ownIndex);
    BuildVisibility(&t, own, ownIndex);
    // From here on the usage table gives the new bone numbers that the geosets, clouds and cloths
    // below are written with.
    CompactBones(&t);
    BuildMaterials(&t);
    CombineAssembleVertices(&t);
    BuildGeosets(&t);
    BuildClouds(&t, emitterPoint);
    BuildCloths(&t);
    // Set from what was really built, in addition to the flags merged from the parts.
    if (!dst->m_sClouds.empty() || !dst->m_cloths.empty())
        dst->m_geometryFlags |= MODEL_GEOMETRY_FLAG_PARTICLES;
}
