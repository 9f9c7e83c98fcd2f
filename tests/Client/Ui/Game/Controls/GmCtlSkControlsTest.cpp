// The skill family's controls on the frame rig (llvmpipe): the badge list's
// badges read back in the mode icons' art colours at natural and compact
// width and against a picture, a skill stat's value and tip, the skill
// progress's bar, flashes and place by the screen's half, the skill card's
// stats, name and tag, and with and without its tag against a picture, and
// the capture flourish ending itself after three seconds and drawn at its
// times against a picture.
#include <cmath>
#include <iterator>
#include <string>
#include <vector>

#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Controls/UiCtlPixelRig.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Client/Ui/UiIcon.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"
#include "GmCtlSkArt.h"

namespace {

std::u16string SkcCoded(FrameId text) {
    std::u16string s;
    CtlTextGetCodedText(text, &s);
    return s;
}
std::u16string SkcString(uint32_t id) {
    return TextEncodeString(id);
}

class GmCtlSkControls : public UiCtlPixelRig {};

TEST_F(GmCtlSkControls, BadgeListAtNaturalAndCompactWidth) {
    // Badges 0 and 2 show mode-icon images 2 and 1; badge 0 lies on top.
    const FrameId natural = Make(GmCtlBadgeListProc, 100, 400, 128, 64);
    const FrameId compact = Make(GmCtlBadgeListProc, 100, 200, 80, 64);
    for (FrameId f : {natural, compact})
        FrameSendMsg(f, FRAME_MSG_EX, 0b101, 0);
    FrameSendMsg(compact, FRAME_MSG_EX + 3, 1, 0);
    EXPECT_TRUE(FrameGetChild(natural, 0) && FrameGetChild(natural, 2));
    EXPECT_FALSE(FrameGetChild(natural, 1));

    const FrameSize n = FrameMeasure(natural, {0, 0}), c = FrameMeasure(compact, {0, 0});
    EXPECT_EQ(n.width, 128);
    EXPECT_EQ(c.width, 80);
    EXPECT_EQ(n.height, 64);
    const FrameSize half = FrameMeasure(natural, {64, 0});
    EXPECT_EQ(half.width, 64);
    EXPECT_EQ(half.height, 32);

    const std::vector<uint32_t> px = m_rig->SettledFrame();
    const FileId                art = UI_CTL_ART_MODE_ICONS;
    struct {
        float       x, y;
        uint32_t    region;
        const char* what;
    } probes[] = {
        {100 + 20, 432, 2, "natural: badge 0"},  {100 + 56, 432, 2, "natural: badge 0 over badge 2"},
        {100 + 90, 432, 1, "natural: badge 2 from 48"}, {100 + 20, 232, 2, "compact: badge 0"},
        {100 + 70, 232, 1, "compact: badge 2 from 16"},
    };
    for (const auto& p : probes)
        EXPECT_TRUE(IsArt(At(px, p.x, p.y), art, p.region)) << p.what;
    EXPECT_FALSE(IsArt(At(px, 100 + 120, 232), art, 1)) << "compact ends at 80";
    Compare("GmCtlSkBadges", px);

    // A tooltip text for badge 1 goes with it once it shows.
    const std::u16string text = SkcString(57818);
    const GmCtlBadgeTip  tip{1, text.c_str()};
    FrameSendMsg(natural, FRAME_MSG_EX + 2, reinterpret_cast<uintptr_t>(&tip), 0);
    FrameSendMsg(natural, FRAME_MSG_EX, 0b011, 0);
    ASSERT_TRUE(FrameGetChild(natural, 1));
    EXPECT_TRUE(FrameHasTip(FrameGetChild(natural, 1)));
    EXPECT_FALSE(FrameGetChild(natural, 2));
    FrameDestroy(natural);
    FrameDestroy(compact);
}

TEST_F(GmCtlSkControls, StatShowsItsValueWithATip) {
    const GmCtlSkStatCreate create{1, 3};  // skill 1's energy cost, 9
    const FrameId           stat = Make(GmCtlSkStatProc, 10, 10, 60, 16, 0, reinterpret_cast<uintptr_t>(&create));
    ASSERT_TRUE(FrameGetChild(stat, 1));
    EXPECT_EQ(SkcCoded(FrameGetChild(stat, 1)), std::u16string(TextEncodeStringParams(4, 1, 9u, 0)));
    EXPECT_TRUE(FrameHasTip(stat));
    const FrameRect icon = FrameGetOuterRect(FrameGetChild(stat, 0)), text = FrameGetOuterRect(FrameGetChild(stat, 1));
    EXPECT_EQ(icon.right - icon.left, 16);
    EXPECT_GT(text.left, icon.right - 1) << "the value right of its icon";
    FrameDestroy(stat);
}

// In a row of stat columns 35 wide the next column's icon starts where a
// stat ends: the value's white glyphs must all lie in the stat, clear of its
// right edge, or that icon covers them; and the whole value shows, as many
// white pixels as the same stat 80 wide shows.
TEST_F(GmCtlSkControls, StatValueStaysInsideItsColumn) {
    // The widest value of the table: a health sacrifice of 10% or more.
    SkillId wide = 0;
    for (SkillId s = 1; s < CONST_SKILLS && !wide; ++s)
        wide = ConstSkillGet(s)->sacrifice >= 10 ? s : 0;
    ASSERT_TRUE(wide);
    const GmCtlSkStatCreate cases[] = {{1, 3}, {1, 7}, {1, 2}, {1, 4}, {wide, 4}};  // "9", "-1", "5%", "8%", "1x%"
    std::vector<FrameId>    stats;
    for (uint32_t i = 0; i < std::size(cases); ++i)
        for (float w : {35.0f, 80.0f}) {
            const GmCtlSkStatCreate create = cases[i];
            stats.push_back(Make(GmCtlSkStatProc, w < 50 ? 100 : 300, 100 + 40 * float(i), w, 26, 0,
                                 reinterpret_cast<uintptr_t>(&create)));
        }
    const std::vector<uint32_t> px = m_rig->SettledFrame();
    // The white value pixels of the stat at x0 and about: their count and
    // last column.
    auto value = [&](int32_t x0, int32_t y0, int32_t* last) {
        uint32_t n = 0;
        *last      = -1;
        for (int32_t x = x0 - 20; x < x0 + 100; ++x)
            for (int32_t y = y0; y < y0 + 26; ++y) {
                const uint32_t c = At(px, float(x), float(y));
                if ((c & 0xFF) > 150 && (c >> 8 & 0xFF) > 150 && (c >> 16 & 0xFF) > 150) {
                    ++n;
                    *last = x;
                }
            }
        return n;
    };
    for (uint32_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        int32_t        last = 0, wideLast = 0;
        const uint32_t n = value(100, 100 + 40 * int32_t(i), &last);
        EXPECT_GT(n, 0u) << "the value shows";
        EXPECT_EQ(n, value(300, 100 + 40 * int32_t(i), &wideLast)) << "the whole value";
        EXPECT_LT(last, 100 + 35 - 1) << "a column clear before the next stat's icon";
    }
    for (FrameId f : stats)
        FrameDestroy(f);
}

// What a player reads: the value texts and tips decoded from the content
// set's English strings.
TEST_F(GmCtlSkControls, StatValuesAndTipsReadInEnglish) {
    struct Case {
        uint32_t       statType;
        std::u16string value, tip;
    } cases[] = {
        {0, u"-", u"-"},
        {2, u"5%", u"Exhaustion: 5%"},
        {3, u"9", u"Energy: 9"},  // skill 1's energy cost
        {7, u"-1", u"Upkeep: -1 energy regeneration"},
        {8, u"-", u"-"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statType);
        EXPECT_EQ(CtlRigDecoded(*m_rig, GmCtlSkStatValueText(1, c.statType)), c.value);
        EXPECT_EQ(CtlRigDecoded(*m_rig, GmCtlSkStatTooltipText(1, c.statType)), c.tip);
    }
}

TEST_F(GmCtlSkControls, ProgressBarFlashesAndPlace) {
    const FrameId p   = Make(GmCtlSkProgressProc, 300, 500, 64, 64);
    const FrameId bar = FrameGetChild(p, 4);
    ASSERT_TRUE(bar && FrameGetChild(p, 0));
    float seconds = 1.5f;
    FrameSendMsg(p, FRAME_MSG_EX + 5, reinterpret_cast<uintptr_t>(&seconds), 0);
    EXPECT_EQ(CtlProgressGetMax(bar), 1500u);
    EXPECT_EQ(CtlProgressGetCurr(bar), 0u);

    FrameSendMsg(p, FRAME_MSG_EX + 2, 0, 0);  // start
    EXPECT_TRUE(FrameGetChild(p, 2) && FrameGetChild(p, 3));
    EXPECT_FALSE(FrameGetChild(p, 1));
    FrameSendMsg(p, FRAME_MSG_EX, 0, 0);  // stop
    EXPECT_TRUE(FrameGetChild(p, 1));
    FrameSendMsg(p, FRAME_MSG_EX + 1, 0, 0);  // complete: full
    EXPECT_EQ(CtlProgressGetMax(bar), 1u);
    EXPECT_EQ(CtlProgressGetCurr(bar), 1u);

    for (float bad : {-1.0f, std::nanf(""), 1e9f}) {
        FrameSendMsg(p, FRAME_MSG_EX + 5, reinterpret_cast<uintptr_t>(&bad), 0);
        EXPECT_EQ(CtlProgressGetMax(bar), 0u) << bad;
    }
    SkillId skill = 99;
    FrameSendMsg(p, FRAME_MSG_EX + 4, 8, 0);
    FrameSendMsg(p, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(&skill), 0);
    EXPECT_EQ(skill, 8u);

    // In the upper half the bar hangs below the icon; in the lower half it
    // sits above the frame.
    m_rig->Step();
    FrameLayoutPass();
    const FrameRect upperIcon = FrameGetOuterRect(FrameGetChild(p, 0)), upperBar = FrameGetOuterRect(bar);
    EXPECT_LE(upperBar.top, upperIcon.bottom + 0.5f);
    FrameSetRect(p, {300, 100}, {64, 64});
    FrameLayoutPass();
    m_rig->Step();
    FrameLayoutPass();
    const FrameRect lowerIcon = FrameGetOuterRect(FrameGetChild(p, 0)), lowerBar = FrameGetOuterRect(bar);
    EXPECT_GE(lowerBar.bottom, lowerIcon.top - 0.5f);
    FrameDestroy(p);

    // Without the icon style: no icon and no flashes.
    const FrameId plain = Make(GmCtlSkProgressProc, 300, 300, 200, 20, 0x1000);
    FrameSendMsg(plain, FRAME_MSG_EX + 2, 0, 0);
    FrameSendMsg(plain, FRAME_MSG_EX, 0, 0);
    for (uint32_t c = 0; c < 4; ++c)
        EXPECT_FALSE(FrameGetChild(plain, c)) << c;
    FrameDestroy(plain);
}

TEST_F(GmCtlSkControls, CardStatsNameAndTag) {
    const FrameId card = Make(GmCtlSkCardProc, 100, 100, 300, 200);
    EXPECT_EQ(SkcCoded(FrameGetChild(card, 7)), SkcString(1)) << "no skill: string 1";
    for (uint32_t c = 1; c <= 4; ++c)
        EXPECT_FALSE(FrameGetChild(card, c));

    FrameSendMsg(card, FRAME_MSG_EX + 2, 1, 0);  // energy, cast time, recharge
    EXPECT_TRUE(FrameGetChild(card, 1) && FrameGetChild(card, 2) && FrameGetChild(card, 3));
    EXPECT_FALSE(FrameGetChild(card, 4));
    EXPECT_EQ(SkcCoded(FrameGetChild(card, 7)), SkcString(ConstSkillGet(1)->name));
    FrameSendMsg(card, FRAME_MSG_EX + 2, 53, 0);  // energy, recharge, upkeep
    EXPECT_TRUE(FrameGetChild(card, 1) && FrameGetChild(card, 3) && FrameGetChild(card, 4));
    EXPECT_FALSE(FrameGetChild(card, 2));

    const FrameId tag = FrameGetChild(card, 6);
    EXPECT_FALSE(FrameIsShown(tag));
    FrameSendMsg(card, FRAME_MSG_EX + 1, 2, 0);
    EXPECT_TRUE(FrameIsShown(tag));
    EXPECT_EQ(SkcCoded(tag), SkcString(903));
    FrameSendMsg(card, FRAME_MSG_EX + 1, 4, 0);
    EXPECT_EQ(SkcCoded(tag), SkcString(904));
    FrameSendMsg(card, FRAME_MSG_EX + 1, 1, 0);
    EXPECT_FALSE(FrameIsShown(tag));

    FrameSendMsg(card, FRAME_MSG_EX + 2, 0, 0);
    EXPECT_EQ(SkcCoded(FrameGetChild(card, 7)), SkcString(1));
    for (uint32_t c = 1; c <= 4; ++c)
        EXPECT_FALSE(FrameGetChild(card, c));
    FrameDestroy(card);
}

// Two cards of skill 1 laid out by the content set's forms, against a
// picture: without a tag its stats right under the name, with one the tag
// line between them.
TEST_F(GmCtlSkControls, CardWithAndWithoutItsTagPictured) {
    ASSERT_TRUE(CtlRigLoadForms(m_rig->folder));
    GmCtlSkArtWriteSet();
    GmCtlSkArtIcon(UiGetSkillIconFileId(1, true), 0xFF3070A0, 0xFFE0E020);
    GmCtlSkArtIcon(UiGetSkillIconFileId(1, false), 0xFF3070A0, 0xFFE0E020);
    const FrameId plain = Make(GmCtlSkCardProc, 100, 400, 300, 145);
    const FrameId tagged = Make(GmCtlSkCardProc, 500, 400, 300, 145);
    for (FrameId c : {plain, tagged})
        FrameSendMsg(c, FRAME_MSG_EX + 2, 1, 0);
    FrameSendMsg(tagged, FRAME_MSG_EX + 1, 2, 0);
    m_rig->Step();
    FrameLayoutPass();
    const FrameRect tag = FrameGetOuterRect(FrameGetChild(tagged, 6));
    EXPECT_FLOAT_EQ(tag.top, 400 + 145 - 22) << "the tag line under the name";
    EXPECT_FLOAT_EQ(FrameGetOuterRect(FrameGetChild(tagged, 1)).top, 400 + 145 - 40);
    EXPECT_FLOAT_EQ(FrameGetOuterRect(FrameGetChild(plain, 1)).top, 400 + 145 - 26);
    Compare("GmCtlSkCard", m_rig->SettledFrame());
    FrameDestroy(plain);
    FrameDestroy(tagged);
    FrameFormsReset();
}

TEST_F(GmCtlSkControls, CaptureFlourishEndsAfterThreeSeconds) {
    // The rig's passes on the event clock hand the flourish their elapsed time.
    const FrameId f = Make(GmCtlSkCaptureProc, 10, 10, 56, 56);
    m_rig->Step();
    for (int i = 0; i < 5; ++i)
        m_rig->Step(500);
    EXPECT_TRUE(FrameIsValid(f)) << "under three seconds";
    for (int i = 0; i < 4 && FrameIsValid(f); ++i)
        m_rig->Step(500);
    EXPECT_FALSE(FrameIsValid(f));
}

// Three flourishes side by side at 0.3, 1.5 and 2.7 s against a picture:
// the three quads of each turned and scaled apart, the art's upper left on
// the two rings and its lower right on the glow, at full strength. At 3 s
// the last adds nothing to what lies below.
TEST_F(GmCtlSkControls, CaptureFlourishesAtTheirTimesPictured) {
    // A first flourish runs out while the art loads; the others find it.
    const FrameId first = Make(GmCtlSkCaptureProc, 600, 320, 80, 80);
    for (int i = 0; i < 10 && FrameIsValid(first); ++i)
        m_rig->Step(500);
    ASSERT_FALSE(FrameIsValid(first));
    const std::vector<uint32_t> before = m_rig->SettledFrame();
    // Frames of 250 ms or more pass their whole time, unsmoothed: each
    // flourish made 1.2 s after the one right of it.
    m_rig->Step(500);
    FrameId f[3];
    for (uint32_t i = 3; i-- > 0;) {
        f[i] = Make(GmCtlSkCaptureProc, 240 + 320 * float(i), 320, 80, 80);
        if (i) {
            m_rig->Step(600);
            m_rig->Step(600);
        }
    }
    Compare("GmCtlSkCapture", m_rig->Frame(300));
    const std::vector<uint32_t> last = m_rig->Frame(300);
    uint32_t                    changed = 0;
    for (float y = 220; y < 500; ++y)
        for (float x = 920 - 140; x < 920 + 140; ++x)
            changed += At(last, x, y) != At(before, x, y);
    EXPECT_EQ(changed, 0u) << "the flourish at 3 s";
    EXPECT_TRUE(FrameIsValid(f[0]) && FrameIsValid(f[1]));
    m_rig->Step(300);
    EXPECT_FALSE(FrameIsValid(f[2]));
    for (FrameId g : {f[0], f[1]})
        FrameDestroy(g);
}

TEST_F(GmCtlSkControls, StatIconAndStartFlashInTheirArt) {
    // Skill 1's energy stat shows cell 1 of the stat icons.
    const GmCtlSkStatCreate create{1, 3};
    const FrameId           stat = Make(GmCtlSkStatProc, 40, 40, 60, 16, 0, reinterpret_cast<uintptr_t>(&create));
    // A progress started: the start flash (155929) fades in over 0.2 s to
    // full opacity on top of the glow (155931), over the icon.
    const FrameId p = Make(GmCtlSkProgressProc, 300, 400, 64, 64);
    m_rig->SettledFrame();
    FrameSendMsg(p, FRAME_MSG_EX + 2, 0, 0);
    for (int i = 0; i < 13; ++i)
        m_rig->Step();
    const std::vector<uint32_t> px = m_rig->Frame();
    EXPECT_TRUE(IsArt(At(px, 48, 48), 9131, 1));
    const FrameRect icon = FrameGetOuterRect(FrameGetChild(p, 0));
    EXPECT_TRUE(IsArt(At(px, (icon.left + icon.right) / 2, (icon.bottom + icon.top) / 2), 155929, 4));
    // Faded out well after its 0.7 s: the glow shows instead.
    for (int i = 0; i < 40; ++i)
        m_rig->Step(25);
    const std::vector<uint32_t> later = m_rig->Frame();
    EXPECT_FALSE(IsArt(At(later, (icon.left + icon.right) / 2, (icon.bottom + icon.top) / 2), 155929, 4));
    FrameDestroy(stat);
    FrameDestroy(p);
}

}  // namespace
