// The command lines sent last, kept so that the game server can ask for one
// again by its slot (message 262).
#pragma once
#include <cstdint>

constexpr uint32_t COMM_CLI_KEPT_COMMANDS = 16;
// Characters of a line on the wire, the terminator included.
constexpr uint32_t COMM_CLI_COMMAND_CHARS = 138;
constexpr uint32_t COMM_CLI_MSG_COMMAND   = 100;
constexpr uint32_t COMM_CLI_MSG_RESEND    = 262;

// Message 100 as the client packs it: the message format has the value
// before the text.
struct CommCliCommandMsg {
    uint32_t id;
    uint32_t value;
    char16_t text[COMM_CLI_COMMAND_CHARS];
};
static_assert(sizeof(CommCliCommandMsg) == 284);

// Each slot an owned, whole copy of a line, or null; position is the slot the
// next line goes to. The position is never reset, so a slot named by the
// server stays the slot it was.
struct CommCliCommandTable {
    char16_t* slot[COMM_CLI_KEPT_COMMANDS];
    uint32_t  position;
};
CommCliCommandTable* CommCliGetCommandTable();

// Frees every kept line (the interface closing; leaving a game).
void CommCliShutdown();
void CommCliFreeCommands();
// Message 262: the kept line of the slot goes to the game server again as a
// text (message 17); a slot above 15 or an empty one does nothing.
void CommCliResendCommand(uint32_t slot);
// Keeps a line in the next slot, as sending does.
void CommCliKeepCommand(const char16_t text[]);
// Registers messages 100 and 262 on the game protocol.
void CommCliRegisterMessages(uint32_t protocol);
