// The front of the sound engine: chooses and opens the device, starts the
// decode thread, keeps the settings and the parameter table, and runs the
// per-frame tick.
#include "Engine/Sound/SndMain.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "Base/Os/ExeTime.h"
#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Random.h"
#include "Engine/Sound/OpenAL/OpenALDevice.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndMusic.h"
#include "Engine/Sound/SndSound.h"
#include "Engine/Sound/SndThread.h"
#include "Engine/Sound/SndTuning.h"

namespace {

constexpr uint32_t SOUND_KEY          = HandleKey("asnd");
// A longer gap between ticks counts as this much, so after a 5 second stall occlusion and the load
// factor move by 200 ms.
constexpr uint32_t FRAME_STEP_MAX_MS  = 200;
constexpr int      HARDWARE_2D_NEEDED = 28;
constexpr float    ROLLOFF            = 1.5f;
constexpr float    MIN_FACTOR         = 0.3f;
constexpr float    MAX_FACTOR         = 40.0f;
constexpr float    DEFAULT_SCALE      = 480.0f;

struct Notify {
    SoundNotifyProc fn;
    uintptr_t       userData;
};

SndEngineState s_state = {
    0, 0, false, false, {0, 0, 0}, {0, 1, 0}, 0, 0, 1.0f, 32, 2, true, false,
};

uint32_t s_setting;
uint32_t s_quality = SND_DEFAULT_QUALITY;
// About 0.8 as a gain, the value SoundApplyDefaults restores.
int32_t  s_volume[SND_NUM_TYPES] = {-193, -193, -193, -193, -193};
bool     s_hardware3d;
bool     s_openAL;
bool     s_forceStereo;
bool     s_eax;
void*    s_window;
std::unordered_map<uint32_t, int32_t> s_params;
std::unordered_map<uint32_t, Notify>  s_notify;
RandomLcg s_rng = {1, 1};  // the scripts' generator
// False until the first SoundUpdate, which has no earlier tick to measure from.
bool     s_updated;
uint32_t s_prevNow;
uint32_t s_lastVoicePass;
uint32_t s_lastFadePass;
uint32_t (*s_clock)();
uint32_t s_memoryMb;
ISoundDevice* s_muteDevice;

uint32_t Now() {
    return s_clock ? s_clock() : ExeTimeGetMs();
}

ISoundDevice* Device() {
    return SndGetDevice();
}

ISoundDevice* Mute() {
    return s_muteDevice ? s_muteDevice : MuteDevice();
}

void ApplyEnvironment() {
    SndEnvironmentApply(s_eax);
}

// Depends on both the hardware mode and the current tuning, so it runs again after either changes.
// In mode 0 the device's 3D channel count limits the voices as well; the max with 0 keeps a
// negative count from turning into a huge unsigned one.
void ComputeMaxVoices() {
    ISoundDevice* d = Device();
    switch (s_state.hardwareMode) {
        case 1:
            s_state.maxVoices = SndTuningRow(0).maxVoices;
            break;
        case 0:
            s_state.maxVoices = std::min<uint32_t>((uint32_t)std::max(d->Get3dChannelCount(), 0),
                                                   SndGetTuning().maxVoices);
            break;
        default:
            s_state.maxVoices = SndGetTuning().maxVoices;
            break;
    }
}

// Mode 2 means hardware 3D is off. With it on, a device with fewer than 28 2D channels gives mode
// 1 and one with 28 or more gives mode 0. Mode 2 also decides effects anew from the setting and
// sends the environment again, so an earlier SoundSetEax(true) does not outlast it unless the
// setting is OpenAL.
void ComputeHardwareMode() {
    if (s_hardware3d) {
        s_state.hardwareMode = Device()->Get2dChannelCount() < HARDWARE_2D_NEEDED ? 1 : 0;
    } else {
        s_state.hardwareMode = 2;
        s_eax = s_setting == SND_DEVICE_OPENAL;
        ApplyEnvironment();
    }
    ComputeMaxVoices();
}

// The device a setting opens at start-up. OpenAL is this system's device: it
// stands where the default would pick DirectSound or FMOD.
ISoundDevice* InitDevice() {
    switch (s_setting) {
        case SND_DEVICE_DEFAULT:
        case SND_DEVICE_OPENAL:
            return OpenALDevice();
        case SND_DEVICE_FMOD:
            return FModDevice();
        case SND_DEVICE_DSOUND:
            return DsDevice();
        case SND_DEVICE_MUTE:
            return Mute();
        case SND_DEVICE_NULL:
            return NullDevice();
        default:
            return Device();
    }
}

// The device a re-initialisation opens. The mute setting keeps the mute
// device: a new device for an option change must not turn a muted game's
// sound on, nor off for good.
ISoundDevice* ReinitDevice() {
    switch (s_setting) {
        case SND_DEVICE_DSOUND:
            return DsDevice();
        case SND_DEVICE_MUTE:
            return Mute();
        case SND_DEVICE_DEFAULT:
        case SND_DEVICE_OPENAL:
            return OpenALDevice();
        default:
            // Reached for the FMOD, null and unknown settings: the hardware modes take
            // DirectSound, software mode takes FMOD.
            return s_state.hardwareMode != 2 ? DsDevice() : FModDevice();
    }
}

void StartListener() {
    SoundSet3dParams(ROLLOFF, MIN_FACTOR, MAX_FACTOR, DEFAULT_SCALE);
    const float origin[3] = {0, 0, 0};
    const float facing[3] = {0, 1, 0};
    std::copy(origin, origin + 3, s_state.listener);
    std::copy(facing, facing + 3, s_state.facing);
    // Stands in for a SoundSetListener call, without which the tick would hold back the voice
    // pass.
    s_state.listenerSet = true;
    s_state.dirty = true;
}

// Opens the chosen device and starts the decode thread; false when sound is off.
bool OpenDevice(ISoundDevice* device, const char failed[], const char threadFailed[]) {
    // Has to be current before Open: on failure SoundShutdown works on the current device,
    // shutting this one down and leaving the null device in its place. The stereo choice also goes
    // in before opening.
    SndSetDevice(device);
    device->SetForceStereo(s_forceStereo);
    if (!device->Open()) {
        LogMsg(LOG_ERROR, "%s", failed);
        SoundShutdown();
        return false;
    }
    if (!SndThreadStart()) {
        LogMsg(LOG_ERROR, "%s", threadFailed);
        SoundShutdown();
        return false;
    }
    return true;
}

CSoundHandle* HandleOf(HSound handle) {
    ASSERTMSG(handle, "handle");
    return static_cast<CSoundHandle*>(HandleGetObject(HandleRecOf(handle), SOUND_KEY));
}

bool Finite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

float Clamp01(float v) {
    // Written so that NaN fails the first test and gives 0.
    return v >= 0.0f ? (v <= 1.0f ? v : 1.0f) : 0.0f;
}

// The load factor nears 1 when idle and 0 when the voices are full. With 24 sounds counted against
// 32 voices the target is 1 - 0.75 = 0.25. A gap of 0.1 or less is ignored, so small swings do not
// show; beyond it the factor falls at up to 0.5 a second but rises at 0.03, dropping quickly under
// load and recovering slowly. A limit of no voices counts as full.
void UpdateLoadFactor() {
    uint32_t queued = SndSoundsInVoiceQueue() - SndSoundsPlayingStreams();
    float u = s_state.maxVoices ? Clamp01((float)queued / (float)s_state.maxVoices) : 1.0f;
    float target = 1.0f - u;
    float& l = s_state.loadFactor;
    float dt = (float)s_state.stepMs / 1000.0f;
    if (target > l + 0.1f)
        l += std::min(target - l, 0.03f) * dt;
    else if (target < l - 0.1f)
        l -= std::min(l - target, 0.5f) * dt;
    l = Clamp01(l);
    SndCategoryUpdateLimits();
}

// An option the device is opened with: a change opens the device again.
void SetDeviceOption(bool* option, bool on) {
    bool changed = on != *option;
    *option = on;
    // Runs before a reopen because ReinitDevice can choose by the hardware mode.
    ComputeHardwareMode();
    // The null device is not reopened; the stored option waits for the next open.
    if (changed && !SndIsNullDevice())
        SoundReinit();
}

void RetypeAll(uint32_t type) {
    SndSoundsRetype(type);
    SndMusicRetype(type);
}

}  // namespace

SndEngineState& SndState() {
    return s_state;
}

int32_t SoundTypeVolumeMb(uint32_t type) {
    ASSERT(type < SND_NUM_TYPES);
    // Adding millibels multiplies the gains: the type's volume times its fade.
    return s_volume[type] + SndFaderAttenuation(type);
}

bool SndIsNullDevice() {
    return Device() == NullDevice();
}

void SoundTestSetClock(uint32_t (*clock)()) {
    s_clock = clock;
    // The decode thread has to run on the same time as the tick.
    SndThreadSetClock(clock);
}

void SoundTestSetManualDecode(bool manual) {
    SndThreadSetManual(manual);
}

void SoundTestSetMemoryMb(uint32_t mb) {
    s_memoryMb = mb;
}

void SoundTestSetMuteDevice(ISoundDevice* device) {
    s_muteDevice = device;
}

RandomLcg* SndScriptRandom() {
    return &s_rng;
}

// ---- Life cycle ---------------------------------------------------------------

void SoundSetDeviceSetting(uint32_t setting) {
    // Switches no device by itself; SoundInit and SoundReinit read it when they open one.
    s_setting = setting;
}

uint32_t SoundGetDeviceSetting() {
    return s_setting;
}

void SoundSetWindow(void* window) {
    s_window = window;
}

void* SoundGetWindow() {
    return s_window;
}

void SoundOpenAhead() {
    if (s_setting == SND_DEVICE_DEFAULT || s_setting == SND_DEVICE_OPENAL)
        OpenALOpenAhead();
}

void SoundDropAhead() {
    OpenALDropAhead();
}

// The clock, random generator, cache budget and faders are set before the device is chosen, so
// they are ready under the null setting too, where no decode thread is started. When opening
// fails, SoundShutdown has already run.
void SoundInit(uint32_t seed) {
    s_state.now = Now();
    s_lastVoicePass = s_lastFadePass = s_state.now;
    SoundSetParam(SND_PARAM_STARTUP, 0);
    // A non-zero seed makes the scripts' random sequence repeatable; 0 draws a fresh one.
    RandomLcgInit(&s_rng, (int32_t)(seed ? seed : RandomU32()));
    SndCacheSetBudget(s_memoryMb);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndFaderStart(type, 1.0f, 0);
    if (s_setting == SND_DEVICE_NULL) {
        SndSetDevice(NullDevice());
        return;
    }
    if (!OpenDevice(InitDevice(), "Sound failed to init", "Sound decode thread failed to init"))
        return;
    ComputeHardwareMode();
    StartListener();
    ISoundDevice* d = Device();
    OsSetSoundInfo(d->GetDeviceName(), d->GetVendorName(), (uint32_t)d->Get2dChannelCount(),
                   (uint32_t)d->Get3dChannelCount(), (uint32_t)d->GetEaxLevel());
    SoundSetParam(SND_PARAM_MUSIC_EVENT, 0);
    SoundSetParam(SND_PARAM_MUSIC_EVENT_ARG, 0);
    SoundSetParam(SND_PARAM_MUSIC_CONTEXT, 0);
}

// Sounds and music are cleared first, while the old device is still there, and the decode thread
// stops before the samples are released and the device is shut down. Parameters, notifications,
// categories and presets stay, unlike after SoundShutdown, which runs if the new device does not
// open.
void SoundReinit() {
    ISoundDevice* old = Device();
    SndSoundsDestroyUnscripted();
    SndMusicFreeAll();
    old->ClearFailed();
    SndThreadStop();
    SndCacheReleaseSamples();
    old->Shutdown();
    if (!OpenDevice(ReinitDevice(), "Sound failed to re-initialize", "Sound decode thread failed to re-initialize"))
        return;
    ComputeMaxVoices();
    StartListener();
    ApplyEnvironment();
}

// Leaves the null device current, so later calls still have a device to go to. Sounds and music go
// first, then the decode thread, then the cache and the device they work with. The presets are
// dropped too and have to be loaded again, while volumes and options keep their values.
void SoundShutdown() {
    s_notify.clear();
    s_params.clear();
    SndSoundsDestroyAll();
    SndMusicFreeAll();
    ISoundDevice* d = Device();
    d->ClearFailed();
    SndThreadStop();
    SndCacheFree();
    ASSERTMSG(SndSoundsCheckListEmpty(), "!s_checkSnd.Head()");
    d->Shutdown();
    SndCategoryFreeAll();
    SndEnvironmentFree();
    SndSetDevice(NullDevice());
    SoundDropAhead();
}

// The order matters: the frame clock is set before the sounds are worked on, SndEnvironmentTick
// renews the trace budget before SndSoundsUpdateEnvironments, and the device is updated after the
// sounds have been. A device that reports failure then brings the engine down to the null device.
void SoundUpdate() {
    uint32_t now = Now();
    // Makes the first step 0 instead of the time since the clock began.
    if (!s_updated) {
        s_updated = true;
        s_prevNow = now;
    }
    // Unsigned subtraction gives the right step even when the clock wraps.
    uint32_t step = now - s_prevNow;
    s_state.now = now;
    s_state.stepMs = step > FRAME_STEP_MAX_MS ? FRAME_STEP_MAX_MS : step;
    SndSetFrameClock(now, s_state.stepMs);

    SndThreadRetire();
    SndSoundsCheckFinished();
    SndCacheLoadPending();
    SndSoundsRunScripts();
    SndEnvironmentTick();

    const SndTuning& tuning = SndGetTuning();
    // In software mode a pass is due once voicePassSoftwareMs has gone by. Before that, quality 0
    // and 1 throw away a dirty mark, while quality 2 and up let it bring the pass forward. The
    // hardware modes keep the mark at any quality.
    if (s_state.hardwareMode == 2) {
        if (now - s_lastVoicePass >= tuning.voicePassSoftwareMs)
            s_state.dirty = true;
        else if (s_quality < 2)
            s_state.dirty = false;
    } else if (now - s_lastVoicePass >= tuning.voicePassHardwareMs) {
        s_state.dirty = true;
    }
    // A pass also needs a listener reported since the last pass; until one arrives it is put off.
    // FMOD gets a pass on each tick, whatever the marks say.
    if (Device() == FModDevice() || (s_state.dirty && s_state.listenerSet)) {
        Device()->UpdateListener(s_state.listener, s_state.facing);
        SndSoundsVoicePass();
        // The listener's reverb changes at the rate of voice passes, not at each tick.
        SndEnvironmentBlend();
        s_state.dirty = false;
        s_state.listenerSet = false;
        s_lastVoicePass = now;
    }

    SndSoundsUpdateEnvironments();
    SndSoundsAdvanceEnvelopes();
    SndMusicUpdate();

    // A fade started by SoundFadeType moves here, at intervals of at least envelopeStepMs, and its
    // new attenuation reaches sounds and music through RetypeAll. Types whose fader did not move
    // are left alone.
    if (now - s_lastFadePass >= tuning.envelopeStepMs) {
        s_lastFadePass = now;
        bool advanced[SND_NUM_TYPES];
        SndFadersPass(advanced);
        for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
            if (advanced[type])
                RetypeAll(type);
    }

    SndCacheEvict();
    UpdateLoadFactor();

    Device()->Update();
    if (Device()->HasFailed()) {
        LogMsg(LOG_ERROR, "A serious sound error occurred, turning off sound.");
        SoundShutdown();
    }
    s_prevNow = now;
}

// ---- Playing ------------------------------------------------------------------

HSound SndPlay(const char16_t fileName[], SndPlayInfo* info) {
    // The handle is made before anything can refuse the sound, so a caller that asked for one gets
    // one to close even on the null device or after a bad position. With SND_FLAG_NO_HANDLE the
    // result is null.
    ASSERTMSG(fileName, "filename");
    SoundPlayRequest& r = info->req;
    CSoundHandle* handle = nullptr;
    HSound result = nullptr;
    if (r.flags & SND_FLAG_NO_HANDLE) {
        // Without a handle the caller could not end a looping sound with SoundStop.
        ASSERTMSG((r.flags & SND_FLAG_LOOPING) == 0, "(info.flags & SND_FLAG_LOOPING) == 0");
        r.flags |= SND_FLAG_NO_HANDLE_INTERNAL;
    } else {
        handle = new CSoundHandle;
        result = reinterpret_cast<HSound>(HandleCreate(handle, "HSound", SOUND_KEY, nullptr, nullptr));
    }
    if (SndIsNullDevice())
        return result;
    // Values the device cannot take: a position is refused, a scale falls back
    // to the default one.
    if (r.flags & SND_FLAG_3D) {
        if (!Finite3(r.position)) {
            LogMsg(LOG_ERROR, "Sound '%S' refused: its position is not finite", fileName);
            return result;
        }
        if ((r.flags & SND_FLAG_DISTANCE) && !(std::isfinite(r.distanceScale) && r.distanceScale >= 0.0f))
            r.flags &= ~SND_FLAG_DISTANCE;
    }
    if ((r.flags & SND_FLAG_DISTANCE) && r.distanceScale == 0.0f)
        r.flags &= ~SND_FLAG_DISTANCE;
    // Pan and a world position exclude each other; pan wins.
    if ((r.flags & SND_FLAG_PAN) && (r.flags & SND_FLAG_3D))
        r.flags &= ~SND_FLAG_3D;
    SndCacheRequest(fileName, handle, *info);
    return result;
}

SndSound* SndSoundOf(HSound handle) {
    return HandleOf(handle)->m_sound;
}

HSound SoundPlay(const char16_t fileName[], uint32_t flags) {
    ASSERTMSG(!(flags & SND_PLAY_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    SndPlayInfo info;
    info.req.flags = flags;
    return SndPlay(fileName, &info);
}

HSound SoundPlay3d(const char16_t fileName[], uint32_t flags, const float position[3], float distanceScale) {
    ASSERTMSG(!(flags & SND_PLAY3D_NOT_ALLOWED), "! (flags & NOT_ALLOWED)");
    // A line per sound placed in the world: what a running game was heard
    // to play, whatever the device (an archive file by its id).
    if (LogHasSink()) {
        char16_t shown[FILE_DISPLAY_CHARS];
        FileNameForDisplay(fileName, shown);
        LogMsg(LOG_DEBUG, "Sound: 3D '%S' flags %#x at %.1f %.1f %.1f", shown, flags, double(position[0]),
               double(position[1]), double(position[2]));
    }
    SndPlayInfo info;
    info.req.flags = flags | SND_FLAG_3D | SND_FLAG_DISTANCE;
    std::copy(position, position + 3, info.req.position);
    info.req.distanceScale = distanceScale;
    return SndPlay(fileName, &info);
}

void SoundStop(HSound handle, uint32_t fadeMs) {
    SndSound* s = HandleOf(handle)->m_sound;
    if (!s)
        return;
    if (s->m_context)
        SndScriptStop(s->m_context, fadeMs);
    // The fade is given to the device buffer because the sound's record is destroyed right after,
    // without waiting for it.
    if (fadeMs && s->m_buffer)
        SndFadeOut(s->m_buffer, fadeMs, s->m_info.req.attenuation);
    SndSoundDestroy(s);
}

void SoundDetach(HSound handle) {
    CSoundHandle* h = HandleOf(handle);
    // Both pointers are cut, so the sound goes on without its handle and the handle reports that
    // nothing is playing.
    if (SndSound* s = h->m_sound)
        s->m_handle = nullptr;
    h->m_sound = nullptr;
}

bool SoundIsPlaying(HSound handle) {
    return HandleOf(handle)->m_sound != nullptr;
}

float SoundGetLevel(HSound handle) {
    SndSound* s = HandleOf(handle)->m_sound;
    if (s && s->m_context)
        return SndScriptGetLevel(s->m_context);
    return s ? s->m_sample->lastLevel : 0.0f;
}

void SoundSetHandleVolume(HSound handle, float volume) {
    ASSERTMSG(volume >= SND_MIN_VOLUME, "volume >= SND_MIN_VOLUME");
    ASSERTMSG(volume <= SND_MAX_VOLUME, "volume <= SND_MAX_VOLUME");
    if (SndSound* s = HandleOf(handle)->m_sound)
        SndSoundSetVolume(s, volume);
}

bool SoundSetPosition(HSound handle, const float position[3]) {
    SndSound* s = HandleOf(handle)->m_sound;
    if (!s)
        return false;
    SndSoundSetPosition(s, position);
    return true;
}

void SoundSetScriptParam(HSound handle, uint32_t key, int32_t value) {
    // Only a sound that runs a script keeps parameters, or one that waits
    // for its file (which may be a script) and so has not started.
    SndSound* s = HandleOf(handle)->m_sound;
    if (s && s->m_context) {
        SndScriptSetParam(s->m_context, key, value);
    } else if (s && !SndSoundStarted(s)) {
        // Setting a key again replaces its waiting value, so the list holds one entry for a key.
        auto it = std::find_if(s->waitingParams.begin(), s->waitingParams.end(),
                               [key](const auto& p) { return p.first == key; });
        if (it != s->waitingParams.end())
            it->second = value;
        else
            s->waitingParams.emplace_back(key, value);
    }
}

void SoundClose(HSound handle) {
    HandleCloseOpt(HandleRecOf(handle));
}

// ---- Volumes and fades ----------------------------------------------------------

void SoundSetVolume(uint32_t type, float volume) {
    ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    int32_t mb = SoundToMillibels(Clamp01(volume));
    if (mb == s_volume[type])
        return;
    s_volume[type] = mb;
    RetypeAll(type);
}

float SoundGetTypeVolume(uint32_t type) {
    ASSERTMSG(type < SND_NUM_TYPES, "(unsigned)type < arrsize(s_volume)");
    // Volumes are held as whole millibels, so the value read back can differ slightly from the one
    // set: -193 reads as about 0.801.
    return Clamp01(SndMillibelsToGain(s_volume[type]));
}

void SoundFadeType(uint32_t type, float target, uint32_t timeMs) {
    ASSERTMSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    ASSERTMSG(target >= 0.0f && target <= 1.0f, "scale >= 0.0f && scale <= 1.0f");
    SndFaderStart(type, target, timeMs);
}

float SoundGetTypeFade(uint32_t type) {
    ASSERTMSG(type < SND_NUM_TYPES, "type < SND_NUM_TYPES");
    return SndFaderTarget(type);
}

void SoundSetMasterVolume(float scale) {
    scale = Clamp01(scale);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        SndFaderSetScale(type, scale);
}

void SoundStopAll(uint32_t fadeMs) {
    // Fade-outs have to begin before the records are destroyed.
    SndSoundsFadeOutAll(fadeMs);
    SndMusicStopAll();
    SndSoundsDestroyAll();
    SndMusicFreeAll();
}

// ---- Parameters and notifications ---------------------------------------------

int32_t SoundSetParam(uint32_t key, int32_t value) {
    // Two keys are also passed to the music as plugin parameters 1 and 2; the rest are just
    // stored.
    s_params[key] = value;
    if (key == SND_PARAM_MUSIC_EVENT)
        SndMusicSetPluginParam(1, value);
    else if (key == SND_PARAM_MUSIC_CONTEXT)
        SndMusicSetPluginParam(2, value);
    return value;
}

int32_t SoundGetParam(uint32_t key) {
    auto it = s_params.find(key);
    // Looks up without inserting; a key that was not set reads as 0.
    return it == s_params.end() ? 0 : it->second;
}

int32_t SoundGetEventId() {
    return SoundGetParam(SND_PARAM_MUSIC_EVENT);
}

void SoundSetMusicState(int32_t eventId, int32_t value) {
    SoundSetParam(SND_PARAM_MUSIC_EVENT, eventId);
    SoundSetParam(SND_PARAM_MUSIC_EVENT_ARG, value);
}

void SoundSetMusicContext(int32_t value) {
    SoundSetParam(SND_PARAM_MUSIC_CONTEXT, value);
}

void SoundRegisterNotify(SoundNotifyProc fn, uint32_t key, uintptr_t userData) {
    ASSERTMSG(fn, "fn");
    // One callback for a key: registering again replaces it.
    s_notify[key] = Notify{fn, userData};
}

void SoundUnregisterNotify(uint32_t key) {
    s_notify.erase(key);
}

void SoundNotify(uint32_t key) {
    auto it = s_notify.find(key);
    // Nothing reads the entry after the call, so the callback may unregister its own key.
    if (it != s_notify.end())
        it->second.fn(it->second.userData);
}

// ---- Listener and 3D ----------------------------------------------------------------

void SoundSetListener(const float position[3], const float facing[3]) {
    // Set even when the move is too small to store, because the voice pass waits for this mark.
    s_state.listenerSet = true;
    float dx = position[0] - s_state.listener[0];
    float dy = position[1] - s_state.listener[1];
    float dz = position[2] - s_state.listener[2];
    // Equals the cosine of the turn when both facings have length 1.
    float dot = facing[0] * s_state.facing[0] + facing[1] * s_state.facing[1] + facing[2] * s_state.facing[2];
    const SndTuning& tuning = SndGetTuning();
    // The signed cosine: a listener turned right round (dot -1) has turned
    // furthest of all, and its ears swap.
    if (dx * dx + dy * dy + dz * dz > tuning.listenerMoveThreshold || dot < tuning.listenerTurnThreshold) {
        // Moves are measured from the last stored position, not the last reported one, so small
        // ones add up until they pass the threshold.
        std::copy(position, position + 3, s_state.listener);
        std::copy(facing, facing + 3, s_state.facing);
    }
}

void SoundSet3dParams(float rolloff, float minFactor, float maxFactor, float defaultScale) {
    ASSERTMSG(rolloff >= 0, "rolloff >= 0");
    ASSERTMSG(rolloff <= 10, "rolloff <= 10");
    s_state.dirty = true;
    s_state.maxFactorSq = maxFactor * maxFactor;
    // With StartListener's values this is (40 * 480) squared, a range of 19200 units.
    s_state.maxDistanceSq = (maxFactor * defaultScale) * (maxFactor * defaultScale);
    Device()->Set3dParams(rolloff, minFactor, maxFactor, defaultScale);
}

// ---- Options --------------------------------------------------------------------

void SoundSetQuality(uint32_t level) {
    if (level == s_quality)
        return;
    // Levels past the last are lowered to the last.
    s_quality = level < SND_QUALITY_LEVELS ? level : SND_QUALITY_LEVELS - 1;
    SndSetQuality(s_quality);
    ComputeMaxVoices();
}

uint32_t SoundGetQuality() {
    return s_quality;
}

void SoundSetPlayInBackground(bool on) {
    s_state.playInBackground = on;
}

bool SoundGetPlayInBackground() {
    return s_state.playInBackground;
}

void SoundSetAppActive(bool active) {
    s_state.appActive = active;
    SndSoundsReattenuate();
    SndMusicRetype(SND_TYPE_MUSIC);
}

void SoundSetHardware3d(bool on) {
    SetDeviceOption(&s_hardware3d, on);
}

bool SoundGetHardware3d() {
    return s_hardware3d;
}

void SoundSetForceStereo(bool on) {
    SetDeviceOption(&s_forceStereo, on);
}

bool SoundGetForceStereo() {
    return s_forceStereo;
}

void SoundSetOpenAL(bool on) {
    bool changed = on != s_openAL;
    s_openAL = on;
    s_setting = on ? SND_DEVICE_OPENAL : SND_DEVICE_DEFAULT;
    s_eax = on;
    ApplyEnvironment();
    if (changed && !SndIsNullDevice())
        SoundReinit();
}

bool SoundGetOpenAL() {
    return s_openAL;
}

void SoundSetEax(bool on) {
    // With the OpenAL setting effects cannot be switched off.
    s_eax = on || s_setting == SND_DEVICE_OPENAL;
    ApplyEnvironment();
}

bool SoundGetEax() {
    return s_eax;
}

// Returns the options to their start values but leaves the device setting alone. With both
// hardware 3D and forced stereo on, the device is reopened twice, once for each. The voice limit
// is worked out after the mode and the quality have both been reset, since it depends on them.
void SoundApplyDefaults() {
    s_state.playInBackground = false;
    if (s_hardware3d) {
        s_hardware3d = false;
        if (!SndIsNullDevice())
            SoundReinit();
    }
    s_state.hardwareMode = 2;
    s_eax = s_setting == SND_DEVICE_OPENAL;
    ApplyEnvironment();
    if (s_quality != SND_DEFAULT_QUALITY) {
        s_quality = SND_DEFAULT_QUALITY;
        SndSetQuality(s_quality);
    }
    ComputeMaxVoices();
    if (s_forceStereo) {
        s_forceStereo = false;
        if (!SndIsNullDevice())
            SoundReinit();
    }
    int32_t mb = SoundToMillibels(0.8f);
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type) {
        if (s_volume[type] != mb) {
            s_volume[type] = mb;
            RetypeAll(type);
        }
    }
}

uint32_t SoundGetStat(uint32_t item) {
    switch (item) {
        case 0:
            // The same count UpdateLoadFactor weighs against maxVoices.
            return SndSoundsInVoiceQueue() - SndSoundsPlayingStreams();
        case 1:
            return SndSoundsPlayingStreams();
        case 2:
            return SndSoundsScriptCount();
        case 3:
            return SndCacheBytes();
        case 4:
            return SndThreadWholeDecodes();
        default:
            return 0;
    }
}

int SoundGetSpeakerLayout() {
    return Device()->GetSpeakerLayout();
}

bool SoundIsNullDevice() {
    return SndIsNullDevice();
}
