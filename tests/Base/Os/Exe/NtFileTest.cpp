#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

#include "Base/Os/Exe/ExeFile.h"
#include "Base/Os/Exe/ExeIo.h"
#include "Base/Os/Exe/ExeTimer.h"
#include "Base/Os/Linux/LxFile.h"
#include "Base/Os/OsError.h"
#include "support/FileFaults.h"
#include "support/TempFolder.h"
#include "support/WaitUntil.h"

namespace {

constexpr uint32_t MIB = 1 << 20;

struct Note {
    uint32_t code;
    uint32_t ioId;
    uint64_t offset;
    uint32_t bytes;
    uint32_t error;
    uintptr_t param;
};

std::mutex        s_notesLock;
std::vector<Note> s_notes;

void Collect(NtFile*, uint32_t code, void* data, uintptr_t* param) {
    Note note{code, 0, 0, 0, 0, *param};
    if (code == NOTIFY_FILE_READ || code == NOTIFY_FILE_WRITE) {
        auto* rw = static_cast<IoFileRwNotify*>(data);
        note.ioId = rw->ioId;
        note.offset = rw->offset;
        note.bytes = rw->bytes;
    } else if (code == NOTIFY_FILE_FLUSH) {
        auto* flush = static_cast<IoFileFlushNotify*>(data);
        note.ioId = flush->ioId;
        note.error = flush->error;
    } else {
        note.ioId = static_cast<IoFileMarkerNotify*>(data)->ioId;
    }
    std::lock_guard<std::mutex> held(s_notesLock);
    s_notes.push_back(note);
}

std::vector<Note> Notes() {
    std::lock_guard<std::mutex> held(s_notesLock);
    return s_notes;
}

std::string Pattern(size_t bytes, uint32_t seed) {
    std::string data(bytes, '\0');
    uint32_t x = seed * 2654435761u + 1;
    for (char& c : data) {
        x = x * 1103515245u + 12345u;
        c = char(x >> 24);
    }
    return data;
}

class NtFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::lock_guard<std::mutex> held(s_notesLock);
        s_notes.clear();
    }
    void TearDown() override {
        EXPECT_TRUE(WaitUntil([] {
            return !IoGetPerfCounter(IOPERF_FILE_READING_BYTES) &&
                   !IoGetPerfCounter(IOPERF_FILE_WRITING_BYTES) &&
                   !IoGetPerfCounter(IOPERF_FILES_OPEN);
        }));
    }

    NtFile* Open(const std::string& name, uint32_t flags, uint32_t* error = nullptr,
                 uint64_t* size = nullptr) {
        uint32_t ignored;
        return IoFileOpen(m_dir.PathW(name).c_str(), Collect, error ? error : &ignored, flags, 7,
                          size, nullptr);
    }
    // Waits for the marker behind everything issued so far.
    void Drain(NtFile* file) {
        uint32_t id = IoFileMarker(file, 0, nullptr);
        ASSERT_EQ(IoFileWait(file, id, 10000), 1u);
    }

    TempFolder m_dir;
};

TEST_F(NtFileTest, WritesAndReadsAtOffsetsWithIdsDeliveredInOrder) {
    std::string data = Pattern(100000, 1);
    NtFile* file = Open("a.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    uint32_t first = IoFileWrite(file, 0, data.data(), 60000, IO_FILE_RW_NOTIFY, nullptr);
    uint32_t second = IoFileWrite(file, 60000, data.data() + 60000, 40000, IO_FILE_RW_SYNC, nullptr);
    EXPECT_EQ(second, first + 1);
    // Requests in flight together may finish in any order: read once both are delivered.
    ASSERT_EQ(IoFileWait(file, second, 10000), 1u);
    std::string back(100000, '\0');
    IoFileRead(file, 0, back.data(), 100000, IO_FILE_RW_SYNC, nullptr);
    EXPECT_EQ(back, data);
    uint32_t marker = IoFileMarker(file, 1, nullptr);
    ASSERT_EQ(IoFileWait(file, marker, 10000), 1u);
    EXPECT_EQ(IoFileWait(file, first, 0), 1u);  // delivered before: no wait
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);

    EXPECT_EQ(ReadFileText(m_dir / "a.dat"), data);  // as the file system holds it
    std::vector<Note> notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].code, NOTIFY_FILE_WRITE);
    EXPECT_EQ(notes[0].bytes, 60000u);
    EXPECT_EQ(notes[0].param, 7u);
    EXPECT_EQ(notes[1].code, NOTIFY_FILE_MARKER);
    EXPECT_EQ(notes[1].ioId, marker);
}

TEST_F(NtFileTest, OpenResultsFollowFlagsAndSharing) {
    WriteFileText(m_dir / "held.dat", "x");
    WriteFileText(m_dir / "shared.dat", "y");
    ASSERT_EQ(mkdir((m_dir / "folder").c_str(), 0755), 0);
    NtFile* writer = Open("held.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(writer);
    NtFile* reader = Open("shared.dat", IO_FILE_OPEN_READ_ONLY);
    ASSERT_TRUE(reader);

    struct Case {
        const char* name;
        uint32_t    flags;
        bool        opens;
        uint32_t    error;
    } cases[] = {
        {"missing.dat", 0, false, IO_ERROR_NOT_FOUND},
        {"missing.dat", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_EXISTING, false, IO_ERROR_NOT_FOUND},
        {"held.dat", IO_FILE_OPEN_WRITE, false, IO_ERROR_SHARING},  // no sharing at all
        {"held.dat", 0, false, IO_ERROR_SHARING},
        {"held.dat", IO_FILE_OPEN_READ_ONLY, false, IO_ERROR_SHARING},
        {"shared.dat", IO_FILE_OPEN_READ_ONLY, true, IO_ERROR_SHARING},  // readers share
        {"shared.dat", 0, true, IO_ERROR_SHARING},  // read-only fallback, and why
        {"shared.dat", IO_FILE_OPEN_WRITE, false, IO_ERROR_SHARING},
        {"folder", 0, false, IO_ERROR_NOT_FOUND},  // not a disk file
        {"new.dat", IO_FILE_OPEN_WRITE, true, IO_ERROR_NONE},
    };
    for (const Case& c : cases) {
        uint32_t error = 99;
        NtFile* file = Open(c.name, c.flags, &error);
        EXPECT_EQ(file != nullptr, c.opens) << c.name << " " << c.flags;
        EXPECT_EQ(error, c.error) << c.name << " " << c.flags;
        if (file)
            IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    }
    IoFileClose(writer, IO_FILE_DONT_TRUNCATE);
    IoFileClose(reader, IO_FILE_DONT_TRUNCATE);
    // Closed: the lock went with it.
    NtFile* again = Open("held.dat", IO_FILE_OPEN_WRITE);
    EXPECT_TRUE(again);
    IoFileClose(again, IO_FILE_DONT_TRUNCATE);
}

TEST_F(NtFileTest, CreateHonoursDispositionAndShareMode) {
    uint32_t error = 0;
    std::u16string path = m_dir.PathW("c.dat");
    const uint32_t rw = IO_FILE_ACCESS_READ | IO_FILE_ACCESS_WRITE;
    NtFile* a = IoFileCreate(path.c_str(), Collect, &error, rw, IO_FILE_CREATE_NEW,
                             IO_FILE_SHARE_READ | IO_FILE_SHARE_WRITE, 0, 0, nullptr, nullptr);
    ASSERT_TRUE(a);
    NtFile* b = IoFileCreate(path.c_str(), Collect, &error, rw, IO_FILE_OPEN_EXISTING_DISPOSITION,
                             IO_FILE_SHARE_READ | IO_FILE_SHARE_WRITE, 0, 0, nullptr, nullptr);
    EXPECT_TRUE(b);  // both share everything
    EXPECT_FALSE(IoFileCreate(path.c_str(), Collect, &error, rw, IO_FILE_CREATE_NEW, 3, 0, 0,
                              nullptr, nullptr));
    EXPECT_EQ(error, IO_ERROR_ACCESS);
    EXPECT_FALSE(IoFileCreate(path.c_str(), Collect, &error, IO_FILE_ACCESS_READ,
                              IO_FILE_OPEN_EXISTING_DISPOSITION, 0, 0, 0, nullptr, nullptr));
    EXPECT_EQ(error, IO_ERROR_SHARING);
    IoFileClose(a, IO_FILE_DONT_TRUNCATE);
    IoFileClose(b, IO_FILE_DONT_TRUNCATE);

    // Truncating needs the file to be there, and empties it once it is ours.
    WriteFileText(m_dir / "c.dat", "contents");
    uint64_t size = 99;
    NtFile* t = IoFileCreate(path.c_str(), Collect, &error, rw, IO_FILE_TRUNCATE_EXISTING, 0, 0,
                             0, &size, nullptr);
    ASSERT_TRUE(t);
    EXPECT_EQ(size, 0u);
    IoFileClose(t, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(ReadFileText(m_dir / "c.dat"), "");
    std::u16string absent = m_dir.PathW("absent.dat");
    EXPECT_FALSE(IoFileCreate(absent.c_str(), Collect, &error, rw, IO_FILE_TRUNCATE_EXISTING, 0, 0,
                              0, nullptr, nullptr));
    EXPECT_EQ(error, IO_ERROR_NOT_FOUND);

    EXPECT_TRUE(IoFileDelete(path.c_str()));
    EXPECT_FALSE(IoFileDelete(path.c_str()));
}

// A 10 MiB request that the system refuses for resources is carried out in
// pieces of 4, 4 and 2 MiB and notified once, with the whole request.
TEST_F(NtFileTest, RefusedLargeRequestsAreSplitIntoPiecesAndNotifiedOnce) {
    const uint32_t total = 10 * MIB;
    std::string data = Pattern(total, 2);
    struct Case {
        bool     write;
        uint32_t flags;
    } cases[] = {{false, IO_FILE_RW_NOTIFY}, {true, IO_FILE_RW_NOTIFY},
                 {false, IO_FILE_RW_SYNC}, {true, IO_FILE_RW_SYNC}};
    for (const Case& c : cases) {
        SetUp();
        WriteFileText(m_dir / "big.dat", c.write ? std::string() : data);
        NtFile* file = Open("big.dat", IO_FILE_OPEN_WRITE);
        ASSERT_TRUE(file);
        std::string buffer = c.write ? data : std::string(total, '\0');
        FileFaults faults;
        FileFaultKind kind = c.write ? FAULT_WRITE : FAULT_READ;
        faults.Fail(kind, OS_ERROR_NO_SYSTEM_RESOURCES, 1, 4 * MIB + 1);
        if (c.write)
            IoFileWrite(file, 0, buffer.data(), total, c.flags, &buffer);
        else
            IoFileRead(file, 0, buffer.data(), total, c.flags, &buffer);
        Drain(file);
        IoFileClose(file, IO_FILE_DONT_TRUNCATE);

        std::vector<FileCall> calls = faults.Calls(kind);
        ASSERT_EQ(calls.size(), 4u) << c.write << c.flags;
        EXPECT_EQ(calls[0].bytes, total);
        EXPECT_EQ(calls[0].error, OS_ERROR_NO_SYSTEM_RESOURCES);
        uint64_t pieces[3][2] = {};
        for (int i = 1; i < 4; ++i) {
            int at = int(calls[i].offset / (4 * MIB));
            pieces[at][0] = calls[i].offset;
            pieces[at][1] = calls[i].bytes;
        }
        EXPECT_EQ(pieces[0][1], 4 * MIB);
        EXPECT_EQ(pieces[1][0], 4 * MIB);
        EXPECT_EQ(pieces[1][1], 4 * MIB);
        EXPECT_EQ(pieces[2][0], 8 * MIB);
        EXPECT_EQ(pieces[2][1], 2 * MIB);
        EXPECT_EQ(c.write ? ReadFileText(m_dir / "big.dat") : buffer, data);
        std::vector<Note> notes = Notes();
        if (c.flags == IO_FILE_RW_NOTIFY) {
            ASSERT_EQ(notes.size(), 1u);
            EXPECT_EQ(notes[0].bytes, total);
            EXPECT_EQ(notes[0].offset, 0u);
        } else {
            EXPECT_TRUE(notes.empty());
        }
    }
}

// A file cut after it was opened: a synchronous read tells how much came,
// small (cached) and large (split into pieces) alike, and the rest is zeros.
TEST_F(NtFileTest, SyncReadOfAFileCutAfterTheOpenSaysHowMuchCame) {
    const uint32_t total = 9 * MIB;
    WriteFileText(m_dir / "cut.dat", Pattern(total, 5));
    NtFile* file = Open("cut.dat", IO_FILE_OPEN_READ_ONLY);
    ASSERT_TRUE(file);
    ASSERT_EQ(truncate((m_dir / "cut.dat").c_str(), 5000), 0);
    struct Case {
        uint64_t offset;
        uint32_t bytes, came;
    } cases[] = {{0, 4096, 4096}, {4096, 4096, 904}, {0, total, 5000}, {8192, 4096, 0}, {4096, total - 4096, 904}};
    for (const Case& c : cases) {
        std::string buffer(c.bytes, 'x');
        EXPECT_EQ(IoFileReadSync(file, c.offset, buffer.data(), c.bytes), c.came) << c.offset << " " << c.bytes;
        EXPECT_EQ(buffer.find_first_not_of('\0', c.came), std::string::npos) << c.offset << " " << c.bytes;
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// Pieces refused again wait for the retry timer (asynchronous requests) or are
// tried again shortly (synchronous ones) until the system takes them.
TEST_F(NtFileTest, PiecesRefusedAgainAreRetried) {
    const uint32_t total = 9 * MIB;
    std::string data = Pattern(total, 3);
    WriteFileText(m_dir / "r.dat", data);
    NtFile* file = Open("r.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    for (uint32_t flags : {uint32_t(IO_FILE_RW_NOTIFY), uint32_t(IO_FILE_RW_SYNC)}) {
        SetUp();
        std::string buffer(total, '\0');
        FileFaults faults;
        faults.Fail(FAULT_READ, OS_ERROR_COMMITMENT_LIMIT, 6);
        IoFileRead(file, 0, buffer.data(), total, flags, nullptr);
        Drain(file);
        EXPECT_EQ(buffer, data) << flags;
        EXPECT_EQ(faults.Calls(FAULT_READ).size(), 6u + 3u);
        EXPECT_EQ(Notes().size(), flags == IO_FILE_RW_NOTIFY ? 1u : 0u);
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

// The executive's end takes the file layer's retry timer with it (after a
// retry has used it), so that no timer outlives the executive that made it.
TEST_F(NtFileTest, ShutdownDeletesTheRetryTimer) {
    WriteFileText(m_dir / "t.dat", Pattern(2 * MIB, 5));
    NtFile* file = Open("t.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    {
        std::string buffer(2 * MIB, '\0');
        FileFaults  faults;
        faults.Fail(FAULT_READ, OS_ERROR_COMMITMENT_LIMIT, 3);
        IoFileRead(file, 0, buffer.data(), uint32_t(buffer.size()), IO_FILE_RW_NOTIFY, nullptr);
        Drain(file);
    }
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    TearDown();
    uint32_t before = ExeTimerCount();
    ASSERT_GE(before, 1u);
    // The executive ends for good: in a child, so that the cases after this
    // one in the same process keep theirs.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            IoDestroy(5000);
            std::_Exit(WaitUntil([&] { return ExeTimerCount() == before - 1; }, 5000) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

// Reads of bytes the page cache holds complete on the issuing thread: a
// synchronous one is delivered before it returns, a notified one is notified
// once with what the file holds, also when it reaches past the end.
TEST_F(NtFileTest, CachedReadsCompleteOnTheCallersThread) {
    std::string data = Pattern(10000, 9);
    WriteFileText(m_dir / "c.dat", data);
    NtFile* file = Open("c.dat", IO_FILE_OPEN_READ_ONLY);
    ASSERT_TRUE(file);
    std::string back(4096, '\0');
    for (uint64_t at : {0ull, 4096ull, 8192ull}) {
        uint32_t id = IoFileRead(file, at, back.data(), 4096, IO_FILE_RW_SYNC, nullptr);
        EXPECT_EQ(IoFileWait(file, id, 0), 1u) << at;  // delivered: no wait
        EXPECT_EQ(back.substr(0, at == 8192 ? 1808 : 4096), data.substr(at, 4096)) << at;
    }
    std::string whole(20000, '\0');
    IoFileRead(file, 0, whole.data(), 20000, IO_FILE_RW_NOTIFY, &whole);
    Drain(file);
    // An owner that allows it is notified before the read returns.
    std::string part(100, '\0');
    uint32_t id = IoFileRead(file, 500, part.data(), 100, IO_FILE_RW_NOTIFY | IO_FILE_RW_INLINE, nullptr);
    std::vector<Note> notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[1].ioId, id);
    EXPECT_EQ(part, data.substr(500, 100));
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(notes[0].code, NOTIFY_FILE_READ);
    EXPECT_EQ(notes[0].bytes, 10000u);
    EXPECT_EQ(whole.substr(0, 10000), data);
}

TEST_F(NtFileTest, ShortTransfers) {
    std::string data = Pattern(10000, 4);
    WriteFileText(m_dir / "s.dat", data);
    NtFile* file = Open("s.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    FileFaults faults;
    // Writes the system takes in small parts still write everything.
    faults.Shorten(FAULT_WRITE, 1000, 5);
    std::string more = Pattern(8000, 5);
    IoFileWrite(file, 10000, more.data(), 8000, IO_FILE_RW_NOTIFY, nullptr);
    Drain(file);
    // A read past the end of a buffered file reports what was there: the caller
    // sees a truncated file instead of the program ending.
    std::string back(20000, '\0');
    IoFileRead(file, 0, back.data(), 20000, IO_FILE_RW_NOTIFY, nullptr);
    Drain(file);
    faults.Shorten(FAULT_READ, 3000, 2);
    std::string part(8000, '\0');
    IoFileRead(file, 2000, part.data(), 8000, IO_FILE_RW_NOTIFY, nullptr);
    Drain(file);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);

    EXPECT_EQ(faults.Calls(FAULT_WRITE).size(), 6u);  // 5 x 1000, then the other 3000
    EXPECT_EQ(ReadFileText(m_dir / "s.dat"), data + more);
    std::vector<Note> notes = Notes();
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].bytes, 8000u);
    EXPECT_EQ(notes[1].bytes, 18000u);
    EXPECT_EQ(back.substr(0, 18000), data + more);
    EXPECT_EQ(notes[2].bytes, 8000u);  // short parts are continued
    EXPECT_EQ(part, (data + more).substr(2000, 8000));
}

TEST_F(NtFileTest, UnbufferedReadsAreAlignedAndZeroFilledAtTheEnd) {
    std::string data = Pattern(5000, 6);
    WriteFileText(m_dir / "u.dat", data);
    NtFile* file = Open("u.dat", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_UNBUFFERED);
    ASSERT_TRUE(file);
    uint32_t sector = IoFileGetSectorSize(file);
    ASSERT_GE(sector, 512u);
    ASSERT_EQ(sector & (sector - 1), 0u);
    uint32_t bytes = 4 * sector;
    auto* buffer = static_cast<uint8_t*>(aligned_alloc(sector, bytes));
    std::memset(buffer, 0xEE, bytes);
    IoFileRead(file, 0, buffer, bytes, IO_FILE_RW_NOTIFY, nullptr);
    Drain(file);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    std::vector<Note> notes = Notes();
    ASSERT_EQ(notes.size(), 1u);
    EXPECT_EQ(notes[0].bytes, bytes);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 5000), data);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer) + 5000, bytes - 5000),
              std::string(bytes - 5000, '\0'));
    free(buffer);
}

// Write A, flush F, write B: B reaches the file system only after F's flush,
// and F only once A is delivered.
TEST_F(NtFileTest, WritesIssuedDuringAFlushWaitForIt) {
    NtFile* file = Open("o.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    FileFaults faults;
    faults.Hold(0);
    std::string a = Pattern(4096, 7), b = Pattern(4096, 8);
    uint32_t idA = IoFileWrite(file, 0, a.data(), 4096, IO_FILE_RW_NOTIFY, nullptr);
    uint32_t idF = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, nullptr);
    uint32_t idB = IoFileWrite(file, 4096, b.data(), 4096, IO_FILE_RW_NOTIFY, nullptr);
    ASSERT_TRUE(WaitUntil([&] { return faults.Calls().size() == 1; }));
    EXPECT_EQ(IoFileWait(file, idA, 50), 0u);  // A is held
    EXPECT_EQ(IoFileWait(file, idB, 0), 0u);
    EXPECT_EQ(faults.Calls().size(), 1u);  // neither F nor B has started
    faults.Release();
    ASSERT_EQ(IoFileWait(file, idB, 10000), 1u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);

    std::vector<FileCall> calls = faults.Calls();
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[0].kind, FAULT_WRITE);
    EXPECT_EQ(calls[0].offset, 0u);
    EXPECT_EQ(calls[1].kind, FAULT_SYNC);
    EXPECT_EQ(calls[2].kind, FAULT_WRITE);
    EXPECT_EQ(calls[2].offset, 4096u);
    std::vector<Note> notes = Notes();
    // B may be notified before F's notification runs; their ids are in order.
    std::sort(notes.begin(), notes.end(), [](const Note& x, const Note& y) { return x.ioId < y.ioId; });
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0].ioId, idA);
    EXPECT_EQ(notes[1].ioId, idF);
    EXPECT_EQ(notes[1].code, NOTIFY_FILE_FLUSH);
    EXPECT_EQ(notes[2].ioId, idB);
    EXPECT_EQ(ReadFileText(m_dir / "o.dat"), a + b);
}

// Later requests may finish first; their ids complete only in issue order.
TEST_F(NtFileTest, IdsCompleteInIssueOrder) {
    std::string data = Pattern(3 * 4096, 9);
    WriteFileText(m_dir / "i.dat", data);
    NtFile* file = Open("i.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    FileFaults faults;
    faults.Hold(0);
    std::string back(3 * 4096, '\0');
    uint32_t ids[3];
    for (int i = 0; i < 3; ++i)
        ids[i] = IoFileRead(file, uint64_t(i) * 4096, back.data() + i * 4096, 4096,
                            IO_FILE_RW_NOTIFY, nullptr);
    ASSERT_TRUE(WaitUntil([] { return Notes().size() == 2; }));  // 2 and 3 notified
    EXPECT_EQ(IoFileWait(file, ids[2], 20), 0u);  // but not delivered
    faults.Release();
    EXPECT_EQ(IoFileWait(file, ids[2], 10000), 1u);
    EXPECT_EQ(IoFileWait(file, ids[0], 0), 1u);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    EXPECT_EQ(back, data);
    EXPECT_EQ(Notes()[2].ioId, ids[0]);
}

// The file layer finishes a transfer after its caller let go (a closed
// archive's last flush), so the faults may go while a call is inside them,
// and a call that took their table just before may arrive after: the first
// completes, the second passes straight on, unrecorded and unfailed.
TEST_F(NtFileTest, FaultsMayGoWhileTheirCallsAreInFlight) {
    std::string data = Pattern(4096, 11);
    WriteFileText(m_dir / "h.dat", data);
    NtFile* file = Open("h.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    std::string          back(4096, '\0');
    const LxFileMethods* table;
    uint32_t             id;
    {
        FileFaults faults;
        table = LxFileGetMethods();
        faults.Hold(0);
        id = IoFileRead(file, 0, back.data(), 4096, IO_FILE_RW_NOTIFY, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return faults.Calls().size() == 1; }));
        // Past its rules already: the held read is not failed; later calls would be.
        faults.Fail(FAULT_READ, OS_ERROR_COMMITMENT_LIMIT, -1);
        faults.Fail(FAULT_SYNC, OS_ERROR_COMMITMENT_LIMIT, -1);
    }
    EXPECT_EQ(LxFileGetMethods(), LxFileRealMethods());
    EXPECT_EQ(IoFileWait(file, id, 10000), 1u);
    EXPECT_EQ(back, data);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);

    int      fd = LxOpenRegular((m_dir / "h.dat").c_str(), O_RDONLY, 0);
    uint32_t done = 0;
    char     first[16];
    ASSERT_GE(fd, 0);
    EXPECT_EQ(table->read(fd, 0, first, 16, &done), 0u);
    EXPECT_EQ(std::string(first, done), data.substr(0, 16));
    EXPECT_EQ(table->sync(fd), 0u);
    table->close(fd);
    // The next faults start with nothing of the last ones.
    FileFaults next;
    EXPECT_TRUE(next.Calls().empty());
}

TEST_F(NtFileTest, FlushAndCloseTruncate) {
    WriteFileText(m_dir / "t.dat", Pattern(10000, 10));
    NtFile* file = Open("t.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    FileFaults faults;
    uint32_t id = IoFileFlush(file, 6000, 1, nullptr);
    ASSERT_EQ(IoFileWait(file, id, 10000), 1u);
    EXPECT_EQ(ReadFileText(m_dir / "t.dat").size(), 6000u);
    faults.Fail(FAULT_SYNC, OS_ERROR_ACCESS_DENIED, 1);
    id = IoFileFlush(file, IO_FILE_DONT_TRUNCATE, 1, nullptr);
    ASSERT_EQ(IoFileWait(file, id, 10000), 1u);
    IoFileClose(file, 100);
    const uint64_t time = 133000000000000000ull;  // a file time in 2022
    file = Open("t.dat", IO_FILE_OPEN_WRITE);
    ASSERT_TRUE(file);
    IoFileSetTime(file, time);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
    std::vector<Note> notes = Notes();
    ASSERT_EQ(notes.size(), 2u);
    EXPECT_EQ(notes[0].error, IO_ERROR_NONE);
    EXPECT_EQ(notes[1].error, IO_ERROR_ACCESS);
    uint64_t size = 0, lastWrite = 0;
    uint32_t error;
    file = IoFileOpen(m_dir.PathW("t.dat").c_str(), Collect, &error, IO_FILE_OPEN_READ_ONLY, 0,
                      &size, &lastWrite);
    ASSERT_TRUE(file);
    EXPECT_EQ(size, 100u);
    EXPECT_EQ(lastWrite, time);
    IoFileClose(file, IO_FILE_DONT_TRUNCATE);
}

using NtFileDeathTest = NtFileTest;

TEST_F(NtFileDeathTest, HardErrorsAndMisuseAreFatal) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    WriteFileText(m_dir / "d.dat", Pattern(8192, 11));
    EXPECT_DEATH(
        {
            NtFile* file = Open("d.dat", IO_FILE_OPEN_WRITE);
            FileFaults faults;
            faults.Fail(FAULT_READ, OS_ERROR_IO_DEVICE, 1);
            char buffer[100];
            IoFileRead(file, 0, buffer, 100, IO_FILE_RW_SYNC, nullptr);
        },
        "Disk read failed 1117");
    EXPECT_DEATH(Open("../d.dat", 0), "StrCmpI");
    EXPECT_DEATH(
        {
            NtFile* file = Open("d.dat", IO_FILE_OPEN_WRITE | IO_FILE_OPEN_UNBUFFERED);
            alignas(4096) static char buffer[8192];
            IoFileRead(file, 512, buffer, 4096, 0, nullptr);
        },
        "offset & file->sectorSizeMask");
    EXPECT_DEATH(
        {
            NtFile* file = Open("d.dat", IO_FILE_OPEN_WRITE);
            char buffer[16];
            IoFileRead(file, 0, buffer, 16, IO_FILE_RW_NOTIFY | IO_FILE_RW_SYNC, nullptr);
        },
        "IO_FILE_RW_NOTIFY");
}

}  // namespace
