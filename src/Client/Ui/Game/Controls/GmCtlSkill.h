// The skill family's smaller controls and the skill list's rules: the stats a
// skill shows, the skill card, the skill progress with its flashes, the
// badge list, the capture flourish, the skill list's grouping strategies
// and the module-wide store of its groups' expansion states.
#pragma once
#include <cstdint>
#include <vector>

#include "Client/Const/ConstSkill.h"
#include "Engine/Frame/Frame.h"

using AgentId = uint32_t;

// ---- Skill stats ------------------------------------------------------------------------

constexpr uint32_t GM_CTL_SKILL_STAT_TYPES = 10;  // also "no stat" in a slot
constexpr uint32_t GM_CTL_SKILL_STAT_SLOTS = 4;

// The stat types of slots 1..4 (GM_CTL_SKILL_STAT_TYPES for none), the same
// for the card and the list's rows.
void            GmCtlSkStatGetSlots(SkillId skill, uint32_t stats[GM_CTL_SKILL_STAT_SLOTS]);
uint32_t        GmCtlSkStatIconCell(uint32_t statType);
// Coded texts in the text module's pool.
const char16_t* GmCtlSkStatValueText(SkillId skill, uint32_t statType);
const char16_t* GmCtlSkStatTooltipText(SkillId skill, uint32_t statType);

struct GmCtlSkStatCreate {
    SkillId  skill;
    uint32_t statType;
};
int32_t GmCtlSkStatProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Skill progress ---------------------------------------------------------------------

// The bar's maximum for a cast of `seconds`: ceil(seconds x 1000). Cast times
// come from the server: a negative, non-finite or longer-than-a-day time
// gives 0 (an empty bar without a rate).
uint32_t GmCtlSkProgressMaximum(float seconds);
// Where the icon and the bar go in a w x h progress frame whose bar measures
// barHeight; lowerHalf puts a bar under a square frame above it instead.
struct GmCtlSkProgressRects {
    FrameRect icon, bar;
};
GmCtlSkProgressRects GmCtlSkProgressArrange(float w, float h, float barHeight, bool lowerHalf);

struct GmCtlSkProgressFlashCreate {
    uint32_t artFileId;
    float    cornerWidth, cornerHeight;
    float    insets[4];
    float    fadeInSeconds, peakOpacity, fadeOutSeconds;
};
// The flash of a child code 1..3 and the layer it goes on.
const GmCtlSkProgressFlashCreate& GmCtlSkProgressFlashParams(uint32_t child, int32_t* layer);
int32_t GmCtlSkProgressProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkProgressFlashProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Badge list -------------------------------------------------------------------------

constexpr uint32_t CHAR_BADGES = 3;

struct GmCtlBadgeTip {
    uint32_t        badgeIndex;
    const char16_t* text;
};
// The natural size of the badges of a mask: 64 high, 64 a badge wide, or in
// compact mode 64 for the first and 16 for each further one.
FramePoint GmCtlBadgeListNaturalSize(uint32_t mask, bool compact);
// The rects of the set badges, first child first, in a w x h frame.
uint32_t   GmCtlBadgeListArrange(uint32_t mask, bool compact, float w, float h, FrameRect rects[CHAR_BADGES]);
int32_t    GmCtlBadgeListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Capture flourish -------------------------------------------------------------------

constexpr float GM_CTL_SKILL_CAPTURE_SECONDS = 3;

struct GmCtlSkCaptureGroup {
    float scale;  // times 0.8 x (w + h) / 2
    float angle;  // radians about (0, 0, -1)
};
// The grey level (all four bytes) of the flourish after `elapsed` seconds.
uint8_t             GmCtlSkCaptureGrey(float elapsed);
GmCtlSkCaptureGroup GmCtlSkCaptureGroupAt(uint32_t group, float elapsed);
int32_t             GmCtlSkCaptureProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Skill card -------------------------------------------------------------------------

int32_t GmCtlSkCardProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Skill list grouping ----------------------------------------------------------------

constexpr uint32_t SKILL_LIST_SORT_METHODS         = 8;
constexpr uint32_t SKILL_LIST_VIEW_MODES           = 3;
constexpr uint32_t GM_CTL_SKILL_LIST_PREF_TYPES    = 5;
constexpr uint32_t CHAPTER_GROUPING_CHAPTER_TERM   = 6;

// A grouping strategy: any of the outs may be null. The title is a coded
// text in the text module's pool.
using GmCtlSkListStrategy = void (*)(SkillId skill, AgentId agent, uint32_t* groupCode, uint32_t* sortKey,
                                     const char16_t** title);
GmCtlSkListStrategy GmCtlSkListGetStrategy(uint32_t sortMethod);
// The group order: by sort key, then by decoded title; < 0, 0 or > 0.
int GmCtlSkListCompareGroups(uint32_t keyA, const char16_t* titleA, uint32_t keyB, const char16_t* titleB);

// ---- Skill list context -----------------------------------------------------------------

constexpr uint32_t GM_UI_SKILL_LIST_EXPANDED = 0x100001BB;

// The broadcast of every changed expansion flag (pointer-sized words, as
// every UI message's payload).
struct GmCtlSkListExpandedMsg {
    uintptr_t agent, prefType, sortMethod, groupCode, expanded;
};

bool SkillListContextIsExpanded(AgentId agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupCode);
void SkillListContextToggle(AgentId agent, uint32_t prefType, uint32_t sortMethod, uint32_t groupCode);
// Whether the context keeps the expansion states of a list of this agent and
// pref type: not for no agent, no pref type or another player's agent.
bool SkillListContextKeeps(AgentId agent, uint32_t prefType);
void SkillListContextNoteAttribute(AgentId agent, uint32_t attribute);
void SkillListContextRefreshAll();
// record's second word points at the words {agent, player id}.
void SkillListContextOnAgentChanged(const uintptr_t* record);
void SkillListContextClear();
// Whether the user of the agent has points in the attribute (as last noted).
bool SkillListContextHasAttribute(AgentId agent, uint32_t attribute);

// ---- Skill image ------------------------------------------------------------------------

// The square control that shows one skill (message 102 sets the skill, 91
// the desaturation, 93 "not available"); the card and the progress make it.
int32_t GmCtlSkImageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- Skill list, its groups and entries -------------------------------------------------

// What an owner adds: flag bit 0 desaturates, bits 1 and 2 annotate.
struct GmCtlSkListEntryRecord {
    SkillId  skillId;
    uint32_t flags;
};
using GmCtlSkListEntryOrder = int32_t (*)(FrameId a, FrameId b);
struct GmCtlSkListGroupCreate {
    uint32_t              sortKey;
    const char16_t*       title;  // coded; null: no header
    GmCtlSkListEntryOrder order;
};
// The items of a frame list (a group's entries, a list's groups) in order.
std::vector<FrameId> GmCtlSkListItems(FrameId frameList);
// The entry order of every strategy: by decoded skill name.
int32_t GmCtlSkListEntryOrderByName(FrameId a, FrameId b);
// An entry's item code in its group: (copy << 16) + skill.
constexpr uint32_t GmCtlSkListEntryCode(SkillId skill, uint32_t copy) {
    return (copy << 16) + skill;
}

constexpr uint32_t GM_CTL_SKILL_LIST_STYLE_NO_CARD = 0x1000;
constexpr uint32_t PREF_SKILL_LIST_SORT_METHOD     = 17;
constexpr uint32_t PREF_SKILL_LIST_VIEW_MODE       = 18;

int32_t GmCtlSkListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkListMenuProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The menu buttons' toggle and the icons of their entries: the toggle's
// fill kinds drawn from the menu art; the create parameter is the icon index.
int32_t GmCtlSkListMenuItemProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
constexpr uint32_t GM_CTL_SKILL_MENU_ART_BACKGROUNDS = 441540;  // 3 images of 24 x 24 from 64 x 64
constexpr uint32_t GM_CTL_SKILL_MENU_ART_ICONS       = 441541;  // 36 images of 24 x 24 from 256 x 128
constexpr uint32_t GM_CTL_SKILL_MENU_ART_HIGHLIGHT   = 441542;  // one image of 32 x 32
// The icon image of the menu's icon index n (0..16) for a fill kind (4
// checked, 5 not) when enabled or not; ~0u for none.
uint32_t GmCtlSkListMenuIconImage(uint32_t n, uint32_t kind, bool enabled);
int32_t GmCtlSkListGroupProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t GmCtlSkListEntryProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
