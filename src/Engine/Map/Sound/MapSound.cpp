/*
 * Loads a map's ambient sound sources from a chunk and, on each update, decides which sounds run
 * on two channels and how loud. Loading turns name indices into shared interned strings, held by
 * the sources and the defaults until the element is destroyed. An update starts a new generation
 * on both channels, files weighted requests through AddToChannel, and last lets UpdateChannel
 * match the sound handles to them. Entries persist between updates, so a sound that is still
 * wanted plays on without a restart, while one not requested again is faded out.
 */
#include "Engine/Map/Sound/MapSound.h"

#include <algorithm>
#include <cstring>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Map/MsChunk.h"
#include "Engine/Sound/Sound.h"

namespace {

constexpr uint32_t SOURCE_GROWTH   = 9;
constexpr uint32_t CHANNEL_GROWTH  = 10;
constexpr uint32_t CHANNEL_PLAYING = 4;
constexpr uint32_t FADE_STALE_MS   = 1000;
constexpr uint32_t FADE_DISABLE_MS = 500;
constexpr int32_t  DEFAULT_INDEX   = -1;
constexpr uint32_t TAG_DEFAULTS    = 0;
constexpr uint32_t TAG_SOURCES     = 1;
constexpr uint32_t TAG_END         = 255;
const uint32_t     s_playFlags[MAP_SOUND_CHANNELS] = {0, 3};

// ---- Interned names ---------------------------------------------------------------

struct InternedName {
    THashLink link;
    uint32_t  refs = 0;
    char16_t* text = nullptr;
    bool      operator==(const THashKeyStrI& key) const { return !StrCmpI(text, key.m_str); }
};

// Sources naming the same file share one string, process-wide.
THash<InternedName, THashKeyStrI>& Names() {
    static THash<InternedName, THashKeyStrI> s_names(offsetof(InternedName, link), 1024);
    return s_names;
}

uint32_t s_internedCount = 0;

// Adds one reference, to be given back through Release. The lookup ignores case, so the spelling
// interned first serves later ones: after "Wind", a request for "wind" returns the same pointer.
const char16_t* Intern(const char16_t name[]) {
    const THashKeyStrI key{name};
    InternedName*      node = Names().HashFind(key);
    if (!node) {
        node             = new InternedName;
        const unsigned n = StrLen(name);
        node->text       = new char16_t[n + 1];
        std::memcpy(node->text, name, (n + 1) * sizeof(char16_t));
        Names().HashAdd(node, key);
        ++s_internedCount;
    }
    ++node->refs;
    return node->text;
}

// Expects a pointer obtained from Intern: the search goes by text, but an equal string at another
// address fails the assert. Null stands for no name and is ignored.
void Release(const char16_t* text) {
    if (!text)
        return;
    InternedName* node = Names().HashFind(THashKeyStrI{text});
    ASSERTMSG(node && node->text == text, "interned name");
    if (--node->refs)
        return;
    Names().HashRemove(node);
    --s_internedCount;
    delete[] node->text;
    delete node;
}

}  // namespace

// ---- The element ---------------------------------------------------------------------

struct MapSoundSource {
    // Each non-null name holds one interned reference, which FreeSource gives back. Null means the
    // source has nothing for that channel.
    const char16_t* name0;
    const char16_t* name1;
    float           x, y;
    float           inner, middle, outer;  // squared radii
};

struct MapSoundPlaying {
    // Set when SoundPlay returned null, so the entry is not tried again on each update. It lasts
    // until the entry is dropped.
    bool            failed;
    uint32_t        generation;
    int32_t         source;
    const char16_t* name;
    HSound          sound;
    float           weight;
};

struct MapSoundChannel {
    bool                    enabled    = true;
    uint32_t                generation = 0;
    TArray<MapSoundPlaying> playing{CHANNEL_GROWTH};
};

struct MapSound {
    MapSoundSource          defaults{};
    TArray<MapSoundSource>  sources{SOURCE_GROWTH};
    MapSoundChannel         channels[MAP_SOUND_CHANNELS];
};

namespace {

void FreeSource(MapSoundSource* s) {
    Release(s->name0);
    Release(s->name1);
    s->name0 = s->name1 = nullptr;
}

void StopEntry(MapSoundPlaying* p, uint32_t fadeMs) {
    if (p->sound) {
        SoundStop(p->sound, fadeMs);
        SoundClose(p->sound);
        p->sound = nullptr;
    }
}

void ClearChannel(MapSoundChannel* c, uint32_t fadeMs) {
    for (MapSoundPlaying& p : c->playing)
        StopEntry(&p, fadeMs);
    c->playing.SetCount(0);
}

// Keeps one entry per source index. The first request in a generation replaces the weight left
// from the previous update, and a further one adds to it. The handle is left alone, which lets a
// running sound continue.
void AddToChannel(MapSoundChannel* c, int32_t source, const char16_t* name, float weight) {
    if (!c->enabled)
        return;
    for (MapSoundPlaying& p : c->playing) {
        if (p.source != source)
            continue;
        if (p.generation != c->generation) {
            p.generation = c->generation;
            p.weight     = weight;
        } else {
            p.weight += weight;
        }
        return;
    }
    c->playing.Add({false, c->generation, source, name, nullptr, weight});
}

// A volume handed on stays within the sound API's range whatever the weights.
float Volume(float weight, float divisor) {
    const float v = weight / divisor;
    return v >= 0 ? (v <= 1 ? v : 1) : 0;
}

void UpdateChannel(MapSoundChannel* c, uint32_t flags) {
    if (!c->enabled || !c->playing.Count())
        return;
    const uint32_t generation = c->generation;
    // Current requests come first, the heaviest leading. The sort is stable so that equal weights
    // keep their order: with five sources at weight 1, the four already playing stay ahead of the
    // fifth, which is appended anew each time, and no sound is swapped out.
    std::stable_sort(c->playing.begin(), c->playing.end(), [](const MapSoundPlaying& a, const MapSoundPlaying& b) {
        if (a.generation != b.generation)
            return a.generation > b.generation;
        return a.weight > b.weight;
    });
    uint32_t kept = 0;
    float    sum  = 0;
    for (uint32_t i = 0; i < c->playing.Count(); ++i) {
        MapSoundPlaying& p = c->playing[i];
        if (p.generation != generation || kept == CHANNEL_PLAYING) {
            StopEntry(&p, FADE_STALE_MS);
            continue;
        }
        c->playing[kept++] = p;
        sum += p.weight;
    }
    c->playing.SetCount(kept);
    for (MapSoundPlaying& p : c->playing) {
        if (p.sound || p.failed)
            continue;
        p.sound  = SoundPlay(p.name, flags);
        p.failed = p.sound == nullptr;
    }
    // Scales down only when the weights together exceed 1: 1, 0.5 and 0.5 become 0.5, 0.25 and
    // 0.25, while a lone 0.3 stays 0.3.
    const float divisor = sum > 1 ? sum : 1;
    for (MapSoundPlaying& p : c->playing)
        if (p.sound)
            SoundSetHandleVolume(p.sound, Volume(p.weight, divisor));
}

// ---- Loading --------------------------------------------------------------------------

struct NameList {
    TArray<const char16_t*> names{16};
};

void CollectNames(const char16_t* names, uint32_t nameChars, NameList* out) {
    if (!names)
        return;
    const char16_t* end = names + nameChars;
    for (const char16_t* n = names; n < end && *n; n += StrLen(n) + 1)
        out->names.Add(n);
}

// A missing name is a success with null; only an index beyond the list fails. A name returned here
// carries a reference the caller must release.
bool Resolve(const NameList& list, uint16_t index, const char16_t** name) {
    *name = nullptr;
    if (index == MAP_SOUND_NO_NAME)
        return true;
    if (index >= list.names.Count()) {
        LogMsg(LOG_ERROR, "Map sound name index %u is beyond the %u names", index, list.names.Count());
        return false;
    }
    *name = Intern(list.names[index]);
    return true;
}

bool ReadTag(const uint8_t** p, const uint8_t* end, uint32_t tag) {
    return MsChunkReadTag(MAP_STAGE_STRIP, p, end, tag, nullptr);
}

bool ReadHeader(MsChunkCursor* c) {
    if (c->Left() < 8)
        return false;
    return c->U32() == MAP_SOUND_MAGIC && c->U32() == MAP_SOUND_VERSION;
}

bool ReadDefaults(MsChunkCursor* c, const NameList& names, MapSound* sound) {
    if (!ReadTag(&c->p, c->end, TAG_DEFAULTS) || c->Left() < 4)
        return false;
    const uint16_t i0 = c->U16(), i1 = c->U16();
    return Resolve(names, i0, &sound->defaults.name0) && Resolve(names, i1, &sound->defaults.name1);
}

bool ReadSources(MsChunkCursor* c, const NameList& names, MapSound* sound) {
    if (!ReadTag(&c->p, c->end, TAG_SOURCES) || c->Left() < 2)
        return false;
    const uint32_t count = c->U16();
    // Checked once for the whole table, so the reads below need no tests: two 16-bit indices and
    // five 32-bit values make the 24 bytes of an entry.
    if (c->Left() < uint64_t(count) * MAP_SOUND_ENTRY_BYTES)
        return false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint16_t i0 = c->U16(), i1 = c->U16();
        const int32_t  x = int32_t(c->U32()), y = int32_t(c->U32());
        const uint32_t inner = c->U32(), outer = c->U32(), middle = c->U32();
        // Keeps 0 < inner <= middle <= outer, which the zones in MapSoundUpdate rely on. A bad
        // entry is skipped, not fatal; its fields are already consumed, so the next one is read
        // from the right place.
        if (!inner || inner > middle || middle > outer)
            continue;
        MapSoundSource s{nullptr, nullptr, float(x), float(y), float(inner) * float(inner),
                         float(middle) * float(middle), float(outer) * float(outer)};
        const bool ok = Resolve(names, i0, &s.name0) && Resolve(names, i1, &s.name1);
        if (!ok) {
            // Not yet in the sources, so the caller's cleanup would miss a first name already
            // interned.
            FreeSource(&s);
            return false;
        }
        sound->sources.Add(s);
    }
    return true;
}

}  // namespace

MapSound* MapSoundCreate() {
    return new MapSound;
}

MapSound* MapSoundLoad(uint32_t size, const uint8_t* data, const char16_t* names, uint32_t nameChars) {
    if (!data)
        return nullptr;
    NameList list;
    CollectNames(names, nameChars, &list);
    MapSound*     sound = new MapSound;
    MsChunkCursor c{data, data + size};
    if (ReadHeader(&c) && ReadDefaults(&c, list, sound) && ReadSources(&c, list, sound) &&
        ReadTag(&c.p, c.end, TAG_END))
        return sound;
    MapSoundDestroy(sound);
    return nullptr;
}

void MapSoundDestroy(MapSound* sound) {
    if (!sound)
        return;
    for (MapSoundChannel& c : sound->channels)
        ClearChannel(&c, 0);
    for (MapSoundSource& s : sound->sources)
        FreeSource(&s);
    FreeSource(&sound->defaults);
    delete sound;
}

void MapSoundUpdate(MapSound* sound, const Vec2& p) {
    MapSoundChannel& c0 = sound->channels[0];
    MapSoundChannel& c1 = sound->channels[1];
    ++c0.generation;
    ++c1.generation;
    float                 total    = 0;
    const MapSoundSource* best     = nullptr;
    int32_t               bestAt   = DEFAULT_INDEX;
    uint32_t              bestZone = 0;
    float                 bestD    = 0;
    for (uint32_t i = 0; i < sound->sources.Count(); ++i) {
        const MapSoundSource& s  = sound->sources[i];
        const float           dx = p.x - s.x, dy = p.y - s.y;
        // Stays squared like the radii, so fades run linear in squared distance and need no root.
        // With inner 10 and outer 20, a listener 15 away has d = 225 and weight (400 - 225) / 300,
        // about 0.58.
        const float           d  = dx * dx + dy * dy;
        if (d > s.outer)
            continue;
        // Equal inner and outer radii leave no band to fade over: the
        // circle itself counts as inside.
        const float w = d < s.inner || s.outer <= s.inner ? 1.0f : (s.outer - d) / (s.outer - s.inner);
        if (s.name0) {
            AddToChannel(&c0, int32_t(i), s.name0, w);
            total += w;
        }
        if (s.name1) {
            const uint32_t zone = d <= s.inner ? 0 : d <= s.middle ? 1 : 2;
            // A lower zone wins over a smaller distance, so being well inside a large circle beats
            // the rim of a small one close by. On a full tie the later source wins.
            if (!best || zone < bestZone || (zone == bestZone && d <= bestD)) {
                best     = &s;
                bestAt   = int32_t(i);
                bestZone = zone;
                bestD    = d;
            }
        }
    }
    // The default fills what the sources leave: at a total of 0.58 it gets 0.42.
    if (total < 1 && sound->defaults.name0)
        AddToChannel(&c0, DEFAULT_INDEX, sound->defaults.name0, 1 - total);
    if (!best) {
        if (sound->defaults.name1)
            AddToChannel(&c1, DEFAULT_INDEX, sound->defaults.name1, 1);
    } else if (bestZone == 0) {
        AddToChannel(&c1, bestAt, best->name1, 1);
    } else if (bestZone == 1) {
        // Zone 1 means inner < d <= middle, so the divisor is above 0. The weight falls to 0 at
        // the middle radius.
        AddToChannel(&c1, bestAt, best->name1, (best->middle - bestD) / (best->middle - best->inner));
    } else if (sound->defaults.name1) {
        // Beyond the middle radius the source is silent on this channel, and the default rises
        // from 0 there to 1 at the outer radius.
        AddToChannel(&c1, DEFAULT_INDEX, sound->defaults.name1, (bestD - best->middle) / (best->outer - best->middle));
    }
    for (uint32_t i = 0; i < MAP_SOUND_CHANNELS; ++i)
        UpdateChannel(&sound->channels[i], s_playFlags[i]);
}

// Enabling starts nothing by itself; the next MapSoundUpdate does. Disabling drops the entries, so
// a later enable also retries sounds that had failed.
void MapSoundEnable(MapSound* sound, bool channel0, bool channel1) {
    const bool on[MAP_SOUND_CHANNELS] = {channel0, channel1};
    for (uint32_t i = 0; i < MAP_SOUND_CHANNELS; ++i) {
        MapSoundChannel& c = sound->channels[i];
        c.enabled          = on[i];
        if (!on[i])
            ClearChannel(&c, FADE_DISABLE_MS);
    }
}

uint32_t MapSoundSourceCount(const MapSound* sound) {
    return sound->sources.Count();
}

uint32_t MapSoundInternedCount() {
    return s_internedCount;
}
