// Opening a web page from the interface: the address is broadcast as UI
// message 0x10000180 (P1: the 8-bit address) for the root frame to open.
#pragma once
#include <cstdint>

constexpr uint32_t UI_MSG_OPEN_URL = 0x10000180;

void UiLaunchUrlText(const char url[]);
// Also declared by the root frame (UiRoot.h), which builds them.
void UiLaunchUrl(uint32_t urlId);
bool UiUrlIsWiki(const char url[]);
