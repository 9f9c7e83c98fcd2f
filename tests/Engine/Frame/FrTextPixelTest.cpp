// A text panel drawn on llvmpipe against its stored reference picture
// (tests/data/Engine/Frame/FrameText.rgb.gz, looked at once by a person;
// KV_WRITE_REFERENCE=1 writes it again): four styles in four alignments, a
// wrapped Japanese paragraph in the box face, a Greek and a Cyrillic line and
// a string decoded from the content writer's string files. A language change
// through FrameRefreshScreenMetrics shows the German string in the next frame.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Engine/Text/Text.h"
#include "FrameDraw.h"
#include "content/ContentFontBox.h"
#include "content/ContentFontUi.h"
#include "content/ContentStrings.h"
#include "support/CtlRig.h"
#include "support/FrameRig.h"
#include "support/PixelReference.h"
#include "support/SourceTree.h"

using namespace frame_draw;

namespace {

std::string TextReferencePath() {
    return (SourceTreePath("tests/Engine/Frame") / "../../data/Engine/Frame/FrameText.rgb.gz").string();
}

constexpr uint32_t kHeights[8] = {12, 12, 12, 14, 16, 16, 24, 52};

// The interface's styles 0 to 14 (font index, flags, colour).
struct StyleRow {
    uint32_t        font, flags;
    ColorArgb       color;
    const char16_t* name;
};
const StyleRow kStyles[15] = {
    {0, 0, 0xFFF0F0F0, u"Body"},   {1, 0, 0xFFFFFFFF, u"Emphasis"}, {0, 0, 0xFFB4B4B4, u"Deemphasis"},
    {0, 0x42, 0xFFB8EAFF, nullptr}, {0, 0x42, 0xFFA0A0A0, nullptr},  {0, 0x42, 0xFFDFF5FF, nullptr},
    {2, 0x40, 0xFFD7F1FF, nullptr}, {3, 0x40, 0xFFDFF5FF, u"Header1"}, {4, 0x40, 0xFFB8EAFF, u"Header2"},
    {6, 0x10, 0xFFA0D7EB, u"BannerSub"}, {7, 0x10, 0xFFB4EBFF, nullptr}, {5, 0x40, 0xFFF0F0F0, nullptr},
    {0, 0, 0xFF0F0F0F, nullptr},    {3, 0, 0xFF200A00, nullptr},     {4, 0, 0xFF471500, nullptr},
};

// What a fault changes in the panel.
struct PanelSetup {
    bool centredLeft   = false;  // the centred line drawn left
    bool widerColumn   = false;  // the Japanese column one character wider
    bool cyrillicGone  = false;  // the Cyrillic line left out
};

// The decoded string the panel shows, kept by its frame.
std::u16string g_decoded;

int32_t DecodedProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_DECODED_TEXT) {
        g_decoded = reinterpret_cast<const FrameMsgDecodedText*>(w)->text;
        FrameContentClearLayers(hdr->frameId, 1u << 6);
        return 1;
    }
    if (hdr->msgId == FRAME_MSG_SCREEN_METRICS) {
        FrameRequestDecodedText(hdr->frameId, TextEncodeString(1001), 1);
        return 1;
    }
    return PanelProc(hdr, w, l);
}

class TextScene {
public:
    explicit TextScene(FrameRig& rig) : m_rig(rig) {}

    void Fonts() {
        for (uint32_t i = 0; i < 8; ++i) {
            const uint32_t h = kHeights[i];
            if (!m_files.count(h)) {
                std::vector<std::u16string> names;
                ContentBytes                bytes;
                auto                        save = [&](const std::string& n) {
                    EXPECT_TRUE(ContentSaveFile(m_rig.folder / n, bytes.data(), bytes.size()));
                    names.push_back(m_rig.folder.PathW(n));
                };
                ContentFontWriteSans(0x21, 0x7F, h, &bytes);
                save("ascii" + std::to_string(h));
                ContentFontWriteSans(0x391, 0x460, h, &bytes);
                save("greek" + std::to_string(h));
                ContentFontWriteBoxRange(0x3000, 0x3020, h, &bytes);
                save("cjk" + std::to_string(h));
                ContentFontWriteBoxRange(0x3041, 0x3100, h, &bytes);
                save("kana" + std::to_string(h));
                m_files[h] = names;
            }
            const std::vector<std::u16string>& n = m_files[h];
            const char16_t*      names[]  = {n[0].c_str(), n[1].c_str(), n[2].c_str(), n[3].c_str()};
            const FrameFontRange ranges[] = {{0x21, 0x7F}, {0x391, 0x460}, {0x3000, 0x3020}, {0x3041, 0x3100}};
            FrameFontRegister(0, 0, i, 0, {h, h}, 4, names, ranges, 0);
        }
        for (uint32_t s = 0; s < 15; ++s)
            FrameTextStyleRegister(s, kStyles[s].font, kStyles[s].flags, kStyles[s].color, kStyles[s].name);
    }

    // The content writer's English and German string files, from the rig's context.
    void Strings() { CtlRigStringFiles(m_rig.folder); }

    FrameId Build(const PanelSetup& s) {
        FrameId desk = Panel(0, 0, 0, 1280, 720, [](FrameId f, const FrameMsgContentRebuild& m) {
            FrameContentAddFill(f, 1, 0, m.outer, 1, nullptr);
        });
        Panel(desk, 40, 360, 560, 320, [s](FrameId f, const FrameMsgContentRebuild& m) {
            FrameContentAddFill(f, 1, 0, m.content, 1, nullptr);
            const FrameRect r{10, 10, m.width - 10, m.height - 10};
            FrameContentAddText(f, u"Body text, left aligned.", -1, r, 0, 0, 0, 0, nullptr, nullptr, 6);
            FrameContentAddText(f, u"Emphasis, centred.", -1, {r.left, r.bottom, r.right, r.top - 40},
                                s.centredLeft ? 0u : uint32_t(FRAME_TEXT_CENTER_H), 1, 0, 0, nullptr, nullptr, 6);
            FrameContentAddText(f, u"Header1 to the right", -1, {r.left, r.bottom, r.right, r.top - 80},
                                FRAME_TEXT_RIGHT, 7, 0, 0, nullptr, nullptr, 6);
            FrameContentAddText(f, u"\u0391\u03BB\u03C6\u03B1 \u0392\u03AE\u03C4\u03B1 \u0393\u03AC\u03BC\u03BC\u03B1",
                                -1, {r.left, r.bottom, r.right, r.top - 120}, 0, 8, 0, 0, nullptr, nullptr, 6);
            if (!s.cyrillicGone)
                FrameContentAddText(f, u"\u041F\u0440\u0438\u0432\u0435\u0442, \u043C\u0438\u0440!", -1,
                                    {r.left, r.bottom, r.right, r.top - 150}, 0, 8, 0, 0, nullptr, nullptr, 6);
        });
        // Dark text on a light panel, at the bottom.
        Panel(desk, 640, 360, 600, 120, [](FrameId f, const FrameMsgContentRebuild& m) {
            FrameContentAddFill(f, 1, 0, m.content, 3, nullptr);
            FrameContentAddText(f, u"Style 12 at the bottom, dark on light.", -1, {10, 10, m.width - 10, m.height - 10},
                                FRAME_TEXT_BOTTOM, 12, 0, 0, nullptr, nullptr, 6);
        });
        // Japanese wrapped in a narrow column: no line starts with the full
        // stop nor ends with the corner bracket.
        const float column = s.widerColumn ? 12 * 11.0f : 12 * 10.0f;
        Panel(desk, 640, 60, 300, 260, [column](FrameId f, const FrameMsgContentRebuild& m) {
            FrameContentAddFill(f, 1, 0, m.content, 1, nullptr);
            FrameContentAddText(f,
                                u"\u3042\u3044\u3046\u3048\u304A\u304B\u304D\u304F\u3051\u3002\u3053\u3055"
                                u"\u3057\u3059\u305B\u305D\u305F\u3061\u300C\u3064\u3066\u3068\u300D\u306A"
                                u"\u306B\u306C\u306D\u306E\u306F\u3072\u3075\u3078\u307B\u3002",
                                -1, {10, 10, 10 + column, m.height - 10}, 0, 0, 0, 0, nullptr, nullptr, 6);
        });
        // The decoded string, in the language of the moment.
        FrameId decoded = FrameCreate(desk, 0, 9, DecodedProc, 0, nullptr);
        FrameSetRect(decoded, {40, 60}, {560, 60});
        The().build[decoded] = [](FrameId f, const FrameMsgContentRebuild& m) {
            FrameContentAddFill(f, 1, 0, m.content, 2, nullptr);
            if (!g_decoded.empty())
                FrameContentAddText(f, g_decoded.c_str(), -1, {10, 10, m.width - 10, m.height - 10},
                                    FRAME_TEXT_CENTER_V, 7, 0, 0, nullptr, nullptr, 6);
        };
        FrameRegisterMsg(decoded, FRAME_MSG_SCREEN_METRICS);
        FrameRequestDecodedText(decoded, TextEncodeString(1001), 1);
        return decoded;
    }

private:
    FrameRig&                                        m_rig;
    std::map<uint32_t, std::vector<std::u16string>> m_files;
};

class FrTextPixelTest : public ::testing::Test {
protected:
    void SetUp() override {
        Reset();
        g_decoded.clear();
    }
    void TearDown() override {
        Reset();
        g_decoded.clear();
    }
    // The panel's frame as RGB; with `german`, also the frame after the
    // language changes to German.
    static std::vector<uint8_t> Frame(const PanelSetup& setup, std::vector<uint8_t>* german = nullptr) {
        FrameRig rig;
        if (!rig.Ready())
            return {};
        PropContextSet(rig.context->prop);
        TextScene scene(rig);
        scene.Fonts();
        scene.Strings();
        scene.Build(setup);
        PropContextSet(nullptr);
        std::vector<uint8_t> rgb = PixelRgb(rig.SettledFrame());
        EXPECT_EQ(g_decoded, u"Hello, traveller!");
        if (german) {
            PropContextSet(rig.context->prop);
            TextSetLanguage(3);
            FrameRefreshScreenMetrics(3, 0);
            PropContextSet(nullptr);
            *german = PixelRgb(rig.Frame());
            EXPECT_EQ(g_decoded, u"Hallo, Reisender!");
        }
        PropContextSet(rig.context->prop);
        FrameFontReset();
        PropContextSet(nullptr);
        Reset();
        return rgb;
    }
};

}  // namespace

TEST_F(FrTextPixelTest, ThePanelMatchesTheStoredReference) {
    std::vector<uint8_t>       german;
    const std::vector<uint8_t> rgb = Frame({}, &german);
    ASSERT_EQ(rgb.size(), size_t(1280) * 720 * 3);
    ASSERT_TRUE(PixelWriteReferenceIfAsked(TextReferencePath(), rgb));
    const std::vector<uint8_t> ref = PixelReadReference(TextReferencePath(), rgb.size());
    ASSERT_FALSE(ref.empty()) << TextReferencePath();
    const PixelDifference d = PixelCompare(rgb, ref);
    EXPECT_TRUE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    std::printf("text panel against its reference: mean %.4f, largest %u\n", d.mean, d.largest);
    // The language change redraws the decoded line, and only that panel.
    ASSERT_EQ(german.size(), rgb.size());
    size_t changed = 0, outside = 0;
    for (size_t i = 0; i < rgb.size(); i += 3) {
        const size_t   p = i / 3;
        const uint32_t x = uint32_t(p % 1280), yUp = 719 - uint32_t(p / 1280);
        const bool     inPanel = x >= 40 && x < 600 && yUp >= 60 && yUp < 120;
        if (rgb[i] != german[i] || rgb[i + 1] != german[i + 1] || rgb[i + 2] != german[i + 2])
            ++(inPanel ? changed : outside);
    }
    EXPECT_GT(changed, 50u);
    EXPECT_EQ(outside, 0u);
}

TEST_F(FrTextPixelTest, EachDeliberateFaultIsCaughtByTheComparison) {
    const std::vector<uint8_t> ref = PixelReadReference(TextReferencePath(), size_t(1280) * 720 * 3);
    ASSERT_FALSE(ref.empty()) << TextReferencePath();
    const std::pair<const char*, std::function<void(PanelSetup*)>> faults[] = {
        {"CentredDrawnLeft", [](PanelSetup* s) { s->centredLeft = true; }},
        {"ColumnOneCharacterWider", [](PanelSetup* s) { s->widerColumn = true; }},
        {"CyrillicLineLeftOut", [](PanelSetup* s) { s->cyrillicGone = true; }},
    };
    for (const auto& [name, apply] : faults) {
        SCOPED_TRACE(name);
        PanelSetup setup;
        apply(&setup);
        const std::vector<uint8_t> rgb = Frame(setup);
        ASSERT_EQ(rgb.size(), ref.size());
        const PixelDifference d = PixelCompare(rgb, ref);
        EXPECT_FALSE(d.Within()) << "mean " << d.mean << ", largest " << d.largest;
    }
}

namespace {

// The text each frame shows; laid out again on screen metrics.
std::map<FrameId, std::u16string> g_reuseTexts;

int32_t ReuseProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_SCREEN_METRICS) {
        FrameContentClearLayers(hdr->frameId, 1u << 6);
        return 1;
    }
    return PanelProc(hdr, w, l);
}

// A frame of text alone (no fill under it) at (40, y), 600 x 40.
FrameId ReuseFrame(float y, uint32_t style) {
    FrameId f = FrameCreate(0, 0, 0, ReuseProc, 0, nullptr);
    FrameSetRect(f, {40, y}, {600, 40});
    The().noFill.insert(f);
    The().build[f] = [style](FrameId id, const FrameMsgContentRebuild& m) {
        FrameContentAddText(id, g_reuseTexts[id].c_str(), -1, {4, 4, m.width - 4, m.height - 4}, 0, style, 0, 0,
                            nullptr, nullptr, 6);
    };
    FrameRegisterMsg(f, FRAME_MSG_SCREEN_METRICS);
    return f;
}

// Screen rows yUp to yUp + 39, as RGB.
std::vector<uint8_t> ReuseRows(const std::vector<uint32_t>& frame, uint32_t yUp) {
    const std::vector<uint8_t> rgb = PixelRgb(frame);
    const size_t               row = size_t(1280) * 3, top = size_t(719 - (yUp + 39));
    return {rgb.begin() + ptrdiff_t(top * row), rgb.begin() + ptrdiff_t((top + 40) * row)};
}

}  // namespace

// After the fonts are dropped (a language change), frames that showed a long
// text lay out a short one: they draw exactly what frames made afresh for the
// short text draw (whose pages come from sheet space the long texts freed),
// and nothing of the long texts is left beyond the short ones.
TEST_F(FrTextPixelTest, TextLaidOutAgainAfterTheFontsAreDroppedDrawsLikeAFreshFrame) {
    CtlRig rig;
    ASSERT_TRUE(rig.Ready());
    g_reuseTexts.clear();
    const uint32_t       styles[] = {0, 1, 7};
    std::vector<FrameId> shown;
    for (uint32_t i = 0; i < 3; ++i) {
        shown.push_back(ReuseFrame(600 - 60.0f * float(i), styles[i]));
        g_reuseTexts[shown.back()] = u"Wwwwwwwww Mmmmmmm Old glyphs here";
    }
    FrameLayoutPass();
    const std::vector<uint32_t> before = rig.SettledFrame();
    for (FrameId f : shown)
        g_reuseTexts[f] = u"Neu: ilil";
    rig.Language(3);
    const std::vector<uint32_t> after = rig.SettledFrame();
    for (FrameId f : shown)
        FrameDestroy(f);
    for (uint32_t i = 0; i < 3; ++i)
        g_reuseTexts[ReuseFrame(600 - 60.0f * float(i), styles[i])] = u"Neu: ilil";
    FrameLayoutPass();
    const std::vector<uint32_t> fresh = rig.SettledFrame();
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(styles[i]);
        const uint32_t             y = 600 - 60 * i;
        const std::vector<uint8_t> a = ReuseRows(after, y), b = ReuseRows(fresh, y), old = ReuseRows(before, y);
        size_t differ = 0, lit = 0, oldLit = 0;
        for (size_t k = 0; k < a.size(); ++k) {
            differ += a[k] != b[k];
            // Past x = 200 the short text has ended; the long one has not.
            if (k / 3 % 1280 >= 200) {
                lit += a[k] != 0;
                oldLit += old[k] != 0;
            }
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_EQ(lit, 0u);
        EXPECT_GT(oldLit, 100u);
    }
    g_reuseTexts.clear();
}
