/*
 * Keeps recent chat lines in a ring, turns network records into printed whispers and notices, and
 * writes the ring to a text file on request. ChatOnNetEvent checks a record's size and passes it
 * to a handler, which formats a coded string for the chat ops' print. Whispers are filtered, then
 * queued until ChatLogResume opens delivery; ChatLogSuspend closes it again. A dump copies the
 * visible lines into a job, has each decoded through a callback and joins the results when the
 * last one arrives. Ring, queue and sender list share s_log, so ChatLogCreate must come before any
 * event.
 */
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <list>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Os/Install/Install.h"
#include "Base/Os/OsFile.h"
#include "Base/Os/OsPath.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Chat/CtFilter.h"
#include "Client/Chat/CtInt.h"
#include "Client/Comm/CommCli.h"
#include "Client/Friend/FriendApi.h"
#include "Client/Net/Cli/GcRecords.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Trade/Cli/TradeCli.h"
#include "Engine/Event/Evt.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Text/Text.h"

namespace {

// Header and text share one block. It comes from MEMALLOC in ChatLogAdd, so it is released with
// MemFree, not delete.
struct ChatLogLine {
    uint32_t commType;
    uint32_t capacity;  // text units the block holds
    uint64_t time;
    // Declared with one unit, but runs on to capacity units, terminator included;
    // sizeof(ChatLogLine) is not the size of the block.
    char16_t text[1];
};

struct ChatPendingWhisper {
    uint32_t       value;
    char16_t       name[CHAT_NAME_CHARS];
    std::u16string text;
};

struct ChatWhisperSender {
    std::u16string name;
    uint32_t       timeMs;
};

struct ChatLog {
    // The slot the next line goes into. In a full ring that slot holds the oldest line, which is
    // why ChatLogGetNext starts reading there.
    uint32_t     m_head            = 0;
    // While zero, OnWhisper puts whispers into m_pending instead of showing them.
    uint32_t     m_deliverWhispers = 0;
    ChatLogLine* m_lines[CHAT_LOG_LINES] = {};
    // Oldest whisper first, so that forgetting stops at the first young one.
    std::list<ChatWhisperSender>                                            m_senderTimes;
    // Points into m_senderTimes by name. List iterators survive push_back and splice, so they hold
    // until their element is erased; an entry must therefore leave both containers together.
    std::unordered_map<std::u16string, std::list<ChatWhisperSender>::iterator> m_senders;
    std::vector<ChatPendingWhisper>                                         m_pending;
};

ChatLog*       s_log = nullptr;
std::u16string s_userDataPathForTest;

// Record kinds of event 36 that reach the log.
constexpr uint32_t kKindFlagNotice = 47;
constexpr uint32_t kKindStoredResult = 49;
constexpr uint32_t kStoredResultSkipBytes = 40;
constexpr uint32_t kStoredTextChars = 256;
constexpr uint32_t kResultWhisperAway = 118;
constexpr uint32_t kResultWhisperSent = 2;
constexpr uint32_t kResultRelogin = 123;
constexpr uint32_t kResultPromotion = 231;
constexpr uint32_t kStoredFullCount = 30;
constexpr unsigned kPathChars = 260;

void Print(uint32_t commType, const char16_t coded[]) {
    ChatGetOps().print(commType, coded);
}

void FreeLine(ChatLogLine* line) {
    MemFree(line);
}

// ---- Whisper senders ----

void ForgetOldSenders(uint32_t now) {
    auto& times = s_log->m_senderTimes;
    // The unsigned difference stays right when the millisecond clock wraps: from 0xFFFFFF00 to
    // 0x100 it gives 0x200, or 512 ms.
    while (!times.empty() && now - times.front().timeMs >= CHAT_SENDER_FORGET_MS) {
        // The map entry goes first, while the list element still holds the name to find it by.
        s_log->m_senders.erase(times.front().name);
        times.pop_front();
    }
}

// The sound plays for a sender not heard from within the last three minutes.
void NoteSender(const char16_t name[]) {
    const uint32_t now = ChatGetOps().clockMs();
    // Forgetting first means that absence from the map is the whole test for the sound. Every
    // whisper renews the time: with whispers at 0, 2, 4 and 7 minutes, the sound plays at 0 and at
    // 7, when three quiet minutes have passed.
    ForgetOldSenders(now);
    auto found = s_log->m_senders.find(name);
    if (found == s_log->m_senders.end()) {
        s_log->m_senderTimes.push_back({name, now});
        found = s_log->m_senders.emplace(name, std::prev(s_log->m_senderTimes.end())).first;
        char16_t file[FILE_ID_MAX_PATH];
        FileIdToName(CHAT_WHISPER_SOUND_FILE, file);
        ChatGetOps().playSound(file, CHAT_WHISPER_SOUND_FLAGS);
    }
    found->second->timeMs = now;
    // Moving the node to the end keeps the list sorted by time, which ForgetOldSenders needs to
    // stop at the first young entry. The iterator in the map stays valid.
    s_log->m_senderTimes.splice(s_log->m_senderTimes.end(), s_log->m_senderTimes, found->second);
}

// Looks for a player with exactly this name who is also found by PartyCliFindPlayer. Ids start at
// 1, and ids without a name are passed over.
bool InOwnParty(const char16_t name[]) {
    const uint32_t count = CharCliPlayerGetCount();
    for (uint32_t id = 1; id < count; ++id) {
        const char16_t* plain = CharCliPlayerGetAcctNameAlt(id);
        uint32_t        index;
        if (plain && !StrCmp(plain, name) && PartyCliFindPlayer(0, id, &index))
            return true;
    }
    return false;
}

// Preference 85 lets through only the own party, friends and the trade partner.
bool WhisperAllowed(const char16_t name[]) {
    if (!PrefGetFlag(CHAT_PREF_WHISPER_LIMIT))
        return true;
    if (InOwnParty(name))
        return true;
    const FriendRecord* record = FriendFindByCharacterName(name);
    if (!record)
        return false;
    if (record->category == 1 || record->category == 3)
        return true;
    // Category 4 passes only while the sender is the trade partner; categories other than 1, 3 and
    // 4 are refused.
    return record->category == 4 && TradeCliIsPartner(name);
}

void DeliverWhisper(const ChatPendingWhisper& whisper) {
    if (!WhisperAllowed(whisper.name))
        return;
    // SetDeliver works from its own copy of the queue, so a whisper can still be shown without a
    // log; only the sender bookkeeping needs s_log.
    if (s_log)
        NoteSender(whisper.name);
    ChatWhisperNameAdd(whisper.name);
    Print(CHAT_COMM_WHISPER, TextEncodeStringParams(CHAT_STR_WHISPER, 7u, whisper.name, 8u, whisper.text.c_str(), 0u));
}

void SetDeliver(uint32_t flag) {
    // Set before the queue is worked off, so that a whisper arriving meanwhile is delivered at
    // once and not left in m_pending.
    s_log->m_deliverWhispers = flag;
    if (!flag)
        return;
    // Delivery may print and so reach the log again: take the queue first.
    std::vector<ChatPendingWhisper> pending;
    pending.swap(s_log->m_pending);
    for (const ChatPendingWhisper& whisper : pending)
        DeliverWhisper(whisper);
}

// ---- Result records ----

// A copy of a name field that always ends inside the field.
template <size_t N>
void CopyField(char16_t (&dest)[N], const uint8_t* field) {
    std::memcpy(dest, field, sizeof(dest));
    dest[N - 1] = 0;
}

// Zero-ended text that runs to the record's end at most.
std::u16string TextToEnd(const uint8_t* at, size_t bytes) {
    std::u16string text;
    // Needs two whole bytes per unit, so an odd last byte is ignored: with 5 bytes, units are read
    // at 0 and 2 only.
    for (size_t i = 0; i + 1 < bytes; i += 2) {
        char16_t unit;
        std::memcpy(&unit, at + i, 2);
        if (!unit)
            break;
        text.push_back(unit);
    }
    return text;
}

uint32_t Word(const uint8_t* at) {
    uint32_t value;
    // Copied rather than cast, since a field in a record need not be aligned for a uint32_t.
    std::memcpy(&value, at, 4);
    return value;
}

// The record is a word, a fixed name field and then the text. ChatOnNetEvent has checked that the
// first two are present, so the subtraction for the text's length cannot go below zero.
void OnWhisper(const uint8_t* body, size_t bytes) {
    ChatPendingWhisper whisper;
    whisper.value = Word(body);
    CopyField(whisper.name, body + 4);
    whisper.text = TextToEnd(body + 4 + 2 * CHAT_NAME_CHARS, bytes - 4 - 2 * CHAT_NAME_CHARS);

    const uint32_t level = PrefGetChatFilterLevel();
    ChatFilterApply(whisper.name, level);
    // The filter edits in place and needs a terminator, hence a writable copy with a zero
    // appended.
    std::vector<char16_t> text(whisper.text.begin(), whisper.text.end());
    text.push_back(0);
    ChatFilterApply(text.data(), level);
    // An empty name or text, whether sent so or suppressed by the filter, drops the whisper. A
    // name only censored to dashes still passes.
    if (!whisper.name[0] || !text[0])
        return;
    // The filtered text is shown; the name stays as sent, since replies go to it.
    whisper.text = text.data();
    CopyField(whisper.name, body + 4);
    if (!s_log->m_deliverWhispers)
        s_log->m_pending.push_back(std::move(whisper));
    else
        DeliverWhisper(whisper);
}

// The record is the code, a number and two text fields of equal size. The handler makes no size
// check of its own; the minimum in ChatOnNetEvent covers all four.
void OnResult(const uint8_t* body) {
    const uint32_t code = Word(body), number = Word(body + 4);
    char16_t name[CHAT_RESULT_TEXT_CHARS], text[CHAT_RESULT_TEXT_CHARS];
    CopyField(name, body + 8);
    CopyField(text, body + 8 + sizeof(name));
    const uint32_t stringId = CommCliErrorStringId(code);
    // A login request replaces the notice: nothing is printed for this code.
    if (code == kResultRelogin) {
        ChatGetOps().login();
        return;
    }
    // This code prints two notices: this one with the name, then the general one at the end.
    if (code == kResultWhisperAway)
        Print(CHAT_COMM_NOTICE, TextEncodeStringParams(CHAT_STR_WHISPER_AWAY, 7u, name, 0u));
    if (code == kResultWhisperAway || code == kResultWhisperSent)
        ChatWhisperNameAdd(name);
    if (code == kResultPromotion) {
        const uintptr_t payload[3] = {0, 0, 1};
        FrameBroadcastMsg(CHAT_UI_PROMOTION, reinterpret_cast<uintptr_t>(payload), 0);
    }
    Print(CHAT_COMM_NOTICE, TextEncodeStringParams(stringId, 1u, number, 7u, name, 8u, text, 0u));
}

void OnStoredAdded(const uint8_t* key) {
    GcStoredMessage info{};
    if (!ChatGetOps().findStored(key, &info))
        return;
    // Ends the text inside its 256 units, whatever the lookup filled in.
    info.text[kStoredTextChars - 1] = 0;
    Print(CHAT_COMM_NOTICE, TextEncodeStringParams(CHAT_STR_STORED_ADDED, 7u, info.text, 0u));
}

void OnStoredResult(const uint8_t* body, size_t bytes) {
    const uint32_t code = Word(body);
    const size_t   skip = 4 + kStoredResultSkipBytes;
    // The name starts at byte 44, after the code and 40 skipped bytes. Only the code is
    // guaranteed, so a shorter record gives an empty name; without the test, bytes - skip would
    // wrap to a huge length.
    std::u16string name = bytes > skip ? TextToEnd(body + skip, bytes - skip) : std::u16string();
    // Code 0 has its own string; other codes go through the error table.
    const uint32_t stringId = code ? CommCliErrorStringId(code) : CHAT_STR_STORED_RESULT;
    Print(CHAT_COMM_NOTICE, TextEncodeStringParams(stringId, 7u, name.c_str(), 0u));
}

void OnStoredCount(uint32_t count) {
    Print(CHAT_COMM_NOTICE, TextEncodeStringParams(CHAT_STR_STORED_COUNT, 1u, count, 0u));
    // From 30 on, a second notice follows the count.
    if (count >= kStoredFullCount)
        Print(CHAT_COMM_NOTICE, TextEncodeString(CHAT_STR_STORED_FULL));
}

// ---- Dumps ----

void UserDataPath(char16_t out[kPathChars]) {
    if (!s_userDataPathForTest.empty())
        StrCopy(out, s_userDataPathForTest.c_str(), kPathChars);
    else
        InstallGetUserDataPath(out, kPathChars);
}

// 0 with the path of the next free number, 1 when the folder cannot be
// made, 2 when every number is taken (the path is then the folder).
uint32_t MakeDumpPath(char16_t path[kPathChars]) {
    char16_t userData[kPathChars];
    UserDataPath(userData);
    if (!PathCombine(path, userData, u"ChatDumps", kPathChars))
        return 1;
    // A nonzero result counts as failure here.
    if (PathCreateDirectories(path, 0))
        return 1;
    char16_t pattern[kPathChars];
    if (!PathCombine(pattern, path, u"kv???.txt", kPathChars))
        return 1;
    TArray<PathFoundFile> found;
    PathFindFiles(&found, pattern, PATH_FIND_FILES);
    // One bit per number: 37 is bit 5 of word 1.
    uint32_t taken[(CHAT_DUMP_NUMBERS + 31) / 32] = {};
    uint32_t largest = 0;
    for (uint32_t i = 0; i < found.Count(); ++i) {
        const char16_t* name = PathFindFileName(found[i].path);
        const char16_t* ext  = PathFindExtension(name);
        // The three digits are read backwards from the extension; a shorter name would be read
        // before its start.
        if (ext - name < 3)
            continue;
        char16_t digits[4] = {ext[-3], ext[-2], ext[-1], 0};
        uint32_t number = StrToUnsigned(digits, nullptr, 10);
        if (number >= CHAT_DUMP_NUMBERS)
            continue;
        taken[number / 32] |= 1u << (number % 32);
        if (number > largest)
            largest = number;
    }
    // Continues after the largest number and leaves gaps alone: with 000 and 005 present the next
    // is 006. An empty folder starts at 001, as largest stays 0.
    uint32_t number = largest + 1;
    if (number >= CHAT_DUMP_NUMBERS) {
        // Only when the top number is in use are gaps filled, lowest first, and 000 can be chosen.
        for (number = 0; number < CHAT_DUMP_NUMBERS && (taken[number / 32] >> (number % 32) & 1); ++number) {
        }
        if (number == CHAT_DUMP_NUMBERS)
            return 2;
    }
    char16_t name[16];
    StrPrintf(name, 16, u"kv%03u.txt", number);
    return PathCombine(path, path, name, kPathChars) ? 0 : 1;
}

// A dump decodes line by line: the decoder's work on one long coded text
// grows with the square of its length, and a full log made it take half a
// second. The file is the lines' texts in order, each followed by two blank
// lines (string 2), as one coded text would decode.
struct DumpJob;
struct DumpPart {
    DumpJob* job;
    uint32_t index;
};
// Owns all that the decoder is given: the coded strings and the callback parameters must stay in
// place until the last result, when DumpPartDone deletes the job.
struct DumpJob {
    std::vector<std::u16string> coded;  // the lines, then string 2
    std::vector<std::u16string> decoded;
    std::list<DumpPart>         results;  // stable addresses for the decoder's callbacks
    uint32_t                    pending = 0;
};

void DumpPartDone(DumpJob* job) {
    // Counts down once per result and once for ChatLogDump itself; only the call that reaches zero
    // goes on.
    if (--job->pending)
        return;
    const std::u16string& blank = job->decoded.back();
    std::u16string        text;
    // The last entry is string 2, not a line, so the loop stops before it. Lines A and B give A,
    // blank, blank, B, blank, blank.
    for (size_t i = 0; i + 1 < job->decoded.size(); ++i)
        text += job->decoded[i] + blank + blank;
    // The joined text is a local by now, so the job, and blank with it, can go before the file is
    // written.
    delete job;
    ChatLogWriteDump(text.c_str());
}

void DumpPartDecoded(void* param, const char16_t text[]) {
    auto* part = static_cast<DumpPart*>(param);
    // Stored by index, so results may arrive in any order. The part must not be touched after
    // DumpPartDone, which may free it along with the job.
    part->job->decoded[part->index] = text;
    DumpPartDone(part->job);
}

}  // namespace

// ---- Life cycle ----

void ChatLogCreate() {
    if (s_log)
        return;
    s_log = new ChatLog;
    // Tests drive the handlers themselves, without an event context.
    if (EvtFindCurrentContext())
        EvtHandlerRegister(EVENT_POSTED, ChatOnNetEvent, 0);
}

void ChatLogDestroy() {
    if (!s_log)
        return;
    // Unregistered before the log is freed, since ChatOnNetEvent asserts that s_log exists.
    if (EvtFindCurrentContext())
        EvtHandlerUnregister(EVENT_POSTED, ChatOnNetEvent);
    for (ChatLogLine*& line : s_log->m_lines) {
        FreeLine(line);
        line = nullptr;
    }
    delete s_log;
    s_log = nullptr;
}

// Opens delivery and shows the whispers queued so far, in order of arrival.
void ChatLogResume() {
    ASSERTMSG(s_log, "s_log");
    SetDeliver(1);
}

void ChatLogSuspend() {
    if (s_log)
        s_log->m_deliverWhispers = 0;
}

// ---- The ring ----

void ChatLogAdd(const char16_t text[], uint32_t commType) {
    if (!s_log)
        return;
    ASSERTMSG(text, "text");
    if (commType == CHAT_COMM_NOT_LOGGED)
        return;
    // Counts the terminator, so the copy below brings it along.
    const uint32_t units = uint32_t(std::char_traits<char16_t>::length(text)) + 1;
    // The oldest line's block is reused when the new text fits in it.
    ChatLogLine*& slot = s_log->m_lines[s_log->m_head];
    if (!slot || slot->capacity < units) {
        FreeLine(slot);
        // The text starts at offset 16, so a two-letter text takes 16 + 3 * 2 = 22 bytes. A reused
        // block keeps its larger capacity, and blocks are replaced only by longer ones.
        slot = static_cast<ChatLogLine*>(MEMALLOC(offsetof(ChatLogLine, text) + units * sizeof(char16_t), 0));
        slot->capacity = units;
    }
    slot->commType = commType;
    slot->time     = TimeGetFileTime();
    std::memcpy(slot->text, text, units * sizeof(char16_t));
    // The mask works as a remainder only while CHAT_LOG_LINES is a power of two.
    s_log->m_head = (s_log->m_head + 1) & (CHAT_LOG_LINES - 1);
}

// Walks from oldest to newest: start with *index at 0 and call until null. The index counts from
// m_head, so adding a line during a walk makes it skip one. The returned text lies in the ring and
// may be overwritten or freed by a later ChatLogAdd.
const char16_t* ChatLogGetNext(unsigned* index, unsigned* commType, uint64_t* time) {
    ASSERTMSG(index, "index");
    ASSERTMSG(commType, "type");
    if (s_log) {
        ChatLogLine* const* lines = s_log->m_lines;
        const uint32_t      head  = s_log->m_head;
        for (unsigned i = *index; i < CHAT_LOG_LINES; ++i) {
            const ChatLogLine* line = lines[(i + head) & (CHAT_LOG_LINES - 1)];
            // Slots not yet filled are passed over. With three lines in a ring of N, head is 3,
            // and the first hit is at i = N - 3, which is slot 0.
            if (line) {
                *index    = i + 1;
                *commType = line->commType;
                if (time)
                    *time = line->time;
                return line->text;
            }
        }
        *index = std::max<unsigned>(*index, CHAT_LOG_LINES);
    }
    *commType = COMM_TYPES;
    if (time)
        *time = 0;
    return nullptr;
}

void ChatLogDump() {
    if (!s_log)
        return;
    auto*    job   = new DumpJob;
    unsigned index = 0, commType;
    while (const char16_t* text = ChatLogGetNext(&index, &commType, nullptr)) {
        // Server channels lie beyond the preference table: they are never hidden.
        if (commType < COMM_TYPES && ChatCommTypeIsHidden(commType))
            continue;
        if (!TextValidateCoded(text)) {
            LogMsg(LOG_ERROR, "Chat dump: a line on channel %u is no coded text; left out", commType);
            continue;
        }
        // Copied, because decoding may finish after the ring has reused the slot.
        job->coded.emplace_back(text);
    }
    if (job->coded.empty()) {
        delete job;
        return;
    }
    job->coded.emplace_back(TextEncodeString(CHAT_STR_BLANK_LINE));
    // Sized before the first request, since a callback may write its entry from inside TextDecode.
    job->decoded.resize(job->coded.size());
    // Results may come inside TextDecode: the job holds one count of its own
    // until every request is made.
    job->pending = uint32_t(job->coded.size()) + 1;
    // Three lines make four requests and a count of five, so the job cannot be deleted while this
    // loop still reads it.
    for (uint32_t i = 0; i < job->coded.size(); ++i) {
        job->results.push_back({job, i});
        TextDecode(job->coded[i].c_str(), DumpPartDecoded, &job->results.back());
    }
    // Gives back the extra count. If all results are in, this writes the file and deletes the job,
    // so job must not be used afterwards.
    DumpPartDone(job);
}

void ChatLogWriteDump(const char16_t text[]) {
    ASSERTMSG(text, "string");
    char16_t path[kPathChars];
    switch (MakeDumpPath(path)) {
    case 1:
        return;
    case 2:
        // In this case path holds the folder, so the notice names the folder and not a file.
        Print(CHAT_COMM_NOTICE, TextEncodeStringParams(CHAT_STR_DUMP_NAMES_FULL, 7u, path, 0u));
        return;
    default:
        break;
    }
    std::vector<char16_t> out;
    out.reserve(StrLen(text) + 64);
    for (const char16_t* p = text; *p; ++p) {
        // Each line feed gets a carriage return before it; the 64 spare units reserved above cover
        // the first of these, and the vector grows for more.
        if (*p == u'\n')
            out.push_back(u'\r');
        out.push_back(*p);
    }
    out.push_back(0);
    // Written aside and renamed: a crash never leaves a torn file under a number.
    if (!OsFileWriteAll(path, out.data(), out.size() * sizeof(char16_t))) {
        LogMsgW(LOG_ERROR, u"Chat dump %s not written", path);
        return;
    }
    Print(CHAT_COMM_NOTICE, TextEncodeStringParams(CHAT_STR_DUMP_WRITTEN, 7u, path, 0u));
}

void ChatSetUserDataPathForTest(const char16_t folder[]) {
    s_userDataPathForTest = folder ? folder : u"";
}

// ---- Network results ----

void ChatOnNetEvent(const EvtMsg& msg, const void* data) {
    ASSERTMSG(s_log, "s_log");
    if (msg.bytes < sizeof(EvtPostedHdr))
        return;
    EvtPostedHdr hdr;
    std::memcpy(&hdr, data, sizeof(hdr));
    const uint8_t* body  = static_cast<const uint8_t*>(data) + sizeof(hdr);
    // Trusts neither length alone: a header that claims 100 bytes with 40 behind it gives 40. The
    // check above keeps the subtraction from wrapping.
    const size_t   bytes = std::min<size_t>(hdr.bytes, msg.bytes - sizeof(hdr));
    size_t         least;
    // Sorts out the kinds handled here and sets the smallest body each handler reads without
    // checking. A new kind needs an entry in both switches.
    switch (hdr.code) {
    case GC_RECORD_SERVER_TEXT:    least = 4 + 2 * CHAT_NAME_CHARS; break;
    case GC_RECORD_SERVER_MESSAGE: least = 8 + 4 * CHAT_RESULT_TEXT_CHARS; break;
    case kKindFlagNotice:          least = 4; break;
    case GC_RECORD_STORED_ADDED:   least = 16; break;
    case kKindStoredResult:        least = 4; break;
    case GC_RECORD_STORED_COUNT:   least = 4; break;
    default:                       return;
    }
    if (bytes < least) {
        LogMsg(LOG_ERROR, "Chat record %u of %u bytes is too short; dropped", hdr.code, uint32_t(bytes));
        return;
    }
    switch (hdr.code) {
    case GC_RECORD_SERVER_TEXT:    OnWhisper(body, bytes); break;
    case GC_RECORD_SERVER_MESSAGE: OnResult(body); break;
    case kKindFlagNotice:
        // A zero word prints nothing.
        if (Word(body))
            Print(CHAT_COMM_NOTICE_FLAG, TextEncodeString(CHAT_STR_NOTICE_FLAG));
        break;
    case GC_RECORD_STORED_ADDED:   OnStoredAdded(body); break;
    case kKindStoredResult:        OnStoredResult(body, bytes); break;
    case GC_RECORD_STORED_COUNT:   OnStoredCount(Word(body)); break;
    default:                       break;
    }
}
