// The command lines the communication client sent last, kept so that the
// game server can ask for one again (message 262).
#pragma once
#include <cstdint>

constexpr uint32_t COMM_CLI_KEPT_COMMANDS   = 16;
constexpr uint32_t COMM_CLI_COMMAND_CHARS   = 138;

// Each slot an owned copy of a line, or null; position is the slot the next
// line goes to.
struct CommCliCommandTable {
    char16_t* slot[COMM_CLI_KEPT_COMMANDS];
    uint32_t  position;
};
CommCliCommandTable* CommCliGetCommandTable();

// Sends a command line (message 100). Not built yet: the line is neither sent
// nor kept.
void CommCliSendCommand(const char16_t text[], uint32_t value);
// Frees every kept line and starts the ring again (leaving a game).
void CommCliFreeCommands();
// Message 262: the kept line of the slot goes to the game-server client again;
// a slot above 15 or an empty one does nothing.
void CommCliResendCommand(uint32_t slot);
// Test seam: keeps a line in the next slot as the sender will.
void CommCliKeepCommand(const char16_t text[]);
// Registers message 262 on the game protocol.
void CommCliRegisterMessages(uint32_t protocol);
