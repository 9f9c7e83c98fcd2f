/*
 * Checks how graphics objects get ids by kind, and how devices learn which ids they hold, use and
 * must drop. An object registers under a kind and resolves by kind and id; marking it created on a
 * device lets its release queue a destroy record there. Textures marked used are gathered in a bit
 * set per device and sent as one command. The device tests read the queued words directly, with
 * destroy records in queue 0 and texture commands in queue 1, and since marks and queues are
 * global, their fixture clears them around each test.
 */
#include "Engine/Gr/GrId.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrDeviceQueue.h"
#include "Engine/Gr/GrIdRestart.h"
#include "support/GrDdiFake.h"

namespace {

// The device tests use numbers 1 to 5, and cleaning and the emptiness checks cover just these. A
// test with a higher number needs this raised.
constexpr uint32_t kDevices = 5;

// The records queued for a device, as words; the queue is emptied.
std::vector<uint32_t> Take(uint32_t device, uint32_t queue) {
    // Records are runs of 32-bit words that begin with their own size in bytes. Because the queue
    // is reset, the next call returns just what was queued in between.
    uint32_t       bytes = 0;
    const uint8_t* data  = GrDeviceQueueGet(device, queue, &bytes);
    std::vector<uint32_t> words(bytes / 4);
    if (bytes)
        std::memcpy(words.data(), data, bytes);
    GrDeviceQueueReset(device, queue);
    return words;
}

class GrIdDevices : public ::testing::Test {
protected:
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    static void Clean() {
        for (uint32_t d = 1; d <= kDevices; ++d) {
            GrIdResetDevice(d);
            for (uint32_t q = 0; q < GR_QUEUES; ++q)
                GrDeviceQueueReset(d, q);
        }
    }
    // Reads through Take, so a queue that is not empty fails the check and is emptied all the
    // same.
    static void ExpectQueuesEmpty(uint32_t queue) {
        for (uint32_t d = 1; d <= kDevices; ++d)
            EXPECT_EQ(Take(d, queue), std::vector<uint32_t>{}) << "device " << d;
    }
};

// Death tests print the log, so that the expected text can name the line.
void LogToStderr(LogSeverity, const char16_t text[]) {
    // Narrowing each unit to char keeps ASCII text intact, which is what the expected patterns are
    // made of.
    for (; *text; ++text)
        std::fputc(char(*text), stderr);
}

TEST(GrIdObject, RegistersResolvesAndUnregisters) {
    CIGrIdObject texture(DDI_ID_TEXTURE);
    CIGrIdObject material;  // registered later, as materials are
    // An object without a registration has the invalid id, and DDI_IDS, the bound of the kinds, in
    // place of a kind.
    EXPECT_EQ(material.m_id, DDI_INVALID_ID);
    EXPECT_EQ(material.m_type, DDI_IDS);
    uint32_t id = material.Register(DDI_ID_MATERIAL);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(GrIdDeref(DDI_ID_MATERIAL, id), &material);
    EXPECT_EQ(GrIdDeref(DDI_ID_TEXTURE, texture.m_id), &texture);
    EXPECT_TRUE(GrIdIsValid(DDI_ID_MATERIAL, id));
    material.Unregister();
    EXPECT_FALSE(GrIdIsValid(DDI_ID_MATERIAL, id));
    EXPECT_EQ(material.m_type, DDI_IDS);
    // The freed id is the next one handed out in its kind.
    CIGrIdObject again(DDI_ID_MATERIAL);
    EXPECT_EQ(again.m_id, id);
    EXPECT_FALSE(GrIdIsValid(DDI_ID_MATERIAL, 0));
    // A number far beyond the ids handed out gives false and is not an error, unlike dereferencing
    // an empty id.
    EXPECT_FALSE(GrIdIsValid(DDI_ID_MATERIAL, 0xFFFFFFF0));
}

// A kind left without objects hands out ids from 1 again, whatever order
// they were freed in; a kind that still holds one keeps its ids.
TEST(GrIdObject, RestartingKindsLeftEmpty) {
    {
        // Freed largest id last: without the restart it would be handed out next.
        std::vector<std::unique_ptr<CIGrIdObject>> programs;
        for (int i = 0; i < 3; ++i)
            programs.push_back(std::make_unique<CIGrIdObject>(DDI_ID_PIXEL_PROGRAM));
        // Ids may be handed out in any order, so sorting first ensures that the largest is freed
        // last.
        std::sort(programs.begin(), programs.end(), [](const auto& a, const auto& b) { return a->m_id < b->m_id; });
        for (auto& p : programs)
            p.reset();
    }
    CIGrIdObject              kept(DDI_ID_VERTEX_PROGRAM);
    std::unique_ptr<CIGrIdObject> gone = std::make_unique<CIGrIdObject>(DDI_ID_VERTEX_PROGRAM);
    const uint32_t            goneId = gone->m_id;
    gone.reset();
    // The result has one bit per kind, set for kinds that still hold objects and were therefore
    // not restarted.
    const uint32_t held = GrIdRestartUnusedKinds();
    // The shift binds tighter than &, so this tests the single bit of the kind.
    EXPECT_FALSE(held & 1u << DDI_ID_PIXEL_PROGRAM);
    EXPECT_TRUE(held & 1u << DDI_ID_VERTEX_PROGRAM);
    CIGrIdObject first(DDI_ID_PIXEL_PROGRAM), second(DDI_ID_PIXEL_PROGRAM);
    EXPECT_EQ(first.m_id, 1u);
    EXPECT_EQ(second.m_id, 2u);
    CIGrIdObject next(DDI_ID_VERTEX_PROGRAM);
    // The object in kept blocks the restart of its kind; starting again from 1 could hand out an
    // id that is still in use.
    EXPECT_EQ(next.m_id, goneId) << "the held kind's free id is handed out as before";
    EXPECT_EQ(GrIdDeref(DDI_ID_VERTEX_PROGRAM, kept.m_id), &kept);
}

TEST(GrIdObjectDeathTest, DereferencingAnEmptyIdNamesTheKindAndIsFatal) {
    CIGrIdObject model(DDI_ID_MODEL);
    // The block runs in a child process, so the log sink added there does not stay in the parent.
    EXPECT_DEATH(
        {
            LogAddSink(LogToStderr);
            GrIdDeref(DDI_ID_GEOSET, 0);
        },
        "Dereferenced id object of type 4 is null.*ptr");
    // This object already has an id, and registering it twice would lose the first one.
    EXPECT_DEATH(model.Register(DDI_ID_MODEL), "m_id == DDI_INVALID_ID");
    EXPECT_DEATH(
        {
            CIGrIdObject loose;
            loose.Unregister();
        },
        "m_id != DDI_INVALID_ID");
    EXPECT_DEATH(
        {
            CIGrIdObject loose;
            loose.Register(DDI_IDS);
        },
        "type < DDI_IDS");
}

TEST(GrIdObject, HandlesResolveToTheirKindOnly) {
    // The threadsafe style starts the test anew in the child instead of only forking, so the
    // texture and its handle are built again there. GoogleTest restores the flag after the test.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto*      texture = new CIGrIdObject(DDI_ID_TEXTURE);
    HandleRec* handle  = HandleCreate(texture, "HGrTexture", HandleKey("grtx"), nullptr, nullptr);
    EXPECT_EQ(GrIdDerefHandle(handle, HandleKey("grtx"), DDI_ID_TEXTURE), texture);
    EXPECT_DEATH(
        {
            LogAddSink(LogToStderr);
            GrIdDerefHandle(handle, HandleKey("grtx"), DDI_ID_MATERIAL);
        },
        "Unexpected type on id object.  Expected 7, got 10.*ptr->m_type == type");
    // Saved first, because closing the handle deletes the texture.
    uint32_t id = texture->m_id;
    HandleClose(handle);  // the last reference: the texture and its id go
    EXPECT_FALSE(GrIdIsValid(DDI_ID_TEXTURE, id));
}

TEST_F(GrIdDevices, ReleaseReachesExactlyTheDevicesThatHoldTheObject) {
    CIGrIdObject material(DDI_ID_MATERIAL);
    CIGrIdObject other(DDI_ID_MATERIAL);
    // No device holds it: nothing is queued.
    GrIdRelease(DDI_ID_MATERIAL, material.m_id);
    ExpectQueuesEmpty(0);

    // Devices 1 and 3 hold the material, 2 holds another one, and 4 holds a texture of the same
    // number.
    GrIdMarkCreated(3, DDI_ID_MATERIAL, material.m_id);
    GrIdMarkCreated(1, DDI_ID_MATERIAL, material.m_id);
    GrIdMarkCreated(2, DDI_ID_MATERIAL, other.m_id);
    GrIdMarkCreated(4, DDI_ID_TEXTURE, material.m_id);  // same number, other kind
    GrIdRelease(DDI_ID_MATERIAL, material.m_id);
    // Four words make the 16 bytes: size, command, kind and id.
    const std::vector<uint32_t> destroy = {16, DDI_CMD_DESTROY_OBJECT, DDI_ID_MATERIAL,
                                           material.m_id};
    EXPECT_EQ(Take(1, 0), destroy);
    EXPECT_EQ(Take(3, 0), destroy);
    // The queues of 1 and 3 were emptied by the reads above, so this shows that 2, 4 and 5
    // received nothing.
    ExpectQueuesEmpty(0);
    ExpectQueuesEmpty(1);
    // The marks went with the first release.
    GrIdRelease(DDI_ID_MATERIAL, material.m_id);
    ExpectQueuesEmpty(0);
}

// Leaving the inner scope destroys the object, and that alone must unregister it and queue the
// destroy record.
TEST_F(GrIdDevices, UnregisteringReleasesTheObject) {
    uint32_t id;
    {
        CIGrIdObject geoset(DDI_ID_GEOSET);
        id = geoset.m_id;
        GrIdMarkCreated(2, DDI_ID_GEOSET, id);
    }
    EXPECT_EQ(Take(2, 0), (std::vector<uint32_t>{16, DDI_CMD_DESTROY_OBJECT, DDI_ID_GEOSET, id}));
}

TEST_F(GrIdDevices, MarkingGrowsTheDeviceTableAndTheBitSet) {
    GrIdMarkCreated(3, DDI_ID_TEXTURE, 40);
    // Devices index the table directly, so device 3 needs four entries, 0 to 3.
    ASSERT_GE(GrIdGetDeviceCount(), 4u);
    const GrIdDeviceMarks* marks = GrIdGetDeviceMarks(3);
    ASSERT_NE(marks, nullptr);
    // Id 40 lies in word 40 / 32 = 1 at bit 40 % 32 = 8, so the set grows to two words.
    ASSERT_EQ(marks->created[DDI_ID_TEXTURE].Count(), 2u);
    EXPECT_EQ(marks->created[DDI_ID_TEXTURE][0], 0u);
    EXPECT_EQ(marks->created[DDI_ID_TEXTURE][1], 1u << 8);
    GrIdResetDevice(3);
    // A reset empties the sets, but the device's entry in the table remains.
    EXPECT_EQ(GrIdGetDeviceMarks(3)->created[DDI_ID_TEXTURE].Count(), 0u);
}

TEST_F(GrIdDevices, MarkUsedTakesTheMaskBelowThirtyTwoIds) {
    struct Case {
        const char*           name;
        std::vector<uint32_t> ids;
        uint32_t              mask;
        std::vector<uint32_t> words;  // the command 33 that follows
    };
    std::vector<uint32_t> many;
    for (uint32_t id = 1; id <= 33; ++id)
        many.push_back(id);
    // Bit i of the mask stands for the i-th id in the list: 0b101 takes 5 and 7 and leaves 6. For
    // 33 ids one word is too short, so all are taken: 1 to 31 fill word 0 except bit 0, and 32 and
    // 33 are the low bits of word 1.
    const Case cases[] = {
        {"33 ids ignore the mask", many, 0, {0xFFFFFFFE, 0x3}},
        {"the mask picks", {5, 6, 7}, 0b101, {(1u << 5) | (1u << 7)}},
        {"invalid ids are skipped", {DDI_INVALID_ID, 2}, 0b11, {1u << 2}},
    };
    for (const Case& c : cases) {
        GrIdResetDevice(2);
        GrIdMarkUsed(2, uint32_t(c.ids.size()), c.ids.data(), c.mask, 0.0f);
        GrIdSendUsed(2);
        // The header is three words, 12 bytes: size, command and the number of set words that
        // follow.
        std::vector<uint32_t> expected = {12 + 4 * uint32_t(c.words.size()), DDI_CMD_USE_TEXTURES,
                                          uint32_t(c.words.size())};
        expected.insert(expected.end(), c.words.begin(), c.words.end());
        EXPECT_EQ(Take(2, 1), expected) << c.name;
    }
}

TEST_F(GrIdDevices, EachFlushSendsTheSetOnceAndThenZeroes) {
    uint32_t ids[] = {3, 70};
    GrIdMarkUsed(1, 2, ids, 0x3, 12.5f);
    GrIdSendUsed(1);
    // Id 70 is bit 6 of word 2, so three words are sent and the record takes 12 + 3 * 4 = 24
    // bytes.
    EXPECT_EQ(Take(1, 1), (std::vector<uint32_t>{24, DDI_CMD_USE_TEXTURES, 3, 1u << 3, 0, 1u << 6}));
    // Clearing zeroes the words but keeps their number, so the next send still carries three and
    // overwrites the earlier set.
    GrIdClearUsed(1);
    GrIdSendUsed(1);
    EXPECT_EQ(Take(1, 1), (std::vector<uint32_t>{24, DDI_CMD_USE_TEXTURES, 3, 0, 0, 0}));
    // A device that never marked anything sends nothing.
    GrIdSendUsed(4);
    ExpectQueuesEmpty(1);
}

TEST_F(GrIdDevices, TextureUpdateGoesToTheHoldersOnly) {
    const uint32_t words[4] = {1, 2, 30, 40};
    GrIdSendTextureUpdate(9, words);
    ExpectQueuesEmpty(1);
    GrIdMarkCreated(2, DDI_ID_TEXTURE, 9);
    GrIdMarkCreated(5, DDI_ID_TEXTURE, 10);
    GrIdSendTextureUpdate(9, words);
    // Seven words make 28 bytes: size, command, texture id and the four words passed in.
    EXPECT_EQ(Take(2, 1), (std::vector<uint32_t>{28, DDI_CMD_TEXTURE_UPDATE, 9, 1, 2, 30, 40}));
    ExpectQueuesEmpty(1);
}

// A texture marked used and released before the flush must not reach the
// back end as a dead id in the command 33.
TEST_F(GrIdDevices, ATextureReleasedBeforeTheFlushLeavesTheUsedSet) {
    auto* dying = new CIGrIdObject(DDI_ID_TEXTURE);
    CIGrIdObject living(DDI_ID_TEXTURE);
    uint32_t     ids[] = {dying->m_id, living.m_id};
    GrIdMarkUsed(1, 2, ids, 0x3, 0.0f);
    // Without this mark the release would not reach device 1, and no destroy record would be
    // queued.
    GrIdMarkCreated(1, DDI_ID_TEXTURE, dying->m_id);
    uint32_t deadId = dying->m_id;
    // The destructor unregisters the texture, which has to queue the destroy record and also clear
    // its bit in the used set.
    delete dying;
    EXPECT_EQ(Take(1, 0), (std::vector<uint32_t>{16, DDI_CMD_DESTROY_OBJECT, DDI_ID_TEXTURE, deadId}));
    GrIdSendUsed(1);
    std::vector<uint32_t> use = Take(1, 1);
    ASSERT_GE(use.size(), 3u);
    std::vector<uint32_t> set(use.begin() + 3, use.end());
    // The set may be too short to contain an id's word, so the length is tested first and an id
    // beyond it counts as absent.
    auto has = [&](uint32_t id) { return id / 32 < set.size() && (set[id / 32] >> (id % 32) & 1); };
    EXPECT_FALSE(has(deadId));
    EXPECT_TRUE(has(living.m_id));
}

// Named for a death test: GoogleTest runs it first, its children forked.
using GrIdDevicesDeathTest = GrIdDevices;

TEST_F(GrIdDevicesDeathTest, MisuseIsFatal) {
    uint32_t id = 1;
    EXPECT_DEATH(GrIdMarkUsed(1, 1, &id, 1, -1.0f), "depth >= 0");
    // A comparison with a value that is not a number is false, so the same check that stops
    // negative depths stops this one.
    EXPECT_DEATH(GrIdMarkUsed(1, 1, &id, 1, std::nanf("")), "depth >= 0");
    EXPECT_DEATH(GrIdMarkCreated(1, DDI_IDS, 1), "type < DDI_IDS");
    EXPECT_DEATH(GrIdRelease(DDI_IDS, 1), "type < DDI_IDS");
    // The device records belong to the interactive thread.
    EXPECT_DEATH(
        {
            PropContextSet(PropContextCreate(0));
            GrIdMarkCreated(1, DDI_ID_TEXTURE, 1);
        },
        "PropIsInteractive\\(\\)");
}

}  // namespace
