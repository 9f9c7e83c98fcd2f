// Chat lines per territory, and which territories meet in one district and
// which district languages they offer.
#pragma once
#include <cstdint>

constexpr uint32_t CHAT_FAILURE_NOT_TERMINATED = 0x01;
constexpr uint32_t CHAT_FAILURE_CONTROL        = 0x02;  // range 0 or no range at all
constexpr uint32_t CHAT_FAILURE_TERRITORY      = 0x08;  // outside the territory's set

constexpr int GM_TERRITORY_ANY = -2;

// Copies src to dst with refused characters replaced by '#'; 0 or 138.
int GmChatTextValidate(char16_t dst[], const char16_t src[], unsigned maxDstChars, unsigned territory,
                       bool allowAll, uint32_t* failureFlags);

int GmTerritoryIsCompatible(int a, int b);
const int* GmTerritoryGetLanguages(int territory, unsigned* count);
int GmTerritoryGetLanguage(int territory, int language);
