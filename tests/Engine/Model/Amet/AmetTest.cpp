/*
 * Runs content built by the support writers through the effect-file reader and checks both
 * accepted and refused input. Some tests write the bytes to a temporary folder and load them into
 * a table, while others hand the bytes straight to AmetCheckHeader and then AmetParse, where the
 * reason for a refusal can be read. Valid samples come in two forms, one naming files by id and
 * one by path. The global effect tables and the ArtRoot variable outlive a single test, so the
 * fixture resets both after each of its tests.
 */
#include "Engine/Model/Amet/Amet.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <fstream>

#include "Base/Rtl/File.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelStageConvert.h"
#include "content/ContentAmet.h"
#include "support/ArchiveFiles.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"

namespace {

// Stops at the opening quote because the path differs per test; a full match appends the path and
// a closing quote.
constexpr char16_t kFailed[] = u"ModelEffectsInitialize() failed on file '";

class AmetTest : public ::testing::Test {
protected:
    // An id of 0 with a null path leaves both global tables without data. ArtRoot belongs to the
    // whole process, so a value left set would reach later tests.
    void TearDown() override {
        ModelEffectsLoad(0, nullptr);
        unsetenv("ArtRoot");
    }
    // The stream is a temporary that closes at the end of its statement, so the file is complete
    // before its path is returned. Saving again under the same name replaces the earlier content.
    std::u16string Save(const ContentBytes& bytes, const std::string& name = "fx.amet") {
        std::ofstream(dir / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                          std::streamsize(bytes.size()));
        return dir.PathW(name);
    }
    // The result shares ownership with the fixture's table and is null when the file is refused,
    // so callers assert it before use.
    std::shared_ptr<const AmetData> Load(const ContentAmet& amet) {
        ContentBytes bytes;
        ContentAmetWrite(amet, &bytes);
        ModelEffectsInitialize(&table, Save(bytes).c_str());
        return table.data;
    }
    TempFolder       dir;
    ModelEffectTable table;
};

TEST(ModelStageConvert, OperationsFlagsAndSelectors) {
    // Each pair is the value in the file and the operation expected from it. 12 is the last value
    // here with an operation of its own; 13 and 0xFFFFFFFF both give 0.
    const uint32_t ops[][2] = {{0, 0}, {1, 3}, {5, 8}, {6, 13}, {8, 1}, {12, 6}, {13, 0}, {0xFFFFFFFF, 0}};
    for (auto [file, op] : ops)
        EXPECT_EQ(ModelConvertTexOp(file), op) << file;
    // Bits are renumbered as well as filtered: 0x5 in the file becomes 0x9, and 0x802 becomes
    // 0x12.
    const uint32_t flags[][2] = {
        {0x0, 0x0},
        {0x1 | 0x4, 0x1 | 0x8},        // an argument operation with its colour argument
        {0x1, 0x0},                    // an operation without an argument loses it
        {0x4, 0x0},                    // an argument without an operation is dropped
        {0x3 | 0x4, 0x0},              // both operations cancel, then the argument goes
        {0x1 | 0x4 | 0x8, 0x0},        // both colour arguments cancel
        {0x2 | 0x800, 0x2 | 0x10},     // 0x800 is an alpha argument
        {0x40 | 0x80 | 0x10000, 0x800 | 0x80 | 0x80000},
        {0x10, 0x200000},              // identity survives: the reader refuses it
        {0x2000 | 0x4000 | 0x8000, 0x4000 | 0x8000 | 0x20000},
    };
    for (auto [file, word] : flags)
        EXPECT_EQ(ModelConvertTexFlags(file), word) << std::hex << file;
    // Negative values down to -3 are valid alongside ordinary indices; -4 is the first one
    // refused.
    for (int32_t a : {-3, -2, -1, 0, 7})
        EXPECT_TRUE(ModelTexArrayIsValid(a));
    EXPECT_FALSE(ModelTexArrayIsValid(-4));
}

TEST_F(AmetTest, SampleByIdReadsConvertedAndSearchable) {
    ContentAmet sample = ContentAmetSample(true);
    // This becomes the second layer of the effect with key 0x0305, so its operation 0 and array
    // value -1 appear as the second elements checked below.
    sample.effects[2].layers.push_back({13, 2, 0, 0, -1});  // 13 or more: operation 0
    auto d = Load(sample);
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->ById());
    EXPECT_EQ(d->keys, (std::vector<uint32_t>{1, 5, 0x0305}));
    const AmetLayeredEffect* glow = d->FindLayered(5);
    ASSERT_TRUE(glow);
    EXPECT_EQ(glow->flags, AMET_EFFECT_TINT);
    EXPECT_EQ(glow->texOp, (std::vector<uint32_t>{3, 13}));  // file 1 and 6
    EXPECT_EQ(glow->texType, (std::vector<uint32_t>{1, 0}));
    EXPECT_EQ(glow->texArray, (std::vector<int32_t>{0, -2}));
    const AmetLayeredEffect* projected = d->FindLayered(0x0305);
    ASSERT_TRUE(projected);
    EXPECT_EQ(projected->texOp, (std::vector<uint32_t>{5, 0}));
    EXPECT_EQ(projected->texArray, (std::vector<int32_t>{-3, -1}));
    // The three misses fall below the first key, between 1 and 5, and above the last key.
    EXPECT_FALSE(d->FindLayered(0));
    EXPECT_FALSE(d->FindLayered(2));
    EXPECT_FALSE(d->FindLayered(0xFFFFFFFF));

    uint32_t key = 0, material = 0;
    // A binary record is chosen by two values: what FindKey writes for effect 5, and the
    // material's index, which is 1 for id 0x2151.
    ASSERT_TRUE(d->FindKey(5, &key));
    ASSERT_TRUE(d->FindMaterialById(0x2151, &material));
    EXPECT_EQ(material, 1u);
    EXPECT_FALSE(d->FindMaterialById(0x2152, &material));
    const AmetBinaryEffect& stone = d->BinaryRecord(key, 1);
    EXPECT_EQ(stone.fileId, 0x2172u);
    ASSERT_EQ(stone.constName.size(), 1u);
    // Records hold indices into lists shared by the whole file, so names and values are reached
    // through constNames and constValues.
    EXPECT_EQ(d->constNames[stone.constName[0]], "mdlGlowAnim");
    EXPECT_EQ(d->constValues[stone.constIndex[0]][1], 2.0f);
    ASSERT_TRUE(d->FindKey(1, &key));
    // Effect 1 still has a record for this material; a pair without a replacement is told by
    // HasReplacement, not by a failed lookup.
    EXPECT_FALSE(d->BinaryRecord(key, 1).HasReplacement());
    // One texture per entry and one colour texture per colour.
    ASSERT_EQ(d->textures.size(), 2u);
    ASSERT_EQ(d->colorTextures.size(), 2u);
    for (HGrTexture t : d->colorTextures)
        EXPECT_TRUE(t);
    EXPECT_EQ(GrTexture2dGetView(d->colorTextures[1]).format, GR_FORMAT_DXT5);  // partial alpha
}

TEST_F(AmetTest, SampleByPathSearchesCaseInsensitiveOrderButMatchesExactly) {
    auto d = Load(ContentAmetSample(false));
    ASSERT_TRUE(d);
    EXPECT_FALSE(d->ById());
    // Starts at a value that cannot be the answer, so the check for 1 proves the search wrote it.
    uint32_t index = 9;
    EXPECT_TRUE(d->FindMaterialByPath(u"models\\stone.amat", &index));
    EXPECT_EQ(index, 1u);
    // Differs from the stored path by one capital letter, which is enough to miss.
    EXPECT_FALSE(d->FindMaterialByPath(u"models\\Stone.amat", &index));
    EXPECT_FALSE(d->FindMaterialByPath(u"models\\sand.amat", &index));
    uint32_t key;
    ASSERT_TRUE(d->FindKey(5, &key));
    EXPECT_EQ(d->BinaryRecord(key, 0).path, u"fx\\glow_lit.amat");
    ASSERT_TRUE(d->FindKey(1, &key));
    EXPECT_FALSE(d->BinaryRecord(key, 1).HasReplacement());
    EXPECT_EQ(d->texturePaths[1], u"fx\\sheen.dds");
}

TEST_F(AmetTest, MalformedFilesLeaveTheTableWithoutData) {
    for (uint32_t f = 0; f < CONTENT_AMET_FAULTS; ++f) {
        SCOPED_TRACE(f);
        ContentBytes bytes;
        ContentWriteAmetMalformed(ContentAmetFault(f), &bytes);
        LogCapture log;
        // Stale bytes put in beforehand show that a failed load empties the table rather than
        // leaving it as it was.
        table.bytes = {1, 2, 3};
        ModelEffectsInitialize(&table, Save(bytes).c_str());
        EXPECT_FALSE(table.data);
        EXPECT_TRUE(table.bytes.empty());
        EXPECT_TRUE(log.Has(kFailed));
    }
    LogCapture log;
    // A file that cannot be found ends the same way as a malformed one, and the log line names its
    // full path.
    ModelEffectsInitialize(&table, dir.PathW("missing.amet").c_str());
    EXPECT_FALSE(table.data);
    EXPECT_TRUE(log.Has((std::u16string(kFailed) + dir.PathW("missing.amet") + u"'").c_str()));
}

// Each variant is refused by the check it was made for.
TEST(Amet, MalformedVariantsFailTheirOwnCheck) {
    const struct {
        ContentAmetFault fault;
        const char*      reason;  // null: refused by the header check
    } cases[] = {
        {CONTENT_AMET_TWELVE_BYTES, nullptr},
        {CONTENT_AMET_BAD_SIGNATURE, nullptr},
        {CONTENT_AMET_VERSION_2, nullptr},
        {CONTENT_AMET_SIZE_IS_LENGTH, nullptr},
        {CONTENT_AMET_HEADER_CUT, "a header cut short"},
        {CONTENT_AMET_KEYS_DESCENDING, "keys out of ascending order"},
        {CONTENT_AMET_KEY_LIST_PAST_END, "an offset outside the file"},
        {CONTENT_AMET_LAYERED_BEFORE_FILE, "an offset outside the file"},
        {CONTENT_AMET_LAYER_COUNT_HUGE, "an offset outside the file"},
        {CONTENT_AMET_LAYER_TYPE_3, "a layer texture type other than 0, 1 and 2"},
        {CONTENT_AMET_LAYER_COLOR_INDEX, "a layer colour index past the colour list"},
        {CONTENT_AMET_LAYER_TEXTURE_INDEX, "a layer texture index past the texture list"},
        {CONTENT_AMET_TEXARRAY_MINUS_4, "texArray < arrsize(s_convert)"},
        {CONTENT_AMET_LAYER_FLAGS, "layer flags the graphics core refuses"},
        {CONTENT_AMET_MATERIALS_DESCENDING, "material ids out of ascending order"},
        {CONTENT_AMET_BINARY_TABLE_PAST_END, "an offset outside the file"},
        {CONTENT_AMET_BINARY_TYPE_3, "a binary texture type other than 1 and 2"},
        {CONTENT_AMET_BINARY_TEXTURE_INDEX, "a binary texture index past the texture list"},
        {CONTENT_AMET_CONST_TYPE_5, "a constant type other than 3 and 4"},
        {CONTENT_AMET_CONST_NAME_PAST_END, "an offset outside the file"},
        {CONTENT_AMET_CONST_VALUE_PAST_END, "an offset outside the file"},
        {CONTENT_AMET_PATH_UNTERMINATED, "a path without its terminator"},
        {CONTENT_AMET_TEXTURE_ID_0, "a file id no archive name holds"},
        {CONTENT_AMET_REPLACEMENT_ID_HUGE, "a file id no archive name holds"},
    };
    // Ties the table to the fault list: adding a fault without a row here stops the build.
    static_assert(std::size(cases) == CONTENT_AMET_FAULTS);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        ContentBytes bytes;
        ContentWriteAmetMalformed(c.fault, &bytes);
        if (!c.reason) {
            EXPECT_FALSE(AmetCheckHeader(bytes.data(), bytes.size()));
            continue;
        }
        // The remaining variants must pass the header check, otherwise the refusal below would not
        // come from the check named in the row.
        ASSERT_TRUE(AmetCheckHeader(bytes.data(), bytes.size()));
        AmetData    data;
        const char* why = nullptr;
        EXPECT_FALSE(AmetParse(bytes.data(), uint32_t(bytes.size()), &data, &why));
        EXPECT_STREQ(why, c.reason);
    }
}

TEST_F(AmetTest, HeaderChecksAtTheirLimits) {
    ContentBytes bytes;
    ContentRng   rng(1);
    ContentWriteAmet(rng, 0, &bytes);
    EXPECT_TRUE(AmetCheckHeader(bytes.data(), bytes.size()));
    // The value at offset 8 must be smaller than the file's length: length minus one passes, the
    // length itself is refused.
    ContentPatch32(&bytes, 8, uint32_t(bytes.size() - 1));
    EXPECT_TRUE(AmetCheckHeader(bytes.data(), bytes.size()));
    ContentPatch32(&bytes, 8, uint32_t(bytes.size()));
    EXPECT_FALSE(AmetCheckHeader(bytes.data(), bytes.size()));
    // The value at offset 8 is 12, so 13 bytes pass because 12 < 13, while the same data cut to 12
    // bytes fails.
    const uint8_t thirteen[13] = {'A', 'M', 'E', 'T', 1, 0, 0, 0, 12, 0, 0, 0, 0};
    EXPECT_TRUE(AmetCheckHeader(thirteen, 13));
    EXPECT_FALSE(AmetCheckHeader(thirteen, 12));
    // Past the header check but short of the header: refused by the reader.
    AmetData    data;
    const char* why = nullptr;
    EXPECT_FALSE(AmetParse(thirteen, 13, &data, &why));
    EXPECT_TRUE(why);
}

TEST_F(AmetTest, ArtRootComesFromTheEnvironmentOnly) {
    auto d = Load(ContentAmetSample(false));
    ASSERT_TRUE(d);
    // Relies on ArtRoot being unset when the test starts, including in the environment the test
    // program was launched from.
    EXPECT_EQ(std::u16string(ModelEffectsGetArtRoot()), u"");
    setenv("ArtRoot", "/srv/art/", 1);
    Load(ContentAmetSample(false));
    EXPECT_EQ(std::u16string(ModelEffectsGetArtRoot()), u"/srv/art/");
}

TEST_F(AmetTest, LoadFillsPrimaryFromTheArchiveAndSecondaryFromAPath) {
    HArchive archive = ArchiveOpen(dir.PathW("Kv.dat"), FILE_OPEN_READ | FILE_OPEN_WRITE);
    // Neither the open below, which passes a null archive, nor ModelEffectsLoad, which takes just
    // an id, names this archive, so both depend on the default being set first.
    FileArchiveSetDefault(archive);
    ContentBytes byId, byPath;
    // The archive gets the by-id form and the loose file the by-path form, so ById() later tells
    // which source filled which table.
    ContentAmetWrite(ContentAmetSample(true), &byId);
    ContentAmetWrite(ContentAmetSample(false), &byPath);
    HFile file = FileOpenIdInArchive(nullptr, MODEL_EFFECTS_FILE_ID, 0, FILE_OPEN_WRITE, nullptr);
    ASSERT_TRUE(file);
    FileWrite(file, byId.data(), uint32_t(byId.size()));
    HandleClose(HandleRecOf(file));

    const std::u16string path = Save(byPath, "second.amet");
    ModelEffectsLoad(MODEL_EFFECTS_FILE_ID, path.c_str());
    ASSERT_TRUE(ModelEffectsGetTable(false)->data);
    EXPECT_TRUE(ModelEffectsGetTable(false)->data->ById());
    ASSERT_TRUE(ModelEffectsGetTable(true)->data);
    EXPECT_FALSE(ModelEffectsGetTable(true)->data->ById());

    // Data a holder keeps stays whole when the tables are loaded again.
    std::shared_ptr<const AmetData> kept = ModelEffectsGetTable(false)->data;
    // Both tables drop their data here, but the shared pointer in kept still owns the primary's,
    // so lookups through it go on working.
    ModelEffectsLoad(0, nullptr);
    EXPECT_FALSE(ModelEffectsGetTable(false)->data);
    EXPECT_FALSE(ModelEffectsGetTable(true)->data);
    EXPECT_TRUE(ModelEffectsGetTable(false)->bytes.empty());
    ASSERT_TRUE(kept->FindLayered(5));
    EXPECT_EQ(kept->FindLayered(5)->texOp.size(), 2u);
    kept.reset();
    // The default is cleared before the handle is closed, so it never refers to a closed archive.
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));
}

}  // namespace
