// The mission messages of the game protocol: the generated formats with one
// dispatcher that hands the decoded record to the module that owns the id.
#include "Client/Mission/Cli/MsCliInt.h"
#include "Net/Msg/MsgFields.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr uint32_t MAX_ROWS = 128;
MsgRecvRow         s_recvRows[MAX_ROWS];

const MsgSendRow* FormatOf(uint32_t msgId) {
    for (uint32_t i = 0; i < g_msgGameMissionRecvCount; ++i)
        if (g_msgGameMissionRecv[i].format[0] == msgId)
            return &g_msgGameMissionRecv[i];
    return nullptr;
}

} // namespace

uint32_t MissionCliMsgDispatch(const void* msg, void*) {
    uint32_t msgId;
    __builtin_memcpy(&msgId, msg, 4);
    const MsgSendRow* row = FormatOf(msgId);
    if (!row)
        return 1;
    if (msgId == 415) {
        // The decoder bounds the repeat group to its 16 pairs of slots.
        MissionCliManOnVersions(static_cast<const uint8_t*>(msg), 8 + 8 * 16);
        return 1;
    }
    MsgFields m(msg, *row);
    if (!MissionCliGameHandle(msgId, m) && !MissionCliTravelHandle(msgId, m) && !MissionCliManHandle(msgId, m) &&
        !MissionCliConfigHandle(msgId, m) && !MissionCliTeamHandle(msgId, m) && !MissionCliClockHandle(msgId, m) &&
        !MissionCliScoreHandle(msgId, m) && !MissionCliProgressHandle(msgId, m) && !MissionCliFeatHandle(msgId, m) &&
        !MissionCliObserveHandle(msgId, m) && !MissionCliTournHandle(msgId, m))
        MissionCliNoticeHandle(msgId, m);
    // Ids of the later mission modules are accepted and not yet acted on.
    return 1;
}

void MissionCliRegisterMessages(uint32_t protocol) {
    static_assert(MAX_ROWS >= 80);
    for (uint32_t i = 0; i < g_msgGameMissionRecvCount && i < MAX_ROWS; ++i) {
        const MsgSendRow& row = g_msgGameMissionRecv[i];
        s_recvRows[i]         = {row.format, row.count, MissionCliMsgDispatch};
    }
    MsgChannelRegister(protocol, nullptr, g_msgGameMissionSend, g_msgGameMissionSendCount, s_recvRows,
                       g_msgGameMissionRecvCount);
}
