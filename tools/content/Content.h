// The project's own game content: a small, complete, deterministic set of
// game files, written by `kv_content --out DIR [--seed N]` for the loopback
// file server (`kv_peer --role file --content DIR`), and by tests for their
// fixtures. Every stored format the client reads has its writer here, written
// from the format's description field by field (ContentBytes.h), so that the
// reader and its writer check each other; each writer also gives the
// malformed variants its reader's tests and fuzz seeds use.
//
// Adding a format:
//   1. A module of its own, tools/content/Content<Format>.{h,cpp}, with its
//      writer `void ContentWrite<Format>(ContentRng& rng, uint32_t arg,
//      ContentBytes* out)` (arg picks a variant: a language, a size, ...) and
//      its malformed variants for tests.
//   2. One row per file in the table in ContentTable.cpp: name, base id,
//      writer, arg and the base ids it depends on. Ids come from that table
//      only; a file the game loads by a fixed id uses that id as its base id.
//   3. A base id of the build's manifests (Client/Const/ConstManifest) takes
//      the place of that id's plain stand-in; a base id outside them is added
//      there too, so that the client fetches it at start (ContentTest says
//      so when one is missing).
//   4. Files and malformed variants that seed the reader's fuzz target get a
//      row in ContentSeeds.cpp; `kv_content --seeds fuzz/corpus` writes them.
//   5. The reader joins ContentTest's EveryFileReadsWithoutAnError; once kv
//      installs the kind's expansion, the e2e test (MainPeerE2eTest's
//      KvExpands) compares what its loader reads from kv's archive.
// Each file draws from its own stream of random numbers (the seed and its
// base id), so a new row leaves every other file's bytes as they were; the
// digest that ContentTest pins changes, and is updated in the same commit
// (with the depend-table seeds, which list every file).
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

constexpr uint32_t CONTENT_MAX_DEPENDS  = 28;
constexpr uint32_t CONTENT_DEFAULT_SEED = 1;
// A file's id is its base id plus this: the first version of every asset.
constexpr uint32_t CONTENT_FILE_ID_STEP = 0x100000;

using ContentWriter = void (*)(ContentRng& rng, uint32_t arg, ContentBytes* out);

// The font range files, under their base ids (the glyph ranges of the game's
// font table, Client/Const/ConstFont, name them).
constexpr uint32_t CONTENT_FONT_BASE_SANS_ASCII  = 0x2060;
constexpr uint32_t CONTENT_FONT_BASE_SANS_LATIN1 = 0x2061;
constexpr uint32_t CONTENT_FONT_BASE_MONO_ASCII  = 0x2062;
// The interface's further ranges (ContentFontUi), one base id each from here.
constexpr uint32_t CONTENT_FONT_BASE_UI = 0x2063;
constexpr uint32_t CONTENT_FONT_UI_COUNT = 13;
// DejaVu Sans and Sans Bold at the further heights (ContentFontFaces), one
// base id each from here; ConstManifest lists the same block.
constexpr uint32_t CONTENT_FONT_BASE_FACES  = 0x2400;
constexpr uint32_t CONTENT_FONT_FACES_COUNT = 43;
// The form file, under the id the interface's start-up opens it by.
constexpr uint32_t CONTENT_FORMS_FILE = 96337;

// One row of the table.
struct ContentFile {
    const char*   name;  // in the set's folder
    uint32_t      baseId;
    ContentWriter write;
    uint32_t      arg;
    std::array<uint32_t, CONTENT_MAX_DEPENDS> depends;  // base ids; 0 ends the list
};

const ContentFile* ContentGetTable(uint32_t* count);
// Null when the table has no such base id.
const ContentFile* ContentFind(uint32_t baseId);
uint32_t           ContentFileIdOf(uint32_t baseId);

// One file of a set as served.
struct ContentEntry {
    std::string           name;
    uint32_t              fileId;
    uint32_t              baseId;
    std::vector<uint32_t> depends;
    ContentBytes          data;
};

// The bytes of one row for a seed.
void ContentWriteFile(const ContentFile& file, uint32_t seed, ContentBytes* out);
// The whole set in memory: the table's files, a plain file for every other
// base id of the manifests (their stand-ins until those assets have writers),
// and the program file under this build's own file id.
void ContentBuildSet(uint32_t seed, std::vector<ContentEntry>* set);
// The set and its files.txt written into dir (which must exist); false with
// a line on stderr when a file cannot be written.
bool ContentWriteSet(const char dir[], uint32_t seed);
// The same for a set a test has changed.
bool ContentWriteEntries(const char dir[], const std::vector<ContentEntry>& set);
// The files.txt lines of a set (PeerFile.h).
std::string ContentListText(const std::vector<ContentEntry>& set);
