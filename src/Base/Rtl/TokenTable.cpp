/*
 * Builds and searches open-addressed hash tables that map tokens to integers. TokenTableInit fills
 * one slot array keyed by name and one keyed by value, both sized to a power of two and sharing
 * one mask. The two lookups go through TokenProbe, which differs for them only in whether text may
 * follow the token. Init has to run before any lookup.
 */
#include "Base/Rtl/TokenTable.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"

void TokenTableInit(TokenTable* table, uint32_t count, const TokenTableEntry entries[]) {
    ASSERT(count);
    TArray<uint32_t> lengths;
    lengths.SetCount(count);
    uint32_t shortest = UINT32_MAX;
    for (uint32_t i = 0; i < count; ++i) {
        lengths[i] = StrLen(entries[i].token);
        if (lengths[i] < shortest)
            shortest = lengths[i];
    }
    table->m_hashLength = shortest;
    // An empty token would make the hash length 0 and would match as a prefix of every text.
    ASSERT(table->m_hashLength);

    // At least twice as many slots as tokens, so 3 tokens get 8 slots. The free slots are what
    // ends a probe that finds nothing.
    uint32_t slots = 1;
    while (slots < 2 * count)
        slots <<= 1;
    table->mask = slots - 1;
    table->nameSlots.SetCount(0);
    table->nameSlots.SetCount(slots);
    table->valueSlots.SetCount(0);
    table->valueSlots.SetCount(slots);
    for (uint32_t i = 0; i < slots; ++i) {
        table->nameSlots[i]  = TokenNameSlot{};
        table->valueSlots[i] = TokenValueSlot{};
    }

    // Inserting in list order puts earlier tokens first in a chain. With "in" listed before
    // "inch", a prefix match on "inches" stops at "in".
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t hash = StrHashI(entries[i].token, table->m_hashLength);
        uint32_t slot = hash & table->mask;
        while (table->nameSlots[slot].token)
            slot = (slot + 1) & table->mask;
        table->nameSlots[slot] = {entries[i].token, entries[i].value, hash, lengths[i]};
    }
    // Same linear probing, but the low bits of the value serve as the hash; the cast lets negative
    // values work too.
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t slot = static_cast<uint32_t>(entries[i].value) & table->mask;
        while (table->valueSlots[slot].token)
            slot = (slot + 1) & table->mask;
        table->valueSlots[slot] = {entries[i].token, entries[i].value};
    }
}

namespace {

// Probes the chain of text's hash; wholeString demands the text end with the token.
const TokenNameSlot* TokenProbe(const TokenTable* table, const char16_t text[], bool wholeString) {
    ASSERT(table->m_hashLength);
    uint32_t hash = StrHashI(text, table->m_hashLength);
    for (uint32_t slot = hash & table->mask;; slot = (slot + 1) & table->mask) {
        const TokenNameSlot& name = table->nameSlots[slot];
        if (!name.token)
            return nullptr;
        // Comparing the stored hash first avoids most string compares between tokens that merely
        // landed in the same chain.
        if (name.hash != hash || StrCmpI(name.token, text, name.length))
            continue;
        if (!wholeString || !text[name.length])
            return &name;
    }
}

}  // namespace

bool TokenTableMatch(const TokenTable* table, const char16_t** text, int32_t* value) {
    const TokenNameSlot* name = TokenProbe(table, *text, false);
    if (!name) {
        *value = -1;
        return false;
    }
    *text += name->length;
    *value = name->value;
    return true;
}

bool TokenTableFind(const TokenTable* table, const char16_t str[], int32_t* value) {
    const TokenNameSlot* name = TokenProbe(table, str, true);
    *value                    = name ? name->value : -1;
    return name != nullptr;
}
