/*
 * Keeps a copy of the focused control's text with the input method's composition spliced in, and
 * posts each change to the window as a message with a byte block. Attaching a window installs the
 * callbacks, and command 1 must follow before compositions and results are taken. ImeSetText and
 * ImeSetSelection bring in the control's own state, while ImeOnComposition and ImeOnResult edit
 * it. They share one edit record, which is made on demand and destroyed on detach.
 */
#include "Base/Os/OsIme.h"

#include <cstring>
#include <utility>

#include "Base/Os/Linux/LxIme.h"
#include "Base/Os/OsInput.h"
#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"

namespace {

// The edit record: the focused control's text with the composition in it.
struct ImeEditText {
    // The range [compStart, compEnd) counts UTF-16 units in text. While composing it covers the
    // composition, otherwise the selection that the next composition will replace.
    uint32_t         compStart;
    uint32_t         compEnd;
    uint32_t         cursor;
    uint32_t         composing;
    uint32_t         korean;
    uint32_t         runCount;
    TArray<char16_t> text{256};  // without terminator
    ImeRun           runs[IME_MAX_RUNS];
};

// Null before ImeInit and again after ImeDetachWindow. Replace does not check it, so its callers
// must.
ImeEditText* s_edit;
OsWindow     s_window;
bool         s_enabled;

// Goes through memcpy because the target may be unaligned: after three characters of text the runs
// start at byte 32 + 6 = 38.
void Put32(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

uint32_t Clamp(uint32_t value, uint32_t limit) {
    return value < limit ? value : limit;
}

// Replaces text[start, end) with the given characters.
void Replace(uint32_t start, uint32_t end, const char16_t chars[], uint32_t count) {
    TArray<char16_t>& text = s_edit->text;
    uint32_t          size = text.Count();
    // Positions past the end are pulled back to it, and a reversed range becomes an insertion at
    // start. Replacing [2, 4) of "abcdef" with "X" gives "abXef".
    start                  = Clamp(start, size);
    end                    = Clamp(end < start ? start : end, size);
    TArray<char16_t> next(256);
    next.Reserve(size - (end - start) + count);
    for (uint32_t i = 0; i < start; ++i)
        next.Add(text[i]);
    for (uint32_t i = 0; i < count; ++i)
        next.Add(chars[i]);
    for (uint32_t i = end; i < size; ++i)
        next.Add(text[i]);
    text = std::move(next);
}

// The message and its block are handed over to the input queue; nothing here frees them
// afterwards.
void Post(uint32_t type, int32_t x, uint32_t value, uint32_t flags, void* block) {
    OsMsg* carried = static_cast<OsMsg*>(MEMALLOC(sizeof(OsMsg), MEM_FLAG_ZERO));
    *carried       = OsMsg{type, x, 0, value, flags, block};
    OsInputPostMsg(OsWinMsg{s_window, OS_WM_OSMSG, 0, 0, carried});
}

// When no block can be built the report is skipped, but the edit record keeps its change.
void PostComposition() {
    if (void* block = ImeBuildCompositionBlock())
        Post(OS_MSG_IME_COMPOSITION, 0, 0, 0, block);
}

// The input method's open state is not known here: it reports closed.
void PostState() {
    Post(OS_MSG_IME_STATE, 0, 0, IME_LANG_NONE, nullptr);
}

void OnEditing(OsWindow window, const char16_t text[], uint32_t length, uint32_t cursor, uint32_t selected) {
    ImeOnComposition(window, text, length, cursor, selected);
}

bool OnResult(OsWindow window, const char16_t text[], uint32_t length) {
    return ImeOnResult(window, text, length);
}

const LxImeProcs kProcs = {OnEditing, OnResult};

}  // namespace

void ImeInit() {
    // The record is constructed inside a MemAlloc block, so ImeDetachWindow has to run the
    // destructor by hand before MemFree.
    if (!s_edit)
        s_edit = new (MEMALLOC(sizeof(ImeEditText), MEM_FLAG_ZERO)) ImeEditText{};
}

void ImeAttachWindow(OsWindow window) {
    ImeInit();
    s_window = window;
    LxImeSetProcs(&kProcs);
}

void ImeDetachWindow(OsWindow window) {
    // A late detach of a window that has since been replaced must not tear down its successor's
    // state.
    if (window != s_window)
        return;
    // The callbacks are removed before the record they work on is destroyed.
    LxImeSetProcs(nullptr);
    s_window  = 0;
    s_enabled = false;
    if (s_edit) {
        s_edit->~ImeEditText();
        MemFree(s_edit);
        s_edit = nullptr;
    }
}

// The input method draws nothing of its own here in any mode.
void ImeSetUiLess(bool) {}

void ImeCommand(uint32_t command, uint32_t, uint32_t) {
    switch (command) {
        case 0:
            // Text input stays on, or typing would stop too; compositions are dropped.
            s_enabled = false;
            LxImeClearComposition();
            return;
        case 1:
            s_enabled = true;
            PostState();
            return;
        case 2:
        case 3:
        case 4:
            // No candidate list is ever shown here.
            return;
        case 5:
        case 6:
            // SDL can only drop a composition, not finish it.
            if (s_edit) {
                s_edit->composing = 0;
                s_edit->compEnd   = s_edit->compStart;
            }
            LxImeClearComposition();
            return;
        default:
            NO_VALID_CASE(command);
    }
}

void ImeSetText(const char16_t text[], uint32_t length) {
    ImeInit();
    s_edit->text.Clear();
    s_edit->text.Add(text, length);
    uint32_t size      = s_edit->text.Count();
    // The old positions are kept as far as the new text reaches: a cursor at 9 in a text of 5
    // characters becomes 5.
    s_edit->compStart  = Clamp(s_edit->compStart, size);
    s_edit->compEnd    = Clamp(s_edit->compEnd, size);
    s_edit->cursor     = Clamp(s_edit->cursor, size);
}

void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end) {
    ImeInit();
    uint32_t size = s_edit->text.Count();
    if (start > end) {
        uint32_t t = start;
        start      = end;
        end        = t;
    }
    s_edit->cursor = Clamp(caret, size);
    // During a composition only the caret moves. Overwriting the range would make the next update
    // replace the wrong characters.
    if (!s_edit->composing) {
        s_edit->compStart = Clamp(start, size);
        s_edit->compEnd   = Clamp(end, size);
    }
}

void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    LxImeSetTextRect(left, top, right, bottom);
}

// Puts the new composition in place of the last one, or of the selection when it is the first, and
// splits it into at most three clauses. With compStart 2, length 4, cursor 1 and selected 2, the
// boundaries are 0, 1, 3, 4 and the runs [2, 3), [3, 5), [5, 6) with attributes 0, 1, 0. A length
// of 0 removes the composition.
void ImeOnComposition(OsWindow, const char16_t text[], uint32_t length, uint32_t cursor, uint32_t selected) {
    if (!s_enabled || !s_edit)
        return;
    // Also keeps the attributes array below from overflowing.
    length = Clamp(length, IME_MAX_COMP_CHARS);
    Replace(s_edit->compStart, s_edit->compEnd, text, length);
    s_edit->compEnd   = s_edit->compStart + length;
    s_edit->cursor    = s_edit->compStart + Clamp(cursor, length);
    s_edit->composing = length != 0;
    s_edit->korean    = 0;
    // The selected part is the clause being converted; the rest is input.
    uint32_t selStart       = Clamp(cursor, length);
    uint32_t selEnd         = Clamp(selStart + selected, length);
    uint32_t boundaries[4]  = {0, selStart, selEnd, length};
    uint8_t  attributes[IME_MAX_COMP_CHARS];
    for (uint32_t i = 0; i < length; ++i)
        attributes[i] = (i >= selStart && i < selEnd) ? 1 : 0;
    // Empty clauses are left out.
    uint32_t bounds[4], count = 0;
    bounds[0] = 0;
    // Keeps only boundaries that rise: 0, 0, 2, 5 becomes 0, 2, 5 with count 2. The array thus
    // holds one entry more than there are clauses.
    for (uint32_t i = 1; i < 4; ++i)
        if (boundaries[i] > bounds[count])
            bounds[++count] = boundaries[i];
    s_edit->runCount = ImeBuildRuns(bounds, count, attributes, length, s_edit->compStart, s_edit->runs);
    PostComposition();
}

// False means that the text was not taken into the record, as when no composition is open.
bool ImeOnResult(OsWindow, const char16_t text[], uint32_t length) {
    if (!s_enabled || !s_edit || !s_edit->composing)
        return false;
    Replace(s_edit->compStart, s_edit->compEnd, text, length);
    // The range closes to a point behind the committed text: from compStart 2, three characters
    // put start, end and cursor at 5.
    s_edit->compStart = s_edit->compEnd = s_edit->cursor = s_edit->compStart + length;
    s_edit->composing = 0;
    s_edit->runCount  = 0;
    PostComposition();
    return true;
}

// Lays out eight 32-bit words, then the text with two bytes per unit, low byte first, then 12
// bytes per run. Four characters and three runs take 32 + 8 + 36 = 76 bytes. The caller owns the
// block; null means no record or too much text.
void* ImeBuildCompositionBlock() {
    if (!s_edit)
        return nullptr;
    uint32_t textBytes = s_edit->text.Count() * 2;
    uint32_t runBytes  = s_edit->runCount * uint32_t(sizeof(ImeRun));
    // Added in 64 bits so that the sum cannot wrap below the limit.
    if (uint64_t(textBytes) + runBytes > IME_COMPOSITION_MAX_TAIL) {
        LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "Ime: edit text of %u bytes is too long to report", textBytes);
        return nullptr;
    }
    uint8_t* block = static_cast<uint8_t*>(MEMALLOC(32 + textBytes + runBytes, 0));
    const uint32_t head[8] = {s_edit->compStart, s_edit->compEnd, s_edit->cursor, s_edit->composing,
                              s_edit->korean,    s_edit->runCount, textBytes,     runBytes};
    for (uint32_t i = 0; i < 8; ++i)
        Put32(block + 4 * i, head[i]);
    for (uint32_t i = 0; i < s_edit->text.Count(); ++i) {
        block[32 + 2 * i]     = uint8_t(s_edit->text[i]);
        block[32 + 2 * i + 1] = uint8_t(s_edit->text[i] >> 8);
    }
    uint8_t* runs = block + 32 + textBytes;
    for (uint32_t i = 0; i < s_edit->runCount; ++i) {
        Put32(runs + 12 * i, s_edit->runs[i].start);
        Put32(runs + 12 * i + 4, s_edit->runs[i].end);
        Put32(runs + 12 * i + 8, s_edit->runs[i].attribute);
    }
    return block;
}

// Turns clauses into runs placed within the whole text by adding compStart. boundaries must hold
// clauseCount + 1 entries. A clause takes the attribute of its first character, and values above 5
// become 6.
uint32_t ImeBuildRuns(const uint32_t boundaries[], uint32_t clauseCount, const uint8_t attributes[],
                      uint32_t length, uint32_t compStart, ImeRun runs[IME_MAX_RUNS]) {
    uint32_t count = 0;
    for (uint32_t i = 0; i < clauseCount && count < IME_MAX_RUNS; ++i) {
        uint32_t start = boundaries[i], end = boundaries[i + 1];
        // An empty clause or one past the end stops the work; the runs before it stay.
        if (start >= end || end > length)
            break;
        uint32_t attribute = attributes[start];
        runs[count++]      = ImeRun{compStart + start, compStart + end, attribute <= 5 ? attribute : 6};
    }
    return count;
}

void ImeCandidatePage(uint32_t language, uint32_t total, uint32_t listPageStart, uint32_t listPageSize,
                      uint32_t selection, uint32_t* pageStart, uint32_t* strings) {
    uint32_t size = Clamp(listPageSize, IME_MAX_CANDIDATES);
    uint32_t start = listPageStart;
    // For Japanese the page is found from the selection: with size 5, selection 7 starts the page
    // at 5, and a total of 8 leaves 3 strings. The test of size prevents a division by zero.
    if (language == IME_LANG_JAPANESE && selection != listPageStart && size)
        start = selection - selection % size;
    // Without this limit, total - start could wrap below zero.
    start      = Clamp(start, total);
    *pageStart = start;
    *strings   = Clamp(size, total - start);
}

// Packs the strings one after another behind a 32-byte head, in a zeroed block of fixed size that
// the caller owns. Strings beyond IME_MAX_CANDIDATES are dropped, while total and pageSize are
// passed on as given.
void* ImeBuildCandidateBlock(uint32_t vertical, uint32_t total, uint32_t flagWord, int32_t selected,
                             uint32_t pageStart, uint32_t pageSize, const char16_t* const strings[],
                             uint32_t stringCount) {
    uint8_t* block = static_cast<uint8_t*>(MEMALLOC(IME_CANDIDATE_BLOCK_BYTES, MEM_FLAG_ZERO));
    stringCount    = Clamp(stringCount, IME_MAX_CANDIDATES);
    uint32_t at    = 32;
    for (uint32_t s = 0; s < stringCount; ++s) {
        // A string ends at its first control character or blank.
        for (uint32_t i = 0; i < IME_CANDIDATE_CHARS && strings[s][i] > 32; ++i, at += 2) {
            block[at]     = uint8_t(strings[s][i]);
            block[at + 1] = uint8_t(strings[s][i] >> 8);
        }
        at += 2;  // the terminator, already zero
    }
    // Written last, since the length of the strings is known only now: "ab" and "c" with their
    // terminators make 10 bytes.
    const uint32_t head[8] = {vertical, total, flagWord, uint32_t(selected), pageStart, pageSize, stringCount,
                              at - 32};
    for (uint32_t i = 0; i < 8; ++i)
        Put32(block + 4 * i, head[i]);
    return block;
}
