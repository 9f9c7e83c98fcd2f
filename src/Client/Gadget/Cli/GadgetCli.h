// The gadget client: the gadget definitions the game server sends while a
// game area loads, one small record per gadget agent (agent kind 2) that
// drives its gadget view, the server's commands to the map's props and the
// gadget dialogue texts. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"

DECLARE_HANDLE(HGrTexture);

constexpr uint32_t KV_AGENTDEF_GADGET      = 2;
constexpr uint32_t GADGET_DEF_LIMIT        = 65536;  // definition numbers at or above are refused
constexpr uint32_t GADGET_FLAG_NO_VIEW     = 1u << 0;
constexpr uint32_t GADGET_ANIMATIONS       = 26;

// UI messages (FrameBroadcastMsg; the first parameter points at the payload).
enum : uint32_t {
    GADGET_UI_TEXT   = 0x100000a4,  // GadgetUiText
    GADGET_UI_DIALOG = 0x100000a6,  // GadgetUiText; text null when none was collected
};
struct GadgetUiText {
    uintptr_t value;
    uintptr_t text;
};

struct GadgetDef {
    uint32_t  m_modelFile;
    uint32_t  m_flags;
    uint8_t   m_extra;
    char16_t* m_name;  // null when none
};

void GadgetCliRegisterMessages(uint32_t protocol);

uint32_t         GadgetCliGetDefCount();
// Null for a number beyond the table.
const GadgetDef* GadgetCliGetDef(uint32_t definition);
// The agent's own name, else its definition's; null for an agent that is no gadget.
const char16_t*  GadgetCliGetName(uint32_t agent);
// The agent's state word (message 277), 0 for an agent that is no gadget.
uint32_t         GadgetCliGetState(uint32_t agent);

// The texture callback message 272 gives a prop: fills the texture with the
// team's colour, or draws its emblem in it when flag is set.
void GadgetCliTeamTexture(HGrTexture texture, uint32_t teamToken, uint32_t flag);
