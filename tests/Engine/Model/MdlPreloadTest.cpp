// The preload cache over the in-memory archive, with reads whose arrival
// (or failure) each case decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "Base/Rtl/Exe/ExeFile.h"
#include "Base/Rtl/File.h"
#include "Engine/Model/MdlPreload.h"
#include "Engine/Model/ModelLoad.h"
#include "MdlModelRig.h"
#include "MdlPreloadReads.h"
#include "support/ArchiveFiles.h"
#include "support/FileFaults.h"
#include "support/LogCapture.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint32_t FIRST = 0x5700;

class MdlPreloadTest : public MdlModelTestBase {
protected:
    ~MdlPreloadTest() override {
        ModelPreloadShutdown();
        EXPECT_EQ(ModelPreloadCount(), 0u);
        for (const auto& [id, n] : reads.open)
            EXPECT_EQ(n, 0) << "file " << id << " left open";
    }
    static uint32_t Preload(uint32_t id) { return ModelPreload(ModelIdName(id).c_str()); }
    static bool Loaded(uint32_t id) { return ModelFileIsLoaded(ModelIdName(id).c_str()); }
    // Preloads ids FIRST..FIRST+n-1, each stored; pending ones stay reading.
    void Fill(uint32_t n, const std::vector<uint32_t>& pending = {}) {
        for (uint32_t i = 0; i < n; ++i)
            Put(FIRST + i);
        for (uint32_t i : pending)
            reads.state[FIRST + i] = MODEL_PRELOAD_READING;
        for (uint32_t i = 0; i < n; ++i) {
            const bool waits = std::find(pending.begin(), pending.end(), i) != pending.end();
            EXPECT_EQ(Preload(FIRST + i), waits ? 0u : 1u) << i;
        }
    }
    PreloadReads reads;
};

}  // namespace

// Nothing to read ahead: a disk path, a file not expanded yet, a file whose
// records are loaded already. None makes an entry or opens a file.
TEST_F(MdlPreloadTest, NothingToPreloadAnswersAtOnce) {
    Put(FIRST + 1);
    Make(FIRST + 1);
    EXPECT_EQ(ModelPreload(u"art/sword.mdl"), 1u);
    EXPECT_EQ(Preload(FIRST), 1u);      // no expanded stream
    EXPECT_EQ(Preload(FIRST + 1), 1u);  // loaded
    EXPECT_EQ(ModelPreloadCount(), 0u);
    EXPECT_TRUE(reads.open.empty());
}

// A read in flight answers 0 until it arrives; then the model is made, the
// file closed, and the answer is 1, whether the update or the caller saw it.
TEST_F(MdlPreloadTest, AnEntryFinishesWhenItsBytesArrive) {
    Put(FIRST);
    Put(FIRST + 1);
    reads.state[FIRST] = reads.state[FIRST + 1] = MODEL_PRELOAD_READING;
    EXPECT_EQ(Preload(FIRST), 0u);
    EXPECT_EQ(Preload(FIRST + 1), 0u);
    ModelPreloadUpdate();
    EXPECT_EQ(Preload(FIRST), 0u);
    EXPECT_FALSE(Loaded(FIRST));
    EXPECT_EQ(reads.open[FIRST], 1);

    reads.state[FIRST] = reads.state[FIRST + 1] = MODEL_PRELOAD_READY;
    EXPECT_EQ(Preload(FIRST), 1u);  // polled by the question
    ModelTick(0.01f);               // the update polls the other
    for (uint32_t id : {FIRST, FIRST + 1}) {
        EXPECT_TRUE(Loaded(id));
        EXPECT_EQ(reads.open[id], 0);
        EXPECT_EQ(Preload(id), 1u);
    }
    EXPECT_EQ(ModelLiveCount(), 2u);
    EXPECT_EQ(ModelPreloadCount(), 2u);
}

// 33 finished entries: the update destroys the one asked for least recently,
// and asking again moves an entry to the recent end. Closing its model lets
// the records go: they are gone after a purge of the unused ones.
TEST_F(MdlPreloadTest, TheLeastRecentlyAskedForFinishedEntryGoesFirst) {
    Fill(33);
    EXPECT_EQ(Preload(FIRST), 1u);  // now the most recent
    ModelPreloadUpdate();
    ModelPurgeUnused();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    EXPECT_EQ(ModelLiveCount(), 32u);
    EXPECT_TRUE(Loaded(FIRST));
    EXPECT_FALSE(Loaded(FIRST + 1));
    for (uint32_t i = 2; i < 33; ++i)
        EXPECT_TRUE(Loaded(FIRST + i)) << i;
    ModelPreloadUpdate();  // at 32 nothing more goes
    EXPECT_EQ(ModelPreloadCount(), 32u);
}

// 40 entries of which 10 are still reading: the update destroys the 8 oldest
// finished ones, passing over the pending ones, which all stay.
TEST_F(MdlPreloadTest, PendingEntriesAreNeverEvicted) {
    std::vector<uint32_t> pending;
    for (uint32_t i = 0; i < 40; i += 4)
        pending.push_back(i);
    Fill(40, pending);
    ModelPreloadUpdate();
    ModelPurgeUnused();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    for (uint32_t i : {1, 2, 3, 5, 6, 7, 9, 10})
        EXPECT_FALSE(Loaded(FIRST + i)) << i;
    for (uint32_t i = 11; i < 40; ++i)
        EXPECT_EQ(Loaded(FIRST + i), i % 4 != 0) << i;
    // The pending ones were kept: their models come when their bytes do.
    for (uint32_t i : pending)
        reads.state[FIRST + i] = MODEL_PRELOAD_READY;
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    for (uint32_t i : pending)
        EXPECT_TRUE(Loaded(FIRST + i)) << i;
}

// A read that fails finishes without a model, once logged, and is evicted
// like any finished entry instead of waiting for ever.
TEST_F(MdlPreloadTest, AFailedReadFinishesAndIsEvicted) {
    Put(FIRST + 100);
    reads.state[FIRST + 100] = MODEL_PRELOAD_READING;
    LogCapture log;
    EXPECT_EQ(Preload(FIRST + 100), 0u);
    reads.state[FIRST + 100] = MODEL_PRELOAD_FAILED;
    ModelPreloadUpdate();
    EXPECT_EQ(log.Count(u"ModelPreload: file 0x005764 could not be read"), 1u);
    EXPECT_EQ(reads.open[FIRST + 100], 0);
    EXPECT_EQ(Preload(FIRST + 100), 1u);  // nothing more will come
    EXPECT_EQ(ModelLiveCount(), 0u);
    EXPECT_EQ(log.Count(u"could not be read"), 1u);

    Fill(32);  // it is now the least recently asked-for of 33
    ModelPreloadUpdate();
    EXPECT_EQ(ModelPreloadCount(), 32u);
    EXPECT_EQ(ModelLiveCount(), 32u);
    EXPECT_EQ(reads.open[FIRST + 100], 0);
}

// Shutdown destroys every entry, reading or not, closing files and models.
TEST_F(MdlPreloadTest, ShutdownDestroysEveryEntry) {
    Fill(3, {1});
    ModelPreloadShutdown();
    EXPECT_EQ(ModelPreloadCount(), 0u);
    EXPECT_EQ(ModelLiveCount(), 0u);
    EXPECT_EQ(reads.open[FIRST + 1], 0);
}

// The file layer's own reads from the default archive: one arrives and makes
// its model; one cut short reads as an empty stream and finishes without one.
TEST(MdlPreloadFileLayerTest, ReadsOfTheDefaultArchive) {
    MdlRig rig;
    ModelSetKeepRecords(1);
    TempFolder temp;
    const std::u16string path = temp.PathW("Kv.dat");
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    ContentExpFile figure;
    ContentExpFigure(&figure, u"");
    ContentBytes bytes;
    ContentExpWrite(figure, &bytes);
    for (uint32_t id : {FIRST, FIRST + 1}) {
        HFile file = FileOpenIdInArchive(archive, id, MODEL_STREAM_EXPANDED, FILE_OPEN_WRITE, nullptr);
        ASSERT_TRUE(file);
        FileWrite(file, bytes.data(), uint32_t(bytes.size()));
        HandleClose(HandleRecOf(file));
    }
    // Opened again, read-only, so that the bytes come from the disk.
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
    archive = ArchiveOpen(path, FILE_OPEN_READ);
    FileArchiveSetDefault(archive);

    auto preload = [](uint32_t id) { return ModelPreload(ModelIdName(id).c_str()); };
    auto done    = [&](uint32_t id) {
        return WaitUntil([&] {
            ModelPreloadUpdate();
            return preload(id) == 1;
        });
    };
    ASSERT_TRUE(done(FIRST));
    EXPECT_TRUE(ModelFileIsLoaded(ModelIdName(FIRST).c_str()));
    EXPECT_EQ(ModelLiveCount(), 1u);
    {
        FileFaults faults;
        faults.Shorten(FAULT_READ, 0, -1);
        LogCapture log;
        ASSERT_TRUE(done(FIRST + 1));
        EXPECT_EQ(log.Count(u"ModelPreload: file 0x005701 could not be read"), 1u);
    }
    EXPECT_FALSE(ModelFileIsLoaded(ModelIdName(FIRST + 1).c_str()));
    EXPECT_EQ(ModelLiveCount(), 1u);
    EXPECT_EQ(ModelPreloadCount(), 2u);

    ModelPreloadShutdown();
    EXPECT_EQ(ModelLiveCount(), 0u);
    FileArchiveSetDefault(nullptr);
    HandleClose(HandleRecOf(archive));
    ModelPurgeUnused();
    ModelSetKeepRecords(0);
}
