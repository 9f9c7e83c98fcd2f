// Debug draw modes of a device: flat-coloured materials that stand in for the
// scene's own (to show geometry, passes or material classes), an optional
// dark blue colour clear, and the back end's performance overlay.
//
//   0  none            3  two slots: two passes of grey, colour clears
//   1  overlay on      4  two slots: light two-pass look by culling flag
//   2  two slots: one pass of grey, colour clears
//   5  six slots: material classes (effect bits, shader bit 26, culling flag)
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

class CIGrMaterial;

// The draw path's four words of a material, as the model module keeps them.
struct GrDebugMaterialWords {
    uint32_t shaderId;
    uint32_t shaderFlags;
    uint32_t textureSetId;
    uint32_t materialFlags;
};

class GrDebug : public HandleObject {
public:
    struct Slot {
        CIGrMaterial*        material = nullptr;
        GrDebugMaterialWords words{};
    };

    GrDebug(uint32_t clearOverride, uint32_t slotCount) : m_clearOverride(clearOverride), m_slotCount(slotCount) {}
    ~GrDebug() override;
    // Replaces the draw's words with those of the slot its words choose.
    virtual void SelectMaterial(GrDebugMaterialWords* words) const = 0;

    uint32_t m_clearOverride;
    uint32_t m_slotCount;
    Slot     m_slots[6];

protected:
    const Slot& Chosen(uint32_t slot) const;
};

// The object of modes 2 to 5 with one reference; null for 0, 1 and any other
// value. Every mode also queues the overlay switch (command 14: on for mode 1,
// off otherwise) to the device being set; without one (DDI_INVALID_ID) none.
GrDebug* GrDebugCreate(uint32_t deviceId, uint32_t mode);
void     GrDebugRelease(GrDebug* debug);
// With the clear override every clear also clears the colour, to dark blue.
void     GrDebugClearHook(const GrDebug* debug, uint32_t* clearFlags, uint32_t* color);
// Marks the debug materials' textures as used on the device for this frame.
void     GrDebugNoteTextureUse(const GrDebug* debug, uint32_t deviceId);
