// Model files in their stripped form (what a download brings): chunks 3000 to
// 3009 in a container of type 2, or 5 with an interface picture. Geosets are
// written with packed normals and run-length coded texture coordinates, bones
// and texture animations with delta-coded times and angles. The content set's
// figures: a textured two-bone figure with two sequences, the animation file
// it merges, a cloth banner and a particle cloud; and malformed variants.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"
#include "content/ContentModelExpanded.h"
#include "content/ContentModelSide.h"

struct ContentModelGeoset {
    uint32_t flags    = 0;
    uint32_t material = 0;
    std::vector<uint16_t>              indices;
    std::vector<std::array<float, 3>>  positions;
    std::vector<std::array<float, 3>>  normals;  // one per position
    // Texture coordinate sets: per set, one (u, v) per vertex.
    std::vector<std::vector<std::array<float, 2>>> coords;
    std::vector<uint16_t> groupSizes;
    std::vector<uint8_t>  transformCounts;  // one per group
    std::vector<uint8_t>  transforms;
    std::vector<std::array<uint32_t, 3>> seams;  // vertex, key a, key b
    // Runs cut short by this many coordinates (a malformed variant).
    uint32_t runShortfall = 0;
};

struct ContentModelCloth {
    uint32_t material = 0;
    uint8_t  flags    = 0;
    uint8_t  bend     = 0;
    uint8_t  sets     = 1;
    uint16_t lockCount = 0;
    std::vector<uint32_t>             groupCounts{1};
    std::vector<uint32_t>             groupTransforms{0};
    std::vector<float>                floats;     // V or L of them (flag 0x40)
    std::vector<std::array<float, 3>> positions;
    std::vector<std::array<float, 2>> coords;     // with sets 1
    std::vector<uint16_t>             indices;
    std::vector<std::array<uint32_t, 9>> attachments;
    std::vector<std::pair<uint16_t, uint8_t>> weights;
};

struct ContentModelGeometry {
    uint32_t blockFlags  = 0x8;
    uint32_t modelSig    = 0x5151;
    uint32_t visSig      = 0x7272;
    uint32_t classFlags  = 0;
    float    reduce1 = 0, reduce2 = 0;
    uint8_t  layered = 1;  // S layered materials of one stage each
    uint8_t  stageOp = 1;  // their stages' operation (1 blends, 0 draws opaque)
    uint8_t  mtlFlags = 0x2;  // their flags byte (bit 0: drawn from both sides)
    // Their stages' texture flags as stored: 0x3 the texture alone; 0xA the
    // texture times the second colour source, the lit colour.
    uint16_t stageFlags = 0x3;
    // The stored blit slot of every stage (1 blit 0, 2 blit 1, 3 blit 2; 0
    // none); no slot bytes are written while neither a stage nor a binary
    // material's texture takes one.
    uint8_t  blitSlot = 0;
    // Materials from material files (the model's material names), after the
    // layered ones in the geosets' numbering.
    std::vector<ContentExpBinary> binary;
    std::vector<ContentModelGeoset> geosets;
    std::vector<ContentModelCloth>  cloths;
    // Particle clouds: each {bone, material, emitters}; one obstacle.
    uint32_t clouds = 0;
    // Lightning counts a, b, c written as they stand (0: no block).
    uint32_t lightning[3] = {0, 0, 0};
};

struct ContentModelBone {
    std::array<float, 3> pivot{};
    uint32_t             flags = 0;
    std::vector<uint32_t>               posTimes;
    std::vector<std::array<float, 3>>   positions;
    std::vector<uint32_t>               rotTimes;
    std::vector<std::array<uint16_t, 3>> rotCodes;  // angle codes per key
    std::vector<uint32_t>               scaleTimes;
    std::vector<std::array<float, 3>>   scales;
};

struct ContentModelSequence {
    uint32_t id, start, end;
    uint8_t  firstMarker, endMarker;
    uint32_t loopStart;
    float    value;
};

struct ContentModelSound {
    int32_t  time;
    uint32_t sequenceId;
    uint8_t  offset, path;
    float    volume;
    int16_t  pos[3];
};

struct ContentModelSkeleton {
    uint32_t modelSig = 0x5151, visSig = 0x7272, classFlags = 0;
    bool     composite = false;  // a skeleton parts are combined over (block flag 0x1)
    std::vector<std::array<float, 4>> cylinders;  // kind (as a number), radius, top, bottom
    std::vector<std::array<uint32_t, 6>> attachments;
    uint32_t                          boneChunkFlags = 0;
    std::vector<ContentModelBone>     bones;
    std::vector<uint32_t>             markerTimes;
    std::vector<uint8_t>              markerCodes;
    std::vector<ContentModelSequence> sequences;
    std::vector<ContentModelSound>    sounds;
    bool                              wideSounds = false;  // the 21-byte form
    uint32_t                          soundPaths = 0;
    // The sound points as the model's sound paths are found by: {path index,
    // 0, event key}, ascending by key. When set they are written in place of
    // soundPaths placeholder records.
    std::vector<std::array<uint32_t, 3>> soundPoints;
    std::vector<std::array<uint32_t, 3>> spawns;  // time, first, second
    // Keyed tracks of list 3 (16-byte values): per track its key count.
    std::vector<uint32_t>             list3Keys;
    uint32_t                          texAnims = 0;  // each two keys per track
};

// An animated camera: its id, and position and value (field of view) keys
// at times in seconds.
struct ContentModelCameraPath {
    uint32_t                          id = 0;
    std::vector<float>                times;
    std::vector<std::array<float, 3>> positions;
    std::vector<float>                values;  // one per time
};

struct ContentModelFile {
    uint8_t type = 2;
    bool    hasGeometry = true, hasSkeleton = true;
    ContentModelGeometry geometry;
    ContentModelSkeleton skeleton;
    std::vector<std::u16string> textures, sounds, materials, spawnModels, animFiles;
    uint32_t cameras = 0;          // animated cameras of two keys each
    std::vector<ContentModelCameraPath> cameraPaths;  // written in their place when given
    uint32_t collisionRecords = 0; // 3002 of version 2
    std::vector<ContentSideRecord> pathRecords;  // 3002 in place of collisionRecords' path
    uint32_t collisionGroups = 0;  // 3007
    std::vector<ContentSideGroup> planeGroups;  // 3007 in place of collisionGroups' cubes
    ContentBytes picture, mask;    // type 5
};

// Field codes of the stripped form.
void ContentModelPutTimes(ContentBytes* out, const std::vector<uint32_t>& times);
void ContentModelPutAngle(ContentBytes* out, uint16_t previous, uint16_t value);
void ContentModelPackNormal(const std::array<float, 3>& n, uint16_t* a, uint16_t* b);

void ContentModelWriteGeometry(const ContentModelGeometry& g, ContentBytes* out);
void ContentModelWriteGeoset(const ContentModelGeoset& g, ContentBytes* out);
void ContentModelWriteCloth(const ContentModelCloth& c, ContentBytes* out);
void ContentModelWriteSkeleton(const ContentModelSkeleton& s, ContentBytes* out);
// A name list with its version word 1.
void ContentModelWriteNames(const std::vector<std::u16string>& names, ContentBytes* out);
void ContentModelWrite(const ContentModelFile& file, ContentBytes* out);

// The sample figure: a skinned, textured tube on two bones with two sequences,
// markers, sound and spawn events, the small chunks, merging animFile (an
// encoded file id name) when given.
void ContentModelFigure(ContentModelFile* file, const std::u16string& animFile);
// An animation file for the figure: same signatures and bone count, sequences
// 2 (also the figure's) and 30.
void ContentModelAnimation(ContentModelFile* file);
// A banner of cloth hanging from its locked top row, with a coarse mesh.
void ContentModelBanner(ContentModelFile* file);
// A particle cloud of two emitters.
void ContentModelCloud(ContentModelFile* file);
// A tube of rings x segments around the y axis, its radius swelling and
// narrowing along its height (model units), with a seam column of split vertices.
void ContentModelTube(uint32_t rings, uint32_t segments, float radius, float height,
                      ContentModelGeoset* g);

// The sample figure for a scene: textured with the set's texture of the base
// id, without sounds, material files or spawned models; as a prop, a squat
// barrel on the same skeleton.
void ContentModelScene(ContentModelFile* file, uint32_t textureBaseId, bool prop);
constexpr uint32_t CONTENT_MODEL_SCENE_FIGURE = 5;
constexpr uint32_t CONTENT_MODEL_SCENE_PROP   = 6;
// Their base ids: the ids the game's effect rows name for their projectiles
// (8213, 8214) are the set's projectiles' (ContentGroundModels).
constexpr uint32_t CONTENT_SCENE_FIGURE_BASE = 0x2023;
constexpr uint32_t CONTENT_SCENE_PROP_BASE   = 0x2017;
// The scene prop's pathing outlines (model units, chunk 3002): an octagon
// of corners this far out round its foot on the ground, walled but for its
// south-south-west side, which is a portal (link 1) to the same octagon as
// its top (polygon 1, with the start point of its flood near the middle).
constexpr float CONTENT_MODEL_BARREL_REACH = 52;
std::vector<ContentSideRecord> ContentModelBarrelPath();
// Ground cover for the set's map: the scene prop's skeleton under a small
// three-sided prism of the given size, textured with the set's texture of the base id,
// without a solid.
void ContentModelCover(ContentModelFile* file, uint32_t textureBaseId, float radius, float height);
constexpr uint32_t CONTENT_MODEL_COVER_TUFT   = 7;
constexpr uint32_t CONTENT_MODEL_COVER_PEBBLE = 8;
// Larger ground cover drawn one model an instance: opaque, with a drawing
// bound (cylinder kind 0), a footprint (kind 1) and class flags.
void ContentModelCoverLarge(ContentModelFile* file, uint32_t textureBaseId, float radius, float height);
constexpr uint32_t CONTENT_MODEL_COVER_BUSH  = 9;
constexpr uint32_t CONTENT_MODEL_COVER_STONE = 10;
// The writer's args: 0 the figure (type 2), 1 the figure as type 5, 2 the
// animation file, 3 the banner, 4 the cloud; the scene's figure (textured
// with texture-rock) and prop (texture-leaf).
void ContentWriteModel(ContentRng& rng, uint32_t arg, ContentBytes* out);
