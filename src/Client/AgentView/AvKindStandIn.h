// The character, gadget and item views until their kinds are built: a view
// of the type that follows its agent and draws its model, if it has one. The
// controlled agent's view keeps the focus point on itself, as the character
// view will.
#pragma once
#include "Client/AgentView/AvAgent.h"

class CAvPlainView final : public CAvAgent {
public:
    CAvPlainView(AgentId agent, uint32_t type) : CAvAgent(agent, type) {}
    void Update(float seconds) override;
    bool Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) override;
};
