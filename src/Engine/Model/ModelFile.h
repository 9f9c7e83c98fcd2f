// Model files: the chunk container a model travels in (stripped, chunks
// 3000-3009) and the expanded form the loader reads (chunks 4000-4014), kept
// in further streams of the model's archive file id. ModelFileExpand turns
// the one into the other.
#pragma once
#include <cstdint>
#include <vector>

// Container types of model files.
constexpr uint8_t MODEL_RIFF_TYPE       = 2;
constexpr uint8_t MODEL_RIFF_TYPE_IMAGE = 5;  // also carries an interface picture

// Streams of a model's file id.
constexpr uint8_t MODEL_STREAM_STRIPPED   = 0;
constexpr uint8_t MODEL_STREAM_PICTURE    = 1;
constexpr uint8_t MODEL_STREAM_EXPANDED   = 2;
constexpr uint8_t MODEL_STREAM_COLLISION  = 11;
constexpr uint8_t MODEL_STREAM_PICTURE_MASK = 12;

enum ModelChunkId : uint32_t {
    MDL_CHUNK_GEOM_STRIP       = 3000,
    MDL_CHUNK_SKEL_STRIP       = 3001,
    MDL_CHUNK_COLLISION_STRIP  = 3002,
    MDL_CHUNK_TEXTURES_STRIP   = 3003,
    MDL_CHUNK_SOUNDS_STRIP     = 3004,
    MDL_CHUNK_ANIM_FILES       = 3005,
    MDL_CHUNK_CAMERAS_STRIP    = 3006,
    MDL_CHUNK_COLL_GROUPS_STRIP = 3007,
    MDL_CHUNK_MATERIALS_STRIP  = 3008,
    MDL_CHUNK_SPAWNS_STRIP     = 3009,
    MDL_CHUNK_GEOM             = 4000,
    MDL_CHUNK_SKEL             = 4001,
    MDL_CHUNK_PICTURE          = 4003,
    MDL_CHUNK_COLLISION        = 4004,
    MDL_CHUNK_TEXTURES         = 4005,
    MDL_CHUNK_SOUNDS           = 4006,
    MDL_CHUNK_CYLINDERS        = 4007,
    MDL_CHUNK_MERGED_ANIMS     = 4008,
    MDL_CHUNK_CAMERAS          = 4009,
    MDL_CHUNK_PICTURE_MASK     = 4010,
    MDL_CHUNK_COLL_GROUPS      = 4011,
    MDL_CHUNK_CLASS_FLAGS      = 4012,
    MDL_CHUNK_MATERIALS        = 4013,
    MDL_CHUNK_SPAWNS           = 4014,
};

constexpr uint32_t MDL_VERSION             = 38;
constexpr uint32_t MDL_GEOM_STRIP_HEADER   = 48;
constexpr uint32_t MDL_GEOM_HEADER         = 84;
constexpr uint32_t MDL_SKEL_STRIP_HEADER   = 44;
constexpr uint32_t MDL_SKEL_HEADER         = 88;
// Index lists are 16-bit.
constexpr uint32_t MDLEXP_GEOSET_MAX_TRIS  = 65535;
constexpr uint32_t MDL_MAX_MERGED_FILES    = 255;

// Where the expansion reads animation files and writes its streams: the file
// layer's default archive and the disk, unless a test installs its own.
struct ModelFileIo {
    // Replaces a stream of a file id; false when it cannot be opened for writing.
    bool (*writeStream)(uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes);
    // A whole stream; false when it does not exist or cannot be read.
    bool (*readStream)(uint32_t fileId, uint8_t stream, std::vector<uint8_t>* out);
    bool (*streamExists)(uint32_t fileId, uint8_t stream);
    // A whole disk file.
    bool (*readPath)(const char16_t path[], std::vector<uint8_t>* out);
};
// Null restores the file layer.
void ModelFileSetIo(const ModelFileIo* io);
// The installed stream access (the file layer unless a caller set its own).
const ModelFileIo& ModelFileGetIo();

// Expands the stripped model file of fileId (its stream 0 bytes) into streams
// 2 and 11, and for a type-5 file 1 and 12. 0 when a chunk failed (the others
// are still written), else 1; a source that is not a model container, or a
// stream that cannot be written, also answers 1 after a log line (the loader
// expands the file again on first use). With a state slot a type-5 file takes
// two calls: the first writes 2 and 11 and keeps *state, the second writes the
// pictures and clears it. Expansions of one file id take turns.
uint32_t ModelFileExpand(uint32_t fileId, const void* data, uint32_t bytes, void** state);
// Releases a state left by a first call that is never followed.
void     ModelFileExpandRelease(void** state);
// Writes streams 1 and 12 from the model's stripped stream: 1 when it had a picture.
uint32_t IMdlDecompUnpackUiImpostor(uint32_t fileId);

// The checksum printed beside a chunk that failed.
uint32_t ModelExpandChecksum(const void* data, uint32_t bytes);
