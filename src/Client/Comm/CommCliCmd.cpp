/*
 * Sends command lines to the game server and keeps copies of the latest ones in a ring of slots.
 * Sending stores the line first and then packs the message; a resend request from the server names
 * a slot, and the copy found there goes out again.
 */
#include "Client/Comm/CommCliCmd.h"

#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Client/Comm/CommCli.h"
#include "Client/Net/Cli/GcApi.h"
#include "Client/Net/Cli/GcGameSend.h"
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

void CommCliKeepCommand(const char16_t text[]) {
    uint32_t& at = s_table.position;
    // Once the ring has wrapped, this frees the oldest line. The text passed in must not be that
    // same line, because it is copied only afterwards.
    delete[] s_table.slot[at];
    size_t n = 0;
    while (text[n])
        ++n;
    s_table.slot[at] = new char16_t[n + 1];
    std::memcpy(s_table.slot[at], text, 2 * (n + 1));
    at = (at + 1) % COMM_CLI_KEPT_COMMANDS;
}

void CommCliSendCommand(const char16_t text[], uint32_t value) {
    CommCliKeepCommand(text);
    CommCliCommandMsg msg{};
    msg.id = COMM_CLI_MSG_COMMAND;
    // The message holds at most 138 characters with the terminator, while the kept copy has the
    // full length.
    StrCopy(msg.text, text, COMM_CLI_COMMAND_CHARS);
    msg.value = value;
    GcGameSend("CommCli", &msg, sizeof(msg));
}

// Leaves the position alone; nulled slots make a second call harmless.
void CommCliShutdown() {
    for (char16_t*& line : s_table.slot) {
        delete[] line;
        line = nullptr;
    }
}

void CommCliFreeCommands() {
    CommCliShutdown();
    // The next game's server counts its slots from the first again.
    s_table.position = 0;
}

void CommCliResendCommand(uint32_t slot) {
    if (slot >= COMM_CLI_KEPT_COMMANDS || !s_table.slot[slot])
        return;
    if (uint32_t error = GcApiResendCommand(s_table.slot[slot]))
        LogMsg(LOG_ERROR, "CommCli: kept command %u not sent again (error %u)", slot, error);
}

void CommCliRegisterMessages(uint32_t protocol) {
    s_recvRows[0] = {g_msgGameCommRecv[0].format, g_msgGameCommRecv[0].count, Recv262};
    MsgChannelRegister(protocol, nullptr, g_msgGameCommSend, g_msgGameCommSendCount, s_recvRows, 1);
}
