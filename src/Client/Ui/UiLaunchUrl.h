// Opening a web page from the interface: the address is broadcast as UI
// message 0x10000180 (P1: the 8-bit address) for the root frame to open.
#pragma once
#include <cstdint>

constexpr uint32_t UI_MSG_OPEN_URL = 0x10000180;

void UiLaunchUrl(uint32_t urlId);
void UiLaunchUrlText(const char url[]);
// Whether the address is a page of the game's wiki.
bool UiUrlIsWiki(const char url[]);
