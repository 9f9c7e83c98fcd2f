// Message ids and bodies of the game-state modules fed through the real
// decoder into their registered handlers: nothing a server sends may assert,
// crash or leak. Input: records of {16-bit id, 16-bit length, body}.
#include <cstdint>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/Pref.h"
#include "Net/Msg/MsgCodec.h"

namespace {

constexpr uint32_t kProtocol = 0x3F;

// Each module of subsystem 5 registers its rows here.
void RegisterModules() {
    MissionCliRegisterMessages(kProtocol);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 16))
        return 0;
    static const bool s_registered = [] {
        PrefLoad();
        RegisterModules();
        GcGameSendSetTapForTest([](const void*, uint32_t) {});
        return true;
    }();
    (void)s_registered;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    uint32_t    maxRecv = 0;
    MsgChannel* channel = MsgChannelAcquire(kProtocol, nullptr, &maxRecv);
    std::vector<uint8_t> record(maxRecv);
    size_t at = 0;
    while (at + 4 <= size) {
        uint32_t id  = data[at] | data[at + 1] << 8;
        uint32_t len = data[at + 2] | data[at + 3] << 8;
        at += 4;
        if (len > size - at)
            len = uint32_t(size - at);
        // Each message on a decoder of its own, as a fresh connection would
        // see it: a refused or truncated one ends only itself.
        std::vector<uint8_t> wire = {uint8_t(id), uint8_t(id >> 8)};
        wire.insert(wire.end(), data + at, data + at + len);
        at += len;
        MsgDecoder decoder;
        MsgDecoderInit(&decoder, channel, record.data());
        MsgDecode(&decoder, wire.data(), uint32_t(wire.size()), nullptr);
    }
    MsgChannelRelease(channel);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
