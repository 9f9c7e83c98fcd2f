// Inside the gadget client: its context and the gadget agents' records.
#pragma once
#include <cstdint>
#include <vector>

#include "Client/Gadget/Cli/GadgetCli.h"

struct GadgetAgent {
    uint32_t  agent;
    uint32_t  m_flags;
    uint32_t  definition;
    uint32_t  m_state;
    char16_t* m_name;  // null when none
};

struct GadgetClientContext {
    std::vector<GadgetDef> m_defs;
    std::vector<char16_t>  m_text;  // message 267's chunks, terminated
};

GadgetClientContext* GadgetCliContext();
// The record of a gadget agent; null when the agent is missing or no gadget.
GadgetAgent*         GadgetCliFindAgent(uint32_t agent);
char16_t*            GadgetCliCopyName(const char16_t* text);
