// The agents' sound files of the content set, under the ids the agent view
// plays them by (AvSoundFileIds): each a mono sweep of a length of its own,
// so that a listener can tell which file played.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

struct ContentAgentSoundRow {
    const char* name;
    uint32_t    fileId;
};
const ContentAgentSoundRow* ContentAgentSoundRows(uint32_t* count);
// The length of the file's sweep; 0 for an id that is not an agent sound.
uint32_t ContentAgentSoundMs(uint32_t fileId);
// arg: the file id.
void ContentWriteAgentSound(ContentRng& rng, uint32_t arg, ContentBytes* out);
