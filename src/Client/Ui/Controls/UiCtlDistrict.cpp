/*
 * Lets a player pick a district of a mission from a drop list, or from a dialog that splits the
 * pick into region, language and number. The owner sets the current district by message. A pick
 * changes only the shown district, then goes to the parent or, in travel style, through a
 * confirmation to a travel broadcast. While the control waits for counts, the dialog, the
 * confirmation or the travel, its list is disabled, and giving up brings the current district
 * back. Opening a list with stale counts closes it, asks for new ones and reopens it when the
 * reply arrives.
 */
#include "Client/Ui/Controls/UiCtlDistrict.h"

#include <algorithm>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/ConstMission.h"
#include "Client/Lang/Lang.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiDistrictCountsContext.h"
#include "Client/Ui/UiLanguage.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmChatText.h"

namespace {

// Bit positions in the picker's waits, not masks: DISTRICT_WAIT_CONFIRM, 3, is stored as 1u << 3,
// which is 8. DISTRICT_WAIT_TYPES is the bound that DistrictSetWait checks and must stay one past
// the last wait.
constexpr uint32_t DISTRICT_WAIT_COUNTS  = 0;
constexpr uint32_t DISTRICT_WAIT_TRAVEL  = 1;
constexpr uint32_t DISTRICT_WAIT_DIALOG  = 2;
constexpr uint32_t DISTRICT_WAIT_CONFIRM = 3;
constexpr uint32_t DISTRICT_WAIT_TYPES   = 4;

// The first two are notifications coming from a drop list; the third is a message sent to it with
// a row index, so a packed entry must first be turned into its row.
constexpr uint32_t DISTRICT_DROP_NOTIFY_CHOSEN = 7;
constexpr uint32_t DISTRICT_DROP_NOTIFY_OPENED = 9;
constexpr uint32_t DISTRICT_DROP_MSG_SELECT    = 96;
constexpr float    DISTRICT_LIST_HEIGHT        = 150;
constexpr uint32_t DISTRICT_MISSION_KIND_19    = 19;

constexpr uint32_t DISTRICT_STRING_ANY      = 68155;
constexpr uint32_t DISTRICT_STRING_NUMBER   = 68157;
constexpr uint32_t DISTRICT_STRING_ENTRY    = 68159;
constexpr uint32_t DISTRICT_STRING_NAME     = 68160;
constexpr uint32_t DISTRICT_STRING_MORE     = 68165;
constexpr uint32_t DISTRICT_STRING_OK       = 35;
constexpr uint32_t DISTRICT_STRING_TRAVEL   = 687;
constexpr uint32_t DISTRICT_STRING_CANCEL   = 24;
constexpr uint32_t DISTRICT_STRING_LANGUAGE = 3;
constexpr uint32_t DISTRICT_STRING_CONFIRM  = 1144;
constexpr uint32_t DISTRICT_STRING_YES      = 25;
constexpr uint32_t DISTRICT_STRING_NO       = 26;

// The same bit as the 0x1000 inside the 0x1010 that DistrictOpenDialog passes; the two must change
// together, or the dialog's confirming button gets the wrong text.
constexpr uint32_t DISTRICT_DIALOG_STYLE_TRAVEL = 0x1000;
constexpr uint32_t DISTRICT_PREF_LAST_TERRITORY = 6;
constexpr uint32_t DISTRICT_PREF_LAST_LANGUAGE  = 5;
// DistrictRebuild must test for this value before it searches, because DistrictEntryMatches
// asserts on kinds above DISTRICT_KIND_NUMBERED.
constexpr uint32_t DISTRICT_ENTRY_KIND_NONE     = 4;  // nothing was selected

// ---- Counts ---------------------------------------------------------------------------

uint32_t DistrictCountOf(void* param, int32_t territory, uint32_t language) {
    // The mission number travels in the pointer value itself, as packed by DistrictSituation, so
    // nothing is pointed to and no lifetime has to be kept.
    const uint32_t mission = uint32_t(reinterpret_cast<uintptr_t>(param));
    // A language outside the range counts as 0 and is not looked up.
    return language < DISTRICT_LANGUAGES ? DistrictCountsGetCount(mission, uint32_t(territory), language) : 0;
}

// The counts of (mission, territory) came at least once: a query still out
// for the first time knows nothing.
bool DistrictCountsKnown(uint32_t mission, int32_t territory) {
    return DistrictCountsHasReply(mission, uint32_t(territory));
}

// Stricter than DistrictCountsKnown: a reply must have come and the query must still be in its
// fresh state. Both opening handlers use this to choose between filling a list at once and asking
// for counts first.
bool DistrictCountsFresh(uint32_t mission, int32_t territory) {
    return DistrictCountsKnown(mission, territory) &&
           DistrictCountsGetQueryState(mission, uint32_t(territory)) == DISTRICT_QUERY_FRESH;
}

// Collects in one record what the list and number rules depend on. The counts themselves are not
// copied: the record carries a callback and its mission, so they are read when the rules ask for
// them.
UiDistrictSituationCounts DistrictSituation(uint32_t mission, int32_t territory) {
    UiDistrictSituationCounts s;
    s.homeTerritory = GcApiGetHomeTerritory();
    s.textLanguage  = UiLanguageGet(LANGUAGE_USE_TEXT);
    // Without a mission the counts are taken as unknown and no lookup is made.
    s.countsKnown   = mission != MISSIONS && DistrictCountsKnown(mission, territory);
    s.count         = DistrictCountOf;
    s.param         = reinterpret_cast<void*>(uintptr_t(mission));
    // The range test has to come first, so that client data is read only for a mission number
    // below CONST_MISSIONS.
    s.missionKind19 = mission < CONST_MISSIONS && ConstMissionGetClientData(mission)->word[1] == DISTRICT_MISSION_KIND_19;
    // Until the preferences are initialized, the last territory and language keep the record's own
    // initial values.
    if (PrefIsInitialized()) {
        s.lastTerritory = uint32_t(PrefGetValue(DISTRICT_PREF_LAST_TERRITORY));
        s.lastLanguage  = uint32_t(PrefGetValue(DISTRICT_PREF_LAST_LANGUAGE));
    }
    return s;
}

// ---- Texts ----------------------------------------------------------------------------

const char16_t* DistrictName(int32_t territory, uint32_t language) {
    const uint32_t region = UiCtlDistrictRegionOf(territory);
    const uint32_t text   = UiCtlDistrictRegionText(region);
    // Region 5 is named by its region text alone; the other regions get a text that combines
    // region and language.
    if (region == 5)
        return TextEncodeString(text);
    // The language put in the name is the one shown for this territory, which may differ from the
    // one passed in.
    const uint32_t shown = UiCtlDistrictShownLanguage(territory, language);
    return TextEncodeStringParams(DISTRICT_STRING_NAME, TEXT_PARAM_CODED1, TextEncodeString(text),
                                  TEXT_PARAM_CODED1 + 1, TextEncodeString(LangGetNameTextId(shown)), 0);
}

const char16_t* DistrictNumberText(uint32_t number) {
    // Number 0 stands for any district and has its own text; 7, for example, gives the numbered
    // text with 7 filled in.
    return number ? TextEncodeStringParams(DISTRICT_STRING_NUMBER, TEXT_PARAM_NUM1, number, 0)
                  : TextEncodeString(DISTRICT_STRING_ANY);
}

// ---- The list control -------------------------------------------------------------------

struct DistrictPicker {
    FrameId    frameId = 0;
    // The district the owner last set. Picks by the player do not touch it, so it is what the
    // control returns to when a dialog, confirmation or travel ends without a new one.
    UiDistrict current;
    // The district on display, including a pick that is not confirmed yet. The confirmation reads
    // its destination from here.
    UiDistrict shown;
    // One bit for each DISTRICT_WAIT_ value; the list can be used only when this is 0.
    uint32_t   waits = 0;
};

FrameId DistrictList(const DistrictPicker& p) {
    // The list is created with the control, so a missing one is a programming error and not a
    // state to handle.
    const FrameId list = FrameGetChild(p.frameId, UI_CTL_DISTRICT_CHILD_LIST);
    ASSERTMSG(list, "droplistFrameId");
    return list;
}

void DistrictUpdateEnabled(const DistrictPicker& p) {
    // Needs both conditions, so it runs when either changes: from FRAME_MSG_ENABLE and from
    // DistrictSetWait.
    FrameEnable(DistrictList(p), FrameIsEnabled(p.frameId) && !p.waits ? 1 : 0);
}

void DistrictSetWait(DistrictPicker& p, uint32_t waitType, bool on) {
    ASSERTMSG(waitType < DISTRICT_WAIT_TYPES, "waitType < WAIT_TYPES");
    // Each wait has its own bit, so ending one does not free the list while another goes on. With
    // waits at 1 (counts), turning the confirmation on gives 9, and turning it off gives 1 again.
    p.waits = on ? p.waits | 1u << waitType : p.waits & ~(1u << waitType);
    DistrictUpdateEnabled(p);
}

// Whether an entry matches a remembered one of the given kind.
bool DistrictEntryMatches(uint32_t data, uint32_t kind, uint32_t wanted) {
    ASSERTMSG(kind <= DISTRICT_KIND_NUMBERED, "kind <= DISTRICT_KIND_NUMBERED");
    // The kind is compared first, so a plain entry and a dialog entry for the same territory and
    // language stay distinct.
    if (UiCtlDistrictDataKind(data) != kind)
        return false;
    // An entry of this kind stands for no place, so its territory and language are not compared.
    if (kind == DISTRICT_KIND_MORE)
        return true;
    const bool place = UiCtlDistrictDataTerritory(data) == UiCtlDistrictDataTerritory(wanted) &&
                       UiCtlDistrictDataLanguage(data) == UiCtlDistrictDataLanguage(wanted);
    return kind == DISTRICT_KIND_NUMBERED ? place && UiCtlDistrictDataNumber(data) == UiCtlDistrictDataNumber(wanted)
                                          : place;
}

int32_t DistrictFindEntry(FrameId list, uint32_t kind, uint32_t wanted) {
    // Searches from the last row to the first, so with duplicates the lowest one in the list wins.
    // An empty list gives -1.
    for (int32_t i = int32_t(CtlDropListGetItemCount(list)) - 1; i >= 0; --i)
        if (DistrictEntryMatches(CtlDropListGetItemData(list, uint32_t(i)), kind, wanted))
            return i;
    return -1;
}

uint32_t DistrictDataOf(const UiDistrict& d) {
    // A number above 0 makes a numbered entry; 0 and negative numbers both make the plain entry of
    // that territory and language.
    return d.number > 0 ? UiCtlDistrictData(DISTRICT_KIND_NUMBERED, d.territory, d.language, uint32_t(d.number))
                        : UiCtlDistrictData(DISTRICT_KIND_PLAIN, d.territory, d.language, 0);
}

// Selects the entry of d; false when the list lacks it.
bool DistrictSelect(FrameId list, const UiDistrict& d) {
    // The packed entry holds no mission, so the list must already be filled for the mission of d.
    const uint32_t data = DistrictDataOf(d);
    const int32_t  at   = DistrictFindEntry(list, UiCtlDistrictDataKind(data), data);
    if (at < 0)
        return false;
    FrameSendMsg(list, DISTRICT_DROP_MSG_SELECT, uintptr_t(at), 0);
    return true;
}

void DistrictRebuild(DistrictPicker& p) {
    // Refills the list and tries to keep the selection. The selected entry is remembered by its
    // packed data, because its row may move when entries come or go, and it has to be read before
    // the clear.
    const FrameId list     = DistrictList(p);
    const int32_t selected = CtlDropListGetSelection(list);
    const uint32_t remembered = selected >= 0 ? CtlDropListGetItemData(list, uint32_t(selected)) : 0;
    const uint32_t kind       = selected >= 0 ? UiCtlDistrictDataKind(remembered) : DISTRICT_ENTRY_KIND_NONE;
    CtlDropListClear(list);
    // With no mission set the list stays empty and nothing is selected.
    if (p.current.mission == MISSIONS)
        return;
    const UiDistrictSituationCounts s = DistrictSituation(p.current.mission, p.current.territory);
    for (uint32_t data : UiCtlDistrictListEntries(p.current, p.shown, s))
        CtlDropListAddItem(list, UiCtlDistrictEntryText(data), data);
    // Selection falls back in steps: the entry selected before, then the owner's current district,
    // then the first row.
    if (kind != DISTRICT_ENTRY_KIND_NONE) {
        const int32_t at = DistrictFindEntry(list, kind, remembered);
        if (at >= 0) {
            FrameSendMsg(list, DISTRICT_DROP_MSG_SELECT, uintptr_t(at), 0);
            return;
        }
    }
    // A district the owner set that the list does not hold (a number past
    // the 12 bits, say) leaves the list on its first entry.
    if (!DistrictSelect(list, p.current)) {
        LogMsg(LOG_ERROR, "District picker: the district (%d, %u, %d) is not in the list; its first entry is shown",
               int(p.current.territory), p.current.language, int(p.current.number));
        FrameSendMsg(list, DISTRICT_DROP_MSG_SELECT, 0, 0);
    }
}

void DistrictShow(DistrictPicker& p, const UiDistrict& d) {
    // A repeated district does no work, which also keeps the player's selection as it is.
    if (d == p.shown)
        return;
    // Must be stored before the rebuild, which passes p.shown to the rules that make the entries.
    p.shown = d;
    DistrictRebuild(p);
    const FrameId list = DistrictList(p);
    // The rebuild prefers the entry that was selected before, so the wanted one still has to be
    // selected here.
    if (!DistrictSelect(list, d))
        LogMsg(LOG_ERROR, "District picker: the shown district is not in the list");
}

UiDistrict DistrictReported(const UiDistrict& d) {
    // The situation is taken for the mission and territory of d, which may not be those of the
    // picker's current district.
    return UiCtlDistrictReported(d, DistrictSituation(d.mission, d.territory));
}

bool DistrictIsCurrentLocation(const UiDistrict& d) {
    // All four parts have to match: another number in the same territory and language is still a
    // different place.
    return d.mission == uint32_t(MissionCliGetMissionId()) && d.territory == int32_t(GcApiGetTerritory()) &&
           d.language == MissionCliGetLanguage() && d.number == MissionCliGetDistrict();
}

void DistrictTravel(DistrictPicker& p, const UiDistrict& d) {
    // Travelling to the place the player is already in asks nothing and sends nothing.
    if (DistrictIsCurrentLocation(d))
        return;
    DlgMsgCreate  create{TextEncodeString(DISTRICT_STRING_CONFIRM)};
    // Created as a child of the picker, so that its answer comes back through DistrictChildNotify.
    const FrameId confirm = FrameCreate(p.frameId, 0x254000, UI_CTL_DISTRICT_CHILD_CONFIRM, DlgMsgProc,
                                        reinterpret_cast<uintptr_t>(&create), nullptr);
    FrameSubclass(confirm, UiCtlDlgProc, 0);
    DlgMsgSetButtonText(confirm, DLG_MSG_CODE_BTN_6, TextEncodeString(DISTRICT_STRING_YES));
    DlgMsgSetButtonText(confirm, DLG_MSG_CODE_BTN_4, TextEncodeString(DISTRICT_STRING_NO));
    DlgMsgSetButtonText(confirm, DLG_MSG_CODE_BTN_2, TextEncodeString(DISTRICT_STRING_NO));
    // The destination is not stored with the confirmation: the answer uses p.shown. Callers must
    // therefore have shown d already, and this wait keeps the list from being used for another
    // pick meanwhile.
    DistrictSetWait(p, DISTRICT_WAIT_CONFIRM, true);
}

void DistrictChose(DistrictPicker& p, const UiDistrict& d) {
    // In travel style the control carries out the trip itself and does not send
    // UI_CTL_DISTRICT_NOTIFY_CHOSEN; otherwise the decision is left to the parent.
    if (FrameTestStyles(p.frameId, UI_CTL_DISTRICT_STYLE_TRAVEL)) {
        DistrictTravel(p, d);
        return;
    }
    const UiDistrict reported = DistrictReported(d);
    // The pointer is to a local, so the parent has to copy the district while it handles the
    // notification.
    FrameNotifyParent(p.frameId, UI_CTL_DISTRICT_NOTIFY_CHOSEN, reinterpret_cast<uintptr_t>(&reported), 0);
}

void DistrictOpenDialog(DistrictPicker& p, const UiDistrict& d) {
    // Only one dialog may be open under the picker; the dialog wait set below disables the list
    // that would open a second.
    ASSERTMSG(!FrameGetChild(p.frameId, UI_CTL_DISTRICT_CHILD_DIALOG),
              "!FrameGetChild(m_frameId, CHILD_SELECTION_DIALOG)");
    const uint32_t style = FrameTestStyles(p.frameId, UI_CTL_DISTRICT_STYLE_TRAVEL) ? 0x1010 : 0x10;
    const FrameId  dialog =
        FrameCreate(p.frameId, style, UI_CTL_DISTRICT_CHILD_DIALOG, UiCtlDistrictDialogProc, 0, nullptr);
    // The dialog's lists are empty after creation; this message fills them and must come before
    // the player can confirm.
    FrameSendMsg(dialog, UI_CTL_DISTRICT_MSG_SET, reinterpret_cast<uintptr_t>(&d), 0);
    DistrictSetWait(p, DISTRICT_WAIT_DIALOG, true);
}

void DistrictEntryChosen(DistrictPicker& p, int32_t index) {
    if (index < 0)
        return;
    // The packed data is read before DistrictShow, whose rebuild clears the list and can make the
    // row index mean another entry.
    const uint32_t data = CtlDropListGetItemData(DistrictList(p), uint32_t(index));
    UiDistrict     d{p.current.mission, UiCtlDistrictDataTerritory(data), UiCtlDistrictDataLanguage(data), 0};
    bool           dialog = false;
    switch (UiCtlDistrictDataKind(data)) {
        case DISTRICT_KIND_PLAIN: break;
        case DISTRICT_KIND_DIALOG: dialog = true; break;
        case DISTRICT_KIND_MORE:
            // This entry carries no place of its own, so the dialog starts from the current
            // district with any number.
            d        = p.current;
            d.number = 0;
            dialog   = true;
            break;
        case DISTRICT_KIND_NUMBERED: d.number = int32_t(UiCtlDistrictDataNumber(data)); break;
        default: ASSERTMSG(false, "selection"); return;
    }
    // Shown before the pick is acted on, since a travel confirmation later takes its destination
    // from p.shown.
    DistrictShow(p, d);
    if (dialog)
        DistrictOpenDialog(p, d);
    else
        DistrictChose(p, d);
}

void DistrictListOpened(DistrictPicker& p) {
    const FrameId list = DistrictList(p);
    // The list is closed at once, so that the player does not choose from rows about to be
    // replaced. It opens again below, or in DistrictBroadcast when the counts arrive.
    CtlDropListClose(list);
    if (!DistrictCountsFresh(p.current.mission, p.current.territory)) {
        DistrictCountsRequest(p.current.mission, uint32_t(p.current.territory));
        // This bit disables the list and also marks the reply as expected; DistrictBroadcast
        // ignores count messages without it.
        DistrictSetWait(p, DISTRICT_WAIT_COUNTS, true);
        return;
    }
    DistrictRebuild(p);
    CtlDropListOpen(list);
}

void DistrictSet(DistrictPicker& p, const UiDistrict& d) {
    if (d == p.current)
        return;
    // Stored before the rebuild, which takes the mission and territory for its entries from here.
    p.current = d;
    const FrameId list = DistrictList(p);
    CtlDropListClose(list);
    DistrictRebuild(p);
    // The shown district follows the owner's only while the control is enabled.
    if (FrameIsEnabled(p.frameId))
        DistrictShow(p, d);
}

const uintptr_t* DistrictWords(uintptr_t wparam) {
    return reinterpret_cast<const uintptr_t*>(wparam);
}

int32_t DistrictBroadcast(DistrictPicker& p, uint32_t msgId, uintptr_t wparam) {
    // Returns 0 for a message it knows, even when there is nothing to do, and -1 for others, which
    // then go on to the default handling.
    switch (msgId) {
        case UI_MSG_PARTY_TRAVEL_STATUS:
            // A first word other than 0 leaves the travel wait in place; a null record or a first
            // word of 0 is handled like the end of the travel.
            if (wparam && DistrictWords(wparam)[0])
                return 0;
            [[fallthrough]];
        case UI_MSG_PARTY_TRAVEL_DONE:
        case UI_MSG_PLAY_CANCELLED:
            // These messages also come when this picker started no trip; the wait bit keeps such
            // messages from undoing what is shown.
            if (p.waits & 1u << DISTRICT_WAIT_TRAVEL) {
                DistrictSetWait(p, DISTRICT_WAIT_TRAVEL, false);
                DistrictShow(p, p.current);
            }
            return 0;
        case UI_MSG_DISTRICT_COUNTS: {
            const auto* m = reinterpret_cast<const DistrictCountsMsg*>(wparam);
            // Accepts only a reply that is awaited and belongs to the current mission and
            // territory; counts for another place would open the list unasked.
            if (!m || !(p.waits & 1u << DISTRICT_WAIT_COUNTS) || m->mission != p.current.mission ||
                int32_t(m->territory) != p.current.territory)
                return 0;
            // The wait has to end before the list is opened, because it holds the list disabled.
            // The steps after it finish what DistrictListOpened put off.
            DistrictSetWait(p, DISTRICT_WAIT_COUNTS, false);
            DistrictRebuild(p);
            CtlDropListOpen(DistrictList(p));
            return 0;
        }
        default: return -1;
    }
}

void DistrictChildNotify(DistrictPicker& p, const FrameNotifyRecord& n) {
    // Child codes have meaning only among direct children, so notifications from deeper frames are
    // dropped before the codes are compared.
    if (FrameGetParent(n.childId) != p.frameId)
        return;
    switch (n.childCode) {
        case UI_CTL_DISTRICT_CHILD_LIST:
            if (n.notifyId == DISTRICT_DROP_NOTIFY_CHOSEN)
                DistrictEntryChosen(p, int32_t(n.wparam));
            else if (n.notifyId == DISTRICT_DROP_NOTIFY_OPENED)
                DistrictListOpened(p);
            break;
        case UI_CTL_DISTRICT_CHILD_DIALOG: {
            // Null when the dialog is cancelled, so only the OK and changed cases may read through
            // it.
            const auto* d = reinterpret_cast<const UiDistrict*>(n.wparam);
            if (n.notifyId == UI_CTL_DISTRICT_DLG_NOTIFY_OK) {
                // Ended before the pick is acted on: in travel style DistrictChose may start the
                // confirmation wait, which then keeps the list disabled.
                DistrictSetWait(p, DISTRICT_WAIT_DIALOG, false);
                DistrictShow(p, *d);
                DistrictChose(p, *d);
            } else if (n.notifyId == UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL) {
                DistrictSetWait(p, DISTRICT_WAIT_DIALOG, false);
                DistrictShow(p, p.current);
            } else if (n.notifyId == UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED) {
                // The list follows the dialog as a preview; current stays unchanged, so a cancel
                // can restore it.
                DistrictShow(p, *d);
            }
            break;
        }
        case UI_CTL_DISTRICT_CHILD_CONFIRM:
            // Notification 12 goes ahead with the trip; 8, 10 and 11 drop the pick and show the
            // current district again.
            if (n.notifyId == 12) {
                DistrictSetWait(p, DISTRICT_WAIT_CONFIRM, false);
                const UiDistrict d       = DistrictReported(p.shown);
                // The signed values are widened through intptr_t, so a negative one keeps its sign
                // in a 64-bit word: -1 reads back as -1. The array is a local and is valid only
                // during the broadcast.
                const uintptr_t  words[] = {d.mission, uintptr_t(intptr_t(d.territory)), d.language,
                                            uintptr_t(intptr_t(d.number))};
                FrameBroadcastMsg(UI_MSG_DISTRICT_TRAVEL, reinterpret_cast<uintptr_t>(words), 0);
                DistrictSetWait(p, DISTRICT_WAIT_TRAVEL, true);
            } else if (n.notifyId == 8 || n.notifyId == 10 || n.notifyId == 11) {
                DistrictSetWait(p, DISTRICT_WAIT_CONFIRM, false);
                DistrictShow(p, p.current);
            }
            break;
        default: break;
    }
}

FrameSize DistrictLayout(FrameId id, float W, float H, bool apply) {
    const FrameId list = FrameGetChild(id, UI_CTL_DISTRICT_CHILD_LIST);
    if (!list)
        return {};
    FrameSize s = FrameMeasure(list, {W, H});
    // Say the list measures 220 and W is 180: the result is 180 by default and 220 with the
    // unlimited style. If it measures 100, the default keeps 100 and the full-width style gives
    // 180.
    if (FrameTestStyles(id, UI_CTL_DISTRICT_STYLE_FULL_WIDTH) || apply)
        s.width = W;
    else if (!FrameTestStyles(id, UI_CTL_DISTRICT_STYLE_UNLIMITED))
        s.width = std::min(s.width, W);
    if (apply)
        FrameSetRect(list, {0, 0}, {W, H});
    return s;
}

// ---- The selection dialog -------------------------------------------------------------

struct DistrictDialog {
    FrameId    frameId = 0;
    uint32_t   mission = MISSIONS;
    int32_t    given   = -1;  // the number the owner gave, kept in the numbers
    // True from a count request until its reply; meanwhile all three lists are disabled.
    bool       waitingForCounts = false;
    // Indexed by child code minus UI_CTL_DISTRICT_DLG_CHILD_NUMBERS, so the order here and the
    // order of the codes belong together.
    float      widths[3] = {};  // numbers, languages, regions: they only grow
};

FrameId DialogChild(const DistrictDialog& d, uint32_t code) {
    const FrameId c = FrameGetChild(d.frameId, code);
    ASSERTMSG(c, "droplistFrameId");
    return c;
}

uint32_t SelectedData(FrameId list, uint32_t none) {
    // The caller names the value for no selection and must choose one that no entry can hold, such
    // as DISTRICT_REGIONS or LANGUAGES.
    const int32_t at = CtlDropListGetSelection(list);
    return at >= 0 ? CtlDropListGetItemData(list, uint32_t(at)) : none;
}

bool SelectData(FrameId list, uint32_t data) {
    // Searches from the top and leaves the selection alone when the data is absent, so callers can
    // choose their own fallback.
    for (uint32_t i = 0; i < CtlDropListGetItemCount(list); ++i)
        if (CtlDropListGetItemData(list, i) == data) {
            FrameSendMsg(list, DISTRICT_DROP_MSG_SELECT, i, 0);
            return true;
        }
    return false;
}

int32_t DialogTerritory(const DistrictDialog& d) {
    const uint32_t region   = SelectedData(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_REGIONS), DISTRICT_REGIONS);
    const uint32_t language = SelectedData(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES), LANGUAGES);
    // May give TERRITORIES, for which callers fill no numbers and request no counts.
    return UiCtlDistrictTerritoryOf(region, language);
}

UiDistrict DialogChoice(const DistrictDialog& d) {
    UiDistrict c;
    c.mission                = d.mission;
    // Needs a selected region and a language that lead to a real territory; the assertions below
    // enforce this.
    const uint32_t region    = SelectedData(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_REGIONS), DISTRICT_REGIONS);
    const uint32_t language  = SelectedData(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES), LANGUAGES);
    ASSERTMSG(region != DISTRICT_REGIONS, "DISTRICT_REGIONS != selectedRegion");
    c.territory = UiCtlDistrictTerritoryOf(region, language);
    ASSERTMSG(c.territory != TERRITORIES, "TERRITORIES != selectedTerritory");
    // The district's language is derived from the territory and the selected language, so it can
    // differ from the list's own value.
    c.language = uint32_t(GmTerritoryGetLanguage(c.territory, int(language)));
    ASSERTMSG(c.language != LANGUAGES, "LANGUAGES != selectedDistrictLanguage");
    // Becomes -1 when the number list has no selection, which DialogReport rejects.
    c.number = int32_t(SelectedData(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_NUMBERS), uint32_t(-1)));
    return c;
}

void DialogUpdateEnabled(const DistrictDialog& d) {
    for (uint32_t code = UI_CTL_DISTRICT_DLG_CHILD_NUMBERS; code <= UI_CTL_DISTRICT_DLG_CHILD_REGIONS; ++code) {
        const FrameId list = DialogChild(d, code);
        // A list with a single entry offers no choice and is disabled; two entries enable it,
        // unless counts are awaited.
        FrameEnable(list, !d.waitingForCounts && CtlDropListGetItemCount(list) >= 2 ? 1 : 0);
    }
}

void DialogFillRegions(DistrictDialog& d) {
    const FrameId  list     = DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_REGIONS);
    // Read before the clear, so that a refill can keep the player's region if it is still offered.
    const uint32_t previous = SelectedData(list, DISTRICT_REGIONS);
    CtlDropListClear(list);
    const std::vector<uint32_t> regions = UiCtlDistrictRegions(GcApiGetHomeTerritory());
    for (uint32_t region : regions)
        CtlDropListAddItem(list, TextEncodeString(UiCtlDistrictRegionText(region)), region);
    // UiCtlDistrictPickRegion answers with a row, not a region, so its result can be sent as the
    // selection. It weighs the previous region and the player's own territory.
    if (!regions.empty())
        FrameSendMsg(list, DISTRICT_DROP_MSG_SELECT,
                     UiCtlDistrictPickRegion(regions, previous, int32_t(GcApiGetTerritory())), 0);
}

void DialogFillLanguages(DistrictDialog& d) {
    const FrameId  list     = DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES);
    const uint32_t previous = SelectedData(list, LANGUAGES);
    // The offered languages depend on the selected region, so the region list must be filled and
    // selected first.
    const uint32_t region   = SelectedData(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_REGIONS), DISTRICT_REGIONS);
    CtlDropListClear(list);
    // Region 5 gets one entry under a general text. Its data is still a real language, which
    // DialogTerritory and DialogChoice need, so the language list must not be empty here.
    if (region == 5) {
        CtlDropListAddItem(list, TextEncodeString(DISTRICT_STRING_LANGUAGE),
                           UiCtlDistrictLanguages(GcApiGetHomeTerritory(), region).front());
    } else if (region != DISTRICT_REGIONS) {
        for (uint32_t l : UiCtlDistrictLanguages(GcApiGetHomeTerritory(), region))
            CtlDropListAddItem(list, TextEncodeString(LangGetNameTextId(l)), l);
    }
    // Keeps the previous language when the new region offers it, otherwise takes the first one.
    if (!SelectData(list, previous) && CtlDropListGetItemCount(list))
        FrameSendMsg(list, DISTRICT_DROP_MSG_SELECT, 0, 0);
    // Only hidden, not removed: its selection is still read, while DialogLayout gives it no space.
    FrameShow(list, region == 5 ? 0 : 1);
}

void DialogFillNumbers(DistrictDialog& d) {
    const FrameId  list     = DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_NUMBERS);
    const uint32_t previous = SelectedData(list, uint32_t(-1));
    CtlDropListClear(list);
    // Works from the selected region and language, so this is the last of the three fills. Without
    // a territory the list stays empty.
    const int32_t territory = DialogTerritory(d);
    if (territory != TERRITORIES) {
        const uint32_t language =
            uint32_t(GmTerritoryGetLanguage(territory, int(SelectedData(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES), 0))));
        const UiDistrictSituationCounts s = DistrictSituation(d.mission, territory);
        for (uint32_t n : UiCtlDistrictNumbers(s, territory, language, d.given))
            CtlDropListAddItem(list, DistrictNumberText(n), n);
    }
    if (!SelectData(list, previous) && CtlDropListGetItemCount(list))
        FrameSendMsg(list, DISTRICT_DROP_MSG_SELECT, 0, 0);
    // Done here because the changes to the lists end with this step, so the item counts it tests
    // are final.
    DialogUpdateEnabled(d);
}

void DialogReport(const DistrictDialog& d, uint32_t notifyId) {
    const UiDistrict c = DialogChoice(d);
    ASSERTMSG(c.mission != MISSIONS, "MISSIONS != district.mission");
    ASSERTMSG(c.territory != TERRITORIES, "TERRITORIES != district.territory");
    ASSERTMSG(c.language != LANGUAGES, "LANGUAGES != district.language");
    // Fails when the number list has no selection, so a report may be made only after
    // DialogFillNumbers has found at least one entry.
    ASSERTMSG(c.number != -1, "(unsigned)-1 != district.instance");
    // The parent gets a pointer to a local and must use or copy the district before it returns.
    FrameNotifyParent(d.frameId, notifyId, reinterpret_cast<uintptr_t>(&c), 0);
}

// Selects the given district; a region, language or number the lists do
// not hold (server data) keeps what the lists chose, with a log line.
void DialogSet(DistrictDialog& d, const UiDistrict& district) {
    // Both are stored first because DialogFillNumbers reads them. After that each list is filled
    // and selected before the next, since each fill depends on the selections above it.
    d.mission = district.mission;
    d.given   = district.number;
    DialogFillRegions(d);
    const FrameId regions = DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_REGIONS);
    if (!SelectData(regions, UiCtlDistrictRegionOf(district.territory)))
        LogMsg(LOG_ERROR, "District dialog: territory %d lies in no offered region (entryWasFound)",
               int(district.territory));
    DialogFillLanguages(d);
    const uint32_t shown = UiCtlDistrictShownLanguage(district.territory, district.language);
    // When there is no language to show, the fill's own choice stands and nothing is logged.
    if (shown != LANGUAGES && !SelectData(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES), shown))
        LogMsg(LOG_ERROR, "District dialog: language %u is not offered (entryWasFound)", shown);
    DialogFillNumbers(d);
    // A negative number asks for no particular entry and keeps the fill's choice; 0 selects the
    // entry for any district, and 4 the one for district 4.
    if (district.number >= 0 &&
        !SelectData(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_NUMBERS), uint32_t(district.number)))
        LogMsg(LOG_ERROR, "District dialog: district %d is not offered (entryWasFound)", int(district.number));
}

void DialogNumbersOpened(DistrictDialog& d) {
    // The list is disabled during a wait, so it is not expected to open then.
    ASSERTMSG(!d.waitingForCounts, "!m_waitingForDistrictCountUpdate");
    const FrameId list      = DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_NUMBERS);
    const int32_t territory = DialogTerritory(d);
    CtlDropListClose(list);
    // Only a real territory can be asked about; without one the list is simply refilled.
    if (territory != TERRITORIES && !DistrictCountsFresh(d.mission, territory)) {
        DistrictCountsRequest(d.mission, uint32_t(territory));
        // Must be set before DialogUpdateEnabled, which reads it to disable the lists.
        d.waitingForCounts = true;
        DialogUpdateEnabled(d);
        return;
    }
    DialogFillNumbers(d);
    CtlDropListOpen(list);
}

void DialogCreate(const FrameMsgHdr* hdr) {
    DistrictDialog* d = CtlInstanceCreate<DistrictDialog>(hdr);
    d->frameId        = hdr->frameId;
    FrameSubclass(d->frameId, UiCtlDlgProc, UI_CTL_DLG_THIN);
    const uint32_t ok = FrameTestStyles(d->frameId, DISTRICT_DIALOG_STYLE_TRAVEL) ? DISTRICT_STRING_TRAVEL
                                                                                  : DISTRICT_STRING_OK;
    FrameCreate(d->frameId, 0x44300, UI_CTL_DISTRICT_DLG_CHILD_OK, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeString(ok)), nullptr);
    FrameCreate(d->frameId, 0x42300, UI_CTL_DISTRICT_DLG_CHILD_CANCEL, UiCtlBtnProc,
                reinterpret_cast<uintptr_t>(TextEncodeString(DISTRICT_STRING_CANCEL)), nullptr);
    // The lists start empty and are filled by UI_CTL_DISTRICT_MSG_SET. The loop relies on the
    // three child codes being consecutive.
    for (uint32_t code = UI_CTL_DISTRICT_DLG_CHILD_NUMBERS; code <= UI_CTL_DISTRICT_DLG_CHILD_REGIONS; ++code) {
        const FrameId list = FrameCreate(d->frameId, 0, code, UiCtlDropListProc, 0, nullptr);
        CtlDropListSetListHeight(list, DISTRICT_LIST_HEIGHT);
    }
    // The dialog listens for itself: the picker handles the same broadcast under its own wait bit,
    // and each opens only its own list.
    FrameRegisterMsg(d->frameId, UI_MSG_DISTRICT_COUNTS);
}

void DialogChildNotify(DistrictDialog& d, const FrameNotifyRecord& n) {
    if (FrameGetParent(n.childId) != d.frameId)
        return;
    // Only the number list depends on counts, so opening the other two needs no refresh.
    if (n.notifyId == DISTRICT_DROP_NOTIFY_OPENED && n.childCode == UI_CTL_DISTRICT_DLG_CHILD_NUMBERS) {
        DialogNumbersOpened(d);
        return;
    }
    // Number 7 is what both the buttons and the drop lists send here; the child code tells a press
    // from a choice.
    if (n.notifyId != 7)
        return;
    // Copied because the parent may destroy the dialog while it handles a notification, after
    // which d must not be read. The validity tests before FrameDestroy are there for the same
    // reason.
    const FrameId self = d.frameId;
    switch (n.childCode) {
        case UI_CTL_DISTRICT_DLG_CHILD_OK:
            // Reported before the dialog is destroyed, because the choice is read from its child
            // lists.
            DialogReport(d, UI_CTL_DISTRICT_DLG_NOTIFY_OK);
            if (FrameIsValid(self) && !FrameIsDestroying(self))
                FrameDestroy(self);
            break;
        case UI_CTL_DISTRICT_DLG_CHILD_CANCEL:
            FrameNotifyParent(self, UI_CTL_DISTRICT_DLG_NOTIFY_CANCEL, 0, 0);
            if (FrameIsValid(self) && !FrameIsDestroying(self))
                FrameDestroy(self);
            break;
        case UI_CTL_DISTRICT_DLG_CHILD_REGIONS:
            // Changes run downwards: a new region refills languages and then numbers, while a new
            // language refills only the numbers. The report comes last so that it carries the
            // settled choice.
            DialogFillLanguages(d);
            DialogFillNumbers(d);
            DialogReport(d, UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED);
            break;
        case UI_CTL_DISTRICT_DLG_CHILD_LANGUAGES:
            DialogFillNumbers(d);
            DialogReport(d, UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED);
            break;
        case UI_CTL_DISTRICT_DLG_CHILD_NUMBERS: DialogReport(d, UI_CTL_DISTRICT_DLG_NOTIFY_CHANGED); break;
        default: break;
    }
}

// Buttons in a row at the bottom, the three lists side by side above them.
FrameSize DialogLayout(DistrictDialog& d, float W, float H, bool apply) {
    const FrameId ok = FrameGetChild(d.frameId, UI_CTL_DISTRICT_DLG_CHILD_OK);
    const FrameId cancel = FrameGetChild(d.frameId, UI_CTL_DISTRICT_DLG_CHILD_CANCEL);
    // Until both buttons exist the dialog measures as zero and places nothing.
    if (!ok || !cancel)
        return {};
    const FrameSize okSize = FrameMeasure(ok, {W, H}), cancelSize = FrameMeasure(cancel, {W, H});
    const float     buttonsH = std::max(okSize.height, cancelSize.height);
    float           x = 0, listsH = 0;
    for (uint32_t i = 0; i < 3; ++i) {
        const FrameId list = FrameGetChild(d.frameId, UI_CTL_DISTRICT_DLG_CHILD_NUMBERS + i);
        // A hidden list takes no width, so the ones after it move left.
        if (!list || !FrameIsShown(list))
            continue;
        const FrameSize s = FrameMeasure(list, {W, H});
        // Updated while measuring too, so a later layout uses the same widths. With 90, 120 and
        // 110 the lists start at 0, 90 and 210 and the row is 320 wide.
        d.widths[i]       = std::max(d.widths[i], s.width);
        listsH            = std::max(listsH, s.height);
        if (apply)
            FrameSetRect(list, {x, buttonsH}, {d.widths[i], s.height});
        x += d.widths[i];
    }
    const float buttonsW = okSize.width + cancelSize.width;
    if (apply) {
        // Centres the pair: two buttons of 80 in a width of 320 start at 80. A width smaller than
        // the pair starts them at 0 instead of a negative position.
        const float left = std::max(0.0f, (W - buttonsW) / 2);
        FrameSetRect(ok, {left, 0}, okSize);
        FrameSetRect(cancel, {left + okSize.width, 0}, cancelSize);
    }
    // The wider of the two rows decides the width, and the heights add up because the lists stand
    // above the buttons.
    return {std::max(x, buttonsW), listsH + buttonsH};
}

// Messages 55 and 56 through one layout: laid out (apply) or measured.
template <class Layout>
bool DistrictLayoutMsg(const FrameMsgHdr* hdr, uintptr_t wparam, Layout layout) {
    if (hdr->msgId == FRAME_MSG_RECT_APPLY) {
        const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
        // The returned size is used only when measuring; here the call is made for placing the
        // children.
        layout(a.contentWidth, a.contentHeight, true);
        return true;
    }
    if (hdr->msgId == FRAME_MSG_MEASURE) {
        const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
        *m.result     = layout(m.availWidth, m.availHeight, false);
        return true;
    }
    return false;
}

}  // namespace

const char16_t* UiCtlDistrictEntryText(uint32_t data) {
    // Tested first because this entry holds no territory or language to name.
    if (UiCtlDistrictDataKind(data) == DISTRICT_KIND_MORE)
        return TextEncodeString(DISTRICT_STRING_MORE);
    const int32_t  territory = UiCtlDistrictDataTerritory(data);
    const uint32_t language  = UiCtlDistrictDataLanguage(data);
    // Plain and dialog entries both end in the text for any district; a numbered entry for 3 ends
    // in the text with 3.
    const char16_t* suffix   = UiCtlDistrictDataKind(data) == DISTRICT_KIND_NUMBERED
                                   ? DistrictNumberText(UiCtlDistrictDataNumber(data))
                                   : TextEncodeString(DISTRICT_STRING_ANY);
    return TextEncodeStringParams(DISTRICT_STRING_ENTRY, TEXT_PARAM_CODED1, DistrictName(territory, language),
                                  TEXT_PARAM_CODED1 + 1, suffix, 0);
}

int32_t UiCtlDistrictProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    int32_t result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    const FrameId id = hdr->frameId;
    // Needs only the frame, not the picker's state, so both layout messages are answered before
    // the instance is used.
    if (DistrictLayoutMsg(hdr, wparam, [id](float W, float H, bool apply) { return DistrictLayout(id, W, H, apply); }))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            DistrictPicker* p = CtlInstanceCreate<DistrictPicker>(hdr);
            p->frameId        = id;
            const FrameId list = FrameCreate(id, 0x300, UI_CTL_DISTRICT_CHILD_LIST, UiCtlDropListProc, 0, nullptr);
            CtlDropListSetListHeight(list, DISTRICT_LIST_HEIGHT);
            // The broadcasts that DistrictBroadcast handles; a case added there needs its message
            // registered here as well.
            for (uint32_t msg : {uint32_t(UI_MSG_PARTY_TRAVEL_DONE), uint32_t(UI_MSG_PARTY_TRAVEL_STATUS),
                                 uint32_t(UI_MSG_PLAY_CANCELLED), UI_MSG_DISTRICT_COUNTS})
                FrameRegisterMsg(id, msg);
            break;
        }
        case FRAME_MSG_DESTROY: CtlInstanceDestroy<DistrictPicker>(hdr); break;
        case FRAME_MSG_ENABLE:
            // Passes the control's new state on to the list but still honours open waits; the
            // message then goes on to the default handling.
            DistrictUpdateEnabled(*CtlInstanceGet<DistrictPicker>(hdr));
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            DistrictChildNotify(*CtlInstanceGet<DistrictPicker>(hdr), *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        case UI_CTL_DISTRICT_MSG_SET:
            ASSERTMSG(wparam, "district");
            DistrictSet(*CtlInstanceGet<DistrictPicker>(hdr), *reinterpret_cast<const UiDistrict*>(wparam));
            return 0;
        default:
            // Other messages can arrive when the frame has no instance, so the pointer is tested
            // before it is used.
            if (hdr->param && *hdr->param) {
                const int32_t handled = DistrictBroadcast(*CtlInstanceGet<DistrictPicker>(hdr), hdr->msgId, wparam);
                if (handled >= 0)
                    return handled;
            }
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlDistrictDialogProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    int32_t result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    // Unlike the picker's layout this one needs the instance, which holds the widths kept between
    // passes.
    if (DistrictLayoutMsg(hdr, wparam, [hdr](float W, float H, bool apply) {
            return DialogLayout(*CtlInstanceGet<DistrictDialog>(hdr), W, H, apply);
        }))
        return 0;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: DialogCreate(hdr); break;
        case FRAME_MSG_DESTROY: CtlInstanceDestroy<DistrictDialog>(hdr); break;
        case FRAME_MSG_CHILD_NOTIFY:
            DialogChildNotify(*CtlInstanceGet<DistrictDialog>(hdr), *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        case UI_CTL_DISTRICT_MSG_SET:
            ASSERTMSG(wparam, "district");
            DialogSet(*CtlInstanceGet<DistrictDialog>(hdr), *reinterpret_cast<const UiDistrict*>(wparam));
            return 0;
        case UI_MSG_DISTRICT_COUNTS: {
            DistrictDialog& d = *CtlInstanceGet<DistrictDialog>(hdr);
            const auto*     m = reinterpret_cast<const DistrictCountsMsg*>(wparam);
            // The reply must be awaited and match the mission and the territory now selected;
            // otherwise the number list would open without being asked for.
            if (!m || !d.waitingForCounts || m->mission != d.mission || int32_t(m->territory) != DialogTerritory(d))
                return 0;
            // Cleared before the refill, because DialogFillNumbers ends by updating the enabled
            // states and would otherwise leave the lists disabled when the number list opens.
            d.waitingForCounts = false;
            DialogFillNumbers(d);
            CtlDropListOpen(DialogChild(d, UI_CTL_DISTRICT_DLG_CHILD_NUMBERS));
            return 0;
        }
        default: break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
