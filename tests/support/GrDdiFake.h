// A graphics core for back-end tests: answers the DdiCallbacks slots from
// small fixtures that a test fills in (geosets, dynasets, 2D and cube texels,
// layered materials, frustums, palettes, device metrics), so that a back end
// can be driven with hand-built streams. Ids name fixtures directly; an id
// without one fails as the real core does ("Dereferenced id object of type %u
// is null."). One fake at a time: the table's slots are plain functions.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrFvf.h"

struct GrDdiFakeGeoset {
    uint32_t              fvf         = GR_FVF_POSITION;
    uint32_t              vertexCount = 0;
    std::vector<uint8_t>  vertices;  // vertexCount * GrFvfGetVertexSize(fvf)
    std::vector<uint16_t> indices;
};

struct GrDdiFakeDynaset {
    GrDdiFakeGeoset geometry;
    // What the dynaset sets the draw item's software-transformed word to.
    uint32_t softwareTransformed = 0;
    // Matrices in the palette its output is handed.
    uint32_t paletteCount = 1;
    // The frustum and item flags of the last output, for the test to check.
    uint32_t lastFrustumId = DDI_INVALID_ID;
    uint32_t lastItemFlags = 0;
    uint32_t outputs       = 0;
};

// A 2D texture (faces 1) or a cube (faces 6) of an uncompressed format.
struct GrDdiFakeTexture {
    uint32_t type         = DDI_TEXTURE_2D;
    uint32_t format       = 0;
    uint32_t bitsPerPixel = 32;
    uint32_t width        = 0;
    uint32_t height       = 0;
    uint32_t levels       = 1;
    uint32_t flags        = 0;
    // The formats slot 35 offers, after `format` itself.
    std::vector<uint32_t> candidates;
    // Tightly packed texels by face * levels + level.
    std::vector<std::vector<uint8_t>> texels;
    uint32_t uploaded = 0;
};

// A layered material: its passes of stage records, terminator included.
struct GrDdiFakeMaterial {
    std::vector<std::vector<DdiStage>> passes;
    uint32_t                           passFlags = 0;
    uint32_t                           layerMask = 0;
    // Non-zero: the material carries shader binaries (slots 26 and 29).
    uint32_t              shaderKind    = 0;
    uint32_t              binaryTag     = 0;
    std::vector<uint8_t>  binary;
    uint32_t              materialFlags = 0;
    std::vector<uint32_t> transforms;
};

struct GrDdiFakeFrustum {
    float              view[16]       = {};
    float              projection[16] = {};
    float              eye[3]         = {};
    std::vector<float> depthPlanes;  // four floats per plane, by group index
};

struct GrDdiFakeModel {
    uint32_t                           ident = 0;
    std::vector<GrMatrix>              palette;
    // Picked by an index's low byte: 2x2 perturbations (slot 42) and 4x4
    // texture transforms (slot 43, the same for every mode).
    std::vector<std::array<float, 4>>  texPerturb;
    std::vector<std::array<float, 16>> texTransforms;
};

// A performance graph as slot 21 describes it.
struct GrDdiFakePerfGraph {
    std::string              title;
    std::vector<std::string> seriesNames;
    std::vector<uint32_t>    seriesColors;
    float                    minimum = 0, maximum = 100;
    std::vector<std::string> toggleNames;
    uint32_t                 selection = 0;
    std::vector<const char*> seriesPtrs, togglePtrs;  // filled by the fake
};

struct GrDdiFakeProgram {
    std::vector<uint32_t>    tokens;
    std::vector<std::string> constantNames;
    std::vector<const char*> namePtrs;  // filled by the fake
};

struct GrDdiFakeDevice {
    std::string name;  // "" answers "Untitled"
    uintptr_t   parent = 0;
    uint32_t    mode   = GR_MODE_WINDOWED;
    uint32_t    metrics[GR_MODES][GR_METRICS] = {};
    uint32_t    metricSet[GR_MODES]           = {};  // bit m: metric m is set
    std::vector<float> constants;                    // four floats per constant id
    uint32_t    dirty      = 0;  // state bits the back end's writes marked
    uint32_t    resets     = 0;
    uint32_t    skipPresent = 0;

    void SetMetric(uint32_t metric, uint32_t value, uint32_t inMode = GR_MODES);
};

class GrDdiFake {
public:
    GrDdiFake();
    ~GrDdiFake();
    GrDdiFake(const GrDdiFake&)            = delete;
    GrDdiFake& operator=(const GrDdiFake&) = delete;

    // All 44 slots; 24 and 25 are the real material constant registry.
    const DdiCallbacks& Callbacks() const { return m_callbacks; }

    std::map<uint32_t, std::vector<uint32_t>> textureLists;
    std::map<uint32_t, GrDdiFakeDevice>       devices;
    std::map<uint32_t, GrDdiFakeGeoset>       geosets;
    std::map<uint32_t, GrDdiFakeDynaset>      dynasets;
    std::map<uint32_t, GrDdiFakeTexture>      textures;
    std::map<uint32_t, GrDdiFakeMaterial>     materials;
    std::map<uint32_t, GrDdiFakeFrustum>      frustums;
    std::map<uint32_t, GrDdiFakeModel>        models;
    std::map<uint32_t, GrDdiFakeProgram>      pixelPrograms;
    std::map<uint32_t, GrDdiFakeProgram>      vertexPrograms;
    std::map<uint32_t, GrDdiFakePerfGraph>    perfGraphs;
    std::map<uint32_t, uint32_t>              perfGraphValues;

    // What the back end reported: slot 18's marks {device, kind, id}, slot 20's counters.
    std::vector<std::array<uint32_t, 3>> created;
    uint32_t                             counters[GR_COUNTERS] = {};
    uint32_t                             nopCalls              = 0;

    // The arrays the services return by pointer.
    std::vector<float> scratch2x2, scratch4x4, scratchPalette;

    // The 3x4 bone form of a model's palette, which the back ends read
    // directly rather than through a slot.
    static void BoneMatrices3x4(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                const float** matrices);

    // The fixture behind an id, fatal when there is none.
    template <class T>
    T& Get(std::map<uint32_t, T>& fixtures, uint32_t kind, uint32_t id);

private:
    DdiCallbacks m_callbacks;
};

template <class T>
T& GrDdiFake::Get(std::map<uint32_t, T>& fixtures, uint32_t kind, uint32_t id) {
    auto found = fixtures.find(id);
    if (found == fixtures.end()) {
        LogMsg(LOG_ERROR, "Dereferenced id object of type %u is null.\n", kind);
        FATAL("ptr");
    }
    return found->second;
}
