// Turning downloaded files into the form the game keeps in its archive, chosen
// by the file's container type. The local archive layer calls it on whichever
// thread it processes the file.
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/File.h"

// File types, from the RIFF container type or the first bytes.
enum DnBloatType : uint32_t {
    DN_BLOAT_NONE       = 0,  // kept as it came
    DN_BLOAT_TEXTURE    = 1,  // "ATEX": texture expansion, may run incrementally
    DN_BLOAT_SERVER_MAP = 2,  // RIFF 1: never sent to clients
    DN_BLOAT_MAP        = 3,  // RIFF 3: map expansion, held back while the game runs
    DN_BLOAT_MODEL      = 4,  // RIFF 2: model expansion, may run incrementally
    DN_BLOAT_MODEL5     = 5,  // RIFF 5: model expansion, may run incrementally
    DN_BLOAT_ATTX       = 6,  // "ATTX": converted, the result ignored
    DN_BLOAT_PLAIN      = 7,  // RIFF 8: kept as it came
    DN_BLOAT_TYPES      = 8,
    DN_BLOAT_INVALID    = 0xFFFFFFFF,  // a RIFF type no client file has
};

// The record's bloat flags: 3 for map files, else 0.
uint32_t DnBloatClassify(uint32_t bytes, const void* data);
DnBloatType DnBloatGetType(uint32_t bytes, const void* data);

// *failed is set when the file cannot be turned into its kept form (the local
// archive layer fetches it again); *out gets the kept form, left empty when the
// file is kept as it came. state, when not null, carries an incremental
// expansion from one call to the next.
void DnBloat(uint32_t fileId, uint32_t bytes, const void* data, uint32_t* failed,
             std::vector<uint8_t>* out, void** state);

// An expansion of the file id's downloaded bytes: true on success; an
// incremental one leaves *state set (state not null) while it is unfinished.
// One that writes further streams of the file id itself leaves *out empty.
using DnBloatProc = bool (*)(uint32_t fileId, uint32_t bytes, const void* data, std::vector<uint8_t>* out,
                             void** state);
// The subsystem that owns a file type installs its expansion at start-up;
// null takes it away. Types without one keep their files as they came, with
// one log line per type until the expansion changes or the file client stops.
// Expansions run on the archive layer's threads while loaders run on the
// interactive one: an expansion keeps its state per call.
void DnBloatSetExpansion(DnBloatType type, DnBloatProc proc);

// Serialises the expansions of one file id: DnBloat holds it around each
// expansion call, and a loader that expands a file itself on first use takes
// it too, so that two writers of one file id's streams never interleave.
// Re-entrant on one thread.
void DnBloatLockFile(uint32_t fileId);
void DnBloatUnlockFile(uint32_t fileId);

// A file of a type that has an expansion, stored while its build had none,
// keeps this stream beside its stream 0 (u32 type, u32 file id), so that a
// build with the expansion finishes it at its next start instead of loading
// a form it does not expect. The stream goes with the file's stored form.
constexpr uint8_t  DN_BLOAT_UNEXPANDED_STREAM = 0xFE;
constexpr uint32_t DN_BLOAT_MARK_BYTES        = 8;

// With the file client: first expands the files stored unexpanded whose type
// now has an expansion (the expansions are installed before), then marks the
// files stored unexpanded in primary until DnBloatStop. Before the archive
// layer starts, so no other write reaches those file ids meanwhile.
void DnBloatStart(HArchive primary);
void DnBloatStop();
// Whether the file id's stored form is waiting for its expansion.
bool DnBloatIsUnexpanded(HArchive archive, uint32_t fileId);
