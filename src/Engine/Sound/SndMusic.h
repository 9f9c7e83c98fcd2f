// Music: one track plays at a time. A newer request fades the playing one out
// (unless it is an overlay), and when it ends only the newest waiting request
// survives. Tracks stream through the decode thread, or from the music plug-in
// where one is loaded.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndSound.h"

DECLARE_HANDLE(HMusic);

constexpr uint32_t SND_MUSIC_FADE_MS     = 1000;
constexpr uint32_t SND_MUSIC_FADE_MAX_MS = 3500;

enum SndMusicState : int32_t {
    SND_MUSIC_OPEN     = 0,
    SND_MUSIC_LOADING  = 1,
    SND_MUSIC_PLAYING  = 2,
    SND_MUSIC_STOPPING = 3,
    SND_MUSIC_ENDED    = 4,
};

HMusic SndMusicPlay(const char16_t fileName[], const SndPlayInfo& info);
// Closing the handle stops its track.
void   SndMusicClose(HMusic handle);
bool   SndMusicIsPlaying(HMusic handle);
void   SndMusicSetVolume(HMusic handle, float volume);
void   SndMusicRetype(uint32_t type);
void   SndMusicUpdate();
// fadeMs is capped at 3500.
void   SndMusicFade(uint32_t fadeMs);
void   SndMusicStopAll();
void   SndMusicFreeAll();
void   SndMusicSetParams(int32_t p3, int32_t p4, int32_t p5);
// Plug-in parameter 1 (the music event) or 2 (the music context).
void   SndMusicSetPluginParam(uint32_t index, int32_t value);

// Tests and checks: the state of the handle's record (-1 without one), the
// records alive, and the first record's fade time and device sound.
int32_t   SndMusicStateOf(HMusic handle);
uint32_t  SndMusicRecordCount();
bool      SndMusicWaitsForFile();
HDevSound SndMusicPlayingSound();
