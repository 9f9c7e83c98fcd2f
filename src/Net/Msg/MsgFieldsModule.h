// A game-state module's messages registered on a protocol and handed to one
// handler field by field: the module's generated receive table gives the
// formats, and each decoded message reaches the handler with its id and its
// fields. Always 1 to the decoder: a handler drops what it cannot apply.
#pragma once
#include <cstdint>
#include <cstring>

#include "Net/Msg/MsgChannel.h"
#include "Net/Msg/MsgFields.h"

using MsgFieldsHandler = void (*)(uint32_t msgId, const MsgFields& m);

template <const MsgSendRow* Recv, const uint32_t& RecvCount, MsgFieldsHandler Handle>
uint32_t MsgFieldsDispatch(const void* msg, void*) {
    uint32_t msgId;
    std::memcpy(&msgId, msg, 4);
    for (uint32_t i = 0; i < RecvCount; ++i)
        if (Recv[i].format[0] == msgId) {
            const MsgFields m(msg, Recv[i]);
            Handle(msgId, m);
            break;
        }
    return 1;
}

// rows: the module's own storage for its receive rows, as many as RecvCount.
template <const MsgSendRow* Recv, const uint32_t& RecvCount, MsgFieldsHandler Handle, uint32_t Rows>
void MsgFieldsRegister(uint32_t protocol, const MsgSendRow* send, uint32_t sendCount, MsgRecvRow (&rows)[Rows]) {
    const uint32_t count = RecvCount < Rows ? RecvCount : Rows;
    for (uint32_t i = 0; i < count; ++i)
        rows[i] = {Recv[i].format, Recv[i].count, MsgFieldsDispatch<Recv, RecvCount, Handle>};
    MsgChannelRegister(protocol, nullptr, send, sendCount, rows, count);
}
