// Model combining: the geometry records of a composite model's part files
// (a body, its legs, a helmet, a cape ...) merged into the content of one
// geometry record over the composite's own skeleton. Geometry that shares a
// material becomes one geoset, the seams between parts are welded, vertex
// groups are renumbered per merged geoset, and the skeleton keeps only the
// bones something uses, its hierarchy rewritten as stack climbs.
//
// Part files are downloaded content: a part that breaks a rule of the
// combine is left out whole (its output word 0, one Error line naming it),
// found while gathering, before anything of it is merged.
#pragma once
#include <cstdint>

#include "Engine/Model/ModelRecord.h"

constexpr uint32_t MAX_TRANSFORM_IDS            = 4;   // bones of one vertex group
constexpr uint32_t MDLEXP_MAX_ANIM_ACTIONPOINTS = 31;  // attachment points of one bone
constexpr uint32_t MDL_COMBINE_MAX_VERTICES     = 65536;  // one geoset, 16-bit indices

// dst arrives empty (a private geometry record); skel is the composite's
// private skeleton whose bones still name their parents
// (MODEL_SKELETON_FLAG_PARENT_IDS). blitSlots tells which of the model's blit
// textures are set. partWords[i] receives part i's class flags, 0 when the
// part was left out. The skeleton's bones, attachment points, texture
// animations and deformer groups are replaced, and those of its lineage.
void MdlCombineGeometry(ModelGeomRecord* dst, uint32_t partCount, ModelGeomRecord* const parts[],
                        ModelSkelRecord* skel, const bool blitSlots[MODEL_NUM_TEX_BLITIDS], uint32_t partWords[]);

// ---- Bone compaction (also reached by the tests) ------------------------------------

enum CombineBoneUsage : uint32_t {
    COMBINE_BONE_UNUSED = 0,
    COMBINE_BONE_DIRECT = 1,  // drawn by: gets an output transform
    COMBINE_BONE_KEPT   = 2,  // kept for a child or an attachment point only
};

struct CombineBone {
    uint32_t flags    = 0;   // the new flag word
    int32_t  position = -1;  // the new place in the bone array, -1 dropped
    uint32_t usage    = COMBINE_BONE_UNUSED;
    int32_t  output   = -1;  // the output transform index, -1 none
    uint32_t actionPointCount = 0;
};

// Over bones whose low flag bytes name their parents: marks the parents of
// kept bones, gives positions, output indices and flag words with stack
// climbs. *depth receives the stack depth after the last bone.
void CombineBoneCompact(uint32_t boneCount, const ModelBone bones[], CombineBone usage[], uint32_t* keptCount,
                        uint32_t* depth, uint32_t* directCount);
