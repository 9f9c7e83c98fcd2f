/*
 * Loads reverb presets from the sections of a profile and turns the sounds on the environment list
 * into one listener record. A load fills s_presets in section order; SndEnvironmentBlend picks
 * presets by the index a sound's script gives, adds them by volume, clamps the sum and sends it
 * when it differs from s_lastSent. Separately, SndSoundEnvironmentUpdate works out a sound's sends
 * and its occlusion from map traces. SndEnvironmentTick has to come before those updates, since it
 * advances the fader and renews the trace budget they share.
 */
#include "Engine/Sound/SndEnvironment.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Random.h"
#include "Engine/Map/Map.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndScript.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndTuning.h"

// Besides bounding the clamp, this is the zero point of the blend: a preset counts by how far its
// fields lie above these values. The order of the values is the slot order that ENV_INT and KEYS
// index.
const SndEnvironment SND_ENV_MIN = {
    -10000, -10000, -10000, 0.0f, 0.1f, 0.1f, 0.1f, -10000, 0.0f, {-1, -1, -1}, 0.075f, 0.0f,
    0.04f,  0.0f,   -10000, 0.0f, {-1, -1, -1},     0.0f,   -100.0f,
};
const SndEnvironment SND_ENV_MAX = {
    0, 0, 0, 10.0f, 20.1f, 2.0f, 2.0f, 1000, 0.3f, {1, 1, 1}, 0.25f, 1.0f, 4.0f, 1.0f, 2000, 1.0f, {1, 1, 1},
    1.0f, 0.0f,
};
const SndEnvironment SND_ENV_DEFAULT = {
    -1000, -100, 0,     0.0f, 1.49f, 0.83f,     1.0f, -2602, 0.007f, {0, 0, 0},
    0.25f, 0.0f, 0.25f, 0.0f, 200,   0.011f, {1, 0, 0}, 0.0f, -5.0f,
};
const SndSoundEnvironment SND_SOUND_ENV_DEFAULT = {0, 0, 0, 0, 0.0f, 0, 1.5f, 0.25f, 0, 0.25f, 0, 1.0f};

namespace {

const SndSoundEnvironment SOUND_ENV_MIN = {-10000, -10000, -10000, -10000, 0.0f, -10000,
                                           0.0f,   0.0f,   -10000, 0.0f,   -10000, 0.0f};
const SndSoundEnvironment SOUND_ENV_MAX = {1000, 0, 1000, 0, 10.0f, 0, 0.0f, 1.0f, 0, 1.0f, 0, 1.0f};
// Counted from zero, so this is the seventh slot. Its minimum and maximum are both 0.0, so
// clamping it would turn the default 1.5 into 0.
constexpr uint32_t SOUND_ENV_UNCLAMPED = 6;  // field 7

// Which fields of the listener record are integers (hundredths of a decibel).
constexpr bool ENV_INT[SND_ENV_FIELDS] = {
    true, true, true, false, false, false, false, true, false, false, false, false,
    false, false, false, false, true, false, false, false, false, false, false,
};
constexpr bool SOUND_ENV_INT[SND_SOUND_ENV_FIELDS] = {
    true, true, true, true, false, true, false, false, true, false, true, false,
};

// A key with several values fills consecutive slots from field on: ReflectionsPan starts at 9 with
// 3 values and takes slots 9, 10 and 11, so EchoTime follows at 12.
struct Key {
    const char16_t* name;
    uint32_t field;
    uint32_t values;
};
const Key KEYS[] = {
    {u"RoomEffect", 0, 1},         {u"RoomEffectHF", 1, 1},      {u"RoomEffectLF", 2, 1},
    {u"RoomRolloffFactor", 3, 1},  {u"DecayTime", 4, 1},         {u"DecayHFRatio", 5, 1},
    {u"DecayLFRatio", 6, 1},       {u"Reflections", 7, 1},       {u"ReflectionsDelay", 8, 1},
    {u"ReflectionsPan", 9, 3},     {u"EchoTime", 12, 1},         {u"EchoDepth", 13, 1},
    {u"ModulationTime", 14, 1},    {u"ModulationDepth", 15, 1},  {u"Reverb", 16, 1},
    {u"ReverbDelay", 17, 1},       {u"ReverbPan", 18, 3},        {u"EnvironmentDiffusion", 21, 1},
    {u"AirAbsorptionHF", 22, 1},
};

constexpr float   EAR_HEIGHT        = 120.0f;
constexpr float   NEAR_SQ           = 57600.0f;  // 240 units
constexpr float   FAR_SQ            = 35942400.0f;
constexpr float   OCCLUDED_FRACTION = 0.75f;
constexpr uint32_t TESTS_PER_FRAME  = 3;
constexpr uint32_t MIN_QUALITY      = 3;
constexpr float   OCCLUSION_SPEED   = 0.5f;  // per second

std::vector<SndEnvironment> s_presets;
SndEnvironment s_lastSent = SND_ENV_DEFAULT;
SndFader s_fader;
uint32_t s_testsThisFrame;
// Holds links and does not own the sounds. Its order decides the blend, which looks at the first
// SND_ENV_BLEND_SOUNDS entries from the head.
SndList<SndSound, &SndSound::environmentLink> s_list;
SndMapIsCreatedFn s_isCreated;
SndMapTestSegmentFn s_testSegment;

// The records are 32-bit slots, read and written one field at a time.
template <class T>
int32_t GetInt(const T& r, uint32_t i) {
    int32_t v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + 4 * i, 4);
    return v;
}
template <class T>
float GetFloat(const T& r, uint32_t i) {
    float v;
    std::memcpy(&v, reinterpret_cast<const uint8_t*>(&r) + 4 * i, 4);
    return v;
}
template <class T>
void SetInt(T* r, uint32_t i, int32_t v) {
    std::memcpy(reinterpret_cast<uint8_t*>(r) + 4 * i, &v, 4);
}
template <class T>
void SetFloat(T* r, uint32_t i, float v) {
    std::memcpy(reinterpret_cast<uint8_t*>(r) + 4 * i, &v, 4);
}

template <class T>
void Clamp(T* r, const T& lo, const T& hi, const T& def, const bool* isInt, uint32_t fields, uint32_t skip) {
    for (uint32_t i = 0; i < fields; ++i) {
        if (i == skip)
            continue;
        if (isInt[i]) {
            SetInt(r, i, std::min(std::max(GetInt(*r, i), GetInt(lo, i)), GetInt(hi, i)));
        } else {
            float v = GetFloat(*r, i);
            // NaN fails the comparisons in both max and min and would pass through unchanged, so
            // it is replaced first. An infinity takes the default too, not the nearer bound.
            if (!std::isfinite(v))
                v = GetFloat(def, i);
            SetFloat(r, i, std::min(std::max(v, GetFloat(lo, i)), GetFloat(hi, i)));
        }
    }
}

// Adds one preset per section, even for a section with none of the keys, so a preset's index is
// its section's position. Values are stored unclamped; SndEnvironmentBlend clamps the result.
void ReadPresets(HProfile profile) {
    HProfSectionEnum sections = ProfSectionEnumCreate(profile);
    while (const char16_t* section = ProfSectionEnumNext(sections)) {
        SndEnvironment e = SND_ENV_DEFAULT;
        for (const Key& k : KEYS) {
            for (uint32_t v = 0; v < k.values; ++v) {
                uint32_t field = k.field + v;
                // The current value is passed as the fallback, so a missing key keeps the default
                // record's value.
                if (ENV_INT[field])
                    SetInt(&e, field, ProfileGetInt(profile, section, k.name, GetInt(e, field), v));
                else
                    SetFloat(&e, field, ProfileGetFloat(profile, section, k.name, GetFloat(e, field), v));
            }
        }
        s_presets.push_back(e);
    }
    ProfSectionEnumClose(sections);
}

bool MapLoaded() {
    return s_isCreated ? s_isCreated() : MapIsCreated();
}

bool TestSegment(const float from[3], const float to[3], float* fraction) {
    if (s_testSegment)
        return s_testSegment(from, to, SND_OCCLUSION_FLAGS, fraction, nullptr);
    return MapQuerySight(from, to, SND_OCCLUSION_FLAGS, fraction);
}

// Puts the fader at full gain with no fade time, so a fade begun under the previous presets does
// not carry on.
void ResetFader() {
    s_fader = SndFader{};
    SndFaderBegin(&s_fader, 1.0f, 0);
}

}  // namespace

void SndClampEnvironment(SndEnvironment* e) {
    Clamp(e, SND_ENV_MIN, SND_ENV_MAX, SND_ENV_DEFAULT, ENV_INT, SND_ENV_FIELDS, SND_ENV_FIELDS);
}

void SndClampSoundEnvironment(SndSoundEnvironment* e) {
    Clamp(e, SOUND_ENV_MIN, SOUND_ENV_MAX, SND_SOUND_ENV_DEFAULT, SOUND_ENV_INT, SND_SOUND_ENV_FIELDS,
          SOUND_ENV_UNCLAMPED);
}

void SoundLoadEnvironments(const char16_t path[]) {
    ResetFader();
    s_presets.clear();
    if (!path || !*path)
        return;
    HProfile profile = ProfileCreate();
    // An archive file's name with no archive open (a test, a tool) is missing.
    bool reachable = !FileNameToId(path) || FileArchiveHasDefault();
    if (!reachable || !ProfileAddFile(profile, path)) {
        if (FileId id = FileNameToId(path))
            LogMsgW(LOG_ERROR, u"Sound: Failed to load eax init file %#08x", id);
        else
            LogMsgW(LOG_ERROR, u"Sound: Failed to load eax init file %s", path);
    } else {
        ReadPresets(profile);
    }
    ProfileClose(profile);
}

bool SndEnvironmentLoadText(const void* data, size_t bytes) {
    ResetFader();
    s_presets.clear();
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, data, bytes);
    ReadPresets(profile);
    ProfileClose(profile);
    return !s_presets.empty();
}

uint32_t SndEnvironmentPresetCount() {
    return (uint32_t)s_presets.size();
}

// Points into s_presets, so the next load or SndEnvironmentFree invalidates it. Null past the end.
const SndEnvironment* SndEnvironmentPreset(uint32_t index) {
    return index < s_presets.size() ? &s_presets[index] : nullptr;
}

void SndEnvironmentFree() {
    std::vector<SndEnvironment>().swap(s_presets);
    while (SndSound* s = s_list.Head())
        s_list.Remove(s);
}

void SndEnvironmentApply(bool on) {
    SndEnvironment e = SND_ENV_DEFAULT;
    if (!on) {
        e.room = -10000;
        e.roomHF = 0;
        e.roomLF = 0;
    }
    s_lastSent = e;
    SndGetDevice()->SetEnvironment(e);
}

// Starts from SND_ENV_MIN and adds, for each usable preset, its height above that floor times the
// sound's gain. One sound at gain 1 with room -1000 gives -10000 + 9000 = -1000, the preset
// itself; a second such sound at gain 0.5 adds 4500 more, and the clamp brings 3500 down to 0.
void SndEnvironmentBlend() {
    if (s_presets.empty() || !s_list.Head())
        return;
    SndEnvironment r = SND_ENV_MIN;
    uint32_t n = 0, used = 0;
    // n also counts the sounds skipped below, so a sound without a usable preset still takes one
    // of the places.
    for (SndSound* s = s_list.Head(); s && n < SND_ENV_BLEND_SOUNDS; s = s_list.Next(s), ++n) {
        int32_t index = s->m_context ? SndScriptGetEnvironmentIndex(s->m_context) : -1;
        // A script and an init file that do not match: that sound is left out.
        if (index < 0 || (uint32_t)index >= s_presets.size())
            continue;
        const SndEnvironment& p = s_presets[(uint32_t)index];
        ++used;
        float w = SndMillibelsToGain(s->m_info.req.volume2);
        for (uint32_t i = 0; i < SND_ENV_FIELDS; ++i) {
            if (ENV_INT[i]) {
                // Presets are not clamped, so the difference is taken in 64 bits: 2147483647 less
                // -10000 would overflow 32. The sum is then held to the int32_t range before it is
                // stored.
                int64_t sum = (int64_t)GetInt(r, i) + (int64_t)(w * (float)((int64_t)GetInt(p, i) - GetInt(SND_ENV_MIN, i)));
                SetInt(&r, i, (int32_t)std::min<int64_t>(std::max<int64_t>(sum, INT32_MIN), INT32_MAX));
            } else {
                SetFloat(&r, i, GetFloat(r, i) + w * (GetFloat(p, i) - GetFloat(SND_ENV_MIN, i)));
            }
        }
    }
    // No sound of a preset that exists: the listener keeps what it has.
    if (!used)
        return;
    SndClampEnvironment(&r);
    if (!std::memcmp(&r, &s_lastSent, sizeof(r)))
        return;
    // Kept even while effects are off and nothing is sent; SndEnvironmentApply overwrites it when
    // they are switched.
    s_lastSent = r;
    if (SoundGetEax())
        SndGetDevice()->SetEnvironment(r);
}

const SndEnvironment& SndEnvironmentLastSent() {
    return s_lastSent;
}

void SndEnvironmentFade(float target, uint32_t ms) {
    SndFaderBegin(&s_fader, target, ms);
}

void SndEnvironmentTick() {
    SndFaderAdvance(&s_fader);
    s_testsThisFrame = 0;
}

int32_t SndEnvironmentFaderAttenuation() {
    return s_fader.attenuation;
}

// Once a sound is tested, e.occlusion carries its state between calls: the last millibels become a
// gain again, move one step towards occlusionTarget (1 is open) and are stored back under the
// fader's cap. A sound coming out of a fade therefore climbs from the capped value at
// OCCLUSION_SPEED.
void SndSoundEnvironmentUpdate(SndSound* s) {
    const SndEngineState& st = SndState();
    bool on = SoundGetEax();
    SndSoundEnvironment& e = s->m_environment;
    int32_t effects = on && s->m_category ? s->m_category->effects : -10000;
    e.room = effects;
    e.roomHF = effects;
    float current = SndMillibelsToGain(e.occlusion);
    const SoundPlayRequest& r = s->m_info.req;
    // The signed difference keeps working when the millisecond clock wraps.
    if (!s->occlusionTested || (int32_t)(st.now - s->nextTestMs) > 0) {
        const float ear[3] = {st.listener[0], st.listener[1], st.listener[2] - EAR_HEIGHT};
        float dx = r.position[0] - ear[0], dy = r.position[1] - ear[1], dz = r.position[2] - ear[2];
        float d2 = dx * dx + dy * dy + dz * dz;
        // Open unless the test below finds otherwise, so coming near the sound or unloading the
        // map lifts the occlusion.
        s->occlusionTarget = 1.0f;
        // The first trace of a sound ignores the budget but counts towards it, so a frame can run
        // more than TESTS_PER_FRAME.
        if ((r.flags & SND_FLAG_3D) && MapLoaded() && on && d2 > NEAR_SQ && SoundGetQuality() >= MIN_QUALITY &&
            (s_testsThisFrame < TESTS_PER_FRAME || !s->occlusionTested)) {
            float fraction = 1.0f;
            bool occluded = TestSegment(ear, r.position, &fraction) && fraction < OCCLUDED_FRACTION;
            // The random part spreads sounds that were tested together over different frames.
            s->nextTestMs = st.now + 1500 + RandomInt(0, 500);
            s->occlusionTested = true;
            ++s_testsThisFrame;
            // The target falls from 0.4 close by to 0.2 at FAR_SQ and beyond; at half of FAR_SQ it
            // is 0.4 - 0.2 * 0.5 = 0.3.
            if (occluded)
                s->occlusionTarget = 0.4f - 0.2f * std::min(d2 / FAR_SQ, 1.0f);
        }
    }
    if (!s->occlusionTested) {
        current = s->occlusionTarget;
    } else {
        // A 20 ms frame moves the gain by 0.01, so going from 1.0 to 0.4 takes about 1.2 seconds.
        float step = OCCLUSION_SPEED * (float)st.stepMs / 1000.0f;
        float t = s->occlusionTarget;
        current = current < t ? std::min(current + step, t) : std::max(current - step, t);
    }
    // The lower of the two wins; they are not added.
    e.occlusion = std::min(SoundToMillibels(current), s_fader.attenuation);
    SndClampSoundEnvironment(&e);
    if (s->m_buffer)
        SndGetDevice()->SetSoundEnvironment(s->m_buffer, e);
}

void SndEnvironmentJoin(SndSound* s) {
    // PushBack asserts on a linked record, so joining twice has to be caught here.
    if (!s_list.Linked(s))
        s_list.PushBack(s);
}

void SndEnvironmentLeave(SndSound* s) {
    s_list.Remove(s);
}

uint32_t SndEnvironmentListCount() {
    return s_list.Count();
}

void SndEnvironmentTestSetMap(SndMapIsCreatedFn isCreated, SndMapTestSegmentFn testSegment) {
    s_isCreated = isCreated;
    s_testSegment = testSegment;
}
