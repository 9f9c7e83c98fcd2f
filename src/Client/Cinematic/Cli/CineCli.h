// The cinematic client: the cut scenes the game server sends as scripts of
// timed statements that drive the camera, sounds, characters, texts and
// screen effects. The server sends a script in chunks (260), binds its
// character roles (258), starts it (259 or 257), starts its tracks (256) and
// ends it (261, 254); the interface's camera calls CineCliUpdate once per
// frame while a script runs. Interactive thread only.
//
// Names other pieces use for these operations:
//   CinCliGetCamera = CineCliUpdate
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"

// UI messages (FrameBroadcastMsg; the first parameter points at the payload
// words, floats as their bits, texts as pointers).
enum : uint32_t {
    CINE_UI_CAMERA_QUERY = 0x1000006f,  // CineCameraQuery: the interface's camera fills it in
    CINE_UI_SHAKE        = 0x10000071,  // {value x 0.32, seconds}
    CINE_UI_VALUES       = 0x10000072,  // {first, second / 100, seconds}
    CINE_UI_SERVER_PAIR  = 0x10000075,  // {value 1, value 2}
    CINE_UI_STARTED      = 0x10000076,  // no payload; the parameter is 0 (257) or 1 (259)
    CINE_UI_TEXT         = 0x10000077,  // {text, ms}
    CINE_UI_TEXTS        = 0x10000078,  // {text, second text, value}
    CINE_UI_ENDED        = 0x1000007a,  // no payload
    CINE_UI_SKIPPABLE    = 0x1000007b,  // no payload
    CINE_UI_FADE_IN      = 0x1000007c,  // {seconds}
    CINE_UI_FADE_COLOR   = 0x1000007d,  // {seconds, ColorArgb, mode}
};

// Preset to infinity; a camera that answers writes its position and look-at point.
struct CineCameraQuery {
    Vec3 position;
    Vec3 lookAt;
};

struct CineCamera {
    Vec3     position;
    Vec3     lookAt;
    float    fov;
    uint32_t flags;  // CINE_CAMERA_*
};
constexpr uint32_t CINE_CAMERA_FINISHED     = 1u << 0;
constexpr uint32_t CINE_CAMERA_LOOKAT_MOVES = 1u << 1;

constexpr float CINE_DEFAULT_FOV = 1.308997f;

// The sound-script notification (SoundNotify) by which a script's sound, as
// it ends, shows the text statement 41 kept.
constexpr uint32_t CINE_SOUND_NOTIFY = 0x43494e45;  // "CINE"

void CineCliRegisterMessages(uint32_t protocol);

// The per-frame call: false (and nothing out) when no script runs.
bool CineCliUpdate(float elapsedSeconds, CineCamera* camera);
bool CinematicCliIsRunning();
// The player asks to skip the running cinematic (request 99).
void CineCliSkip();
// Leaving a game: restores the sound volumes, ends the map's and the agent
// view's cinematic mode, drops the script and the collected data.
void CineCliStopScript();
// The world's cinematic agent (agent kind 5), 0 when none.
uint32_t CineCliGetAgent();
