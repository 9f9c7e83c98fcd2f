// The optional music plug-in. On this platform no outside code is loaded: the
// loader only reports whether one is installed; its eight entry points are a
// table that tests bind to an in-process fake.
#pragma once
#include <cstdint>

#include "Engine/Sound/SndFormat.h"

constexpr uint32_t SND_MUSIC_PARAMS = 6;

struct SndPluginEntryPoints {
    int (*initialize)();
    void (*destroy)();
    void (*setLogging)();
    int (*start)(const int32_t params[SND_MUSIC_PARAMS]);
    void (*stop)();
    int (*getFormat)(uint8_t format[WAVE_FORMAT_BYTES]);
    uint32_t (*getData)(void* dest, uint32_t bytes);
    int (*getVolume)(uint32_t streamId);
};

enum SndPluginState : uint32_t {
    SND_PLUGIN_NONE      = 0,
    SND_PLUGIN_INSTALLED = 1,  // named by the settings, not loaded
    SND_PLUGIN_LOADED    = 2,
    SND_PLUGIN_STREAMING = 3,
};

// Reads the plug-in's folder from the settings: none gives state 0; a folder
// gives state 1 and one log line that the plug-in is not available here.
bool SndPluginLoad();
void SndPluginUnload();
// Takes entry points as a loaded module's: all must be present and
// initialisation must succeed (state 2); else the clean-up of a failed load.
bool SndPluginBind(const SndPluginEntryPoints& entryPoints);

uint32_t SndPluginStart(const int32_t params[SND_MUSIC_PARAMS]);
void     SndPluginStop(uint32_t streamId);
bool     SndPluginGetFormat(uint32_t streamId, WAVEFORMATEX* format);
uint32_t SndPluginRead(uint32_t streamId, void* dest, uint32_t bytes);
int      SndPluginGetVolume(uint32_t streamId);

uint32_t SoundGetPluginState();
