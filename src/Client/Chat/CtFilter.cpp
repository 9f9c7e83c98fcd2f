/*
 * Applies word lists to a text buffer in place, keeping all its state in one static FilterState.
 * The user lists are reread when their file's write time grows, while the second pair is loaded
 * once and kept. LoadProfile turns profile keys into flat entries, ChatFilterCloseList ends each
 * list, and ChatFilterMatchList walks it. A list must be closed before it is matched, which the
 * userLoaded and loaded2 flags ensure within ChatFilterApply.
 */
#include "Client/Chat/CtFilter.h"

#include "Base/Os/Install/Install.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/Net/Cli/GcApi.h"
#include "Net/Const/ConstFilterChat.h"

namespace {

constexpr unsigned kPathChars = 260;
constexpr char16_t kLoadFailed[] = u"Failed to load message of the day file.";

struct FilterState {
    ChatFilterList userCensor{64};
    ChatFilterList userSuppress{64};
    bool           userLoaded    = false;
    uint32_t       lastCheckMs   = 0;
    uint64_t       userWriteTime = 0;
    ChatFilterList censor2{64};
    ChatFilterList suppress2{64};
    // Set even when loading failed; the lists are then empty but closed, and the load is not tried
    // again.
    bool           loaded2 = false;
    uint32_t (*clock)()    = nullptr;
    char16_t       userFile[kPathChars] = {};
};

FilterState& State() {
    static FilterState state;
    return state;
}

uint32_t Now() {
    FilterState& s = State();
    return s.clock ? s.clock() : TimeGetMs();
}

char16_t FoldAZ(char16_t c) {
    // Folds one unit to one unit, so positions and lengths in the text stay as they are.
    return c >= u'A' && c <= u'Z' ? char16_t(c + (u'a' - u'A')) : c;
}

// The first occurrence of word in text, A-Z folded and nothing else.
const char16_t* FindI(const char16_t text[], const char16_t word[], unsigned wordChars) {
    char16_t first = FoldAZ(word[0]);
    for (const char16_t* at = text; *at; ++at) {
        if (FoldAZ(*at) != first)
            continue;
        unsigned i = 1;
        while (i < wordChars && at[i] && FoldAZ(at[i]) == FoldAZ(word[i]))
            ++i;
        if (i == wordChars)
            return at;
    }
    return nullptr;
}

// The terminator counts as an edge, so a word at the very end matches. Marks not listed do not: a
// whole-word entry "spam" matches "spam." but not "spam!".
bool IsWordEdge(char16_t c) {
    switch (c) {
    case 0: case u' ': case u'"': case u',': case u'-': case u'.':
    case u':': case u';': case u'<': case u'>':
        return true;
    default:
        return false;
    }
}

void AddEntry(ChatFilterList* list, char16_t type, const char16_t word[]) {
    list->Add(type);
    // The added 1 takes the terminator along: a whole-word "foo" is stored as w, f, o, o, 0.
    list->Add(word, StrLen(word) + 1);
}

void LoadProfile(HProfile profile, ChatFilterList* censorList, ChatFilterList* suppressList) {
    HProfKeyEnum keys = ProfKeyEnumCreate(profile, u"ChatFilter");
    while (const char16_t* key = ProfKeyEnumNext(keys)) {
        // An empty word would read as the list's end and match every text.
        if (!*key)
            continue;
        // The key is the filtered word and its value holds the action, then the mode. A missing
        // action means Censor, an unknown one drops the entry, and a mode other than Word matches
        // anywhere.
        const char16_t* action = ProfileGetString(profile, u"ChatFilter", key, u"Censor", 0);
        const char16_t* mode   = ProfileGetString(profile, u"ChatFilter", key, u"", 1);
        ChatFilterList* target = nullptr;
        if (!StrCmpI(action, u"Censor"))
            target = censorList;
        else if (!StrCmpI(action, u"Suppress"))
            target = suppressList;
        else
            continue;
        AddEntry(target, StrCmpI(mode, u"Word") ? u'a' : u'w', key);
    }
    ProfKeyEnumClose(keys);
}

void UserFilePath(char16_t path[kPathChars]) {
    FilterState& s = State();
    if (s.userFile[0]) {
        StrCopy(path, s.userFile, kPathChars);
        return;
    }
    char16_t folder[kPathChars];
    InstallGetUserDataPath(folder, kPathChars);
    StrPrintf(path, kPathChars, u"%s/ChatFilter.ini", folder);
}

void CheckUserFile() {
    FilterState& s = State();
    uint32_t now = Now();
    // Once loaded, the file is looked at no more than once a second: after a check at 5000 ms,
    // 5999 returns here and 6000 checks again. Until a first load, every call tries to open it.
    if (s.userLoaded && now - s.lastCheckMs < CHAT_FILTER_CHECK_MS)
        return;
    char16_t path[kPathChars];
    UserFilePath(path);
    s.lastCheckMs = now;
    // If the file cannot be opened, lists loaded earlier stay in force.
    HFile file = FileOpen(path, FILE_OPEN_READ | FILE_OPEN_SHARED_READ, nullptr);
    if (!file)
        return;
    uint64_t writeTime = FileGetWriteTime(file);
    HandleClose(HandleRecOf(file));
    if (s.userLoaded && writeTime <= s.userWriteTime)
        return;
    s.userWriteTime = writeTime;
    // Loading appends, so the old entries must go first. Closing both lists afterwards gives even
    // an empty one the entry that ChatFilterMatchList asserts.
    s.userCensor.Clear();
    s.userSuppress.Clear();
    ChatFilterLoadFile(path, &s.userCensor, &s.userSuppress, 0);
    ChatFilterCloseList(&s.userCensor);
    ChatFilterCloseList(&s.userSuppress);
    s.userLoaded = true;
}

}  // namespace

void ChatFilterLoadFile(const char16_t path[], ChatFilterList* censorList,
                        ChatFilterList* suppressList, uint32_t logFailure) {
    HProfile profile = ProfileCreate();
    if (ProfileAddFile(profile, path))
        LoadProfile(profile, censorList, suppressList);
    else if (logFailure)
        LogMsgW(LOG_ERROR, kLoadFailed);
    ProfileClose(profile);
}

void ChatFilterLoadText(const void* data, size_t bytes, ChatFilterList* censorList,
                        ChatFilterList* suppressList) {
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, data, bytes);
    LoadProfile(profile, censorList, suppressList);
    ProfileClose(profile);
}

void ChatFilterCloseList(ChatFilterList* list) {
    // The zero stands where the next type would, which is what stops the walk; entries added after
    // it would not be reached.
    list->Add(u'\0');
}

uint32_t ChatFilterMatchList(char16_t text[], const ChatFilterList& list, uint32_t censor) {
    ASSERTMSG(list.Count() != 0, "matches.Count() != 0");
    const char16_t* entry = list.Ptr();
    const char16_t* end   = list.Term();
    while (entry < end && *entry) {
        char16_t        type  = entry[0];
        const char16_t* word  = entry + 1;
        unsigned        chars = StrLen(word);
        // Steps over the terminator to the next type: in a, f, o, o, 0, 0 the word has 3 units, so
        // the next entry is at index 5, the closing zero.
        entry = word + chars + 1;
        if (!chars)
            continue;
        char16_t* at = const_cast<char16_t*>(FindI(text, word, chars));
        if (!at)
            continue;
        // The test for the text's start keeps at[-1] inside the buffer; at[chars] is at worst the
        // terminator.
        if (type == u'w' && ((at != text && !IsWordEdge(at[-1])) || !IsWordEdge(at[chars])))
            continue;
        if (!censor) {
            text[0] = 0;
            return 1;
        }
        // One dash per unit keeps the length, so the caller's buffer is large enough.
        for (unsigned i = 0; i < chars; ++i)
            at[i] = u'-';
    }
    return 0;
}

uint32_t ChatFilterApply(char16_t text[], uint32_t level) {
    ASSERTMSG(text, "text");
    FilterState& s = State();
    ChatFilterCensor(text, int(level));
    CheckUserFile();
    if (s.userLoaded) {
        // Suppression runs before censoring, whose dashes could hide a match: with "bad" censored
        // first, "bad luck" would become "--- luck" and escape a suppress entry for the whole
        // phrase.
        if (ChatFilterMatchList(text, s.userSuppress, 0))
            return 1;
        ChatFilterMatchList(text, s.userCensor, 1);
    }
    if (level == 0)
        return 0;
    if (!s.loaded2) {
        // The archive's lists may only be read once the server has enabled them.
        if (GcApiGetChatFilterSkip())
            return 0;
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(CHAT_FILTER_FILE_ID, name);
        // Archive names are only opened with an archive to look in.
        if (FileArchiveHasDefault())
            ChatFilterLoadFile(name, &s.censor2, &s.suppress2, 1);
        else
            LogMsgW(LOG_ERROR, kLoadFailed);
        ChatFilterCloseList(&s.censor2);
        ChatFilterCloseList(&s.suppress2);
        s.loaded2 = true;
    }
    if (ChatFilterMatchList(text, s.suppress2, 0))
        return 1;
    ChatFilterMatchList(text, s.censor2, 1);
    return 0;
}

void ChatFilterSetClockForTest(uint32_t (*clock)()) {
    State().clock = clock;
}

// Changes only the path. With lists already loaded, a file that is not newer is ignored until
// ChatFilterResetForTest.
void ChatFilterSetUserFileForTest(const char16_t path[]) {
    FilterState& s = State();
    s.userFile[0] = 0;
    if (path)
        StrCopy(s.userFile, path, kPathChars);
}

// Keeps the test clock and test file path; the cleared flags stop the emptied lists from being
// matched before a reload.
void ChatFilterResetForTest() {
    FilterState& s = State();
    s.userCensor.Clear();
    s.userSuppress.Clear();
    s.censor2.Clear();
    s.suppress2.Clear();
    s.userLoaded    = false;
    s.loaded2       = false;
    s.lastCheckMs   = 0;
    s.userWriteTime = 0;
}
