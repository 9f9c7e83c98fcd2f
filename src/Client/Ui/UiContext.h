// The process-wide record of the current game location and of play-time
// stamps, made first at interface start-up; it owns the district counts cache.
#pragma once
#include <cstdint>

struct UiContext {
    uint32_t locationKey[4];
    uint32_t startMinute;
    uint32_t lastNoticeMinute;
};

void       UiContextCreate();
void       UiContextDestroy();
UiContext* UiContextGet();
void       UiContextSetLocation(const uint32_t key[4]);
