#include "Engine/Gr/GrTex2d.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "Base/Os/OsError.h"
#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/GrDeviceQueue.h"
#include "Engine/Gr/GrId.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/Img/ImgDxt.h"
#include "content/ContentTexture.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex2dData.h"
#include "Engine/Gr/GrTexLoads.h"
#include "support/ArchiveFiles.h"
#include "support/FileFaults.h"
#include "support/GrDdiRecorder.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/ThreadSleeps.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint32_t kDevice = 1;

void Close(HGrTexture t) {
    HandleClose(HandleRecOf(t));
}

std::vector<uint32_t> Take(uint32_t queue) {
    uint32_t       bytes = 0;
    const uint8_t* data  = GrDeviceQueueGet(kDevice, queue, &bytes);
    std::vector<uint32_t> words(bytes / 4);
    if (bytes)
        std::memcpy(words.data(), data, bytes);
    GrDeviceQueueReset(kDevice, queue);
    return words;
}

// An ARGB 8888 image of one colour, full chain, as an image block.
ImgBits Solid(Coord2u dims, uint32_t color, uint32_t levels = 0) {
    ImgBits bits = ImgMemAlloc(GR_FORMAT_ARGB_8888, dims, levels, nullptr);
    if (!levels)
        levels = ImgCalcLevelCount(dims);
    for (uint32_t l = 0; l < levels; ++l) {
        uint32_t  count = ImgLevelSide(dims.x, l) * ImgLevelSide(dims.y, l);
        uint32_t* p     = reinterpret_cast<uint32_t*>(bits[l]);
        for (uint32_t i = 0; i < count; ++i)
            p[i] = color;
    }
    return bits;
}

// A 16 x 16 texture file of one colour, as the image saver writes it;
// empty when it could not be written.
TArray<uint8_t> SolidTga(uint32_t color) {
    ImgBits         bits = Solid({16, 16}, color, 1);
    TArray<uint8_t> tga;
    const Coord2u   dims = {16, 16};
    EXPECT_TRUE(GrImageSave(u"tga", bits, nullptr, GR_FORMAT_ARGB_8888, &dims, 1, &tga));
    MemFree(bits);
    return tga;
}


uint32_t Texel(HGrTexture t, uint32_t x, uint32_t y, uint32_t level = 0) {
    GrTexture2dView v = GrTexture2dGetView(t);
    uint32_t        value;
    std::memcpy(&value, v.bits[level] + (size_t(y) * ImgLevelSide(v.dims.x, level) + x) * 4, 4);
    return value;
}

void WriteBytes(const std::string& path, const void* data, size_t bytes) {
    WriteFileText(path, std::string(static_cast<const char*>(data), bytes));
}

// A BMP of any size, written by the image services (no alpha: it reads back opaque).
void WriteBmp(const std::string& path, Coord2u dims, uint32_t color) {
    ImgBits         bits = ImgMemAlloc(GR_FORMAT_XRGB_8888, dims, 1, nullptr);
    uint32_t*       p    = reinterpret_cast<uint32_t*>(bits[0]);
    for (uint32_t i = 0; i < dims.x * dims.y; ++i)
        p[i] = color;
    TArray<uint8_t> file;
    ASSERT_TRUE(GrImageSave(u"bmp", bits, nullptr, GR_FORMAT_XRGB_8888, &dims, 1, &file));
    WriteBytes(path, file.Ptr(), file.Count());
    MemFree(bits);
}

bool Has(const LogCapture& log, const std::u16string& text) {
    for (const std::u16string& line : log.lines)
        if (line.find(text) != std::u16string::npos)
            return true;
    return false;
}

uint32_t Count(const LogCapture& log, const std::u16string& text) {
    uint32_t n = 0;
    for (const std::u16string& line : log.lines)
        n += line.find(text) != std::u16string::npos;
    return n;
}

class GrTex2dTest : public ::testing::Test {
protected:
    void SetUp() override {
        GrIdResetDevice(kDevice);
        for (uint32_t q = 0; q < GR_QUEUES; ++q)
            GrDeviceQueueReset(kDevice, q);
        alive = GrTexture2dGetState().textureCount;
        GrTextureLimitUpdates(true);
        IGrTextureResetWork();
    }
    void TearDown() override {
        for (HGrTexture t : textures)
            Close(t);
        EXPECT_EQ(GrTexture2dGetState().textureCount, alive);
        GrIdResetDevice(kDevice);
    }
    HGrTexture Keep(HGrTexture t) {
        textures.push_back(t);
        return t;
    }
    // Frames until every file entry was polled once more.
    static void Frames(uint32_t n = 11) {
        for (uint32_t i = 0; i < n; ++i) {
            IGrTextureResetWork();
            IGrTextureEndFrame();
        }
    }
    // Frames until done() holds: behind the fault seam every read runs on the
    // file layer's workers, so a poll may find its file not read yet.
    template <typename Done>
    static bool FramesUntil(Done done) {
        return WaitUntil([&] {
            Frames(1);
            return done();
        });
    }
    static bool Ready(HGrTexture t) {
        return GrTexture2dGetView(t).ready;
    }
    uint32_t                alive = 0;
    std::vector<HGrTexture> textures;
    TempFolder              folder;
    FileFaults              faults;
};

TEST_F(GrTex2dTest, BitsGetTheirChainUnlessTheLevelsAreForced) {
    ImgBits    one  = Solid({64, 64}, 0xFF102030, 1);
    HGrTexture full = Keep(GrTextureCreate(one, GR_FORMAT_ARGB_8888, {64, 64}, 1, 0));
    HGrTexture kept = Keep(GrTextureCreate(one, GR_FORMAT_ARGB_8888, {64, 64}, 1, GR_TEXTURE_FORCE_MIP_LEVELS));
    MemFree(one);
    EXPECT_EQ(GrTexture2dGetView(full).levels, 7u);
    EXPECT_EQ(Texel(full, 0, 0, 6), 0xFF102030u);
    EXPECT_EQ(GrTexture2dGetView(kept).levels, 1u);
    // A block handed over without its full chain cannot be adopted: it is
    // copied and then freed (the sanitizer sees a leak or a double free).
    ImgBits    short_ = Solid({64, 64}, 0x7F7F7F7F, 1);
    HGrTexture copied = Keep(GrTextureCreate(short_, GR_FORMAT_ARGB_8888, {64, 64}, 1,
                                             GR_TEXTURE_TRANSFER_OWNERSHIP | GR_TEXTURE_FORCE_MIP_LEVELS));
    EXPECT_EQ(Texel(copied, 5, 5), 0x7F7F7F7Fu);
    // A whole chain is adopted as it is.
    ImgBits    chain   = Solid({8, 8}, 0xFF0000FF);
    HGrTexture adopted = Keep(GrTextureCreate(chain, GR_FORMAT_ARGB_8888, {8, 8}, 4, GR_TEXTURE_TRANSFER_OWNERSHIP));
    EXPECT_EQ(GrTexture2dGetView(adopted).bits, chain);
}

TEST_F(GrTex2dTest, ACursorOfAnotherSizeIsNeverReady) {
    LogCapture log;
    HGrTexture blank = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {16, 16}, 0, GR_TEXTURE_CURSOR));
    EXPECT_TRUE(log.Has(u"Cursor dimensions must be 32x32"));
    EXPECT_FALSE(GrTexture2dGetView(blank).ready);
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(blank)));
}

TEST_F(GrTex2dTest, FilesAreSharedByFoldedNameAndByChainKey) {
    WriteBmp(folder / "Stone.bmp", {16, 16}, 0xFF00FF00);
    std::u16string lower = folder.PathW("stone.bmp"), upper = folder.PathW("Stone.bmp");
    // The folder's own letters must match on disk; only the file name is folded here.
    HGrTexture a = Keep(GrTextureCreateFromFile(upper.c_str(), 0));
    HGrTexture b = Keep(GrTextureCreateFromFile(upper.c_str(), 0));
    HGrTexture c = Keep(GrTextureCreateFromFile(upper.c_str(), GR_TEXTURE_SINGLE_LEVEL));
    EXPECT_EQ(IGrTextureFromHandle(a), IGrTextureFromHandle(b));
    EXPECT_NE(IGrTextureFromHandle(a)->m_data, IGrTextureFromHandle(c)->m_data);
    if (lower != upper) {
        HGrTexture d = Keep(GrTextureCreateFromFile(lower.c_str(), 0));
        EXPECT_EQ(IGrTextureFromHandle(a), IGrTextureFromHandle(d));
    }
    IGrTextureApplyModifications(IGrTextureFromHandle(a));
    IGrTextureApplyModifications(IGrTextureFromHandle(c));
    EXPECT_EQ(GrTexture2dGetView(a).levels, 5u);
    EXPECT_EQ(GrTexture2dGetView(c).levels, 1u);
    EXPECT_EQ(Texel(a, 3, 3), 0xFF00FF00u);
}

// Reading is spread over frames: an entry is polled once in ten frames, and a
// frame stops polling once it has read 64 KiB.
TEST_F(GrTex2dTest, ReadsAreSpreadOverFrames) {
    HArchive archive = ArchiveOpen(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    FileArchiveSetDefault(archive);
    std::vector<HGrTexture> files;
    for (uint32_t i = 0; i < 3; ++i) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(0x3000 + i, name);
        files.push_back(Keep(GrTextureCreateFromFile(name, 0)));
        // Added after the request: the entry waits for its next poll.
        WriteBmp(folder / "big.bmp", {128, 128}, 0xFF000000u + i);  // 64 KiB of texels
        std::string bytes = ReadFileText(folder / "big.bmp");
        HFile       file  = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
    }
    std::vector<int> readyAt(3, -1);
    int              frame = 0;
    EXPECT_TRUE(WaitUntil([&] {
        Frames(1);
        ++frame;
        bool all = true;
        for (int i = 0; i < 3; ++i) {
            if (readyAt[i] < 0 && GrTexture2dGetView(files[i]).ready)
                readyAt[i] = frame;
            all &= readyAt[i] >= 0;
        }
        return all;
    }));
    for (int i = 0; i < 3; ++i) {
        EXPECT_GE(readyAt[i], 10) << i;
        for (int j = 0; j < i; ++j)
            EXPECT_NE(readyAt[i], readyAt[j]) << i << " and " << j << " in one frame";
    }
    for (HGrTexture t : textures)
        Close(t);
    textures.clear();
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));
}

TEST_F(GrTex2dTest, TextureFilesOfEveryKindLoad) {
    ContentRng   rng(1);
    ContentBytes atex, dds;
    ContentWriteAtex(rng, CONTENT_ATEX_PEBBLE, &atex);
    ContentWriteDds(rng, CONTENT_DDS_DXT1_MIPS, &dds);
    WriteBytes(folder / "pebble.atex", atex.data(), atex.size());
    WriteBytes(folder / "mips.dds", dds.data(), dds.size());
    struct Case {
        const char* name;
        EGrFormat   format;
        Coord2u     dims;
        uint32_t    levels;
    };
    const Case cases[] = {{"pebble.atex", GR_FORMAT_DXT5, {16, 16}, 5}, {"mips.dds", GR_FORMAT_DXT1, {16, 16}, 5}};
    for (const Case& c : cases) {
        HGrTexture t = Keep(GrTextureCreateFromFile(folder.PathW(c.name).c_str(), 0));
        EXPECT_TRUE(FramesUntil([&] { return Ready(t); })) << c.name;
        GrTexture2dView v = GrTexture2dGetView(t);
        EXPECT_TRUE(v.dataValid) << c.name;
        EXPECT_EQ(v.format, c.format) << c.name;
        EXPECT_EQ(v.dims.x, c.dims.x) << c.name;
        EXPECT_EQ(v.levels, c.levels) << c.name;
    }
}

// Bad files give a valid texture of transparent placeholder texels.
TEST_F(GrTex2dTest, BadFilesAreReportedAndShowThePlaceholder) {
    WriteBmp(folder / "thin.bmp", {2, 8}, 0xFFFFFFFF);
    WriteBmp(folder / "odd.bmp", {6, 8}, 0xFFFFFFFF);
    WriteFileText(folder / "junk.bmp", "not a picture at all, just text");
    struct Case {
        const char*    name;
        std::u16string message;
    };
    const Case cases[] = {{"thin.bmp", u"' dimensions too small"},
                          {"odd.bmp", u"' dimensions not a power of two"},
                          {"junk.bmp", u"' format unrecognized"},
                          {"gone.bmp", u"' file not found"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        HGrTexture t = Keep(GrTextureCreateFromFile(folder.PathW(c.name).c_str(), 0));
        EXPECT_TRUE(FramesUntil([&] { return Ready(t); }));
        Frames();
        EXPECT_EQ(Count(log, c.message), 1u);
        GrTexture2dView v = GrTexture2dGetView(t);
        EXPECT_FALSE(v.dataValid);
        EXPECT_EQ(v.format, GR_FORMAT_DXT1);
        EXPECT_EQ(v.dims.x, 4u);
        EXPECT_EQ(std::memcmp(v.bits[0], GR_TEXTURE_PLACEHOLDER, 8), 0);
    }
    // A missing disk file is not retried by its request, but a new request tries again.
    LogCapture log;
    HGrTexture again = Keep(GrTextureCreateFromFile(folder.PathW("gone.bmp").c_str(), 0));
    Frames(30);
    EXPECT_EQ(Count(log, u"' file not found"), 1u);
    EXPECT_FALSE(GrTexture2dGetView(again).dataValid);
}

// The archive may still be downloading a file: its request stays queued,
// quietly, and loads once the file is there.
TEST_F(GrTex2dTest, AMissingArchiveFileLoadsOnceAdded) {
    HArchive archive = ArchiveOpen(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    FileArchiveSetDefault(archive);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(0x2345, name);
    LogCapture log;
    HGrTexture t  = Keep(GrTextureCreateFromFile(name, 0));
    uint32_t   id = IGrTextureGetId(IGrTextureFromHandle(t));
    Frames(30);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_FALSE(GrTexture2dGetView(t).ready);
    // A back end sees the transparent 4x4 placeholder meanwhile.
    uint32_t texels[16];
    std::memset(texels, 0x55, sizeof(texels));
    DdiTextureBlt(id, texels, GR_FORMAT_ARGB_8888, 16, 0);
    for (uint32_t texel : texels)
        EXPECT_EQ(texel >> 24, 0u);  // transparent

    ContentRng   rng(1);
    ContentBytes atex;
    ContentWriteAtex(rng, CONTENT_ATEX_PEBBLE, &atex);
    HFile file = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, atex.data(), uint32_t(atex.size()));
    HandleClose(HandleRecOf(file));
    EXPECT_TRUE(FramesUntil([&] { return Ready(t); }));
    EXPECT_EQ(GrTexture2dGetView(t).format, GR_FORMAT_DXT5);
    EXPECT_TRUE(log.lines.empty());
    Close(t);
    textures.clear();
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));
}

// Faults under the loader. A read of an archive file that ends early (the
// archive cut under us) shows the placeholder, and a later request reads the
// file again, whole when the file system hands it over in short transfers and
// when it refuses some for want of resources at first; a disk file whose open
// fails is reported once, and a later request opens it. (Any other read
// error ends the program in the file layer.)
TEST_F(GrTex2dTest, FailedReadsAndOpensShowThePlaceholderAndALaterRequestLoads) {
    ContentRng   rng(1);
    ContentBytes atex;
    ContentWriteAtex(rng, CONTENT_ATEX_PEBBLE, &atex);
    const std::u16string path = folder.PathW("Kv.dat");
    char16_t             name[FILE_ID_MAX_PATH];
    FileIdToName(0x2347, name);
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    HFile    file    = FileOpenIdInArchive(archive, 0x2347, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, atex.data(), uint32_t(atex.size()));
    HandleClose(HandleRecOf(file));
    // Opened again once written, so that the texture's bytes come from the disk.
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
    archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    FileArchiveSetDefault(archive);
    {
        LogCapture log;
        faults.Shorten(FAULT_READ, 0, 1);
        HGrTexture t = GrTextureCreateFromFile(name, 0);
        ASSERT_TRUE(FramesUntil([&] { return Ready(t); }));
        GrTexture2dView v = GrTexture2dGetView(t);
        EXPECT_FALSE(v.dataValid);
        EXPECT_EQ(v.dims.x, 4u);
        EXPECT_EQ(std::memcmp(v.bits[0], GR_TEXTURE_PLACEHOLDER, 8), 0);
        EXPECT_EQ(Count(log, u"' format unrecognized"), 1u);
        Close(t);
    }
    faults.Fail(FAULT_READ, OS_ERROR_NO_SYSTEM_RESOURCES, 2);
    const size_t before = faults.Calls(FAULT_READ).size();  // none refused so far
    faults.Shorten(FAULT_READ, 64, -1);
    HGrTexture t = Keep(GrTextureCreateFromFile(name, 0));
    ASSERT_TRUE(FramesUntil([&] { return Ready(t); }));
    EXPECT_TRUE(GrTexture2dGetView(t).dataValid);
    EXPECT_EQ(GrTexture2dGetView(t).format, GR_FORMAT_DXT5);
    EXPECT_EQ(GrTexture2dGetView(t).levels, 5u);
    uint32_t refusals = 0, transfers = 0;
    for (const FileCall& read : faults.Calls(FAULT_READ))
        if (read.error) {
            refusals += read.error == OS_ERROR_NO_SYSTEM_RESOURCES;
        } else if (transfers++ >= before) {
            EXPECT_LE(read.bytes, 64u);
        }
    EXPECT_EQ(refusals, 2u);
    EXPECT_GT(transfers - before, 1u);
    Close(t);
    textures.clear();
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));

    WriteBmp(folder / "shy.bmp", {8, 8}, 0xFF00FF00);
    LogCapture log;
    faults.Fail(FAULT_OPEN, OS_ERROR_ACCESS_DENIED, -1);
    HGrTexture refused = GrTextureCreateFromFile(folder.PathW("shy.bmp").c_str(), 0);
    Frames(30);
    EXPECT_EQ(Count(log, u"' file not found"), 1u);
    EXPECT_FALSE(GrTexture2dGetView(refused).dataValid);
    Close(refused);
    faults.Stop(FAULT_OPEN);
    HGrTexture opened = Keep(GrTextureCreateFromFile(folder.PathW("shy.bmp").c_str(), 0));
    ASSERT_TRUE(FramesUntil([&] { return Ready(opened); }));
    EXPECT_TRUE(GrTexture2dGetView(opened).dataValid);
    EXPECT_EQ(Texel(opened, 1, 1), 0xFF00FF00u);
}

// The Part asserted when a released texture's file could not be opened again.
TEST_F(GrTex2dTest, AReleasedTextureWhoseFileVanishedShowsThePlaceholder) {
    WriteBmp(folder / "brief.bmp", {8, 8}, 0xFF0000FF);
    HGrTexture t    = Keep(GrTextureCreateFromFile(folder.PathW("brief.bmp").c_str(), DDI_TEXTURE_TRANSFER_DEVICE));
    auto*      data = IGrTextureFromHandle(t)->m_data;
    ASSERT_TRUE(FramesUntil([&] { return Ready(t); }));
    ASSERT_TRUE(GrTexture2dGetView(t).hasBits);
    data->Uploaded();
    EXPECT_FALSE(GrTexture2dGetView(t).hasBits);
    std::remove((folder / "brief.bmp").c_str());
    LogCapture log;
    Coord2u    dims;
    uint32_t   levels = 0, flags = 0;
    data->GetInfo(&dims, &levels, &flags);
    EXPECT_TRUE(Has(log, u"' file not found"));
    GrTexture2dView v = GrTexture2dGetView(t);
    EXPECT_FALSE(v.dataValid);
    EXPECT_TRUE(v.ready);
    EXPECT_EQ(dims.x, 4u);
    // Still there: it is reloaded whole.
    WriteBmp(folder / "kept.bmp", {8, 8}, 0xFF00FF00);
    HGrTexture k     = Keep(GrTextureCreateFromFile(folder.PathW("kept.bmp").c_str(), DDI_TEXTURE_TRANSFER_DEVICE));
    auto*      kdata = IGrTextureFromHandle(k)->m_data;
    ASSERT_TRUE(FramesUntil([&] { return Ready(k); }));
    kdata->Uploaded();
    kdata->GetInfo(&dims, &levels, &flags);
    EXPECT_TRUE(GrTexture2dGetView(k).hasBits);
    EXPECT_EQ(Texel(k, 1, 1), 0xFF00FF00u);
}

TEST_F(GrTex2dTest, ChangesReachTheDevicesThatHoldTheTexture) {
    HGrTexture dest   = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {64, 64}, 0, 0));
    ImgBits    bits   = Solid({8, 8}, 0xFF112233);
    HGrTexture source = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB_8888, {8, 8}, 4, 0));
    MemFree(bits);
    uint32_t id = IGrTextureGetId(IGrTextureFromHandle(dest));
    // The back end makes its copy from the description.
    Coord2u  dims;
    uint32_t levels, flags;
    IGrTextureFromHandle(dest)->m_data->GetInfo(&dims, &levels, &flags);
    GrIdMarkCreated(kDevice, DDI_ID_TEXTURE, id);
    // The first blit gives the texture its bits: the device's copy must go.
    GrTextureBltFull(dest, {0, 0}, source, 0);
    EXPECT_EQ(Take(0), (std::vector<uint32_t>{16, DDI_CMD_DESTROY_OBJECT, DDI_ID_TEXTURE, id}));
    IGrTextureFromHandle(dest)->m_data->GetInfo(&dims, &levels, &flags);  // the back end fetched it again
    GrIdMarkCreated(kDevice, DDI_ID_TEXTURE, id);
    GrTextureBltFull(dest, {8, 16}, source, 0);
    GrTextureBltFull(dest, {32, 4}, source, 0);
    IGrTextureFlushDirty();
    EXPECT_EQ(Take(1), (std::vector<uint32_t>{28, DDI_CMD_TEXTURE_UPDATE, id, 8, 4, 40, 24}));
    EXPECT_EQ(Texel(dest, 33, 5), 0xFF112233u);
    EXPECT_EQ(Texel(dest, 0, 40), 0u);
}

// Through a device and its back end: the used set (33), the union of two
// rectangles (34) and a whole change (28) arrive with the next flush.
TEST_F(GrTex2dTest, AFlushCarriesTheUsedSetTheUpdatesAndTheDestroys) {
    GrDdiRecorder recorder;
    HGrDevice     device = GrDeviceCreate(0, 0, nullptr);
    ASSERT_NE(device, nullptr);
    const uint32_t deviceId = IGrDeviceFromHandle(device)->m_id;
    HGrTexture     dest     = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {64, 64}, 0, 0));
    ImgBits        bits     = Solid({8, 8}, 0xFF112233);
    HGrTexture     source   = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB_8888, {8, 8}, 4, 0));
    MemFree(bits);
    GrTextureBltFull(dest, {0, 0}, source, 0);
    const uint32_t id = IGrTextureGetId(IGrTextureFromHandle(dest));
    Coord2u        dims;
    uint32_t       levels, flags;
    IGrTextureFromHandle(dest)->m_data->GetInfo(&dims, &levels, &flags);
    GrIdMarkCreated(deviceId, DDI_ID_TEXTURE, id);
    const uint32_t op       = 0;
    HGrMaterial    material = GrMaterialCreate(1, &dest, &op, nullptr, nullptr, nullptr, 0, 0);
    IGrMaterialNoteTextureUse(IGrMaterialFromHandle(material), deviceId, 0, 0);
    GrTextureBltFull(dest, {8, 16}, source, 0);
    GrTextureBltFull(dest, {32, 4}, source, 0);
    recorder.Clear();
    GrDeviceFlush(device);
    std::vector<std::vector<uint32_t>> seen;
    for (const GrDdiRecord& r : recorder.records)
        if (r.Type() == DDI_CMD_USE_TEXTURES || r.Type() == DDI_CMD_TEXTURE_UPDATE ||
            r.Type() == DDI_CMD_DESTROY_OBJECT) {
            std::vector<uint32_t> words(r.bytes.size() / 4);
            std::memcpy(words.data(), r.bytes.data(), words.size() * 4);
            seen.push_back(words);
        }
    // The used set comes first; the two rectangles arrive as one update.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen[0][1], DDI_CMD_USE_TEXTURES);
    EXPECT_EQ(seen[0][3], 1u << (id % 32));
    uint32_t updates = 0;
    for (const std::vector<uint32_t>& w : seen)
        if (w[1] == DDI_CMD_TEXTURE_UPDATE) {
            ++updates;
            EXPECT_EQ(w, (std::vector<uint32_t>{28, DDI_CMD_TEXTURE_UPDATE, id, 8, 4, 40, 24}));
        }
    EXPECT_EQ(updates, 1u);
    GrTextureRemoveLevel(dest, 1);
    recorder.Clear();
    GrDeviceFlush(device);
    bool destroyed = false;
    for (const GrDdiRecord& r : recorder.records)
        destroyed |= r.Type() == DDI_CMD_DESTROY_OBJECT && r.Word(12) == id;
    EXPECT_TRUE(destroyed);
    HandleClose(HandleRecOf(material));
    GrDeviceClose(device);
}

TEST_F(GrTex2dTest, TheBudgetRunsSixtyBlendedBlitsAFrame) {
    HGrTexture dest   = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {64, 64}, 0, 0));
    ImgBits    bits   = Solid({8, 8}, 0x80FFFFFF);
    HGrTexture source = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB_8888, {8, 8}, 4, 0));
    MemFree(bits);
    for (int i = 0; i < 70; ++i)
        GrTextureBlt(dest, {uint32_t(i % 8) * 8, uint32_t(i / 8 % 8) * 8}, source, {0, 0, 8, 8}, 0, GR_BLT_BLEND);
    EXPECT_EQ(GrTexture2dGetState().workCount, 60u);
    EXPECT_EQ(GrTexture2dGetView(dest).queued, 10u);
    Frames(1);
    EXPECT_EQ(GrTexture2dGetView(dest).queued, 0u);
    EXPECT_EQ(GrTexture2dGetState().workCount, 10u);
    // A source above 64 texels on a side costs 10.
    ImgBits    big      = Solid({128, 128}, 0x80FFFFFF, 1);
    HGrTexture bigTex   = Keep(GrTextureCreate(big, GR_FORMAT_ARGB_8888, {128, 128}, 1, 0));
    MemFree(big);
    IGrTextureResetWork();
    GrTextureBlt(dest, {0, 0}, bigTex, {0, 0, 8, 8}, 0, GR_BLT_BLEND);
    EXPECT_EQ(GrTexture2dGetState().workCount, 10u);
    // Without the limit everything runs at once.
    GrTextureLimitUpdates(false);
    for (int i = 0; i < 20; ++i)
        GrTextureBlt(dest, {0, 0}, bigTex, {0, 0, 8, 8}, 0, GR_BLT_BLEND);
    EXPECT_EQ(GrTexture2dGetView(dest).queued, 0u);
}

// A blit from a texture still being read waits in both queues and runs
// before the source's own later change.
TEST_F(GrTex2dTest, ABlitFromALoadingSourceRunsBeforeTheSourcesLaterChanges) {
    HArchive archive = ArchiveOpen(folder.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    FileArchiveSetDefault(archive);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(0x2346, name);
    HGrTexture dest   = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {16, 16}, 0, 0));
    HGrTexture source = Keep(GrTextureCreateFromFile(name, GR_TEXTURE_ENABLE_MODIFICATION));
    EXPECT_FALSE(GrTexture2dGetView(source).ready);
    GrTextureBltFull(dest, {0, 0}, source, 0);
    GrTextureAdjust(source, 0.5f, 1, 0, 1, 1);  // brightens the source afterwards
    EXPECT_EQ(GrTexture2dGetView(dest).queued, 1u);
    EXPECT_EQ(GrTexture2dGetView(source).queued, 2u);
    Frames(3);
    EXPECT_EQ(GrTexture2dGetView(dest).queued, 1u);

    const TArray<uint8_t> tga = SolidTga(0xFF808080);
    ASSERT_TRUE(tga.Count());
    HFile file = FileOpen(name, FILE_OPEN_READ | FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, tga.Ptr(), tga.Count());
    HandleClose(HandleRecOf(file));
    // The read finishes on the file layer's workers; each frame polls.
    EXPECT_TRUE(WaitUntil([&] {
        Frames(1);
        return GrTexture2dGetView(dest).queued == 0 && GrTexture2dGetView(source).queued == 0;
    }));
    EXPECT_EQ(Texel(dest, 4, 4), 0xFF808080u);
    EXPECT_NE(Texel(source, 4, 4), 0xFF808080u);
    for (HGrTexture t : textures)
        Close(t);
    textures.clear();
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));
}

// A blit run at once (a back end needs its target) from a source still on
// its way, which only the blit holds: the source is read on the spot, its
// own run finishes the blit and lets the source go, and the first run must
// not go on reading the freed source.
TEST_F(GrTex2dTest, AForcedBlitReadsASourceOnlyItHoldsAndLetsItGo) {
    const TArray<uint8_t> tga = SolidTga(0xFF336699);
    ASSERT_TRUE(tga.Count());
    WriteBytes(folder / "only.tga", tga.Ptr(), tga.Count());

    HGrTexture dest = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {16, 16}, 0, 0));
    // Its read held from the start (set after the create, a quick read could
    // finish first): still on its way when the blit is run.
    faults.Hold(0);
    HGrTexture source = GrTextureCreateFromFile(folder.PathW("only.tga").c_str(), GR_TEXTURE_ENABLE_MODIFICATION);
    Frames(1);
    ASSERT_FALSE(GrTexture2dGetView(source).ready);
    GrTextureBltFull(dest, {0, 0}, source, 0);
    Close(source);
    // Let go once the forced run below waits for the read.
    const pid_t runner = gettid();
    std::thread release([&] {
        EXPECT_TRUE(WaitForThreadSleepingIn(getpid(), runner, THREAD_ANY_WAIT));
        faults.Release();
    });
    IGrTextureRunModifications(static_cast<CIGrTexture2dData*>(IGrTextureFromHandle(dest)->m_data), true);
    release.join();
    EXPECT_EQ(GrTexture2dGetView(dest).queued, 0u);
    EXPECT_EQ(Texel(dest, 4, 4), 0xFF336699u);
}

// Files whose reads have ended are taken in at once, without waiting for a
// frame's poll (once in ten frames), and the work queued behind them runs,
// whatever the frame's budget, through the textures in between (a mask blitted into a work texture that
// is then blitted into the target, as a composite's dye is); a file still on
// its way stays queued.
TEST_F(GrTex2dTest, ReadFilesAreTakenInAtOnceWithTheWorkBehindThem) {
    const TArray<uint8_t> tga = SolidTga(0xFF336699);
    ASSERT_TRUE(tga.Count());
    WriteBytes(folder / "mask.tga", tga.Ptr(), tga.Count());
    WriteBytes(folder / "late.tga", tga.Ptr(), tga.Count());

    HGrTexture dest = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {16, 16}, 0, 0));
    HGrTexture work = Keep(GrTextureCreateBlank(GR_FORMAT_ARGB_8888, {16, 16}, 0, 0));
    faults.Hold(0);
    HGrTexture mask = Keep(GrTextureCreateFromFile(folder.PathW("mask.tga").c_str(), GR_TEXTURE_ENABLE_MODIFICATION));
    Frames(1);
    ASSERT_FALSE(GrTexture2dGetView(mask).ready);
    GrTextureBltFull(work, {0, 0}, mask, 0);
    GrTextureBltFull(dest, {0, 0}, work, 0);
    faults.Release();
    ASSERT_TRUE(WaitUntil([] { return !GrTexture2dReadingFiles(); }));
    // Read, but no frame has polled it since.
    EXPECT_FALSE(GrTexture2dGetView(mask).ready);
    EXPECT_EQ(GrTexture2dGetView(dest).queued, 1u);

    faults.Hold(0);
    HGrTexture late = Keep(GrTextureCreateFromFile(folder.PathW("late.tga").c_str(), 0));
    // The frame's budget spent: the work runs all the same.
    IGrTextureWorkCount() = IGrTextureWorkBudget();
    GrTexture2dTakeInReadFiles();
    EXPECT_TRUE(GrTexture2dGetView(mask).ready);
    EXPECT_EQ(GrTexture2dGetView(work).queued, 0u);
    EXPECT_EQ(GrTexture2dGetView(dest).queued, 0u);
    EXPECT_EQ(Texel(dest, 4, 4), 0xFF336699u);
    EXPECT_FALSE(GrTexture2dGetView(late).ready);
    EXPECT_EQ(GrTexture2dReadingFiles(), 1u);
    faults.Release();
    ASSERT_TRUE(WaitUntil([] { return !GrTexture2dReadingFiles(); }));
    // Reads held by a test stay queued: taking in returns with the read file
    // left for later rather than loading it again and again.
    GrTexture2dHoldReadsForTest(true);
    GrTexture2dTakeInReadFiles();
    GrTexture2dHoldReadsForTest(false);
    EXPECT_FALSE(GrTexture2dGetView(late).ready);
    EXPECT_TRUE(FramesUntil([&] { return GrTexture2dGetView(late).ready; }));
}

TEST_F(GrTex2dTest, WritingThroughOneOwnerCopiesTheData) {
    ImgBits    bits  = Solid({8, 8}, 0xFF000000);
    HGrTexture first = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB_8888, {8, 8}, 4, GR_TEXTURE_ENABLE_MODIFICATION));
    ImgBits    white = Solid({8, 8}, 0xFFFFFFFF);
    HGrTexture paint = Keep(GrTextureCreate(white, GR_FORMAT_ARGB_8888, {8, 8}, 4, 0));
    MemFree(bits);
    MemFree(white);
    HGrTexture second = Keep(GrTextureDuplicate(first));
    const uint32_t copies = IGrTextureGetCopyCount();
    GrTextureBltFull(second, {0, 0}, paint, 0);
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    EXPECT_EQ(Texel(first, 2, 2), 0xFF000000u);
    EXPECT_EQ(Texel(second, 2, 2), 0xFFFFFFFFu);
}

TEST_F(GrTex2dTest, RemovingLevelsStopsAtTheBlockSize) {
    ImgBits bits = ImgMemAlloc(GR_FORMAT_DXT1, {16, 16}, 0, nullptr);
    for (uint32_t l = 0; l < 5; ++l)
        std::memset(bits[l], 0, ImgCalcFormatLevelSize(GR_FORMAT_DXT1, {16, 16}, l));
    HGrTexture t = Keep(GrTextureCreate(bits, GR_FORMAT_DXT1, {16, 16}, 5, GR_TEXTURE_ENABLE_MODIFICATION));
    MemFree(bits);
    LogCapture log;
    GrTextureRemoveLevel(t, 1);
    EXPECT_EQ(GrTexture2dGetView(t).dims.x, 8u);
    GrTextureRemoveLevel(t, 1);
    EXPECT_EQ(GrTexture2dGetView(t).dims.x, 4u);
    EXPECT_EQ(GrTexture2dGetView(t).levels, 3u);
    EXPECT_TRUE(log.lines.empty());
    GrTextureRemoveLevel(t, 1);
    EXPECT_TRUE(log.Has(u"ProcessRemoveLevel(): Attempted to remove last level"));
    EXPECT_EQ(GrTexture2dGetView(t).dims.x, 4u);
}

// The back end asks for levels and rectangles in its own format.
TEST_F(GrTex2dTest, BackEndsGetLevelsAndRectanglesConverted) {
    ImgBits bits = Solid({8, 8}, 0xFF112233);
    reinterpret_cast<uint32_t*>(bits[0])[8 * 2 + 4] = 0xFFFF0000;  // texel (4, 2)
    HGrTexture t  = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB_8888, {8, 8}, 4, 0));
    MemFree(bits);
    uint32_t id = IGrTextureGetId(IGrTextureFromHandle(t));
    // The image library's own narrowing of the colour.
    const uint16_t packed = uint16_t(ImgFmtConvertPacked(GR_FORMAT_RGB_565, GR_FORMAT_ARGB_8888, 0xFF112233));
    uint16_t       level1[4 * 4];
    DdiTextureBlt(id, level1, GR_FORMAT_RGB_565, 8, 1);
    EXPECT_EQ(level1[5], packed);
    uint16_t       dest[8 * 8] = {};
    void*          levels[1]   = {dest};
    const uint32_t pos[2] = {4, 4}, dims[2] = {8, 8}, pitches[1] = {16}, rect[4] = {4, 0, 8, 4};
    DdiTextureBltRect(id, levels, GR_FORMAT_RGB_565, pos, dims, pitches, rect, 1);
    EXPECT_EQ(dest[8 * 6 + 4], 0xF800);  // texel (4, 2) lands at (4, 6)
    EXPECT_EQ(dest[8 * 4 + 5], packed);
    EXPECT_EQ(dest[8 * 3 + 4], 0);
    // An id that died meanwhile is passed over.
    Close(t);
    textures.clear();
    DdiTextureBltRect(id, levels, GR_FORMAT_RGB_565, pos, dims, pitches, rect, 1);
}

TEST_F(GrTex2dTest, UnpackingDoublesLowAlphasAndCountsAsWork) {
    ImgBits    bits = Solid({8, 8}, 0x40FFFFFF);
    HGrTexture t    = Keep(GrTextureCreate(bits, GR_FORMAT_ARGB_8888, {8, 8}, 4, GR_TEXTURE_ENABLE_MODIFICATION));
    MemFree(bits);
    IGrTextureResetWork();
    GrTextureUnpack(t, 7);  // any non-zero flag is 1
    EXPECT_EQ(Texel(t, 1, 1) >> 24, 0x80u);
    EXPECT_EQ(Texel(t, 0, 0, 3) >> 24, 0x80u);
    EXPECT_EQ(GrTexture2dGetState().workCount, 1u);
}

TEST_F(GrTex2dTest, SamplingAlphaClampsTheLevel) {
    EGrFormat format;
    uint8_t   block[16];
    GrTextureSolidColorBlock(0x80123456, &format, block);
    ASSERT_EQ(format, GR_FORMAT_DXT5);
    ImgBits bits = ImgMemAlloc(GR_FORMAT_DXT5, {4, 4}, 0, nullptr);
    for (uint32_t l = 0; l < 3; ++l)
        std::memcpy(bits[l], block, 16);
    HGrTexture t = Keep(GrTextureCreate(bits, GR_FORMAT_DXT5, {4, 4}, 3, 0));
    MemFree(bits);
    const float uv[2] = {0.5f, 0.5f};
    EXPECT_EQ(GrTextureSampleAlpha(t, uv, 9), 0x80u);
    EXPECT_EQ(GrTextureSampleAlpha(t, uv, 0), 0x80u);
    // Fully transparent is the placeholder block; opaque is a DXT1 colour block.
    GrTextureSolidColorBlock(0x00FFFFFF, &format, block);
    EXPECT_EQ(std::memcmp(block, GR_TEXTURE_PLACEHOLDER, 8), 0);
    GrTextureSolidColorBlock(0xFF00FF00, &format, block);
    EXPECT_EQ(format, GR_FORMAT_DXT1);
}

TEST_F(GrTex2dTest, SheetRectanglesAreTexturesOnTheSheetsData) {
    CIGrTextureSheet* sheet = IGrTextureSheetCreate({128, 64}, GR_FORMAT_ARGB_8888, GR_TEXTURE_SINGLE_LEVEL);
    ImgBits           bits  = Solid({64, 32}, 0xFF445566, 1);
    ImgRect           rect;
    CIGrTexture* owner = IGrTextureSheetAllocBits(sheet, {64, 32}, bits, GR_FORMAT_ARGB_8888, {64, 32}, 1, &rect);
    ASSERT_NE(owner, nullptr);
    MemFree(bits);
    auto*   data = static_cast<CIGrTextureData*>(owner->m_data);
    Coord2u dims;
    uint32_t levels = 0, flags = 0;
    data->GetInfo(&dims, &levels, &flags);
    EXPECT_EQ(dims.x, 128u);
    EXPECT_EQ(levels, 1u);
    HGrTexture handle = IGrTextureCreateHandle(owner);
    owner->m_refCount.fetch_sub(1);  // the handle holds it now
    EXPECT_EQ(Texel(handle, rect.x0 + 3, rect.y0 + 3), 0xFF445566u);
    // What no rectangle covers yet is cleared, not left as the allocator
    // found it: every back end uploads the whole sheet.
    uint32_t set = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 128; ++x)
            set += Texel(handle, x, y) != 0;
    EXPECT_EQ(set, (rect.x1 - rect.x0) * (rect.y1 - rect.y0));
    Close(handle);
    IGrTextureSheetRelease(sheet);
}

TEST_F(GrTex2dTest, FourRowCellsFillASheetAndAllComeBack) {
    HGrTextureSheet sheet = GrTextureSheetCreate({128, 64});
    std::vector<HGrTexture> cells;
    for (int i = 0; i < 4; ++i) {
        ImgRect rect;
        cells.push_back(GrTextureSheetAlloc(sheet, {64, 32}, &rect));
        ASSERT_NE(cells.back(), nullptr);
        EXPECT_EQ(rect.x0, i % 2 ? 64u : 0u);
        EXPECT_EQ(rect.y0, i / 2 ? 32u : 0u);
    }
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 1u);
    HGrTexture whole = GrTextureSheetGetTexture(sheet);
    EXPECT_EQ(IGrTextureFromHandle(whole)->m_data, IGrTextureFromHandle(cells[0])->m_data);
    for (HGrTexture cell : cells)
        Close(cell);
    EXPECT_EQ(GrTextureSheetIsFull(sheet), 0u);
    ImgRect    rect;
    HGrTexture all = GrTextureSheetAlloc(sheet, {128, 64}, &rect);
    EXPECT_NE(all, nullptr);
    // A rectangle may outlive its sheet.
    HandleClose(HandleRecOf(sheet));
    Close(all);
    Close(whole);
}

}  // namespace
