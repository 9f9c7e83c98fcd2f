/*
 * Draws gadget views and turns the gadget client's calls into sequences, timed triggers and queued
 * orders. The free functions look the view up by agent id and skip the work when there is none.
 * Activating arms an open trigger, launching arms a launch trigger, and OnEvent passes on
 * whichever fires. Projectiles and calls wait together in m_orders, tagged with the serial of
 * their trigger; a firing launch sends off its projectiles, and each arms a call trigger for the
 * end of its flight. m_launchSerial and m_callSerial name the pending triggers, and an order
 * queued while its serial is zero first arms a trigger.
 */
#include "Client/AgentView/AvGadget.h"

#include <cmath>

#include "Client/AgentView/AvProj.h"
#include "Client/Composite/CpsEmblem.h"
#include "Client/Const/ConstEffect.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Map/Map.h"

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
constexpr uint32_t GADGET_TRIGGER_CALL   = 14;
constexpr uint32_t GADGET_TRIGGER_LAUNCH = 15;
constexpr uint32_t GADGET_LAUNCH_FLAGS   = 4;
// Calls may queue calls of their own; a flush stops after this many rounds.
constexpr uint32_t GADGET_FLUSH_PASSES   = 8;

// Trigger serials: a gadget's orders name the trigger they wait for.
uint32_t s_gadgetSerial = 0;

uint32_t GadgetNextSerial() {
    // Zero means "no trigger pending" in m_launchSerial and m_callSerial, so the counter steps
    // over it on wrapping: after 0xFFFFFFFF comes 1.
    if (++s_gadgetSerial == 0)
        s_gadgetSerial = 1;
    return s_gadgetSerial;
}

// A server's flight time that is not a finite positive number flies at once.
float GadgetSeconds(float seconds) {
    // The finite test is what stops positive infinity, which would pass the comparison; NaN fails
    // either way.
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0;
}
constexpr uint32_t GADGET_MODEL_CATEGORY = 3;
constexpr uint32_t GADGET_SCALE_UNIT     = 100;
constexpr uint32_t GADGET_NAME_COLOUR    = 0xFFFFFF00;
constexpr uint32_t GADGET_ATTENTION      = 0xC0FFFF00;
// The model's texture slots a team paints: its emblem's, else its body's.
constexpr uint32_t GADGET_SLOT_BODY      = 1;
constexpr uint32_t GADGET_SLOT_TEAM      = 2;

// The play flags of the open and closed sequences from the server's mode.
uint32_t GadgetPlayFlags(uint32_t mode, uint32_t loopBit) {
    // Bit 3 of the mode, inverted, becomes play flag 4, and the loop bit drops the low two flags.
    // With loopBit 2, mode 0 gives 7, mode 2 gives 4, mode 8 gives 3 and mode 10 gives 0.
    return (~(mode >> 1) & 4) | ((mode & loopBit) ? 0 : 3);
}

} // namespace

CAvGadget::CAvGadget(AgentId agentId, uint32_t gadgetId) : CAvAgent(agentId, AV_TYPE_GADGET), m_gadgetId(gadgetId) {
    const GadgetDef* def = GadgetCliGetDef(gadgetId);
    // Without a definition the view stays without a model and with zero gadget flags, so TestFlags
    // does not offer it as a target.
    if (!def)
        return;
    m_gadgetFlags = def->m_flags;
    if (def->m_modelFile) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(def->m_modelFile, name);
        if (HModel model = ModelCreate(name, m_position, 0, nullptr)) {
            SetModel(model);
            // The handle from ModelCreate is closed once SetModel has taken the model; from here
            // on the view works through m_model.
            ModelClose(model);
            ModelSetCategory(m_model, GADGET_MODEL_CATEGORY);
        }
    }
    // m_extra is a percentage: 150 scales the model by 1.5, and 100 needs no call.
    if (def->m_extra != GADGET_SCALE_UNIT)
        SetScale(float(def->m_extra) * 0.01f, true);
    if (m_model) {
        // A new gadget starts in its closed sequence, with the flags that GadgetPlayFlags gives
        // for mode 0.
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
    // The opacity is brought up to date before the test, so a fully faded gadget is neither
    // animated nor marked as drawn in this frame.
    UpdateOpacity();
    if (!m_opacity)
        return false;
    if (m_model)
        AvModelUpdateInto(m_model, seconds, renderList);
    // Set even when there is no model. AvGhostViewOf reports this flag, and ghosts read attachment
    // points only from views that have it.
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
    // The open trigger carries a sequence id as its value, the other two a serial. An open trigger
    // with a different value does nothing here.
    if (trigger->GetType() == GADGET_TRIGGER_OPEN && trigger->m_value == AV_GADGET_SEQ_OPEN)
        AvItemSpawnDropsOf(m_agentId);
    else if (trigger->GetType() == GADGET_TRIGGER_LAUNCH)
        LaunchOrders(trigger->m_value);
    else if (trigger->GetType() == GADGET_TRIGGER_CALL)
        RunCalls(trigger->m_value);
}

// Every projectile queued on the launch leaves (not only the first: the
// later ones would otherwise never fly), each arming the call trigger at the
// end of its flight.
void CAvGadget::LaunchOrders(uint32_t serial) {
    // Cleared before the orders are handled, so that a projectile queued later arms a new trigger
    // instead of joining one that has fired. The comparison leaves a newer pending launch alone.
    if (m_launchSerial == serial)
        m_launchSerial = 0;
    std::vector<Order> due;
    for (size_t i = 0; i < m_orders.size();) {
        // Matching orders are moved out in queue order. The index advances only past orders that
        // stay, because erase shifts the next one into the freed place.
        if (m_orders[i].serial == serial && !m_orders[i].call) {
            due.push_back(m_orders[i]);
            m_orders.erase(m_orders.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    for (const Order& o : due) {
        Vec3 start;
        GetAnchorPoint(AV_GADGET_ATTACH_LAUNCH, &start);
        // The order supplies x, y and the plane; the height of the landing point is looked up now,
        // when the projectile leaves.
        const Vec3 end = {o.point.position.x, o.point.position.y, MapGetAltitude(o.point, 5)};
        // The id is checked against the table size before the lookup. A bad id flies nothing, but
        // the call trigger below is still armed, so calls waiting for the landing run all the
        // same.
        const ConstEffectRow* row = o.effect < CONST_EFFECTS ? ConstEffectGet(o.effect) : nullptr;
        if (!row)
            LogMsg(LOG_ERROR, "AgentView: gadget %u projectile effect %u of %u; none flies", m_agentId, o.effect,
                   CONST_EFFECTS);
        if (row && row->model) {
            char16_t name[FILE_ID_MAX_PATH];
            FileIdToName(row->model, name);
            AvProjLaunch(name, start, end, o.duration, 0);
        }
        // Each projectile gets a serial of its own and m_callSerial keeps the last one, so a call
        // queued during the flight waits for the projectile that was last in the queue. Calls
        // already queued under an earlier serial keep their own trigger.
        m_callSerial = GadgetNextSerial();
        Arm(GADGET_TRIGGER_CALL, o.duration, m_callSerial);
    }
}

void CAvGadget::Arm(uint32_t type, float delay, uint32_t value) {
    m_triggerList.InsertTail(AvTriggerCreate(type, delay, value, nullptr, m_agentId));
}

void CAvGadget::FlushUpdates() {
    // A launch's landings arm calls as it fires: those are flushed in the next pass.
    for (uint32_t pass = 0; m_triggerList.Head() && pass < GADGET_FLUSH_PASSES; ++pass) {
        // The tail is noted before the pass, so that triggers appended while others fire are left
        // for the next round. The successor is read before t is fired or cancelled, since t may
        // not survive either.
        IAgentView::CTrigger* last = m_triggerList.Tail();
        for (IAgentView::CTrigger* t = m_triggerList.Head(); t;) {
            IAgentView::CTrigger* next = t == last ? nullptr : m_triggerList.Next(t);
            if (AvTriggerFiresOnFlush(t->GetType()))
                AvTriggerFire(t);
            else
                AvTriggerCancel(t);
            t = next;
        }
    }
    // Whatever is still armed after the last round is cancelled without firing, and its orders are
    // dropped. Zeroed serials make an order queued after this arm a trigger of its own.
    while (IAgentView::CTrigger* t = m_triggerList.Head())
        AvTriggerCancel(t);
    m_orders.clear();
    m_launchSerial = m_callSerial = 0;
}

void CAvGadget::RunCalls(uint32_t serial) {
    // Cleared before the calls run: a call that uses AvGadgetCallback must find no pending trigger
    // and arm a new one. With the old serial left in place, its order would wait for a trigger
    // that has already fired.
    if (m_callSerial == serial)
        m_callSerial = 0;
    // The calls are copied out before the first one runs, because a call may push to m_orders and
    // move its storage under a running loop.
    std::vector<Order> due;
    for (size_t i = 0; i < m_orders.size();) {
        if (m_orders[i].serial == serial && m_orders[i].call) {
            due.push_back(m_orders[i]);
            m_orders.erase(m_orders.begin() + ptrdiff_t(i));
        } else {
            ++i;
        }
    }
    // A call may queue more; they wait for a trigger of their own.
    for (const Order& o : due)
        o.call(o.data);
}

CAvGadget* AvGadgetFind(uint32_t agent) {
    // The cast holds only as long as AvFindGadget returns nothing but gadget views; a null result
    // stays null.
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
    // Checked before anything is stored, so a bad token leaves the earlier team and its picture in
    // place.
    if (!MissionCliValidateTeam(teamToken)) {
        LogMsg(LOG_ERROR, "AgentView: gadget %u given team %u the mission does not list; ignored", agent, teamToken);
        return;
    }
    // Kept even when there is no model to paint.
    g->m_team = teamToken;
    if (!g->m_model)
        return;
    const uint32_t party  = MissionCliTeamLookup(teamToken, 0);
    const uint32_t colour = MissionCliTeamGetColor(party);
    // The model's own texture (a duplicate would be a copy of its own).
    HGrTexture     team   = ModelGetBlitTexture(g->m_model, GADGET_SLOT_TEAM);
    if (!team) {
        AvGadgetSetTeamColour(agent, colour);
        return;
    }
    // The team slot starts again from its file's picture; a team with an
    // emblem has it drawn there in its colour.
    ModelUpdateBlitTexture(g->m_model, GADGET_SLOT_TEAM);
    if (const uint32_t* emblem = MissionCliTeamGetGuildValues(party))
        CompositeBuildEmblemTexture(team, emblem, colour, 0);
    // The handle from ModelGetBlitTexture is ours to close; the early return above had none.
    HandleClose(HandleRecOf(team));
}

void AvGadgetSetTeamColour(uint32_t agent, uint32_t colour) {
    CAvGadget* g = AvGadgetFind(agent);
    if (!g || !g->m_model)
        return;
    uint32_t   slot    = GADGET_SLOT_TEAM;
    HGrTexture texture = ModelGetBlitTexture(g->m_model, slot);
    if (!texture) {
        slot    = GADGET_SLOT_BODY;
        texture = ModelGetBlitTexture(g->m_model, slot);
    }
    if (!texture)
        return;
    // Each change starts from the file's picture, so that the transforms of successive colours do
    // not pile up. Colour 0 stops after this step.
    ModelUpdateBlitTexture(g->m_model, slot);
    if (colour) {
        const ConstColorTransform t = ConstColorGetInfo(colour);
        GrTextureAdjust(texture, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
    }
    HandleClose(HandleRecOf(texture));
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
        // INFINITY means that the sequence has no trigger 1; the open trigger then fires without
        // delay.
        delay = AvModelGetSequenceTrigger(g->m_model, open, 1);
        if (delay == INFINITY)
            delay = 0;
    }
    // Armed in every case, so that a gadget without a model or an open sequence still brings out
    // its items, with delay 0.
    g->Arm(GADGET_TRIGGER_OPEN, delay, AV_GADGET_SEQ_OPEN);
    g->AvViewSetFlag(AV_GADGET_FLAG_ACTIVATED, true);
}

void AvGadgetDeactivate(uint32_t agent, uint32_t mode) {
    AvStandInTap("AvGadgetDeactivate", {double(agent), double(mode)});
    CAvGadget* g = AvGadgetFind(agent);
    if (!g)
        return;
    // A model without the closed sequence falls back to a lookup of id 0; if that fails too, the
    // model keeps what it is playing and only the flag changes.
    int32_t closed = g->m_model ? AvModelFindSequence(g->m_model, AV_GADGET_SEQ_CLOSED, 0) : -1;
    if (closed < 0 && g->m_model)
        closed = AvModelFindSequence(g->m_model, 0, 0);
    // The loop bit is 4 here and 2 when opening, so one mode can differ between the two: mode 4
    // gives play flags 4 here but 7 in AvGadgetActivate.
    if (closed >= 0)
        ModelPlaySequence(g->m_model, uint32_t(closed), GadgetPlayFlags(mode, 0x4));
    g->AvViewSetFlag(AV_GADGET_FLAG_ACTIVATED, false);
}

void AvGadgetLaunch(uint32_t agent) {
    CAvGadget* g = AvGadgetFind(agent);
    if (!g)
        return;
    if (g->m_launchSerial) {
        LogMsg(LOG_ERROR, "AgentView: gadget %u launched while its last launch is pending; ignored", agent);
        return;
    }
    int32_t launch = g->m_model ? AvModelFindSequence(g->m_model, AV_GADGET_SEQ_LAUNCH, 0) : -1;
    if (launch < 0) {
        LogMsg(LOG_ERROR, "Gadget lacks launch animation");
        launch = 0;
    }
    // INFINITY covers both a missing model and a sequence without trigger 1. Either way the launch
    // goes ahead with delay 0, so that queued projectiles still leave.
    float delay = INFINITY;
    if (g->m_model) {
        ModelPlaySequence(g->m_model, uint32_t(launch), GADGET_LAUNCH_FLAGS);
        delay = AvModelGetSequenceTrigger(g->m_model, launch, 1);
    }
    if (delay == INFINITY) {
        LogMsg(LOG_ERROR, "Gadget launch animation lacks execute trigger");
        delay = 0;
    }
    g->m_launchSerial = GadgetNextSerial();
    g->Arm(GADGET_TRIGGER_LAUNCH, delay, g->m_launchSerial);
}

void AvGadgetQueueProjectile(uint32_t agent, const PathPoint& point, float duration, uint32_t, uint32_t effect) {
    CAvGadget* g = AvGadgetFind(agent);
    if (!g)
        return;
    // LaunchOrders passes these coordinates to the height lookup and the flight, so values that
    // are not finite are stopped before they are queued.
    if (!std::isfinite(point.position.x) || !std::isfinite(point.position.y)) {
        LogMsg(LOG_ERROR, "AgentView: gadget %u projectile to a point that is not finite; dropped", agent);
        return;
    }
    // Without a pending launch one is armed with delay 0. Projectiles queued before it fires share
    // its serial and leave together, and AvGadgetLaunch is refused until then.
    if (!g->m_launchSerial) {
        g->m_launchSerial = GadgetNextSerial();
        g->Arm(GADGET_TRIGGER_LAUNCH, 0, g->m_launchSerial);
    }
    // The third member of the point is set to null, so that the waiting order holds no pointer of
    // the caller's.
    g->m_orders.push_back({g->m_launchSerial, {point.position, point.plane, nullptr}, GadgetSeconds(duration), effect,
                           nullptr, nullptr});
}

void AvGadgetCallback(uint32_t agent, void (*call)(void* data), void* data) {
    CAvGadget* g = AvGadgetFind(agent);
    if (!g || !call)
        return;
    if (!g->m_callSerial) {
        g->m_callSerial = GadgetNextSerial();
        g->Arm(GADGET_TRIGGER_CALL, 0, g->m_callSerial);
    }
    // data is kept as a bare pointer: it must stay valid until the call runs or the view drops its
    // orders.
    g->m_orders.push_back({g->m_callSerial, {}, 0, 0, call, data});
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
    // TestFlags stops reporting the gadget once the flag is set, so marks it already has are
    // removed here. Clearing the flag does not bring them back.
    if (on) {
        g->AvViewSetSelected(false);
        g->AvViewSetSecondary(false);
    }
}
