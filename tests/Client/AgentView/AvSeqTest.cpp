// The fallback table as the agent views and the model system read it, and
// the sequence queries on a model of the content writer's with three
// sequences of one id.
#include <gtest/gtest.h>

#include <set>

#include "Base/Rtl/Random.h"
#include "Client/AgentView/AvSeq.h"
#include "Client/AgentView/AvUtil.h"
#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlModelRig.h"

namespace {

// A few rows copied from the published table by hand, to catch a row typed
// into the wrong column.
struct SeqRowCase {
    uint32_t id, first, second;
};
const SeqRowCase kSeqRowCases[] = {
    {0x337C96C1, 0x3712868A, AV_SEQ_NONE}, {0x34D2901F, 0x337C96C1, 0x3712868A},
    {0x33E47BF0, AV_SEQ_NONE, AV_SEQ_NONE}, {0x365BE353, 0x365BEA51, 0x337428C9},
    {0x31B7057B, 0x300025FB, 0x33E46F23}, {0x34249693, 0x35731EB7, 0x305009BE},
};

TEST(AvSeq, EveryRowIsFoundAndUnknownIdsHaveNone) {
    std::set<uint32_t> ids;
    for (const AvSeqRow& row : g_avSeqRows) {
        ids.insert(row.id);
        EXPECT_EQ(AvSeqGetFallback(row.id, 0), row.id);
        EXPECT_EQ(AvSeqGetFallback(row.id, 1), row.fallback[0]) << std::hex << row.id;
        EXPECT_EQ(AvSeqGetFallback(row.id, 2), row.fallback[1]) << std::hex << row.id;
    }
    EXPECT_EQ(ids.size(), size_t(AV_SEQ_ROWS)) << "each id has one row";
    for (const SeqRowCase& c : kSeqRowCases) {
        EXPECT_EQ(AvSeqGetFallback(c.id, 1), c.first) << std::hex << c.id;
        EXPECT_EQ(AvSeqGetFallback(c.id, 2), c.second) << std::hex << c.id;
    }
    // Ids without a row, including ones that share a slot with a row's hash.
    RandomSeed(5, 6);
    for (int i = 0; i < 2000; ++i) {
        uint32_t id = RandomU32();
        if (ids.count(id))
            continue;
        EXPECT_EQ(AvSeqGetFallback(id, 1), AV_SEQ_NONE);
        EXPECT_EQ(AvSeqGetFallback(id, 2), AV_SEQ_NONE);
    }
    EXPECT_EQ(AvSeqGetFallback(0x12345678, 0), 0x12345678u) << "attempt 0 is the id itself, row or not";
}

TEST(AvSeqDeathTest, AThirdFallbackIsAProgrammingError) {
    EXPECT_DEATH(AvSeqGetFallback(0x337C96C1, 3), "attempt <= SEQ_FALLBACKS");
}

// The suffix codes worked out by hand from the letter rule (skip j, skip u,
// v four back, z and what follows y one back): b 1, h 7, w 20, s 17, u 19,
// t 18, p 14, d 3.
TEST(AvSeq, VariantIdsAreRegisteredWithTheModelSystemAtStart) {
    AvSeqRegisterVariants();
    AvSeqRegisterVariants();  // once a process
    ASSERT_TRUE(AvSeqVariantsRegistered());
    const uint32_t id = 0x337C96C1;
    const struct {
        char     suffix;
        uint32_t code;
    } cases[] = {{0, 0}, {'b', 1}, {'h', 7}, {'w', 20}, {'s', 17}, {'u', 19}, {'t', 18}, {'p', 14}, {'d', 3}};
    for (const auto& c : cases) {
        uint32_t variant = id * 23u + c.code - 0x20000000u;
        EXPECT_EQ(AvSeqVariantId(id, c.suffix), variant) << c.suffix;
        EXPECT_EQ(SeqFallbackOf(variant), 0x9F04883Fu) << c.suffix;
    }
    // A row without a variant fallback registers nothing.
    EXPECT_EQ(SeqFallbackOf(AvSeqVariantId(0x33E47BF0, 'b')), SEQ_NO_FALLBACK);
    EXPECT_EQ(SeqFallbackOf(AvSeqVariantId(id, 'c')), SEQ_NO_FALLBACK) << "not a suffix of the list";
}

class AvSeqModel : public MdlModelTestBase {};

TEST_F(AvSeqModel, FindSequencePicksAVariantOrARandomOne) {
    const uint32_t id = 0x7777;
    Put(0x6201, [id](ContentExpFile& f) {
        f.skeleton.sequences = {{0, 5, 0, 1000, 0, 0, 0, 1.0f},
                                {0, id, 0, 2000, 0, 0, 0, 1.0f},
                                {0, id, 0, 3000, 0, 0, 0, 1.0f},
                                {0, id, 0, 4000, 0, 0, 0, 1.0f},
                                {0, 9000, 0, 500, 0, 0, 0, 1.0f}};
    });
    HModel h = Make(0x6201);
    // The model orders its sequences by id: the three lie at 1, 2, 3.
    uint32_t count = 0, first = 0;
    ModelGetSequenceRange(h, id, &count, &first);
    ASSERT_EQ(count, 3u);
    EXPECT_EQ(AvModelFindSequence(h, id, 1), int32_t(first));
    EXPECT_EQ(AvModelFindSequence(h, id, 5), int32_t(first + 1)) << "(5 - 1) mod 3";
    EXPECT_EQ(AvModelFindSequence(h, id, 3), int32_t(first + 2));
    std::set<int32_t> seen;
    for (int i = 0; i < 200; ++i) {
        int32_t index = AvModelFindSequence(h, id, 0);
        EXPECT_GE(index, int32_t(first));
        EXPECT_LT(index, int32_t(first + 3));
        seen.insert(index);
    }
    EXPECT_EQ(seen.size(), 3u) << "a random pick reaches each";
    EXPECT_EQ(AvModelFindSequence(h, 5, 0), AvModelFindSequence(h, 5, 7)) << "one sequence: that one";
    EXPECT_EQ(AvModelFindSequence(h, 0x1234, 2), -1);
    EXPECT_FLOAT_EQ(AvModelGetSequenceDuration(h, -1), 1.0f);
    // The writer's times are in hundred-thousandths of a second.
    EXPECT_FLOAT_EQ(AvModelGetSequenceDuration(h, int32_t(first + 1)), 0.03f);
    EXPECT_EQ(AvModelGetSequenceTrigger(h, -1, 1), INFINITY);
    EXPECT_EQ(AvModelGetSequenceTrigger(h, int32_t(first), 0x55), INFINITY);
    Vec3 point{1, 2, 3};
    EXPECT_FALSE(AvModelGetAttachPoint(h, 0xABCD, &point));
    EXPECT_EQ(point.x + point.y + point.z, 0.0f);
}

} // namespace
