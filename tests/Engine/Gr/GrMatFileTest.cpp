#include "Engine/Gr/GrMatFile.h"

#include <gtest/gtest.h>

#include "content/ContentMaterial.h"

namespace {

ContentBytes Write(const ContentMaterial& m) {
    ContentBytes out;
    ContentMaterialFile(m, &out);
    return out;
}

ContentBytes Malformed(ContentMatFault fault) {
    ContentBytes out;
    ContentWriteMaterialMalformed(fault, &out);
    return out;
}

ContentBytes Kind(ContentMatKind kind) {
    ContentRng   rng(1);
    ContentBytes out;
    ContentWriteMaterial(rng, kind, &out);
    return out;
}

TEST(GrMatFile, HeaderChecks) {
    EXPECT_STREQ(GrMatFileCheckHeader(nullptr, 0), "No or insufficient data");
    ContentBytes seven = Malformed(CONTENT_MAT_SEVEN_BYTES);
    EXPECT_STREQ(GrMatFileCheckHeader(seven.data(), uint32_t(seven.size())), "No or insufficient data");
    ContentBytes amax = Malformed(CONTENT_MAT_BAD_SIGNATURE);
    EXPECT_STREQ(GrMatFileCheckHeader(amax.data(), uint32_t(amax.size())), "Incorrect signature");
    ContentBytes v3 = Malformed(CONTENT_MAT_VERSION_3);
    EXPECT_STREQ(GrMatFileCheckHeader(v3.data(), uint32_t(v3.size())), "Incorrect version");
    ContentBytes good = Kind(CONTENT_MAT_THREE_LAYERS);
    EXPECT_EQ(GrMatFileCheckHeader(good.data(), uint32_t(good.size())), nullptr);
}

TEST(GrMatFile, RecordAndChunkWalk) {
    ContentMaterial m;
    m.record = {3, 4, 2, 4, 0x1AB, 0x5, {7, 8, 9, 10}};
    m.dx9s   = {1, 2, 3, 4, 5};
    m.extra.push_back({"ABCD", {}});
    ContentBytes file = Write(m);
    GrMatRecord  r{};
    ASSERT_TRUE(GrMatFileReadRecord(file.data(), uint32_t(file.size()), &r));
    EXPECT_EQ(r.texArrayRange, 3u);
    EXPECT_EQ(r.textureCount, 4u);
    EXPECT_EQ(r.texTransformRange, 2u);
    EXPECT_EQ(r.sortClass, 4u);
    EXPECT_EQ(r.fileFlags, 0x1ABu);
    EXPECT_EQ(r.textureTypes, 0x5u);
    EXPECT_EQ(r.levels[3], 10u);
    uint32_t       size = 0;
    const uint8_t* dx9s = GrMatFileFindChunk(file.data(), uint32_t(file.size()), AMAT_CHUNK_DX9S, &size);
    ASSERT_NE(dx9s, nullptr);
    EXPECT_EQ(dx9s - file.data(), 8 + 8 + 24);
    EXPECT_EQ(size, 5u);
    // An empty last chunk is found; a header cut short ends the walk.
    EXPECT_NE(GrMatFileFindChunk(file.data(), uint32_t(file.size()), 0x44434241, &size), nullptr);
    EXPECT_EQ(GrMatFileFindChunk(file.data(), uint32_t(file.size()) - 1, 0x44434241, &size), nullptr);
    // Anything shorter than 16 bytes has no chunks.
    EXPECT_EQ(GrMatFileFindChunk(file.data(), 15, AMAT_CHUNK_GRMT, &size), nullptr);
}

// Chunk sizes and layer arrays come from the archive: each of these gives no
// record or no layers, never a read outside the data.
TEST(GrMatFile, MalformedFilesGiveNoRecordOrInvalidLayers) {
    struct Case {
        ContentMatFault   fault;
        bool              record;
        GrMatLayersResult layers;
    };
    const Case cases[] = {
        {CONTENT_MAT_SHORT_RECORD, false, GR_MAT_LAYERS_OK},
        {CONTENT_MAT_RANGE_9, true, GR_MAT_LAYERS_OK},
        {CONTENT_MAT_LAYERS_PAST_CHUNK, true, GR_MAT_LAYERS_INVALID},
        {CONTENT_MAT_LAYER_COUNT_HUGE, true, GR_MAT_LAYERS_INVALID},
        {CONTENT_MAT_TEXTURE_INDEX, true, GR_MAT_LAYERS_INVALID},
        {CONTENT_MAT_TEXARRAY_8, true, GR_MAT_LAYERS_INVALID},
        {CONTENT_MAT_TRANSFORM_INDEX, true, GR_MAT_LAYERS_INVALID},
        {CONTENT_MAT_SIZE_NEAR_4G, false, GR_MAT_LAYERS_NONE},
        {CONTENT_MAT_HEADER_TAIL, true, GR_MAT_LAYERS_OK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.fault));
        ContentBytes file = Malformed(c.fault);
        // Exactly the file's bytes, so that the sanitizer sees any read past them.
        std::vector<uint8_t> data(file.begin(), file.end());
        GrMatRecord          r{};
        EXPECT_EQ(GrMatFileReadRecord(data.data(), uint32_t(data.size()), &r), c.record);
        std::vector<GrMatLayer> layers;
        const char*             reason = nullptr;
        EXPECT_EQ(GrMatFileReadLayers(data.data(), uint32_t(data.size()), 3, 2, &layers, &reason), c.layers);
        if (c.layers == GR_MAT_LAYERS_INVALID) {
            EXPECT_NE(reason, nullptr);
        }
    }
    ContentBytes range = Malformed(CONTENT_MAT_RANGE_9);
    GrMatRecord  r{};
    GrMatFileReadRecord(range.data(), uint32_t(range.size()), &r);
    EXPECT_EQ(r.texArrayRange, 9u);
}

TEST(GrMatFile, ThreeLayerFormIs84BytesAndUnpacks) {
    ContentBytes file = Kind(CONTENT_MAT_THREE_LAYERS);
    uint32_t     size = 0;
    ASSERT_NE(GrMatFileFindChunk(file.data(), uint32_t(file.size()), AMAT_CHUNK_GRSN, &size), nullptr);
    EXPECT_EQ(size, 84u);
    std::vector<GrMatLayer> layers;
    const char*             reason = nullptr;
    ASSERT_EQ(GrMatFileReadLayers(file.data(), uint32_t(file.size()), 3, 0, &layers, &reason), GR_MAT_LAYERS_OK);
    ASSERT_EQ(layers.size(), 3u);
    const uint32_t ops[] = {0, 7, 7};
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(layers[i].op, ops[i]);
        EXPECT_EQ(layers[i].texArray, int32_t(i));
        EXPECT_EQ(layers[i].transform, -1);
        EXPECT_EQ(layers[i].texture, i);
        // 0x1312: low bit 0x2 with colour argument 0x20, plus 0x200, 0x400 and 0x2000.
        EXPECT_EQ(layers[i].texFlags, 0x2622u);
    }
    // Given only two textures, the third layer's texture is out of range.
    EXPECT_EQ(GrMatFileReadLayers(file.data(), uint32_t(file.size()), 2, 0, &layers, &reason),
              GR_MAT_LAYERS_INVALID);
}

TEST(GrMatFile, FieldMappings) {
    const uint32_t orders[] = {1, 2, 3, 4, 7, 5, 6, 10, 11, 15, 16, 9, 2, 2};
    for (uint32_t c = 0; c < 14; ++c)
        EXPECT_EQ(GrMatFileSortOrder(c + (c == 13 ? 242 : 0)), orders[c]) << c;
    const uint32_t ops[] = {0, 1, 2, 3, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, 6, 0};
    for (int32_t op = 0; op < 17; ++op)
        EXPECT_EQ(GrMatFileOpToTexOp(op), ops[op]) << op;
    EXPECT_EQ(GrMatFileOpToTexOp(-1), 0u);
    struct Flags {
        uint32_t file, shader;
    };
    const Flags shader[] = {{0x1, 0x4000},     {0x2, 0x80000},   {0x4, 0x80000},      {0x8, 0x300000},
                            {0x10, 0x40000000}, {0x20, 0x20000}, {0x40, 0x100000},    {0x80, 0x4000000},
                            {0x100, 0x400000},  {0xFE00, 0}};
    for (const Flags& f : shader)
        EXPECT_EQ(GrMatFileFlagsToShaderFlags(f.file), f.shader) << f.file;
    const Flags tex[] = {
        {0x1 | 0x4, 0x1 | 0x8},          // one low bit with the constant colour
        {0x200000 | 0x8, 0x4 | 0x10},    // file 0x200000 is low bit 0x4
        {0x3 | 0x4 | 0x800, 0x1000},     // two low bits: all cleared, then no low bit clears 0x7F
        {0x1 | 0x4 | 0x10, 0},           // both colour arguments cleared, so no argument: low bits go
        {0x1 | 0x8 | 0x20 | 0x400, 0x800},  // both alpha arguments cleared likewise; 0x800 stays
        {0x1, 0},                        // a low bit without an argument
        {0x10000 | 0x20000 | 0x100000, 0x20000 | 0x40000 | 0x200000},
        {0x1000000 | 0x400, 0x800},      // only the low 24 bits count
    };
    for (const Flags& f : tex)
        EXPECT_EQ(GrMatFileFlagsToTexFlags(f.file), f.shader) << std::hex << f.file;
}

}  // namespace
