// Sound categories: a volume offset, a reverb send, a default type and 3D
// mode, and above all how many of their sounds play at once, between
// MinSounds and MaxSounds by the engine's load factor.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr uint32_t SND_CATEGORY_FALLBACK = 0xD2FA8D3F;
constexpr uint32_t SND_CATEGORY_MUSIC    = 0x300A2B5B;
constexpr uint32_t SND_CATEGORY_NAME_CHARS = 7;

struct SndCategory {
    uint32_t key;
    int32_t  volume;
    int32_t  effects;
    int32_t  playing;
    int32_t  maxSounds;
    int32_t  limit;  // the limit in force
    int32_t  minSounds;
    int32_t  soundType;
    int32_t  mode3d;
    int32_t  solo;
    int32_t  mute;
    char     name[SND_CATEGORY_NAME_CHARS + 1];
};

// The category init file's text as a file gives it (SoundLoadCategories reads
// a file): for tests and the fuzz target.
void SndCategoryLoadText(const void* data, size_t bytes);
// The category of the key, created when absent.
SndCategory* SndCategoryGet(uint32_t key);
// The category of the key, else the fallback category.
SndCategory* SndCategoryFind(uint32_t key);
// Null when the key has no category yet.
SndCategory* SndCategoryPeek(uint32_t key);
void         SndCategoryUpdateLimits();
void         SndCategoryFreeAll();
void         SndCategoryAddPlaying(SndCategory* category);
void         SndCategoryRemovePlaying(SndCategory* category);
// Calls fn for every category (tests and checks).
void         SndCategoryForEach(void (*fn)(SndCategory* category, void* param), void* param);
