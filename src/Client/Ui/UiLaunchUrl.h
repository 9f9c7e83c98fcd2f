// Opening a web page from the interface: the address is broadcast as UI
// message 0x10000180 (P1: the 8-bit address) for the root frame to open.
#pragma once
#include <cstdint>

#include "Client/Ui/UiRoot.h"  // UI_MSG_URL_LAUNCH

void UiLaunchUrlText(const char url[]);
