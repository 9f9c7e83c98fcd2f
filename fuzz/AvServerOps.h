// The calls of the AvServerOps fuzz target's records, by the names the
// character views' seam reports them with (AvCharStandIn.h), so that a
// scenario's recorded calls make its seeds.
#pragma once
#include <cstdint>
#include <cstring>

enum : uint32_t {
    AV_OPS_FRAME,
    AV_OPS_QUEUE_ACTION,
    AV_OPS_QUEUE_SIDELINE,
    AV_OPS_DAMAGE,
    AV_OPS_SET_STAT,
    AV_OPS_SET_STAT_LIMIT,
    AV_OPS_SET_STAT_VALUE,
    AV_OPS_RESIZE_STAT,
    AV_OPS_SET_STAT_RATE,
    AV_OPS_CHANGE_ENERGY,
    AV_OPS_SET_STATUS,
    AV_OPS_UPDATE_STATUS,
    AV_OPS_ATTACK_SPEED,
    AV_OPS_MARK_NEXT,
    AV_OPS_PROJECTILE,
    AV_OPS_CALLBACK,
    AV_OPS_SET_EFFECT,
    AV_OPS_SET_ALLEGIANCE,
    AV_OPS_SET_LINK,
    AV_OPS_SET_LEVEL,
    AV_OPS_SET_LEVEL_ANIMATED,
    AV_OPS_CALLS
};

// The seam's name of a call, null for the frame.
inline const char* AvOpsName(uint32_t call) {
    static const char* const names[AV_OPS_CALLS] = {
        nullptr,
        "AvCharQueueAction",
        "AvCharQueueSideline",
        "AvCharDamage",
        "AvCharSetStat",
        "AvCharSetStatLimit",
        "AvCharSetStatValue",
        "AvCharResizeStat",
        "AvCharSetStatRate",
        "AvCharChangeEnergy",
        "AvCharSetStatusFlags",
        "AvCharUpdateStatusFlags",
        "AvCharSetAttackSpeed",
        "AvCharMarkNextAction",
        "AvCharQueueProjectile",
        "AvCharCallback",
        "AvCharSetEffect",
        "AvCharSetAllegiance",
        "AvCharSetLink",
        "AvCharSetLevel",
        "AvCharSetLevelAnimated",
    };
    return call < AV_OPS_CALLS ? names[call] : nullptr;
}

// The call of a seam name, AV_OPS_CALLS for none.
inline uint32_t AvOpsCallOf(const char name[]) {
    for (uint32_t c = 1; c < AV_OPS_CALLS; ++c)
        if (!std::strcmp(AvOpsName(c), name))
            return c;
    return AV_OPS_CALLS;
}
