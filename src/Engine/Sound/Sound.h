// The sound system as the rest of the client reaches it: start-up and its
// settings, playing and controlling sounds, volumes, parameters and the
// listener. Every call runs on the interactive thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndDevice.h"

DECLARE_HANDLE(HSound);

// A sound's type is the low four bits of its flags.
constexpr uint32_t SND_NUM_TYPES   = 5;
constexpr uint32_t SND_TYPE_MASK   = 0x0000000F;
constexpr uint32_t SND_TYPE_MUSIC  = 3;

// The sound flags beside the ones the devices read (SndDevice.h).
constexpr uint32_t SND_FLAG_NO_OVERLAP          = 0x00000020;
constexpr uint32_t SND_FLAG_NO_HANDLE           = 0x00000040;
constexpr uint32_t SND_FLAG_VOLUME              = 0x00000080;
constexpr uint32_t SND_FLAG_3D_MOVES            = 0x00000800;
constexpr uint32_t SND_FLAG_IMPORTANT           = 0x00002000;
constexpr uint32_t SND_FLAG_MUSIC_OVERLAY       = 0x00008000;
constexpr uint32_t SND_FLAG_CATEGORY            = 0x00040000;
constexpr uint32_t SND_FLAG_VOLUME_ENVELOPE     = 0x00080000;
constexpr uint32_t SND_FLAG_PITCH_ENVELOPE      = 0x00100000;
constexpr uint32_t SND_FLAG_PAN_ENVELOPE        = 0x00200000;
constexpr uint32_t SND_FLAG_MUSIC_FILE          = 0x10000000;
constexpr uint32_t SND_FLAG_COUNTED             = 0x20000000;
constexpr uint32_t SND_FLAG_NO_HANDLE_INTERNAL  = 0x80000000;

// What the two play calls refuse: volume, pan and pitch come from scripts.
constexpr uint32_t SND_PLAY_NOT_ALLOWED   = 0xF0001F80;
constexpr uint32_t SND_PLAY3D_NOT_ALLOWED = 0xF0000380;

constexpr float SND_MIN_VOLUME = 0.0f;
constexpr float SND_MAX_VOLUME = 1.0f;

// The parameter keys the engine itself uses.
constexpr uint32_t SND_PARAM_STARTUP         = 0x30001F5E;
constexpr uint32_t SND_PARAM_ASIO            = 0x30027BEA;
constexpr uint32_t SND_PARAM_WINMM           = 0x30311CD0;
constexpr uint32_t SND_PARAM_FASTBUF         = 0x636FFF0F;
constexpr uint32_t SND_PARAM_MUSIC_EVENT     = 0x4DD95B92;
constexpr uint32_t SND_PARAM_MUSIC_EVENT_ARG = 0x9735747C;
constexpr uint32_t SND_PARAM_MUSIC_CONTEXT   = 0x9F0460BA;

// Device settings.
enum : uint32_t {
    SND_DEVICE_DEFAULT = 0,  // OpenAL here
    SND_DEVICE_FMOD    = 1,
    SND_DEVICE_DSOUND  = 2,
    SND_DEVICE_MUTE    = 3,
    SND_DEVICE_NULL    = 4,
    SND_DEVICE_OPENAL  = 5,
};

// Where archive sound files not yet in the archive come from: the source is
// told of each such file id as a sound wants it, and answers whether the
// file is on its way (the sounds wait for it) or will never come (the sound
// is "not found" once and its file stays unavailable). Null (the default):
// every file missing from the archive is not found at once.
enum SoundFileState : uint32_t {
    SOUND_FILE_COMING     = 0,
    SOUND_FILE_NOT_SERVED = 1,
};
using SoundFileSourceProc = SoundFileState (*)(uint32_t fileId);
void SoundSetFileSource(SoundFileSourceProc source);

// ---- Life cycle ---------------------------------------------------------------

void     SoundSetDeviceSetting(uint32_t setting);
uint32_t SoundGetDeviceSetting();
// The category and environment init files; a null or empty path loads none.
void     SoundLoadCategories(const char16_t path[]);
void     SoundLoadEnvironments(const char16_t path[]);
// Starts opening the device the setting names ahead of SoundInit, on a
// thread of its own (only the system's device opens ahead), so that its wait
// passes beside other start-up work; SoundInit takes it. SoundDropAhead
// closes one that no SoundInit took (SoundShutdown does too).
void     SoundOpenAhead();
void     SoundDropAhead();
// seed 0: a random seed for the scripts' generator.
void     SoundInit(uint32_t seed);
void     SoundShutdown();
void     SoundReinit();
void     SoundSetWindow(void* window);
void*    SoundGetWindow();
// Once per frame.
void     SoundUpdate();

// ---- Playing ------------------------------------------------------------------

HSound SoundPlay(const char16_t fileName[], uint32_t flags);
HSound SoundPlay3d(const char16_t fileName[], uint32_t flags, const float position[3], float distanceScale);

void  SoundStop(HSound handle, uint32_t fadeMs);
void  SoundDetach(HSound handle);
bool  SoundIsPlaying(HSound handle);
float SoundGetLevel(HSound handle);
void  SoundSetHandleVolume(HSound handle, float volume);
bool  SoundSetPosition(HSound handle, const float position[3]);
void  SoundSetScriptParam(HSound handle, uint32_t key, int32_t value);
// Closes the handle: a looping or scripted sound ends with it.
void  SoundClose(HSound handle);

// ---- Volumes and fades ----------------------------------------------------------

void  SoundSetVolume(uint32_t type, float volume);
float SoundGetTypeVolume(uint32_t type);
void  SoundFadeType(uint32_t type, float target, uint32_t timeMs);
// The level the type's fade ends at (1 when never faded).
float SoundGetTypeFade(uint32_t type);
void  SoundSetMasterVolume(float scale);
void  SoundStopAll(uint32_t fadeMs);

// ---- Parameters and notifications ---------------------------------------------

using SoundNotifyProc = void (*)(uintptr_t userData);

int32_t SoundSetParam(uint32_t key, int32_t value);
int32_t SoundGetParam(uint32_t key);
int32_t SoundGetEventId();
void    SoundSetMusicState(int32_t eventId, int32_t value);
void    SoundSetMusicContext(int32_t value);
void    SoundRegisterNotify(SoundNotifyProc fn, uint32_t key, uintptr_t userData);
void    SoundUnregisterNotify(uint32_t key);
void    SoundNotify(uint32_t key);

// ---- Listener and 3D ----------------------------------------------------------------

void SoundSetListener(const float position[3], const float facing[3]);
void SoundSet3dParams(float rolloff, float minFactor, float maxFactor, float defaultScale);

// ---- Options --------------------------------------------------------------------

void     SoundSetQuality(uint32_t level);
uint32_t SoundGetQuality();
void     SoundSetPlayInBackground(bool on);
bool     SoundGetPlayInBackground();
void     SoundSetAppActive(bool active);
void     SoundSetHardware3d(bool on);
bool     SoundGetHardware3d();
void     SoundSetForceStereo(bool on);
bool     SoundGetForceStereo();
void     SoundSetOpenAL(bool on);
bool     SoundGetOpenAL();
void     SoundSetEax(bool on);
bool     SoundGetEax();
void     SoundApplyDefaults();
// 0 sounds in the voice queue less playing streams, 1 playing streams, 2 scripts
// waiting, 3 bytes of the sample cache, 4 whole decodes alive.
uint32_t SoundGetStat(uint32_t item);
int      SoundGetSpeakerLayout();
bool     SoundIsNullDevice();

// ---- Units and keys -----------------------------------------------------------------

// The key of a category or parameter name: its lower-case letters in base 23.
uint32_t SndShortKey(const char16_t name[]);
uint32_t SndShortKeyA(const char name[]);
