// The chat window's writing side: the hooks on its two inputs, composing a
// line, testing it against the territory's chat-text rules as the player
// types, the inputs' keys, the history, the commands the client answers
// itself, sending, and text inserted from other windows.
#include <string>
#include <string_view>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/TokenTable.h"
#include "Base/Rtl/Url.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/Chat/CtApi.h"
#include "Client/Comm/CommCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/GmChatInt.h"
#include "Client/Ui/UiLaunchUrl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Text/Text.h"
#include "Net/GameLib/GmChatText.h"

namespace {

// Engine keys the inputs answer.
enum : uint32_t {
    CHAT_KEY_ESCAPE    = 9,
    CHAT_KEY_ENTER     = 20,
    CHAT_KEY_TAB       = 22,
    CHAT_KEY_DOWN      = 28,
    CHAT_KEY_UP        = 31,
    CHAT_KEY_PAD_ENTER = 105,
};
constexpr uint32_t CHAT_KEY_MOD_SHIFT = 4;

// Notifications of the hooks to the window, and the hooks' own messages.
enum : uint32_t {
    CHAT_NOTIFY_COLOR = 13,  // wparam: uint32_t* colour, 0 for the edit's own
    CHAT_NOTIFY_KEY   = 14,  // wparam: the key record
};
enum : uint32_t {
    CHAT_EDIT_MSG_HINT      = 91,
    CHAT_EDIT_MSG_DRAW_TEXT = 94,
    CHAT_INPUT_MSG_REDRAW   = 99,
    CHAT_INPUT_MSG_WARNING  = 100,  // wparam: string id, CHAT_STR_NONE to remove
};

// Stands for "no warning" rather than a text: WarningText returns it for a line that breaks
// neither tested rule, and SetWarning removes the popup on it instead of encoding it.
constexpr uint32_t CHAT_STR_NONE          = 100298;
constexpr uint32_t CHAT_STR_BAD_CHARACTER = 715;
constexpr uint32_t CHAT_STR_BAD_SCRIPT    = 714;
constexpr uint32_t CHAT_STR_FIRST_HINT    = 728;
constexpr uint32_t CHAT_STR_WHISPER_HINT  = 729;
constexpr uint32_t CHAT_STR_INSERT_TOO_LONG = 63457;

constexpr uint32_t CHAT_INPUT_CHARS   = 120;  // typed characters at most
constexpr uint32_t CHAT_LINE_LENGTH   = CHAT_LINE_CHARS - 1;
constexpr uint32_t CHAT_WARNING_WIDTH = 400;
constexpr uint32_t CHAT_WARNING_STYLE = FRAME_STYLE_POPUP | FRAME_STYLE_PARENT_QUEUE;
constexpr uint32_t CHAT_URL_CHARS     = 256;
constexpr uint32_t CHAT_TEXT_LAYER    = 6;  // the edit's own text layer

// A message that begins with one of these carries its own designator, so Compose puts neither the
// tab's designator nor the whisper name before it.
constexpr std::u16string_view kTypedDesignators = u"!\"#$%/@";

// Each colour is fully opaque and so never 0, the value by which the input hook tells that it
// should leave drawing to the edit. A tab outside 0 to 5 asserts and falls back to white.
ColorArgb TabColor(uint32_t tab) {
    switch (tab) {
        case 0: return 0xFFFFFFFF;
        case 1: return 0xFFFFC060;
        case 2: return 0xFF00FF60;
        case 3: return 0xFF80C0FF;
        case 4: return 0xFFFFC0C4;
        case 5: return 0xFFE0E0E0;
    }
    ASSERTMSG(false, "No valid case for switch variable 'm_tab'");
    return 0xFFFFFFFF;
}

bool IsChatSpace(char16_t c) {
    return c == u'\t' || c == u'\n' || c == u'\v' || c == u'\f' || c == u'\r' || c == u' ';
}

std::u16string EditText(FrameId edit) {
    char16_t text[CHAT_LINE_CHARS];
    CtlEditGetText(edit, CHAT_LINE_CHARS, text);
    return text;
}

FrameId MessageEdit(const GmChat* chat) {
    return GmChatChild(chat, GM_CHAT_CHILD_MESSAGE);
}

FrameId NameEdit(const GmChat* chat) {
    return GmChatChild(chat, GM_CHAT_CHILD_NAME);
}

// The line that goes to the server, with the length of what stands before
// the message in it.
std::u16string Compose(const GmChat* chat, size_t* prefix) {
    // With the whisper tab, the name "Ann" and the message "hi", the line is the designator,
    // "Ann," and "hi": 7 characters with a prefix of 5. A message that brings its own designator
    // has a prefix of 0.
    const std::u16string message = EditText(MessageEdit(chat));
    std::u16string       line;
    if (message.empty() || kTypedDesignators.find(message[0]) == std::u16string_view::npos) {
        ASSERTMSG(GmChatTabCommType(chat->tab) != COMM_TYPES, "COMM_TYPES != commType");
        const char16_t designator = GmChatTabDesignator(chat->tab);
        ASSERTMSG(designator, "commDesignator");
        line = designator;
        if (chat->tab == CHAT_TAB_WHISPER)
            line += EditText(NameEdit(chat)) + u',';
    }
    // Taken before the message is appended, since the size at this point is the index of the
    // message's first character in the line.
    if (prefix)
        *prefix = line.size();
    line += message;
    // 121 characters at most, so that the line and its terminator fit the CHAT_LINE_CHARS buffer
    // GmChatInputRuleCheck validates into.
    if (line.size() > CHAT_LINE_LENGTH)
        line.resize(CHAT_LINE_LENGTH);
    return line;
}

// The control character text wins when both bits are set, as the input has room for one warning
// only.
uint32_t WarningText(uint32_t ruleFlags) {
    if (ruleFlags & CHAT_FAILURE_CONTROL)
        return CHAT_STR_BAD_CHARACTER;
    if (ruleFlags & CHAT_FAILURE_TERRITORY)
        return CHAT_STR_BAD_SCRIPT;
    return CHAT_STR_NONE;
}

// White marks a line that breaks a rule or starts with "/"; other lines take the colour of the
// current tab, even when they begin with another designator.
ColorArgb InputColor(const GmChat* chat) {
    const FrameId message = MessageEdit(chat);
    if (chat->ruleFlags || (CtlEditGetTextLength(message) && EditText(message)[0] == u'/'))
        return 0xFFFFFFFF;
    return TabColor(chat->tab);
}

// ---- Commands ----

enum : int32_t { GM_CMD_CHAT_DUMP, GM_CMD_EXAMINE, GM_CMD_TOGGLE_EXAMINE };
enum : int32_t { CMD_WIKI, CMD_REPORT, CMD_HELP };

// The table is filled once, on the first call. The words keep their dot because RunCommand strips
// only the slash, so the player types "/.chatDump".
const TokenTable& GameMasterCommands() {
    static const TokenTableEntry entries[] = {
        {u".chatDump", GM_CMD_CHAT_DUMP}, {u".examine", GM_CMD_EXAMINE}, {u".toggleexamine", GM_CMD_TOGGLE_EXAMINE}};
    static TokenTable table = [] {
        TokenTable t;
        TokenTableInit(&t, uint32_t(std::size(entries)), entries);
        return t;
    }();
    return table;
}

// The help command is listed under its word in several languages, all giving CMD_HELP, so it is
// found whatever language the client runs in.
const TokenTable& PlayerCommands() {
    static const TokenTableEntry entries[] = {
        {u"wiki", CMD_WIKI},          {u"report", CMD_REPORT},      {u"help", CMD_HELP},
        {u"\uB3C4\uC6C0", CMD_HELP},  {u"\uB3C4\uC6C0\uC918", CMD_HELP}, {u"aide", CMD_HELP},
        {u"hilfe", CMD_HELP},         {u"aiuto", CMD_HELP},         {u"ayuda", CMD_HELP},
        {u"\u5E6B\u52A9", CMD_HELP},  {u"\u5E2E\u52A9", CMD_HELP},  {u"\u30D8\u30EB\u30D7", CMD_HELP},
        {u"pomoc", CMD_HELP},
    };
    static TokenTable table = [] {
        TokenTable t;
        TokenTableInit(&t, uint32_t(std::size(entries)), entries);
        return t;
    }();
    return table;
}

// True when the client answered the typed "/" line itself.
bool RunCommand(const GmChat* chat, const std::u16string& message) {
    // False does not mean an error: Send then passes the line on to the server, which is how "/"
    // commands unknown to the client get there.
    if (message.empty() || message[0] != u'/')
        return false;
    const char16_t* cursor = message.c_str() + 1;
    char16_t        word[CHAT_LINE_CHARS];
    if (!StrToken(&cursor, u" \"", word, CHAT_LINE_CHARS))
        return false;
    // Extra blanks are skipped so that trailing spaces do not count as an argument. "/wiki fire"
    // gives the word "wiki" and the argument "fire", while "/wiki  " has no argument.
    while (*cursor == u' ')
        ++cursor;
    const char16_t* argument    = cursor;
    const bool      hasArgument = *argument != 0;
    int32_t         command     = -1;
    // Game master words are looked up only for game masters; for anyone else they miss the player
    // table too and go to the server as typed.
    if (MissionCliIsGameMaster() && TokenTableFind(&GameMasterCommands(), word, &command)) {
        switch (command) {
            case GM_CMD_CHAT_DUMP: ChatLogDump(); return true;
            case GM_CMD_EXAMINE:
                // With an argument or without a manual target the command leaves the switch, is
                // not found among the player commands, and so goes to the server.
                if (AvSelectGetManualTarget() && !hasArgument) {
                    FrameBroadcastMsg(GM_CHAT_UI_EXAMINE, 0, 0);
                    return true;
                }
                break;
            case GM_CMD_TOGGLE_EXAMINE: FrameBroadcastMsg(GM_CHAT_UI_TOGGLE_EXAMINE, 0, 0); return true;
        }
    }
    if (!TokenTableFind(&PlayerCommands(), word, &command))
        return false;
    switch (command) {
        case CMD_WIKI: {
            char url[CHAT_URL_CHARS];
            if (hasArgument)
                UrlBuildSearch(argument, CHAT_URL_CHARS, url);
            else
                UrlGet(URL_ID_WIKI, CHAT_URL_CHARS, url);
            UiLaunchUrlText(url);
            return true;
        }
        case CMD_REPORT: {
            const std::u16string name = EditText(NameEdit(chat));
            // The client answers only the bare command on the whisper tab with a name filled in,
            // which is then the name reported. Every other form goes to the server.
            if (hasArgument || chat->tab != CHAT_TAB_WHISPER || name.empty())
                return false;
            // The record points into the local name, so both are valid only while the broadcast
            // runs; a receiver that needs the name later must copy it.
            const uintptr_t record[] = {0, reinterpret_cast<uintptr_t>(name.c_str())};
            FrameBroadcastMsg(GM_CHAT_UI_REPORT, reinterpret_cast<uintptr_t>(record), 0);
            return true;
        }
        case CMD_HELP: FrameBroadcastMsg(GM_CHAT_UI_HELP, 0, 0); return true;
    }
    return false;
}

// Sends, or answers locally, what the message input holds. It leaves the input as it is;
// MessageKey clears it afterwards through EndInput.
void Send(GmChat* chat) {
    const std::u16string message = EditText(MessageEdit(chat));
    const std::u16string line    = Compose(chat, nullptr);
    // Starts behind the designator. A message of three spaces makes a line of 4 characters, the
    // scan reaches 4, and nothing is sent. The separate test for an empty message is needed for
    // whispers, where the name and comma alone would pass as text.
    size_t               at      = 1;
    while (at < line.size() && IsChatSpace(line[at]))
        ++at;
    if (message.empty() || at >= line.size())
        return;
    // Stored before the command is run, so commands the client answers can be recalled too, and as
    // typed, without the designator or name Compose adds.
    ChatHistoryAdd(message.c_str());
    if (!RunCommand(chat, message)) {
        // Only "/" lines carry a target, and only one the player picked by hand; all others are
        // sent with 0.
        const AgentId target = message[0] == u'/' && AvSelectGetManualTarget() ? AvSelectGetTarget() : 0;
        // The first line sent to the server through this window stores its tab as the preference;
        // later lines leave the preference alone.
        if (!chat->sentOnce) {
            chat->sentOnce = true;
            PrefSetValue(GM_CHAT_PREF_TAB, int32_t(chat->tab));
        }
        CommCliSendCommand(line.c_str(), target);
    }
    // Also reached after a command the client answered. The flag is cleared only on an outpost,
    // where the hint is shown, so a line sent elsewhere does not use it up.
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && PrefGetFlag(GM_CHAT_PREF_FIRST_HINT)) {
        PrefSetFlag(GM_CHAT_PREF_FIRST_HINT, 0);
        FrameSendMsg(MessageEdit(chat), CHAT_EDIT_MSG_HINT, 0, 0);
    }
}

// Checks the rules at once, so that the flags MessageKey tests on Enter and the marks belong to
// the new text.
void SetMessage(GmChat* chat, const char16_t text[]) {
    CtlEditSetText(MessageEdit(chat), text);
    GmChatInputRuleCheck(chat);
}

// The whisper name is kept, and only the typing state is closed: a log the player had open stays
// open.
void EndInput(GmChat* chat) {
    CtlEditSetText(MessageEdit(chat), u"");
    ChatHistoryResetCursor();
    FrameSetKeyFocus(0);
    if (chat->state == CHAT_STATE_TYPING)
        GmChatSetState(chat, CHAT_STATE_CLOSED, chat->tab);
}

// A shifted tab hot key in an empty input picks the tab, and its designator
// is kept from being typed.
void TabKey(GmChat* chat, FrameId edit, const uint32_t key[3]) {
    // key[0] is the key and key[2] its modifiers. Once the input holds text the same key must type
    // its character, so nothing is switched.
    if (CtlEditGetTextLength(edit) || !(key[2] & CHAT_KEY_MOD_SHIFT))
        return;
    const uint32_t tab = GmChatTabOfHotKey(key[0]);
    if (tab >= CHAT_TABS)
        return;
    GmChatSwitchTab(chat, tab);
    FrameCaptureKeys(chat->frame, FRAME_KEY_PRIORITY | FRAME_KEY_ANY_MODIFIERS);
}

void MessageKey(GmChat* chat, const uint32_t key[3]) {
    switch (key[0]) {
        case CHAT_KEY_ESCAPE: EndInput(chat); return;
        case CHAT_KEY_ENTER:
        case CHAT_KEY_PAD_ENTER:
            // With any rule broken, Enter does nothing at all: the text and the focus stay, so the
            // player can correct the line.
            if (chat->ruleFlags)
                return;
            // Send must come first, as it reads the input that EndInput empties. A blank line is
            // not sent but still ends the input.
            Send(chat);
            EndInput(chat);
            return;
        case CHAT_KEY_TAB: FrameSetKeyFocus(NameEdit(chat)); return;
        case CHAT_KEY_UP:
            // Null leaves the typed text untouched; otherwise the recalled line replaces it.
            if (const char16_t* older = ChatHistoryPrev())
                SetMessage(chat, older);
            return;
        case CHAT_KEY_DOWN:
            if (const char16_t* newer = ChatHistoryNext())
                SetMessage(chat, newer);
            return;
    }
    TabKey(chat, MessageEdit(chat), key);
}

void NameKey(GmChat* chat, const uint32_t key[3]) {
    switch (key[0]) {
        case CHAT_KEY_ENTER:
        case CHAT_KEY_PAD_ENTER:
            // A filled-in name moves on to the message, while Enter on an empty one acts as
            // Escape. Unlike EndInput, leaving from here keeps the message text and the history
            // cursor.
            if (CtlEditGetTextLength(NameEdit(chat))) {
                FrameSetKeyFocus(MessageEdit(chat));
                return;
            }
            [[fallthrough]];
        case CHAT_KEY_ESCAPE:
            FrameSetKeyFocus(0);
            if (chat->state == CHAT_STATE_TYPING)
                GmChatSetState(chat, CHAT_STATE_CLOSED, chat->tab);
            return;
        case CHAT_KEY_TAB: FrameSetKeyFocus(MessageEdit(chat)); return;
    }
    TabKey(chat, NameEdit(chat), key);
}

// ---- The warning beside the input ----

int32_t GmChatWarningProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE: return UiCtlAnswerBase(hdr, wparam, lparam, CtlTextMlProc);
        case FRAME_MSG_CREATE: FrameSubclass(hdr->frameId, UiCtlTipProc, 0); break;
        case FRAME_MSG_MEASURE: {
            // The record is copied because the sender's is const. Capping the offered width makes
            // a long warning wrap at 400 instead of running on in one line.
            FrameMsgMeasure m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            if (m.availWidth > CHAT_WARNING_WIDTH)
                m.availWidth = CHAT_WARNING_WIDTH;
            return FrameDefProc(hdr, reinterpret_cast<uintptr_t>(&m), lparam);
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

// Beside the input on the side towards the screen's middle, and below it
// in the screen's upper half.
void PlaceWarning(FrameId edit, float width, float height) {
    const FrameId warning = FrameGetChild(edit, GM_CHAT_INPUT_WARNING);
    if (!warning)
        return;
    // Mapped to the root frame so that the input's centre can be compared with the screen size;
    // the rectangle set below is relative to the input.
    const FramePoint centre = FrameMapPoint(edit, {width / 2, height / 2}, 0);
    const FrameSize  screen = FrameGetRootSize();
    // The offer is practically unbounded; GmChatWarningProc cuts its width to CHAT_WARNING_WIDTH.
    const FrameSize  size   = FrameMeasure(warning, {1e6f, 1e6f});
    // For an input 300 wide centred at 200 on a screen of 1000, x is 300 and the warning starts at
    // the input's far edge. Centred at 800, a warning 400 wide gets -400 and ends at the input's
    // near edge.
    const float      x      = centre.x < screen.width / 2 ? width : -size.width;
    const float      y      = centre.y > screen.height / 2 ? -size.height : height;
    FrameSetRect(warning, {x, y}, size);
}

void SetWarning(FrameId edit, uint32_t stringId) {
    // An existing warning is reused with a new text, so an input has one at most.
    FrameId warning = FrameGetChild(edit, GM_CHAT_INPUT_WARNING);
    if (stringId == CHAT_STR_NONE) {
        if (warning)
            FrameDestroy(warning);
        return;
    }
    if (!warning)
        warning = FrameCreate(edit, CHAT_WARNING_STYLE, GM_CHAT_INPUT_WARNING, GmChatWarningProc, 0, nullptr);
    CtlTextMlSetText(warning, TextEncodeString(stringId));
    // A new text can change the warning's size. The hook calls PlaceWarning when the input's
    // rectangle is applied, so a new layout is asked for here.
    FrameInvalidateLayout(edit);
}

// Called while the input is being destroyed, the last chance to read its text; whether it had the
// key focus is saved along with it.
void SaveFragment(FrameId edit, void (*save)(const char16_t[], uint32_t)) {
    save(EditText(edit).c_str(), FrameHasKeyFocus(edit));
}

}  // namespace

// The whisper hint goes before the first-line hint, and 0 means no hint. The tab is a parameter,
// so the answer does not depend on the chat's current one.
uint32_t GmChatInputHint(const GmChat*, uint32_t tab) {
    if (tab == CHAT_TAB_WHISPER)
        return CHAT_STR_WHISPER_HINT;
    if (MissionCliGetMap() == MISSION_MAP_OUTPOST && PrefGetFlag(GM_CHAT_PREF_FIRST_HINT))
        return CHAT_STR_FIRST_HINT;
    return 0;
}

// Serves both inputs. It keeps no state of its own: keys and colours are asked of the window by
// notification, and GmChatInputOnNotify answers according to which child sent them.
int32_t GmChatInputHook(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_KEY_DOWN:
            FrameNotifyParent(id, CHAT_NOTIFY_KEY, wparam, 0);
            // The window's answer to a key can change its state and destroy this input, after
            // which the default handling must not touch the frame.
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            PlaceWarning(id, r.contentWidth, r.contentHeight);
            break;
        }
        case CHAT_EDIT_MSG_DRAW_TEXT: {
            uint32_t color = 0;
            FrameNotifyParent(id, CHAT_NOTIFY_COLOR, reinterpret_cast<uintptr_t>(&color), 0);
            // The window fills in a colour for the message input only, so the name input arrives
            // here with 0 and is drawn by the edit itself.
            if (!color)
                break;
            const auto& rec = *reinterpret_cast<const FrameTextMsgRecord*>(wparam);
            // Repeats the edit's own text call with the same rectangle, flags and layer, changing
            // only the colour; returning 0 keeps the edit from drawing the text a second time.
            FrameContentAddText(id, rec.text, rec.length, {rec.rect[0], rec.rect[1], rec.rect[2], rec.rect[3]},
                                uint32_t(rec.layoutFlags), FRAME_TEXT_STYLE_DEFAULT, uint32_t(rec.styleFlags), color,
                                reinterpret_cast<FrameTextParams*>(rec.data),
                                reinterpret_cast<std::vector<HGrModel>*>(rec.outModels), CHAT_TEXT_LAYER);
            return 0;
        }
        case CHAT_INPUT_MSG_REDRAW: FrameContentClear(id); return 0;
        case CHAT_INPUT_MSG_WARNING: SetWarning(id, uint32_t(wparam)); return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void GmChatInputSetLimit(GmChat* chat) {
    uint32_t limit = CHAT_LINE_LENGTH;
    // Name and message share the 120 characters, so a name of 10 leaves 110 for the message. The
    // limit therefore has to be set again whenever the name changes.
    if (chat->tab == CHAT_TAB_WHISPER)
        limit = CHAT_INPUT_CHARS - CtlEditGetTextLength(NameEdit(chat));
    CtlEditSetMaxChars(MessageEdit(chat), limit);
}

// Run after every change to either input, since the name is part of the line tested. It leaves its
// result in ruleFlags, which decides whether Enter sends and which colour the text has.
void GmChatInputRuleCheck(GmChat* chat) {
    if (chat->tab >= CHAT_TABS)
        return;
    size_t               prefix   = 0;
    const std::u16string line     = Compose(chat, &prefix);
    const uint32_t       commType = GmChatTabCommType(chat->tab);
    // Everything is allowed except on three comm types, where a player who is not an observer
    // depends on the map being unrestricted.
    bool                 allowAll = true;
    if ((commType == 3 || commType == 11 || commType == 12) && !MissionCliIsObserver())
        allowAll = MissionCliIsUnrestrictedMap();
    char16_t conforming[CHAT_LINE_CHARS];
    uint32_t flags = 0;
    GmChatTextValidate(conforming, line.c_str(), CHAT_LINE_CHARS, GcApiGetTerritory(), allowAll, &flags);
    // The marks follow the input's own characters, after the designator and name.
    std::vector<CtlEditMark> marks;
    bool                     ended = false, any = false;
    for (size_t i = 0; i < line.size(); ++i) {
        // Where the conforming text ends early, the rest of the line is marked, and the short
        // circuit keeps the loop from reading behind its terminator. For "abcd" against "ab", the
        // last two are marked; against "abXd", only the third.
        ended            = ended || !conforming[i];
        const bool mark  = ended || conforming[i] != line[i];
        any              = any || mark;
        // Characters of the prefix are not in the message input, so with a prefix of 5 the line's
        // index 5 becomes mark 0.
        if (i >= prefix)
            marks.push_back(mark);
    }
    const FrameId message = MessageEdit(chat);
    // A line without differences passes an empty list, which takes away the marks of the previous
    // check.
    CtlEditSetCharIndexList(message, any ? uint32_t(marks.size()) : 0, any ? marks.data() : nullptr);
    const uint32_t old = chat->ruleFlags;
    // Stored before the messages go out, because redrawing asks InputColor, which reads it. The
    // comparison spares a new warning and redraw on keystrokes that leave the flags as they were.
    chat->ruleFlags    = flags;
    if (flags != old) {
        FrameSendMsg(message, CHAT_INPUT_MSG_WARNING, WarningText(flags), 0);
        FrameSendMsg(message, CHAT_INPUT_MSG_REDRAW, 0, 0);
    }
}

// True means the notification was one of the inputs' and is dealt with; false leaves it to the
// caller.
bool GmChatInputOnNotify(GmChat* chat, const FrameNotifyRecord& note) {
    const bool message = note.childCode == GM_CHAT_CHILD_MESSAGE;
    if (!message && note.childCode != GM_CHAT_CHILD_NAME)
        return false;
    switch (note.notifyId) {
        case FRAME_NOTIFY_DESTROYING:
            SaveFragment(note.childId, message ? ChatEditSetMessageFragment : ChatEditSetWhisperNameFragment);
            return true;
        case FRAME_NOTIFY_EX:
            // A longer or shorter name changes the room left for the message, so the limit is
            // renewed before the line is checked.
            if (!message)
                GmChatInputSetLimit(chat);
            GmChatInputRuleCheck(chat);
            return true;
        case CHAT_NOTIFY_COLOR:
            if (message)
                *reinterpret_cast<uint32_t*>(note.wparam) = InputColor(chat);
            return true;
        case CHAT_NOTIFY_KEY:
            if (message)
                MessageKey(chat, reinterpret_cast<const uint32_t*>(note.wparam));
            else
                NameKey(chat, reinterpret_cast<const uint32_t*>(note.wparam));
            return true;
    }
    return false;
}

void GmChatInputInsert(GmChat* chat, const char16_t text[]) {
    if (chat->state == CHAT_STATE_CLOSED)
        GmChatSetState(chat, CHAT_STATE_OPEN, chat->tab);
    // Fetched after the state change, so that the handle belongs to the window as it now stands.
    const FrameId message = MessageEdit(chat);
    // The text goes in whole or not at all: with 100 characters typed, 20 more fit, while 30 more
    // only print a notice and leave the input unchanged.
    if (CtlEditGetTextLength(message) + StrLen(text) > CHAT_INPUT_CHARS) {
        CommCliPrintCoded(CHAT_COMM_NOT_LOGGED, TextEncodeString(CHAT_STR_INSERT_TOO_LONG));
        return;
    }
    std::u16string current = EditText(message);
    if (current.size() > CHAT_INPUT_CHARS)
        current.resize(CHAT_INPUT_CHARS);
    // Appended at the end of the message, wherever the caret stands.
    CtlEditSetText(message, (current + text).c_str());
    GmChatInputSetLimit(chat);
    GmChatInputRuleCheck(chat);
}
