// One line of the chat log: a marked-up text child whose decoded text the
// line rewrites before it is shown, so that what players typed after the
// format's "<quote>" stays literal and template codes pasted as
// "[name;code]" become links.
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Base/Os/OsCalendar.h"
#include "Base/Rtl/Assert.h"
#include "Client/Account/AcctTemplate.h"
#include "Client/Account/Cli/AcctCliTemplate.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvSelect.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtApi.h"
#include "Client/Chat/CtFilter.h"
#include "Client/Const/Programmer/ConstTime.h"
#include "Client/Pref/Pref.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/Game/GmChatLogInt.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t STR_LINE_START   = 1;
constexpr uint32_t STR_LITERAL      = 8;
constexpr uint32_t STR_NOTICE_FLAG  = 57736;
constexpr uint32_t STR_TIME_STAMP   = 100270;
constexpr uint32_t PREF_TIME_STAMPS = 86;
// The stamp's colour, handed to the string as its decimal text.
constexpr uint32_t TIME_STAMP_COLOR = 0xC8FFFFFF;

constexpr uint32_t  TEXT_CHILD       = 0;
constexpr uint32_t  TEXT_STYLE       = 0x8200;
constexpr uint32_t  TEXT_FLAGS       = 24;
constexpr ColorArgb HIGHLIGHT_COLOR  = 0xFFFF0000;
constexpr int32_t   ANCHOR_SENDER    = 1;
// Link anchors count up from here, since 1 belongs to the sender. A click brings back the number,
// which finds the entry in links.
constexpr int32_t   ANCHOR_FIRST_LINK = 2;
// Includes the terminator, so a name has at most 255 characters.
constexpr uint32_t  NAME_CHARS       = 256;
constexpr uint32_t  TEXT_NOTIFY_CLICK   = 8;
constexpr uint32_t  TEXT_NOTIFY_DECODED = 9;

struct Link {
    int32_t        anchorId;
    std::u16string code, name;
    uint32_t       type;
};

// State of one line frame, which outlives its text: the log gives a reused frame a new text and
// comm type through SetText.
struct LineObj {
    uint32_t          commType = 3;
    bool              faded    = false;
    // True until a text is set, false while it waits for decoding, and then whatever OnDecoded
    // finds. The log reads it through GM_CHAT_LINE_MSG_HAS_TEXT.
    bool              empty    = true;
    std::vector<Link> links;
};

// Gives the literal part a length in UTF-16 units, so that markup can follow it: "hi [" becomes
// "<quote=4>hi [". A plain "<quote>" has no length and is used for the last part of a text.
std::u16string Quoted(const std::u16string& text) {
    char buffer[32];
    std::snprintf(buffer, sizeof(buffer), "<quote=%zu>", text.size());
    return std::u16string(buffer, buffer + std::char_traits<char>::length(buffer)) + text;
}

// Widens byte by byte, which is right for ASCII alone.
std::u16string Ascii(const char* text) {
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// The filter works in place on a terminated text; it censors in place or
// empties the whole text.
void Filter(std::u16string* text, uint32_t level) {
    text->push_back(0);
    ChatFilterApply(text->data(), level);
    // Drops the added terminator and shortens the string to 0 if the filter emptied it.
    text->resize(std::char_traits<char16_t>::length(text->c_str()));
}

// The quoted message of a comm type 11 line carries "<p>" markers between
// its parts: they go, and the parts are shown joined, still literal.
void SplitParagraphs(std::u16string* text) {
    // For example "A<quote>one<p>two" becomes "A<quote=3>one<quote>two".
    const size_t quote = text->find(u"<quote>");
    if (quote == std::u16string::npos)
        return;
    std::u16string out = text->substr(0, quote);
    size_t         pos = quote + 7;
    for (;;) {
        // The first "<" that does not start a "<p>" ends the search. What follows stays literal,
        // later markers included.
        const size_t open = text->find(u'<', pos);
        if (open == std::u16string::npos || text->compare(open, 3, u"<p>") != 0)
            break;
        out += Quoted(text->substr(pos, open - pos));
        pos = open + 3;
    }
    // The last part keeps the plain "<quote>", which BuildLinks looks for next. Links are
    // therefore made in that part alone.
    out += u"<quote>" + text->substr(pos);
    *text = std::move(out);
}

// The log fills the vector before the notification returns. The text is empty as long as the log
// has no decoded disclaimer.
std::u16string Disclaimer(FrameId line, uint32_t type) {
    std::vector<char16_t> copy;
    FrameNotifyParent(line, GM_CHAT_LINE_NOTIFY_DISCLAIMER, type, reinterpret_cast<uintptr_t>(&copy));
    ASSERTMSG(!copy.empty() && !copy.back(), "decodedDisclaimerText.Top() && !*decodedDisclaimerText.Top()");
    return copy.data();
}

// Rewrites what follows "<quote>" as counted literal parts with links between them. "see
// [Bar;code] ok" becomes "see " quoted with length 4, a link made of "[", disclaimer, "Bar" and
// "]", and " ok" quoted with length 3. Text without "<quote>" is left as it is.
void BuildLinks(FrameId line, LineObj* obj, std::u16string* text) {
    // A refresh decodes the same text again, and old entries would otherwise pile up beside new
    // ones with the same anchor numbers.
    obj->links.clear();
    const size_t quote = text->find(u"<quote>");
    if (quote == std::u16string::npos)
        return;
    const uint32_t level  = PrefGetChatFilterLevel();
    std::u16string out    = text->substr(0, quote);
    size_t         pos    = quote + 7;
    int32_t        anchor = ANCHOR_FIRST_LINK;
    char           head[64];
    for (;;) {
        const size_t open = text->find(u'[', pos);
        if (open == std::u16string::npos)
            break;
        const size_t semi = text->find(u';', open + 1);
        if (semi == std::u16string::npos)
            break;
        const size_t close = text->find(u']', semi + 1);
        // An empty name or code ends the search just like a missing bracket, and the rest of the
        // message stays literal.
        if (close == std::u16string::npos || semi == open + 1 || close == semi + 1)
            break;
        std::u16string       name = text->substr(open + 1, semi - open - 1);
        const std::u16string code = text->substr(semi + 1, close - semi - 1);
        const uint32_t       type = AccountCliTemplateGetCodeType(code.c_str());
        // Filtered before it is quoted, because the length must be that of the filtered name. This
        // is also the name stored for the click.
        Filter(&name, level);
        if (type >= ACCOUNT_TEMPLATE_TYPES)
            break;
        out += Quoted(text->substr(pos, open - pos));
        // The three anchors share one number, so a click on the bracket, the disclaimer or the
        // name leads to the same link.
        std::snprintf(head, sizeof(head), "<a=%d color=@Quest>[", anchor);
        out += Ascii(head) + Disclaimer(line, type) + u"</a>";
        std::snprintf(head, sizeof(head), "<a=%d color=%u>", anchor, GmChatGetLineColor(obj->commType));
        out += Ascii(head) + Quoted(name) + u"</a>";
        std::snprintf(head, sizeof(head), "<a=%d color=@Quest>]</a>", anchor);
        out += Ascii(head);
        obj->links.push_back({anchor, code, name, type});
        ++anchor;
        pos = close + 1;
    }
    if (pos < text->size())
        out += Quoted(text->substr(pos));
    // Runs over the finished text, markup included. The lengths written above stay right because
    // the filter either keeps the text's length or empties it whole.
    Filter(&out, level);
    *text = std::move(out);
}

// Edits the decoded text in place before it is shown. Paragraphs come first, since BuildLinks
// replaces the "<quote>" that SplitParagraphs searches for. Comm types 3 and 12 skip BuildLinks,
// and with it the filter.
void OnDecoded(FrameId line, LineObj* obj, std::u16string* text) {
    if (obj->commType == 11)
        SplitParagraphs(text);
    if (obj->commType != 3 && obj->commType != 12)
        BuildLinks(line, obj, text);
    obj->empty = text->empty();
    if (obj->empty)
        FrameNotifyParent(line, GM_CHAT_LINE_NOTIFY_EMPTY, FrameGetCode(line), 0);
}

// Targets the sender's agent. Any failed step, from an unknown name to an agent that is not valid,
// leaves target and key focus untouched.
void SelectSender(const char16_t name[]) {
    char16_t base[CHAT_NAME_CHARS];
    ChatCopyNameBase(base, name, CHAT_NAME_CHARS);
    const PlayerId player = CharCliPlayerFindByName(base);
    if (!player)
        return;
    const AgentId agent = CharCliPlayerGetAgentId(player);
    if (!agent || !AvValidate(agent))
        return;
    FrameSetKeyFocus(0);
    AvSelectSetTarget(agent);
}

// A click on the sender selects that player if extra is set, and otherwise hands the name up to
// the log. Other anchor numbers are looked up among the links, and an unknown one does nothing.
void OnAnchor(FrameId line, const LineObj* obj, int32_t anchorId, uintptr_t extra) {
    if (anchorId == ANCHOR_SENDER) {
        char16_t name[NAME_CHARS];
        CtlTextMlGetAnchorText(FrameGetChild(line, TEXT_CHILD), ANCHOR_SENDER, name, NAME_CHARS);
        if (extra)
            SelectSender(name);
        else
            FrameNotifyParent(line, GM_CHAT_LINE_NOTIFY_SENDER, reinterpret_cast<uintptr_t>(name), 0);
        return;
    }
    // A broadcast's receiver may change the line: the links are copied first.
    const std::vector<Link> links = obj->links;
    for (const Link& link : links) {
        if (link.anchorId != anchorId)
            continue;
        ASSERTMSG(link.type < ACCOUNT_TEMPLATE_TYPES, "ptr->templateType < ACCOUNT_TEMPLATE_TYPES");
        // The pointers lead into the local copy of the links, so they hold for the whole broadcast
        // and no longer.
        GmChatTemplateLinkMsg msg{0, link.type, link.code.c_str(), link.name.c_str()};
        FrameBroadcastMsg(GM_CHAT_UI_TEMPLATE_LINK, reinterpret_cast<uintptr_t>(&msg), 0);
    }
}

void SetText(FrameId line, LineObj* obj, const GmChatLineText& rec) {
    // Set before the child gets its text, so that OnDecoded has the last word once the decoded
    // text is known.
    obj->empty = false;
    TextBuffer coded;
    if (PrefGetFlag(PREF_TIME_STAMPS)) {
        // Joins the halves that the log split: high 1 and low 2 give 0x100000002.
        const uint64_t fileTime = uint64_t(rec.fileTimeHigh) << 32 | rec.fileTimeLow;
        char           color[16];
        std::snprintf(color, sizeof(color), "%u", TIME_STAMP_COLOR);
        const std::u16string colorText = Ascii(color);
        TextBufferEncodeStringParams(&coded, STR_TIME_STAMP, TEXT_PARAM_STR1, colorText.c_str(), TEXT_PARAM_CODED1 + 1,
                                     ConstTimeFormatClock(fileTime, OsGetTimeFormatFlags()), 0u);
        TextBufferAppendStringParams(&coded, STR_LITERAL, TEXT_PARAM_STR1, u" ", 0u);
    } else {
        // Without a stamp this string begins the buffer, so the appends below always have
        // something to follow.
        TextBufferEncodeString(&coded, STR_LINE_START);
    }
    if (rec.commType == CHAT_COMM_NOTICE_FLAG)
        TextBufferAppendString(&coded, STR_NOTICE_FLAG);
    const char16_t* text = TextBufferAppendCoded(&coded, rec.coded);
    // Must be set before CtlTextMlSetText, because OnDecoded chooses its steps by comm type.
    obj->commType        = rec.commType;
    const FrameId child  = FrameGetChild(line, TEXT_CHILD);
    CtlTextMlSetTextColor(child, GmChatGetLineColor(rec.commType));
    CtlTextMlSetAnchorColor(child, GmChatGetLineAccentColor(rec.commType));
    CtlTextMlSetText(child, text);
}

}  // namespace

int32_t GmChatLogLineProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, nullptr, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        CtlInstanceCreate<LineObj>(hdr);
        const FrameId text = FrameCreate(id, TEXT_STYLE, TEXT_CHILD, CtlTextMlProc, 0, nullptr);
        FrameSetMouseFlags(text, 0, ~0u);
        CtlTextMlEnableRefresh(text, 1);
        CtlTextMlSetTextStyle(text, TEXT_FLAGS);
        CtlTextMlSetAnchorStyle(text, TEXT_FLAGS);
        // Passes an address, not a value. The constant has static storage, so the address stays
        // good as long as the program runs.
        CtlTextMlSetHighlightColor(text, reinterpret_cast<uintptr_t>(&HIGHLIGHT_COLOR));
        FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        CtlInstanceDestroy<LineObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    LineObj* obj = CtlInstanceGet<LineObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_GET_INSETS: {
            const uint32_t language = TextGetLanguage();
            // These languages get a last inset of 6 instead of 2, which leaves more room beside
            // the text.
            const bool     tall     = language == 1 || language == 6 || language == 7 || language == 8;
            UiCtlAnswerInsets(lparam, {0, 0, 0, tall ? 6.0f : 2.0f});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            // The line has no size of its own and takes what its text needs in the available
            // space.
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = FrameMeasure(FrameGetChild(id, TEXT_CHILD), {m.availWidth, m.availHeight});
            return 0;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            // The vertical axis points up, so the top left corner lies at y = contentHeight and
            // not at 0.
            FrameSetAnchoredRect(FrameGetChild(id, TEXT_CHILD), {0, r.contentHeight},
                                 {r.contentWidth, r.contentHeight}, FRAME_ANCHOR_LEFT | FRAME_ANCHOR_TOP);
            return 0;
        }
        case FRAME_MSG_SCREEN_METRICS:
            FrameInvalidateLayout(id);
            FrameUpdateLayout(id);
            return 0;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n.childCode != TEXT_CHILD)
                return 0;
            // The child lends its decoded string in wparam, and OnDecoded changes it directly. For
            // a click, wparam is the anchor number and lparam the extra value.
            if (n.notifyId == TEXT_NOTIFY_DECODED)
                OnDecoded(id, obj, reinterpret_cast<std::u16string*>(n.wparam));
            else if (n.notifyId == TEXT_NOTIFY_CLICK)
                OnAnchor(id, obj, int32_t(n.wparam), n.lparam);
            return 0;
        }
        case GM_CHAT_LINE_MSG_REFRESH:
            CtlTextMlRefresh(FrameGetChild(id, TEXT_CHILD));
            return 0;
        case GM_CHAT_LINE_MSG_GET_FADED:
            *reinterpret_cast<uint32_t*>(lparam) = obj->faded;
            return 0;
        case GM_CHAT_LINE_MSG_SET_FADED:
            // Just a mark for the log to ask about; opacity and visibility are changed by the log
            // itself.
            obj->faded = wparam != 0;
            return 0;
        case GM_CHAT_LINE_MSG_SET_TEXT:
            SetText(id, obj, *reinterpret_cast<const GmChatLineText*>(wparam));
            return 0;
        case GM_CHAT_LINE_MSG_HAS_TEXT:
            *reinterpret_cast<uint32_t*>(lparam) = !obj->empty;
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
