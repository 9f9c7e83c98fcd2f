// Cinematic scripts: reading the statements, starting tracks and running the
// timed statements as their time comes.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <iterator>
#include <numbers>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/AgentView/AvStandIn.h"
#include "Client/Cinematic/CiCommand.h"
#include "Client/Cinematic/Cli/CiCliInt.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapEnv.h"
#include "Engine/Services/PostProc/PostProcManager.h"
#include "Engine/Sound/Sound.h"

namespace {

constexpr uint32_t SOUND_FLAG_SCRIPT   = 0x2000;
constexpr uint32_t SOUND_FLAG_AT_AGENT = 0x10000;
constexpr uint32_t SOUND_STOP_FADE_MS  = 500;
constexpr uint32_t TEXT_MS             = 10000;
// The shortest definition has one byte of code, one of track and four of time. Parsing uses this
// to bound the number of events.
constexpr size_t   CINE_MIN_STATEMENT_BYTES = 6;
// By CineValueType: a number's bytes (0: a string) and what they hold.
constexpr uint32_t s_valueBytes[] = {1, 2, 4, 0, 4};
// Applied after a four-byte read to drop the bytes of the next fields. For a one-byte field,
// 0x04030201 becomes 0x01, which relies on little-endian order.
constexpr uint32_t s_valueMasks[] = {0xff, 0xffff, 0xffffffff, 0, 0xffffffff};
static_assert(CINE_VALUE_U8 == 0 && CINE_VALUE_U16 == 1 && CINE_VALUE_U32 == 2 && CINE_VALUE_STRING == 3 &&
              CINE_VALUE_WORD == 4);
constexpr uint32_t CINE_SOUND_CATEGORIES = 4;
// Maps a script's category to a sound type: 2 becomes type 3 and 3 becomes type 4. Type 2 cannot
// be reached from a script.
constexpr uint32_t s_soundCategory[CINE_SOUND_CATEGORIES] = {0, 1, 3, 4};

// Statement 12 sends colour and mode to the interface; statement 86 uses only the colour.
struct ColorRow {
    uint8_t r, g, b, a;
    uint32_t mode;
};
constexpr ColorRow s_colorRows[] = {
    {0, 0, 0, 255, 7},       {0, 24, 3, 140, 7},      {0, 0, 0, 85, 7},   {40, 140, 255, 35, 4},
    {0, 5, 30, 70, 7},       {255, 85, 0, 20, 4},     {240, 0, 80, 90, 4}, {94, 38, 18, 255, 7},
    {255, 255, 255, 240, 4}, {255, 255, 255, 255, 4},
};
constexpr uint32_t COLOR_ROWS = sizeof(s_colorRows) / sizeof(s_colorRows[0]);

// Rows beyond the table use row 0, which is opaque black.
const ColorRow& RowOf(uint32_t row) {
    return s_colorRows[row < COLOR_ROWS ? row : 0];
}

// The row {0, 24, 3, 140} gives 0x8c001803.
uint32_t ArgbOf(const ColorRow& row) {
    return uint32_t(row.a) << 24 | uint32_t(row.r) << 16 | uint32_t(row.g) << 8 | row.b;
}

// Carries a float's bits in a payload word: 1.0 travels as 0x3f800000, not as the integer 1.
uintptr_t FloatWord(float value) {
    return std::bit_cast<uint32_t>(value);
}

float AsFloat(uint32_t bits) {
    return std::bit_cast<float>(bits);
}

void InvalidScript() {
    LogMsg(LOG_ERROR, "Invalid cinematic script received");
}

// Stores a field's value in the event by its target.
void Store(CineEvent* e, uint32_t target, uint32_t value) {
    // Targets that share a value slot do not occur together in one definition, so no field
    // overwrites another. Floats are stored as bits and come back through AsFloat.
    switch (target) {
        case 0: e->statement = value; break;
        case 1: e->track = value; break;
        // Milliseconds become seconds, so 1500 is stored as 1.5.
        case 2: e->time = float(value) / 1000.0f; break;
        case 7: e->value[0] = std::bit_cast<uint32_t>(float(value)); break;
        // The cast restores the sign lost in the unsigned read: 0xffa6 is -90 degrees.
        case 8: e->value[1] = std::bit_cast<uint32_t>(CineDegreesToRadians(int16_t(value))); break;
        case 9: e->value[2] = std::bit_cast<uint32_t>(CineDegreesToRadians(int8_t(value))); break;
        case 10: e->value[3] = value; break;
        case 11: e->value[0] = std::bit_cast<uint32_t>(CineDegreesToRadians(int8_t(value))); break;
        case 12: case 13: case 17: e->value[1] = value; break;
        case 14: case 16: case 19: e->value[0] = value; break;
        case 15: case 18: e->value[2] = value; break;
        // Coordinates are signed world units.
        case 20: e->value[1] = std::bit_cast<uint32_t>(float(int32_t(value))); break;
        case 21: e->value[2] = std::bit_cast<uint32_t>(float(int32_t(value))); break;
        case 22: e->value[3] = std::bit_cast<uint32_t>(float(int32_t(value))); break;
        case 23: e->extra = value; break;
        default: break;
    }
}

// Reads one statement at *pos; false when the data ends inside it or its
// code has no definition.
bool ReadStatement(CineCliScript* s, const uint8_t* data, size_t size, bool extension, size_t* pos, CineEvent* e) {
    // The code is only peeked at here to find the definition; the first field of the list reads
    // the same byte again into the event.
    const CineFieldDef* def = CiCmdGetStatementDef(data[*pos]);
    if (!def)
        return false;
    size_t p = *pos;
    *e       = {};
    for (; def->targetField != CINE_TARGET_END; ++def) {
        // Skipped without consuming a byte. Reading it in a script without extensions would shift
        // all later fields by one.
        if (def->targetField == CINE_TARGET_EXTRA && !extension)
            continue;
        if (def->valueType >= std::size(s_valueBytes))
            return false;
        // Numbers are read by their width from the table, four bytes at a
        // time where four remain: one branch per field instead of a switch.
        const uint32_t bytes = s_valueBytes[def->valueType];
        uint32_t       value = 0;
        if (bytes) {
            // p never passes size, so the subtraction cannot wrap.
            if (size - p < bytes)
                return false;
            if (size - p >= 4) {
                std::memcpy(&value, data + p, 4);
                value &= s_valueMasks[def->valueType];
            } else {
                // Within the last three bytes of the data a four-byte copy would run past the end,
                // so the value is put together byte by byte, lowest first.
                for (uint32_t i = 0; i < bytes; ++i)
                    value |= uint32_t(data[p + i]) << (8 * i);
            }
            p += bytes;
        } else {
            size_t end = p;
            // Steps by whole UTF-16 units and stops at a unit whose two bytes are both zero; a
            // single zero byte, as in plain Latin letters, does not end the text.
            while (end + 1 < size && (data[end] | data[end + 1]))
                end += 2;
            if (end + 1 >= size)
                return false;  // no terminator inside the data
            // The event stores the offset in the pool, which stays valid as the pool grows during
            // parsing.
            value = uint32_t(s->m_strings.size());
            for (; p < end; p += 2)
                s->m_strings.push_back(char16_t(data[p] | data[p + 1] << 8));
            s->m_strings.push_back(u'\0');
            p = end + 2;
        }
        Store(e, def->targetField, value);
    }
    *pos = p;
    return true;
}

// Runs during parsing, not on the timeline, so a position is known before any track starts.
// Statement 9 has no height: it takes the terrain's at that point, or 0 without a map. A repeated
// number replaces the earlier position.
void DefineToken(CineCliScript* s, const CineEvent& e) {
    Vec3 point = {AsFloat(e.value[1]), AsFloat(e.value[2]), 0};
    if (e.statement == 8)
        point.z = AsFloat(e.value[3]);
    else if (MapIsCreated())
        point.z = MapGetTerrainAltitude(point);
    s->m_posTokens[e.value[0]] = point;
}

// Turns runs of neighbouring events with the same track number into {first, count}. Tracks 0, 0, 2
// give {0, 2}, {0, 0} and {2, 1}; the gap at 1 is a valid track without events. A track's events
// have to be adjacent, because a later run replaces the range of an earlier one.
void GroupTracks(CineCliScript* s) {
    const std::vector<CineEvent>& events = s->m_events;
    for (uint32_t i = 0; i < events.size();) {
        uint32_t n = 1;
        while (i + n < events.size() && events[i + n].track == events[i].track)
            ++n;
        const uint32_t track = events[i].track;
        if (s->m_tracks.size() <= track)
            s->m_tracks.resize(track + 1, {0, 0});
        s->m_tracks[track] = {i, n};
        i += n;
    }
}

// ---- Timed statements ----

bool CharAgentOrLog(const CineCliScript* s, uint32_t token, uint32_t* agent) {
    // Forwards to CineCharAgent; on false the agent is left as it was.
    return CineCharAgent(s, token, agent);
}

void Broadcast(uint32_t code, std::initializer_list<uintptr_t> words) {
    // Takes at most four words, and unused ones stay zero. The array ends with this call, so
    // receivers have to read it during the broadcast.
    uintptr_t payload[4] = {};
    size_t    n          = 0;
    for (uintptr_t w : words)
        payload[n++] = w;
    CineBroadcast(code, payload);
}

uintptr_t Ptr(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// Returns null for file 0 or when the sound does not start. A null position plays it without a
// place in the world.
HSound PlaySound(CineCliScript* s, uint32_t fileId, uint32_t flags, uint32_t volume, const Vec3* at) {
    if (fileId == 0)
        return nullptr;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    flags |= SOUND_FLAG_SCRIPT;
    HSound sound = nullptr;
    if (at) {
        const float position[3] = {at->x, at->y, at->z};
        sound = SoundPlay3d(name, flags, position, 1.0f);
    } else {
        sound = SoundPlay(name, flags);
    }
    if (!sound)
        return nullptr;
    // Volume is a percentage; 100 and above leave the sound at its own level.
    if (volume < 100)
        SoundSetHandleVolume(sound, float(volume) / 100.0f);
    // The script owns the handle from here on: CineScriptDestroy stops and closes it.
    s->m_sounds.push_back(sound);
    return sound;
}

bool AgentPoint(uint32_t agent, Vec3* point) {
    return AvGetPosition(agent, point);
}

void Execute(CineCliScript* s, const CineScheduled& item) {
    const CineEvent& e = item.event;
    const uint32_t   A = e.value[0], B = e.value[1], C = e.value[2];
    uint32_t         agent = 0;
    switch (e.statement) {
        case 10: Broadcast(CINE_UI_FADE_IN, {FloatWord(float(A) / 1000.0f)}); break;
        case 11: Broadcast(CINE_UI_FADE_COLOR, {FloatWord(float(A) / 1000.0f), 0xff000000u, 7}); break;
        case 12: {
            const ColorRow& row = RowOf(B);
            Broadcast(CINE_UI_FADE_COLOR, {FloatWord(float(A) / 1000.0f), ArgbOf(row), row.mode});
            break;
        }
        case 13:
            if (A >= CINE_SOUND_CATEGORIES) {
                LogMsg(LOG_ERROR, "Cinematic: sound category %u skipped", A);
                break;
            }
            // The volume is capped at 100 percent, while the duration is handed on in
            // milliseconds.
            SoundFadeType(s_soundCategory[A], float(std::min(B, 100u)) / 100.0f, C);
            // Makes sure CineScriptRestoreVolumes undoes the change when the script goes.
            s->m_flags |= CINE_FLAG_VOLUMES;
            break;
        case 14: PlaySound(s, A, 1, B, nullptr); break;
        case 16: PlaySound(s, A, 3, B, nullptr); break;
        case 18: PlaySound(s, A, 4, B, nullptr); break;
        case 15: {
            Vec3 at;
            if (CharAgentOrLog(s, A, &agent) && AgentPoint(agent, &at))
                PlaySound(s, B, 1 | SOUND_FLAG_AT_AGENT, C, &at);
            break;
        }
        case 17: {
            auto it = s->m_posTokens.find(A);
            if (it != s->m_posTokens.end())
                PlaySound(s, B, 1, C, &it->second);
            break;
        }
        case 19: {
            Vec3 at;
            if (!CharAgentOrLog(s, A, &agent) || !AgentPoint(agent, &at))
                break;
            if (HSound sound = PlaySound(s, B, 4 | SOUND_FLAG_AT_AGENT, C, &at)) {
                AvCharSetLipSync(agent, sound);
                // Remembered so that CineScriptDestroy can detach the sound from the agent. An
                // agent that speaks twice is listed twice.
                s->m_attachedAgents.push_back(agent);
            }
            break;
        }
        case 20: MapEnvFade(A, B, float(C) / 1000.0f); break;
        // A strength of 100 is sent as 32, and 1500 ms as 1.5 s.
        case 21: Broadcast(CINE_UI_SHAKE, {FloatWord(float(A) * 0.32f), FloatWord(float(B) / 1000.0f)}); break;
        case 22:
            Broadcast(CINE_UI_VALUES, {FloatWord(float(A)), FloatWord(float(B) / 100.0f), FloatWord(float(C) / 1000.0f)});
            break;
        case 27: {
            float height = 0;
            if (!CharAgentOrLog(s, A, &agent) || !AvGetHeight(agent, &height)) {
                LogMsg(LOG_ERROR, "Character token %d invalid agent", int32_t(A));
                break;
            }
            // 80 is the height that needs no correction: a character of 100 gives 20, which
            // CineCameraOutput takes off the camera's z.
            s->m_heightOffset = height - 80.0f;
            break;
        }
        case 28: s->m_heightOffset = 0; break;
        // The text is passed as a pointer into the string pool, which a string added later may
        // move.
        case 34: Broadcast(CINE_UI_TEXT, {Ptr(CineScriptString(s, A)), B * 1000}); break;
        case 37:
            if (CharAgentOrLog(s, A, &agent))
                AvCharSetFade(agent, float(B) / 100.0f, C);
            break;
        case 40:
        case 41:
            if (!CharAgentOrLog(s, A, &agent))
                break;
            // The second text is copied and waits for SoundEnded, while the first is shown at
            // once. The agent only has to be known; it is not used further.
            if (e.statement == 41)
                s->m_keptText = CineScriptString(s, C);
            Broadcast(CINE_UI_TEXT, {Ptr(CineScriptString(s, B)), TEXT_MS});
            break;
        case 44:
            if (CharAgentOrLog(s, A, &agent))
                AvCharSetEquipment(agent, B);
            break;
        case 50:
        case 51:
            if (CharAgentOrLog(s, A, &agent))
                AvCharPlayAnimation(agent, B, e.statement == 51, 0);
            // Paired statements share one call here and below, and the comparison supplies the
            // flag in which they differ.
            break;
        case 52:
        case 53:
            if (!CharAgentOrLog(s, A, &agent))
                break;
            // Only a log entry: the animation is still played with offset 0.
            if (C == 0)
                LogMsg(LOG_ERROR, e.statement == 52 ? "CharacterAnimateOffset will choose a random animation if offset is 0!"
                                                    : "CharacterAnimateLoopBeginOffset will choose a random animation if offset is 0!");
            AvCharPlayAnimation(agent, B, e.statement == 53, C);
            break;
        case 54:
            if (CharAgentOrLog(s, A, &agent))
                AvCharPlayIdle(agent);
            break;
        case 55:
        case 58:
            if (CharAgentOrLog(s, A, &agent))
                AvCharSetSequenceLoop(agent, B, e.statement == 58);
            break;
        case 56:
            if (CharAgentOrLog(s, A, &agent))
                AvCharStopSequence(agent, B);
            break;
        case 57:
            if (CharAgentOrLog(s, A, &agent))
                AvCharSetSequencePhase(agent, B, float(C) / 100.0f);
            break;
        case 76: Broadcast(CINE_UI_TEXTS, {Ptr(CineScriptString(s, A)), Ptr(CineScriptString(s, B)), C}); break;
        case 82: PostProcFadeIn(float(A) / 1000.0f); break;
        case 85: PostProcFadeOut(float(A) / 1000.0f); break;
        case 83: PostProcSetBloomTarget(float(A) / 100.0f); break;
        case 84: PostProcSetFilterTarget(float(A) / 100.0f, float(B) / 100.0f); break;
        case 86: PostProcSetTintTarget(float(A) / 100.0f, ArgbOf(RowOf(C)), float(B) / 100.0f); break;
        case 89:
            if (MapIsCreated())
                MapTerrainSetValue(A);
            break;
        case 90:
            // Track numbers in the script start at 1 here, and 0 means none. The base is the time
            // the statement was due, not the present frame: due at 2.0 but run at 2.03, an event
            // at 0.5 still lands on 2.5.
            if (A != 0)
                CineScriptStartTrack(s, A - 1, e.time, item.depth + 1, false);
            break;
        default: break;
    }
}

// Bits 1 and 2 pick the yaw direction and bits 3 and 4 the easing; any non-zero value means a
// move, and 0 means a jump when the key's time comes. For 11, direction and easing are both 1,
// giving CINE_KEY_MOVE, CINE_KEY_YAW_UP and CINE_KEY_EASE_IN, or 0x23.
uint32_t KeyFlags(uint32_t f, bool angle) {
    if (f == 0)
        return 0;
    uint32_t flags = CINE_KEY_MOVE;
    const uint32_t direction = (f >> 1) & 3;
    if (angle && direction)
        flags |= direction == 1 ? CINE_KEY_YAW_UP : CINE_KEY_YAW_DOWN;
    const uint32_t ease = (f >> 3) & 3;
    if (ease == 1)
        flags |= CINE_KEY_EASE_IN;
    else if (ease >= 2)
        flags |= CINE_KEY_EASE_OUT;
    return flags;
}

// Gathers a track's keys so each list is merged into the running one once, not key by key.
struct TrackKeys {
    std::vector<CineKey> angle, fov, lookAt;
};

// Each key is made in its list's place: a key built aside and copied in was
// read back before its stores had landed.
void AddKey(TrackKeys* keys, const CineEvent& e, float time) {
    std::vector<CineKey>& list = e.statement <= 24 ? keys->angle : e.statement <= 26 ? keys->fov : keys->lookAt;
    // The new key starts zeroed, so used is false and fields a statement does not set are 0.
    CineKey&              key  = list.emplace_back();
    key.time      = time;
    key.statement = e.statement;
    switch (e.statement) {
        case 23:
            key.angle = {AsFloat(e.value[0]), AsFloat(e.value[1]), AsFloat(e.value[2])};
            key.flags = KeyFlags(e.value[3], true);
            break;
        case 24:
            key.flags = KeyFlags(e.value[3], true);
            break;
        case 25:
            key.fov   = AsFloat(e.value[0]);
            key.flags = KeyFlags(e.value[1], false);
            break;
        case 26:
            key.flags = KeyFlags(e.value[1], false);
            break;
        default:  // 29 to 33
            key.token    = e.value[0];
            key.relToken = e.value[2];
            // 0x50 contains CINE_KEY_FOLLOW but not CINE_KEY_MOVE: statement 33 jumps to the
            // character and then stays on it.
            key.flags    = e.statement == 33 ? 0x50 : KeyFlags(e.value[1], false);
            if (e.statement == 29)
                key.flags |= CINE_KEY_FOLLOW;
            break;
    }
}

} // namespace

// The result lies in -pi to pi. 270 degrees is first 4.712 and then, less a whole turn, -1.571.
float CineDegreesToRadians(int32_t degrees) {
    constexpr float pi = std::numbers::pi_v<float>;
    // Whole turns come off the degrees first: the same angle, without a
    // float remainder for every field.
    float r = float(degrees % 360) * (pi / 180.0f);
    if (r > pi)
        r -= 2.0f * pi;
    else if (r < -pi)
        r += 2.0f * pi;
    return r;
}

// Appending may move the pool, so pointers taken earlier from CineScriptString must not be used
// afterwards.
uint32_t CineScriptAddString(CineCliScript* s, const char16_t* text, size_t chars) {
    const uint32_t offset = uint32_t(s->m_strings.size());
    s->m_strings.append(text, chars);
    s->m_strings.push_back(u'\0');
    return offset;
}

const char16_t* CineScriptString(const CineCliScript* s, uint32_t offset) {
    // An offset from a field that is not a string still names a terminated text.
    return offset < s->m_strings.size() ? s->m_strings.c_str() + offset : u"";
}

bool CineCharAgent(const CineCliScript* s, uint32_t token, uint32_t* agent) {
    auto it = s->m_charTokens.find(token);
    if (it == s->m_charTokens.end())
        return false;
    *agent = it->second.agent;
    return true;
}

// The caller owns the result, which is never null, even for empty or broken data.
CineCliScript* CineScriptParse(const uint8_t* data, size_t size) {
    auto* s = new CineCliScript;
    if (size == 0) {
        InvalidScript();
        return s;
    }
    // The first byte applies to the whole script: if it is not zero, each timed statement carries
    // an extension byte after its code.
    const bool extension = data[0] != 0;
    size_t     pos       = 1;
    // Every statement takes at least its code, track and time (or a token's
    // code, number and coordinates): the events fit without moving.
    s->m_events.reserve((size - 1) / CINE_MIN_STATEMENT_BYTES);
    while (pos < size) {
        CineEvent e;
        if (!ReadStatement(s, data, size, extension, &pos, &e)) {
            InvalidScript();
            break;
        }
        if (e.statement == 8 || e.statement == 9)
            DefineToken(s, e);
        else
            s->m_events.push_back(e);
    }
    // Has to wait until all events are in, because the ranges are indices into the finished list.
    GroupTracks(s);
    return s;
}

// Times in a track are relative and become absolute by adding base. Camera statements turn into
// keys and the rest go on the timeline. The order matters: the clock reset for track 1 comes
// first, then the keys that pin the present view, and the track's own keys last.
void CineScriptStartTrack(CineCliScript* s, uint32_t track, float base, uint32_t depth, bool fromServer) {
    if (track >= s->m_tracks.size())
        return;
    if (depth > CINE_MAX_TRACK_DEPTH) {
        LogMsg(LOG_ERROR, "Cinematic: track %u nested deeper than %u: skipped", track, CINE_MAX_TRACK_DEPTH);
        return;
    }
    // Track 1 from the server starts the cinematic afresh: the clock returns to 0 and the game
    // camera is captured again. The base passed in belonged to the old clock, so it is cleared
    // too.
    if (fromServer && track == 1) {
        s->m_time = 0;
        base      = 0;
        CineCameraCapture(s);
        s->m_cameraFov = s->m_defaultFov;
        s->m_flags |= CINE_FLAG_TRACK1;
    }
    // A track that starts itself at its own time 0 would be due again at once, and
    // CineScriptRunDue would not get past it. Server starts are exempt, since each comes from a
    // message.
    for (const auto& started : s->m_started)
        if (!fromServer && started.first == track && started.second == base) {
            LogMsg(LOG_ERROR, "Cinematic: track %u started again at %g: skipped", track, double(base));
            return;
        }
    s->m_started.emplace_back(track, base);
    // Pins the camera as it is now, so the new track's first move begins from the present view
    // instead of an older key. These keys have no move flag, so they take effect as a hold.
    if (fromServer && track != 0) {
        CineKey angle{};
        angle.time      = s->m_time;
        angle.statement = 23;
        angle.angle     = s->m_cameraAngle;
        CineCameraInsertKey(&s->m_angleKeys, angle);
        CineKey fov{};
        fov.time      = s->m_time;
        fov.statement = 25;
        fov.fov       = s->m_cameraFov;
        CineCameraInsertKey(&s->m_fovKeys, fov);
        CineKey lookAt{};
        lookAt.time      = s->m_time;
        lookAt.statement = 30;
        // The point is already known, so Resolve must not look up a token for this key.
        lookAt.flags     = CINE_KEY_RESOLVED;
        lookAt.point     = s->m_lookAt;
        CineCameraInsertKey(&s->m_lookAtKeys, lookAt);
    }
    // A track's events come in any order of time, and between those of
    // tracks already started: they are merged in at once.
    const auto [first, count] = s->m_tracks[track];
    TrackKeys                  keys;
    std::vector<CineScheduled> timed;
    timed.reserve(count);
    for (uint32_t i = first; i < first + count; ++i) {
        const CineEvent& e    = s->m_events[i];
        const float      time = e.time + base;
        // 27 and 28 lie in the range of the camera statements but set the height offset, so they
        // go on the timeline and are run by Execute.
        if (e.statement >= 23 && e.statement <= 33 && e.statement != 27 && e.statement != 28) {
            AddKey(&keys, e, time);
        } else {
            CineScheduled item{e, depth};
            // The copy carries the absolute time, which Execute needs as the base for statement
            // 90; the event in m_events stays relative so that the track can be started again.
            item.event.time = time;
            timed.push_back(item);
        }
    }
    auto keyTime = [](const CineKey& k) { return k.time; };
    s->m_angleKeys.merge(&keys.angle, keyTime);
    s->m_fovKeys.merge(&keys.fov, keyTime);
    s->m_lookAtKeys.merge(&keys.lookAt, keyTime);
    s->m_timeline.merge(&timed, [](const CineScheduled& e) { return e.event.time; });
}

// The front is looked at afresh each round, so events that a statement 90 has just added and that
// are already due run in the same call.
void CineScriptRunDue(CineCliScript* s) {
    while (!s->m_timeline.empty() && s->m_timeline.front().event.time <= s->m_time) {
        // Copied and removed before it runs, because starting a track in Execute can rebuild the
        // timeline and would leave a reference dangling.
        const CineScheduled item = s->m_timeline.front();
        s->m_timeline.drop(1);
        Execute(s, item);
    }
}

void CineScriptShowKeptText(const CineCliScript* s) {
    if (!s->m_keptText.empty())
        Broadcast(CINE_UI_TEXT, {Ptr(s->m_keptText.c_str()), TEXT_MS});
}

// Each level is read before it is set to full, so the order inside the loop matters. It covers all
// five types, including the one scripts cannot address.
void CineScriptSaveVolumes(CineCliScript* s) {
    for (uint32_t type = 0; type < CINE_SOUND_TYPES; ++type) {
        s->m_savedVolumes[type] = SoundGetTypeFade(type);
        SoundFadeType(type, 1.0f, 0);
    }
    s->m_flags |= CINE_FLAG_VOLUMES;
}

// Clearing the flag at the end makes a second call do nothing until volumes are saved or faded
// again.
void CineScriptRestoreVolumes(CineCliScript* s) {
    if (!(s->m_flags & CINE_FLAG_VOLUMES))
        return;
    for (uint32_t type = 0; type < CINE_SOUND_TYPES; ++type)
        SoundFadeType(type, std::clamp(s->m_savedVolumes[type], 0.0f, 1.0f), 0);
    s->m_flags &= ~CINE_FLAG_VOLUMES;
}

// Sounds fade out over half a second and their handles are closed, then agents are released and
// volumes put back. The script is deleted last, since each of these steps reads its fields.
void CineScriptDestroy(CineCliScript* s) {
    if (!s)
        return;
    for (HSound sound : s->m_sounds) {
        SoundStop(sound, SOUND_STOP_FADE_MS);
        SoundClose(sound);
    }
    for (uint32_t agent : s->m_attachedAgents)
        AvCharReleaseSound(agent);
    CineScriptRestoreVolumes(s);
    delete s;
}
