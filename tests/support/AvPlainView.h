// A view of any type that follows its agent and draws its model, if it has
// one, with the base flag test (mask AND view flags): the manager's tests
// use it where a kind's own rules would be in the way. The controlled
// agent's view keeps the focus point on itself.
#pragma once
#include "Client/AgentView/AvApi.h"
#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvUtil.h"

class AvPlainView final : public CAvAgent {
public:
    AvPlainView(AgentId agent, uint32_t type) : CAvAgent(agent, type) {}
    void Update(float seconds) override {
        CAvAgent::Update(seconds);
        if (m_agentId && AvGetControlledAgent() == m_agentId)
            AvSetFocusPoint(m_position);
    }
    bool Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) override {
        UpdateOpacity();
        if (!m_model || offscreen || !m_opacity)
            return false;
        AvModelUpdateInto(m_model, seconds, renderList);
        m_flags |= AV_FLAG_DRAWN;
        return true;
    }
};
