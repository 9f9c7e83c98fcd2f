// The archive's chat filter file (id 10), which the auth server hands out as
// its data file and the client stores under that id: UTF-16 little-endian profile
// text with its byte-order mark and one section, ChatFilter, whose keys are
// words and whose values are "action[,mode]": action Censor (also when the
// value is absent) or Suppress, any A-Z case; mode Word for a whole word,
// anything else for a match anywhere.
#pragma once
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "content/ContentBytes.h"

// Keys as written, in order, with their value text ("" writes "key=").
using ContentChatFilterKeys = std::vector<std::pair<std::string, std::string>>;
void ContentChatFilterFile(const ContentChatFilterKeys& keys, ContentBytes* out);
// Censor and suppress entries, each as a whole word and anywhere, drawn from
// a list of invented words, one with no value and one with "censor" in
// lower case.
void ContentWriteChatFilter(ContentRng& rng, uint32_t arg, ContentBytes* out);
void ContentChatFilterKeysOf(ContentRng& rng, ContentChatFilterKeys* keys);
// The keys of the file the loopback auth server sends.
void ContentChatFilterServerKeys(ContentChatFilterKeys* keys);
// The file the loopback auth server sends: the writer's on the default seed.
void ContentChatFilterServerFile(ContentBytes* out);

enum ContentChatFilterFault : uint32_t {
    CONTENT_CHAT_FILTER_EMPTY_KEY,      // "=Suppress": a key without a word
    CONTENT_CHAT_FILTER_ODD_ACTIONS,    // actions neither Censor nor Suppress, extra fields
    CONTENT_CHAT_FILTER_CUT,            // cut in the middle of the last value, on an odd byte
    CONTENT_CHAT_FILTER_EIGHT_BIT,      // 8-bit text without a mark
    CONTENT_CHAT_FILTER_FAULTS,
};
void ContentWriteChatFilterMalformed(ContentChatFilterFault fault, ContentBytes* out);
