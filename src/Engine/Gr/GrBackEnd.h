// What the draw code of both back ends shares: the vertex format a material
// draws a geoset with, the highest bone group of a geoset, the depth sort of
// transparent triangles, row-vector 4x4 matrices and the shaders' clock.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrDdi.h"

// The graphics-core format a geoset of format `source` is drawn in under the
// material draw flags (lit without colours and DDI_MATERIAL_ADD_NORMALS add
// normals; DDI_MATERIAL_PACK_TANGENTS packs the tangent frame).
uint32_t GrBackEndDeviceFvf(uint32_t source, uint32_t drawFlags);

// The model's bone matrices and how many there are (0 and possibly null for
// a submodel without bones).
const GrMatrix* GrBackEndBones(const DdiCallbacks& core, uint32_t modelId, uint32_t submodel,
                               uint32_t* count);
// The bones a CPU copy is skinned with: a submodel without bones keeps its
// vertices where they are (one identity matrix).
const GrMatrix* GrBackEndSkinningBones(const DdiCallbacks& core, uint32_t modelId,
                                       uint32_t submodel, uint32_t* count);

// Whether every index names one of the first `vertexCount` vertices (the
// sort reads depths by index); one log line for a geoset whose do not.
bool GrBackEndIndicesValid(uint32_t geosetId, const uint16_t* indices, uint32_t indexCount,
                           uint32_t vertexCount);

// The highest group word of any of the vertices (0 without groups): model
// files need not order their vertices by group, so the last one says nothing.
uint32_t GrBackEndHighestGroup(const void* vertices, uint32_t fvf, uint32_t count);

// The sort itself: triangles by descending key (DDI_ITEM_SORT_MIN, _SUM or
// _MAX of their three depths), equal keys by ascending first, second and third
// index. Every index must be below the count of `depths`.
void GrSortTrianglesByDepth(uint16_t* indices, uint32_t indexCount, const float* depths,
                            uint32_t sortFlags);
// Sorts the triangles of `indices` by the depth of their vertices as the
// frustum sees the model; without depth rows the order stays. Every index
// must be below the smaller of `vertexCount` and the geoset's vertices.
void GrSortGeosetTriangles(const DdiCallbacks& core, uint32_t geosetId, uint32_t frustumId,
                           uint32_t modelId, uint32_t submodel, uint32_t sortFlags,
                           uint32_t vertexCount, uint32_t indexCount, uint16_t* indices);

// The fog terms of command 9 {start, end, 1 / (end - start), end / (end -
// start)} and its colour as floats with alpha 1; false (nothing written)
// when the fog is off: an end of 0 or before the start.
bool GrBackEndFogTerms(const DdiCmdFog* cmd, float params[4], float color[4]);
// The haze terms of command 10 {start, 1 / (2 (end - start)), 1 / (end -
// start), end / (end - start)}; false (nothing written) unless end > start.
bool GrBackEndHazeTerms(const DdiCmdHaze* cmd, float params[4]);

// Row-vector 4x4 matrices: out = a x b (out may be either input).
void GrMatrix4Multiply(float out[16], const float a[16], const float b[16]);
// In place, by cofactors; a determinant of at most 1e-8 in size gives the zero matrix.
void GrMatrix4Inverse(float m[16]);
void GrMatrix4Transpose(float m[16]);

// "grTime": seconds within an eight-hour cycle of the file time (100 ns units).
float GrBackEndTime(uint64_t fileTime);
