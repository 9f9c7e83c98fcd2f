// Sound and spawn events of sequences, the sounds that follow their model
// and the script parameters handed to them.
#include "Engine/Model/MdlEvent.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Os/OsPath.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Model/MdlObject.h"
#include "Engine/Model/ModelExpandInternal.h"

namespace {

HSound Play3d(const char16_t fileName[], uint32_t flags, const float position[3], float volume) {
    return SoundPlay3d(fileName, flags, position, volume);
}

const ModelSoundCalls  s_engine = {Play3d, SoundSetPosition, SoundSetScriptParam, SoundClose};
// Never null, since ModelSetSoundCalls puts the engine's table back when given null. A table set
// there is not copied and must stay alive while it is in use.
const ModelSoundCalls* s_sounds = &s_engine;

// The full names of the models whose permanent spawn is running, outermost
// first: a spawn of one of them would build it again without end.
std::vector<std::u16string> s_spawnChain;

// Column 3 holds the translation. out must not be the same array as local, because out[0] is
// written before the later rows read local[0].
void WorldPoint(const float rows[3][4], const float local[3], float out[3]) {
    for (int r = 0; r < 3; ++r)
        out[r] = rows[r][0] * local[0] + rows[r][1] * local[1] + rows[r][2] * local[2] + rows[r][3];
}

void ModelRows(const CModel* m, float rows[3][4]) {
    ModelWorldRows(m->m_position, m->m_forward, m->m_up, 1.0f, rows);
}

// An archive name stands as it is; a disk path becomes a full one. out may be name.
bool FullName(const char16_t name[], char16_t out[MAX_PATH]) {
    if (FileNameToId(name)) {
        if (out != name)
            std::memcpy(out, name, (StrLen(name) + 1) * sizeof(char16_t));
        return true;
    }
    // Goes through a buffer of its own because out may be name. A length of 0 or one that leaves
    // no room for the terminator fails and leaves out untouched.
    char16_t       whole[MAX_PATH];
    const uint32_t n = OsGetFullPathName(name, MAX_PATH, whole, nullptr);
    if (!n || n >= MAX_PATH)
        return false;
    std::memcpy(out, whole, (n + 1) * sizeof(char16_t));
    return true;
}

// Ignores case but compares whole strings, so both sides must have been through FullName.
bool InSpawnChain(const char16_t name[]) {
    for (const std::u16string& n : s_spawnChain) {
        if (!StrCmpI(n.c_str(), name))
            return true;
    }
    return false;
}

}  // namespace

// ---- Shared steps ----------------------------------------------------------------------

void ModelSetSoundCalls(const ModelSoundCalls* calls) {
    s_sounds = calls ? calls : &s_engine;
}

const ModelSoundCalls& ModelSounds() {
    return *s_sounds;
}

bool ModelResolvePath(const ModelSkelRecord* skel, const char16_t path[], bool full, char16_t out[MAX_PATH]) {
    const char16_t* model = skel->m_name.c_str();
    // The path is taken as it stands if the model comes from an archive or has no name, or if the
    // path is absolute. Otherwise it is relative to the model's folder: hum.wav for
    // D:\props\lamp.mdl gives D:\props\hum.wav. False means that the result did not fit or could
    // not be formed, and out is then not to be used.
    if (FileNameToId(model) || !PathIsRelative(path) || !*model) {
        if (StrLen(path) >= MAX_PATH)
            return false;
        std::memcpy(out, path, (StrLen(path) + 1) * sizeof(char16_t));
    } else {
        char16_t dir[MAX_PATH];
        if (!PathGetDirectory(dir, model, MAX_PATH) || !PathCombine(out, dir, path, MAX_PATH))
            return false;
    }
    return !full || FullName(out, out);
}

void ModelStartSound(CModel* m, bool ambient, const char16_t path[], uint32_t flags, const int16_t local[3],
                     float volume) {
    // The entry keeps the position in model space, so that SoundsFollowModel can work out the
    // world position anew as the model moves.
    ModelSoundEntry entry{};
    for (int i = 0; i < 3; ++i)
        entry.position[i] = float(local[i]);
    float rows[3][4], world[3];
    ModelRows(m, rows);
    WorldPoint(rows, entry.position, world);
    // A sound the engine did not start keeps its record with no handle until
    // the next follow drops it.
    entry.sound = s_sounds->play3d(path, flags, world, volume);
    if (entry.sound) {
        // ModelSetSoundParam reaches only sounds that are already in the lists, so a new one is
        // given all values set so far.
        for (const ModelSoundParam& p : m->m_soundParams)
            s_sounds->setScriptParam(entry.sound, p.key, int32_t(p.value));
    }
    (ambient ? m->m_ambientSounds : m->m_sounds).push_back(entry);
    m->m_flags |= MODEL_FLAG_SOUNDS;
}

// ---- Events ----------------------------------------------------------------------------

void ModelSequenceEvents(void* owner, const ModelSequence* seq, int32_t soundFrom, int32_t soundTo,
                         int32_t spawnFrom, int32_t spawnTo) {
    auto* m = static_cast<CModel*>(owner);
    if (!m)
        return;
    // Both ranges include their start and leave out their end. An event at 200 is passed over by
    // 100 to 200 and fired by 200 to 300, so adjoining ranges fire it once.
    if (soundFrom < soundTo)
        SoundEventsFire(m, seq, soundFrom, soundTo);
    if (spawnFrom < spawnTo)
        SpawnEventsFire(m, seq, spawnFrom, spawnTo);
}

void SoundEventsFire(CModel* m, const ModelSequence* seq, int32_t from, int32_t to) {
    const ModelSkelRecord* s = m->m_skel;
    if (s->m_sounds.Empty() || (m->m_flags & MODEL_CREATE_NO_SOUNDS))
        return;
    // The keys hold sequence indices, so seq must point into this skeleton's own m_sequences for
    // the difference to mean anything.
    const uint32_t  index = uint32_t(seq - s->m_sequences.begin());
    const uint32_t* keys  = s->m_soundKeys.begin();
    const uint32_t  count = std::min(s->m_soundKeys.Count(), s->m_sounds.Count());
    const uint32_t  flags = (m->m_flags & MODEL_CREATE_ALT_SOUNDS) ? MODEL_EVENT_SOUND_FLAGS_ALT
                                                                   : MODEL_EVENT_SOUND_FLAGS;
    // The binary search needs the keys in ascending order; the loop then runs through the events
    // of this sequence only.
    for (uint32_t i = uint32_t(std::lower_bound(keys, keys + count, index) - keys); i < count && keys[i] == index;
         ++i) {
        const ModelSoundEvent& e = s->m_sounds[i];
        const int32_t          t = int32_t(e.time);
        // Ends the search, which relies on the times ascending within a sequence.
        if (t >= to)
            break;
        if (t < from)
            continue;
        ASSERTMSG(e.path < s->m_soundPaths.Count(), "pathIndex<m_skel->m_soundPathCount");
        char16_t path[MAX_PATH];
        if (!ModelResolvePath(s, s->m_soundPaths[e.path].c_str(), false, path)) {
            LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model %s: sound path %u is too long",
                       ModelDisplayName(s->m_name.c_str()).c_str(), e.path);
            continue;
        }
        ModelStartSound(m, false, path, flags, e.position, e.volume);
    }
}

void SpawnEventsFire(CModel* m, const ModelSequence* seq, int32_t from, int32_t to) {
    // The sequence may come from another record than the model's skeleton; times and spawns are
    // then read from that one.
    const ModelSkelRecord* set = AnimSetOf(m->m_skel, seq);
    if (!set || set->m_spawnTimes.Empty())
        return;
    const uint32_t n     = std::min(set->m_spawnTimes.Count(), set->m_spawns.Count());
    const auto*    times = reinterpret_cast<const int32_t*>(set->m_spawnTimes.begin());
    // The search only gives a place to start from. Entries ahead of the range are still skipped
    // one by one below.
    for (uint32_t k = n <= 1 ? 0 : AnimKeyStepSearch(times, n, from); k < n; ++k) {
        if (times[k] < from)
            continue;
        if (times[k] >= to)
            break;
        if (set->m_spawns[k].flag == 0)
            SpawnModel(m, set, times[k], k);
    }
}

void SpawnModel(CModel* m, const ModelSkelRecord* set, int32_t time, uint32_t entry) {
    const ModelSpawnEvent& e = set->m_spawns[entry];
    ASSERTMSG(e.model < set->m_spawnModels.Count(), "spawnIndex<m_skel->m_spawnCount");
    char16_t name[MAX_PATH];
    // The model names come from set, but relative ones are resolved against the folder of the
    // model itself. The full form is needed for the comparison with the spawn chain.
    if (!ModelResolvePath(m->m_skel, set->m_spawnModels[e.model].c_str(), true, name)) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model %s: spawn model %u has a path too long",
                   ModelDisplayName(m->m_skel->m_name.c_str()).c_str(), e.model);
        return;
    }
    // Must come before the model is created, as creating it is what would start the next round.
    if (InSpawnChain(name)) {
        LogMsgOnce(LOG_ERROR, __FILE__, __LINE__, u"Model %s: spawns %s, which is being built already",
                   ModelDisplayName(m->m_skel->m_name.c_str()).c_str(), ModelDisplayName(name).c_str());
        return;
    }
    const HModel handle = ModelCreateSimple(name, Vec3{0, 0, 0});
    CModel*      child  = ModelFromHandle(handle);
    // A child without a link key is not attached and is given up by the close below. Those spawned
    // at a time in a sequence are linked as temporary, the permanent one is not.
    if (const uint32_t key = child->m_skel->m_linkKey)
        ModelLinkObject(m, key, child, time != MODEL_SPAWN_PERMANENT ? MODEL_LINK_TEMPORARY : 0);
    // The link holds its own reference.
    ModelClose(handle);
}

void ModelSpawnPermanent(CModel* m) {
    const ModelSkelRecord* s = m->m_skel;
    const uint32_t         n = std::min(s->m_spawnTimes.Count(), s->m_spawns.Count());
    // Only the last entry is looked at, so a permanent spawn has to stand at the end of the list.
    if (!(m->m_flags & MODEL_FLAG_LOADED) || !n || int32_t(s->m_spawnTimes[n - 1]) != MODEL_SPAWN_PERMANENT)
        return;
    char16_t own[MAX_PATH];
    if (s->m_name.size() >= MAX_PATH || !FullName(s->m_name.c_str(), own))
        return;
    // The name must be on the chain while the child is being built. If A spawns B and B spawns A,
    // the chain holds A and B when A comes up again, and that spawn is refused.
    s_spawnChain.emplace_back(own);
    SpawnModel(m, s, MODEL_SPAWN_PERMANENT, n - 1);
    s_spawnChain.pop_back();
}

// ---- Playing sounds --------------------------------------------------------------------

void SoundsFollowModel(CModel* m) {
    // Cleared first and set again by each sound that still plays, so it ends up clear once both
    // lists are empty.
    m->m_flags &= ~MODEL_FLAG_SOUNDS;
    float rows[3][4];
    ModelRows(m, rows);
    for (std::vector<ModelSoundEntry>* list : {&m->m_sounds, &m->m_ambientSounds}) {
        for (size_t i = 0; i < list->size();) {
            ModelSoundEntry& e = (*list)[i];
            float            world[3];
            WorldPoint(rows, e.position, world);
            // A zero from setPosition means that the sound can't be followed any more; it is
            // closed and its entry dropped.
            if (e.sound && s_sounds->setPosition(e.sound, world)) {
                m->m_flags |= MODEL_FLAG_SOUNDS;
                ++i;
                continue;
            }
            if (e.sound)
                s_sounds->close(e.sound);
            // The last entry fills the gap and i stays put, so that the moved entry is checked
            // next. The order of the list is not kept.
            e = list->back();
            list->pop_back();
        }
    }
}

void ModelSetAnimParam(HModel model, uint32_t key, uint32_t value) {
    auto& params = ModelFromHandle(model)->m_animParams;
    // The list is kept sorted by key without duplicates: an existing key gets the new value, a new
    // one is inserted at its place.
    auto  it     = std::lower_bound(params.begin(), params.end(), key,
                                    [](const ModelSoundParam& p, uint32_t k) { return p.key < k; });
    if (it != params.end() && it->key == key)
        it->value = value;
    else
        params.insert(it, ModelSoundParam{key, value});
}

uint32_t ModelGetAnimParam(HModel model, uint32_t key) {
    for (const ModelSoundParam& p : ModelFromHandle(model)->m_animParams)
        if (p.key == key)
            return p.value;
    // A key that was never set can't be told from one set to 0.
    return 0;
}

void ModelSetSoundParam(HModel model, uint32_t key, uint32_t value) {
    CModel* m      = ModelFromHandle(model);
    auto&   params = m->m_soundParams;
    auto    it     = std::lower_bound(params.begin(), params.end(), key,
                                      [](const ModelSoundParam& p, uint32_t k) { return p.key < k; });
    if (it != params.end() && it->key == key) {
        // An unchanged value ends here, and the playing sounds are not called again.
        if (it->value == value)
            return;
        it->value = value;
    } else {
        params.insert(it, ModelSoundParam{key, value});
    }
    for (const std::vector<ModelSoundEntry>* list : {&m->m_sounds, &m->m_ambientSounds}) {
        for (const ModelSoundEntry& e : *list) {
            if (e.sound)
                s_sounds->setScriptParam(e.sound, key, int32_t(value));
        }
    }
}
