// The interface picture loader over the content writer's picture chunks, in
// archive streams and disk files, and their malformed variants.
#include <gtest/gtest.h>

#include <functional>

#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlUiTexture.h"
#include "MdlModelRig.h"
#include "content/ContentModelSide.h"
#include "content/ContentPlain.h"
#include "support/LogCapture.h"

namespace {

// Feeds the interface texture loader picture and mask bytes, whole or deliberately broken, and
// checks which texture handles come back and what the driver says about them. The helpers build
// the chunks, tests place them in the fixture's archive as a disk path or as a numbered stream,
// and Load runs the loader and keeps the resulting handles so the fixture can close them. Disk
// models are read straight from their path, while archive models are unpacked into picture and
// mask streams that later loads read. One test decodes a mask directly, without the archive.
constexpr uint32_t ICON = 0x5401;

struct Info {
    uint32_t  width = 0, height = 0, levels = 0;
    // Starts at the enum's end value, so a failed format query cannot pass for a real format in
    // the checks.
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

// The mask's texel (x, y): opaque on a band that shows which way up it is read.
uint32_t MaskTexel(uint32_t x, uint32_t y) {
    // Texel (3, 1) is 0xFF180840 and (3, 2) is 0x00181040: red and green carry x and y times 8, so
    // a flipped or shifted read mismatches. Sides must stay at 32 or below, or x * 8 and y * 8
    // outgrow their bytes.
    return (y < 2 || x == 0 ? 0xFF000000u : 0x00000000u) | (x * 8) << 16 | (y * 8) << 8 | 0x40;
}

ContentBytes Mask(uint32_t w, uint32_t h) {
    ContentBytes chunk;
    ContentSideMaskBmp(w, h, MaskTexel, &chunk);
    return chunk;
}

// A disk model file in expanded form with the picture chunk (and a mask).
ContentBytes DiskModel(const ContentBytes& picture, uint8_t type = 5) {
    ContentExpFile file;
    ContentExpFigure(&file, u"");
    file.type = type;
    ContentBytes out;
    ContentExpWrite(file, &out);
    // An empty picture leaves chunk 4003 out altogether, which is how the "no picture chunk" case
    // is made.
    if (!picture.empty())
        ContentRiffChunk(&out, 4003, picture);
    ContentRiffChunk(&out, 4010, Mask(4, 4));
    return out;
}

class MdlUiTextureTest : public MdlModelTestBase {
protected:
    // Runs before the base fixture is torn down, and also after an ASSERT has left a test early.
    ~MdlUiTextureTest() override {
        for (HGrTexture t : m_textures)
            HandleCloseOpt(HandleRecOf(t));
    }
    // Either out pointer may be null. Handles are recorded on each call because tests reuse the
    // same variables, and the next load overwrites them.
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
    // A chunk whose header is wrong gives no texture; a sound header over an image that cannot be
    // used gives the white placeholder.
    enum Want { NOTHING, PICTURE, WHITE };
    struct Case {
        const char*                        name;
        // Takes the chunk by reference and may patch, shorten or replace it; null leaves the
        // writer's bytes as they are.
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
        // Calling an empty std::function throws, so the unedited case has to skip it.
        if (c.edit)
            c.edit(chunk);
        const std::u16string path = u"/models/icon.mdl";
        archive.paths[path]       = DiskModel(chunk);
        // Preset to a non-null value, so the null checks below pass only if the loader itself
        // clears both outs.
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
            // The placeholder's shape: 4x4 with levels of 4, 2 and 1 texels, hence three. The good
            // picture is 8x16, so the two cannot be confused.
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
    stripped.mask    = Mask(32, 4);
    // Same id as the load that found nothing: that result must not be remembered, or this one
    // would fail too.
    archive.streams[{ICON, MODEL_STREAM_STRIPPED}] = ModelBytes(stripped);
    Load(ModelIdName(ICON), &picture, &mask);
    ASSERT_TRUE(picture && mask);
    EXPECT_EQ(InfoOf(picture).height, 16u);
    EXPECT_EQ(InfoOf(mask).width, 32u);
    // The unpacked stream is the picture chunk byte for byte, its header included.
    EXPECT_EQ(archive.Stream(ICON, MODEL_STREAM_PICTURE), stripped.picture);

    // Unpacked before: made from stream 1 without the download; no stream 12, no mask.
    archive.streams.erase({ICON, MODEL_STREAM_STRIPPED});
    archive.streams.erase({ICON, MODEL_STREAM_PICTURE_MASK});
    // Both variables still hold the previous handles, so the null mask below shows that the loader
    // resets an out it cannot fill.
    Load(ModelIdName(ICON), &picture, &mask);
    ASSERT_TRUE(picture);
    EXPECT_EQ(InfoOf(picture).width, 8u);
    EXPECT_EQ(mask, nullptr);
    // Only the outs given are made.
    Load(ModelIdName(ICON), nullptr, &mask);
    EXPECT_EQ(mask, nullptr);
}

// The mask stream is the mask's image file alone: the writer's mask reads
// texel for texel; a stream that is no image a texture takes (among them
// the picture chunk's layout, which has a header before the image) gives no
// mask, with a line, and leaves the picture as it is.
TEST_F(MdlUiTextureTest, MaskStreamsAndTheirMalformedVariants) {
    const ContentBytes good = Mask(16, 8);
    MdlUiPicture       read;
    ASSERT_EQ(MdlUiMaskRead(good.data(), uint32_t(good.size()), &read), MDL_UI_PICTURE_DECODED);
    EXPECT_EQ(read.format, GR_FORMAT_ARGB_8888);
    EXPECT_EQ(read.dims.x, 16u);
    EXPECT_EQ(read.dims.y, 8u);
    // Counts mismatches, so a wrong decode reports one number instead of up to 128 failures.
    uint32_t wrong = 0;
    for (uint32_t y = 0; y < 8; ++y)
        for (uint32_t x = 0; x < 16; ++x)
            wrong += reinterpret_cast<const uint32_t*>(read.bits[0])[y * 16 + x] != MaskTexel(x, y);
    EXPECT_EQ(wrong, 0u);
    // The decoded bits belong to the caller, and are released only after the comparison has read
    // them.
    MemFree(read.bits);

    ContentBytes asPicture;
    ContentSideWritePicture(good, &asPicture);
    struct Case {
        const char*                        name;
        std::function<void(ContentBytes&)> edit;
    } cases[] = {
        {"the picture chunk's layout", [&](ContentBytes& c) { c = asPicture; }},
        {"one byte short", [](ContentBytes& c) { c.pop_back(); }},
        {"its file header alone", [](ContentBytes& c) { c.resize(14); }},
        {"rows past the end, its size field agreeing",
         [](ContentBytes& c) {
             // Drops 64 bytes, one row of 16 texels at 4 bytes each. The BMP size field at byte 2
             // is then patched to match, so the missing row itself must cause the refusal.
             c.resize(c.size() - 64);
             ContentPatch32(&c, 2, uint32_t(c.size()));
         }},
        {"a width its rows do not hold", [](ContentBytes& c) { ContentPatch32(&c, 18, 4096); }},
        {"sides no texture takes", [](ContentBytes& c) { c = Mask(6, 6); }},
        {"bytes that are no image", [](ContentBytes& c) { std::fill(c.begin(), c.end(), 0x5A); }},
        {"an empty stream", [](ContentBytes& c) { c.clear(); }},
    };
    // Stays valid throughout the loop, so only the mask can cause a difference between cases.
    archive.streams[{ICON, MODEL_STREAM_PICTURE}] = Picture(8, 16);
    for (const Case& c : cases) {
        ContentBytes chunk = good;
        c.edit(chunk);
        archive.streams[{ICON, MODEL_STREAM_PICTURE_MASK}] = chunk;
        // Made anew for each case, so the counts below cover a single load.
        LogCapture log;
        HGrTexture picture = nullptr, mask = reinterpret_cast<HGrTexture>(1);
        Load(ModelIdName(ICON), &picture, &mask);
        EXPECT_EQ(mask, nullptr) << c.name;
        ASSERT_TRUE(picture) << c.name;
        EXPECT_EQ(InfoOf(picture).height, 16u) << c.name;
        EXPECT_EQ(log.Count(u"the picture mask of 0x005401 is no image a texture takes"), 1u) << c.name;
        // With the count above, this means the mask's line is the only one logged.
        EXPECT_EQ(log.lines.size(), 1u) << c.name;
    }
    // A good stream under the same id yields a mask again, so earlier refusals leave nothing
    // behind.
    archive.streams[{ICON, MODEL_STREAM_PICTURE_MASK}] = good;
    HGrTexture mask = nullptr;
    Load(ModelIdName(ICON), nullptr, &mask);
    ASSERT_TRUE(mask);
    EXPECT_EQ(InfoOf(mask).width, 16u);
    EXPECT_EQ(InfoOf(mask).format, GR_FORMAT_ARGB_8888);
}

TEST(MdlUiPicture, TheWhitePlaceholderIsOneWhiteBlockPerLevel) {
    MdlRig     rig;
    HGrTexture white = MdlTexCreateWhiteDxt(GR_TEXTURE_ENABLE_MODIFICATION);
    Info       i     = InfoOf(white);
    EXPECT_EQ(i.width, 4u);
    EXPECT_EQ(i.levels, 3u);
    EXPECT_EQ(i.format, GR_FORMAT_DXT1);
    // Closed by hand because this test has no fixture to collect it, and while the rig still
    // exists.
    HandleClose(HandleRecOf(white));
}
