// The skill image and its overlays: the frame kinds and type colours of the
// skill rows, the requirements the indicator shows, the adrenaline timer's
// blinking, the charge sweep's split and the drain bar's values (expected
// values written from the rules, not taken from the code); then on the frame
// rig (llvmpipe) with the content set's skill image art: the overlay
// update's visibility table, the clock running out on the event clock, the
// drain bar's value from its times, the indicator reporting changes, the
// icon cache references that follow the skill and the HdUi preference, the
// frame cells around the inset icon on screen, and the download placeholder
// fading out once the icon file is in the archive.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <iterator>
#include <map>

#include "Base/Rtl/Random.h"
#include "Client/Const/Programmer/ConstKey.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlPixelRig.h"
#include "Client/Ui/Game/Controls/GmCtlSkImage.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Client/Ui/UiIcon.h"
#include "Client/Ui/UiInput.h"
#include "GmCtlSkArt.h"
#include "Engine/Controls/Ctl.h"
#include "content/ContentSkImageMaterial.h"
#include "content/ContentSkillImageArt.h"
#include "support/LogCapture.h"
#include "content/ContentTexture.h"
#include "content/ContentUiArt.h"

namespace skimagematerials {
#include "Client/Ui/Game/Controls/SkImageMaterials.inc"
}  // namespace skimagematerials

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();

// The first skill of the table matching the predicate (0 when none).
template <class P>
SkillId SkiFind(P p) {
    for (SkillId s = 1; s < CONST_SKILLS; ++s)
        if (p(*ConstSkillGet(s)))
            return s;
    return 0;
}

TEST(GmCtlSkImageRules, FrameKindsCellsAndTypeColoursFollowTheSkillRow) {
    // type, elite, profession 10 (for type 6), typeFrames -> kind, cell, colour
    struct Row {
        uint32_t  type;
        bool      elite, prof10, typeFrames;
        uint32_t  kind, cell;
        ColorArgb colour;
    };
    const Row rows[] = {
        {8, false, false, false, 8, 0, 0xFFC3C1BB},  {8, true, false, false, 9, 1, 0xFFC3C1BB},
        {4, false, false, true, 4, 8, 0xFFE93DB5},   {4, true, false, true, 5, 9, 0xFFE93DB5},
        {6, false, false, true, 2, 6, 0xFFA8D438},   {6, true, false, true, 3, 7, 0xFFA8D438},
        {6, false, true, true, 10, 10, 0xFFBE9F49},  {6, true, true, true, 11, 11, 0xFFBE9F49},
        {8, false, false, true, 0, 4, 0xFFDFB13E},   {8, true, false, true, 1, 5, 0xFFDFB13E},
        {14, false, false, true, 6, 2, 0xFF4E9C49},  {14, true, false, true, 7, 3, 0xFF4E9C49},
    };
    for (const Row& r : rows) {
        const SkillId s = SkiFind([&](const SkillData& d) {
            return d.type == r.type && bool(d.flags & SKILLFLAG_ELITE) == r.elite &&
                   (r.type != 6 || (d.profession == 10) == r.prof10);
        });
        ASSERT_NE(s, 0u) << "no skill of type " << r.type << " elite " << r.elite << " prof10 " << r.prof10;
        EXPECT_EQ(GmCtlSkImageFrameKind(s, r.typeFrames), r.kind) << s;
        EXPECT_EQ(GmCtlSkImageFrameCell(r.kind), r.cell) << s;
        EXPECT_EQ(GmCtlSkImageTypeColor(s, r.typeFrames), r.colour) << s;
    }
    EXPECT_EQ(GmCtlSkImageFrameKind(0, true), 8u);
    EXPECT_EQ(GmCtlSkImageTypeColor(0, true), 0xFFFFFFFFu);
    // Half a texel inside cell 6 (column 2, row 1) of the 256-texel atlas.
    float c[4];
    GmCtlSkImageCellCoords(6, c);
    EXPECT_FLOAT_EQ(c[0], 112.5f / 256);
    EXPECT_FLOAT_EQ(c[1], 56.5f / 256);
    EXPECT_FLOAT_EQ(c[2], 167.5f / 256);
    EXPECT_FLOAT_EQ(c[3], 111.5f / 256);
}

TEST(GmCtlSkImageRules, RequirementsShowWhatTheSkillNeedsAndWhatFails) {
    const SkillId provides = SkiFind([](const SkillData& d) { return d.comboProvided == 3; });
    const SkillId needsCombo = SkiFind([](const SkillData& d) { return (d.comboRequired & 0x1F) == 2; });
    const SkillId needsSword = SkiFind([](const SkillData& d) { return d.attackCompat == 0x08; });
    ASSERT_TRUE(provides && needsCombo && needsSword);
    GmCtlSkRequirementInputs none{};
    // Provided link 3 shows as 0; nothing else without an owner.
    GmCtlSkRequirements r = GmCtlSkImageRequirements(provides, none, false);
    EXPECT_EQ(r.providedLink, 0u);
    EXPECT_EQ(r.requiredWeapon, 9u);
    EXPECT_FALSE(r.failed);
    // The controlled owner's combo skill: bit 2 is link 1; a foe in combo
    // state 1 satisfies it, none fails it.
    GmCtlSkRequirementInputs owner{};
    owner.ownerSet = owner.ownerIsControlled = true;
    r                                        = GmCtlSkImageRequirements(needsCombo, owner, false);
    EXPECT_EQ(r.requiredLink, 1u);
    EXPECT_FALSE(r.failed) << "only the warning style reports failures";
    r = GmCtlSkImageRequirements(needsCombo, owner, true);
    EXPECT_EQ(r.requiredLink, 1u);
    EXPECT_TRUE(r.failed);
    owner.targetIsFoe      = true;
    owner.targetComboState = 1;
    r                      = GmCtlSkImageRequirements(needsCombo, owner, true);
    EXPECT_EQ(r.requiredLink, 6u) << "met: not shown with the warning style";
    EXPECT_FALSE(r.failed);
    // Weapon bit 0x08 is weapon 2; item type 32 is that weapon.
    GmCtlSkRequirementInputs armed = owner;
    armed.weaponItemType           = 2;
    r                              = GmCtlSkImageRequirements(needsSword, armed, true);
    EXPECT_EQ(r.requiredWeapon, 2u);
    EXPECT_TRUE(r.failed);
    armed.weaponItemType = 32;
    EXPECT_FALSE(GmCtlSkImageRequirements(needsSword, armed, true).failed);
    armed.weaponItemType = 2;
    armed.observer       = true;
    EXPECT_FALSE(GmCtlSkImageRequirements(needsSword, armed, true).failed) << "observers are not checked";
    // Images by value.
    EXPECT_EQ(GmCtlSkProvidedLinkImage(0), 3u);
    EXPECT_EQ(GmCtlSkRequiredLinkImage(4), 4u);
    EXPECT_EQ(GmCtlSkWeaponImage(8), 1u);
    EXPECT_EQ(GmCtlSkWeaponImage(2), 4u);
}

// The timer stepped at 60 per second: the seconds until the first flip and
// the flips seen.
struct SkiBlink {
    float    firstFlip = -1;
    uint32_t flips     = 0;
    bool     endBlink  = false;
};
SkiBlink SkiRunTimer(float seconds, float run) {
    GmCtlSkChargeTimer t;
    t.Set(seconds);
    SkiBlink out;
    bool     last = t.blink;
    for (float at = 0; at < run; at += 1.0f / 60) {
        t.Step(1.0f / 60);
        if (t.blink != last) {
            if (out.firstFlip < 0)
                out.firstFlip = at;
            ++out.flips;
            last = t.blink;
        }
    }
    out.endBlink = t.blink;
    return out;
}

TEST(GmCtlSkImageRules, AdrenalineTimerBlinksInItsLastSecondsAndEndsCovered) {
    const SkiBlink ten = SkiRunTimer(10, 12);
    EXPECT_GE(ten.firstFlip, 6.0f - 1.0f / 60) << "steady for the first 6 s";
    EXPECT_LT(ten.firstFlip, 6.1f);
    EXPECT_GT(ten.flips, 10u);
    EXPECT_TRUE(ten.endBlink) << "fully covered once it ran out";
    const SkiBlink two = SkiRunTimer(2, 3);
    EXPECT_LT(two.firstFlip, 0.05f) << "a 2-second timer blinks at once";
    EXPECT_TRUE(two.endBlink);
    for (float none : {0.0f, -3.0f}) {
        const SkiBlink steady = SkiRunTimer(none, 2);
        EXPECT_EQ(steady.flips, 0u) << none;
        EXPECT_FALSE(steady.endBlink) << none;
    }
    // Flips quicken: never closer than 1/16 s, never further than 1/3 s apart.
    GmCtlSkChargeTimer t;
    t.Set(4);
    float last = 0, at = 0, widest = 0, closest = 10;
    bool  prev = t.blink;
    for (; at < 3.9f; at += 1.0f / 240) {
        t.Step(1.0f / 240);
        if (t.blink != prev) {
            if (last > 0) {
                widest  = std::max(widest, at - last);
                closest = std::min(closest, at - last);
            }
            last = at;
            prev = t.blink;
        }
    }
    EXPECT_LE(widest, 1.0f / 3 + 1.0f / 120);
    EXPECT_GE(closest, 1.0f / 16 - 1.0f / 120);
    // The split of a 64-high rect.
    EXPECT_FLOAT_EQ(GmCtlSkChargeSplit(64, 0.25f, false), 16);
    EXPECT_FLOAT_EQ(GmCtlSkChargeSplit(64, 1.5f, false), 64);
    EXPECT_FLOAT_EQ(GmCtlSkChargeSplit(64, -1, false), 0);
    EXPECT_FLOAT_EQ(GmCtlSkChargeSplit(64, 0.7f, true), 0);
}

TEST(GmCtlSkImageRules, DrainBarValuesStayInTheBarsRange) {
    struct Row {
        float    remaining, total;
        uint32_t value;
        float    rate;
    };
    const Row rows[] = {
        {10, 10, 10000, -1000},  {2.5f, 10, 2500, -1000}, {kInf, 10, 10000, 0}, {5, 0, 0, 0},
        // Server times: negative or not finite count as 0; past the total is full.
        {-3, 10, 0, -1000},      {kNan, 10, 0, -1000},    {20, 10, 10000, -1000}, {5, -10, 0, 0},
        {5, kNan, 0, 0},         {5, kInf, 0, 0},
    };
    for (const Row& r : rows) {
        uint32_t value = 99;
        float    rate  = 99;
        GmCtlSkDrainValue(r.remaining, r.total, 10000, &value, &rate);
        EXPECT_EQ(value, r.value) << r.remaining << " of " << r.total;
        EXPECT_FLOAT_EQ(rate, r.rate) << r.remaining << " of " << r.total;
    }
}

// ---- On the frame rig ----

class GmCtlSkImageTest : public UiCtlPixelRig {
protected:
    void SetUp() override {
        UiCtlPixelRig::SetUp();
        if (HasFatalFailure())
            return;
        GmCtlSkArtWriteSet();
    }
    void TearDown() override {
        GmCtlSkImageSetRequirementSourceForTest(nullptr);
        if (m_keysBound)
            FrameSetKeyMap(KEYS, m_keyMap);
        UiInputReleaseArt();
        UiCtlPixelRig::TearDown();
    }
    // Binds the action to the key alone, in the process's key map, which
    // the test gives back as it found it.
    void BindKey(uint32_t action, uint32_t key) {
        if (!m_keysBound)
            FrameGetKeyMap(KEYS, m_keyMap);
        m_keysBound = true;
        uint32_t map[KEYS];
        FrameGetKeyMap(KEYS, map);
        std::replace(std::begin(map), std::end(map), action, 0u);
        map[key] = action;
        FrameSetKeyMap(KEYS, map);
    }
    // The table's first plain skill of type 4, its icon `inner` inside
    // its outer ring (0 when the table has none).
    SkillId PlainSkill(uint32_t inner) {
        const SkillId s = SkiFind([](const SkillData& d) { return d.type == 4 && !(d.flags & SKILLFLAG_ELITE); });
        if (s)
            Icon(UiGetSkillIconFileId(s, true), inner, 0xFFE0E020);
        return s;
    }
    // A 64 x 64 icon: its outer 4 texels `edge`, inside `inner`.
    static void Icon(FileId id, uint32_t inner, uint32_t edge) { GmCtlSkArtIcon(id, inner, edge); }
    FrameId Image(float x, float y, float size, uint32_t style = 0) {
        return Make(GmCtlSkImageProc, x, y, size, size, style);
    }
    bool     m_keysBound = false;
    uint32_t m_keyMap[KEYS]{};

    // Channel k (0 red, 1 green, 2 blue) of an icon colour as the 5:6:5
    // texture holds it.
    static double Stored(uint32_t argb, uint32_t k) {
        const uint32_t bits = k == 1 ? 6 : 5;
        const uint32_t v    = (argb >> (16 - 8 * k) & 0xFF) >> (8 - bits);
        return double(v * 255 / ((1u << bits) - 1));
    }
    static bool Shown(FrameId image, uint32_t code) {
        const FrameId c = FrameGetChild(image, code);
        return c && FrameIsShown(c);
    }
};

// The overlay update: the shade hides the clock, glow and charge; a clock
// hides the glow but not the charge; the extra marker shows only alone.
TEST_F(GmCtlSkImageTest, OverlayUpdateVisibilityTable) {
    const FrameId image = Image(100, 100, 64);
    const float   clock[2]{5, 10};
    const uint32_t charge[2]{1, 4};
    struct Row {
        bool shade, clock, glow, charge, extra;
        bool wantClock, wantGlow, wantCharge, wantExtra;
    };
    const Row rows[] = {
        {false, false, false, false, true, false, false, false, true},
        {true, true, true, true, true, false, false, false, false},
        {false, true, true, true, false, true, false, true, false},
        {false, false, true, true, false, false, true, false, false},
        {false, false, false, true, true, false, false, true, false},
        {false, true, false, false, true, true, false, false, false},
    };
    for (const Row& r : rows) {
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHADE, r.shade, 0);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_CLOCK, r.clock ? uintptr_t(clock) : 0, 0);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_GLOW, r.glow, 0);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_CHARGE, r.charge ? uintptr_t(charge) : 0, 0);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_EXTRA_MARKER, r.extra, 0);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SHADE, r.shade, 0);  // the update runs after all are set
        EXPECT_EQ(Shown(image, GM_CTL_SKILL_IMAGE_SHADE), r.shade);
        EXPECT_EQ(Shown(image, GM_CTL_SKILL_IMAGE_CLOCK), r.wantClock);
        EXPECT_EQ(Shown(image, GM_CTL_SKILL_IMAGE_GLOW), r.wantGlow);
        EXPECT_EQ(Shown(image, GM_CTL_SKILL_IMAGE_CHARGE), r.wantCharge);
        EXPECT_EQ(Shown(image, GM_CTL_SKILL_IMAGE_MARK11), r.wantExtra)
            << r.shade << r.clock << r.glow << r.charge << r.extra;
    }
    // Each overlay on its own sibling layer.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_MARK14, 1, 0);
    EXPECT_EQ(GmCtlSkImageChildLayer(GM_CTL_SKILL_IMAGE_MARK14), 5);
    EXPECT_TRUE(FrameGetChild(image, GM_CTL_SKILL_IMAGE_MARK14));
    // The charge goes when current reaches the total, or with no record.
    const uint32_t full[2]{4, 4};
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_CHARGE, uintptr_t(charge), 0);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_CHARGE, uintptr_t(full), 0);
    EXPECT_FALSE(FrameGetChild(image, GM_CTL_SKILL_IMAGE_CHARGE));
    FrameDestroy(image);
}

// A clock that runs out on the event clock goes by itself.
TEST_F(GmCtlSkImageTest, ClockSweepRunsOutOnTheEventClock) {
    const FrameId image = Image(100, 100, 64);
    const float   clock[2]{1, 10};  // 9 of 10 s gone
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_CLOCK, uintptr_t(clock), 0);
    m_rig->Step();
    for (int i = 0; i < 4; ++i)
        m_rig->Step(200);
    EXPECT_TRUE(FrameGetChild(image, GM_CTL_SKILL_IMAGE_CLOCK)) << "under its last second";
    for (int i = 0; i < 4; ++i)
        m_rig->Step(200);
    EXPECT_FALSE(FrameGetChild(image, GM_CTL_SKILL_IMAGE_CLOCK));
    FrameDestroy(image);
}

// The sweep darkens what the countdown has left, clockwise from twelve
// o'clock: half gone, the left half; three quarters gone, the top left
// quarter. Black at alpha 0xA0 over what lay under it.
TEST_F(GmCtlSkImageTest, ClockSweepDarkensWhatIsLeftClockwiseFromTwelve) {
    const SkillId s = PlainSkill(0xFF808080);
    ASSERT_NE(s, 0u);
    const FrameId image = Image(100, 100, 64);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
    const std::vector<uint32_t> under = m_rig->SettledFrame();
    struct Row {
        float      remaining;
        FramePoint dark[2], plain[2];
    };
    const Row rows[] = {
        {5, {{16, 20}, {16, 44}}, {{48, 20}, {48, 44}}},
        {2.5f, {{16, 48}, {24, 40}}, {{16, 16}, {48, 48}}},
    };
    const FrameRect o = FrameGetOuterRect(image);
    for (const Row& r : rows) {
        const float clock[2]{r.remaining, 10};
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_CLOCK, uintptr_t(clock), 0);
        const std::vector<uint32_t> px = m_rig->Frame(1);
        for (const FramePoint& at : r.dark) {
            const uint32_t c = At(px, o.left + at.x, o.bottom + at.y), d = At(under, o.left + at.x, o.bottom + at.y);
            for (uint32_t k = 0; k < 3; ++k)
                EXPECT_NEAR(double(c >> (8 * k) & 0xFF), double(d >> (8 * k) & 0xFF) * (255 - 0xA0) / 255, 3)
                    << r.remaining << " s left, at " << at.x << "," << at.y << ": " << std::hex << c << " over " << d;
        }
        for (const FramePoint& at : r.plain)
            EXPECT_EQ(At(px, o.left + at.x, o.bottom + at.y), At(under, o.left + at.x, o.bottom + at.y))
                << r.remaining << " s left, at " << at.x << "," << at.y;
    }
    FrameDestroy(image);
}

// Times from the server that cannot be a countdown (a total below the
// remaining time's zero, or none) end the sweep at its next step, as a
// finished one does, where the clock would have stopped the program.
TEST_F(GmCtlSkImageTest, ClockSweepOfTimesThatCannotBeEndsAtOnce) {
    const FrameId image = Image(100, 100, 64);
    const float   rows[][2] = {{1, -5}, {1, kNan}, {1, kInf}};
    for (const auto& clock : rows) {
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_CLOCK, uintptr_t(clock), 0);
        EXPECT_TRUE(FrameGetChild(image, GM_CTL_SKILL_IMAGE_CLOCK));
        m_rig->Step(16);
        EXPECT_FALSE(FrameGetChild(image, GM_CTL_SKILL_IMAGE_CLOCK)) << clock[0] << " of " << clock[1];
    }
    FrameDestroy(image);
}

TEST_F(GmCtlSkImageTest, DrainBarTakesItsValueFromTheTimes) {
    const FrameId image = Image(100, 100, 64);
    struct Row {
        float    remaining, total;
        uint32_t value;
    };
    const Row rows[] = {{2, 2, 10000}, {2.5f, 10, 2500}, {kInf, 10, 10000}, {20, 10, 10000}, {kNan, 10, 0}};
    for (const Row& r : rows) {
        const float drain[2]{r.remaining, r.total};
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_DRAIN, uintptr_t(drain), 0);
        const FrameId bar = FrameGetChild(FrameGetChild(image, GM_CTL_SKILL_IMAGE_DRAIN), 0);
        if (!(r.remaining > 0)) {
            EXPECT_FALSE(bar) << "no remaining time: no bar";
            continue;
        }
        ASSERT_TRUE(bar);
        EXPECT_EQ(CtlProgressGetMax(bar), 10000u);
        EXPECT_EQ(CtlProgressGetCurr(bar), r.value) << r.remaining << " of " << r.total;
    }
    // A remaining time of 0 (or none) removes the bar.
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_DRAIN, 0, 0);
    EXPECT_FALSE(FrameGetChild(image, GM_CTL_SKILL_IMAGE_DRAIN));
    FrameDestroy(image);
}

// Set once, the bar runs down by itself on the event clock: full at the
// start (the rise flashes it), a quarter gone each second of a 4-second
// drain, empty at the end and staying there.
TEST_F(GmCtlSkImageTest, DrainBarEmptiesOverItsTotalOnTheEventClock) {
    const FrameId image = Image(100, 100, 64);
    const float   drain[2]{4, 4};
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_DRAIN, uintptr_t(drain), 0);
    const FrameId bar = FrameGetChild(FrameGetChild(image, GM_CTL_SKILL_IMAGE_DRAIN), 0);
    ASSERT_TRUE(bar);
    EXPECT_EQ(CtlProgressGetCurr(bar), 10000u);
    m_rig->Step(0);
    for (uint32_t second = 1; second <= 3; ++second) {
        for (int i = 0; i < 10; ++i)
            m_rig->Step(100);
        // Within a fifth of a second's drain: the event clock's first steps.
        const double want = 10000.0 * (4 - second) / 4;
        EXPECT_NEAR(double(CtlProgressGetCurr(bar)), want, 500) << "after " << second << " s";
    }
    for (int i = 0; i < 15; ++i)
        m_rig->Step(100);
    EXPECT_EQ(CtlProgressGetCurr(bar), 0u) << "empty past its total";
    EXPECT_TRUE(FrameGetChild(image, GM_CTL_SKILL_IMAGE_DRAIN)) << "the bar stays until the owner drops it";
    FrameDestroy(image);
}

TEST_F(GmCtlSkImageTest, RequirementsIndicatorReportsOnlyChanges) {
    const FrameId ind = Make(GmCtlSkEffectRequirementsProc, 100, 100, 56, 56);
    uint32_t      changed = 9;
    uint32_t      failed  = 9;
    FrameSendMsg(ind, GM_CTL_SK_EFFECT_MSG_SET, uintptr_t(&failed), 0);
    EXPECT_EQ(failed, 1u) << "starts failed";
    // From its initial {6, 6, 9, 1}: each single difference is a change,
    // the same four again none.
    const GmCtlSkRequirementsMsg same{6, 6, 9, 1, &changed};
    FrameSendMsg(ind, GM_CTL_SK_EFFECT_MSG_SET2, uintptr_t(&same), 0);
    EXPECT_EQ(changed, 0u);
    const GmCtlSkRequirementsMsg steps[] = {{2, 6, 9, 1, &changed}, {2, 4, 9, 1, &changed}, {2, 4, 8, 1, &changed},
                                            {2, 4, 8, 0, &changed}};
    for (const auto& m : steps) {
        FrameSendMsg(ind, GM_CTL_SK_EFFECT_MSG_SET2, uintptr_t(&m), 0);
        EXPECT_EQ(changed, 1u) << m.providedLink << m.requiredLink << m.requiredWeapon << m.failed;
        FrameSendMsg(ind, GM_CTL_SK_EFFECT_MSG_SET2, uintptr_t(&m), 0);
        EXPECT_EQ(changed, 0u);
    }
    FrameSendMsg(ind, GM_CTL_SK_EFFECT_MSG_SET, uintptr_t(&failed), 0);
    EXPECT_EQ(failed, 0u);
    FrameDestroy(ind);
}

// The skill holds one reference on its icon file; another skill, skill 0
// and the frame's end each give it back; HdUi swaps the file only for rows
// with a high-resolution icon.
TEST_F(GmCtlSkImageTest, IconCacheReferencesFollowTheSkillAndHdUi) {
    const SkillId hd    = SkiFind([](const SkillData& d) { return d.iconHighRes && d.iconHighRes != d.icon; });
    const SkillId plain = SkiFind([](const SkillData& d) { return !d.iconHighRes && d.icon; });
    ASSERT_TRUE(hd && plain);
    PrefSetFlag(97, 0);
    const FrameId image = Image(100, 100, 64);
    const FrameId other = Image(200, 100, 64);
    GmCtlTextureCache* cache = GmCtlSkImageGetIconCache();
    ASSERT_TRUE(cache);
    const FileId hdIcon = ConstSkillGet(hd)->icon, hdLarge = ConstSkillGet(hd)->iconHighRes;
    const FileId plainIcon = ConstSkillGet(plain)->icon;
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, hd, 0);
    FrameSendMsg(other, GM_CTL_SKILL_IMAGE_MSG_SKILL, plain, 0);
    EXPECT_EQ(cache->GetReferenceCount(hdIcon), 1u);
    EXPECT_EQ(cache->GetReferenceCount(plainIcon), 1u);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, hd, 0);
    EXPECT_EQ(cache->GetReferenceCount(hdIcon), 1u) << "the same skill again changes nothing";
    PrefSetFlag(97, 1);
    EXPECT_EQ(cache->GetReferenceCount(hdIcon), 0u);
    EXPECT_EQ(cache->GetReferenceCount(hdLarge), 1u);
    EXPECT_EQ(cache->GetReferenceCount(plainIcon), 1u) << "no high-resolution icon: kept";
    PrefSetFlag(97, 0);
    EXPECT_EQ(cache->GetReferenceCount(hdLarge), 0u);
    EXPECT_EQ(cache->GetReferenceCount(hdIcon), 1u);
    // A skill id past the table (server data): the empty skill, with a line.
    {
        LogCapture log;
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, CONST_SKILLS, 0);
        EXPECT_TRUE(log.Has(u"is not in the skill table"));
    }
    EXPECT_EQ(cache->GetReferenceCount(hdIcon), 0u);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, hd, 0);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, 0, 0);
    EXPECT_EQ(cache->GetReferenceCount(hdIcon), 0u);
    EXPECT_TRUE(cache->IsCached(hdIcon)) << "unreferenced textures stay until a trim";
    FrameDestroy(other);
    EXPECT_EQ(cache->GetReferenceCount(plainIcon), 0u);
    GmCtlSkImageTrimIconCache();
    EXPECT_TRUE(cache->IsCached(hdIcon)) << "under the trim's hundred";
    FrameDestroy(image);
}

// Each frame kind draws its atlas cell's ring around the icon, and the icon
// shows without its outer sixteenth.
TEST_F(GmCtlSkImageTest, FrameCellsAroundTheInsetIconOnScreen) {
    struct Row {
        uint32_t type;
        bool     elite, prof10, typeFrames;
        uint32_t cell;
    };
    const Row rows[] = {
        {8, false, false, false, 0}, {8, true, false, false, 1}, {4, false, false, true, 8},
        {4, true, false, true, 9},   {6, false, false, true, 6}, {6, true, false, true, 7},
        {6, false, true, true, 10},  {6, true, true, true, 11},  {8, false, false, true, 4},
        {8, true, false, true, 5},   {14, false, false, true, 2}, {14, true, false, true, 3},
    };
    constexpr uint32_t kInner = 0xFF20A040, kEdge = 0xFFE0E020;
    std::vector<FrameId> images;
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        const Row&    r = rows[i];
        const SkillId s = SkiFind([&](const SkillData& d) {
            return d.type == r.type && bool(d.flags & SKILLFLAG_ELITE) == r.elite &&
                   (r.type != 6 || (d.profession == 10) == r.prof10);
        });
        ASSERT_NE(s, 0u);
        Icon(UiGetSkillIconFileId(s, true), kInner, kEdge);
        const FrameId image = Image(64 + 80 * float(i % 6), 200 + 80 * float(i / 6), 56,
                                    r.typeFrames ? GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES : 0);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
        images.push_back(image);
    }
    const std::vector<uint32_t> px = m_rig->SettledFrame();
    for (uint32_t i = 0; i < images.size(); ++i) {
        const FrameRect o = FrameGetOuterRect(images[i]);
        EXPECT_TRUE(IsColour(At(px, o.left + 1, (o.bottom + o.top) / 2),
                             ContentSkillImageArtColour(GM_CTL_SKILL_IMAGE_FRAMES_FILE, rows[i].cell)))
            << "cell " << rows[i].cell;
        // Bottom right: clear of the requirements indicator's small images.
        EXPECT_TRUE(IsColour(At(px, o.right - 14, o.bottom + 14), kInner)) << i;
        EXPECT_TRUE(IsColour(At(px, o.left + 6, o.bottom + 6), kInner)) << "inside the ring: the icon, " << i;
        EXPECT_EQ(CountIn(px, images[i], Rgb(kEdge)), 0u) << "the icon's outer sixteenth is left out, " << i;
    }
    // The empty skill: cell 0 around the empty skill's icon.
    const FrameId empty = Image(600, 500, 56);
    const std::vector<uint32_t> e = m_rig->SettledFrame();
    Compare("GmCtlSkImageFrames", e, "GmCtlSkImageOverlays");
    const FrameRect o = FrameGetOuterRect(empty);
    EXPECT_TRUE(IsColour(At(e, o.left + 1, (o.bottom + o.top) / 2),
                         ContentSkillImageArtColour(GM_CTL_SKILL_IMAGE_FRAMES_FILE, 0)));
    EXPECT_TRUE(IsColour(At(e, (o.left + o.right) / 2, (o.bottom + o.top) / 2),
                         ContentSkillImageArtColour(GM_CTL_SKILL_IMAGE_EMPTY_SKILL_FILE, 0)));
    for (FrameId f : images)
        FrameDestroy(f);
    FrameDestroy(empty);
}

// Greyed, the icon shows its luminance drawn three eighths of the way to
// the fallback colour's grey (half its alpha 0xC0), red, green and blue
// within 2 of each other; the ring keeps the cell's colour. Not greyed, the
// icon keeps its own colour.
TEST_F(GmCtlSkImageTest, TheDesaturatedIconIsGreyInsideItsRing) {
    constexpr uint32_t kInner = 0xFF20A040;
    const SkillId      s      = PlainSkill(kInner);
    ASSERT_NE(s, 0u);
    const FrameId plain = Image(100, 200, 56, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
    const FrameId grey  = Image(200, 200, 56, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
    FrameSendMsg(plain, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
    FrameSendMsg(grey, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
    FrameSendMsg(grey, GM_CTL_SKILL_IMAGE_MSG_DESATURATE, 1, 0);
    const std::vector<uint32_t> px = m_rig->SettledFrame();
    const double r = Stored(kInner, 0), g = Stored(kInner, 1), b = Stored(kInner, 2);
    const double luma = 0.299 * r + 0.587 * g + 0.114 * b;
    const double want = luma + (0x40 - luma) * (0xC0 / 255.0) * 0.5;
    // Near the bottom left corner, inside the ring: clear of the requirements
    // indicator's images.
    const FrameRect o = FrameGetOuterRect(grey);
    const uint32_t  c = At(px, o.left + 8, o.bottom + 8);
    const int       cr = int(c >> 16 & 0xFF), cg = int(c >> 8 & 0xFF), cb = int(c & 0xFF);
    EXPECT_LE(std::max({cr, cg, cb}) - std::min({cr, cg, cb}), 2) << std::hex << c;
    EXPECT_NEAR(cg, want, 4) << std::hex << c;
    const uint32_t ring = ContentSkillImageArtColour(GM_CTL_SKILL_IMAGE_FRAMES_FILE, 8);
    EXPECT_TRUE(IsColour(At(px, o.left + 1, (o.bottom + o.top) / 2), ring)) << "the ring is not greyed";
    const FrameRect p = FrameGetOuterRect(plain);
    EXPECT_TRUE(IsColour(At(px, p.left + 8, p.bottom + 8), kInner));
    // Back from grey: the icon's own colour again.
    FrameSendMsg(grey, GM_CTL_SKILL_IMAGE_MSG_DESATURATE, 0, 0);
    const std::vector<uint32_t> back = m_rig->SettledFrame();
    EXPECT_TRUE(IsColour(At(back, o.left + 8, o.bottom + 8), kInner));
    FrameDestroy(plain);
    FrameDestroy(grey);
}

// A skill image over another, the one in front on the higher sibling layer
// and faded: its icon, plain or greyed, is blended over the icon behind by
// the front frame's opacity (source alpha over one minus it), worked out
// here from the two icons' colours; the greyed icon is its luminance drawn
// three eighths of the way to the fallback grey 0x40.
TEST_F(GmCtlSkImageTest, AFadedIconIsBlendedOverTheIconBehind) {
    const SkillId front = SkiFind([](const SkillData& d) { return d.type == 4 && !(d.flags & SKILLFLAG_ELITE); });
    SkillId       back  = 0;
    for (SkillId s = front + 1; s < CONST_SKILLS && !back; ++s)
        if (ConstSkillGet(s)->type == 4 && UiGetSkillIconFileId(s, true) != UiGetSkillIconFileId(front, true))
            back = s;
    ASSERT_TRUE(front && back);
    constexpr uint32_t kFront = 0xFF2060E0, kBack = 0xFFE08020;
    Icon(UiGetSkillIconFileId(front, true), kFront, 0xFFE0E020);
    Icon(UiGetSkillIconFileId(back, true), kBack, 0xFFE0E020);
    const FrameId behind = Image(100, 200, 96, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
    const FrameId over   = Image(120, 220, 56, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
    FrameSetLayer(behind, 0);
    FrameSetLayer(over, 1);
    FrameSendMsg(behind, GM_CTL_SKILL_IMAGE_MSG_SKILL, back, 0);
    FrameSendMsg(over, GM_CTL_SKILL_IMAGE_MSG_SKILL, front, 0);
    auto channel = [](uint32_t c, uint32_t k) { return double(c >> (16 - 8 * k) & 0xFF); };
    double luma = 0;
    for (uint32_t k = 0; k < 3; ++k)
        luma += (k == 0 ? 0.299 : k == 1 ? 0.587 : 0.114) * channel(kFront, k);
    const double grey = luma + (0x40 - luma) * (0xC0 / 255.0) * 0.5;
    struct Row {
        float opacity;
        bool  greyed;
    };
    const Row rows[] = {{1, false}, {0.5f, false}, {0.25f, false}, {0, false}, {1, true}, {0.5f, true}};
    for (const Row& r : rows) {
        FrameSetOpacity(over, r.opacity);
        FrameSendMsg(over, GM_CTL_SKILL_IMAGE_MSG_DESATURATE, r.greyed, 0);
        const std::vector<uint32_t> px = m_rig->SettledFrame();
        // Inside the front icon's ring, over the middle of the icon behind.
        const FrameRect o = FrameGetOuterRect(over);
        const uint32_t  c = At(px, o.left + 8, o.bottom + 8);
        const double    a = std::lround(r.opacity * 255) / 255.0;
        for (uint32_t k = 0; k < 3; ++k) {
            const double want = a * (r.greyed ? grey : channel(kFront, k)) + (1 - a) * channel(kBack, k);
            EXPECT_NEAR(channel(c, k), want, 4)
                << "channel " << k << " at opacity " << r.opacity << (r.greyed ? " greyed " : " ") << std::hex << c;
        }
    }
    FrameDestroy(over);
    FrameDestroy(behind);
}

// The charge sweep and the glow on screen over a white icon, the sweep's
// start cell the seeded context generator's first draw, one image further
// each sixteenth of a second. The sweep
// at progress 0.25 shows its cell in the lower quarter and the image's
// first texel row (the art's border) above; an adrenaline timer of 2 s
// blinks at once and ends fully covered, one of 10 s stays steady 6 s.
TEST_F(GmCtlSkImageTest, ChargeSweepAndGlowStepSixteenImagesASecondOnScreen) {
    const SkillId s = PlainSkill(0xFFFFFFFF);
    ASSERT_NE(s, 0u);
    const FrameId sweep = Image(100, 200, 64, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
    const FrameId glow  = Image(200, 200, 64, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
    FrameSendMsg(sweep, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
    FrameSendMsg(glow, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
    // Once, for the overlays' art to load; then anew from the seed.
    const uint32_t quarter[2]{1, 4};
    FrameSendMsg(sweep, GM_CTL_SKILL_IMAGE_MSG_CHARGE, uintptr_t(quarter), 0);
    FrameSendMsg(glow, GM_CTL_SKILL_IMAGE_MSG_GLOW, 1, 0);
    m_rig->SettledFrame();
    FrameSendMsg(sweep, GM_CTL_SKILL_IMAGE_MSG_CHARGE, 0, 0);
    FrameSendMsg(glow, GM_CTL_SKILL_IMAGE_MSG_GLOW, 0, 0);
    constexpr uint32_t kSeedW = 0x2468ACE1, kSeedZ = 0x13579BDF;
    RandomSeed(kSeedW, kSeedZ);
    FrameSendMsg(sweep, GM_CTL_SKILL_IMAGE_MSG_CHARGE, uintptr_t(quarter), 0);
    FrameSendMsg(glow, GM_CTL_SKILL_IMAGE_MSG_GLOW, 1, 0);
    RandomSeed(kSeedW, kSeedZ);
    const uint32_t sweepStart = RandomU32() % 16;
    // The sweep's cell below the split (16 of 64 high), -1 for none.
    const FrameRect a = FrameGetOuterRect(sweep), g = FrameGetOuterRect(glow);
    auto sweepCell = [&](const std::vector<uint32_t>& px) {
        for (uint32_t c = 0; c < 16; ++c)
            if (IsColour(At(px, a.left + 10, a.bottom + 10), ContentSkillImageArtColour(GM_CTL_SK_EFFECT_CHARGE_ART, c)))
                return int32_t(c);
        return -1;
    };
    // A tick of a millisecond: short of the next image whatever the phase.
    std::vector<uint32_t> px = m_rig->Frame(1);
    ASSERT_EQ(sweepCell(px), int32_t(sweepStart));
    EXPECT_TRUE(IsColour(At(px, a.left + 10, a.bottom + 24), CONTENT_UI_ART_BORDER)) << "above the split";
    EXPECT_TRUE(IsColour(At(px, a.left + 10, a.bottom + 56), CONTENT_UI_ART_BORDER)) << "above the split";
    // Ticks of 16 ms: an image further once its phase reaches a sixteenth of
    // a second, the phase then starting again from 0 (the tick's overshoot is
    // not kept): never two images within a sixteenth, 16 at most in the
    // second of 64 ticks, and at least one every fifth tick.
    std::vector<uint32_t> glowGreen{At(px, g.left + 10, g.bottom + 20) >> 8 & 0xFF};
    int32_t               cell = sweepCell(px), steps = 0, lastStep = -4;
    for (int32_t tick = 1; tick <= 64; ++tick) {
        px                 = m_rig->Frame(16);
        const int32_t next = sweepCell(px);
        if (next != cell) {
            EXPECT_EQ(next, (cell + 1) % 16) << "tick " << tick;
            EXPECT_GE(tick - lastStep, 4) << "a sixteenth of a second between images, tick " << tick;
            cell     = next;
            lastStep = tick;
            ++steps;
        }
        glowGreen.push_back(At(px, g.left + 10, g.bottom + 20) >> 8 & 0xFF);
    }
    EXPECT_LE(steps, 16);
    EXPECT_GE(steps, 64 / 5);
    // The glow's green follows its cell (saturating for the late ones).
    std::sort(glowGreen.begin(), glowGreen.end());
    EXPECT_GE(std::unique(glowGreen.begin(), glowGreen.end()) - glowGreen.begin(), 8);
    // Adrenaline timers: 10 s steady through its sixth second; 2 s covered at
    // once (blinking) and at its end.
    auto covered = [&](const std::vector<uint32_t>& p) {
        return bool(IsColour(At(p, a.left + 10, a.bottom + 10), CONTENT_UI_ART_BORDER));
    };
    const float ten = 10, two = 2;
    FrameSendMsg(sweep, GM_CTL_SKILL_IMAGE_MSG_ADRENALINE, uintptr_t(&ten), 0);
    for (int i = 1; i <= 350; ++i) {
        if (i % 50) {
            m_rig->Step(16);
            continue;
        }
        ASSERT_FALSE(covered(m_rig->Frame(16))) << "steady, " << 16 * i << " ms";
    }
    FrameSendMsg(sweep, GM_CTL_SKILL_IMAGE_MSG_ADRENALINE, uintptr_t(&two), 0);
    EXPECT_TRUE(covered(m_rig->Frame(16))) << "a 2-second timer blinks at once";
    for (int i = 0; i < 160; ++i)
        m_rig->Step(16);
    EXPECT_TRUE(covered(m_rig->Frame(16))) << "covered once it ran out";
    FrameDestroy(sweep);
    FrameDestroy(glow);
}

// The glow doubles what lies under it: the frame's colour times twice the
// glow's (its blend takes the destination colour for the source and the
// source colour for the destination), capped at full. Worked out here per
// channel from the icon as drawn before the glow and the seeded start
// cell's colour.
TEST_F(GmCtlSkImageTest, TheGlowDoublesTheIconUnderIt) {
    const uint32_t       icons[] = {0xFF404040, 0xFF20A040, 0xFFFFFFFF, 0xFF000000};
    std::vector<FrameId> images;
    std::vector<FileId>  files;
    for (SkillId s = 1; s < CONST_SKILLS && images.size() < std::size(icons); ++s) {
        const FileId file = UiGetSkillIconFileId(s, true);
        if (ConstSkillGet(s)->type != 4 || std::find(files.begin(), files.end(), file) != files.end())
            continue;
        Icon(file, icons[images.size()], 0xFFE0E020);
        files.push_back(file);
        images.push_back(Image(100 + 96 * float(images.size()), 200, 64, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES));
        FrameSendMsg(images.back(), GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
    }
    ASSERT_EQ(images.size(), std::size(icons));
    // What lies under the glow, as drawn.
    const std::vector<uint32_t> under = m_rig->SettledFrame();
    // Once, for the glow's art to load; then anew from the seed.
    FrameSendMsg(images[0], GM_CTL_SKILL_IMAGE_MSG_GLOW, 1, 0);
    m_rig->SettledFrame();
    FrameSendMsg(images[0], GM_CTL_SKILL_IMAGE_MSG_GLOW, 0, 0);
    constexpr uint32_t kSeedW = 0x1234567, kSeedZ = 0x7654321;
    for (FrameId image : images) {
        RandomSeed(kSeedW, kSeedZ);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_GLOW, 1, 0);
    }
    RandomSeed(kSeedW, kSeedZ);
    const uint32_t cell = RandomU32() % 16;
    ASSERT_LT(RandomFloat(0, 1.0f / 16) + 0.001f, 1.0f / 16) << "the seed's phase steps within the tick";
    const uint32_t glow = ContentSkillImageArtColour(GM_CTL_SK_EFFECT_GLOW_ART, cell);
    // A tick of a millisecond: the start cell still.
    const std::vector<uint32_t> px = m_rig->Frame(1);
    for (uint32_t i = 0; i < images.size(); ++i) {
        const FrameRect o = FrameGetOuterRect(images[i]);
        for (FramePoint at : {FramePoint{10, 10}, FramePoint{24, 12}, FramePoint{12, 30}}) {
            const uint32_t c = At(px, o.left + at.x, o.bottom + at.y);
            const uint32_t d = At(under, o.left + at.x, o.bottom + at.y);
            for (uint32_t k = 0; k < 3; ++k) {
                const double g    = double(glow >> (16 - 8 * k) & 0xFF);
                const double want = std::min(255.0, 2 * g * double(d >> (16 - 8 * k) & 0xFF) / 255);
                EXPECT_NEAR(double(c >> (16 - 8 * k) & 0xFF), want, 3)
                    << "channel " << k << " over " << std::hex << d << ", glow " << glow << " (cell " << std::dec
                    << cell << "), got " << std::hex << c;
            }
        }
    }
    for (FrameId f : images)
        FrameDestroy(f);
}

// The bound key in the image's bottom right corner, 24 units square at
// most: the keyboard art's cell of the key bound to the action, fully
// opaque; an action whose key has no art shows nothing; action 0 removes
// it.
TEST_F(GmCtlSkImageTest, TheBoundKeyShowsItsKeysArtInTheBottomRightCorner) {
    constexpr uint32_t kInner = 0xFF20A040;
    const SkillId      s      = PlainSkill(kInner);
    ASSERT_NE(s, 0u);
    // action, its key, the key's cell of the art (none: no art)
    struct Row {
        uint32_t action, key, cell;
        bool     art;
    };
    const Row rows[] = {
        {CONST_KEY_FIRST + 5, 49, 0, true},   // the digit 1
        {CONST_KEY_FIRST + 6, 57, 8, true},   // the digit 9
        {CONST_KEY_FIRST + 7, 35, 13, true},  // a key of the 32..43 run
        {CONST_KEY_FIRST + 8, 70, 0, false},
    };
    for (const Row& r : rows)
        BindKey(r.action, r.key);
    std::vector<FrameId> images;
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        const FrameId image = Image(100 + 96 * float(i), 200, 64, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_KEY, rows[i].action, 0);
        images.push_back(image);
    }
    const std::vector<uint32_t> px = m_rig->SettledFrame();
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        const Row&      r   = rows[i];
        const FrameRect o   = FrameGetOuterRect(images[i]);
        const uint32_t  key = ContentGameUiArtColour(UI_INPUT_KEY_ART_FILE, r.cell);
        if (r.art) {
            for (float d : {6.0f, 12.0f, 18.0f})
                EXPECT_TRUE(IsColour(At(px, o.right - d, o.bottom + d), key)) << "key " << r.key << " at " << d;
            EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(images[i], GM_CTL_SKILL_IMAGE_KEY)), 1) << r.key;
        } else
            EXPECT_TRUE(IsColour(At(px, o.right - 12, o.bottom + 12), kInner)) << "key " << r.key << ": no art";
        // Just outside the key's square, the icon.
        EXPECT_TRUE(IsColour(At(px, o.right - 27, o.bottom + 12), kInner)) << r.key;
        EXPECT_TRUE(IsColour(At(px, o.right - 12, o.bottom + 27), kInner)) << r.key;
    }
    FrameSendMsg(images[0], GM_CTL_SKILL_IMAGE_MSG_KEY, 0, 0);
    EXPECT_FALSE(FrameGetChild(images[0], GM_CTL_SKILL_IMAGE_KEY));
    const FrameRect o = FrameGetOuterRect(images[0]);
    EXPECT_TRUE(IsColour(At(m_rig->SettledFrame(), o.right - 12, o.bottom + 12), kInner)) << "removed";
    for (FrameId f : images)
        FrameDestroy(f);
}

// With a gamepad in use the bound key shows the gamepad button's art: whole
// for a binding without a modifier, half seen (blended over the icon by
// opacity 0.5) for one whose modifier is not held. The images follow the
// switch to the gamepad by themselves.
TEST_F(GmCtlSkImageTest, TheBoundButtonIsHalfSeenWhileItsModifierIsNotHeld) {
    const SkillId s = PlainSkill(0xFF20A040);
    ASSERT_NE(s, 0u);
    const uint32_t plain = CONST_KEY_FIRST + 5, shifted = CONST_KEY_FIRST + 6;
    FrameEnableGamepad();
    uint32_t none[GAMEPAD_BUTTON_COUNT][3] = {}, first[GAMEPAD_BUTTON_COUNT][3] = {};
    uint32_t axes[GAMEPAD_AXIS_COUNT] = {};
    none[1][0]  = plain;    // A: cell 0
    first[3][0] = shifted;  // X under modifier 1: cell 2
    FrameSetGamepadBindings(0, GAMEPAD_BUTTON_COUNT, &none[0][0], GAMEPAD_AXIS_COUNT, axes);
    FrameSetGamepadBindings(1, GAMEPAD_BUTTON_COUNT, &first[0][0], GAMEPAD_AXIS_COUNT, axes);
    const uint32_t modifiers[OS_GAMEPAD_MODIFIER_COUNT] = {0, 70, 71};
    FrameSetGamepadModifierKeys(OS_GAMEPAD_MODIFIER_COUNT, modifiers);
    const FrameId whole = Image(100, 200, 64, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
    const FrameId half  = Image(200, 200, 64, GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
    FrameSendMsg(whole, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
    FrameSendMsg(half, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
    FrameSendMsg(whole, GM_CTL_SKILL_IMAGE_MSG_KEY, plain, 0);
    FrameSendMsg(half, GM_CTL_SKILL_IMAGE_MSG_KEY, shifted, 0);
    m_rig->SettledFrame();
    FrameSetGamepadActive(true, 0);
    const std::vector<uint32_t> px = m_rig->SettledFrame();
    const FrameRect w = FrameGetOuterRect(whole), h = FrameGetOuterRect(half);
    const uint32_t  a = ContentGameUiArtColour(UI_INPUT_PAD_ART_FILE, 0);
    const uint32_t  x = ContentGameUiArtColour(UI_INPUT_PAD_ART_FILE, 2);
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(whole, GM_CTL_SKILL_IMAGE_KEY)), 1);
    EXPECT_FLOAT_EQ(FrameGetOpacity(FrameGetChild(half, GM_CTL_SKILL_IMAGE_KEY)), 0.5f);
    for (float d : {6.0f, 12.0f, 18.0f}) {
        EXPECT_TRUE(IsColour(At(px, w.right - d, w.bottom + d), a)) << "button A at " << d;
        // Over the icon as drawn beside the key's square.
        const uint32_t icon = At(px, h.right - 30, h.bottom + d), c = At(px, h.right - d, h.bottom + d);
        for (uint32_t k = 0; k < 3; ++k) {
            const double want = 0.5 * double(x >> (16 - 8 * k) & 0xFF) + 0.5 * double(icon >> (16 - 8 * k) & 0xFF);
            EXPECT_NEAR(double(c >> (16 - 8 * k) & 0xFF), want, 4)
                << "button X at " << d << ", channel " << k << ": " << std::hex << c << " over " << icon;
        }
    }
    FrameDestroy(whole);
    FrameDestroy(half);
}

// The two stored materials are the content writer's, with the texture
// slots the control fills: icon and atlas; icon, atlas and fallback.
TEST(GmCtlSkImageMaterials, TheStoredMaterialsAreTheWritersWithTheirTextureSlots) {
    ContentSkImageMaterials m;
    ContentSkImageMaterialWrite(&m);
    const char* regenerate = "kv_content --skimage-builtins src/Client/Ui/Game/Controls/SkImageMaterials.inc";
    const struct {
        const uint8_t*      bytes;
        size_t              size;
        const ContentBytes* written;
        uint8_t             textures;
    } files[] = {
        {skimagematerials::kSkImageMaterial, sizeof(skimagematerials::kSkImageMaterial), &m.normal, 2},
        {skimagematerials::kSkImageDesaturatedMaterial, sizeof(skimagematerials::kSkImageDesaturatedMaterial),
         &m.desaturated, 3},
    };
    for (const auto& f : files) {
        EXPECT_EQ(ContentBytes(f.bytes, f.bytes + f.size), *f.written) << regenerate;
        // "AMAT", version 4, then the GRMT chunk: its second byte the texture count.
        ASSERT_GT(f.size, 18u);
        EXPECT_EQ(std::memcmp(f.bytes + 8, "GRMT", 4), 0);
        EXPECT_EQ(f.bytes[17], f.textures);
    }
}

// One skill under each steady overlay, side by side, against a picture:
// greyed, the shade, a full drain bar in the skill's type colour, the clock
// sweep a third gone, the bound key (the digit 1), the five marker images,
// the extra marker alone. (The charge sweep and glow start at a random cell.)
TEST_F(GmCtlSkImageTest, SteadyOverlaysPictured) {
    const SkillId s = PlainSkill(0xFF20A040);
    ASSERT_NE(s, 0u);
    // An endless drain stands full without running down; the bound key is
    // the digit 1 whatever key map the process had.
    const float drain[2]{kInf, 4}, clock[2]{6, 9};
    BindKey(CONST_KEY_FIRST + 5, 49);
    struct Row {
        uint32_t  msg;
        uintptr_t wparam;
    };
    const Row rows[] = {
        {0, 0},
        {GM_CTL_SKILL_IMAGE_MSG_DESATURATE, 1},
        {GM_CTL_SKILL_IMAGE_MSG_SHADE, 1},
        {GM_CTL_SKILL_IMAGE_MSG_DRAIN, uintptr_t(drain)},
        {GM_CTL_SKILL_IMAGE_MSG_CLOCK, uintptr_t(clock)},
        {GM_CTL_SKILL_IMAGE_MSG_KEY, CONST_KEY_FIRST + 5},
        {GM_CTL_SKILL_IMAGE_MSG_MARK0, 1},
        {GM_CTL_SKILL_IMAGE_MSG_MARK5, 1},
        {GM_CTL_SKILL_IMAGE_MSG_MARK8, 1},
        {GM_CTL_SKILL_IMAGE_MSG_MARK10, 1},
        {GM_CTL_SKILL_IMAGE_MSG_MARK14, 1},
        {GM_CTL_SKILL_IMAGE_MSG_EXTRA_MARKER, 1},
    };
    std::vector<FrameId> images;
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        const FrameId image = Image(64 + 96 * float(i % 6), 200 + 96 * float(i / 6), 64,
                                    GM_CTL_SKILL_IMAGE_STYLE_TYPE_FRAMES);
        FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, s, 0);
        if (rows[i].msg)
            FrameSendMsg(image, rows[i].msg, rows[i].wparam, 0);
        images.push_back(image);
    }
    // The drain bar's rise flashes it white: past the flash.
    m_rig->Step(0);
    for (int i = 0; i < 15; ++i)
        m_rig->Step(100);
    const std::vector<uint32_t> px = m_rig->SettledFrame();
    // The drain bar's line, low in the image, in type 4's colour.
    const FrameRect d = FrameGetOuterRect(images[3]);
    uint32_t        barPixels = 0;
    for (float y = d.bottom; y < d.bottom + 12; ++y)
        barPixels += bool(IsColour(At(px, (d.left + d.right) / 2, y), 0xFFE93DB5));
    EXPECT_GT(barPixels, 0u) << "no pixel of the drain bar's type colour";
    Compare("GmCtlSkImageOverlays", px, "GmCtlSkImageFrames");
    for (FrameId f : images)
        FrameDestroy(f);
}

// An icon file not yet in the archive: the placeholder covers the icon,
// looks for the file once a second and, once it is there, fades out over
// 1.5 s and goes. A skill whose file is there gets none.
TEST_F(GmCtlSkImageTest, PlaceholderWaitsForTheIconFileAndFadesOut) {
    const SkillId missing = 1, present = 2;
    const FileId  file    = UiGetSkillIconFileId(missing, true);
    ASSERT_FALSE(FileIdExists(nullptr, file, 0));
    Icon(UiGetSkillIconFileId(present, true), 0xFF20A040, 0xFFE0E020);
    const FrameId image = Image(100, 100, 56), other = Image(200, 100, 56);
    FrameSendMsg(image, GM_CTL_SKILL_IMAGE_MSG_SKILL, missing, 0);
    FrameSendMsg(other, GM_CTL_SKILL_IMAGE_MSG_SKILL, present, 0);
    m_rig->SettledFrame();
    const FrameId pending = FrameGetChild(image, GM_CTL_SKILL_IMAGE_PENDING);
    ASSERT_TRUE(pending);
    EXPECT_FALSE(FrameGetChild(other, GM_CTL_SKILL_IMAGE_PENDING));
    for (int i = 0; i < 12; ++i)
        m_rig->Step(250);
    EXPECT_EQ(FrameGetChild(image, GM_CTL_SKILL_IMAGE_PENDING), pending) << "kept while the file is missing";
    EXPECT_FLOAT_EQ(FrameGetOpacity(pending), 1);
    Icon(file, 0xFF20A040, 0xFFE0E020);
    float seconds = 0;
    while (FrameIsValid(pending) && FrameGetChild(image, GM_CTL_SKILL_IMAGE_PENDING) && seconds < 5) {
        m_rig->Step(50);
        seconds += 0.05f;
    }
    EXPECT_FALSE(FrameGetChild(image, GM_CTL_SKILL_IMAGE_PENDING));
    EXPECT_GE(seconds, 1.5f) << "faded, not dropped";
    EXPECT_LE(seconds, 1.0f + 1.5f + 0.3f) << "within a second's poll and the fade";
    FrameDestroy(image);
    FrameDestroy(other);
}

}  // namespace
