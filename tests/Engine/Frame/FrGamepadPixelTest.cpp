// The gamepad cursor drawn on llvmpipe (CtlRig, 1280 x 720): the content
// set's cursor art (the writer's file for 382127) snapped onto a check box
// (the button answers the cursor's anchor query with its box's centre), with
// the frame cursor of the hovered box shown in the cursor's overlay child
// (its upper right quarter),
// over a panel of the interface's sliced art; compared with its stored
// reference (tests/data/Engine/Frame/GamepadCursor.rgb.gz, looked at once by
// a person; KV_WRITE_REFERENCE=1 writes it again), by the arrow's own
// colour where the snap put its tip, and by the panel showing through the
// art's clear corner.
#include <gtest/gtest.h>

#include <filesystem>

#include "Engine/Controls/Ctl.h"
#include "content/ContentUiArt.h"
#include "support/CtlRig.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

std::string GpxReference() {
    return (SourceTreePath("tests/Engine/Frame") / "../../data/Engine/Frame/GamepadCursor.rgb.gz").string();
}

// The game's check boxes give their box a size (the button's layout hook).
int32_t GpxBoxProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == 95) {
        auto* p      = reinterpret_cast<CtlBtnLayoutParams*>(l);
        p->boxWidth  = 24;
        p->boxHeight = 24;
        p->textGap   = 8;
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

class GpxTest : public ::testing::Test {
protected:
    // The scene; `cursor` false leaves the cursor out (the fault the
    // comparison must see).
    std::vector<uint32_t> Scene(bool cursor, FramePoint* snapped, FrameId* boxOut) {
        std::u16string panelArt = rig.Art("panel.dds", 64, 32, [](uint32_t x, uint32_t y) {
            return ContentUiArtTexel(CONTENT_UI_ART_SLICED, x, y);
        });
        std::u16string overlayArt = rig.Art("overlay.dds", 16, 16, [](uint32_t, uint32_t) { return 0xFF20C040u; });
        ContentRng   rng(1);
        ContentBytes bytes;
        ContentWriteUiArt(rng, CONTENT_UI_ART_GAMEPAD_CURSOR, &bytes);
        EXPECT_TRUE(ContentSaveFile(rig.folder / "gamepad-cursor.atex", bytes.data(), bytes.size()));
        std::u16string cursorArt = rig.folder.PathW("gamepad-cursor.atex");

        HGrMaterial panelMaterial = FrameArtMaterial(panelArt.c_str(), 0, 0);
        CtlImgImage image{panelMaterial, {1, 1}, {0, 0}, {64, 32}};
        FrameId     panel = FrameCreate(0, 0, 1, CtlImgProc, reinterpret_cast<uintptr_t>(&image), nullptr);
        HandleClose(HandleRecOf(panelMaterial));
        FrameSetRect(panel, {300, 200}, {600, 300});
        FrameId box = FrameCreate(panel, CTL_BTN_STYLE_CHECK, 2, CtlBtnProc, 0, nullptr);
        FrameSubclass(box, GpxBoxProc, 0);
        CtlBtnSetUnencodedText(box, u"Gamepad");
        FrameSetRect(box, {100, 120}, {200, 40});
        const uint32_t hot[2] = {0, 0};
        FrameSetCursorTexture(box, overlayArt.c_str(), hot);
        *boxOut = box;
        FrameEnableGamepad();
        if (cursor)
            FrameSetGamepadCursor(cursorArt.c_str(), {32, 32}, {0, 0}, 16);
        FrameGamepadAddTarget(panel);
        FrameSetGamepadActive(true, 0);
        for (int i = 0; i < 3; ++i)
            rig.Step();
        // The box is drawn now: snapping again finds its centre.
        FrameGamepadRemoveTarget(panel);
        FrameGamepadAddTarget(panel);
        *snapped = FrameGetGamepadCursorPoint();
        return rig.SettledFrame();
    }

    CtlRig rig;
};

TEST_F(GpxTest, CursorSnapsOntoTheCheckBoxAndShowsItsFrameCursor) {
    ASSERT_TRUE(rig.Ready());
    FramePoint p;
    FrameId    box;
    std::vector<uint32_t> frame = Scene(true, &p, &box);
    ASSERT_EQ(frame.size(), size_t(1280) * 720);
    EXPECT_EQ(FrameGetGamepadFlags(box), 0x39u);

    // The box's centre: at the left edge, centred vertically.
    FrameRect r = FrameGetContentRect(box);
    EXPECT_NEAR(p.y, (r.bottom + r.top) / 2, 0.01f);
    EXPECT_NEAR(p.x, r.left + 12, 0.01f);

    // Just inside the arrow's tip: its inside colour (the tip is the hot spot).
    FrameSize root = FrameGetRootSize();
    uint32_t  px = uint32_t(p.x / root.width * 1280) + 4, py = uint32_t(p.y / root.height * 720) - 4;
    // DXT5 keeps colours to 5 and 6 bits, and the texels are filtered.
    uint32_t got = rig.At(frame, px, py), want = ContentUiArtColour(CONTENT_UI_ART_GAMEPAD_CURSOR, 0, 0);
    for (int shift : {0, 8, 16})
        EXPECT_NEAR(int(got >> shift & 0xFF), int(want >> shift & 0xFF), 10) << std::hex << got;
    // The overlay child in the cursor's upper right shows the box's cursor.
    uint32_t ox = uint32_t((p.x + 24) / root.width * 1280), oy = uint32_t((p.y - 8) / root.height * 720);
    uint32_t o  = rig.At(frame, ox, oy) & 0xFFFFFF;
    EXPECT_EQ(o, 0x20C040u) << std::hex << o;

    const std::vector<uint8_t> rgb = PixelRgb(frame);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(GpxReference(), rgb));
    const std::vector<uint8_t> ref = PixelReadReference(GpxReference(), rgb.size());
    ASSERT_FALSE(ref.empty()) << "no reference picture";
    PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << " largest " << d.largest;

    // The art's clear corner (its lower right, below the check box) shows
    // the panel under it: the same pixel as once the cursor is gone.
    uint32_t cx = uint32_t((p.x + 26) / root.width * 1280), cy = uint32_t((p.y - 26) / root.height * 720);
    uint32_t under = rig.At(frame, cx, cy);
    EXPECT_NE(under & 0xFFFFFF, ContentUiArtTexel(CONTENT_UI_ART_GAMEPAD_CURSOR, 26, 26) & 0xFFFFFF) << std::hex << under;
    FrameSetGamepadCursor(nullptr, {0, 0}, {0, 0}, 1);
    const std::vector<uint32_t> bare = rig.SettledFrame();
    EXPECT_EQ(under, rig.At(bare, cx, cy)) << std::hex << under;
}

// Without the cursor the same scene differs from the reference.
TEST_F(GpxTest, TheComparisonSeesAMissingCursor) {
    ASSERT_TRUE(rig.Ready());
    FramePoint p;
    FrameId    box;
    std::vector<uint32_t> frame = Scene(false, &p, &box);
    const std::vector<uint8_t> ref = PixelReadReference(GpxReference(), frame.size() * 3);
    ASSERT_FALSE(ref.empty());
    EXPECT_FALSE(PixelCompare(PixelRgb(frame), ref).Within());
}

}  // namespace
