// CAvGadget: the view of a chest, door, banner or other usable object the
// gadget client reports. It draws the definition's model, plays its open and
// closed sequences, and its open trigger brings out the items the gadget
// holds. The gadget client's calls come here; a test can watch them through
// the stand-in's tap (AvStandIn.h).
//
// Names other pieces use: AvGadgetSetStateOn/Off = AvGadgetActivate/Deactivate.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "Client/AgentView/AvAgent.h"
#include "Client/AgentView/AvTrigger.h"
#include "Engine/Map/Path/PathPoint.h"

// Gadget view flags.
constexpr uint32_t AV_GADGET_FLAG_ACTIVATED    = 0x8000;
constexpr uint32_t AV_GADGET_FLAG_UNSELECTABLE = 0x20000;
// Word 1 of the definition: either bit makes the gadget a target.
constexpr uint32_t AV_GADGET_TARGETABLE = 0x6;
// The sequences of the gadget's model.
constexpr uint32_t AV_GADGET_SEQ_OPEN   = 0x35E6AE29;
constexpr uint32_t AV_GADGET_SEQ_CLOSED = 0x36F05E31;
constexpr uint32_t AV_GADGET_SEQ_LAUNCH = 0x6EBF21C4;
// Where the gadget's projectiles leave its model.
constexpr uint32_t AV_GADGET_ATTACH_LAUNCH = 34894;

class CAvGadget final : public CAvAgent {
public:
    CAvGadget(AgentId agentId, uint32_t gadgetId);

    void     GetSelectionStyle(bool selected, AvSelectionStyle* style) override;
    bool     GetNameColors(AvNameRecord* name, AvNameRecord* extra) override;
    bool     Render(bool offscreen, float seconds, TArray<HGrModel>* renderList) override;
    uint32_t TestFlags(uint32_t mask, uint32_t* extra) override;
    void     OnEvent(IAgentView::CTrigger* trigger) override;
    // As the view goes: the pending launch and calls happen now (a call may
    // finish what its caller started), the open trigger is dropped, so that
    // nothing of this gadget reaches a later view under its agent id.
    void     FlushUpdates() override;

    // A trigger of this gadget, listed so that a flush finds it.
    void Arm(uint32_t type, float delay, uint32_t value);

    uint32_t m_gadgetId;
    uint32_t m_gadgetFlags = 0;
    uint32_t m_value       = 0;
    uint32_t m_flag5       = 0;
    uint32_t m_team        = 0;

    // Orders waiting for a trigger: projectiles for the pending launch
    // trigger (type 15), calls for the pending call trigger (type 14). Each
    // names its trigger by the serial the trigger carries as its value.
    struct Order {
        uint32_t  serial;
        PathPoint point;
        float     duration;
        uint32_t  effect;
        void (*call)(void* data);
        void* data;
    };
    std::vector<Order> m_orders;
    uint32_t           m_launchSerial = 0;  // the pending type-15 trigger's, 0 for none
    uint32_t           m_callSerial   = 0;  // the pending type-14 trigger's
    TList<IAgentView::CTrigger> m_triggerList{offsetof(IAgentView::CTrigger, m_ownerLink)};

private:
    void LaunchOrders(uint32_t serial);
    void RunCalls(uint32_t serial);
};

CAvGadget* AvGadgetFind(uint32_t agent);
CAvAgent*  AvGadgetMakeView(uint32_t agent, uint32_t gadgetId);

void     AvGadgetReset(uint32_t agent);
void     AvGadgetSetValue(uint32_t agent, uint32_t value);
// A team the mission client does not list (a server's word) is logged and ignored.
// The team's emblem in its colour on the model's team texture (slot 2), or
// without one the team's colour over the model (AvGadgetSetTeamColour).
void     AvGadgetSetTeam(uint32_t agent, uint32_t teamToken);
// Adjusts the model's own team texture, else its body texture (slot 1), by
// the colour's transform; colour 0 leaves the file's picture.
void     AvGadgetSetTeamColour(uint32_t agent, uint32_t colour);
void     AvGadgetActivate(uint32_t agent, uint32_t mode);
void     AvGadgetDeactivate(uint32_t agent, uint32_t mode);
void     AvGadgetSetFlag5(uint32_t agent, uint32_t on);
// Word 1 of the gadget's definition; 0 without a gadget view.
uint32_t AvGadgetGetKind(uint32_t agent);
// Plays the launch sequence and arms the launch trigger at its trigger 1;
// the projectiles queued for it leave when it fires. A launch while one is
// pending is logged and ignored.
void     AvGadgetLaunch(uint32_t agent);
// A projectile of the effect's model from the gadget's launch point to the
// ground under the point, flying for the duration, on the pending launch
// (or at once when none is pending); after its flight a call trigger fires.
void     AvGadgetQueueProjectile(uint32_t agent, const PathPoint& point, float duration, uint32_t a,
                                 uint32_t effect);
// The call runs on the gadget's pending call trigger (the end of the last
// projectile's flight), or on the next frame when none is pending. It does
// not run when the gadget's view goes first.
void     AvGadgetCallback(uint32_t agent, void (*call)(void* data), void* data);
// On also takes the selected and secondary marks away.
void     AvGadgetSetUnselectable(uint32_t agent, bool on);
