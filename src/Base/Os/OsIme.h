// Input methods in the game's own edit controls: the composition under way is
// kept in one edit record beside the focused control's text and handed to the
// interface as composition blocks (OsMsg kind 13); the finished text replaces
// the composition. Here the input method is whatever SDL text input is
// attached to; it reports no candidate lists and no reading strings, so no
// kind 5, 6, 7, 10 or 11 records arise, and its language is not known (0).
#pragma once
#include <cstdint>

#include "Base/Os/OsWinMsg.h"

// Language states.
enum ImeLang : uint32_t {
    IME_LANG_NONE     = 0,
    IME_LANG_KOREAN   = 1,
    IME_LANG_CHT      = 2,
    IME_LANG_CHS      = 3,
    IME_LANG_JAPANESE = 4,
};

constexpr uint32_t IME_MAX_RUNS              = 256;  // attribute runs of the edit record
constexpr uint32_t IME_MAX_COMP_CHARS        = 255;  // a composition string
constexpr uint32_t IME_MAX_CANDIDATES        = 10;   // strings of a candidate page
constexpr uint32_t IME_CANDIDATE_BLOCK_BYTES = 5152;
constexpr uint32_t IME_CANDIDATE_CHARS       = 255;  // one candidate string
// The event queue's record holds at most 0xFFFF bytes: eight words, the
// ninth word the event adds, then the text and runs.
constexpr uint32_t IME_COMPOSITION_MAX_TAIL = 0xFFFF - 9 * 4;

struct ImeRun {
    uint32_t start;
    uint32_t end;
    uint32_t attribute;  // 0..5 as the input method reports it, 6 for any other value
};
static_assert(sizeof(ImeRun) == 12);

void ImeInit();
void ImeAttachWindow(OsWindow window);
void ImeDetachWindow(OsWindow window);
void ImeSetUiLess(bool on);
// 0 disable, 1 enable, 2 close candidates, 3 select candidate, 4 select and
// page, 5 cancel composition, 6 complete composition.
void ImeCommand(uint32_t command, uint32_t listIndex, uint32_t value);

// The focused edit control's text and selection, and where it is on screen.
void ImeSetText(const char16_t text[], uint32_t length);
void ImeSetSelection(uint32_t caret, uint32_t start, uint32_t end);
void ImeSetTextRect(int32_t left, int32_t top, int32_t right, int32_t bottom);

// The input method's reports (from the platform's text input; tests call them).
void ImeOnComposition(OsWindow window, const char16_t text[], uint32_t length, uint32_t cursor,
                      uint32_t selected);
bool ImeOnResult(OsWindow window, const char16_t text[], uint32_t length);

// The composition block of the edit record (one MemAlloc block), or null when
// it would not fit the event queue's record.
void* ImeBuildCompositionBlock();

// Runs of the composition from its clause boundaries (clauseCount + 1
// offsets) and per-character attributes, moved by compStart. At most
// IME_MAX_RUNS; clauses that leave the text or go backwards end the list.
uint32_t ImeBuildRuns(const uint32_t boundaries[], uint32_t clauseCount, const uint8_t attributes[],
                      uint32_t length, uint32_t compStart, ImeRun runs[IME_MAX_RUNS]);

// The page of a candidate list to show: page size at most 10; in the
// Japanese state a selection off the list's page start starts the page that
// holds it. A page size of 0 shows the list's page start and no strings.
void ImeCandidatePage(uint32_t language, uint32_t total, uint32_t listPageStart, uint32_t listPageSize,
                      uint32_t selection, uint32_t* pageStart, uint32_t* strings);

// The candidate block (kinds 5 and 6), one MemAlloc block of
// IME_CANDIDATE_BLOCK_BYTES.
void* ImeBuildCandidateBlock(uint32_t vertical, uint32_t total, uint32_t flagWord, int32_t selected,
                             uint32_t pageStart, uint32_t pageSize, const char16_t* const strings[],
                             uint32_t stringCount);
