// The skill list: its owner adds and removes skills; the list files each
// into a group of the current sort method's strategy, orders the groups,
// keeps the groups' expansion in SkillListContext, follows the sort method
// and view mode that the preferences hold, and shows the selection on a
// skill card.
#include <algorithm>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Const/Programmer/ConstSealedDeck.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/Controls/GmCtlSkill.h"
#include "Client/Ui/UiArt.h"
#include "Client/Ui/UiTip.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"

namespace {

enum : uint32_t {
    SKL_VIEW   = 0,
    SKL_SEALED = 1,
    SKL_SORT   = 2,
    SKL_MODE   = 3,
    SKL_CARD   = 4,
    SKL_TEXT   = 5,
    SKL_HELD   = 6,  // the old groups during a regroup
};
constexpr uint32_t SKL_PREF_NONE = GM_CTL_SKILL_LIST_PREF_TYPES;

struct SkListObj {
    FrameId             frame  = 0;
    FrameId             page   = 0;  // the view's, set once with the view: asked for at every add
    AgentId             agent  = 0;
    uint32_t            filter = ~0u;
    GmCtlSkListStrategy strategy   = nullptr;
    uint32_t            prefType   = SKL_PREF_NONE;
    uint32_t            sortMethod = SKILL_LIST_SORT_METHODS;
    uint32_t            viewMode   = SKILL_LIST_VIEW_MODES;
};

FrameId SklPage(const SkListObj* o) {
    return o->page;
}

bool SklHasCard(const SkListObj* o) {
    return !FrameTestStyles(o->frame, GM_CTL_SKILL_LIST_STYLE_NO_CARD);
}

std::vector<FrameId> SklGroups(const SkListObj* o) {
    return GmCtlSkListItems(SklPage(o));
}

// The group order: by sort key, then by decoded title.
int32_t SklGroupOrder(FrameId a, FrameId b) {
    uint32_t ka = 0, kb = 0;
    FrameSendMsg(a, FRAME_MSG_EX + 9, reinterpret_cast<uintptr_t>(&ka), 0);
    FrameSendMsg(b, FRAME_MSG_EX + 9, reinterpret_cast<uintptr_t>(&kb), 0);
    std::u16string ta, tb;
    FrameSendMsg(a, FRAME_MSG_EX + 14, reinterpret_cast<uintptr_t>(&ta), 0);
    FrameSendMsg(b, FRAME_MSG_EX + 14, reinterpret_cast<uintptr_t>(&tb), 0);
    return GmCtlSkListCompareGroups(ka, ta.c_str(), kb, tb.c_str()) > 0 ? 1 : 0;
}

void SklShowOnCard(SkListObj* o, const GmCtlSkListEntryRecord& rec) {
    if (!SklHasCard(o))
        return;
    const FrameId card = FrameGetChild(o->frame, SKL_CARD);
    FrameSendMsg(card, FRAME_MSG_EX + 2, rec.skillId, 0);
    FrameSendMsg(card, FRAME_MSG_EX + 1, rec.flags & 7, 0);
}

void SklRefreshExpansion(SkListObj* o) {
    for (FrameId g : SklGroups(o))
        FrameSendMsg(g, FRAME_MSG_EX + 13,
                     SkillListContextIsExpanded(o->agent, o->prefType, o->sortMethod, FrameGetCode(g)) ? 1 : 0, 0);
}

// The group of the skill's code (given, or found), made (and selected in an
// empty list) when the list has none yet; then the entry joins it: made from
// the record, or, given its frame, moved there from another group (as the
// copy given, or counted by the group). Returns the group.
FrameId SklAddTo(SkListObj* o, const GmCtlSkListEntryRecord& rec, FrameId entry, uint32_t code, FrameId group,
                 uint32_t copy = ~0u) {
    const FrameId page = SklPage(o);
    if (!group)
        group = CtlFrameListGetItemFrameId(page, code);
    const auto join = [&] {
        if (entry)
            FrameSendMsg(group, FRAME_MSG_EX + 16, entry, copy + 1);
        else
            FrameSendMsg(group, FRAME_MSG_EX + 2, reinterpret_cast<uintptr_t>(&rec), 0);
    };
    if (!group) {
        const bool      wasEmpty = CtlFrameListIsEmpty(page);
        uint32_t        key      = 0;
        const char16_t* title    = nullptr;
        o->strategy(rec.skillId, o->agent, nullptr, &key, &title);
        const std::u16string         owned = title ? title : u"";
        const GmCtlSkListGroupCreate create{key, owned.c_str(), GmCtlSkListEntryOrderByName};
        const bool expanded = SkillListContextIsExpanded(o->agent, o->prefType, o->sortMethod, code);
        group = CtlFrameListAddItem(page, FrameTestStyles(o->frame, 0x1000) ? 0x1000 : 0, code, GmCtlSkListGroupProc,
                                    reinterpret_cast<uintptr_t>(&create));
        // Laid out before the page places it, a new group would measure at
        // the screen's width and lay its rows out twice: it starts at the
        // page's (the page then puts it in its place).
        const FrameRect pc = FrameGetContentRect(page);
        FrameSetAnchoredRect(group, {0, 0}, {pc.right - pc.left, 0}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM);
        FrameSendMsg(group, FRAME_MSG_EX + 11, o->agent, 0);
        if (o->viewMode < SKILL_LIST_VIEW_MODES)
            FrameSendMsg(group, FRAME_MSG_EX + 12, o->viewMode, 0);
        FrameSendMsg(group, FRAME_MSG_EX + 13, expanded ? 1 : 0, 0);
        join();
        if (wasEmpty)
            CtlFrameListSelectItem(page, code);
        return group;
    }
    join();
    return group;
}

void SklAdd(SkListObj* o, const GmCtlSkListEntryRecord& rec) {
    ASSERTMSG(rec.skillId, "entry.skillId");
    uint32_t code = 0;
    o->strategy(rec.skillId, o->agent, &code, nullptr, nullptr);
    SklAddTo(o, rec, 0, code, 0);
}

void SklRemove(SkListObj* o, SkillId skill) {
    uint32_t code = 0;
    o->strategy(skill, o->agent, &code, nullptr, nullptr);
    const FrameId page  = SklPage(o);
    const FrameId group = CtlFrameListGetItemFrameId(page, code);
    ASSERTMSG(group, "groupFrameId");
    FrameSendMsg(group, FRAME_MSG_EX + 3, skill, 0);
    int32_t empty = 0;
    FrameSendMsg(group, FRAME_MSG_EX + 4, reinterpret_cast<uintptr_t>(&empty), 0);
    if (empty)
        CtlFrameListRemoveItem(page, code);
}

void SklSelectSkill(SkListObj* o, SkillId skill) {
    uint32_t code = 0;
    o->strategy(skill, o->agent, &code, nullptr, nullptr);
    const FrameId page  = SklPage(o);
    const FrameId group = CtlFrameListGetItemFrameId(page, code);
    if (!group)
        return;
    CtlFrameListSelectItem(page, code);
    FrameSendMsg(group, FRAME_MSG_EX + 10, skill, 0);
}

GmCtlSkListEntryRecord SklSelection(const SkListObj* o) {
    GmCtlSkListEntryRecord rec{};
    uint32_t               code = 0;
    const FrameId          page = SklPage(o);
    if (CtlFrameListGetSelection(page, &code))
        if (const FrameId group = CtlFrameListGetItemFrameId(page, code))
            FrameSendMsg(group, FRAME_MSG_EX + 6, reinterpret_cast<uintptr_t>(&rec), 0);
    return rec;
}

// Every group goes and the entries are added again in their order, as new
// groups of the current strategy. The entries' frames are kept: the old
// groups wait in a hidden frame, out of the list, while their entries move
// to the new ones, and go with it.
void SklRegroup(SkListObj* o) {
    const GmCtlSkListEntryRecord selected = SklSelection(o);
    const FrameId                page     = SklPage(o);
    // What clearing the list tells first: the selection is gone.
    CtlFrameListClearSelection(page);
    const std::vector<FrameId> groups = SklGroups(o);
    std::vector<FrameId>       entries;
    entries.reserve(100);
    for (FrameId g : groups)
        FrameSendMsg(g, FRAME_MSG_EX + 17, reinterpret_cast<uintptr_t>(&entries), 0);
    const FrameId held = FrameCreate(o->frame, 0, SKL_HELD, nullptr, 0, nullptr);
    FrameShow(held, 0);
    for (FrameId g : groups)
        FrameSetParent(g, held, FrameGetCode(g));
    FrameInvalidateLayout(page);
    // The entries go in by the order in which their new groups first come,
    // then by name, as each group orders them: its groups are made in the
    // same order as one entry after another would make them, and each
    // ordered add finds its place after the last at one comparison instead
    // of searching the group by messages.
    struct Moved {
        FrameId                entry;
        GmCtlSkListEntryRecord rec;
        uint32_t               rank;
        uint32_t               code;
        const std::u16string*  name;
    };
    std::vector<Moved>                     moved;
    std::unordered_map<uint32_t, uint32_t> ranks;
    moved.reserve(entries.size());
    for (FrameId e : entries) {
        Moved m{e, {}, 0, 0, nullptr};
        FrameSendMsg(e, FRAME_MSG_EX + 3, reinterpret_cast<uintptr_t>(&m.rec), 0);
        FrameSendMsg(e, FRAME_MSG_EX + 6, reinterpret_cast<uintptr_t>(&m.name), 0);
        ASSERTMSG(m.rec.skillId, "entry.skillId");
        o->strategy(m.rec.skillId, o->agent, &m.code, nullptr, nullptr);
        m.rank = ranks.try_emplace(m.code, uint32_t(ranks.size())).first->second;
        moved.push_back(m);
    }
    static const std::u16string none;
    std::stable_sort(moved.begin(), moved.end(), [](const Moved& a, const Moved& b) {
        if (a.rank != b.rank)
            return a.rank < b.rank;
        return StrCmp((a.name ? a.name : &none)->c_str(), (b.name ? b.name : &none)->c_str()) < 0;
    });
    // The entries of a group come one after another: the group the last one
    // joined is the next one's until the code changes. Every group is new
    // and only gains entries here, and a skill's copies all go to one group:
    // a copy's number is the count of that skill's copies moved before it.
    // Each move asks for its old and new groups' layout and every frame's
    // above them: asked once, the rest are repeats the batch leaves out.
    FrameId                                group = 0;
    std::unordered_map<SkillId, uint32_t> copies;
    FrameLayoutBatchBegin();
    for (size_t i = 0; i < moved.size(); ++i) {
        const bool     same = i && moved[i].code == moved[i - 1].code;
        const uint32_t copy = copies[moved[i].rec.skillId]++;
        group = SklAddTo(o, moved[i].rec, moved[i].entry, moved[i].code, same ? group : 0, copy);
    }
    FrameLayoutBatchEnd();
    FrameDestroy(held);
    if (selected.skillId) {
        SklSelectSkill(o, selected.skillId);
        SklShowOnCard(o, selected);
    }
}

void SklSetSortMethod(SkListObj* o, uint32_t method) {
    ASSERTMSG(method < SKILL_LIST_SORT_METHODS, "sortMethod < SKILL_LIST_SORT_METHODS");
    if (method == o->sortMethod)
        return;
    o->sortMethod = method;
    FrameSendMsg(FrameGetChild(o->frame, SKL_SORT), FRAME_MSG_EX + 2, method, 0);
    const GmCtlSkListStrategy s = GmCtlSkListGetStrategy(method);
    if (s != o->strategy) {
        o->strategy = s;
        SklRegroup(o);
    }
}

void SklSetViewMode(SkListObj* o, uint32_t mode) {
    ASSERTMSG(mode < SKILL_LIST_VIEW_MODES, "viewMode < SKILL_LIST_VIEW_MODES");
    if (mode == o->viewMode)
        return;
    o->viewMode = mode;
    FrameSendMsg(FrameGetChild(o->frame, SKL_MODE), FRAME_MSG_EX + 3, mode, 0);
    for (FrameId g : SklGroups(o))
        FrameSendMsg(g, FRAME_MSG_EX + 12, mode, 0);
}

void SklSetAgent(SkListObj* o, AgentId agent) {
    if (agent == o->agent)
        return;
    o->agent = agent;
    if (SklHasCard(o))
        FrameSendMsg(FrameGetChild(o->frame, SKL_CARD), FRAME_MSG_EX, agent, 0);
    for (FrameId g : SklGroups(o))
        FrameSendMsg(g, FRAME_MSG_EX + 11, agent, 0);
    if (o->sortMethod == 4)
        SklRegroup(o);
    SklRefreshExpansion(o);
}

void SklChildNotify(SkListObj* o, const FrameNotifyRecord& n) {
    const FrameId id = o->frame;
    switch (n.childCode) {
        case SKL_VIEW: {
            if (n.notifyId != 7)
                return;
            const auto* item = reinterpret_cast<const CtlFrameListItemNotify*>(n.wparam);
            switch (item->notifyId) {
                case 9: {
                    if (SklHasCard(o))
                        FrameSendMsg(FrameGetChild(id, SKL_CARD), FRAME_MSG_EX + 2, 0, 0);
                    const GmCtlSkListEntryRecord none{};
                    FrameNotifyParent(id, 9, reinterpret_cast<uintptr_t>(&none), 0);
                    return;
                }
                case 10:
                    FrameNotifyParent(id, 7, item->value, item->extra);
                    return;
                case 11:
                    FrameNotifyParent(id, 8, item->value, item->extra);
                    return;
                case 12:
                    // A list whose states the context does not keep (no pref
                    // type, the default, failed the context's key check)
                    // opens or closes the group by itself.
                    if (SkillListContextKeeps(o->agent, o->prefType)) {
                        SkillListContextToggle(o->agent, o->prefType, o->sortMethod, item->itemCode);
                    } else if (const FrameId g = CtlFrameListGetItemFrameId(SklPage(o), item->itemCode)) {
                        int32_t open = 0;
                        FrameSendMsg(g, FRAME_MSG_EX + 15, reinterpret_cast<uintptr_t>(&open), 0);
                        FrameSendMsg(g, FRAME_MSG_EX + 13, open ? 0 : 1, 0);
                    }
                    return;
                case 13:
                    CtlFrameListResortItem(SklPage(o), int32_t(item->itemCode));
                    return;
                case 14: {
                    const auto* rec = reinterpret_cast<const GmCtlSkListEntryRecord*>(item->value);
                    ASSERTMSG(rec && rec->skillId, "selection.skillId");
                    // A selection in one group clears the others'.
                    for (FrameId g : SklGroups(o))
                        if (FrameGetCode(g) != item->itemCode)
                            FrameSendMsg(g, FRAME_MSG_EX, 0, 0);
                    CtlFrameListSelectItem(SklPage(o), item->itemCode);
                    SklShowOnCard(o, *rec);
                    FrameNotifyParent(id, 9, reinterpret_cast<uintptr_t>(rec), 0);
                    return;
                }
            }
            return;
        }
        case SKL_SORT:
            if (n.notifyId == 9)
                PrefSetValue(PREF_SKILL_LIST_SORT_METHOD, int32_t(n.wparam));
            return;
        case SKL_MODE:
            if (n.notifyId == 10)
                PrefSetValue(PREF_SKILL_LIST_VIEW_MODE, int32_t(n.wparam));
            return;
        case SKL_CARD:
            if (n.notifyId == 7 || n.notifyId == 8)
                FrameNotifyParent(id, n.notifyId, n.wparam, n.lparam);
            return;
    }
}

void SklPlace(FrameId f, const FrameRect& r) {
    if (f)
        FrameSetRect(f, {r.left, r.bottom}, {std::max(r.right - r.left, 0.0f), std::max(r.top - r.bottom, 0.0f)});
}

void SklArrange(SkListObj* o, float w, float h) {
    if (w == 0 || h == 0)
        return;
    const FrameId id    = o->frame;
    float         right = w, tallest = 0;
    for (uint32_t c : {SKL_MODE, SKL_SORT, SKL_SEALED}) {
        const FrameId b = FrameGetChild(id, c);
        if (!b)
            continue;
        const FrameSize s = FrameMeasure(b, {right, h});
        SklPlace(b, {right - s.width, h - s.height, right, h});
        right -= s.width;
        tallest = std::max(tallest, s.height);
    }
    if (const FrameId text = FrameGetChild(id, SKL_TEXT)) {
        const FrameSize s = FrameMeasure(text, {right, h - 4});
        SklPlace(text, {0, h - 4 - s.height, s.width, h - 4});
    }
    FrameRect rest{0, 0, w, h - tallest - 2};
    if (SklHasCard(o)) {
        const FrameId card = FrameGetChild(id, SKL_CARD);
        if (rest.top - 145 - 3 >= 60) {
            FrameShow(card, 1);
            SklPlace(card, {0, 0, w, 145});
            rest.bottom = 145 + 3;
        } else {
            FrameShow(card, 0);
        }
    }
    SklPlace(FrameGetChild(id, SKL_VIEW), rest);
}

}  // namespace

// ---- Menu items ----

namespace {

// Shared by the menu toggles and their entries' icons, from the class's
// first use to its last.
HFrameImageList    s_menuBackgrounds, s_menuIcons, s_menuHighlight;
constexpr uint32_t SK_MENU_ART_BLEND = 7;

// One part of the toggle (its fill kinds 1 to 5) from the menu art.
void SkMenuItemFill(FrameId id, const FrameMsgAddFill& f) {
    const bool      enabled = FrameIsInputEnabled(id);
    HFrameImageList list    = nullptr;
    uint32_t        image   = ~0u;
    switch (f.kind) {
        case 1:
        case 2:
            list  = s_menuBackgrounds;
            image = !enabled ? 0 : f.kind == 1 ? 2 : 1;
            break;
        case 3:
            list  = s_menuHighlight;
            image = 0;
            break;
        case 4:
        case 5:
            list  = s_menuIcons;
            image = GmCtlSkListMenuIconImage(f.subKind, f.kind, enabled);
            break;
    }
    if (list && image != ~0u)
        FrameContentAddImage(id, f.rect, list, image, f.layer, f.outModel);
}

}  // namespace

uint32_t GmCtlSkListMenuIconImage(uint32_t n, uint32_t kind, bool enabled) {
    static constexpr uint32_t kImage[17] = {16, 14, 12, 9, 7, 18, 20, 22, 24, 26, 28, 30, 4, 2, 0, 34, 32};
    if (n >= std::size(kImage) || (kind != 4 && kind != 5))
        return ~0u;
    // Disabled, the rarities share one grey icon and on/off another; the
    // others keep their unchecked look.
    if (!enabled && n <= 4)
        return n <= 2 ? 11 : 6;
    return kImage[n] + (enabled && kind == 4 ? 1 : 0);
}

int32_t GmCtlSkListMenuItemProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, UiCtlToggleProc);
        case FRAME_MSG_CLASS_INIT:
            s_menuBackgrounds = UiArtImageList(GM_CTL_SKILL_MENU_ART_BACKGROUNDS, {24, 24}, {64, 64}, 3);
            // The icons and the highlight lie over the background by their alpha.
            s_menuIcons     = UiArtImageList(GM_CTL_SKILL_MENU_ART_ICONS, {24, 24}, {256, 128}, 36, SK_MENU_ART_BLEND);
            s_menuHighlight = UiArtImageList(GM_CTL_SKILL_MENU_ART_HIGHLIGHT, {32, 32}, {32, 32}, 1, SK_MENU_ART_BLEND);
            break;
        case FRAME_MSG_CLASS_TERM:
            UiArtImageListRelease(&s_menuBackgrounds);
            UiArtImageListRelease(&s_menuIcons);
            UiArtImageListRelease(&s_menuHighlight);
            break;
        case FRAME_MSG_ENABLE:  // the parts' looks follow the state
            FrameContentClear(hdr->frameId);
            break;
        case FRAME_MSG_ADD_FILL:
            SkMenuItemFill(hdr->frameId, *reinterpret_cast<const FrameMsgAddFill*>(wparam));
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = {23, 23};
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- Menu buttons ----

namespace {

// A menu button's one child: the drop menu holding its choices.
constexpr uint32_t SK_MENU_DROP = 0;

struct SkMenuObj {
    FrameId  frame = 0;
    uint32_t mode  = 0;
    uint32_t value = ~0u;
};

// Name and description strings of each mode's values.
struct SkMenuValue {
    uint32_t icon, name, description;
};
const SkMenuValue* SkMenuValues(uint32_t mode, uint32_t* count) {
    static constexpr SkMenuValue kRarity[] = {{0, 57738, 57739}, {1, 57740, 57741}, {2, 57742, 57743}};
    static constexpr SkMenuValue kOnOff[]  = {{3, 57747, 57748}, {4, 57749, 57750}};
    static constexpr SkMenuValue kSort[]   = {{5, 901, 57811},   {6, 57812, 57813},  {7, 57814, 57815},
                                              {2, 59867, 59868}, {8, 57816, 57817},  {9, 57823, 57824},
                                              {10, 57825, 57826}, {11, 57827, 57828}};
    static constexpr SkMenuValue kView[]   = {{12, 57753, 57754}, {13, 57755, 57756}, {14, 57751, 57752}};
    static constexpr SkMenuValue kSealed[] = {{16, 89072, 89073}, {15, 89070, 89071}};
    switch (mode) {
        case 1:
            *count = 3;
            return kRarity;
        case 2:
            *count = 2;
            return kOnOff;
        case 3:
            *count = 8;
            return kSort;
        case 4:
            *count = 3;
            return kView;
        default:
            ASSERT(mode == 5);
            *count = 2;
            return kSealed;
    }
}

// The tip tells what the value does; a disabled button says why it cannot
// be used. The text is copied: the coded text buffers are reused.
void SkMenuTip(const SkMenuObj* o) {
    uint32_t           count  = 0;
    const SkMenuValue* values = SkMenuValues(o->mode, &count);
    TextStringId       id     = o->mode <= 2 ? 58762 : 3;
    if (FrameIsInputEnabled(o->frame)) {
        if (o->value >= count)
            return;
        id = values[o->value].description;
    }
    UiSetTextTip(o->frame, 0, TextEncodeString(id));
}

// The order each mode's values stand in its drop menu.
const uint32_t* SkMenuOrder(uint32_t mode) {
    static constexpr uint32_t kRarity[] = {2, 1, 0}, kOnOff[] = {1, 0}, kSort[] = {0, 4, 6, 2, 7, 5, 3, 1},
                              kView[] = {2, 1, 0}, kSealed[] = {1, 0};
    static constexpr const uint32_t* kOrders[6] = {nullptr, kRarity, kOnOff, kSort, kView, kSealed};
    return kOrders[mode];
}

// The drop menu opened: its entries, each value's name, in the mode's order.
void SkMenuFill(const SkMenuObj* o, FrameId menu) {
    uint32_t           count  = 0;
    const SkMenuValue* values = SkMenuValues(o->mode, &count);
    const uint32_t*    order  = SkMenuOrder(o->mode);
    for (uint32_t i = 0; i < count; ++i) {
        const UiCtlDropMenuEntry e{order[i], nullptr, GmCtlSkListMenuItemProc, values[order[i]].icon,
                                   TextEncodeString(values[order[i]].name)};
        FrameSendMsg(menu, FRAME_MSG_EX, reinterpret_cast<uintptr_t>(&e), 0);
    }
}

void SkMenuSet(SkMenuObj* o, uint32_t value) {
    uint32_t count = 0;
    SkMenuValues(o->mode, &count);
    if (value >= count || value == o->value)
        return;
    // An open list is filled again for the new value.
    if (const FrameId menu = FrameGetChild(o->frame, SK_MENU_DROP))
        FrameSendMsg(menu, FRAME_MSG_EX + 4, 0, 0);
    o->value = value;
    // The button shows the value's icon.
    FrameSendMsg(FrameGetChild(o->frame, SK_MENU_DROP), FRAME_MSG_EX + 5, SkMenuValues(o->mode, &count)[value].icon, 0);
    SkMenuTip(o);
}

// A value chosen from the menu: the button takes it and tells its parent.
void SkMenuChoose(SkMenuObj* o, uint32_t value) {
    static constexpr uint32_t kNotify[6] = {0, 7, 8, 9, 10, 10};
    SkMenuSet(o, value);
    FrameNotifyParent(o->frame, kNotify[o->mode], value, 0);
}

}  // namespace

int32_t GmCtlSkListMenuProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkMenuObj* o = CtlInstanceCreate<SkMenuObj>(hdr);
        o->frame     = id;
        o->mode      = uint32_t(CtlCreateParam(wparam));
        ASSERT(o->mode >= 1 && o->mode <= 5);
        static const UiCtlDropMenuCreate kButton{GmCtlSkListMenuItemProc, 0};
        const FrameId menu = FrameCreate(id, 0x280, SK_MENU_DROP, UiCtlDropMenuProc, reinterpret_cast<uintptr_t>(&kButton),
                                         nullptr);
        const FramePosition fill{FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM | FRAME_ANCHOR_RIGHT | FRAME_ANCHOR_TOP, 0, 0,
                                 0, 0};
        FrameSetPosition(menu, &fill);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    SkMenuObj* o = CtlInstanceGet<SkMenuObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkMenuObj>(hdr);
            break;
        case FRAME_MSG_EX:
        case FRAME_MSG_EX + 1:
        case FRAME_MSG_EX + 2:
        case FRAME_MSG_EX + 3:
        case FRAME_MSG_EX + 4:
            if (hdr->msgId - FRAME_MSG_EX + 1 == o->mode)
                SkMenuSet(o, uint32_t(wparam));
            return 0;
        case FRAME_MSG_EX + 5:
            SkMenuChoose(o, uint32_t(wparam));
            return 0;
        case FRAME_MSG_ENABLE:
            FrameEnable(FrameGetChild(id, SK_MENU_DROP), uint32_t(wparam));
            SkMenuTip(o);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.childCode == SK_MENU_DROP && n.notifyId == 7)
                SkMenuFill(o, n.childId);
            else if (n.childCode == SK_MENU_DROP && n.notifyId == 8)
                SkMenuChoose(o, uint32_t(n.wparam));
            break;
        }
        case FRAME_MSG_EX + 6:
            ASSERTMSG(wparam, "value");
            *reinterpret_cast<uint32_t*>(wparam) = o->value;
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = {23, 23};
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- The list ----

int32_t GmCtlSkListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        SkListObj* o = CtlInstanceCreate<SkListObj>(hdr);
        o->frame     = id;
        const FrameId view = FrameCreate(id, 0x20000, SKL_VIEW, UiCtlViewProc, 0, nullptr);
        CtlViewSetPage(view, 0x8000, CtlFrameListSelectProc, 0);
        o->page = CtlViewGetPageFrame(view);
        CtlFrameListSetSortHandler(o->page, SklGroupOrder);
        if (ConstSealedDeckIsListedMap(MissionCliGetMissionId()))
            FrameCreate(id, 0, SKL_SEALED, GmCtlSkListMenuProc, 5, nullptr);
        FrameCreate(id, 0, SKL_SORT, GmCtlSkListMenuProc, 3, nullptr);
        FrameCreate(id, 0, SKL_MODE, GmCtlSkListMenuProc, 4, nullptr);
        if (SklHasCard(o))
            FrameCreate(id, 0, SKL_CARD, GmCtlSkCardProc, 0, nullptr);
        FrameCreate(id, 0x80100, SKL_TEXT, CtlTextProc, 0, nullptr);
        SklSetSortMethod(o, uint32_t(PrefGetValue(PREF_SKILL_LIST_SORT_METHOD)));
        SklSetViewMode(o, uint32_t(PrefGetValue(PREF_SKILL_LIST_VIEW_MODE)));
        for (uint32_t msg : {uint32_t(CHAR_UI_PROFESSION), UI_MSG_PREF_VALUE, GM_UI_SKILL_LIST_EXPANDED})
            FrameRegisterMsg(id, msg);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    SkListObj* o = CtlInstanceGet<SkListObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<SkListObj>(hdr);
            break;
        case FRAME_MSG_EX:
            CtlFrameListClear(SklPage(o));
            return 0;
        case FRAME_MSG_EX + 1:
            ASSERTMSG(wparam, "entry");
            SklAdd(o, *reinterpret_cast<const GmCtlSkListEntryRecord*>(wparam));
            return 0;
        case FRAME_MSG_EX + 2:
            SklRemove(o, SkillId(wparam));
            return 0;
        case FRAME_MSG_EX + 3:
            ASSERTMSG(wparam, "isEmpty");
            *reinterpret_cast<int32_t*>(wparam) = CtlFrameListIsEmpty(SklPage(o)) ? 1 : 0;
            return 0;
        case FRAME_MSG_EX + 4:
            ASSERTMSG(wparam, "selection");
            *reinterpret_cast<GmCtlSkListEntryRecord*>(wparam) = SklSelection(o);
            return 0;
        case FRAME_MSG_EX + 5: {
            ASSERTMSG(lparam, "count");
            uint32_t code = 0;
            o->strategy(SkillId(wparam), o->agent, &code, nullptr, nullptr);
            if (const FrameId g = CtlFrameListGetItemFrameId(SklPage(o), code)) {
                int32_t n = 0;
                FrameSendMsg(g, FRAME_MSG_EX + 7, wparam, reinterpret_cast<uintptr_t>(&n));
                *reinterpret_cast<int32_t*>(lparam) += n;
            }
            return 0;
        }
        case FRAME_MSG_EX + 6: {
            SklSelectSkill(o, SkillId(wparam));
            const GmCtlSkListEntryRecord rec = SklSelection(o);
            if (rec.skillId)
                SklShowOnCard(o, rec);
            return 0;
        }
        case FRAME_MSG_EX + 7:
            SklSetAgent(o, AgentId(wparam));
            return 0;
        case FRAME_MSG_EX + 8:
            o->filter = uint32_t(wparam);
            return 0;
        case FRAME_MSG_EX + 9:
            ASSERT(wparam <= SKL_PREF_NONE);
            if (uint32_t(wparam) != o->prefType) {
                o->prefType = uint32_t(wparam);
                SklRefreshExpansion(o);
            }
            return 0;
        case FRAME_MSG_EX + 10:
            CtlTextSetText(FrameGetChild(id, SKL_TEXT), reinterpret_cast<const char16_t*>(wparam));
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            SklChildNotify(o, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            SklArrange(o, a.contentWidth, a.contentHeight);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = {m.availWidth, m.availHeight};
            return 0;
        }
        case CHAR_UI_PROFESSION: {
            const auto* p = reinterpret_cast<const CharUiProfession*>(wparam);
            if (p && AgentId(p->agentId) == o->agent && o->sortMethod == 4)
                SklRegroup(o);
            return 0;
        }
        case UI_MSG_PREF_VALUE: {
            const auto* p = reinterpret_cast<const PrefUiMsg*>(wparam);
            if (p && p->pref == PREF_SKILL_LIST_SORT_METHOD)
                SklSetSortMethod(o, uint32_t(p->value));
            else if (p && p->pref == PREF_SKILL_LIST_VIEW_MODE)
                SklSetViewMode(o, uint32_t(p->value));
            return 0;
        }
        case GM_UI_SKILL_LIST_EXPANDED: {
            const auto* m = reinterpret_cast<const GmCtlSkListExpandedMsg*>(wparam);
            if (m && m->agent == o->agent && m->prefType == o->prefType && m->sortMethod == o->sortMethod)
                if (const FrameId g = CtlFrameListGetItemFrameId(SklPage(o), uint32_t(m->groupCode)))
                    FrameSendMsg(g, FRAME_MSG_EX + 13, m->expanded, 0);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
