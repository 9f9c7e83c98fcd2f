// The agent view as the rest of the program reaches it: one view per agent,
// made and removed as the character, gadget and item clients report agents,
// run every frame, drawn every render pass, and asked what lies under the
// cursor or in a region. Interactive thread only.
//
// Names other pieces use for these operations:
//   AvSetFocusAgent = AvSetControlledAgent
//   AvCinematicBegin = AvBeginCinematic, AvCinematicEnd = AvEndCinematic
//   AvGadgetRemove = AvGadgetDestroy
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"
#include "Engine/Gr/GrModel.h"

// UI messages {agent id} of views made and removed, of the controlled agent
// and of the camera following a marker {marker, its four words}.
constexpr uint32_t AV_UI_VIEW_CREATED      = 0x10000007;
constexpr uint32_t AV_UI_VIEW_REMOVED      = 0x10000008;
constexpr uint32_t AV_UI_CONTROLLED_AGENT  = 0x10000022;
constexpr uint32_t AV_UI_FOLLOW_MARKER     = 0x10000070;

// ---- Life cycle ----
// Entering a map (the map must exist) and leaving it.
void AvInit();
void AvClear();
bool AvIsInitialized();
// Per frame; 0 seconds does nothing at all.
void AvUpdate(float seconds);
// Per render pass: appends the views' models to renderList; first and count
// say where the manager's own models are. The caller owns the handles.
void AvRender(float seconds, TArray<HGrModel>* renderList, uint32_t* first, uint32_t* count);

// ---- Views made and removed ----
void AvCharCreate(uint32_t agent, uint32_t classId);
// A player's character: its class id and player id.
void AvCharCreateEx(uint32_t agent, uint32_t classId, uint32_t playerId);
void AvCharDestroy(uint32_t agent);
void AvGadgetCreate(uint32_t agent, uint32_t definition);
void AvGadgetDestroy(uint32_t agent);
void AvItemCreate(uint32_t agentId, uint32_t itemId);
void AvItemDestroy(uint32_t agentId);

// ---- Queries ----
bool     AvValidate(uint32_t agent);
// 0 without a view.
uint32_t AvGetType(uint32_t agent);
// A view's position (its feet), height, facing and velocity; false without a
// view (the cinematic scripts name agents from the server).
bool     AvGetPosition(uint32_t agent, Vec3* position);
bool     AvGetHeight(uint32_t agent, float* height);
bool     AvGetFacing(uint32_t agent, Vec2* facing);
bool     AvGetVelocity(uint32_t agent, Vec3* velocity);
uint32_t AvGetControlledAgent();
// The controlled character's models went into the last render list.
bool     AvControlledIsDrawn();
uint32_t AvGetFollowedMarker();
Vec3     AvGetFocusPoint();
void     AvFindAgents(uint32_t mask, TArray<AgentId>* out);
// Views in the partition cells that cover the rectangle, each once.
void     AvFindAgentsInRect(const Rect& rect, uint32_t mask, TArray<AgentId>* out);
// The agent under the cursor (screen pixels), 0 for none.
AgentId  AvPick(uint32_t mask, const Vec2& screenPoint);
// The same from a world ray (origin, unit direction): AvPick after unprojecting.
AgentId  AvPickRay(uint32_t mask, const Vec3& origin, const Vec3& dir);
uint32_t AvTestFlags(uint32_t agent, uint32_t mask);
bool     AvIsCinematic();
bool     AvIsObserving();
bool     AvAlertActive();
void     AvAlertAddRef();
void     AvAlertRelease();

// ---- Setters ----
// The agent the player controls (or observes).
void AvSetControlledAgent(uint32_t agent);
void AvFollowMarker(uint32_t markerId);
void AvSetFocusPoint(const Vec3& point);
void AvSetHighlightA(uint32_t mask);
void AvSetHighlightB(uint32_t mask);
void AvSetOpacity(uint32_t agent, uint8_t opacity);
void AvSetSkillTextMode(uint32_t value);
uint32_t AvGetSkillTextMode();
void AvSetCamera(const Vec3& eye, const Vec3& target);
Vec3 AvGetCameraPos();
Vec2 AvGetCameraDir2D();
float AvDistanceToCamera(const Vec3& point);
void AvClearNearCursor();
void AvBeginCinematic();
void AvEndCinematic();
// Nested: each disable needs one enable.
void AvDisableSelection();
void AvEnableSelection();
bool AvSelectionEnabled();
// Pref 0: the shadow mode.
void     AvSetPref(uint32_t pref, uint32_t value);
uint32_t AvGetPref(uint32_t pref);
void     AvSetSelectFilter(uint32_t bits, uint32_t mask);
uint32_t AvGetSelectFilter();
void     AvLogSaved();
// Themes above 22 are ignored.
void     AvSetMusicTheme(uint32_t theme);
