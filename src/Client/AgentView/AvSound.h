// Agent sounds: footsteps by ground and profession, armour rustle, weapon hits
// by weapon class and struck material, projectile flight, combat results,
// voices and item sounds. Most files come from the model's sound events: a
// key names several files and one is picked at random. One-shot sounds are
// detached and their handles closed at once. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Sound/Sound.h"

// Play flags: other agents' sounds, and the bit that marks the controlled agent's.
constexpr uint32_t AV_SOUND_FLAGS_AGENT      = 0x41;
constexpr uint32_t AV_SOUND_FLAGS_ONE_SHOT   = 0x1;
constexpr uint32_t AV_SOUND_FLAG_CONTROLLED  = 0x2000;
constexpr uint32_t AV_SOUND_VOICES           = 6;
// Voices by index: a projectile's impact, pain by severity (the lightest
// first), a weapon's swing.
constexpr uint32_t AV_SOUND_VOICE_IMPACT     = 0;
constexpr uint32_t AV_SOUND_VOICE_PAIN       = 2;
constexpr uint32_t AV_SOUND_VOICE_SWING      = 5;
constexpr uint32_t AV_SOUND_HIT_CLASSES      = 15;
constexpr uint32_t AV_SOUND_MATERIALS        = 10;
constexpr uint32_t AV_SOUND_FOOTSTEP_KEYS    = 240;
constexpr uint32_t AV_SOUND_HIT_ENTRIES      = 70;
constexpr uint32_t AV_SOUND_FILE_FLIGHT      = 301114;
constexpr uint32_t AV_SOUND_FILE_RESULT      = 276806;
constexpr uint32_t AV_SOUND_FILE_INTERRUPT   = 230194;
constexpr uint32_t AV_SOUND_EFFECTS          = 1;
// Script parameters.
constexpr uint32_t AV_SOUND_PARAM_FLIGHT     = 0xF604410C;
constexpr uint32_t AV_SOUND_PARAM_CRITICAL   = 0xD2064289;
constexpr uint32_t AV_SOUND_PARAM_DYING      = 0xD204D98E;
constexpr uint32_t AV_SOUND_PARAM_WEAPON     = 0x590BA63D;
constexpr uint32_t AV_SOUND_PARAM_RESULT     = 0x590BC47E;
constexpr uint32_t AV_SOUND_PARAM_MATERIAL   = 0x590BC668;
constexpr uint32_t AV_SOUND_KEY_HIT_GENERIC  = 0x371374D6;

// The event key of a footstep: tile type 1..12, profession 1..10 (0 is
// taken as 2), foot 0 or 1; keys of this client's own models.
uint32_t AvSoundFootstepKey(uint32_t index);
uint32_t AvSoundFootstepIndex(uint32_t tileType, uint32_t profession, uint32_t foot);
uint32_t AvSoundVoiceKey(uint32_t index);

void AvSoundInit();
void AvSoundClear();

// One of the model's files of the key, at random; null for none.
const char16_t* AvSoundPickFile(HModel model, uint32_t key);

void   AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t profession, uint32_t tileType, const Vec3& position,
                           bool controlled);
void   AvSoundPlayArmorStep(uint32_t group, uint32_t armorFlags, const Vec3& position, bool controlled);
// materials: armour material bits (1, 2, 4, .. 512), at least one.
void   AvSoundPlayHit(HModel model, uint32_t soundClass, uint32_t materials, const Vec3& position, float range,
                      bool critical, bool dying, bool controlled);
uint32_t AvSoundItemClass(uint32_t itemType);
void   AvSoundPlayFlight(float flightTime, const Vec3& origin, const Vec3& target, bool controlled);
void   AvSoundPlayResult(uint32_t weaponClass, uint32_t materials, uint32_t result, const Vec3& position,
                         bool controlled);
// The caller owns the handle (0 without a model or a file).
HSound AvSoundPlayVoice(HModel model, uint32_t index, const Vec3& position, bool controlled);
// The same played to its end on its own.
void   AvSoundPlayVoiceOnce(HModel model, uint32_t index, const Vec3& position, bool controlled);
void   AvSoundPlayInterrupt(uint32_t effect, const Vec3& position, bool controlled);
HSound AvSoundPlayFile(const char16_t fileName[], const Vec3& position, bool controlled);
// The same played to its end on its own (the handle is let go at once).
void   AvSoundPlayFileOnce(const char16_t fileName[], const Vec3& position, bool controlled);

// Every file this module plays by its id (hits, crowds, armour steps, the
// interrupt), each once, ascending.
const uint32_t* AvSoundFileIds(uint32_t* count);

// ---- Test seams ----

// The file a hit of the class and single material bit would play, without
// the model's events (class 0 falls to class 3's); 0 for none.
uint32_t AvSoundHitFile(uint32_t soundClass, uint32_t material);
uint32_t AvSoundCrowdFile(uint32_t soundClass);
// The hits counted in the window.
uint32_t AvSoundHitWindowTotal();
// Sees every play and script parameter of this module.
struct AvSoundObserver {
    void (*played)(void* user, const char16_t* file, uint32_t flags, const Vec3& position, float range, HSound sound);
    void (*param)(void* user, HSound sound, uint32_t key, int32_t value);
    void* user;
};
void AvSoundSetObserverForTest(const AvSoundObserver* observer);
