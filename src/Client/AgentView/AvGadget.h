// CAvGadget: the view of a chest, door, banner or other usable object the
// gadget client reports. It draws the definition's model, plays its open and
// closed sequences, and its open trigger brings out the items the gadget
// holds. The gadget client's calls come here; a test can watch them through
// the stand-in's tap (AvStandIn.h).
//
// Names other pieces use: AvGadgetSetStateOn/Off = AvGadgetActivate/Deactivate.
#pragma once
#include <cstdint>

#include "Client/AgentView/AvAgent.h"

// Gadget view flags.
constexpr uint32_t AV_GADGET_FLAG_ACTIVATED    = 0x8000;
constexpr uint32_t AV_GADGET_FLAG_UNSELECTABLE = 0x20000;
// Word 1 of the definition: either bit makes the gadget a target.
constexpr uint32_t AV_GADGET_TARGETABLE = 0x6;
// The sequences of the gadget's model.
constexpr uint32_t AV_GADGET_SEQ_OPEN   = 0x35E6AE29;
constexpr uint32_t AV_GADGET_SEQ_CLOSED = 0x36F05E31;

class CAvGadget final : public CAvAgent {
public:
    CAvGadget(AgentId agentId, uint32_t gadgetId);

    void     GetSelectionStyle(bool selected, AvSelectionStyle* style) override;
    bool     GetNameColors(AvNameRecord* name, AvNameRecord* extra) override;
    bool     Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) override;
    uint32_t TestFlags(uint32_t mask, uint32_t* extra) override;
    void     OnEvent(IAgentView::CTrigger* trigger) override;

    uint32_t m_gadgetId;
    uint32_t m_gadgetFlags = 0;
    uint32_t m_value       = 0;
    uint32_t m_flag5       = 0;
    uint32_t m_team        = 0;
};

CAvGadget* AvGadgetFind(uint32_t agent);
CAvAgent*  AvGadgetMakeView(uint32_t agent, uint32_t gadgetId);

void     AvGadgetReset(uint32_t agent);
void     AvGadgetSetValue(uint32_t agent, uint32_t value);
// A team the mission client does not list (a server's word) is logged and ignored.
void     AvGadgetSetTeam(uint32_t agent, uint32_t teamToken);
void     AvGadgetActivate(uint32_t agent, uint32_t mode);
void     AvGadgetDeactivate(uint32_t agent, uint32_t mode);
void     AvGadgetSetFlag5(uint32_t agent, uint32_t on);
// Word 1 of the gadget's definition; 0 without a gadget view.
uint32_t AvGadgetGetKind(uint32_t agent);
// On also takes the selected and secondary marks away.
void     AvGadgetSetUnselectable(uint32_t agent, bool on);
