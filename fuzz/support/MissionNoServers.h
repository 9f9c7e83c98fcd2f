// The mission client's travel in a fuzz target: its transactions, timers and
// downloads go nowhere. The program's own would reach the game-server client
// and the event context of a running program, which a fuzz target has not.
#pragma once
#include <cstdint>

#include "Client/Mission/Cli/MsCliApi.h"

inline const MissionCliGcOps kFuzzMissionNoServers = {
    [](uint32_t, uint32_t, uint32_t, uint32_t, const char16_t*, const uint8_t*, const uint8_t*, uint32_t) {},
    [] {},
    [](uint32_t, uint32_t, const uint8_t*, uint32_t, uint32_t, uint32_t) {},
    [](uint32_t) {},
    [](uint32_t) {},
    [](float, void (*)(const EvtMsg&, const void*), uint32_t) {},
    [](void (*)(const EvtMsg&, const void*), uint32_t) {},
    [] { return false; },
    [](uint32_t) {},
};
inline const MissionCliDnOps kFuzzMissionNoDownloads = {
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](void (*callback)(), uint32_t) { callback(); },
    [](void (*)()) {},
    [] {},
    [] { return false; },
};

inline void FuzzMissionWithoutServers() {
    MissionCliSetGcOpsForTest(&kFuzzMissionNoServers);
    MissionCliSetDnOpsForTest(&kFuzzMissionNoDownloads);
}
