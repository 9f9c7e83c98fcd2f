/*
 * Exercises the texture ownership layers on a fake data class: handles refer to an owner, owners
 * refer to data, and the data goes away when its last owner leaves. The tests follow a texture
 * through duplication, copy on write, release callbacks and closing, and read reference counts and
 * the fake's static counters to see which layer was shared or copied. Later tests reach the same
 * data by id through the back-end callbacks and compare the upload format candidates with a table.
 * The fixture expects no fake data alive after each test, so a test must close what it opens.
 */
#include "Engine/Gr/GrTex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDevice.h"
#include "support/GrTexFake.h"
#include "support/LogCapture.h"

namespace {

// Gives up one handle. The owner leaves its data only when its last handle goes, so a close need
// not change the remove count.
void CloseTexture(HGrTexture texture) {
    HandleClose(HandleRecOf(texture));
}

class GrTexTest : public ::testing::Test {
protected:
    // The counters are static and run on from test to test, so each test measures from its own
    // starting values.
    void SetUp() override {
        removesBefore = GrTexFakeData::s_removes;
        clonesBefore  = GrTexFakeData::s_clones;
    }
    // This count is absolute and SetUp does not reset it, so a handle left open here would also
    // fail the tests that follow.
    void TearDown() override { EXPECT_EQ(GrTexFakeData::s_alive, 0); }
    uint32_t Removes() const { return GrTexFakeData::s_removes - removesBefore; }
    uint32_t Clones() const { return GrTexFakeData::s_clones - clonesBefore; }
    uint32_t removesBefore = 0, clonesBefore = 0;
};

TEST_F(GrTexTest, DuplicatingAnUnmodifiableTextureSharesItsOwner) {
    HGrTexture first  = GrTexFakeCreate(0, 7);
    HGrTexture second = GrTextureDuplicate(first);
    EXPECT_EQ(IGrTextureFromHandle(first), IGrTextureFromHandle(second));
    // Both handles count on the one owner, while the data below still counts a single owner.
    // Closing the first handle therefore removes nothing; closing the second makes the one
    // removal.
    EXPECT_EQ(IGrTextureFromHandle(first)->m_refCount.load(), 2u);
    EXPECT_EQ(GrTexFakeOf(first)->m_ownerCount, 1u);
    EXPECT_EQ(GrTexFakeOf(first)->m_readOnlyTexture, IGrTextureFromHandle(first));
    CloseTexture(first);
    EXPECT_EQ(GrTexFakeData::s_alive, 1);
    EXPECT_EQ(Removes(), 0u);
    CloseTexture(second);
    EXPECT_EQ(Removes(), 1u);
}

// With modification enabled, a duplicate gets an owner of its own on the same data. The copy is
// put off until an owner asks to be unique.
TEST_F(GrTexTest, CopyOnWriteGivesTheWriterItsOwnDataOnce) {
    HGrTexture writer = GrTexFakeCreate(GR_TEXTURE_ENABLE_MODIFICATION, 1);
    HGrTexture reader = GrTextureDuplicate(writer);
    CIGrTexture* owner = IGrTextureFromHandle(writer);
    EXPECT_NE(owner, IGrTextureFromHandle(reader));
    EXPECT_EQ(owner->m_data, IGrTextureFromHandle(reader)->m_data);
    EXPECT_EQ(owner->m_data->m_ownerCount, 2u);
    // Neither owner is a read-only one here, unlike the unmodifiable texture above, whose single
    // owner is recorded in this field.
    EXPECT_EQ(owner->m_data->m_readOnlyTexture, nullptr);

    uint32_t copies = IGrTextureGetCopyCount();
    // The id belongs to the data, not to the owner. Making the owner unique moves it to a clone,
    // so an id fetched earlier no longer names this texture.
    uint32_t oldId  = IGrTextureGetId(owner);
    IGrTextureMakeUnique(owner);
    // Written after the split: the reader must still see 1, which shows that the two no longer
    // share storage.
    GrTexFakeOf(writer)->content = 2;  // the "blit"
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    EXPECT_EQ(Clones(), 1u);
    EXPECT_NE(IGrTextureGetId(owner), oldId);
    EXPECT_EQ(GrTexFakeOf(writer)->GetFlags(), GR_TEXTURE_ENABLE_MODIFICATION);
    EXPECT_EQ(GrTexFakeOf(reader)->content, 1u);
    EXPECT_EQ(GrTexFakeOf(reader)->m_ownerCount, 1u);
    EXPECT_EQ(GrTexFakeOf(writer)->m_ownerCount, 1u);

    // Alone on its data now, the writer modifies in place.
    IGrTextureMakeUnique(owner);
    EXPECT_EQ(IGrTextureGetCopyCount(), copies + 1);
    EXPECT_EQ(Clones(), 1u);
    CloseTexture(writer);
    CloseTexture(reader);
    // One removal when the writer's owner moved to its clone, then one for each of the two owners
    // closed: 1 + 2 = 3.
    EXPECT_EQ(Removes(), 3u);  // the copied owner left the shared data once
}

// Copy on write where the data never lets its only owner write in place:
// giving up the ownership first would destroy the data before it is cloned.
// Every closing order of three handles on two owners, one of them copied.
TEST_F(GrTexTest, HandlesCloseInEveryOrderAfterCopyOnWrite) {
    // Starts in ascending order because std::next_permutation returns false after the last
    // arrangement; from here the loop covers all six.
    int orders[3] = {0, 1, 2};
    do {
        GrTexFakeData* data = nullptr;
        HGrTexture     h[3];
        h[0]                 = GrTexFakeCreate(GR_TEXTURE_ENABLE_MODIFICATION, 5, &data);
        // Must be set before the first IGrTextureMakeUnique. The clone behaves the same way, so
        // the second call copies again although its owner is alone.
        data->neverExclusive = true;
        h[1]                 = GrTextureDuplicate(h[0]);
        // Duplicating the handle record adds a reference to the owner of h[1], where
        // GrTextureDuplicate on modifiable data makes a new owner. So h[0] has one owner, and h[1]
        // and h[2] share the other.
        h[2]                 = reinterpret_cast<HGrTexture>(HandleDuplicate(HandleRecOf(h[1])));
        IGrTextureMakeUnique(IGrTextureFromHandle(h[0]));
        // The single owner of the copy copies again: the old copy goes.
        IGrTextureMakeUnique(IGrTextureFromHandle(h[0]));
        EXPECT_EQ(GrTexFakeOf(h[0])->content, 5u);
        // Three data objects were made: the original, still held by h[1] and h[2], the first copy,
        // destroyed when its only owner moved on, and the second copy, held by h[0].
        EXPECT_EQ(GrTexFakeData::s_alive, 2);
        for (int i : orders)
            CloseTexture(h[i]);
        EXPECT_EQ(GrTexFakeData::s_alive, 0);
    } while (std::next_permutation(orders, orders + 3));
}

struct ReleaseLog {
    CIGrTexture* owner     = nullptr;
    uintptr_t    userData  = 0;
    uint32_t     ownersThen = 0;
};
// The callback captures nothing, so it reports through this global.
ReleaseLog g_release;

TEST_F(GrTexTest, ReleaseCallbackRunsBeforeTheDataLosesItsOwner) {
    GrTexFakeData* data    = nullptr;
    HGrTexture     texture = GrTexFakeCreate(0, 0, &data);
    CIGrTexture*   owner   = IGrTextureFromHandle(texture);
    IGrTextureSetReleaseCallback(
        owner,
        [](CIGrTexture* o, uintptr_t user) {
            // Reads the count through the owner's data pointer, so the data must still be attached
            // when the callback runs. A count of 1 shows that the owner has not left yet.
            g_release = {o, user, o->m_data->m_ownerCount};
        },
        0x1234);
    CloseTexture(texture);
    // The owner is gone by now; its address is only compared, not followed.
    EXPECT_EQ(g_release.owner, owner);
    EXPECT_EQ(g_release.userData, 0x1234u);
    EXPECT_EQ(g_release.ownersThen, 1u);
}

TEST_F(GrTexTest, AccessorsReachTheData) {
    GrTexFakeData* data    = nullptr;
    HGrTexture     texture = GrTexFakeCreate(0, 0, &data);
    CIGrTexture*   owner   = IGrTextureFromHandle(texture);
    EXPECT_EQ(IGrTextureGetId(owner), data->m_id);
    EXPECT_EQ(IGrTextureGetType(owner), DDI_TEXTURE_2D);
    EXPECT_TRUE(IGrTextureIsReady(owner));
    data->ready = false;
    EXPECT_FALSE(IGrTextureIsReady(owner));
    IGrTextureApplyModifications(owner);
    EXPECT_EQ(data->applies, 1u);
    CloseTexture(texture);
}

TEST_F(GrTexTest, OwnerRulesBrokenAreFatal) {
    // In this style the child process runs the test again from its start up to the statement that
    // should die. The parent's objects are untouched, so they still have to be closed below.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(IGrTextureCreateOwner(nullptr, true), "data");
    EXPECT_DEATH(GrTextureDuplicate(nullptr), "texturePtr");
    // Unmodifiable data has one owner; modifiable data one read-only owner.
    GrTexFakeData* fixed = nullptr;
    GrTexFakeData* shared = nullptr;
    HGrTexture     a      = GrTexFakeCreate(0, 0, &fixed);
    HGrTexture     b      = GrTexFakeCreate(GR_TEXTURE_ENABLE_MODIFICATION, 0, &shared);
    IGrTextureCreateOwner(shared, true);  // held by its read-only owner; closed below
    CIGrTexture* readOnly = shared->m_readOnlyTexture;
    // GrTexFakeCreate already gave this data its one owner, so another is refused even when it is
    // not asked for as read-only.
    EXPECT_DEATH(IGrTextureCreateOwner(fixed, false), "!m_ownerCount");
    EXPECT_DEATH(IGrTextureCreateOwner(shared, true), "!m_readOnlyTexture");
    GrTexFakeData lone;
    EXPECT_DEATH(lone.RemoveOwner(nullptr), "m_ownerCount");
    CloseTexture(a);
    CloseTexture(b);
    // No handle was ever made for this owner, so it is deleted directly. Until then it keeps the
    // shared data alive, even after b is closed.
    delete readOnly;
}

// ---- Upload format candidates ---------------------------------------------------------

using F = EGrFormat;
constexpr F A8888 = GR_FORMAT_ARGB_8888, X8888 = GR_FORMAT_XRGB_8888, A4444 = GR_FORMAT_ARGB_4444,
            A1555 = GR_FORMAT_ARGB_1555, R888 = GR_FORMAT_RGB_888, R565 = GR_FORMAT_RGB_565,
            R555 = GR_FORMAT_RGB_555, AL88 = GR_FORMAT_AL_88, DXT3 = GR_FORMAT_DXT3,
            DXT5 = GR_FORMAT_DXT5, B8888 = GR_FORMAT_ABGR_8888, B888 = GR_FORMAT_BGR_888,
            UV88 = GR_FORMAT_UV_88;

// The candidates after the format itself, for formats 0 to 26.
const std::vector<F> kCandidates[GR_FORMATS] = {
    {A4444, B8888},
    {R565, R555, A1555, A4444, R888, A8888, B888, B8888},
    {A8888, B8888},
    {A4444, A8888, B8888},
    {A8888, R565, R555, A1555, A4444, B888, B8888},
    {R555, A1555, A4444, R888, X8888, A8888, B888, B8888},
    {A1555, R565, A4444, R888, X8888, A8888, B888, B8888},
    {R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888},
    {AL88, A4444, A8888, B8888},
    {AL88, A4444, A8888, B8888},
    {AL88, A4444, A8888, B8888},
    {AL88, R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888},
    {A4444, A8888, B8888},
    {A1555, A4444, A8888, B8888},
    {UV88},
    {DXT3, A1555, A4444, A8888, B8888},
    {A4444, A8888, B8888},
    {A4444, A8888, B8888},
    {A4444, A8888, B8888},
    {A4444, A8888, B8888},
    {DXT5, A4444, A8888, B8888},
    {R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888},
    {R565, R555, A1555, A4444, R888, X8888, A8888, B8888},
    {R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888},
    {A4444, A8888, B8888},
    {R565, R555, A1555, A4444, R888, X8888, A8888, B888, B8888},
    {},
};

// For every format and every index up to two past the end: the procedure,
// the table and the back-end slot (format and bits per pixel) agree.
TEST_F(GrTexTest, FormatCandidatesFollowTheTableForEveryFormat) {
    GrTexFakeData* data    = nullptr;
    HGrTexture     texture = GrTexFakeCreate(0, 0, &data);
    const DdiCallbacks* cb = GrDeviceGetCallbacks();
    for (uint32_t f = 0; f < GR_FORMATS; ++f) {
        // Changes the format in place: the callback finds the texture by id, so one texture serves
        // for every format.
        data->format = F(f);
        std::vector<F> list{F(f)};
        list.insert(list.end(), kCandidates[f].begin(), kCandidates[f].end());
        // Row 0 of the table has two candidates, so its list has three entries and k runs from 0
        // to 4; indices 3 and 4 must both answer GR_FORMATS.
        for (uint32_t k = 0; k < list.size() + 2; ++k) {
            F expected = k < list.size() ? list[k] : GR_FORMATS;
            EXPECT_EQ(ImgFormatCandidate(F(f), k), expected) << "format " << f << " index " << k;
            // Filled with junk so that a failing call is seen to write its outputs too: GR_FORMATS
            // and 0 bits.
            uint32_t format = 0xDEAD, bits = 0xDEAD;
            bool     ok     = cb->DdiTextureGetFormat(data->m_id, k, &format, &bits);
            EXPECT_EQ(ok, expected != GR_FORMATS);
            EXPECT_EQ(format, uint32_t(expected));
            EXPECT_EQ(bits, ok ? ImgFmtGetBitsPerPixel(expected) : 0u);
        }
    }
    EXPECT_EQ(ImgFormatCandidate(GR_FORMATS, 0), GR_FORMATS);
    // Without bits the texture is the DXT1 placeholder and answers its list.
    data->format  = GR_FORMAT_ARGB_8888;
    // The format just set must now be ignored. DXT1 and its five candidates fill indices 0 to 5,
    // so index 6 is the first to fail.
    data->hasBits = false;
    uint32_t format, bits;
    for (uint32_t k = 0; k < 6; ++k) {
        ASSERT_TRUE(DdiTextureGetFormat(data->m_id, k, &format, &bits));
        EXPECT_EQ(format, uint32_t(ImgFormatCandidate(GR_FORMAT_DXT1, k)));
    }
    EXPECT_FALSE(DdiTextureGetFormat(data->m_id, 6, &format, &bits));
    CloseTexture(texture);
}

TEST_F(GrTexTest, BackEndCallbacksServeTexturesById) {
    const DdiCallbacks* cb = GrDeviceGetCallbacks();
    GrTexFakeData*      data = nullptr;
    HGrTexture          texture = GrTexFakeCreate(GR_TEXTURE_BLIT_SOURCE, 0, &data);
    // Kept in a local because the data is destroyed before the id is tried again at the end.
    uint32_t            id      = data->m_id;
    uint32_t            dims[2], levels, flags;
    cb->DdiTextureGetInfo(id, dims, &levels, &flags);
    EXPECT_EQ(dims[0], 64u);
    EXPECT_EQ(dims[1], 32u);
    // The full chain for 64 x 32: the longer side goes 64, 32, 16, 8, 4, 2, 1, which is seven
    // levels.
    EXPECT_EQ(levels, 7u);
    EXPECT_EQ(flags, GR_TEXTURE_BLIT_SOURCE);
    EXPECT_EQ(cb->DdiTextureGetType(id), DDI_TEXTURE_2D);
    cb->DdiTextureUploaded(id);
    EXPECT_EQ(data->uploads, 1u);
    EXPECT_TRUE(cb->DdiTextureIsValid(id));
    CloseTexture(texture);
    // A freed id is reported dead, silently.
    LogCapture log;
    EXPECT_FALSE(cb->DdiTextureIsValid(id));
    EXPECT_TRUE(log.lines.empty());
}

TEST_F(GrTexTest, CallbacksOnAnIdWithoutTextureAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            LogAddSink([](LogSeverity, const char16_t text[]) {
                // The death test matches text on stderr, so the sink copies the message there,
                // narrowing each UTF-16 unit; that suits plain ASCII text. It is installed inside
                // the statement, so only the dying child has it.
                for (; *text; ++text)
                    std::fputc(char(*text), stderr);
            });
            DdiTextureGetType(0);  // the id no object has
        },
        "Dereferenced id object of type 10 is null");
    CIGrIdObject notTexture(DDI_ID_GEOSET);
    CIGrIdObject otherKind;
    otherKind.Register(DDI_ID_TEXTURE);
    otherKind.m_type = DDI_ID_GEOSET;  // registered as a texture, typed otherwise
    EXPECT_DEATH(DdiTextureGetType(otherKind.m_id), "ptr->m_type == type");
    // Put back so that the object leaves scope with the type it was registered under.
    otherKind.m_type = DDI_ID_TEXTURE;
}

TEST(GrTexRules, FlagsAndDimensions) {
    // Pairs of requested and adjusted flags. Ownership transfer is dropped, a cursor becomes
    // single level in storage and sampling, and a modifiable texture comes out with
    // GR_TEXTURE_BLIT_SOURCE set.
    struct FlagCase {
        uint32_t in, out;
    } flagCases[] = {
        {GR_TEXTURE_TRANSFER_OWNERSHIP, 0},
        {GR_TEXTURE_CURSOR, GR_TEXTURE_CURSOR | GR_TEXTURE_SINGLE_LEVEL | GR_TEXTURE_SINGLE_LEVEL_SAMPLING},
        {DDI_TEXTURE_RENDER_TARGET, DDI_TEXTURE_RENDER_TARGET | 0x30},
        {GR_TEXTURE_SINGLE_LEVEL, 0x30},
        {GR_TEXTURE_ENABLE_MODIFICATION | 1, GR_TEXTURE_ENABLE_MODIFICATION | GR_TEXTURE_BLIT_SOURCE},
        {GR_TEXTURE_FORCE_MIP_LEVELS, GR_TEXTURE_FORCE_MIP_LEVELS},
    };
    for (const FlagCase& c : flagCases)
        EXPECT_EQ(IGrTextureAdjustFlags(c.in), c.out) << std::hex << c.in;
    // A side of 4 is the smallest accepted. Size is judged before shape: 8 x 3 reports too small
    // although 3 is no power of two either. 0x80000001 has its top and bottom bits set, so it
    // tests the power-of-two rule across the full 32 bits.
    struct DimsCase {
        Coord2u             dims;
        EGrTextureDimsError error;
    } dimsCases[] = {
        {{4, 4}, GR_TEXTURE_DIMS_OK},
        {{2048, 8}, GR_TEXTURE_DIMS_OK},
        {{2, 2}, GR_TEXTURE_DIMS_TOO_SMALL},
        {{8, 3}, GR_TEXTURE_DIMS_TOO_SMALL},
        {{12, 12}, GR_TEXTURE_DIMS_NOT_POWER_OF_TWO},
        {{16, 0x80000001}, GR_TEXTURE_DIMS_NOT_POWER_OF_TWO},
    };
    for (const DimsCase& c : dimsCases)
        EXPECT_EQ(IGrTextureCheckDims(c.dims), c.error) << c.dims.x << "x" << c.dims.y;
}

}  // namespace
