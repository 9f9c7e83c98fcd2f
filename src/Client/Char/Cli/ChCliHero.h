// The heroes: the account's hero pool (one record per hero, by hero id) and
// the hero table of the heroes present as agents (by agent id). The server
// fills both; the interface reads them and hears of every change.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Engine/Agent/Agent.h"

constexpr uint32_t HERO_UNUSED         = 0;
constexpr uint32_t CHAR_HERO_LIST_MAX  = 8;
constexpr uint32_t CHAR_HERO_EQUIP     = 5;
constexpr uint32_t CHAR_HERO_NAME_CHARS = 20;  // with the terminator
constexpr uint32_t CHAR_HERO_DISABLED  = 0x1;  // CharHeroData::flags

struct CharCliHero {
    uint32_t hero;
    AgentId  agent;
    uint32_t inventoryId;
    uint32_t aiMode;
    float    pointX, pointY;  // +infinity: no commanded point
    uint32_t pointPlane;
    uint32_t pointExtra;
    uint32_t lastValue;
};
static_assert(sizeof(CharCliHero) == 36);

struct CharHeroData {
    uint32_t hero;
    AgentId  agent;  // 0 while not activated
    uint32_t level;
    uint32_t value1, value2;
    uint32_t value3, value4;
    uint32_t value5;
    uint32_t listCount;
    uint32_t list[CHAR_HERO_LIST_MAX];
    uint32_t flags;
    uint32_t hasName;
    uint32_t equip[CHAR_HERO_EQUIP];
    uint32_t equipColor[CHAR_HERO_EQUIP];
    char16_t name[CHAR_HERO_NAME_CHARS];
};

// What messages 115 and 116 carry.
struct CharHeroDataArgs {
    uint32_t        hero;
    uint32_t        level;
    uint32_t        value1, value2, value3, value4, value5;
    uint32_t        disabled;
    uint32_t        listCount;  // at most CHAR_HERO_LIST_MAX
    const uint32_t* list;
    uint32_t        hasName;
    const uint32_t* appearance;  // ten words (equipment, then colours), or null
    const char16_t* name;        // or null
};

// ---- The server's updates ----

void HeroDataAdd(const CharHeroDataArgs& args);
void HeroActivate(uint32_t hero, AgentId agent, uint32_t inventoryId, uint32_t aiMode);
void HeroDeactivate(AgentId agent);
void HeroDisable(uint32_t hero);
void HeroEnable(uint32_t hero);
void CharHeroDataSetValue(uint32_t hero, uint32_t value);
void CharCliHeroSetAiMode(AgentId agent, uint32_t mode);
void CharCliHeroSetFlagValue(AgentId agent, uint32_t value);
void CommandMoveToPoint(AgentId agent, float x, float y, uint32_t plane, uint32_t extra);
void CharCliHeroSetLevel(AgentId agent, uint32_t level);
// The agent left: as HeroDeactivate without the log line.
void CharCliHeroRemoveAgent(AgentId agent);
// The hero's appearance from the player's equipment (present 0 clears it).
void CharHeroDataSetAppearance(uint32_t hero, uint32_t present);

// ---- Queries ----

// From *index 0: the next record, null at the end.
const CharCliHero*  CharCliHeroEnum(uint32_t* index);
const CharHeroData* CharCliHeroPoolEnum(uint32_t* index);
uint32_t            CharCliHeroCount();
uint32_t            CharCliHeroPoolCount();
const CharHeroData* CharCliHeroLookup(uint32_t hero);
const CharCliHero*  CharCliHeroFind(AgentId agent);
bool                CharCliHeroIsDisabled(uint32_t hero);
