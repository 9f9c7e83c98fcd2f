// The download dialog's drawing and control logic on a back buffer of the
// test's own (no window): scaling, blending, clipping at the buffer's edges,
// DXT1 blocks against a real encoder, the bars, the pattern and the sweep,
// the focus walk and the press-and-click rules, and the splash's texts.
#include <gtest/gtest.h>

#include <cstring>
#define STB_DXT_IMPLEMENTATION
#include <stb/stb_dxt.h>
#include <random>
#include <string>
#include <vector>

#include "Client/Download/DnArt.h"
#include "Client/Download/DnCtl.h"
#include "Client/Download/DnDlg.h"
#include "Client/Download/DnSplashDlg.h"

namespace {

// A back buffer of exactly its size, so any write outside it is caught.
struct Canvas {
    std::vector<uint8_t> bits;
    DnPaintCtx           ctx{};

    Canvas(int32_t pixelW, int32_t pixelH, int32_t baseW, int32_t baseH, uint8_t fill = 0) {
        bits.assign(size_t(pixelW) * size_t(pixelH) * 3, fill);
        ctx.m_bits      = bits.data();
        ctx.pixelWidth  = pixelW;
        ctx.pixelHeight = pixelH;
        ctx.baseWidth   = baseW;
        ctx.baseHeight  = baseH;
    }
    // Blue, green, red as 0xRRGGBB.
    uint32_t At(int32_t x, int32_t y) const {
        const uint8_t* p = &bits[(size_t(y) * size_t(ctx.pixelWidth) + size_t(x)) * 3];
        return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    int32_t Count(uint32_t rgb) const {
        int32_t n = 0;
        for (int32_t y = 0; y < ctx.pixelHeight; ++y)
            for (int32_t x = 0; x < ctx.pixelWidth; ++x)
                n += At(x, y) == rgb;
        return n;
    }
};

void Paint(DnCtl* control, const Canvas& canvas) {
    control->Paint(canvas.ctx);
    delete control;
}

struct CommandDlg : DnDlg {
    std::vector<int32_t> commands;
    void Command(int32_t key) override { commands.push_back(key); }
    ~CommandDlg() override { DnDlgClearControls(this); }
};

DnCtl* FocusOnly(int32_t key) {
    DnCtl* c = DnCtlText(key, {0, 0, 10, 10}, 0, 0, "x");
    c->flags = DNCTL_TABSTOP;
    return c;
}

int32_t KeyWith(DnDlg* dlg, uint32_t flags) {
    DnCtl* c = DnDlgFindByFlags(dlg, flags);
    return c ? c->key : -1;
}

}  // namespace

TEST(DnDlg, ScaleRoundsDownAndFillsClipToTheBuffer) {
    Canvas c(30, 20, 20, 10);
    WndRect r = DnDlgScaleRect(c.ctx, {1, 1, 3, 3});
    EXPECT_EQ(r.left, 1);  // 1.5 down
    EXPECT_EQ(r.top, 2);
    EXPECT_EQ(r.right, 4);  // 4.5 down
    EXPECT_EQ(r.bottom, 6);
    WndRect n = DnDlgScaleRect(c.ctx, {-1, -1, 0, 0});
    EXPECT_EQ(n.left, -2);  // -1.5 down, not towards zero
    // A rectangle reaching far past every edge fills exactly the buffer.
    DnDlgFillRect(c.ctx, 0xFFFFFFFF, {-50, -50, 500, 500});
    EXPECT_EQ(c.Count(0xFFFFFF), 30 * 20);
    // Blending: (pixel x (255 - a) + colour x a + 128) / 255.
    Canvas b(4, 4, 4, 4, 0x00);
    DnDlgFillRect(b.ctx, 0x80FF4000, {0, 0, 1, 1});
    EXPECT_EQ(b.At(0, 0), uint32_t((255 * 128 + 128) / 255) << 16 | uint32_t((0x40 * 128 + 128) / 255) << 8);
    EXPECT_EQ(b.At(1, 0), 0u);
}

TEST(DnDlg, OutlineBevelAndFocusDots) {
    Canvas c(20, 20, 10, 10);
    DnDlgDrawOutline(c.ctx, 0xFFFFFFFF, {0, 0, 10, 10}, 1);  // 2 pixels at scale 2
    EXPECT_EQ(c.At(1, 10), 0xFFFFFFu);
    EXPECT_EQ(c.At(2, 10), 0u);
    EXPECT_EQ(c.At(18, 18), 0xFFFFFFu);
    EXPECT_EQ(c.Count(0xFFFFFF), 20 * 20 - 16 * 16);

    // A raised button face at scale 1: light top-left, dark bottom-right with
    // a half-dark outer edge, the face inside, and the corners left alone.
    Canvas bevel(10, 10, 10, 10, 0x11);
    DnDlgDrawBevel(bevel.ctx, 0xFF808080, {0, 0, 10, 10}, 1, 2, 64, -64);
    EXPECT_EQ(bevel.At(0, 0), 0xC0C0C0u);
    EXPECT_EQ(bevel.At(0, 8), 0xC0C0C0u);   // left band down to the bottom band's first row
    EXPECT_EQ(bevel.At(0, 9), 0x111111u);   // under the left band: untouched
    EXPECT_EQ(bevel.At(4, 4), 0x808080u);
    EXPECT_EQ(bevel.At(4, 8), 0x404040u);
    EXPECT_EQ(bevel.At(4, 9), 0x202020u);   // last row of the bottom band: half dark
    EXPECT_EQ(bevel.At(7, 0), 0xC0C0C0u);   // the top band ends at the right band
    EXPECT_EQ(bevel.At(8, 0), 0x404040u);   // which starts on the top band's last row
    EXPECT_EQ(bevel.At(9, 0), 0x202020u);   // outermost column from the top band's last row
    EXPECT_EQ(bevel.At(8, 4), 0x404040u);

    Canvas dots(8, 6, 8, 6);
    DnDlgDrawFocusDots(dots.ctx, 0xFFFFFFFF, {0, 0, 8, 6});
    std::string rows;
    for (int32_t y = 0; y < 6; ++y, rows += '|')
        for (int32_t x = 0; x < 8; ++x)
            rows += dots.At(x, y) ? '#' : '.';
    EXPECT_EQ(rows, ".#.#.#.#|#......#|........|#......#|........|.#.#.#.#|");
}

TEST(DnDlg, CenterRect) {
    struct Case {
        WndRect area;
        DnSize  picture, window;
        WndRect want;
    } cases[] = {
        {{28, 50, 488, 186}, {460, 136}, {512, 360}, {28, 50, 488, 186}},
        {{0, 0, 100, 100}, {20, 10}, {512, 360}, {40, 45, 60, 55}},
        {{0, 0, 100, 100}, {600, 400}, {512, 360}, {0, 0, 512, 360}},  // cut to the window
        {{400, 300, 500, 360}, {200, 100}, {512, 360}, {312, 260, 512, 360}},
    };
    for (const Case& k : cases) {
        WndRect r = DnDlgCenterRect(k.area, k.picture, k.window);
        EXPECT_EQ((std::vector<int32_t>{r.left, r.top, r.right, r.bottom}),
                  (std::vector<int32_t>{k.want.left, k.want.top, k.want.right, k.want.bottom}));
    }
}

TEST(DnDlg, FocusWalkAndHighlight) {
    CommandDlg dlg;
    dlg.m_ctx.baseWidth = dlg.m_ctx.baseHeight = 100;
    DnDlgAddControls(&dlg, {DnCtlText(0, {0, 0, 10, 10}, 0, 0, "label"), FocusOnly(9),
                            DnCtlButton(1, {0, 0, 10, 10}, 0, 0, 0, "a"),
                            DnCtlButton(2, {0, 0, 10, 10}, 0, 0, DNCTL_DEFAULT, "b"),
                            DnCtlOption(3, {0, 0, 10, 10}, 0, 0, 0, 0, "c")});
    // The first tab stop takes the focus; it is no button, so the default
    // button is highlighted.
    EXPECT_EQ(KeyWith(&dlg, DNCTL_FOCUSED), 9);
    EXPECT_EQ(KeyWith(&dlg, DNCTL_HIGHLIGHTED), 2);
    struct Step {
        bool    backwards;
        int32_t focused, highlighted;
    } steps[] = {
        {false, 1, 1}, {false, 2, 2}, {false, 3, 3}, {false, 9, 2},  // forwards, wrapping
        {true, 3, 3},  {true, 2, 2},  {true, 1, 1},  {true, 9, 2},   // and back
    };
    for (const Step& s : steps) {
        DnDlgMoveFocus(&dlg, true, s.backwards);
        EXPECT_EQ(KeyWith(&dlg, DNCTL_FOCUSED), s.focused);
        EXPECT_EQ(KeyWith(&dlg, DNCTL_HIGHLIGHTED), s.highlighted);
    }
    // Adding controls keeps the focus where it was.
    DnDlgMoveFocus(&dlg, true, false);
    DnDlgAddControls(&dlg, {DnCtlButton(4, {0, 0, 10, 10}, 0, 0, 0, "d")});
    EXPECT_EQ(KeyWith(&dlg, DNCTL_FOCUSED), 1);
}

TEST(DnDlg, ClickGivesACommandOnlyForThePressedKeyedControl) {
    CommandDlg dlg;
    DnDlgAddControls(&dlg, {DnCtlButton(0, {0, 0, 10, 10}, 0, 0, 0, "none"),
                            DnCtlButton(1, {10, 0, 20, 10}, 0, 0, 0, "one"),
                            DnCtlButton(2, {20, 0, 30, 10}, 0, 0, 0, "two")});
    DnCtl* none = dlg.m_controls[0];
    DnCtl* one  = dlg.m_controls[1];
    DnCtl* two  = dlg.m_controls[2];
    EXPECT_EQ(DnDlgFindAtPoint(&dlg, 15, 5), one);
    EXPECT_EQ(DnDlgFindAtPoint(&dlg, 30, 5), nullptr);

    one->flags |= DNCTL_PRESSED;
    DnDlgClick(&dlg, two);  // released on another button
    EXPECT_TRUE(dlg.commands.empty());
    EXPECT_EQ(DnDlgFindByFlags(&dlg, DNCTL_PRESSED), nullptr);

    none->flags |= DNCTL_PRESSED;
    DnDlgClick(&dlg, none);  // no key, no command
    EXPECT_TRUE(dlg.commands.empty());

    two->flags |= DNCTL_PRESSED;
    DnDlgClick(&dlg, two);
    EXPECT_EQ(dlg.commands, std::vector<int32_t>{2});
}

TEST(DnDlgDeathTest, UnknownKeyAndEmptyPattern) {
    CommandDlg dlg;
    DnDlgAddControls(&dlg, {DnCtlProgress(5, {0, 0, 10, 10}, 0, 0)});
    EXPECT_DEATH(DnDlgSetValue(&dlg, 6, 1), "control");
    Canvas c(4, 4, 4, 4);
    DnCtl* empty = DnCtlPattern(0, {0, 0, 4, 4}, 0, nullptr);
    EXPECT_DEATH(empty->Paint(c.ctx), "patternCount");
    delete empty;
}

TEST(DnCtl, SetDataKeepsItsOwnCopy) {
    DnCtl*   c    = DnCtlText(0, {0, 0, 1, 1}, 0, 0, "abc");
    char     text[] = "xyz";
    c->SetData(text, 4);  // same size: copied over
    text[0] = 'q';
    EXPECT_STREQ(c->Text(), "xyz");
    c->SetData("longer", 7);
    EXPECT_STREQ(c->Text(), "longer");
    c->SetData(nullptr, 0);
    EXPECT_EQ(c->Text(), nullptr);
    EXPECT_EQ(c->Value(), 0u);
    delete c;
}

// Blocks made by a real DXT1 encoder decode back to their source within the
// format's loss.
TEST(DnCtl, DxtBlocksDecodeWhatARealEncoderMade) {
    std::mt19937 rng(7);
    for (int round = 0; round < 50; ++round) {
        uint8_t rgba[64];
        int     base[3] = {int(rng() % 200), int(rng() % 200), int(rng() % 200)};
        for (int t = 0; t < 16; ++t)
            for (int ch = 0; ch < 4; ++ch)
                rgba[t * 4 + ch] = ch == 3 ? 255 : uint8_t(base[ch] + (t & 3) * 12 + (t >> 2) * 6);
        uint8_t block[8];
        stb_compress_dxt_block(block, rgba, 0, STB_DXT_HIGHQUAL);
        uint8_t texels[16][4];
        DnDxtDecodeBlock(block, texels);
        for (int t = 0; t < 16; ++t) {
            EXPECT_NEAR(texels[t][2], rgba[t * 4 + 0], 12);
            EXPECT_NEAR(texels[t][1], rgba[t * 4 + 1], 12);
            EXPECT_NEAR(texels[t][0], rgba[t * 4 + 2], 12);
            EXPECT_EQ(texels[t][3], 255);
        }
    }
    // c0 <= c1: the third colour is the mean and index 3 is transparent.
    const uint8_t block[8] = {0x1F, 0x00, 0x00, 0xF8, 0xE4, 0xFF, 0xFF, 0xFF};  // blue, red
    uint8_t       texels[16][4];
    DnDxtDecodeBlock(block, texels);
    EXPECT_EQ((std::vector<int>{texels[0][0], texels[0][1], texels[0][2], texels[0][3]}),
              (std::vector<int>{255, 0, 0, 255}));
    EXPECT_EQ((std::vector<int>{texels[1][0], texels[1][2]}), (std::vector<int>{0, 255}));
    EXPECT_EQ((std::vector<int>{texels[2][0], texels[2][1], texels[2][2]}), (std::vector<int>{128, 0, 128}));
    EXPECT_EQ(texels[3][3], 0);
}

// The icon (transparent around the folder) at an enlargement of 2, centred
// and aligned to 8-pixel steps; transparent texels leave the background.
TEST(DnCtl, DxtPictureEnlargedCentredAndAligned) {
    const DnPicture& icon = DnImageIcon();
    Canvas           c(80, 80, 40, 40, 0x33);
    Paint(DnCtlDxtImage(0, {2, 2, 38, 38}, icon), c);  // 72 pixels: n = 4
    std::vector<uint8_t> blocks(icon.dxtBytes);
    std::memcpy(blocks.data(), icon.data, icon.dxtBytes);
    // left = 4 + (72 - 64) / 2 = 8, a multiple of 4n = 16 downwards: 0.
    for (int32_t y = 0; y < 16; ++y)
        for (int32_t x = 0; x < 16; ++x) {
            uint8_t texels[16][4];
            DnDxtDecodeBlock(&blocks[size_t((y / 4) * 4 + x / 4) * 8], texels);
            const uint8_t* t    = texels[(y & 3) * 4 + (x & 3)];
            uint32_t       want = t[3] ? uint32_t(t[2]) << 16 | uint32_t(t[1]) << 8 | t[0] : 0x333333;
            for (int32_t dy = 0; dy < 4; ++dy)
                for (int32_t dx = 0; dx < 4; ++dx)
                    ASSERT_EQ(c.At(x * 4 + dx, y * 4 + dy), want) << x << "," << y;
        }
}

// A rectangle smaller than the picture, and one hanging off the buffer's
// corner: the signed centring puts the picture partly outside, and nothing
// is written outside the buffer (the buffer is exactly its size).
TEST(DnCtl, DxtPictureLargerThanItsPlaceStaysInTheBuffer) {
    const DnPicture& art = DnImageArtwork();
    for (WndRect r : {WndRect{10, 10, 50, 30}, WndRect{-30, -30, 20, 20}, WndRect{90, 50, 140, 90}}) {
        Canvas c(100, 60, 100, 60, 0x33);
        Paint(DnCtlDxtImage(0, r, art), c);
        EXPECT_LT(c.Count(0x333333), 100 * 60);
    }
    Canvas small(50, 30, 100, 60, 0x33);  // half scale
    Paint(DnCtlDxtImage(0, {0, 0, 100, 60}, art), small);
    EXPECT_EQ(small.Count(0x333333), 0);
}

TEST(DnCtl, DxtPictureWithBadDataIsRefused) {
    const uint8_t junk[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    EXPECT_EQ(DnCtlDxtImage(0, {0, 0, 4, 4}, DnPicture{4, 4, 12, junk, 8}), nullptr);
    EXPECT_EQ(DnCtlDxtImage(0, {0, 0, 4, 4}, DnPicture{8, 8, 8, junk, 8}), nullptr);  // too few bytes
}

TEST(DnCtl, PatternStripes) {
    const uint32_t colours[] = {0xFF0000AA, 0xFF0000AA, 0xFF0000BB, 0xFF0000BB};
    Canvas         c(24, 4, 12, 2);
    Paint(DnCtlPattern(0, {0, 0, 12, 2}, 4, colours), c);
    std::string row;
    for (int32_t x = 0; x < 24; ++x)
        row += c.At(x, 3) == 0xAA ? 'a' : c.At(x, 3) == 0xBB ? 'b' : '?';
    EXPECT_EQ(row, "aaaabbbbaaaabbbbaaaabbbb");
}

TEST(DnCtl, Bars) {
    struct Case {
        uint32_t value;
        int32_t  filled;
    } progress[] = {{0, 0}, {2048, 50}, {4096, 100}, {99999, 100}};
    for (const Case& k : progress) {
        Canvas c(100, 2, 100, 2);
        Paint(DnCtlProgress(0, {0, 0, 100, 2}, 0xFFFFFFFF, k.value), c);
        EXPECT_EQ(c.Count(0xFFFFFF), k.filled * 2) << k.value;
    }
    // The picture bar: tint only at 0, picture only at 100, and the split at 40.
    for (uint32_t value : {0u, 40u, 100u, 250u}) {
        Canvas c(233, 10, 233, 10, 0);
        Paint(DnCtlFillImageBar(0, {0, 0, 233, 10}, 0xFF1F2433, DnArtFill, value), c);
        int32_t filled = (233 * int32_t(std::min(value, 100u)) + 50) / 100;
        EXPECT_EQ(c.Count(0x1F2433), (233 - filled) * 10) << value;
        if (filled) {
            EXPECT_GT(c.At(filled - 1, 5) >> 16, 0x80u);  // the fill's warm colour
        }
    }
}

TEST(DnCtl, SweepBrightensOnlyInRangeWithinItsBand) {
    Canvas none(16, 16, 16, 16, 0x50);
    DnCtl* sweep = DnCtlSweep(1, {0, 0, 16, 16}, 0xFFE0E0E0, 0xFF404040, 0xFF6A6A6A);
    sweep->Paint(none.ctx);
    EXPECT_EQ(none.Count(0x505050), 256);  // no position: nothing
    uint32_t position = 20;
    sweep->SetData(&position, 4);
    Canvas c(16, 16, 16, 16, 0x50);
    c.bits[0] = c.bits[1] = c.bits[2] = 0x90;  // out of range at (0, 0)
    sweep->Paint(c.ctx);
    delete sweep;
    EXPECT_EQ(c.At(0, 0), 0x909090u);
    // The band's middle lies at s = x + y = p - 64; ramp entry 63 - d is
    // k x (peak - high) / 63 for d = |s - (p - 64)|.
    auto ramp = [](uint32_t k) { return k * (0xE0 - 0x6A) / 63; };
    EXPECT_EQ(c.At(1, 0) & 0xFF, 0x50 + ramp(63 - 45));
    EXPECT_EQ(c.At(0, 1), c.At(1, 0));
    EXPECT_EQ(c.At(10, 9) & 0xFF, 0x50 + ramp(0));
    EXPECT_EQ(c.At(10, 10), 0x505050u);  // the band ends where p is no longer above s
}

TEST(DnSplash, CreepSlowsDown) {
    struct Case {
        uint32_t ms, percent;
    } cases[] = {
        {0, 0}, {1, 33}, {1000, 920}, {5000, 2068}, {10000, 2668}, {30000, 3697}, {46000, 4096},
        // Full stays full, past the 17.5 minutes where 32-bit products wrap.
        {1048576, 4096}, {1100000, 4096}, {0xFFFFFFFF, 4096},
    };
    for (const Case& k : cases)
        EXPECT_EQ(DnSplashCreep(k.ms), k.percent) << k.ms;
}

TEST(DnSplash, StatusAndRemainingTexts) {
    struct Case {
        uint32_t    phase, bytes, rate;
        const char* want;
    } cases[] = {
        {DNTRACK_PHASE_DOWNLOADING, 1536000, 2048000, "Downloading 1.5MB (2000KB/sec)"},
        {DNTRACK_PHASE_DOWNLOADING, 512000, 1000, "Downloading 500KB (1KB/sec)"},
        {DNTRACK_PHASE_DOWNLOADING, 4000000000u, 4000000000u, "Downloading 3906.2MB (3906250KB/sec)"},
        {DNTRACK_PHASE_CONNECTING, 0, 0, "Connecting to Velmorax"},
        {DNTRACK_PHASE_DECOMPRESSING, 0, 0, "Decompressing"},
        {DNTRACK_PHASE_LOADING, 0, 0, "Loading"},
        {DNTRACK_PHASE_FAILED, 0, 0, "Download failed!"},
    };
    for (const Case& k : cases) {
        DnTrackStatus s{};
        s.phase = k.phase, s.bytes = k.bytes, s.rate = k.rate;
        char out[DN_STATUS_BYTES];
        DnSplashFormatStatus(s, out, sizeof(out));
        EXPECT_STREQ(out, k.want);
    }
    // A small buffer cuts the line and keeps its end mark.
    char small[12];
    std::memset(small, 'x', sizeof(small));
    DnTrackStatus s{};
    s.phase = DNTRACK_PHASE_DOWNLOADING, s.bytes = 1536000, s.rate = 2048000;
    DnSplashFormatStatus(s, small, sizeof(small));
    EXPECT_EQ(std::strlen(small), 11u);

    char out[DN_STATUS_BYTES];
    DnSplashFormatRemaining(1, out, sizeof(out));
    EXPECT_STREQ(out, "1 file remaining");
    DnSplashFormatRemaining(0, out, sizeof(out));
    EXPECT_STREQ(out, "0 files remaining");
    DnSplashFormatRemaining(0xFFFFFFFF, out, sizeof(out));
    EXPECT_STREQ(out, "");
}

TEST(DnSplash, InstallerCommands) {
    DnInstallerDialog dlg;
    struct Case {
        int32_t key, result;
    } cases[] = {{7, -1}, {0, -1}, {1, 0}, {2, 1}, {3, 2}};
    for (const Case& k : cases) {
        dlg.m_result = -1;
        dlg.Command(k.key);
        EXPECT_EQ(dlg.m_result, k.result) << k.key;
    }
}
