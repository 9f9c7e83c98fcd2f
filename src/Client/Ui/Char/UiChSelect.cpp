// The character selection screen.
#include "Client/Ui/Char/UiChSelect.h"

#include <cstring>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Char/UiChDelete.h"
#include "Client/Ui/Char/UiChModel.h"
#include "Client/Ui/Char/UiChRename.h"
#include "Client/Ui/Char/UiChRenameRules.h"
#include "Client/Ui/Char/UiChSelectList.h"
#include "Client/Ui/Char/UiChSelectPlay.h"
#include "Client/Ui/Char/UiChSelector.h"
#include "Client/Ui/Char/UiChSummary.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiPregame.h"
#include "Client/Ui/UiRoot.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Sound/Sound.h"
#include "Engine/Text/Text.h"
#include "Engine/Text/TextCoded.h"

namespace {

constexpr uint32_t STR_LOGOUT      = 450;
constexpr uint32_t STR_PLAY        = 451;
constexpr uint32_t STR_CREATE      = 447;
constexpr uint32_t STR_DELETE      = 448;
constexpr uint32_t STR_ACCOUNT     = 449;
constexpr uint32_t STR_RENAME      = 87533;
constexpr uint32_t STR_SLOT_COUNT  = 41843;
constexpr uint32_t STR_SORT_LABEL  = 36213;
// The position here is the sort order itself: the drop list gets the strings in this sequence, and
// the stored preference is sent to it as the selection.
constexpr uint32_t STR_SORTS[3]    = {33901, 33903, 34767};
// This message and the next are registered in Create and answered in UiChSelectProc.
constexpr uint32_t UI_MSG_CHAPTERS_CHANGED = 0x10000006;
constexpr uint32_t UI_MSG_STORE_RECORD     = 0x10000184;
constexpr uint32_t DROP_MSG_SELECT         = 96;
constexpr uint32_t TEXT_MSG_STYLE          = 90;
constexpr uint32_t DIALOG_STYLE            = 48;
// Transaction kinds handed to GcApiCancelTransactions when the player cancels the wait dialog of a
// delete or a select.
constexpr uint32_t CANCEL_DELETE_KIND      = 12;
constexpr uint32_t CANCEL_SELECT_KIND      = 17;
// Both events get the same treatment in OnPosted, a Refresh.
constexpr uint32_t EVENT_ACCOUNT_CHANGED_A = 20;
constexpr uint32_t EVENT_ACCOUNT_CHANGED_B = 26;
constexpr uint32_t EVENT_PROMOTION         = 193;
constexpr float    FADE_SECONDS            = 0.25f;
constexpr uint32_t SOUND_CLICK             = 175328;
constexpr uint32_t SOUND_FLAGS             = 0x41;

// The state of one selection screen. CtlInstanceCreate makes it and CtlInstanceDestroy frees it
// with the frame, so after a notification that may destroy the frame it must not be touched until
// FrameIsValid has been asked.
struct Screen {
    FrameId  frame;
    // Counted by UiChSelectFill on each rebuild and lowered by one in RemoveDeleted.
    uint32_t m_charCount;
    int32_t  noticeCount = -1;
    // Kept from the promotion event until a UI_MSG_STORE_RECORD message asks for it.
    uint32_t promotionBits;
    // An empty string means that nothing is selected. Its address is given to the info panel, the
    // dialogs and the selector, so a change here changes the buffer they were handed.
    char16_t m_selectedChar[64];
    // The slot last chosen, used as the place for a new character when the selector reports no
    // slot.
    uint32_t selectedIndex;
    // The slots shown so far; Refresh adds the difference when the account has gained some.
    uint32_t slotCount;
    // Remembered so that a rebuild after a create or a delete keeps the present order.
    uint32_t sortOrder;
    bool     renameShown;
};

// The click sound, when the content set carries it.
void PlayClick() {
    // A sound missing from the archive is skipped without a word, so nothing may depend on this
    // having played.
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(SOUND_CLICK, name);
    if (FileArchiveHasDefault() && FileNameExists(nullptr, name))
        SoundPlay(name, SOUND_FLAGS);
}

FrameId Child(const Screen& s, uint32_t code) {
    return FrameGetChild(s.frame, code);
}

FrameId Button(FrameId frame, uint32_t style, uint32_t code, uint32_t stringId, const char16_t name[]) {
    return FrameCreate(frame, style, code, UiCtlBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(stringId)),
                       name);
}

// Counted signed: a used count above the account's must leave none, not wrap to many.
bool RenamesLeft() {
    return UiChRenamesAvailable(GcApiGetAccountCount(UI_CH_RENAME_ITEM), GcApiGetServerCounter()) > 0;
}

// Rename is shown or hidden when the screen opens and when the account changes,
// not when a paid rename spends the last one: the button then stays, and its
// dialog says that none is left. A hidden button is never enabled.
void WeighRename(Screen* s) {
    s->renameShown = RenamesLeft();
    // Opacity hides the button but says nothing about whether it is enabled, so UpdateButtons and
    // Refresh test renameShown as well.
    FrameSetOpacity(FrameGetChild(s->frame, UI_CH_SELECT_RENAME), s->renameShown ? 1.0f : 0.0f);
}

// Applies the answers of UiChSelectButtonRules. Play and Create each exist twice, and playShown
// decides which pair is visible, so just one pair shows at a time. It must run again after a
// change of the selection, the counts or the frame's enabling.
void UpdateButtons(const Screen& s) {
    const UiChSelectButtons b =
        UiChSelectButtonRules(FrameIsEnabled(s.frame), s.m_selectedChar[0] != 0, s.m_charCount, s.slotCount);
    FrameShow(Child(s, UI_CH_SELECT_PLAY), b.playShown);
    FrameShow(Child(s, UI_CH_SELECT_CREATE), b.playShown);
    FrameShow(Child(s, UI_CH_SELECT_PLAY_NO_CHAR), !b.playShown);
    FrameShow(Child(s, UI_CH_SELECT_CREATE_NO_CHAR), !b.playShown);
    for (uint32_t code : {UI_CH_SELECT_CREATE, UI_CH_SELECT_CREATE_NO_CHAR})
        FrameEnable(Child(s, code), b.createEnabled);
    FrameEnable(Child(s, UI_CH_SELECT_DELETE), b.deleteEnabled);
    // Rename follows the same rule as Delete, with the extra demand that the button is visible.
    FrameEnable(Child(s, UI_CH_SELECT_RENAME), b.deleteEnabled && s.renameShown);
    for (uint32_t code : {UI_CH_SELECT_EDIT_ACCOUNT, UI_CH_SELECT_LOGOUT})
        FrameEnable(Child(s, code), b.accountEnabled);
    // The status list is tied to Play, since its choice is read only when a character enters.
    for (uint32_t code : {UI_CH_SELECT_PLAY, UI_CH_SELECT_PLAY_NO_CHAR, UI_CH_SELECT_STATUS})
        FrameEnable(Child(s, code), b.playEnabled);
}

// Shows both the slot count and the character count, so Screen must hold the new values of both
// before the call.
void SetSlotCountText(const Screen& s) {
    CtlTextSetText(Child(s, UI_CH_SELECT_SLOT_COUNT),
                   TextEncodeStringParams(STR_SLOT_COUNT, TEXT_PARAM_NUM1, s.slotCount, TEXT_PARAM_NUM1 + 1,
                                          s.m_charCount, 0u));
}

// The panel is faded out, not destroyed, so that ShowInfo can use it again.
void HideInfo(const Screen& s) {
    if (FrameId info = Child(s, UI_CH_SELECT_INFO))
        FrameFadeOpacity(info, 1, 0, FADE_SECONDS, 0);
}

// Creates the info panel at its first use; later calls send the new name to the existing panel and
// fade it in again.
void ShowInfo(const Screen& s) {
    if (FrameId info = Child(s, UI_CH_SELECT_INFO)) {
        FrameSendMsg(info, UI_CH_INFO_MSG_SHOW, reinterpret_cast<uintptr_t>(s.m_selectedChar), 0);
        FrameFadeOpacity(info, 0, 1, FADE_SECONDS, 0);
        return;
    }
    const FrameId info = FrameCreate(s.frame, 0, UI_CH_SELECT_INFO, UiChInfoProc,
                                     reinterpret_cast<uintptr_t>(s.m_selectedChar), u"Info");
    // Applied again because the child named Info has only now come into being.
    FrameApplyForm(s.frame, u"UiCharSelect");
    // Puts UiChSelectInfoArtProc in front of the panel's own procedure, which adds the background
    // art.
    FrameSubclass(info, UiChSelectInfoArtProc, 0);
    FrameSetLayer(info, 1);
    FrameFadeOpacity(info, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

// A name is listed when the game-server client knows it without the deletion mark.
bool Listed(const char16_t name[]) {
    // Starts zeroed, so a lookup that writes nothing leaves an empty name, which differs from the
    // one asked for.
    GcCharacterSummary record{};
    GcApiGetCharacterInfo(name, &record);
    // An empty name is refused on its own account, since it would equal the name in an untouched
    // record.
    return name[0] && !StrCmp(name, record.name) && !record.status;
}

// The single place where a selection takes effect: it stores the name, shows or hides the info
// panel, weighs the buttons, then tells the parent and the selector. With notify false the parent
// is left out, as when the choice came to this screen as a message. A null or empty name clears
// the selection.
void Select(Screen* s, const char16_t name[], bool notify) {
    // A name that left the list (a summary update rebuilt it) selects nothing.
    if (name && name[0] && !Listed(name)) {
        LogMsgW(LOG_ERROR, u"UiCharSelect: %s is not listed; the selection clears", name);
        name = nullptr;
    }
    if (name && name[0])
        StrCopy(s->m_selectedChar, name, std::size(s->m_selectedChar));
    else
        s->m_selectedChar[0] = 0;
    if (s->m_selectedChar[0])
        ShowInfo(*s);
    else
        HideInfo(*s);
    UpdateButtons(*s);
    // Null stands for no selection towards the parent and the selector; otherwise they get the
    // address of the screen's own buffer.
    const uintptr_t selected = s->m_selectedChar[0] ? reinterpret_cast<uintptr_t>(s->m_selectedChar) : 0;
    if (notify) {
        const FrameId frame = s->frame;
        FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_SELECTION, selected, 0);
        // The parent may have destroyed the screen in answer, and s would be gone with it; the
        // frame id was copied beforehand so this test does not read s.
        if (!FrameIsValid(frame))
            return;
    }
    FrameSendMsg(Child(*s, UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_MSG_SELECT, selected, 0);
}

// Collects the summaries by rising index until the client has no more, then lets UiChSelectFill
// spread them over the slots. It updates both counts and their text.
void Fill(Screen* s, UiChSelectList* list) {
    TArray<GcCharacterSummary> summaries;
    GcCharacterSummary         record{};
    for (uint32_t i = 0; GcApiGetCharacterByIndex(i, &record); ++i)
        summaries.Add(record);
    // Set before UiChSelectFill, which needs the number of slots.
    s->slotCount   = UiChSelectSlotCount(GcApiGetAccountCount(1));
    // An empty array is passed as null with a count of 0, so Ptr is not called on it.
    s->m_charCount = UiChSelectFill(list, summaries.Count() ? summaries.Ptr() : nullptr, summaries.Count(),
                                    s->slotCount);
    SetSlotCountText(*s);
}

// Builds the list anew in the given order and fills the parent's scene and the selector from it,
// then restores the selection. It can end with the screen destroyed, so callers that go on must
// test the frame.
void Rebuild(Screen* s, uint32_t sortOrder) {
    const FrameId frame = s->frame;
    s->sortOrder        = sortOrder;
    UiChSelectList list(UI_CH_SELECT_LIST_RESERVE);
    Fill(s, &list);
    TArray<char16_t> rewrite;
    // Sorting reads the stored slot order and may hand back a new one in rewrite; an empty rewrite
    // leaves the preference as it is.
    UiChSelectSort(&list, sortOrder, PrefGetString(UI_CH_PREF_SLOT_ORDER), &rewrite);
    if (rewrite.Count())
        PrefSetString(UI_CH_PREF_SLOT_ORDER, rewrite.Ptr());

    LogMsg(LOG_DEBUG, "Character selection: %u characters in %u slots", s->m_charCount, s->slotCount);
    LogMilestone("selection listed");
    // The scene and the selector are both emptied before the loop, then receive the same entries
    // in the same sequence, so a slot index means the same in each.
    FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_CLEAR, 0, 0);
    const FrameId selector = Child(*s, UI_CH_SELECT_SELECTOR);
    FrameSendMsg(selector, UI_CH_SELECTOR_MSG_CLEAR, 0, 0);
    for (const UiChSelectEntry& entry : list) {
        // A slot without a character is sent too, with entry and model as a zeroed add leaves
        // them, so free slots keep their place in the sequence.
        UiPregameSlotAdd add{};
        if (UiChSelectHasName(entry)) {
            UiChSummary summary;
            UiChSummaryDecodeRecord(&summary, entry.summary, nullptr);
            add.entry = &entry.summary;
            // The new model carries one reference, held by this function. It lasts through both
            // messages below and is then released, so a receiver that keeps the model needs a
            // reference of its own.
            add.model = UiChModelCreate();
            UiChModelSetSummary(add.model, summary);
        }
        FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_SLOT, reinterpret_cast<uintptr_t>(&add), 0);
        FrameSendMsg(selector, UI_CH_SELECTOR_MSG_ADD, reinterpret_cast<uintptr_t>(&add), 0);
        if (add.model)
            UiChModelRelease(add.model);
    }

    if (s->m_selectedChar[0]) {
        // A copy is passed because Select writes m_selectedChar and may clear it while its name
        // argument is still in use.
        char16_t name[64];
        StrCopy(name, s->m_selectedChar, std::size(name));
        Select(s, name, true);
    } else {
        // With nothing selected, the client's current character is taken, unless its status is
        // nonzero.
        GcCharacterSummary current{};
        GcApiGetCharacterInfo(nullptr, &current);
        Select(s, current.status ? nullptr : current.name, true);
    }
    // Select notified the parent, which may have closed the screen; s must not be used before this
    // test.
    if (!FrameIsValid(frame))
        return;
    // Stays -1 when the selector gives no index, and selectedIndex then becomes 0, the first slot.
    int32_t index = -1;
    FrameSendMsg(selector, UI_CH_SELECTOR_MSG_INDEX, reinterpret_cast<uintptr_t>(&index), 0);
    s->selectedIndex = index < 0 ? 0 : uint32_t(index);
}

// Follows a change of the account without rebuilding the list, so the characters and the selection
// stay as they are.
void Refresh(Screen* s) {
    FrameApplyForm(s->frame, u"UiCharSelect");
    const uint32_t slots = UiChSelectSlotCount(GcApiGetAccountCount(1));
    // Appends just the new slots: going from 5 to 7 adds slots 5 and 6, both empty, to the scene
    // and the selector alike.
    for (uint32_t i = s->slotCount; i < slots; ++i) {
        UiPregameSlotAdd add{};
        FrameNotifyParent(s->frame, UI_CH_SELECT_NOTIFY_SLOT, reinterpret_cast<uintptr_t>(&add), 0);
        FrameSendMsg(Child(*s, UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_MSG_ADD, reinterpret_cast<uintptr_t>(&add), 0);
    }
    WeighRename(s);
    // Comes after WeighRename, whose renameShown it uses.
    FrameEnable(Child(*s, UI_CH_SELECT_RENAME), s->renameShown && s->m_selectedChar[0] && FrameIsEnabled(s->frame));
    s->slotCount = slots;
    SetSlotCountText(*s);
}

// The status that the character is to enter with, taken from the chosen item's data. No choice
// gives 0, and a value outside the friend statuses asserts.
uint32_t StatusOverride(const Screen& s) {
    const FrameId list      = Child(s, UI_CH_SELECT_STATUS);
    const int32_t selection = CtlDropListGetSelection(list);
    const uint32_t status   = selection < 0 ? 0 : CtlDropListGetItemData(list, uint32_t(selection));
    ASSERTMSG(status < FRIEND_STATUSES, "statusOverride < FRIEND_STATUSES");
    return status;
}

// Tells the parent to play the selected character. The summary is read again here because the list
// may have changed since the selection was made.
void EnterWithSelected(Screen* s) {
    GcCharacterSummary info{};
    GcApiGetCharacterInfo(s->m_selectedChar, &info);
    // The server's list can drop the character while its select is under way.
    if (StrCmp(s->m_selectedChar, info.name)) {
        LogMsgW(LOG_ERROR, u"UiCharSelect: %s is not listed; nothing plays", s->m_selectedChar);
        Select(s, nullptr, true);
        return;
    }
    UiChPlayRecord record;
    UiChSelectMakePlayRecord(info, StatusOverride(*s), &record);
    // The record lives on this stack, so its address holds only while the parent handles the
    // notification.
    FrameNotifyParent(s->frame, UI_CH_SELECT_NOTIFY_PLAY, reinterpret_cast<uintptr_t>(&record), 0);
}

// The dialogs take the selected name as their creation parameter, so something must be selected
// before this is called. OnChildNotify locks the screen when the dialog reports its creation.
FrameId OpenDialog(Screen* s, uint32_t code, FrameProc proc) {
    const FrameId dlg = FrameCreate(s->frame, DIALOG_STYLE, code, proc, reinterpret_cast<uintptr_t>(s->m_selectedChar),
                                    nullptr);
    FrameSubclass(dlg, UiCtlDlgProc, 0);
    return dlg;
}

// Asks UiChSelectPlayAction what has to happen and does it: a required rename, an error, entering
// directly, or a select that goes to the server first. In the last case EnterWithSelected runs
// from OnPosted once the answer is there.
void Play(Screen* s) {
    ASSERTMSG(s->m_selectedChar[0], "m_selectedChar[0]");
    GcCharacterSummary selected{};
    GcApiGetCharacterInfo(s->m_selectedChar, &selected);
    GcCharacterSummary current{};
    GcApiGetCharacterInfo(nullptr, &current);
    // An unknown name leaves the zeroed record's name empty, so the comparison fails and the rules
    // receive null.
    const bool listed = !StrCmp(s->m_selectedChar, selected.name);
    switch (UiChSelectPlayAction(listed ? &selected : nullptr, current.name)) {
        case UI_CH_PLAY_NOT_LISTED:
            LogMsgW(LOG_ERROR, u"UiCharSelect: %s is not listed; nothing plays", s->m_selectedChar);
            Select(s, nullptr, true);
            return;
        case UI_CH_PLAY_RENAME_REQUIRED:
            OpenDialog(s, UI_CH_SELECT_RENAME_DLG, UiChRenameProc);
            return;
        case UI_CH_PLAY_STATUS_ERROR:
            UiErrorShowPlainCode(s->frame, UI_CH_SELECT_ERROR, selected.serverValue);
            return;
        case UI_CH_PLAY_ENTER:
            EnterWithSelected(s);
            return;
        case UI_CH_PLAY_SELECT: {
            // The screen stays locked until OnPosted receives the select record.
            FrameEnable(s->frame, 0);
            // This child is also the mark that the select belongs to this screen; OnPosted ignores
            // a select record when it is absent.
            FrameCreate(s->frame, 0, UI_CH_SELECT_WAIT_SELECT, DlgNetCancelProc, 0, nullptr);
            const uintptr_t off[2] = {0, 0};
            FrameBroadcastMsg(UI_MSG_PLAY_SESSION, reinterpret_cast<uintptr_t>(off), 0);
            GcApiCharacterSelect(s->m_selectedChar);
            return;
        }
    }
}

// Clicks whichever of the two Create buttons is on show, so the creation runs through the same
// notification as a click by the player.
void ClickCreate(const Screen& s) {
    FrameId create = Child(s, UI_CH_SELECT_CREATE);
    if (!FrameIsShown(create))
        create = Child(s, UI_CH_SELECT_CREATE_NO_CHAR);
    CtlBtnClick(create);
}

// Takes a deleted character out of the scene and the selector, repairs the stored slot order, then
// rebuilds. The count must be above 0, since it is lowered here.
void RemoveDeleted(Screen* s, const char16_t name[]) {
    ASSERTMSG(s->m_charCount, "m_charCount");
    const FrameId frame = s->frame;
    char16_t      deleted[GC_CHARACTER_NAME_CHARS];
    StrCopy(deleted, name, GC_CHARACTER_NAME_CHARS);
    FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_DELETED, reinterpret_cast<uintptr_t>(deleted), 0);
    if (!FrameIsValid(frame))
        return;
    FrameSendMsg(Child(*s, UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_MSG_REMOVE, reinterpret_cast<uintptr_t>(deleted), 0);
    if (!FrameIsValid(frame))
        return;
    // Cleared so that Rebuild does not try to select the deleted name and turns to the client's
    // current character instead.
    s->m_selectedChar[0] = 0;
    UpdateButtons(*s);
    HideInfo(*s);

    // Read from the client again, so the repair works from the present list rather than the one
    // shown before.
    TArray<GcCharacterSummary> summaries;
    GcCharacterSummary         record{};
    for (uint32_t i = 0; GcApiGetCharacterByIndex(i, &record); ++i)
        summaries.Add(record);
    TArray<char16_t> repaired;
    // Has to come before Rebuild, which sorts by this preference.
    UiChSelectRepairSlotOrder(deleted, summaries.Count() ? summaries.Ptr() : nullptr, summaries.Count(),
                              s->slotCount, PrefGetString(UI_CH_PREF_SLOT_ORDER), &repaired);
    PrefSetString(UI_CH_PREF_SLOT_ORDER, repaired.Count() ? repaired.Ptr() : u"");

    // When the last character goes, from 1 to 0, the parent is asked to open creation. If the
    // screen survives that, the rebuild below still runs and shows the empty slots.
    if (!--s->m_charCount) {
        s->m_selectedChar[0] = 0;
        UpdateButtons(*s);
        FrameSendMsg(Child(*s, UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_MSG_SELECT, 0, 0);
        FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_CREATE, 0, 0);
        if (!FrameIsValid(frame))
            return;
    }
    Rebuild(s, s->sortOrder);
}

// Handles the results the game client posts. The delete and select cases remove their wait dialog
// and unlock the screen first, then act on the error: 0 goes on, a cancel ends quietly, and the
// rest is shown.
void OnPosted(Screen* s, const FrameMsgPosted& p) {
    switch (p.code) {
        case GC_RECORD_CHARACTER_DELETE: {
            GcCharacterDeleteRecord r{};
            // Copies at most the record's size, and a shorter event leaves zeros; the name is then
            // closed by force because it comes from event data.
            std::memcpy(&r, p.data, p.bytes < sizeof(r) ? p.bytes : sizeof(r));
            r.name[GC_CHARACTER_NAME_CHARS - 1] = 0;
            if (FrameId wait = Child(*s, UI_CH_SELECT_WAIT_DELETE))
                FrameDestroy(wait);
            FrameEnable(s->frame, 1);
            if (r.error == 0) {
                // The count is put to this rule first, because RemoveDeleted asserts that it is
                // not 0.
                if (UiChSelectDeleteApplies(s->m_charCount))
                    RemoveDeleted(s, r.name);
            } else if (r.error != GC_ERROR_CANCELLED) {
                UiErrorShowCode(s->frame, UI_CH_SELECT_ERROR, p.code, p.data, p.bytes);
            }
            return;
        }
        case GC_RECORD_CHARACTER_SELECT: {
            // A select this screen did not start (the command line's) is not its to finish.
            const FrameId wait = Child(*s, UI_CH_SELECT_WAIT_SELECT);
            if (!wait)
                return;
            GcCharacterSelectRecord r{};
            std::memcpy(&r, p.data, p.bytes < sizeof(r) ? p.bytes : sizeof(r));
            FrameDestroy(wait);
            FrameEnable(s->frame, 1);
            if (r.error == 0) {
                // A selection that was cleared in the meantime enters nothing.
                if (s->m_selectedChar[0])
                    EnterWithSelected(s);
            } else if (r.error != GC_ERROR_CANCELLED) {
                UiErrorShowCode(s->frame, UI_CH_SELECT_ERROR, p.code, p.data, p.bytes);
            }
            return;
        }
        // The new character is not in the shown list, so the whole list is built again in the
        // present order.
        case GC_RECORD_CHARACTER_CREATE:
            Rebuild(s, s->sortOrder);
            return;
        case EVENT_ACCOUNT_CHANGED_A:
        case EVENT_ACCOUNT_CHANGED_B:
            Refresh(s);
            return;
        case EVENT_PROMOTION: {
            // The store's promotion panel is not offered here: the bits are kept for the store record.
            uint32_t r[2]{};
            std::memcpy(r, p.data, p.bytes < sizeof(r) ? p.bytes : sizeof(r));
            // The bits count only when the first word is 0; otherwise the earlier ones are kept.
            if (!r[0])
                s->promotionBits = r[1];
            return;
        }
        default:
            return;
    }
}

// Routes what the children report. FRAME_NOTIFY_EX is their main action, such as a button's click
// or a dialog's success, and one above it is the cancel of a wait dialog.
void OnChildNotify(Screen* s, const FrameNotifyRecord& n) {
    const FrameId frame = s->frame;
    // A child whose code is 0 makes no sound.
    if (n.notifyId == FRAME_NOTIFY_EX && n.childCode)
        PlayClick();
    switch (n.childCode) {
        case UI_CH_SELECT_LOGOUT:
            if (n.notifyId == FRAME_NOTIFY_EX)
                FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_LOGOUT, 0, 0);
            return;
        case UI_CH_SELECT_EDIT_ACCOUNT:
            if (n.notifyId == FRAME_NOTIFY_EX)
                FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_EDIT_ACCOUNT, 0, 0);
            return;
        case UI_CH_SELECT_PLAY:
        case UI_CH_SELECT_PLAY_NO_CHAR:
            if (n.notifyId == FRAME_NOTIFY_EX)
                Play(s);
            return;
        case UI_CH_SELECT_CREATE:
        case UI_CH_SELECT_CREATE_NO_CHAR: {
            if (n.notifyId != FRAME_NOTIFY_EX)
                return;
            const FrameId selector = Child(*s, UI_CH_SELECT_SELECTOR);
            ASSERTMSG(selector, "selector");
            // The selector's own slot has priority; -1 means that it named none, and the last
            // chosen slot is used instead.
            int32_t slot = -1;
            FrameSendMsg(selector, UI_CH_SELECTOR_MSG_INDEX, reinterpret_cast<uintptr_t>(&slot), 0);
            if (slot < 0)
                slot = int32_t(s->selectedIndex);
            // Dropped before the parent opens creation, so the Rebuild that follows a new
            // character takes the client's current one rather than the old selection.
            s->m_selectedChar[0] = 0;
            FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_CREATE, uintptr_t(slot), 0);
            return;
        }
        case UI_CH_SELECT_DELETE:
            if (n.notifyId != FRAME_NOTIFY_EX)
                return;
            ASSERTMSG(s->m_selectedChar[0], "m_selectedChar[0]");
            OpenDialog(s, UI_CH_SELECT_DELETE_DIALOG, UiChDeleteProc);
            return;
        case UI_CH_SELECT_RENAME:
            if (n.notifyId == FRAME_NOTIFY_EX && s->m_selectedChar[0])
                OpenDialog(s, UI_CH_SELECT_PAID_RENAME_DLG, UiChPaidRenameProc);
            return;
        case UI_CH_SELECT_DELETE_DIALOG:
            // The screen is locked for as long as the dialog exists: its creation disables the
            // frame and its destruction enables it again.
            if (n.notifyId == FRAME_NOTIFY_CREATED || n.notifyId == FRAME_NOTIFY_DESTROYING) {
                FrameEnable(frame, n.notifyId == FRAME_NOTIFY_DESTROYING);
                UpdateButtons(*s);
            } else if (n.notifyId == FRAME_NOTIFY_EX) {
                const auto* name = reinterpret_cast<const char16_t*>(n.wparam);
                ASSERTMSG(name && name[0], "characterName");
                // Locked for the transaction itself; the delete record in OnPosted unlocks it.
                FrameEnable(frame, 0);
                FrameCreate(frame, 0, UI_CH_SELECT_WAIT_DELETE, DlgNetCancelProc, 0, nullptr);
                GcApiCharacterDelete(name);
            }
            return;
        case UI_CH_SELECT_PAID_RENAME_DLG:
        case UI_CH_SELECT_RENAME_DLG:
            if (n.notifyId == FRAME_NOTIFY_CREATED || n.notifyId == FRAME_NOTIFY_DESTROYING) {
                FrameEnable(frame, n.notifyId == FRAME_NOTIFY_DESTROYING);
                UpdateButtons(*s);
            } else if (n.notifyId == FRAME_NOTIFY_EX) {
                UiChRenameResult r;
                // The result belongs to the dialog, which sends it from its own stack, so a copy
                // is taken for the steps below.
                std::memcpy(&r, reinterpret_cast<const void*>(n.wparam), sizeof(r));
                HideInfo(*s);
                // Only the selection changes here, with no Select call, since the character stays
                // in its slot under a new name.
                StrCopy(s->m_selectedChar, r.newName, GC_CHARACTER_NAME_CHARS);
                char16_t oldName[GC_CHARACTER_NAME_CHARS];
                StrCopy(oldName, r.oldName, GC_CHARACTER_NAME_CHARS);
                LogMsgW(LOG_DEBUG, u"Character selection: %s renamed %s", oldName, s->m_selectedChar);
                ShowInfo(*s);
                FrameNotifyParent(frame, UI_CH_SELECT_NOTIFY_RENAMED, reinterpret_cast<uintptr_t>(&r), 0);
                // The parent hears of the rename first and may close the screen; the selector is
                // reached only if it is still there.
                if (FrameIsValid(frame))
                    FrameSendMsg(Child(*s, UI_CH_SELECT_SELECTOR), UI_CH_SELECTOR_MSG_RENAME,
                                 reinterpret_cast<uintptr_t>(&r), 0);
            }
            return;
        case UI_CH_SELECT_SELECTOR: {
            if (n.notifyId != UI_CH_SELECTOR_NOTIFY_CHOSEN)
                return;
            const auto& c = *reinterpret_cast<const UiChSelectorChoice*>(n.wparam);
            // Done before the activation below, so that Play finds the chosen name already in
            // place.
            Select(s, c.name, true);
            if (!FrameIsValid(frame))
                return;
            // A negative index is stored as slot 0, because selectedIndex is unsigned.
            s->selectedIndex = c.index < 0 ? 0 : uint32_t(c.index);
            // An activated slot acts like a button: a character that Select accepted plays, and
            // anything else leads to creation.
            if (c.activate) {
                if (c.name && s->m_selectedChar[0])
                    CtlBtnClick(Child(*s, UI_CH_SELECT_PLAY));
                else
                    ClickCreate(*s);
            }
            return;
        }
        case UI_CH_SELECT_SORT:
            if (n.notifyId == FRAME_NOTIFY_EX) {
                // Saved before the rebuild, so the choice is kept even if the parent closes the
                // screen during it.
                PrefSetEnum(UI_CH_PREF_SORT_ORDER, int32_t(n.wparam));
                Rebuild(s, uint32_t(n.wparam));
            }
            return;
        case UI_CH_SELECT_WAIT_DELETE:
            // Only the transaction is cancelled here; the wait dialog and the lock are left to the
            // record's handling in OnPosted.
            if (n.notifyId == FRAME_NOTIFY_EX + 1)
                GcApiCancelTransactions(CANCEL_DELETE_KIND);
            return;
        case UI_CH_SELECT_WAIT_SELECT:
            if (n.notifyId == FRAME_NOTIFY_EX + 1)
                GcApiCancelTransactions(CANCEL_SELECT_KIND);
            return;
        default:
            return;
    }
}

// ---- The sort box: a label and the drop list of the three orders ----

// The label at the left, centred on the box's height, then half a line on,
// the drop list from the top; measured the same way. Without it both
// children stood at the box's origin, one over the other.
FrameSize SortBoxLayout(FrameId id, float width, float height, bool apply) {
    // The space still free. Each step takes its share from it, so the order of label, gap and list
    // decides where they stand.
    FrameRect margins  = {0, 0, width, height};
    FrameSize occupied = {0, 0};
    // Measuring and placing share this one path with the same flags, which keeps the measured size
    // in step with the result.
    auto place = [&](uint32_t code, uint32_t flags) {
        const FrameId child = FrameGetChild(id, code);
        if (!child)
            return;
        FrameMarginsParams params{};
        if (apply)
            FramePlaceInMargins(child, flags, &margins, &params);
        else
            FrameMeasureInMargins(child, flags, &margins, &occupied, &params);
    };
    place(UI_CH_SORT_BOX_LABEL, FRAME_MARGIN_CONSUME_H | FRAME_MARGIN_LEFT | FRAME_MARGIN_CENTER);
    // Half the font height: a font 16 high gives a gap of 8.
    const float gap = FrameGetFontHeight(id) * 0.5f;
    if (apply)
        FrameShrinkMargins(gap, FRAME_MARGIN_LEFT, &margins);
    else
        FrameShrinkMarginsMeasure(gap, FRAME_MARGIN_LEFT, &margins, &occupied);
    place(UI_CH_SORT_BOX_LIST, FRAME_MARGIN_CONSUME_H | FRAME_MARGIN_TOP | FRAME_MARGIN_LEFT);
    // Filled only when measuring; when placing it stays at 0 by 0 and the caller ignores it.
    return occupied;
}

// The frame around the label and the drop list. It lays the two out and passes the list's choice
// to the selection screen as its own.
int32_t SortBoxProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            SortBoxLayout(id, a.contentWidth, a.contentHeight, true);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            if (m.result)
                *m.result = SortBoxLayout(id, m.availWidth, m.availHeight, false);
            return 0;
        }
        case FRAME_MSG_CREATE: {
            const FrameId drop = FrameCreate(id, 768, UI_CH_SORT_BOX_LIST, UiCtlDropListProc, 0, nullptr);
            for (uint32_t stringId : STR_SORTS)
                CtlDropListAddItem(drop, TextEncodeString(stringId), 0);
            // The stored order is selected after the items are added, since the selection refers
            // to one of them.
            FrameSendMsg(drop, DROP_MSG_SELECT, uint32_t(PrefGetEnum(UI_CH_PREF_SORT_ORDER)), 0);
            const FrameId label = FrameCreate(id, 0x8300, UI_CH_SORT_BOX_LABEL, CtlTextProc,
                                              reinterpret_cast<uintptr_t>(TextEncodeString(STR_SORT_LABEL)), nullptr);
            FrameSetTextStyle(label, 8);
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Ids from FRAME_NOTIFY_EX up go to the parent, where they arrive under the sort box's
            // code, UI_CH_SELECT_SORT; lower ones stop here.
            if (n.childCode == UI_CH_SORT_BOX_LIST && n.notifyId > FRAME_NOTIFY_EX - 1)
                FrameNotifyParent(id, n.notifyId, n.wparam, n.lparam);
            return 0;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Builds the screen in an order that matters: the buttons and the selector exist before Rebuild
// fills them, and the form is applied once the children are there. The fade and the registrations
// wait until Rebuild has left the screen alive.
void Create(FrameId frame, Screen* s) {
    s->frame = frame;
    FrameSetMouseFlags(frame, 0, 0xFFFFFFFFu);
    Button(frame, 0xC40000, UI_CH_SELECT_PLAY, STR_PLAY, u"Play");
    Button(frame, 0x440000, UI_CH_SELECT_CREATE, STR_CREATE, u"CharCreate");
    Button(frame, 0x440000, UI_CH_SELECT_PLAY_NO_CHAR, STR_PLAY, u"PlayNoChar");
    Button(frame, 0xC40000, UI_CH_SELECT_CREATE_NO_CHAR, STR_CREATE, u"CharCreateNoChar");
    Button(frame, 0x440002, UI_CH_SELECT_DELETE, STR_DELETE, u"CharDelete");
    Button(frame, 0x442000, UI_CH_SELECT_LOGOUT, STR_LOGOUT, u"Logout");
    Button(frame, 0x440000, UI_CH_SELECT_EDIT_ACCOUNT, STR_ACCOUNT, u"EditAcct");
    Button(frame, 0x440002, UI_CH_SELECT_RENAME, STR_RENAME, u"CharRename");
    // Needs the Rename button made just above, whose opacity it sets.
    WeighRename(s);
    const FrameId status = FrameCreate(frame, 0, UI_CH_SELECT_STATUS, UiCtlDropListProc, 0, u"StatusOverride");
    // The status is stored as the item's data, where StatusOverride finds it whatever the item's
    // position.
    for (const UiChStatusItem& item : UI_CH_STATUS_ITEMS)
        CtlDropListAddItem(status, TextEncodeString(item.stringId), item.status);
    FrameSendMsg(status, DROP_MSG_SELECT, 0, 0);
    if (GcApiGetHomeTerritory() <= 3)
        GcApiShopGetPromotionBits();

    const FrameId selector = FrameCreate(frame, FRAME_STYLE_CLIP, UI_CH_SELECT_SELECTOR, UiChSelectorProc, 0,
                                         u"Selector");
    FrameSetLayer(selector, -1);
    const FrameId sort = FrameCreate(frame, 768, UI_CH_SELECT_SORT, SortBoxProc, 0, u"Sort");
    FrameSetLayer(sort, 2);
    const FrameId count = FrameCreate(frame, 0x4000, UI_CH_SELECT_SLOT_COUNT, CtlTextProc, 0, u"SlotCount");
    FrameSendMsg(count, TEXT_MSG_STYLE, 8, 0);

    s->m_selectedChar[0] = 0;
    Rebuild(s, uint32_t(PrefGetEnum(UI_CH_PREF_SORT_ORDER)));
    // The rebuild notifies the parent of a selection, and the parent may close the screen in
    // answer.
    if (!FrameIsValid(frame))
        return;
    FrameFadeOpacity(frame, 0, 1, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    FrameApplyForm(frame, u"UiCharSelect");
    // These three registrations feed the matching cases of UiChSelectProc.
    FrameRegisterMsg(frame, UI_MSG_CHAPTERS_CHANGED);
    FrameRegisterMsg(frame, UI_MSG_STORE_RECORD);
    FrameRegisterMsg(frame, FRAME_MSG_POSTED);
    FrameSetGamepadFlags(frame, 8, 0);
    // An account without characters goes straight on to creation.
    if (!s->m_charCount)
        CtlBtnClick(Child(*s, UI_CH_SELECT_CREATE));
}

}  // namespace

// Adds the panel's art when the content is rebuilt, then lets the default handling go on.
int32_t UiChSelectInfoArtProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
        // Drawn only when the rebuild includes the layer of bit 0, so a rebuild of other layers
        // does not add it again.
        if (m.layers & 1) {
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(UI_CH_INFO_ART, name);
            // The art reaches 36 above the content: with the content's top at 200, it ends at 236.
            const FrameRect r{m.content.left, m.content.bottom, m.content.right, m.content.top + 36};
            FrameContentAddArt(hdr->frameId, r, name, {128, 128}, {0, 0}, {128, 128}, 7, 0, 1, nullptr);
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The screen's procedure. CtlClassMsg comes first and may settle a message alone; the rest works
// on the Screen instance that FRAME_MSG_CREATE makes.
int32_t UiChSelectProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    if (CtlClassMsg(hdr, wparam, lparam, FrameDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            Create(id, CtlInstanceCreate<Screen>(hdr));
            break;
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<Screen>(hdr);
            break;
        case FRAME_MSG_ENABLE:
            // The button rules depend on whether the frame is enabled, so they are applied again
            // here.
            UpdateButtons(*CtlInstanceGet<Screen>(hdr));
            break;
        case FRAME_MSG_SHOW:
            // Passes the new visibility on to the selector.
            FrameShow(FrameGetChild(id, UI_CH_SELECT_SELECTOR), uint32_t(wparam));
            break;
        case FRAME_MSG_CHILD_NOTIFY:
            OnChildNotify(CtlInstanceGet<Screen>(hdr), *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        case FRAME_MSG_POSTED:
            OnPosted(CtlInstanceGet<Screen>(hdr), *reinterpret_cast<const FrameMsgPosted*>(wparam));
            break;
        case UI_CH_SELECT_MSG_INDEX:
            // The index is given both ways, through wparam when it is set and as the return value.
            if (wparam)
                *reinterpret_cast<int32_t*>(wparam) = int32_t(CtlInstanceGet<Screen>(hdr)->selectedIndex);
            return int32_t(CtlInstanceGet<Screen>(hdr)->selectedIndex);
        case UI_CH_SELECT_MSG_SELECT:
            // No notification goes back to the parent, but the selector still follows.
            Select(CtlInstanceGet<Screen>(hdr), reinterpret_cast<const char16_t*>(wparam), false);
            return 0;
        case UI_CH_SELECT_MSG_SELECT_PLAY: {
            Screen*     s    = CtlInstanceGet<Screen>(hdr);
            const auto* name = reinterpret_cast<const char16_t*>(wparam);
            ASSERTMSG(name && name[0], "name[0]");
            Select(s, name, false);
            // Select clears a name that is not listed, and Play asserts that one is selected, so
            // this test must stand between them.
            if (s->m_selectedChar[0])
                Play(s);
            return 0;
        }
        case UI_MSG_CHAPTERS_CHANGED:
            Refresh(CtlInstanceGet<Screen>(hdr));
            break;
        case UI_MSG_STORE_RECORD:
            // The sender's record must have room for three words: the promotion bits go in the
            // middle one, and the outer two are set to 0.
            if (wparam) {
                uint32_t* record = reinterpret_cast<uint32_t*>(wparam);
                record[0]        = 0;
                record[1]        = CtlInstanceGet<Screen>(hdr)->promotionBits;
                record[2]        = 0;
            }
            break;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
