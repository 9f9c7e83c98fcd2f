// The side data of a model file: stream 11 of an archive model (or the file
// itself for a disk path), a container of type 2 with the path records
// (chunk 4004), the bounding cylinders (4007), the plane groups (4011) and the
// class flags (4012) that the map and the debug overlays read without making a
// model. The bytes come from downloads: every count is checked against its
// chunk, and what does not fit is left out with one log line.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Array.h"

// Path record flags.
constexpr uint8_t MODEL_FLAG_COLLISION_NODE = 0x1;  // a single node, not part of a polyline
constexpr uint8_t MODEL_FLAG_COLLISION_END  = 0x2;  // the last point of a polyline

struct ModelPathRecord {  // 16 bytes in the file
    uint8_t unused0, flags, kind, unused1;
    float   x, y, z;
};
static_assert(sizeof(ModelPathRecord) == 16);

struct ModelCylinderRecord {  // 16 bytes in the file
    uint32_t kind;
    float    radius, top, bottom;
};
static_assert(sizeof(ModelCylinderRecord) == 16);

// n . x + d <= 0 is inside.
struct ModelPlane {
    float nx, ny, nz, d;
};
static_assert(sizeof(ModelPlane) == 16);

// The flag values of the plane group types 0 to 4.
constexpr uint32_t MODEL_PLANE_FLAGS[5] = {12, 13, 14, 4, 8};

// The side data of a model file name into *file; false, after one log line,
// when there is none. An archive model whose stream 11 is missing has its
// download expanded once more.
bool ModelOpenCollisionFile(const char16_t name[], std::vector<uint8_t>* file, uint32_t* error);
// Chunks 4012, 4004 and 4007 of the side data (null for none). Every out may
// be null; value and class flags are set to 0 first whenever one is asked.
void ModelReadFileInfo(const std::vector<uint8_t>* file, uint32_t* value, uint32_t* classFlags,
                       TArray<ModelPathRecord>* records, TArray<ModelCylinderRecord>* cylinders);
// Chunk 4011: per group its flag value and plane count, and its planes.
void ModelReadPlanes(const std::vector<uint8_t>& file, TArray<uint32_t>* flags, TArray<uint32_t>* planeCounts,
                     TArray<ModelPlane>* planes);
