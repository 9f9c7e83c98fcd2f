// How a character's animation kind becomes a model sequence: the kind and set
// tables, the per-model-file animation data shared by every character using
// that file, and the pure choices of the movement and idle kinds.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/List.h"
#include "Base/Rtl/Math.h"
#include "Engine/Model/MdlApi.h"

constexpr uint32_t CHAR_ANIMATIONS     = 63;
constexpr uint32_t CHAR_ANIM_NONE      = 63;
constexpr uint32_t CHAR_ANIM_SETS      = 12;
constexpr uint32_t CHAR_ANIM_SET_ORDER = 8;
// Ids the caller gives: AvCharPlayAnimation, emotes, skills.
constexpr uint32_t CHAR_SEQ_GIVEN_PLAY  = 0xFFFFFFFE;
constexpr uint32_t CHAR_SEQ_GIVEN_EMOTE = 0xFFFFFFFD;
constexpr uint32_t CHAR_SEQ_GIVEN_SKILL = 0xFFFFFFFC;
constexpr uint32_t CHAR_SEQ_NONE        = 0xFFFFFFFF;

// m_animFlags of a character view.
constexpr uint32_t CHAR_ANIM_CASTING        = 0x1;
constexpr uint32_t CHAR_ANIM_EMOTE          = 0x2;
constexpr uint32_t CHAR_ANIM_LOOPS          = 0x4;
constexpr uint32_t CHAR_ANIM_MOVING         = 0x8;
constexpr uint32_t CHAR_ANIM_KNOCKED_DOWN   = 0x10;
constexpr uint32_t CHAR_ANIM_ATTACK_READY   = 0x20;
constexpr uint32_t CHAR_ANIM_END_PENDING    = 0x40;
constexpr uint32_t CHAR_ANIM_STEP_PENDING   = 0x80;
constexpr uint32_t CHAR_ANIM_ATTACK_PENDING = 0x100;
constexpr uint32_t CHAR_ANIM_CAST_PENDING   = 0x200;
constexpr uint32_t CHAR_ANIM_QUEUE_BLOCKED  = 0x400;

// What follows when a kind's sequence ends.
enum CharAnimEnd : uint8_t {
    CHAR_END_SAME_KIND,       // looked up anew: a new random variant
    CHAR_END_KIND,            // the row's next kind
    CHAR_END_COMBAT_IDLE,     // combat idle again in stance, else the idle choice
    CHAR_END_MOVE_OR_IDLE,
    CHAR_END_IDLE,
    CHAR_END_SAME_SEQUENCE,
    CHAR_END_NOTHING,
    CHAR_END_CURRENT_KIND,
    CHAR_END_STANCE_THEN_MOVE,
    CHAR_END_LIE_DOWN,        // kind 57 unless something above 0x200 took over
    CHAR_END_DEATH,
};

struct CharAnimInfo {
    uint32_t seqId;
    uint32_t seqId2;      // CHAR_SEQ_NONE for none
    uint32_t priority;
    uint32_t exactSet;    // bit 0: attempt 0 looks in the character's own set only
    uint32_t flagsA;      // set at the start, cleared when the next kind starts
    uint32_t flagsB;      // set at the start
    uint32_t keepFlags;   // 0x20: attack ready survives the start
    uint32_t playFlags;   // 4: plays once
    CharAnimEnd onEnd;
    uint8_t     nextKind;  // CHAR_END_KIND
};
extern const CharAnimInfo s_charAnimInfo[CHAR_ANIMATIONS];

struct CharAnimSetInfo {
    char     letter;
    uint32_t order[CHAR_ANIM_SET_ORDER];
};
extern const CharAnimSetInfo s_charAnimSetInfo[CHAR_ANIM_SETS];

// Kinds by movement row and direction (0 forward, 4 back).
constexpr uint32_t CHAR_MOVE_ROWS = 5;
extern const uint8_t s_charMoveAnim[CHAR_MOVE_ROWS][8];
constexpr uint32_t CHAR_IDLE_VARIATIONS = 6;
extern const uint32_t s_idleVariationIds[CHAR_IDLE_VARIATIONS];
constexpr uint32_t CHAR_SEAT_POSES = 6;
extern const uint32_t s_seatPoseSeq[CHAR_SEAT_POSES];  // by pose byte; 0 none

// The letter code a set adds to a sequence id.
uint32_t CharAnimSetCode(uint32_t set);
uint32_t SetSeqId(uint32_t id, uint32_t set);

// ---- Animation data of one model file ---------------------------------------------------

constexpr uint32_t CHAR_ANIM_CACHE_SIZE = CHAR_ANIM_SETS * CHAR_ANIMATIONS;  // 756
// m_kindCache: 0 not computed yet; CHAR_ANIM_RUN_NONE no sequence; else a
// run index. A 16-bit cache with 255 for "none" loses run 255 of a model
// with more runs; 0xFFFF cannot be a run (runs stay below 1 << 16).
constexpr uint16_t CHAR_ANIM_RUN_NONE = 0xFFFF;
constexpr uint32_t CHAR_ANIM_RUNS_MAX = 0xFFFF;
// Idle records live this long after their last release; the purge runs
// at most this often.
constexpr uint32_t CHAR_ANIM_IDLE_MS  = 60000;
constexpr uint32_t CHAR_ANIM_PURGE_MS = 15000;

struct CharAnimRun {
    uint32_t id;
    uint32_t first;
    uint32_t count;
};

class CAvCharAnimData {
public:
    uint32_t          m_refCount = 0;
    THashLink         m_cacheLink;
    TLink             m_idleLink;
    char16_t*         m_fileName = nullptr;
    TArray<uint16_t>  m_kindCache;
    TArray<CharAnimRun> m_dataArray;
    TArray<uint32_t>  m_idleVariations;
    TArray<uint32_t>  m_attachKeys;
    uint32_t          m_releaseMs = 0;

    ~CAvCharAnimData();
    bool operator==(const THashKeyStrI& key) const;
};

// The shared record of the model's file, with a reference for the caller;
// null (logged) when the file has too many runs to index. idleVariations:
// class flag 0x200.
CAvCharAnimData* AvCharAnimGet(HModel model, bool idleVariations);
// The same from the file's sequence ids (in index order) and attachment keys.
CAvCharAnimData* AvCharAnimGetFrom(const char16_t fileName[], const uint32_t seqIds[], uint32_t seqCount,
                                   const uint32_t keys[], uint32_t keyCount, bool idleVariations);
void             AvCharAnimRelease(CAvCharAnimData* data);
// From AvClear: frees the idle records (each held by the cache alone).
void             AvCharAnimShutdown();
// Records held by the cache, idle or not (for tests and the memory view).
uint32_t         AvCharAnimCacheCount();

bool     LookupAnim(CAvCharAnimData* data, uint32_t set, uint32_t kind, uint32_t* seqId, int32_t* seqIndex);
// Run index, or CHAR_ANIM_RUN_NONE; a find is stored at cacheIndex.
uint32_t LookupSetSeq(CAvCharAnimData* data, uint32_t cacheIndex, uint32_t set, uint32_t id);
bool     FindSkillAnim(const CAvCharAnimData* data, uint32_t set, uint32_t id, int32_t* seqIndex);
bool     HasAttachKey(const CAvCharAnimData* data, uint32_t key);
// CHAR_SEQ_NONE when the model has no idle variation.
uint32_t RandomIdleVariation(const CAvCharAnimData* data);

// ---- Choices ----------------------------------------------------------------------------

// Base flags of a view that turns in place.
constexpr uint32_t AV_TURNING_LEFT  = 0x2000;
constexpr uint32_t AV_TURNING_RIGHT = 0x4000;

struct CharMoveState {
    Vec2     velocity;
    Vec2     facing;      // unit
    uint32_t baseFlags;   // the turning bits
    bool     swimming;    // shown status 0x8
    bool     player;
    bool     combatStance;
};
// The directional kind; CHAR_ANIM_NONE when standing still without turning.
uint32_t ChooseMoveAnim(const CharMoveState& state);

struct CharIdleState {
    bool dead;
    uint32_t status;  // shown status: 0x4000 idle state 0, 0x2000 idle state 1
    bool combatStance;
    bool classFlag8000;
};
// Draws from RandomU32 only where the choice is random.
uint32_t ChooseIdleAnim(const CharIdleState& state);

// Whose animation it is, for the rate's log line: a name given, or the
// agent whose name the character client holds, looked up only when the line
// is written (an animation starts far more often than it is logged).
struct CharAnimName {
    CharAnimName(const char16_t* given) : text(given) {}
    static CharAnimName OfAgent(uint32_t agent) {
        CharAnimName n(nullptr);
        n.agent   = agent;
        n.byAgent = true;
        return n;
    }
    const char16_t* Get() const;

    const char16_t* text    = nullptr;
    uint32_t        agent   = 0;
    bool            byAgent = false;
};

// The rate that plays a sequence of duration in wanted seconds: 1 for an
// endless wish; a rate above 50, not finite or not above 0 (a timing from the
// server) is logged with the character's name and replaced by 1.
float CharAnimRate(float duration, float wanted, CharAnimName name);

// New m_animFlags when kind replaces oldKind (CHAR_ANIM_NONE for none).
uint32_t CharAnimStartFlags(uint32_t animFlags, uint32_t oldKind, uint32_t kind);

// ---- Playback ---------------------------------------------------------------------------

// m_charFlags bits of the sequence the next render applies.
constexpr uint32_t CHAR_FLAG_SEQ_RESTART = 0x100000;
constexpr uint32_t CHAR_FLAG_SEQ_CHANGED = 0x200000;
constexpr int32_t  SEQ_INDEX_UNDEFINED   = -1;

// The playback part of a character view.
struct CharAnimState {
    uint32_t animKind    = CHAR_ANIM_NONE;
    uint32_t animFlags   = 0;
    uint32_t charFlags   = 0;
    float    animRate    = 1;
    float    seqDuration = 1;
    uint32_t seqId       = CHAR_SEQ_NONE;
    int32_t  seqIndex    = SEQ_INDEX_UNDEFINED;
};

// The sequence the next render starts; wanted: seconds it should take
// (+infinity: its own length). name: the character's, for the rate's log line.
void CharRequestSequence(CharAnimState* s, HModel model, uint32_t seqId, int32_t seqIndex, float wanted,
                         CharAnimName name);
void CharPlayAnim(CharAnimState* s, HModel model, uint32_t kind, uint32_t seqId, int32_t seqIndex, float wanted,
                  CharAnimName name);
// Looks the kind up in the set and plays it (a kind the model lacks plays
// no sequence, for one second).
void CharPlayAnimKind(CharAnimState* s, HModel model, CAvCharAnimData* data, uint32_t set, uint32_t kind,
                      CharAnimName name);

// What ApplySequence leaves the view to schedule and cancel.
struct CharAnimSchedule {
    bool  cancelEnd, cancelSteps;
    float endDelay;        // the animation-end trigger (type 3), value the kind
    float stepDelay[2];    // footstep triggers (type 10) of feet 0 and 1; +infinity none
};
// At render time while a sequence is requested: starts it on the model
// (without blending in when the view was never drawn), and says which
// triggers follow. footsteps: the view takes footstep triggers.
bool CharApplySequence(CharAnimState* s, HModel model, bool drawn, bool footsteps, CharAnimSchedule* out);
