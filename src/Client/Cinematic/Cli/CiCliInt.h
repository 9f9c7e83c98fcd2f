// Inside the cinematic client: the running script and what its modules share.
#pragma once
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Client/Cinematic/Cli/CineCli.h"

DECLARE_HANDLE(HSound);

constexpr uint32_t CINE_SOUND_TYPES     = 5;
constexpr uint32_t CINE_MAX_TRACK_DEPTH = 16;

// A decoded statement: which value a field fills is given by its target.
struct CineEvent {
    uint32_t statement;
    uint32_t extra;
    uint32_t track;
    float    time;  // seconds
    uint32_t value[4];  // A to D; some hold a float's bits
};
static_assert(sizeof(CineEvent) == 32);

struct CineAngle {
    float distance;
    float yaw;
    float pitch;
};

// Key flags.
constexpr uint32_t CINE_KEY_EASE_IN    = 0x01;  // s cubed
constexpr uint32_t CINE_KEY_YAW_UP     = 0x02;
constexpr uint32_t CINE_KEY_YAW_DOWN   = 0x04;
constexpr uint32_t CINE_KEY_EASE_OUT   = 0x08;  // s to the power 0.333
constexpr uint32_t CINE_KEY_MOVE       = 0x20;  // interpolate towards this key
constexpr uint32_t CINE_KEY_FOLLOW     = 0x40;  // resolved again every frame
constexpr uint32_t CINE_KEY_RESOLVED   = 0x80;

struct CineKey {
    float     time;
    uint32_t  statement;
    uint32_t  flags;
    CineAngle angle;     // angle keys
    float     fov;       // FOV keys
    Vec3      point;     // look-at keys
    uint32_t  token;     // look-at keys: the character or position token
    uint32_t  relToken;  // statement 31: the character token whose height lowers the point
    bool      used;      // statements 24 and 26 take the start values once
};

struct CineScheduled {
    CineEvent event;
    uint32_t  depth;  // sub-track nesting
};

// A list kept in time order whose front is taken off as its time comes:
// taking it off moves nothing until half the storage is spent.
template <typename T>
class CineQueue {
public:
    size_t   size() const { return m_items.size() - m_head; }
    bool     empty() const { return m_head == m_items.size(); }
    T&       operator[](size_t i) { return m_items[m_head + i]; }
    const T& operator[](size_t i) const { return m_items[m_head + i]; }
    T&       front() { return m_items[m_head]; }
    const T& back() const { return m_items.back(); }
    void     clear() {
        m_items.clear();
        m_head = 0;
    }
    void drop(size_t count) {
        m_head += count;
        if (m_head == m_items.size()) {
            clear();
        } else if (m_head >= 64 && m_head * 2 >= m_items.size()) {
            m_items.erase(m_items.begin(), m_items.begin() + ptrdiff_t(m_head));
            m_head = 0;
        }
    }
    // After every item of the same or an earlier time.
    template <typename TimeOf>
    void insert(const T& item, TimeOf timeOf) {
        const float time = timeOf(item);
        auto        at   = std::upper_bound(m_items.begin() + ptrdiff_t(m_head), m_items.end(), time,
                                            [&](float t, const T& other) { return t < timeOf(other); });
        m_items.insert(at, item);
    }

    // Many at once, each after the items of the same or an earlier time;
    // items keeps its order among equal times.
    template <typename TimeOf>
    void merge(std::vector<T>* items, TimeOf timeOf) {
        auto earlier = [&](const T& a, const T& b) { return timeOf(a) < timeOf(b); };
        if (!std::is_sorted(items->begin(), items->end(), earlier))
            std::stable_sort(items->begin(), items->end(), earlier);
        if (empty()) {
            m_items.swap(*items);
            m_head = 0;
            return;
        }
        if (items->empty() || !earlier(items->front(), m_items.back())) {
            m_items.insert(m_items.end(), items->begin(), items->end());
            return;
        }
        std::vector<T> merged;
        merged.reserve(size() + items->size());
        std::merge(m_items.begin() + ptrdiff_t(m_head), m_items.end(), items->begin(), items->end(),
                   std::back_inserter(merged), earlier);
        m_items.swap(merged);
        m_head = 0;
    }

private:
    std::vector<T> m_items;
    size_t         m_head = 0;
};

struct CineCharToken {
    uint32_t agent;
    uint32_t nameOffset;
};

// m_flags
constexpr uint32_t CINE_FLAG_TRACK1  = 1u << 0;
constexpr uint32_t CINE_FLAG_MOVING  = 1u << 1;
constexpr uint32_t CINE_FLAG_VOLUMES = 1u << 2;
constexpr uint32_t CINE_FLAG_PLAYING = 1u << 3;
constexpr uint32_t CINE_FLAG_END     = 1u << 4;

struct CineCliScript {
    float                          m_heightOffset = 0;
    CineAngle                      m_cameraAngle  = {1, 0, 0};
    CineAngle                      m_startAngle   = {1, 0, 0};
    float                          m_cameraFov    = CINE_DEFAULT_FOV;
    float                          m_defaultFov   = CINE_DEFAULT_FOV;
    Vec3                           m_lookAt{};
    Vec3                           m_lookAtStart{};
    std::vector<std::pair<uint32_t, uint32_t>> m_tracks;  // {first event, count}
    std::vector<CineEvent>         m_events;
    CineQueue<CineKey>             m_angleKeys;   // [0] is the current key
    CineQueue<CineKey>             m_fovKeys;
    CineQueue<CineKey>             m_lookAtKeys;
    CineQueue<CineScheduled>       m_timeline;    // ordered by time
    uint32_t                       m_flags = 0;
    std::vector<uint32_t>          m_attachedAgents;
    std::vector<HSound>            m_sounds;
    std::u16string                 m_strings;     // zero-ended strings; values are offsets
    float                          m_time = 0;
    float                          m_savedVolumes[CINE_SOUND_TYPES] = {};
    std::unordered_map<uint32_t, CineCharToken> m_charTokens;
    std::unordered_map<uint32_t, Vec3>          m_posTokens;
    std::u16string                 m_keptText;
    // Tracks started, with the time they started at: one started again at
    // the same time would schedule itself for ever.
    std::vector<std::pair<uint32_t, float>> m_started;
    CineCamera                     m_lastCamera{};
    bool                           m_zeroLogged = false;
};

struct CinematicClientContext {
    uint32_t             m_agent  = 0;
    CineCliScript*       m_script = nullptr;
    std::vector<uint8_t> m_scriptData;
};

CinematicClientContext* CineCliContext();

// Parses a whole script into a new script; a truncated or unknown statement
// logs "Invalid cinematic script received" and keeps what came before.
CineCliScript* CineScriptParse(const uint8_t* data, size_t size);
void           CineScriptDestroy(CineCliScript* script);
// Adds a string to the pool; its offset.
uint32_t       CineScriptAddString(CineCliScript* script, const char16_t* text, size_t chars);
const char16_t* CineScriptString(const CineCliScript* script, uint32_t offset);

// Message 256's and statement 90's track start, timed from base seconds.
void CineScriptStartTrack(CineCliScript* script, uint32_t track, float base, uint32_t depth, bool fromServer);
void CineScriptRunDue(CineCliScript* script);
// Statement 41's kept text, as its sound ends; nothing when none is kept.
void CineScriptShowKeptText(const CineCliScript* script);
void CineScriptRestoreVolumes(CineCliScript* script);
void CineScriptSaveVolumes(CineCliScript* script);

// The camera: capture from the interface, the key lists, the outputs.
void CineCameraCapture(CineCliScript* script);
void CineCameraInsertKey(CineQueue<CineKey>* list, const CineKey& key);
void CineCameraAdvance(CineCliScript* script);
void CineCameraOutput(CineCliScript* script, CineCamera* camera);
void CineCameraClearKeys(CineCliScript* script);

float CineDegreesToRadians(int32_t degrees);
void  CineBroadcast(uint32_t code, const uintptr_t* payload, uintptr_t param = 0);
bool  CineCharAgent(const CineCliScript* script, uint32_t token, uint32_t* agent);
