// Message ids and bodies of the game-state modules fed through the real
// decoder into their registered handlers: nothing a server sends may assert,
// crash or leak. Input: records of {16-bit id, 16-bit length, body}.
#include <cstdint>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Account/Cli/AcctCliApi.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Item/Cli/ItCliFile.h"
#include "Client/Item/Cli/ItCliMsg.h"
#include "Client/Guild/Cli/GuildCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Party/Cli/PartyCli.h"
#include "Client/Pref/Pref.h"
#include "Client/Trade/Cli/TradeCli.h"
#include "Net/Msg/MsgCodec.h"
#include "support/MissionNoServers.h"
#include "support/WireRecords.h"

namespace {

constexpr uint32_t kProtocol = 0x3F;

// The item files' downloads complete at once.
const ItemCliDnOps kNoItemDownloads = {
    [](uint32_t, const uint32_t*, uint32_t) {},
    [](void (*callback)(), uint32_t) { callback(); },
    [](void (*)()) {},
};

// Each module of subsystem 5 registers its rows here.
void RegisterModules() {
    MissionCliRegisterMessages(kProtocol);
    PartyCliRegisterMessages(kProtocol);
    CineCliRegisterMessages(kProtocol);
    GadgetCliRegisterMessages(kProtocol);
    ItemCliRegisterMessages(kProtocol);
    GuildCliRegisterMessages(kProtocol);
    TradeCliRegisterMessages(kProtocol);
    AccountCliRegisterMessages(kProtocol);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    static const bool s_registered = [] {
        PrefInit();
        RegisterModules();
        FuzzMissionWithoutServers();
        ItemCliSetDnOpsForTest(&kNoItemDownloads);
        GcGameSendSetTapForTest([](const void*, uint32_t) {});
        return true;
    }();
    (void)s_registered;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    uint32_t    maxRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(kProtocol, nullptr, &maxRecv);
    std::vector<uint8_t> record(maxRecv);
    FuzzDecodeRecords(channel, record.data(), data, size);
    MsgChannelRelease(channel);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
