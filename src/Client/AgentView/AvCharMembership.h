// The agent view's marks of party membership, brought up to date when the
// party client changes a party: the character views read the party client
// again (the party member flag, and the combat alert it holds).
#pragma once
#include <cstdint>

// The view of that agent, when it has one.
void AvCharRefreshMembership(uint32_t agentId);
// Every character view.
void AvCharRefreshAllMembership();
