/*
 * Gives graphics objects ids, with one manager per kind, and keeps two sorts of bit set for each
 * device: the ids its back end has copies of, and the textures used since the last flush. Register
 * puts an object into its kind's manager, where GrIdDeref finds it again. GrIdMarkCreated records
 * copies; Unregister reads those marks through GrIdRelease and queues a destroy command to each
 * device that has one. For used textures the order is GrIdMarkUsed, GrIdSendUsed, the flush, then
 * GrIdClearUsed. The loops over devices leave out slot 0.
 */
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrIdRestart.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/IdMgr.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDeviceQueue.h"

template <>
struct TArrayRelocatable<GrIdDeviceMarks> : std::true_type {};

// Never destroyed: objects with ids may outlive every other static at exit.
static IdMgr<CIGrIdObject>* Managers() {
    // Created on the first call, so the managers are there even when another static's constructor
    // registers an object.
    static IdMgr<CIGrIdObject>* s_managers = new IdMgr<CIGrIdObject>[DDI_IDS];
    return s_managers;
}

static IdMgr<CIGrIdObject>* Manager(uint32_t kind) {
    ASSERTMSG(kind < DDI_IDS, "type < DDI_IDS");
    return &Managers()[kind];
}

// Interactive thread only, like the back ends that mark. Never destroyed, for
// the same reason as the managers.
static TArray<GrIdDeviceMarks>& s_devices = *new TArray<GrIdDeviceMarks>;
// Set once any device marks an object of the kind; lets releases of kinds no
// back end copies return at once.
static uint32_t s_kindFlags[DDI_IDS];

// ---- CIGrIdObject -------------------------------------------------------------------

CIGrIdObject::~CIGrIdObject() {
    ASSERTMSG((m_id != DDI_INVALID_ID) == (m_type < DDI_IDS),
              "(m_id != DDI_INVALID_ID) == (m_type < DDI_IDS)");
    if (m_id != DDI_INVALID_ID)
        Unregister();
}

uint32_t CIGrIdObject::Register(uint32_t kind) {
    ASSERTMSG(kind < DDI_IDS, "type < DDI_IDS");
    ASSERTMSG(m_id == DDI_INVALID_ID, "m_id == DDI_INVALID_ID");
    ASSERTMSG(m_type == DDI_IDS, "m_type == DDI_IDS");
    m_id   = IdMgrAdd(Manager(kind), this);
    m_type = kind;
    return m_id;
}

static void GrIdForgetUsedTexture(uint32_t id);

void CIGrIdObject::Unregister() {
    ASSERTMSG(m_id != DDI_INVALID_ID, "m_id != DDI_INVALID_ID");
    ASSERTMSG(m_type < DDI_IDS, "m_type < DDI_IDS");
    // Must come before IdMgrRemove: the commands name this id, and once the manager has it back
    // the id may go to a new object, whose copies they would then destroy.
    GrIdRelease(m_type, m_id);
    // A dead texture left in a used set would reach the back ends in the next
    // command 33 and be dereferenced there.
    if (m_type == DDI_ID_TEXTURE)
        GrIdForgetUsedTexture(m_id);
    IdMgrRemove(Manager(m_type), m_id);
    // Back to the unregistered pair, so the destructor does not unregister again and Register may
    // be called anew.
    m_id   = DDI_INVALID_ID;
    m_type = DDI_IDS;
}

// ---- Dereference ----------------------------------------------------------------------

CIGrIdObject* GrIdDeref(uint32_t kind, uint32_t id) {
    CIGrIdObject* ptr = IdMgrGet(Manager(kind), id);
    if (!ptr)
        LogMsg(LOG_ERROR, "Dereferenced id object of type %u is null.\n", kind);
    ASSERT(ptr);
    ASSERTMSG(ptr->m_type == kind, "ptr->m_type == type");
    return ptr;
}

CIGrIdObject* GrIdDerefHandle(const HandleRec* handle, uint32_t tag, uint32_t kind) {
    CIGrIdObject* ptr = static_cast<CIGrIdObject*>(HandleGetObject(handle, tag));
    ASSERT(ptr);
    if (ptr->m_type != kind)
        LogMsg(LOG_ERROR, "Unexpected type on id object.  Expected %u, got %u.\n", kind,
               ptr->m_type);
    ASSERTMSG(ptr->m_type == kind, "ptr->m_type == type");
    return ptr;
}

bool GrIdIsValid(uint32_t kind, uint32_t id) {
    return IdMgrIsValid(Manager(kind), id);
}

// ---- Bit sets -------------------------------------------------------------------------

static void BitSetAdd(TArray<uint32_t>* set, uint32_t id) {
    // Id 70 needs 70 / 32 + 1 = 3 words and sets bit 6 of word 2.
    uint32_t words = id / 32 + 1;
    uint32_t count = set->Count();
    if (count < words) {
        set->SetCount(words);
        // Words gained by growth are zeroed here, as stray bits would count as marked ids.
        for (uint32_t w = count; w < words; ++w)
            (*set)[w] = 0;
    }
    (*set)[id / 32] |= 1u << (id % 32);
}

// Clears the bit; false when it was not set.
static bool BitSetRemove(TArray<uint32_t>* set, uint32_t id) {
    // A set is only as long as its marked ids have needed, so an id past the end is simply not
    // marked.
    if (id / 32 >= set->Count())
        return false;
    uint32_t& word = (*set)[id / 32];
    uint32_t  bit  = 1u << (id % 32);
    if (!(word & bit))
        return false;
    word &= ~bit;
    return true;
}

static bool BitSetHas(const TArray<uint32_t>& set, uint32_t id) {
    return id / 32 < set.Count() && (set[id / 32] & (1u << (id % 32)));
}

// Adds the record on first use. Growth can move the whole array, so use the pointer at once and do
// not keep it across a call for a higher device id.
static GrIdDeviceMarks* DeviceMarks(uint32_t deviceId) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERTMSG(deviceId < DDI_DEVICE_INDEX_LIMIT, "deviceId < DDI_DEVICE_INDEX_LIMIT");
    if (s_devices.Count() <= deviceId)
        s_devices.SetCount(deviceId + 1);
    return &s_devices[deviceId];
}

static GrIdDeviceMarks* DeviceMarksIfAny(uint32_t deviceId) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    return deviceId < s_devices.Count() ? &s_devices[deviceId] : nullptr;
}

// ---- Per-device bookkeeping -------------------------------------------------------------

void GrIdMarkCreated(uint32_t deviceId, uint32_t kind, uint32_t id) {
    ASSERTMSG(kind < DDI_IDS, "type < DDI_IDS");
    ASSERTMSG(id != DDI_INVALID_ID, "id != DDI_INVALID_ID");
    GrIdDeviceMarks* marks = DeviceMarks(deviceId);
    s_kindFlags[kind]      = 1;
    BitSetAdd(&marks->created[kind], id);
}

void GrIdRelease(uint32_t kind, uint32_t id) {
    ASSERTMSG(kind < DDI_IDS, "type < DDI_IDS");
    if (!s_kindFlags[kind])
        return;
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    // Counts down to device 1: three records give 2, then 1, and with no records the first test
    // already fails.
    for (uint32_t device = s_devices.Count(); device-- > 1;) {
        // Cleared before queuing, so a second release sends nothing.
        if (!BitSetRemove(&s_devices[device].created[kind], id))
            continue;
        auto* cmd = static_cast<DdiCmdDestroyObject*>(
            GrDeviceAllocCommand(device, 0, sizeof(DdiCmdDestroyObject)));
        cmd->hdr.type = DDI_CMD_DESTROY_OBJECT;
        cmd->kind     = kind;
        cmd->id       = id;
    }
}

// Does not look at s_kindFlags as GrIdRelease does, because GrIdMarkUsed leaves that flag alone: a
// texture can be in a used set though no device marked a copy of it.
static void GrIdForgetUsedTexture(uint32_t id) {
    if (!s_devices.Count())
        return;
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    for (uint32_t device = 1; device < s_devices.Count(); ++device)
        BitSetRemove(&s_devices[device].usedTextures, id);
}

void GrIdMarkUsed(uint32_t deviceId, uint32_t count, const uint32_t ids[], uint32_t mask,
                  float depth) {
    ASSERT(depth >= 0);  // NaN fails too
    GrIdDeviceMarks* marks = DeviceMarks(deviceId);
    for (uint32_t i = 0; i < count; ++i) {
        if (ids[i] == DDI_INVALID_ID)
            continue;
        // From 32 entries on the mask is ignored, since it has no bits for them and such a shift
        // is undefined. With count 3 and mask 5, ids[0] and ids[2] are marked.
        if (count >= 32 || (mask & (1u << i)))
            BitSetAdd(&marks->usedTextures, ids[i]);
    }
}

void GrIdSendUsed(uint32_t deviceId) {
    GrIdDeviceMarks* marks = DeviceMarksIfAny(deviceId);
    // GrIdClearUsed keeps the length, so once a texture has been marked, even a set of zero words
    // is sent.
    if (!marks || !marks->usedTextures.Count())
        return;
    uint32_t words = marks->usedTextures.Count();
    // The bit words follow the fixed part of the command directly; 3 words add 12 bytes.
    uint32_t bytes = sizeof(DdiCmdUseTextures) + 4 * words;
    auto*    cmd   = static_cast<DdiCmdUseTextures*>(GrDeviceAllocCommand(deviceId, 1, bytes));
    cmd->hdr.type  = DDI_CMD_USE_TEXTURES;
    cmd->count     = words;
    std::memcpy(reinterpret_cast<uint8_t*>(cmd) + sizeof(DdiCmdUseTextures),
                marks->usedTextures.Ptr(), 4 * words);
}

void GrIdClearUsed(uint32_t deviceId) {
    GrIdDeviceMarks* marks = DeviceMarksIfAny(deviceId);
    if (!marks)
        return;
    for (uint32_t& word : marks->usedTextures)
        word = 0;
}

void GrIdSendTextureUpdate(uint32_t textureId, const uint32_t words[4]) {
    if (!s_kindFlags[DDI_ID_TEXTURE])
        return;
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    for (uint32_t device = s_devices.Count(); device-- > 1;) {
        if (!BitSetHas(s_devices[device].created[DDI_ID_TEXTURE], textureId))
            continue;
        auto* cmd = static_cast<DdiCmdTextureUpdate*>(
            GrDeviceAllocCommand(device, 1, sizeof(DdiCmdTextureUpdate)));
        cmd->hdr.type  = DDI_CMD_TEXTURE_UPDATE;
        cmd->textureId = textureId;
        std::memcpy(cmd->region, words, sizeof(cmd->region));
    }
}

void GrIdResetDevice(uint32_t deviceId) {
    GrIdDeviceMarks* marks = DeviceMarksIfAny(deviceId);
    if (!marks)
        return;
    // s_kindFlags stays set, since other devices may still have copies. With its marks gone, this
    // device is sent nothing by later releases.
    for (TArray<uint32_t>& set : marks->created)
        set.Clear();
    marks->usedTextures.Clear();
}

const GrIdDeviceMarks* GrIdGetDeviceMarks(uint32_t deviceId) {
    return DeviceMarksIfAny(deviceId);
}

uint32_t GrIdGetDeviceCount() {
    return s_devices.Count();
}

uint32_t GrIdRestartUnusedKinds() {
    uint32_t held = 0;
    for (uint32_t kind = 0; kind < DDI_IDS; ++kind) {
        IdMgr<CIGrIdObject>*     mgr = Manager(kind);
        // The lock covers both the scan and the reset, so no object can be added between them.
        IdMgrScope<CIGrIdObject> scope(mgr);
        bool                     any = mgr->m_deferredArray.Count() != 0;
        for (uint32_t i = 1; i < mgr->m_refArray.Count() && !any; ++i)
            any = mgr->m_refArray[i] != nullptr;
        if (any) {
            // Kinds 0 and 3 still in use give 1 | 8 = 9.
            held |= 1u << kind;
            continue;
        }
        // IdMgrClear's work, under the lock already held.
        mgr->m_refArray.SetCount(1);
        // The free list must go too, or it could hand out ids from before the restart.
        mgr->m_freeArray.SetCount(0);
    }
    return held;
}
