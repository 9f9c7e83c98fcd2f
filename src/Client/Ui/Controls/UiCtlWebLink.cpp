// The web link: a text button that opens a page about something in the game
// (a URL of the table, or a wiki page of a quest, guild, map, skill or
// profession), with the address as its tooltip.
#include <cstring>
#include <string>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Url.h"
#include "Client/Const/ConstMission.h"
#include "Client/Const/ConstSkill.h"
#include "Client/Const/ConstTypes.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiLaunchUrl.h"
#include "Client/Ui/UiTip.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t CHILD_BUTTON = 0;
// Size in bytes, closing zero included, of the buffers for page names and addresses.
constexpr uint32_t URL_CHARS    = 256;

// One object per link frame, made on create and freed on destroy. The address is not stored:
// BuildUrl derives it from these fields each time the tooltip or a click needs it.
struct WebLinkObj {
    FrameId        frame           = 0;
    uint32_t       pageIsAvailable = 1;
    // UI_CTL_LINK_TYPES stands for no link set yet; UiCtlWebLinkGetUrl asserts against it.
    uint32_t       linkType        = UI_CTL_LINK_TYPES;
    std::u16string guildName;
    // The meaning of value follows linkType: a URL id, quest, mission, skill or profession. A
    // guild link uses guildName instead, and missionMap counts for missions alone.
    uint32_t       value = 0, missionMap = 0;
};

// Guild links have no case and pass, since their name is checked where the message arrives. For a
// mission, map must be 0 or 1.
bool ValueInRange(uint32_t type, uint32_t value, uint32_t map) {
    switch (type) {
        case UI_CTL_LINK_URL: return value != URL_ID_NONE && value < URL_IDS;
        case UI_CTL_LINK_QUEST: return value < UI_CTL_CHALLENGES;
        case UI_CTL_LINK_MISSION: return value < CONST_MISSIONS && map < 2;
        case UI_CTL_LINK_SKILL: return value < CONST_SKILLS;
        case UI_CTL_LINK_PROFESSION: return value < CHAR_PROFESSIONS;
    }
    return true;
}

// BuildUrl asks this for each wiki link type, so the number may be a skill beyond the mission
// table. The bound has to be tested before the lookup.
bool Explorable(uint32_t mission) {
    // The client data row's category word: 2 is an explorable area.
    return mission < CONST_MISSIONS && ConstMissionGetClientData(mission)->word[3] == 2;
}

// The page's address; false when the link has none that fits.
bool BuildUrl(const WebLinkObj& o, char url[], unsigned chars) {
    if (o.linkType == UI_CTL_LINK_URL) {
        UrlGet(o.value, chars, url);
        return url[0] != 0;
    }
    char page[URL_CHARS];
    // Two steps: the page name is made first, then UrlBuild joins it to the wiki's address. A name
    // that does not fit stops here, so no cut address is built.
    if (!UiCtlWebLinkPageName(o.linkType, o.value, o.missionMap, o.guildName.c_str(), Explorable(o.value), page,
                              sizeof(page)))
        return false;
    UrlBuild(URL_ID_WIKI, page, chars, url);
    return url[0] != 0;
}

void UpdateTip(const WebLinkObj& o) {
    const FrameId button = FrameGetChild(o.frame, CHILD_BUTTON);
    char          url[URL_CHARS];
    if (!button || !BuildUrl(o, url, sizeof(url))) {
        // A link without an address must not keep the tooltip of the link before it.
        if (button)
            FrameClearTip(button);
        return;
    }
    const std::string shown = UiCtlWebLinkTipText(url);
    std::u16string    wide;
    // The cast through uint8_t stops sign extension: byte 0xE9 becomes 0x00E9, where a signed char
    // would give 0xFFE9.
    for (char c : shown)
        wide.push_back(char16_t(uint8_t(c)));
    UiSetTextTip(button, 0x2000, TextEncodeStringParams(8, 7, wide.c_str(), 0));
}

void SetLink(WebLinkObj* o, uint32_t type, uint32_t value, uint32_t map, const char16_t* guild) {
    // Checked before anything is written, so a refused link leaves the old link and its tooltip in
    // place.
    if (!ValueInRange(type, value, map)) {
        LogMsg(LOG_ERROR, "UiCtlWebLink: link %u to %u (map %u) is out of range", unsigned(type), unsigned(value),
               unsigned(map));
        return;
    }
    // The other link types pass no guild name, and a null name is not stored below, so an old one
    // would stay behind without this.
    if (type != o->linkType) {
        o->guildName.clear();
        o->value = o->missionMap = 0;
    }
    o->linkType = type;
    o->value    = value;
    o->missionMap = map;
    if (guild)
        o->guildName = guild;
    // The parent is told only when the page turns available again. The flag is set before the
    // notification, so a parent that asks back at once reads 1.
    const bool wasAvailable = o->pageIsAvailable == 1;
    o->pageIsAvailable      = 1;
    if (!wasAvailable)
        FrameNotifyParent(o->frame, 7, 1, 0);
    // Comes last because the tooltip is built from the fields set above.
    if (FrameIsValid(o->frame))
        UpdateTip(*o);
}

}  // namespace

// Writes the page name for a link and returns false if there is none or it does not fit: quest 12
// gives "Wiki_link:Quest_12". With chars at 0 nothing is written. After false, out may be empty or
// hold a cut name, so callers must not use it.
bool UiCtlWebLinkPageName(uint32_t type, uint32_t value, uint32_t map, const char16_t* guildName, bool explorable,
                          char out[], unsigned chars) {
    if (!chars)
        return false;
    out[0] = 0;
    int written = 0;
    switch (type) {
        case UI_CTL_LINK_QUEST: written = std::snprintf(out, chars, "Wiki_link:Quest_%u", unsigned(value)); break;
        case UI_CTL_LINK_MISSION:
            written = std::snprintf(out, chars,
                                    map == 0      ? "Wiki_link:Outpost_%u"
                                    : explorable  ? "Wiki_link:Explorable_%u"
                                                  : "Wiki_link:Mission_%u",
                                    unsigned(value));
            break;
        case UI_CTL_LINK_SKILL: written = std::snprintf(out, chars, "Wiki_link:Skill_%u", unsigned(value)); break;
        case UI_CTL_LINK_PROFESSION:
            written = std::snprintf(out, chars, "Wiki_link:Skills_for_profession_%u", unsigned(value));
            break;
        case UI_CTL_LINK_GUILD: {
            if (!guildName || !guildName[0])
                return false;
            // Blanks become underscores before the name is escaped.
            std::string utf8;
            for (const char16_t* p = guildName; *p; ++p) {
                char32_t c = *p == u' ' ? u'_' : *p;
                // Joins a surrogate pair into one code point. Reading p[1] stays within the
                // string: at the last character it is the closing zero, which fails the test.
                if (c >= 0xD800 && c < 0xDC00 && p[1] >= 0xDC00 && p[1] < 0xE000) {
                    // For example 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The
                    // extra ++p then steps over the second half.
                    c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
                    ++p;
                }
                // UTF-8 by size, one to four bytes: U+00E9 takes the second branch and becomes C3
                // A9.
                if (c < 0x80) {
                    utf8.push_back(char(c));
                } else if (c < 0x800) {
                    utf8.push_back(char(0xC0 | c >> 6));
                    utf8.push_back(char(0x80 | (c & 0x3F)));
                } else if (c < 0x10000) {
                    utf8.push_back(char(0xE0 | c >> 12));
                    utf8.push_back(char(0x80 | (c >> 6 & 0x3F)));
                    utf8.push_back(char(0x80 | (c & 0x3F)));
                } else {
                    utf8.push_back(char(0xF0 | c >> 18));
                    utf8.push_back(char(0x80 | (c >> 12 & 0x3F)));
                    utf8.push_back(char(0x80 | (c >> 6 & 0x3F)));
                    utf8.push_back(char(0x80 | (c & 0x3F)));
                }
            }
            const unsigned prefix = 6;  // "Guild:"
            const unsigned escaped = UrlEncodeSize(utf8.c_str());
            // An exact fit passes: with 256 bytes an escaped size of 250 is accepted and 251 is
            // refused.
            if (prefix + escaped > chars) {
                // A cut address would end inside an escape: no page.
                LogMsg(LOG_ERROR, "UiCtlWebLink: the guild page name needs %u bytes", unsigned(prefix + escaped));
                return false;
            }
            // The prefix is copied unescaped so that its colon stays; the escaped name follows it
            // at offset 6.
            std::memcpy(out, "Guild:", prefix);
            UrlEncode(out + prefix, utf8.c_str(), chars - prefix);
            return true;
        }
        default: return false;
    }
    // snprintf returns the length it wanted, without the closing zero. "Wiki_link:Quest_12" is 18
    // long, so 19 bytes suffice and 18 mean it was cut. A negative result is a failure.
    return written > 0 && unsigned(written) < chars;
}

std::string UiCtlWebLinkTipText(const char url[]) {
    std::string text = url;
    // Only the plain http scheme is dropped; an https address keeps its own.
    if (text.size() >= 7 && StrCmpIA(text.substr(0, 7).c_str(), "http://") == 0)
        text.erase(0, 7);
    // Wiki addresses are shortened to the part before the first slash, so "host/page" shows as
    // "host". The http scheme has to go first, or its own slashes would be found.
    if (UiUrlIsWiki(text.c_str())) {
        const size_t slash = text.find('/');
        if (slash != std::string::npos)
            text.erase(slash);
    }
    return text;
}

bool UiCtlWebLinkGetUrl(FrameId frameId, char url[], unsigned chars) {
    ASSERTMSG(url, "urlText");
    ASSERTMSG(chars, "charCount");
    url[0]          = 0;
    WebLinkObj* obj = nullptr;
    // The link frame's procedure writes its object pointer through lparam. The object still
    // belongs to the frame and must not be kept or freed here.
    FrameSendMsg(frameId, FRAME_MSG_EX + 15, 0, reinterpret_cast<uintptr_t>(&obj));
    ASSERTMSG(obj, "obj");
    ASSERTMSG(obj->linkType != UI_CTL_LINK_TYPES, "LINK_TYPES != m_linkType");
    return BuildUrl(*obj, url, chars);
}

int32_t UiCtlWebLinkProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    // Handled ahead of the slot test below, because the slot is still empty until the object is
    // created here.
    if (hdr->msgId == FRAME_MSG_CREATE) {
        WebLinkObj* obj = CtlInstanceCreate<WebLinkObj>(hdr);
        obj->frame      = id;
        FrameCreate(id, 0x300, CHILD_BUTTON, CtlTextBtnProc, reinterpret_cast<uintptr_t>(TextEncodeString(3)), nullptr);
        // A first link from the URL table, so the frame has one before any message sets it. The
        // button must exist by now, as SetLink puts the tooltip on it.
        SetLink(obj, UI_CTL_LINK_URL, 4, 0, nullptr);
        FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
        return FrameDefProc(hdr, wparam, lparam);
    }
    // Messages that arrive before creation or after destruction find no object and get the default
    // handling.
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);
    WebLinkObj* obj = CtlInstanceGet<WebLinkObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_DESTROY:
            // The object is gone after this; the way out through FrameDefProc no longer uses it.
            CtlInstanceDestroy<WebLinkObj>(hdr);
            break;
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto* n = reinterpret_cast<const FrameNotifyRecord*>(wparam);
            if (n->childCode != CHILD_BUTTON)
                break;
            // Notification 7 opens the page, with the address built from the link as it is now;
            // without an address nothing opens. Notification 9 goes on to the parent as 8.
            if (n->notifyId == 7) {
                ASSERTMSG(obj->pageIsAvailable, "m_pageIsAvailable");
                char url[URL_CHARS];
                if (BuildUrl(*obj, url, sizeof(url)))
                    UiLaunchUrlText(url);
            } else if (n->notifyId == 9) {
                FrameNotifyParent(id, 8, n->wparam, n->lparam);
            }
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            FrameRect   margins{0, 0, a.contentWidth, a.contentHeight};
            FrameMarginsParams p{};
            FramePlaceInMargins(FrameGetChild(id, CHILD_BUTTON), 0xC4, &margins, &p);
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = FrameMeasure(FrameGetChild(id, CHILD_BUTTON), {m.availWidth, m.availHeight});
            // This style bit asks for 8 units of height beyond the button's own.
            if (hdr->style & 0x1000)
                m.result->height += 8;
            return 0;
        }
        case FRAME_MSG_SCREEN_METRICS:
            UpdateTip(*obj);
            break;
        case FRAME_MSG_EX: SetLink(obj, UI_CTL_LINK_URL, uint32_t(wparam), 0, nullptr); return 0;
        case FRAME_MSG_EX + 1: SetLink(obj, UI_CTL_LINK_QUEST, uint32_t(wparam), 0, nullptr); return 0;
        case FRAME_MSG_EX + 2: {
            const auto* name = reinterpret_cast<const char16_t*>(wparam);
            // An empty name is refused here: the range check lets guild links through, and SetLink
            // would keep the old name for a null one.
            if (!name || !name[0]) {
                LogMsg(LOG_ERROR, "UiCtlWebLink: no guild name");
                return 0;
            }
            SetLink(obj, UI_CTL_LINK_GUILD, 0, 0, name);
            return 0;
        }
        case FRAME_MSG_EX + 3: {
            const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
            ASSERTMSG(rec, "mission");
            // The record is two words, the mission and then its map.
            SetLink(obj, UI_CTL_LINK_MISSION, rec[0], rec[1], nullptr);
            return 0;
        }
        case FRAME_MSG_EX + 4: SetLink(obj, UI_CTL_LINK_SKILL, uint32_t(wparam), 0, nullptr); return 0;
        case FRAME_MSG_EX + 5: SetLink(obj, UI_CTL_LINK_PROFESSION, uint32_t(wparam), 0, nullptr); return 0;
        case FRAME_MSG_EX + 6: {
            auto* out = reinterpret_cast<std::u16string*>(lparam);
            ASSERTMSG(out, "decodedText");
            const FrameId button = FrameGetChild(id, CHILD_BUTTON);
            const uint32_t n     = CtlTextBtnGetTextLength(button);
            // One more character than the length, for the closing zero. Assigning through c_str()
            // then drops that zero from the result.
            std::u16string text(n + 1, u'\0');
            CtlTextBtnGetText(button, text.data(), n + 1);
            *out = text.c_str();
            return 0;
        }
        case FRAME_MSG_EX + 7:
            ASSERTMSG(lparam, "pageIsAvailable");
            *reinterpret_cast<uint32_t*>(lparam) = obj->pageIsAvailable;
            return 0;
        case FRAME_MSG_EX + 8:
            CtlTextBtnSetCodedText(FrameGetChild(id, CHILD_BUTTON), reinterpret_cast<const char16_t*>(wparam));
            return 0;
        case FRAME_MSG_EX + 15:
            // Lends the object to UiCtlWebLinkGetUrl; the pointer is good until the frame is
            // destroyed.
            if (lparam)
                *reinterpret_cast<WebLinkObj**>(lparam) = obj;
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
