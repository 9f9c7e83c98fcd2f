// The clusters' material by device: the built-in light (or wind-and-light)
// data where the device takes material data, validated pixel programs once,
// the atlas alone otherwise and for every cluster after a refusal; the
// clusters following the level-0 window and drawn by ZonesRender; the
// built-in data is the content writer's and translates to GLSL ES that the
// reference compiler accepts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Gr/Dx9/Dx9ShaderBinary.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMatConst.h"
#include "Engine/Gr/GrMatFile.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Map/Zones/ZonesPriv.h"
#include "content/ContentZoneBuiltin.h"
#include "content/ContentZones.h"
#include "support/GrDdiRecorder.h"
#include "support/Glslang.h"
#include "support/GlslangTranslate.h"
#include "support/ZonesSample.h"

namespace zmtBuiltin {
#include "Engine/Map/Zones/ZoneBuiltin.inc"
}

using namespace IZones;

namespace {


// Checks which material the zone code gives a cluster on devices of differing capabilities, and
// when clusters are built, released and drawn. The fixture supplies a device; a test then imports
// a sample zone map and asks for materials or moves the view. Expected materials are created
// directly and compared by identity, and the recorder's command log shows how often a program was
// validated. The last test needs no device: it compares the embedded data with freshly written
// content and compiles its translation. Constants are read back by name, four floats to an id, and
// an id past the device's count gives an empty vector.
std::vector<float> ZmtConstant(HGrDevice device, const char* name) {
    uint32_t     count  = 0;
    const float* values = nullptr;
    GrDeviceGetConstants(IGrDeviceFromHandle(device)->m_id, &count, &values);
    const uint32_t id = GrMatConstGetId(name);
    if (id >= count)
        return {};
    return std::vector<float>(values + 4 * id, values + 4 * id + 4);
}

// Materials outlive the zone map they were made for, so their handles are gathered in one list and
// closed in TearDown, before the texture and the device they depend on.
class ZonesMaterialTest : public ::testing::Test {
public:
    void SetUp() override {
        device = GrDeviceCreate(0, 0, nullptr);
        ASSERT_TRUE(device);
        GrDeviceSetMode(device, GR_MODE_WINDOWED);
        // Alpha 0x80 over black; the texture only has to exist and be the same one on both sides
        // of a comparison.
        const ColorArgb half = 0x80000000u;
        light                = GrBuildColorTexture(&half);
    }
    void TearDown() override {
        for (HGrMaterial m : made)
            HandleCloseOpt(HandleRecOf(m));
        HandleClose(HandleRecOf(light));
        GrDeviceClose(device);
    }
    // Overrides the metric for the windowed mode, the mode SetUp selects. Tests call it before
    // importing a zone map, so that the map sees these capabilities from the start.
    void        Caps(uint32_t caps) { GrDeviceSetModeMetric(device, GR_MODE_WINDOWED, GR_METRIC_CAPS, int32_t(caps)); }
    // Wraps a creation call and hands the handle back, so a material made only for a comparison is
    // closed as well.
    HGrMaterial Keep(HGrMaterial m) {
        made.push_back(m);
        return m;
    }
    // Compares the objects behind the handles, since two creations may return different handles to
    // one shared material. A null first handle never counts as the same, so two failed creations
    // cannot pass for a match.
    static bool Same(HGrMaterial a, HGrMaterial b) { return a && IGrMaterialFromHandle(a) == IGrMaterialFromHandle(b); }
    // The expected fallback: the atlas as the single texture. The comparison works because
    // creation with equal parameters yields the same material object, so these values must equal
    // those the zone code uses.
    HGrMaterial OneLayer(CZoneMap* m) {
        const uint32_t op = 7, flags = 18;
        return Keep(GrMaterialCreate(1, &m->atlas, &op, &flags, nullptr, nullptr, 0x10080, 10));
    }

    // As a member it is constructed before SetUp creates the device and destroyed after TearDown
    // closes it, so it is there for the device's whole life.
    GrDdiRecorder            recorder;
    HGrDevice                device = nullptr;
    HGrTexture               light  = nullptr;
    std::vector<HGrMaterial> made;
};

// The two sets differ only in ZONE_CAPS_PROGRAMS, which moves a device from the built-in material
// data to the validated programs.
constexpr uint32_t ZMT_MATERIAL_DATA = ZONE_CAPS_PIXEL_PROGRAMS | ZONE_CAPS_WIND;
constexpr uint32_t ZMT_PROGRAMS      = ZONE_CAPS_PROGRAMS | ZONE_CAPS_PIXEL_PROGRAMS | ZONE_CAPS_WIND;

} // namespace

// A device without 0x200 but with 0x8000 and 0x2000000 takes the built-in
// data, by wind and by bit 5 of the map flags; without a light block or
// those bits, the atlas alone.
TEST_F(ZonesMaterialTest, MaterialDataByWindAndVariant) {
    // A null data pointer marks a row that expects the atlas alone; flags is the exact value
    // expected in the cluster, not a mask.
    struct Case {
        uint32_t       caps, mapFlags;
        bool           withLight, wind;
        const uint8_t* data;
        size_t         size;
        uint8_t        flags;
    };
    using namespace zmtBuiltin;
    const uint8_t lit = CLUSTER_FLAG_MULTITEXTURED, windy = CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_WIND;
    // In the fourth row 0x21 also sets bit 0, and 0x21 & 0x20 still picks the Alt data. The fifth
    // and last rows ask for wind yet expect flags 0: falling back to the atlas drops the wind flag
    // too.
    const Case    cases[] = {
        {ZMT_MATERIAL_DATA, 0, true, false, kZoneLight, sizeof(kZoneLight), lit},
        {ZMT_MATERIAL_DATA, 0x20, true, false, kZoneLightAlt, sizeof(kZoneLightAlt), lit},
        {ZMT_MATERIAL_DATA, 0, true, true, kZoneWindLight, sizeof(kZoneWindLight), windy},
        {ZMT_MATERIAL_DATA, 0x21, true, true, kZoneWindLightAlt, sizeof(kZoneWindLightAlt), windy},
        {ZMT_MATERIAL_DATA, 0, false, true, nullptr, 0, 0},
        {ZONE_CAPS_PIXEL_PROGRAMS, 0, true, false, nullptr, 0, 0},
        {0, 0, true, true, nullptr, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.caps << " flags " << c.mapFlags << " wind " << c.wind);
        Caps(c.caps);
        // A new map for each row, because the map keeps a material state that would otherwise
        // carry over from the row before.
        CZones* zones = ZonesImportSample(c.mapFlags);
        ASSERT_TRUE(zones);
        ASSERT_TRUE(zones->map.atlas);
        Cluster     cluster;
        HGrMaterial got = Keep(ZoneClusterMaterial(&zones->map, &cluster, c.withLight ? light : nullptr, c.wind));
        EXPECT_EQ(cluster.flags, c.flags);
        if (c.data) {
            // Light first, atlas second, with one transform entry of 0. The order is part of the
            // material's identity here: swapped textures would describe another material.
            const HGrTexture textures[2] = {light, zones->map.atlas};
            const uint32_t   transform   = 0;
            EXPECT_TRUE(Same(got, Keep(GrMaterialCreateFromData(uint32_t(c.size), c.data, 2, textures, 1,
                                                                &transform, 0))));
        } else {
            EXPECT_TRUE(Same(got, OneLayer(&zones->map)));
        }
        ZonesDestroy(zones);
    }
}

// Program materials are validated once a zone map: accepted, the series
// constants are set and later clusters use programs unchecked; refused,
// this and every later cluster gets the atlas alone.
TEST_F(ZonesMaterialTest, ProgramsAreValidatedOnceAndARefusalHolds) {
    Caps(ZMT_PROGRAMS);
    // Counts the validation commands from a given record on. Callers pass the record count taken
    // after the import, so earlier commands do not enter the sum.
    auto validations = [&](size_t from) {
        uint32_t n = 0;
        for (size_t i = from; i < recorder.records.size(); ++i)
            n += recorder.records[i].Type() == DDI_CMD_VALIDATE_MATERIAL;
        return n;
    };
    {
        // The answer has to be in place before the first cluster asks for its material, as that
        // request triggers the validation.
        recorder.Answer(DDI_CMD_VALIDATE_MATERIAL, DDI_NOT_SUPPORTED);
        CZones* zones = ZonesImportSample(0);
        ASSERT_TRUE(zones);
        const size_t before = recorder.records.size();
        // The middle cluster asks for wind. With one validation for all three, the refusal met by
        // the first request also covers the other program.
        for (int i = 0; i < 3; ++i) {
            Cluster     cluster;
            HGrMaterial got = Keep(ZoneClusterMaterial(&zones->map, &cluster, light, i == 1));
            EXPECT_TRUE(Same(got, OneLayer(&zones->map))) << i;
            EXPECT_EQ(cluster.flags & CLUSTER_FLAG_MULTITEXTURED, 0) << i;
        }
        EXPECT_EQ(validations(before), 1u);
        // State 0 is what a refusal leaves behind; the accepted case below ends in 2.
        EXPECT_EQ(zones->map.materialState, 0u);
        ZonesDestroy(zones);
    }
    {
        recorder.Answer(DDI_CMD_VALIDATE_MATERIAL, DDI_OK);
        // A fresh map starts undecided again, so the refusal above has no hold on it.
        CZones* zones = ZonesImportSample(0);
        ASSERT_TRUE(zones);
        const size_t before = recorder.records.size();
        HGrMaterial  first  = nullptr;
        // Wind comes last this time, so the first two clusters can be compared with each other,
        // and the change of program at the third must add no validation.
        for (int i = 0; i < 3; ++i) {
            Cluster     cluster;
            HGrMaterial got = Keep(ZoneClusterMaterial(&zones->map, &cluster, light, i == 2));
            EXPECT_FALSE(Same(got, OneLayer(&zones->map))) << i;
            EXPECT_EQ(cluster.flags, i == 2 ? CLUSTER_FLAG_MULTITEXTURED | CLUSTER_FLAG_WIND : CLUSTER_FLAG_MULTITEXTURED)
                << i;
            if (i == 0) {
                first = got;
            } else if (i == 1) {
                EXPECT_TRUE(Same(got, first));  // the same program and textures: one material
            }
        }
        EXPECT_EQ(validations(before), 1u);
        EXPECT_EQ(zones->map.materialState, 2u);
        // Compared exactly, without a tolerance. The first two values are 2 pi and -pi; 1 and
        // -0.5, followed by znConst2 read backwards, lie close to the cosine series 1, -1/2, 1/24,
        // -1/720. In znConst3, 0.15915494 is 1 / (2 pi).
        EXPECT_EQ(ZmtConstant(device, "znConst1"), (std::vector<float>{6.2831855f, -3.1415927f, 1.0f, -0.5f}));
        EXPECT_EQ(ZmtConstant(device, "znConst2"),
                  (std::vector<float>{-2.5239851e-7f, 2.4760900e-5f, -0.0013888397f, 0.041666642f}));
        EXPECT_EQ(ZmtConstant(device, "znConst3"), (std::vector<float>{0.15915494f, 0.25f, 0.001f, 0.0f}));
        ZonesDestroy(zones);
    }
}

// Clusters follow the level-0 window: every populated block with numbered
// instances has its model in the record of its ring slot, a jump releases
// them all and builds the new window's; ZonesRender queues the visible ones
// by their fade and sets the sway constant.
TEST_F(ZonesMaterialTest, ClustersFollowTheWindowAndAreDrawn) {
    // The call takes no zone map, so the setting is not tied to one and another test may have
    // changed it.
    ZonesSetDetail(1);  // the default, which the fade below assumes
    CZones* zones = ZonesImportSample(0);
    ASSERT_TRUE(zones);
    CZoneMap& m = zones->map;
    // Walks the window in blocks of 4 cells and returns the clusters that have a model. A block is
    // 4 * 96 = 384 units wide, so its centre lies 192 from its corner: the block at x = 8 has its
    // centre at 8 * 96 + 192 = 960. A slot still holding a block of an earlier window fails this
    // check, with or without a model.
    auto      built = [&]() {
        std::vector<Cluster*> list;
        const IntRect a = m.levels[0].active;
        for (int32_t y = a.y0; y < a.y1; y += 4)
            for (int32_t x = a.x0; x < a.x1; x += 4) {
                Cluster* c = ZoneClusterAt(&m, x, y);
                EXPECT_TRUE(c);
                if (!c)
                    continue;
                EXPECT_EQ(c->centreX, float(x) * 96 + 192);
                EXPECT_EQ(c->centreY, float(y) * 96 + 192);
                if (c->model)
                    list.push_back(c);
            }
        return list;
    };
    // Counts models in every slot, inside the window or not. Equality with the size of built()
    // therefore means that no model was left behind by a previous window.
    auto models = [&]() {
        uint32_t n = 0;
        for (const Cluster& c : m.clusters)
            n += c.model != nullptr;
        return n;
    };
    ZonesSetView(zones, {4600, 3000, 0}, {4600, 2500, -800});
    std::vector<Cluster*> here = built();
    ASSERT_GT(here.size(), 4u);
    EXPECT_EQ(models(), here.size());
    // Two steps of 4 cells: the blocks left behind are closed, the new ones built.
    ZonesSetView(zones, {4600 + 8 * 96, 3000, 0}, {4600 + 8 * 96, 2500, -800});
    std::vector<Cluster*> moved = built();
    EXPECT_EQ(models(), moved.size());
    ZonesSetView(zones, {1000, 1000, 0}, {1000, 500, -800});
    EXPECT_EQ(models(), built().size());

    // Without the map's visibility bits nothing is gathered: take them all.
    m.visibleClusters[0] = built();
    ASSERT_FALSE(m.visibleClusters[0].empty());
    // The focus is written directly, since ZonesSetView could move the window and release the very
    // clusters under test. Placed on the same y, it is exactly 1824 units from this cluster.
    Cluster* far = m.visibleClusters[0].back();
    m.focus.x    = far->centreX - 1824;  // detail 1: opacity 128
    m.focus.y    = far->centreY;
    TArray<HGrModel> list;
    ZonesRender(zones, 0, 0.5f, 2.0f, 7, &list);
    EXPECT_EQ(far->opacity, 128);
    // Each cluster with a nonzero opacity should add one match; a faded-out cluster in the list,
    // or one queued twice, would raise the sum above drawn.
    uint32_t queued = 0;
    for (uint32_t i = 0; i < list.Count(); ++i)
        for (Cluster* c : m.visibleClusters[0])
            queued += list[i] == c->model;
    uint32_t drawn = 0;
    for (Cluster* c : m.visibleClusters[0])
        drawn += c->opacity != 0;
    EXPECT_EQ(queued, drawn);
    // Keeps the equality above from passing with nothing drawn at all.
    EXPECT_GT(drawn, 0u);
    EXPECT_EQ(ZmtConstant(device, "znAfs"), (std::vector<float>{16.0f, 0.2f, 0.0f, 1.0f}));
    // The list was filled by hand, so it is emptied before the map goes.
    m.visibleClusters[0].clear();
    ZonesDestroy(zones);
}

TEST(ZonesBuiltin, DataIsTheWritersAndTranslatesToGlsl) {
    ContentZoneBuiltins b;
    ContentZoneBuiltinWrite(&b);
    // Streamed into the failure messages, so a mismatch tells the reader how to rebuild the
    // embedded data.
    const char* regenerate = "kv_content --zone-builtins src/Engine/Map/Zones/ZoneBuiltin.inc";
    // Lays tokens out low byte first, whatever the host's byte order: 0x11223344 becomes 44 33 22
    // 11.
    auto        bytes      = [](const std::vector<uint32_t>& tokens) {
        std::vector<uint8_t> out;
        for (uint32_t t : tokens)
            for (int i = 0; i < 4; ++i)
                out.push_back(uint8_t(t >> (8 * i)));
        return out;
    };
    using namespace zmtBuiltin;
    const struct {
        const char*         name;
        const uint8_t*      bytes;
        size_t              size;
        const ContentBytes* written;
    } files[] = {
        {"kZoneLight", kZoneLight, sizeof(kZoneLight), &b.light[0]},
        {"kZoneLightAlt", kZoneLightAlt, sizeof(kZoneLightAlt), &b.light[1]},
        {"kZoneWindLight", kZoneWindLight, sizeof(kZoneWindLight), &b.windLight[0]},
        {"kZoneWindLightAlt", kZoneWindLightAlt, sizeof(kZoneWindLightAlt), &b.windLight[1]},
    };
    // Gathers the translations of both loops for a single compiler run at the end.
    std::vector<GlslangFile> glsl;
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        EXPECT_EQ(std::vector<uint8_t>(f.bytes, f.bytes + f.size), *f.written) << regenerate;
        const uint32_t size = uint32_t(f.size);
        // From here the checks are ASSERTs, because each step reads what the previous one found; a
        // null result means the header was accepted.
        ASSERT_EQ(GrMatFileCheckHeader(f.bytes, size), nullptr);
        GrMatRecord record;
        ASSERT_TRUE(GrMatFileReadRecord(f.bytes, size, &record));
        // The same two textures, light and atlas, that the clusters pass when they create the
        // material.
        EXPECT_EQ(record.textureCount, 2u);
        uint32_t       body  = 0;
        const uint8_t* chunk = GrMatFileFindChunk(f.bytes, size, AMAT_CHUNK_DX9S, &body);
        ASSERT_TRUE(chunk);
        Dx9sData data;
        // The chunk pointer is at the chunk's header, so 8 bytes are added to the body size to
        // cover the whole chunk.
        ASSERT_TRUE(Dx9sParse(chunk, body + 8, &data));
        ASSERT_EQ(data.shaders.size(), 1u);
        ASSERT_EQ(data.techniques.size(), 1u);
        const Dx9sPass& pass = data.techniques[0].passes.at(0);
        ASSERT_EQ(pass.samplers.size(), 2u);
        const DxShaderData&      shader = data.shaders[0];
        // These pointers refer to strings owned by data, so they are valid only within this
        // iteration.
        std::vector<const char*> names;
        for (const std::string& n : shader.names)
            names.push_back(n.c_str());
        GlslangTranslate(f.name, shader.tokens, names, shader.registers.data(), 0, GL_FRAGMENT_SHADER, &glsl);
    }
    // The bare programs come without a name table, so it is supplied here, and the position in the
    // list is the register: znAfs, at index 3, gets 0x00010003.
    const std::vector<const char*> constants = {"grConstColor", "lightAmbient", "lightDiffusePlusAmbient", "znAfs"};
    std::vector<uint32_t>          registers;
    for (uint32_t i = 0; i < constants.size(); ++i)
        registers.push_back(i | 1u << 16);
    const struct {
        const char*                  name;
        const uint8_t*               bytes;
        size_t                       size;
        const std::vector<uint32_t>* written;
    } programs[] = {
        {"kZoneLightProgram", kZoneLightProgram, sizeof(kZoneLightProgram), &b.lightProgram},
        {"kZoneWindProgram", kZoneWindProgram, sizeof(kZoneWindProgram), &b.windProgram},
    };
    // The writer holds these as token words, hence the conversion to bytes before comparing.
    for (const auto& p : programs) {
        SCOPED_TRACE(p.name);
        EXPECT_EQ(std::vector<uint8_t>(p.bytes, p.bytes + p.size), bytes(*p.written)) << regenerate;
        GlslangTranslate(p.name, *p.written, constants, registers.data(), 0, GL_FRAGMENT_SHADER, &glsl);
    }
    EXPECT_EQ(GlslangCheck(glsl), "");
}
