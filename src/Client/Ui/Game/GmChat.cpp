/*
 * Runs the chat window: a log, channel tabs, channel filters, a message input and a name input for
 * whispers. GmChatProc receives the window's messages and owns the GmChat object, which lives in
 * the frame's param slot from creation to destruction. Clicks, hot keys and interface messages end
 * in GmChatSetState, the one place that changes state and tab, shows or hides the child frames and
 * stores the choice in the preferences. Changes to guild membership and to some preference flags
 * rebuild the tab strip.
 */
#include "Client/Ui/Game/GmChat.h"

#include <vector>

#include "Base/Rtl/Assert.h"
#include "Client/Chat/CtApi.h"
#include "Client/Guild/Cli/GuildCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/GmChatInt.h"
#include "Client/Ui/Game/GmChatLog.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Event/EvtInput.h"
#include "Engine/Text/Text.h"

namespace {

struct TabRow {
    uint32_t commType;
    char16_t designator;
    uint32_t hotKey;  // the key whose shifted character is the designator on a US layout
    uint32_t text, observerText;
};
// The row index is the tab number. It also serves as page code and is the value stored under
// GM_CHAT_PREF_TAB, so moving a row changes what stored preferences mean.
const TabRow kTabs[CHAT_TABS] = {
    {3, u'!', 49, 722, 722},   {0, u'%', 53, 16194, 16194}, {9, u'@', 50, 723, 723},
    {11, u'#', 51, 725, 724},  {12, u'$', 52, 726, 726},    {14, u'"', 3, 727, 727},
};
// The strip's order of the tabs; their page codes are the tab numbers.
const uint32_t kStripOrder[CHAT_TABS] = {0, 2, 3, 4, 1, 5};

struct FilterRow {
    uint32_t commType, text, observerText;
};
// The row index is also the child code of the toggle, by which FilterRowProc finds the channel of
// a clicked button.
const FilterRow kFilters[] = {{3, 718, 718}, {9, 717, 717}, {11, 720, 719}, {12, 721, 721}, {0, 27504, 27504},
                              {6, 716, 716}};

constexpr uint32_t KEYS_NONE          = 117;
constexpr uint32_t NAME_LIMIT         = 20;  // with the terminator
constexpr uint32_t STR_NAME_HINT      = 730;
constexpr uint32_t EDIT_MSG_HINT      = 91;
constexpr uint32_t EDIT_MSG_REDRAW    = 99;
constexpr uint32_t CHAT_HOT_KEY_FLAGS = FRAME_KEY_SHIFT;
constexpr uint32_t SLASH_KEY_FLAGS    = FRAME_KEY_ANY_MODIFIERS;
constexpr uint32_t STYLE_STATE_BTN    = 0x20000;
constexpr uint32_t STYLE_MESSAGE      = 0x2020000;
constexpr uint32_t STYLE_NAME         = 0x492E000;
constexpr uint32_t STYLE_FILTER_BTN   = CTL_BTN_STYLE_CHECK;

// Create registers the window for these, and each has its case in GmChatProc.
const uint32_t kUiMessages[] = {CHAT_UI_NAME_SET, GUILD_UI_JOINED, GUILD_UI_RESET, UI_MSG_PREF_FLAG,
                                GM_CHAT_UI_INSERT};

bool Observer() {
    return MissionCliIsObserver() != 0;
}

GmChat* Obj(const FrameMsgHdr* hdr) {
    return reinterpret_cast<GmChat*>(*hdr->param);
}

// Changes nothing. It fills the pages of the strip, which have no content of their own, and holds
// the subclass place that GmChatSetState swaps.
int32_t PassProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    return FrameDefProc(hdr, wparam, lparam);
}

// Closed and typing: the window's background is not drawn and the window
// itself takes no hit, so that the world under the lines stays playable.
int32_t NoBackgroundProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD:
            return 0;
        case FRAME_MSG_HIT_TEST:
        case FRAME_MSG_HIT_TEST_CHILD:
            *reinterpret_cast<const FrameMsgHitTest*>(wparam)->result = 0;
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Observers lose tabs 0 and 4, and a player without a guild loses 1 and 2. Tabs 3 and 5 are never
// disabled here, which leaves ChooseTab something to fall back on.
bool TabDisabled(const GmChat* chat, uint32_t tab) {
    if (Observer() && (tab == 0 || tab == 4))
        return true;
    return !chat->inGuild && (tab == 1 || tab == 2);
}

// Accepts any number, CHAT_TABS included, and a window whose strip does not exist yet; both give
// false.
bool TabUsable(const GmChat* chat, uint32_t tab) {
    const FrameId tabs = GmChatChild(chat, GM_CHAT_CHILD_TABS);
    return tabs && tab < CHAT_TABS && CtlPageGetPageFrame(tabs, int32_t(tab)) &&
           CtlPageIsPageEnabled(tabs, int32_t(tab));
}

// Falls back by tab number, not by place in the strip: an observer without a guild who asks for
// tab 0 gets tab 3.
uint32_t ChooseTab(const GmChat* chat, uint32_t tab) {
    if (TabUsable(chat, tab))
        return tab;
    for (uint32_t t = 0; t < CHAT_TABS; ++t)
        if (TabUsable(chat, t))
            return t;
    ASSERTMSG(false, "chosenTab != CHAT_TABS");
    return 0;
}

bool InputEmpty(const GmChat* chat, uint32_t code) {
    return CtlEditGetTextLength(GmChatChild(chat, code)) == 0;
}

// Labels and disabled pages are settled while the strip is built, so a change of guild or
// preference replaces the whole strip. The selected page and the visibility are read from the old
// strip before it is destroyed.
void RebuildTabs(GmChat* chat) {
    int32_t page  = int32_t(CHAT_TABS);
    bool    shown = true;
    if (const FrameId old = GmChatChild(chat, GM_CHAT_CHILD_TABS)) {
        page  = CtlPageGetCurrentPage(old);
        shown = FrameIsShown(old);
        FrameDestroy(old);
    }
    // The chat's strip is the game's tab pages beneath its own look.
    const FrameId tabs = FrameCreate(chat->frame, 0, GM_CHAT_CHILD_TABS, GmChatPageProc, 0, u"Tabs");
    FrameSetLayer(tabs, -1);
    FrameApplyForm(chat->frame, u"GmChat");
    for (uint32_t tab : kStripOrder) {
        const uint32_t text = Observer() ? kTabs[tab].observerText : kTabs[tab].text;
        const CtlPageItem item{reinterpret_cast<uintptr_t>(TextEncodeString(text)), 0, int32_t(tab), PassProc, 0};
        CtlPageAddPage(tabs, &item);
        if (TabDisabled(chat, tab))
            CtlPageEnablePage(tabs, int32_t(tab), false);
    }
    // On the first build page is still CHAT_TABS, which TabUsable refuses, so nothing is selected.
    // A page that has just become disabled is not selected again either.
    if (page >= 0 && TabUsable(chat, uint32_t(page)))
        CtlPageSelectPage(tabs, page);
    FrameShow(tabs, shown);
    // A state of CHAT_STATES means that none has been set; Create then picks state and tab itself
    // once the strip stands. Otherwise a tab that is no longer usable gives way to another.
    if (chat->state != CHAT_STATES)
        GmChatSetState(chat, chat->state, ChooseTab(chat, chat->tab));
}

// The recipient is the given name, else the one already in the name input, else the last whisper
// name. The focus goes to the message, and to the name input only when none of the three exists.
void StartWhisper(GmChat* chat, const char16_t name[]) {
    if (!TabUsable(chat, CHAT_TAB_WHISPER))
        return;
    GmChatSetState(chat, GmChatStateForInput(chat), CHAT_TAB_WHISPER);
    const FrameId message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    const FrameId nameEdit = GmChatChild(chat, GM_CHAT_CHILD_NAME);
    CtlEditSetText(message, u"");
    FrameId focus = message;
    if (name && *name) {
        char16_t base[CHAT_NAME_CHARS];
        ChatCopyNameBase(base, name, CHAT_NAME_CHARS);
        CtlEditSetText(nameEdit, base);
    } else if (InputEmpty(chat, GM_CHAT_CHILD_NAME)) {
        if (const char16_t* last = ChatGetLastWhisperName())
            CtlEditSetText(nameEdit, last);
        else
            focus = nameEdit;
    }
    // GmChatSetState ran these before the name was filled in, or returned early without running
    // them, so they are repeated for the final texts.
    GmChatInputSetLimit(chat);
    GmChatInputRuleCheck(chat);
    FrameSetKeyFocus(focus);
}

void HandNames(GmChat* chat, const TArray<char16_t>& set) {
    const std::vector<char16_t> names(set.begin(), set.begin() + set.Count());
    CtlEditAutoCompleteSetCandidates(GmChatChild(chat, GM_CHAT_CHILD_NAME), &names);
}

// Restores an input's unsent text, and the focus it had, from the chat client.
void Restore(FrameId edit, uint32_t (*get)(TArray<char16_t>*, uint32_t*)) {
    TArray<char16_t> text;
    uint32_t         hadFocus = 0;
    get(&text, &hadFocus);
    // A count below 2 leaves room for no more than the terminator. Nothing is restored then, and
    // the focus stays where it is.
    if (text.Count() < 2 || !text[0])
        return;
    CtlEditSetText(edit, text.Ptr());
    if (hadFocus) {
        FrameSetKeyFocus(edit);
        const uint32_t end = CtlEditGetTextLength(edit);
        CtlEditSetSelection(edit, end, end);
    }
}

// The channel filters: a toggle per channel, checked while its lines show.
int32_t FilterRowProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE:
            for (uint32_t i = 0; i < std::size(kFilters); ++i) {
                const uint32_t text = Observer() ? kFilters[i].observerText : kFilters[i].text;
                const FrameId  btn  = FrameCreate(id, STYLE_FILTER_BTN, i, UiCtlBtnProc,
                                                  reinterpret_cast<uintptr_t>(TextEncodeString(text)), nullptr);
                CtlBtnSetChecked(btn, !ChatCommTypeIsHidden(kFilters[i].commType));
            }
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& r       = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            FrameRect   margins = {0, 0, r.contentWidth, r.contentHeight};
            for (uint32_t i = 0; i < std::size(kFilters); ++i) {
                // The six toggles share the width equally, and each placement uses up its part of
                // the margins, so the next one starts where the last ended: a width of 600 gives
                // 100 each.
                FrameMarginsParams params{FrameMarginsParams::INPUT_WIDTH_FIXED | FrameMarginsParams::INPUT_HEIGHT_FIXED,
                                          r.contentWidth / std::size(kFilters), r.contentHeight, 0, 0, 0, 0};
                FramePlaceInMargins(FrameGetChild(id, i),
                                    FRAME_MARGIN_LEFT | FRAME_MARGIN_TOP | FRAME_MARGIN_CONSUME_H, &margins, &params);
            }
            break;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // The child code is checked before it indexes kFilters, and only direct children
            // count.
            if (FrameGetParent(n.childId) != id || n.childCode >= std::size(kFilters))
                break;
            if (n.notifyId != CTL_BTN_NOTIFY_CHECKED && n.notifyId != CTL_BTN_NOTIFY_UNCHECKED)
                break;
            const uint32_t flag = ChatCommTypeGetPrefFlag(kFilters[n.childCode].commType);
            ASSERTMSG(flag != CHAT_PREF_NONE, "PREF_FLAGS != prefFilterFlag");
            // The flag means hidden, so unchecking a toggle sets it and checking clears it.
            PrefSetFlag(flag, n.notifyId == CTL_BTN_NOTIFY_UNCHECKED);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The order matters: the inputs and the strip must exist, their texts be restored and the state
// subclass be in place before the first GmChatSetState, which uses them all.
void Create(GmChat* chat) {
    const FrameId f   = chat->frame;
    FrameCreate(f, STYLE_STATE_BTN, GM_CHAT_CHILD_STATE_BTN, GmChatBtnProc, 0, u"BtnStateSwitch");
    const FrameId message = FrameCreate(f, STYLE_MESSAGE, GM_CHAT_CHILD_MESSAGE, UiCtlEditProc, 0, u"EditMessage");
    FrameSubclass(message, GmChatInputHook, 0);
    const FrameId name = FrameCreate(f, STYLE_NAME, GM_CHAT_CHILD_NAME, UiCtlEditAutoCompleteProc, 0, u"EditName");
    FrameSubclass(name, GmChatInputHook, 0);
    CtlEditSetMaxChars(name, NAME_LIMIT);
    FrameSendMsg(name, EDIT_MSG_HINT, reinterpret_cast<uintptr_t>(TextEncodeString(STR_NAME_HINT)), 0);
    FrameCreate(f, 0, GM_CHAT_CHILD_FILTERS, FilterRowProc, 0, u"Filters");
    const FrameId log = FrameCreate(f, 0, GM_CHAT_CHILD_LOG, GmChatLogProc, 0, u"Log");
    FrameSetLayer(log, -1);
    FrameApplyForm(f, u"GmChat");

    Restore(message, ChatEditGetMessageFragment);
    Restore(name, ChatEditGetWhisperNameFragment);
    // The last whisper name only fills a gap; an unsent name that was just restored stays.
    if (InputEmpty(chat, GM_CHAT_CHILD_NAME))
        if (const char16_t* last = ChatGetLastWhisperName())
            CtlEditSetText(name, last);

    RebuildTabs(chat);
    FrameSubclass(f, UiCtlPanelProc, UI_CTL_PANEL_4);
    // The handle is kept so that GmChatSetState can replace this procedure with the one that suits
    // each state.
    chat->stateClass = FrameSubclass(f, PassProc, 0);

    const int32_t storedState = PrefGetValue(GM_CHAT_PREF_STATE);
    // A stored state out of range becomes 0. A tab out of range becomes CHAT_TABS, which ChooseTab
    // turns into the first usable one.
    uint32_t      state       = storedState >= 0 && storedState < int32_t(CHAT_STATES) ? uint32_t(storedState) : 0;
    const int32_t storedTab   = PrefGetValue(GM_CHAT_PREF_TAB);
    uint32_t      tab = storedTab >= 0 && storedTab < int32_t(CHAT_TABS) ? uint32_t(storedTab) : uint32_t(CHAT_TABS);
    // A whisper tab without a recipient is not reopened.
    if (tab == CHAT_TAB_WHISPER && InputEmpty(chat, GM_CHAT_CHILD_NAME))
        tab = 0;
    tab = ChooseTab(chat, tab);
    // A new player finds the input open on an outpost until the first line.
    if (state == CHAT_STATE_CLOSED && MissionCliGetMap() == MISSION_MAP_OUTPOST &&
        PrefGetFlag(GM_CHAT_PREF_FIRST_HINT))
        state = CHAT_STATE_TYPING;
    GmChatSetState(chat, state, tab);

    TArray<char16_t> names;
    ChatEditGetNameSet(&names);
    HandNames(chat, names);
    // The keys are registered with Shift, so key 49 selects tab 0 only while Shift is held.
    for (const TabRow& row : kTabs) {
        ASSERTMSG(row.hotKey != KEYS_NONE, "KEYS != tabHotKey");
        FrameRegisterKey(f, row.hotKey, CHAT_HOT_KEY_FLAGS);
    }
    FrameRegisterKey(f, GM_CHAT_KEY_SLASH, SLASH_KEY_FLAGS);
    for (uint32_t msg : kUiMessages)
        FrameRegisterMsg(f, msg);
}

// The slash key keeps the tab but replaces any unsent text with the slash. The caret goes behind
// it, at position 1, so that typing continues the command.
void OnKey(GmChat* chat, uint32_t key) {
    if (key == GM_CHAT_KEY_SLASH) {
        if (chat->state == CHAT_STATE_CLOSED)
            GmChatSetState(chat, CHAT_STATE_TYPING, chat->tab);
        const FrameId message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
        CtlEditSetText(message, u"/");
        FrameSetKeyFocus(message);
        CtlEditSetSelection(message, 1, 1);
        return;
    }
    const uint32_t tab = GmChatTabOfHotKey(key);
    if (tab < CHAT_TABS)
        GmChatSwitchTab(chat, tab);
}

// Notifications from deeper frames are dropped first. The input code then gets its turn, and what
// it does not take is handled here only if it is FRAME_NOTIFY_EX.
void OnNotify(GmChat* chat, const FrameNotifyRecord& n) {
    if (FrameGetParent(n.childId) != chat->frame || GmChatInputOnNotify(chat, n) || n.notifyId != FRAME_NOTIFY_EX)
        return;
    switch (n.childCode) {
        case GM_CHAT_CHILD_STATE_BTN:
            // The button knows two ways only: closed becomes open, while both open and typing
            // become closed.
            GmChatSetState(chat, chat->state == CHAT_STATE_CLOSED ? CHAT_STATE_OPEN : CHAT_STATE_CLOSED, chat->tab);
            break;
        case GM_CHAT_CHILD_LOG:
            // The log hands over the name in wparam; a null or empty one makes StartWhisper look
            // for a recipient itself.
            StartWhisper(chat, reinterpret_cast<const char16_t*>(n.wparam));
            break;
        case GM_CHAT_CHILD_TABS: {
            const uint32_t tab = uint32_t(n.wparam);
            ASSERTMSG(tab < CHAT_TABS, "pageCode < CHAT_TABS");
            GmChatSetState(chat, chat->state, tab);
            const bool toName = tab == CHAT_TAB_WHISPER && InputEmpty(chat, GM_CHAT_CHILD_NAME);
            FrameSetKeyFocus(GmChatChild(chat, toName ? GM_CHAT_CHILD_NAME : GM_CHAT_CHILD_MESSAGE));
            break;
        }
    }
}

// Does nothing while the window is closed, since both inputs are hidden then. A shown but empty
// name input comes before the message.
void Focus(GmChat* chat) {
    const FrameId name = GmChatChild(chat, GM_CHAT_CHILD_NAME), message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    if (FrameIsShown(name) && InputEmpty(chat, GM_CHAT_CHILD_NAME))
        FrameSetKeyFocus(name);
    else if (FrameIsShown(message))
        FrameSetKeyFocus(message);
}

void OnPrefFlag(GmChat* chat, const PrefUiMsg& msg) {
    if (msg.pref == 4 || (msg.pref >= 7 && msg.pref <= 10))
        RebuildTabs(chat);
}

}  // namespace

// Children are looked up by code each time, so no frame id goes stale when RebuildTabs replaces
// the strip.
FrameId GmChatChild(const GmChat* chat, uint32_t code) {
    return FrameGetChild(chat->frame, code);
}

// Lets an input action wake a closed window without shrinking an open one.
uint32_t GmChatStateForInput(const GmChat* chat) {
    return chat->state == CHAT_STATE_CLOSED ? uint32_t(CHAT_STATE_TYPING) : chat->state;
}

// COMM_TYPES stands for no channel when the tab is out of range.
uint32_t GmChatTabCommType(uint32_t tab) {
    return tab < CHAT_TABS ? kTabs[tab].commType : COMM_TYPES;
}

char16_t GmChatTabDesignator(uint32_t tab) {
    return tab < CHAT_TABS ? kTabs[tab].designator : 0;
}

// CHAT_TABS means that no tab has this key; key 53, for example, gives tab 1.
uint32_t GmChatTabOfHotKey(uint32_t key) {
    for (uint32_t tab = 0; tab < CHAT_TABS; ++tab)
        if (kTabs[tab].hotKey == key)
            return tab;
    return CHAT_TABS;
}

// Closed shows neither strip nor inputs, typing shows both, and open adds the filters and makes
// the log active. The name input also needs the whisper tab. Calling this with the present state
// and tab does nothing, so callers need not compare first.
void GmChatSetState(GmChat* chat, uint32_t state, uint32_t tab) {
    if (state == chat->state && tab == chat->tab)
        return;
    bool      logActive = false, filters = false, strip = false, input = false;
    FrameProc stateProc = NoBackgroundProc;
    switch (state) {
        case CHAT_STATE_CLOSED: break;
        case CHAT_STATE_OPEN:
            logActive = filters = strip = input = true;
            stateProc = PassProc;
            break;
        case CHAT_STATE_TYPING: strip = input = true; break;
        default: ASSERTMSG(false, "No valid case for switch variable 'state'");
    }
    const char16_t* form = u"";
    uint32_t        hint = 0;
    // A closed window may carry any tab number, since no form or hint is chosen from it.
    if (state != CHAT_STATE_CLOSED) {
        ASSERTMSG(tab < CHAT_TABS, "No valid case for switch variable 'tab'");
        form = tab == CHAT_TAB_WHISPER ? u"GmChat-NameAndMessage" : u"GmChat-MessageOnly";
        hint = GmChatInputHint(chat, tab);
    }
    const FrameId f = chat->frame, message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    const FrameId tabs = GmChatChild(chat, GM_CHAT_CHILD_TABS), log = GmChatChild(chat, GM_CHAT_CHILD_LOG);
    FrameShow(GmChatChild(chat, GM_CHAT_CHILD_FILTERS), filters);
    FrameShow(tabs, strip);
    FrameShow(message, input);
    FrameShow(GmChatChild(chat, GM_CHAT_CHILD_NAME), input && tab == CHAT_TAB_WHISPER);
    FrameSendMsg(log, GM_CHAT_LOG_MSG_SET_ACTIVE, logActive, 0);
    FrameSendMsg(log, GM_CHAT_LOG_MSG_SET_TOUCH, logActive, 0);
    FrameApplyForm(f, form);
    // Open lets background and hits through as usual, while the other two states suppress them.
    // The content is cleared afterwards so that the background drawn under the former procedure
    // does not remain.
    FrameReplaceSubclass(f, chat->stateClass, stateProc, 0);
    FrameContentClear(f);
    FrameInvalidateLayout(f);
    FrameSendMsg(GmChatChild(chat, GM_CHAT_CHILD_STATE_BTN), GM_CHAT_BTN_MSG_SET_STATE, state, 0);
    FrameSendMsg(tabs, GM_CHAT_PAGE_MSG_SET_STATE, state, 0);
    FrameSendMsg(message, EDIT_MSG_HINT, hint ? reinterpret_cast<uintptr_t>(TextEncodeString(hint)) : 0, 0);
    FrameSendMsg(message, EDIT_MSG_REDRAW, 0, 0);

    // The new values are stored before the input calls, which receive only the chat object, and
    // before the page is selected: a notification raised by that selection would find the state
    // and tab already equal and change nothing more.
    const uint32_t oldState = chat->state, oldTab = chat->tab;
    chat->state = state;
    chat->tab   = tab;
    GmChatInputSetLimit(chat);
    GmChatInputRuleCheck(chat);
    if (tab != oldTab && tab < CHAT_TABS)
        CtlPageSelectPage(tabs, int32_t(tab));
    if (state != oldState)
        PrefSetValue(GM_CHAT_PREF_STATE, int32_t(state));
    // An old tab of CHAT_TABS means that none was set before, so the tab chosen at creation is not
    // written over the stored one.
    if (tab != oldTab && oldTab != CHAT_TABS)
        PrefSetValue(GM_CHAT_PREF_TAB, int32_t(tab));
}

// Ignores a tab that is missing or disabled. Otherwise it wakes a closed window, discards the
// unsent message and moves the focus to the input.
void GmChatSwitchTab(GmChat* chat, uint32_t tab) {
    if (!TabUsable(chat, tab))
        return;
    if (tab == CHAT_TAB_WHISPER) {
        StartWhisper(chat, nullptr);
        return;
    }
    GmChatSetState(chat, GmChatStateForInput(chat), tab);
    const FrameId message = GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
    CtlEditSetText(message, u"");
    FrameSetKeyFocus(message);
}

int32_t GmChatProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            auto* chat   = new GmChat;
            *hdr->param  = reinterpret_cast<uintptr_t>(chat);
            // The object is already in the param slot when Create runs, so messages sent back to
            // the window while its children are built find it.
            chat->frame  = hdr->frameId;
            Create(chat);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            delete Obj(hdr);
            *hdr->param = 0;
            return 0;
    }
    // Messages that arrive before creation or after destruction find no object and take the
    // default path.
    GmChat* chat = hdr->param ? Obj(hdr) : nullptr;
    if (!chat)
        return FrameDefProc(hdr, wparam, lparam);
    switch (hdr->msgId) {
        case FRAME_MSG_CHAR:
            // The designator typed with a tab's hot key ends here.
            FrameReleaseKeys(chat->frame);
            return 0;
        case FRAME_MSG_KEY_DOWN:
            OnKey(chat, reinterpret_cast<const uint32_t*>(wparam)[0]);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY:
            OnNotify(chat, *reinterpret_cast<const FrameNotifyRecord*>(wparam));
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = {m.availWidth, m.availHeight};
            return 0;
        }
        case GM_CHAT_MSG_CLOSE: GmChatSetState(chat, CHAT_STATE_CLOSED, chat->tab); return 0;
        case GM_CHAT_MSG_FOCUS: Focus(chat); return 0;
        case GM_CHAT_MSG_IS_CLOSED:
            ASSERTMSG(lparam, "closed");
            *reinterpret_cast<uint32_t*>(lparam) = chat->state == CHAT_STATE_CLOSED;
            return 0;
        // Only a closed window reacts, so a request for typing does not reduce one that is fully
        // open.
        case GM_CHAT_MSG_OPEN:
        case GM_CHAT_MSG_OPEN_TYPING:
            if (chat->state == CHAT_STATE_CLOSED)
                GmChatSetState(chat, hdr->msgId == GM_CHAT_MSG_OPEN ? CHAT_STATE_OPEN : CHAT_STATE_TYPING, chat->tab);
            return 0;
        case GM_CHAT_MSG_WHISPER: StartWhisper(chat, reinterpret_cast<const char16_t*>(wparam)); return 0;
        case CHAT_UI_NAME_SET: HandNames(chat, *reinterpret_cast<const TArray<char16_t>*>(wparam)); return 0;
        // The membership must be stored before the rebuild, which reads it to enable or disable
        // tabs 1 and 2.
        case GUILD_UI_JOINED:
        case GUILD_UI_RESET:
            chat->inGuild = hdr->msgId == GUILD_UI_JOINED;
            RebuildTabs(chat);
            return 0;
        case UI_MSG_PREF_FLAG: OnPrefFlag(chat, *reinterpret_cast<const PrefUiMsg*>(wparam)); return 0;
        // Here wparam points to a pointer to the text, whereas GM_CHAT_MSG_WHISPER passes the text
        // pointer itself.
        case GM_CHAT_UI_INSERT:
            GmChatInputInsert(chat, *reinterpret_cast<const char16_t* const*>(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// The action can be bound to several keys; index carries the place in the list from call to call,
// and one held key is enough. Observers get false whatever they hold.
bool GmChatIsKeyActionHeld() {
    if (Observer())
        return false;
    uint32_t index = 0, key = 0;
    while (FrameEnumKeyBindings(GM_CHAT_KEY_ACTION, &index, &key))
        if (EvtOsIsKeyDown(key))
            return true;
    return false;
}
