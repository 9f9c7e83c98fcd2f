#include "Client/Comm/CommCliCmd.h"

#include <cstring>

#include "Client/Net/Cli/GcApi.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

CommCliCommandTable s_table;

uint32_t Recv262(const void* msg, void*) {
    uint32_t slot;
    std::memcpy(&slot, static_cast<const uint8_t*>(msg) + 4, 4);
    CommCliResendCommand(slot);
    return 1;
}

MsgRecvRow s_recvRows[1];

} // namespace

CommCliCommandTable* CommCliGetCommandTable() {
    return &s_table;
}

void CommCliSendCommand(const char16_t[], uint32_t) {}

void CommCliKeepCommand(const char16_t text[]) {
    uint32_t& at = s_table.position;
    delete[] s_table.slot[at];
    uint32_t n = 0;
    while (n < COMM_CLI_COMMAND_CHARS - 1 && text[n])
        ++n;
    s_table.slot[at] = new char16_t[n + 1];
    std::memcpy(s_table.slot[at], text, 2 * n);
    s_table.slot[at][n] = 0;
    at = (at + 1) % COMM_CLI_KEPT_COMMANDS;
}

void CommCliFreeCommands() {
    for (char16_t*& line : s_table.slot) {
        delete[] line;
        line = nullptr;
    }
    s_table.position = 0;
}

void CommCliResendCommand(uint32_t slot) {
    if (slot >= COMM_CLI_KEPT_COMMANDS || !s_table.slot[slot])
        return;
    GcApiResendCommand(s_table.slot[slot]);
}

void CommCliRegisterMessages(uint32_t protocol) {
    s_recvRows[0] = {g_msgGameCommRecv[0].format, g_msgGameCommRecv[0].count, Recv262};
    MsgChannelRegister(protocol, nullptr, g_msgGameCommSend, g_msgGameCommSendCount, s_recvRows, 1);
}
