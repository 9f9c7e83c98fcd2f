// The listener's reverb: presets from the environment init file, blended from
// the sounds whose scripts chose one; and each sound's reverb send and
// occlusion by the world map, capped by the environment fader.
#pragma once
#include <cstddef>
#include <cstdint>

#include "Engine/Sound/SndDevice.h"

struct SndSound;

constexpr uint32_t SND_ENV_FIELDS       = 23;
constexpr uint32_t SND_SOUND_ENV_FIELDS = 12;
constexpr uint32_t SND_ENV_BLEND_SOUNDS = 4;
constexpr uint32_t SND_OCCLUSION_FLAGS  = 28;

extern const SndEnvironment SND_ENV_MIN;
extern const SndEnvironment SND_ENV_MAX;
extern const SndEnvironment SND_ENV_DEFAULT;
extern const SndSoundEnvironment SND_SOUND_ENV_DEFAULT;

// Every field between its minimum and maximum; a value that is not finite
// takes the field's default. Field 7 of the per-sound record stays as it is.
void SndClampEnvironment(SndEnvironment* environment);
void SndClampSoundEnvironment(SndSoundEnvironment* environment);

// The init file's text as a file gives it (SoundLoadEnvironments reads a
// file): for tests and the fuzz target. True when a preset was read.
bool SndEnvironmentLoadText(const void* data, size_t bytes);
uint32_t SndEnvironmentPresetCount();
const SndEnvironment* SndEnvironmentPreset(uint32_t index);
void SndEnvironmentFree();

// Sends the default record, silenced when off.
void SndEnvironmentApply(bool on);
// From the environment list to the device, when the blend changed.
void SndEnvironmentBlend();
const SndEnvironment& SndEnvironmentLastSent();
void SndEnvironmentFade(float target, uint32_t ms);
// Every frame before the per-sound updates.
void SndEnvironmentTick();
int32_t SndEnvironmentFaderAttenuation();
// A sound's sends and occlusion; its device sound gets them.
void SndSoundEnvironmentUpdate(SndSound* sound);

// The environment list: sounds whose script chose a preset.
void SndEnvironmentJoin(SndSound* sound);
void SndEnvironmentLeave(SndSound* sound);
uint32_t SndEnvironmentListCount();

// Tests: the world map's two answers in place of the map's own (null: the map's).
using SndMapIsCreatedFn = bool (*)();
using SndMapTestSegmentFn = bool (*)(const float from[3], const float to[3], uint32_t flags, float* fraction,
                                     void* reserved);
void SndEnvironmentTestSetMap(SndMapIsCreatedFn isCreated, SndMapTestSegmentFn testSegment);
