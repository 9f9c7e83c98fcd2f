/*
 * Reads material files from memory: a header check, a walk over tagged chunks, and readers that
 * turn the record and layer chunks into structs with flags and operations mapped to the engine's
 * values. Both readers locate their chunk with GrMatFileFindChunk, which does not look at the
 * signature or version, so GrMatFileCheckHeader belongs first. Numbers are little-endian, and
 * nothing read keeps a pointer into the data.
 */
#include "Engine/Gr/GrMatFile.h"

#include "Base/Rtl/ByteOrder.h"

const char* GrMatFileCheckHeader(const uint8_t* data, uint32_t bytes) {
    if (!data || bytes < AMAT_HEADER_BYTES)
        return "No or insufficient data";
    if (LoadLe32(data) != AMAT_SIGNATURE)
        return "Incorrect signature";
    if (LoadLe32(data + 4) != AMAT_VERSION)
        return "Incorrect version";
    return nullptr;
}

const uint8_t* GrMatFileFindChunk(const uint8_t* data, uint32_t bytes, uint32_t tag,
                                  uint32_t* bodyBytes) {
    if (!data || bytes < 16)
        return nullptr;
    // 64 bits: a size near 2^32 must not wrap the walk back into the data.
    uint64_t at = AMAT_HEADER_BYTES;
    // Each chunk is a 4-byte tag, a 4-byte size and then the body; the size leaves out those 8
    // bytes, so a chunk at 100 with size 20 is followed by one at 128. The first match wins, and
    // if its body runs past the data the search ends with null. The result points at the tag, so
    // callers add 8 to reach the body.
    while (at + 8 <= bytes) {
        const uint32_t size = LoadLe32(data + at + 4);
        if (LoadLe32(data + at) == tag) {
            if (at + 8 + size > bytes)
                return nullptr;
            if (bodyBytes)
                *bodyBytes = size;
            return data + at;
        }
        at += 8 + uint64_t(size);
    }
    return nullptr;
}

bool GrMatFileReadRecord(const uint8_t* data, uint32_t bytes, GrMatRecord* record) {
    uint32_t       size  = 0;
    const uint8_t* chunk = GrMatFileFindChunk(data, bytes, AMAT_CHUNK_GRMT, &size);
    // The size is checked before the first write, so on false the record is as it was.
    if (!chunk || size < AMAT_RECORD_BYTES)
        return false;
    const uint8_t* body       = chunk + 8;
    record->texArrayRange     = body[0];
    record->textureCount      = body[1];
    record->texTransformRange = body[2];
    record->sortClass         = body[3];
    record->fileFlags         = LoadLe16(body + 4);
    record->textureTypes      = LoadLe16(body + 6);
    for (uint32_t i = 0; i < 4; ++i)
        record->levels[i] = LoadLe32(body + 8 + 4 * i);
    return true;
}

uint32_t GrMatFileSortOrder(uint32_t sortClass) {
    // Classes past the table get order 2, the same as class 1.
    static const uint8_t s_orders[12] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9};
    return sortClass < 12 ? s_orders[sortClass] : 2;
}

uint32_t GrMatFileFlagsToShaderFlags(uint32_t fileFlags) {
    uint32_t flags = 0;
    if (fileFlags & 0x1)
        flags |= 0x4000;
    if (fileFlags & 0x6)
        flags |= 0x80000;
    // Sets two bits, one of which 0x40 also sets alone: 0x40 gives 0x100000, while 0x8 gives
    // 0x300000 with or without it.
    if (fileFlags & 0x8)
        flags |= 0x300000;
    if (fileFlags & 0x10)
        flags |= 0x40000000;
    if (fileFlags & 0x20)
        flags |= 0x20000;
    if (fileFlags & 0x40)
        flags |= 0x100000;
    if (fileFlags & 0x80)
        flags |= 0x4000000;
    if (fileFlags & 0x100)
        flags |= 0x400000;
    return flags;
}

uint32_t GrMatFileFlagsToTexFlags(uint32_t fileFlags) {
    static const uint32_t s_map[][2] = {
        {0x4, 0x8},         {0x8, 0x10},        {0x10, 0x20},       {0x20, 0x40},
        {0x40, 0x80},       {0x80, 0x100},      {0x100, 0x200},     {0x200, 0x400},
        {0x400, 0x800},     {0x800, 0x1000},    {0x1000, 0x2000},   {0x2000, 0x4000},
        {0x4000, 0x8000},   {0x10000, 0x20000}, {0x20000, 0x40000}, {0x100000, 0x200000},
        {0x200000, 0x4},
    };
    // Bits 0x1 and 0x2 pass straight through, the table moves others, and bits it does not list,
    // such as 0x8000, are dropped.
    fileFlags &= 0xFFFFFF;
    uint32_t flags = fileFlags & 0x3;
    for (const auto& m : s_map)
        if (fileFlags & m[0])
            flags |= m[1];
    // Of the three lowest bits only one may be set; low & (low - 1) is nonzero when there are
    // more, and then all three go.
    uint32_t low = flags & 0x7;
    if (low & (low - 1))
        flags &= ~0x7u;
    // 0x8 with 0x20, and 0x10 with 0x40, cancel each other. This must come before the last test,
    // since it can empty the 0x78 group.
    if ((flags & 0x28) == 0x28)
        flags &= ~0x28u;
    if ((flags & 0x50) == 0x50)
        flags &= ~0x50u;
    // The groups 0x7 and 0x78 stand or fall together. File flags 0x5 become 0x9 and stay; 0x15
    // becomes 0x29, loses 0x28, and the lone 0x1 is then cleared too.
    if (!(flags & 0x7))
        flags &= ~0x7Fu;
    else if (!(flags & 0x78))
        flags &= ~0x7u;
    return flags;
}

uint32_t GrMatFileOpToTexOp(int32_t fileOp) {
    if (fileOp < 0 || fileOp > 15)
        return 0;
    // 0 to 5 stay, 6 to 14 move up by one and 15 takes the free place 6; anything else becomes 0.
    if (fileOp <= 5)
        return uint32_t(fileOp);
    return fileOp == 15 ? 6 : uint32_t(fileOp) + 1;
}

GrMatLayersResult GrMatFileReadLayers(const uint8_t* data, uint32_t bytes, uint32_t textureCount,
                                      uint32_t transformCount, std::vector<GrMatLayer>* layers,
                                      const char** reason) {
    // Cleared first, so a missing chunk gives an empty list. After an invalid result the list may
    // be partly filled and must not be used.
    layers->clear();
    uint32_t       size  = 0;
    const uint8_t* chunk = GrMatFileFindChunk(data, bytes, AMAT_CHUNK_GRSN, &size);
    if (!chunk)
        return GR_MAT_LAYERS_NONE;
    const uint8_t* body = chunk + 8;
    if (size < AMAT_LAYERS_HEADER_BYTES) {
        *reason = "layer header past its chunk";
        return GR_MAT_LAYERS_INVALID;
    }
    const uint32_t count = LoadLe32(body);
    const uint8_t* arrays[5];
    for (uint32_t i = 0; i < 5; ++i) {
        const uint64_t field = 4 + 4 * i;
        // Each offset counts from its own field: the third one sits at byte 12, so a value of 20
        // means byte 32 of the body. The sum is 64-bit so that it cannot wrap, and the test also
        // bounds count by the chunk size before the resize below.
        const uint64_t start = field + LoadLe32(body + field);
        if (start + 4 * uint64_t(count) > size) {
            *reason = "layer array past its chunk";
            return GR_MAT_LAYERS_INVALID;
        }
        arrays[i] = body + start;
    }
    layers->resize(count);
    for (uint32_t l = 0; l < count; ++l) {
        GrMatLayer& layer = (*layers)[l];
        layer.op          = GrMatFileOpToTexOp(int32_t(LoadLe32(arrays[0] + 4 * l)));
        int32_t texArray  = int32_t(LoadLe32(arrays[1] + 4 * l));
        // -3 to -1 are kept as they are; anything lower is treated as -2.
        if (texArray < -3)
            texArray = -2;
        layer.texArray  = texArray;
        layer.transform = int32_t(LoadLe32(arrays[2] + 4 * l));
        layer.texFlags  = GrMatFileFlagsToTexFlags(LoadLe32(arrays[3] + 4 * l));
        layer.texture   = LoadLe32(arrays[4] + 4 * l);
        if (texArray >= int32_t(AMAT_MAX_RANGE)) {
            *reason = "layer texture-coordinate set out of range";
            return GR_MAT_LAYERS_INVALID;
        }
        if (layer.texture >= textureCount) {
            *reason = "layer texture index out of range";
            return GR_MAT_LAYERS_INVALID;
        }
        // -1 passes untested. Otherwise only the low byte is the index, so 0x102 is checked as 2,
        // while the stored value keeps its upper bits.
        if (layer.transform != -1 && (uint32_t(layer.transform) & 0xFF) >= transformCount) {
            *reason = "layer transform index out of range";
            return GR_MAT_LAYERS_INVALID;
        }
    }
    return GR_MAT_LAYERS_OK;
}
