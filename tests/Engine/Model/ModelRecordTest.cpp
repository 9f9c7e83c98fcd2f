// Record sharing: the unused list with its expiry by signed difference, and
// derived skeletons sharing their parent's arrays.
#include <gtest/gtest.h>

#include "Engine/Model/ModelRecord.h"

namespace {

ModelGeomRecord* NewGeom(const char16_t name[]) {
    ModelGeomRecord* g = ModelGeomRecordCreate(name);
    ModelRecordInsert(g);
    ModelRecordTake(g);
    return g;
}

ModelSkelRecord* NewSkel(const char16_t name[], uint32_t bones) {
    ModelSkelRecord* s = ModelSkelRecordCreate(name);
    ModelRecordInsert(s);
    s->m_bones.Adopt(std::vector<ModelBone>(bones));
    s->m_sequences.Adopt(std::vector<ModelSequence>(1));
    return s;
}

class ModelRecordTest : public ::testing::Test {
protected:
    void TearDown() override {
        ModelPurgeUnused();
        EXPECT_EQ(ModelRecordCount(), 0u);
    }
};

}  // namespace

TEST_F(ModelRecordTest, UnusedRecordsWaitTheirExpiry) {
    ModelGeomRecord* a = NewGeom(u"a.mdl");
    ModelGeomRecord* b = NewGeom(u"b.mdl");
    ModelRecordRelease(a, false);
    uint32_t releasedA = a->m_expiry;
    ModelRecordRelease(b, false);
    b->m_expiry = releasedA + 10;  // released later
    EXPECT_EQ(ModelUnusedCount(), 2u);
    // Found again by any case of its name, and taken out of the list.
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_GEOMETRY, u"A.MDL"), a);
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_SKELETON, u"a.mdl"), nullptr);
    ModelPurgeExpiredAt(releasedA);  // not earlier than now: kept
    EXPECT_EQ(ModelUnusedCount(), 2u);
    ModelPurgeExpiredAt(releasedA + 1);
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_GEOMETRY, u"a.mdl"), nullptr);
    EXPECT_EQ(ModelUnusedCount(), 1u);
    ModelRecordTake(b);
    EXPECT_EQ(ModelUnusedCount(), 0u);
    ModelPurgeExpiredAt(releasedA + 1000000);
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_GEOMETRY, u"b.mdl"), b);
    ModelRecordRelease(b, true);
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_GEOMETRY, u"b.mdl"), nullptr);
}

// The millisecond clock wraps: expiry compares by signed difference.
TEST_F(ModelRecordTest, ExpiryAcrossTheClockWrap) {
    ModelGeomRecord* a = NewGeom(u"a.mdl");
    ModelGeomRecord* b = NewGeom(u"b.mdl");
    ModelRecordRelease(a, false);
    ModelRecordRelease(b, false);
    a->m_expiry = 0xFFFFFF00u;
    b->m_expiry = 0x00000100u;  // after the wrap
    ModelPurgeExpiredAt(0x10);
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_GEOMETRY, u"a.mdl"), nullptr);
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_GEOMETRY, u"b.mdl"), b);
    ModelPurgeExpiredAt(0xFFFFFFF0u);  // before b's expiry by signed difference
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_GEOMETRY, u"b.mdl"), b);
}

// A derived skeleton shares its parent's arrays until it replaces one; each
// array is freed once, and a reset brings the parent's back.
TEST_F(ModelRecordTest, DerivedSkeletonsShareTheirParentsArrays) {
    ModelSkelRecord* parent = NewSkel(u"figure.mdl", 2);
    ModelSkelRecord* set    = NewSkel(u"walk.mdl", 2);
    ModelRecordTake(set);
    parent->m_lineage = {set};
    ModelRecordTake(parent);

    ModelSkelRecord* derived = ModelSkelDerive(parent);
    ModelRecordTake(derived);
    EXPECT_EQ(parent->m_instanceCount, 2u);
    EXPECT_EQ(set->m_instanceCount, 2u);
    EXPECT_TRUE(derived->m_bones.Shares(parent->m_bones));
    ASSERT_EQ(derived->m_lineage.size(), 1u);
    ModelSkelRecord* ownSet = derived->m_lineage[0];
    EXPECT_EQ(ownSet->m_parent, set);
    EXPECT_TRUE(ownSet->m_bones.Shares(set->m_bones));
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_SKELETON, u"figure.mdl"), parent);

    // A recombine gives the derived records their own bones.
    derived->m_bones.Adopt(std::vector<ModelBone>(1));
    ownSet->m_bones.Adopt(std::vector<ModelBone>(1));
    derived->m_skeletonFlags = MODEL_SKELETON_FLAG_COMPOSITED;
    EXPECT_EQ(parent->m_bones.Count(), 2u);
    ModelSkelReset(derived);
    EXPECT_TRUE(derived->m_bones.Shares(parent->m_bones));
    EXPECT_TRUE(ownSet->m_bones.Shares(set->m_bones));
    EXPECT_EQ(derived->m_skeletonFlags, 0u);
    EXPECT_EQ(derived->m_lineage[0], ownSet);
    EXPECT_EQ(parent->m_instanceCount, 2u);

    // Releasing the derived skeleton frees only what it owns.
    derived->m_bones.Adopt(std::vector<ModelBone>(3));
    ModelRecordRelease(derived, true);
    EXPECT_EQ(parent->m_bones.Count(), 2u);
    EXPECT_EQ(parent->m_sequences.Count(), 1u);
    EXPECT_EQ(parent->m_instanceCount, 1u);
    ModelPurgeUnused();  // the derived set, released by its holder
    EXPECT_EQ(set->m_instanceCount, 1u);
    EXPECT_EQ(set->m_bones.Count(), 2u);
    ModelRecordRelease(parent, false);
    ModelPurgeUnused();
    EXPECT_EQ(ModelRecordFind(MODEL_RECORD_SKELETON, u"walk.mdl"), nullptr);
}
