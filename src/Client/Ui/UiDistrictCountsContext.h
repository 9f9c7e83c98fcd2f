// District population counts (districts per language of a mission in a
// territory), asked of the game server on demand and fresh for 31,000 ms.
// Other parts of the program name the request GcApiRequestDistrictCounts;
// here it is GcApiDistrictCounts.
#pragma once
#include <cstdint>

constexpr uint32_t DISTRICT_LANGUAGES          = 11;
constexpr uint32_t DISTRICT_COUNTS_FRESH_MS    = 31000;
constexpr uint32_t DISTRICT_COUNTS_PRUNE_MS    = 301000;
constexpr uint32_t UI_MSG_DISTRICT_COUNTS      = 0x10000173;

enum DistrictQueryState : uint32_t {
    DISTRICT_QUERY_NONE  = 0,
    DISTRICT_QUERY_FRESH = 1,  // waiting, or the reply is younger than 31,000 ms
    DISTRICT_QUERY_STALE = 2,
};

// The broadcast's wparam points at it; words are pointer-sized as in every
// UI message record.
struct DistrictCountsMsg {
    uintptr_t mission;
    uintptr_t territory;
};

void     DistrictCountsCreate();
void     DistrictCountsDestroy();
void     DistrictCountsReset();
void     DistrictCountsPrune();
void     DistrictCountsRequest(uint32_t mission, uint32_t territory);
uint32_t DistrictCountsGetQueryState(uint32_t mission, uint32_t territory);
// A reply for (mission, territory) came at least once (it may be stale).
bool     DistrictCountsHasReply(uint32_t mission, uint32_t territory);
uint32_t DistrictCountsGetCount(uint32_t mission, uint32_t territory, uint32_t language);
