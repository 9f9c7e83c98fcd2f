// The cinematic client's context, its game messages and the per-frame call.

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/Cinematic/Cli/CiCliInt.h"
#include "Client/Download/DnApi.h"
#include "Client/Net/Cli/GcGameSend.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/Sound.h"
#include "Net/Msg/MsgFieldsModule.h"
#include "Net/Msg/MsgSchemas.h"

namespace {

constexpr uint32_t KV_AGENTDEF_CINEMATIC = 5;
// Size of the name buffer in message 258, in UTF-16 units.
constexpr uint32_t TOKEN_NAME_CHARS      = 80;
constexpr uint32_t REQUEST_SKIP          = 99;

// Zeroing the id on destroy is what makes CineCliGetAgent return 0 once the agent is gone.
void AgentNotify(const AgentNotification* n) {
    CinematicClientContext* c = CineCliContext();
    if (n->code == AGENT_NOTIFY_DESTROY)
        c->m_agent = 0;
    else if (n->code == AGENT_NOTIFY_CREATE)
        c->m_agent = n->agent;
}

void AgentCreate(AgentId id, uint32_t, uint32_t serverData, AgentNotifyFunc* func, void** object, float[3],
                 uint32_t[2]) {
    *object = nullptr;
    *func   = AgentNotify;
    if (serverData) {
        // The world makes this agent itself; one the server describes is not it.
        LogMsg(LOG_ERROR, "Cinematic: agent %u came with server data: not the cinematic agent", id);
        return;
    }
    // Stored at creation already; the create notification writes the id again.
    CineCliContext()->m_agent = id;
}

// A sound of the script reached its end: the kept text is shown, on a thread
// whose context plays a script.
void SoundEnded(uintptr_t) {
    // Reads the slot directly because CineCliContext would create a context on a thread that has
    // none.
    auto* c = static_cast<CinematicClientContext*>(PropContextGetSlot(PROP_SLOT_CINEMATIC));
    if (c && c->m_script)
        CineScriptShowKeptText(c->m_script);
}

// Reached through the slot's create callback or through CineCliContext on first use, so the agent
// definition and the sound notification are registered whenever a context is made.
void* ContextCreate() {
    auto* c = new CinematicClientContext;
    c->m_scriptData.reserve(256);
    AgentDefRegister(KV_AGENTDEF_CINEMATIC, AgentCreate);
    SoundRegisterNotify(SoundEnded, CINE_SOUND_NOTIFY, 0);
    return c;
}

// Does less than EndScript: there are no map, agent view or interface calls here, and downloads
// leave cinematic mode only if a script was playing. CineScriptDestroy accepts null, so a context
// without a script needs no check.
void ContextDestroy(void* value) {
    auto* c = static_cast<CinematicClientContext*>(value);
    if (c->m_script && (c->m_script->m_flags & CINE_FLAG_PLAYING))
        DnSetCinematic(0);
    CineScriptDestroy(c->m_script);
    delete c;
}

// The lambda runs during static initialization, which puts both callbacks in place without an
// explicit call. Nothing reads the variable.
[[maybe_unused]] const bool s_registered = [] {
    PropRegisterSlotCreate(PROP_SLOT_CINEMATIC, ContextCreate);
    PropRegisterSlotDestroy(PROP_SLOT_CINEMATIC, ContextDestroy);
    return true;
}();

// Ends cinematic mode and frees the script; with broadcast, tells the interface.
void EndScript(CinematicClientContext* c, bool broadcast) {
    CineCliScript* s = c->m_script;
    if (!s)
        return;
    // Must be read before the script is freed below.
    const bool playing = s->m_flags & CINE_FLAG_PLAYING;
    // The context lets go of the script before it is destroyed, so a SoundEnded call that arrives
    // while its sounds are stopped finds no script instead of a half-freed one.
    c->m_script        = nullptr;
    CineScriptDestroy(s);
    if (playing) {
        if (MapIsCreated())
            MapCinematicEnd();
        AvEndCinematic();
    }
    DnSetCinematic(0);
    // Comes last, so a listener that asks CinematicCliIsRunning during the broadcast already gets
    // false.
    if (broadcast)
        CineBroadcast(CINE_UI_ENDED, nullptr);
}

// Leaves m_scriptData alone, which lets message 260 call it for each piece without losing the
// pieces already gathered.
void ReplaceRunning(CinematicClientContext* c) {
    if (!c->m_script)
        return;
    LogMsg(LOG_ERROR, "Cinematic already running (map #%d)", int32_t(MapIsCreated() ? MapGetId() : 0));
    EndScript(c, true);
}

// The volumes are saved and the game camera is queried before the playing flag, the map and the
// agent view change, so both describe the state before the cinematic. The param tells listeners of
// CINE_UI_STARTED which message began it: 0 for 257, 1 for 259.
void StartPlayback(CinematicClientContext* c, uintptr_t param) {
    CineCliScript* s = c->m_script;
    CineScriptSaveVolumes(s);
    CineCameraCapture(s);
    s->m_flags |= CINE_FLAG_PLAYING;
    if (MapIsCreated())
        MapCinematicBegin();
    AvBeginCinematic();
    CineBroadcast(CINE_UI_STARTED, nullptr, param);
    DnSetCinematic(1);
}

bool NeedScript(uint32_t msgId) {
    if (CineCliContext()->m_script)
        return true;
    LogMsg(LOG_ERROR, "Cinematic: message %u without a script: dropped", msgId);
    return false;
}

void Handle(uint32_t msgId, const MsgFields& m) {
    CinematicClientContext* c = CineCliContext();
    // This pointer is stale once ReplaceRunning has run, so cases 257 and 260 go through
    // c->m_script instead.
    CineCliScript*          s = c->m_script;
    switch (msgId) {
        case 254:
            if (!s)
                return;
            // With the timeline emptied as well, the next CineCliUpdate meets both end conditions
            // and finishes the script. Until then the camera shows the start values.
            s->m_flags |= CINE_FLAG_END;
            CineCameraClearKeys(s);
            s->m_timeline.clear();
            s->m_cameraAngle = s->m_startAngle;
            s->m_cameraFov   = s->m_defaultFov;
            s->m_lookAt      = s->m_lookAtStart;
            return;
        case 255:
            if (s && (s->m_flags & CINE_FLAG_PLAYING)) {
                const uintptr_t payload[2] = {m.U(1), m.U(2)};
                CineBroadcast(CINE_UI_SERVER_PAIR, payload);
            }
            return;
        case 256: {
            if (!NeedScript(msgId))
                return;
            const uint32_t track = m.U(1);
            if (track >= s->m_tracks.size()) {
                LogMsg(LOG_ERROR, "Cinematic: track %u of %zu: dropped", track, s->m_tracks.size());
                return;
            }
            // The current time is the base: an event at 1.5 s in a track started at 10 s falls due
            // at 11.5 s. Track 1 is the exception and restarts the clock.
            CineScriptStartTrack(s, track, s->m_time, 0, true);
            return;
        }
        case 257: {
            ReplaceRunning(c);
            // Size 0 yields a script without tracks, so playback runs with the starting camera
            // until a message ends it.
            c->m_script = CineScriptParse(nullptr, 0);
            c->m_scriptData.clear();
            StartPlayback(c, 0);
            if (m.U(1))
                CineBroadcast(CINE_UI_SKIPPABLE, nullptr);
            return;
        }
        case 258: {
            if (!NeedScript(msgId))
                return;
            char16_t       name[TOKEN_NAME_CHARS];
            const uint32_t chars  = m.Text(3, name, TOKEN_NAME_CHARS);
            // The token keeps an offset, not a pointer, because the pool may move when it grows. A
            // repeated token number replaces the earlier entry.
            const uint32_t offset = CineScriptAddString(s, name, chars);
            s->m_charTokens[m.U(1)] = {m.U(2), offset};
            return;
        }
        case 259:
            if (NeedScript(msgId))
                StartPlayback(c, 1);
            return;
        case 260: {
            ReplaceRunning(c);
            uint32_t       count = 0;
            const uint8_t* bytes = m.Array(1, &count);
            // A non-empty piece is only appended; an empty one marks the end, and the gathered
            // bytes are parsed then. Playback waits for message 259.
            if (count) {
                c->m_scriptData.insert(c->m_scriptData.end(), bytes, bytes + count);
                return;
            }
            c->m_script = CineScriptParse(c->m_scriptData.data(), c->m_scriptData.size());
            c->m_scriptData.clear();
            c->m_scriptData.shrink_to_fit();
            return;
        }
        case 261:
            // Unlike 254 this keeps the timeline, so the statements still scheduled run before
            // CineCliUpdate ends the script.
            if (NeedScript(msgId))
                s->m_flags |= CINE_FLAG_END;
            return;
        default:
            return;
    }
}

// Eight rows, as many as the ids 254 to 261 that Handle deals with.
MsgRecvRow s_recvRows[8];

} // namespace

// Never returns null: a missing context is made and stored in the slot on first use.
CinematicClientContext* CineCliContext() {
    auto* c = static_cast<CinematicClientContext*>(PropContextGetSlot(PROP_SLOT_CINEMATIC));
    if (!c) {
        c = static_cast<CinematicClientContext*>(ContextCreate());
        PropContextSetSlot(PROP_SLOT_CINEMATIC, c);
    }
    return c;
}

// The param is sent only when payload is null; otherwise the payload's address goes out. Callers
// pass addresses of locals, so a listener must not keep them.
void CineBroadcast(uint32_t code, const uintptr_t* payload, uintptr_t param) {
    FrameBroadcastMsg(code, payload ? reinterpret_cast<uintptr_t>(payload) : param, 0);
}

void CineCliRegisterMessages(uint32_t protocol) {
    MsgFieldsRegister<g_msgGameCinematicRecv, g_msgGameCinematicRecvCount, Handle>(
        protocol, g_msgGameCinematicSend, g_msgGameCinematicSendCount, s_recvRows);
}

bool CineCliUpdate(float elapsedSeconds, CineCamera* camera) {
    CinematicClientContext* c = CineCliContext();
    CineCliScript*          s = c->m_script;
    if (!s)
        return false;
    s->m_time += elapsedSeconds;
    CineCameraAdvance(s);
    // Runs after the keys were evaluated, so keys from a track started here first count in the
    // next frame, while a changed height offset counts in this one.
    CineScriptRunDue(s);
    // A statement may have moved the camera's height or keys.
    CineCameraOutput(s, camera);
    if ((s->m_flags & CINE_FLAG_END) && s->m_timeline.empty()) {
        // Has to follow CineCameraOutput, which assigns the flags anew. The last frame still
        // returns true with a filled camera; false means there was no script at all.
        camera->flags |= CINE_CAMERA_FINISHED;
        EndScript(c, true);
    }
    return true;
}

// True from the moment a script is parsed, even before StartPlayback.
bool CinematicCliIsRunning() {
    return CineCliContext()->m_script != nullptr;
}

// Only sends the request; the local script goes on until a message or the end of its timeline
// stops it.
void CineCliSkip() {
    if (!CinematicCliIsRunning())
        return;
    const uint32_t msg = REQUEST_SKIP;
    GcGameSend("Cinematic", &msg, sizeof(msg));
}

// Ends the script without telling the interface, and drops any pieces of a script still being
// received.
void CineCliStopScript() {
    CinematicClientContext* c = CineCliContext();
    EndScript(c, false);
    c->m_scriptData.clear();
    c->m_scriptData.shrink_to_fit();
}

uint32_t CineCliGetAgent() {
    return CineCliContext()->m_agent;
}
