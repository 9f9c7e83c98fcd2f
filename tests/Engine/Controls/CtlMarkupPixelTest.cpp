// The marked-up text and the message dialog drawn on llvmpipe (CtlRig,
// 1280 x 720), compared with their stored references
// (tests/data/Engine/Controls/MarkedUp.rgb.gz and Dialog.rgb.gz, looked at
// once by a person; KV_WRITE_REFERENCE=1 writes them again): a panel of the
// set's marked-up panel string with
// colours by name and by "#", a header font, bold, underline, strike-through,
// two indentation levels, a bulleted list, left, right and centred pictures
// with text flowing round and under them, and two anchors, one wrapping over
// two lines; and a dialog with its icon, text, three buttons and a check box.
// A table of deliberate faults shows each comparison can fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "content/ContentStrings.h"
#include "support/CtlRig.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

namespace {

std::string MupReference(const char* name) {
    return (SourceTreePath("tests/Engine/Controls") / "../../data/Engine/Controls" / name).string();
}

int32_t MupDeskProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        *reinterpret_cast<FrameClassCreateParams*>(w)->baseProc = FrameBaseProc;
        return 0;
    }
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
        if (m.layers & 2)
            FrameContentAddFill(hdr->frameId, 1, 0, m.outer, 1, nullptr);
        return 0;
    }
    return FrameDefProc(hdr, w, l);
}

// The set's panel string in English, as its writer has it.
std::u16string MupPanelText() {
    uint32_t               count = 0;
    const ContentUiString* rows  = ContentUiStrings(&count);
    for (uint32_t i = 0; i < count; ++i)
        if (rows[i].id == CONTENT_STRING_MARKUP_PANEL)
            return ContentUtf16(rows[i].english);
    return {};
}

struct MupSetup {
    bool boldDropped   = false;
    bool noBullet      = false;
    bool anchorColours = false;
};

class CtlMarkupPixelTest : public ::testing::Test {
protected:
    static std::vector<uint8_t> Panel(const MupSetup& s) {
        CtlRig rig;
        EXPECT_TRUE(rig.Ready());
        if (!rig.Ready())
            return {};
        const std::u16string red  = rig.Art("Red.dds", 16, 16, [](uint32_t x, uint32_t y) {
            return (x + y) % 8 < 4 ? 0xFFD04030u : 0xFF802010u;
        });
        const std::u16string blue = rig.Art("Blue.dds", 16, 16, [](uint32_t x, uint32_t) {
            return x < 8 ? 0xFF3060D0u : 0xFF90B0F0u;
        });
        const std::u16string bullet = rig.Art("Bullet.dds", 16, 16, [](uint32_t x, uint32_t y) {
            const int dx = int(x) - 8, dy = int(y) - 8;
            return dx * dx + dy * dy < 16 ? 0xFFE0C060u : 0x00000000u;
        });
        if (!s.noBullet)
            CtlTextMlSetBulletArt(bullet.c_str(), {16, 16}, {0, 0}, {16, 16}, {0, 3});
        const FrameId desk = FrameCreate(0, 0, 1, MupDeskProc, 0, nullptr);
        FrameSetRect(desk, {0, 0}, {1280, 720});
        // From the set's string files; the fault drops the bold tags of the
        // same text handed over as a literal.
        std::u16string text = MupPanelText();
        for (size_t at; (at = text.find(u"<b>")) != std::u16string::npos;)
            text.erase(at, 3);
        const FrameId panel = FrameCreate(desk, 0, 2, CtlTextMlProc, 0, nullptr);
        FrameSetRect(panel, {200, 160}, {420, 440});
        const char16_t* names[] = {red.c_str(), blue.c_str()};
        CtlTextMlTextAndImages rec{s.boldDropped ? TextEncodeStringParams(8, 7u, text.c_str(), 0u)
                                                 : TextEncodeString(CONTENT_STRING_MARKUP_PANEL),
                                   2, names};
        CtlTextMlSetTextAndImages(panel, &rec);
        if (s.anchorColours)
            CtlTextMlSetAnchorColor(panel, 0xFFFF4040);
        std::vector<uint8_t> rgb = PixelRgb(rig.SettledFrame());
        CtlTextMlSetBulletArt(nullptr, {}, {}, {}, {});
        return rgb;
    }
    static std::vector<uint8_t> Dialog(bool noIcon) {
        CtlRig rig;
        EXPECT_TRUE(rig.Ready());
        if (!rig.Ready())
            return {};
        // Four 64 x 64 icons side by side: a ring, a bar, a cross and a dot.
        const std::u16string icons = rig.Art("Icons.dds", 256, 64, [](uint32_t x, uint32_t y) {
            const int i = int(x / 64), dx = int(x % 64) - 32, dy = int(y) - 32, r2 = dx * dx + dy * dy;
            const bool on = i == 0 ? r2 < 900 && r2 > 400 : i == 1 ? (dx > -6 && dx < 6 && dy > -26 && dy < 26)
                          : i == 2 ? (dx - dy < 6 && dy - dx < 6) || (dx + dy < 6 && -dx - dy < 6) : r2 < 200;
            return on ? 0xFFF0D040u : 0x00000000u;
        });
        HFrameImageList list =
            FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {64, 64}, {256, 64}, icons.c_str(), 4);
        DlgMsgSetImageList(list);
        FrameImageListDestroy(list);
        const FrameId desk = FrameCreate(0, 0, 1, MupDeskProc, 0, nullptr);
        FrameSetRect(desk, {0, 0}, {1280, 720});
        auto literal = [](const char16_t* t) { return TextEncodeStringParams(8, 7u, t, 0u); };
        const uint32_t style = 0x10000 | 0x4000 | 0x1000 | DLG_MSG_STYLE_BTN_CHECK | (noIcon ? 0 : 0x40000);
        const DlgMsgCreate create{literal(u"The gate to <c=@Quest>Thornwall</c> is open. Travel there now? "
                                          u"Your party will follow you.")};
        const FrameId dlg = FrameCreate(desk, style, 3, DlgMsgProc, reinterpret_cast<uintptr_t>(&create), nullptr);
        DlgMsgSetButtonText(dlg, 6, literal(u"Travel"));
        DlgMsgSetButtonText(dlg, 2, literal(u"Stay"));
        DlgMsgSetButtonText(dlg, 4, literal(u"Later"));
        DlgMsgSetCheckText(dlg, literal(u"Always travel"));
        for (int i = 0; i < 4; ++i)
            rig.Step();
        const FrameSize size = FrameMeasure(dlg, {1280, 720});
        FrameSetRect(dlg, {400, 300}, size);
        return PixelRgb(rig.SettledFrame());
    }
    static void Compare(const std::vector<uint8_t>& rgb, const char* name) {
        ASSERT_EQ(rgb.size(), size_t(1280) * 720 * 3);
        ASSERT_TRUE(PixelWriteReferenceIfAsked(MupReference(name), rgb));
        const std::vector<uint8_t> ref = PixelReadReference(MupReference(name), rgb.size());
        ASSERT_FALSE(ref.empty()) << MupReference(name);
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_TRUE(d.Within()) << name << ": mean " << d.mean << ", largest " << d.largest;
        std::printf("%s against its reference: mean %.4f, largest %u\n", name, d.mean, d.largest);
    }
};

TEST_F(CtlMarkupPixelTest, ThePanelMatchesItsReference) {
    Compare(Panel({}), "MarkedUp.rgb.gz");
}

TEST_F(CtlMarkupPixelTest, TheDialogMatchesItsReference) {
    Compare(Dialog(false), "Dialog.rgb.gz");
}

// The underline lies on the last row of a line's band. At the body font's 12
// units that row must reach the screen at the text's strength, not as a faint
// blend with the row above; the same words without the tag draw no such line.
TEST_F(CtlMarkupPixelTest, UnderlinedTextShowsItsLineAtTheBodyFontSize) {
    struct Case {
        const char16_t* text;
        bool            line;
    };
    for (const Case& c : {Case{u"<u>underlined words here</u>", true}, Case{u"underlined words here", false}}) {
        CtlRig rig;
        ASSERT_TRUE(rig.Ready());
        const FrameId desk = FrameCreate(0, 0, 1, MupDeskProc, 0, nullptr);
        FrameSetRect(desk, {0, 0}, {1280, 720});
        const FrameId panel = FrameCreate(desk, 0, 2, CtlTextMlProc, 0, nullptr);
        FrameSetRect(panel, {100, 100}, {400, 40});
        CtlTextMlTextAndImages rec{TextEncodeStringParams(8, 7u, c.text, 0u), 0, nullptr};
        CtlTextMlSetTextAndImages(panel, &rec);
        const std::vector<uint32_t> frame = rig.SettledFrame();
        ASSERT_EQ(frame.size(), size_t(1280) * 720);
        // The longest run of pixels at more than half the body colour's
        // strength along one row.
        uint32_t longest = 0, lit = 0;
        for (uint32_t y = 0; y < 720; ++y) {
            uint32_t run = 0;
            for (uint32_t x = 0; x < 1280; ++x) {
                const bool on = ((frame[y * 1280 + x] >> 8) & 0xFF) > 0x78;
                run           = on ? run + 1 : 0;
                lit += on;
                longest = std::max(longest, run);
            }
        }
        EXPECT_GT(lit, 100u) << "no text drawn";
        if (c.line)
            EXPECT_GE(longest, 100u) << "the underline is missing or faint";
        else
            EXPECT_LT(longest, 20u) << "a line where no text is underlined";
    }
}

TEST_F(CtlMarkupPixelTest, EachDeliberateFaultIsCaughtByTheComparison) {
    const std::vector<uint8_t> panel = PixelReadReference(MupReference("MarkedUp.rgb.gz"), size_t(1280) * 720 * 3);
    ASSERT_FALSE(panel.empty());
    for (MupSetup s : {MupSetup{true, false, false}, MupSetup{false, true, false}, MupSetup{false, false, true}}) {
        const std::vector<uint8_t> rgb = Panel(s);
        ASSERT_EQ(rgb.size(), panel.size());
        const PixelDifference d = PixelCompare(rgb, panel);
        EXPECT_FALSE(d.Within()) << s.boldDropped << s.noBullet << s.anchorColours << ": mean " << d.mean;
    }
    const std::vector<uint8_t> dialog = PixelReadReference(MupReference("Dialog.rgb.gz"), size_t(1280) * 720 * 3);
    ASSERT_FALSE(dialog.empty());
    const PixelDifference d = PixelCompare(Dialog(true), dialog);
    EXPECT_FALSE(d.Within()) << "without its icon: mean " << d.mean;
}

}  // namespace
