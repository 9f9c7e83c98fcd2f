// The camera controllers outside ordinary play: the cinematic camera that
// plays a cutscene's camera track, the slow orbit around the character, the
// free-flying developer camera with its own keys, and the two observer
// cameras (overview over one agent or a map marker, action framing the
// groups of fighters). Rows of the controller table of GmCamCtl, built and
// destroyed by the camera's rebuild. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Client/Cinematic/Cli/CineCli.h"
#include "Client/Ui/Game/GmCamCtl.h"

// Bits of the fly key set.
enum GmCamFlyBit : uint32_t {
    GMCAM_FLY_FORWARD    = 0x1,
    GMCAM_FLY_BACK       = 0x2,
    GMCAM_FLY_LEFT       = 0x4,
    GMCAM_FLY_RIGHT      = 0x8,
    GMCAM_FLY_UP         = 0x10,
    GMCAM_FLY_DOWN       = 0x20,
    GMCAM_FLY_PRINT      = 0x40,
    GMCAM_FLY_TURN_LEFT  = 0x80,
    GMCAM_FLY_TURN_RIGHT = 0x100,
    GMCAM_FLY_PITCH_UP   = 0x200,
    GMCAM_FLY_PITCH_DOWN = 0x400,
    GMCAM_FLY_MOVE_BITS  = 0x3F,
    GMCAM_FLY_TURN_BITS  = 0x780,
};

// The fly speed factor is held within these (0.75^-20 and 0.75^20): repeated
// presses of the speed keys never reach 0 or infinity.
constexpr float GMCAM_FLY_FACTOR_MAX = 315.3368f;
constexpr float GMCAM_FLY_FACTOR_MIN = 0.0031712119f;

// The services the special kinds use beyond GmCamWorldOps, as one table so
// that tests can stand in for the cinematic client, the markers and the map.
struct GmCamSpecialWorldOps {
    // The character's stance flags (0x10: lying).
    uint32_t (*stanceFlags)(AgentId agent);
    void     (*findAgentsInRect)(const Rect& rect, uint32_t mask, TArray<AgentId>* out);
    // A map marker's point; false for a marker the client does not hold.
    bool     (*markerGet)(uint32_t marker, Vec2* point);
    float    (*altitude)(const Vec2& point);
    void     (*setTerrainBudget)(uint32_t budget);
    // The running cutscene advanced by dt and its camera pose; false when none runs.
    bool     (*cinematic)(float dt, CineCamera* pose);
    // A plain line as literal text on the notice chat channel.
    void     (*printLine)(const char16_t* text);
};
const GmCamSpecialWorldOps* GmCamSpecialWorld();
// Null restores the default.
void                        GmCamSetSpecialWorld(const GmCamSpecialWorldOps* world);

// Builds the controller of kind 1, 2, 3, 7 or 8; null for another kind or
// when an observer camera's marker is not held by the character client.
GmCamController* GmCamCtlSpecialCreate(uint32_t kind, GmCamRig* rig, AgentId agent, uint32_t marker);

// The average position of the agent views (test mask 0x88) whose horizontal
// distance d from the centre has inner <= d <= outer and, with hasTeam,
// whose team token is not team; the centre itself when none counts.
Vec3 GmCamAverageAgents(GmCamController* ctl, const Vec3& centre, float inner, float outer, bool hasTeam,
                        uint32_t team);

// The fly key set and speed factor (the camera's; they survive rebuilds).
uint32_t GmCamGetFlyKeys();
float    GmCamGetFlySpeedFactor();
// Back to no keys and factor 1.
void     GmCamResetFlyKeys();
