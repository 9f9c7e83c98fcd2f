// Keeps the settings the game start makes; no device is opened yet, so the
// game runs silent.
#include "Engine/Sound/Sound.h"

namespace {

constexpr unsigned MAX_PARAMS = 16;
SoundParam s_params[MAX_PARAMS];
unsigned s_paramCount;
uint32_t s_device;
uint32_t s_foreground;

}  // namespace

// Overwriting a known key in place keeps each key in the table once. With 16 keys held, a new one
// is dropped without notice, though known keys can still change.
void SoundSetParam(const SoundParam& param) {
    for (unsigned i = 0; i < s_paramCount; ++i) {
        if (s_params[i].key == param.key) {
            s_params[i].value = param.value;
            return;
        }
    }
    if (s_paramCount < MAX_PARAMS)
        s_params[s_paramCount++] = param;
}

uint32_t SoundGetParam(uint32_t key) {
    for (unsigned i = 0; i < s_paramCount; ++i)
        if (s_params[i].key == key)
            return s_params[i].value;
    // An unknown key reads the same as one stored with the value 0.
    return 0;
}

void SoundSetDevice(uint32_t device) {
    s_device = device;
}

uint32_t SoundGetDevice() {
    return s_device;
}

void SoundLoadSettings(const char16_t[]) {}
void SoundLoadData(const char16_t[]) {}
void SoundInit(uint32_t) {}

void SoundSetForeground(uint32_t flag) {
    s_foreground = flag;
}

// Parameters, device and foreground flag keep their values through a shutdown.
void SoundShutdown() {}
