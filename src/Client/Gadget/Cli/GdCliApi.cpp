// The gadget client's game messages and the team texture callback.

#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Composite/CpsEmblem.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Client/Gadget/Cli/GdCliInt.h"
#include "Client/Mission/Cli/MsCliApi.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Map/MapPropCmd.h"
#include "Net/Msg/MsgFieldsModule.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr uint32_t NAME_CHARS = 32;
constexpr uint32_t TEXT_CHARS = 122;

// Message 270 picks an entry by its index, so the order is part of the protocol and entries must
// keep their places.
constexpr uint32_t s_animations[GADGET_ANIMATIONS] = {
    0x00000000, 0x35e6ae29, 0x3d1f8a72, 0x31d3edc8, 0x30502bc2, 0x30b261b9, 0x311497b0,
    0x3176cda7, 0x31d9039e, 0x36f05e31, 0xf76334bd, 0xcc893a74, 0x30141df7, 0x6ebf21c4,
    0x3036b0ec, 0x3036b0ec, 0x303419c9, 0x4ab1f342, 0xb303d4b2, 0x8b83b5de, 0x33dcad77,
    0x3caf86a8, 0x45825fd9, 0x316d40a5, 0x3a4019d6, 0x4312f307,
};

// The payload lies on the stack and the text belongs to the caller, so a receiver has to copy what
// it wants to keep after the broadcast.
void Broadcast(uint32_t code, uint32_t value, const char16_t* text) {
    const GadgetUiText payload = {value, reinterpret_cast<uintptr_t>(text)};
    FrameBroadcastMsg(code, reinterpret_cast<uintptr_t>(&payload), 0);
}

// Grows the table to cover the number; false (logged) for a number the
// table cannot be indexed by.
GadgetDef* DefineEntry(uint32_t msgId, uint32_t definition) {
    if (definition >= GADGET_DEF_LIMIT) {
        LogMsg(LOG_ERROR, "Gadget: message %u names definition %u: dropped", msgId, definition);
        return nullptr;
    }
    auto& defs = GadgetCliContext()->m_defs;
    // Definitions can arrive in any order. Number 9 in a table of 4 grows it to 10 and leaves 4 to
    // 8 zeroed, without a name. Growth may move the entries, so the returned pointer is good only
    // until the next one.
    if (defs.size() <= definition)
        defs.resize(definition + 1, GadgetDef{});
    return &defs[definition];
}

void OnDefine(const MsgFields& m) {
    GadgetDef* def = DefineEntry(263, m.U(1));
    if (!def)
        return;
    def->m_modelFile = m.U(2);
    def->m_flags     = m.U(3);
    def->m_extra     = uint8_t(m.U(4));
    char16_t name[NAME_CHARS];
    // Text returns the number of units read, so an empty name field keeps the name the definition
    // already has.
    if (m.Text(5, name, NAME_CHARS)) {
        delete[] def->m_name;
        def->m_name = GadgetCliCopyName(name);
    }
}

void OnCollect(const MsgFields& m) {
    char16_t       chunk[TEXT_CHARS];
    const uint32_t n    = m.Text(1, chunk, TEXT_CHARS);
    auto&          text = GadgetCliContext()->m_text;
    // The buffer ends in a terminator between chunks, and the next chunk has to overwrite it.
    // After \"ab\" it holds a, b, 0; adding \"cd\" drops the 0 and leaves a, b, c, d, 0.
    if (!text.empty())
        text.pop_back();  // the previous terminator
    text.insert(text.end(), chunk, chunk + n);
    text.push_back(u'\0');
}

void OnDeliver(uint32_t value) {
    auto& text = GadgetCliContext()->m_text;
    Broadcast(GADGET_UI_DIALOG, value, text.empty() ? nullptr : text.data());
    // The broadcast hands out a pointer into this buffer, so it is emptied only afterwards. The
    // next dialogue then starts from nothing.
    text.clear();
}

void OnPropAnim(uint32_t prop, uint32_t index, uint32_t mode) {
    if (index >= GADGET_ANIMATIONS) {
        LogMsg(LOG_ERROR, "Gadget: prop %u animation %u of %u: dropped", prop, index, GADGET_ANIMATIONS);
        return;
    }
    // Bit 0 of the mode becomes flags 3 and bit 1 becomes flag 4, so modes 0, 1, 2 and 3 give 0,
    // 3, 4 and 7. Higher bits are ignored.
    const uint32_t flags = ((mode & 1) ? 3 : 0) | ((mode & 2) ? 4 : 0);
    MapPropPlayAnim(prop, s_animations[index], flags);
}

void OnPropColor(uint32_t prop, uint32_t color) {
    if (color == 0) {
        MapPropReset(prop, 1);
        MapPropReset(prop, 2);
    } else if (color < COLOR_COUNT_TEAM) {
        MapPropSetTint(prop, color);
    } else {
        LogMsg(LOG_ERROR, "Gadget: prop %u colour %u of %u: dropped", prop, color, COLOR_COUNT_TEAM);
    }
}

// The changed word selects the paths and the on word gives their new state. With changed 5 and on
// 1, path 0 opens, path 2 closes and path 1 is left alone.
void OnPropPaths(uint32_t prop, uint32_t on, uint32_t changed) {
    for (uint32_t i = 0; i < 32; ++i) {
        if (!(changed & (1u << i)))
            continue;
        const bool open = on & (1u << i);
        MapSetPropPathOpen(prop, i, open);
        MapSetSightPlacementState(prop, open ? 2 : 1);
    }
}

void OnState(GadgetAgent* g, uint32_t state) {
    const uint32_t old = g->m_state;
    // Stored before the view test, so GadgetCliGetState answers for agents without a view too.
    g->m_state         = state;
    if (g->m_flags & GADGET_FLAG_NO_VIEW)
        return;
    if (state & 1)
        AvGadgetActivate(g->agent, state);
    else
        AvGadgetDeactivate(g->agent, state);
    // Bit 5 is passed on only when it differs from the last state: going from 0x01 to 0x21 reports
    // 1, and a repeated 0x21 reports nothing. The calls above are made for each message, changed
    // or not.
    if ((old ^ state) & (1u << 5))
        AvGadgetSetFlag5(g->agent, (state >> 5) & 1);
}

// Works in two steps: the first switch takes the messages that need no agent record, then field 1
// of the others is looked up as a gadget agent. Messages for an agent that is missing or of
// another kind are dropped without a log line.
void Handle(uint32_t msgId, const MsgFields& m) {
    switch (msgId) {
        case 263: return OnDefine(m);
        case 264:
            // Affects agents created from now on; existing ones hold their own copy of the flags.
            if (GadgetDef* def = DefineEntry(264, m.U(1)))
                def->m_flags = GADGET_FLAG_NO_VIEW;
            return;
        case 265: {
            char16_t text[TEXT_CHARS];
            m.Text(2, text, TEXT_CHARS);
            return Broadcast(GADGET_UI_TEXT, m.U(1), text);
        }
        case 266: {
            char16_t text[TEXT_CHARS];
            m.Text(2, text, TEXT_CHARS);
            return CharCliBroadcastNotice(m.U(1), text, m.U(3), m.U(4));
        }
        case 267: return OnCollect(m);
        case 268: return OnDeliver(m.U(1));
        case 270: return OnPropAnim(m.U(1), m.U(2), m.U(3));
        case 271: return OnPropColor(m.U(1), m.U(2));
        // Field 2 is both the team token for the callback and the switch for it: 0 passes a null
        // callback.
        case 272: return MapPropSetColorCallback(m.U(1), m.U(2) ? GadgetCliTeamTexture : nullptr, m.U(2));
        case 273: return OnPropPaths(m.U(1), m.U(2), m.U(3));
        default: break;
    }
    // The rest name a gadget agent.
    GadgetAgent* g = GadgetCliFindAgent(m.U(1));
    if (!g)
        return;
    const bool view = !(g->m_flags & GADGET_FLAG_NO_VIEW);
    switch (msgId) {
        case 269:
            if (view) {
                AvGadgetReset(g->agent);
                // Keeps the stored state in step with the reset view, whose bit 0 would otherwise
                // still read as active.
                g->m_state &= ~1u;
            }
            return;
        case 274:
            if (view)
                AvGadgetSetValue(g->agent, m.U(2));
            return;
        case 275: {
            char16_t name[NAME_CHARS];
            if (m.Text(2, name, NAME_CHARS)) {
                // This frees the text GadgetCliGetName may have returned earlier, so such a
                // pointer must not be held across messages.
                delete[] g->m_name;
                g->m_name = GadgetCliCopyName(name);
            }
            return;
        }
        case 276:
            // Tested before the view, so an unknown team is logged even for an agent that shows
            // nothing.
            if (!MissionCliValidateTeam(m.U(2))) {
                LogMsg(LOG_ERROR, "Gadget: agent %u given team %u, which is not known: dropped", g->agent, m.U(2));
                return;
            }
            if (view)
                AvGadgetSetTeam(g->agent, m.U(2));
            return;
        case 277: return OnState(g, m.U(2));
        default: return;
    }
}

MsgRecvRow s_recvRows[16];

} // namespace

void GadgetCliRegisterMessages(uint32_t protocol) {
    MsgFieldsRegister<g_msgGameGadgetRecv, g_msgGameGadgetRecvCount, Handle>(protocol, g_msgGameGadgetSend,
                                                                             g_msgGameGadgetSendCount, s_recvRows);
}

void GadgetCliTeamTexture(HGrTexture texture, uint32_t teamToken, uint32_t flag) {
    // The team can be gone by the time the prop is drawn.
    if (!MissionCliValidateTeam(teamToken))
        return;
    const uint32_t  party  = MissionCliTeamLookup(teamToken, 0);
    const uint32_t  color  = MissionCliTeamGetColor(party);
    const uint32_t* emblem = MissionCliTeamGetGuildValues(party);
    // The emblem needs both the flag and the team's guild values. If either is missing the texture
    // gets the plain team colour, and with colour 0 it stays as it is.
    if (flag && emblem) {
        CompositeBuildEmblemTexture(texture, emblem, color, flag);
        return;
    }
    if (color == 0)
        return;
    const ConstColorTransform t = ConstColorGetInfo(color);
    GrTextureAdjust(texture, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
}
