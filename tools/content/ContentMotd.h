// The auth server's data file (archive file 10) as the message of the day
// reads it: UTF-16 little-endian profile text with its byte-order mark, one
// section per announcement with the keys exact and partial (flag tokens
// separated by blanks or tabs), header and text, and the ChatFilter section
// that the chat filter reads.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"
#include "content/ContentChatFilter.h"

struct ContentMotdSection {
    std::string name, exact, partial, header, text;
};
void ContentMotdFile(const std::vector<ContentMotdSection>& sections, const ContentChatFilterKeys& filter,
                     ContentBytes* out);
// The announcements of the loopback server: English only in territory 0
// (exact), French or German (partial), German in territory 5 and one for
// everybody, then the chat filter's default words. The served file holds only
// tokens the reader knows: an unknown one is the reader's error.
const std::vector<ContentMotdSection>& ContentMotdSections();
void ContentMotdServerFile(ContentBytes* out);

enum ContentMotdFault : uint32_t {
    CONTENT_MOTD_CUT,          // cut inside a section's text, on an odd byte
    CONTENT_MOTD_NO_SECTIONS,  // keys before any section (the nameless section)
    CONTENT_MOTD_UNKNOWN_TOKEN,  // the served sections and one more with a token outside the table
    CONTENT_MOTD_FAULTS,
};
void ContentWriteMotdMalformed(ContentMotdFault fault, ContentBytes* out);
