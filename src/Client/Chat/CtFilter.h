// The chat filter: cleans one chat text in place before it is shown or
// accepted. The built-in word filter of the chosen level runs first, then the
// player's own lists from "ChatFilter.ini" in the user data folder, then, at
// a nonzero level, the lists of the game archive's file 10. An entry either
// censors its match (overwritten with '-') or suppresses the whole text.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Base/Rtl/Array.h"

// Entries one after another: a type unit ('w' whole word, 'a' anywhere), the
// word, its terminator; a loaded list ends with one empty entry.
using ChatFilterList = TArray<char16_t>;

constexpr uint32_t CHAT_FILTER_CHECK_MS = 1000;
constexpr uint32_t CHAT_FILTER_FILE_ID  = 10;

// True when the text was suppressed (emptied).
uint32_t ChatFilterApply(char16_t text[], uint32_t level);
// Appends the entries of the profile's ChatFilter section; a file that
// cannot be read adds nothing (and is logged when logFailure is set).
void     ChatFilterLoadFile(const char16_t path[], ChatFilterList* censorList,
                            ChatFilterList* suppressList, uint32_t logFailure);
void     ChatFilterLoadText(const void* data, size_t bytes, ChatFilterList* censorList,
                            ChatFilterList* suppressList);
// Ends a list with its empty entry.
void     ChatFilterCloseList(ChatFilterList* list);
// 1 when the text was suppressed.
uint32_t ChatFilterMatchList(char16_t text[], const ChatFilterList& list, uint32_t censor);

// Tests: the clock (TimeGetMs when null), the user file (the user data
// folder's when null) and a fresh start of the module's lists.
void ChatFilterSetClockForTest(uint32_t (*clock)());
void ChatFilterSetUserFileForTest(const char16_t path[]);
void ChatFilterResetForTest();
