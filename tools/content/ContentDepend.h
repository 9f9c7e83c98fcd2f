// The depend table (base id 4097): which file id is the current build of each
// base id, and which base ids it needs. The file server builds it from its
// list; tests and fuzz seeds take it and its malformed variants from here.
#pragma once
#include <cstdint>
#include <vector>

#include "content/Content.h"

// A u32 version (0), then per file: file id, base id, the base ids it
// depends on, and a 0.
void ContentWriteDependTable(const std::vector<ContentEntry>& set, ContentBytes* out);

enum ContentDependFault : uint32_t {
    CONTENT_DEPEND_TRUNCATED,     // cut inside the last record
    CONTENT_DEPEND_VERSION,       // version 1
    CONTENT_DEPEND_DUPLICATE,     // the first base id listed twice
    CONTENT_DEPEND_FILE_BELOW,    // a file id below its base id
    CONTENT_DEPEND_NO_END,        // the last record's dependencies run past the end
    CONTENT_DEPEND_FAULTS,
};
// The table of the set with one fault (the set needs two files or more).
void ContentWriteDependTableMalformed(const std::vector<ContentEntry>& set, ContentDependFault fault,
                                      ContentBytes* out);
