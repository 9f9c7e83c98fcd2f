#include "Client/AgentView/AvGadget.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvMgr.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/AgentView/AvTrigger.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Gadget/Cli/GadgetCli.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Model/MdlAnimModel.h"

namespace {

constexpr uint32_t GADGET_TRIGGER_OPEN   = 0;
constexpr uint32_t GADGET_MODEL_CATEGORY = 3;
constexpr uint32_t GADGET_SCALE_UNIT     = 100;
constexpr uint32_t GADGET_NAME_COLOUR    = 0xFFFFFF00;
constexpr uint32_t GADGET_ATTENTION      = 0xC0FFFF00;

// The play flags of the open and closed sequences from the server's mode.
uint32_t GadgetPlayFlags(uint32_t mode, uint32_t loopBit) {
    return (~(mode >> 1) & 4) | ((mode & loopBit) ? 0 : 3);
}

} // namespace

CAvGadget::CAvGadget(AgentId agentId, uint32_t gadgetId) : CAvAgent(agentId, AV_TYPE_GADGET), m_gadgetId(gadgetId) {
    const GadgetDef* def = GadgetCliGetDef(gadgetId);
    if (!def)
        return;
    m_gadgetFlags = def->m_flags;
    if (def->m_modelFile) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(def->m_modelFile, name);
        if (HModel model = ModelCreate(name, m_position, 0, nullptr)) {
            SetModel(model);
            ModelClose(model);
            ModelSetCategory(m_model, GADGET_MODEL_CATEGORY);
        }
    }
    if (def->m_extra != GADGET_SCALE_UNIT)
        SetScale(float(def->m_extra) * 0.01f, true);
    if (m_model) {
        const int32_t closed = AvModelFindSequence(m_model, AV_GADGET_SEQ_CLOSED, 0);
        if (closed >= 0)
            ModelPlaySequence(m_model, uint32_t(closed), 7);
    }
}

void CAvGadget::GetSelectionStyle(bool selected, AvSelectionStyle* style) {
    *style = {selected ? 0xFF00FF00u : 0x6000FF00u, 1};
}

bool CAvGadget::GetNameColors(AvNameRecord* name, AvNameRecord* extra) {
    if (name)
        *name = {{uintptr_t(GadgetCliGetName(m_agentId)), 0, GADGET_NAME_COLOUR, GADGET_ATTENTION, 0}};
    if (extra)
        *extra = {};
    return true;
}

bool CAvGadget::Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) {
    if (offscreen)
        return false;
    UpdateOpacity();
    if (!m_opacity)
        return false;
    if (m_model)
        AvModelUpdateInto(m_model, seconds, renderList);
    m_flags |= AV_FLAG_DRAWN;
    return true;
}

uint32_t CAvGadget::TestFlags(uint32_t mask, uint32_t* extra) {
    if (extra)
        *extra = 0;
    if (!(mask & AV_TYPE_GADGET) || !(m_gadgetFlags & AV_GADGET_TARGETABLE) ||
        (m_flags & AV_GADGET_FLAG_UNSELECTABLE))
        return 0;
    return AV_TYPE_GADGET;
}

void CAvGadget::OnEvent(IAgentView::CTrigger* trigger) {
    if (trigger->GetType() == GADGET_TRIGGER_OPEN && trigger->m_value == AV_GADGET_SEQ_OPEN)
        AvItemSpawnDropsOf(m_agentId);
}

CAvGadget* AvGadgetFind(uint32_t agent) {
    return static_cast<CAvGadget*>(AvFindGadget(agent));
}

CAvAgent* AvGadgetMakeView(uint32_t agent, uint32_t gadgetId) {
    return new CAvGadget(agent, gadgetId);
}

void AvGadgetReset(uint32_t agent) {
    AvStandInTap("AvGadgetReset", {double(agent)});
    if (CAvGadget* g = AvGadgetFind(agent))
        g->m_value = 0;
}

void AvGadgetSetValue(uint32_t agent, uint32_t value) {
    AvStandInTap("AvGadgetSetValue", {double(agent), double(value)});
    if (CAvGadget* g = AvGadgetFind(agent))
        g->m_value = value;
}

void AvGadgetSetTeam(uint32_t agent, uint32_t teamToken) {
    AvStandInTap("AvGadgetSetTeam", {double(agent), double(teamToken)});
    CAvGadget* g = AvGadgetFind(agent);
    if (!g)
        return;
    if (!MissionCliValidateTeam(teamToken)) {
        LogMsg(LOG_ERROR, "AgentView: gadget %u given team %u the mission does not list; ignored", agent, teamToken);
        return;
    }
    g->m_team = teamToken;
}

void AvGadgetActivate(uint32_t agent, uint32_t mode) {
    AvStandInTap("AvGadgetActivate", {double(agent), double(mode)});
    CAvGadget* g = AvGadgetFind(agent);
    if (!g)
        return;
    float         delay = 0;
    const int32_t open  = g->m_model ? AvModelFindSequence(g->m_model, AV_GADGET_SEQ_OPEN, 0) : -1;
    if (open >= 0) {
        ModelPlaySequence(g->m_model, uint32_t(open), GadgetPlayFlags(mode, 0x2));
        delay = AvModelGetSequenceTrigger(g->m_model, open, 1);
        if (delay == INFINITY)
            delay = 0;
    }
    AvTriggerCreate(GADGET_TRIGGER_OPEN, delay, AV_GADGET_SEQ_OPEN, nullptr, agent);
    g->AvViewSetFlag(AV_GADGET_FLAG_ACTIVATED, true);
}

void AvGadgetDeactivate(uint32_t agent, uint32_t mode) {
    AvStandInTap("AvGadgetDeactivate", {double(agent), double(mode)});
    CAvGadget* g = AvGadgetFind(agent);
    if (!g)
        return;
    int32_t closed = g->m_model ? AvModelFindSequence(g->m_model, AV_GADGET_SEQ_CLOSED, 0) : -1;
    if (closed < 0 && g->m_model)
        closed = AvModelFindSequence(g->m_model, 0, 0);
    if (closed >= 0)
        ModelPlaySequence(g->m_model, uint32_t(closed), GadgetPlayFlags(mode, 0x4));
    g->AvViewSetFlag(AV_GADGET_FLAG_ACTIVATED, false);
}

void AvGadgetSetFlag5(uint32_t agent, uint32_t on) {
    AvStandInTap("AvGadgetSetFlag5", {double(agent), double(on)});
    if (CAvGadget* g = AvGadgetFind(agent))
        g->m_flag5 = on;
}

uint32_t AvGadgetGetKind(uint32_t agent) {
    CAvGadget* g = AvGadgetFind(agent);
    return g ? g->m_gadgetFlags : 0;
}

void AvGadgetSetUnselectable(uint32_t agent, bool on) {
    CAvGadget* g = AvGadgetFind(agent);
    if (!g)
        return;
    g->AvViewSetFlag(AV_GADGET_FLAG_UNSELECTABLE, on);
    if (on) {
        g->AvViewSetSelected(false);
        g->AvViewSetSecondary(false);
    }
}
