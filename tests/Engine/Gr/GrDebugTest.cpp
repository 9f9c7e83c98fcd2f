/*
 * Checks the debug drawing modes from the choice of mode to the commands the back end receives.
 * Setting a mode on a device replaces its GrDebug object, whose slots each hold the shader,
 * texture set and flags that stand in for a drawn material's own. The tests read those slots
 * through the device, then flush and look at the recorded overlay, clear and batch commands. A
 * pointer to the debug object must be fetched again after a mode change.
 */
#include "Engine/Gr/GrDebug.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <vector>

#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTex2d.h"
#include "support/GrModelSceneTest.h"

namespace {

// The channels are signed so that the difference of two colours can go below zero before std::abs.
struct Rgb {
    int r, g, b;
};

// The colour of a slot's texture `layer`, decoded by the texture module.
Rgb SlotColor(const GrDebug::Slot& slot, uint32_t layer) {
    // The layer is an index into the slot's texture set and must be below the count that the set
    // reports.
    uint32_t        count = 0;
    const uint32_t* ids   = nullptr;
    GrMaterialDdiGetTextures(slot.words.textureSetId, &count, &ids);
    EXPECT_LT(layer, count);
    uint32_t texels[16];
    DdiTextureBlt(ids[layer], texels, GR_FORMAT_ARGB_8888, 16, 0);
    // One texel stands for the whole texture. A value of 0xFF00A0FF unpacks to red 0, green 160
    // and blue 255.
    return Rgb{int(texels[5] >> 16 & 0xFF), int(texels[5] >> 8 & 0xFF), int(texels[5] & 0xFF)};
}

// Within what a 5:6:5 endpoint keeps of a colour.
void ExpectColor(Rgb got, Rgb want, const char* what) {
    // Red and blue keep five bits, in steps of about 8, and green keeps six, in steps of about 4.
    // The limits allow one such step.
    EXPECT_LE(std::abs(got.r - want.r), 8) << what;
    EXPECT_LE(std::abs(got.g - want.g), 4) << what;
    EXPECT_LE(std::abs(got.b - want.b), 8) << what;
}

GrMaterialDrawInfo Info(HGrMaterial m) {
    GrMaterialDrawInfo info{};
    IGrMaterialGetDrawInfo(IGrMaterialFromHandle(m), &info);
    return info;
}

class GrDebugTest : public GrModelSceneTest {};

TEST_F(GrDebugTest, ModesBuildTheirSlotsAndSwitchTheOverlayOnTheirOwnDevice) {
    struct Row {
        uint32_t mode, slots, clearOverride;
        Rgb      colors[6];
    };
    const Rgb  grey{32, 32, 32};
    // Colours beyond a row's slot count are left at zero and never compared. In mode 5 the slots
    // go in pairs, and the second and third pairs share one colour.
    const Row  rows[] = {
        {2, 2, 1, {grey, grey}},
        {3, 2, 1, {grey, grey}},
        {4, 2, 0, {{224, 224, 255}, {224, 224, 255}}},
        {5, 6, 0, {{224, 224, 224}, {0, 160, 255}, {255, 0, 0}, {255, 0, 0}, {224, 0, 224}, {224, 0, 224}}},
    };
    for (const Row& r : rows) {
        recorder.Clear();
        GrDeviceSetDebugMode(device, r.mode);
        GrDeviceFlush(device);
        std::vector<GrDdiRecord> hud = recorder.OfType(DDI_CMD_PERF_HUD);
        ASSERT_EQ(hud.size(), 1u);
        EXPECT_EQ(hud[0].device, id);
        // Word takes a byte offset: 8 skips the length and type words and reads the overlay's on
        // word, 0 for these modes.
        EXPECT_EQ(hud[0].Word(8), 0u);
        const GrDebug* debug = IGrDeviceFromHandle(device)->m_debug;
        ASSERT_NE(debug, nullptr);
        EXPECT_EQ(debug->m_slotCount, r.slots);
        EXPECT_EQ(debug->m_clearOverride, r.clearOverride);
        for (uint32_t s = 0; s < r.slots; ++s) {
            // Slots alternate: the odd one of each pair carries 0x80 on top of the 0x100 they
            // share.
            EXPECT_EQ(debug->m_slots[s].words.materialFlags, s & 1 ? 0x180u : 0x100u) << r.mode << " " << s;
            ExpectColor(SlotColor(debug->m_slots[s], 0), r.colors[s], "slot colour");
        }
        if (r.mode == 4)
            ExpectColor(SlotColor(debug->m_slots[0], 1), Rgb{48, 48, 64}, "second pass");
    }

    // Mode 1 makes no object and switches the overlay on; leaving it switches it off.
    recorder.Clear();
    GrDeviceSetDebugMode(device, 1);
    EXPECT_EQ(IGrDeviceFromHandle(device)->m_debug, nullptr);
    GrDeviceSetDebugMode(device, 2);
    GrDeviceFlush(device);
    std::vector<GrDdiRecord> hud = recorder.OfType(DDI_CMD_PERF_HUD);
    // One record comes from entering mode 1 and one from leaving it for mode 2. Both waited in the
    // queue for the single flush.
    ASSERT_EQ(hud.size(), 2u);
    EXPECT_EQ(hud[0].Word(8), 1u);
    EXPECT_EQ(hud[1].Word(8), 0u);
    EXPECT_EQ(IGrDeviceFromHandle(device)->m_debug->m_slotCount, 2u);

    // The switch goes to the device whose mode is set, not to the default one.
    HGrDevice second = GrDeviceCreate(0, 0, nullptr);
    // The first device stays the default when a second is made, so a switch sent to the default
    // device would show up under the wrong id.
    ASSERT_NE(second, nullptr);
    recorder.Clear();
    GrDeviceSetDebugMode(second, 1);
    // Both devices are flushed, so a record queued on the wrong one would be seen as well.
    GrDeviceFlush(device);
    GrDeviceFlush(second);
    hud = recorder.OfType(DDI_CMD_PERF_HUD);
    ASSERT_EQ(hud.size(), 1u);
    EXPECT_EQ(hud[0].device, IGrDeviceFromHandle(second)->m_id);
    GrDeviceClose(second);
    GrDeviceSetDebugMode(device, 0);
    EXPECT_EQ(IGrDeviceFromHandle(device)->m_debug, nullptr);

    // Without a device nothing is queued, and no object is made for 0 and 1.
    EXPECT_EQ(GrDebugCreate(DDI_INVALID_ID, 1), nullptr);
    // An object can be made without a device, and then belongs to the caller, who must release it.
    // Mode 6 makes none even with a valid device.
    GrDebug* spare = GrDebugCreate(DDI_INVALID_ID, 3);
    ASSERT_NE(spare, nullptr);
    GrDebugRelease(spare);
    EXPECT_EQ(GrDebugCreate(id, 6), nullptr);
}

// Modes 2 and 3 turn a depth-only clear into a depth and colour clear and replace the caller's
// white with 0x00000080. The other modes pass both words through unchanged.
TEST_F(GrDebugTest, ClearOverrideAddsTheDarkBlueColourClear) {
    struct Row {
        uint32_t mode, flags, wantFlags, wantColor;
    };
    const Row rows[] = {
        {0, DDI_CLEAR_DEPTH, DDI_CLEAR_DEPTH, 0xFFFFFFFF},
        {2, DDI_CLEAR_DEPTH, DDI_CLEAR_DEPTH | DDI_CLEAR_COLOR, 0x00000080},
        {3, DDI_CLEAR_DEPTH, DDI_CLEAR_DEPTH | DDI_CLEAR_COLOR, 0x00000080},
        {4, DDI_CLEAR_DEPTH, DDI_CLEAR_DEPTH, 0xFFFFFFFF},
        {5, DDI_CLEAR_COLOR, DDI_CLEAR_COLOR, 0xFFFFFFFF},
    };
    for (const Row& r : rows) {
        GrDeviceSetDebugMode(device, r.mode);
        recorder.Clear();
        uint32_t color = 0xFFFFFFFF;
        GrDeviceClear(device, r.flags, &color);
        GrDeviceFlush(device);
        std::vector<GrDdiRecord> clears = recorder.OfType(DDI_CMD_CLEAR);
        ASSERT_EQ(clears.size(), 1u);
        EXPECT_EQ(clears[0].Word(8), r.wantFlags) << r.mode;
        EXPECT_EQ(clears[0].Word(12), r.wantColor) << r.mode;
    }
    GrDeviceSetDebugMode(device, 0);
}

// In mode 5 the slot is twice the class plus one if 0x80 is set. The class is 0 by default, 1 for
// shader bit 26 and 2 for an effect bit, so bit 26 with 0x80 gives 2 * 1 + 1 = 3. Modes 2 and 4
// look at 0x80 alone in these rows.
TEST_F(GrDebugTest, TheDrawWordsChooseTheSlot) {
    struct Row {
        uint32_t mode, shaderFlags, materialFlags, slot;
    };
    const Row rows[] = {
        {2, 0, 0, 0},
        {2, 1u << 26, 0x80, 1},
        {4, 0, 0x20000 | 0x80, 1},
        {5, 0, 0, 0},                      // light grey
        {5, 0, 0x80, 1},
        {5, 1u << 26, 0, 2},
        {5, 1u << 26, 0x80, 3},
        {5, 1u << 26, 0x40000, 4},         // the effect bits win over the shader bit
        {5, 0, 0x20000 | 0x80, 5},         // magenta, flags 0x180
        {5, 0, 0x80000 | 0x80, 5},
        {5, 1u << 25, 0x10000, 0},
    };
    for (const Row& r : rows) {
        GrDeviceSetDebugMode(device, r.mode);
        const GrDebug*       debug = IGrDeviceFromHandle(device)->m_debug;
        // The ids 123 and 456 are made up. SelectMaterial must overwrite all four words in place
        // with those of the chosen slot.
        GrDebugMaterialWords w     = {123, r.shaderFlags, 456, r.materialFlags};
        debug->SelectMaterial(&w);
        const GrDebugMaterialWords& want = debug->m_slots[r.slot].words;
        EXPECT_EQ(w.shaderId, want.shaderId) << r.mode << " " << r.slot;
        EXPECT_EQ(w.shaderFlags, want.shaderFlags);
        EXPECT_EQ(w.textureSetId, want.textureSetId);
        EXPECT_EQ(w.materialFlags, want.materialFlags);
    }
    GrDeviceSetDebugMode(device, 0);
}

TEST_F(GrDebugTest, TheSceneIsDrawnWithTheSlotMaterials) {
    HGrMaterial plain  = scene.Material(0, 0, 0, 2);
    // A blended layer makes the shader translucent (bit 26).
    HGrMaterial blend = scene.Material(0, 7, GR_MATERIAL_DISABLE_CULLING, 5);
    ASSERT_TRUE(Info(blend).shaderFlags & GR_SHADER_TRANSLUCENT);
    HGrModel    models[2] = {scene.Model({plain}, {0, 0, 20}), scene.Model({blend}, {0, 0, 30})};
    GrDeviceSetDebugMode(device, 5);
    // Read after the mode is set, because setting it makes a new object.
    const GrDebug* debug = IGrDeviceFromHandle(device)->m_debug;
    recorder.Clear();
    GrDeviceDrawModels(device, 2, models, 0);
    GrDeviceFlush(device);
    std::vector<GrDdiRecord> batches = recorder.OfType(DDI_CMD_DRAW_BATCH);
    ASSERT_EQ(batches.size(), 1u);
    // A draw counts for a slot only when shader, texture set and flags all agree, since slots may
    // share some of these words.
    GrBatchSeen seen = GrReadBatch(batches[0].bytes);
    ASSERT_EQ(seen.draws.size(), 2u);
    std::vector<uint32_t> slots;
    for (const GrDrawSeen& d : seen.draws)
        for (uint32_t s = 0; s < 6; ++s)
            if (d.shaderId == debug->m_slots[s].words.shaderId &&
                d.textureSetId == debug->m_slots[s].words.textureSetId &&
                d.item.flags == debug->m_slots[s].words.materialFlags)
                slots.push_back(s);
    // The order of the two draws is not under test, so the slots are sorted. The plain material
    // gives slot 0; the translucent one without culling gives 2 + 1 = 3.
    std::sort(slots.begin(), slots.end());
    EXPECT_EQ(slots, (std::vector<uint32_t>{0, 3}));
    // The debug textures are sent to the back end as used.
    EXPECT_FALSE(recorder.OfType(DDI_CMD_USE_TEXTURES).empty());
    GrDeviceSetDebugMode(device, 0);
}

}  // namespace
