// The map's line-of-sight element: magic 0x53474854 ("THGS") and version 2.
// Stripped: the header and the end record (tag 255) only. Bloated: the
// header, then records with a u32 size: the tree block (tag 0: nodes of u32
// child 0 offset, u32 child 1 offset, f32 split, u32 count, count u32
// placement indices; offsets from the block's start, 0 for none, the root at
// 0), the placements (tag 1: 56 bytes each, u32 model offset, twelve f32 of
// the world-to-model rows, u32 key), the models (tag 2: u32 solid count and
// that many u32 solid offsets; a solid is u32 flags, u32 plane count and
// planes of four f32) and the end (tag 255, size 0).
//
// Besides the chunk: the side data of the models the sight tests place
// (plane groups of the types 0 to 4) and random scenes of props over them.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"
#include "content/ContentModelSide.h"
#include "content/ContentProps.h"

struct ContentSightSolid {
    uint32_t                          flags = 8;
    std::vector<std::array<float, 4>> planes;
};

struct ContentSightNode {
    int32_t               children[2] = {-1, -1};  // node indices, -1 none; written in index order
    float                 split = 0;
    std::vector<uint32_t> placements;
};

struct ContentSightPlacement {
    uint32_t               model = 0;  // index into models
    std::array<float, 12>  transform{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
    uint32_t               key = 0xFFFFFFFF;
};

struct ContentSightChunk {
    std::vector<ContentSightNode>                nodes;  // node 0 the root
    std::vector<ContentSightPlacement>           placements;
    std::vector<std::vector<ContentSightSolid>>  models;
};

enum ContentSightFault : uint32_t {
    CONTENT_SIGHT_FAULT_NONE,
    CONTENT_SIGHT_MAGIC,
    CONTENT_SIGHT_VERSION,
    CONTENT_SIGHT_CHILD_PAST_END,       // the root's child 0 points past the tree block
    CONTENT_SIGHT_CHILD_BACK,           // the last node's child 1 points back at the root
    CONTENT_SIGHT_NODE_COUNT_PAST_END,  // the last node lists more indices than the block holds
    CONTENT_SIGHT_INDEX,                // the root lists a placement past the count
    CONTENT_SIGHT_PLACEMENT_SIZE,       // the placement record one byte longer
    CONTENT_SIGHT_MODEL_PAST_END,       // the first placement's model offset past the model block
    CONTENT_SIGHT_SOLID_TABLE_PAST_END, // the first model's solid count past the model block
    CONTENT_SIGHT_SOLID_PAST_END,       // the first model's first solid offset past the block
    CONTENT_SIGHT_PLANES_PAST_END,      // the first solid's plane count past the block
    CONTENT_SIGHT_SHORT_RECORD,         // the model record's size past the chunk
    CONTENT_SIGHT_NO_END,
    CONTENT_SIGHT_FAULTS,
};

void ContentSightWriteStripped(ContentBytes* out);
void ContentSightWriteBloated(const ContentSightChunk& chunk, ContentSightFault fault, ContentBytes* out);
// A small valid chunk: a root and two children, three placements over two models.
ContentSightChunk ContentSightSample();

struct ContentSightSide {
    std::u16string  name;
    ContentSideFile file;
};
// Side data of the placed models: a box, a wedge, an octagonal column, a
// gate whose two slabs block in placement states 1 and 2, a low wall of kind
// A only, a model whose second solid has no vertex, and the set's ground
// cover stones.
std::vector<ContentSightSide> ContentSightSideFiles();
// The octagonal prism of the given radius from z = -height to 0 (models
// stand up along -z), as one group of the type.
ContentSideGroup ContentSightColumn(uint32_t type, float radius, float height);

// count props of the side files' models (flag 0x80 on every 16th, ids on
// every 8th from 1) at random positions inside the rectangle, turned about
// every axis and scaled 0.5 to 2; names lists the model names in order.
void ContentSightScene(uint32_t seed, uint32_t count, const float rect[4], ContentPropsBloated* props,
                       std::vector<std::u16string>* names);
