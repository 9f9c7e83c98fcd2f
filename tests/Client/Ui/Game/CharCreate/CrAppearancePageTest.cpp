// The appearance group on the frame rig: the words its cells' dolls get
// (packed field by field here), the fill of one cell per 1/32 s of the
// rig's frame time after a change, and which pickers a hair colour change
// refills and which it only marks again.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "Base/Rtl/Prop.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"
#include "Client/Pref/PrefFixture.h"
#include "Client/Ui/Game/CharCreate/CharCreate.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/Game/GmDoll.h"
#include "Base/Os/OsInput.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Frame/FrameInt.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Controls/Ctl.h"
#include "support/CtlRig.h"

#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>

namespace {

constexpr uint32_t PICK_HAIR_STYLE = 0, PICK_HAIR_COLOR = 1, PICK_FACE = 2, PICK_SKIN = 3;

class CrAppearanceFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        c = CrContextCreate(0);
        CrSetPvmMode(c);
        CrProfessionReported(c, 3);
        group = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 3, CrAppearanceGroupProc, reinterpret_cast<uintptr_t>(c),
                            u"Appearance");
        FrameShow(group, 1);
        rig->Step();
    }
    void TearDown() override {
        FrameDestroy(group);
        rig->Step();
        CrContextDestroy(c);
        rig.reset();
        PrefFixture::TearDown();
    }
    FrameId Picker(uint32_t code) { return FrameGetChild(group, code); }
    FrameId Cell(uint32_t code, uint32_t index) { return FrameGetChild(Picker(code), 3 + index); }
    uint32_t Word(uint32_t code, uint32_t index) { return GmDollGetAppearance(Cell(code, index)); }
    uint32_t Field(uint32_t word, uint32_t property) { return CharCliAppearanceUnpack(property, word); }
    // A key the key map turns into the grid action, pressed and released.
    void Key(uint32_t action) {
        constexpr uint32_t kFreeKey = 100;
        uint32_t           map[KEYS], saved[KEYS];
        FrameGetKeyMap(KEYS, map);
        std::copy(map, map + KEYS, saved);
        map[kFreeKey] = action;
        FrameSetKeyMap(KEYS, map);
        for (EvtId id : {EVENT_KEY_DOWN, EVENT_KEY_UP}) {
            EvtOsKeyData d{kFreeKey, 0, 0};
            uint32_t     consumed = 0;
            EvtMsg       msg{0, id, sizeof(d), &consumed, nullptr};
            FrameRouteInput(msg, &d);
        }
        FrameSetKeyMap(KEYS, saved);
    }

    std::unique_ptr<CtlRig> rig;
    CrContext*              c     = nullptr;
    FrameId                 group = 0;
};

// Each cell shows the current word with its picker's property at the
// cell's value and the body scale bits all set.
TEST_F(CrAppearanceFrames, EachCellsDollGetsTheWordOfItsValue) {
    const uint32_t word = CrGetAppearance(*c);
    for (uint32_t code : {PICK_HAIR_COLOR, PICK_SKIN}) {
        const uint32_t property = CrPickRowOf(code).property;
        const uint32_t count    = CrGetChoiceCount(*c, property);
        ASSERT_GT(count, 1u) << code;
        for (uint32_t i = 0; i < std::min(count, 16u); ++i) {
            const uint32_t stored = CrPickerToStored(property, i, c->appearanceSet, c->sex, c->profession);
            uint32_t       want   = 0;
            for (uint32_t f : {CHAR_APPEARANCE_FACE, CHAR_APPEARANCE_HAIR_COLOR, CHAR_APPEARANCE_HAIR,
                               CHAR_APPEARANCE_PROFESSION, CHAR_APPEARANCE_CHAPTER, CHAR_APPEARANCE_SEX,
                               CHAR_APPEARANCE_SKIN_COLOR}) {
                want |= CharCliAppearancePack(f, f == property ? stored : Field(word, f));
            }
            want |= CharCliAppearancePack(CHAR_APPEARANCE_HEIGHT, 15);
            EXPECT_EQ(Word(code, i), want) << code << " cell " << i;
        }
    }
}

// A hair colour change: the hair colour picker only moves its mark; the
// active skin picker gives its cells the new word one per 1/32 s; the
// inactive pickers wait and refill when they become active.
TEST_F(CrAppearanceFrames, AHairColourChangeRefillsTheOthersAndOnlyRemarksItsOwn) {
    FrameSendMsg(Picker(PICK_SKIN), CR_PICK_MSG_ACTIVATE, 1, 0);
    FrameSendMsg(Picker(PICK_HAIR_STYLE), CR_PICK_MSG_ACTIVATE, 0, 0);
    rig->Step();
    const uint32_t skinCount = std::min(CrGetChoiceCount(*c, CHAR_APPEARANCE_SKIN_COLOR), 16u);
    const uint32_t hairCount = CrGetChoiceCount(*c, CHAR_APPEARANCE_HAIR_COLOR);
    ASSERT_GT(skinCount, 3u);
    ASSERT_GT(hairCount, 2u);
    const uint32_t oldColor = Field(CrGetAppearance(*c), CHAR_APPEARANCE_HAIR_COLOR);
    const uint32_t index    = CrStoredToPicker(CHAR_APPEARANCE_HAIR_COLOR, oldColor, c->appearanceSet, c->sex,
                                               c->profession) == 1 ? 2 : 1;
    uint32_t hairWords[16];
    for (uint32_t i = 0; i < std::min(hairCount, 16u); ++i)
        hairWords[i] = Word(PICK_HAIR_COLOR, i);
    const uint32_t faceWord = Word(PICK_FACE, 0);

    CrSetAppearance(c, CHAR_APPEARANCE_HAIR_COLOR, index);
    const uint32_t newColor = Field(CrGetAppearance(*c), CHAR_APPEARANCE_HAIR_COLOR);
    ASSERT_NE(newColor, oldColor);
    // Its own picker: the mark moves, no cell gets a word.
    EXPECT_EQ(CrAppearancePickMarked(Picker(PICK_HAIR_COLOR)), index);
    for (uint32_t i = 0; i < std::min(hairCount, 16u); ++i)
        EXPECT_EQ(Word(PICK_HAIR_COLOR, i), hairWords[i]) << i;
    // The active skin picker: the first cell at once, then one per 1/32 s.
    auto refilled = [&] {
        uint32_t n = 0;
        while (n < skinCount && Field(Word(PICK_SKIN, n), CHAR_APPEARANCE_HAIR_COLOR) == newColor)
            ++n;
        for (uint32_t k = n; k < skinCount; ++k)
            EXPECT_EQ(Field(Word(PICK_SKIN, k), CHAR_APPEARANCE_HAIR_COLOR), oldColor) << "cell " << k;
        return n;
    };
    EXPECT_EQ(refilled(), 1u);
    uint32_t ms = 0;
    for (int step = 0; step < 12; ++step) {
        rig->Step(10);
        ms += 10;
        // Cell k in the first frame at or past k / 32 s.
        EXPECT_EQ(refilled(), std::min(skinCount, 1 + ms * 32 / 1000)) << ms << " ms";
    }
    for (int step = 0; step < 40; ++step)
        rig->Step(16);
    EXPECT_EQ(refilled(), skinCount);
    // The inactive face picker kept its word until it is made active.
    EXPECT_EQ(Word(PICK_FACE, 0), faceWord);
    if (CrGetChoiceCount(*c, CHAR_APPEARANCE_FACE)) {
        FrameSendMsg(Picker(PICK_FACE), CR_PICK_MSG_ACTIVATE, 1, 0);
        EXPECT_EQ(Field(Word(PICK_FACE, 0), CHAR_APPEARANCE_HAIR_COLOR), newColor);
    }
}

// Two columns 20 units in from the screen's sides, 36 up from its bottom,
// 40 units between a column's pickers; each picker as high as its rows.
TEST_F(CrAppearanceFrames, PickersStandInTwoColumnsAtTheBottomCorners) {
    const float W = 1280;
    struct Want {
        uint32_t code, below;  // the picker under it, or 4 for none
        bool     right;
    };
    const Want wants[] = {{PICK_HAIR_COLOR, 4, false}, {PICK_HAIR_STYLE, PICK_HAIR_COLOR, false},
                          {PICK_FACE, 4, true}, {PICK_SKIN, PICK_FACE, true}};
    for (const Want& w : wants) {
        const FrameRect r     = FrameGetContentRect(Picker(w.code));
        const uint32_t  count = CrGetChoiceCount(*c, CrPickRowOf(w.code).property);
        const uint32_t  rows  = (std::min(count, 16u) + 3) / 4;
        EXPECT_FLOAT_EQ(r.right - r.left, 308) << w.code;
        EXPECT_FLOAT_EQ(r.top - r.bottom, float(rows) * 73 + 27) << w.code;
        EXPECT_FLOAT_EQ(w.right ? W - r.right : r.left, 20) << w.code;
        if (w.below == 4)
            EXPECT_FLOAT_EQ(r.bottom, 36) << w.code;
        else
            EXPECT_FLOAT_EQ(r.bottom, FrameGetContentRect(Picker(w.below)).top + 40) << w.code;
    }
}

// The grid keys step the active picker's value in the creation state; an
// inactive picker ignores them.
TEST_F(CrAppearanceFrames, GridKeysSetTheActivePickersValue) {
    FrameSendMsg(Picker(PICK_HAIR_STYLE), CR_PICK_MSG_ACTIVATE, 0, 0);
    FrameSendMsg(Picker(PICK_SKIN), CR_PICK_MSG_ACTIVATE, 1, 0);
    const uint32_t count = CrGetChoiceCount(*c, CHAR_APPEARANCE_SKIN_COLOR);
    CrSetAppearance(c, CHAR_APPEARANCE_SKIN_COLOR, 0);
    EXPECT_EQ(FrameGetKeyFocus(), Picker(PICK_SKIN)) << "the active picker takes the keys";
    Key(CR_PICK_KEY_LEFT);
    const uint32_t last = std::min(count, 16u) - 1;
    EXPECT_EQ(CrStoredToPicker(CHAR_APPEARANCE_SKIN_COLOR, CrGetProperty(*c, CHAR_APPEARANCE_SKIN_COLOR),
                               c->appearanceSet, c->sex, c->profession),
              last);
    EXPECT_EQ(CrAppearancePickMarked(Picker(PICK_SKIN)), last);
    const uint32_t before = CrGetAppearance(*c);
    FrameSetKeyFocus(Picker(PICK_HAIR_COLOR));
    Key(CR_PICK_KEY_RIGHT);
    EXPECT_EQ(CrGetAppearance(*c), before) << "the hair colour picker is not active";
}

// The state broadcast names no state: leaving the appearance state hides
// the active picker's cells and coming back shows them again.
TEST_F(CrAppearanceFrames, TheCellsComeBackWithTheAppearanceState) {
    FrameSendMsg(Picker(PICK_HAIR_STYLE), CR_PICK_MSG_ACTIVATE, 0, 0);
    FrameSendMsg(Picker(PICK_SKIN), CR_PICK_MSG_ACTIVATE, 1, 0);
    const uint32_t shown = std::min(CrGetChoiceCount(*c, CHAR_APPEARANCE_SKIN_COLOR), 16u);
    ASSERT_GT(shown, 0u);
    auto cellsShown = [&] {
        uint32_t n = 0;
        for (uint32_t i = 0; i < shown; ++i)
            n += FrameIsShown(Cell(PICK_SKIN, i)) ? 1 : 0;
        return n;
    };
    CrSetState(c, CREATE_STATE_APPEARANCE);
    EXPECT_EQ(cellsShown(), shown);
    CrSetState(c, CREATE_STATE_BODY);
    EXPECT_EQ(cellsShown(), 0u);
    CrSetState(c, CREATE_STATE_APPEARANCE);
    EXPECT_EQ(cellsShown(), shown);
    EXPECT_FALSE(FrameIsShown(Cell(PICK_HAIR_COLOR, 0))) << "an inactive picker's cells stay hidden";
}

// A picker that takes the selection fades its cells in over 0.5 s of frame
// time; one that gives it up fades them out and hides each at the end. The
// marked cell rises on its springs to 78.2 units, 5.1 up and left of its
// slot; the others stay at 68 in their slots.
TEST_F(CrAppearanceFrames, CellsFadeWithTheSelectionAndTheMarkedOneRises) {
    FrameSendMsg(Picker(PICK_HAIR_STYLE), CR_PICK_MSG_ACTIVATE, 0, 0);
    FrameSendMsg(Picker(PICK_SKIN), CR_PICK_MSG_ACTIVATE, 1, 0);
    const FrameId first = Cell(PICK_SKIN, 0);
    ASSERT_TRUE(FrameIsShown(first));
    EXPECT_NEAR(FrameGetOpacity(first), 0, 0.05f);
    for (int i = 0; i < 5; ++i)
        rig->Step(50);
    EXPECT_NEAR(FrameGetOpacity(first), 0.5f, 0.05f) << "half way after 0.25 s";
    for (int i = 0; i < 20; ++i)
        rig->Step(50);
    EXPECT_NEAR(FrameGetOpacity(first), 1, 1e-3f);

    const uint32_t  count  = std::min(CrGetChoiceCount(*c, CHAR_APPEARANCE_SKIN_COLOR), 16u);
    const uint32_t  marked = CrAppearancePickMarked(Picker(PICK_SKIN));
    ASSERT_LT(marked, count);
    const FrameRect pick   = FrameGetContentRect(Picker(PICK_SKIN));
    const float     height = pick.top - pick.bottom;
    for (uint32_t i = 0; i < count; ++i) {
        const FrameRect r    = FrameGetContentRect(Cell(PICK_SKIN, i));
        const float     lift = i == marked ? 5.1f : 0, size = i == marked ? 78.2f : 68;
        // The slot's top-left corner, y up from the picker's bottom.
        const float slotX = float(i % 4) * 73 + 8, slotTop = height - float(i / 4 + 1) * 73 - 23 + 68;
        EXPECT_NEAR(r.right - r.left, size, 0.05f) << i;
        EXPECT_NEAR(r.left - pick.left, slotX - lift, 0.05f) << i;
        EXPECT_NEAR(r.top - pick.bottom, slotTop + lift, 0.05f) << i;
    }

    FrameSendMsg(Picker(PICK_SKIN), CR_PICK_MSG_ACTIVATE, 0, 0);
    for (int i = 0; i < 5; ++i)
        rig->Step(50);
    EXPECT_TRUE(FrameIsShown(first)) << "still fading out";
    EXPECT_NEAR(FrameGetOpacity(first), 0.5f, 0.05f);
    for (int i = 0; i < 6; ++i)
        rig->Step(50);
    EXPECT_FALSE(FrameIsShown(first));
}

// The label's art reaches down over the top row's frames. Frames drawn at
// one depth share a batch whose quads go in the order of their textures,
// which load in no fixed order, so the label stands at a depth of its own:
// over the panel, under every cell; the raised cell over the others and the
// marker over all. Each picker in turn, before and after a pick moves the
// raised cell.
TEST_F(CrAppearanceFrames, TheLabelDrawsUnderTheCellsAtADepthOfItsOwn) {
    uint32_t checked = 0;
    for (uint32_t code : {PICK_HAIR_STYLE, PICK_HAIR_COLOR, PICK_FACE, PICK_SKIN}) {
        for (uint32_t other : {PICK_HAIR_STYLE, PICK_HAIR_COLOR, PICK_FACE, PICK_SKIN})
            FrameSendMsg(Picker(other), CR_PICK_MSG_ACTIVATE, other == code ? 1 : 0, 0);
        for (int i = 0; i < 12; ++i)
            rig->Step(50);
        // A picker of one value (or none, in the rig's set) has no pick to move.
        const uint32_t shown = std::min(CrGetChoiceCount(*c, CrPickRowOf(code).property), 16u);
        if (shown < 2)
            continue;
        ++checked;
        for (uint32_t pick : {0u, 1u}) {
            CrSetAppearance(c, CrPickRowOf(code).property, pick);
            rig->Step(50);
            ASSERT_EQ(CrAppearancePickMarked(Picker(code)), pick) << code;
            const uint32_t panel  = FrameGetDrawOrder(FrameGetChild(Picker(code), 0));
            const uint32_t label  = FrameGetDrawOrder(FrameGetChild(Picker(code), 1));
            const uint32_t marker = FrameGetDrawOrder(FrameGetChild(Picker(code), 2));
            const uint32_t raised = FrameGetDrawOrder(Cell(code, pick));
            EXPECT_LT(panel, label) << code;
            EXPECT_LT(raised, marker) << code << " pick " << pick;
            for (uint32_t i = 0; i < shown; ++i) {
                ASSERT_TRUE(FrameIsShown(Cell(code, i))) << code << " cell " << i;
                const uint32_t cell = FrameGetDrawOrder(Cell(code, i));
                EXPECT_LT(label, cell) << code << " cell " << i << " pick " << pick;
                if (i != pick) {
                    EXPECT_LT(cell, raised) << code << " cell " << i << " pick " << pick;
                }
            }
        }
    }
    EXPECT_GT(checked, 0u) << "no picker offers two values";
}

// The pointer over a picker gives it the selection; when the pointer's
// frame goes away, so that no frame has the pointer at all, the selection
// stays where it was (the screen's drop lists close that way on the name
// state, with the group hidden but listening).
TEST_F(CrAppearanceFrames, ThePointedPickerKeepsTheSelectionWhenThePointersFrameGoes) {
    auto pointAt = [](FrameId frame) {
        const FrameRect r    = FrameGetContentRect(frame);
        const FrameSize root = FrameGetRootSize();
        EvtOsMouseData  d{EVT_OS_NO_BUTTON, 0, (r.left + r.right) / 2 / root.width,
                         (r.bottom + r.top) / 2 / root.height, 0, 0};
        uint32_t consumed = 0;
        EvtMsg   msg{0, EVENT_MOUSE_MOVE, sizeof(d), &consumed, nullptr};
        FrameRouteInput(msg, &d);
    };
    ASSERT_EQ(FrameGetKeyFocus(), Picker(PICK_HAIR_STYLE)) << "the active picker takes the keys";
    pointAt(Picker(PICK_SKIN));
    ASSERT_EQ(FrameGetMouseFocus(), Picker(PICK_SKIN));
    EXPECT_EQ(FrameGetKeyFocus(), Picker(PICK_SKIN)) << "the pointed picker is active";

    const FrameId elsewhere = FrameCreate(0, 0, 9, FrameDefProc, 0, nullptr);
    FrameSetLayer(elsewhere, 3);  // over the pickers' raised cells
    FrameSetRect(elsewhere, {600, 500}, {40, 40});
    FrameShow(elsewhere, 1);
    rig->Step();
    pointAt(elsewhere);
    ASSERT_EQ(FrameGetMouseFocus(), elsewhere);
    FrameDestroy(elsewhere);
    ASSERT_EQ(FrameGetMouseFocus(), 0u);
    EXPECT_EQ(FrameGetKeyFocus(), Picker(PICK_SKIN)) << "the selection stays with the skin picker";
}

// ---- The body scale page beside a pre-game stand-in ----

// The character's projected bottom and top the stand-in reports, in the
// pre-game frame's order (the lower value first): through glm, a 30-unit
// character lifted by g_lift before a fixed camera.
float g_lift = 0;
void Projected(float out[2]) {
    const glm::mat4 view = glm::lookAt(glm::vec3(0, -120, -20), glm::vec3(0, 0, -20), glm::vec3(0, 0, -1));
    const glm::mat4 proj = glm::perspective(0.6f, 1280.0f / 720.0f, 1.0f, 500.0f);
    const glm::vec4 top  = proj * view * glm::vec4(0, 0, -30 - g_lift, 1);
    const glm::vec4 low  = proj * view * glm::vec4(0, 0, -g_lift, 1);
    out[0]               = std::min(top.y / top.w, low.y / low.w);
    out[1]               = std::max(top.y / top.w, low.y / low.w);
}

int32_t CrScalePregameStandIn(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == UI_PREGAME_MSG_SCREEN_RANGE) {
        Projected(reinterpret_cast<float*>(wparam));
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

class CrBodyScaleFrames : public PrefFixture {
protected:
    void SetUp() override {
        PrefFixture::SetUp();
        rig = std::make_unique<CtlRig>();
        ASSERT_TRUE(rig->Ready());
        g_lift  = 0;
        pregame = FrameCreate(0, FRAME_STYLE_FILL_PARENT, 5, CrScalePregameStandIn, 0, nullptr);
        FrameShow(pregame, 1);
        c = CrContextCreate(pregame);
        CrSetPvmMode(c);
        CrProfessionReported(c, 3);
        page = FrameCreate(pregame, FRAME_STYLE_FILL_PARENT, 1, CrBodyScalePageProc,
                           reinterpret_cast<uintptr_t>(c), u"BodyScale");
        FrameShow(page, 1);
        rig->Step();
    }
    void TearDown() override {
        FrameDestroy(pregame);
        rig->Step();
        CrContextDestroy(c);
        rig.reset();
        PrefFixture::TearDown();
    }
    FrameId Slider() { return FrameGetChild(page, 1); }
    // The slider's top edge as placed, counted from the page's top.
    float SliderTop() {
        const FrameRect p = FrameGetContentRect(page), r = FrameGetContentRect(Slider());
        return p.top - r.top;
    }
    void Settle() {
        for (int i = 0; i < 80; ++i)
            rig->Step(16);
    }

    std::unique_ptr<CtlRig> rig;
    CrContext*              c       = nullptr;
    FrameId                 pregame = 0, page = 0;
};

// The slider's top stands 48 units above the character's projected top and
// reaches 16 below its projected bottom; it fades out while the character
// is out of view and comes back with it.
TEST_F(CrBodyScaleFrames, TheSliderFollowsTheProjectedCharacter) {
    Settle();
    const float H = 720;
    auto        px = [&](float ndc) { return (1 - ndc) * 0.5f * H; };  // from the top
    float       r[2];  // bottom, top
    Projected(r);
    ASSERT_LT(r[0], r[1]);
    EXPECT_NEAR(SliderTop(), px(r[1]) - 48, 0.5f);
    const FrameRect s = FrameGetContentRect(Slider());
    EXPECT_NEAR(s.top - s.bottom, px(r[0]) - px(r[1]) + 32, 0.5f);
    EXPECT_NEAR(FrameGetOpacity(Slider()), 1, 1e-3f);

    g_lift = 12;
    Settle();
    Projected(r);
    EXPECT_NEAR(SliderTop(), px(r[1]) - 48, 0.5f);

    g_lift = 60;  // the head leaves the top of the view
    Settle();
    Projected(r);
    ASSERT_GT(r[1], 1);
    EXPECT_NEAR(FrameGetOpacity(Slider()), 0, 1e-3f);

    g_lift = 5;
    Settle();
    Projected(r);
    EXPECT_NEAR(FrameGetOpacity(Slider()), 1, 1e-3f);
    EXPECT_NEAR(SliderTop(), px(r[1]) - 48, 0.5f);
}

// Moving the slider sets the body scale's four bits; the slider reads them
// back when the appearance changes elsewhere.
TEST_F(CrBodyScaleFrames, TheSliderSetsAndShowsTheBodyScale) {
    FrameNotifyParent(Slider(), 8, uintptr_t(uint32_t(-3)), 0);
    EXPECT_EQ(CrGetProperty(*c, CHAR_APPEARANCE_HEIGHT), 13u);  // -3 in four bits
    CrSetAppearance(c, CHAR_APPEARANCE_HEIGHT, 7);
    EXPECT_EQ(CtlSliderGetValue(Slider()), 7);
    CrSetAppearance(c, CHAR_APPEARANCE_HEIGHT, uint32_t(-8));
    EXPECT_EQ(CtlSliderGetValue(Slider()), -8);
}

}  // namespace
