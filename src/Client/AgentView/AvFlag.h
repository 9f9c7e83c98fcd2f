// Map flags: up to eight ground markers the interface sets for the party and
// its heroes, each an endless ghost of the flag's own model; and the target
// cursor at a clicked ground point. Interactive thread only.
//
// Names other pieces use: AvFlagRemove = AvFlagClear.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

struct AvGhost;

constexpr uint32_t AV_FLAGS = 8;

// Flags past the table (they come from server messages) are logged and ignored.
void AvFlagSet(uint32_t flag, const Vec2& point, uint32_t plane);
void AvFlagClear(uint32_t flag);
// The flag's ghost; null when it is not set.
AvGhost* AvFlagGetGhost(uint32_t flag);
// The archive files of the flags' models and the target cursor's.
uint32_t AvFlagModelFileId(uint32_t flag);
uint32_t AvSelectTargetCursorFileId();

// The target cursor: a ghost played once at a clicked ground point, replacing
// the last one; nothing while selection is off. Cleared with the flags.
void     AvSelectShowTargetCursor(const Vec2& point, uint32_t plane);
// The cursor's ghost while it plays; null otherwise.
AvGhost* AvSelectGetTargetCursor();
