// Deliberate faults for the road's window tests, one named in the
// environment as KV_FAULT=<name>: each puts one thing of the world wrong or
// leaves it out, so that the tests can show their pictures catch it. A name
// not in the list is refused with a line; a fault in force is said once.
//
// Beside them, KV_HOLD=<name>[,<name>...] holds animations that run by the
// frame clock still, so that two of the road's pictures taken seconds apart
// show them alike however the frames fell (the same refusal and line).
#pragma once
#include <cstdint>

enum OsFaultKind : uint32_t {
    OS_FAULT_NONE = 0,
    OS_FAULT_PITCH,    // "pitch": the camera rig's pitch and its curve raised
    OS_FAULT_FORWARD,  // "forward": the forward action's keys moved to another key
    OS_FAULT_FADE,     // "fade": the controlled character's fade held at 0
    OS_FAULT_PROPS,    // "props": the map's props chunk taken as absent
    OS_FAULT_ARMOUR,   // "armour": a character's chest armour left off its view
    OS_FAULT_CHAT_ROW, // "chat-row": the HUD form's chat row read 200 units higher
    OS_FAULT_KINDS,
};

// True when KV_FAULT names this fault.
bool OsFault(OsFaultKind kind);

enum OsHoldKind : uint32_t {
    OS_HOLD_NONE = 0,
    OS_HOLD_CARD_BORDER,  // "card-border": a selected card's border stays at the start of its turn
    OS_HOLD_TIDE,         // "tide": the water's waves stay at their start, its surface at its level
    OS_HOLD_IDLE_ZOOM,    // "idle-zoom": the walking camera's slow zoom towards its idle distance stays off
    OS_HOLD_KINDS,
};

// True when KV_HOLD names this animation.
bool OsHold(OsHoldKind kind);

// The kinds of names[1..count) that the variable names, as bits (1 << kind):
// one name, or several split by commas. Said once when every name is known
// ("<said> in force: <variable>=<value>"); an unknown name is refused with a
// line ("<variable>=<name> names no <noun>: ignored") and the others stay in
// force.
uint32_t OsNamedInForce(const char variable[], const char* const names[], uint32_t count, const char said[],
                        const char noun[]);
