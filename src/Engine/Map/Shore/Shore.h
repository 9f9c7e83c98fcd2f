// The map's shore element: chains of ground-plane points along which foam
// strips roll up the beach. This holds the chains read from the map's Shore
// chunk and the strip geometry of one chain inside one map chunk.
// Interactive thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Array.h"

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

struct CShore {
    float              rect[4] = {};
    TArray<ShrChain*>  chains{SHORE_CHAIN_GROWTH};
    uint8_t            color[3]    = {255, 255, 255};  // B, G, R
    float              lightDir[3] = {};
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
