// The guild client as the mission client reaches it. Not built yet: no guild
// hall (value 0), and nothing to refresh or to reset.
#pragma once
#include <cstdint>

uint32_t GuildCliGetHallValue();
void     GuildCliRefresh();
void     GuildCliOnMapConnected();
