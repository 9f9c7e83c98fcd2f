#include "Client/AgentView/AvKindStandIn.h"

#include "Client/AgentView/AvMgr.h"

void CAvPlainView::Update(float seconds) {
    CAvAgent::Update(seconds);
    if (m_agentId && AvGetControlledAgent() == m_agentId)
        AvSetFocusPoint(m_position);
}

bool CAvPlainView::Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) {
    UpdateOpacity();
    if (!m_model || offscreen || !m_opacity)
        return false;
    ModelUpdate(m_model, seconds, renderList, 0);
    m_flags |= AV_FLAG_DRAWN;
    return true;
}
