// Sealed decks: a game mode in which a player may use only the skills of a
// deck drawn from a seed the server sends. The same seed always gives the
// same deck, so the client both builds the deck for the deck builder and
// answers for any skill whether the deck holds it, without building it.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Client/Const/ConstSkill.h"

constexpr uint32_t SEALED_DECK_PROFESSIONS = 11;  // 1..10, and 0 for none
constexpr uint32_t SEALED_DECK_ALL         = 11;  // builds every profession's deck
constexpr uint32_t SEALED_DECK_SEEDS       = 20;
constexpr uint32_t SEALED_DECK_SIZE        = 20;  // the size the counts of the lists are for

// One profession's lists.
struct ConstSealedDeckLists {
    const SkillId* fixed;
    uint32_t       fixedCount;
    const SkillId* pool;
    uint32_t       poolCount;
    const SkillId* groupA;
    uint32_t       groupACount;
    const SkillId* groupB;
    uint32_t       groupBCount;
    const SkillId* elite;
    uint32_t       eliteCount;
    uint32_t       ordinary20;  // the size-20 ordinary count, the fixed skills included
    uint32_t       elite20;
    uint32_t       ordinarySeed;  // which of the twenty draws, from 1
    uint32_t       eliteSeed;
};

// Null for profession 0 and past the table.
const ConstSealedDeckLists* ConstSealedDeckGetLists(uint32_t profession);
// Appends the deck's skills to out: profession 1..10, SEALED_DECK_ALL for
// every profession's deck then the common list, 0 for the common list only.
// A seed of 0 builds nothing.
void ConstSealedDeckBuild(TArray<SkillId>* out, uint32_t seed, uint32_t size, uint32_t profession, bool skipElites);
// Whether the size-20 deck of the profession (0..10) holds the skill, among
// its elite picks when elite is set, else among its ordinary and fixed
// skills. Every skill belongs when the seed is 0.
bool ConstSealedDeckContains(SkillId skill, uint32_t seed, uint32_t profession, bool elite);
bool ConstSealedDeckIsListedMap(uint32_t mapId);
bool ConstSealedDeckIsOpenMap(uint32_t mapId);
