// The two shared records a model file is read into: the geometry record (what
// is drawn) and the skeleton record (how it moves). Every model of a file
// holds the same two records; a record nothing holds waits MODEL_RECORD_KEEP_MS
// in the unused list before it goes, so a model released and made again at
// once finds its file still loaded. The loader (ModelLoad.h) fills them.
//
// Arrays of the skeleton record are shared with the skeletons derived from it
// (ModelSkelDerive): ModelArray gives them shared ownership, so an array that
// a derived record replaces and one it still shares are each freed once.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Model/MdlBlit.h"

constexpr uint32_t MODEL_RECORD_KEEP_MS    = 1000;
constexpr uint32_t MDLEXP_MAX_MTL_SHADERS  = 16;
constexpr uint32_t MODEL_BLIT_SLOT_NONE    = 6;
constexpr uint32_t MODEL_BLIT_SECOND       = 0x20;  // the slot also has a second texture
constexpr uint32_t MODEL_TEXPATH_INDEX_MASK = 0x7F;
constexpr uint32_t MODEL_TEXPATH_CUBE      = 0x80;

enum ModelRecordKind : uint32_t {
    MODEL_RECORD_SKELETON = 0,
    MODEL_RECORD_GEOMETRY = 1,
};

// Geometry flags (m_geometryFlags).
constexpr uint32_t MODEL_GEOMETRY_FLAG_OWN_TRANSFORM                   = 0x1;
constexpr uint32_t MODEL_GEOMETRY_FLAG_PARTICLES                       = 0x2;
constexpr uint32_t MODEL_GEOMETRY_FLAG_RESERVE_TEX_IDENTITY_TRANSFORM  = 0x4;
constexpr uint32_t MODEL_GEOMETRY_FLAG_RESERVE_TEX_PROJECTION_TRANSFORM = 0x8;
constexpr uint32_t MODEL_GEOMETRY_FLAG_COMBINED                        = 0x10;
constexpr uint32_t MODEL_GEOMETRY_FLAG_CLASS_1000                      = 0x20;
constexpr uint32_t MODEL_GEOMETRY_FLAG_FROM_DISK                       = 0x40;

// Skeleton flags (m_skeletonFlags).
constexpr uint32_t MODEL_SKELETON_FLAG_IMPOSTOR   = 0x1;
constexpr uint32_t MODEL_SKELETON_FLAG_EVALUATE   = 0x2;
constexpr uint32_t MODEL_SKELETON_FLAG_COMPOSITED = 0x4;
// The bones' low bytes name their parents (a composite skeleton not yet combined).
constexpr uint32_t MODEL_SKELETON_FLAG_PARENT_IDS = 0x8;

// ---- Shared arrays --------------------------------------------------------------

template <class T>
class ModelArray {
public:
    uint32_t Count() const { return m_data ? uint32_t(m_data->size()) : 0; }
    bool     Empty() const { return !Count(); }
    const T* Ptr() const { return m_data ? m_data->data() : nullptr; }
    // Writes reach every record that shares the array.
    T*       Write() const { return m_data ? m_data->data() : nullptr; }
    const T& operator[](size_t i) const { return (*m_data)[i]; }
    const T* begin() const { return Ptr(); }
    const T* end() const { return Ptr() + Count(); }

    void Adopt(std::vector<T>&& items) {
        m_data = items.empty() ? nullptr : std::make_shared<std::vector<T>>(std::move(items));
    }
    void Clear() { m_data.reset(); }
    bool Shares(const ModelArray& other) const { return m_data && m_data == other.m_data; }

private:
    std::shared_ptr<std::vector<T>> m_data;
};

// Copies of file blocks, each in its own allocation (so pointers into one stay
// valid and aligned for its records).
class ModelBlockStore {
public:
    // A copy of bytes (null for none), padded to whole words.
    const uint8_t* Copy(const void* data, size_t bytes);
    // Zeroed room for bytes.
    uint8_t* Make(size_t bytes);
    // A reference that keeps the block starting at block alive after the store
    // goes (geosets hold their vertices so); null for no block of the store.
    std::shared_ptr<const uint8_t> Share(const uint8_t* block) const;

private:
    std::vector<std::shared_ptr<uint32_t[]>> m_blocks;
};

// ---- Record base ----------------------------------------------------------------

class ModelRecord;

struct ModelRecordKey {
    ModelRecordKind kind;
    const char16_t* name;
    uint32_t        GetHash() const;
};

// The links of a record in the loaded-record table and the unused list.
struct ModelRecordNode {
    THashLink    hashLink;
    TLink        unusedLink;
    ModelRecord* record = nullptr;
    bool operator==(const ModelRecordKey& key) const;
};

class ModelRecord {
public:
    virtual ~ModelRecord();
    ModelRecord(const ModelRecord&)            = delete;
    ModelRecord& operator=(const ModelRecord&) = delete;

    ModelRecordKind m_kind;
    std::u16string  m_name;            // the model file name (disk path or encoded file id)
    uint32_t        m_instanceCount = 0;
    uint32_t        m_expiry        = 0;  // milliseconds, set when the count drops to zero
    ModelRecordNode m_node;

protected:
    ModelRecord(ModelRecordKind kind, const char16_t name[]);
};

// ---- Geometry record ------------------------------------------------------------

struct ModelLight {  // 28 bytes in the file
    uint8_t kind, red, green, blue;
    float   intensity, distance1, distance2;
    float   vector[3];
};

// Key arrays of one light animation; times are ticks.
struct ModelLightAnim {
    uint32_t       head[2];       // the head's first two words (+0: light id)
    uint32_t       counts[4];     // colour, then three float tracks
    const int32_t* times[4];
    const uint8_t* colours;       // counts[0] x {r, g, b}
    const float*   values[3];     // counts[1..3]
};

// The loaded form of a layered material (28 bytes).
struct ModelLayeredMtl {
    uint32_t flags;          // render word from the file's flags byte
    uint32_t options;        // second word from the flags byte
    uint32_t shaderCount;    // stages, below MDLEXP_MAX_MTL_SHADERS
    uint32_t sortOrder;      // the kind byte mapped
    uint32_t trackKey;       // value-track key
    uint32_t trackIndex;     // 1-based, filled by the first build
    uint32_t pixelShaderId;  // 0, 1 or 2
};
static_assert(sizeof(ModelLayeredMtl) == 28);

// The stage table: seven parallel arrays, one entry per stage of the layered
// materials in material order.
struct ModelStages {
    std::vector<uint32_t> blitSlot;          // bits 0-4 slot (6 none), bit 5 second texture
    std::vector<uint32_t> texFlags;          // graphics-core texture flags
    std::vector<int32_t>  texArray;          // texture-coordinate selector; -1..-3 built-in
    std::vector<uint32_t> texTransformHash;  // texture animation key (0 none)
    std::vector<uint32_t> transformSlot;     // resolved by the first build
    std::vector<uint32_t> texOp;             // graphics-core texture operation
    std::vector<uint32_t> texPathIndex;      // bits 0-6 path index, bit 7 cube
};

// The loaded form of a binary material (36 bytes).
struct ModelBinaryMtl {
    uint32_t flags;
    uint32_t options;
    uint32_t amatIndex;     // index into m_mtlPaths
    uint32_t texRefCount;
    uint32_t trackKey;
    uint32_t trackIndex;    // 1-based, filled by the first build
    uint32_t firstConst;    // into m_mtlConsts
    uint32_t endConst;      // one past the last
    uint32_t bindingCount;
};
static_assert(sizeof(ModelBinaryMtl) == 36);

struct ModelMtlTexRef {
    uint32_t texFlags;   // converted texture flags (not used by the material)
    uint32_t pathWord;   // bits 0-6 path index, bit 7 cube
    uint32_t slotWord;   // bits 0-4 blit slot (6 none), bit 5 second texture
};
static_assert(sizeof(ModelMtlTexRef) == 12);

struct ModelMtlConst {
    uint32_t flags;       // bit 0 sequence-driven, 1 scalar, 2 colour or byte
    uint32_t key;         // keyed track key
    uint32_t trackIndex;  // 1-based, filled by the first build
    uint32_t constId;     // GrMatConstGetId of its name
    uint32_t unused;
};
static_assert(sizeof(ModelMtlConst) == 20);

struct ModelMtlBinding {
    uint32_t flags;
    uint32_t transformSlot;  // filled by the first build
    uint32_t key;            // texture animation key, 0: identity or projection slot
};
static_assert(sizeof(ModelMtlBinding) == 12);

// One expanded geoset, its arrays in the record's geoset data.
struct ModelGeoset {
    uint16_t        material;
    uint16_t        flag;         // 1 when geoset flag 0x20 was set
    uint32_t        indexCount[3];  // levels 0, 1, 2
    const uint16_t* indices[3];   // a level without its own list shares the one before
    uint32_t        vertexCount;
    uint32_t        fvf;          // the graphics core's vertex format
    uint32_t        stride;
    const uint8_t*  vertices;
    uint32_t        groupCount;
    const uint32_t* groupCounts;  // transforms of each vertex group
    uint32_t        transformCount;
    const uint32_t* transforms;
    uint32_t        seamCount;
    const uint8_t*  seams;        // 12-byte records
};

struct ModelCollisionLayer {
    uint32_t        indexCount, vertexCount;
    const uint16_t* indices;
    const float*    positions;    // vertexCount x 3
};

struct ModelVisObject {
    uint32_t        count;
    const uint32_t* entries;      // count x {type, index}
};

struct MdlMtlSet;  // the material sets cached per geometry record
struct MdlEffectCache;  // the debug overlays' geosets, made on first use

// Everything the loader fills in a geometry record.
struct ModelGeomContent {
    uint32_t m_geometryFlags = 0;
    uint32_t m_modelSig = 0, m_visSig = 0, m_classFlags = 0;
    uint32_t m_boneCount = 0;

    std::vector<ModelLight>     m_lights;
    std::vector<ModelLightAnim> m_lightAnims;

    std::vector<ModelLayeredMtl> m_layeredMtls;
    ModelStages                  shaders;
    std::vector<ModelBinaryMtl>  m_binaryMtls;
    std::vector<ModelMtlTexRef>  m_mtlTexRefs;
    std::vector<ModelMtlConst>   m_mtlConsts;
    std::vector<ModelMtlBinding> m_mtlBindings;

    std::vector<std::u16string> m_texPaths;  // chunk 4005; texPathCount = size
    std::vector<std::u16string> m_mtlPaths;  // chunk 4013

    std::vector<const uint8_t*> m_cloths;        // expanded cloth records
    std::vector<const uint8_t*> m_lightnings;    // 48-byte systems
    std::vector<const uint8_t*> m_lightningSources;  // 24 bytes each
    std::vector<const uint8_t*> m_lightningTargets;  // 16 bytes each
    std::vector<ModelGeoset>         m_geosets;
    std::vector<ModelCollisionLayer> m_collisionLayers;
    std::vector<const uint8_t*> m_streakGroups;    // 16 bytes each
    std::vector<const uint8_t*> m_streakEmitters;  // 84 bytes each
    std::vector<ModelVisObject> m_visObjects;
    // Particle clouds: 88-byte records, then the 80-byte emitters grouped by
    // attachment point, each with its cloud and its ordinal in that cloud.
    std::vector<const uint8_t*> m_sClouds;
    std::vector<const uint8_t*> m_emitters;
    std::vector<uint8_t>        m_emitterCloud;
    std::vector<uint8_t>        m_emitterOrdinal;
    uint32_t                    m_obstacleCount = 0;
    const uint8_t*              m_obstaclePlanes = nullptr;  // 16 bytes each
    const float*                m_obstacleDrags  = nullptr;
    const uint32_t*             m_obstacleTypes  = nullptr;  // 0..3

    // The copied file blocks the pointers above point into.
    ModelBlockStore m_store;
};

class ModelGeomRecord : public ModelRecord, public ModelGeomContent {
public:
    explicit ModelGeomRecord(const char16_t name[]);
    ~ModelGeomRecord() override;
    // Frees the content and the graphics objects made from it.
    void Discard();

    // One position-only geoset per collision layer, made by the loader.
    std::vector<HGrGeoset> m_collisionGeosets;
    // The first build's: one geoset per geoset record for each level of
    // detail (a level with level 0's indices holds a second handle to it).
    std::vector<HGrGeoset> m_geosetLods[3];
    bool                   m_built = false;
    // Made on first use by the model textures and the first build.
    std::vector<HGrTexture> m_baseTexs;
    HGrTexture              m_blitTexs[MODEL_NUM_TEX_BLITIDS]{};
    HGrTexture              m_blitTexs2[MODEL_NUM_TEX_BLITIDS]{};
    std::vector<uint32_t>   m_texAnimIndex;
    TList<MdlMtlSet>        m_lMtls;
    std::shared_ptr<MdlEffectCache> m_effectCache;
};

// ---- Skeleton record ------------------------------------------------------------

struct ModelCylinder {
    uint32_t kind;
    float    radius, top, bottom;
};

struct ModelAttachPoint {  // 24 bytes in the file
    uint32_t key;
    float    position[3];
    uint32_t bone;       // 0-based
    uint32_t visTrack;   // 1-based, 0 none
};

// A bone: its head and its key arrays (ticks; quaternions x, y, z, w).
struct ModelBone {
    float          pivot[3];
    uint32_t       flags;   // bits 0-7 climb levels, 8-12 attachment points
    uint32_t       posCount, rotCount, scaleCount;
    const int32_t* posTimes;
    const float*   positions;
    const int32_t* rotTimes;
    const float*   rotations;
    const int32_t* scaleTimes;
    const float*   scales;
};

struct ModelVisTrack {
    uint32_t        group;    // controlling group 0..31
    uint32_t        count;
    uint32_t        parity;
    const uint32_t* times;
};

struct SequenceMarker {
    uint32_t code;
    float    time;  // seconds
};

struct ModelSequence {
    uint32_t              id;
    uint32_t              animSet;   // 0 this skeleton, n the lineage entry n - 1
    uint32_t              start, end;
    float                 value;
    uint32_t              loopStart;
    uint32_t              markerCount;
    const SequenceMarker* markers;
};

struct ModelDeformer {
    uint32_t        word0, sequenceId, variant, count;
    const uint32_t* bones;  // 1-based bone numbers
};

struct ModelSoundEvent {  // 18 bytes in the file
    uint32_t time;
    uint32_t path;        // index into m_soundPaths
    float    volume;
    int16_t  position[3];
};

struct ModelTexAnim {
    uint32_t       head[5];   // head[4] is the key
    uint32_t       counts[2];
    const int32_t* times[2];
    const float*   values[2];  // three floats per key
};

// Keyed value tracks: lists 1-4 and the scale tracks.
struct ModelKeyedTrack {
    uint32_t       key;
    uint32_t       count;
    const int32_t* times;
    const uint8_t* values;  // count x (4, 16 or 1) bytes, aligned to 4
};

enum ModelTrackList : uint32_t {
    MODEL_TRACKS_COLOUR = 0,  // list 1, ARGB
    MODEL_TRACKS_SCALAR = 1,  // list 2, f32
    MODEL_TRACKS_VECTOR = 2,  // list 3, four f32
    MODEL_TRACKS_BYTE   = 3,  // list 4
    MODEL_TRACK_LISTS   = 4,
};

struct ModelSpawnEvent {
    uint32_t flag;
    uint32_t model;  // index into m_spawnModels
};

// An animated camera (chunk 4009): the head words and the key arrays.
struct ModelCamera {
    uint32_t       head[12];  // head[0] the id; head[9..11] the key counts
    const int32_t* posTimes;
    const float*   positions;
    const int32_t* rotTimes;
    const float*   rotations;
    const int32_t* scaleTimes;
    const float*   scales;
};

// Everything a derived skeleton copies from its parent.
struct ModelSkelContent {
    uint32_t      m_skeletonFlags = 0;
    uint32_t      m_modelSig = 0, m_visSig = 0, m_classFlags = 0;
    float         m_impostorDistance = 0;
    uint32_t      m_linkKey = 0;
    float         m_scale = 0;
    ModelCylinder m_cylinders[3]{{0, 36, 72, 0}, {1, 36, 72, 0}, {2, 36, 72, 0}};
    uint32_t      m_boneChunkFlags = 0;

    ModelArray<ModelAttachPoint> m_attachPoints;
    ModelArray<ModelBone>        m_bones;
    ModelArray<ModelVisTrack>    m_visTracks;
    ModelArray<SequenceMarker>   m_markers;
    ModelArray<ModelSequence>    m_sequences;
    ModelArray<ModelDeformer>    m_deformers;
    ModelArray<uint32_t>         m_soundKeys;   // sequence index of each event, sorted
    ModelArray<ModelSoundEvent>  m_sounds;
    ModelArray<float>            m_soundPoints; // 3 per point
    uint32_t                     m_texAnimExtra = 0;
    ModelArray<ModelTexAnim>     m_texAnims;
    ModelArray<ModelKeyedTrack>  m_tracks[MODEL_TRACK_LISTS];
    ModelArray<ModelKeyedTrack>  m_scaleTracks;
    ModelArray<uint32_t>         m_spawnTimes;
    ModelArray<ModelSpawnEvent>  m_spawns;
    ModelArray<std::u16string>   m_soundPaths;   // chunk 4006
    ModelArray<std::u16string>   m_spawnModels;  // chunk 4014
    ModelArray<std::u16string>   m_animFiles;    // chunk 4008
    ModelArray<ModelCamera>      m_cameras;      // chunk 4009, on request
    // The copied file data the arrays above point into.
    std::shared_ptr<ModelBlockStore> m_store;
    // What a combine wrote (the rewritten deformer groups), gone with a reset.
    std::shared_ptr<ModelBlockStore> m_combineStore;
};

class ModelSkelRecord : public ModelRecord, public ModelSkelContent {
public:
    explicit ModelSkelRecord(const char16_t name[]);
    ~ModelSkelRecord() override;
    // Frees the content (keeping what a parent shares), releases the lineage
    // and the parent.
    void Discard();
    bool IsValid() const { return !m_sequences.Empty(); }

    // The animation sets: one skeleton record per name of m_animFiles, taken.
    std::vector<ModelSkelRecord*> m_lineage;
    ModelSkelRecord*              m_parent = nullptr;
    bool                          m_camerasLoaded = false;
};

// ---- Interfaces -----------------------------------------------------------------

// The loaded record of (kind, name), names compared ignoring the case of A-Z.
ModelRecord*     ModelRecordFind(ModelRecordKind kind, const char16_t name[]);
// New empty records, not yet in the table.
ModelGeomRecord* ModelGeomRecordCreate(const char16_t name[]);
ModelSkelRecord* ModelSkelRecordCreate(const char16_t name[]);
// Puts a new record into the loaded-record table.
void             ModelRecordInsert(ModelRecord* record);
void             ModelRecordTake(ModelRecord* record);
// At zero the record is destroyed at once (immediate) or waits its expiry.
void             ModelRecordRelease(ModelRecord* record, bool immediate);
ModelSkelRecord* ModelSkelDerive(ModelSkelRecord* skeleton);
void             ModelSkelReset(ModelSkelRecord* derived);

// Destroys the unused records whose expiry has passed at `now` (ms clock).
void     ModelPurgeExpiredAt(uint32_t now);
void     ModelPurgeExpired();
// Destroys every unused record regardless of expiry.
void     ModelPurgeUnused();
uint32_t ModelUnusedCount();
uint32_t ModelRecordCount();

// The material set module installs how the sets cached in m_lMtls go with
// their geometry record; no set exists before it is installed.
using ModelGeomMtlDiscardProc = void (*)(ModelGeomRecord* geom);
void ModelRecordSetMtlDiscard(ModelGeomMtlDiscardProc proc);
