// The one road of the game-state modules' requests to the game server.
#pragma once
#include <cstdint>

// Sends a packed record (its id in the first word) on the game connection.
// Without one the request is dropped with a line naming the module: the
// interface can ask between the server's close and the game's reset.
// False when dropped.
bool GcGameSend(const char module[], const void* msg, uint32_t bytes);

// Tests without a server take the records here instead (null: the connection again).
using GcGameSendTap = void (*)(const void* msg, uint32_t bytes);
void GcGameSendSetTapForTest(GcGameSendTap tap);
