// Cluster model info over the content writer's expanded files: the rules,
// the shared texture list and the flags.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "Engine/Model/MdlCluster.h"
#include "MdlModelRig.h"
#include "support/LogCapture.h"

namespace {

// A tuft: one quad, one layered material with culling off and one stage of
// operation 7 (file operation 4) with texture flag 0x40000 (file flag 0x20).
ContentExpFile Tuft(const std::u16string& texture) {
    // Builds the smallest file that meets the rules; tests then pass an edit that breaks or varies
    // one thing at a time.
    ContentExpFile f;
    f.hasSkeleton = false;
    ContentExpGeoset quad;
    ContentExpQuadFace(&quad, 0, 0, 1, 1);
    ContentExpQuad(&quad);
    f.geometry.geosets = {quad};
    ContentExpLayered m;
    m.flags              = 1;
    m.stages[0].texFlags = 0x20;
    m.stages[0].texOp    = 4;
    f.geometry.layered   = {m};
    f.textures           = {texture};
    return f;
}

// One input file for Run. An empty texture name means that the path is listed but no file is
// written for it; edit changes the tuft before it is written.
struct File {
    std::u16string                        path;
    std::u16string                        texture;
    std::function<void(ContentExpFile&)>  edit = nullptr;
};

class MdlClusterTest : public MdlModelTestBase {
protected:
    // Entries may be null for refused files and for the unused end of the texture list, hence the
    // closing call that accepts null.
    ~MdlClusterTest() override {
        for (HGrGeoset g : geosets)
            HandleCloseOpt(HandleRecOf(g));
        for (HGrTexture t : textures)
            HandleCloseOpt(HandleRecOf(t));
    }

    // Writes the files into the in-memory archive, then makes one GetClusterInfo call over all
    // paths, leaving the results in the members below for the test to inspect.
    void Run(const std::vector<File>& files) {
        std::vector<const char16_t*> names;
        for (const File& f : files) {
            // The pointers refer to strings in files, which outlives the call below.
            names.push_back(f.path.c_str());
            if (f.texture.empty())
                continue;  // no such file
            ContentExpFile file = Tuft(f.texture);
            if (f.edit)
                f.edit(file);
            ContentBytes out;
            ContentExpWrite(file, &out);
            archive.paths[f.path] = out;
        }
        const size_t n = files.size();
        // The outputs start with values that are neither null nor 0, so a test that expects zeros
        // proves they were written and not merely left alone.
        geosets.assign(n, reinterpret_cast<HGrGeoset>(1));
        textures.assign(n, reinterpret_cast<HGrTexture>(1));
        indices.assign(n, 77);
        flags.assign(n, 77);
        GetClusterInfo(uint32_t(n), names.data(), geosets.data(), &count, indices.data(), textures.data(),
                       flags.data());
    }

    std::vector<HGrGeoset>  geosets;
    // Filled from the front, one entry per distinct texture and not per file: entry i belongs to
    // texture number i, and indices maps each file to its number.
    std::vector<HGrTexture> textures;
    std::vector<uint32_t>   indices, flags;
    uint32_t                count = 0;
};

}  // namespace

TEST_F(MdlClusterTest, OneTextureForNamesThatDifferInCaseOnly) {
    LogCapture log;
    Run({{u"/zone/a.mdl", u"Grass.dds"}, {u"/zone/b.mdl", u"grass.DDS"}, {u"/zone/c.mdl", u"GRASS.dds"}});
    EXPECT_EQ(log.Count(u"Model:"), 0u);
    // A single line for three files also shows that the shared texture is looked up once.
    EXPECT_EQ(log.Count(u"Texture '/zone/Grass.dds' file not found"), 1u);  // joined to the model's folder
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 0}));
    ASSERT_TRUE(textures[0]);
    // One distinct texture takes entry 0, and the rest of the list is set to null.
    EXPECT_EQ(textures[1], nullptr);
    EXPECT_EQ(textures[2], nullptr);
    for (HGrGeoset g : geosets) {
        ASSERT_TRUE(g);
        EXPECT_EQ(IGrGeosetGetVertexCount(IGrGeosetFromHandle(g)), 4u);
    }
    // One coordinate set (format bit 0x100).
    EXPECT_EQ(flags, (std::vector<uint32_t>{2, 2, 2}));
}

TEST_F(MdlClusterTest, FilesThatBreakARuleAreLoggedAndGetZeros) {
    auto twoGeosets = [](ContentExpFile& f) { f.geometry.geosets.push_back(f.geometry.geosets[0]); };
    // Each edit breaks exactly one rule of the tuft. The flag cases keep the accepted bit and add
    // another: 3 is 1 plus 2, and 0x120 is 0x20 plus 0x100.
    struct Rule {
        const char*                          name;
        std::function<void(ContentExpFile&)> edit;
    } rules[] = {
        {"two geosets", twoGeosets},
        {"two materials", [](ContentExpFile& f) { f.geometry.layered.push_back(f.geometry.layered[0]); }},
        {"a material flag besides culling", [](ContentExpFile& f) { f.geometry.layered[0].flags = 3; }},
        {"a stage flag besides 0x40000", [](ContentExpFile& f) { f.geometry.layered[0].stages[0].texFlags = 0x120; }},
        {"a stage operation besides 7", [](ContentExpFile& f) { f.geometry.layered[0].stages[0].texOp = 1; }},
    };
    for (const Rule& r : rules) {
        LogCapture log;
        // The bad file comes first, so the good one shows both that the call carries on and that a
        // refused file uses up no texture number.
        Run({{u"/zone/bad.mdl", u"bad.dds", r.edit}, {u"/zone/good.mdl", u"good.dds"}});
        EXPECT_EQ(log.Count(u"Model: GetClusterInfo failed on '/zone/bad.mdl' (undefined)"), 1u) << r.name;
        EXPECT_EQ(geosets[0], nullptr) << r.name;
        EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0})) << r.name;  // the first passing file's texture is 0
        EXPECT_EQ(flags[0], 0u) << r.name;
        EXPECT_EQ(count, 1u) << r.name;
        EXPECT_TRUE(geosets[1]) << r.name;
        EXPECT_EQ(textures[1], nullptr) << r.name;
        // The next round's Run overwrites both lists, so the handles are closed here, and the
        // lists are emptied so that the destructor does not close them a second time.
        HandleCloseOpt(HandleRecOf(geosets[1]));
        HandleCloseOpt(HandleRecOf(textures[0]));
        geosets.clear();
        textures.clear();
    }
}

// A geoset skinned in two groups passes the file rules but cannot be merged
// as one rigid run (the merge asserts one group): it is refused like a file
// that breaks a rule, and the other file still gives its part.
TEST_F(MdlClusterTest, AGeosetOfTwoGroupsIsRefused) {
    LogCapture log;
    Run({{u"/zone/bad.mdl", u"bad.dds",
          [](ContentExpFile& f) {
              ContentExpGeoset& g = f.geometry.geosets[0];
              // Two groups of one transform each, both naming transform 0: the geoset is refused
              // for its number of groups even though the transforms are the same.
              g.groupCounts       = {1, 1};
              g.transforms        = {0, 0};
              // Each vertex names its group after its position: the first half 0, the rest 1.
              const size_t         floats = g.stride / 4, n = g.vertices.size() / floats;
              // The vertices are rebuilt with one more word each: three position floats, the
              // group, then the remaining floats unchanged.
              std::vector<float>   grouped;
              for (size_t v = 0; v < n; ++v) {
                  const float* at = g.vertices.data() + v * floats;
                  grouped.insert(grouped.end(), at, at + 3);
                  // With the quad's four vertices, 0 and 1 get group 0, and 2 and 3 get group 1.
                  const uint32_t group = v >= n / 2;
                  float          word;
                  // The group is an integer stored in a float array, so its bits are copied
                  // instead of its value being converted.
                  std::memcpy(&word, &group, 4);
                  grouped.push_back(word);
                  grouped.insert(grouped.end(), at + 3, at + floats);
              }
              g.vertices = grouped;
              // The format bit and the longer stride must match the added word. They change last
              // because the loop above still reads vertices by the old stride.
              g.fvfWord |= 0x2;
              g.stride += 4;
          }},
         {u"/zone/good.mdl", u"good.dds"}});
    EXPECT_EQ(log.Count(u"Model: GetClusterInfo failed on '/zone/bad.mdl' (more than one group)"), 1u)
        << testing::PrintToString(log.lines);
    EXPECT_EQ(geosets[0], nullptr);
    EXPECT_EQ(flags[0], 0u);
    EXPECT_TRUE(geosets[1]);
    EXPECT_EQ(count, 1u);
}

// A material with flags 0 is accepted and merely logged, unlike the value 3 above, which has a
// further flag and is refused.
TEST_F(MdlClusterTest, CullingOnPassesWithAPerformanceLine) {
    LogCapture log;
    Run({{u"/zone/a.mdl", u"a.dds", [](ContentExpFile& f) { f.geometry.layered[0].flags = 0; }}});
    EXPECT_EQ(log.Count(u"ClusterModel '/zone/a.mdl' doesn't use GR_MATERIAL_DISABLE_CULLING"), 1u);
    EXPECT_TRUE(geosets[0]);
    EXPECT_EQ(count, 1u);
}

TEST_F(MdlClusterTest, TexturesByFolderAndFlagsByFile) {
    LogCapture log;
    // Expected numbering: a takes texture 0, b takes 1 for /other/leaf.dds, c finds b's texture
    // again despite the different case, and d gets 2, because "../zone/leaf.dds" is not recognised
    // as a's texture.
    Run({
        {u"/zone/a.mdl", u"leaf.dds", [](ContentExpFile& f) { f.geometry.classFlags = 0x1000; }},
        {u"/zone/missing.mdl", u""},
        {u"/other/b.mdl", u"leaf.dds"},  // another folder: another texture
        {u"/zone/empty.mdl", u"leaf.dds", [](ContentExpFile& f) { f.geometry.geosets.clear(); }},
        {u"/zone/c.mdl", u"/other/LEAF.dds"},  // the same file as b's, named from its root
        {u"/zone/d.mdl", u"../zone/leaf.dds"},
    });
    // Neither a missing file nor one without geosets counts as a broken rule: both get zeros
    // without a failure line.
    EXPECT_EQ(log.Count(u"Model:"), 0u);
    EXPECT_EQ(log.Count(u"Texture '/other/leaf.dds' file not found"), 1u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(indices, (std::vector<uint32_t>{0, 0, 1, 0, 1, 2}));
    // a has 3 where the other files that pass have 2, so the class flag 0x1000 adds the lowest
    // bit.
    EXPECT_EQ(flags, (std::vector<uint32_t>{3, 0, 2, 0, 2, 2}));
    EXPECT_EQ(geosets[1], nullptr);
    EXPECT_EQ(geosets[3], nullptr);
    // Here i is a texture number, not a file: three textures fill entries 0 to 2, although file 1
    // is missing.
    for (uint32_t i = 0; i < 6; ++i)
        EXPECT_EQ(textures[i] != nullptr, i < 3) << i;
}
