/*
 * Chooses and starts the 3D sounds of agents: footsteps, armour, hits, projectile flight, results,
 * voices and named files. The choice comes either from the tables of file ids below or from the
 * sound paths a model holds under an event key. Both routes end in SndPlay, where a test observer
 * can watch, and one-shot callers then set script parameters and give the handle up through
 * SndRelease. AvSoundInit has to run before hits of classes 1 to 7 can be found, as it links the
 * table into the hash. Hits also feed a sliding count of recent hits, which decides when a crowd
 * sound may join in.
 */
#include "Client/AgentView/AvSound.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <vector>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Hash.h"
#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvTrigger.h"
#include "Engine/Model/MdlCollision.h"

namespace {

// File ids of the hit sounds of classes 1..7 by material bit 1, 2, .. 512.
constexpr uint32_t SND_HIT_TABLE[7][AV_SOUND_MATERIALS] = {
    {79815, 87269, 79822, 79828, 175198, 89729, 79839, 79840, 175204, 79839},
    {78310, 111855, 78332, 78343, 175210, 111855, 78354, 78522, 175214, 78354},
    {78959, 78970, 78981, 78986, 175220, 111856, 79008, 79019, 175221, 79008},
    {175238, 175249, 175260, 175271, 175272, 175283, 175294, 175300, 175311, 175294},
    {205556, 205567, 205578, 205589, 205590, 205601, 205612, 205623, 205634, 205612},
    {205645, 205656, 205667, 205678, 205679, 205690, 205701, 205712, 205723, 205701},
    {80405, 79041, 79050, 79504, 175316, 111857, 79085, 79096, 175320, 79085},
};
// Classes 8..14: one file whatever the material.
constexpr uint32_t SND_HIT_SINGLE[7] = {111858, 107746, 111859, 107738, 111861, 107742, 111860};
// Class 0: the attacker's own events by material bit position.
constexpr uint32_t SND_HIT_EVENTS[AV_SOUND_MATERIALS][2] = {
    {0x301369CE, 0x314AC299}, {0x34BCBF43, 0x33D97C67}, {0x3002959E, 0x314AC299}, {0x32F8E42D, 0x4C0EC2AB},
    {0x3732DB6D, 0x32F8E42D}, {0x33D97C67, 0x34BCBF43}, {0x4C0EC2AB, 0x32F8E42D}, {0x314AC299, 0x301369CE},
    {0x300F55E9, 0x314AC299}, {0x4C0EC2AB, 0x32F8E42D},
};
// Indexed by hit class; 0 means the class has no crowd sound, and the classes not listed are 0
// too.
constexpr uint32_t SND_CROWD[AV_SOUND_HIT_CLASSES] = {0, 0, 78952, 78953, 175227, 205545, 0, 35027};
constexpr uint32_t SND_VOICE_KEYS[AV_SOUND_VOICES] = {0x300F0AA8, 0xC0933155, 0x9D240AA8,
                                                      0x4FA575C2, 0x7F99CF5D, 0x3282286F};
// Armour steps by group, for the flags 0x20, 0x2, 0x200, 0x40 in that order.
constexpr uint32_t SND_ARMOR_FLAGS[4]    = {0x20, 0x2, 0x200, 0x40};
// One row for each group, with the columns in the order of SND_ARMOR_FLAGS; the two tables have to
// change together.
constexpr uint32_t SND_ARMOR_FILES[2][4] = {{230139, 230040, 230106, 230073}, {230128, 230029, 230095, 230062}};
// The footstep keys: 'F' in the top byte, then the table index.
constexpr uint32_t SND_FOOTSTEP_KEY_BASE = 0x46000000;
// Four buckets of 1.5 seconds make a window of up to 6 seconds, the bucket being filled included.
constexpr float    SND_BUCKET_SECONDS    = 1.5f;
constexpr uint32_t SND_BUCKETS           = 4;
constexpr uint32_t SND_CROWD_THRESHOLD   = 15;
constexpr uint32_t SND_CROWD_CHANCE      = 6;
constexpr float    SND_FLIGHT_AT         = 0.9f;
// Sounds given no reach of their own play with the sound system's default
// one, which carries as far as the camera stands from the agents.
constexpr float    SND_RANGE_DEFAULT     = 0.0f;

// The hash key packs the class above bit 16 and the material bit below it: class 3 with material 4
// is 0x30004. A soundClass of 0 marks an entry that is not linked into the hash.
struct SndHitEntry {
    uint32_t  soundClass;
    uint32_t  material;
    uint32_t  file;
    THashLink link;
    bool      operator==(const THashKeyU32& k) const { return (soundClass << 16 | material) == k.m_key; }
};

// The hash links the elements of entries in place, so they must not move or change class while
// linked. counter is a ring whose oldest bucket is index and begins at bucketStart; total is kept
// equal to the sum of the four counters.
struct SndState {
    THash<SndHitEntry, THashKeyU32> hits{offsetof(SndHitEntry, link), 128, 8};
    SndHitEntry                     entries[AV_SOUND_HIT_ENTRIES];
    TArray<const char16_t*>         files{8};
    uint32_t                        counter[SND_BUCKETS] = {};
    uint32_t                        index                = 0;
    double                          bucketStart          = 0;
    uint32_t                        total                = 0;
};

SndState s_snd;
const AvSoundObserver* s_observer = nullptr;

uint32_t SndFlags(uint32_t base, bool controlled) {
    return base | (controlled ? AV_SOUND_FLAG_CONTROLLED : 0);
}

// The observer is told even when no sound came back, so it can be handed a null handle.
HSound SndPlay(const char16_t name[], uint32_t flags, const Vec3& position, float range) {
    const float  p[3]  = {position.x, position.y, position.z};
    const HSound sound = SoundPlay3d(name, flags, p, range);
    if (s_observer)
        s_observer->played(s_observer->user, name, flags, position, range, sound);
    return sound;
}

HSound SndPlayId(uint32_t file, uint32_t flags, const Vec3& position, float range) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(file, name);
    return SndPlay(name, flags, position, range);
}

void SndParam(HSound sound, uint32_t key, int32_t value) {
    SoundSetScriptParam(sound, key, value);
    if (s_observer)
        s_observer->param(s_observer->user, sound, key, value);
}

// The handle is finished after this, so script parameters must be set first. Null is accepted,
// which lets callers pass a play result straight in.
void SndRelease(HSound sound) {
    if (!sound)
        return;
    SoundDetach(sound);
    SoundClose(sound);
}

const SndHitEntry* SndFind(uint32_t soundClass, uint32_t material) {
    const THashKeyU32 key{soundClass << 16 | material};
    return s_snd.hits.HashFind(key);
}

// Adds one hit to the ring after dropping the buckets that have left the window. Seven seconds
// after bucketStart n is 4, so the oldest bucket is emptied, the start moves on 1.5 seconds and n
// becomes 3, which lands on the slot just emptied.
void SndCountHit() {
    const double t = AvTriggerGetClock();
    uint32_t     n = 0;
    // After 12 seconds nothing counted can still matter, so the ring restarts at this moment. This
    // also bounds the loop below, since n is at most 7 there. index may stay where it is because
    // all counters are equal again.
    if (t - s_snd.bucketStart >= SND_BUCKETS * 2 * double(SND_BUCKET_SECONDS)) {
        for (uint32_t& c : s_snd.counter)
            c = 0;
        s_snd.total       = 0;
        s_snd.bucketStart = t;
    } else {
        n = uint32_t((t - s_snd.bucketStart) * (1.0 / SND_BUCKET_SECONDS));
        while (n > SND_BUCKETS - 1) {
            s_snd.bucketStart += SND_BUCKET_SECONDS;
            s_snd.total -= s_snd.counter[s_snd.index];
            s_snd.counter[s_snd.index] = 0;
            s_snd.index                = (s_snd.index + 1) % SND_BUCKETS;
            --n;
        }
    }
    ++s_snd.counter[(s_snd.index + n) % SND_BUCKETS];
    ++s_snd.total;
}

}  // namespace

// The index must stay below the top byte, or it would alter the 'F'.
uint32_t AvSoundFootstepKey(uint32_t index) {
    return SND_FOOTSTEP_KEY_BASE | index;
}

// Each tile type takes 20 slots, ten professions of two feet each, and profession 0 counts as 2.
// Tile type 3, profession 0 and foot 1 give 40 + 2 + 1 = 43. The result is not checked against the
// table's size here; AvSoundPlayFootstep does that.
uint32_t AvSoundFootstepIndex(uint32_t tileType, uint32_t profession, uint32_t foot) {
    ASSERTMSG(tileType, "tileType");
    if (!profession)
        profession = 2;
    return 20 * (tileType - 1) + 2 * (profession - 1) + foot;
}

uint32_t AvSoundVoiceKey(uint32_t index) {
    return index < AV_SOUND_VOICES ? SND_VOICE_KEYS[index] : 0;
}

// Clears first, so that a repeated call does not link entries that are still in the hash.
void AvSoundInit() {
    AvSoundClear();
    uint32_t k = 0;
    for (uint32_t c = 0; c < 7; ++c)
        for (uint32_t m = 0; m < AV_SOUND_MATERIALS; ++m) {
            SndHitEntry& e = s_snd.entries[k++];
            e.soundClass   = c + 1;
            e.material     = 1u << m;
            e.file         = SND_HIT_TABLE[c][m];
            s_snd.hits.HashAdd(&e, THashKeyU32{e.soundClass << 16 | e.material});
        }
    for (uint32_t& c : s_snd.counter)
        c = 0;
    s_snd.index       = 0;
    s_snd.total       = 0;
    s_snd.bucketStart = AvTriggerGetClock();
}

// Entries are unlinked before their class is set to 0. That 0 makes a second call, or one before
// AvSoundInit, remove nothing.
void AvSoundClear() {
    for (SndHitEntry& e : s_snd.entries)
        if (e.soundClass)
            s_snd.hits.HashRemove(&e);
    for (SndHitEntry& e : s_snd.entries)
        e.soundClass = 0;
    s_snd.files.Clear();
}

// Picks one of the model's files for the key at random, or null if it has none. The scratch array
// is shared and must be empty on entry, so it is emptied again before returning; the chosen
// pointer is read out before that.
const char16_t* AvSoundPickFile(HModel model, uint32_t key) {
    ASSERTMSG(!s_snd.files.Count(), "!s_reusableFileArray.Count()");
    ModelGetSoundPaths(model, key, &s_snd.files);
    const uint32_t  n    = s_snd.files.Count();
    const char16_t* file = n == 0 ? nullptr : n == 1 ? s_snd.files[0] : s_snd.files[RandomU32() % n];
    s_snd.files.SetCount(0);
    return file;
}

void AvSoundPlayFootstep(HModel model, uint32_t foot, uint32_t profession, uint32_t tileType, const Vec3& position,
                         bool controlled) {
    const uint32_t index = AvSoundFootstepIndex(tileType, profession, foot);
    if (index >= AV_SOUND_FOOTSTEP_KEYS || !model)
        return;
    if (const char16_t* file = AvSoundPickFile(model, AvSoundFootstepKey(index)))
        SndRelease(SndPlay(file, SndFlags(AV_SOUND_FLAGS_AGENT, controlled), position, SND_RANGE_DEFAULT));
}

// Quality 0 plays no armour sound, quality 1 only the controlled agent's, and higher ones
// everybody's. The first flag that matches in table order wins: flags 0x42 in group 0 match 0x2
// before 0x40 and play 230040.
void AvSoundPlayArmorStep(uint32_t group, uint32_t armorFlags, const Vec3& position, bool controlled) {
    const uint32_t quality = SoundGetQuality();
    if (quality == 0 || (quality < 2 && !controlled) || group > 1)
        return;
    for (uint32_t i = 0; i < 4; ++i)
        if (armorFlags & SND_ARMOR_FLAGS[i]) {
            SndRelease(SndPlayId(SND_ARMOR_FILES[group][i], SndFlags(AV_SOUND_FLAGS_AGENT, controlled), position,
                                 SND_RANGE_DEFAULT));
            return;
        }
}

// The material must be a single bit, since the lookup is exact: class 3 with material 4 gives
// 78981, while a mask of two bits finds nothing in classes 1 to 7. Classes 8 to 14 miss the hash
// and take their single file, so class 9 gives 107746 for any material. 0 means no file.
uint32_t AvSoundHitFile(uint32_t soundClass, uint32_t material) {
    if (soundClass == 0)
        soundClass = 3;
    if (const SndHitEntry* e = SndFind(soundClass, material))
        return e->file;
    return soundClass >= 8 && soundClass < AV_SOUND_HIT_CLASSES ? SND_HIT_SINGLE[soundClass - 8] : 0;
}

// The list is built on the first call and kept, so the pointer stays valid for later callers. The
// zeros of the crowd table are removed, and sorting comes before unique because that drops only
// neighbouring repeats.
const uint32_t* AvSoundFileIds(uint32_t* count) {
    static const std::vector<uint32_t> s_ids = [] {
        std::vector<uint32_t> ids(std::begin(SND_HIT_SINGLE), std::end(SND_HIT_SINGLE));
        for (const auto& row : SND_HIT_TABLE)
            ids.insert(ids.end(), std::begin(row), std::end(row));
        for (const auto& row : SND_ARMOR_FILES)
            ids.insert(ids.end(), std::begin(row), std::end(row));
        ids.insert(ids.end(), std::begin(SND_CROWD), std::end(SND_CROWD));
        ids.push_back(AV_SOUND_FILE_INTERRUPT);
        std::erase(ids, 0u);
        std::sort(ids.begin(), ids.end());
        ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
        return ids;
    }();
    *count = uint32_t(s_ids.size());
    return s_ids.data();
}

uint32_t AvSoundCrowdFile(uint32_t soundClass) {
    return soundClass < 8 ? SND_CROWD[soundClass] : 0;
}

// Old hits leave the total only when another hit is counted, so during a quiet spell it keeps its
// last value.
uint32_t AvSoundHitWindowTotal() {
    return s_snd.total;
}

void AvSoundPlayHit(HModel model, uint32_t soundClass, uint32_t materials, const Vec3& position, float range,
                    bool critical, bool dying, bool controlled) {
    ASSERTMSG(materials, "targets");
    // The hit is counted before the test, so the sixteenth hit in the window is the first that can
    // bring a crowd sound, with a chance of one in six. It counts even if no sound is found for
    // it.
    SndCountHit();
    const uint32_t crowd = AvSoundCrowdFile(soundClass);
    if (s_snd.total > SND_CROWD_THRESHOLD && crowd && RandomU32() % SND_CROWD_CHANCE == 0)
        SndRelease(SndPlayId(crowd, AV_SOUND_FLAGS_AGENT, position, range));

    // Chooses one of the set materials at random by clearing the lowest bit up to p - 1 times, so
    // at least one is left. With 0x2C and a drop of 2, bits 4 and 8 go and 0x20 remains.
    const uint32_t p = uint32_t(std::popcount(materials));
    if (p > 1)
        for (uint32_t drop = RandomU32() % p; drop; --drop)
            materials &= materials - 1;
    // Keeps only the lowest bit still set: 0x28 becomes 0x8.
    const uint32_t b = materials & (~materials + 1);

    const uint32_t  flags = SndFlags(AV_SOUND_FLAGS_ONE_SHOT, controlled);
    const char16_t* own   = nullptr;
    if (soundClass == 0 && model) {
        const uint32_t bit = uint32_t(std::countr_zero(b));
        if (bit < AV_SOUND_MATERIALS)
            for (uint32_t key : SND_HIT_EVENTS[bit])
                if ((own = AvSoundPickFile(model, key)) != nullptr)
                    break;
        // The generic event is the model's last chance, also for a material bit beyond the event
        // table.
        if (!own)
            own = AvSoundPickFile(model, AV_SOUND_KEY_HIT_GENERIC);
    }
    HSound sound = nullptr;
    if (own) {
        sound = SndPlay(own, flags, position, range);
    } else if (soundClass < AV_SOUND_HIT_CLASSES) {
        // Class 0 without events of its own sounds as class 3.
        if (const uint32_t file = AvSoundHitFile(soundClass, b))
            sound = SndPlayId(file, flags, position, range);
    }
    if (!sound)
        return;
    if (critical)
        SndParam(sound, AV_SOUND_PARAM_CRITICAL, 1);
    if (dying)
        SndParam(sound, AV_SOUND_PARAM_DYING, 1);
    SndRelease(sound);
}

// The types listed map to classes 8 to 14, whose sound does not depend on the material; the rest
// fall to class 3, whose sound does.
uint32_t AvSoundItemClass(uint32_t itemType) {
    switch (itemType) {
    case 3: return 9;
    case 4: return 12;
    case 5: return 13;
    case 6: return 8;
    case 7:
    case 13: return 10;
    case 8: return 14;
    case 11: return 11;
    default: return 3;
    }
}

// The sound is placed nine tenths of the way to the target: from x 0 to x 100 it plays at 90.
void AvSoundPlayFlight(float flightTime, const Vec3& origin, const Vec3& target, bool controlled) {
    const Vec3 at{origin.x + SND_FLIGHT_AT * (target.x - origin.x), origin.y + SND_FLIGHT_AT * (target.y - origin.y),
                  origin.z + SND_FLIGHT_AT * (target.z - origin.z)};
    HSound     sound =
        SndPlayId(AV_SOUND_FILE_FLIGHT, SndFlags(AV_SOUND_FLAGS_ONE_SHOT, controlled), at, SND_RANGE_DEFAULT);
    if (!sound)
        return;
    // The server's time: beyond the parameter's range it holds its largest.
    const float   ms    = (flightTime - 0.22f) * 1000.0f;
    // The negated comparison also sends NaN to 100, the smallest value passed on. A flight of 0.3
    // seconds leaves about 80 ms and gives 100; one of a second gives about 780. Converting a
    // float of 2^31 or more to int32_t would be undefined, hence the upper limit.
    const int32_t value = !(ms >= 101.0f) ? 100 : ms < 2147483648.0f ? int32_t(ms) : INT32_MAX;
    SndParam(sound, AV_SOUND_PARAM_FLIGHT, value);
    SndRelease(sound);
}

void AvSoundPlayResult(uint32_t weaponClass, uint32_t materials, uint32_t result, const Vec3& position,
                       bool controlled) {
    HSound sound =
        SndPlayId(AV_SOUND_FILE_RESULT, SndFlags(AV_SOUND_FLAGS_ONE_SHOT, controlled), position, SND_RANGE_DEFAULT);
    if (!sound)
        return;
    SndParam(sound, AV_SOUND_PARAM_WEAPON, int32_t(weaponClass));
    SndParam(sound, AV_SOUND_PARAM_RESULT, int32_t(result));
    // Passes the position of the highest material bit, where AvSoundPlayHit picks one at random:
    // 0x28 gives 5. An empty mask gives 0, the same as material 1.
    SndParam(sound, AV_SOUND_PARAM_MATERIAL, materials ? int32_t(std::bit_width(materials) - 1) : 0);
    SndRelease(sound);
}

// The caller receives the open handle and has to release it; AvSoundPlayVoiceOnce does that at
// once. Null comes back for a missing model, an index out of range or a model without a file for
// the voice.
HSound AvSoundPlayVoice(HModel model, uint32_t index, const Vec3& position, bool controlled) {
    if (!model || index >= AV_SOUND_VOICES)
        return nullptr;
    const char16_t* file = AvSoundPickFile(model, SND_VOICE_KEYS[index]);
    return file ? SndPlay(file, SndFlags(AV_SOUND_FLAGS_AGENT, controlled), position, SND_RANGE_DEFAULT) : nullptr;
}

void AvSoundPlayVoiceOnce(HModel model, uint32_t index, const Vec3& position, bool controlled) {
    SndRelease(AvSoundPlayVoice(model, index, position, controlled));
}

void AvSoundPlayInterrupt(uint32_t effect, const Vec3& position, bool controlled) {
    ASSERTMSG(effect < AV_SOUND_EFFECTS, "effect < SOUND_EFFECTS");
    SndRelease(
        SndPlayId(AV_SOUND_FILE_INTERRUPT, SndFlags(AV_SOUND_FLAGS_AGENT, controlled), position, SND_RANGE_DEFAULT));
}

// The handle is left open for the caller to close, unlike in AvSoundPlayFileOnce.
HSound AvSoundPlayFile(const char16_t fileName[], const Vec3& position, bool controlled) {
    return SndPlay(fileName, SndFlags(AV_SOUND_FLAGS_AGENT, controlled), position, SND_RANGE_DEFAULT);
}

void AvSoundPlayFileOnce(const char16_t fileName[], const Vec3& position, bool controlled) {
    SndRelease(AvSoundPlayFile(fileName, position, controlled));
}

// Only the pointer is kept, so the observer must outlive its use; null turns it off. Both of its
// callbacks must be set, as they are called without a check.
void AvSoundSetObserverForTest(const AvSoundObserver* observer) {
    s_observer = observer;
}
