// The boundary between the graphics core and its renderer back ends: the
// command records the core writes into its queues, the entry procedure that
// takes a stream of them, the result codes, the device metrics and state bits
// that travel in the stream, and the table of services a back end calls back
// into. Every writer and every back end uses this one header.
//
// Records are packed back to back; each is a multiple of 4 bytes and starts
// with DdiCommand. Fields are 32-bit words except pointers, which are
// pointer-sized; the records are packed to 4 bytes so that a stream needs no
// more than 4-byte alignment wherever a record lies in it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Engine/Gr/GrMatrix.h"

// ---- Result codes ---------------------------------------------------------------

enum DdiResult : uint32_t {
    DDI_OK                  = 0,
    DDI_STATE_NOT_APPLIED   = 1,  // the caller keeps its pending state bits
    DDI_DEVICE_LOST         = 2,  // nothing was done; the entry answers 0 for it
    DDI_NOT_READY           = 3,  // a reset is pending; the entry answers 0 for it
    DDI_NO_DEVICE           = 4,
    DDI_NO_PLATFORM         = 5,  // the rendering library did not bind
    DDI_NO_MODE             = 6,  // past the last display mode
    DDI_UNAVAILABLE         = 7,
    DDI_OUT_OF_VIDEO_MEMORY = 8,
    DDI_NOT_SUPPORTED       = 9,
};

// ---- Graphics object ids ----------------------------------------------------------

enum DdiIdKind : uint32_t {
    DDI_ID_TEXTURE_LIST   = 0,
    DDI_ID_DEVICE         = 1,
    DDI_ID_DYNASET        = 2,
    DDI_ID_FRUSTUM        = 3,
    DDI_ID_GEOSET         = 4,
    DDI_ID_MODEL          = 5,
    DDI_ID_PERF_GRAPH     = 6,
    DDI_ID_MATERIAL       = 7,
    DDI_ID_PIXEL_PROGRAM  = 8,
    DDI_ID_VERTEX_PROGRAM = 9,
    DDI_ID_TEXTURE        = 10,
};
constexpr uint32_t DDI_IDS        = 11;
constexpr uint32_t DDI_INVALID_ID = 0xFFFFFFFF;

// ---- Command types ------------------------------------------------------------------

enum DdiCommandType : uint32_t {
    DDI_CMD_CLEAR             = 0,
    DDI_CMD_CLIP_PLANES       = 1,
    DDI_CMD_DESTROY_WINDOW    = 2,
    DDI_CMD_COPY_TO_TEXTURE   = 3,
    DDI_CMD_SET_CURSOR        = 4,
    DDI_CMD_DESTROY_CONTEXT   = 5,
    DDI_CMD_DISABLE_CAPS      = 6,
    DDI_CMD_GET_ADAPTER_NAME  = 7,
    DDI_CMD_GET_WINDOW        = 8,
    DDI_CMD_FOG               = 9,
    DDI_CMD_HAZE              = 10,
    DDI_CMD_IME               = 11,
    DDI_CMD_CREATE_CONTEXT    = 12,
    DDI_CMD_RESET_DEVICE      = 13,
    DDI_CMD_PERF_HUD          = 14,
    DDI_CMD_END_FRAME         = 15,
    DDI_CMD_READ_PIXELS       = 16,
    DDI_CMD_APPLY_STATE       = 17,
    DDI_CMD_RENDER_TARGET     = 18,
    DDI_CMD_VIEWPORT          = 20,
    DDI_CMD_DRAW_BATCH        = 21,
    DDI_CMD_BATCH_TEXTURES    = 22,
    DDI_CMD_BATCH_DYNASET     = 23,
    DDI_CMD_BATCH_GEOSET      = 24,
    DDI_CMD_BATCH_MATERIAL    = 25,
    DDI_CMD_ADAPTER_INFO      = 26,
    DDI_CMD_DISPLAY_MODE      = 27,
    DDI_CMD_DESTROY_OBJECT    = 28,
    DDI_CMD_SET_LIGHT         = 29,
    DDI_CMD_PERF_GRAPH        = 30,
    DDI_CMD_VALIDATE_MATERIAL = 32,
    DDI_CMD_USE_TEXTURES      = 33,
    DDI_CMD_TEXTURE_UPDATE    = 34,
};
constexpr uint32_t DDI_CMD_LAST = DDI_CMD_TEXTURE_UPDATE;

// Clear flags of command 0.
constexpr uint32_t DDI_CLEAR_COLOR   = 0x1;
constexpr uint32_t DDI_CLEAR_DEPTH   = 0x2;
constexpr uint32_t DDI_CLEAR_STENCIL = 0x4;

// Capability bits that command 6 may switch off: pixel shaders, vertex shaders.
constexpr uint32_t DDI_DEVCAPS_SWITCHABLE = 0x3008000;
constexpr uint32_t DEVCAPS_TRILINEAR      = 0x10;
constexpr uint32_t DEVCAPS_REFERENCE      = 0x80000;
constexpr uint32_t DEVCAPS_STENCIL        = 0x800000;

// Draw flags of a batch's material record (command 25).
constexpr uint32_t DDI_MATERIAL_NO_DEPTH_TEST     = 0x80;
constexpr uint32_t DDI_MATERIAL_NO_DEPTH_WRITE    = 0x100;
constexpr uint32_t DDI_MATERIAL_COLOR_FACTOR      = 0x20000;
constexpr uint32_t DDI_MATERIAL_RESET_FACTOR      = 0x40000;
constexpr uint32_t DDI_MATERIAL_LIT               = 0x80000;
constexpr uint32_t DDI_MATERIAL_ADD_NORMALS       = 0x100000;
constexpr uint32_t DDI_MATERIAL_PACK_TANGENTS     = 0x200000;
constexpr uint32_t DDI_MATERIAL_DEPTH_BIAS        = 0x40000000;

// Flags of a draw item (commands 23 and 24).
constexpr uint32_t DDI_ITEM_DEPTH_EQUAL       = 0x4;
constexpr uint32_t DDI_ITEM_DEPTH_LESS_EQUAL  = 0x40;
constexpr uint32_t DDI_ITEM_NO_FOG            = 0x100;
constexpr uint32_t DDI_ITEM_NO_MULTISAMPLE    = 0x200;
constexpr uint32_t DDI_ITEM_NO_DIRECTIONAL    = 0x1000;
constexpr uint32_t DDI_ITEM_COLOR_HALVED      = 0x2000;
constexpr uint32_t DDI_ITEM_SORT_MIN          = 0x20000;
constexpr uint32_t DDI_ITEM_SORT_SUM          = 0x40000;
constexpr uint32_t DDI_ITEM_SORT_MAX          = 0x80000;

// Light types of command 29.
constexpr uint32_t GR_LIGHT_DIRECTIONAL = 0;
constexpr uint32_t GR_LIGHT_OMNI        = 1;
constexpr uint32_t GR_LIGHT_SLOTS       = 32;

// Texture types (callback slot 36) and texture flags the back ends read.
constexpr uint32_t DDI_TEXTURE_2D              = 0;
constexpr uint32_t DDI_TEXTURE_VOLUME          = 1;
constexpr uint32_t DDI_TEXTURE_CUBE            = 2;
constexpr uint32_t DDI_TEXTURE_RENDER_TARGET   = 0x10000;
constexpr uint32_t DDI_TEXTURE_TRANSFER_DEVICE = 0x20000;

// ---- Records ------------------------------------------------------------------------

struct DdiCallbacks;

// The routine command 16 carries (GrDeviceReadPixelsConvert): converts the
// smaller of the two sizes from the source into the destination; a null
// source zero-fills width x height x 4 bytes of the destination. A negative
// pitch walks the source's rows upwards from the one given.
using DdiReadPixelsProc = void (*)(void* dstBits, uint32_t dstFormat, const uint32_t dstSize[2],
                                   const void* srcBits, uint32_t srcFormat,
                                   const uint32_t srcSize[2], int32_t srcPitch);

#pragma pack(push, 4)

// The record header. For command 21, `bytes` covers only its 16-byte header;
// the batch's total is DdiCmdDrawBatch::total.
struct DdiCommand {
    uint32_t bytes;
    uint32_t type;
};

struct DdiCmdClear {
    DdiCommand hdr;
    uint32_t   flags;  // DDI_CLEAR_*
    uint32_t   color;  // ColorArgb
};

// Followed by `count` planes of four floats (a, b, c, d).
struct DdiCmdClipPlanes {
    DdiCommand hdr;
    uint32_t   apply;  // 0: store only (GR_DIRTY_CLIP_PLANES marked by the writer)
    uint32_t   count;
};

// Commands 2, 5 and 13 carry nothing after the header.
struct DdiCmdEmpty {
    DdiCommand hdr;
};

struct DdiCmdCopyToTexture {
    DdiCommand hdr;
    uint32_t   textureId;
};

struct DdiCmdSetCursor {
    DdiCommand hdr;
    uint32_t   textureId;  // DDI_INVALID_ID: no cursor image
    uint32_t   hotspotX;
    uint32_t   hotspotY;
};

struct DdiCmdDisableCaps {
    DdiCommand hdr;
    uint32_t   disabledDevCaps;
};

struct DdiCmdGetAdapterName {
    DdiCommand hdr;
    uint32_t*  flag;      // receives 1 unless compatibility bit 0x400000 is set
    uint32_t   capacity;  // characters
    char16_t*  name;
};

struct DdiCmdGetWindow {
    DdiCommand hdr;
    void**     window;  // receives the OS window, null without one
};

struct DdiCmdFog {
    DdiCommand hdr;
    uint32_t   color;  // XRGB
    float      start;
    float      end;
    uint32_t   apply;
};

struct DdiCmdHaze {
    DdiCommand hdr;
    float      start;
    float      end;
    uint32_t   apply;
};

struct DdiCmdIme {
    DdiCommand hdr;
    uint32_t   operation;  // 0..6
    uint32_t   a;
    uint32_t   b;
};

struct DdiCmdCreateContext {
    DdiCommand          hdr;
    uint32_t            adapter;
    const DdiCallbacks* callbacks;  // copied by the back end
};

struct DdiCmdPerfHud {
    DdiCommand hdr;
    uint32_t   on;
};

struct DdiCmdEndFrame {
    DdiCommand hdr;
    uint32_t   skipPresent;
};

struct DdiCmdReadPixels {
    DdiCommand        hdr;
    DdiReadPixelsProc copy;  // called exactly once by the back end
    uint32_t          format;
    uint32_t          width;
    uint32_t          height;
    void*             bits;
};

struct DdiCmdApplyState {
    DdiCommand hdr;
    uint32_t   bits;  // GR_DIRTY_*
};

struct DdiCmdRenderTarget {
    DdiCommand hdr;
    uint32_t   colorId;  // DDI_INVALID_ID: the back buffer
    uint32_t   depthId;  // DDI_INVALID_ID: none
    uint32_t   useDepth;
};

struct DdiCmdViewport {
    DdiCommand hdr;
    float      x0, y0, x1, y1;  // 0..1, y upward
    uint32_t   apply;
};

// Followed by the batch's inner records (22 to 25) up to header + total.
struct DdiCmdDrawBatch {
    DdiCommand hdr;    // bytes = 16
    uint32_t   ambient;  // ColorArgb
    uint32_t   total;    // header and inner records
};

struct DdiCmdBatchTextures {
    DdiCommand hdr;
    uint32_t   textureListId;
    float      nearest;  // smallest view distance of the items using the list
};

// A material constant that one draw item overrides; arrays of them are sorted by id.
struct DdiConstOverride {
    uint32_t id;
    float    value[4];
};

// Commands 23 (geometry is a dynaset) and 24 (a geoset).
struct DdiCmdDrawItem {
    DdiCommand              hdr;
    uint32_t                modelId;
    uint32_t                submodel;
    uint32_t                geometryId;
    uint32_t                frustumId;
    uint32_t                flags;  // DDI_ITEM_*
    uint32_t                color;  // ColorArgb
    uint32_t                serial;  // items of equal serial may be reordered among themselves
    uint32_t                lightMask;
    const DdiConstOverride* constants;
    uint32_t                constantCount;
};

struct DdiCmdBatchMaterial {
    DdiCommand hdr;
    uint32_t   materialId;
    uint32_t   flags;  // DDI_MATERIAL_*
};

struct DdiCmdAdapterInfo {
    DdiCommand hdr;
    uint32_t   adapter;
    uint32_t   capacity;     // characters of `name`
    char16_t*  name;         // or null
    uint32_t*  caps;         // devCaps; the caller must give it
    uint32_t*  videoMemory;  // bytes, or null
};

struct DdiCmdDisplayMode {
    DdiCommand hdr;
    uint32_t   adapter;
    uint32_t   mode;
    uint32_t*  width;
    uint32_t*  height;
    uint32_t*  colorBits;
    uint32_t*  refresh;
};

struct DdiCmdDestroyObject {
    DdiCommand hdr;
    uint32_t   kind;  // DDI_ID_GEOSET, _PERF_GRAPH, _MATERIAL or _TEXTURE
    uint32_t   id;
};

struct DdiCmdSetLight {
    DdiCommand hdr;
    uint32_t   slot;  // below GR_LIGHT_SLOTS
    uint32_t   type;  // GR_LIGHT_*
    float      diffuse[3];  // blue, green, red
    float      ambient[3];  // blue, green, red
    float      vector[3];   // direction (directional) or position (omni)
    float      nearDistance;
    float      farDistance;
};

struct DdiCmdPerfGraph {
    DdiCommand   hdr;
    uint32_t     graphId;
    const float* values;  // one per series
};

struct DdiCmdValidateMaterial {
    DdiCommand hdr;
    uint32_t   materialId;
};

// Followed by `count` words of a bit set over texture ids: bit i of word w is id 32w + i.
struct DdiCmdUseTextures {
    DdiCommand hdr;
    uint32_t   count;
};

struct DdiCmdTextureUpdate {
    DdiCommand hdr;
    uint32_t   textureId;
    uint32_t   region[4];
};

#pragma pack(pop)

static_assert(sizeof(DdiCommand) == 8);
static_assert(sizeof(DdiCmdClear) == 16);
static_assert(sizeof(DdiCmdClipPlanes) == 16);
static_assert(sizeof(DdiCmdEmpty) == 8);
static_assert(sizeof(DdiCmdCopyToTexture) == 12);
static_assert(sizeof(DdiCmdSetCursor) == 20);
static_assert(sizeof(DdiCmdDisableCaps) == 12);
static_assert(sizeof(DdiCmdGetAdapterName) == 12 + 2 * sizeof(void*));
static_assert(sizeof(DdiCmdGetWindow) == 8 + sizeof(void*));
static_assert(sizeof(DdiCmdFog) == 24);
static_assert(sizeof(DdiCmdHaze) == 20);
static_assert(sizeof(DdiCmdIme) == 20);
static_assert(sizeof(DdiCmdCreateContext) == 12 + sizeof(void*));
static_assert(sizeof(DdiCmdPerfHud) == 12);
static_assert(sizeof(DdiCmdEndFrame) == 12);
static_assert(sizeof(DdiCmdReadPixels) == 20 + 2 * sizeof(void*));
static_assert(sizeof(DdiCmdApplyState) == 12);
static_assert(sizeof(DdiCmdRenderTarget) == 20);
static_assert(sizeof(DdiCmdViewport) == 28);
static_assert(sizeof(DdiCmdDrawBatch) == 16);
static_assert(sizeof(DdiCmdBatchTextures) == 16);
static_assert(sizeof(DdiConstOverride) == 20);
static_assert(sizeof(DdiCmdDrawItem) == 44 + sizeof(void*));
static_assert(offsetof(DdiCmdDrawItem, constants) == 40);
static_assert(offsetof(DdiCmdDrawItem, constantCount) == 40 + sizeof(void*));
static_assert(sizeof(DdiCmdBatchMaterial) == 16);
static_assert(sizeof(DdiCmdAdapterInfo) == 16 + 3 * sizeof(void*));
static_assert(sizeof(DdiCmdDisplayMode) == 16 + 4 * sizeof(void*));
static_assert(sizeof(DdiCmdDestroyObject) == 16);
static_assert(sizeof(DdiCmdSetLight) == 60);
static_assert(sizeof(DdiCmdPerfGraph) == 12 + sizeof(void*));
static_assert(sizeof(DdiCmdValidateMaterial) == 12);
static_assert(sizeof(DdiCmdUseTextures) == 12);
static_assert(sizeof(DdiCmdTextureUpdate) == 28);

// ---- Device modes, metrics and state bits --------------------------------------------

constexpr uint32_t GR_MODE_FULLSCREEN = 0;
constexpr uint32_t GR_MODE_HIDDEN     = 1;
constexpr uint32_t GR_MODE_WINDOWED   = 2;
constexpr uint32_t GR_MODES           = 3;

enum GrMetric : uint32_t {
    GR_METRIC_COLOR_BITS            = 0,
    GR_METRIC_1                     = 1,
    GR_METRIC_LOCKABLE_BACK_BUFFER  = 2,
    GR_METRIC_FRAME_RATE_CAP        = 3,
    GR_METRIC_GAMMA                 = 4,  // 16.16; 0 or unset = 1.0
    GR_METRIC_MULTISAMPLE           = 5,
    GR_METRIC_WINDOW_X              = 6,
    GR_METRIC_WINDOW_Y              = 7,
    GR_METRIC_REFRESH_RATE          = 8,
    GR_METRIC_SHADER_QUALITY        = 9,
    GR_METRIC_WIDTH                 = 10,
    GR_METRIC_HEIGHT                = 11,
    GR_METRIC_ANISOTROPIC           = 12,
    GR_METRIC_TEXTURE_DETAIL        = 13,
    GR_METRIC_TRILINEAR             = 14,
    GR_METRIC_VSYNC                 = 15,
    GR_METRIC_WINDOW_FRAME          = 16,
    GR_METRIC_DEVICE_ID             = 17,
    GR_METRIC_VENDOR_ID             = 18,
    GR_METRIC_CAPS                  = 19,
    GR_METRIC_FIRST_RATING          = 20,
    GR_METRIC_SECOND_RATING         = 21,
    GR_METRIC_DISPLAY_REFRESH       = 22,
    GR_METRIC_TEXTURE_MAX_CX        = 23,
    GR_METRIC_TEXTURE_MAX_CY        = 24,
    GR_METRIC_VIDEO_MEMORY          = 25,
    // The device's own names of the same metrics.
    GR_METRIC_DIALOG_MODE           = GR_METRIC_LOCKABLE_BACK_BUFFER,
    GR_METRIC_FRAME_RATE_MAX        = GR_METRIC_FRAME_RATE_CAP,
    GR_METRIC_SHADER_LEVEL          = GR_METRIC_SHADER_QUALITY,
    GR_METRIC_CX                    = GR_METRIC_WIDTH,
    GR_METRIC_CY                    = GR_METRIC_HEIGHT,
    GR_METRIC_TEXTURE_FILTER        = GR_METRIC_ANISOTROPIC,
    GR_METRIC_DEVICE_CAPS           = GR_METRIC_CAPS,
    GR_METRIC_DISPLAY_FORMAT        = GR_METRIC_DISPLAY_REFRESH,
};
constexpr uint32_t GR_METRICS = 26;

// State bits of command 17.
constexpr uint32_t GR_DIRTY_COLOR_BITS        = 0x1;
constexpr uint32_t GR_DIRTY_CLIP_PLANES       = 0x2;
constexpr uint32_t GR_DIRTY_METRIC_1          = 0x4;
constexpr uint32_t GR_DIRTY_LOCKABLE          = 0x8;
constexpr uint32_t GR_DIRTY_FRAME_RATE_CAP    = 0x10;
constexpr uint32_t GR_DIRTY_GAMMA             = 0x20;
constexpr uint32_t GR_DIRTY_FOG               = 0x40;
constexpr uint32_t GR_DIRTY_WINDOW            = 0x80;
constexpr uint32_t GR_DIRTY_MULTISAMPLE       = 0x100;
constexpr uint32_t GR_DIRTY_MODE              = 0x200;  // only in the mode-change word
constexpr uint32_t GR_DIRTY_WINDOW_PLACE      = 0x400;
constexpr uint32_t GR_DIRTY_PRESENT           = 0x800;
constexpr uint32_t GR_DIRTY_SHADER_QUALITY    = 0x1000;
constexpr uint32_t GR_DIRTY_SIZE              = 0x2000;
constexpr uint32_t GR_DIRTY_ANISOTROPIC       = 0x4000;
constexpr uint32_t GR_DIRTY_TEXTURE_DETAIL    = 0x8000;
constexpr uint32_t GR_DIRTY_TITLE             = 0x10000;
constexpr uint32_t GR_DIRTY_TRILINEAR         = 0x20000;
constexpr uint32_t GR_DIRTY_VIEWPORT          = 0x40000;
constexpr uint32_t GR_DIRTY_WINDOW_TOP_LEFT   = 0x80000;  // comes only with metric 16
// A mode change marks every bit but the top-left placement.
constexpr uint32_t GR_DIRTY_MODE_CHANGE       = 0x7FFFF;

// The state bit a change of each metric marks (0: the back end's own metric).
constexpr uint32_t GR_METRIC_DIRTY_BITS[GR_METRICS] = {
    GR_DIRTY_COLOR_BITS, GR_DIRTY_METRIC_1, GR_DIRTY_LOCKABLE, GR_DIRTY_FRAME_RATE_CAP,
    GR_DIRTY_GAMMA, GR_DIRTY_MULTISAMPLE, GR_DIRTY_WINDOW_PLACE, GR_DIRTY_WINDOW_PLACE,
    GR_DIRTY_PRESENT, GR_DIRTY_SHADER_QUALITY, GR_DIRTY_SIZE, GR_DIRTY_SIZE,
    GR_DIRTY_ANISOTROPIC, GR_DIRTY_TEXTURE_DETAIL, GR_DIRTY_TRILINEAR, GR_DIRTY_PRESENT,
    GR_DIRTY_WINDOW_TOP_LEFT | GR_DIRTY_SIZE | GR_DIRTY_WINDOW_PLACE,
    0, 0, 0, 0, 0, 0, 0, 0, 0,
};

// Performance counters a back end may add to (callback slot 20); any other is fatal.
constexpr uint32_t GR_COUNTER_DRAW_CALLS                = 2;
constexpr uint32_t GR_COUNTER_MATERIALS                 = 6;
constexpr uint32_t GR_COUNTER_MATERIAL_PASSES           = 7;
constexpr uint32_t GR_COUNTER_VERTICES_HARDWARE_TRANSFORM = 14;
constexpr uint32_t GR_COUNTER_VERTICES_SOFTWARE_TRANSFORM = 15;
constexpr uint32_t GR_COUNTER_VIDMEM_RESOURCES          = 16;
constexpr uint32_t GR_COUNTER_VIDMEM_TOTAL              = 17;
constexpr uint32_t GR_COUNTERS                          = 18;

// ---- Callback table --------------------------------------------------------------------

// One stage of a material pass (slot 23): nine words.
struct DdiStage {
    uint32_t argSelect;  // GR_TEXFLAG_ARG_COLOR_MASK / _ALPHA_MASK bits of the layer
    uint32_t colorOp;
    uint32_t alphaOp;
    uint32_t flags;
    uint32_t layer;         // 0xFFFFFFFF: a stage without a texture
    uint32_t texture;       // 0x7FFFFFFF: none
    uint32_t texTransform;  // 0xFFFFFFFF: none
    uint32_t reserved[2];   // 0xFFFFFFFF
};
static_assert(sizeof(DdiStage) == 36);

// The services a back end calls back into, in their fixed slot order. Ids are
// graphics object ids; `device` is the context's device index. Every service
// that resolves an id fails fatally on an id not registered under its kind.
// Arrays a service returns by pointer stay valid until its next call.
struct DdiCallbacks {
    void (*GrMaterialDdiGetTextures)(uint32_t textureListId, uint32_t* count,
                                     const uint32_t** textureIds);
    void (*MemNop)();
    // Constants indexed by material constant id, four floats each.
    void (*GrDeviceGetConstants)(uint32_t device, uint32_t* count, const float** values);
    bool (*GrDeviceGetModeParam)(uint32_t device, uint32_t metric, uint32_t* value);
    // False when no mode is set.
    bool (*GrDeviceGetModeIndex)(uint32_t device, uint32_t* mode);
    // The parent window word handed to the render window.
    uintptr_t (*GrDeviceGetBackEndWord)(uint32_t device);
    const char* (*GrDeviceGetName)(uint32_t device);
    void (*GrDeviceReportMetric)(uint32_t device, uint32_t mode, uint32_t metric, uint32_t value,
                                 uint32_t markDirty);
    void (*GrDeviceReportMode)(uint32_t device, uint32_t mode, uint32_t markAllDirty);
    // One device (re)creation: the next command 15 skips its present.
    void (*GrDeviceNoteReset)(uint32_t device);
    uint32_t (*DdiDynasetGetVertexFvf)(uint32_t dynasetId);
    uint32_t (*DdiDynasetGetIndexCount)(uint32_t dynasetId);
    uint32_t (*DdiDynasetGetVertexCount)(uint32_t dynasetId);
    void (*DdiDynasetOutputVertices)(uint32_t vertexCount, void* vertices, uint32_t fvf,
                                     uint32_t indexCount, uint16_t* indices, uint32_t dynasetId,
                                     uint32_t frustumId, const GrMatrix* palette,
                                     uint32_t* softwareTransformed, uint32_t itemFlags);
    // planes: four floats each, chosen by the vertex's group word; a word at or
    // beyond planeCount takes plane 0.
    void (*GrFvfComputeDepths)(float* depths, const void* vertices, uint32_t fvf, uint32_t count,
                               const float* planes, uint32_t planeCount);
    // A group byte at or beyond paletteCount takes matrix 0.
    void (*GrFvfConvertVertices)(void* dst, uint32_t dstFvf, const void* src, uint32_t srcFvf,
                                 uint32_t count, const GrMatrix* palette, uint32_t paletteCount);
    void (*GrGeosetDdiGetIndices)(uint32_t geosetId, uint32_t* indexCount,
                                  const uint16_t** indices, uint32_t* vertexCount);
    void (*GrGeosetDdiGetVertices)(uint32_t geosetId, uint32_t* vertexCount,
                                   const void** vertices, uint32_t* fvf);
    void (*GrIdMarkCreated)(uint32_t device, uint32_t kind, uint32_t id);
    uint32_t (*GrModelDdiGetTag)(uint32_t modelId);
    void (*GrPerfAddCounter)(uint32_t counter, uint32_t amount);
    void (*GrPerfGraphDdiGetInfo)(uint32_t graphId, const char** title, uint32_t* seriesCount,
                                  const char* const** seriesNames, const uint32_t** seriesColors,
                                  float* minimum, float* maximum, uint32_t* toggleCount,
                                  const char* const** toggleNames, uint32_t* selection);
    void (*GrPerfGraphDdiSetSelection)(uint32_t graphId, uint32_t value);
    // stageCounts[pass]: on entry the most records accepted, on return the
    // number written, terminator included.
    bool (*GrMaterialDdiGetPass)(uint32_t materialId, uint32_t pass, uint32_t* stageCounts,
                                 DdiStage* stages, uint32_t* shaderFlags,
                                 uint32_t* textureKindMask, uint32_t* isLast);
    uint32_t (*GrMatConstRegister)(const char* name, uint32_t registers);
    const char* (*DdiMatConstGetName)(uint32_t constantId);
    // The chunk with that tag ("DX9S") and its byte count, which bounds the
    // back end's parse of it, or null.
    const uint8_t* (*GrMaterialDdiGetBinary)(uint32_t materialId, uint32_t tag, uint32_t* bytes,
                                             uint32_t* shaderFlags, uint32_t* textureKindMask,
                                             uint32_t* transformCount,
                                             const uint32_t** transformIds);
    void (*GrMaterialDdiGetPixelProgram)(uint32_t programId, uint32_t* bytes,
                                         const uint32_t** code, uint32_t* constantCount,
                                         const char* const** constantNames);
    void (*GrMaterialDdiGetVertexProgram)(uint32_t programId, uint32_t* bytes,
                                          const uint32_t** code, uint32_t* constantCount,
                                          const char* const** constantNames);
    uint32_t (*GrMaterialDdiIsBinary)(uint32_t materialId);
    void (*DdiTextureUploaded)(uint32_t textureId);
    void (*DdiTextureBlt)(uint32_t textureId, void* dst, uint32_t dstFormat, uint32_t dstPitch,
                          uint32_t level);
    // Writes the rectangle {x0, y0, x1, y1} of the texture's data at (x, y) of
    // each of the caller's levels.
    void (*DdiTextureBltRect)(uint32_t textureId, void* const* dstLevels, uint32_t dstFormat,
                              const uint32_t position[2], const uint32_t dimensions[2],
                              const uint32_t* pitches, const uint32_t rect[4],
                              uint32_t levelCount);
    void (*DdiTextureCubeBlt)(uint32_t textureId, uint32_t face, void* dst, uint32_t dstFormat,
                              uint32_t dstPitch, uint32_t level);
    void (*DdiTextureGetInfo)(uint32_t textureId, uint32_t dimensions[2], uint32_t* levelCount,
                              uint32_t* flags);
    bool (*DdiTextureGetFormat)(uint32_t textureId, uint32_t candidate, uint32_t* format,
                                uint32_t* bitsPerPixel);
    uint32_t (*DdiTextureGetType)(uint32_t textureId);
    bool (*DdiTextureIsValid)(uint32_t textureId);
    // view and projection in the device's 4x4 form; eye: x, y, z.
    void (*GrTransDdiGetFrustumMatrices)(uint32_t frustumId, float view[16], float projection[16],
                                         float eye[3]);
    // Four floats per bone of the submodel.
    void (*GrTransDdiGetBoneDepthRows)(uint32_t frustumId, uint32_t modelId, uint32_t submodel,
                                       const float** rows);
    void (*GrTransDdiGetBoneMatrixArray)(uint32_t modelId, uint32_t submodel,
                                         const GrMatrix** palette);
    void (*GrTransDdiGetBoneMatrices4x4)(uint32_t modelId, uint32_t submodel, uint32_t* count,
                                         const float** matrices);
    // Four floats per index, picked by its low byte; an index of -1 leaves its
    // entry as the previous call left it.
    void (*GrTransDdiGetTexTransforms2x2)(uint32_t modelId, uint32_t count, const int32_t* index,
                                          const float** out);
    // Sixteen floats per index; mode 0 gives the two-dimensional form.
    void (*GrTransDdiGetTexTransforms4x4)(uint32_t modelId, uint32_t count, const int32_t* index,
                                          const uint32_t* mode, const float** out);
};
constexpr uint32_t DDI_CALLBACKS = 44;
static_assert(sizeof(DdiCallbacks) == DDI_CALLBACKS * sizeof(void*));

// The slots the back ends call (bit n: slot n). Slot 37 is among them because
// a back end leaves out of command 33 the ids that died before the flush.
constexpr uint64_t DDI_CALLBACKS_USED = 0xFFFFFFFFFFFull & ~((1ull << 1) | (1ull << 21) |
                                         (1ull << 22) | (1ull << 27) | (1ull << 28) |
                                         (1ull << 41));

// ---- Entry procedure -------------------------------------------------------------------

// (device index, byte count of the stream, first record) -> result; the same
// shape for every back end.
using DdiProc = uint32_t (*)(uint32_t deviceIndex, uint32_t bytes, const void* stream);

// What a back end plugs into the shared entry.
struct DdiBackEndOps {
    // Command 12: makes the context of a device index (the callbacks are
    // already copied). DDI_OK with *context set, or a failure code.
    uint32_t (*createContext)(uint32_t deviceIndex, const DdiCmdCreateContext* cmd, void** context);
    // Command 5: tears a context down and frees it.
    void (*destroyContext)(void* context);
    // Every other record. The context is null only for commands 26 and 27.
    // A command 21 arrives with its whole batch in bounds.
    uint32_t (*dispatch)(void* context, uint32_t deviceIndex, const DdiCommand* cmd);
};

// The process-wide state of one back end.
struct DdiBackEnd {
    explicit DdiBackEnd(const DdiBackEndOps* o) : ops(o) {}
    const DdiBackEndOps* ops;
    uint32_t             threadId = 0;  // the latched thread, 0 while free
    TArray<void*>        contexts{64};  // by device index
    DdiCallbacks         callbacks{};
};

// The entry contract every back end shares: latches the first calling thread
// (another thread is fatal), grows the context table to the device index,
// walks the records in order and answers the last record's result (0 for an
// empty stream), with 2 and 3 turned into 0. A record other than 12, 26 and 27
// for a device index without a context answers 4. Commands 5 and 26 trim the
// table and free the latch when it empties.
uint32_t DdiEntryRun(DdiBackEnd* backEnd, uint32_t deviceIndex, uint32_t bytes, const void* stream);

// The least +0 a record of the type may have (8 for types without a record).
uint32_t DdiCommandMinBytes(uint32_t type);

// The largest device index an entry takes; device ids are small.
constexpr uint32_t DDI_DEVICE_INDEX_LIMIT = 0x10000;

// How far the walk moves past the record: its +0, or for command 21 the batch
// total. Asserts that the record, with the planes or words it counts, lies
// within `remaining` bytes, so that no reader of it runs past the stream.
uint32_t DdiRecordAdvance(const DdiCommand* cmd, uint32_t remaining);

// The inner records of a batch, in order.
class DdiBatchWalk {
public:
    explicit DdiBatchWalk(const DdiCmdDrawBatch* batch);
    // The next inner record, or null at the end of the batch. Asserts that it
    // lies within the batch.
    const DdiCommand* Next();

private:
    const uint8_t* m_cursor;
    const uint8_t* m_end;
};

// Calls `use` for every texture id whose bit command 33 sets, leaving out the
// ids that slot 37 reports dead.
template <class F>
void DdiUseTexturesForEach(const DdiCmdUseTextures* cmd, const DdiCallbacks& callbacks, F&& use) {
    const uint8_t* words = reinterpret_cast<const uint8_t*>(cmd) + sizeof(DdiCmdUseTextures);
    for (uint32_t w = 0; w < cmd->count; ++w) {
        uint32_t bits;
        std::memcpy(&bits, words + 4 * w, 4);
        while (bits) {
            uint32_t id = 32 * w + uint32_t(__builtin_ctz(bits));
            bits &= bits - 1;
            if (callbacks.DdiTextureIsValid(id))
                use(id);
        }
    }
}
