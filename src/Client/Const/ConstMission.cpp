#include "Client/Const/ConstMission.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstTypes.h"

namespace {
const ConstMissionClientData s_missionClientData[] = {
#include "Client/Const/Data/ConstMissionClient.inc"
};
static_assert(std::size(s_missionClientData) == CONST_MISSIONS);
#include "Client/Const/Data/ConstMissionLists.inc"
static_assert(std::size(s_missionChapterData) == CHAPTERS && std::size(s_worldMissions) == CONST_WORLD_MISSIONS);
}  // namespace

const ConstMissionClientData* ConstMissionGetClientData(uint32_t mission) {
    ASSERTMSG(mission < std::size(s_missionClientData), "index < arrsize(s_missionClientData)");
    return &s_missionClientData[mission];
}

const ConstMissionChapterData* ConstMissionGetChapterData(uint32_t chapter) {
    ASSERTMSG(chapter < std::size(s_missionChapterData), "index < arrsize(s_missionChapterData)");
    return &s_missionChapterData[chapter];
}

const uint32_t* ConstMissionGetWorldMissions(uint32_t world, uint32_t* count) {
    ASSERTMSG(world < std::size(s_worldMissions), "index < arrsize(s_worldMissions)");
    ASSERT(count);
    *count = s_worldMissions[world].count;
    return s_worldMissions[world].list;
}
