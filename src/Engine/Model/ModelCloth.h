// Cloth pieces of the geometry chunk: the stripped record carries the mesh,
// its locked vertices, weights and a few parameters; the expanded record adds
// a coarser mesh for distant models with barycentric links from the vertices
// it drops, and the spring lists of both meshes with their rest lengths.
#pragma once
#include <cstdint>
#include <vector>

constexpr uint32_t CLOTH_STRIP_HEAD = 31;
constexpr uint32_t CLOTH_HEAD       = 46;
constexpr uint8_t  CLOTH_FLAG_NO_COARSE = 0x2;
constexpr uint8_t  CLOTH_FLAG_PER_VERTEX_FLOATS = 0x40;

// Expands the stripped record at *cursor (bounded by end), appending the
// expanded record to out; false after a log line when the record is malformed.
bool ModelClothExpand(const uint8_t** cursor, const uint8_t* end, std::vector<uint8_t>* out);

// Whether every edge of the mesh hangs, through other edges, from one of the
// locked vertices 0 .. lockCount-1, all of which must be used.
bool ClothValidate(uint32_t vertexCount, uint32_t indexCount, const uint16_t* indices,
                   uint32_t lockCount);

// Whether an expanded record's vertex groups can be drawn: at least one group,
// each of 1 to 4 transforms, together no more than the record's transforms,
// and every vertex's group number (its float: F = V with flag 0x40, else L)
// a whole number below the group count. The record's arrays must be in bounds.
bool ModelClothGroupsValid(const uint8_t* record);

// The vertex group of each of the record's F vertices, from its float; only
// for a record that ModelClothGroupsValid accepts.
std::vector<uint32_t> ModelClothVertexGroups(const uint8_t* record);
