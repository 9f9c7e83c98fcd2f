// The content set: deterministic to the byte, every id where the client
// looks for it, and served by the file peer with a depend table the client
// loads.
#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "Base/Rtl/Riff.h"
#include "Client/Composite/CpsData.h"
#include "Client/Const/ConstManifest.h"
#include "Client/Const/ConstText.h"
#include "Client/Download/DnBloat.h"
#include "Client/Download/DnBloatTexture.h"
#include "Client/Main/MainCli.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/Terrain/TrnData.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelMemoryArchive.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndScript.h"
#include "Net/FileCli/FcDep.h"
#include "content/Content.h"
#include "content/ContentAgentSound.h"
#include "content/ContentDepend.h"
#include "content/ContentEnvArt.h"
#include "content/ContentFont.h"
#include "content/ContentFontFaces.h"
#include "content/ContentMap.h"
#include "content/ContentMp3.h"
#include "content/ContentSndCategory.h"
#include "content/ContentSndScript.h"
#include "content/ContentStrings.h"
#include "content/ContentSeeds.h"
#include "content/ContentTerrain.h"
#include "peer/PeerFile.h"
#include "peer/PeerSeeds.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/ProjectileModel.h"
#include "support/Shell.h"
#include "support/Spawn.h"
#include "support/TempFolder.h"
#include "support/SourceTree.h"

namespace {

namespace fs = std::filesystem;

// SHA-256 of every file of a folder, by name, with the names.
std::string FolderDigest(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(dir))
        files[entry.path().filename()] = ReadFileText(entry.path());
    EVP_MD_CTX* md = EVP_MD_CTX_new();
    EVP_DigestInit_ex(md, EVP_sha256(), nullptr);
    for (const auto& [name, data] : files) {
        EVP_DigestUpdate(md, name.data(), name.size() + 1);
        EVP_DigestUpdate(md, data.data(), data.size());
    }
    unsigned char digest[32];
    unsigned int  bytes = 0;
    EVP_DigestFinal_ex(md, digest, &bytes);
    EVP_MD_CTX_free(md);
    std::string hex;
    char        two[3];
    for (unsigned i = 0; i < bytes; ++i) {
        snprintf(two, sizeof(two), "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

std::set<uint32_t> ManifestIds() {
    std::set<uint32_t> ids;
    for (uint32_t m = 0; m < 3; ++m) {
        uint32_t        count = 0;
        const uint32_t* list  = ConstManifestGet(m, &count);
        ids.insert(list, list + count);
    }
    return ids;
}

// Update with the table: any change to a writer or a row changes the set.
constexpr char SET_DIGEST[] = "51956fa97f604aefb5a66abd37aff91b826502b38eb8753fca03af46b1ff5647";

// The default seed's set, made once for the tests that only read it (it is
// most of this program's time under the sanitizers), and written once as
// files; "" when it could not be.
const std::vector<ContentEntry>& DefaultSet() {
    static const std::vector<ContentEntry> set = [] {
        std::vector<ContentEntry> made;
        ContentBuildSet(CONTENT_DEFAULT_SEED, &made);
        return made;
    }();
    return set;
}

const std::string& DefaultSetFolder() {
    static TempFolder        dir;
    static const std::string written = ContentWriteEntries(dir.Path().c_str(), DefaultSet()) ? dir.Path() : "";
    return written;
}

TEST(ContentSet, OneSeedGivesTheSameBytesAndThePinnedDigest) {
    // The shared set against one made afresh: the same seed, the same bytes.
    TempFolder b, c;
    ASSERT_FALSE(DefaultSetFolder().empty());
    ASSERT_TRUE(ContentWriteSet(b.Path().c_str(), CONTENT_DEFAULT_SEED));
    ASSERT_TRUE(ContentWriteSet(c.Path().c_str(), CONTENT_DEFAULT_SEED + 1));
    std::string digest = FolderDigest(DefaultSetFolder());
    EXPECT_EQ(digest, FolderDigest(b.Path()));
    EXPECT_NE(digest, FolderDigest(c.Path()));
    EXPECT_EQ(digest, SET_DIGEST);
}

TEST(ContentSet, TheProgramWritesTheSetAndRefusesBadArguments) {
    TempFolder dir;
    struct Case {
        std::vector<std::string> args;
        int                      code;
    };
    const std::string out = dir / "set";
    const Case cases[] = {
        {{"--out", out, "--seed", "7"}, 0},
        {{}, 2},
        {{"--out"}, 2},
        {{"--seed", "7"}, 2},
        {{"--out", out, "--seed", "seven"}, 2},
        {{"--out", out, "--seed", "0x100000000"}, 2},
        {{"--out", out, "--colour", "red"}, 2},
        {{"--out", "/proc/kv-content"}, 1},
        {{"--seeds", dir / "seeds"}, 0},
        {{"--out", out, "--seeds", dir / "seeds"}, 2},
    };
    for (const Case& test : cases) {
        std::vector<std::string> args = {"tools/content/kv_content"};
        args.insert(args.end(), test.args.begin(), test.args.end());
        SCOPED_TRACE(testing::PrintToString(args));
        int pid = SpawnProgram(args, {});
        ASSERT_GT(pid, 0);
        // Writing the whole set under the sanitizers is slow on a loaded
        // machine: the limit only catches a program that never ends.
        EXPECT_EQ(WaitForExit(pid, 300), test.code);
    }
    TempFolder reference;
    ASSERT_TRUE(ContentWriteSet(reference.Path().c_str(), 7));
    EXPECT_EQ(FolderDigest(out), FolderDigest(reference.Path()));
}

// The committed seeds are what the writers write now: after a writer changed,
// `kv_content --seeds fuzz/corpus` writes them again.
TEST(ContentSet, TheFuzzSeedsAreTheWritersFiles) {
    fs::path corpus = SourceTreePath("tests/tools/content") / "../../../fuzz/corpus";
    for (auto table : {ContentGetSeeds, PeerGetSeeds}) {
        uint32_t count = 0;
        const ContentSeed* seeds = table(&count);
        for (uint32_t i = 0; i < count; ++i) {
            SCOPED_TRACE(std::string(seeds[i].target) + "/" + seeds[i].name);
            ContentBytes bytes;
            seeds[i].write(&bytes);
            EXPECT_FALSE(bytes.empty());
            fs::path path = corpus / seeds[i].target / seeds[i].name;
            ASSERT_TRUE(fs::exists(corpus / seeds[i].target)) << "no fuzz target " << seeds[i].target;
            EXPECT_EQ(ReadFileText(path), std::string(bytes.begin(), bytes.end()))
                << "run kv_content --seeds fuzz/corpus";
        }
    }
}

TEST(ContentSet, EveryIdIsWhereTheClientLooksForIt) {
    const std::vector<ContentEntry>& set = DefaultSet();
    std::set<uint32_t> manifests = ManifestIds(), bases, fileIds;
    std::set<std::string> names;
    for (const ContentEntry& e : set) {
        SCOPED_TRACE(e.name);
        EXPECT_TRUE(bases.insert(e.baseId).second) << "base id listed twice";
        EXPECT_TRUE(fileIds.insert(e.fileId).second) << "file id listed twice";
        EXPECT_TRUE(names.insert(e.name).second) << "name used twice";
        EXPECT_GE(e.fileId, e.baseId);
        EXPECT_LT(e.fileId, 0x80000000u);
        EXPECT_FALSE(e.data.empty());
        // The agents' sounds are asked for by id as they first sound.
        const bool onRequest =
            std::find(std::begin(CONST_ON_REQUEST_FILES), std::end(CONST_ON_REQUEST_FILES), e.baseId) !=
                std::end(CONST_ON_REQUEST_FILES) ||
            ContentAgentSoundServes(e.baseId);
        if (onRequest)
            EXPECT_FALSE(manifests.count(e.baseId)) << "asked for by id only";
        else if (e.baseId != FC_BASE_ID_PROGRAM)
            EXPECT_TRUE(manifests.count(e.baseId)) << "add base id " << e.baseId << " to ConstManifest";
        else
            EXPECT_EQ(e.fileId, ConstGetExeFileId());
    }
    for (const ContentEntry& e : set) {
        for (uint32_t dep : e.depends)
            EXPECT_TRUE(bases.count(dep)) << e.name << " depends on " << dep;
    }
    for (uint32_t id : manifests)
        EXPECT_TRUE(bases.count(id)) << "manifest base id " << id << " is not served";
    // What the game asks for by id must be there when it asks.
    for (uint32_t id : CONST_ON_REQUEST_FILES)
        EXPECT_TRUE(bases.count(id)) << "base id " << id << " is asked for by id and not served";
    uint32_t count = 0;
    const ContentFile* table = ContentGetTable(&count);
    for (uint32_t i = 0; i < count; ++i)
        EXPECT_EQ(ContentFind(table[i].baseId), &table[i]);
}

// The game's effect rows name their projectiles' models by fixed ids: each
// is a file the set serves in a manifest, and the model loader reads it as
// a projectile the agent view can fly, with the sequence a launch plays and
// the two points its streak is drawn between (a scene model served under
// such an id would fly in its place).
TEST(ContentSet, TheEffectRowsModelsAreTheSetsProjectiles) {
    const std::set<uint32_t> models = EffectRowModels();
    ASSERT_FALSE(models.empty());
    const std::set<uint32_t> manifests = ManifestIds();
    ModelMemoryArchive       archive;
    for (uint32_t id : models) {
        SCOPED_TRACE(id);
        EXPECT_TRUE(manifests.count(id)) << "fetched with a manifest";
        const std::vector<ContentEntry>& set = DefaultSet();
        const auto entry = std::find_if(set.begin(), set.end(), [id](const ContentEntry& e) { return e.baseId == id; });
        ASSERT_NE(entry, set.end()) << "served";
        ASSERT_EQ(archive.Expand(entry->fileId, entry->data), 1u);
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(entry->fileId, name);
        LogCapture log;
        EXPECT_EQ(ProjectileModelLacks(name), "");
        EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
    }
    ModelPurgeUnused();
}

// The engine scene's map: under every seed its ground chunk is the scene
// terrain element byte for byte (the scene's stored picture rests on that),
// and it holds nothing else: the header, parameters, ground with its tile
// names, the mission, and the environment (with an empty name list).
TEST(ContentSet, TheSceneMapsGroundIsTheSceneTerrainOfTheSameSeed) {
    std::set<ContentBytes> grounds;
    for (uint32_t seed : {uint32_t(CONTENT_DEFAULT_SEED), 2u, 0xFFFFFFFFu}) {
        SCOPED_TRACE(seed);
        ContentBytes map, terrain;
        ContentWriteFile(*ContentFind(CONTENT_MAP_SCENE_GROUND), seed, &map);
        ContentWriteFile(*ContentFind(CONTENT_SCENE_TERRAIN), seed, &terrain);
        // The container: "ffxv", its type, then chunks of id and size.
        ASSERT_GT(map.size(), 5u);
        std::map<uint32_t, ContentBytes> chunks;  // element | type << 24
        size_t at = 5;
        auto   word = [&](size_t i) {
            return uint32_t(map[i]) | uint32_t(map[i + 1]) << 8 | uint32_t(map[i + 2]) << 16 | uint32_t(map[i + 3]) << 24;
        };
        while (at + 8 <= map.size()) {
            const uint32_t id = word(at), size = word(at + 4);
            ASSERT_LE(at + 8 + size, map.size());
            EXPECT_TRUE(chunks.emplace(id & 0x0FFFFFFF, ContentBytes(map.begin() + ptrdiff_t(at + 8),
                                                                     map.begin() + ptrdiff_t(at + 8 + size)))
                            .second);
            at += 8 + size;
        }
        EXPECT_EQ(at, map.size());
        std::set<uint32_t> kinds;
        for (const auto& [id, bytes] : chunks)
            kinds.insert(id);
        EXPECT_EQ(kinds, (std::set<uint32_t>{0, 2, 2 | 1u << 24, 7, 9, 9 | 1u << 24, 12}));
        EXPECT_EQ(chunks[2], terrain);
        grounds.insert(terrain);
    }
    EXPECT_EQ(grounds.size(), 3u) << "each seed its own ground";
}

// A text whose file the client does not register under a file of its own
// is served from the file of empty records and shows empty (the link
// warning's texts and the support link's were).
TEST(ContentSet, EveryTextIsInAFileTheClientFetches) {
    uint32_t        languageCount = 0;
    const uint32_t* languages     = ContentStringLanguages(&languageCount);
    std::set<uint32_t> manifests  = ManifestIds();
    for (uint32_t l = 0; l < languageCount; ++l) {
        uint32_t        fileCount = 0;
        const uint32_t* fileIds   = ConstTextGetFileIds(languages[l], &fileCount);
        uint32_t             count   = 0;
        const ContentString* strings = ContentStringsOf(languages[l], &count);
        for (uint32_t i = 0; i < count; ++i) {
            const uint32_t file = strings[i].id / CONTENT_STRINGS_PER_FILE;
            SCOPED_TRACE("language " + std::to_string(languages[l]) + " string " + std::to_string(strings[i].id));
            ASSERT_LT(file, fileCount);
            // The Korean file the set leaves out on purpose: its texts wait for it.
            if (ContentStringMissingBaseId(languages[l], file)) {
                EXPECT_EQ(fileIds[file], ContentStringMissingBaseId(languages[l], file));
                continue;
            }
            EXPECT_NE(fileIds[file], CONST_TEXT_EMPTY_FILE) << "file " << file << " has no id of its own";
            EXPECT_EQ(ContentStringFileBaseId(languages[l], file), fileIds[file]);
            EXPECT_TRUE(manifests.count(fileIds[file])) << "file " << file << " is in no manifest";
        }
    }
}

// Every file of the set as its reader takes it, with no line of error: the
// download's expansion dispatch, and the container reader for containers.
// Each format's reader joins here when its writer joins the set.
TEST(ContentSet, EveryFileReadsWithoutAnError) {
    const std::vector<ContentEntry>& set = DefaultSet();
    DnBloatInstallTextures();
    MainCliInstallExpansions();
    // The model expansion writes its streams here, the map expansion into
    // the default archive.
    ModelMemoryArchive models;
    TempFolder         dir;
    HArchive           archive = ArchiveOpen(dir.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    FileArchiveSetDefault(archive);
    for (const ContentEntry& e : set) {
        SCOPED_TRACE(e.name);
        LogCapture  log;
        uint32_t    bytes = uint32_t(e.data.size());
        DnBloatType type  = DnBloatGetType(bytes, e.data.data());
        uint32_t             failed = 99;
        std::vector<uint8_t> out;
        void*                state = nullptr;
        do {
            DnBloat(e.fileId, bytes, e.data.data(), &failed, &out, &state);
        } while (state);
        EXPECT_EQ(failed, 0u);
        // Textures come with their top level or their whole chain and leave
        // with the whole chain, beginning with the bytes that came; terrain
        // textures stay as they came.
        if (type == DN_BLOAT_TEXTURE) {
            ASSERT_GE(out.size(), e.data.size());
            EXPECT_TRUE(std::equal(e.data.begin(), e.data.end(), out.begin()));
            Coord2u  dims;
            uint32_t levels = 0;
            ASSERT_EQ(GrImageLoadFromMemory(uint32_t(out.size()), out.data(), nullptr, nullptr, nullptr, &dims, &levels), 1);
            EXPECT_EQ(levels, GrImageCalcLevelCount(&dims));
        } else {
            EXPECT_TRUE(out.empty());
        }
        // Font ranges: a glyph record for every character of the range.
        const ContentFile* row = ContentFind(e.baseId);
        uint32_t first = 0, term = 0;
        if (row && row->write == ContentWriteFontRange) {
            first = ContentFontGetRange(row->arg).first;
            term  = ContentFontGetRange(row->arg).term;
        } else if (row && row->write == ContentWriteFontFace) {
            uint32_t faces = 0;
            first          = ContentFontFaceRanges(&faces)[row->arg].first;
            term           = ContentFontFaceRanges(&faces)[row->arg].term;
        }
        if (term) {
            FntHash hash;
            FntHashInit(&hash);
            uint32_t records = 0;
            EXPECT_TRUE(FntRangeLoad(&hash, e.data.data(), bytes, first, term, 0, &records, nullptr));
            EXPECT_EQ(records, term - first);
        }
        // The environment's art: one ARGB level of the art's texels, as the
        // image loader reads them back.
        if (row && row->write == ContentWriteEnvArt) {
            ImgBits   bits = nullptr;
            EGrFormat format;
            Coord2u   dims;
            uint32_t  levels = 0;
            ASSERT_EQ(GrImageLoadFromMemory(bytes, e.data.data(), &bits, nullptr, &format, &dims, &levels), 1);
            EXPECT_EQ(format, GR_FORMAT_ARGB_8888);
            for (uint32_t y = 0; y < dims.y; ++y)
                for (uint32_t x = 0; x < dims.x; ++x)
                {
                    const uint8_t* t = &bits[0][4 * (y * dims.x + x)];
                    ASSERT_EQ(uint32_t(t[0] | t[1] << 8 | t[2] << 16 | uint32_t(t[3]) << 24),
                              ContentEnvArtTexel(row->arg, x, y)) << x << "," << y;
                }
            GrImageFree(bits);
        }
        // Models expand into the streams their loader reads.
        if (type == DN_BLOAT_MODEL) {
            EXPECT_TRUE(models.Has(e.fileId, MODEL_STREAM_EXPANDED));
        }
        if (type == DN_BLOAT_MAP) {
            EXPECT_TRUE(FileIdExists(archive, e.fileId, MAP_STREAM_BLOATED));
        }
        // The map's terrain element bloats over its 96 x 64 tiles.
        if (row && row->write == ContentWriteTerrain) {
            TArray<uint8_t> bloated;
            EXPECT_TRUE(TerrainBloatRecords(Rect{0, 0, 96 * 96.0f, 64 * 96.0f}, bytes, e.data.data(), nullptr, &bloated));
        }
        // Sounds: every frame decodes; scripts build; the init files give
        // categories and presets.
        if (row && (row->write == ContentWriteMp3 || row->write == ContentWriteAgentSound)) {
            Mp3Startup();
            auto         stream = std::make_unique<Mp3Stream>();
            WAVEFORMATEX format{};
            ASSERT_TRUE(Mp3Open(stream.get(), e.data.data(), bytes, &format));
            std::vector<uint8_t> pcm(MP3_MAX_FRAME_PCM);
            uint32_t frames = 0;
            int      result = 0;
            do {
                uint8_t* at   = pcm.data();
                unsigned room = unsigned(pcm.size());
                result        = Mp3Decode(stream.get(), &at, &room);
                frames += result == 1;
            } while (result == 1);
            EXPECT_EQ(result, 0);  // the end, not a frame refused
            EXPECT_GT(frames, 0u);
        }
        if (row && row->write == ContentWriteSndScript) {
            HRiff riff = RiffTryOpen(0, bytes, e.data.data());
            ASSERT_TRUE(riff);
            HSndScriptCode code = SndScriptCodeCreate(u"script", riff);
            ASSERT_TRUE(code);
            EXPECT_GT(SndScriptCodeNameCount(code), 0u);
            SndScriptCodeClose(code);
            RiffClose(riff);
        }
        if (row && row->write == ContentWriteSndCategories) {
            SndCategoryLoadText(e.data.data(), bytes);
            EXPECT_TRUE(SndCategoryPeek(SND_CATEGORY_MUSIC));
            SndCategoryFreeAll();
        }
        if (e.baseId == CONST_COMPOSITE_DATA_FILE) {
            EXPECT_TRUE(CompositeDataParse(e.data.data(), bytes));
            CompositeDataFree();
        }
        if (e.baseId == 175191) {
            EXPECT_TRUE(SndEnvironmentLoadText(e.data.data(), bytes));
            EXPECT_GT(SndEnvironmentPresetCount(), 1u);
            SndEnvironmentFree();
        }
        if (RiffGetType(bytes, e.data.data()) != RIFF_TYPE_INVALID) {
            HRiff riff = RiffTryOpen(0, bytes, e.data.data());
            ASSERT_TRUE(riff);
            RiffClose(riff);
        }
        EXPECT_TRUE(type == DN_BLOAT_NONE || type == DN_BLOAT_PLAIN || type == DN_BLOAT_TEXTURE ||
                    type == DN_BLOAT_ATTX || type == DN_BLOAT_MODEL || type == DN_BLOAT_MAP)
            << "no reader checks type " << type;
        EXPECT_TRUE(log.lines.empty()) << testing::PrintToString(log.lines);
    }
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));
}

TEST(ContentSet, TheDependTableLoadsAndItsMalformedVariantsAreRefused) {
    const std::vector<ContentEntry>& set = DefaultSet();
    ContentBytes table;
    ContentWriteDependTable(set, &table);
    std::vector<FcFileBase> pairs;
    ASSERT_EQ(FcDepParsePairs(table.data(), uint32_t(table.size()), &pairs), FCDEP_LOADED);
    ASSERT_EQ(pairs.size(), set.size());
    for (size_t i = 0; i < set.size(); ++i) {
        EXPECT_EQ(pairs[i].fileId, set[i].fileId);
        EXPECT_EQ(pairs[i].baseId, set[i].baseId);
    }
    const uint32_t expected[] = {FCDEP_SHORT, FCDEP_VERSION, FCDEP_DUPLICATE, FCDEP_BAD_ID,
                                 FCDEP_DEPS_PAST_END};
    static_assert(sizeof(expected) / sizeof(expected[0]) == CONTENT_DEPEND_FAULTS);
    for (uint32_t fault = 0; fault < CONTENT_DEPEND_FAULTS; ++fault) {
        SCOPED_TRACE(fault);
        ContentWriteDependTableMalformed(set, ContentDependFault(fault), &table);
        EXPECT_EQ(FcDepParsePairs(table.data(), uint32_t(table.size()), &pairs), expected[fault]);
        EXPECT_TRUE(pairs.empty());
    }
}

TEST(ContentSet, TheFilePeerServesTheSet) {
    ASSERT_FALSE(DefaultSetFolder().empty());
    PeerFileServer* server = PeerFileStart(DefaultSetFolder().c_str(), nullptr);
    ASSERT_TRUE(server);
    EXPECT_EQ(PeerFileGetProgramFileId(server), ConstGetExeFileId());
    uint32_t highest = 0;
    for (const ContentEntry& e : DefaultSet())
        highest = std::max(highest, e.fileId);
    EXPECT_EQ(PeerFileGetDependFileId(server), highest + 1);
    PeerFileStop(server);
}

}  // namespace

// The map's environment art reads as what it names: averages over rows and
// areas of each picture against what a person expects of a sky, a sun, water,
// foam and clouds.
struct EnvArtMean {
    double a = 0, r = 0, g = 0, b = 0;
};

EnvArtMean EnvArtAverage(uint32_t arg, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
    EnvArtMean m;
    double     n = 0;
    for (uint32_t y = y0; y <= y1; ++y)
        for (uint32_t x = x0; x <= x1; ++x, ++n) {
            const uint32_t t = ContentEnvArtTexel(arg, x, y);
            m.a += t >> 24, m.r += t >> 16 & 255, m.g += t >> 8 & 255, m.b += t & 255;
        }
    m.a /= n, m.r /= n, m.g /= n, m.b /= n;
    return m;
}

TEST(ContentEnvArt, TheMapsArtLooksLikeWhatItNames) {
    // The day sky: blue overhead (the top rows), paler and brighter at the horizon.
    const EnvArtMean zenith = EnvArtAverage(CONTENT_ENV_ART_SKY_DAY, 0, 0, 31, 3);
    const EnvArtMean horizon = EnvArtAverage(CONTENT_ENV_ART_SKY_DAY, 0, 60, 31, 63);
    EXPECT_GT(zenith.b, zenith.r + 80);
    EXPECT_GT(horizon.r + horizon.g + horizon.b, zenith.r + zenith.g + zenith.b + 150);
    EXPECT_EQ(zenith.a, 255);
    // Dusk: warm at the horizon, cool above.
    const EnvArtMean duskLow = EnvArtAverage(CONTENT_ENV_ART_SKY_DUSK, 0, 60, 31, 63);
    const EnvArtMean duskHigh = EnvArtAverage(CONTENT_ENV_ART_SKY_DUSK, 0, 0, 31, 3);
    EXPECT_GT(duskLow.r, duskLow.b + 80);
    EXPECT_GT(duskHigh.b, duskHigh.r);
    // The sun: an opaque warm-white core, nothing in the corners.
    const EnvArtMean core = EnvArtAverage(CONTENT_ENV_ART_SUN, 14, 14, 17, 17);
    EXPECT_GT(core.a, 250);
    EXPECT_GT(core.r, 250);
    EXPECT_GE(core.g, core.b);
    EXPECT_EQ(EnvArtAverage(CONTENT_ENV_ART_SUN, 0, 0, 1, 1).a, 0);
    // Water: blue-green, opaque.
    const EnvArtMean water = EnvArtAverage(CONTENT_ENV_ART_WATER_PATTERN, 0, 0, 63, 63);
    EXPECT_GT(water.b, water.r + 40);
    EXPECT_GT(water.g, water.r + 40);
    EXPECT_EQ(water.a, 255);
    // Noise and perturbation about the middle; each noise phase its own.
    for (uint32_t arg : {uint32_t(CONTENT_ENV_ART_WATER_NOISE), CONTENT_ENV_ART_WATER_NOISE | 3u << 8,
                         uint32_t(CONTENT_ENV_ART_WATER_PERTURB)}) {
        const EnvArtMean n = EnvArtAverage(arg, 0, 0, 63, 63);
        EXPECT_NEAR(n.r, 128, 20) << arg;
        EXPECT_NEAR(n.g, 128, 20) << arg;
    }
    EXPECT_NE(ContentEnvArtTexel(CONTENT_ENV_ART_WATER_NOISE, 5, 9),
              ContentEnvArtTexel(CONTENT_ENV_ART_WATER_NOISE | 1u << 8, 5, 9));
    // Foam: white, densest at the water's edge (the first rows), gone at the last.
    const EnvArtMean edge = EnvArtAverage(CONTENT_ENV_ART_SHORE_FOAM, 0, 0, 63, 7);
    const EnvArtMean land = EnvArtAverage(CONTENT_ENV_ART_SHORE_FOAM, 0, 60, 63, 63);
    EXPECT_GT(edge.a, land.a + 60);
    EXPECT_GT(edge.r, 240);
    // Storm clouds grey and darker than the white veils; both let the sky through somewhere.
    const EnvArtMean storm = EnvArtAverage(CONTENT_ENV_ART_CLOUDS_STORM, 0, 0, 63, 63);
    EXPECT_NEAR(storm.r, storm.g, 4);
    EXPECT_LT(storm.r, 160);
    for (uint32_t arg : {CONTENT_ENV_ART_CLOUDS_HIGH, CONTENT_ENV_ART_CLOUDS_STORM, CONTENT_ENV_ART_CLOUD_SHADOW}) {
        uint32_t clear = 0;
        for (uint32_t y = 0; y < 64; ++y)
            for (uint32_t x = 0; x < 64; ++x)
                clear += (ContentEnvArtTexel(arg, x, y) >> 24) == 0;
        EXPECT_GT(clear, 16u) << arg;
        EXPECT_LT(clear, 64u * 64 - 64) << arg;
    }
}

// The map's ground tiles read as what they name, tile seamlessly (they
// repeat across the ground), and shape their blend with a noisy alpha that
// neither hides nor fully shows a layer everywhere.
TEST(ContentGroundArt, TheMapsGroundLooksLikeWhatItNames) {
    const uint32_t side = CONTENT_GROUND_ART_SIDE;
    auto average = [&](ContentGroundArtKind kind) {
        EnvArtMean m;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const uint32_t t = ContentGroundArtTexel(kind, x, y);
                m.a += t >> 24, m.r += t >> 16 & 255, m.g += t >> 8 & 255, m.b += t & 255;
            }
        const double n = double(side) * side;
        m.a /= n, m.r /= n, m.g /= n, m.b /= n;
        return m;
    };
    const EnvArtMean grass = average(CONTENT_GROUND_ART_GRASS), dirt = average(CONTENT_GROUND_ART_DIRT);
    const EnvArtMean rock = average(CONTENT_GROUND_ART_ROCK), sand = average(CONTENT_GROUND_ART_SAND);
    // Grass green; dirt brown (red over green over blue, dark); rock grey; sand warm and the palest.
    EXPECT_GT(grass.g, grass.r + 30);
    EXPECT_GT(grass.g, grass.b + 50);
    EXPECT_GT(dirt.r, dirt.g + 15);
    EXPECT_GT(dirt.g, dirt.b + 15);
    EXPECT_LT(dirt.r, 150);
    EXPECT_NEAR(rock.r, rock.b, 12);
    EXPECT_NEAR(rock.g, rock.b, 12);
    EXPECT_GT(sand.r + sand.g + sand.b, grass.r + grass.g + grass.b + 200);
    EXPECT_GT(sand.r + sand.g + sand.b, dirt.r + dirt.g + dirt.b + 150);
    EXPECT_GT(sand.r, sand.b + 40);
    for (uint32_t k = 0; k < CONTENT_GROUND_ART_KINDS; ++k) {
        SCOPED_TRACE(k);
        const auto kind = ContentGroundArtKind(k);
        // Seamless: the step across the tile's edge no larger than the steps inside it.
        auto step = [&](uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
            const uint32_t a = ContentGroundArtTexel(kind, x0, y0), b = ContentGroundArtTexel(kind, x1, y1);
            return std::abs(int(a >> 8 & 255) - int(b >> 8 & 255));
        };
        uint64_t across = 0, inside = 0;
        for (uint32_t y = 0; y < side; ++y)
            across += uint64_t(step(side - 1, y, 0, y)), inside += uint64_t(step(side / 2 - 1, y, side / 2, y));
        EXPECT_LT(across, inside * 2 + side * 4);
        uint32_t clear = 0, full = 0;
        for (uint32_t y = 0; y < side; ++y)
            for (uint32_t x = 0; x < side; ++x) {
                const uint32_t alpha = ContentGroundArtTexel(kind, x, y) >> 24;
                clear += alpha == 0, full += alpha == 255;
            }
        EXPECT_GT(clear, side) << "the alpha never lets the layer below through";
        EXPECT_GT(full, side) << "the alpha never shows the layer whole";
    }
}
