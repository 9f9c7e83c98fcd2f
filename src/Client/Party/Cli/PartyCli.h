// The party client as the mission client reaches it. Not built yet: the
// player is in no party (0).
#pragma once
#include <cstdint>

uint32_t PartyCliGetPlayerPartyId();
