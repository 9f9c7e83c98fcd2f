// The neighbours of an indexed triangle mesh for its reduction: for every side
// of every triangle, the triangle across it by equal vertex indices and by
// equal positions (vertices within a weld distance count as one position),
// and the groups of vertices that share a position. Where the two answers
// differ the side is an attribute seam; where neither has a partner, a border.
#pragma once
#include <cstdint>
#include <vector>

struct MeshAdjacency {
    std::vector<int32_t>  exact;   // per index: triangle across side k by indices, or -1
    std::vector<int32_t>  shared;  // per index: triangle across side k by positions, or -1
    // For every position class of two or more vertices: n, then its n vertices.
    std::vector<uint16_t> sharedLists;
};

enum MeshAdjResult : int32_t {
    MESH_ADJ_FAILED       = -1,  // logged: a position that is not finite, or a bad index
    MESH_ADJ_MANIFOLD     = 0,
    MESH_ADJ_NON_MANIFOLD = 1,   // some side between two positions occurs in two triangles
};

// The position is the first three floats of each vertex (vertexSize >= 12);
// indexCount a multiple of 3.
MeshAdjResult MeshReduceAdjBuild(uint32_t vertexSize, uint32_t vertexCount, const void* vertices,
                                 uint32_t indexCount, const uint16_t* indices, float weld,
                                 MeshAdjacency* result);
