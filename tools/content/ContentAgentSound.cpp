/*
 * Gives each agent sound id a sweep whose length depends on the id, and writes the scripts that
 * play some of those sweeps. AllRows gathers the ids once into a table; ContentAgentSoundMs turns
 * an id into a length by its place in a series or in that table, and ContentWriteAgentSound
 * encodes a sweep that long. The model functions append sound paths to a ContentModelFile together
 * with the key records that point at them. Lengths hang on order, so an id inserted into a list
 * changes the lengths of those after it.
 */
#include "content/ContentAgentSound.h"

#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/File.h"
#include "Client/AgentView/AvItem.h"
#include "Client/AgentView/AvSound.h"
#include "content/Content.h"
#include "content/ContentModel.h"
#include "content/ContentMp3.h"
#include "content/ContentSndScript.h"

namespace {

constexpr uint32_t AGENT_SOUND_RATE     = 22050;
constexpr uint32_t AGENT_SOUND_KBPS     = 32;
constexpr uint32_t AGENT_SOUND_SHORTEST = 120;
// Lengths step by this much from file to file, so that any two files sound
// apart by two of a listener's measures (10 ms windows); the longest
// stays below two seconds, where the sweep would rise past what the
// encoder keeps.
constexpr uint32_t AGENT_SOUND_STEP     = 20;

struct Rows {
    std::vector<std::string>          names;
    std::vector<ContentAgentSoundRow> rows;
};

const Rows& AllRows() {
    // Built on the first call and kept until the program ends, so the pointers handed out stay
    // valid. Moving the finished Rows out of the lambda keeps the vectors' buffers, and with them
    // the name pointers.
    static const Rows s_rows = [] {
        Rows            r;
        uint32_t        count = 0;
        const uint32_t* ids   = AvSoundFileIds(&count);
        r.names.reserve(count);
        std::vector<uint32_t> all(ids, ids + count);
        all.push_back(CONTENT_AGENT_SOUND_FLIGHT_SWEEP);
        for (uint32_t i = 0; i < CONTENT_AGENT_SOUND_RESULT_SWEEPS; ++i)
            all.push_back(CONTENT_AGENT_SOUND_RESULT_SWEEP + i);
        for (uint32_t i = 0; i < CONTENT_AGENT_SOUND_TILE_TYPES; ++i)
            all.push_back(CONTENT_AGENT_SOUND_FOOTSTEP_BASE + i);
        for (uint32_t v : CONTENT_AGENT_SOUND_VOICES)
            all.push_back(CONTENT_AGENT_SOUND_VOICE_BASE + v);
        uint32_t        items = 0;
        const uint32_t* item  = AvItemSoundFileIds(&items);
        all.insert(all.end(), item, item + items);
        // Each row points into a string in names, so names must not reallocate while the loop
        // below fills it: room for the whole list is reserved first.
        r.names.reserve(all.size());
        for (uint32_t id : all) {
            r.names.push_back("agent-sound-" + std::to_string(id) + ".mp3");
            r.rows.push_back({r.names.back().c_str(), id});
        }
        return r;
    }();
    return s_rows;
}

}  // namespace

const ContentAgentSoundRow* ContentAgentSoundRows(uint32_t* count) {
    *count = uint32_t(AllRows().rows.size());
    return AllRows().rows.data();
}

uint32_t ContentAgentSoundMs(uint32_t fileId) {
    // The half step of 10 ms keeps this series off the multiples of 20 that the table scan gives:
    // tile type 12 gets 120 + 10 + 20 * 11 = 350 ms.
    if (fileId >= CONTENT_AGENT_SOUND_FOOTSTEP_BASE &&
        fileId < CONTENT_AGENT_SOUND_FOOTSTEP_BASE + CONTENT_AGENT_SOUND_TILE_TYPES)
        return AGENT_SOUND_SHORTEST + AGENT_SOUND_STEP / 2 + AGENT_SOUND_STEP * (fileId - CONTENT_AGENT_SOUND_FOOTSTEP_BASE);
    // The voices go on where the footsteps stop, by position in the list and not by id: base + 2
    // is at position 1 and gets 120 + 10 + 240 + 20 = 390 ms. Base + 1 is inside the range but not
    // in the list, so it yields 0.
    if (fileId >= CONTENT_AGENT_SOUND_VOICE_BASE && fileId <= CONTENT_AGENT_SOUND_WEAPON_SWING) {
        const uint32_t* v = std::find(std::begin(CONTENT_AGENT_SOUND_VOICES), std::end(CONTENT_AGENT_SOUND_VOICES),
                                      fileId - CONTENT_AGENT_SOUND_VOICE_BASE);
        const uint32_t  footsteps = AGENT_SOUND_STEP * CONTENT_AGENT_SOUND_TILE_TYPES;
        return v == std::end(CONTENT_AGENT_SOUND_VOICES)
                   ? 0
                   : AGENT_SOUND_SHORTEST + AGENT_SOUND_STEP / 2 + footsteps +
                         AGENT_SOUND_STEP * uint32_t(v - std::begin(CONTENT_AGENT_SOUND_VOICES));
    }
    uint32_t        items = 0;
    const uint32_t* item  = AvItemSoundFileIds(&items);
    // Looked up before the table scan, because AllRows holds the items too and would give them a
    // length by table index. Eighteen footsteps and voices come first, so the first item gets 130
    // + 20 * 18 = 490 ms.
    if (const uint32_t* at = std::find(item, item + items, fileId); at != item + items)
        return AGENT_SOUND_SHORTEST + AGENT_SOUND_STEP / 2 +
               AGENT_SOUND_STEP * uint32_t(CONTENT_AGENT_SOUND_TILE_TYPES + std::size(CONTENT_AGENT_SOUND_VOICES) +
                                           (at - item));
    const std::vector<ContentAgentSoundRow>& rows = AllRows().rows;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].fileId == fileId)
            return AGENT_SOUND_SHORTEST + AGENT_SOUND_STEP * uint32_t(i);
    return 0;
}

bool ContentAgentSoundServes(uint32_t fileId) {
    return ContentAgentSoundMs(fileId) || fileId == AV_SOUND_FILE_FLIGHT || fileId == AV_SOUND_FILE_RESULT;
}

void ContentAgentSoundFootsteps(ContentModelFile* file) {
    // The model may already have sounds, so the records count from the first path appended here.
    // With first = 3, key index 45 refers to sound 3 + 45 / 20 = 5, the third tile type.
    const uint32_t first = uint32_t(file->sounds.size());
    for (uint32_t t = 0; t < CONTENT_AGENT_SOUND_TILE_TYPES; ++t) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(ContentFileIdOf(CONTENT_AGENT_SOUND_FOOTSTEP_BASE + t), name);
        file->sounds.push_back(name);
    }
    // The keys ascend with the table index: the records come out sorted.
    for (uint32_t index = 0; index < AV_SOUND_FOOTSTEP_KEYS; ++index)
        file->skeleton.soundPoints.push_back({first + index / 20, 0, AvSoundFootstepKey(index)});
}

void ContentAgentSoundVoice(ContentModelFile* file, uint32_t index, uint32_t fileId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(ContentFileIdOf(fileId), name);
    // The record takes the list's size as its sound index, so it must be made before the path is
    // pushed.
    file->skeleton.soundPoints.push_back({uint32_t(file->sounds.size()), 0, AvSoundVoiceKey(index)});
    file->sounds.push_back(name);
    std::stable_sort(file->skeleton.soundPoints.begin(), file->skeleton.soundPoints.end(),
                     [](const auto& a, const auto& b) { return a[2] < b[2]; });
}

void ContentWriteAgentSound(ContentRng&, uint32_t arg, ContentBytes* out) {
    // An id without a length still gets a playable file, of the shortest length.
    const uint32_t  ms = ContentAgentSoundMs(arg) ? ContentAgentSoundMs(arg) : AGENT_SOUND_SHORTEST;
    Mp3EncodeParams params;
    params.sampleRate = AGENT_SOUND_RATE;
    params.mode       = Mp3ChannelMode::Mono;
    params.kbps       = AGENT_SOUND_KBPS;
    const std::vector<uint8_t> mp3 =
        Mp3Encode(Mp3MakeWave(Mp3Wave::Sweep, AGENT_SOUND_RATE, 1, AGENT_SOUND_RATE * ms / 1000), params);
    out->insert(out->end(), mp3.begin(), mp3.end());
}

void ContentWriteAgentSoundScript(ContentRng&, uint32_t arg, ContentBytes* out) {
    ContentSndScript script;
    ContentSndCode   c;
    if (arg == AV_SOUND_FILE_FLIGHT) {
        // The sound is heard as the projectile arrives: the value is the
        // flight time less the sound's lead.
        script.names = {ContentSndArchiveName(CONTENT_AGENT_SOUND_FLIGHT_SWEEP)};
        c.Push(int32_t(AV_SOUND_PARAM_FLIGHT)).Op(SND_OP_GET_SCRIPT_PARAM).Op(SND_OP_WAIT);
        c.Push(1).Op(SND_OP_SET_3D_MODE).Push(0).Op(SND_OP_PLAY).Op(SND_OP_WAIT_CHILDREN).Op(SND_OP_END);
    } else {
        for (uint32_t i = 0; i < CONTENT_AGENT_SOUND_RESULT_SWEEPS; ++i)
            script.names.push_back(ContentSndArchiveName(CONTENT_AGENT_SOUND_RESULT_SWEEP + i));
        // Register 0: the result, or the last sample for any result outside 0..4.
        const auto other = int32_t(CONTENT_AGENT_SOUND_RESULT_OTHER);
        // Two tests guard the play below: a result not less than 5, or one less than 0, jumps to
        // the fallback. Result 3 plays sample 3; results 7 and -1 both play sample 5.
        c.Push(int32_t(AV_SOUND_PARAM_RESULT)).Op(SND_OP_GET_SCRIPT_PARAM).Reg(SND_OP_STORE_REG, 0);
        c.Push(other).Op(SND_OP_LESS);
        const size_t beyond = c.Here() + 1u;  // the jump's operand, set once the target is known
        c.Jump(SND_OP_JUMP_IF_ZERO, 0);
        c.Reg(SND_OP_PUSH_REG, 0).Push(0).Op(SND_OP_LESS);
        const size_t below = c.Here() + 1u;
        c.Jump(SND_OP_JUMP_IF_NOT_ZERO, 0);
        c.Push(1).Op(SND_OP_SET_3D_MODE).Reg(SND_OP_PUSH_REG, 0).Op(SND_OP_PLAY).Op(SND_OP_WAIT_CHILDREN).Op(SND_OP_END);
        // Both jumps go to the code emitted next, so this must run before the fallback is added.
        // The operand is the target's offset in the code, low byte first.
        for (size_t at : {beyond, below}) {
            c.bytes[at]     = uint8_t(c.Here());
            c.bytes[at + 1] = uint8_t(c.Here() >> 8);
        }
        c.Push(1).Op(SND_OP_SET_3D_MODE).Push(other).Op(SND_OP_PLAY).Op(SND_OP_WAIT_CHILDREN).Op(SND_OP_END);
    }
    script.code = c.bytes;
    ContentSndScriptFile(script, out);
}
