// The side data of a model file: the stream-11 container (path records 4004,
// bounding cylinders 4007, plane groups 4011, class flags 4012) and the
// interface picture chunks 4003 and 4010 of a type-5 file. Structures hold the
// records as the format lays them out; the counts in the headers are derived
// from them, so a malformed variant patches the written bytes.
#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "content/ContentBytes.h"

// Path record flags.
constexpr uint8_t CONTENT_SIDE_NODE = 0x1;
constexpr uint8_t CONTENT_SIDE_END  = 0x2;  // the last point of a polyline

struct ContentSideRecord {
    uint8_t flags = 0, kind = 0;  // kind: the point's link
    float   x = 0, y = 0, z = 0;
    uint8_t polygon = 0, target = 0;  // polygon 0: an open chain; target: the link's polygon
};

struct ContentSideCylinder {
    uint32_t kind = 0;
    float    radius = 20, top = 120, bottom = 0;
};

struct ContentSideGroup {
    uint32_t type = 0;                         // 0 to 4
    std::vector<std::array<float, 4>> planes;  // nx, ny, nz, d
};

struct ContentSideFile {
    bool     hasClassFlags = true;
    uint32_t classFlags = 0, value = 0;
    bool     hasRecords = false;  // 4004 {2, 0} is a chunk of its own
    std::vector<ContentSideRecord>   records;
    std::vector<ContentSideCylinder> cylinders;
    std::vector<ContentSideGroup>    groups;
};

void ContentSideWriteRecords(const std::vector<ContentSideRecord>& records, ContentBytes* out);
void ContentSideWriteCylinders(const std::vector<ContentSideCylinder>& cylinders, ContentBytes* out);
void ContentSideWriteGroups(const std::vector<ContentSideGroup>& groups, ContentBytes* out);
// A container of type 2 with the chunks that have content.
void ContentSideWrite(const ContentSideFile& file, ContentBytes* out);
// The six faces of the axis-aligned cube of the given half side about the
// origin, as one plane group (the solid inside).
ContentSideGroup ContentSideCube(uint32_t type, float half);

// Chunk 4003: {u32 1, u32 0, u32 1, u32 offset of the image (16)}, the image file.
void ContentSideWritePicture(const ContentBytes& image, ContentBytes* out);
// A 32-bit BMP of dims, every pixel 0xXXRRGGBB = rgb, as a picture chunk.
void ContentSidePictureBmp(uint32_t width, uint32_t height, uint32_t rgb, ContentBytes* out);
// Chunk 4010, the picture's mask: the mask's image file alone, no header.
void ContentSideWriteMask(const ContentBytes& image, ContentBytes* out);
// A mask chunk of dims: a 32-bit ARGB BMP whose pixel (x, y), y from the
// top, is 0xAARRGGBB = argb(x, y).
void ContentSideMaskBmp(uint32_t width, uint32_t height, const std::function<uint32_t(uint32_t, uint32_t)>& argb,
                        ContentBytes* out);

// The seeds of the side-data readers: 0 a path with its end, cylinders and
// three plane groups; 1 a group whose planes run past the chunk.
void ContentWriteModelSide(uint32_t variant, ContentBytes* out);
