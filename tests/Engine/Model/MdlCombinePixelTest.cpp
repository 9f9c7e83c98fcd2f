// A composite drawn on the GL ES back end (llvmpipe, no display) covers the
// same pixels as its parts drawn as separate models of the same skeleton
// (written with stack climbs) in the same pose: the combine's merged
// vertices, renumbered groups and compacted bones draw what the parts drew.
#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "support/ModelGlScene.h"

namespace {

constexpr uint32_t kSkel = 0x7201, kParts = 0x7210, kSeparate = 0x7220;
constexpr uint32_t kClear = 0xFF000000;

// Bones: hips, spine (child of hips), arm (child of spine), spare (child of
// hips, unused), leg (child of hips). Parents as the composite names them,
// and the same hierarchy as stack climbs.
constexpr uint32_t kBones = 5;
constexpr uint32_t kParent[kBones] = {0, 1, 2, 1, 1};
constexpr uint32_t kClimb[kBones]  = {0, 0, 0, 2, 1};

float Bits(uint32_t w) {
    float f;
    std::memcpy(&f, &w, 4);
    return f;
}

ContentExpSkeleton Skeleton(bool composite) {
    ContentExpSkeleton s;
    s.flags = composite ? 0x1 : 0;
    s.bones.clear();
    for (uint32_t b = 0; b < kBones; ++b) {
        ContentExpBone bone;
        bone.pivot = {float(b) * 6 - 12, float(b) * 4, 0};
        bone.flags = composite ? kParent[b] : kClimb[b];
        bone.rotTimes  = {0, 10000};
        bone.rotations = {{{0, 0, 0, 1}}, {{0, 0, 0.2588190f * float(b % 3), 0.9659258f}}};
        bone.posTimes  = {0, 10000};
        bone.positions = {{{0, 0, 0}}, {{float(b) * 2, -float(b), 0}}};
        s.bones.push_back(bone);
    }
    s.boneChunkFlags = 2;
    return s;
}

// A face of a grid of n x n quads in z = 0, facing -z, its rows skinned
// bottom to top to the bones given (each row one group, alternate rows
// blending the two bones around them); the top row seams with key a.
ContentExpGeoset Face(float x0, float y0, float x1, float y1, const std::vector<uint32_t>& bones, uint32_t seamTop,
                      uint32_t seamBottom) {
    const uint32_t   n = 4;
    ContentExpGeoset g;
    g.fvfWord     = 0x17;
    g.stride      = 36;
    g.vertexCount = (n + 1) * (n + 1);
    g.groupCounts.clear();
    g.transforms.clear();
    for (uint32_t r = 0; r <= n; ++r) {
        const uint32_t k = r * uint32_t(bones.size() - 1) / n;
        if (r % 2 && k + 1 < bones.size()) {
            g.groupCounts.push_back(2);
            g.transforms.insert(g.transforms.end(), {bones[k], bones[k + 1]});
        } else {
            g.groupCounts.push_back(1);
            g.transforms.push_back(bones[k]);
        }
    }
    for (uint32_t r = 0; r <= n; ++r) {
        for (uint32_t c = 0; c <= n; ++c) {
            const float x = x0 + (x1 - x0) * float(c) / n, y = y0 + (y1 - y0) * float(r) / n;
            g.vertices.insert(g.vertices.end(), {x, y, 0, Bits(r), 0, 0, -1, float(c) / n, 1 - float(r) / n});
            const uint32_t v = r * (n + 1) + c;
            if (r == 0 && seamBottom)
                g.seams.push_back({v, seamBottom, c});
            if (r == n && seamTop)
                g.seams.push_back({v, seamTop, c});
        }
    }
    std::vector<uint16_t> tris;
    for (uint32_t r = 0; r < n; ++r)
        for (uint32_t c = 0; c < n; ++c) {
            const uint16_t a = uint16_t(r * (n + 1) + c), b = uint16_t(a + 1), d = uint16_t(a + n + 1), e = uint16_t(d + 1);
            tris.insert(tris.end(), {a, d, b, b, d, e});  // clockwise as seen from -z
        }
    g.indices = {tris, tris, tris};
    return g;
}

size_t Covered(const std::vector<uint32_t>& frame) {
    size_t n = 0;
    for (uint32_t p : frame)
        n += p != kClear;
    return n;
}

}  // namespace

TEST(MdlCombinePixel, TheCompositeCoversThePixelsOfItsParts) {
    ModelGlScene scene;
    ASSERT_TRUE(scene.Ready());
    const std::u16string texture = scene.Texture("white.dds", 4, 4, [](uint32_t, uint32_t) { return 0xFFFFFFFF; });
    // The body from the hips up the spine to the arm, the legs from the leg up
    // to the hips, welded at y = 0 where both follow the hips (a weld between
    // different bones would close the crack that separate parts open).
    const std::array<ContentExpGeoset, 2> faces = {Face(-20, 0, 20, 40, {0, 1, 2}, 0, 9),
                                                   Face(-20, -40, 20, 0, {4, 0}, 9, 0)};

    ContentExpFile skel;
    skel.hasGeometry = false;
    skel.skeleton    = Skeleton(true);
    scene.Put(kSkel, skel);
    std::vector<uint32_t> ids;
    std::vector<HModel>   separate;
    for (uint32_t i = 0; i < faces.size(); ++i) {
        ContentExpFile part;
        part.hasSkeleton = false;
        part.textures    = {texture};
        ContentExpLayered& m = part.geometry.layered[0];
        m.flags              = 0;
        m.stages[0].texOp    = 0;
        m.stages[0].texFlags = 0x6;
        part.geometry.geosets = {faces[i]};
        scene.Put(kParts + i, part);
        ids.push_back(kParts + i);
        // The same part as a model of its own, over the skeleton with climbs.
        part.hasSkeleton = true;
        part.skeleton    = Skeleton(false);
        scene.Put(kSeparate + i, part);
        separate.push_back(scene.Create(kSeparate + i, {0, 0, 150}));
        ASSERT_TRUE(ModelIsLoaded(separate.back()));
    }
    HModel composite = ModelCreateFromSkeleton(ModelIdName(kSkel).c_str(), {0, 0, 150}, 0, nullptr);
    scene.models.push_back(composite);
    std::vector<uint32_t> words(ids.size());
    ModelRecombineIds(composite, uint32_t(ids.size()), ids.data(), words.data());
    ASSERT_TRUE(ModelIsLoaded(composite));
    ASSERT_EQ(ModelFromHandle(composite)->m_geom->m_geosets.size(), 1u);
    EXPECT_EQ(ModelFromHandle(composite)->m_skel->m_bones.Count(), kBones - 1);  // the spare bone goes
    scene.Camera(60);

    for (float seconds : {0.0f, 0.04f, 0.1f}) {
        SCOPED_TRACE(seconds);
        for (HModel h : separate)
            ModelGlScene::Pose(h, 1, seconds);
        ModelGlScene::Pose(composite, 1, seconds);
        const std::vector<uint32_t> parts = scene.Draw(separate, kClear);
        const std::vector<uint32_t> whole = scene.Draw({composite}, kClear);
        size_t                      differ = 0;
        for (size_t p = 0; p < parts.size(); ++p)
            differ += (parts[p] != kClear) != (whole[p] != kClear);
        EXPECT_GT(Covered(parts), parts.size() / 10);
        EXPECT_LE(differ, parts.size() * 5 / 1000) << Covered(parts) << " " << Covered(whole);
    }
}
