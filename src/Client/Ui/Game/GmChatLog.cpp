/*
 * Keeps the scrolling list of chat lines and draws the chat window's state button and tab strip.
 * Lines come from the chat client's store at creation and from the registered chat messages
 * afterwards. Both ways end in AddLine, which makes up to CHAT_LOG_SIZE item frames and then
 * reuses the oldest. The item code links a line's frame to its timer, and the item's user value
 * holds the comm type for filtering. An inactive log fades lines out when their timer fires, and
 * making it active brings them back. Line frames own their text and ask the log for template
 * disclaimers.
 */
#include "Client/Ui/Game/GmChatLog.h"

#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Time.h"
#include "Client/Account/Cli/AcctCliTemplate.h"
#include "Client/Char/CharUiMsg.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/GmChatLogInt.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t VIEW_STYLE = 0x92080;  // among them CTL_VIEW_STYLE_SCROLL_ON_LEFT
constexpr float    PAGE_INSET_LEFT = 12;

constexpr uint32_t STR_SENDER          = 1643;
constexpr uint32_t STR_SENDER_OBSERVER = 1644;
constexpr uint32_t STR_NAME_SUFFIX     = 2067;
constexpr uint32_t STR_SENDER_ONE      = 36304;
constexpr uint32_t STR_DISCLAIMER_EQUIP = 75647;
constexpr uint32_t STR_DISCLAIMER_SKILL = 75648;

constexpr uint32_t UI_MSG_CHAT_FILTER_LEVEL = 0x1000013F;
// A change of flags 4 to 10, both ends included, shows or hides the lines again. Flag 86 sets
// their texts again.
constexpr uint32_t PREF_FLAG_FILTER_FIRST   = 4;
constexpr uint32_t PREF_FLAG_FILTER_LAST    = 10;
constexpr uint32_t PREF_FLAG_TIME_STAMPS    = 86;

// Carries a line's own notification inside a CtlFrameListItemNotify. It shares the number 7 with
// GM_CHAT_NOTIFY_SENDER, but this one arrives from the view while that one leaves for the log's
// parent.
constexpr uint32_t VIEW_NOTIFY_ITEM      = 7;
constexpr uint32_t VIEW_NOTIFY_PAGE_SIZE = 0x7FFFFFFF;

// OnCreate registers the log for these. Each has its case in GmChatLogProc, and a message added
// here needs one too, or it just falls through to FrameDefProc.
const uint32_t kSubscribed[] = {FRAME_MSG_SCREEN_METRICS, CHAR_UI_CHAT_PLAYER,      CHAR_UI_CHAT_AGENT,
                                CHAR_UI_CHAT_SENDER,      CHAR_UI_CHAT_PLAYER_ID,   UI_MSG_CHAT_FILTER_LEVEL,
                                UI_MSG_PREF_FLAG};

struct LineColors {
    uint32_t text, accent;
};
// Indexed by comm type, so the rows must keep the order of those numbers. A row missing at the end
// would not stop the build: C++ fills it with zeros, a colour without alpha.
constexpr LineColors kColors[COMM_TYPES] = {
    {0xFFE0E0E0, 0xFFFFC060}, {0xFFE0E0E0, 0xFF60A0FF}, {0xFFC0D0FF, 0xFFC0D0FF}, {0xFFFFFFFF, 0xFFFFFF80},
    {0xFFB0B0B0, 0xFFCCCCCC}, {0xFF50FFDF, 0xFF50FFDF}, {0xFFFFFFFF, 0xFFFFFFFF}, {0xFFCCCCCC, 0xFFCCCCCC},
    {0xFF50FFDF, 0xFFCCCCCC}, {0xFFE0E0E0, 0xFF00FF60}, {0xFF80FF80, 0xFF80FF80}, {0xFFE0E0E0, 0xFF80C0FF},
    {0xFFFFC4C0, 0xFFFFC0C4}, {0xFFFF9020, 0xFFFF9020}, {0xFFE0E0E0, 0xFF80C0FF},
};
// Stored lines may carry a channel the log has no row for: it is shown in
// the default colours and never filtered.
constexpr LineColors kOtherColors = {0xFFE0E0E0, 0xFFE0E0E0};

// The range test comes first, so ChatCommTypeIsHidden is asked just about numbers below
// COMM_TYPES.
bool IsHidden(uint32_t commType) {
    return commType < COMM_TYPES && ChatCommTypeIsHidden(commType);
}

struct LogObj {
    FrameId        frame = 0, view = 0, page = 0;
    // Also the code the next new item gets. It grows to CHAT_LOG_SIZE and stays there because a
    // full list reuses its frames, so the codes run from 0 without gaps.
    uint32_t       itemCount = 0;
    bool           active    = false;
    // By template type; empty until FRAME_MSG_DECODED_TEXT delivers them.
    std::u16string disclaimers[ACCOUNT_TEMPLATE_TYPES];
};

// Callers take 0 to mean that no line has this code, and skip it.
FrameId Item(const LogObj* obj, uint32_t code) {
    return CtlFrameListGetItemFrameId(obj->page, code);
}

// The line writes its answer through the pointer before the send returns. The start value makes an
// unanswered question count as 0.
uint32_t AskLine(FrameId item, uint32_t msgId) {
    uint32_t answer = 0;
    FrameSendMsg(item, msgId, 0, reinterpret_cast<uintptr_t>(&answer));
    return answer;
}

// A line is shown when it has text and its channel is not filtered out.
void ShowIfWanted(FrameId item, bool visible) {
    // The user value is the comm type that AddLine stored. A line counts as having text from the
    // moment it is set; if decoding leaves nothing, GM_CHAT_LINE_NOTIFY_EMPTY hides it afterwards.
    FrameShow(item, visible && AskLine(item, GM_CHAT_LINE_MSG_HAS_TEXT) && !IsHidden(FrameGetUserValue(item)));
}

// A fade with equal ends and a length of zero serves as a plain set.
void SetOpacityNow(FrameId item, float opacity) {
    FrameFadeOpacity(item, opacity, opacity, 0, FRAME_FADE_FROM_SOURCE);
}

// Goes by item code, which is no longer the display order once lines are reused. The callback is a
// plain function pointer, so a lambda passed here cannot capture and gets the log as its argument.
void ForEachLine(const LogObj* obj, void (*fn)(const LogObj*, FrameId)) {
    for (uint32_t code = 0; code < obj->itemCount; ++code)
        if (const FrameId item = Item(obj, code))
            fn(obj, item);
}

// Puts one coded text at the end of the list. A line from the store (history) starts marked as
// faded with opacity 0, a live one unfaded with opacity 1.
void AddLine(LogObj* obj, uint32_t commType, const char16_t coded[], uint64_t fileTime, bool history) {
    ASSERTMSG(obj->itemCount <= CHAT_LOG_SIZE, "m_itemCount <= CHAT_LOG_SIZE");
    FrameId  item = 0;
    uint32_t code = 0;
    // With room left, the count is the new code: the first line gets 0, the 512th gets 511.
    if (obj->itemCount < CHAT_LOG_SIZE) {
        code = obj->itemCount;
        item = CtlFrameListAddItem(obj->page, 0, code, GmChatLogLineProc, 0);
        FrameSetMouseFlags(item, 0, ~0u);
        ++obj->itemCount;
    } else {
        CtlFrameListGetAdjacentItem(obj->page, 2, 0, &item, &code);
        ASSERTMSG(item, "itemFrameId");
        if (obj->active && FrameIsShown(item)) {
            CtlViewScrollData d{};
            CtlViewGetVerticalScrollData(obj->view, &d);
            if (d.position < d.rangeMax - d.pageSize + 1) {
                // The oldest line leaves the top: the visible lines stay put.
                const FrameRect r = FrameGetOuterRect(item);
                CtlViewSetVerticalScrollPos(obj->view, d.position - int32_t(std::lround(r.top - r.bottom)));
            }
        }
        CtlFrameListMoveItem(obj->page, code, 3, 0);
    }
    // Tests the argument and not the user value, which in a reused frame still holds the former
    // line's comm type until the end of this function.
    FrameShow(item, !IsHidden(commType));
    const GmChatLineText text{coded, commType, uint32_t(fileTime), uint32_t(fileTime >> 32)};
    FrameSendMsg(item, GM_CHAT_LINE_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(&text), 0);
    FrameSendMsg(item, GM_CHAT_LINE_MSG_SET_FADED, history, 0);
    SetOpacityNow(item, history ? 0.0f : 1.0f);
    // An inactive log jumps to its end with each line added. An active one is left where the
    // reader has scrolled it.
    if (!obj->active) {
        CtlViewScrollData d{};
        CtlViewGetVerticalScrollData(obj->view, &d);
        CtlViewSetVerticalScrollPos(obj->view, d.rangeMax);
    }
    FrameSetUserValue(item, commType);
    // The timer's code is the item code, so a reused frame may still have its former line's timer
    // running. Killing it gives the new text its full 18.5 seconds.
    FrameKillTimer(obj->frame, code);
    FrameSetTimer(obj->frame, code, GM_CHAT_LINE_SHOW_SECONDS);
}

// The template type is passed as the request code and comes back in FRAME_MSG_DECODED_TEXT, where
// it picks the slot in disclaimers.
void RequestDisclaimers(FrameId id) {
    FrameRequestDecodedText(id, TextEncodeString(STR_DISCLAIMER_EQUIP), ACCOUNT_TEMPLATE_TYPE_EQUIP);
    FrameRequestDecodedText(id, TextEncodeString(STR_DISCLAIMER_SKILL), ACCOUNT_TEMPLATE_TYPE_SKILL);
}

// Activating shows the unfiltered lines that have text at full opacity, faded or not. Deactivating
// hides the lines whose time has run out and leaves the younger ones to their timers.
void SetActive(LogObj* obj, bool active) {
    obj->active = active;
    if (active) {
        FrameSetMouseFlags(obj->view, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, FRAME_MOUSE_DROP | FRAME_MOUSE_WHEEL);
        FrameSetMouseFlags(obj->page, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, FRAME_MOUSE_DROP | FRAME_MOUSE_WHEEL);
    } else {
        FrameSetMouseFlags(obj->page, 0, ~0u);
        FrameSetMouseFlags(obj->view, 0, ~0u);
    }
    CtlViewShowScrollBars(obj->view, active);
    ForEachLine(obj, [](const LogObj* o, FrameId item) {
        if (o->active)
            SetOpacityNow(item, 1);
        ShowIfWanted(item, o->active || !AskLine(item, GM_CHAT_LINE_MSG_GET_FADED));
    });
}

// The lines are set again from the chat client's store, oldest first from
// the list's first line, without making frames.
void ResetFromHistory(const LogObj* obj) {
    // A line's time stamp is part of the text encoded in SetText, so switching stamps on or off
    // needs the stored text and time once more. Decoding again would not be enough.
    FrameId  first     = 0;
    uint32_t firstCode = 0;
    CtlFrameListGetAdjacentItem(obj->page, 2, 0, &first, &firstCode);
    unsigned index = 0, commType = 0;
    uint64_t fileTime = 0;
    for (uint32_t k = 0;; ++k) {
        const char16_t* coded = ChatLogGetNext(&index, &commType, &fileTime);
        if (!coded)
            break;
        // Codes follow the display order but wrap around. After 514 lines the first code is 2, so
        // k = 0 goes to item 2, k = 509 to item 511 and k = 510 to item 0.
        const FrameId item = Item(obj, (firstCode + k) % CHAT_LOG_SIZE);
        if (!item)
            continue;
        // Sends the text alone. User value, faded mark and timer stay as they are, so the store's
        // order has to match the list's.
        const GmChatLineText text{coded, commType, uint32_t(fileTime), uint32_t(fileTime >> 32)};
        FrameSendMsg(item, GM_CHAT_LINE_MSG_SET_TEXT, reinterpret_cast<uintptr_t>(&text), 0);
    }
}

// After a filter change the wanted lines come back at full opacity, even in an inactive log.
void OnPrefFlag(const LogObj* obj, const PrefUiMsg& msg) {
    if (msg.pref >= PREF_FLAG_FILTER_FIRST && msg.pref <= PREF_FLAG_FILTER_LAST) {
        ForEachLine(obj, [](const LogObj*, FrameId item) {
            SetOpacityNow(item, 1);
            ShowIfWanted(item, true);
        });
    } else if (msg.pref == PREF_FLAG_TIME_STAMPS) {
        ResetFromHistory(obj);
    }
}

void OnLineNotify(const LogObj* obj, const CtlFrameListItemNotify& n) {
    switch (n.notifyId) {
        case GM_CHAT_LINE_NOTIFY_DISCLAIMER: {
            // The vector belongs to the asking line, which reads it as soon as the notification
            // returns. The terminator is added even to an empty disclaimer, because the line
            // asserts that the vector is not empty and ends in 0.
            auto* copy = reinterpret_cast<std::vector<char16_t>*>(n.extra);
            ASSERTMSG(n.value < ACCOUNT_TEMPLATE_TYPES, "templateType < arrsize(m_decodedTemplateDisclaimers)");
            ASSERTMSG(copy, "decodedDisclaimerText");
            const std::u16string& text = obj->disclaimers[n.value];
            copy->assign(text.begin(), text.end());
            copy->push_back(0);
            break;
        }
        case GM_CHAT_LINE_NOTIFY_SENDER:
            // The name is passed on as the pointer that came in. It points into a local buffer of
            // the line's OnAnchor, so the parent has to use or copy it during the call.
            FrameNotifyParent(obj->frame, GM_CHAT_NOTIFY_SENDER, n.value, 0);
            break;
        case GM_CHAT_LINE_NOTIFY_EMPTY:
            // The frame is hidden but keeps its place and code, and is reused in its turn.
            if (const FrameId item = Item(obj, uint32_t(n.value)))
                FrameShow(item, 0);
            break;
    }
}

void OnNotify(const LogObj* obj, const FrameNotifyRecord& n) {
    if (n.childCode != GM_CHAT_LOG_CHILD_VIEW)
        return;
    if (n.notifyId == VIEW_NOTIFY_ITEM) {
        OnLineNotify(obj, *reinterpret_cast<const CtlFrameListItemNotify*>(n.wparam));
    } else if (n.notifyId == VIEW_NOTIFY_PAGE_SIZE) {
        // A log that showed its newest line keeps showing it.
        const auto& change = *reinterpret_cast<const CtlViewPageSizeChange*>(n.wparam);
        // The old values decide, since the new page size already applies. A page size of 0 counts
        // as being at the end. With rangeMax 1000 and a page growing from 200 to 300, a log at 801
        // moves to 701.
        const CtlViewScrollData& was = change.oldVertical;
        if (was.pageSize == 0 || was.position >= was.rangeMax - was.pageSize + 1)
            CtlViewSetVerticalScrollPos(obj->view, change.newVertical.rangeMax - change.newVertical.pageSize + 1);
    }
}

// Encoded string 1 stands in for a missing name, so that the sender format still gets a coded
// argument.
const char16_t* OrEmpty(const char16_t* coded) {
    return coded ? coded : TextEncodeString(1);
}


// Turns the four kinds of chat message into one coded text. Whatever the kind, the record must
// begin with the comm type in a pointer-sized field, as it is read before the kind is known.
void OnChatMsg(LogObj* obj, uint32_t msgId, uintptr_t wparam) {
    const uint32_t commType = uint32_t(*reinterpret_cast<const uintptr_t*>(wparam));
    if (commType == CHAT_COMM_NOT_LOGGED)
        return;
    // These buffers hold the encoded strings that coded points to, so they are declared outside
    // the switch and live until AddLine is done.
    TextBuffer      line, name;
    const char16_t* coded = nullptr;
    switch (msgId) {
        case CHAR_UI_CHAT_PLAYER:
            // Taken as it comes, with no sender format put around it.
            coded = reinterpret_cast<const char16_t*>(reinterpret_cast<const CharUiChatPlayer*>(wparam)->text);
            break;
        case CHAR_UI_CHAT_AGENT: {
            const auto& r       = *reinterpret_cast<const CharUiChatAgent*>(wparam);
            const auto* speaker = reinterpret_cast<const char16_t*>(r.speaker);
            const auto* text    = reinterpret_cast<const char16_t*>(r.text);
            // Both texts are already coded and get nested in another string. If either does not
            // fit for that, the whole message is dropped.
            if (!ChatTextsFramable({speaker, text}))
                return;
            coded = TextBufferEncodeStringParams(&line, STR_SENDER, TEXT_PARAM_CODED1, speaker, TEXT_PARAM_CODED1 + 1,
                                                 text, 0u);
            break;
        }
        case CHAR_UI_CHAT_SENDER: {
            const auto&     r      = *reinterpret_cast<const CharUiChatSender*>(wparam);
            const auto*     sender = reinterpret_cast<const char16_t*>(r.senderName);
            const auto*     suffix = reinterpret_cast<const char16_t*>(r.senderTag);
            const auto*     text   = reinterpret_cast<const char16_t*>(r.text);
            // Sender and tag go in as plain STR parameters, so the check covers just the coded
            // text.
            if (!ChatTextsFramable({text}))
                return;
            if (!suffix || !*suffix) {
                coded = TextBufferEncodeStringParams(&line, STR_SENDER, TEXT_PARAM_STR1, sender,
                                                     TEXT_PARAM_CODED1 + 1, text, 0u);
            } else {
                // Name and tag are joined first. The result is itself a coded text, which is why
                // it goes into the line as CODED1 where a bare name goes in as STR1.
                const char16_t* full = TextBufferEncodeStringParams(&name, STR_NAME_SUFFIX, TEXT_PARAM_STR1, sender,
                                                                    TEXT_PARAM_STR1 + 1, suffix, 0u);
                coded = TextBufferEncodeStringParams(&line, STR_SENDER, TEXT_PARAM_CODED1, full,
                                                     TEXT_PARAM_CODED1 + 1, text, 0u);
            }
            break;
        }
        case CHAR_UI_CHAT_PLAYER_ID: {
            const auto&    r  = *reinterpret_cast<const CharUiChatPlayerId*>(wparam);
            // Comm type 11 takes the observer format just for an observer, and otherwise the usual
            // one. Comm type 1 has a format of its own.
            const uint32_t id = commType == 11 && MissionCliIsObserver() ? STR_SENDER_OBSERVER
                                : commType == 1                          ? STR_SENDER_ONE
                                                                         : STR_SENDER;
            const char16_t* sender = OrEmpty(CharCliPlayerGetName(PlayerId(r.playerId)));
            const auto*     text   = reinterpret_cast<const char16_t*>(r.text);
            if (!ChatTextsFramable({sender, text}))
                return;
            coded = TextBufferEncodeStringParams(&line, id, TEXT_PARAM_CODED1, sender, TEXT_PARAM_CODED1 + 1, text, 0u);
            break;
        }
    }
    ASSERTMSG(coded, "codedText");
    AddLine(obj, commType, coded, TimeGetFileTime(), false);
}

int32_t GmChatLogPageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    if (hdr->msgId == FRAME_MSG_GET_INSETS) {
        UiCtlAnswerInsets(lparam, {PAGE_INSET_LEFT, 0, 0, 0});
        return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void OnCreate(FrameId id, LogObj* obj) {
    // Set before any line is added, because AddLine starts its timers on this frame.
    obj->frame = id;
    FrameSetMouseFlags(id, 0, ~0u);
    obj->view = FrameCreate(id, VIEW_STYLE, GM_CHAT_LOG_CHILD_VIEW, UiCtlViewProc, 0, nullptr);
    CtlViewSetPage(obj->view, 0, CtlFrameListProc, 0);
    obj->page = CtlViewGetPageFrame(obj->view);
    FrameSubclass(obj->page, GmChatLogPageProc, 0);
    // Matches the initial active = false: no mouse input and no scroll bars until SetActive
    // changes both.
    FrameSetMouseFlags(obj->page, 0, ~0u);
    FrameSetMouseFlags(obj->view, 0, ~0u);
    CtlViewShowScrollBars(obj->view, 0);
    unsigned index = 0, commType = 0;
    uint64_t fileTime = 0;
    // The stored lines go in before the log registers for chat messages, so live lines follow
    // them. If the store holds more than CHAT_LOG_SIZE lines, the later ones take over the oldest
    // frames.
    while (const char16_t* coded = ChatLogGetNext(&index, &commType, &fileTime))
        AddLine(obj, commType, coded, fileTime, true);
    RequestDisclaimers(id);
    for (uint32_t msgId : kSubscribed)
        FrameRegisterMsg(id, msgId);
}

}  // namespace

int32_t GmChatLogProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, nullptr, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        OnCreate(id, CtlInstanceCreate<LogObj>(hdr));
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<LogObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    LogObj* obj = CtlInstanceGet<LogObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CHILD_NOTIFY:
            OnNotify(obj, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        case FRAME_MSG_DECODED_TEXT: {
            const auto& d = *reinterpret_cast<const FrameMsgDecodedText*>(wparam);
            ASSERTMSG(d.requestCode < ACCOUNT_TEMPLATE_TYPES, "requestCode < arrsize(m_decodedTemplateDisclaimers)");
            // A null text becomes an empty one, as a std::u16string must not be assigned from
            // null.
            obj->disclaimers[d.requestCode] = d.text ? d.text : u"";
            // Links decoded earlier were built with the former disclaimer, so the lines decode
            // again and ask for the new one.
            ForEachLine(obj, [](const LogObj*, FrameId item) { FrameSendMsg(item, GM_CHAT_LINE_MSG_REFRESH, 0, 0); });
            return 0;
        }
        case FRAME_MSG_TIMER: {
            const FrameId item = Item(obj, reinterpret_cast<const FrameMsgTimer*>(wparam)->code);
            if (!item)
                return 0;
            // Marked even while the log is active, so that SetActive can hide the line later. The
            // visible fade runs just in an inactive log.
            FrameSendMsg(item, GM_CHAT_LINE_MSG_SET_FADED, 1, 0);
            if (!obj->active)
                FrameFadeOpacity(item, 1, 0, GM_CHAT_LINE_FADE_SECONDS, 0);
            return 0;
        }
        case FRAME_MSG_SCREEN_METRICS:
            RequestDisclaimers(id);
            break;
        case GM_CHAT_LOG_MSG_SET_ACTIVE:
            SetActive(obj, wparam != 0);
            return 0;
        case GM_CHAT_LOG_MSG_SET_TOUCH:
            FrameSetTouchFlags(obj->view, wparam ? FRAME_TOUCH_DOWN : 0u, wparam ? 0u : FRAME_TOUCH_DOWN);
            return 0;
        case CHAR_UI_CHAT_PLAYER:
        case CHAR_UI_CHAT_AGENT:
        case CHAR_UI_CHAT_SENDER:
        case CHAR_UI_CHAT_PLAYER_ID:
            OnChatMsg(obj, hdr->msgId, wparam);
            return 0;
        case UI_MSG_CHAT_FILTER_LEVEL:
            // The filter level is applied while a line decodes, so decoding again is enough and
            // the texts need not be set anew.
            ForEachLine(obj, [](const LogObj*, FrameId item) { FrameSendMsg(item, GM_CHAT_LINE_MSG_REFRESH, 0, 0); });
            return 0;
        case UI_MSG_PREF_FLAG:
            OnPrefFlag(obj, *reinterpret_cast<const PrefUiMsg*>(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// ---- The state button and the tab strip -----------------------------------------------------

namespace {

// Also the start value: the button shows no image until its first GM_CHAT_BTN_MSG_SET_STATE brings
// a state below 3.
constexpr uint32_t BTN_STATE_NONE = 3;
constexpr uint32_t BTN_LAYER      = 5;
// The tabs' background takes the button's background layer: this frame
// system shows layer 7 only under the key focus's caret.
constexpr uint32_t TAB_LAYER      = 0;

struct BtnObj {
    FrameId         frame = 0;
    uint32_t        state = BTN_STATE_NONE;
    // Owned by the button: made at creation, destroyed with it, and tested for null before use.
    HFrameImageList images = nullptr;
};

int32_t GmChatTabBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_ADD_FILL:
            return 0;  // the art is the background
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            // The art goes in before FrameDefProc adds the default content, and just when this
            // layer is among those being rebuilt.
            if (m.layers & (1u << TAB_LAYER))
                UiCtlAddArtThirds(hdr->frameId, m.outer, GM_CHAT_ART_TAB, {32, 32}, TAB_LAYER, nullptr);
            break;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {0, 0, 0, 0});
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

}  // namespace

int32_t GmChatBtnProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, UiCtlBtnProc);
        case FRAME_MSG_CREATE: {
            BtnObj* obj = CtlInstanceCreate<BtnObj>(hdr);
            obj->frame  = id;
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(GM_CHAT_ART_BTN, name);
            obj->images = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {40, 32}, {64, 64}, name, 2);
            break;
        }
        case FRAME_MSG_DESTROY: {
            BtnObj* obj = CtlInstanceGet<BtnObj>(hdr);
            if (obj->images)
                FrameImageListDestroy(obj->images);
            CtlInstanceDestroy<BtnObj>(hdr);
            break;
        }
        case GM_CHAT_BTN_MSG_SET_STATE:
            // Stored before the content is cleared, because the rebuild picks the image from it.
            CtlInstanceGet<BtnObj>(hdr)->state = uint32_t(wparam);
            FrameContentClear(id);
            return 0;
        case FRAME_MSG_CONTENT_REBUILD: {
            if (!hdr->param || !*hdr->param)
                break;
            const BtnObj* obj = CtlInstanceGet<BtnObj>(hdr);
            const auto&   m   = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            // The default content comes first and the image is added after it, once the frame has
            // been found still valid. State 0 takes image 0, states 1 and 2 take image 1.
            const int32_t r   = FrameDefProc(hdr, wparam, lparam);
            if ((m.layers & (1u << BTN_LAYER)) && obj->state < BTN_STATE_NONE && obj->images && FrameIsValid(id))
                FrameContentAddImage(id, m.content, obj->images, obj->state == 0 ? 0 : 1, BTN_LAYER, nullptr);
            return r;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t GmChatPageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            return UiCtlAnswerBase(hdr, wparam, lparam, UiCtlTabPageProc);
        case FRAME_MSG_CREATE:
            FrameSetMouseFlags(hdr->frameId, 0, ~0u);
            break;
        case GM_CHAT_PAGE_MSG_SET_STATE:
            // The state number is not kept here; the message just has the strip's content built
            // again.
            FrameContentClear(hdr->frameId);
            return 0;
        case FRAME_MSG_EX + 8: {
            // The base class fills in the look first. Setting btnProc before this call would let
            // the base overwrite it.
            const int32_t r = FrameDefProc(hdr, wparam, lparam);
            if (lparam)
                reinterpret_cast<CtlPageLook*>(lparam)->btnProc = GmChatTabBtnProc;
            return r;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

uint32_t GmChatGetLineColor(uint32_t commType) {
    return commType < COMM_TYPES ? kColors[commType].text : kOtherColors.text;
}

uint32_t GmChatGetLineAccentColor(uint32_t commType) {
    return commType < COMM_TYPES ? kColors[commType].accent : kOtherColors.accent;
}
