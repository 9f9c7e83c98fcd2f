/*
 * Runs the character creation screen: one frame whose child pages are shown or hidden according to
 * the state in the shared CrContext. Clicks move that state, and CREATE_MSG_STATE brings the pages
 * into line through CcLayout. The create button sends the request; the created reply fills the
 * record and starts the character's selection, and the posted selection answer ends the process by
 * notifying the parent. A refusal instead gives the pages back to the player. The per-frame object
 * hangs in the frame's param slot and is also reachable through s_ccFrame.
 */
#include "Client/Ui/Game/CharCreate/CharCreate.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/Composite.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Dialog/DlgSmall.h"
#include "Client/Ui/Store/UiCtlBtnNav.h"
#include "Client/Ui/UiError.h"
#include "Client/Ui/UiPregame.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"

namespace {

// Set before the parent is told of the cancel, so that UI_MSG_CHAR_CREATE_CANCELLED already
// answers 1 while the parent handles it.
constexpr uint32_t CC_FLAG_CANCELLED = 0x1;
// Set from the selection request until its answer; posted selection records are ignored without
// it.
constexpr uint32_t CC_FLAG_SELECTING = 0x2;
constexpr uint32_t CC_STYLE_DISABLED = 0x2;
constexpr uint32_t CC_PREF_SLOT_ORDER = 1;
constexpr uint32_t CC_PREF_CHARACTER_NAME = 2;
constexpr uint32_t CC_MSG_PLAY_CHANGE = 0x10000050;
constexpr uint32_t CC_UI_MSG_30 = 0x10000030;
constexpr uint32_t CC_UI_MSG_FB = 0x100000fb;
constexpr uint32_t CC_ITEM_CHANGED = 0x100000f7;
constexpr uint32_t CC_ITEM_PLACED  = 0x100000f8;
constexpr uint32_t CC_ITEM_REMOVED = 0x100000f9;
constexpr uint32_t CC_REFUSAL_REPEAT = 8;
constexpr uint32_t CC_REFUSAL_EDIT   = 7;

// Bit n of states means the page is visible in state n: 0x38 covers states 3, 4 and 5. Cancel
// (0x01) and Prev (0x3E) share no state, nor do Next (0x1F) and Create (0x20), so each pair swaps
// as the player moves. A layer of 0 means none is set.
struct CcPageRow {
    const char16_t* name;
    FrameProc       proc;
    uint32_t        states;
    int32_t         layer;
    bool            takesFocus;
};

// Child code = row index.
const CcPageRow s_ccPages[CHAR_CREATE_PAGES] = {
    {u"Appearance", CrAppearanceGroupProc, 0x08, 0, false},
    {u"BodyScale", CrBodyScalePageProc, 0x10, 0, false},
    {u"CameraHelp", CharCreateCameraHelpProc, 0x20, 0, false},
    {u"Chapter", CharCreateChapterProc, 0x01, 0, false},
    {u"Doll", CrAppearanceDollProc, 0x38, 0, false},
    {u"ItemColor", CrItemColorGroupProc, 0x10, 0, false},
    {u"Modes", CharCreateModesProc, 0x20, 0, false},
    {u"Name", CharCreateNameProc, 0x20, 0, true},
    {u"Profession", CharCreateProfessionProc, 0x02, 0, false},
    {u"Sex", CharCreateSexProc, 0x04, 0, true},
    {u"State", CharCreateStateBarProc, 0x3F, 1, false},
    {u"StateCancel", UiCtlBtnBack, 0x01, 2, false},
    {u"StateCreate", CharCreateButtonProc, 0x20, 2, false},
    {u"StateNext", UiCtlBtnNext, 0x1F, 2, false},
    {u"StatePrev", UiCtlBtnBack, 0x3E, 2, false},
    {u"StateTitle", CharCreateTitleProc, 0xFFFFFFFF, 1, false},
};

// Rows are indexed by state number, so their order must follow the state constants.
struct CcStateRow {
    const char16_t* form;
    uint32_t        title;
};
const CcStateRow s_ccStates[CREATE_STATES] = {
    {u"CharCreate-StateChapterSelection", 362}, {u"CharCreate-StateProfession", 364},
    {u"CharCreate-StateSex", 366},              {u"CharCreate-StateAppearance", 360},
    {u"CharCreate-StateBody", 361},             {u"CharCreate-StateName", 365},
};

// Owns m_context from CcCreate until FRAME_MSG_DESTROY. The parent receives the address of record,
// not a copy, so that pointer is good only while this frame lives.
struct CharCreateFrame {
    CrContext*       m_context = nullptr;
    FrameId          frame     = 0;
    uint32_t         flags     = 0;
    CharCreateRecord record{};
};

// One creation frame exists at a time.
CharCreateFrame* s_ccFrame;

// Null before FRAME_MSG_CREATE has filled the slot and again after FRAME_MSG_DESTROY has cleared
// it.
CharCreateFrame* CcInstance(const FrameMsgHdr* hdr) {
    return hdr->param ? reinterpret_cast<CharCreateFrame*>(*hdr->param) : nullptr;
}

// A child already being destroyed counts as absent, so callers neither send to it nor show it.
FrameId CcChild(const CharCreateFrame& f, uint32_t code) {
    const FrameId child = FrameGetChild(f.frame, code);
    return child && !FrameIsDestroying(child) ? child : 0;
}

// Makes a page on first need. Each page gets the context itself as its create parameter, which
// CharCreateButtonProc depends on.
FrameId CcCreatePage(CharCreateFrame* f, uint32_t code) {
    const CcPageRow& row = s_ccPages[code];
    const FrameId    page = FrameCreate(f->frame, 0, code, row.proc, reinterpret_cast<uintptr_t>(f->m_context),
                                        row.name);
    if (row.layer)
        FrameSetLayer(page, row.layer);
    // Readiness may have changed before the button existed, when CREATE_MSG_READY had no button to
    // update, so the current value is applied here.
    if (code == CHAR_CREATE_CHILD_CREATE)
        FrameEnable(page, CrIsReady(*f->m_context) ? 1 : 0);
    // A page that takes the keys is a dialog: the focus goes on to its first
    // tab stop (the name's entry), never stays with the page, which types nothing.
    if (row.takesFocus) {
        FrameSubclass(page, CtlDefDlgProc, 0);
        FrameSetKeyFocus(page);
    }
    return page;
}

// Brings the children into line with the context's state. Pages are created when first needed and
// hidden rather than destroyed afterwards, so going back finds the same page again. In state 3
// that shows Appearance, Doll, State, Next, Prev and the title, and hides whichever others exist.
void CcLayout(CharCreateFrame* f) {
    const uint32_t state = f->m_context->state;
    // The state indexes s_ccStates and is a shift count below, so a value out of range leaves the
    // screen as it is.
    if (state >= CREATE_STATES)
        return;
    for (uint32_t code = 0; code < CHAR_CREATE_PAGES; ++code) {
        FrameId page = CcChild(*f, code);
        if (s_ccPages[code].states >> state & 1) {
            if (!page)
                page = CcCreatePage(f, code);
            FrameShow(page, 1);
            // The title child is shared by all states, so its text has to be set on each layout.
            if (code == CHAR_CREATE_CHILD_TITLE)
                CtlTextSetText(page, TextEncodeString(s_ccStates[state].title));
            // Needed for a page that already existed: CcCreatePage gives focus only at creation.
            if (s_ccPages[code].takesFocus)
                FrameSetKeyFocus(page);
        } else if (page) {
            FrameShow(page, 0);
        }
    }
    // Applied last, when the pages this state needs have been created.
    FrameApplyForm(f->frame, s_ccStates[state].form);
}

// Enabling does not override readiness: the create button comes back only if CrIsReady also
// agrees. Hidden pages are included, since they may be shown again later.
void CcEnablePages(CharCreateFrame* f, bool enable) {
    for (uint32_t code = 0; code < CHAR_CREATE_PAGES; ++code)
        if (FrameId page = CcChild(*f, code))
            FrameEnable(page, enable && (code != CHAR_CREATE_CHILD_CREATE || CrIsReady(*f->m_context)) ? 1 : 0);
}

// Reads the name entry into the record. The buffer is cleared first, so a missing page yields an
// empty name, and the last character is forced to zero so the name always ends.
void CcCopyName(CharCreateFrame* f) {
    std::memset(f->record.name, 0, sizeof(f->record.name));
    if (FrameId name = CcChild(*f, CHAR_CREATE_CHILD_NAME))
        FrameSendMsg(name, CHAR_CREATE_NAME_MSG_GET, CHAR_CREATE_NAME_CHARS,
                     reinterpret_cast<uintptr_t>(f->record.name));
    f->record.name[CHAR_CREATE_NAME_CHARS - 1] = 0;
}

// Rewrites the slot order preference to include the new character. It takes the name from the
// record, so CcCopyName must have run before.
void CcRebuildSlotOrder(CharCreateFrame* f) {
    TArray<GcCharacterSummary> list;
    const uint32_t count = GcApiGetCharacterCount();
    list.SetCount(count);
    uint32_t got = 0;
    // A failed lookup does not advance got, so the entry is overwritten by the next and the list
    // stays without gaps.
    for (uint32_t i = 0; i < count; ++i)
        if (GcApiGetCharacterByIndex(i, &list[got]))
            ++got;
    // Stays 0 if the message is not answered; a negative answer is raised to 0 below before the
    // unsigned conversion.
    int32_t slot = 0;
    FrameSendMsg(f->m_context->pregame, UI_PREGAME_MSG_CREATION_INDEX, reinterpret_cast<uintptr_t>(&slot), 0);
    TArray<char16_t> text;
    CharCreateSlotOrderInsert(PrefGetString(CC_PREF_SLOT_ORDER), got ? list.Ptr() : nullptr, got, f->record.name,
                              uint32_t(std::max(slot, 0)), &text);
    PrefSetString(CC_PREF_SLOT_ORDER, text.Ptr());
}

void CcSendCreate(CharCreateFrame* f) {
    const uint32_t appearance = CrGetAppearance(*f->m_context);
    const uint32_t flags      = CharCreateRequestFlags(f->m_context->optionFlags);
    // Locks the pages while the request is pending, so that a second click cannot send another.
    CcEnablePages(f, false);
    CcRebuildSlotOrder(f);
    // The request has its own, possibly shorter, limit for the name; the record keeps the full
    // one.
    char16_t name[CHAR_CREATE_SEND_NAME_MAX + 1] = {};
    StrCopy(name, f->record.name, CHAR_CREATE_SEND_NAME_MAX + 1);
    // The packed appearance fills the first four bytes and the other four stay zero.
    uint8_t block[8] = {};
    std::memcpy(block, &appearance, 4);
    MissionCliCreateCharacter(name, block, flags);
    LogMilestone("create request sent");
}

void CcOnCreated(CharCreateFrame* f, const uintptr_t* w) {
    // A repeated reply is dropped, as it would start a second selection.
    if (!w || f->m_context->created)
        return;
    LogMilestone("created reply");
    // The payload is an array of words: 0 to 3 the block, 4 the name pointer, 5 the value, 6 the
    // summary's byte count and 7 the summary pointer.
    const auto* name  = reinterpret_cast<const char16_t*>(w[4]);
    const uint32_t bytes = uint32_t(w[6]);
    PrefSetString(CC_PREF_CHARACTER_NAME, name ? name : u"");
    CcEnablePages(f, false);
    if (FrameId page = CcChild(*f, CHAR_CREATE_CHILD_NAME))
        FrameSendMsg(page, CHAR_CREATE_NAME_MSG_DONE, 0, 0);
    CrMarkCreated(f->m_context);
    // The wait dialog covers the time until the selection is answered; CcOnSelected destroys it.
    FrameCreate(f->frame, 0, CHAR_CREATE_CHILD_NET_WAIT, DlgNetCancelProc, 0, nullptr);
    const uintptr_t none[2] = {0, 0};
    FrameBroadcastMsg(CC_MSG_PLAY_CHANGE, reinterpret_cast<uintptr_t>(none), 0);
    for (uint32_t i = 0; i < 4; ++i)
        f->record.block[i] = uint32_t(w[i]);
    // The name is copied because the payload's pointer belongs to the sender, while the record is
    // still needed when the selection is answered.
    std::memset(f->record.name, 0, sizeof(f->record.name));
    if (name)
        StrCopy(f->record.name, name, CHAR_CREATE_NAME_CHARS);
    f->record.value = uint32_t(w[5]);
    // The record keeps 64 summary bytes; a longer summary is left out here and
    // the one the character list holds is taken once the selection answered.
    f->record.summaryBytes = 0;
    if (bytes > NET_CHARACTER_SUMMARY_MAX)
        LogMsgW(LOG_ERROR, u"CharCreate: the created character's summary of %u bytes exceeds the record", bytes);
    else if (bytes && w[7]) {
        std::memcpy(f->record.summary, reinterpret_cast<const void*>(w[7]), bytes);
        f->record.summaryBytes = bytes;
    }
    // Posted messages are wanted only while a selection is pending, so the registration is made
    // here, ahead of the request, and undone in CcOnSelected.
    FrameRegisterMsg(f->frame, FRAME_MSG_POSTED);
    GcApiCharacterSelect(f->record.name);
    f->flags |= CC_FLAG_SELECTING;
}

// Fills in the summary when the reply had none that fitted. The copy is limited by three sizes:
// the listed byte count, the record's space and the source array.
void CcTakeListedSummary(CharCreateFrame* f) {
    if (f->record.summaryBytes)
        return;
    GcCharacterSummary s{};
    GcApiGetCharacterInfo(f->record.name, &s);
    const uint32_t bytes = std::min<uint32_t>(s.bytes, std::min<uint32_t>(NET_CHARACTER_SUMMARY_MAX,
                                                                           sizeof(s.appearance)));
    std::memcpy(f->record.summary, s.appearance, bytes);
    f->record.summaryBytes = bytes;
}

void CcOnSelected(CharCreateFrame* f, const FrameMsgPosted& posted) {
    // Cleared before anyone is notified, so UI_MSG_CHAR_CREATE_SELECTING answers 0 from here on
    // and a further posted record is not taken for this answer.
    f->flags &= ~CC_FLAG_SELECTING;
    FrameUnregisterMsg(f->frame, FRAME_MSG_POSTED);
    if (FrameId wait = CcChild(*f, CHAR_CREATE_CHILD_NET_WAIT))
        FrameDestroy(wait);
    uint32_t result = 0;
    if (posted.data && posted.bytes >= 4)
        std::memcpy(&result, posted.data, 4);
    if (result == 0) {
        // The record has to be complete before the notification, because the parent reads it there
        // and may destroy this frame in the same call.
        CcTakeListedSummary(f);
        FrameNotifyParent(f->frame, CHAR_CREATE_NOTIFY_CREATED, reinterpret_cast<uintptr_t>(&f->record), 0);
    } else if (result == 1) {
        FrameNotifyParent(f->frame, CHAR_CREATE_NOTIFY_FAILED, 0, 0);
    } else {
        // The frame stays open behind the error dialog; the parent hears of the failure when that
        // dialog is answered, in CcOnChildNotify.
        UiErrorShowCode(f->frame, CHAR_CREATE_CHILD_ERROR, GC_RECORD_CHARACTER_SELECT, posted.data, posted.bytes);
    }
}

// Unlocks what CcSendCreate locked and reads the name again, both for the message and for the
// repeat button, which sends the record's name as it stands.
void CcOnRefused(CharCreateFrame* f, uint32_t code) {
    CcEnablePages(f, true);
    CcCopyName(f);
    UiErrorShowNameCode(f->frame, CHAR_CREATE_CHILD_REFUSAL, code, f->record.name);
}

void CcOnProfession(CharCreateFrame* f, const CharUiProfession* p) {
    // Reports about agents other than the controlled one are dropped.
    if (!p || AgentId(p->agentId) != CharCliAgentGetControlled())
        return;
    // The server's agent data indexes the 66 appearance words.
    if (p->primary < 1 || p->primary > 10) {
        LogMsg(LOG_ERROR, "CharCreate: profession %u of the created character is out of range", uint32_t(p->primary));
        return;
    }
    CrProfessionReported(f->m_context, uint32_t(p->primary));
}

// Moves one state forward or back and stops at both ends: nothing follows the last state or
// precedes state 0. This changes the context alone; the pages follow when CREATE_MSG_STATE reaches
// CcLayout.
void CcNextState(CharCreateFrame* f, int32_t step) {
    const uint32_t state = f->m_context->state;
    if (step > 0 && state + 1 < CREATE_STATES)
        CrSetState(f->m_context, state + 1);
    else if (step < 0 && state > 0 && state < CREATE_STATES)
        CrSetState(f->m_context, state - 1);
}

void CcOnChildNotify(CharCreateFrame* f, const FrameNotifyRecord& n) {
    // A click on the chapter, profession or sex page advances the screen just as the Next button
    // does.
    switch (n.childCode) {
        case CHAR_CREATE_CHILD_CHAPTER:
        case CHAR_CREATE_CHILD_PROFESSION:
        case CHAR_CREATE_CHILD_SEX:
        case CHAR_CREATE_CHILD_NEXT:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                CcNextState(f, 1);
            break;
        case CHAR_CREATE_CHILD_PREV:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK)
                CcNextState(f, -1);
            break;
        case CHAR_CREATE_CHILD_CANCEL:
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK) {
                f->flags |= CC_FLAG_CANCELLED;
                FrameNotifyParent(f->frame, CHAR_CREATE_NOTIFY_CANCELLED, 0, 0);
            }
            break;
        case CHAR_CREATE_CHILD_CREATE:
            // Readiness is checked again at the click rather than relying on the button's enabled
            // look.
            if (n.notifyId == CTL_BTN_NOTIFY_CLICK && CrIsReady(*f->m_context)) {
                CcCopyName(f);
                CcSendCreate(f);
            }
            break;
        case CHAR_CREATE_CHILD_REFUSAL:
            // Repeat sends the stored record again without reading the name page; the edit answer
            // sends nothing and leaves the player on the enabled pages.
            if (n.notifyId == CC_REFUSAL_REPEAT)
                CcSendCreate(f);
            else if (n.notifyId == CC_REFUSAL_EDIT)
                CcEnablePages(f, true);
            break;
        case CHAR_CREATE_CHILD_ERROR:
            if (n.notifyId == 7 || n.notifyId == 8)
                FrameNotifyParent(f->frame, CHAR_CREATE_NOTIFY_FAILED, 0, 0);
            break;
        default:
            break;
    }
}

void CcCreate(const FrameMsgHdr* hdr, uintptr_t param) {
    // The optional create record holds two words: a non-zero first word selects PvP mode, the
    // second is the pregame frame. Without a record the mode is PvM and the frame is 0.
    const auto* words = reinterpret_cast<const uintptr_t*>(param);
    auto*       f     = new CharCreateFrame;
    s_ccFrame         = f;
    *hdr->param       = reinterpret_cast<uintptr_t>(f);
    f->frame          = hdr->frameId;
    f->m_context      = CrContextCreate(words ? FrameId(words[1]) : 0);
    if (words && words[0])
        CrSetPvpMode(f->m_context);
    else
        CrSetPvmMode(f->m_context);
    // The doll is needed from the start although it is first shown in state 3, so it is created
    // hidden before the layout, which then finds it instead of making it.
    FrameShow(CcCreatePage(f, CHAR_CREATE_CHILD_DOLL), 0);
    CcLayout(f);
    // FRAME_MSG_POSTED is missing from this list on purpose; CcOnCreated registers it for the
    // length of the selection.
    for (uint32_t msg : {uint32_t(CREATE_MSG_STATE), uint32_t(CREATE_MSG_READY), uint32_t(FRAME_MSG_RENDER_BEGIN),
                         uint32_t(FRAME_MSG_INPUT_DEVICE), CC_UI_MSG_30, uint32_t(CHAR_UI_PROFESSION),
                         UI_MSG_CHAR_CREATE_REFUSED, UI_MSG_CHAR_CREATE_CREATED, CC_ITEM_PLACED, CC_ITEM_REMOVED,
                         CC_UI_MSG_FB, CC_ITEM_CHANGED, UI_MSG_CHAR_CREATE_CANCELLED, UI_MSG_CHAR_CREATE_SELECTING})
        FrameRegisterMsg(f->frame, msg);
    LogMilestone("creation frame created");
}

// Gives the answer twice, through the caller's word if there is one and as the return value, so
// both ways of asking work.
uint32_t CcAnswer(uintptr_t wparam, uint32_t value) {
    if (wparam)
        *reinterpret_cast<uint32_t*>(wparam) = value;
    return value;
}

// A missing payload reads as 0.
uint32_t FirstWord(uintptr_t payload) {
    return payload ? uint32_t(*reinterpret_cast<const uintptr_t*>(payload)) : 0;
}

}  // namespace

int32_t CharCreateProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // Creation and destruction come first because they make and end the object that the second
    // switch needs. After destroy the slot is empty, so the message goes on to the default
    // procedure below.
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            CcCreate(hdr, wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0);
            return 0;
        case FRAME_MSG_DESTROY:
            if (CharCreateFrame* f = CcInstance(hdr)) {
                CompositeShutdown();
                CrContextDestroy(f->m_context);
                // Cleared only if it still points at this object, so a newer frame's entry would
                // survive.
                if (s_ccFrame == f)
                    s_ccFrame = nullptr;
                delete f;
                *hdr->param = 0;
            }
            break;
        default:
            break;
    }
    CharCreateFrame* f = CcInstance(hdr);
    if (!f)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY:
            CcOnChildNotify(f, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        case FRAME_MSG_RENDER_BEGIN:
            CrTick(f->m_context);
            break;
        case FRAME_MSG_POSTED: {
            const auto* posted = reinterpret_cast<const FrameMsgPosted*>(wparam);
            if ((f->flags & CC_FLAG_SELECTING) && posted && posted->code == GC_RECORD_CHARACTER_SELECT) {
                // The shell destroys this frame when it hears the result.
                const FrameId id = hdr->frameId;
                CcOnSelected(f, *posted);
                // If the frame is gone, f has been deleted with it, so nothing after this may
                // touch either. If it survived, the message continues to the default handling.
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case CHAR_UI_PROFESSION:
            CcOnProfession(f, reinterpret_cast<const CharUiProfession*>(wparam));
            return 0;
        case CC_ITEM_PLACED:
            CrItemPlaced(f->m_context, FirstWord(wparam));
            return 0;
        case CC_ITEM_REMOVED:
            CrItemRemoved(f->m_context, FirstWord(wparam));
            return 0;
        // A changed item is handled as taken off and put on again; in this order the context ends
        // with the item placed.
        case CC_ITEM_CHANGED:
            CrItemRemoved(f->m_context, FirstWord(wparam));
            CrItemPlaced(f->m_context, FirstWord(wparam));
            return 0;
        case UI_MSG_CHAR_CREATE_CREATED:
            CcOnCreated(f, reinterpret_cast<const uintptr_t*>(wparam));
            return 0;
        case UI_MSG_CHAR_CREATE_REFUSED:
            CcOnRefused(f, FirstWord(wparam));
            return 0;
        case UI_MSG_CHAR_CREATE_CANCELLED:
            return int32_t(CcAnswer(wparam, f->flags & CC_FLAG_CANCELLED ? 1 : 0));
        case UI_MSG_CHAR_CREATE_SELECTING:
            return int32_t(CcAnswer(wparam, f->flags & CC_FLAG_SELECTING ? 1 : 0));
        case CREATE_MSG_READY:
            // The button is first made in state 5, so it may not exist yet; CcCreatePage then
            // applies the readiness itself.
            if (FrameId create = CcChild(*f, CHAR_CREATE_CHILD_CREATE))
                FrameEnable(create, CrIsReady(*f->m_context) ? 1 : 0);
            return 0;
        case CREATE_MSG_STATE:
            CcLayout(f);
            return 0;
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

CrContext* CharCreateGetContext(FrameId frame) {
    // Gives the context only to a caller naming the live creation frame; frame 0 or another frame
    // gets null.
    return s_ccFrame && frame && s_ccFrame->frame == frame ? s_ccFrame->m_context : nullptr;
}

uint32_t CharCreatePageStates(uint32_t code) {
    return code < CHAR_CREATE_PAGES ? s_ccPages[code].states : 0;
}

const char16_t* CharCreateStateForm(uint32_t state) {
    return state < CREATE_STATES ? s_ccStates[state].form : nullptr;
}

uint32_t CharCreateStateTitle(uint32_t state) {
    // An unknown state falls back to the title the title control is created with.
    return state < CREATE_STATES ? s_ccStates[state].title : CHAR_CREATE_STR_TITLE;
}

uint32_t CharCreateRequestFlags(uint32_t optionFlags) {
    // The bits are rearranged, not copied: mode 2 becomes 1, mode 0 becomes 2 and mode 1 becomes
    // 4. Modes 0 and 1 together give 6.
    return (optionFlags & CREATE_OPTION_MODE_2 ? 1u : 0u) | (optionFlags & CREATE_OPTION_MODE_0 ? 2u : 0u) |
           (optionFlags & CREATE_OPTION_MODE_1 ? 4u : 0u);
}

// The string packs one byte per character, its slot plus one, in the order of the sorted names,
// two bytes to a char16_t with the low byte first. Example: Ann and Cid hold bytes 1 and 3, and
// Bob is added in slot 1. He sorts between them, so the bytes become 1, 2, 3, packed as 0x0201 and
// 0x0003.
void CharCreateSlotOrderInsert(const char16_t oldText[], const GcCharacterSummary summaries[], uint32_t count,
                               const char16_t newName[], uint32_t slot, TArray<char16_t>* out) {
    // At most 254 old bytes and the new one, so the terminator always remains.
    constexpr uint32_t kMaxListed = CHAR_CREATE_SLOT_ORDER_BYTES - 2;
    TArray<const char16_t*> names;
    for (uint32_t i = 0; i < count && names.Count() < kMaxListed; ++i)
        if (!summaries[i].status)
            names.Add(summaries[i].name);
    if (names.Count() < count && count > kMaxListed)
        LogMsg(LOG_ERROR, "CharCreate: only %u of %u characters keep their slot order", kMaxListed, count);
    // The stored bytes carry no names, so this order is the only link between a byte and its
    // character. Changing the comparison would attach existing bytes to the wrong characters.
    std::sort(names.begin(), names.end(),
              [](const char16_t* a, const char16_t* b) { return StrCmp(a, b, GC_CHARACTER_NAME_CHARS) < 0; });
    // Finds the first name that sorts after the new one. If there is none, at stays at the end and
    // the byte is appended after the loop.
    uint32_t at = names.Count();
    for (uint32_t i = 0; i < names.Count(); ++i)
        if (StrCmp(names[i], newName, GC_CHARACTER_NAME_CHARS) > 0) {
            at = i;
            break;
        }
    uint8_t oldBytes[CHAR_CREATE_SLOT_ORDER_BYTES] = {};
    // Unpacks up to the terminator or the buffer's end; names without a stored byte keep 0.
    for (uint32_t k = 0; oldText && oldText[k] && 2 * k < CHAR_CREATE_SLOT_ORDER_BYTES; ++k) {
        oldBytes[2 * k] = uint8_t(oldText[k]);
        if (2 * k + 1 < CHAR_CREATE_SLOT_ORDER_BYTES)
            oldBytes[2 * k + 1] = uint8_t(oldText[k] >> 8);
    }
    uint8_t bytes[CHAR_CREATE_SLOT_ORDER_BYTES] = {};
    uint32_t n = 0;
    for (uint32_t i = 0; i < names.Count(); ++i) {
        // One is added so that slot 0 is stored as 1 and differs from an unfilled byte.
        if (i == at)
            bytes[n++] = uint8_t(slot + 1);
        bytes[n++] = oldBytes[i];
    }
    if (at == names.Count())
        bytes[n++] = uint8_t(slot + 1);
    // One element more than the packed bytes need, for the terminator.
    out->SetCount(CHAR_CREATE_SLOT_ORDER_BYTES / 2 + 1);
    for (uint32_t k = 0; k < CHAR_CREATE_SLOT_ORDER_BYTES / 2; ++k)
        (*out)[k] = char16_t(bytes[2 * k] | (bytes[2 * k + 1] << 8));
    (*out)[CHAR_CREATE_SLOT_ORDER_BYTES / 2] = 0;
}

int32_t CharCreateButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        const auto* params = reinterpret_cast<FrameClassCreateParams*>(wparam);
        const auto* c      = reinterpret_cast<const CrContext*>(params->createParam);
        // The button starts disabled when the context is not ready; with no context it starts
        // enabled.
        UiCtlBtnClassCreate(wparam, CHAR_CREATE_CREATE_STYLE | (c && !CrIsReady(*c) ? CC_STYLE_DISABLED : 0),
                            CHAR_CREATE_STR_CREATE);
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t CharCreateTitleProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_CLASS_CREATE) {
        // This title is just the starting text: CcLayout replaces it with the state's own right
        // after creating the control.
        auto* params       = reinterpret_cast<FrameClassCreateParams*>(wparam);
        *params->baseProc  = UiCtlBannerLabelProc;
        *params->style    |= CHAR_CREATE_TITLE_STYLE;
        *params->baseParam = reinterpret_cast<uintptr_t>(TextEncodeString(CHAR_CREATE_STR_TITLE));
    }
    return FrameDefProc(hdr, wparam, lparam);
}
