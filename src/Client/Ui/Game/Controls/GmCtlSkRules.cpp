// The skill family's rules without frames: which stats a skill shows and
// their texts, the progress bar's range and arrangement, the badge layout,
// the capture flourish's fade and spin, and the skill list's eight
// grouping strategies.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Const/ConstAttrib.h"
#include "Client/Const/ConstChapter.h"
#include "Client/Const/ConstTitle.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Client/Ui/Game/GmSk.h"
#include "Engine/Text/Text.h"

namespace {

// One past the last stat type, so it marks an empty slot. GmCtlSkStatIconCell and
// GmCtlSkStatTooltipText assert on it, so callers have to test for it before asking for an icon or
// text.
constexpr uint32_t SK_NO_STAT       = GM_CTL_SKILL_STAT_TYPES;
constexpr int32_t  SK_ENERGY_UPKEEP = 0x20000;
// The largest int32_t, found in the recharge column. The recharge slot stays hidden for it, and
// SkGroupRecharge gives it a title of its own.
constexpr int32_t  SK_TIME_NONE     = 0x7FFFFFFF;
constexpr float    SK_LONGEST_CAST  = 24 * 60 * 60;

// Asserts that the row exists, so the helpers below can use the reference without a null check.
const SkillData& SkRow(SkillId skill) {
    const SkillData* row = ConstSkillGet(skill);
    ASSERT(row);
    return *row;
}

// The energy table's last entry (-1) is no cost: shown as a cost it read as
// 4294967295 energy.
int32_t SkEnergyCost(const SkillData& row) {
    // The row holds an index into the energy table rather than the cost itself. Clamping at 0 also
    // makes the later casts to uint32_t safe.
    return std::max(*ConstSkillGetEnergy(row.energyIndex), 0);
}

// Division by 25 rounded up: 0 gives 0, 25 gives 1, 26 gives 2 and 100 gives 4.
uint32_t SkStrikes(uint32_t adrenaline) {
    return (adrenaline + 24) / 25;
}

const char16_t* SkNumber(TextStringId id, uint32_t n) {
    return TextEncodeStringParams(id, TEXT_PARAM_NUM1, n, 0);
}

// Puts an already encoded text inside another string, which lets a formatted number or name be
// wrapped by a template string.
const char16_t* SkNested(TextStringId id, const char16_t* coded) {
    return TextEncodeStringParams(id, TEXT_PARAM_CODED1, coded, 0);
}

}  // namespace

// ---- Stats ----

void GmCtlSkStatGetSlots(SkillId skill, uint32_t stats[GM_CTL_SKILL_STAT_SLOTS]) {
    // Each slot has a fixed role: cost, activation, recharge, then one of upkeep, sacrifice or
    // stat value. The numbers stored are the stat types that the icon, value and tooltip functions
    // take.
    const SkillData& row    = SkRow(skill);
    const int32_t    energy = SkEnergyCost(row);
    ASSERTMSG(!(energy && row.adrenaline), "!(energyCost && skillData.adrenaline)");
    stats[0] = energy ? 3 : row.adrenaline ? 1 : SK_NO_STAT;
    stats[1] = row.activation != 0 ? 5 : SK_NO_STAT;
    // Both an immediate recharge and SK_TIME_NONE leave the slot empty; without the second test
    // the sentinel would be shown as a number of seconds.
    stats[2] = row.recharge != 0 && row.recharge != SK_TIME_NONE ? 6 : SK_NO_STAT;
    // A row with an upkeep and a health sacrifice shows the upkeep (the table
    // has one; it is not worth stopping the program over).
    if (row.duration0 == SK_ENERGY_UPKEEP)
        stats[3] = 7;
    else if (row.sacrifice)
        stats[3] = 4;
    else if (row.statValue && (row.flags & SKILLFLAG_SHOW_VALUE))
        stats[3] = 9;
    else
        stats[3] = SK_NO_STAT;
}

uint32_t GmCtlSkStatIconCell(uint32_t statType) {
    // Indexed by stat type, giving the icon's cell: type 3, the energy cost, uses cell 1. The
    // order of the entries must follow the stat type numbers.
    static constexpr uint32_t kCells[GM_CTL_SKILL_STAT_TYPES] = {8, 4, 5, 1, 7, 2, 3, 0, 6, 10};
    ASSERT(statType < GM_CTL_SKILL_STAT_TYPES);
    return kCells[statType];
}

// Type 2 shows a constant 5 and type 7 a constant 1, whatever the row holds. Types 0 and 8 have no
// case: they pass the assert in the default branch and get string 3.
const char16_t* GmCtlSkStatValueText(SkillId skill, uint32_t statType) {
    const SkillData& row = SkRow(skill);
    switch (statType) {
        case 1:
            return SkNumber(4, SkStrikes(row.adrenaline));
        case 2:
            return SkNested(858, SkNumber(4, 5));
        case 3:
            return SkNumber(4, uint32_t(SkEnergyCost(row)));
        case 4:
            return SkNested(858, SkNumber(4, row.sacrifice));
        case 5:
            return GmSkFormatSeconds(row.activation);
        case 6:
            return SkNumber(4, uint32_t(row.recharge));
        case 7:
            return SkNumber(5, 1);
        case 9:
            return SkNumber(4, row.statValue);
        default:
            ASSERT(statType < GM_CTL_SKILL_STAT_TYPES);
            return TextEncodeString(3);
    }
}

const char16_t* GmCtlSkStatTooltipText(SkillId skill, uint32_t statType) {
    // Each entry is a template that receives the value text as its parameter, so a tooltip always
    // agrees with the number shown beside the icon.
    static constexpr TextStringId kTips[GM_CTL_SKILL_STAT_TYPES] = {3, 905, 906, 907, 73188, 910, 908, 909, 3, 3};
    ASSERT(statType < GM_CTL_SKILL_STAT_TYPES);
    return SkNested(kTips[statType], GmCtlSkStatValueText(skill, statType));
}

// ---- Progress ----

uint32_t GmCtlSkProgressMaximum(float seconds) {
    // The finite test is needed because NaN would pass both comparisons. With the one day limit
    // the result is at most 86,400,000, which fits the cast; 0 is returned for a length that can't
    // be used.
    if (!std::isfinite(seconds) || seconds < 0 || seconds > SK_LONGEST_CAST)
        return 0;
    // Milliseconds, rounded up so that a very short but positive cast still has a range: 0.0004 s
    // gives 1, not 0.
    return uint32_t(std::ceil(double(seconds) * 1000));
}

GmCtlSkProgressRects GmCtlSkProgressArrange(float w, float h, float barHeight, bool lowerHalf) {
    // The icon is a square on the shorter side, placed against x = 0 and y = h.
    const float          s = std::min(w, h);
    GmCtlSkProgressRects r;
    r.icon = {0, h - s, s, h};
    // A frame at least 1.2 times as wide as high puts the bar beside the icon, centred on the
    // height. For 200 by 40 with a bar height of 10, the icon is 40 wide and the bar is {40, 15,
    // 200, 25}. Testing h first avoids dividing by zero.
    if (h > 0 && w / h >= 1.2f) {
        const float b = std::min(barHeight, h);
        const float y = h / 2 - b / 2;
        r.bar         = {s, y, w, y + b};
    } else if (lowerHalf) {
        // The bar starts at y = h, so it lies outside the frame's own height.
        r.bar = {0, h, s, h + barHeight};
    } else {
        // The bar ends where the icon starts. In a square frame that puts it at negative y: 40 by
        // 40 with a bar height of 10 gives {0, -10, 40, 0}.
        const float y = h - s - barHeight;
        r.bar         = {0, y, s, y + barHeight};
    }
    return r;
}

// Children are numbered from 1, and their layers run downwards: 4, 3 and 2 for children 1, 2 and
// 3. The layer pointer may be null, and the reference stays valid because the table is static.
const GmCtlSkProgressFlashCreate& GmCtlSkProgressFlashParams(uint32_t child, int32_t* layer) {
    static constexpr GmCtlSkProgressFlashCreate kFlashes[3] = {
        {155927, 16, 16, {8, 4, 8, 4}, 0.2f, 0.8f, 1.1f},
        {155929, 16, 16, {8, 4, 8, 4}, 0.2f, 1.0f, 0.7f},
        {155931, 16, 16, {8, 4, 8, 4}, 1.3f, 0.7f, 2.5f},
    };
    ASSERT(child >= 1 && child <= 3);
    if (layer)
        *layer = int32_t(5 - child);
    return kFlashes[child - 1];
}

// ---- Badges ----

FramePoint GmCtlBadgeListNaturalSize(uint32_t mask, bool compact) {
    // Bits beyond CHAR_BADGES are dropped before counting, matching the loop in
    // GmCtlBadgeListArrange. Compact badges overlap, each adding 16 to the first one's 64, so
    // three need 96 instead of 192.
    const uint32_t n = uint32_t(std::popcount(mask & ((1u << CHAR_BADGES) - 1)));
    if (!n)
        return {0, 64};
    return {float(compact ? 64 + 16 * (n - 1) : 64 * n), 64};
}

uint32_t GmCtlBadgeListArrange(uint32_t mask, bool compact, float w, float h, FrameRect rects[CHAR_BADGES]) {
    const FramePoint natural = GmCtlBadgeListNaturalSize(mask, compact);
    // With no badges the width is 0; leaving here avoids dividing by it, and rects is left
    // untouched.
    if (natural.x <= 0)
        return 0;
    // The limit of 1 means badges shrink to fit but never grow. Three compact badges in 48 by 64
    // give a scale of 0.5: side 32, step 8, y 16, with the last one ending at x = 48.
    const float k    = std::min({w / natural.x, h / natural.y, 1.0f});
    const float side = std::round(64 * k);
    const float y    = (h - side) / 2;
    const float step = std::round(k * (compact ? 16 : 48));
    uint32_t    n    = 0;
    float       x    = 0;
    // Rectangles are packed in ascending bit order, so rects[n] belongs to the n-th set bit and
    // not to badge n. Only the returned number of entries is written.
    for (uint32_t i = 0; i < CHAR_BADGES; ++i) {
        if (!(mask >> i & 1))
            continue;
        rects[n++] = {x, y, x + side, y + side};
        x += step;
    }
    return n;
}

// ---- Capture flourish ----

uint8_t GmCtlSkCaptureGrey(float elapsed) {
    // The fade's edges at a tenth of the run, taken in seconds: as fractions
    // of the run, 2.7 s rounded past 0.9 and the flourish was never opaque there.
    constexpr float edge = GM_CTL_SKILL_CAPTURE_SECONDS * 0.1f, end = GM_CTL_SKILL_CAPTURE_SECONDS;
    // Times past the end count as the end, giving 0, and the clamp below does the same for
    // negative times. Halfway through the opening fade the level is 0.5, returned as 127.
    const float     s    = std::min(elapsed, end);
    float           a    = s <= edge ? s / edge : s <= end - edge ? 1.0f : (end - s) / edge;
    a                    = std::clamp(a, 0.0f, 1.0f);
    return uint8_t(std::floor(a * 255));
}

GmCtlSkCaptureGroup GmCtlSkCaptureGroupAt(uint32_t group, float elapsed) {
    // Capping at 1 holds each group in its final pose once the run is over. Group 1 turns against
    // the other two, and all three finish at a size factor of 0.75, group 2 coming down from 1.5.
    const float t  = std::min(elapsed / GM_CTL_SKILL_CAPTURE_SECONDS, 1.0f);
    const float pi = std::numbers::pi_v<float>;
    switch (group) {
        case 0:
            return {1 - 0.25f * t, pi * t};
        case 1:
            return {1 - 0.25f * t, -3 * pi * t / 5};
        default:
            ASSERT(group == 2);
            return {1.5f * (0.5f + 0.5f * (1 - t)), pi * t / 2};
    }
}

// ---- Grouping strategies ----

namespace {

// All eight strategies share this contract: code identifies the group, key is its sort rank for
// GmCtlSkListCompareGroups, and each output pointer may be null. Titles are encoded only on
// request.
void SkGroupAttribute(SkillId skill, AgentId, uint32_t* code, uint32_t* key, const char16_t** title) {
    const SkillData& row = SkRow(skill);
    const uint32_t   a = row.attribute, t = row.title;
    // The count itself is accepted, as the value for a row without an attribute or title.
    ASSERTMSG(a <= CHAR_ATTRIBS, "attrib < CHAR_ATTRIBS");
    ASSERTMSG(t <= CONST_TITLES, "title < TITLES");
    // Rows with both an attribute and a title exist in the table: the
    // attribute governs them, so they group under it.
    if (a < CHAR_ATTRIBS) {
        if (code)
            *code = a;
        if (key)
            *key = 0;
        if (title)
            *title = TextEncodeString(ConstAttribGetName(a));
    } else if (t < CONST_TITLES) {
        if (code)
            *code = t + 52;
        if (key)
            *key = 1;
        if (title)
            *title = TextEncodeString(ConstTitleGet(t)->name);
    } else {
        if (code)
            *code = CHAR_ATTRIBS;
        if (key)
            *key = 2;
        if (title)
            *title = TextEncodeString(886);
    }
}

void SkGroupChapter(SkillId skill, AgentId, uint32_t* code, uint32_t* key, const char16_t** title) {
    // Chapter 0 has no access name looked up; it takes a fixed string instead.
    const uint32_t chapter = SkRow(skill).chapter;
    ASSERT(chapter < CHAPTER_GROUPING_CHAPTER_TERM);
    if (code)
        *code = chapter;
    if (key)
        *key = chapter;
    if (title)
        *title = TextEncodeString(chapter ? ConstChapterGetAccessName(chapter) : 888);
}

void SkGroupCost(SkillId skill, AgentId, uint32_t* code, uint32_t* key, const char16_t** title) {
    const SkillData& row = SkRow(skill);
    const int32_t    e   = SkEnergyCost(row);
    uint32_t         c   = 0;
    const char16_t*  t   = nullptr;
    if (e > 0) {
        // The high bits keep the three kinds of cost apart and in order: free skills at 0, then
        // adrenaline, then energy. Four strikes give 0x10004 and 10 energy gives 0x2000A.
        // Adrenaline groups by strikes, so amounts of 76 and 100 fall together.
        c = 0x20000 + uint32_t(e);
        if (title)
            t = SkNumber(58916, uint32_t(e));
    } else if (row.adrenaline > 0) {
        c = 0x10000 + SkStrikes(row.adrenaline);
        if (title)
            t = SkNumber(58915, SkStrikes(row.adrenaline));
    } else if (title) {
        t = TextEncodeString(892);
    }
    if (code)
        *code = c;
    if (key)
        *key = c;
    if (title)
        *title = t;
}

void SkGroupElite(SkillId skill, AgentId, uint32_t* code, uint32_t* key, const char16_t** title) {
    // Elite skills get 0 and therefore sort first.
    const uint32_t c = (SkRow(skill).flags & SKILLFLAG_ELITE) ? 0 : 1;
    if (code)
        *code = c;
    if (key)
        *key = c;
    if (title)
        *title = TextEncodeString(c ? 59870 : 59869);
}

void SkGroupProfession(SkillId skill, AgentId agent, uint32_t* code, uint32_t* key, const char16_t** title) {
    // Ranks relative to the agent: no profession, primary, secondary, then the rest. Without an
    // agent each profession gets rank 4 and a title bearing its name, so the title text decides
    // the order. The code stays the profession itself in every case.
    const uint32_t p = SkRow(skill).profession;
    uint32_t       k;
    if (!p)
        k = 0;
    else if (!agent)
        k = 4;
    else if (p == CharCliAgentGetPrimaryProfession(agent))
        k = 1;
    else if (p == CharCliAgentGetSecondaryProfession(agent))
        k = 2;
    else
        k = 3;
    if (code)
        *code = p;
    if (key)
        *key = k;
    if (title) {
        static constexpr TextStringId kTitles[4] = {57818, 57820, 57822, 57819};
        *title = k < 4 ? TextEncodeString(kTitles[k])
                       : SkNested(57821, TextEncodeString(ConstCharGetProfessionName(p)));
    }
}

void SkGroupRecharge(SkillId skill, AgentId, uint32_t* code, uint32_t* key, const char16_t** title) {
    // Used directly as the rank, this puts skills without recharge first and SK_TIME_NONE after
    // all finite times.
    const uint32_t v = uint32_t(SkRow(skill).recharge);
    if (code)
        *code = v;
    if (key)
        *key = v;
    if (title)
        *title = !v ? TextEncodeString(58917) : v == uint32_t(SK_TIME_NONE) ? TextEncodeString(58918)
                                                                            : SkNumber(58919, v);
}

void SkGroupKind(SkillId skill, AgentId, uint32_t* code, uint32_t* key, const char16_t** title) {
    const SkillData& row = SkRow(skill);
    // These defaults fill the parts of the code that a type doesn't use. Type 16 is folded into
    // type 10, so the two share a group.
    uint32_t         t = row.type, a = 4, b = 0, c = 11;
    switch (row.type) {
        case 16:
            t = 10;
            break;
        case 6:
            b = row.flags >> 23 & 1;
            break;
        case 14:
            a = row.comboProvided;
            b = row.attackCompat;
            break;
        case 22:
            c = row.profession;
            break;
    }
    // Packs c into bits 0-7, t into 8-15, b into 16-27 and a from 28 up, so each must stay within
    // its field. Type 10 with the defaults gives 0x40000A0B.
    if (code)
        *code = ((a * 0x1000 + b) * 0x100 + t) * 0x100 + c;
    // One rank for every kind leaves the order to the title text.
    if (key)
        *key = 0;
    if (title)
        *title = GmSkGetKindText(skill);
}

void SkGroupActivation(SkillId skill, AgentId, uint32_t* code, uint32_t* key, const char16_t** title) {
    const float    s = SkRow(skill).activation;
    // Whole milliseconds give an integer that can serve as both code and rank: 0.75 s becomes 750.
    const uint32_t c = uint32_t(std::lround(double(s) * 1000));
    if (code)
        *code = c;
    if (key)
        *key = c;
    if (title)
        *title = s <= 0 ? TextEncodeString(58920) : SkNested(58921, GmSkFormatSeconds(s));
}

}  // namespace

GmCtlSkListStrategy GmCtlSkListGetStrategy(uint32_t sortMethod) {
    // The sort method is the index, so the order here must match its values. If
    // SKILL_LIST_SORT_METHODS grows without a new entry, the added slot is a null pointer that the
    // assert below doesn't catch.
    static constexpr GmCtlSkListStrategy kStrategies[SKILL_LIST_SORT_METHODS] = {
        SkGroupAttribute, SkGroupChapter, SkGroupCost, SkGroupElite,
        SkGroupProfession, SkGroupRecharge, SkGroupKind, SkGroupActivation,
    };
    ASSERTMSG(sortMethod < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
    return kStrategies[sortMethod];
}

// Rank decides first and the title text only breaks ties. A null title compares as an empty one.
int GmCtlSkListCompareGroups(uint32_t keyA, const char16_t* titleA, uint32_t keyB, const char16_t* titleB) {
    if (keyA != keyB)
        return keyA < keyB ? -1 : 1;
    return StrCmp(titleA ? titleA : u"", titleB ? titleB : u"");
}
