// The player's fifteen stats, four faction values and the visibility word.
// The server sends stat changes as deltas; they are published once per
// agent-view event batch, so changes that cancel out show nothing.
#pragma once
#include <cstdint>

constexpr uint32_t CHAR_STATS     = 15;
constexpr uint32_t CHAR_STATS_VIS = 8;
// Changes of this stat are also printed on the chat.
constexpr uint32_t CHAR_STAT_PRINTED        = 9;
constexpr uint32_t CHAR_STAT_PRINT_STRING   = 84410;
constexpr uint32_t CHAR_STAT_PRINT_CHANNEL  = 10;

uint32_t CharCliGetStat(uint32_t stat);
// 4 when stats 3 and 1 are equal, 1 when stat 3 is greater, else 0.
uint32_t CharCliCompareStats13();
uint32_t CharCliGetFaction0();
uint32_t CharCliGetFaction1();
uint32_t CharCliGetFaction2();
uint32_t CharCliGetFaction3();
bool     CharCliIsVisible(uint32_t vis);
uint32_t CharCliGetEquipVisibility();

// For the server's messages: adds to the stat's pending value and queues one
// flush behind the agent view's pending events.
void CharCliStatAdd(uint32_t stat, uint32_t delta);
// Publishes every stat whose pending value differs from the shown one.
void CharCliStatFlush();
