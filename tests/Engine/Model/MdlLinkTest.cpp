// Links, attachment queries and opacity over the content writer's figure
// (one attachment point of key 7 unless a case adds more).
#include <gtest/gtest.h>

#include "Engine/Model/MdlAnim.h"
#include "MdlModelRig.h"
#include "support/LogCapture.h"

namespace {

constexpr uint32_t FIGURE = 0x5501;
constexpr uint32_t POINTS = 0x5502;  // points of keys 7, 0x8EBF, 0x64B0B3FA, 0x64B0B3FA
constexpr uint32_t EMPTY  = 0x5503;  // a file with nothing to draw

constexpr uint32_t LINK_FLAGS = MODEL_FLAG_TEMPORARY | MODEL_FLAG_FOLLOW_OPACITY | MODEL_FLAG_UPDATE_HIDDEN |
                                MODEL_FLAG_PLACED_BY_POSE | MODEL_FLAG_FOLLOW_SEQUENCE;

class MdlLinkTest : public MdlModelTestBase {
protected:
    MdlLinkTest() {
        Put(FIGURE);
        Put(POINTS, [](ContentExpFile& f) {
            f.skeleton.attachPoints = {{{7, 0, 0, 0, 1, 1}},
                                       {{0x8EBF, 0, 0, 0, 1, 1}},
                                       {{0x64B0B3FA, 0, 0, 0, 1, 1}},
                                       {{0x64B0B3FA, 0, 0, 0, 1, 1}}};
            f.skeleton.cylinders = {{{0, 20, 120, 0}}, {{1, 30, 100, 0}}, {{2, 44, 90, 0}}};
        });
        Put(EMPTY, [](ContentExpFile& f) { f.hasGeometry = false; });
    }
    static CModel* M(HModel h) { return ModelFromHandle(h); }
};

uint32_t Refs(HModel h) {
    return ModelFromHandle(h)->m_refCount.load();
}

}  // namespace

// Each link flag's effect on the child, and what the unlink takes back: the
// parent fades to 100 and plays sequence 2 before the links.
TEST_F(MdlLinkTest, EachLinkFlagAndItsUndoing) {
    const struct {
        uint32_t linkFlags;
        uint32_t childFlags;
        uint32_t opacity;   // the child's target
        uint32_t sequence;  // the child's current sequence id
        uint32_t seqFlags;
    } cases[] = {
        {0, MODEL_FLAG_FOLLOW_OPACITY | MODEL_FLAG_FOLLOW_SEQUENCE, 100, 2, SEQ_PLAY_NO_BLEND},
        {MODEL_LINK_TEMPORARY, MODEL_FLAG_TEMPORARY | MODEL_FLAG_FOLLOW_OPACITY | MODEL_FLAG_FOLLOW_SEQUENCE, 100, 2,
         SEQ_PLAY_NO_BLEND | SEQ_PLAY_HOLD},
        {MODEL_LINK_OWN_OPACITY, MODEL_FLAG_FOLLOW_SEQUENCE, 255, 2, SEQ_PLAY_NO_BLEND},
        {MODEL_LINK_UPDATE_HIDDEN, MODEL_FLAG_UPDATE_HIDDEN | MODEL_FLAG_FOLLOW_OPACITY | MODEL_FLAG_FOLLOW_SEQUENCE,
         100, 2, SEQ_PLAY_NO_BLEND},
        {MODEL_LINK_PLACED_BY_POSE,
         MODEL_FLAG_PLACED_BY_POSE | MODEL_FLAG_FOLLOW_OPACITY | MODEL_FLAG_FOLLOW_SEQUENCE, 100, 2,
         SEQ_PLAY_NO_BLEND},
        {MODEL_LINK_OWN_SEQUENCE, MODEL_FLAG_FOLLOW_OPACITY, 100, 1, 0},
        {MODEL_LINK_OWN_OPACITY | MODEL_LINK_OWN_SEQUENCE | MODEL_LINK_UPDATE_HIDDEN, MODEL_FLAG_UPDATE_HIDDEN, 255,
         1, 0},
    };
    HModel parent = Make(FIGURE);
    ModelSetOpacity(parent, 100);
    ModelPlayAnim(parent, 2, SEQ_PLAY_NO_BLEND);
    M(parent)->m_flags |= MODEL_CREATE_FULL_LOD;  // handed on to every child
    for (const auto& c : cases) {
        HModel  child = Make(FIGURE);
        CModel* k     = M(child);
        M(parent)->m_flags &= ~MODEL_FLAG_POSE_DIRTY;
        ModelLink(parent, 7, child, c.linkFlags);
        EXPECT_EQ(k->m_flags & LINK_FLAGS, c.childFlags) << c.linkFlags;
        EXPECT_TRUE(k->m_flags & MODEL_FLAG_LINKED);
        EXPECT_TRUE(k->m_flags & MODEL_CREATE_FULL_LOD);
        EXPECT_TRUE(M(parent)->m_flags & MODEL_FLAG_POSE_DIRTY);
        EXPECT_EQ(k->m_targetOpacity, c.opacity) << c.linkFlags;
        EXPECT_EQ(k->m_anim.current.sequence->id, c.sequence) << c.linkFlags;
        EXPECT_EQ(k->m_anim.current.flags, c.seqFlags) << c.linkFlags;
        EXPECT_EQ(Refs(child), 2u);
        EXPECT_EQ(k->m_parent, M(parent));

        ModelUnlink(parent, 7, child);
        EXPECT_EQ(k->m_flags & (LINK_FLAGS | MODEL_FLAG_LINKED), c.childFlags & MODEL_FLAG_UPDATE_HIDDEN)
            << c.linkFlags;
        EXPECT_TRUE(k->m_flags & MODEL_FLAG_POSE_DIRTY);
        EXPECT_EQ(Refs(child), 1u);
        EXPECT_EQ(M(parent)->m_childCount, 0u);
    }
}

// A temporary child must be built: one that is not is refused with its line
// and nothing of the link is left behind.
TEST_F(MdlLinkTest, AnUnbuiltTemporaryChildIsRefused) {
    HModel parent = Make(FIGURE), child = Make(EMPTY);
    ASSERT_EQ(ModelIsLoaded(child), 0u);
    LogCapture log;
    ModelLink(parent, 7, child, MODEL_LINK_TEMPORARY);
    EXPECT_EQ(log.Count(u"Model 0x005503: invalid model file cannot be linked"), 1u);
    EXPECT_TRUE(M(parent)->m_actionPoints[0].children.empty());
    EXPECT_EQ(M(parent)->m_childCount, 0u);
    EXPECT_FALSE(M(child)->m_flags & (MODEL_FLAG_LINKED | MODEL_FLAG_TEMPORARY));
    EXPECT_EQ(Refs(child), 1u);
    // Without flag 0x1 it hangs there like any other.
    ModelLink(parent, 7, child, 0);
    EXPECT_EQ(M(parent)->m_childCount, 1u);
}

// A model linked below itself would recurse in every update for ever: the
// parent itself and any model under the child are refused like a linked one.
TEST_F(MdlLinkTest, CyclesAreRefused) {
    HModel a = Make(FIGURE), b = Make(FIGURE), c = Make(FIGURE);
    ModelLink(a, 7, b, 0);
    ModelLink(b, 7, c, 0);
    const struct {
        const char* what;
        HModel      parent, child;
    } cases[] = {{"itself", a, a}, {"its grandparent", c, a}, {"its parent", b, a}};
    for (const auto& k : cases) {
        // The linked ones must be unlinked first; the cycle test holds even then.
        LogCapture log;
        ModelLink(k.parent, 7, k.child, 0);
        EXPECT_EQ(log.Count(u"ModelLink(): Trying to link model that is already linked"), 1u) << k.what;
        EXPECT_FALSE(M(k.child)->m_flags & MODEL_FLAG_LINKED) << k.what;
        EXPECT_EQ(Refs(k.child), 1u) << k.what;
    }
    EXPECT_EQ(M(a)->m_childCount, 1u);
    EXPECT_EQ(M(b)->m_childCount, 1u);
    EXPECT_EQ(M(c)->m_childCount, 0u);
    // Closing the top frees the chain that only the links held.
    Close(b);
    Close(c);
    EXPECT_EQ(ModelLiveCount(), 3u);
    Close(a);
    EXPECT_EQ(ModelLiveCount(), 0u);
}

// The material set changes only when the current opacity leaves or reaches
// 255; the target passes down to the children that follow it.
TEST_F(MdlLinkTest, OpacitySwitchesSetsOnlyAt255AndPassesDown) {
    HModel  h = Make(FIGURE), follower = Make(FIGURE), own = Make(FIGURE), grandchild = Make(FIGURE);
    CModel* m = M(h);
    ModelLink(h, 7, follower, 0);
    ModelLink(h, 7, own, MODEL_LINK_OWN_OPACITY);
    ModelLink(follower, 7, grandchild, 0);
    const CIGrMaterial* opaque      = IGrMaterialFromHandle(m->m_mtl.opaque->materials[0]);
    const CIGrMaterial* translucent = IGrMaterialFromHandle(m->m_mtl.translucent->materials[0]);
    ASSERT_NE(opaque, translucent);
    const HGrMaterial   marker = m->m_mtl.opaque->materials[1];
    const struct {
        uint32_t            opacity;
        const CIGrMaterial* material;  // null: the submodel keeps what it had
    } steps[] = {{200, translucent}, {100, nullptr}, {255, opaque}, {255, nullptr}};
    for (const auto& s : steps) {
        // A material no opacity step puts there shows whether the step set one.
        GrModelSetSubmodelMaterial(m->m_grModel, 0, marker);
        ModelApplyOpacity(m, s.opacity, false);
        EXPECT_EQ(m->m_opacity, s.opacity);
        EXPECT_EQ(Gr(h)->m_submodel[0].material, s.material ? s.material : IGrMaterialFromHandle(marker))
            << s.opacity;
        EXPECT_EQ(M(grandchild)->m_opacity, s.opacity);
        EXPECT_EQ(M(own)->m_opacity, 255u);
    }
    ModelApplyMaterialSet(m);  // back to what the opacity asks

    ModelSetOpacity(h, 0x17F);  // the low 8 bits
    EXPECT_EQ(m->m_targetOpacity, 0x7Fu);
    EXPECT_EQ(M(follower)->m_targetOpacity, 0x7Fu);
    EXPECT_EQ(M(grandchild)->m_targetOpacity, 0x7Fu);
    EXPECT_EQ(M(own)->m_targetOpacity, 255u);
    EXPECT_EQ(M(follower)->m_opacity, 255u);  // the update fades toward it
    ModelUnlink(follower, 7, grandchild);
    ModelUnlink(h, 7, follower);
    ModelUnlink(h, 7, own);
}

// Points keep file order with their duplicates; links take the first of a
// key; a child at point 0x8EBF keeps its time when the parent's sequence
// passes down, one at another point starts it anew.
TEST_F(MdlLinkTest, AttachmentQueriesAndSequencePropagation) {
    HModel        h = Make(POINTS, 0, {5, 6, 7});
    TArray<uint32_t> keys;
    ModelGetAttachmentKeys(h, &keys);
    ASSERT_EQ(keys.Count(), 4u);
    EXPECT_EQ(keys[1], 0x8EBFu);
    EXPECT_EQ(keys[3], 0x64B0B3FAu);

    // Before the first pose, the model's own position and forward.
    TArray<Vec3> positions, directions;
    ModelFindAttachments(h, 0x64B0B3FA, &positions, &directions);
    ASSERT_EQ(positions.Count(), 2u);
    EXPECT_EQ(positions[1].x, 5.0f);
    EXPECT_EQ(directions[1].y, 1.0f);

    HModel atSeven = Make(FIGURE), atKeep = Make(FIGURE);
    ModelLink(h, 7, atSeven, 0);
    ModelLink(h, 0x8EBF, atKeep, 0);
    EXPECT_EQ(M(h)->m_actionPoints[1].children.size(), 1u);
    for (HModel k : {atSeven, atKeep})
        AnimAdvance(M(k), 3000);
    ModelPlayAnim(h, 1, 0);
    EXPECT_EQ(M(atSeven)->m_anim.current.time, 0);
    EXPECT_EQ(M(atKeep)->m_anim.current.time, 3000);
    EXPECT_TRUE(M(atKeep)->m_anim.current.flags & SEQ_PLAY_CONTINUE);
    ModelUnlink(h, 7, atSeven);
    ModelUnlink(h, 0x8EBF, atKeep);
}

// Only kind 2, and only with exactly one point of key 0x64B0B3FA.
TEST_F(MdlLinkTest, SphereOfTheOnePoint) {
    Put(POINTS + 10, [](ContentExpFile& f) {
        f.skeleton.attachPoints = {{{7, 0, 0, 0, 1, 1}}, {{0x64B0B3FA, 0, 0, 0, 1, 1}}};
        f.skeleton.cylinders    = {{{0, 20, 120, 0}}, {{1, 30, 100, 0}}, {{2, 44, 90, 0}}};
    });
    HModel one = Make(POINTS + 10, 0, {1, 2, 3}), two = Make(POINTS), none = Make(FIGURE);
    float  radius = 0, top, bottom, expect;
    ModelGetCylinder(one, 2, &expect, &top, &bottom);
    const struct {
        HModel   model;
        uint32_t kind, result;
    } cases[] = {{one, 2, 1}, {one, 1, 0}, {two, 2, 0}, {none, 2, 0}};
    for (const auto& c : cases) {
        Vec3  centre{-1, -1, -1};
        radius = -1;
        EXPECT_EQ(ModelGetSphere(c.model, c.kind, &centre, &radius), c.result) << c.kind;
        EXPECT_EQ(radius, c.result ? expect : -1.0f);
        EXPECT_EQ(centre.z, c.result ? 3.0f : -1.0f);
    }
}
