// The command line client as the game-state modules reach it. Not built yet:
// printed lines go nowhere and no result code has a text.
#pragma once
#include <cstdint>

// Prints a coded line on a chat channel (comm type).
void     CommCliPrintCoded(uint32_t commType, const char16_t coded[]);
// The string id of a command result code's text; 0 when it has none.
uint32_t CommCliErrorStringId(uint32_t code);
