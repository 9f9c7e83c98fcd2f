// The model file loader: an expanded model file (stream 2 of an archive
// model, or a disk file already in expanded form) into the shared geometry and
// skeleton records of ModelRecord.h. Stored data is checked where it enters:
// a malformed chunk logs "Model: load failed on '%S' (%u)" with the number of
// the block that failed and leaves its record empty.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Base/Rtl/Riff.h"
#include "Engine/Model/ModelRecord.h"

// Load error numbers (the block that failed).
enum ModelLoadError : uint32_t {
    MODEL_LOAD_OK              = 0,
    MODEL_LOAD_ANIM_SET_EMPTY  = 2,   // logged for the model whose set has no sequences
    MODEL_LOAD_HEADER          = 3,
    MODEL_LOAD_LENGTH          = 4,   // the read does not end at the chunk's end; a refused set
    MODEL_LOAD_VERSION         = 6,
    MODEL_LOAD_SEQUENCES       = 8,
    MODEL_LOAD_ATTACH_POINTS   = 9,
    MODEL_LOAD_MATERIALS       = 11,
    MODEL_LOAD_BONES           = 12,
    MODEL_LOAD_TEX_ANIMS       = 13,
    MODEL_LOAD_GEOSETS         = 14,
    MODEL_LOAD_CLOUDS          = 15,  // also the keyed scale tracks of a skeleton
    MODEL_LOAD_CLOTH           = 16,
    MODEL_LOAD_VIS_TRACKS      = 17,
    MODEL_LOAD_TRACKS_1        = 18,
    MODEL_LOAD_CYLINDERS       = 19,
    MODEL_LOAD_LIGHTS          = 20,
    MODEL_LOAD_MARKERS         = 23,
    MODEL_LOAD_SOUNDS          = 25,
    MODEL_LOAD_CAMERAS         = 26,
    MODEL_LOAD_LIGHTNING       = 27,
    MODEL_LOAD_VIS_OBJECTS     = 28,
    MODEL_LOAD_STREAKS         = 29,
    MODEL_LOAD_TRACKS_2        = 30,
    MODEL_LOAD_TRACKS_4        = 31,
    MODEL_LOAD_TRACKS_3        = 32,
    MODEL_LOAD_DEFORMERS       = 33,
    MODEL_LOAD_SPAWNS          = 34,
};

// Open flag of ModelFileOpenExpanded: never expand a missing stream 2.
constexpr uint32_t MODEL_OPEN_NO_EXPAND = 0x2;

// Fills the wanted records (null outs are not wanted). A record already loaded
// is handed out unchanged; a new one is put into the table and loaded, and
// stays there (empty when the file could not be read). With fileOut, the
// bytes of the expanded file are handed back.
void ModelFileLoad(const char16_t name[], ModelGeomRecord** geom, ModelSkelRecord** skel,
                   std::vector<uint8_t>* fileOut);
// The expanded file of a model: stream 2 of an archive model, expanded first
// when missing (unless MODEL_OPEN_NO_EXPAND), or a disk file as it stands.
bool ModelFileOpenExpanded(const char16_t name[], uint32_t flags, std::vector<uint8_t>* out);
// Chunk 4009 (animated cameras) of an expanded file into the record.
uint32_t ModelLoadTransformTracks(ModelSkelRecord* skel, HRiff container);
bool     ModelFileIsLoaded(const char16_t name[]);

// ---- Chunk readers (also reached by the fuzz targets) -----------------------------

// Chunk 4000 (from its version word on) into a record whose name lists are read.
uint32_t ModelLoadGeometry(ModelGeomRecord* geom, const uint8_t* data, uint32_t bytes);
// Chunk 4001 into a record whose name lists are read.
uint32_t ModelLoadSkeleton(ModelSkelRecord* skel, const uint8_t* data, uint32_t bytes);
// Chunk 4009's bytes.
uint32_t ModelLoadCameras(ModelSkelRecord* skel, const uint8_t* data, uint32_t bytes);
// A name list (4005, 4006, 4008, 4013, 4014); false, with *names empty, when
// its strings end before its count.
bool     ModelReadNames(const uint8_t* data, uint32_t bytes, std::vector<std::u16string>* names);

// ---- Conversions of stored material data (the stage words: ModelStageConvert.h) -----

// A blit slot byte beside its texture path index byte.
uint32_t ModelConvertBlitSlot(uint32_t fileSlot, uint32_t pathIndex);
// A material flags byte to its render word and second word.
void     ModelConvertMtlFlags(uint32_t fileFlags, uint32_t* render, uint32_t* second);
uint32_t ModelConvertSortOrder(uint32_t fileKind);
