// The game-server client's records kept in a real data archive across reopens.
#include <gtest/gtest.h>

#include <string>

#include "Client/Net/Cli/GcStore.h"
#include "support/ArchiveFiles.h"
#include "support/TempFolder.h"

namespace {

std::string Read(uint32_t fileId, uint32_t stream) {
    char     buffer[64];
    uint32_t n = GcStoreRead(fileId, stream, buffer, sizeof(buffer));
    return n == GC_STORE_ABSENT ? "<absent>" : std::string(buffer, n);
}

// Closing waits for the archive's last writes, as the program's shutdown does.
void Close(HArchive archive) {
    GcStoreUseArchive(nullptr);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

}  // namespace

TEST(GcStore, RecordsLiveInTheArchiveAcrossRuns) {
    TempFolder     temp;
    std::u16string path = temp.PathW("Kv.dat");
    HArchive archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    GcStoreUseArchive(archive);
    EXPECT_EQ(Read(GC_FILE_CLIENT, GC_STREAM_AUTH_ADDR), "<absent>");
    ASSERT_TRUE(GcStoreWrite(GC_FILE_CLIENT, GC_STREAM_MACHINE_ID, "machine-id-16byt", 16));
    ASSERT_TRUE(GcStoreWrite(GC_FILE_CLIENT, GC_STREAM_AUTH_ADDR, "addr", 4));
    ASSERT_TRUE(GcStoreWrite(GC_FILE_SERVER_DATA, 0, "server data", 11));
    Close(archive);

    // The next run finds them; the in-memory store of this run knows nothing.
    GcStoreReset();
    EXPECT_EQ(Read(GC_FILE_CLIENT, GC_STREAM_MACHINE_ID), "<absent>");
    archive = ArchiveOpen(path, FILE_OPEN_READ | FILE_OPEN_WRITE);
    GcStoreUseArchive(archive);
    EXPECT_EQ(Read(GC_FILE_CLIENT, GC_STREAM_MACHINE_ID), "machine-id-16byt");
    EXPECT_EQ(Read(GC_FILE_CLIENT, GC_STREAM_AUTH_ADDR), "addr");
    EXPECT_EQ(Read(GC_FILE_SERVER_DATA, 0), "server data");
    char small[4];
    EXPECT_EQ(GcStoreRead(GC_FILE_SERVER_DATA, 0, small, sizeof(small)), 4u);  // cut to the buffer

    GcStoreRemove(GC_FILE_SERVER_DATA, 0);
    EXPECT_EQ(Read(GC_FILE_SERVER_DATA, 0), "<absent>");
    EXPECT_EQ(Read(GC_FILE_CLIENT, GC_STREAM_AUTH_ADDR), "addr");
    Close(archive);
}
