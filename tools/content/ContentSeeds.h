// The content set's files as seeds of their readers' fuzz targets, each in the
// target's own input form: one row per seed in ContentSeeds.cpp. They are
// committed under fuzz/corpus/<target>/, written by `kv_content --seeds
// fuzz/corpus`; ContentTest says when a writer changed and they must be
// written again.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

struct ContentSeed {
    const char* target;  // fuzz/<target>Fuzz.cpp
    const char* name;    // the file in fuzz/corpus/<target>/
    void (*write)(ContentBytes* out);
};

const ContentSeed* ContentGetSeeds(uint32_t* count);
// Every seed into dir/<target>/<name>; false with a line on stderr.
bool ContentWriteSeeds(const char dir[]);
// The rows of another table of seeds (the peer's, PeerSeeds.h) the same way.
bool ContentWriteSeedTable(const char dir[], const ContentSeed* seeds, uint32_t count);
