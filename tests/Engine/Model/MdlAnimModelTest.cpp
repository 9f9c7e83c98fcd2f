// The animation operations of model objects made from the sample figure:
// finding sequences with fallbacks, the sequence queries, passing sequences
// on to linked children, the pose's attachment points, and the checks that
// keep a skeleton and a geometry that do not match from ending the program.
#include <gtest/gtest.h>

#include <cmath>

#include "Engine/Model/MdlAnim.h"
#include "Engine/Model/MdlModelRig.h"
#include "support/LogCapture.h"

namespace {

class MdlAnimModelTest : public MdlModelTestBase {
protected:
    ~MdlAnimModelTest() override { SeqFallbacksResetForTest(); }
};

}  // namespace

TEST_F(MdlAnimModelTest, SequencesByIdWithFallbacksAndTheirQueries) {
    Put(0x6101);
    HModel  h = Make(0x6101);
    CModel* m = ModelFromHandle(h);
    ASSERT_EQ(m->m_skel->m_sequences.Count(), 2u);  // ids 1 and 2
    ModelPlayAnim(h, 2, 0);
    EXPECT_EQ(m->m_anim.current.sequence->id, 2u);
    EXPECT_TRUE(m->m_flags & MODEL_FLAG_POSE_DIRTY);
    ModelPlayAnim(h, 99, 0);  // unknown, no table: the first
    EXPECT_EQ(m->m_anim.current.sequence->id, 1u);
    const ModelSequenceFallback table[] = {{99, 2}, {98, 97}};
    ModelSetSequenceFallbacks(2, table);
    ModelPlayAnim(h, 99, 0);
    EXPECT_EQ(m->m_anim.current.sequence->id, 2u);
    ModelPlayAnim(h, 98, 0);  // falls back to an id the table lacks
    EXPECT_EQ(m->m_anim.current.sequence->id, 1u);

    uint32_t count = 9, first = 9;
    ModelGetSequenceRange(h, 2, &count, &first);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(first, 1u);
    ModelSequenceInfo info{};
    LogCapture        log;
    ModelGetSequenceInfo(h, 2, &info);  // = the count: logged, answers for sequence 0
    EXPECT_EQ(log.Count(u"Attempt to query invalid sequence 2 on model"), 1u);
    EXPECT_EQ(info.id, 1u);
    EXPECT_FLOAT_EQ(info.duration, 0.1f);
    EXPECT_FLOAT_EQ(info.value, 1.0f);
    uint32_t              markers = 0;
    const SequenceMarker* mk      = ModelGetSequenceMarkers(h, 0, &markers);
    ASSERT_EQ(markers, 2u);
    EXPECT_EQ(mk[1].code, 2u);
    EXPECT_EQ(ModelGetSequenceMarkers(h, 5, &markers), nullptr);
    EXPECT_EQ(markers, 0u);
    TArray<uint32_t> ids;
    ModelGetSequenceIds(h, &ids);
    ASSERT_EQ(ids.Count(), 2u);
    EXPECT_EQ(ids[1], 2u);
    EXPECT_DEATH(ModelPlaySequence(h, 2, 0), "seqIndex < m_skel->m_seqCount");
    EXPECT_DEATH(ModelBlendSequence(h, 0, 0, 1, 0.5f, 0.6f, 1), "rampInTime\\+rampOutTime<=blendTime");
    EXPECT_DEATH(ModelBlendSequence(h, 0, 0, 1, 0, 0, 0), "blendRatio > 0");
}

// Children that follow their parent take the sequence it starts; a temporary
// child keeps its time (SEQ_PLAY_CONTINUE).
TEST_F(MdlAnimModelTest, SequencesPassToFollowingChildren) {
    Put(0x6102);
    HModel parent = Make(0x6102), follower = Make(0x6102), own = Make(0x6102);
    ModelLink(parent, 7, follower, 0);
    ModelLink(parent, 7, own, MODEL_LINK_OWN_SEQUENCE);
    ModelPlayAnim(parent, 2, 0);
    EXPECT_EQ(ModelFromHandle(follower)->m_anim.current.sequence->id, 2u);
    EXPECT_EQ(ModelFromHandle(own)->m_anim.current.sequence->id, 1u);
    CModel* f = ModelFromHandle(follower);
    AnimAdvance(f, 3000);
    int32_t time = f->m_anim.current.time;
    f->m_flags |= MODEL_FLAG_TEMPORARY;
    ModelPlayAnim(parent, 2, 0);
    EXPECT_EQ(f->m_anim.current.time, time);
    EXPECT_TRUE(f->m_anim.current.flags & SEQ_PLAY_CONTINUE);
    f->m_flags &= ~MODEL_FLAG_TEMPORARY;
    ModelUnlink(parent, 7, follower);
    ModelUnlink(parent, 7, own);
}

// The pose places the attachment point with its bone: the chest's slot
// matrix carries the point at the chest's pivot.
TEST_F(MdlAnimModelTest, PosePlacesAttachmentPoints) {
    Put(0x6103);
    HModel  h = Make(0x6103, 0, {10, 20, 30});
    CModel* m = ModelFromHandle(h);
    TArray<HGrModel> list;
    ModelPlayAnim(h, 1, 0);
    ModelUpdate(h, 0.05f, &list, 0);
    const GrMatrix* chest = IGrModelGetWorldTransform(Gr(h), 1);
    const float     pivot[3] = {0, 60, 0};
    Vec3            want     = GrMatrixTransformPoint(*chest, pivot);
    EXPECT_NEAR(m->m_actionPoints[0].position[0], want.x, 1e-4f);
    EXPECT_NEAR(m->m_actionPoints[0].position[1], want.y, 1e-4f);
    EXPECT_NEAR(m->m_actionPoints[0].position[2], want.z, 1e-4f);
    EXPECT_EQ(m->m_actionPoints[0].key, 7u);
}

// The figure's emitters hang at points its skeleton does not have (a
// geometry from another file can do that): they are left unplaced and the
// mismatch logged once, instead of the program ending.
TEST_F(MdlAnimModelTest, EmittersBeyondTheSkeletonsPointsLogOnce) {
    Put(0x6104);
    HModel           h = Make(0x6104);
    TArray<HGrModel> list;
    LogCapture       log;
    for (int i = 0; i < 3; ++i) {
        ModelFromHandle(h)->m_flags |= MODEL_FLAG_POSE_DIRTY;
        ModelUpdate(h, 0.01f, &list, 0);
        list.SetCount(0);
    }
    EXPECT_EQ(log.Count(u"the skeleton places"), 1u);
}

// Clouds step once 5 ms have gathered (every third update of 2 ms), with the
// time gathered; a model without clouds never counts as having live emitters.
TEST_F(MdlAnimModelTest, EmittersStepOnGatheredTime) {
    Put(0x6105);
    Put(0x6106, [](ContentExpFile& f) {
        f.geometry.clouds.clear();
        f.geometry.obstacleTypes.clear();
    });
    CModel* withClouds = ModelFromHandle(Make(0x6105));
    CModel* without    = ModelFromHandle(Make(0x6106));
    ASSERT_FALSE(withClouds->m_iClouds.empty());
    for (int update = 1; update <= 6; ++update) {
        EXPECT_TRUE(AnimEmitters(withClouds, 200) || update % 3 == 0) << update;
        EXPECT_EQ(withClouds->m_emitterAccum, 200 * (update % 3)) << update;
        EXPECT_FALSE(AnimEmitters(without, 200));
    }
}
