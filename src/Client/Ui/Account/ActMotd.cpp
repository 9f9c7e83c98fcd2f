/*
 * Fills the message panel of the login screen with entries from three sources: sections of a
 * stored server file that match territory and language, yearly event windows, and the two weekly
 * bonuses. ActMotdProc calls Rebuild on creation, on new screen metrics and on two posted codes;
 * Rebuild fades the panel out, has ActMotdBuild collect the entries in that order, and makes one
 * ActMotdEntryProc frame for each. The panel fades in again only if there is something to show.
 * Each entry keeps its own expanded state, which its measuring and its body's visibility follow.
 */
#include "Client/Ui/Account/ActMotd.h"

#include <cstdio>

#include "Base/Os/ExeTime.h"
#include "Base/Os/OsCalendar.h"
#include "Base/Os/OsProcess.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/TokenTable.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/Programmer/ConstChar.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcStore.h"
#include "Client/Ui/Controls/UiCtl.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiApi.h"
#include "Client/Ui/UiLaunchUrl.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t STR_LITERAL  = 8;
constexpr uint32_t STR_ANNOUNCE = 33250;
constexpr float    PANEL_MARGIN = 16;
constexpr uint32_t MOTD_CHANGED = 51;
constexpr float    FADE_SECONDS = 0.25f;
// File times: 100 ns units since 1601; the weekly rotations count minutes since 2001.
constexpr uint64_t FILETIME_2001    = 126227808000000000ull;
constexpr uint64_t FILETIME_MINUTE  = 600000000ull;

// Languages take the low 16 bits and territories the bits from 0x10000 up, in the order of the
// numbers that ActMotdMask shifts by. Token and shift must agree: language 3 is 0x8, LangGerman,
// and territory 2 is 0x40000, LocEurope.
const TokenTableEntry kTokens[] = {
    {u"LangEnglish", 0x1},     {u"LangKorean", 0x2},     {u"LangFrench", 0x4},   {u"LangGerman", 0x8},
    {u"LangItalian", 0x10},    {u"LangSpanish", 0x20},   {u"LangCHT", 0x40},     {u"LangCHS", 0x80},
    {u"LangJPN", 0x100},       {u"LangPolish", 0x200},   {u"LangRussian", 0x400}, {u"LocAmerica", 0x10000},
    {u"LocKorea", 0x20000},    {u"LocEurope", 0x40000},  {u"LocCHT", 0x80000},   {u"LocJPN", 0x100000},
    {u"LocCHS", 0x200000},     {u"LocCHN", 0x400000},
};

// The table is built on the first call and shared by later ones.
const TokenTable& Tokens() {
    static TokenTable s_table;
    static bool       s_built = false;
    if (!s_built) {
        TokenTableInit(&s_table, uint32_t(std::size(kTokens)), kTokens);
        s_built = true;
    }
    return s_table;
}

// The flags of a blank- or tab-separated token list; false at a token that
// is not in the table.
bool ParseFlags(const char16_t text[], uint32_t* flags) {
    *flags = 0;
    // "LangFrench LocEurope" gives 0x4 | 0x40000 = 0x40004. An empty or blank text gives 0 and
    // true, and a repeated token changes nothing.
    const char16_t* p = text;
    while (*p) {
        while (*p == u' ' || *p == u'\t')
            ++p;
        if (!*p)
            break;
        const char16_t* start = p;
        while (*p && *p != u' ' && *p != u'\t')
            ++p;
        const std::u16string token(start, p);
        int32_t value = -1;
        // One unknown token fails the whole list, and ActMotdReadFile then leaves out the section.
        // *flags may already hold the tokens before it, so it is meaningful only on true.
        if (!TokenTableFind(&Tokens(), token.c_str(), &value)) {
            LogMsgW(LOG_ERROR, u"Unknown flag token '%s' in MotD file", token.c_str());
            return false;
        }
        *flags |= uint32_t(value);
    }
    return true;
}

// A window that returns every year; ActMotdAddEvents supplies the year. endsNextYear marks a
// window whose end lies in the year after its start.
struct EventWindow {
    int32_t  startMonth, startDay, startHour;
    int32_t  endMonth, endDay, endHour;
    bool     endsNextYear;
    uint32_t header, body;
};
// Table order is display order, not calendar order: on 20 October two windows are open and the one
// from 11 October comes first. The turn of the year takes two rows with the same texts, since in
// January the December row is already computed for the coming December.
const EventWindow kEvents[] = {
    {1, 24, 20, 2, 7, 20, false, 99835, 99836},   {6, 20, 19, 7, 4, 19, false, 99845, 99846},
    {10, 11, 19, 11, 2, 20, false, 99855, 99856}, {12, 12, 20, 1, 2, 20, true, 99859, 99860},
    {1, 1, 0, 1, 2, 20, false, 99859, 99860},     {3, 7, 19, 3, 21, 19, false, 99837, 99838},
    {4, 1, 7, 4, 2, 7, false, 99839, 99840},      {4, 3, 19, 4, 17, 19, false, 99841, 99842},
    {4, 15, 19, 5, 6, 19, false, 99843, 79553},   {7, 17, 19, 7, 31, 19, false, 99847, 99848},
    {8, 18, 19, 9, 1, 19, false, 99849, 99850},   {9, 6, 19, 9, 20, 19, false, 99851, 99852},
    {10, 1, 7, 11, 1, 8, false, 99853, 99854},    {11, 14, 20, 11, 28, 20, false, 99857, 99858},
};

struct WeeklyRow {
    uint32_t bonus, header, body;
};
// Rows are found by bonus, so their order does not matter, but a bonus must stand only once in its
// table: the search stops at the first match.
const WeeklyRow kWeeklyA[] = {
    {24, 100075, 100076}, {12, 100069, 100070}, {25, 100073, 100074},  {23, 100081, 100082}, {128, 100085, 100086},
    {129, 100079, 100080}, {130, 100071, 100072}, {131, 100077, 100078}, {132, 100083, 100084},
};
const WeeklyRow kWeeklyB[] = {
    {28, 100057, 100058}, {9, 100065, 100066}, {14, 100063, 100064},
    {92, 100067, 100068}, {6, 100059, 100060}, {30, 100061, 100062},
};

// Minutes and seconds stay 0, so windows open and close on the full hour.
uint64_t At(int32_t year, int32_t month, int32_t day, int32_t hour) {
    TimeDesc desc{year, month, day, 0, hour, 0, 0};
    return TimeDescToFileTime(desc);
}

template <size_t N>
void AddWeeklyRow(const WeeklyRow (&rows)[N], uint32_t bonus, std::vector<ActMotdEntry>* out) {
    // A bonus without a row adds nothing, and the panel simply has one entry fewer.
    for (const WeeklyRow& row : rows) {
        if (row.bonus == bonus) {
            out->push_back({u"", u"", row.header, row.body});
            return;
        }
    }
}

// A clock set through ActMotdSetClock overrides both the environment and the system time.
ActMotdClock s_clock;

// KV_MOTD_TIME fixes the panel's time for the whole run (pictures of the login
// screen that must not change with the week); read once.
uint64_t EnvTime() {
    char text[64];
    // 0 means that no time is fixed. A missing variable gives it silently, an unreadable one after
    // a log line.
    if (!OsGetEnvA("KV_MOTD_TIME", text, sizeof(text)))
        return 0;
    uint64_t fileTime = 0;
    if (!ActMotdParseTime(text, &fileTime)) {
        LogMsg(LOG_ERROR, "KV_MOTD_TIME '%s' is not a UTC time as YYYY-MM-DD HH:MM; the system's clock is used\n", text);
        return 0;
    }
    return fileTime;
}

// The replacement clock is asked on every call. The environment is read the first time no such
// clock is set, and its result then holds for the rest of the run.
uint64_t Now() {
    if (s_clock)
        return s_clock();
    static const uint64_t s_fixed = EnvTime();
    return s_fixed ? s_fixed : TimeGetSystemFileTime();
}

// ---- The panel and its entries --------------------------------------------------------------

enum : uint32_t {
    PANEL_ANNOUNCE = 0,
    PANEL_LIST     = 1,
    ENTRY_BUTTON   = 0,
    ENTRY_HEADER   = 1,
    ENTRY_BODY     = 2,
};
constexpr uint32_t ENTRY_NOTIFY_TOGGLE = 5;
constexpr float    ENTRY_TEXT_WIDTH    = 310;
constexpr uint32_t ENTRY_NOTIFY_LINK   = 8;
constexpr uint32_t ENTRY_CURSOR        = 1;       // the hand over what toggles
constexpr uint32_t ENTRY_TOGGLE_SOUND  = UI_TOGGLE_SOUND_FILE;
constexpr unsigned LINK_CHARS          = 512;

// Create parameter of an entry frame. Both it and the ActMotdEntry it points to live in Rebuild,
// so the entry must take what it needs while it handles FRAME_MSG_CREATE and keep neither pointer.
struct EntryCreate {
    const ActMotdEntry* entry;
    bool                first;
};

struct EntryData {
    bool expanded = false;
};

// Entries from the server file carry their own text and ACT_MOTD_NO_STRING; events and weekly rows
// carry a string id and empty text. The id decides which is used.
const char16_t* Coded(uint32_t id, const std::u16string& literal) {
    return id != ACT_MOTD_NO_STRING ? TextEncodeString(id)
                                    : TextEncodeStringParams(STR_LITERAL, TEXT_PARAM_STR1, literal.c_str(), 0u);
}

FrameId MarkedText(FrameId entry, uint32_t code, uint32_t style, const char16_t coded[]) {
    const FrameId text   = FrameCreate(entry, style, code, CtlTextMlProc, 0, nullptr);
    // Language 6 is the one whose mask bit is 1 << 6 = 0x40, LangCHT in the token table. It gets
    // full white and its own text style.
    const bool    chtext = TextGetLanguage() == 6;
    CtlTextMlSetTextStyle(text, 272);
    CtlTextMlSetTextColor(text, chtext ? 0xFFFFFFFF : 0xFFF0F0F0);
    FrameSetTextStyle(text, chtext ? 1 : 7);
    CtlTextMlSetText(text, coded);
    return text;
}

// The one place that changes the state, so that the flag, the body's visibility and the button's
// mark stay together. The layout is invalidated because the entry's height depends on the flag.
void SetExpanded(FrameId entry, EntryData* obj, bool expanded) {
    obj->expanded = expanded;
    FrameShow(FrameGetChild(entry, ENTRY_BODY), expanded);
    CtlBtnSetChecked(FrameGetChild(entry, ENTRY_BUTTON), expanded);
    FrameInvalidateLayout(entry);
}

// A link in an entry's body: the anchor's address parameter, or its text
// when it has none. The body is the server's text: an anchor that names no
// address is logged and opens nothing.
void OpenLink(FrameId body, int32_t anchorId) {
    char16_t address[LINK_CHARS];
    CtlTextMlGetAnchorParamText(body, anchorId, address, LINK_CHARS);
    if (!address[0])
        CtlTextMlGetAnchorText(body, anchorId, address, LINK_CHARS);
    // A UTF-16 unit needs at most three bytes in UTF-8 (a surrogate pair takes four for two
    // units), so three times the character count holds every address that fits the first buffer.
    char url[LINK_CHARS * 3];
    StrUnicodeToUtf8(url, address, sizeof(url));
    if (!url[0]) {
        LogMsg(LOG_ERROR, "MotD link %d names no address; nothing opened", anchorId);
        return;
    }
    UiLaunchUrlText(url);
}

void Rebuild(FrameId panel) {
    // Fading out comes first, so both ways of ending without entries, no territory and an empty
    // list, leave the panel hidden.
    FrameFadeOpacity(panel, 1.0f, 0.0f, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
    const int32_t territory = GcApiGetServerTerritory();
    if (territory == -1)
        return;  // not reported yet: the panel stays faded out
    std::vector<ActMotdEntry> entries;
    ActMotdBuild(uint32_t(territory), TextGetLanguage(), Now(), &entries);
    const FrameId list = FrameGetChild(panel, PANEL_LIST);
    CtlViewSetPage(list, 0, CtlFrameListProc, 0);
    // The page frame is fetched after CtlViewSetPage because the items belong in the page just
    // set.
    const FrameId page = CtlViewGetPageFrame(list);
    for (uint32_t i = 0; i < entries.size(); ++i) {
        // The parameter is a local of this pass and is good only during the CtlFrameListAddItem
        // call. Only the first entry starts expanded.
        const EntryCreate param{&entries[i], i == 0};
        CtlFrameListAddItem(page, 0, i, ActMotdEntryProc, reinterpret_cast<uintptr_t>(&param));
    }
    if (!entries.empty())
        FrameFadeOpacity(panel, 0.0f, 1.0f, FADE_SECONDS, FRAME_FADE_FROM_SOURCE);
}

}  // namespace

// Sets one territory bit and one language bit: territory 2 with language 3 gives 0x40008. A
// language of 16 or more would run into the territory bits, and Rebuild keeps an unreported
// territory of -1 from getting here.
uint32_t ActMotdMask(uint32_t territory, uint32_t language) {
    return (0x10000u << territory) | (1u << language);
}

// Appends one entry for each section that fits the mask, in the order the enumeration gives them.
// What out already holds is kept.
void ActMotdReadFile(const void* data, size_t bytes, uint32_t mask, std::vector<ActMotdEntry>* out) {
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, data, bytes);
    HProfSectionEnum sections = ProfSectionEnumCreate(profile);
    while (const char16_t* section = ProfSectionEnumNext(sections)) {
        // StrCmpI gives 0 for equal names, so this skips the ChatFilter section, which is no
        // message.
        if (!StrCmpI(section, u"ChatFilter"))
            continue;
        uint32_t exact, partial;
        if (!ParseFlags(ProfileGetString(profile, section, u"exact", u""), &exact) ||
            !ParseFlags(ProfileGetString(profile, section, u"partial", u""), &partial))
            continue;
        // Every exact flag must be in the mask, but of the partial flags one is enough, and an
        // empty partial list asks for nothing. For mask 0x40008, exact LocEurope with partial
        // "LangFrench LangGerman" (0xC) fits, while English in Europe, 0x40001, shares no bit with
        // 0xC. Two languages under exact can never fit, because the mask has only one.
        if ((exact & mask) != exact || (partial && !(partial & mask)))
            continue;
        out->push_back({ProfileGetString(profile, section, u"header", u""), ProfileGetString(profile, section, u"text", u""),
                        ACT_MOTD_NO_STRING, ACT_MOTD_NO_STRING});
    }
    ProfSectionEnumClose(sections);
    ProfileClose(profile);
}

// Windows are tested one by one and may overlap: on 16 April two are open and both are added. Each
// is computed for the year of fileTime, and neither its first nor its last instant counts as
// inside.
void ActMotdAddEvents(uint64_t fileTime, std::vector<ActMotdEntry>* out) {
    TimeDesc now;
    TimeToDesc(fileTime, &now);
    for (const EventWindow& e : kEvents) {
        const uint64_t start = At(now.year, e.startMonth, e.startDay, e.startHour);
        const uint64_t end   = At(now.year + (e.endsNextYear ? 1 : 0), e.endMonth, e.endDay, e.endHour);
        if (start < fileTime && fileTime < end)
            out->push_back({u"", u"", e.header, e.body});
    }
}

void ActMotdAddWeekly(uint32_t bonusA, uint32_t bonusB, std::vector<ActMotdEntry>* out) {
    AddWeeklyRow(kWeeklyA, bonusA, out);
    AddWeeklyRow(kWeeklyB, bonusB, out);
}

// Appends to out in display order: server file, events, weekly bonuses. The built-in entries do
// not depend on the file, so the panel has them even when nothing was stored.
void ActMotdBuild(uint32_t territory, uint32_t language, uint64_t fileTime, std::vector<ActMotdEntry>* out) {
    // The buffer is shared by all calls, but ActMotdReadFile has finished with it before the
    // function returns.
    static uint8_t s_file[GC_STORE_MAX_BYTES];
    const uint32_t bytes = GcStoreRead(GC_FILE_SERVER_DATA, 0, s_file, sizeof(s_file));
    if (bytes != GC_STORE_ABSENT && bytes <= sizeof(s_file))
        ActMotdReadFile(s_file, bytes, ActMotdMask(territory, language), out);
    ActMotdAddEvents(fileTime, out);
    // The comparison keeps the unsigned subtraction from wrapping for times before 2001, which
    // count as minute 0. One week after the start of 2001 is minute 10080.
    const uint32_t minutes = fileTime > FILETIME_2001 ? uint32_t((fileTime - FILETIME_2001) / FILETIME_MINUTE) : 0;
    ActMotdAddWeekly(ConstCharGetWeeklyAAt(minutes), ConstCharGetWeeklyBAt(minutes), out);
}

// Accepts only a real minute from 2001 on; *fileTime is left alone on failure.
bool ActMotdParseTime(const char text[], uint64_t* fileTime) {
    TimeDesc desc{};
    int      used = 0;
    // %n stores how many characters were read without adding to the five counted fields.
    // "2012-05-03 07:30" uses 16; "2012-5-3 7:30" uses 13 and is refused, and text[used] catches
    // anything after the minute.
    if (std::sscanf(text, "%4d-%2d-%2d %2d:%2d%n", &desc.year, &desc.month, &desc.day, &desc.hour, &desc.minute,
                    &used) != 5 ||
        text[used] || used != 16)
        return false;
    // A date the calendar does not have (the 30th of February) comes back as another.
    const uint64_t t = TimeDescToFileTime(desc);
    TimeDesc back{};
    // The weekly rotations count from 2001, so an earlier year has no place in them.
    if (!t || desc.year < 2001)
        return false;
    TimeToDesc(t, &back);
    if (back.year != desc.year || back.month != desc.month || back.day != desc.day || back.hour != desc.hour ||
        back.minute != desc.minute)
        return false;
    *fileTime = t;
    return true;
}

// A null clock returns the panel to the environment's or the system's time. An open panel shows
// the change at its next rebuild.
void ActMotdSetClock(ActMotdClock clock) {
    s_clock = clock;
}

int32_t ActMotdProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            // The border belongs to one layer; a rebuild that does not include it must not add the
            // art.
            if (m.layers & 1) {
                char16_t name[FILE_ID_MAX_PATH];
                FileIdToName(UI_MOTD_BORDER_FILE, name);
                FrameContentAddArtSlicedThirds(id, m.outer, name, {128, 128}, 7, 26, 0, nullptr);
            }
            break;
        }
        case FRAME_MSG_GET_INSETS:
            UiCtlAnswerInsets(lparam, {PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN, PANEL_MARGIN});
            return 0;
        case FRAME_MSG_CREATE: {
            const FrameId announce = FrameCreate(id, 0, PANEL_ANNOUNCE, CtlTextProc,
                                                 uintptr_t(TextEncodeString(STR_ANNOUNCE)), u"Announce");
            FrameSetTextStyle(announce, 8);
            FrameCreate(id, 0x20000, PANEL_LIST, UiCtlViewProc, 0, u"List");
            // The panel starts invisible and relies on Rebuild to show it. PANEL_LIST has to exist
            // by then, because Rebuild fills it.
            FrameSetOpacity(id, 0.0f);
            FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
            FrameRegisterMsg(id, FRAME_MSG_POSTED);
            Rebuild(id);
            FrameApplyForm(id, u"Motd");
            break;
        }
        case FRAME_MSG_SCREEN_METRICS:
            Rebuild(id);
            break;
        case FRAME_MSG_POSTED: {
            const auto& posted = *reinterpret_cast<const FrameMsgPosted*>(wparam);
            // These posted codes are what brings up the panel when the territory was still unknown
            // at creation.
            if (posted.code == GC_RECORD_HELLO || posted.code == MOTD_CHANGED)
                Rebuild(id);
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t ActMotdEntryProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            EntryData*  obj   = CtlInstanceCreate<EntryData>(hdr);
            const auto* param = reinterpret_cast<const EntryCreate*>(CtlCreateParam(wparam));
            const FrameId button = FrameCreate(id, 0, ENTRY_BUTTON, UiCtlBtnExpandProc, 0, nullptr);
            const FrameId header = MarkedText(id, ENTRY_HEADER, 0, Coded(param->entry->headerId, param->entry->header));
            FrameSetCursor(button, ENTRY_CURSOR);
            FrameSetCursor(header, ENTRY_CURSOR);
            MarkedText(id, ENTRY_BODY, 0x301, Coded(param->entry->bodyId, param->entry->text));
            // Comes after the children exist, since it shows or hides the body and marks the
            // button.
            SetExpanded(id, obj, param->first);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<EntryData>(hdr);
            break;
        case FRAME_MSG_MEASURE: {
            // The list stacks its entries by these heights: without them every
            // entry stood at no size and the panel showed none of its texts.
            const auto&     m      = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // Header and body are measured at the fixed text width, here and in the placement
            // below, so that the two agree. With a header of 18 and a body of 60 the entry is 38
            // high when collapsed and 38 + 60 + 10 = 108 when expanded.
            const FrameSize header = FrameMeasure(FrameGetChild(id, ENTRY_HEADER), {ENTRY_TEXT_WIDTH, 0});
            float           height = header.height + 20;
            if (CtlInstanceGet<EntryData>(hdr)->expanded)
                height += FrameMeasure(FrameGetChild(id, ENTRY_BODY), {ENTRY_TEXT_WIDTH, 0}).height + 10;
            *m.result = {header.width, height};
            return 0;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto&   r      = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            const FrameId header = FrameGetChild(id, ENTRY_HEADER);
            const FrameId body   = FrameGetChild(id, ENTRY_BODY);
            const float   hh     = FrameMeasure(header, {ENTRY_TEXT_WIDTH, 0}).height;
            // Placement runs down from the top edge. In the example of 108 the button stands at
            // 89, the header at 90 and the body at 20, leaving 20 free below. Texts start at 20 to
            // clear the button's 16.
            const float   top    = r.contentHeight;
            const uint32_t anchor = FRAME_ANCHOR_LEFT | FRAME_ANCHOR_BOTTOM;
            FrameSetAnchoredRect(FrameGetChild(id, ENTRY_BUTTON), {0, top - 3 - 16}, {16, 16}, anchor);
            FrameSetAnchoredRect(header, {20, top - hh}, {ENTRY_TEXT_WIDTH, hh}, anchor);
            // The body is placed even when collapsed, where it would fall below the entry;
            // SetExpanded has hidden it then.
            const float bh = FrameMeasure(body, {ENTRY_TEXT_WIDTH, 0}).height;
            FrameSetAnchoredRect(body, {20, top - hh - 10 - bh}, {ENTRY_TEXT_WIDTH, bh}, anchor);
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n   = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            EntryData*  obj = CtlInstanceGet<EntryData>(hdr);
            // A link in the header only toggles the entry like a click beside it. Links open an
            // address from the body alone, where the notification carries the anchor's number.
            // Other entries keep their state.
            const bool toggle = (n.childCode == ENTRY_BUTTON && n.notifyId == ENTRY_NOTIFY_TOGGLE) ||
                                (n.childCode == ENTRY_HEADER &&
                                 (n.notifyId == ENTRY_NOTIFY_TOGGLE || n.notifyId == ENTRY_NOTIFY_LINK));
            if (toggle) {
                UiPlaySoundFile(ENTRY_TOGGLE_SOUND, false);
                SetExpanded(id, obj, !obj->expanded);
            } else if (n.childCode == ENTRY_BODY && n.notifyId == ENTRY_NOTIFY_LINK) {
                OpenLink(n.childId, int32_t(n.wparam));
            }
            break;
        }
        default:
            break;
    }
    return FrameDefProc(hdr, wparam, lparam);
}
