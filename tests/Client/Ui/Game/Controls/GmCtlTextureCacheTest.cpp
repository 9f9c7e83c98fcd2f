// The controls' texture cache: reference counts, the use order that only
// handing out a texture changes, trims from the least recently used end that
// spare held records, and the resize parameter's blank copies, with texture
// files of their own in the test's archive.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Client/Ui/Game/Controls/GmCtlTextureCache.h"
#include "Engine/Gr/GrTex2d.h"
#include "content/ContentTexture.h"
#include "support/MapArchive.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

constexpr FileId kFirstFile = 4100;

void CloseTexture(HGrTexture t) {
    HandleClose(HandleRecOf(t));
}

class GmCtlTextureCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        alive   = GrTexture2dGetState().textureCount;
        archive = std::make_unique<MapArchive>(dir / "Kv.dat");
        for (FileId id = kFirstFile; id < kFirstFile + 6; ++id) {
            ContentBytes bytes;
            // 128 x 32, each file a colour of its own
            ContentWriteAtexTexels(128, 32, [id](uint32_t, uint32_t) { return 0xFF000000u | (id * 0x10203u); },
                                   &bytes);
            archive->Write(id, 0, bytes);
        }
    }
    void TearDown() override {
        cache.reset();
        archive.reset();
        EXPECT_EQ(GrTexture2dGetState().textureCount, alive);  // every cached texture closed
    }
    static void Frames(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            IGrTextureResetWork();
            IGrTextureEndFrame();
        }
    }
    // Acquires files kFirstFile + 0..n-1 in turn, each with a handle.
    void AcquireInTurn(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            HGrTexture t = nullptr;
            cache->Acquire(kFirstFile + i, &t);
            ASSERT_TRUE(t);
            CloseTexture(t);
        }
    }
    uint32_t                           alive = 0;
    TempFolder                         dir;
    std::unique_ptr<MapArchive>        archive;
    std::unique_ptr<GmCtlTextureCache> cache = std::make_unique<GmCtlTextureCache>();
};

std::vector<FileId> Files(std::initializer_list<uint32_t> offsets) {
    std::vector<FileId> ids;
    for (uint32_t o : offsets)
        ids.push_back(kFirstFile + o);
    return ids;
}

TEST_F(GmCtlTextureCacheTest, TrimSparesHeldRecordsAndStopsAtTheLimit) {
    // Four records acquired in turn (use order 0 1 2 3); `released` of them let go again.
    const struct {
        const char*                    name;
        std::initializer_list<uint32_t> released;
        uint32_t                       limit;
        std::initializer_list<uint32_t> left;
    } cases[] = {
        {"limit above the count", {0, 1, 2, 3}, 9, {0, 1, 2, 3}},
        {"limit equal to the count", {0, 1, 2, 3}, 4, {0, 1, 2, 3}},
        {"every record held", {}, 0, {0, 1, 2, 3}},
        {"oldest first", {0, 1, 2, 3}, 2, {2, 3}},
        {"held ones skipped", {1, 3}, 2, {0, 2}},
        {"fewer free than asked", {2}, 0, {0, 1, 3}},
        {"all free, limit 0", {0, 1, 2, 3}, 0, {}},
    };
    for (const auto& c : cases) {
        cache = std::make_unique<GmCtlTextureCache>();
        AcquireInTurn(4);
        for (uint32_t r : c.released)
            cache->Release(kFirstFile + r);
        cache->Trim(c.limit);
        EXPECT_EQ(cache->UseOrder(), Files(c.left)) << c.name;
        EXPECT_EQ(cache->Count(), c.left.size()) << c.name;
        for (uint32_t i = 0; i < 4; ++i)
            if (cache->IsCached(kFirstFile + i) && cache->GetReferenceCount(kFirstFile + i))
                cache->Release(kFirstFile + i);
    }
}

TEST_F(GmCtlTextureCacheTest, OnlyHandingOutATextureMovesItsRecord) {
    AcquireInTurn(3);  // 0 1 2
    cache->Acquire(kFirstFile + 0);  // no handle asked: stays first
    EXPECT_EQ(cache->UseOrder(), Files({0, 1, 2}));
    EXPECT_EQ(cache->GetReferenceCount(kFirstFile + 0), 2u);
    cache->Release(kFirstFile + 1);  // release does not move either
    EXPECT_EQ(cache->UseOrder(), Files({0, 1, 2}));
    cache->Preload(kFirstFile + 0);  // cached: neither count nor order
    EXPECT_EQ(cache->GetReferenceCount(kFirstFile + 0), 2u);
    EXPECT_EQ(cache->UseOrder(), Files({0, 1, 2}));
    EXPECT_EQ(cache->Count(), 3u);
    HGrTexture t = nullptr;
    cache->Get(kFirstFile + 0, &t);
    EXPECT_EQ(cache->UseOrder(), Files({1, 2, 0}));
    EXPECT_EQ(cache->GetReferenceCount(kFirstFile + 0), 2u);  // get adds no holder
    HGrTexture u = nullptr;
    cache->Acquire(kFirstFile + 1, &u);
    EXPECT_EQ(cache->UseOrder(), Files({2, 0, 1}));
    // Handles are duplicates: closing one leaves the other and the cache's own.
    ASSERT_TRUE(t && u);
    EXPECT_NE(t, u);
    CloseTexture(t);
    CloseTexture(u);
    // A file loaded by preload joins the most recent end without a holder.
    cache->Preload(kFirstFile + 4);
    EXPECT_EQ(cache->UseOrder(), Files({2, 0, 1, 4}));
    EXPECT_EQ(cache->GetReferenceCount(kFirstFile + 4), 0u);
    cache->Release(kFirstFile + 0);
    cache->Release(kFirstFile + 0);
    cache->Release(kFirstFile + 1);
    cache->Release(kFirstFile + 2);
}

TEST_F(GmCtlTextureCacheTest, TwoHoldersShareOneTextureOfTheArchiveFile) {
    HGrTexture a = nullptr, b = nullptr;
    cache->Acquire(kFirstFile + 5, &a);
    cache->Acquire(kFirstFile + 5, &b);
    EXPECT_EQ(cache->Count(), 1u);
    EXPECT_EQ(IGrTextureFromHandle(a)->m_data, IGrTextureFromHandle(b)->m_data);
    ASSERT_TRUE(WaitUntil([&] {
        Frames(1);
        return GrTexture2dGetView(a).ready;
    }));
    const GrTexture2dView v = GrTexture2dGetView(a);
    EXPECT_TRUE(v.dataValid);
    EXPECT_EQ(v.dims.x, 128u);  // the file's own size without a resize parameter
    EXPECT_EQ(v.dims.y, 32u);
    CloseTexture(a);
    CloseTexture(b);
    cache->Release(kFirstFile + 5);
    cache->Release(kFirstFile + 5);
}

TEST_F(GmCtlTextureCacheTest, ResizeParameterMakesBlankCopiesOfItsFormatAndSize) {
    HGrTexture before = nullptr;
    cache->Acquire(kFirstFile + 0, &before);
    const GmCtlTextureResize resize{GR_FORMAT_DXT1, 64, 64};
    cache->SetResizeParam(&resize);
    HGrTexture after = nullptr;
    cache->Acquire(kFirstFile + 1, &after);
    Frames(20);
    const GrTexture2dView v = GrTexture2dGetView(after);
    EXPECT_EQ(v.format, GR_FORMAT_DXT1);
    EXPECT_EQ(uint32_t(v.format), 15u);
    EXPECT_EQ(v.dims.x, 64u);
    EXPECT_EQ(v.dims.y, 64u);
    // The texture loaded before the parameter keeps its own.
    ASSERT_TRUE(WaitUntil([&] {
        Frames(1);
        return GrTexture2dGetView(before).ready;
    }));
    EXPECT_EQ(GrTexture2dGetView(before).dims.x, 128u);
    // Without the parameter again, files load as they are.
    cache->SetResizeParam(nullptr);
    HGrTexture plain = nullptr;
    cache->Acquire(kFirstFile + 2, &plain);
    ASSERT_TRUE(WaitUntil([&] {
        Frames(1);
        return GrTexture2dGetView(plain).ready;
    }));
    EXPECT_EQ(GrTexture2dGetView(plain).dims.y, 32u);
    for (HGrTexture t : {before, after, plain})
        CloseTexture(t);
    for (uint32_t i = 0; i < 3; ++i)
        cache->Release(kFirstFile + i);
}

// Records are made inside the children: loading a texture starts the file
// layer's threads, and the parent must stay single-threaded to fork.
TEST(GmCtlTextureCacheDeathTest, MisuseIsFatal) {
    GmCtlTextureCache cache;
    HGrTexture        t = nullptr;
    EXPECT_DEATH(cache.Get(kFirstFile, &t), "textureRecord");
    EXPECT_DEATH(cache.Release(kFirstFile), "textureRecord");
    EXPECT_DEATH(
        {
            cache.Preload(kFirstFile);
            cache.Get(kFirstFile, &t);
        },
        "textureRecord->GetReferenceCount\\(\\)");
    EXPECT_DEATH(
        {
            cache.Preload(kFirstFile);
            cache.Release(kFirstFile);
        },
        "m_referenceCount");
    EXPECT_DEATH(
        {
            cache.Acquire(kFirstFile);
            cache.Get(kFirstFile, nullptr);
        },
        "texture");
    EXPECT_DEATH(
        {
            auto* held = new GmCtlTextureCache;
            held->Acquire(kFirstFile);
            delete held;
        },
        "!imageRecord->GetReferenceCount\\(\\)");
}

}  // namespace
