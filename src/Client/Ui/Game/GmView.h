// The game view: the root frame of play (child 6 of the game frame). It
// draws the world through the game camera each frame (tick, update, prepare,
// render), routes the player's keys and pointer on the world to the camera
// and the walking input, opens the world map, and hides its HUD children by
// show types (game rule, cinematic, world map, the user's preference).
// One view at a time; interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/MathVec.h"
#include "Engine/Frame/Frame.h"

constexpr uint32_t CONTROL_DIRECTLY_MAPPED_TERM = 147;
constexpr uint32_t GMVIEW_SHOW_TYPES           = 4;
enum : uint32_t {
    GMVIEW_SHOW_GAME_RULE = 0,
    GMVIEW_SHOW_CINEMATIC = 1,
    GMVIEW_SHOW_WORLD_MAP = 2,
    GMVIEW_SHOW_USER      = 3,
};

// Children of fixed code.
enum : uint32_t {
    GMVIEW_CHILD_CINEMATIC = 1,
    GMVIEW_CHILD_TXT_ERROR = 4,
    GMVIEW_CHILD_PARTY     = 100,
    GMVIEW_CHILD_WORLD_MAP = 146,
};

// State word bits.
enum : uint32_t {
    GMVIEW_STATE_POINTER_MOVED = 1u << 0,
    GMVIEW_STATE_OVER_VIEW     = 1u << 8,
    GMVIEW_STATE_HOVER_REDUCED = 1u << 9,
    GMVIEW_STATE_POST_PROCESS  = 1u << 12,
    GMVIEW_STATE_INTRO         = 1u << 18,
    GMVIEW_STATE_WORLD_MAP     = 1u << 19,
};

// World map states (its user value).
enum : uint32_t {
    GMVIEW_MAP_OPENING = 0,
    GMVIEW_MAP_CLOSING = 1,
    GMVIEW_MAP_OPEN    = 2,
};

// Timers of the view.
enum : uint32_t {
    GMVIEW_TIMER_ERROR_FADE = 0,
    GMVIEW_TIMER_WORLD_MAP  = 1,
};

int32_t  GmViewProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
bool     GmViewIsMobileHud();
void     GmViewSetShowType(FrameId view, uint32_t code, bool shown, uint32_t showType);
void     GmViewSetShowTypeAll(FrameId view, uint32_t showType, bool shown);
// The HUD customisation table's rows: 9 in observer mode, else 29.
uint32_t GmViewCustomizeRowCount();
// Places the row's child by its window preference and shows it by the
// preference's shown bit (rows always shown stay shown).
void     GmViewApplyHudCustomize(FrameId view, uint32_t row);
// The party frame (child 100): made on demand, kept across a rebuild.
void     GmViewShowPartyFrame(FrameId view, bool open);
bool     GmViewIsPartyFrameOpen(FrameId view);
void     GmViewToggleWorldMap(FrameId view);
void     GmViewShowWorldMap(FrameId view, bool open);
// The screen size of the last layout; zero before it and after the view went.
void     GmViewGetScreenSize(float out[2]);

// For tests and the debug display.
uint32_t GmViewGetState();
uint8_t  GmViewGetShowMask(uint32_t code);
// The camera as last applied: eye, target, field of view.
void     GmViewGetCamera(Vec3* eye, Vec3* target, float* fov);
