// Buffers of the Direct3D 9 back end on the recording device: pooled and
// dedicated blocks, lock flags, the frame step (transient frees, idle blocks,
// compaction), block creation fallbacks, and geoset and dynaset items from
// the fake graphics core with the bytes the recorder's buffers received.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "Engine/Gr/Dx9/Dx9Buffer.h"
#include "Engine/Gr/Dx9/Dx9Fvf.h"
#include "Engine/Gr/GrFvf.h"
#include "support/Dx9Rig.h"
#include "support/LogCapture.h"

namespace {

// Each test runs on a freshly started rig, calls the buffer functions directly and then reads back
// what the recording device was asked to do. A check on recorded calls covers the time since the
// last Take, so tests call Take just before the step they measure.
class Dx9BufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        ASSERT_TRUE(rig.Start());
        c = rig.Context();
        // The bone limit of 20 lies below the 30 palette entries set next. A group such as 25
        // therefore has a valid matrix and is still past the limit, which is what the skinning
        // test needs.
        c->maxBones = 20;
        rig.fake.models[1].palette.assign(30, GrMatrix{});
        for (GrMatrix& m : rig.fake.models[1].palette)
            GrMatrixIdentity(&m);
        rig.rec.Take();
    }
    DxBufferAllocator* Allocator() { return IDxBufferGetAllocator(c); }
    // Model 1 is the one SetUp gives a palette, and frustum 1 is the one the sorting test gives a
    // depth plane, so items made here find both without further setup.
    static DdiCmdDrawItem Item(uint32_t type, uint32_t id, uint32_t flags = 0) {
        DdiCmdDrawItem item{};
        item.hdr.type   = type;
        item.hdr.bytes  = sizeof(item);
        item.geometryId = id;
        item.modelId    = 1;
        item.frustumId  = 1;
        item.flags      = flags;
        return item;
    }
    // A geoset of positions, with group words when given.
    GrDdiFakeGeoset& Geoset(uint32_t id, uint32_t vertices, const std::vector<uint16_t>& indices,
                            const std::vector<uint32_t>& groups = {}) {
        // Refills the fake's entry in place and returns a reference to it. When groups is not
        // empty it needs at least one word per vertex, as groups[v] is read without a check.
        GrDdiFakeGeoset& g = rig.fake.geosets[id];
        g.fvf              = GR_FVF_POSITION | (groups.empty() ? 0 : GR_FVF_GROUP);
        g.vertexCount      = vertices;
        g.vertices.clear();
        for (uint32_t v = 0; v < vertices; ++v) {
            // Vertex 2 becomes (2, 4, 6). Every position differs, and z grows with the index, so
            // depth order can be worked out from the indices alone.
            float xyz[3] = {float(v), float(2 * v), float(3 * v)};
            const auto* p = reinterpret_cast<const uint8_t*>(xyz);
            g.vertices.insert(g.vertices.end(), p, p + 12);
            if (!groups.empty()) {
                const auto* w = reinterpret_cast<const uint8_t*>(&groups[v]);
                // The group word follows the position directly, so a vertex takes 16 bytes with
                // groups and 12 without.
                g.vertices.insert(g.vertices.end(), w, w + 4);
            }
        }
        g.indices = indices;
        return g;
    }
    // Evictions are listed along with the creations so that the fallback test can check where the
    // eviction falls between two attempts.
    std::vector<std::string> Creations() const {
        return rig.rec.Only({"CreateVertexBuffer", "CreateIndexBuffer", "EvictManagedResources"});
    }

    Dx9Rig      rig;
    Dx9Context* c = nullptr;
};

// Offsets are rounded up to a multiple of the stride: after 100 bytes a stride of 24 starts at 120
// and ends at 144. Sharing stops just below two thirds of the 262144 byte block, so 174761 bytes
// still join it and 174762 get a block of exactly their size.
TEST_F(Dx9BufferTest, SmallRequestsShareBlocksAndLargeOnesGetTheirOwn) {
    DxBufferAllocator* a = Allocator();
    struct Case {
        uint32_t    stride, count;
        bool        transient;
        uint32_t    offset;
        std::string created;  // "" when the request joins a block
    } cases[] = {
        {4, 25, false, 0, "CreateVertexBuffer(262144, 0x208, 0, 0)"},  // fill 100
        {24, 1, false, 120, ""},                                       // pad 20
        {1, 174761, false, 144, ""},                                   // still pooled
        {1, 174762, false, 0, "CreateVertexBuffer(174762, 0x208, 0, 0)"},
        {24, 1, true, 0, "CreateVertexBuffer(262144, 0x208, 0, 0)"},  // transient: a block of its own kind
        {24, 1, true, 24, ""},
    };
    // The cases build on each other: each expected offset depends on what the earlier rows left in
    // the blocks, so their order matters.
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.stride) + " x " + std::to_string(k.count));
        rig.rec.Take();
        DxBufferAlloc* alloc = IDxBufferAlloc(a, c, true, k.stride, k.count, k.transient);
        ASSERT_NE(alloc, nullptr);
        EXPECT_EQ(alloc->offset, k.offset);
        EXPECT_EQ(alloc->offset % k.stride, 0u);
        std::vector<std::string> made = Creations();
        EXPECT_EQ(made, k.created.empty() ? std::vector<std::string>{}
                                          : std::vector<std::string>{k.created});
    }
    // Past 32 bits: refused with one line, nothing made.
    LogCapture log;
    rig.rec.Take();
    // 0x10000 x 0x10000 is 2^32, which would wrap to 0 in 32 bits and look like a tiny request.
    EXPECT_EQ(IDxBufferAlloc(a, c, true, 0x10000, 0x10000, false), nullptr);
    EXPECT_TRUE(Creations().empty());
    EXPECT_EQ(log.Count(u"too large"), 1u);
}

TEST_F(Dx9BufferTest, LocksDiscardATransientBlockOncePerFrame) {
    DxBufferAllocator* a = Allocator();
    DxBufferAlloc*     t1 = IDxBufferAlloc(a, c, true, 12, 2, true);
    DxBufferAlloc*     t2 = IDxBufferAlloc(a, c, true, 12, 2, true);
    DxBufferAlloc*     s1 = IDxBufferAlloc(a, c, false, 2, 3, false);
    rig.rec.Take();
    // The first lock of the transient block discards (0x2000). The second, in the same frame, must
    // use no-overwrite (0x1000), since another discard would throw away what t1 wrote. The static
    // index block gets no-overwrite on its first lock too. All three carry no-system-lock (0x800).
    ASSERT_NE(IDxBufferLock(a, c, t1), nullptr);
    ASSERT_NE(IDxBufferLock(a, c, t2), nullptr);
    ASSERT_NE(IDxBufferLock(a, c, s1), nullptr);
    // With this compatibility flag set, the same allocation is locked with flags 0 instead of
    // 0x1800.
    c->adapter.compatFlags |= COMPAT_LOCK_WITHOUT_FLAGS;
    ASSERT_NE(IDxBufferLock(a, c, t2), nullptr);
    // The recorder numbers its objects across the device's own: names aside.
    std::vector<std::string> want = {", 0, 24, 0x2800)", ", 24, 24, 0x1800)", ", 0, 6, 0x1800)",
                                     ", 24, 24, 0x0)"};
    std::vector<std::string> got = rig.rec.Only({"Lock"});
    ASSERT_EQ(got.size(), 4u);
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i].substr(got[i].find(',')), want[i]) << got[i];
    // A driver failure asks for a reset and hands out nothing.
    c->adapter.compatFlags &= ~COMPAT_LOCK_WITHOUT_FLAGS;
    rig.rec.Script("Lock", {D3DERR_DRIVERINTERNALERROR});
    EXPECT_EQ(IDxBufferLock(a, c, s1), nullptr);
    EXPECT_EQ(c->resetPending, 1u);
}

TEST_F(Dx9BufferTest, BlockCreationFallsBackToEvictionAndSystemMemory) {
    DxBufferAllocator* a = Allocator();
    // Scripted results are used up one per call. Two failures cover the first attempt and the
    // retry after eviction, so the third attempt, in system memory (pool 2), succeeds.
    rig.rec.Script("CreateIndexBuffer", {DX9_FAIL, DX9_FAIL});
    ASSERT_NE(IDxBufferAlloc(a, c, false, 2, 3, false), nullptr);
    std::vector<std::string> want = {
        "CreateIndexBuffer(262144, 0x208, 101, 0)", "EvictManagedResources()",
        "CreateIndexBuffer(262144, 0x208, 101, 0)", "CreateIndexBuffer(262144, 0x208, 101, 2)"};
    EXPECT_EQ(Creations(), want);

    struct Case {
        std::vector<Dx9Result> script;
        uint32_t               resetPending;
    } cases[] = {
        {{DX9_FAIL, DX9_FAIL, DX9_FAIL}, 0},
        {{D3DERR_DRIVERINTERNALERROR}, 1},
    };
    // Vertex requests are used because no vertex block exists yet, and a failed case leaves none
    // behind, so each case has to create one. Three plain failures use up every fallback without
    // asking for a reset. A driver error gives up at once: a retry would have succeeded, as only
    // one failure is scripted.
    for (const Case& k : cases) {
        c->resetPending = 0;
        rig.rec.Script("CreateVertexBuffer", k.script);
        EXPECT_EQ(IDxBufferAlloc(a, c, true, 12, 1, false), nullptr);
        EXPECT_EQ(c->resetPending, k.resetPending);
    }
}

TEST_F(Dx9BufferTest, FrameStepFreesReleasesIdleBlocksAndCompacts) {
    DxBufferAllocator* a = Allocator();
    // A dedicated transient block goes with its allocation.
    IDxBufferAlloc(a, c, true, 1, 200000, true);
    uint32_t live = rig.rec.LiveObjects();
    IDxBufferFrameStep(a);
    EXPECT_EQ(rig.rec.LiveObjects(), live - 1);

    // Idle blocks: used in this frame, then 600 frames untouched survive, 601 do not.
    DxBufferAlloc* kept = IDxBufferAlloc(a, c, true, 12, 1, false);
    // The first step closes the frame in which the block was used, and the other 600 count as
    // idle. The step after the loop is the 601st idle one and releases the block. The allocation
    // itself outlives it, with Block() then null.
    for (int f = 0; f < 601; ++f)
        IDxBufferFrameStep(a);
    EXPECT_NE(kept->Block(), nullptr);
    IDxBufferFrameStep(a);
    EXPECT_EQ(kept->Block(), nullptr);

    // Compaction: fill over 3/4 with live strictly under 1/4.
    struct Case {
        uint32_t live;
        bool     compacted;
    } cases[] = {{60000, true}, {65536, false}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.live);
        // Both requests together fill 200000 bytes, over three quarters of 262144 (196608). A
        // quarter is 65536, so 60000 live bytes allow compaction while exactly 65536 do not.
        DxBufferAlloc* survivor = IDxBufferAlloc(a, c, false, 2, k.live / 2, false);
        DxBufferAlloc* hole     = IDxBufferAlloc(a, c, false, 2, (200000 - k.live) / 2, false);
        ASSERT_EQ(survivor->Block(), hole->Block());
        // Kept in a variable because survivor->Block() is null after compaction, while the block
        // itself stays and its live count is still checked.
        DxBuffer* block = survivor->Block();
        IDxBufferRelease(a, hole);
        IDxBufferTouch(a, survivor);
        rig.rec.Take();
        IDxBufferFrameStep(a);
        EXPECT_EQ(block->live, k.compacted ? 0u : k.live);
        EXPECT_EQ(survivor->Block() == nullptr, k.compacted);
        EXPECT_EQ(rig.rec.Only({"Lock"}).size(), k.compacted ? 1u : 0u);
        IDxBufferRelease(a, survivor);
        IDxBufferFrameStep(a);
        // Start the next case on a block of its own.
        IDxBufferDestroyAllocator(c);
        // The old pointer is dead once the allocator is destroyed, so it has to be fetched again.
        a = Allocator();
    }
}

TEST_F(Dx9BufferTest, GeosetsAreCachedUntilEvictedAndSortedIndicesNever) {
    const uint32_t id = 5;
    Geoset(id, 4, {0, 1, 2, 2, 1, 3});
    // This plane makes depth equal to z. Triangle 0 1 2 has z values 0, 3, 6 and triangle 2 1 3
    // has 6, 3, 9, so the second is farther away and has to come first.
    rig.fake.frustums[1].depthPlanes = {0, 0, 1, 0};
    DdiCmdDrawItem   sorted = Item(DDI_CMD_BATCH_GEOSET, id, DDI_ITEM_SORT_MAX);
    DdiCmdDrawItem   plain  = Item(DDI_CMD_BATCH_GEOSET, id);
    DxBufferPrepared out;
    IDxBufferGetGeoset(c, 0, &sorted, &out);
    ASSERT_NE(out.index, nullptr);
    // Sorted indices depend on the view and stay out of the table, while the vertices do not
    // change with it and are cached even by a sorted draw.
    EXPECT_EQ(c->geosetIndexTable[id].alloc, nullptr);
    ASSERT_NE(c->geosetVertexTable[id].alloc, nullptr);
    // The far triangle first: 2 1 3 holds the deeper vertices (z = 3 x index).
    const std::vector<uint8_t>& bytes = Dx9RecorderBufferBits(out.index->Block()->index);
    uint16_t order[6];
    std::memcpy(order, bytes.data() + out.index->offset, sizeof(order));
    EXPECT_EQ(std::vector<uint16_t>(order, order + 6), (std::vector<uint16_t>{2, 1, 3, 0, 1, 2}));
    IDxBufferGetGeoset(c, 0, &plain, &out);
    ASSERT_NE(c->geosetIndexTable[id].alloc, nullptr);
    EXPECT_EQ(out.index, c->geosetIndexTable[id].alloc);
    EXPECT_EQ(out.vertexCount, 4u);
    EXPECT_EQ(out.fvf, uint32_t(D3DFVF_XYZ));

    // Cached: nothing is built again.
    rig.rec.Take();
    IDxBufferGetGeoset(c, 0, &plain, &out);
    EXPECT_TRUE(rig.rec.Only({"Lock"}).empty());

    // Released with command 28: freed at the next frame step, built again on use.
    IDxBufferDestroyGeoset(c, id);
    IDxBufferDestroyGeoset(c, 999);  // never drawn: harmless
    IDxBufferFrameStep(c);
    IDxBufferGetGeoset(c, 0, &plain, &out);
    // One lock refills the vertices and one the indices.
    EXPECT_EQ(rig.rec.Only({"Lock"}).size(), 2u);
}

// The highest group of any vertex decides the skinning, not the last
// vertex's: a geoset with group 25 in the middle (past maxBones 20) is
// skinned on the CPU and never cached.
TEST_F(Dx9BufferTest, HighestGroupOfAnyVertexDecidesCpuSkinning) {
    struct Case {
        std::vector<uint32_t> groups;
        uint32_t              compat;
        bool                  software;
    } cases[] = {
        {{0, 1, 2, 0}, 0, false},
        {{0, 25, 2, 0}, 0, true},
        {{0, 1, 2, 0}, COMPAT_SOFTWARE_SKINNING, true},
    };
    uint32_t id = 10;
    for (const Case& k : cases) {
        SCOPED_TRACE(id);
        c->adapter.compatFlags = k.compat;
        // Each case takes a new id, because a geoset cached by an earlier case would be reused
        // instead of being examined again.
        Geoset(++id, 4, {0, 1, 2, 2, 1, 3}, k.groups);
        DdiCmdDrawItem   item = Item(DDI_CMD_BATCH_GEOSET, id);
        DxBufferPrepared out;
        IDxBufferGetGeoset(c, 0, &item, &out);
        ASSERT_NE(out.vertex, nullptr);
        EXPECT_EQ(out.software, k.software ? 1u : 0u);
        // Vertices skinned on the CPU are left with a plain position. Otherwise the format keeps a
        // packed bone index for the hardware.
        EXPECT_EQ(out.fvf, k.software ? uint32_t(D3DFVF_XYZ)
                                      : uint32_t(D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR));
        EXPECT_EQ(c->geosetVertexTable[id].alloc != nullptr, !k.software);
    }
}

TEST_F(Dx9BufferTest, OutsideDataThatWouldRunPastTheBuffersIsNotDrawn) {
    LogCapture log;
    Geoset(20, 3, {0, 1, 7});  // an index past the vertices
    DdiCmdDrawItem   item = Item(DDI_CMD_BATCH_GEOSET, 20);
    DxBufferPrepared out;
    IDxBufferGetGeoset(c, 0, &item, &out);
    EXPECT_EQ(out.vertex, nullptr);
    GrDdiFakeDynaset& d = rig.fake.dynasets[21];
    // 0x10001 is 65537 vertices, one more than 16-bit indices can address.
    d.geometry          = Geoset(22, 0x10001, {0, 1, 2});
    DdiCmdDrawItem big  = Item(DDI_CMD_BATCH_DYNASET, 21);
    IDxBufferGetDynaset(c, &big, &out);
    EXPECT_EQ(out.vertex, nullptr);
    EXPECT_EQ(log.Count(u"not drawn"), 2u);
}

TEST_F(Dx9BufferTest, DynasetsAreWrittenIntoTransientBuffersAndBound) {
    GrDdiFakeDynaset& d = rig.fake.dynasets[3];
    d.geometry          = Geoset(30, 3, {0, 1, 2});
    DdiCmdDrawItem   item = Item(DDI_CMD_BATCH_DYNASET, 3);
    DxBufferPrepared out;
    IDxBufferGetDynaset(c, &item, &out);
    ASSERT_NE(out.vertex, nullptr);
    ASSERT_NE(out.index, nullptr);
    EXPECT_EQ(out.vertexCount, 3u);
    EXPECT_EQ(d.outputs, 1u);
    DxBuffer* block = out.vertex->Block();
    const std::vector<uint8_t>& bytes = Dx9RecorderBufferBits(block->vertex);
    // 36 bytes are three vertices of 12 bytes each.
    EXPECT_EQ(std::memcmp(bytes.data() + out.vertex->offset, d.geometry.vertices.data(), 36), 0);
    rig.rec.Take();
    // Binding what is already bound must not reach the device, so four calls leave two records.
    IDxBufferSetVertices(c, out.vertex);
    IDxBufferSetVertices(c, out.vertex);
    IDxBufferSetIndices(c, out.index);
    IDxBufferSetIndices(c, out.index);
    std::vector<std::string> calls = rig.rec.Only({"SetStreamSource", "SetIndices"});
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].rfind("SetStreamSource(0, vb", 0), 0u) << calls[0];
    uint32_t first, count;
    IDxBufferGetRange(out.vertex, &first, &count);
    EXPECT_EQ(count, 3u);
    // The step frees transient allocations, so out.vertex and out.index must not be used after it.
    IDxBufferFrameStep(c);
}

}  // namespace
