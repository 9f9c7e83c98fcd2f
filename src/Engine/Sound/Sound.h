// The sound system as the game start and the program's event handlers reach it.
#pragma once
#include <cstdint>

struct SoundParam {
    uint32_t key;
    uint32_t value;
};

constexpr uint32_t SOUND_PARAM_ASIO     = 805469162;
constexpr uint32_t SOUND_PARAM_WINMM    = 808525008;
constexpr uint32_t SOUND_PARAM_FASTBUF  = 1668284175;

enum : uint32_t {
    SOUND_DEVICE_DEFAULT = 1,
    SOUND_DEVICE_DSOUND  = 2,
    SOUND_DEVICE_MUTE    = 3,
    SOUND_DEVICE_NONE    = 4,
};

void     SoundSetParam(const SoundParam& param);
uint32_t SoundGetParam(uint32_t key);
void     SoundSetDevice(uint32_t device);
uint32_t SoundGetDevice();
void     SoundLoadSettings(const char16_t name[]);
void     SoundLoadData(const char16_t name[]);
void     SoundInit(uint32_t seed);
void     SoundSetForeground(uint32_t flag);
void     SoundShutdown();
