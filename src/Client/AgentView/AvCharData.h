// The character record of every agent (kept whether or not the agent has a
// view), its stats and their per-frame step, and the rules of the status bar:
// when it shows, when its vertices are rebuilt, and its sixteen vertices.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Client/Char/Cli/ChCliApi.h"

constexpr uint32_t AV_CHAR_STAT_ENERGY = 0;
constexpr uint32_t AV_CHAR_STAT_HEALTH = 1;
constexpr uint32_t AV_CHAR_STATS       = 2;

constexpr uint32_t CHAR_STATUS_EFFECT3   = 0x4;
constexpr uint32_t CHAR_STATUS_SEATED    = 0x1000;
constexpr uint32_t CHAR_STATUS_UI_MASK   = 0x80008892;
constexpr uint8_t  CHAR_LEVEL_UNKNOWN    = 255;

struct CharStat {
    float    limitRate = 0;  // change of limit per second
    float    valueRate = 0;  // change of value per second
    float    limit     = 1;  // fraction
    float    value     = 1;  // fraction
    uint32_t max       = 0;  // points
};

struct CCharData {
    uint16_t guildId             = 0;
    uint8_t  primaryProfession   = 0;
    uint8_t  secondaryProfession = 0;
    uint8_t  level               = CHAR_LEVEL_UNKNOWN;
    uint8_t  teamColor           = 0;
    uint8_t  unused              = 0;
    uint8_t  pose                = 0;
    CharStat stat[AV_CHAR_STATS];  // energy, health
    uint32_t status              = 0;
};

// ---- Stats ------------------------------------------------------------------------------

// start + delta, at most 1; never below 0, and a start at or below 0 never
// falls further. *applied (optional): what was added.
float CharStatApproach(float start, float delta, float* applied = nullptr);
void  CharStatStep(CharStat* stat, float seconds);
// Rescales both fractions and rates to the new maximum; 0 resets the stat.
void  CharStatSetMax(CharStat* stat, uint32_t newMax);
// min(limit, value) in 0..1.
float CharStatFraction(const CharStat& stat);

// ---- The store --------------------------------------------------------------------------

// The agent's record, made with the defaults on first use. An id the store
// must not grow to (beyond the agent id limit) is logged and gets a scratch
// record of defaults, so callers never see null.
CCharData*       AvCharDataGet(uint32_t agent);
// Without growing the store: null for an id without a record.
const CCharData* AvCharDataFind(uint32_t agent);
// A record in the store whose status is not all ones.
bool             AvIsCharacter(uint32_t agent);
// Both stats, guild, professions, team colour and status to the defaults,
// level unknown; the pose stays.
void             AvCharDataReset(CCharData* data);
// A view of the agent starts: its record, with an unknown level filled from
// the class record's default.
CCharData*       AvCharDataOnViewCreated(uint32_t agent, uint8_t classDefaultLevel);
// A view of the agent ends: the record returns to the defaults unless the
// character is a party member (the party window keeps reading it).
void             AvCharDataOnViewDestroyed(uint32_t agent, bool partyMember);
// The stat step on every record, view or not; dead records too.
void             AvCharStepAllBars(float seconds);
// Frees every record (from AvClear).
void             AvCharDataShutdown();
uint32_t         AvCharDataCount();

// ---- The status bar ---------------------------------------------------------------------

// Base flags that keep the bar up at full health: selected, secondary
// target, target marker.
constexpr uint32_t AV_BAR_HIGHLIGHT_FLAGS = 0x190;
constexpr uint32_t AV_BASE_SELECTED       = 0x80;

// The fill shown against the health fraction f: true when the vertices must
// be rebuilt (a move of 0.005 or more, or reaching 0), with *fill updated.
// At full health without a highlight nothing changes.
bool CharBarUpdateFill(float* fill, float f, uint32_t baseFlags);

struct CharBarQuery {
    bool     own;            // the own character
    bool     dead;
    uint32_t mapKind;
    float    distance;       // to the camera
    uint32_t baseFlags;
    float    health;         // the shown fraction
    bool     selectionEnabled;
};
bool CharBarShown(const CharBarQuery& q);

struct CharBarVertex {
    float x, y, z;
    float u, v;
};
constexpr uint32_t CHAR_BAR_VERTICES = 16;
constexpr uint32_t CHAR_BAR_INDICES  = 24;
extern const uint16_t s_charBarIndices[CHAR_BAR_INDICES];
// Four quads along x (27 by 3 units): the filled part with its rounded caps,
// then the empty part from the empty row of the bar texture.
void CharBarBuildVertices(float fill, bool highlighted, CharBarVertex out[CHAR_BAR_VERTICES]);
// The billboard's world rows (3 x 4) at point facing the camera's horizontal
// direction (dx, dy), scaled up while highlighted.
void CharBarTransform(const Vec3& point, float dx, float dy, bool highlighted, float out[12]);
// The same for the selection pointer over the bar, bobbing up and down with
// the bob clock (radians).
void CharPointerTransform(const Vec3& point, float dx, float dy, float bobClock, float out[12]);
// The bob clock after seconds more: 8 radians a second, within 0..2 pi.
float CharPointerBobAdvance(float bobClock, float seconds);

// ---- The model step guard ---------------------------------------------------------------

// The model step of a frame: seconds x rate (rate 0 taken as 1). A step
// outside 0..10000 (a suspended machine's frame) is logged with the
// character's name and clamped, never asserted.
float CharModelStep(float seconds, float rate);
