// Deliberate faults for the road's window tests, one named in the
// environment as KV_FAULT=<name>: each puts one thing of the world wrong or
// leaves it out, so that the tests can show their pictures catch it. A name
// not in the list is refused with a line; a fault in force is said once.
#pragma once
#include <cstdint>

enum OsFaultKind : uint32_t {
    OS_FAULT_NONE = 0,
    OS_FAULT_PITCH,    // "pitch": the camera rig's pitch and its curve raised
    OS_FAULT_FORWARD,  // "forward": the forward action's keys moved to another key
    OS_FAULT_FADE,     // "fade": the controlled character's fade held at 0
    OS_FAULT_PROPS,    // "props": the map's props chunk taken as absent
    OS_FAULT_ARMOUR,   // "armour": a character's chest armour left off its view
    OS_FAULT_KINDS,
};

// True when KV_FAULT names this fault.
bool OsFault(OsFaultKind kind);
