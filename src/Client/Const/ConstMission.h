// Missions (maps): 880 rows of 31 words, index = mission id; 880 means none.
#pragma once
#include <cstdint>

constexpr uint32_t CONST_MISSIONS       = 880;
constexpr uint32_t CONST_MISSION_WORDS  = 31;
constexpr uint32_t CONST_WORLD_MISSIONS = 6;

struct ConstMissionClientData {
    uint32_t word[CONST_MISSION_WORDS];
};

struct ConstMissionChapterData {
    uint32_t        mission[3];
    uint32_t        count;
    const uint32_t* list;
};

struct ConstWorldMissions {
    uint32_t        count;
    const uint32_t* list;
};

const ConstMissionClientData*  ConstMissionGetClientData(uint32_t mission);
const ConstMissionChapterData* ConstMissionGetChapterData(uint32_t chapter);
const uint32_t*                ConstMissionGetWorldMissions(uint32_t world, uint32_t* count);
