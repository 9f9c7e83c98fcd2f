// The gadget client's context, its definition table and the gadget agents.
#include <cstring>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/Gadget/Cli/GdCliInt.h"
#include "Engine/Agent/Agent.h"

namespace {

constexpr uint32_t KV_AGENTDEF_GADGET_PART = 3;

void FreeDefs(GadgetClientContext* c) {
    // The table owns its names through raw pointers, so clearing the vector alone would leak them.
    for (GadgetDef& def : c->m_defs)
        delete[] def.m_name;
    c->m_defs.clear();
}

// The record lives from GadgetCreate to the destroy notice, which frees it with its name. The view
// is created and destroyed under the same flag test, and the flags are not changed in between, so
// the two calls pair up.
void GadgetNotify(const AgentNotification* n) {
    auto* record = static_cast<GadgetAgent*>(n->object);
    if (!record)
        return;
    if (n->code == AGENT_NOTIFY_CREATE) {
        if (!(record->m_flags & GADGET_FLAG_NO_VIEW))
            AvGadgetCreate(record->agent, record->definition);
    } else if (n->code == AGENT_NOTIFY_DESTROY) {
        if (!(record->m_flags & GADGET_FLAG_NO_VIEW))
            AvGadgetDestroy(record->agent);
        delete[] record->m_name;
        delete record;
    }
}

void GadgetCreate(AgentId id, uint32_t definition, uint32_t, AgentNotifyFunc* func, void** object, float[3],
                  uint32_t[2]) {
    const GadgetDef* def    = GadgetCliGetDef(definition);
    // The flags are copied, so a later message 263 or 264 for this definition does not reach an
    // existing agent. An unknown definition still gets a record, marked as having no view, and can
    // be given a name and a state.
    auto*            record = new GadgetAgent{id, def ? def->m_flags : GADGET_FLAG_NO_VIEW, definition, 0, nullptr};
    if (!def)
        LogMsg(LOG_ERROR, "Gadget: agent %u has definition %u of %zu: no view", id, definition,
               GadgetCliContext()->m_defs.size());
    *object = record;
    *func   = GadgetNotify;
}

void NoNotify(const AgentNotification*) {}

// Agents of this kind carry no record; GadgetCliFindAgent turns them away by their kind.
void OtherCreate(AgentId, uint32_t, uint32_t, AgentNotifyFunc* func, void** object, float[3], uint32_t[2]) {
    *object = nullptr;
    *func   = NoNotify;
}

void* ContextCreate() {
    auto* c = new GadgetClientContext;
    c->m_defs.reserve(16);
    AgentDefRegister(KV_AGENTDEF_GADGET, GadgetCreate);
    AgentDefRegister(KV_AGENTDEF_GADGET_PART, OtherCreate);
    return c;
}

void ContextDestroy(void* value) {
    auto* c = static_cast<GadgetClientContext*>(value);
    FreeDefs(c);
    delete c;
}

// Runs during static initialisation, so the slot functions are registered without a call from
// elsewhere.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_GADGET, ContextCreate);
    PropRegisterSlotDestroy(PROP_SLOT_GADGET, ContextDestroy);
    return true;
}();

} // namespace

GadgetClientContext* GadgetCliContext() {
    auto* c = static_cast<GadgetClientContext*>(PropContextGetSlot(PROP_SLOT_GADGET));
    // The first use builds the context if the slot is still empty; callers therefore do not test
    // for null.
    if (!c) {
        c = static_cast<GadgetClientContext*>(ContextCreate());
        PropContextSetSlot(PROP_SLOT_GADGET, c);
    }
    return c;
}

char16_t* GadgetCliCopyName(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    // The copy includes the terminator: \"abc\" takes 4 units, 8 bytes. Whoever stores the result
    // must release it with delete[].
    auto* copy = new char16_t[n + 1];
    std::memcpy(copy, text, (n + 1) * sizeof(char16_t));
    return copy;
}

uint32_t GadgetCliGetDefCount() {
    return uint32_t(GadgetCliContext()->m_defs.size());
}

const GadgetDef* GadgetCliGetDef(uint32_t definition) {
    const auto& defs = GadgetCliContext()->m_defs;
    return definition < defs.size() ? &defs[definition] : nullptr;
}

GadgetAgent* GadgetCliFindAgent(uint32_t agent) {
    uint32_t agentDef = 0;
    void*    object   = nullptr;
    // The object is an untyped pointer, so the kind has to be checked before the cast.
    if (!AgentGetObject(agent, &agentDef, &object) || agentDef != KV_AGENTDEF_GADGET)
        return nullptr;
    return static_cast<GadgetAgent*>(object);
}

const char16_t* GadgetCliGetName(uint32_t agent) {
    const GadgetAgent* record = GadgetCliFindAgent(agent);
    if (!record)
        return nullptr;
    if (record->m_name)
        return record->m_name;
    // Looked up at the time of the call, so a definition name that arrives after the agent was
    // created is still found.
    const GadgetDef* def = GadgetCliGetDef(record->definition);
    return def ? def->m_name : nullptr;
}

uint32_t GadgetCliGetState(uint32_t agent) {
    const GadgetAgent* record = GadgetCliFindAgent(agent);
    return record ? record->m_state : 0;
}
