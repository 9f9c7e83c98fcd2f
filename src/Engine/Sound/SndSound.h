// The playing sounds: one object per play request on a cached sample. Decides
// whether a sound may start, gives voices to the nearest looping 3D sounds of
// each category, attenuates, runs envelopes and the type faders, and retires
// finished sounds.
#pragma once
#include <cstdint>
#include <utility>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndList.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/Sound.h"

struct SndCategory;
struct SndSample;
struct SndSound;

template <class T>
struct SndEnvelopeKey {
    T        value;
    uint32_t time;  // ms
};

// Keys in non-decreasing time order; the value between two keys is
// interpolated, after the last key it holds.
template <class T>
struct SndEnvelope {
    std::vector<SndEnvelopeKey<T>> keys;
    uint32_t index   = 0;
    uint32_t elapsed = 0;

    void Add(T value, uint32_t time) { keys.push_back({value, time}); }
    bool AtLast() const { return index + 1 >= keys.size(); }
    // Advances by dt ms and gives the value there.
    T Step(uint32_t dt);
};

// A play request with its envelopes: what a caller hands the engine, and each
// sound's own copy.
struct SndPlayInfo {
    SoundPlayRequest      req{};
    SndEnvelope<int32_t>  volume;
    SndEnvelope<float>    pitch;
    SndEnvelope<float>    pan;
};

// Behind an HSound: outlives its sound, then refers to nothing.
class CSoundHandle final : public HandleObject {
public:
    ~CSoundHandle() override;
    SndSound* m_sound = nullptr;
};

struct SndSound {
    SndLink<SndSound> sampleLink;  // the sample's sounds
    SndLink<SndSound> allLink;     // every sound object
    SndLink<SndSound> checkLink;   // started non-looping sounds
    SndLink<SndSound> envLink;     // envelopes and level meters
    SndLink<SndSound> loopLink;    // looping 3D sounds
    SndLink<SndSound> environmentLink;  // sounds whose script chose a reverb preset
    int32_t       heapIndex = -1;  // in the voice queue, -1 outside it
    int32_t       priorityKey = 0;
    SndPlayInfo   m_info;
    float         distanceSq = 0;
    CSoundHandle* m_handle = nullptr;
    HDevSound     m_buffer = nullptr;
    SndSample*    m_sample = nullptr;
    uint32_t      startTime = 0;
    uint32_t      envTime = 0;
    uint32_t      levelTime = 0;
    HDecodeTask   m_task = nullptr;
    bool          m_virtual = false;
    uint32_t      m_streamBytes = 0;  // a stream buffer's bytes counted by the cache
    SndCategory*  m_category = nullptr;
    HSndScriptContext m_context = nullptr;
    // Script parameters set while the sound waited for its file: its script
    // gets them as it starts.
    std::vector<std::pair<uint32_t, int32_t>> waitingParams;
    int32_t       scriptIndex = -1;  // in the script queue, -1 outside it
    uint32_t      scriptDue = 0;
    bool          resetPending = false;
    SndSoundEnvironment m_environment{};
    float         occlusionTarget = 1.0f;
    bool          occlusionTested = false;
    uint32_t      nextTestMs = 0;
};

// The sound type of flags: 0..4 (other values are taken as 0).
uint32_t SndTypeOf(uint32_t flags);
uint32_t SndPriorityClass(uint32_t flags);

// The common play step of every play call: a handle (or none for fire and
// forget) and, unless sound is off, the sound itself.
HSound    SndPlay(const char16_t fileName[], SndPlayInfo* info);
SndSound* SndSoundOf(HSound handle);

SndSound* SndSoundCreate(SndSample* sample, CSoundHandle* handle, const SndPlayInfo& info);
// 1 when playing or managed, 0 when refused (the caller destroys the sound).
int       SndSoundStart(SndSound* sound);
// A sound whose sample is a script: its context runs from the script queue.
void      SndSoundStartScript(SndSound* sound, HSndScriptCode code);
// 1 once the sound's stream has its device sound (or ended without one).
int       SndSoundStartStream(SndSound* sound);
void      SndSoundDestroy(SndSound* sound);
// Started: it plays, or the voice pass manages it.
bool      SndSoundStarted(const SndSound* sound);
void      SndSoundSetVolume(SndSound* sound, float volume);
void      SndSoundSetPosition(SndSound* sound, const float position[3]);
void      SndSoundAttenuate(SndSound* sound);

// Per frame.
void SndSoundsCheckFinished();
// Runs the scripts that are due.
void SndSoundsRunScripts();
// Every sound with a device sound gets its sends and occlusion.
void SndSoundsUpdateEnvironments();
// A re-initialisation: every sound ends but the scripted ones, which start
// their scripts again.
void SndSoundsDestroyUnscripted();
uint32_t SndSoundsScriptCount();
void SndSoundsVoicePass();
void SndSoundsAdvanceEnvelopes();
void SndSoundsRetype(uint32_t type);
void SndSoundsReattenuate();
// Hands every voice-queue sound's device sound to a fade-out task.
void SndSoundsFadeOutAll(uint32_t fadeMs);
void SndSoundsDestroyAll();
uint32_t SndSoundsInVoiceQueue();
uint32_t SndSoundsPlayingStreams();
uint32_t SndSoundsCount();
bool     SndSoundsCheckListEmpty();
// Calls fn for every sound object (tests and checks).
void SndSoundsForEach(void (*fn)(SndSound* sound, void* param), void* param);

// A fade of a linear scale 0..1 over time, giving an attenuation.
struct SndFader {
    float    scale = 1.0f;
    float    from = 1.0f;
    float    to = 1.0f;
    uint32_t start = 0;
    uint32_t end = 0;
    int32_t  attenuation = 0;
    bool     active = false;
};
void SndFaderBegin(SndFader* fader, float target, uint32_t timeMs);
// Moves an active fader to the frame clock's time; false when it was idle.
bool SndFaderAdvance(SndFader* fader);

// The five type faders.
void    SndFaderStart(uint32_t type, float target, uint32_t timeMs);
void    SndFaderSetScale(uint32_t type, float scale);
float   SndFaderTarget(uint32_t type);
int32_t SndFaderAttenuation(uint32_t type);
// Advances the active faders; true for each type whose attenuation was advanced.
void    SndFadersPass(bool advanced[]);
void    SndFadersReset();

// The attenuation a request gets from its type, own volumes and category.
int32_t SndAttenuation(const SoundPlayRequest& req, const SndCategory* category);
