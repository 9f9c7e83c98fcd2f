/*
 * Keeps each rendering device's state, queues its changes as command records and hands the queued
 * bytes to the back end that the device's interface id selects. Changes made outside a frame set
 * bits in m_dirty, which go out as one apply command, for example when a sub-frame opens.
 * Clearing, flushing and ending a frame open a sub-frame if none is open; leaving it flushes the
 * queues and runs the per-device end hooks. The back end calls up through a callback table, naming
 * devices by id. A single module record holds the default device, hooks, entry points and change
 * counters.
 */
#include "Engine/Gr/GrDevice.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Engine/Gr/Dx9/Dx9Ddi.h"
#include "Engine/Gr/Gles3/GlDdi.h"
#include "Engine/Gr/GrClipPlanes.h"
#include "Engine/Gr/GrDebug.h"
#include "Engine/Gr/GrDeviceQueue.h"
#include "Engine/Gr/GrDyn.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrIdRestart.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrLight.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrStartup.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTransDdi.h"
#include "Engine/Gr/Img/ImgBlt.h"

namespace {

// Interface ids run from 1 to this number and index the entry tables as id - 1; id 0 is kept free
// to mean "pick one".
constexpr uint32_t kInterfaces = 3;

struct DeviceModule {
    // Borrowed, with no reference held: the device's destructor clears it. No other device is
    // promoted then; the next one created, or GrDeviceSetDefault, fills it again.
    CIGrDevice* defaultDevice = nullptr;
    uint32_t    count         = 0;
    // The frame-time smoothing belongs to the module, not to a device.
    float       average = 0.03f;
    // Seconds of real time that the smoothed values have not yet shown; SampleFrameTime pays them
    // back over the following frames.
    float       carry   = 0;
    uint32_t    pickedInterface = 0;  // 0 until asked
    // The entries in use, which GrDeviceSetDdiProc can replace one by one. The order must match
    // the interface ids, as it must in kProgramEntries.
    DdiProc     entries[kInterfaces]  = {Dx9DdiProc, GlDdiProc, NullDdiProc};
    // These hooks are optional, and each call tests for null first. They serve the whole module,
    // so they run whichever device reaches that point.
    void (*frameSteps[GR_FRAME_STEPS])() = {};
    void (*modelsDone)(uint32_t)        = nullptr;
    void (*lastDevice)()                = nullptr;
    void (*beforeFlush)(uint32_t)       = nullptr;
    // Moves on whenever a device comes, goes or loses its resources.
    uint32_t generation = 0;
    // Moves on whenever a mode or a metric is set or reported.
    uint32_t metricChanges = 0;
};

// Built on first use, so a hook can be registered from another file's static initialiser without
// depending on initialisation order.
DeviceModule& Module() {
    static DeviceModule s_module;
    return s_module;
}

// A second, constant copy of the entries, from which GrDeviceSetDdiProc restores the built-in one
// when it is given null.
const DdiProc kProgramEntries[kInterfaces] = {Dx9DdiProc, GlDdiProc, NullDdiProc};

// A null handle stands for the default device. With neither a handle nor a default the assertion
// fires, so callers use the result unchecked.
CIGrDevice* Resolve(HGrDevice device) {
    CIGrDevice* ptr = device ? IGrDeviceFromHandle(device) : Module().defaultDevice;
    ASSERT(ptr);
    return ptr;
}

void AddRef(CIGrTexture* texture) {
    if (texture)
        texture->m_refCount.fetch_add(1);
}

void Release(CIGrTexture* texture) {
    if (!texture)
        return;
    // fetch_sub returns the count before the subtraction: 1 means this was the last reference, and
    // 0 means there was none to give up. Being atomic, it lets exactly one releasing thread see
    // the 1 and delete.
    uint32_t prevCount = texture->m_refCount.fetch_sub(1);
    ASSERTMSG(prevCount, "prevCount");
    if (prevCount == 1)
        delete texture;
}

// A record's type after its header's `bytes`, which the reservation wrote.
template <class T>
T* Queue(CIGrDevice* device, uint32_t queue, uint32_t type) {
    // Only for records of fixed size; GrDeviceSetClipPlanes reserves its own because planes follow
    // the record. Only the type is filled in here, so the caller must write the remaining fields
    // before the next flush.
    T* cmd        = static_cast<T*>(GrDeviceQueueAlloc(device, queue, sizeof(T)));
    cmd->hdr.type = type;
    return cmd;
}

// ---- Frames and pending state -------------------------------------------------------

// Command 17 with the dirty mask, flushed at once; the mask goes when the back
// end accepts it.
bool ApplyState(CIGrDevice* device) {
    if (!device->m_dirty)
        return true;
    auto* cmd = Queue<DdiCmdApplyState>(device, 2, DDI_CMD_APPLY_STATE);
    cmd->bits = device->m_dirty;
    bool ok   = GrDeviceFlushQueues(device);
    // A refused apply keeps the mask, so the next attempt sends the same bits again.
    if (ok)
        device->m_dirty = 0;
    return ok;
}

// Queries read state the back end may report: bring it up to date first.
void ApplyStateForQuery(CIGrDevice* device) {
    // Inside a frame nothing is sent, and the query answers from the values already stored.
    if (!device->InFrame() && device->m_dirty)
        ApplyState(device);
}

// Safe to repeat: with a sub-frame already open it only confirms the frame flag. Otherwise pending
// state is sent before the sub-frame is marked open, so what is queued next is drawn under it. A
// failed apply does not stop the sub-frame from opening.
void EnterSubFrame(CIGrDevice* device) {
    device->m_inFrame = 1;
    if (device->InSubFrame())
        return;
    ApplyState(device);
    device->m_inSubFrame = 1;
}

void SubFrameDone(CIGrDevice* device) {
    DeviceModule& m = Module();
    if (m.modelsDone)
        m.modelsDone(device->m_id);
    IGrLightEndFrame();
}

// The flush comes first, so the end hooks run after the queued draws have been handed over. The
// flag drops last: the hooks still see the device in its sub-frame.
bool LeaveSubFrame(CIGrDevice* device) {
    bool ok = GrDeviceFlushQueues(device);
    SubFrameDone(device);
    device->m_inSubFrame = 0;
    return ok;
}

// For calls that may not interrupt a sub-frame. GrDeviceReadPixels and GrDeviceValidateMaterial
// take the other way and leave it themselves.
void RefuseInSubFrame(const CIGrDevice* device) {
    ASSERTMSG(!device->InSubFrame(), "!ptr->InSubFrame()");
}

// Gives the "apply" word of a state record. In a frame it is 1 and no dirty bit is set; outside
// one it is 0 and the bit is remembered, so that ApplyState later names this state in its mask.
uint32_t InFrameWord(CIGrDevice* device, uint32_t dirtyBit) {
    if (device->InFrame())
        return 1;
    device->m_dirty |= dirtyBit;
    return 0;
}

void SendFog(CIGrDevice* device) {
    const GrFog& top = device->m_fogStack.Top();
    auto* fog        = Queue<DdiCmdFog>(device, 2, DDI_CMD_FOG);
    fog->color       = top.color;
    fog->start       = top.start;
    fog->end         = top.end;
    fog->apply       = InFrameWord(device, GR_DIRTY_FOG);
}

void SendHaze(CIGrDevice* device) {
    const GrFog& top = device->m_fogStack.Top();
    auto* haze       = Queue<DdiCmdHaze>(device, 2, DDI_CMD_HAZE);
    haze->start      = top.hazeStart;
    haze->end        = top.hazeEnd;
    // Haze shares the fog's dirty bit, since both live in the same stack entry.
    haze->apply      = InFrameWord(device, GR_DIRTY_FOG);
}

// The frame-time graph's sample: the time since the previous end of frame and
// its smoothed value, in milliseconds. Differences of the monotonic clock, so
// that a wall-clock step gives no negative time.
void SampleFrameTime(CIGrDevice* device) {
    if (!device->m_frameGraph)
        return;
    DeviceModule& m   = Module();
    uint64_t      now = GrPerfGetTicks();
    // Ten thousand ticks make a millisecond, so dt is in milliseconds and s below is in seconds.
    float         dt  = float(now - device->m_lastFrameTicks) / 10000.0f;
    device->m_lastFrameTicks = now;
    float s                  = dt / 1000.0f;
    float smooth;
    // The average moves an eighth of the way to each sample, and an eighth of the carry is added
    // on top. From average 0.03 and carry 0, a frame of 0.046 s gives average 0.032, smooth 0.032
    // and carry 0.014. A following frame of 0.032 s leaves the average alone, shows 0.03375 and
    // brings the carry down to 0.01225, so the shown times add up to the real ones less the carry.
    if (s < 0.25f) {
        m.average = m.average + (s - m.average) * 0.125f;
        smooth    = m.average + 0.125f * m.carry;
        m.carry   = m.carry + s - smooth;
    } else {
        // A quarter of a second or more counts as a stall: it is shown in full with the
        // outstanding carry, and the average is left alone so that one long frame does not distort
        // the ones after it.
        smooth  = s + m.carry;
        m.carry = 0;
    }
    float sample[2] = {dt, smooth * 1000.0f};
    IGrPerfGraphAddSample(device->m_frameGraph, sample);
}

uint32_t TextureId(CIGrTexture* texture) {
    return texture ? IGrTextureGetId(texture) : DDI_INVALID_ID;
}

// ---- Callback table ---------------------------------------------------------------------

DdiCallbacks MakeCallbacks() {
    // Value-initialised, so a table member without an assignment below is null rather than random.
    DdiCallbacks cb{};
    cb.GrMaterialDdiGetTextures      = GrMaterialDdiGetTextures;
    cb.GrMaterialDdiGetPass          = GrMaterialDdiGetPass;
    cb.GrMaterialDdiGetBinary        = GrMaterialDdiGetBinary;
    cb.GrMaterialDdiGetPixelProgram  = GrMaterialDdiGetPixelProgram;
    cb.GrMaterialDdiGetVertexProgram = GrMaterialDdiGetVertexProgram;
    cb.GrMaterialDdiIsBinary         = GrMaterialDdiIsBinary;
    cb.DdiTextureBlt                 = DdiTextureBlt;
    cb.DdiTextureBltRect             = DdiTextureBltRect;
    cb.MemNop                     = MemNop;
    cb.GrDeviceGetConstants       = GrDeviceGetConstants;
    cb.GrDeviceGetModeParam       = GrDeviceGetModeParam;
    cb.GrDeviceGetModeIndex       = GrDeviceGetModeIndex;
    cb.GrDeviceGetBackEndWord     = GrDeviceGetBackEndWord;
    // Two overloads bear this name, one by handle and one by id; the type of the table's member
    // decides which is taken.
    cb.GrDeviceGetName            = GrDeviceGetName;
    cb.GrDeviceReportMetric       = GrDeviceReportMetric;
    cb.GrDeviceReportMode         = GrDeviceReportMode;
    cb.GrDeviceNoteReset          = GrDeviceNoteReset;
    cb.DdiDynasetGetVertexFvf     = DdiDynasetGetVertexFvf;
    cb.DdiDynasetGetIndexCount    = DdiDynasetGetIndexCount;
    cb.DdiDynasetGetVertexCount   = DdiDynasetGetVertexCount;
    cb.DdiDynasetOutputVertices   = DdiDynasetOutputVertices;
    cb.GrFvfComputeDepths         = GrFvfComputeDepths;
    cb.GrFvfConvertVertices       = GrFvfConvertVertices;
    cb.GrGeosetDdiGetIndices      = GrGeosetDdiGetIndices;
    cb.GrGeosetDdiGetVertices     = GrGeosetDdiGetVertices;
    cb.GrIdMarkCreated            = GrIdMarkCreated;
    cb.GrModelDdiGetTag           = GrModelDdiGetTag;
    cb.GrPerfAddCounter           = GrPerfAddCounter;
    cb.GrPerfGraphDdiGetInfo      = GrPerfGraphDdiGetInfo;
    cb.GrPerfGraphDdiSetSelection = GrPerfGraphDdiSetSelection;
    cb.GrMatConstRegister         = GrMatConstRegister;
    cb.DdiMatConstGetName         = DdiMatConstGetName;
    cb.DdiTextureUploaded         = DdiTextureUploaded;
    cb.DdiTextureCubeBlt          = DdiTextureCubeBlt;
    cb.DdiTextureGetInfo          = DdiTextureGetInfo;
    cb.DdiTextureGetFormat        = DdiTextureGetFormat;
    cb.DdiTextureGetType          = DdiTextureGetType;
    cb.DdiTextureIsValid          = DdiTextureIsValid;
    cb.GrTransDdiGetFrustumMatrices  = GrTransDdiGetFrustumMatrices;
    cb.GrTransDdiGetBoneDepthRows    = GrTransDdiGetBoneDepthRows;
    cb.GrTransDdiGetBoneMatrixArray  = GrTransDdiGetBoneMatrixArray;
    cb.GrTransDdiGetBoneMatrices4x4  = GrTransDdiGetBoneMatrices4x4;
    cb.GrTransDdiGetTexTransforms2x2 = GrTransDdiGetTexTransforms2x2;
    cb.GrTransDdiGetTexTransforms4x4 = GrTransDdiGetTexTransforms4x4;
    return cb;
}

}  // namespace

// One table built on first use and shared by all devices. It lives until the program ends, so a
// back end may keep the pointer it gets in the create record.
const DdiCallbacks* GrDeviceGetCallbacks() {
    static const DdiCallbacks s_callbacks = MakeCallbacks();
    return &s_callbacks;
}

// ---- The device object ----------------------------------------------------------------

CIGrDevice::CIGrDevice() : CIGrIdObject(DDI_ID_DEVICE) {
    // The base fog entry. Top() is read without a check elsewhere, so the stack must hold at least
    // this one; GrDevicePopFog asserts that it stays.
    m_fogStack.Add(GrFog{});
    for (uint32_t mode = 0; mode < GR_MODES; ++mode) {
        // Shader level is the one metric that starts as set, in every mode, so a query finds 3
        // before anyone has stored a value.
        m_metrics[mode][GR_METRIC_SHADER_LEVEL] = 3;
        m_metricSet[mode]                      = 1u << GR_METRIC_SHADER_LEVEL;
    }
    static const char16_t* const kSeries[2] = {u"Time", u"Smooth time"};
    static const uint32_t        kColors[2] = {0xFF4040FF, 0xFFFFFF00};
    static const float           kRange[2]  = {0, 100};
    // The series order must match the two values that SampleFrameTime passes: the raw time, then
    // the smoothed one.
    m_frameGraph = IGrPerfGraphCreate(u"Frame Time (ms)", 2, kSeries, kColors, kRange, 0, nullptr);
    ++Module().count;
}

CIGrDevice::~CIGrDevice() {
    DeviceModule& m = Module();
    // The hooks run while the device, its id and its context still exist, before anything is torn
    // down.
    if (m.modelsDone)
        m.modelsDone(m_id);
    if (m.frameSteps[GR_FRAME_STEP_FONTS])
        m.frameSteps[GR_FRAME_STEP_FONTS]();
    // Released ahead of the last flush, so that records its release may queue to this device still
    // go out with that flush.
    GrDebugRelease(m_debug);
    Queue<DdiCmdEmpty>(this, 2, DDI_CMD_DESTROY_CONTEXT);
    GrDeviceFlushQueues(this);
    // From here on the context has been told to go; what follows drops the device's own references
    // and memory.
    GrIdResetDevice(m_id);
    Release(m_cursor);
    Release(m_colorTarget);
    Release(m_depthTarget);
    IGrPerfGraphRelease(m_frameGraph);
    MemFree(m_title);
    if (m.defaultDevice == this)
        m.defaultDevice = nullptr;
    ++m.generation;
    // Counts this device out first, so zero means it was the last one and the resources shared
    // between devices can go too. A device whose creation failed also passes here, since the
    // constructor had counted it.
    if (!--m.count) {
        GrTransShutdownFrustums();
        if (m.lastDevice)
            m.lastDevice();
        // Draw orders sort by id: a later device must not draw differently
        // for the order in which this one's objects were freed.
        GrIdRestartUnusedKinds();
    }
    // Records queued to this id after its last flush (the frame graph's own
    // destruction, above) have no context left to go to.
    GrDeviceQueueFree(m_id);
    IGrPerfDeviceGone(m_id);
}

CIGrDevice* IGrDeviceFromHandle(HGrDevice device) {
    return static_cast<CIGrDevice*>(
        GrIdDerefHandle(HandleRecOf(device), GR_DEVICE_ACCESS_KEY, DDI_ID_DEVICE));
}

CIGrDevice* IGrDeviceFromId(uint32_t deviceId) {
    return static_cast<CIGrDevice*>(GrIdDeref(DDI_ID_DEVICE, deviceId));
}

uint32_t GrDeviceGetDefaultId() {
    CIGrDevice* device = Module().defaultDevice;
    return device ? device->m_id : DDI_INVALID_ID;
}

uint32_t IGrDeviceGetCount() {
    return Module().count;
}

// ---- Queues and the back-end entries ------------------------------------------------------

void IGrDeviceEnterSubFrame(CIGrDevice* device) {
    EnterSubFrame(device);
}

void* GrDeviceQueueAlloc(CIGrDevice* device, uint32_t queue, uint32_t bytes) {
    return GrDeviceAllocCommand(device->m_id, queue, bytes);
}

// Calls a back end directly with a stream of one or more records. It needs no device object, which
// is how the adapter and display mode questions work before any device exists.
uint32_t GrDeviceCallDdi(uint32_t interfaceId, uint32_t deviceIndex, uint32_t bytes,
                         const void* stream) {
    switch (interfaceId) {
    case GR_INTERFACE_DX9:
    case GR_INTERFACE_GLES:
    case GR_INTERFACE_NULL:
        return Module().entries[interfaceId - 1](deviceIndex, bytes, stream);
    default:
        NO_VALID_CASE(interfaceId);
        return DDI_NOT_SUPPORTED;
    }
}

// Returns the entry that was in place, so a caller can put it back later. An interface already
// picked stays picked; GrDeviceResetInterfaceChoice makes the next pick ask the entries afresh.
DdiProc GrDeviceSetDdiProc(uint32_t interfaceId, DdiProc proc) {
    ASSERTMSG(interfaceId >= 1 && interfaceId <= kInterfaces, "interfaceId");
    DdiProc& entry   = Module().entries[interfaceId - 1];
    DdiProc previous = entry;
    entry            = proc ? proc : kProgramEntries[interfaceId - 1];
    return previous;
}

void GrDeviceResetInterfaceChoice() {
    Module().pickedInterface = 0;
}

bool GrDeviceFlushQueues(CIGrDevice* device) {
    uint32_t id = device->m_id;
    // The index equals GR_QUEUES only between flushes, so this catches a flush started from inside
    // another, for instance by a callback from the back end.
    ASSERTMSG(GrDeviceQueueGetFlushing(id) == GR_QUEUES, "m_queueFlushing == GR_QUEUES");
    // The used ids and the flush hook come before the loop, so that records they queue leave with
    // this flush.
    GrIdSendUsed(id);
    if (Module().beforeFlush)
        Module().beforeFlush(id);
    IGrPerfFlushBegin(id);
    bool ok = true;
    for (uint32_t queue = 0; queue < GR_QUEUES; ++queue) {
        // Tells the queue module which queue is being handed over while the back end, which may
        // call back, reads from it.
        GrDeviceQueueSetFlushing(id, queue);
        uint32_t       bytes = 0;
        const uint8_t* data  = GrDeviceQueueGet(id, queue, &bytes);
        // An empty queue costs no back-end call and leaves the result as it was; with all of them
        // empty the flush succeeds.
        if (!bytes)
            continue;
        uint32_t result = GrDeviceCallDdi(device->m_interfaceId, id, bytes, data);
        // The records are dropped whatever the back end answered; a failed stream is not sent a
        // second time.
        GrDeviceQueueReset(id, queue);
        // A lost or not yet ready device counts as success, so that a passing loss makes neither
        // creation nor a frame fail.
        ok = result == DDI_OK || result == DDI_DEVICE_LOST || result == DDI_NOT_READY;
    }
    GrDeviceQueueSetFlushing(id, GR_QUEUES);
    GrIdClearUsed(id);
    IGrPerfFlushEnd(id);
    return ok;
}

// ---- Creation and choice of back end -----------------------------------------------------

uint32_t GrDevicePickInterface() {
    DeviceModule& m = Module();
    if (m.pickedInterface)
        return m.pickedInterface;
    // Set before the search as the fallback: if no candidate qualifies, this choice stands and is
    // remembered like any other.
    m.pickedInterface                    = GR_INTERFACE_DX9;
    static const uint32_t kCandidates[3] = {GR_INTERFACE_NULL, GR_INTERFACE_DX9, GR_INTERFACE_GLES};
    // The order is the order of preference. The first interface that answers for adapter 0 without
    // the reference flag wins, and the search is not repeated until the choice is reset.
    for (uint32_t candidate : kCandidates) {
        uint32_t flags = 0;
        if (GrDeviceGetAdapterInfo(candidate, 0, 0, nullptr, &flags, nullptr) &&
            !(flags & DEVCAPS_REFERENCE)) {
            m.pickedInterface = candidate;
            break;
        }
    }
    return m.pickedInterface;
}

bool GrDeviceGetAdapterInfo(uint32_t interfaceId, uint32_t adapter, uint32_t nameChars,
                            char16_t* name, uint32_t* flags, uint32_t* value) {
    if (!interfaceId)
        interfaceId = GrDevicePickInterface();
    DdiCmdAdapterInfo cmd{};
    cmd.hdr         = {sizeof(cmd), DDI_CMD_ADAPTER_INFO};
    cmd.adapter     = adapter;
    cmd.capacity    = nameChars;
    cmd.name        = name;
    // The back ends write the flags whether or not the caller wants them.
    uint32_t unused = 0;
    cmd.caps        = flags ? flags : &unused;
    cmd.videoMemory = value;
    // Sent directly with index 0 instead of through a queue. The record holds the caller's
    // pointers, which the back end fills during the call, so they need to last only that long.
    return GrDeviceCallDdi(interfaceId, 0, sizeof(cmd), &cmd) == DDI_OK;
}

bool GrDeviceGetDisplayMode(uint32_t interfaceId, uint32_t adapter, uint32_t mode, uint32_t* width,
                            uint32_t* height, uint32_t* colorBits, uint32_t* refreshRate) {
    ASSERT(width);
    ASSERT(height);
    ASSERT(refreshRate);
    ASSERT(colorBits);
    if (!interfaceId)
        interfaceId = GrDevicePickInterface();
    DdiCmdDisplayMode cmd{};
    cmd.hdr       = {sizeof(cmd), DDI_CMD_DISPLAY_MODE};
    cmd.adapter   = adapter;
    cmd.mode      = mode;
    cmd.width     = width;
    cmd.height    = height;
    cmd.colorBits = colorBits;
    cmd.refresh   = refreshRate;
    // False for a mode the back end refuses, so a caller can count modes up from 0 until the first
    // refusal.
    return GrDeviceCallDdi(interfaceId, 0, sizeof(cmd), &cmd) == DDI_OK;
}

HGrDevice GrDeviceCreate(uint32_t interfaceId, uint32_t adapter, HGrDevice parent) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    GrStartup();
    // Objects freed after the last device closed count as freed with it.
    if (!Module().count)
        GrIdRestartUnusedKinds();
    auto* device          = new CIGrDevice;
    device->m_interfaceId = interfaceId ? interfaceId : GrDevicePickInterface();
    // A parent hands down its metrics, current mode and title. Fog, constants, debug mode and
    // render targets are not inherited. The title is duplicated because each device frees its own.
    if (parent) {
        CIGrDevice* from = IGrDeviceFromHandle(parent);
        std::memcpy(device->m_metrics, from->m_metrics, sizeof(device->m_metrics));
        std::memcpy(device->m_metricSet, from->m_metricSet, sizeof(device->m_metricSet));
        device->m_mode = from->m_mode;
        ASSERTMSG(!device->m_title, "!m_title");
        if (from->m_title)
            device->m_title = StrDupA(from->m_title);
    }
    auto* cmd      = Queue<DdiCmdCreateContext>(device, 2, DDI_CMD_CREATE_CONTEXT);
    cmd->adapter   = adapter;
    // The back end can call up during the flush below, before a handle exists; that works because
    // these calls name the device by id.
    cmd->callbacks = GrDeviceGetCallbacks();
    if (!GrDeviceFlushQueues(device)) {
        // Takes the full destructor, which also queues and flushes a destroy command. The default
        // device is untouched, as this one had not been entered yet.
        delete device;
        return nullptr;
    }
    if (!Module().defaultDevice)
        Module().defaultDevice = device;
    ++Module().generation;
    return reinterpret_cast<HGrDevice>(
        HandleCreate(device, "HGrDevice", GR_DEVICE_ACCESS_KEY, nullptr, nullptr));
}

void GrDeviceClose(HGrDevice device) {
    // Null does not stand for the default device here, as it does in calls that go through
    // Resolve.
    HandleClose(HandleRecOf(device));
}

void GrDeviceSetDefault(HGrDevice device) {
    // Null leaves the present default in place, and asserts if there is none.
    Module().defaultDevice = Resolve(device);
}

bool GrDeviceIsCreated() {
    return Module().defaultDevice != nullptr;
}

uint32_t GrDeviceGetInterface(HGrDevice device) {
    return Resolve(device)->m_interfaceId;
}

// ---- Modes, metrics and settings -------------------------------------------------------

bool GrDeviceSetMode(HGrDevice device, uint32_t mode) {
    CIGrDevice* ptr = Resolve(device);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    // Setting the current mode again does nothing. A new mode replaces the mask with all bits,
    // since the metrics kept for it may differ in every respect. The back end hears of it at the
    // next apply.
    if (ptr->m_mode != mode) {
        ptr->m_mode  = mode;
        ptr->m_dirty = GR_DIRTY_ALL;
        ++Module().metricChanges;
    }
    return true;
}

uint32_t GrDeviceGetMode(HGrDevice device) {
    // The activation handler asks before the interface has made any device.
    if (!device && !Module().defaultDevice)
        return GR_DEVICE_MODE_NONE;
    CIGrDevice* ptr = Resolve(device);
    // This getter can flush. Outside a frame the pending state goes out first, and the back end
    // may answer through GrDeviceReportMode, so the mode returned can differ from the one last
    // set.
    ApplyStateForQuery(ptr);
    return ptr->m_mode;
}

void GrDeviceSetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric, int32_t value) {
    CIGrDevice* ptr = Resolve(device);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    // The two largest texture sizes cannot be set from this side; GrDeviceReportMetric, by which
    // the back end stores metrics, accepts them.
    ASSERTMSG(metric != GR_METRIC_TEXTURE_MAX_CX, "metric != GR_METRIC_TEXTURE_MAX_CX");
    ASSERTMSG(metric != GR_METRIC_TEXTURE_MAX_CY, "metric != GR_METRIC_TEXTURE_MAX_CY");
    ptr->m_metrics[mode][metric] = value;
    ptr->m_metricSet[mode] |= 1u << metric;
    ++Module().metricChanges;
    // A value for another mode is only stored. It needs no dirty bit, because switching to that
    // mode marks everything dirty.
    if (mode == ptr->m_mode)
        ptr->m_dirty |= GR_METRIC_DIRTY_BITS[metric];
}

int32_t GrDeviceGetMetric(HGrDevice device, uint32_t metric) {
    CIGrDevice* ptr = Resolve(device);
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    ApplyStateForQuery(ptr);
    // Tested after the state is applied, since that may change the mode. A device without a valid
    // mode, or a metric that was not set, reads as 0, which a caller cannot tell from a stored 0.
    if (ptr->m_mode >= GR_MODES)
        return 0;
    return (ptr->m_metricSet[ptr->m_mode] & (1u << metric)) ? ptr->m_metrics[ptr->m_mode][metric] : 0;
}

int32_t GrDeviceGetModeMetric(HGrDevice device, uint32_t mode, uint32_t metric) {
    CIGrDevice* ptr = Resolve(device);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    ApplyStateForQuery(ptr);
    return (ptr->m_metricSet[mode] & (1u << metric)) ? ptr->m_metrics[mode][metric] : 0;
}

bool GrDeviceValidate(HGrDevice device) {
    CIGrDevice* ptr = Resolve(device);
    RefuseInSubFrame(ptr);
    // True at once when nothing is pending.
    return ApplyState(ptr);
}

void GrDeviceSetTitle(HGrDevice device, const char16_t* title) {
    CIGrDevice* ptr = Resolve(device);
    ASSERT(title);
    uint32_t bytes = StrUtf8Bytes(title);
    char*    copy  = static_cast<char*>(MemAlloc(bytes, 0, __FILE__, __LINE__));
    StrUnicodeToUtf8(copy, title, bytes);
    // A name obtained earlier from GrDeviceGetName points into the old title and is invalid from
    // here on.
    MemFree(ptr->m_title);
    ptr->m_title = copy;
    ptr->m_dirty |= GR_DIRTY_TITLE;
}

const char* GrDeviceGetName(HGrDevice device) {
    CIGrDevice* ptr = Resolve(device);
    return ptr->m_title ? ptr->m_title : "Untitled";
}

void GrDeviceSetDebugMode(HGrDevice device, uint32_t debugMode) {
    CIGrDevice* ptr = Resolve(device);
    ASSERTMSG(debugMode < GR_DEBUGS, "debugMode < GR_DEBUGS");
    GrDebugRelease(ptr->m_debug);
    // The object is null for modes 0 and 1, so the mode number is kept beside it for
    // GrDeviceGetDebugMode. The overlay switch that creation queues takes effect with the next
    // flush.
    ptr->m_debug     = GrDebugCreate(ptr->m_id, debugMode);
    ptr->m_debugMode = debugMode;
}

uint32_t GrDeviceGetDebugMode(HGrDevice device) {
    return Resolve(device)->m_debugMode;
}

void GrDeviceSetConstant(HGrDevice device, uint32_t constantId, const float value[4]) {
    CIGrDevice* ptr   = Resolve(device);
    uint32_t    count = ptr->m_constants.Count();
    // Constants are four floats each, and the array grows to hold the highest id used. With one
    // constant stored (4 floats), setting id 2 grows it to 12: floats 4 to 11 are zeroed, then 8
    // to 11 are written, so the skipped id 1 reads as zeros. Growth can move the array, so a
    // pointer from GrDeviceGetConstants should not be kept across this call.
    if (count < 4 * (constantId + 1)) {
        ptr->m_constants.SetCount(4 * (constantId + 1));
        std::memset(ptr->m_constants.Ptr() + count, 0, (4 * (constantId + 1) - count) * sizeof(float));
    }
    std::memcpy(&ptr->m_constants[4 * constantId], value, 4 * sizeof(float));
}

bool GrDeviceDisableCaps(HGrDevice device, uint32_t caps) {
    CIGrDevice* ptr        = Resolve(device);
    auto*       cmd        = Queue<DdiCmdDisableCaps>(ptr, 2, DDI_CMD_DISABLE_CAPS);
    cmd->disabledDevCaps   = caps;
    return GrDeviceFlushQueues(ptr);
}

// ---- Frame ------------------------------------------------------------------------------

void GrDeviceClear(HGrDevice device, uint32_t flags, const uint32_t* color) {
    CIGrDevice* ptr   = Resolve(device);
    uint32_t    value = color ? *color : 0;
    // The hook may change both flags and colour, so it must run before they are copied into the
    // record.
    if (ptr->m_debug)
        GrDebugClearHook(ptr->m_debug, &flags, &value);
    EnterSubFrame(ptr);
    auto* cmd  = Queue<DdiCmdClear>(ptr, 2, DDI_CMD_CLEAR);
    cmd->flags = flags;
    cmd->color = value;
}

void GrDeviceSetViewport(HGrDevice device, const Rect& viewport) {
    CIGrDevice* ptr = Resolve(device);
    // Edges are fractions from 0 to 1, not pixels. An empty viewport, with equal edges, passes.
    ASSERTMSG(viewport.x0 >= 0, "viewport.x0 >= 0");
    ASSERTMSG(viewport.y0 >= 0, "viewport.y0 >= 0");
    ASSERTMSG(viewport.x1 >= viewport.x0, "viewport.x1 >= viewport.x0");
    ASSERTMSG(viewport.y1 >= viewport.y0, "viewport.y1 >= viewport.y0");
    ASSERTMSG(viewport.x1 <= 1, "viewport.x1 <= 1");
    ASSERTMSG(viewport.y1 <= 1, "viewport.y1 <= 1");
    auto* cmd  = Queue<DdiCmdViewport>(ptr, 2, DDI_CMD_VIEWPORT);
    cmd->x0    = viewport.x0;
    cmd->y0    = viewport.y0;
    cmd->x1    = viewport.x1;
    cmd->y1    = viewport.y1;
    cmd->apply = InFrameWord(ptr, GR_DIRTY_VIEWPORT);
}

void GrDeviceSetFog(HGrDevice device, const uint32_t* color, float start, float end) {
    CIGrDevice* ptr = Resolve(device);
    ASSERT(color);
    // Changes the top entry only; entries below keep their values for GrDevicePopFog to bring
    // back.
    GrFog& top = ptr->m_fogStack.Top();
    top.color  = *color;
    top.start  = start;
    top.end    = end;
    SendFog(ptr);
}

void GrDeviceSetHaze(HGrDevice device, float start, float end) {
    CIGrDevice* ptr = Resolve(device);
    GrFog&      top = ptr->m_fogStack.Top();
    top.hazeStart   = start;
    top.hazeEnd     = end;
    SendHaze(ptr);
}

void GrDevicePushFog(HGrDevice device) {
    CIGrDevice* ptr = Resolve(device);
    // Copied by value first, because adding may move the storage a reference would point into.
    // Nothing is sent, as the new top equals the old one.
    GrFog       top = ptr->m_fogStack.Top();
    ptr->m_fogStack.Add(top);
}

void GrDevicePopFog(HGrDevice device) {
    CIGrDevice* ptr = Resolve(device);
    ASSERTMSG(ptr->m_fogStack.Count(), "this->m_count");
    // The base entry is never popped.
    ASSERTMSG(ptr->m_fogStack.Count() > 1, "m_count");
    ptr->m_fogStack.Pop();
    // An entry holds both fog and haze, so both are sent again from the one uncovered.
    SendFog(ptr);
    SendHaze(ptr);
}

void GrDeviceSetRenderTarget(HGrDevice device, HGrTexture texture, bool useDepthBuffer,
                             HGrTexture depthTexture) {
    CIGrDevice* ptr = Resolve(device);
    ASSERTMSG(texture || useDepthBuffer, "texture || useDepthBuffer");
    ASSERTMSG(!depthTexture || useDepthBuffer, "!depthTexture || useDepthBuffer");
    CIGrTexture* color = nullptr;
    CIGrTexture* depth = nullptr;
    if (texture) {
        // A texture target can only be set between sub-frames. As setting one leaves a sub-frame
        // open, going from one texture to another needs a call without a colour texture in
        // between.
        RefuseInSubFrame(ptr);
        color = IGrTextureFromHandle(texture);
        ASSERTMSG(color, "texturePtr");
    }
    if (depthTexture) {
        RefuseInSubFrame(ptr);
        depth = IGrTextureFromHandle(depthTexture);
        ASSERTMSG(depth, "depthPtr");
    }
    ApplyState(ptr);
    // Draws queued so far belong to the old targets and must leave before they change. ApplyState
    // flushes only when something is dirty, so this second flush is needed.
    GrDeviceFlushQueues(ptr);
    // The new references are taken before the old ones are given up: setting the same texture
    // again could otherwise free it halfway through.
    AddRef(color);
    AddRef(depth);
    Release(ptr->m_colorTarget);
    Release(ptr->m_depthTarget);
    ptr->m_colorTarget = color;
    ptr->m_depthTarget = depth;
    auto* cmd     = Queue<DdiCmdRenderTarget>(ptr, 2, DDI_CMD_RENDER_TARGET);
    cmd->colorId  = TextureId(color);
    cmd->depthId  = TextureId(depth);
    cmd->useDepth = useDepthBuffer;
    EnterSubFrame(ptr);
    // With a colour texture the sub-frame stays open for the draws into it. Without one it is
    // closed again, which also flushes the record just queued.
    if (!color)
        LeaveSubFrame(ptr);
}

void GrDeviceSetClipPlanes(HGrDevice device, uint32_t count, const Plane planes[]) {
    ASSERTMSG(!count || planes, "!count || planes");
    CIGrDevice* ptr   = Resolve(device);
    // The planes follow the fixed part of the record and are copied, so the caller's array may go
    // after the call. A count of 0 sends the fixed part alone.
    const uint32_t bytes = uint32_t(sizeof(DdiCmdClipPlanes) + sizeof(Plane) * count);
    auto*       cmd   = static_cast<DdiCmdClipPlanes*>(GrDeviceQueueAlloc(ptr, 2, bytes));
    cmd->hdr.type     = DDI_CMD_CLIP_PLANES;
    cmd->count        = count;
    if (count)
        std::memcpy(reinterpret_cast<uint8_t*>(cmd) + sizeof(DdiCmdClipPlanes), planes, sizeof(Plane) * count);
    cmd->apply = InFrameWord(ptr, GR_DIRTY_CLIP_PLANES);
}

bool GrDeviceFlush(HGrDevice device) {
    CIGrDevice* ptr = Resolve(device);
    // Opens a sub-frame even when none was open, so pending state is applied and the end hooks run
    // on each call. The frame itself goes on until GrDeviceEndFrame.
    EnterSubFrame(ptr);
    return LeaveSubFrame(ptr);
}

void GrDeviceEndFrame(HGrDevice device) {
    CIGrDevice* ptr = Resolve(device);
    EnterSubFrame(ptr);
    ASSERTMSG(ptr->InFrame(), "InFrame()");
    SampleFrameTime(ptr);
    auto* cmd          = Queue<DdiCmdEndFrame>(ptr, 2, DDI_CMD_END_FRAME);
    cmd->skipPresent   = ptr->m_skipPresent;
    // The skip lasts for one frame. It is cleared before the flush, so a reset that the back end
    // reports during that flush still marks the next frame.
    ptr->m_skipPresent = 0;
    LeaveSubFrame(ptr);
    // Cleared after the flush, so callbacks during it still find the device in its frame. State
    // set from now on is deferred by dirty bits again.
    ptr->m_inFrame = 0;

    DeviceModule& m = Module();
    auto run = [&m](uint32_t step) {
        if (m.frameSteps[step])
            m.frameSteps[step]();
    };
    // The font step runs ahead of the statistics and the remaining steps follow in index order.
    // They are module-wide, so with several devices they run once for each device's end of frame.
    run(GR_FRAME_STEP_FONTS);
    IGrLightEndFrameStats();
    GrPerfFrame();
    for (uint32_t step = GR_FRAME_STEP_TEXTURE_COUNT; step < GR_FRAME_STEPS; ++step)
        run(step);
}

// ---- Requests answered at once ------------------------------------------------------------

bool GrDeviceCopyToTexture(HGrDevice device, HGrTexture texture) {
    CIGrDevice* ptr = Resolve(device);
    RefuseInSubFrame(ptr);
    auto* cmd      = Queue<DdiCmdCopyToTexture>(ptr, 2, DDI_CMD_COPY_TO_TEXTURE);
    cmd->textureId = TextureId(IGrTextureFromHandle(texture));
    return GrDeviceFlushQueues(ptr);
}

bool GrDeviceValidateMaterial(HGrDevice device, HGrMaterial material) {
    CIGrDevice* ptr = Resolve(device);
    ASSERT(material);
    GrMaterialDrawInfo info{};
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(material), &info);
    // Draws already queued are flushed and the sub-frame closed, so that the answer below concerns
    // this request. The next drawing call opens a new sub-frame.
    if (ptr->InSubFrame())
        LeaveSubFrame(ptr);
    auto* cmd       = Queue<DdiCmdValidateMaterial>(ptr, 2, DDI_CMD_VALIDATE_MATERIAL);
    cmd->materialId = info.shaderId;
    return GrDeviceFlushQueues(ptr);
}

bool GrDeviceReadPixels(HGrDevice device, EGrFormat format, const uint32_t dims[2], void* bits) {
    CIGrDevice* ptr = Resolve(device);
    ASSERT(bits);
    ASSERT(format < GR_FORMATS);
    // Compressed formats are refused because the destination's rows are laid out by bits per
    // pixel.
    ASSERTMSG(!(ImgFmtClassify(format) & IMG_FMT_COMPRESSED), "!(flags & IMG_FMT_COMPRESSED)");
    if (ptr->InSubFrame())
        LeaveSubFrame(ptr);
    auto* cmd   = Queue<DdiCmdReadPixels>(ptr, 2, DDI_CMD_READ_PIXELS);
    cmd->copy   = GrDeviceReadPixelsConvert;
    cmd->format = format;
    cmd->width  = dims[0];
    cmd->height = dims[1];
    cmd->bits   = bits;
    // The record points to the caller's memory, so it must be carried out before returning.
    return GrDeviceFlushQueues(ptr);
}

void GrDeviceReadPixelsConvert(void* dstBits, uint32_t dstFormat, const uint32_t dstSize[2],
                               const void* srcBits, uint32_t srcFormat, const uint32_t srcSize[2],
                               int32_t srcPitch) {
    uint32_t dstBpp   = ImgFmtGetBitsPerPixel(EGrFormat(dstFormat));
    // Destination rows are packed without padding: 10 pixels of 16 bits take 20 bytes. The source
    // has its own pitch.
    int32_t  dstPitch = int32_t(dstSize[0] * dstBpp / 8);
    if (!srcBits) {
        // What the destination holds, whatever its pixel size.
        std::memset(dstBits, 0, size_t(dstPitch) * dstSize[1]);
        return;
    }
    uint8_t* dstLevel = static_cast<uint8_t*>(dstBits);
    uint8_t* srcLevel = const_cast<uint8_t*>(static_cast<const uint8_t*>(srcBits));
    int32_t  pitch    = srcPitch;
    // Only the overlap is copied. For a destination of 800 by 600 and a source of 1024 by 512 that
    // is 800 by 512, and the last 88 rows keep what they held.
    Coord2u  dims     = {dstSize[0] < srcSize[0] ? dstSize[0] : srcSize[0],
                         dstSize[1] < srcSize[1] ? dstSize[1] : srcSize[1]};
    if (dstFormat == srcFormat) {
        // The same layout: rows copied as they are, not through ARGB and back.
        const size_t rowBytes = size_t(dims.x) * dstBpp / 8;
        // The row number is widened to a signed type because the source pitch may be negative for
        // bottom-up images; in 32-bit unsigned arithmetic the offset would wrap.
        for (uint32_t y = 0; y < dims.y; ++y)
            std::memcpy(dstLevel + int64_t(y) * dstPitch, srcLevel + int64_t(y) * pitch, rowBytes);
        return;
    }
    ImgBltConvert(&dstLevel, nullptr, EGrFormat(dstFormat), &dstPitch, &srcLevel, nullptr,
                  EGrFormat(srcFormat), &pitch, dims, 1, 0, nullptr);
}

void* GrDeviceGetWindow(HGrDevice device) {
    CIGrDevice* ptr = Resolve(device);
    RefuseInSubFrame(ptr);
    ApplyStateForQuery(ptr);
    void* window = nullptr;
    auto* cmd    = Queue<DdiCmdGetWindow>(ptr, 2, DDI_CMD_GET_WINDOW);
    // The back end writes through a pointer to a local variable, so the flush below must happen
    // before this function returns. Null comes back if nothing is written.
    cmd->window  = &window;
    GrDeviceFlushQueues(ptr);
    return window;
}

void GrDeviceSetCursor(HGrDevice device, HGrTexture texture, const uint32_t hotspot[2]) {
    CIGrDevice*  ptr    = Resolve(device);
    CIGrTexture* cursor = nullptr;
    if (texture) {
        RefuseInSubFrame(ptr);
        cursor = IGrTextureFromHandle(texture);
        ASSERTMSG(cursor, "texturePtr");
    }
    ApplyStateForQuery(ptr);
    GrDeviceFlushQueues(ptr);
    // Changes still pending on the texture are brought in before the back end is told to use it as
    // the cursor.
    if (cursor)
        IGrTextureApplyModifications(cursor);
    // The device holds a reference because the record carries only the texture's id. The record
    // itself is not flushed here and goes with the next flush.
    AddRef(cursor);
    Release(ptr->m_cursor);
    ptr->m_cursor  = cursor;
    auto* cmd      = Queue<DdiCmdSetCursor>(ptr, 2, DDI_CMD_SET_CURSOR);
    cmd->textureId = TextureId(cursor);
    cmd->hotspotX  = hotspot ? hotspot[0] : 0;
    cmd->hotspotY  = hotspot ? hotspot[1] : 0;
}

bool GrDeviceImeCommand(HGrDevice device, uint32_t operation, uint32_t a, uint32_t b) {
    CIGrDevice* ptr = Resolve(device);
    RefuseInSubFrame(ptr);
    auto* cmd      = Queue<DdiCmdIme>(ptr, 2, DDI_CMD_IME);
    cmd->operation = operation;
    cmd->a         = a;
    cmd->b         = b;
    return GrDeviceFlushQueues(ptr);
}

void GrDeviceReset(HGrDevice device) {
    CIGrDevice* ptr = Resolve(device);
    // The reset bypasses the queues, so what was queued earlier is sent ahead of it to keep the
    // order.
    GrDeviceFlushQueues(ptr);
    DdiCmdEmpty cmd{{sizeof(DdiCmdEmpty), DDI_CMD_RESET_DEVICE}};
    GrDeviceCallDdi(ptr->m_interfaceId, ptr->m_id, sizeof(cmd), &cmd);
    ++ptr->m_resetCount;
    // Users of the generation learn that resources made before this point may be gone.
    ++Module().generation;
}

uint32_t GrDeviceGetResetCount(HGrDevice device) {
    return Resolve(device)->m_resetCount;
}

void GrDevicePreloadTextures(HGrDevice device, uint32_t count, const HGrTexture* textures) {
    CIGrDevice* ptr = Resolve(device);
    if (!count)
        return;
    TArray<uint32_t> ids;
    ids.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        CIGrTexture* texture = IGrTextureFromHandle(textures[i]);
        ASSERTMSG(texture, "texturePtr");
        ids[i] = IGrTextureGetId(texture);
    }
    // Marking must precede the flush, which sends the list of used ids and then clears it.
    GrIdMarkUsed(ptr->m_id, count, ids.Ptr(), 0xFFFFFFFF, 0);
    GrDeviceFlushQueues(ptr);
}

// ---- Services by back-end id --------------------------------------------------------------

void GrDeviceGetConstants(uint32_t deviceId, uint32_t* count, const float** values) {
    CIGrDevice* ptr = IGrDeviceFromId(deviceId);
    *count          = ptr->m_constants.Count() / 4;
    *values         = ptr->m_constants.Ptr();
}

bool GrDeviceGetModeParam(uint32_t deviceId, uint32_t metric, uint32_t* value) {
    CIGrDevice* ptr = IGrDeviceFromId(deviceId);
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    // No state is applied first, unlike in GrDeviceGetModeMetric: the back end may ask in the
    // middle of a flush, where a second flush would assert. On false the output is left untouched,
    // and GrDeviceGetShaderLevel relies on that for its default.
    if (ptr->m_mode >= GR_MODES || !(ptr->m_metricSet[ptr->m_mode] & (1u << metric)))
        return false;
    *value = uint32_t(ptr->m_metrics[ptr->m_mode][metric]);
    return true;
}

bool GrDeviceGetModeIndex(uint32_t deviceId, uint32_t* mode) {
    CIGrDevice* ptr = IGrDeviceFromId(deviceId);
    if (ptr->m_mode >= GR_MODES)
        return false;
    *mode = ptr->m_mode;
    return true;
}

uintptr_t GrDeviceGetBackEndWord(uint32_t deviceId) {
    return IGrDeviceFromId(deviceId)->m_backEndWord;
}

const char* GrDeviceGetName(uint32_t deviceId) {
    CIGrDevice* ptr = IGrDeviceFromId(deviceId);
    return ptr->m_title ? ptr->m_title : "Untitled";
}

void GrDeviceReportMetric(uint32_t deviceId, uint32_t mode, uint32_t metric, uint32_t value,
                          uint32_t markDirty) {
    CIGrDevice* ptr = IGrDeviceFromId(deviceId);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    ASSERTMSG(metric < GR_METRICS, "metric < GR_METRICS");
    ptr->m_metrics[mode][metric] = int32_t(value);
    ptr->m_metricSet[mode] |= 1u << metric;
    ++Module().metricChanges;
    // With markDirty zero the value is stored without being sent back to the back end that
    // reported it.
    if (markDirty && mode == ptr->m_mode)
        ptr->m_dirty |= GR_METRIC_DIRTY_BITS[metric];
}

void GrDeviceReportMode(uint32_t deviceId, uint32_t mode, uint32_t markDirty) {
    CIGrDevice* ptr = IGrDeviceFromId(deviceId);
    ASSERTMSG(mode < GR_MODES, "mode < GR_MODES");
    // An unchanged mode moves no counter, so users of the metric stamp are not made to refresh for
    // nothing.
    if (ptr->m_mode == mode)
        return;
    ptr->m_mode = mode;
    ++Module().metricChanges;
    if (markDirty)
        ptr->m_dirty = GR_DIRTY_ALL;
}

void GrDeviceNoteReset(uint32_t deviceId) {
    CIGrDevice* ptr = IGrDeviceFromId(deviceId);
    ++ptr->m_resetCount;
    // The next end of frame tells the back end to skip its present.
    ptr->m_skipPresent = 1;
    ++Module().generation;
}

uint32_t GrDeviceGetGeneration() {
    return Module().generation;
}

uint32_t GrDeviceGetMetricStamp() {
    // Both counters only grow, so their sum moves whenever either does.
    return Module().generation + Module().metricChanges;
}

uint32_t GrDeviceGetShaderLevel(uint32_t deviceId) {
    // The fallback for a device without a valid mode; otherwise the metric set in the constructor,
    // or a later value, replaces it.
    uint32_t level = 3;
    GrDeviceGetModeParam(deviceId, GR_METRIC_SHADER_LEVEL, &level);
    return level;
}

// ---- Hooks ------------------------------------------------------------------------------

void GrDeviceSetFrameStep(uint32_t step, void (*proc)()) {
    ASSERTMSG(step < GR_FRAME_STEPS, "step < GR_FRAME_STEPS");
    // Replaces the earlier hook; null removes it.
    Module().frameSteps[step] = proc;
}

void GrDeviceSetModelsDoneHook(void (*modelsDone)(uint32_t deviceId)) {
    Module().modelsDone = modelsDone;
}

void GrDeviceSetLastDeviceHook(void (*proc)()) {
    Module().lastDevice = proc;
}

void GrDeviceSetFlushHook(void (*proc)(uint32_t deviceId)) {
    Module().beforeFlush = proc;
}
