// What the steps of the combine share: the merged geosets in the making
// (ComboSet), their vertex groups, the vertex runs and the welded seam
// vertices. Everything lives for one combine.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Engine/Model/MdlCombine.h"

constexpr uint32_t COMBINE_GROUP_HAS_VERTICES = 0x1;
constexpr uint32_t COMBINE_GROUP_CLOTH        = 0x2;
constexpr int32_t  COMBINE_NONE               = -1;

struct CombineGroup {
    uint32_t              flags  = 0;
    int32_t               output = -1;  // numbered once every group is known
    uint32_t              count  = 0;
    uint32_t              transforms[MAX_TRANSFORM_IDS] = {};  // ascending bone indices
    std::vector<uint32_t> copies;  // its vertex runs (CombineTable::copies), in the order they came
};

// A run of source vertices of one group, or one seam vertex.
struct CombineCopy {
    const uint8_t* source = nullptr;
    uint32_t       index  = 0;  // of the first vertex in its geoset
    uint32_t       count  = 0;
    uint32_t       geoset = 0;  // within its set
    int32_t        seam   = COMBINE_NONE;
};

struct ComboSet;

// One output vertex of a seam vertex within one set, and the occurrences
// whose texture coordinates agree with it and so share it.
struct CombineSeamCmd {
    uint32_t              copy  = 0;
    CombineGroup*         group = nullptr;
    ComboSet*             set   = nullptr;
    std::vector<uint32_t> duplicates;
};

struct CombineSeam {
    uint32_t                    a = 0, b = 0;
    float                       position[3] = {};  // of the first occurrence met
    float                       normal[3]   = {};
    std::vector<CombineSeamCmd> cmds;
    std::vector<CombineGroup*>  groups;  // the group of every occurrence
};

struct ComboSet {
    uint32_t               key     = 0;
    uint32_t               mtlType = 0;  // 0 layered, BINARY_MTL
    static constexpr uint32_t BINARY_MTL = 1;
    const ModelGeomRecord* part     = nullptr;  // whose material this is
    uint32_t               mtlIndex = 0;        // in the part's layered or binary table
    uint32_t               first    = 0;        // its first stage, or first texture reference
    uint32_t               firstBinding = 0;    // binary: its first texture transform binding
    int32_t                outMtl   = -1;
    uint32_t               visTrack = 0;
    uint32_t               amat     = 0;  // binary: index in the combined material-file paths
    uint32_t               texCount = 0;  // stages or texture references
    uint32_t               texIds[MDLEXP_MAX_MTL_SHADERS]   = {};  // combined texture path indices
    uint32_t               texHashes[MDLEXP_MAX_MTL_SHADERS] = {};

    uint32_t fvf = 0, stride = 0, vertexCount = 0;
    uint32_t indexCounts[3] = {};
    std::vector<const ModelGeoset*> geosets;
    std::vector<const uint8_t*>     cloths;
    std::vector<const uint8_t*>     clouds;
    std::vector<const uint8_t*>     emitters;
    std::vector<uint32_t>           emitterCloud;  // cloud of each emitter, within the set
    std::vector<const uint8_t*>     obPlanes;
    std::vector<float>              obDrags;
    std::vector<uint32_t>           obTypes;

    std::vector<std::unique_ptr<CombineGroup>>       groups;  // in creation order
    std::unordered_multimap<uint32_t, CombineGroup*> groupHash;
    std::vector<std::vector<CombineGroup*>>          groupRemap;  // per geoset, per source group
    std::vector<std::vector<uint32_t>>               vertexRemap; // per geoset, per source vertex
    uint8_t*                                         verts        = nullptr;
    uint32_t                                         vertsWritten = 0;
};

// A path table: strings in the order first met, found ignoring the case of A-Z.
struct CombinePaths {
    std::vector<std::u16string>                  paths;
    std::unordered_map<std::u16string, uint32_t> index;
};

struct CombineTable {
    ModelGeomRecord* dst       = nullptr;
    ModelSkelRecord* skel      = nullptr;
    const bool*      blitSlots = nullptr;

    std::vector<std::unique_ptr<ComboSet>>       sets;  // in creation order
    std::unordered_multimap<uint32_t, ComboSet*> setHash;
    CombinePaths                                 texPaths, mtlPaths;
    bool                                         blitUsed[MODEL_NUM_TEX_BLITIDS] = {};
    uint32_t                                     blitUsedCount = 0;
    int32_t blitTex[MODEL_NUM_TEX_BLITIDS] = {-1, -1, -1, -1, -1, -1};

    std::vector<CombineSeam>               seams;
    std::unordered_map<uint64_t, uint32_t> seamHash;
    std::vector<CombineCopy>               copies;
    std::vector<CombineBone>               usage;  // per skeleton bone
};

// The set's group of these bones (at most MAX_TRANSFORM_IDS), made when new.
CombineGroup* CombineGroupFind(ComboSet* set, uint32_t count, const uint32_t transforms[]);
// Bones of cloths and clouds marked used, each geoset's groups found.
void CombineMarkClothGroups(CombineTable* table);
// Vertices cut into runs per group; seam vertices recorded.
void CombineCopyVertices(CombineTable* table);
// Each seam vertex's occurrences moved to one group of all their used bones.
void CombineSeamGroups(CombineTable* table);
// Every set's vertices and per-geoset vertex remaps.
void CombineAssembleVertices(CombineTable* table);
// The group table of a set's geoset: transform counts, output bone indices.
void CombineGroupTransforms(const ComboSet& set, const std::vector<CombineBone>& usage,
                            std::vector<uint32_t>* counts, std::vector<uint32_t>* transforms);

// Where a cloth record keeps what the combine rewrites.
struct CombineClothLayout {
    uint32_t groupCount = 0, transformCount = 0, colliderCount = 0;
    size_t   groupCounts = 0, transforms = 0, colliders = 0;  // offsets; colliders 36 bytes, bone first
    size_t   bytes = 0;
};
CombineClothLayout CombineClothLayoutOf(const uint8_t* cloth);
