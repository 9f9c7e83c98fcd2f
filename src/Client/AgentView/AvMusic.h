// The music of the agent view: once a second it weighs the hostile
// characters near the camera against the party and switches the music event
// between exploration (0) and combat (2), feeding the music parameters; it
// forwards music themes and keeps a short registry of dance emotes while the
// dance music plays. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Agent/Agent.h"

constexpr uint32_t AV_MUSIC_NOTIFY_KEY     = 0x4F262824;
constexpr uint32_t AV_MUSIC_PARAM_BOSS     = 0xCCBDD8BD;
constexpr uint32_t AV_MUSIC_PARAM_DANGER   = 0x44F40CE5;
constexpr uint32_t AV_MUSIC_PARAM_COMBAT   = 0x8F249BB0;
constexpr uint32_t AV_MUSIC_MASK_PARTY     = 0x1F981;
constexpr uint32_t AV_MUSIC_MASK_HOSTILE   = 0x1F808;
constexpr uint32_t AV_MUSIC_DANCES         = 28;
constexpr uint32_t AV_MUSIC_DANCE_KINDS    = 7;
constexpr uint32_t AV_MUSIC_DANCES_PER_KIND = 4;
constexpr float    AV_MUSIC_DANCE_SECONDS  = 12.0f;

void AvMusicInit();
void AvMusicClear();
void AvMusicUpdate(float seconds);
// A party member hit, or was hit by, a non-member.
void AvMusicCombatHit();
void AvMusicSetTheme(uint32_t theme);
void AvMusicAddDance(AgentId agent, const Vec3& position, uint32_t sequenceId);
void AvMusicRemoveDance(AgentId agent);

// ---- Test seams ----

// What the threat reads of a character found by a test mask.
struct AvMusicChar {
    uint32_t level;
    uint32_t charFlags;
    float    distance;  // to the camera
};
// Replaces AvFindAgents and the views (null restores them).
using AvMusicCharsProc = void (*)(uint32_t mask, TArray<AvMusicChar>* out);
void     AvMusicSetCharsForTest(AvMusicCharsProc proc);
float    AvMusicGetThreat();
bool     AvMusicInCombat();
// The dance records of a category, oldest first.
uint32_t AvMusicDanceAgents(uint32_t category, AgentId agents[AV_MUSIC_DANCES_PER_KIND]);
