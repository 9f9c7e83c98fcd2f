// Cloth pieces: the coarse mesh, its barycentric links, springs, weights and
// the validation that drops a coarse mesh hanging from nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "Base/Rtl/ByteOrder.h"
#include "Engine/Model/ModelCloth.h"
#include "content/ContentModel.h"
#include "support/LogCapture.h"

namespace {

// Reads header fields of an expanded piece by byte offset. Several offsets, such as 22 and 26, are
// not multiples of four, so the fields go through the byte loaders and not through a cast pointer.
// The accessors check no size: call them after `ok` is known to be true.
struct Expanded {
    bool                 ok;
    std::vector<uint8_t> bytes;
    uint8_t  flags() const { return bytes[12]; }
    uint32_t V() const { return LoadLe16(bytes.data() + 20); }
    uint32_t I() const { return LoadLe32(bytes.data() + 22); }
    uint32_t L() const { return LoadLe32(bytes.data() + 26); }
    uint32_t weights() const { return LoadLe16(bytes.data() + 34); }
    uint32_t springs() const { return LoadLe16(bytes.data() + 36); }
    uint32_t coarseSprings() const { return LoadLe16(bytes.data() + 38); }
    uint32_t Vc() const { return LoadLe16(bytes.data() + 40); }
    uint32_t Ic() const { return LoadLe32(bytes.data() + 42); }
};

// Serialises a piece and expands it again. On success the read cursor must stand at the end of the
// input, so a reader that stops early or overruns is caught here for each test that uses this
// helper.
Expanded Expand(const ContentModelCloth& c) {
    ContentBytes in;
    ContentModelWriteCloth(c, &in);
    Expanded       e;
    const uint8_t* p = in.data();
    e.ok             = ModelClothExpand(&p, in.data() + in.size(), &e.bytes);
    if (e.ok) {
        EXPECT_EQ(p, in.data() + in.size());
    }
    return e;
}

ContentModelCloth Banner() {
    ContentModelFile file;
    ContentModelBanner(&file);
    return file.geometry.cloths[0];
}

// A quad of two triangles over vertices 0..3 with `locked` of them locked.
ContentModelCloth Quad(uint16_t locked, uint8_t bend) {
    ContentModelCloth c;
    c.lockCount = locked;
    c.bend      = bend;
    c.flags     = CLOTH_FLAG_NO_COARSE;
    c.positions = {{{0, 0, 0}}, {{10, 0, 0}}, {{0, 10, 0}}, {{10, 10, 0}}};
    // The triangles share edge 1-2, which leaves five distinct edges: 0-1, 0-2, 1-2, 1-3 and 2-3.
    // The spring counts below rest on this.
    c.indices   = {0, 2, 1, 1, 2, 3};
    // The writer gets one float per locked vertex, so this list must grow with the lock count.
    c.floats.assign(locked, 1.0f);
    return c;
}

}  // namespace

TEST(ModelClothTest, BannerWithItsCoarseMesh) {
    ContentModelCloth c = Banner();
    Expanded          e = Expand(c);
    ASSERT_TRUE(e.ok);
    EXPECT_EQ(e.flags() & CLOTH_FLAG_NO_COARSE, 0);
    EXPECT_EQ(e.V(), 20u);
    EXPECT_EQ(e.L(), 4u);
    // Locked vertices carry no weight: 20 vertices less 4 locked leaves 16.
    EXPECT_EQ(e.weights(), 16u);
    EXPECT_GT(e.Ic(), 0u);
    EXPECT_LT(e.Ic(), e.I());
    EXPECT_GE(e.Vc(), 4u);
    EXPECT_LT(e.Vc(), 20u);
    // Walk to the weights and the links of the dropped vertices.
    size_t   at     = CLOTH_HEAD + 4 * (1 + 1 + 4) + 20 * 20 + 2 * e.I() + 36;
    float    w[3];
    std::memcpy(w, e.bytes.data() + at, 4);
    EXPECT_EQ(w[0], 0.0f);  // vertex 4 weighs 255 before renumbering; wherever it went, one of them is 1
    float sum = 0;
    for (uint32_t i = 0; i < 16; ++i) {
        std::memcpy(w, e.bytes.data() + at + 4 * i, 4);
        EXPECT_TRUE(w[0] == 0.0f || w[0] == 1.0f || std::fabs(w[0] - 128.0f / 255) < 1e-6f);
        sum += w[0];
    }
    // With each value limited to 0, 1 or 128/255, this sum of about 1.50196 fits exactly one 1 and
    // one 128/255. Three times 128/255 would be 1.50588, well outside the tolerance.
    EXPECT_NEAR(sum, 1.0f + 128.0f / 255, 1e-5f);
    at += 4 * 16 + 8 * e.springs() + 8 * e.coarseSprings() + 2 * e.Ic();
    uint32_t dropped = e.V() - e.Vc();
    // Each dropped vertex has three float weights (12 bytes) and three 16-bit vertex numbers (6
    // bytes), the weights of all of them first. This must hold before the loop below reads to the
    // end of the buffer.
    ASSERT_EQ(e.bytes.size(), at + 12 * dropped + 6 * dropped);
    for (uint32_t i = 0; i < dropped; ++i) {
        std::memcpy(w, e.bytes.data() + at + 12 * i, 12);
        EXPECT_NEAR(w[0] + w[1] + w[2], 1.0f, 1e-5f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_TRUE(std::isfinite(w[k]));
            // A link may name only vertices that the coarse mesh kept.
            EXPECT_LT(LoadLe16(e.bytes.data() + at + 12 * dropped + 6 * i + 2 * k), e.Vc());
        }
    }
}

TEST(ModelClothTest, SpringsOfAQuad) {
    // Without locks the five edges give five springs, and `bend` adds one. Locking vertices 0 and
    // 1 removes edge 0-1, whose two ends can no longer move, so both counts fall by one.
    const struct {
        uint16_t locked;
        uint8_t  bend;
        uint32_t springs;
    } rows[] = {{0, 0, 5}, {0, 1, 6}, {2, 0, 4}, {2, 1, 5}};
    for (const auto& r : rows) {
        Expanded e = Expand(Quad(r.locked, r.bend));
        ASSERT_TRUE(e.ok);
        EXPECT_EQ(e.springs(), r.springs) << r.locked << " " << int(r.bend);
        EXPECT_EQ(e.Ic(), 0u);
        EXPECT_EQ(e.Vc(), 0u);
    }
    // All locked: nothing to coarsen, no springs.
    ContentModelCloth all = Quad(4, 1);
    // Clearing the flag asks for a coarse mesh; the expansion has to set it again by itself when
    // no vertex is free.
    all.flags             = 0;
    Expanded e            = Expand(all);
    ASSERT_TRUE(e.ok);
    EXPECT_TRUE(e.flags() & CLOTH_FLAG_NO_COARSE);
    EXPECT_EQ(e.springs(), 0u);
}

TEST(ModelClothTest, WeightBytes) {
    ContentModelCloth c = Quad(1, 0);
    // Vertex 0 is locked, so the stored weights start at vertex 1. A byte is divided by 255: 255
    // gives 1, 0 gives 0 and 51 gives 0.2.
    c.weights           = {{1, 255}, {2, 0}, {3, 51}};
    Expanded e          = Expand(c);
    ASSERT_TRUE(e.ok);
    // Same layout as the banner's, with one locked vertex, four vertices and six indices; the 36
    // bytes counted there before the weights are absent here.
    size_t at = CLOTH_HEAD + 4 * (1 + 1 + 1) + 20 * 4 + 2 * 6 + 0;
    float  w[3];
    std::memcpy(w, e.bytes.data() + at, 12);
    EXPECT_EQ(w[0], 1.0f);
    EXPECT_EQ(w[1], 0.0f);
    EXPECT_EQ(w[2], 0.2f);
}

TEST(ModelClothTest, ValidationDropsAMeshHangingFromNothing) {
    // Triangle 0-1-2 holds the locked vertex 0; the island 3-4-5 does not.
    uint16_t   indices[] = {0, 1, 2, 3, 4, 5};
    LogCapture log;
    EXPECT_FALSE(ClothValidate(6, 6, indices, 1));
    EXPECT_TRUE(log.Has(u"Cloth edge (3, 4) is not connected to a locked vertex."));
    // Three indices leave the island out. Vertices 3 to 5 are then unused, which is allowed as
    // long as they are not locked.
    EXPECT_TRUE(ClothValidate(6, 3, indices, 1));
    EXPECT_FALSE(ClothValidate(6, 3, indices, 4));  // vertex 3 locked but unused
    // What used to assert drops the mesh.
    EXPECT_FALSE(ClothValidate(6, 0, indices, 1));
    // Four indices do not make whole triangles.
    EXPECT_FALSE(ClothValidate(6, 4, indices, 1));
    EXPECT_FALSE(ClothValidate(6, 3, indices, 0));
}

TEST(ModelClothTest, MalformedPieces) {
    // The banner has 20 vertices, so 20 is the first invalid vertex number and 21 the first
    // invalid lock count. The lock row resizes `floats` too, which leaves the count as its one
    // error. Coincident vertices are the one case that still succeeds: the spring of length 0 is
    // left out and the piece is kept.
    const struct {
        const char*                      name;
        void (*mutate)(ContentModelCloth*);
        bool                             ok;
        const char16_t*                  log;
    } rows[] = {
        {"coincident vertices", [](ContentModelCloth* c) { c->positions[5] = c->positions[4]; }, true,
         u"of length 0 left out"},
        {"position not finite", [](ContentModelCloth* c) { c->positions[3][0] = INFINITY; }, false, u"positions"},
        {"weight on a locked vertex", [](ContentModelCloth* c) { c->weights = {{0, 9}}; }, false, u"weight vertex"},
        {"weight past the vertices", [](ContentModelCloth* c) { c->weights = {{20, 9}}; }, false, u"weight vertex"},
        {"more locks than vertices", [](ContentModelCloth* c) { c->lockCount = 21; c->floats.resize(21); }, false,
         u"more locked vertices"},
        {"index past the vertices", [](ContentModelCloth* c) { c->indices[4] = 20; }, false, u"index"},
        {"nine coordinate sets", [](ContentModelCloth* c) { c->sets = 9; }, false, u"texture coordinate sets"},
    };
    for (const auto& r : rows) {
        ContentModelCloth c = Banner();
        r.mutate(&c);
        LogCapture log;
        Expanded   e = Expand(c);
        EXPECT_EQ(e.ok, r.ok) << r.name;
        EXPECT_TRUE(log.Has(r.log)) << r.name;
    }
    // Cut anywhere: refused, never read past the end.
    ContentBytes in;
    ContentModelWriteCloth(Banner(), &in);
    LogCapture log;
    for (size_t cut = 0; cut < in.size(); cut += 7) {
        // The part is copied into a vector of its own size, so its end is the end of the
        // allocation and not merely a place inside the full piece. The first cut is empty.
        std::vector<uint8_t> part(in.begin(), in.begin() + long(cut)), out;
        const uint8_t*       p = part.data();
        EXPECT_FALSE(ModelClothExpand(&p, part.data() + part.size(), &out)) << cut;
    }
}
