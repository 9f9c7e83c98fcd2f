// Fuzz seeds made from what the peer's scenarios send, so that the fuzz
// targets start from the streams the loopback tests play: the party
// scenario's and the cinematic and gadget scenario's messages as
// GameStateMessages records, and the items the item scenario describes as
// ItemName records. `kv_content --seeds DIR` writes them beside the content
// set's own.
#pragma once
#include <cstdint>

#include "content/ContentSeeds.h"

const ContentSeed* PeerGetSeeds(uint32_t* count);
