// The map's shore element: chains of ground-plane points along which foam
// strips roll up the beach. This holds the chains read from the map's Shore
// chunk and the strip geometry of one chain inside one map chunk.
// Interactive thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"

constexpr uint32_t SHORE_MAGIC      = 0x53484F52;  // "ROHS"
constexpr uint32_t SHORE_VERSION    = 3;
constexpr uint8_t  SHORE_TAG_END    = 255;
constexpr float    SHORE_CHUNK_SIZE = 3072.0f;
constexpr uint32_t SHORE_CHAIN_GROWTH = 64;

struct ShrPoint {
    float x, y;
};

struct ShrChain {
    float            frequency = 0;
    float            bounds[4] = {};  // x0, y0, x1, y1 of the points
    float            lift      = 0;
    uint32_t         loop      = 0;
    float            alpha     = 0;
    uint32_t         textureSize[2] = {};
    TArray<char16_t> texture;  // NUL-terminated
    TArray<ShrPoint> points;
};

constexpr uint32_t SHR_GRID_SIDE   = 11;
constexpr int32_t  SHR_ACTIVE_HALF = 5;

// One grid cell: the strips of the chains that cross its chunk, as model A
// and its copy B (the second wave), one submodel a strip.
struct ShrCell {
    std::vector<float> periods;  // per strip: 1 / frequency, or 0 for a still wave
    HGrModel           a = nullptr, b = nullptr;
};

// The 11 x 11 chunks around the camera whose cells hold built strips.
struct ShrMap {
    float                lastCamera[3] = {};
    int32_t              active[4]     = {};  // chunk rectangle, upper bounds exclusive
    int32_t              range[4]      = {};  // {0, 0, chunks x, chunks y}
    std::vector<ShrCell> m_grid = std::vector<ShrCell>(SHR_GRID_SIDE * SHR_GRID_SIDE);
    int32_t              origin[2]     = {};  // the chunk of cell 0
    double               clock         = 0;
    uint32_t             materialState = 1;  // bit 0 untested, bit 1 validated; 0 single layer
    uint32_t             built         = 0;  // cells built, for tests
};

struct CShore {
    float              rect[4] = {};
    TArray<ShrChain*>  chains{SHORE_CHAIN_GROWTH};
    uint8_t            color[3]    = {255, 255, 255};  // B, G, R
    float              lightDir[3] = {};
    ShrMap             map;
};

CShore* ShoreCreate(const float rect[4]);
// The chunk's chains, or null (one log line) when it is corrupt: a short
// record, another magic or version, an alpha outside 0..1, a chain without
// points, a texture index past the names, or no end record. A chain of one
// point cannot make a strip and is dropped with one log line.
CShore* ShoreLoad(const float rect[4], uint32_t size, const uint8_t* data, const char16_t* names);
void    ShoreDestroy(CShore* shore);
// The strip colour from the terrain's light: byte i = (L.z x diffuse_i /
// 255 x diffuse intensity + ambient_i / 255 x ambient intensity) x 255,
// floored and held to 0..255.
void    ShoreSetLight(CShore* shore, const float lightDir[3], const uint8_t diffuse[3], float diffuseIntensity,
                      const uint8_t ambient[3], float ambientIntensity);

// Moves the grid with the camera (clamped to the map), then runs the waves:
// the strips lift to min(waterHeight, 0) and each strip's two waves take
// their step. Strips are built only with a graphics device.
void     ShoreUpdate(CShore* shore, float elapsed, float waterHeight, const Vec3& camera);
// Appends models A and B of every built cell of the active rectangle whose
// chunk is set in the level-4 visibility bitmap of the map's view (rows of
// one word from the window's north edge); the count appended.
uint32_t ShoreAddModels(CShore* shore, TArray<HGrModel>* models);
uint32_t ShoreCollect(CShore* shore, const uint32_t* level4, TArray<HGrModel>* models);
// Releases every cell's models.
void     ShoreFreeGrid(CShore* shore);
// The cell of a chunk inside the grid, or null.
ShrCell* ShoreCellAt(CShore* shore, int32_t chunkX, int32_t chunkY);

// One wave of a strip at phase c in 0..1: the alpha byte of its colour and
// the texture's v offset. The wave climbs the beach and fades in the first
// half, falls back and fades out in the second.
struct ShrWave {
    uint8_t alpha;
    float   v;
};
ShrWave ShrWaveStep(double phase);
// The phases of a strip's two waves (models A and B, half a period apart)
// at the clock, for a period (1 / frequency; 0 holds both at 0.5).
void    ShrWavePhases(double clock, float period, double* phaseA, double* phaseB);

// The unit offset direction at a point: the sum of the left normals of the
// segments around it (one each side for a loop of fewer than 8 points, else
// two), normalised; a zero sum (repeated points) stays zero.
void ShrBuildPointNormal(ShrPoint* out, uint32_t count, const ShrPoint* points, bool loop, uint32_t index);

struct ShrVertex {
    float    x, y, z;
    uint32_t color;  // ARGB
    float    u, v;
};

constexpr uint32_t SHR_MAX_VERTICES = 65535;

// The strip of a chain inside the chunk rectangle: two vertices per point
// of the segments that start inside it, 6 indices a segment. Stops at the
// last segment whose vertices fit 16-bit indices (logged once). Empty when
// no segment starts inside.
void ShrBuildStripData(const float rect[4], uint32_t count, const ShrPoint* points, float lift, bool loop,
                       const uint32_t textureSize[2], float alpha, std::vector<ShrVertex>* vertices,
                       std::vector<uint16_t>* indices);
