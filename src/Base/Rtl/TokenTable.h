#pragma once
// Short wide tokens to integer values for the text scanners: built once, then
// read without locks. Matching folds A-Z only.

#include <cstdint>

#include "Base/Rtl/Array.h"

struct TokenTableEntry {
    const char16_t* token;  // not copied: must outlive the table
    int32_t         value;
};

struct TokenNameSlot {
    const char16_t* token;  // null: empty
    int32_t         value;
    uint32_t        hash;
    uint32_t        length;
};

struct TokenValueSlot {
    const char16_t* token;
    int32_t         value;
};

struct TokenTable {
    TArray<TokenNameSlot>  nameSlots;
    // Names hash over at most this many characters (the shortest token), so
    // tokens sharing their first characters share one probe chain in list order.
    uint32_t               m_hashLength = 0;
    uint32_t               mask         = 0;
    TArray<TokenValueSlot> valueSlots;
};

void TokenTableInit(TokenTable* table, uint32_t count, const TokenTableEntry entries[]);
// Tests the text at *text for a token prefix; on a match advances *text past it.
// The first listed token that matches wins. *value is -1 when nothing matches.
bool TokenTableMatch(const TokenTable* table, const char16_t** text, int32_t* value);
// The whole string must equal a token.
bool TokenTableFind(const TokenTable* table, const char16_t str[], int32_t* value);
