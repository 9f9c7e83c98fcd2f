// The agent view's shadows of party membership. Not built yet: refreshing
// changes nothing.
#pragma once
#include <cstdint>

void AvCharRefreshMembership(uint32_t agentId);
void AvCharRefreshAllMembership();
