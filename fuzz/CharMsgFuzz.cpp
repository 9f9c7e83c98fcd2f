// The character messages fed to their real handlers. The first byte picks
// the mode: 0, server bytes through the real decoder (records of {16-bit id,
// 16-bit length, body}, each on a fresh decoder); 1, decoded records of a
// chosen row (one byte) laid out from the input with counts and strings
// kept within the codec's bounds, so the handlers' own checks are reached.
#include <cstdint>
#include <cstring>
#include <vector>

#include "Base/Rtl/Prop.h"
#include "Client/Char/CharMsg.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Client/Pref/Pref.h"
#include "Net/Msg/MsgCodec.h"
#include "Net/Msg/MsgSchemas.h"
#include "support/MissionNoServers.h"
#include "support/WireRecords.h"

namespace {

constexpr uint32_t kProtocol = 0x3C;

// Lays the input out as the decoder would: slot 0 the id, counts bounded,
// strings terminated at their capacity.
void Records(const uint8_t* data, size_t size) {
    size_t at = 0;
    while (at < size) {
        const MsgSendRow&    row   = g_msgGameCharacterRecv[data[at++] % g_msgGameCharacterRecvCount];
        uint32_t             bytes = MsgFormatMaxBytes(row.format, row.count, MSG_FIELD_MAX_BYTES_RECV);
        std::vector<uint8_t> record(bytes);
        size_t               take = size - at < bytes - 4 ? size - at : bytes - 4;
        std::memcpy(record.data() + 4, data + at, take);
        at += take;
        std::memcpy(record.data(), &row.format[0], 4);
        uint32_t offset = 4;
        for (uint32_t f = 1; f < row.count && offset < bytes; ++f) {
            uint32_t code = row.format[f];
            uint32_t max  = MSG_FIELD_COUNT_GET(code);
            switch (MSG_FIELD_TYPE_GET(code)) {
            case MSG_FIELD_POINT2:
                offset += 8;
                break;
            case MSG_FIELD_POINT3:
                offset += 12;
                break;
            case MSG_FIELD_STRING:
                std::memset(record.data() + offset + 2 * (max - 1), 0, 2);
                offset += 2 * max;
                break;
            case MSG_FIELD_BYTES:
                offset += max;
                break;
            case MSG_FIELD_DATA_COUNT: {
                uint32_t count;
                std::memcpy(&count, record.data() + offset, 4);
                count %= max + 1;
                std::memcpy(record.data() + offset, &count, 4);
                offset += 4 + max * (1u << MSG_FIELD_INDEX_GET(code));
                ++f;
                break;
            }
            case MSG_FIELD_STRUCT:
                offset = bytes;  // the handlers read no field past a repeat group
                break;
            default:
                offset += 4;
                break;
            }
        }
        CharMsgDispatch(record.data(), nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > (1u << 16))
        return 0;
    static const bool s_registered = [] {
        PrefInit();
        MissionCliRegisterMessages(kProtocol);
        FuzzMissionWithoutServers();
        CharMsgRegisterMessages(kProtocol);
        GcGameSendSetTapForTest([](const void*, uint32_t) {});
        return true;
    }();
    (void)s_registered;
    PropContext* context = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
    PropContextSet(context);
    uint32_t             maxRecv = 0;
    MsgChannel*          channel = MsgChannelAcquire(kProtocol, nullptr, &maxRecv);
    std::vector<uint8_t> record(maxRecv);
    if (data[0] & 1)
        Records(data + 1, size - 1);
    else
        FuzzDecodeRecords(channel, record.data(), data + 1, size - 1);
    MsgChannelRelease(channel);
    PropContextSet(nullptr);
    PropContextDestroy(context);
    return 0;
}
