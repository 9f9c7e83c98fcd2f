/*
 * Backs the chat input with one EditState: sent texts to browse, recent whisper partners, two
 * unsent fragments and the packed names offered for completion. The history functions move a
 * cursor through the sent texts and remember the entry last sent. BuildNameSet gathers names from
 * the partners, party, friends and guild, and broadcasts the set when it differs from the previous
 * one; it does nothing until ChatEditEnable sets gameView. After ChatEditClear,
 * ChatEditInitFragments or the setters must run before a fragment is read.
 */
#include <cstring>
#include <iterator>
#include <list>
#include <string>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtInt.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Guild/Cli/GuildCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Engine/Event/Evt.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

namespace {

using HistoryList = std::list<std::u16string>;

struct EditState {
    HistoryList history;  // oldest first
    // The cursor sits just before cursorNext (end(): after the last entry).
    bool                  cursorLinked = false;
    // Meaningful only while cursorLinked is set. List iterators stay valid when other entries are
    // added or removed, so only removing this very entry needs care.
    HistoryList::iterator cursorNext;
    bool                  hasRemembered = false;
    // The entry last sent, valid only with hasRemembered; PlaceCursor resumes browsing from it.
    HistoryList::iterator remembered;

    std::list<std::u16string> whisperNames;  // most recent first

    TArray<char16_t> fragmentMessage;
    TArray<char16_t> fragmentWhisperName;
    uint32_t         messageHadFocus     = 0;
    uint32_t         whisperNameHadFocus = 0;

    uint32_t         gameView = 0;
    TArray<char16_t> nameSet;
};

EditState& Edit() {
    static EditState s_edit;
    return s_edit;
}

// The entry just before the cursor, or end() when there is none.
HistoryList::iterator Shown() {
    EditState& e = Edit();
    if (!e.cursorLinked || e.cursorNext == e.history.begin())
        return e.history.end();
    return std::prev(e.cursorNext);
}

void PlaceCursor() {
    EditState& e = Edit();
    if (e.cursorLinked)
        return;
    e.cursorLinked = true;
    // Just after the remembered entry, so that going back shows that entry first and going forward
    // shows the one after it.
    e.cursorNext   = e.hasRemembered ? std::next(e.remembered) : e.history.end();
}

void SetFragment(TArray<char16_t>* fragment, uint32_t* flag, const char16_t text[], uint32_t hadFocus) {
    ASSERTMSG(text, "text");
    fragment->SetCount(0);
    // The terminator is stored too, so an empty text has count 1 and differs from a cleared
    // fragment with count 0.
    fragment->Add(text, StrLen(text) + 1);
    *flag = hadFocus;
}

uint32_t GetFragment(const TArray<char16_t>& fragment, uint32_t flag, TArray<char16_t>* text,
                     uint32_t* hadFocus, const char* countMessage) {
    ASSERTMSG(text, "text");
    ASSERTMSG(hadFocus, "hadFocus");
    ASSERTMSG(fragment.Count(), countMessage);
    text->SetCount(0);
    text->Add(fragment.Ptr(), fragment.Count());
    *hadFocus = flag;
    return flag;
}

void AppendName(TArray<char16_t>* set, const char16_t name[]) {
    const char16_t* coded = TextEncodeStringParams(CHAT_STR_NAME, 7u, name, 0u);
    // Each name keeps its terminator, which separates it from the next one in the packed set.
    set->Add(coded, StrLen(coded) + 1);
}

void BuildNameSet() {
    EditState& e = Edit();
    if (!e.gameView)
        return;
    // Built apart from e.nameSet, so that the old set is still there to compare with.
    TArray<char16_t> set;
    const char16_t*  ownName = GuildCliGetOwnName();
    const char16_t*  own     = ownName ? ownName : u"";
    for (const std::u16string& name : e.whisperNames) {
        // StrCmp answers 0 for equal texts, so this leaves out the player's own name.
        if (StrCmp(name.c_str(), own))
            AppendName(&set, name.c_str());
    }
    const PlayerId self  = MissionCliGetPlayerId();
    const uint32_t count = PartyCliGetPlayerCount(0);
    for (uint32_t i = 0; i < count; ++i) {
        const PartyPlayer* member = PartyCliGetPlayer(0, i);
        ASSERTMSG(member, "member");
        if (!(member->flags & 1) || member->playerId == self)
            continue;
        const char16_t* plain = CharCliPlayerGetAcctNameAlt(member->playerId);
        if (!plain)
            continue;
        char16_t base[CHAT_NAME_CHARS];
        // Party names are cut to their base, so a bracketed ending does not get into the
        // completion.
        ChatCopyNameBase(base, plain, CHAT_NAME_CHARS);
        AppendName(&set, base);
    }
    uint32_t cursor = 0;
    while (const FriendRecord* record = FriendEnum(&cursor)) {
        // One character longer than the name and zeroed, so a name that fills its whole field
        // still ends in a zero.
        char16_t name[FRIEND_NAME_CHARS + 1] = {};
        std::memcpy(name, record->friendName, sizeof(record->friendName));
        // Friends whose status is 0 are left out.
        if (record->status && StrCmp(name, own))
            AppendName(&set, name);
    }
    cursor = 0;
    while (const GuildMember* member = GuildCliNextMember(&cursor)) {
        if (member->valueC && StrCmp(member->name, own))
            AppendName(&set, member->name);
    }
    // The counts are compared first, so memcmp runs over equal lengths and is not called for an
    // empty set.
    const bool changed = set.Count() != e.nameSet.Count() ||
                         (set.Count() && std::memcmp(set.Ptr(), e.nameSet.Ptr(), set.Count() * sizeof(char16_t)));
    // Stored before the broadcast, because the message carries a pointer to e.nameSet itself.
    e.nameSet = std::move(set);
    if (changed)
        FrameBroadcastMsg(CHAT_UI_NAME_SET, reinterpret_cast<uintptr_t>(&e.nameSet), 0);
}

bool IsSpace(char16_t ch) {
    return ch == u' ' || (ch >= u'\t' && ch <= u'\r');
}

}  // namespace

void ChatEditInitFragments() {
    EditState& e = Edit();
    SetFragment(&e.fragmentMessage, &e.messageHadFocus, u"", 0);
    SetFragment(&e.fragmentWhisperName, &e.whisperNameHadFocus, u"", 0);
}

void ChatEditEnable() {
    Edit().gameView = 1;
    BuildNameSet();
}

void ChatEditDisable() {
    Edit().gameView = 0;
}

void ChatEditRefreshNames() {
    BuildNameSet();
}

void ChatEditClear() {
    EditState& e = Edit();
    e.whisperNames.clear();
    e.history.clear();
    e.cursorLinked  = false;
    e.hasRemembered = false;
    e.fragmentMessage.SetCount(0);
    e.fragmentWhisperName.SetCount(0);
    // While gameView is set, this publishes the names again without the whisper partners just
    // cleared.
    BuildNameSet();
    if (EvtFindCurrentContext())
        EvtHandlerUnregister(EVENT_POSTED, ChatEditOnNetEvent);
}

void ChatEditOnNetEvent(const EvtMsg& msg, const void* data) {
    if (msg.bytes < sizeof(EvtPostedHdr))
        return;
    EvtPostedHdr hdr;
    // Copied out, so the data need not be aligned for the header.
    std::memcpy(&hdr, data, sizeof(hdr));
    if (hdr.code == GC_RECORD_FRIEND_UPDATE || hdr.code == GC_RECORD_NOTICE)
        BuildNameSet();
}

// ---- History ----

void ChatHistoryAdd(const char16_t text[]) {
    ASSERTMSG(text && *text, "length");
    EditState& e     = Edit();
    auto       shown = Shown();
    e.hasRemembered  = shown != e.history.end();
    e.remembered     = shown;
    // Sending a recalled text unchanged adds no second entry but remembers its place. With A, B, C
    // and B sent again, after a cursor reset ChatHistoryPrev gives B and then A, while
    // ChatHistoryNext gives C.
    if (e.hasRemembered && *shown == text)
        return;
    e.history.emplace_back(text);
    if (e.history.size() > CHAT_HISTORY_MAX) {
        // The cursor keeps its place between the neighbours of a removed entry.
        if (e.cursorLinked && e.cursorNext == e.history.begin())
            ++e.cursorNext;
        e.history.pop_front();
    }
    // A new text becomes the remembered one, so after a cursor reset ChatHistoryPrev starts with
    // it.
    e.hasRemembered = true;
    e.remembered    = std::prev(e.history.end());
}

const char16_t* ChatHistoryPrev() {
    EditState& e = Edit();
    // The first call only places the cursor, and later ones step back. At least one entry stays
    // before the cursor, so at the oldest text further calls repeat it instead of returning null.
    if (!e.cursorLinked)
        PlaceCursor();
    else if (std::distance(e.history.begin(), e.cursorNext) >= 2)
        --e.cursorNext;
    auto shown = Shown();
    return shown == e.history.end() ? nullptr : shown->c_str();
}

const char16_t* ChatHistoryNext() {
    EditState& e = Edit();
    PlaceCursor();
    // Nothing newer is left: the cursor stays at the end and the caller gets null.
    if (e.cursorNext == e.history.end())
        return nullptr;
    return (e.cursorNext++)->c_str();
}

void ChatHistoryResetCursor() {
    // The remembered entry is kept, and the next browse starts from it.
    Edit().cursorLinked = false;
}

// ---- Whisper partners ----

void ChatWhisperNameAdd(const char16_t name[]) {
    EditState& e = Edit();
    if (!e.gameView)
        return;
    for (auto it = e.whisperNames.begin(); it != e.whisperNames.end(); ++it) {
        // Names count as the same partner when their first CHAT_NAME_CHARS characters agree.
        if (!StrCmp(it->c_str(), name, CHAT_NAME_CHARS)) {
            // Moves the known partner to the front. The list holds the same names as before, so
            // the name set is not rebuilt.
            e.whisperNames.splice(e.whisperNames.begin(), e.whisperNames, it);
            return;
        }
    }
    // With eight partners the ninth overwrites the last entry, the least recent, and the splice
    // below brings it to the front.
    if (e.whisperNames.size() >= CHAT_WHISPER_NAMES_MAX)
        e.whisperNames.back() = name;
    else
        e.whisperNames.emplace_back(name);
    BuildNameSet();
    e.whisperNames.splice(e.whisperNames.begin(), e.whisperNames, std::prev(e.whisperNames.end()));
}

const char16_t* ChatGetLastWhisperName() {
    const EditState& e = Edit();
    // The pointer refers to the list's own string, so it holds only until the partners change.
    return e.whisperNames.empty() ? nullptr : e.whisperNames.front().c_str();
}

// ---- Fragments and the name set ----

void ChatEditSetMessageFragment(const char16_t text[], uint32_t hadFocus) {
    SetFragment(&Edit().fragmentMessage, &Edit().messageHadFocus, text, hadFocus);
}

void ChatEditSetWhisperNameFragment(const char16_t text[], uint32_t hadFocus) {
    SetFragment(&Edit().fragmentWhisperName, &Edit().whisperNameHadFocus, text, hadFocus);
}

uint32_t ChatEditGetMessageFragment(TArray<char16_t>* text, uint32_t* hadFocus) {
    return GetFragment(Edit().fragmentMessage, Edit().messageHadFocus, text, hadFocus,
                       "s_fragmentMessage.Count()");
}

uint32_t ChatEditGetWhisperNameFragment(TArray<char16_t>* text, uint32_t* hadFocus) {
    return GetFragment(Edit().fragmentWhisperName, Edit().whisperNameHadFocus, text, hadFocus,
                       "s_fragmentWhisperName.Count()");
}

void ChatEditGetNameSet(TArray<char16_t>* packedEncodedTextSet) {
    ASSERTMSG(packedEncodedTextSet, "packedEncodedTextSet");
    *packedEncodedTextSet = Edit().nameSet;
}

// Words up to one that opens with '(' or '['; the space before a word goes
// only with the word.
void ChatCopyNameBase(char16_t dest[], const char16_t source[], uint32_t destCharCount) {
    ASSERTMSG(dest, "dest");
    ASSERTMSG(source, "source");
    ASSERTMSG(destCharCount, "destCharCount");
    // Takes one word at a time, along with the spaces before it: "Ann Lee [XY]" gives "Ann Lee",
    // because the third word opens with a bracket and its space is dropped too. If the first word
    // opens with one, the result is empty.
    uint32_t        out = 0;
    const char16_t* p   = source;
    while (*p) {
        const char16_t* wordStart = p;
        while (*wordStart && IsSpace(*wordStart))
            ++wordStart;
        if (!*wordStart || *wordStart == u'(' || *wordStart == u'[')
            break;
        const char16_t* wordEnd = wordStart;
        while (*wordEnd && !IsSpace(*wordEnd))
            ++wordEnd;
        // One place is kept for the terminator: a capacity of 20 takes at most 19 characters.
        for (; p < wordEnd && out + 1 < destCharCount; ++p)
            dest[out++] = *p;
        // Skips what did not fit of a long word, so the loop goes on to the next word and ends.
        p = wordEnd;
    }
    dest[out] = 0;
}
