// The agents' sound files of the content set, under the ids the agent view
// plays them by (AvSoundFileIds): each a mono sweep of a length of its own,
// so that a listener can tell which file played. The flight and result
// sounds are scripts that play sweeps of the set's own by their values.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

// The flight script's sweep, and the result script's by result 0..4 and
// for any other result (the set's own ids).
constexpr uint32_t CONTENT_AGENT_SOUND_FLIGHT_SWEEP  = 301115;
constexpr uint32_t CONTENT_AGENT_SOUND_RESULT_SWEEP  = 276807;
constexpr uint32_t CONTENT_AGENT_SOUND_RESULT_OTHER  = 5;
constexpr uint32_t CONTENT_AGENT_SOUND_RESULT_SWEEPS = CONTENT_AGENT_SOUND_RESULT_OTHER + 1;

// The footstep sweeps by tile type 1..12 at base + tile type - 1: a series
// of their own, 130 ms and 20 ms longer by tile type (between the lengths of
// the other files).
constexpr uint32_t CONTENT_AGENT_SOUND_FOOTSTEP_BASE = 230300;
constexpr uint32_t CONTENT_AGENT_SOUND_TILE_TYPES    = 12;

// The voices' sweeps (AvSoundPlayVoice) at base + voice index: a
// projectile's impact, the pains by severity and a character's unarmed swing
// (index 1 has no caller and no file); a weapon's own swing after them.
// Odd tens like the footsteps', from 370 ms on.
constexpr uint32_t CONTENT_AGENT_SOUND_VOICE_BASE   = 230320;
constexpr uint32_t CONTENT_AGENT_SOUND_WEAPON_SWING = CONTENT_AGENT_SOUND_VOICE_BASE + 6;
inline constexpr uint32_t CONTENT_AGENT_SOUND_VOICES[] = {0, 2, 3, 4, 5, 6};
// The items' drop and pick-up sweeps (AvItemSoundFileIds) go on in odd tens
// after the voices', one a file in the table's order.

struct ContentAgentSoundRow {
    const char* name;
    uint32_t    fileId;
};
// The sweeps: the agent view's files and the scripts' samples.
const ContentAgentSoundRow* ContentAgentSoundRows(uint32_t* count);
// The length of the file's sweep; 0 for an id that is not an agent sweep.
uint32_t ContentAgentSoundMs(uint32_t fileId);
// Whether the id is one of the agents' sounds (sweeps and scripts), which
// the client asks for by id as they first sound.
bool ContentAgentSoundServes(uint32_t fileId);
// The footstep sound paths of a character's model: every footstep key of
// a tile type names that tile type's sweep, whatever the profession and foot.
struct ContentModelFile;
void ContentAgentSoundFootsteps(ContentModelFile* file);
// A voice sound path of a model: the voice index names the file. A
// character's skeleton carries the pains and the unarmed swing, a weapon its
// own swing. The sound records are kept sorted by key.
void ContentAgentSoundVoice(ContentModelFile* file, uint32_t index, uint32_t fileId);
// arg: the file id.
void ContentWriteAgentSound(ContentRng& rng, uint32_t arg, ContentBytes* out);
// arg: the flight or the result script's file id. The flight script waits
// its flight value in ms, then plays its sweep; the result script plays the
// sweep of its result value (the last for a result beyond 4).
void ContentWriteAgentSoundScript(ContentRng& rng, uint32_t arg, ContentBytes* out);
