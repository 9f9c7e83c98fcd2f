/*
 * Draws no more than a model: a fully faded or offscreen view adds nothing to the render list and
 * does not set the drawn flag.
 */
#include "Client/AgentView/AvKindStandIn.h"

#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvUtil.h"

void CAvPlainView::Update(float seconds) {
    CAvAgent::Update(seconds);
    if (m_agentId && AvGetControlledAgent() == m_agentId)
        AvSetFocusPoint(m_position);
}

bool CAvPlainView::Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) {
    UpdateOpacity();
    if (!m_model || offscreen || !m_opacity)
        return false;
    AvModelUpdateInto(m_model, seconds, renderList);
    m_flags |= AV_FLAG_DRAWN;
    return true;
}
