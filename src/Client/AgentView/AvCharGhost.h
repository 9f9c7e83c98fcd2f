// Ghost requests of the character views: an effect model to show on or near
// a character, made at once when its file is loaded, else kept in a pending
// list and retried every manager update until the file arrives.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"

// Request flags.
constexpr uint32_t CHAR_GHOST_LINK   = 0x1;  // link to the owner's model at the effect's own key
constexpr uint32_t CHAR_GHOST_SCALE  = 0x2;  // scaled by the owner's body height / 14
constexpr uint32_t CHAR_GHOST_STICK  = 0x4;  // follows the owner
constexpr uint32_t CHAR_GHOST_AT_POINT = 0x8;

struct PendingGhost {
    AgentId   owner;
    float     duration;
    uint32_t  fileId;
    char16_t* fileName;  // nameBuffer for an id's name, else a copy of its own
    char16_t  nameBuffer[FILE_ID_MAX_PATH];
    TLink     link;
    uint32_t  requestFlags;
    uint32_t  value;
    uint32_t  colour;
    uint32_t  ghostFlags;
    uint32_t  modelFlags;
    Vec3      point;
    AgentId   target;
};

PendingGhost* AvCharMakeGhost(AgentId owner, const char16_t fileName[], uint32_t value, float duration,
                              uint32_t requestFlags);
// Built now when its file is loaded (the request is freed), else kept.
void          AvCharSubmitGhost(PendingGhost* request);
// From the manager's update: builds the requests whose file has arrived.
void          AvCharRetryGhosts();
// The requests of a character whose view goes, as owner or target.
void          AvCharDropGhosts(AgentId agent);
// The character's water-effect requests still waiting for their file.
void          AvCharDropWaterGhosts(AgentId agent);
void          AvCharGhostsClear();

// The archive file of an effect row: its alternative on home territories 5
// and 6 when it has one; 0 for none.
uint32_t      AvCharEffectFile(uint32_t effectRow);
// Starts reading the models of the skill's effect rows ahead of its use (a
// skill beyond the table, from the server, is logged).
void          AvCharPreloadSkill(uint32_t skill);
uint32_t      AvCharPendingGhostCount();
// Models of ended ghosts at a point kept for the next of their file.
uint32_t      AvCharIdleGhostModelCount();

// ---- Test seam ----
// Every request as it is submitted, its file id known.
using AvCharGhostTap = void (*)(const PendingGhost* request);
void          AvCharGhostSetTapForTest(AvCharGhostTap tap);
