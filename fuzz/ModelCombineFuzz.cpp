// A part's geometry chunk (4000), read as the loader reads it, combined twice
// over (so that its seams weld with themselves) onto a fixed composite
// skeleton of eight bones: whatever the chunk holds, the combine leaves the
// part out or merges it, and nothing reaches an assertion or a stray read.
// Layout: byte texture name count (bit 7: the combine flag 0x10), byte
// material file name count, the chunk.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Engine/Model/MdlCombine.h"
#include "ModelGeomFuzzInput.h"

namespace {

ModelSkelRecord* Skeleton(const ModelGeomRecord* part) {
    ModelSkelRecord* s = ModelSkelRecordCreate(u"fuzz-skeleton.mdl");
    // Two chains, the second one off the first bone.
    const uint32_t         parents[8] = {0, 1, 2, 3, 1, 5, 6, 1};
    std::vector<ModelBone> bones(8);
    for (uint32_t i = 0; i < 8; ++i)
        bones[i].flags = parents[i];
    s->m_bones.Adopt(std::move(bones));
    s->m_attachPoints.Adopt({ModelAttachPoint{9, {0, 0, 0}, 2, 1}});
    s->m_visTracks.Adopt({ModelVisTrack{0, 0, 0, nullptr}, ModelVisTrack{1, 0, 0, nullptr}});
    s->m_deformers.Adopt({});
    s->m_skeletonFlags = MODEL_SKELETON_FLAG_COMPOSITED | MODEL_SKELETON_FLAG_PARENT_IDS;
    s->m_modelSig      = part->m_modelSig;
    s->m_visSig        = part->m_visSig;
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2)
        return 0;
    uint32_t         result = 0;
    ModelGeomRecord* part   = FuzzGeomRecord(data, size, &result);
    if (result == MODEL_LOAD_OK) {
        ModelSkelRecord* skel = Skeleton(part);
        ModelGeomRecord* dst  = ModelGeomRecordCreate(u"");
        dst->m_geometryFlags  = (data[0] & 0x80) ? MODEL_GEOMETRY_FLAG_COMBINED : 0;
        ModelGeomRecord* const parts[2]                     = {part, part};
        const bool             blits[MODEL_NUM_TEX_BLITIDS] = {true, true, false, true, false, true};
        uint32_t               words[2];
        MdlCombineGeometry(dst, 2, parts, skel, blits, words);
        delete dst;
        delete skel;
    }
    part->Discard();
    delete part;
    return 0;
}
