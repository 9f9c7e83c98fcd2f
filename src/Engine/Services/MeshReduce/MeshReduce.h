// Lower levels of detail of an indexed triangle mesh by edge collapses in
// order of an error cost: a quadric of the surface (face planes weighted by
// area, strong extra planes along borders and attribute seams) blended with a
// texture-coordinate error, with refusal-by-penalty of collapses that fold
// faces or squash the mapping. Vertices that share a position collapse
// together. Vertices are never moved: the result is a new index list over the
// same vertex array. All state lives in the call.
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Services/MeshReduce/MeshReduceAdj.h"

// Collapses while the cheapest costs less than threshold. Listed vertices
// (indices not below vertexCount are ignored) are never removed; triangles
// with a repeated index are left out. The stride is GrFvfGetVertexSize(grFvf).
void MeshReduceToError(uint32_t grFvf, uint32_t vertexCount, const void* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                       const uint32_t* lockList, const MeshAdjacency& adjacency, float threshold,
                       float borderWeight, float seamWeight, std::vector<uint16_t>* out);
// The same with a budget of (triangles - targetTriangles) / 2 collapse rounds.
void MeshReduceToCount(uint32_t grFvf, uint32_t vertexCount, const void* vertices,
                       uint32_t indexCount, const uint16_t* indices, uint32_t lockCount,
                       const uint32_t* lockList, const MeshAdjacency& adjacency,
                       uint32_t targetTriangles, float borderWeight, float seamWeight,
                       std::vector<uint16_t>* out);
// The priority and the end it would remove that the reduction gives the edge
// between vertices a and b once built and locked, before any collapse: false
// when no triangle has that edge. For looking at the cost rules.
bool MeshReduceEdgePriority(uint32_t grFvf, uint32_t vertexCount, const void* vertices, uint32_t indexCount,
                            const uint16_t* indices, uint32_t lockCount, const uint32_t* lockList,
                            const MeshAdjacency& adjacency, float borderWeight, float seamWeight, uint32_t a,
                            uint32_t b, float* priority, uint32_t* collapse);
