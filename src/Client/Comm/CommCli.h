// The command line client: command lines that the chat window and the in-game
// view send to the game server (message 100), and coded text lines that the
// game modules print on the chat window (UI message COMM_UI_CODED_LINE).
//
// Names other pieces use: CommCliErrorStringId = CommCliGetErrorTextId.
#pragma once
#include <cstdint>

constexpr uint32_t COMM_UI_CODED_LINE = 0x1000007F;  // {channel, coded text}

// Sends a command line with its value and keeps a copy for a resend.
void     CommCliSendCommand(const char16_t text[], uint32_t value);
// Prints a coded line on a chat channel (comm type); player names in it are
// resolved. A line that is not a valid coded text is logged and dropped: the
// server sends many of them.
void     CommCliPrintCoded(uint32_t commType, const char16_t coded[]);
// The string id of a command result code's text (1272 for an unknown code).
uint32_t CommCliGetErrorTextId(uint32_t code);
uint32_t CommCliErrorStringId(uint32_t code);
