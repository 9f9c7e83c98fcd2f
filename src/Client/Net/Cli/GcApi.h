// The game-server client as start-up and the quit handler reach it.
#pragma once
#include <cstdint>

void     GcApiSetAuthServer(const char16_t text[]);
uint32_t GcApiStart(uint32_t port);  // 1 on success
void     GcApiStop();
