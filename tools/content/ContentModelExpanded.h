// Model files in their expanded form (what the client keeps in stream 2 after
// its first use, and what a model named by a disk path must already be): the
// geometry chunk 4000, the skeleton chunk 4001, the name lists 4005, 4006,
// 4008, 4013 and 4014 and the animated cameras 4009, in a container of type 2
// or 5. Each structure holds a block's records as the format lays them out;
// the counts in the headers are derived from them, so a test makes a
// malformed file by changing one record, or by patching the written bytes.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

// ---- Geometry chunk 4000 ----------------------------------------------------------

struct ContentExpLight {
    uint8_t kind = 0, red = 255, green = 200, blue = 100;
    float   intensity = 1, distance1 = 50, distance2 = 0;
    std::array<float, 3> vector{0, 0, 1};
};

struct ContentExpLightAnim {
    uint32_t lightId = 1;  // 1-based
    std::vector<float>                  colourTimes;  // seconds
    std::vector<std::array<uint8_t, 3>> colours;
    std::array<std::vector<float>, 3>   times;        // seconds, per float track
    std::array<std::vector<float>, 3>   values;
};

struct ContentExpStage {
    uint16_t texFlags = 0x3;
    int8_t   texArray = 0;
    uint32_t texTransformHash = 0;
    uint8_t  texOp = 1;
    uint8_t  texPath = 0;      // bits 0-6 name index, bit 7 cube
    uint8_t  blitSlot = 0;     // written only when the header's blit slot count is non-zero
};

struct ContentExpLayered {
    uint8_t  flags = 0x2, kind = 1;
    uint32_t value = 0;
    uint8_t  pixelShader = 0;
    std::vector<ContentExpStage> stages{ContentExpStage{}};
};

struct ContentExpTexRef {
    uint16_t texFlags = 0x3;
    uint8_t  texPath = 0, blitSlot = 0;
};

struct ContentExpConst {
    uint32_t    flags = 0, key = 0;
    std::string name = "glow";
};

struct ContentExpBinary {
    uint8_t  flags = 0, amat = 0;
    uint32_t value = 0;
    std::vector<ContentExpTexRef> texRefs;
    std::vector<ContentExpConst>  consts;
    std::vector<std::array<uint32_t, 2>> bindings;  // flags, key
};

// The binary materials' records, then their texture references (their blit
// slot bytes when the header counts blit slots), constants and bindings, as
// both forms of the geometry block store them.
void ContentExpWriteBinary(const std::vector<ContentExpBinary>& binary, bool blitSlots, ContentBytes* out);

// A cloth piece already expanded, with no coarse mesh: by default a strip of
// locked vertices and no springs (every edge joins two locked vertices); with
// mesh vertices, that mesh, its first `locked` vertices pinned.
struct ContentExpCloth {
    uint32_t material = 0;
    float    weight = 0.5f;
    uint8_t  rigidness = 3;
    uint32_t vertices = 3;  // of the strip, all locked
    uint32_t bone = 0;      // of its one vertex group
    // One vertex group per bone (each of one transform); empty: {bone}.
    std::vector<uint32_t>             groupBones;
    std::vector<std::array<float, 5>> mesh;  // x, y, z, u, v
    std::vector<uint16_t>             indices;
    uint32_t                          locked = 0;
    // The vertex group of each locked vertex, or of every vertex when there
    // are soft-lock weights (one per free vertex; flag 0x40); empty: group 0.
    std::vector<float>                      groups;
    std::vector<float>                      softLocks;
    std::vector<std::array<uint16_t, 2>>    springs;  // rest lengths from the positions
    std::vector<uint32_t>                   groupCounts;  // empty: 1 per group (malformed variants)
};

struct ContentExpLightning {
    uint32_t material = 0;
    uint32_t sources = 1, targets = 1;
};

struct ContentExpGeoset {
    uint16_t material = 0;
    bool     flag20 = false;
    std::array<std::vector<uint16_t>, 3> indices;  // a level equal in count to the one before is not stored
    uint32_t fvfWord = 0x15;  // position, normal, one coordinate set: 32-byte vertices
    uint32_t stride  = 32;
    uint32_t vertexCount = 0;
    // stride / 4 floats per vertex in the format's order; empty: filler values.
    std::vector<float> vertices;
    std::vector<uint32_t> groupCounts{1};  // transforms of each vertex group
    std::vector<uint32_t> transforms{0};
    std::vector<std::array<uint32_t, 3>> seams;
};

struct ContentExpCollision {
    std::vector<uint16_t>             indices{0, 1, 2};
    std::vector<std::array<float, 3>> positions{{0, 0, 0}, {10, 0, 0}, {0, 10, 0}};
};

struct ContentExpCloud {
    uint32_t bone = 0xFFFFFFFF;
    uint32_t material = 0;
    float    scale = 1;
    std::vector<uint8_t> emitterPoints{0};  // one emitter per entry, its attachment point byte
    std::vector<uint32_t> emitterTypes;     // type of each emitter (0 when not given)
    std::vector<uint32_t> emitterBones;     // bone of each emitter (a serial number when not given)
    uint32_t obstacles = 0;
    std::array<float, 2> lifetime{1, 2};    // particle life, seconds
};

struct ContentExpGeometry {
    uint32_t extraFlags = 0;  // block flags beyond those the blocks present set
    uint32_t modelSig = 0x5151, visSig = 0x7272, classFlags = 0;
    uint32_t blitSlots = 0;   // G
    std::vector<ContentExpLight>     lights;
    std::vector<ContentExpLightAnim> lightAnims;
    std::vector<ContentExpLayered>   layered{ContentExpLayered{}};
    std::vector<ContentExpBinary>    binary;
    std::vector<ContentExpCloth>     cloths;
    std::vector<ContentExpLightning> lightnings;
    std::vector<ContentExpGeoset>    geosets;
    std::vector<ContentExpCollision> collision;
    uint32_t                         block400 = 0;  // records of block 0x400
    std::vector<std::array<uint32_t, 2>> streakGroups;  // material, bone
    std::vector<uint32_t>            streakEmitters;    // group of each
    std::vector<std::vector<std::array<uint32_t, 2>>> visObjects;  // {type, index} lists
    std::vector<ContentExpCloud>     clouds;
    std::vector<uint32_t>            obstacleTypes;      // one per obstacle of the clouds
};

// ---- Skeleton chunk 4001 ----------------------------------------------------------

struct ContentExpBone {
    std::array<float, 3> pivot{};
    uint32_t             flags = 0;  // bits 0-7 levels climbed, 8-12 attachment points
    std::vector<int32_t>              posTimes;
    std::vector<std::array<float, 3>> positions;
    std::vector<int32_t>              rotTimes;
    std::vector<std::array<float, 4>> rotations;
    std::vector<int32_t>              scaleTimes;
    std::vector<std::array<float, 3>> scales;
};

struct ContentExpSequence {
    uint8_t  animSet = 0;
    uint32_t id = 1, start = 0, end = 10000;
    uint8_t  firstMarker = 0, endMarker = 0;
    uint32_t loopStart = 0;
    float    value = 1;
};

struct ContentExpVisTrack {
    uint32_t group = 0, parity = 0;
    std::vector<uint32_t> times;
};

struct ContentExpDeformer {
    uint32_t word0 = 0, sequenceId = 1, variant = 0;
    std::vector<uint32_t> bones{1};  // 1-based
};

struct ContentExpSound {
    uint32_t sequenceIndex = 0;
    uint32_t time = 0, path = 0;
    float    volume = 1;
    std::array<int16_t, 3> position{};
};

struct ContentExpTexAnim {
    std::array<uint32_t, 5> head{0, 0, 0, 0, 0x77};
    std::array<std::vector<int32_t>, 2> times;
    std::array<std::vector<std::array<float, 3>>, 2> values;
};

struct ContentExpTrack {
    uint32_t key = 1;
    std::vector<int32_t> times{0, 1000};
    // Values are written as filler bytes of the list's width.
};

struct ContentExpSkeleton {
    uint32_t flags = 0;  // header block flags beyond those the blocks present set
    uint32_t modelSig = 0x5151, visSig = 0x7272, classFlags = 0;
    float    impostorDistance = 0;
    uint32_t linkKey = 0;
    float    scale = 0;
    std::vector<std::array<float, 4>> cylinders{{0, 20, 120, 0}};  // kind, radius, top, bottom
    std::vector<std::array<uint32_t, 6>> attachPoints;  // key, x, y, z (float bits), bone, vis track
    uint32_t boneChunkFlags = 0;  // low byte: the depth left after the last bone
    std::vector<ContentExpBone>     bones{ContentExpBone{}};
    std::vector<ContentExpVisTrack> visTracks;
    std::vector<uint32_t>           markerTimes;
    std::vector<uint8_t>            markerCodes;
    std::vector<ContentExpSequence> sequences{ContentExpSequence{}};
    std::vector<ContentExpDeformer> deformers;
    std::vector<ContentExpSound>    sounds;
    std::vector<std::array<float, 3>> soundPoints;
    std::vector<ContentExpTexAnim>  texAnims;
    std::array<std::vector<ContentExpTrack>, 4> lists;  // lists 1, 2, 3, 4
    std::vector<ContentExpTrack>    scaleTracks;
    std::vector<std::array<uint32_t, 3>> spawns;  // time, flag, model index
};

struct ContentExpCamera {
    uint32_t id = 100;
    std::vector<float> posTimes{0, 1};  // seconds; two positions
};

struct ContentExpFile {
    uint8_t type = 2;
    bool    hasGeometry = true, hasSkeleton = true;
    ContentExpGeometry geometry;
    ContentExpSkeleton skeleton;
    std::vector<std::u16string> textures, sounds, animSets, materials, spawnModels;
    std::vector<ContentExpCamera> cameras;
};

void ContentExpWriteGeometry(const ContentExpGeometry& g, ContentBytes* out);
void ContentExpWriteSkeleton(const ContentExpSkeleton& s, ContentBytes* out);
// {u32 n, n wide strings}: the expanded form of every name list.
void ContentExpWriteNames(const std::vector<std::u16string>& names, ContentBytes* out);
// Chunk 4009: {u32 1, u32 n, n camera records}.
void ContentExpWriteCameras(const std::vector<ContentExpCamera>& cameras, ContentBytes* out);
void ContentExpWrite(const ContentExpFile& file, ContentBytes* out);

// A geoset of a quad in four vertices with one index level (count 6).
void ContentExpQuad(ContentExpGeoset* g);
// The quad's vertices as a face in the plane z = 0, seen from -z with y up
// (y1 above y0): corners (x0, y1), (x1, y1), (x0, y0), (x1, y0) with texture
// coordinates (0, 0), (1, 0), (0, 1), (1, 1) and normal (0, 0, -1), so that
// for x0 < x1 its triangles turn clockwise as seen and texel row 0 is at the
// top; the format becomes position, normal and one coordinate set.
void ContentExpQuadFace(ContentExpGeoset* g, float x0, float y0, float x1, float y1);
// The sample: a quad on two bones with every skeleton block, a light with its
// animation, a binary material with a texture, a constant and a binding, a
// cloth strip, a lightning, a collision layer, streaks, a visibility object
// and a cloud of three emitters; its animation set names set 1.
void ContentExpFigure(ContentExpFile* file, const std::u16string& animSet);
// An animation set for the sample: the same two bones, one sequence.
void ContentExpAnimSet(ContentExpFile* file);

// A part of a composite model (no skeleton chunk): a quad of position, group,
// normal and one coordinate set whose top edge skins to bone 1 and bottom
// edge to bones 1 and 2, its bottom corners seam records (key a = 7), a
// cloud on bone 0 with an emitter on bone 3 and a cloth on bone 2.
void ContentExpPart(ContentExpFile* file);
