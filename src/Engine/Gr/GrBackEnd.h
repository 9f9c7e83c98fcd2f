// What the draw code of both back ends shares: the vertex format a material
// draws a geoset with, the highest bone group of a geoset, the depth sort of
// transparent triangles, row-vector 4x4 matrices and the shaders' clock.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Assert.h"

#include "Engine/Gr/GrDdi.h"

class CWin32Window;
struct GrWindowEvent;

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

// Whether a geoset of device format `*fvf` with `sourceCount` vertices is
// skinned on the CPU: groups past the vertex program's palette (`boneLimit`)
// or past the model's own bones cannot be skinned on the device, nor any when
// `force`. Then the format loses its groups and the palette the CPU skins
// with is returned.
bool GrBackEndSkinOnCpu(const DdiCallbacks& core, const DdiCmdDrawItem* item, uint32_t sourceCount,
                        uint32_t maxGroup, uint32_t boneLimit, bool force, uint32_t* fvf,
                        const GrMatrix** palette, uint32_t* paletteCount);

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

// The cursor image of a texture as 32 x 32 planes: alpha (A 8) and colour in
// the format and pitch given; texels with alpha below 0x80 get colour 0.
// False (one log line) when the id is not a texture of at most 32 x 32.
bool GrBackEndCursorImage(const DdiCallbacks& core, uint32_t textureId, uint32_t colorFormat,
                          uint32_t colorPitch, void* color, uint8_t alpha[32 * 32]);

// The indices a geoset item draws with: for an item with a sort flag the
// geoset's indices sorted by depth in a process-wide scratch copy, else its own.
const uint16_t* GrBackEndItemIndices(const DdiCallbacks& core, const DdiCmdDrawItem* item,
                                     uint32_t vertexCount, uint32_t indexCount,
                                     const uint16_t* indices);

// The texture factor an item sets (DDI_MATERIAL_RESET_FACTOR: 0 when not 0
// already; DDI_MATERIAL_COLOR_FACTOR: the item colour): true with *cached
// the value to send, false when nothing changes.
bool GrBackEndTextureFactor(uint32_t materialFlags, uint32_t color, uint32_t* cached);
// The item flags as the fog and anti-aliasing states see them (fog off adds
// DDI_ITEM_NO_FOG) into *cached; the bits that changed.
uint32_t GrBackEndItemFlags(uint32_t itemFlags, bool fogEnabled, uint32_t* cached);
// An ARGB word as red, green, blue, alpha in 0..1.
void GrBackEndColorFloats(uint32_t argb, float out[4]);
// The world matrix (row vectors) of the first bone of a 3x4 palette; the
// identity without bones.
void GrBackEndBoneWorld(const float* bones, uint32_t count, float world[16]);
// A clip plane given in world space made the near plane of the projection,
// for a device that does not clip: `toClip` is the transpose of the inverse
// of view x projection.
void GrBackEndClipNearPlane(const float plane[4], const float toClip[16], float projection[16]);
// A perturbation entry from model data within [-1, 1] (a NaN as 0).
float GrBackEndPerturbEntry(float value);

// Row-vector 4x4 matrices: out = a x b (out may be either input).
void GrMatrix4Multiply(float out[16], const float a[16], const float b[16]);
// In place, by cofactors; a determinant of at most 1e-8 in size gives the zero matrix.
void GrMatrix4Inverse(float m[16]);
void GrMatrix4Transpose(float m[16]);

// "grTime": seconds within an eight-hour cycle of the file time (100 ns units).
float GrBackEndTime(uint64_t fileTime);

// The texture ids a pass binds: stage i takes the entry of the item's list
// that its layer names; a stage without a layer (-1), or whose layer lies
// past the list (layers come from material data), binds none.
void GrBackEndStageTextures(const DdiCallbacks& core, const DdiCmdBatchTextures* list,
                            uint32_t stageCount, const uint32_t* layers, uint32_t* ids);

// The lights of an item's mask, highest slot first: directional ones (unless
// the item has DDI_ITEM_NO_DIRECTIONAL) and point ones, at most seven of a
// kind (the vertex program's key holds three bits a kind); every light of the
// mask adds its ambient colour, listed or not. Lists are filled with `none`.
template <class Light, class Slot>
void GrBackEndListLights(const Light* lights, uint32_t mask, uint32_t itemFlags, Slot none,
                         uint32_t* dirCount, Slot dirLights[8], uint32_t* pointCount,
                         Slot pointLights[8], float ambient[4]) {
    constexpr uint32_t kListed = 7;
    *dirCount = *pointCount = 0;
    for (uint32_t i = 0; i < 8; ++i)
        dirLights[i] = pointLights[i] = none;
    for (int k = 0; k < 4; ++k)
        ambient[k] = 0.0f;
    while (mask) {
        uint32_t     index = 31 - uint32_t(__builtin_clz(mask));
        const Light& light = lights[index];
        mask &= ~(1u << index);
        ASSERTMSG(light.type == GR_LIGHT_DIRECTIONAL || light.type == GR_LIGHT_OMNI,
                  "(light.type == GR_LIGHT_DIRECTIONAL) || (light.type == GR_LIGHT_OMNI)");
        if (light.type == GR_LIGHT_DIRECTIONAL) {
            if (*dirCount < kListed && !(itemFlags & DDI_ITEM_NO_DIRECTIONAL))
                dirLights[(*dirCount)++] = Slot(index);
        } else if (*pointCount < kListed) {
            pointLights[(*pointCount)++] = Slot(index);
        }
        for (int k = 0; k < 4; ++k)
            ambient[k] += light.ambient[k];
    }
}

// The drawing order of a batch's items: group by group in serial order, and
// within a group by vertex format in order of first appearance (the fourth
// and later formats share the last slot). Items are linked through their
// `next` (-1 at the end).
template <class Item>
class GrDrawOrder {
public:
    explicit GrDrawOrder(std::vector<Item>& items) : m_items(items) {}
    // Item `index` of the group `serial` in the vertex format `fvf`.
    void Add(int32_t index, uint32_t serial, uint32_t fvf) {
        if (m_first || serial != m_serial)
            Flush();
        m_first  = false;
        m_serial = serial;
        uint32_t s = 0;
        while (s < 3 && m_slots[s].first >= 0 && m_slots[s].fvf != fvf)
            ++s;
        Slot& slot = m_slots[s];
        slot.fvf   = fvf;
        if (slot.first < 0)
            slot.first = index;
        else
            m_items[size_t(slot.last)].next = index;
        slot.last = index;
    }
    // The first item (-1 when none).
    int32_t Finish() {
        Flush();
        if (m_tail >= 0)
            m_items[size_t(m_tail)].next = -1;
        return m_head;
    }

private:
    struct Slot {
        uint32_t fvf   = 0;
        int32_t  first = -1;
        int32_t  last  = -1;
    };
    // Appends the slots' runs in slot order and empties them.
    void Flush() {
        for (Slot& slot : m_slots) {
            if (slot.first < 0)
                continue;
            if (m_tail >= 0)
                m_items[size_t(m_tail)].next = slot.first;
            else
                m_head = slot.first;
            m_tail = slot.last;
            slot   = Slot{};
        }
    }
    std::vector<Item>& m_items;
    Slot               m_slots[4];
    int32_t            m_head   = -1;
    int32_t            m_tail   = -1;
    uint32_t           m_serial = 0;
    bool               m_first  = true;
};

// The device window of a back end: which device it is and how it is shown.
struct GrBackEndWindow {
    uint32_t      deviceIndex;
    uint32_t      devMode;     // GR_MODE_*
    CWin32Window* window;
    int32_t*      windowRect;  // four: left, top, right, bottom
    uint32_t*     monitor;
};

// Places the window from the mode parameters (position only when windowed),
// fitted to its monitor, and publishes where it ended up.
void GrBackEndPlaceWindow(const DdiCallbacks& core, const GrBackEndWindow& w, uint32_t dirtyBits);
// Moves the client area to the published rectangle (hidden windows stay put).
void GrBackEndApplyWindowRect(const DdiCallbacks& core, const GrBackEndWindow& w);
// A move or size event of the window that the back end did not cause: the new
// place or size is published as changed; a move onto another monitor marks the
// size too, so that the next update resets the device.
void GrBackEndPublishWindowChange(const DdiCallbacks& core, const GrBackEndWindow& w,
                                  const GrWindowEvent* event);
