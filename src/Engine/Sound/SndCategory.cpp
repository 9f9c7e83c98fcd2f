/*
 * Keeps the sound categories by 32-bit key and works out how many sounds each may play. Both
 * loaders fill a profile and pass it to ReadProfile, where ReadSection turns each section name
 * into a key and stores its values. SndCategoryUpdateLimits must then be called for a changed load
 * factor to reach the limits. Counting is separate: SndCategoryAddPlaying and
 * SndCategoryRemovePlaying do not look at the limit.
 */
#include "Engine/Sound/SndCategory.h"

#include <cmath>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Profile.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndMain.h"

namespace {

constexpr int32_t CAT_DEFAULT_MIN   = 4;
constexpr int32_t CAT_DEFAULT_LIMIT = 8;
constexpr int32_t CAT_DEFAULT_MAX   = 12;
constexpr int32_t CAT_FILE_EFFECTS  = -10000;
constexpr int32_t CAT_FILE_MAX      = 8;
constexpr int32_t CAT_VOLUME_RANGE  = 10000;

// Pointers handed out stay valid while the map grows, until SndCategoryFreeAll destroys the
// categories.
std::unordered_map<uint32_t, std::unique_ptr<SndCategory>> s_categories;
bool s_solo;
// Decides what SndCategoryGet puts into a new category: the 4/8/12 defaults while true, zeros
// after a load, which leaves a category missing from the file with a limit of 0.
bool s_noFile = true;

int32_t Clamp(int32_t v, int32_t lo, int32_t hi) {
    return v < lo ? lo : v > hi ? hi : v;
}

void UpdateLimit(SndCategory* c) {
    if ((s_solo && !c->solo) || c->mute) {
        c->limit = 0;
        return;
    }
    // In doubles: the file's values may be anywhere in 32 bits.
    double want = c->minSounds + ((double)c->maxSounds - c->minSounds) * SndState().loadFactor;
    int64_t rounded = (int64_t)std::llround(want);
    if (rounded > INT32_MAX)
        rounded = INT32_MAX;
    if (rounded < INT32_MIN)
        rounded = INT32_MIN;
    // A change of only 1 is ignored, so the limit does not flicker with the load. With 4 to 12
    // sounds and a limit of 8, a load factor of 0.6 gives 8.8, rounded to 9, and 8 stays; 0.7
    // gives 9.6, and the limit becomes 10.
    if (rounded - c->limit > 1 || c->limit - rounded > 1)
        c->limit = (int32_t)rounded;
}

void ReadSection(HProfile profile, const char16_t section[]) {
    if (StrLen(section) > SND_CATEGORY_NAME_CHARS) {
        LogMsg(LOG_ERROR, "Sound: Category name '%S' is longer than seven characters", section);
        return;
    }
    int32_t volume = ProfileGetInt(profile, section, u"Volume", 0);
    int32_t effects = ProfileGetInt(profile, section, u"Effects", CAT_FILE_EFFECTS);
    int32_t minSounds = ProfileGetInt(profile, section, u"MinSounds", CAT_DEFAULT_MIN);
    int32_t maxSounds = ProfileGetInt(profile, section, u"MaxSounds", CAT_FILE_MAX);
    int32_t soundType = ProfileGetInt(profile, section, u"SoundType", 0);
    int32_t mode3d = ProfileGetInt(profile, section, u"3DMode", 0);
    int32_t solo = ProfileGetInt(profile, section, u"Solo", 0);
    int32_t mute = ProfileGetInt(profile, section, u"Mute", 0);

    char name[SND_CATEGORY_NAME_CHARS + 1] = {};
    for (unsigned i = 0; i < SND_CATEGORY_NAME_CHARS && section[i]; ++i)
        name[i] = section[i] < 0x100 ? (char)section[i] : '?';
    // Names with equal keys share one category, and the later section overwrites the earlier. The
    // playing count is left alone, so a reload does not lose sounds in progress.
    SndCategory* c = SndCategoryGet(SndShortKeyA(name));
    // Outside values are brought into range: the type is ORed into a sound's
    // flags and indexes the type volumes; attenuations are summed.
    if (soundType < 0 || soundType >= (int32_t)SND_NUM_TYPES) {
        LogMsg(LOG_ERROR, "Sound: Category '%s' has SoundType %d, taken as 0", name, soundType);
        soundType = 0;
    }
    if (mode3d < 0 || mode3d > 2) {
        LogMsg(LOG_ERROR, "Sound: Category '%s' has 3DMode %d, taken as 2D", name, mode3d);
        mode3d = 0;
    }
    c->volume = Clamp(volume, -CAT_VOLUME_RANGE, CAT_VOLUME_RANGE);
    c->effects = Clamp(effects, -CAT_VOLUME_RANGE, CAT_VOLUME_RANGE);
    c->minSounds = minSounds;
    c->maxSounds = maxSounds;
    // UpdateLimit moves from the current limit, so it starts at the maximum: with 4 to 8 sounds
    // and a load factor of 0.7, the target 7 is too close and 8 stays.
    c->limit = maxSounds;
    c->soundType = soundType;
    c->mode3d = mode3d;
    c->solo = solo;
    if (solo)
        s_solo = true;
    c->mute = mute;
    std::memcpy(c->name, name, sizeof(c->name));
    UpdateLimit(c);
}

// Takes the profile over and closes it.
void ReadProfile(HProfile profile) {
    HProfSectionEnum sections = ProfSectionEnumCreate(profile);
    while (const char16_t* section = ProfSectionEnumNext(sections))
        ReadSection(profile, section);
    ProfSectionEnumClose(sections);
    ProfileClose(profile);
    // A solo category silences those read before it too.
    for (auto& entry : s_categories)
        UpdateLimit(entry.second.get());
}

}  // namespace

uint32_t SndShortKeyA(const char name[]) {
    // a..z in base 23, with the alphabet's own repeats (k = 9, v = 15, z = 21).
    static const uint8_t values[26] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  9,  10, 11,
                                       12, 13, 14, 15, 16, 17, 18, 19, 15, 20, 21, 22, 21};
    uint32_t value[SND_CATEGORY_NAME_CHARS] = {};
    uint32_t radix[SND_CATEGORY_NAME_CHARS] = {};
    bool ended = false;
    for (unsigned i = 0; i < SND_CATEGORY_NAME_CHARS; ++i) {
        char c = ended ? 0 : name[i];
        if (!c)
            ended = true;
        bool letter = c >= 'a' && c <= 'z';
        value[i] = letter ? values[c - 'a'] : 0;
        radix[i] = letter ? 23 : 1;
    }
    uint32_t key = value[SND_CATEGORY_NAME_CHARS - 1];
    // The first letter is the lowest digit: "music" gives 666459, so the key is 0x300A2B5B,
    // SND_CATEGORY_MUSIC. Other characters, capitals included, add nothing, so "a1b" equals "ab".
    // Seven letters stay below 23^7, and the sum fits 32 bits.
    for (int i = (int)SND_CATEGORY_NAME_CHARS - 2; i >= 0; --i)
        key = value[i] + radix[i] * key;
    return 0x30000000u + key;
}

uint32_t SndShortKey(const char16_t name[]) {
    char narrow[SND_CATEGORY_NAME_CHARS + 1] = {};
    for (unsigned i = 0; name && i < SND_CATEGORY_NAME_CHARS && name[i]; ++i)
        narrow[i] = name[i] < 0x100 ? (char)name[i] : '?';
    return SndShortKeyA(narrow);
}

void SoundLoadCategories(const char16_t path[]) {
    s_noFile = false;
    if (!path || !path[0]) {
        s_noFile = true;
        return;
    }
    HProfile profile = ProfileCreate();
    // An archive file's name with no archive open (a test, a tool) is missing.
    bool reachable = !FileNameToId(path) || FileArchiveHasDefault();
    if (!reachable || !ProfileAddFile(profile, path)) {
        if (FileId id = FileNameToId(path))
            LogMsgW(LOG_ERROR, u"Sound: Failed to load category init file %#08x", id);
        else
            LogMsgW(LOG_ERROR, u"Sound: Failed to load category init file %s", path);
        // Categories made from now on get the defaults again; those already present keep their
        // values.
        s_noFile = true;
        ProfileClose(profile);
        return;
    }
    ReadProfile(profile);
}

void SndCategoryLoadText(const void* data, size_t bytes) {
    s_noFile = false;
    HProfile profile = ProfileCreate();
    ProfileAddText(profile, data, bytes);
    ReadProfile(profile);
}

SndCategory* SndCategoryPeek(uint32_t key) {
    auto it = s_categories.find(key);
    return it == s_categories.end() ? nullptr : it->second.get();
}

SndCategory* SndCategoryGet(uint32_t key) {
    if (SndCategory* c = SndCategoryPeek(key))
        return c;
    auto c = std::make_unique<SndCategory>();
    std::memset(c.get(), 0, sizeof(SndCategory));
    c->key = key;
    if (s_noFile) {
        c->maxSounds = CAT_DEFAULT_MAX;
        c->limit = CAT_DEFAULT_LIMIT;
        c->minSounds = CAT_DEFAULT_MIN;
    }
    SndCategory* result = c.get();
    s_categories.emplace(key, std::move(c));
    return result;
}

SndCategory* SndCategoryFind(uint32_t key) {
    if (SndCategory* c = SndCategoryPeek(key))
        return c;
    // The unknown key gets no entry of its own. A section named "default" has the fallback's key
    // and so sets these values.
    return SndCategoryGet(SND_CATEGORY_FALLBACK);
}

void SndCategoryUpdateLimits() {
    for (auto& entry : s_categories)
        UpdateLimit(entry.second.get());
}

void SndCategoryFreeAll() {
    s_categories.clear();
    // Only this clears solo; loading another file without a solo category does not. s_noFile keeps
    // its value.
    s_solo = false;
}

void SndCategoryAddPlaying(SndCategory* category) {
    ++category->playing;
}

void SndCategoryRemovePlaying(SndCategory* category) {
    ASSERTMSG(category->playing, "m_category->GetNumPlaying()");
    --category->playing;
}

void SndCategoryForEach(void (*fn)(SndCategory* category, void* param), void* param) {
    // fn must not add or free categories, as that can invalidate the iteration.
    for (auto& entry : s_categories)
        fn(entry.second.get(), param);
}
