// Graphics object ids: every object a back end may refer to carries an id,
// unique within its kind, that the core writes into the command stream and
// the back ends turn back into the object through the callback table. Per
// device, the core remembers which objects the device's back end holds a copy
// of, so that it can tell exactly those back ends when a copy must go.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Gr/GrDdi.h"

// The base of every object that has an id. Registered exactly when m_id is
// not DDI_INVALID_ID, and exactly then m_type is below DDI_IDS.
class CIGrIdObject : public HandleObject {
public:
    CIGrIdObject() = default;
    // For objects whose kind is known at construction: registers at once.
    explicit CIGrIdObject(uint32_t kind) { Register(kind); }
    ~CIGrIdObject() override;

    uint32_t Register(uint32_t kind);
    void     Unregister();

    uint32_t m_id   = DDI_INVALID_ID;
    uint32_t m_type = DDI_IDS;
};

// The object of a kind's id; an id with no object logs the kind and is fatal,
// and so is an object of another kind.
CIGrIdObject* GrIdDeref(uint32_t kind, uint32_t id);
// The object behind a handle of the given tag, which must be of the kind.
CIGrIdObject* GrIdDerefHandle(const HandleRec* handle, uint32_t tag, uint32_t kind);
// Whether the id names a live object of the kind; never asserts or logs.
bool GrIdIsValid(uint32_t kind, uint32_t id);

// ---- Per-device bookkeeping (interactive thread only) ----------------------------

// What one device's back end holds, as bit sets over ids (bit id % 32 of word id / 32).
struct GrIdDeviceMarks {
    TArray<uint32_t> created[DDI_IDS];
    TArray<uint32_t> usedTextures;  // marked since the device's last flush
};

// The back end made its own copy of (kind, id) on the device (callback slot 18).
void GrIdMarkCreated(uint32_t deviceId, uint32_t kind, uint32_t id);
// Queues a command 28 to every device that holds (kind, id) and forgets the marks.
void GrIdRelease(uint32_t kind, uint32_t id);
// Marks textures used on the device: all of them when count >= 32, else those
// whose bit is set in mask. DDI_INVALID_ID entries are skipped.
void GrIdMarkUsed(uint32_t deviceId, uint32_t count, const uint32_t ids[], uint32_t mask, float depth);
// Queues the device's used-texture set as a command 33 (queue 1), before a flush.
void GrIdSendUsed(uint32_t deviceId);
// Zeroes the used-texture set after a flush; its length stays.
void GrIdClearUsed(uint32_t deviceId);
// Queues a command 34 to every device that holds the texture.
void GrIdSendTextureUpdate(uint32_t textureId, const uint32_t words[4]);
// Forgets every mark of a device whose context is gone; queues nothing.
void GrIdResetDevice(uint32_t deviceId);

// The device's record, or null when it has none (for reports and tests).
const GrIdDeviceMarks* GrIdGetDeviceMarks(uint32_t deviceId);
uint32_t               GrIdGetDeviceCount();
