/*
 * Builds replacement materials for debug drawing and swaps them in at draw time. GrDebugCreate
 * first sends the device its overlay switch, then for modes 2 to 5 builds an object whose slots
 * each hold a material and its cached draw words. SelectMaterial reads the flags of the words
 * passed in and overwrites them with a slot's words, so the draw keeps its culling choice but
 * takes the debug look. The object owns its slot materials until the last reference goes.
 */
#include "Engine/Gr/GrDebug.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrDdi.h"
#include "Engine/Gr/GrDeviceQueue.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/Img/ImgDxt.h"

namespace {

// Indexed by slot parity. The two values differ only in 0x80, the culling flag, so an odd slot is
// the culling-disabled twin of the even slot before it.
constexpr uint32_t kSlotFlags[2]   = {0x100, 0x180};
constexpr uint32_t kCullingFlag    = GR_MATERIAL_DISABLE_CULLING;  // 0x80
constexpr uint32_t kEffectBits     = 0xE0000;                      // flag bits 17 to 19
constexpr uint32_t kShaderClassBit = 1u << 26;
constexpr uint32_t kDarkBlue       = 0x00000080;
constexpr uint32_t kOp3            = 3;
constexpr uint32_t kLayerFlags     = 0x22;

class GrDebugTwoSlots final : public GrDebug {
public:
    // A nonzero clearOverride makes GrDebugClearHook force the clear colour.
    explicit GrDebugTwoSlots(uint32_t clearOverride) : GrDebug(clearOverride, 2) {}
    void SelectMaterial(GrDebugMaterialWords* words) const override {
        *words = Chosen((words->materialFlags & kCullingFlag) ? 1 : 0).words;
    }
};

// Slots form three pairs, and the incoming flags pick the pair. Effect bits are tested first, so
// they win over the shader class bit. For example, materialFlags 0x20080 gives base 4 plus 1 for
// culling disabled, slot 5, whatever shaderFlags holds.
class GrDebugSixSlots final : public GrDebug {
public:
    GrDebugSixSlots() : GrDebug(0, 6) {}
    void SelectMaterial(GrDebugMaterialWords* words) const override {
        uint32_t base = 0;
        if (words->materialFlags & kEffectBits)
            base = 4;
        else if (words->shaderFlags & kShaderClassBit)
            base = 2;
        *words = Chosen(base + ((words->materialFlags & kCullingFlag) ? 1 : 0)).words;
    }
};

// A 4 x 4 single-level DXT1 texture of one opaque colour.
CIGrTexture* ColorTexture(uint8_t r, uint8_t g, uint8_t b) {
    ColorArgb pixels[16];
    for (ColorArgb& p : pixels)
        p = 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | b;
    uint32_t block[4], words = 0;
    DxtEncodeBlock(block, &words, pixels, DXT_BLOCK_OPAQUE, DXT_ALPHA_PLAIN);
    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(block)};
    return IGrTextureCreate(levels, GR_FORMAT_DXT1, Coord2u{4, 4}, 1, 0);
}

struct Layer {
    CIGrTexture* texture;
    uint32_t     op, flags;
};

// Slot `index` of the object: its material and the words the draw path takes.
void FillSlot(GrDebug* debug, uint32_t index, uint32_t layerCount, const Layer layers[]) {
    // These arrays hold two entries, so layerCount must not exceed 2.
    CIGrTexture*  textures[2];
    uint32_t      ops[2], flags[2];
    const int32_t none[2] = {-1, -1};
    for (uint32_t i = 0; i < layerCount; ++i) {
        textures[i] = layers[i].texture;
        ops[i]      = layers[i].op;
        flags[i]    = layers[i].flags;
    }
    CIGrMaterial* material =
        IGrMaterialCreate(layerCount, textures, ops, flags, none, none, kSlotFlags[index & 1], GR_SORT_DEFAULT);
    ASSERTMSG(material, "material");
    // The draw words are read once here, so SelectMaterial only has to copy them.
    GrMaterialDrawInfo info;
    IGrMaterialGetDrawInfo(material, &info);
    debug->m_slots[index].material = material;
    debug->m_slots[index].words    = {info.shaderId, info.shaderFlags, info.textureSetId, info.materialFlags};
}

// A slot pair: the material with flags 0x100, then the same with 0x180.
void FillPair(GrDebug* debug, uint32_t first, uint32_t layerCount, const Layer layers[]) {
    FillSlot(debug, first, layerCount, layers);
    FillSlot(debug, first + 1, layerCount, layers);
}

// Sent for every mode, not just 1, so that choosing any other mode turns the overlay off.
void SendOverlaySwitch(uint32_t deviceId, uint32_t mode) {
    if (deviceId == DDI_INVALID_ID)
        return;
    auto* cmd     = static_cast<DdiCmdPerfHud*>(GrDeviceAllocCommand(deviceId, 1, sizeof(DdiCmdPerfHud)));
    cmd->hdr.type = DDI_CMD_PERF_HUD;
    cmd->on       = mode == 1;
}

// Returns null for modes outside 2 to 5, including 1, which needs only the overlay command.
GrDebug* Build(uint32_t mode) {
    GrDebug* debug = nullptr;
    switch (mode) {
    case 2: {
        debug            = new GrDebugTwoSlots(1);
        CIGrTexture* grey = ColorTexture(32, 32, 32);
        const Layer  layers[1] = {{grey, kOp3, 0}};
        FillPair(debug, 0, 1, layers);
        // The local texture reference is dropped only after both materials have been created from
        // it.
        HandleObjectReleaseRef(grey);
        break;
    }
    case 3: {
        debug             = new GrDebugTwoSlots(1);
        CIGrTexture* grey = ColorTexture(32, 32, 32);
        // The same grey layer appears twice, the second time starting a new pass.
        const Layer  layers[2] = {{grey, kOp3, 0}, {grey, kOp3, GR_TEXFLAG_NEW_PASS}};
        FillPair(debug, 0, 2, layers);
        HandleObjectReleaseRef(grey);
        break;
    }
    case 4: {
        debug              = new GrDebugTwoSlots(0);
        CIGrTexture* light = ColorTexture(224, 224, 255);
        CIGrTexture* dark  = ColorTexture(48, 48, 64);
        const Layer  layers[2] = {{light, GR_TEXOP_LOAD, kLayerFlags}, {dark, GR_TEXOP_LOAD, GR_TEXFLAG_NEW_PASS}};
        FillPair(debug, 0, 2, layers);
        HandleObjectReleaseRef(light);
        HandleObjectReleaseRef(dark);
        break;
    }
    case 5: {
        debug = new GrDebugSixSlots;
        CIGrTexture* textures[4] = {ColorTexture(224, 224, 224), ColorTexture(0, 160, 255),
                                    ColorTexture(255, 0, 0), ColorTexture(224, 0, 224)};
        // Slots 0 and 1 get different colours, so culling shows in the plain pair; the other two
        // pairs use one colour each.
        static const uint32_t kSlotTexture[6] = {0, 1, 2, 2, 3, 3};
        for (uint32_t slot = 0; slot < 6; ++slot) {
            const Layer layers[1] = {{textures[kSlotTexture[slot]], GR_TEXOP_LOAD, kLayerFlags}};
            FillSlot(debug, slot, 1, layers);
        }
        for (CIGrTexture* texture : textures)
            HandleObjectReleaseRef(texture);
        break;
    }
    default:
        return nullptr;
    }
    // This reference belongs to the caller, who gives it up through GrDebugRelease.
    HandleObjectAddRef(debug);
    return debug;
}

}  // namespace

// Every slot below m_slotCount must have been filled, as Build does before returning the object.
GrDebug::~GrDebug() {
    for (uint32_t i = 0; i < m_slotCount; ++i) {
        ASSERTMSG(m_slots[i].material, "m_material");
        IGrMaterialRelease(m_slots[i].material);
    }
}

const GrDebug::Slot& GrDebug::Chosen(uint32_t slot) const {
    ASSERTMSG(m_slots[slot].material, "m_material");
    return m_slots[slot];
}

GrDebug* GrDebugCreate(uint32_t deviceId, uint32_t mode) {
    SendOverlaySwitch(deviceId, mode);
    return Build(mode);
}

void GrDebugRelease(GrDebug* debug) {
    if (debug)
        HandleObjectReleaseRef(debug);
}

// The colour flag is ORed in, so other requested clears stay. Without the override, both outputs
// are left untouched. The object must not be null.
void GrDebugClearHook(const GrDebug* debug, uint32_t* clearFlags, uint32_t* color) {
    if (!debug->m_clearOverride)
        return;
    *clearFlags |= DDI_CLEAR_COLOR;
    *color = kDarkBlue;
}

// Covers all slots, since any of them may be selected by a draw.
void GrDebugNoteTextureUse(const GrDebug* debug, uint32_t deviceId) {
    for (uint32_t i = 0; i < debug->m_slotCount; ++i)
        IGrMaterialNoteTextureUse(debug->m_slots[i].material, deviceId, 0, 0);
}
