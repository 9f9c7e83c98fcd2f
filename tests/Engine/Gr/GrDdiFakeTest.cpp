/*
 * Checks the fake that answers the callback table used by the drawing back ends. Tests fill the
 * fake's devices, dynasets, textures, materials and models by id, then call through the table as a
 * back end would and compare the answers with that data. Some answers depend on earlier calls: the
 * current mode selects the metrics, dirty bits stay until cleared, and texture transforms keep
 * entries between calls. Unknown ids and counters have to end the process.
 */
#include "support/GrDdiFake.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Rtl/Log.h"

namespace {

TEST(GrDdiFake, AnswersEverySlotTheBackEndsCall) {
    GrDdiFake   fake;
    // Views the table as an array of pointers, which holds as long as its members are all function
    // pointers of one size.
    const auto* slots = reinterpret_cast<void* const*>(&fake.Callbacks());
    for (uint32_t slot = 0; slot < DDI_CALLBACKS; ++slot) {
        // Bit n of the mask stands for slot n. A slot whose bit is clear is not checked and may be
        // null.
        if (DDI_CALLBACKS_USED >> slot & 1) {
            EXPECT_NE(slots[slot], nullptr) << "slot " << slot;
        }
    }
    EXPECT_EQ(DDI_CALLBACKS_USED >> 37 & 1, 1u);  // the dead-id test of command 33
    EXPECT_EQ(DDI_CALLBACKS_USED >> 41 & 1, 0u);
}

TEST(GrDdiFake, MetricsFollowTheCurrentModeAndMarkOnlyWhenAsked) {
    GrDdiFake           fake;
    const DdiCallbacks& cb = fake.Callbacks();
    GrDdiFakeDevice&    d  = fake.devices[1];
    d.SetMetric(GR_METRIC_WIDTH, 800, GR_MODE_WINDOWED);
    d.SetMetric(GR_METRIC_WIDTH, 1920, GR_MODE_FULLSCREEN);
    uint32_t value = 7;
    // Metrics are kept per mode and the device starts out windowed, so this reads 800 and not
    // 1920.
    EXPECT_TRUE(cb.GrDeviceGetModeParam(1, GR_METRIC_WIDTH, &value));
    EXPECT_EQ(value, 800u);
    value = 7;
    EXPECT_FALSE(cb.GrDeviceGetModeParam(1, GR_METRIC_GAMMA, &value));
    EXPECT_EQ(value, 7u);  // untouched when unset
    // The last argument asks for dirty marking; with 0 the mode changes but dirty stays clear.
    cb.GrDeviceReportMode(1, GR_MODE_FULLSCREEN, 0);
    EXPECT_TRUE(cb.GrDeviceGetModeParam(1, GR_METRIC_WIDTH, &value));
    EXPECT_EQ(value, 1920u);
    EXPECT_EQ(d.dirty, 0u);

    const struct {
        uint32_t metric, markDirty, dirty;
    } writes[] = {
        {GR_METRIC_CAPS, 0, 0},
        {GR_METRIC_WINDOW_X, 1, GR_DIRTY_WINDOW_PLACE},
        {GR_METRIC_WINDOW_FRAME, 1, 0x82400},
        {GR_METRIC_VSYNC, 1, GR_DIRTY_PRESENT},
    };
    for (const auto& w : writes) {
        // Cleared for each entry, so the comparison sees the bits of this one report.
        d.dirty = 0;
        cb.GrDeviceReportMetric(1, GR_MODE_FULLSCREEN, w.metric, 42, w.markDirty);
        EXPECT_EQ(d.dirty, w.dirty) << w.metric;
        // The device is in fullscreen mode since the report above, the same mode the metric is
        // written for, so it reads back at once.
        EXPECT_TRUE(cb.GrDeviceGetModeParam(1, w.metric, &value));
        EXPECT_EQ(value, 42u);
    }
    d.dirty = 0;
    cb.GrDeviceReportMode(1, GR_MODE_WINDOWED, 1);
    EXPECT_EQ(d.dirty, GR_DIRTY_MODE_CHANGE);
    EXPECT_EQ(d.dirty & GR_DIRTY_WINDOW_TOP_LEFT, 0u);
    cb.GrDeviceNoteReset(1);
    EXPECT_EQ(d.resets, 1u);
    EXPECT_EQ(d.skipPresent, 1u);
    EXPECT_STREQ(cb.GrDeviceGetName(1), "Untitled");
}

// A dynaset of two grouped vertices written out without the group word and
// with a diffuse colour the source lacks, through a palette that moves group 1.
TEST(GrDdiFake, DynasetOutputConvertsThroughThePalette) {
    GrDdiFake         fake;
    GrDdiFakeDynaset& dyn = fake.dynasets[4];
    dyn.geometry.fvf      = GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0;
    dyn.geometry.vertexCount = 2;
    // The layout has to follow the source format exactly, since the vertices are handed over as
    // raw bytes: 12 for position, 4 for the group and 8 for the texture coordinates.
    struct Src {
        float    pos[3];
        uint32_t group;
        float    uv[2];
    } src[2] = {{{1, 2, 3}, 0, {0.25f, 0.5f}}, {{1, 2, 3}, 1, {0.75f, 1}}};
    static_assert(sizeof(Src) == 24);
    dyn.geometry.vertices.assign(reinterpret_cast<uint8_t*>(src), reinterpret_cast<uint8_t*>(src + 2));
    dyn.geometry.indices     = {0, 1, 1};
    dyn.softwareTransformed  = 1;
    dyn.paletteCount         = 2;
    // Group 0 gets the identity and group 1 a move by (10, 20, 30), held in the fourth column.
    GrMatrix palette[2]      = {{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}}, 0},
                                {{{1, 0, 0, 10}, {0, 1, 0, 20}, {0, 0, 1, 30}}, 0}};
    const DdiCallbacks& cb   = fake.Callbacks();
    uint32_t dstFvf = GR_FVF_POSITION | GR_FVF_DIFFUSE | GR_FVF_TEXCOORD0;
    ASSERT_EQ(cb.DdiDynasetGetVertexFvf(4), dyn.geometry.fvf);
    // The target has the same size as the source although its fields differ, so a plain copy would
    // pass unnoticed but for the checks on single fields.
    ASSERT_EQ(GrFvfGetVertexSize(dstFvf), 24u);
    struct Dst {
        float    pos[3];
        uint32_t diffuse;
        float    uv[2];
    } dst[2];
    uint16_t indices[3];
    uint32_t software = 0;
    cb.DdiDynasetOutputVertices(cb.DdiDynasetGetVertexCount(4), dst, dstFvf,
                                cb.DdiDynasetGetIndexCount(4), indices, 4, 8, palette, &software,
                                DDI_ITEM_NO_FOG);
    EXPECT_EQ(dst[0].pos[0], 1);
    // Both vertices start at (1, 2, 3); group 1 moves the second to (11, 22, 33).
    EXPECT_EQ(dst[1].pos[0], 11);
    EXPECT_EQ(dst[1].pos[2], 33);
    // The source has no diffuse colour, so the field is filled with zero.
    EXPECT_EQ(dst[1].diffuse, 0u);
    EXPECT_EQ(dst[1].uv[0], 0.75f);
    EXPECT_EQ(std::vector<uint16_t>(indices, indices + 3), (std::vector<uint16_t>{0, 1, 1}));
    EXPECT_EQ(software, 1u);
    EXPECT_EQ(dyn.lastFrustumId, 8u);
    EXPECT_EQ(dyn.lastItemFlags, DDI_ITEM_NO_FOG);

    // Depths against the plane of each vertex's group.
    const float planes[8] = {0, 0, 1, 0, 1, 1, 0, -1};
    float       depths[2];
    cb.GrFvfComputeDepths(depths, src, dyn.geometry.fvf, 2, planes, 2);
    EXPECT_EQ(depths[0], 3);
    EXPECT_EQ(depths[1], 2);
}

TEST(GrDdiFake, TexelsComeOutRowByRowAtTheCallersPitch) {
    GrDdiFake         fake;
    GrDdiFakeTexture& t = fake.textures[6];
    t.width = 4, t.height = 2, t.levels = 2, t.format = 0, t.bitsPerPixel = 32;
    t.candidates = {5};
    for (uint32_t level = 0; level < 2; ++level) {
        // Each level halves both sides: level 0 has 4 * 2 * 4 = 32 bytes with values 0 to 31,
        // level 1 has 2 * 1 * 4 = 8 bytes with values 16 to 23.
        std::vector<uint8_t> texels((4 >> level) * (2 >> level) * 4);
        for (size_t i = 0; i < texels.size(); ++i)
            texels[i] = uint8_t(16 * level + i);
        t.texels.push_back(texels);
    }
    const DdiCallbacks& cb = fake.Callbacks();
    uint8_t             out[2 * 20];
    // The fill value shows which bytes the copy leaves alone. A row has 16 bytes of texels in a
    // pitch of 20.
    std::memset(out, 0xEE, sizeof(out));
    cb.DdiTextureBlt(6, out, 0, 20, 0);
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[15], 15);
    EXPECT_EQ(out[16], 0xEE);  // the pitch's padding stays
    // The second row starts one pitch further on, and its first texel byte is number 16 of the
    // level.
    EXPECT_EQ(out[20], 16);
    cb.DdiTextureBlt(6, out, 0, 20, 1);
    EXPECT_EQ(out[0], 16);
    EXPECT_EQ(out[7], 23);

    uint32_t format, bits, formats[3];
    for (uint32_t i = 0; i < 3; ++i) {
        bool more  = cb.DdiTextureGetFormat(6, i, &format, &bits);
        formats[i] = format;
        // Index 1 gives the one candidate format. Index 2 is past the end, where the call returns
        // false but still writes a format, and zero bits.
        EXPECT_EQ(more, i < 2);
    }
    EXPECT_EQ(formats[1], 5u);
    EXPECT_EQ(formats[2], 27u);
    EXPECT_EQ(bits, 0u);
    // A cube: each face has its own texels.
    GrDdiFakeTexture& cube = fake.textures[8];
    cube.type = DDI_TEXTURE_CUBE, cube.width = cube.height = 1, cube.format = 0;
    for (uint8_t face = 0; face < 6; ++face)
        cube.texels.push_back({face, 0, 0, 0xFF});
    uint32_t texel = 0;
    cb.DdiTextureCubeBlt(8, 4, &texel, 0, 4, 0);
    // Face 4 has the bytes 04 00 00 FF, which read as a little-endian word give FF000004.
    EXPECT_EQ(texel, 0xFF000004u);
    EXPECT_EQ(cb.DdiTextureGetType(8), DDI_TEXTURE_CUBE);

    uint32_t dims[2], levels, flags;
    cb.DdiTextureGetInfo(6, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(levels, 2u);
    EXPECT_TRUE(cb.DdiTextureIsValid(6));
    EXPECT_FALSE(cb.DdiTextureIsValid(7));
}

TEST(GrDdiFake, AMaterialThatCannotBuildThePassAnswersTheDefault) {
    GrDdiFake          fake;
    GrDdiFakeMaterial& m = fake.materials[2];
    DdiStage           stage{1, 2, 3, 4, 0, 9, 0xFFFFFFFF, {0xFFFFFFFF, 0xFFFFFFFF}};
    DdiStage           end{0, 24, 24, 0, 0xFFFFFFFF, 0x7FFFFFFF, 0xFFFFFFFF, {0xFFFFFFFF, 0xFFFFFFFF}};
    // The end record counts as part of a pass, so pass 0 needs three records and pass 1 two.
    m.passes = {{stage, stage, end}, {stage, end}};
    const DdiCallbacks& cb = fake.Callbacks();
    DdiStage            out[8];
    // counts[0] is read as the room in out and written back as the number of records used, so it
    // has to be set again before a call that needs more.
    uint32_t            counts[2] = {8, 8}, flags, mask, last;
    EXPECT_TRUE(cb.GrMaterialDdiGetPass(2, 0, counts, out, &flags, &mask, &last));
    EXPECT_EQ(counts[0], 3u);
    EXPECT_EQ(last, 0u);
    EXPECT_EQ(out[1].texture, 9u);
    EXPECT_TRUE(cb.GrMaterialDdiGetPass(2, 1, counts, out, &flags, &mask, &last));
    EXPECT_EQ(last, 1u);
    counts[0] = 2;  // fewer records than the pass needs
    EXPECT_FALSE(cb.GrMaterialDdiGetPass(2, 0, counts, out, &flags, &mask, &last));
    EXPECT_EQ(counts[0], 2u);
    // Pass 0 has an ordinary stage in this place, so the 24 shows that it was not copied in part.
    EXPECT_EQ(out[1].colorOp, 24u);
}

TEST(GrDdiFake, TextureTransformsKeepTheEntriesOfSkippedIndices) {
    GrDdiFake       fake;
    GrDdiFakeModel& m = fake.models[5];
    m.texPerturb      = {{{1, 0, 0, 1}}, {{0.5f, 0, 0, 0.5f}}};
    const DdiCallbacks& cb = fake.Callbacks();
    const float*        out;
    // 0x101 has the low byte 1 and so selects the second matrix. Each entry in out takes four
    // floats, which puts that matrix at out[4].
    const int32_t       first[2] = {0, 0x101};  // the low byte picks
    cb.GrTransDdiGetTexTransforms2x2(5, 2, first, &out);
    EXPECT_EQ(out[4], 0.5f);
    // A negative index skips its entry. The output storage outlasts the call, so entry 1 still
    // holds the matrix written before, while entry 0 is replaced.
    const int32_t second[2] = {1, -1};
    cb.GrTransDdiGetTexTransforms2x2(5, 2, second, &out);
    EXPECT_EQ(out[0], 0.5f);
    EXPECT_EQ(out[4], 0.5f);  // as the first call left it
    EXPECT_EQ(out[7], 0.5f);
}

// EXPECT_DEATH matches its pattern against what the dying process writes to stderr, so the log has
// to go there. Each UTF-16 unit is cut to one char, which keeps ASCII text intact.
void LogToStderr(LogSeverity, const char16_t text[]) {
    for (; *text; ++text)
        std::fputc(char(*text), stderr);
}

TEST(GrDdiFake, UnknownIdsAndCountersAreFatalAsInTheCore) {
    // In this style the child process starts the test binary anew and runs this test up to the
    // death statement, instead of going on from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    GrDdiFake           fake;
    const DdiCallbacks& cb = fake.Callbacks();
    // The sink is added inside the statement, so it exists in the child and the parent's log is
    // left alone. Material 3 was not set up, which makes the lookup fatal.
    EXPECT_DEATH(
        {
            LogAddSink(LogToStderr);
            uint32_t n;
            const uint32_t* ids;
            cb.GrMaterialDdiGetTextures(3, &n, &ids);
        },
        "Dereferenced id object of type 0 is null");
    cb.GrPerfAddCounter(GR_COUNTER_DRAW_CALLS, 2);
    EXPECT_EQ(fake.counters[GR_COUNTER_DRAW_CALLS], 2u);
    EXPECT_DEATH(cb.GrPerfAddCounter(3, 1), "counter == GR_COUNTER_DRAW_CALLS");
}

}  // namespace
