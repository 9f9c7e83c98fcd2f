// The interface picture loader over the content writer's picture chunks, in
// archive streams and disk files, and their malformed variants.
#include <gtest/gtest.h>

#include <functional>

#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlUiTexture.h"
#include "MdlModelRig.h"
#include "content/ContentModelSide.h"
#include "content/ContentPlain.h"

namespace {

constexpr uint32_t ICON = 0x5401;

struct Info {
    uint32_t  width = 0, height = 0, levels = 0;
    EGrFormat format = GR_FORMATS;
};

Info InfoOf(HGrTexture t) {
    Info     i;
    uint32_t dims[2], flags, format, bits;
    uint32_t id = IGrTextureGetId(IGrTextureFromHandle(t));
    DdiTextureGetInfo(id, dims, &i.levels, &flags);
    i.width  = dims[0];
    i.height = dims[1];
    if (DdiTextureGetFormat(id, 0, &format, &bits))
        i.format = EGrFormat(format);
    return i;
}

ContentBytes Picture(uint32_t w, uint32_t h) {
    ContentBytes chunk;
    ContentSidePictureBmp(w, h, 0x336699, &chunk);
    return chunk;
}

// A disk model file in expanded form with the picture chunk (and a mask).
ContentBytes DiskModel(const ContentBytes& picture, uint8_t type = 5) {
    ContentExpFile file;
    ContentExpFigure(&file, u"");
    file.type = type;
    ContentBytes out;
    ContentExpWrite(file, &out);
    if (!picture.empty())
        ContentRiffChunk(&out, 4003, picture);
    ContentRiffChunk(&out, 4010, Picture(4, 4));
    return out;
}

class MdlUiTextureTest : public MdlModelTestBase {
protected:
    ~MdlUiTextureTest() override {
        for (HGrTexture t : m_textures)
            HandleCloseOpt(HandleRecOf(t));
    }
    void Load(const std::u16string& name, HGrTexture* picture, HGrTexture* mask) {
        MdlLoadUiTexture(name.c_str(), picture, 0x70, mask, 2);
        for (HGrTexture* t : {picture, mask})
            if (t && *t)
                m_textures.push_back(*t);
    }
    std::vector<HGrTexture> m_textures;
};

}  // namespace

TEST_F(MdlUiTextureTest, DiskPathPicturesAndTheirMalformedHeaders) {
    const ContentBytes good = Picture(8, 16);
    enum Want { NOTHING, PICTURE, WHITE };
    struct Case {
        const char*                        name;
        std::function<void(ContentBytes&)> edit;
        Want                               want;
    } cases[] = {
        {"the writer's chunk", nullptr, PICTURE},
        {"first word 2", [](ContentBytes& c) { ContentPatch32(&c, 0, 2); }, NOTHING},
        {"third word 0", [](ContentBytes& c) { ContentPatch32(&c, 8, 0); }, NOTHING},
        {"offset 12", [](ContentBytes& c) { ContentPatch32(&c, 12, 12); }, NOTHING},
        {"offset past the chunk", [](ContentBytes& c) { ContentPatch32(&c, 12, uint32_t(c.size()) + 1); }, NOTHING},
        {"shorter than its header", [](ContentBytes& c) { c.resize(12); }, NOTHING},
        {"offset at the end: no image", [](ContentBytes& c) { ContentPatch32(&c, 12, uint32_t(c.size())); }, WHITE},
        {"bytes that are no image", [](ContentBytes& c) { std::fill(c.begin() + 16, c.end(), 0x5A); }, WHITE},
        {"sides no texture takes", [](ContentBytes& c) { c = Picture(6, 6); }, WHITE},
        {"no picture chunk", [](ContentBytes& c) { c.clear(); }, NOTHING},
    };
    for (const Case& c : cases) {
        ContentBytes chunk = good;
        if (c.edit)
            c.edit(chunk);
        const std::u16string path = u"/models/icon.mdl";
        archive.paths[path]       = DiskModel(chunk);
        HGrTexture picture = reinterpret_cast<HGrTexture>(1), mask = reinterpret_cast<HGrTexture>(1);
        Load(path, &picture, &mask);
        EXPECT_EQ(mask, nullptr) << c.name;  // a disk model has no mask, even with chunk 4010
        if (c.want == NOTHING) {
            EXPECT_EQ(picture, nullptr) << c.name;
            continue;
        }
        ASSERT_TRUE(picture) << c.name;
        Info i = InfoOf(picture);
        if (c.want == PICTURE) {
            EXPECT_EQ(i.width, 8u) << c.name;
            EXPECT_EQ(i.height, 16u) << c.name;
        } else {
            EXPECT_EQ(i.width, 4u) << c.name;
            EXPECT_EQ(i.height, 4u) << c.name;
            EXPECT_EQ(i.levels, 3u) << c.name;
            EXPECT_EQ(i.format, GR_FORMAT_DXT1) << c.name;
        }
    }
    // Only containers of type 2 and 5 are model files.
    archive.paths[u"/models/other.mdl"] = DiskModel(good, 3);
    HGrTexture picture = nullptr;
    Load(u"/models/other.mdl", &picture, nullptr);
    EXPECT_EQ(picture, nullptr);
    Load(u"/models/missing.mdl", &picture, nullptr);
    EXPECT_EQ(picture, nullptr);
}

TEST_F(MdlUiTextureTest, ArchiveModelsUnpackTheirPicturesOnce) {
    // A type-2 download has no picture: nothing is unpacked.
    ContentModelFile stripped;
    ContentModelFigure(&stripped, u"");
    archive.streams[{ICON, MODEL_STREAM_STRIPPED}] = ModelBytes(stripped);
    HGrTexture picture = nullptr, mask = nullptr;
    Load(ModelIdName(ICON), &picture, &mask);
    EXPECT_EQ(picture, nullptr);
    EXPECT_EQ(mask, nullptr);
    EXPECT_FALSE(archive.Has(ICON, MODEL_STREAM_PICTURE));

    // A type-5 download: streams 1 and 12 are written on first demand.
    stripped.type    = 5;
    stripped.picture = Picture(8, 16);
    stripped.mask    = Picture(32, 4);
    archive.streams[{ICON, MODEL_STREAM_STRIPPED}] = ModelBytes(stripped);
    Load(ModelIdName(ICON), &picture, &mask);
    ASSERT_TRUE(picture && mask);
    EXPECT_EQ(InfoOf(picture).height, 16u);
    EXPECT_EQ(InfoOf(mask).width, 32u);
    EXPECT_EQ(archive.Stream(ICON, MODEL_STREAM_PICTURE), stripped.picture);

    // Unpacked before: made from stream 1 without the download; no stream 12, no mask.
    archive.streams.erase({ICON, MODEL_STREAM_STRIPPED});
    archive.streams.erase({ICON, MODEL_STREAM_PICTURE_MASK});
    Load(ModelIdName(ICON), &picture, &mask);
    ASSERT_TRUE(picture);
    EXPECT_EQ(InfoOf(picture).width, 8u);
    EXPECT_EQ(mask, nullptr);
    // Only the outs given are made.
    Load(ModelIdName(ICON), nullptr, &mask);
    EXPECT_EQ(mask, nullptr);
}

TEST(MdlUiPicture, TheWhitePlaceholderIsOneWhiteBlockPerLevel) {
    MdlRig     rig;
    HGrTexture white = MdlTexCreateWhiteDxt(GR_TEXTURE_ENABLE_MODIFICATION);
    Info       i     = InfoOf(white);
    EXPECT_EQ(i.width, 4u);
    EXPECT_EQ(i.levels, 3u);
    EXPECT_EQ(i.format, GR_FORMAT_DXT1);
    HandleClose(HandleRecOf(white));
}
