// The manager's side that the views and the other agent-view modules use.
#pragma once
#include <cstdint>

#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvApi.h"

// Cell marks of the render pass, kept in each partition cell's user word.
constexpr uint32_t AV_CELL_VISIBLE = PARTITION_CELL_VISIBLE;
constexpr uint32_t AV_CELL_NEAR    = PARTITION_CELL_NEAR;

CAvAgent* ManagerFindAgent(AgentId agent);
CAvAgent* AvFindChar(AgentId agent);
CAvAgent* AvFindGadget(AgentId agent);
CAvAgent* AvFindItem(AgentId agent);
void      AvManagerAddView(CAvAgent* view);
void      AvManagerRemoveView(CAvAgent* view);
// Released at the start of the next manager update.
void      AvManagerDeferRelease(HModel model);
void      AvViewApplyHighlights(CAvAgent* view);
// Slots of the view table (the highest view's id + 1).
uint32_t  AvManagerTableSize();
// The render pass's number, which views seen in the pass carry as stamps.
int32_t   AvManagerPass();
// Marks the partition cells the camera sees for this pass.
void      AvManagerMarkCells();
CPartition* AvManagerPartition();
