// The sample cache: one sample per sound file and play-capability
// combination. Opens the file, decodes it whole or streams it per voice, hands
// each sound a duplicate of the cached device sound, and frees samples that no
// sound uses, least recently used first, once over its byte budget.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndSound.h"

constexpr unsigned SND_CACHE_NAME_CHARS = 260;
// Request flags that make a different sample: pan, pitch, 3D.
constexpr uint32_t SND_CACHE_FLAG_MASK = 0x700;

struct SndSample {
    SndLink<SndSample> pendingLink;
    SndLink<SndSample> lruLink;
    SndLink<SndSample> allLink;
    uint32_t           hash = 0;
    SndList<SndSound, &SndSound::sampleLink> sounds;
    HFile          m_file = nullptr;
    bool           available = true;
    bool           dropped = false;  // not decoded: its type was muted or decodes were at their limit
    bool           awaitingFile = false;  // its archive file is on its way: its sounds wait
    WAVEFORMATEX   format{};
    uint32_t       m_flags = 0;
    HDevSound      buffer = nullptr;
    uint32_t       m_cacheBytes = 0;
    HSndScriptCode script = nullptr;
    const void*    data = nullptr;
    uint32_t       dataBytes = 0;
    uint32_t       m_bufferSize = 0;
    HDecodeTask    task = nullptr;
    SndLevelMeter* meter = nullptr;
    float          lastLevel = 0;
    char16_t       name[SND_CACHE_NAME_CHARS + 1] = {};
};

// Opens a sound or music file for reading; null when it cannot be.
HFile SndFileOpen(const char16_t name[], uint32_t* error);

void SndCacheRequest(const char16_t fileName[], CSoundHandle* handle, const SndPlayInfo& info);
// The sample of a name (letter case aside) and the flags' play capabilities.
SndSample* SndCacheFind(const char16_t fileName[], uint32_t flags);
// memoryMb 0: the machine's installed memory.
void SndCacheSetBudget(uint32_t memoryMb);
// The budget for this much installed memory and device setting.
uint32_t SndCacheBudgetFor(uint32_t memoryMb, uint32_t deviceSetting);
void SndCacheLoadPending();
void SndCacheEvict();
void SndCacheReleaseSamples();
void SndCacheFree();
uint32_t SndCacheBytes();
uint32_t SndCacheBudget();
uint32_t SndCacheSampleCount();
// True while a pending sample's file is still being read (tests); one whose
// file is still to be downloaded waits on the download, not on a read.
bool SndCacheWaitsForFiles();
// The sum of every sample's own bytes (checks).
uint64_t SndCacheSampleBytes();

// For sounds.
HDevSound   SndSampleTakeBuffer(SndSample* sample);
void        SndSampleAttach(SndSample* sample, SndSound* sound);
void        SndSampleDetach(SndSample* sample, SndSound* sound);
HDecodeTask SndSampleStreamTask(SndSample* sample, uint32_t flags);
void        SndSampleAddStreamBytes(SndSample* sample, uint32_t bytes);
void        SndSampleReturnStreamBytes(SndSample* sample, uint32_t bytes);
void        SndSampleMarkUnavailable(SndSample* sample);
bool        SndSampleIsScript(const SndSample* sample);
float       SndSampleLevelStep(SndSample* sample, uint32_t elapsedMs);
