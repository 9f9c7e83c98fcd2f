// The graphics device: the graphics core's view of one back-end context (a
// window with its swap chain, display modes and settings, render targets, fog,
// viewport and shader constants). Every request becomes a command record in one
// of the device's three queues, sent to the back end when the device flushes.
//
// A frame has no begin call: it opens with the first clear, draw, flush or
// render-target change and ends with GrDeviceEndFrame. Between two flushes lies
// a sub-frame, inside which requests that need the back end's answer at once
// (read-back, copy to texture, window queries, render targets that are
// textures) are refused. A null device handle means the default device, the
// first one created. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/NullDdi.h"

DECLARE_HANDLE(HGrDevice);
constexpr uint32_t GR_DEVICE_ACCESS_KEY = HandleKey("grdv");
constexpr uint32_t GR_DEVICE_MODE_NONE  = 3;
constexpr uint32_t GR_DEBUGS            = 6;
// A mode change marks every state bit but the top-left placement.
constexpr uint32_t GR_DIRTY_ALL = 0xFFF7FFFF;
constexpr uint32_t GR_RENDER_GROUPS = 9;

class CIGrPerfGraph;
class GrDebug;

// One fog stack entry.
struct GrFog {
    uint32_t color;  // XRGB
    float    start;
    float    end;
    float    hazeEnd;
    float    hazeStart;
};
static_assert(sizeof(GrFog) == 20);

class CIGrDevice : public CIGrIdObject {
public:
    CIGrDevice();
    ~CIGrDevice() override;

    bool InFrame() const { return m_inFrame != 0; }
    bool InSubFrame() const { return m_inSubFrame != 0; }

    uint32_t        m_debugMode   = 0;
    GrDebug*        m_debug       = nullptr;  // the debug mode's materials, when it has some
    uint32_t        m_skipPresent = 0;
    TArray<GrFog>   m_fogStack{12};
    uint32_t        m_inFrame     = 0;
    uint32_t        m_inSubFrame  = 0;
    uint32_t        m_interfaceId = 0xFFFFFFFF;
    TArray<float>   m_constants{16 * 4};  // four floats per constant id
    int32_t         m_metrics[GR_MODES][GR_METRICS] = {};
    uint32_t        m_metricSet[GR_MODES]           = {};
    uint32_t        m_mode        = GR_DEVICE_MODE_NONE;
    uintptr_t       m_backEndWord = 0;
    CIGrTexture*    m_cursor      = nullptr;
    CIGrTexture*    m_colorTarget = nullptr;
    CIGrTexture*    m_depthTarget = nullptr;
    uint32_t        m_resetCount  = 0;
    char*           m_title       = nullptr;
    uint32_t        m_dirty       = GR_DIRTY_ALL;
    uint64_t        m_lastFrameTicks = 0;
    CIGrPerfGraph*  m_frameGraph  = nullptr;
    float           m_groupTriangles[GR_RENDER_GROUPS] = {};
};

// ---- Creation and choice of back end ------------------------------------------------

// interfaceId 0 chooses (GrDevicePickInterface). The parent, when given, lends
// its metrics, current mode and title. Null when the back end refuses the context.
HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice parent);
void      GrDeviceClose(HGrDevice device);
void      GrDeviceSetDefault(HGrDevice device);
bool      GrDeviceIsCreated();
uint32_t  GrDeviceGetInterface(HGrDevice device);
// Asked once per process (null, Direct3D 9, GL ES in that order), then kept.
uint32_t GrDevicePickInterface();
bool     GrDeviceGetAdapterInfo(uint32_t interfaceId, uint32_t adapter, uint32_t nameChars,
                                char16_t* name, uint32_t* flags, uint32_t* value);
bool     GrDeviceGetDisplayMode(uint32_t interfaceId, uint32_t adapter, uint32_t mode,
                                uint32_t* width, uint32_t* height, uint32_t* colorBits,
                                uint32_t* refreshRate);

// ---- Modes, metrics and settings --------------------------------------------------------

bool     GrDeviceSetMode(HGrDevice device, uint32_t mode);
// GR_DEVICE_MODE_NONE before a mode is set, and while no device exists.
uint32_t GrDeviceGetMode(HGrDevice device);
void     GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, int32_t value);
// The current mode's value; 0 when unset or while no mode is set.
int32_t  GrDeviceGetMetric(HGrDevice device, uint32_t metric);
int32_t  GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric);
// Applies pending state; true when the back end accepts it.
bool     GrDeviceValidate(HGrDevice device);
void        GrDeviceSetTitle(HGrDevice device, const char16_t* title);
const char* GrDeviceGetName(HGrDevice device);
void     GrDeviceSetDebugMode(HGrDevice device, uint32_t debugMode);
uint32_t GrDeviceGetDebugMode(HGrDevice device);
void     GrDeviceSetConstant(HGrDevice device, uint32_t constantId, const float value[4]);
bool     GrDeviceDisableCaps(HGrDevice device, uint32_t caps);

// ---- Frame ----------------------------------------------------------------------------

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* color);
void GrDeviceSetViewport(HGrDevice device, const Rect& viewport);
void GrDeviceSetFog(HGrDevice device, const uint32_t* color, float start, float end);
void GrDeviceSetHaze(HGrDevice device, float start, float end);
void GrDevicePushFog(HGrDevice device);
void GrDevicePopFog(HGrDevice device);
void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer,
                             HGrTexture depthTexture);
bool GrDeviceFlush(HGrDevice device);
void GrDeviceEndFrame(HGrDevice device);

// ---- Requests answered at once --------------------------------------------------------

bool  GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture);
// dims: {width, height}. True when the back end read the frame.
bool  GrDeviceReadPixels(HGrDevice device, EGrFormat format, const uint32_t dims[2], void* bits);
// The routine command 16 carries: converts min(width, source width) x
// min(height, source height) pixels; without source bits it zero-fills
// width x height pixels of the destination format.
void  GrDeviceReadPixelsConvert(void* dstBits, uint32_t dstFormat, const uint32_t dstSize[2],
                                const void* srcBits, uint32_t srcFormat, const uint32_t srcSize[2],
                                int32_t srcPitch);
void* GrDeviceGetWindow(HGrDevice device);
void  GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const uint32_t hotspot[2]);
bool  GrDeviceImeCommand(HGrDevice device, uint32_t operation, uint32_t a, uint32_t b);
void  GrDeviceReset(HGrDevice device);
uint32_t GrDeviceGetResetCount(HGrDevice device);
// Changes whenever a device is created, destroyed or reset: what was made on
// the old one (render target contents, say) has to be made again.
uint32_t GrDeviceGetGeneration();
// Changes with the generation and whenever a mode or metric is set or
// reported: a caller that caches what it read of the metrics asks again
// only then, without the state flush a metric query makes.
uint32_t GrDeviceGetMetricStamp();
void  GrDevicePreloadTextures(HGrDevice device, uint32_t count, const HGrTexture* textures);
// Whether the back end can draw the material's shader; false from a back end
// that cannot say (the null back end answers so to everything).
bool  GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material);

// ---- Services by back-end id (callback slots 2 to 9) ----------------------------------

void        GrDeviceGetConstants(uint32_t deviceId, uint32_t* count, const float** values);
bool        GrDeviceGetModeParam(uint32_t deviceId, uint32_t metric, uint32_t* value);
bool        GrDeviceGetModeIndex(uint32_t deviceId, uint32_t* mode);
uintptr_t   GrDeviceGetBackEndWord(uint32_t deviceId);
const char* GrDeviceGetName(uint32_t deviceId);
void        GrDeviceReportMetric(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                                 uint32_t markDirty);
void        GrDeviceReportMode(uint32_t deviceId, uint32_t mode, uint32_t markDirty);
void        GrDeviceNoteReset(uint32_t deviceId);

// ---- For the other modules --------------------------------------------------------------

// The default device's id, DDI_INVALID_ID when there is none.
uint32_t    GrDeviceGetDefaultId();
uint32_t    IGrDeviceGetCount();
// Metric 9 of the current mode when set, else 3.
uint32_t    GrDeviceGetShaderLevel(uint32_t deviceId);
CIGrDevice* IGrDeviceFromHandle(HGrDevice device);
CIGrDevice* IGrDeviceFromId(uint32_t deviceId);
// Opens the frame and a sub-frame, as every drawing request does.
void  IGrDeviceEnterSubFrame(CIGrDevice* device);
// A record at the end of one of the device's queues (GrDeviceAllocCommand by object).
void* GrDeviceQueueAlloc(CIGrDevice* device, uint32_t queue, uint32_t bytes);
// Sends queues 0, 1 and 2; true when the last non-empty one was accepted, and
// when all were empty.
bool  GrDeviceFlushQueues(CIGrDevice* device);
// The table every back end receives with command 12; a slot whose module is
// not built yet is null.
const DdiCallbacks* GrDeviceGetCallbacks();

// Steps other modules run at fixed points of the frame, in this order at its
// end; a module sets its own when it is built.
enum GrFrameStep : uint32_t {
    GR_FRAME_STEP_FONTS,  // then the lights' statistics and the performance frame
    GR_FRAME_STEP_TEXTURE_COUNT,
    GR_FRAME_STEP_MATERIALS,
    GR_FRAME_STEP_TEXTURE_WORK,
    GR_FRAME_STEP_CUBE_TEXTURES,
    GR_FRAME_STEP_GLYPH_PAGES,
    GR_FRAME_STEPS
};
void GrDeviceSetFrameStep(uint32_t step, void (*proc)());
// Leaving a sub-frame (and destroying a device): the device's queued models
// are done; then the lights' per-sub-frame slot marks go.
void GrDeviceSetModelsDoneHook(void (*modelsDone)(uint32_t deviceId));
// The last device went: module caches that only devices use are freed.
void GrDeviceSetLastDeviceHook(void (*proc)());
// Before each flush, what the 2D textures have changed (command 34).
void GrDeviceSetFlushHook(void (*proc)(uint32_t deviceId));

// ---- Back-end entries -----------------------------------------------------------------

// Calls the entry of interface 1, 2 or 3; any other id is fatal.
uint32_t GrDeviceCallDdi(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes,
                         const void* stream);
// Replaces the entry of an interface (tests put a recording back end there);
// null restores the program's own. Returns the previous entry.
DdiProc GrDeviceSetDdiProc(uint32_t interfaceId, DdiProc proc);
// Forgets the kept interface choice, so the next GrDevicePickInterface asks again.
void GrDeviceResetInterfaceChoice();
