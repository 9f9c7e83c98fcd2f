// The game role's script player: a text file of server messages that a test
// writes to send traffic of its own, malformed values included, played on
// the game connection whose opening value is PEER_SCENARIO_CHAR_SCRIPT
// (kv_peer --char-script FILE). Each line is one of:
//
//   ID VALUE...             a server message, its field values in wire order
//   repeat COUNT ID VALUE...  the same message COUNT times
//   wait ID...              until the client sends one of these requests
//   sleep MS                a pause
//   # ...                   a comment (so are empty lines)
//
// Values: numbers (decimal, 0x hex, negative as two's complement); floats
// (with a point, or inf/nan); "texts" (escapes \" \\ \n \t \uXXXX; ASCII
// otherwise), a text followed by *N repeated N times; x:HEX for bytes and
// w:N,N,... for 32-bit words of an array field or a byte block. A point
// field takes two or three floats, a group its count then each entry's
// fields. Each message is packed with the generated formats when the file is
// read, so that a line the formats cannot carry is refused with its number.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "peer/PeerScenario.h"

constexpr uint32_t PEER_SCENARIO_CHAR_SCRIPT = 0xB3;

// The steps of a script's text; false with "line N: reason" in `error`.
bool PeerCharScriptParse(const std::string& text, std::vector<PeerStep>* steps, std::string* error);
// Reads the file and keeps its steps for the game connections that open with
// PEER_SCENARIO_CHAR_SCRIPT; false with "FILE:N: reason" (or why the file
// cannot be read) in `error`, keeping the script loaded before.
bool PeerCharScriptLoad(const std::string& path, std::string* error);
// The kept script (none before a load: a run that ends at once).
std::vector<PeerStep> PeerCharScriptSteps();
