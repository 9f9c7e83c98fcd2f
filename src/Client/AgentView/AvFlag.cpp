/*
 * Shows ghosts at ground points: one per map flag, held in an array indexed by flag number, and a
 * single one for the target cursor. Setting a flag or the cursor first destroys the old ghost,
 * then creates a new one at ground height if selection is enabled. A ghost can leave in two ways:
 * it ends by itself and its callback clears the stored pointer, or it is destroyed here with the
 * callback taken off first.
 */
#include "Client/AgentView/AvFlag.h"

#include <cmath>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvGhost.h"
#include "Client/AgentView/AvMap.h"
#include "Client/AgentView/AvSteps.h"

namespace {

// Archive names of the flags' models, two characters each: the party's flag
// and the seven heroes'.
constexpr char16_t s_flagModelNames[AV_FLAGS][3] = {
    {0x5B3A, 0x0101, 0}, {0x5B3B, 0x0101, 0}, {0x5B3C, 0x0101, 0}, {0x5B3D, 0x0101, 0},
    {0x5B3E, 0x0101, 0}, {0x5B3F, 0x0101, 0}, {0x5B40, 0x0101, 0}, {0x5B41, 0x0101, 0},
};
constexpr float FLAG_ENDLESS = INFINITY;
// The target cursor's model, played once at a clicked ground point.
constexpr char16_t s_targetCursorName[3] = {0x5B42, 0x0101, 0};
constexpr float    TARGET_CURSOR_ONCE    = 0;

// Grown on demand up to the highest flag set so far; null marks a flag without a ghost.
TArray<AvGhost*> s_flagGhostArray;
AvGhost*         s_targetCursor = nullptr;

void TargetCursorEnded(AvGhost* ghost) {
    ASSERTMSG(ghost == s_targetCursor, "ghost == s_targetCursor");
    if (ghost == s_targetCursor)
        s_targetCursor = nullptr;
}

void TargetCursorDestroy() {
    if (!s_targetCursor)
        return;
    AvGhost* ghost = s_targetCursor;
    // Pointer and callback are cleared before the destroy, so that it cannot come back through
    // TargetCursorEnded, whose assert expects the pointer to be still in place.
    s_targetCursor = nullptr;
    AvGhostSetEndCallback(ghost, nullptr);
    AvGhostDestroy(ghost);
}

// A ghost that ends on its own leaves its flag's entry. The entry is found by
// the ghost and cleared in place: the array is addressed by flag number, and
// moving the later entries down would leave each under the wrong flag.
void FlagGhostEnded(AvGhost* ghost) {
    uint32_t index = 0;
    const uint32_t count = s_flagGhostArray.Count();
    while (index < count && s_flagGhostArray[index] != ghost)
        ++index;
    ASSERTMSG(index != count, "index != count");
    if (index != count)
        s_flagGhostArray[index] = nullptr;
}

void FlagDestroy(uint32_t flag) {
    if (flag >= s_flagGhostArray.Count() || !s_flagGhostArray[flag])
        return;
    AvGhost* ghost = s_flagGhostArray[flag];
    // Same order as in TargetCursorDestroy. The entry becomes null but stays in the array, so the
    // other flags keep their numbers.
    s_flagGhostArray[flag] = nullptr;
    AvGhostSetEndCallback(ghost, nullptr);
    AvGhostDestroy(ghost);
}

} // namespace

void AvFlagSet(uint32_t flag, const Vec2& point, uint32_t plane) {
    if (flag >= AV_FLAGS) {
        LogMsg(LOG_ERROR, "AgentView: map flag %u ignored: there are %u", flag, AV_FLAGS);
        return;
    }
    // Done before the selection test, so setting a flag while selection is off removes its old
    // ghost and leaves it unset.
    FlagDestroy(flag);
    if (!AvSelectionEnabled())
        return;
    // Setting flag 3 on an empty array adds four nulls, so that entry 3 exists when it is written
    // below.
    while (s_flagGhostArray.Count() <= flag)
        s_flagGhostArray.Add(nullptr);
    Vec3 ground;
    AvGroundPoint(&ground, point, plane);
    AvGhost* ghost = AvGhostCreate(s_flagModelNames[flag], 0, FLAG_ENDLESS, ground, GHOST_FLAG_UNLOADED_OK);
    ASSERTMSG(ghost, "s_flagGhostArray[flag]");
    s_flagGhostArray[flag] = ghost;
    if (ghost)
        AvGhostSetEndCallback(ghost, FlagGhostEnded);
}

void AvFlagClear(uint32_t flag) {
    if (flag >= AV_FLAGS) {
        LogMsg(LOG_ERROR, "AgentView: map flag %u ignored: there are %u", flag, AV_FLAGS);
        return;
    }
    FlagDestroy(flag);
}

AvGhost* AvFlagGetGhost(uint32_t flag) {
    return flag < s_flagGhostArray.Count() ? s_flagGhostArray[flag] : nullptr;
}

void AvMapFlagsClear() {
    for (uint32_t flag = 0; flag < s_flagGhostArray.Count(); ++flag)
        FlagDestroy(flag);
    // The array holds plain pointers, so the ghosts have to be destroyed before it is emptied.
    s_flagGhostArray.Clear();
    TargetCursorDestroy();
}

void AvSelectShowTargetCursor(const Vec2& point, uint32_t plane) {
    // The old cursor goes even if the new point is then refused for a coordinate that is infinite
    // or not a number.
    TargetCursorDestroy();
    if (!AvSelectionEnabled() || !std::isfinite(point.x) || !std::isfinite(point.y))
        return;
    Vec3 ground;
    AvGroundPoint(&ground, point, plane);
    s_targetCursor = AvGhostCreate(s_targetCursorName, 0, TARGET_CURSOR_ONCE, ground, GHOST_FLAG_UNLOADED_OK);
    if (s_targetCursor)
        AvGhostSetEndCallback(s_targetCursor, TargetCursorEnded);
}

uint32_t AvFlagModelFileId(uint32_t flag) {
    return flag < AV_FLAGS ? FileNameToId(s_flagModelNames[flag]) : 0;
}

uint32_t AvSelectTargetCursorFileId() {
    return FileNameToId(s_targetCursorName);
}

AvGhost* AvSelectGetTargetCursor() {
    return s_targetCursor;
}
