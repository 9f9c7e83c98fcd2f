// Sound and spawn events of sequences: the sounds a sequence starts at points
// of the model, the models it spawns and links at its attachment points, the
// sounds following the model, and the script parameters they all take.
#pragma once
#include <cstdint>

#include "Base/Rtl/Path.h"
#include "Engine/Sound/Sound.h"

class CModel;
class ModelSkelRecord;
struct ModelSequence;

// The key time of the spawn the build makes once, for good.
constexpr int32_t MODEL_SPAWN_PERMANENT = 0x7FFFFFFF;

// Sound flags of event sounds: moving 3D sounds, important with creation flag 8.
constexpr uint32_t MODEL_EVENT_SOUND_FLAGS     = 0x801;
constexpr uint32_t MODEL_EVENT_SOUND_FLAGS_ALT = 0x2801;
constexpr uint32_t MODEL_AMBIENT_SOUND_FLAGS   = 0x811;

// The sound engine as models reach it; tests put a recorder in its place.
struct ModelSoundCalls {
    HSound (*play3d)(const char16_t fileName[], uint32_t flags, const float position[3], float volume);
    bool (*setPosition)(HSound sound, const float position[3]);  // false once the sound has ended
    void (*setScriptParam)(HSound sound, uint32_t key, int32_t value);
    void (*close)(HSound sound);
};
// Null restores the sound engine.
void                   ModelSetSoundCalls(const ModelSoundCalls* calls);
const ModelSoundCalls& ModelSounds();

// A path a model file names (a sound, a spawned model): relative paths of a
// model file on disk are joined to that file's folder, and with full made a
// full path. False when it does not fit MAX_PATH characters.
bool ModelResolvePath(const ModelSkelRecord* skel, const char16_t path[], bool full, char16_t out[MAX_PATH]);
// Starts a 3D sound at the model-local point, records it in list and hands
// it the model's script parameters; sets the live-sounds flag.
void ModelStartSound(CModel* model, bool ambient, const char16_t path[], uint32_t flags, const int16_t local[3],
                     float volume);

// The events of sequence seq whose times lie in [from, to): sound windows
// relative to the sequence's start, spawn windows on its set's timeline.
void SoundEventsFire(CModel* model, const ModelSequence* seq, int32_t from, int32_t to);
void SpawnEventsFire(CModel* model, const ModelSequence* seq, int32_t from, int32_t to);
// Creates the model of the set's spawn entry and links it at the point of its
// link key: a temporary child unless time is MODEL_SPAWN_PERMANENT.
void SpawnModel(CModel* model, const ModelSkelRecord* set, int32_t time, uint32_t entry);
// The build's share: the permanent spawn that ends the skeleton's table.
void ModelSpawnPermanent(CModel* model);
// Moves the playing sounds with the model and drops the ended ones.
void SoundsFollowModel(CModel* model);
