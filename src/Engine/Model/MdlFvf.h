// The vertex-format word model files store, its translation to the graphics
// core's GrFvf, interleaving of separate attribute streams, and two small
// geometry helpers of the model code.
#pragma once
#include <cstdint>

// File word bits: 0 position, 1 group, 2 normal, 3 diffuse, 4-11 texture
// coordinate sets, 12 tangent, 13 bitangent.
constexpr uint32_t MDL_FVF_POSITION  = 0x1;
constexpr uint32_t MDL_FVF_GROUP     = 0x2;
constexpr uint32_t MDL_FVF_NORMAL    = 0x4;
constexpr uint32_t MDL_FVF_TANGENT   = 0x1000;
constexpr uint32_t MDL_FVF_BITANGENT = 0x2000;
constexpr uint32_t MDL_FVF_MAX_TEXCOORDS = 8;

uint32_t MdlFvfFromFile(uint32_t fileWord);
// texcoordSetCount at most 8.
void     MdlFvfFromStreams(bool hasNormal, bool hasTangent, bool hasBitangent, bool forceGroups,
                           uint32_t texcoordSetCount, uint32_t groupCount, uint32_t* fileWord,
                           uint32_t* vertexSize);
// Absent streams may be null. The group field of vertex k is the number of
// the run of groupSizes that holds k.
void     MdlFvfInterleave(void* dest, uint32_t grFvf, uint32_t stride, uint32_t vertexCount,
                          const float* positions, const float* normals, const float* tangents,
                          const float* bitangents, const float* const* texcoords,
                          uint32_t groupCount, const uint32_t* groupSizes);
bool     MdlFvfTexcoordsEqual(uint32_t grFvf, uint32_t stride, const void* vertexA,
                              const void* vertexB);
// From the first cylinder's radius and top.
float    ModelDefaultImpostorDistance(float radius, float top);
float    TriangleArea(const float a[3], const float b[3], const float c[3]);
