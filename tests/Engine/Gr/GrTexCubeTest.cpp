#include "Engine/Gr/GrTexCube.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrDeviceQueue.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrPerf.h"
#include "content/ContentTexture.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/Shell.h"
#include "support/TempFolder.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#pragma GCC diagnostic pop

namespace {

// Face colours, exact in RGB 565 so that DXT1 keeps them: +X, -X, +Y, -Y, +Z, -Z.
const uint32_t kFaceColors[6] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF,
                                 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF};

enum CubeKind { CUBE_RGB, CUBE_RGB_MIPS, CUBE_DXT1, CUBE_DXT1_MIPS };

// Six solid faces written as PNG by stb_image_write, assembled into a cube
// map by nvassemble and, for the other kinds, passed through nvcompress.
std::string MakeCube(const TempFolder& dir, const std::string& name, uint32_t width,
                     uint32_t height, CubeKind kind) {
    std::string faces;
    for (int f = 0; f < 6; ++f) {
        std::vector<uint8_t> rgb(size_t(width) * height * 3);
        for (size_t p = 0; p < size_t(width) * height; ++p) {
            rgb[3 * p]     = uint8_t(kFaceColors[f] >> 16);
            rgb[3 * p + 1] = uint8_t(kFaceColors[f] >> 8);
            rgb[3 * p + 2] = uint8_t(kFaceColors[f]);
        }
        std::string png = dir / (name + "-" + std::to_string(f) + ".png");
        EXPECT_TRUE(stbi_write_png(png.c_str(), int(width), int(height), 3, rgb.data(), int(width) * 3));
        faces += " '" + png + "'";
    }
    std::string assembled = name + "-assembled.dds", out = dir / (name + ".dds");
    ShellOutput("cd '" + dir.Path() + "' && nvassemble -cube" + faces + " >/dev/null 2>&1 && mv output.dds '" +
                assembled + "'");
    const char* options[] = {"", "-rgb", "-bc1 -nomips", "-bc1"};
    if (kind == CUBE_RGB)
        ShellOutput("mv '" + (dir / assembled) + "' '" + out + "'");
    else
        ShellOutput(std::string("nvcompress -nocuda ") + options[kind] + " '" + (dir / assembled) + "' '" + out +
                    "' >/dev/null 2>&1");
    return out;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                std::streamsize(bytes.size()));
}

std::u16string Wide(const std::string& path) {
    return std::u16string(path.begin(), path.end());
}

CIGrTextureCubeData* DataOf(HGrTextureCube cube) {
    return static_cast<CIGrTextureCubeData*>(IGrTextureFromHandle(cube)->m_data);
}

uint32_t IdOf(HGrTextureCube cube) {
    return IGrTextureGetId(IGrTextureFromHandle(cube));
}

void CloseCube(HGrTextureCube cube) {
    HandleClose(HandleRecOf(cube));
}

// Runs frames until the texture is loaded (files are read in the background).
bool RunFrames(HGrTextureCube cube, uint32_t limit = 5000) {
    for (uint32_t frame = 0; frame < limit; ++frame) {
        if (IGrTextureIsReady(IGrTextureFromHandle(cube)))
            return true;
        GrTextureCubeLoadPending();
        if (frame % 10 == 9)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return IGrTextureIsReady(IGrTextureFromHandle(cube));
}

// One level of one face as ARGB 8888 through the back ends' callback.
std::vector<uint32_t> Face(HGrTextureCube cube, uint32_t face, uint32_t level) {
    uint32_t dims[2], levels, flags;
    DdiTextureGetInfo(IdOf(cube), dims, &levels, &flags);
    uint32_t w = std::max(1u, dims[0] >> level), h = std::max(1u, dims[1] >> level);
    std::vector<uint32_t> pixels(size_t(w) * h, 0xDEADBEEF);
    DdiTextureCubeBlt(IdOf(cube), face, pixels.data(), GR_FORMAT_ARGB_8888, w * 4, level);
    return pixels;
}

// mask: the channels the file holds as written (nvcompress -rgb writes alpha 0).
void ExpectFaces(HGrTextureCube cube, uint32_t levels, uint32_t mask = 0xFFFFFFFF) {
    for (uint32_t level = 0; level < levels; ++level)
        for (uint32_t f = 0; f < 6; ++f) {
            std::vector<uint32_t> pixels = Face(cube, f, level);
            for (uint32_t& p : pixels)
                p &= mask;
            EXPECT_EQ(pixels, std::vector<uint32_t>(pixels.size(), kFaceColors[f] & mask))
                << "face " << f << " level " << level;
        }
}

// The placeholder block's texels: every one transparent (the image services
// decode its index 3 as the mean colour with alpha 0).
void ExpectTransparent(const std::vector<uint32_t>& pixels) {
    for (uint32_t p : pixels)
        EXPECT_EQ(p >> 24, 0u) << std::hex << p;
}

void ExpectPlaceholder(HGrTextureCube cube) {
    uint32_t dims[2], levels, flags;
    DdiTextureGetInfo(IdOf(cube), dims, &levels, &flags);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(dims[1], 4u);
    uint32_t format, bits;
    EXPECT_TRUE(DdiTextureGetFormat(IdOf(cube), 0, &format, &bits));
    EXPECT_EQ(format, uint32_t(GR_FORMAT_DXT1));
    for (uint32_t f = 0; f < 6; ++f)
        ExpectTransparent(Face(cube, f, 0));
}

// A default archive in the test's folder, for files named by archive id.
struct TestArchive {
    explicit TestArchive(const TempFolder& dir)
        : archive(ArchiveOpen(dir.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE)) {
        FileArchiveSetDefault(archive);
    }
    ~TestArchive() {
        FileArchiveSetDefault(nullptr);
        HandleClose(HandleRecOf(archive));
    }
    void Add(FileId id, const std::vector<uint8_t>& bytes) {
        HFile file = FileOpenIdInArchive(nullptr, id, 0, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
    }
    static std::u16string Name(FileId id) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(id, name);
        return name;
    }
    HArchive archive;
};

class GrTexCubeTest : public ::testing::Test {
protected:
    void TearDown() override { EXPECT_EQ(GrTextureCubeGetCount(), 0u); }
    TempFolder dir;
};

// Cube maps from the reference tools, each face its colour in DDS order,
// uncompressed and DXT1, with and without mips, with and without a single level.
TEST_F(GrTexCubeTest, FilesFromTheReferenceToolsKeepTheirFaces) {
    struct Case {
        CubeKind kind;
        uint32_t flags;
        uint32_t levels;  // of the texture: the chain unless single-level
    } cases[] = {
        {CUBE_RGB, 0, 4},      {CUBE_RGB_MIPS, 0, 4}, {CUBE_DXT1, 0, 4},
        {CUBE_DXT1_MIPS, 0, 4}, {CUBE_DXT1_MIPS, GR_TEXTURE_SINGLE_LEVEL, 1},
        {CUBE_RGB_MIPS, GR_TEXTURE_SINGLE_LEVEL, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "kind " << c.kind << " flags " << c.flags);
        std::string    path = MakeCube(dir, "cube" + std::to_string(c.kind), 8, 8, c.kind);
        LogCapture     log;
        HGrTextureCube cube = GrTextureCubeCreateFromFile(Wide(path).c_str(), c.flags);
        ASSERT_TRUE(RunFrames(cube));
        uint32_t dims[2], levels, flags;
        DdiTextureGetInfo(IdOf(cube), dims, &levels, &flags);
        EXPECT_EQ(dims[0], 8u);
        EXPECT_EQ(dims[1], 8u);
        EXPECT_EQ(levels, c.levels);
        EXPECT_EQ(DdiTextureGetType(IdOf(cube)), DDI_TEXTURE_CUBE);
        ExpectFaces(cube, levels, c.kind == CUBE_RGB_MIPS ? 0x00FFFFFF : 0xFFFFFFFF);
        EXPECT_TRUE(log.lines.empty());
        CloseCube(cube);
    }
}

// Files that cannot make a cube give the placeholder and one logged line.
TEST_F(GrTexCubeTest, UnusableFilesGiveThePlaceholder) {
    std::vector<uint8_t> good = ReadBytes(MakeCube(dir, "good", 8, 8, CUBE_RGB));
    std::vector<uint8_t> cut(good.begin(), good.begin() + good.size() / 2);
    WriteBytes(dir / "cut.dds", cut);
    struct Case {
        std::string    path;
        const char16_t* line;
    } cases[] = {
        {MakeCube(dir, "wide", 16, 8, CUBE_RGB), u"dimensions not square"},
        {MakeCube(dir, "tiny", 2, 2, CUBE_RGB), u"dimensions too small"},
        {MakeCube(dir, "twelve", 12, 12, CUBE_RGB), u"dimensions not a power of two"},
        {dir / "cut.dds", u"format unrecognized"},
        {dir / "missing.dds", u"file not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        LogCapture     log;
        HGrTextureCube cube = GrTextureCubeCreateFromFile(Wide(c.path).c_str(), 0);
        ASSERT_TRUE(RunFrames(cube));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(u"Cube texture '" + Wide(c.path) + u"' "), std::u16string::npos);
        EXPECT_NE(log.lines[0].find(c.line), std::u16string::npos);
        ExpectPlaceholder(cube);
        uint32_t dims[2], levels, flags;
        DdiTextureGetInfo(IdOf(cube), dims, &levels, &flags);
        EXPECT_EQ(levels, 3u);
        CloseCube(cube);
    }
}

// One level as ARGB 8888, converted by the image services.
std::vector<uint32_t> ToArgb(uint8_t* level, EGrFormat format, uint32_t side) {
    std::vector<uint32_t> pixels(size_t(side) * side);
    uint8_t*              dst[1] = {reinterpret_cast<uint8_t*>(pixels.data())};
    uint8_t*              src[1] = {level};
    ImgBltConvert(dst, nullptr, GR_FORMAT_ARGB_8888, nullptr, src, nullptr, format, nullptr,
                  {side, side}, 1, 0, nullptr);
    return pixels;
}

// The content set's cube map (DXT5 8 x 8, two of its four levels) and its
// malformed variants.
TEST_F(GrTexCubeTest, ContentCubeMapsAndTheirMalformedVariants) {
    ContentRng   rng(CONTENT_DDS_CUBE);
    ContentBytes file;
    ContentWriteDds(rng, CONTENT_DDS_CUBE, &file);
    WriteBytes(dir / "content.dds", file);
    ImgCubeBlock* decoded = nullptr;
    EGrFormat     format  = GR_FORMATS;
    ASSERT_EQ(GrImageLoadCubeFromMemory(uint32_t(file.size()), file.data(), &decoded, &format,
                                        nullptr, nullptr),
              1);
    HGrTextureCube cube = GrTextureCubeCreateFromFile(dir.PathW("content.dds").c_str(), 0);
    ASSERT_TRUE(RunFrames(cube));
    uint32_t dims[2], levels, flags;
    DdiTextureGetInfo(IdOf(cube), dims, &levels, &flags);
    EXPECT_EQ(levels, 4u);
    // The file's own levels as decoded, face by face in the file's order.
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t level = 0; level < 2; ++level)
            EXPECT_EQ(Face(cube, f, level), ToArgb(decoded->faces[f][level], format, 8 >> level))
                << "face " << f << " level " << level;
    GrImageFree(decoded);
    CloseCube(cube);

    for (uint32_t fault = 0; fault < CONTENT_DDS_FAULTS; ++fault) {
        SCOPED_TRACE(::testing::Message() << "fault " << fault);
        ContentBytes bad;
        ContentWriteDdsMalformed(ContentDdsFault(fault), &bad);
        std::string path = dir / ("bad" + std::to_string(fault) + ".dds");
        WriteBytes(path, bad);
        LogCapture     log;
        HGrTextureCube broken = GrTextureCubeCreateFromFile(Wide(path).c_str(), 0);
        ASSERT_TRUE(RunFrames(broken));
        ASSERT_EQ(log.lines.size(), 1u);
        EXPECT_NE(log.lines[0].find(u"format unrecognized"), std::u16string::npos);
        ExpectPlaceholder(broken);
        CloseCube(broken);
    }
}

// A texture needed at once completes its file then, instead of waiting for frames.
TEST_F(GrTexCubeTest, DescriptionCompletesAnOpenFileAtOnce) {
    std::string    path = MakeCube(dir, "now", 16, 16, CUBE_DXT1);
    HGrTextureCube cube = GrTextureCubeCreateFromFile(Wide(path).c_str(), 0);
    uint32_t       dims[2], levels, flags;
    DdiTextureGetInfo(IdOf(cube), dims, &levels, &flags);
    EXPECT_EQ(dims[0], 16u);
    EXPECT_EQ(levels, 5u);
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(cube)));
    ExpectFaces(cube, 5);
    CloseCube(cube);
}

TEST_F(GrTexCubeTest, OneTexturePerFileAndMipFlag) {
    std::string    path  = MakeCube(dir, "shared", 8, 8, CUBE_DXT1);
    HGrTextureCube a     = GrTextureCubeCreateFromFile(Wide(path).c_str(), 0);
    HGrTextureCube b     = GrTextureCubeCreateFromFile(Wide(path).c_str(), 0);
    HGrTextureCube flat  = GrTextureCubeCreateFromFile(Wide(path).c_str(), GR_TEXTURE_SINGLE_LEVEL);
    EXPECT_NE(a, b);
    EXPECT_EQ(IGrTextureFromHandle(a), IGrTextureFromHandle(b));
    EXPECT_NE(DataOf(flat), DataOf(a));
    EXPECT_EQ(GrTextureCubeGetCount(), 2u);
    CloseCube(a);
    // The entry lives with its texture: asked again, the same texture.
    HGrTextureCube c = GrTextureCubeCreateFromFile(Wide(path).c_str(), 0);
    EXPECT_EQ(IGrTextureFromHandle(c), IGrTextureFromHandle(b));
    for (HGrTextureCube h : {b, c, flat})
        CloseCube(h);
    EXPECT_EQ(GrTextureCubeGetCount(), 0u);
    // Once gone, a new texture; a missing disk file is reported at each creation.
    LogCapture     log;
    HGrTextureCube gone = GrTextureCubeCreateFromFile(dir.PathW("none.dds").c_str(), 0);
    EXPECT_EQ(log.lines.size(), 1u);
    EXPECT_TRUE(IGrTextureIsReady(IGrTextureFromHandle(gone)));
    GrTextureCubeLoadPending();
    EXPECT_EQ(log.lines.size(), 1u);
    CloseCube(gone);
}

// An archive file that is not there yet keeps the texture pending (its
// placeholder shown), loads once the file arrives, and a back end that held
// the placeholder is told once to drop its copy.
TEST_F(GrTexCubeTest, ArchiveFilesArriveLaterAndReleaseThePlaceholder) {
    std::vector<uint8_t> bytes = ReadBytes(MakeCube(dir, "late", 8, 8, CUBE_DXT1_MIPS));
    TestArchive          archive(dir);
    constexpr FileId     kId  = 0x1234;
    std::u16string       name = TestArchive::Name(kId);

    LogCapture     log;
    HGrTextureCube cube = GrTextureCubeCreateFromFile(name.c_str(), 0);
    uint32_t       id   = IdOf(cube);
    for (int frame = 0; frame < 40; ++frame)
        GrTextureCubeLoadPending();
    EXPECT_FALSE(IGrTextureIsReady(IGrTextureFromHandle(cube)));
    // Without data: 4 x 4 DXT1, one level; every level of a face is transparent black.
    uint32_t dims[2], levels, flags;
    DdiTextureGetInfo(id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 4u);
    EXPECT_EQ(levels, 1u);
    for (uint32_t level : {0u, 2u}) {
        uint32_t side = 4 >> level;
        std::vector<uint32_t> pixels(side * side + 1, 0xDEADBEEF);
        DdiTextureCubeBlt(id, 5, pixels.data(), GR_FORMAT_ARGB_8888, side * 4, level);
        EXPECT_EQ(pixels.back(), 0xDEADBEEF) << "written past level " << level;
        pixels.pop_back();
        ExpectTransparent(pixels);
    }
    // A back end uploads the placeholder.
    constexpr uint32_t kDevice = 3;
    GrIdMarkCreated(kDevice, DDI_ID_TEXTURE, id);

    archive.Add(kId, bytes);
    ASSERT_TRUE(RunFrames(cube));
    ExpectFaces(cube, 4);
    EXPECT_TRUE(log.lines.empty());

    uint32_t       queued = 0;
    const uint8_t* queue  = GrDeviceQueueGet(kDevice, 0, &queued);
    ASSERT_EQ(queued, sizeof(DdiCmdDestroyObject));
    DdiCmdDestroyObject cmd;
    std::memcpy(&cmd, queue, sizeof(cmd));
    EXPECT_EQ(cmd.hdr.type, uint32_t(DDI_CMD_DESTROY_OBJECT));
    EXPECT_EQ(cmd.kind, DDI_ID_TEXTURE);
    EXPECT_EQ(cmd.id, id);
    GrDeviceQueueReset(kDevice, 0);
    GrIdResetDevice(kDevice);
    CloseCube(cube);

    // A problem with an archive file names its id.
    archive.Add(0x1235, std::vector<uint8_t>(200, 0x5A));
    HGrTextureCube bad = GrTextureCubeCreateFromFile(TestArchive::Name(0x1235).c_str(), 0);
    ASSERT_TRUE(RunFrames(bad));
    EXPECT_EQ(log.lines, std::vector<std::u16string>{u"Cube texture '0x001235' format unrecognized"});
    CloseCube(bad);
}

// About 64 KiB of files are decoded per frame (the file that crosses the
// limit is finished), and no file is polled more often than every 10 frames.
// Archive files that arrive after their textures were made load in frames.
TEST_F(GrTexCubeTest, FramesDecodeWithinTheirBudget) {
    std::vector<uint8_t>        bytes = ReadBytes(MakeCube(dir, "budget", 32, 32, CUBE_RGB));
    TestArchive                 archive(dir);
    std::vector<HGrTextureCube> cubes;
    for (FileId id = 0x100; id < 0x105; ++id)
        cubes.push_back(GrTextureCubeCreateFromFile(TestArchive::Name(id).c_str(), 0));
    for (FileId id = 0x100; id < 0x105; ++id)
        archive.Add(id, bytes);  // 24 KiB and a header each
    auto loaded = [&] {
        uint32_t n = 0;
        for (HGrTextureCube c : cubes)
            n += IGrTextureIsReady(IGrTextureFromHandle(c));
        return n;
    };
    for (int frame = 0; frame < 9; ++frame)
        GrTextureCubeLoadPending();
    EXPECT_EQ(loaded(), 0u);
    uint32_t before = 0, frames = 0;
    while (loaded() < 5 && frames < 5000) {
        GrTextureCubeLoadPending();
        ++frames;
        EXPECT_LE(loaded() - before, 3u) << "frame " << frames;
        before = loaded();
        if (frames % 10 == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(loaded(), 5u);
    for (HGrTextureCube c : cubes) {
        ExpectFaces(c, 1);
        CloseCube(c);
    }
}

// From pixel data: a missing chain is generated, an exact block is adopted,
// another is copied (the rejection traced).
std::string g_trace;

TEST_F(GrTexCubeTest, CubesFromData) {
    g_trace.clear();
    GrPerfTraceProc previous = GrPerfSetTraceHook([](const char* text) { g_trace = text; });
    Coord2u         dims{8, 8};
    ImgCubeBlock*   one = ImgMemAllocCube(GR_FORMAT_ARGB_8888, dims, 1);
    for (uint32_t f = 0; f < 6; ++f)
        for (uint32_t p = 0; p < 64; ++p)
            std::memcpy(one->faces[f][0] + 4 * p, &kFaceColors[f], 4);
    HGrTextureCube copied = GrTextureCubeCreate(one, GR_FORMAT_ARGB_8888, &dims, 1, 0);
    EXPECT_EQ(DataOf(copied)->m_levels, 4u);
    EXPECT_NE(DataOf(copied)->m_bits, one);
    ExpectFaces(copied, 4);

    // Transferred with the texture's own layout: adopted as it is.
    ImgCubeBlock*  full    = ImgMemAllocCube(GR_FORMAT_ARGB_8888, dims, 0);
    for (uint32_t f = 0; f < 6; ++f)
        std::memcpy(full->faces[f][0], one->faces[f][0], 256);
    HGrTextureCube adopted = GrTextureCubeCreate(full, GR_FORMAT_ARGB_8888, &dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ(DataOf(adopted)->m_bits, full);
    EXPECT_EQ(DataOf(adopted)->GetFlags() & GR_TEXTURE_TRANSFER_OWNERSHIP, 0u);
    ExpectFaces(adopted, 4);
    EXPECT_EQ(g_trace, "");

    // Transferred as a single level: copied, traced, freed.
    HGrTextureCube rejected = GrTextureCubeCreate(one, GR_FORMAT_ARGB_8888, &dims, 1, GR_TEXTURE_TRANSFER_OWNERSHIP);
    EXPECT_EQ(g_trace, "GrTextureCubeCreate(): Transfer of cube texture ownership rejected (8x8, 1 levels)");
    ExpectFaces(rejected, 4);
    for (HGrTextureCube h : {copied, adopted, rejected})
        CloseCube(h);
    GrPerfSetTraceHook(previous);
}

// Named for a death test: GoogleTest runs it first, its children forked.
using GrTexCubeDeathTest = GrTexCubeTest;

TEST_F(GrTexCubeDeathTest, CreationContractsAreFatal) {
    ImgCubeBlock* bits = ImgMemAllocCube(GR_FORMAT_DXT1, {4, 4}, 1);
    Coord2u       two{2, 2}, twelve{12, 12}, four{4, 4};
    EXPECT_DEATH(GrTextureCubeCreate(bits, GR_FORMAT_DXT1, &two, 1, 0), "CheckDimsError");
    EXPECT_DEATH(GrTextureCubeCreate(bits, GR_FORMAT_DXT1, &twelve, 1, 0), "CheckDimsError");
    EXPECT_DEATH(GrTextureCubeCreate(nullptr, GR_FORMAT_DXT1, &four, 1, 0), "bits");
    EXPECT_DEATH(GrTextureCubeCreate(bits, GR_FORMAT_DXT1, &four, 0, 0), "levels");
    EXPECT_DEATH(GrTextureCubeCreate(bits, GR_FORMAT_DXT1, &four, 1, GR_TEXTURE_ENABLE_MODIFICATION),
                 "GR_TEXTURE_ENABLE_MODIFICATION");
    EXPECT_DEATH(GrTextureCubeCreateFromFile(u"x.dds", GR_TEXTURE_CURSOR), "GR_TEXTURE_CURSOR");
    HGrTextureCube cube = GrTextureCubeCreate(bits, GR_FORMAT_DXT1, &four, 1, 0);
    EXPECT_DEATH(IGrTextureMakeUnique(IGrTextureFromHandle(cube)), "0");
    std::vector<uint32_t> pixels(16);
    EXPECT_DEATH(DdiTextureCubeBlt(IdOf(cube), 0, pixels.data(), GR_FORMAT_ARGB_8888, 16, 3), "level < m_levels");
    CloseCube(cube);
    GrImageFree(bits);
}

}  // namespace
