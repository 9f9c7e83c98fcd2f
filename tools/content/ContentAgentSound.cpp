#include "content/ContentAgentSound.h"

#include <string>
#include <vector>

#include "Client/AgentView/AvSound.h"
#include "content/ContentMp3.h"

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
    static const Rows s_rows = [] {
        Rows            r;
        uint32_t        count = 0;
        const uint32_t* ids   = AvSoundFileIds(&count);
        r.names.reserve(count);
        for (uint32_t i = 0; i < count; ++i) {
            r.names.push_back("agent-sound-" + std::to_string(ids[i]) + ".mp3");
            r.rows.push_back({r.names.back().c_str(), ids[i]});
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
    const std::vector<ContentAgentSoundRow>& rows = AllRows().rows;
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].fileId == fileId)
            return AGENT_SOUND_SHORTEST + AGENT_SOUND_STEP * uint32_t(i);
    return 0;
}

void ContentWriteAgentSound(ContentRng&, uint32_t arg, ContentBytes* out) {
    const uint32_t  ms = ContentAgentSoundMs(arg) ? ContentAgentSoundMs(arg) : AGENT_SOUND_SHORTEST;
    Mp3EncodeParams params;
    params.sampleRate = AGENT_SOUND_RATE;
    params.mode       = Mp3ChannelMode::Mono;
    params.kbps       = AGENT_SOUND_KBPS;
    const std::vector<uint8_t> mp3 =
        Mp3Encode(Mp3MakeWave(Mp3Wave::Sweep, AGENT_SOUND_RATE, 1, AGENT_SOUND_RATE * ms / 1000), params);
    out->insert(out->end(), mp3.begin(), mp3.end());
}
