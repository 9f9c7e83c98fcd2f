// What the sound engine's modules share of its front: the frame clock, the
// listener, the 3D limits and the settings. Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Random.h"
#include "Engine/Sound/Sound.h"

struct SndEngineState {
    uint32_t now;             // the frame clock, ms
    uint32_t stepMs;          // this frame's step, at most 200
    bool     dirty;           // voice assignment must be looked at again
    bool     listenerSet;
    float    listener[3];
    float    facing[3];
    float    maxFactorSq;     // squared maximum-distance factor
    float    maxDistanceSq;   // squared maximum audible distance
    float    loadFactor;
    uint32_t maxVoices;
    uint32_t hardwareMode;    // 2 software mixing, 0 or 1 hardware
    bool     appActive;
    bool     playInBackground;
};

SndEngineState& SndState();

// The attenuation of a type: its volume plus its fader, hundredths of a decibel.
int32_t SoundTypeVolumeMb(uint32_t type);
// The scripts' generator: seeded with 1 at start and again by SoundInit.
RandomLcg* SndScriptRandom();
bool    SndIsNullDevice();

// Tests: the clock the engine and its decode tasks read (null: the executive's),
// and decode work done only by SndThreadServicePass on the caller's thread.
void SoundTestSetClock(uint32_t (*clock)());
void SoundTestSetManualDecode(bool manual);
// Tests: the installed memory the cache budget is sized by (0: the machine's).
void SoundTestSetMemoryMb(uint32_t mb);
// Tests: the device setting 3 opens in place of the mute device (null: the mute device).
void SoundTestSetMuteDevice(ISoundDevice* device);
