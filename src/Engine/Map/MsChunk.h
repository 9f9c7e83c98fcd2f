// The tagged records that every element chunk of a map file is made of, the
// chunk ids of the map file, and the nested progress meter of a map load.
#pragma once
#include <cstdint>
#include <cstring>

#include "Base/Rtl/Array.h"

enum MapStage : uint32_t {
    MAP_STAGE_RAW   = 0,
    MAP_STAGE_STRIP = 1,
    MAP_STAGE_BLOAT = 2,
    MAP_STAGES      = 3,
};

enum MapChunkType : uint32_t {
    MAP_CHUNK_DATA         = 0,
    MAP_CHUNK_DEPENDENCIES = 1,
};

enum MapElement : uint32_t {
    MAP_ELEMENT_HEADER       = 0,
    MAP_ELEMENT_EDITOR_OLD   = 1,
    MAP_ELEMENT_TERRAIN      = 2,
    MAP_ELEMENT_ZONES        = 3,
    MAP_ELEMENT_PROPS        = 4,
    MAP_ELEMENT_OBSOLETE1    = 5,
    MAP_ELEMENT_WATER        = 6,
    MAP_ELEMENT_MISSION      = 7,
    MAP_ELEMENT_PATH         = 8,
    MAP_ELEMENT_ENVIRONMENT  = 9,
    MAP_ELEMENT_LOCATIONS    = 10,
    MAP_ELEMENT_OBSOLETE2    = 11,
    MAP_ELEMENT_PARAMS       = 12,
    MAP_ELEMENT_EDITOR       = 13,
    MAP_ELEMENT_COLLISION    = 14,
    MAP_ELEMENT_LIGHT        = 15,
    MAP_ELEMENT_SHORE        = 16,
    MAP_ELEMENT_SIGHT        = 17,
    MAP_ELEMENT_SOUND        = 18,
    MAP_ELEMENT_CUBEMAP      = 19,
    MAP_ELEMENT_VISDATA      = 20,
    MAP_ELEMENT_OCCLUDERS    = 21,
    MAP_ELEMENT_PATHENGINE   = 22,
};

constexpr uint32_t TYPE_SHIFT  = 24;
constexpr uint32_t STAGE_SHIFT = 28;

// Bits 0-23 the element, 24-27 the chunk type, 28-31 the stage.
uint32_t MapChunkId(uint32_t baseId, MapChunkType type, MapStage stage);

// Little-endian fields of a record's payload; the caller checks Left() first.
struct MsChunkCursor {
    const uint8_t* p;
    const uint8_t* end;

    uint64_t Left() const { return uint64_t(end - p); }
    uint8_t  U8() { return *p++; }
    uint16_t U16() {
        uint16_t v = uint16_t(p[0] | p[1] << 8);
        p += 2;
        return v;
    }
    uint32_t U32() {
        uint32_t v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
    float F32() {
        float v;
        std::memcpy(&v, p, 4);
        p += 4;
        return v;
    }
};

// Readers: the cursor advances over what was read and never past end.
bool MsChunkReadTag(MapStage stage, const uint8_t** cursor, const uint8_t* end, uint32_t tag,
                    uint32_t* size);
bool MsChunkReadHeader(MapStage stage, const uint8_t** cursor, const uint8_t* end, uint32_t* tag,
                       uint32_t* size);
bool MsChunkSkip(MapStage stage, const uint8_t** cursor, const uint8_t* end);

// Writers append to the buffer; a size not known yet is written as 0 and
// patched through its byte offset, since the buffer may move as it grows.
void MsChunkWriteTag(MapStage stage, uint32_t tag, uint32_t size, uint32_t* sizePos,
                     TArray<uint8_t>* buffer);
void MsChunkPatchSize(MapStage stage, uint32_t sizePos, TArray<uint8_t>* buffer);
void MsChunkWriteU16(TArray<uint8_t>* buffer, uint32_t value);
void MsChunkWriteU32(TArray<uint8_t>* buffer, uint32_t value);
void MsChunkWriteF32(TArray<uint8_t>* buffer, float value);

using MsProgressCallback = void (*)(uint32_t zero, uint32_t user, float value);

// One bar from 0 to 1 over a whole load: each push opens a share of the range
// on top, each pop closes it and reports the new value.
class MsProgress {
public:
    MsProgress(MsProgressCallback callback = nullptr, uint32_t user = 0);
    void  Push(float cost);
    void  Pop();
    void  Set(float fraction);
    float Value() const { return m_value; }
    uint32_t Depth() const { return m_tasks.Count(); }

private:
    struct Task {
        float begin, end;
    };
    void Report();

    MsProgressCallback m_callback;
    uint32_t           m_user;
    float              m_value    = 0;
    float              m_base     = 0;
    float              m_reported = 0;
    TArray<Task>       m_tasks{32};
};
