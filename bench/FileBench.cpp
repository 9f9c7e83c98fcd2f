// Small files (1 to 64 KiB) read and written through the file layer in one
// archive, beside the same files as separate disk files and as BLOBs in one
// SQLite table. The archive checks every file's CRC as it reads it, so the
// fair disk-file reference reads each file into a buffer of its own and
// computes its CRC (zlib's) too. Reads run at 1,000 and 10,000 files, and at
// 50,000 with KV_FILE_BENCH_LARGE=1 (about 5 GB of disk). Writes commit every
// file durably; each reports the fsyncs it needed per committed file. Every
// folder made is removed at exit.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <zlib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "Base/Os/Linux/LxFile.h"
#include "Base/Rtl/File.h"

namespace {

constexpr uint32_t WRITE_COUNT = 10000;
// Number i of a corpus is stored under id 100 + i in the archive and in SQLite, while its disk
// file is named after i itself.
constexpr uint32_t FIRST_ID    = 100;

// ---- The corpus ----------------------------------------------------------------

struct Corpus {
    uint32_t                 count = 0;
    std::string              dir;
    std::vector<std::string> files;
    uint64_t                 totalBytes = 0;
};

// Game assets arrive compressed already, so their bytes look like noise.
std::string Noise(uint32_t seed, uint32_t bytes) {
    std::string out(bytes, '\0');
    // An xorshift generator, so a seed gives the same bytes on each run. The + 1 matters for seed
    // 0: a state of zero would stay zero for ever. Seed 0 starts at x = 1, and its first round
    // gives 0x2041 before the last shift, so the first byte is 0x41.
    uint64_t    x = seed * 0x9E3779B97F4A7C15ull + 1;
    for (uint32_t i = 0; i < bytes; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        out[i] = char(x);
    }
    return out;
}

std::u16string Wide(const std::string& s) {
    return std::u16string(s.begin(), s.end());
}

std::string DiskPath(const std::string& dir, uint32_t i) {
    char name[32];
    std::snprintf(name, sizeof(name), "/files/%05u.bin", i);
    return dir + name;
}

void Check(bool ok, const char* what) {
    if (!ok) {
        std::fprintf(stderr, "FileBench: %s failed\n", what);
        std::exit(1);
    }
}

// Serves two callers: GetCorpus fills Kv.dat with auto-flush off, and BM_Write_Archive times the
// whole call with it on.
void WriteArchive(const Corpus& corpus, const std::string& path, bool autoFlush) {
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(Wide(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                       &error, nullptr);
    Check(archive, "opening the archive for writing");
    FileArchiveSetAutoFlush(archive, autoFlush);
    for (uint32_t i = 0; i < corpus.count; ++i) {
        HFile file = FileOpenIdInArchive(archive, FIRST_ID + i, 0, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, corpus.files[i].data(), uint32_t(corpus.files[i].size()));
        HandleClose(HandleRecOf(file));
    }
    // Auto-flush goes back on first, then comes the wait until the archive is idle, and the close
    // last, so the call does not return while the archive still has work.
    FileArchiveSetAutoFlush(archive, true);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

// Opens a new or an existing database alike, since the table is created only if it is absent. A
// null vfs picks SQLite's default one. The synchronous setting belongs to the connection, not the
// file, so each open gives it again.
sqlite3* OpenSqlite(const std::string& path, const char* vfs) {
    sqlite3* db = nullptr;
    Check(sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, vfs) ==
              SQLITE_OK,
          "opening SQLite");
    // WAL with full sync: one durable commit per transaction, SQLite's fastest safe mode.
    sqlite3_exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=FULL;", nullptr, nullptr,
                 nullptr);
    sqlite3_exec(db, "CREATE TABLE IF NOT EXISTS files (id INTEGER PRIMARY KEY, data BLOB)",
                 nullptr, nullptr, nullptr);
    return db;
}

// Opens no transaction of its own, so the caller decides the number of commits: between BEGIN and
// COMMIT all rows share one, otherwise each step commits by itself.
void InsertAll(sqlite3* db, const Corpus& corpus) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO files VALUES (?, ?)", -1, &insert, nullptr);
    for (uint32_t i = 0; i < corpus.count; ++i) {
        sqlite3_bind_int(insert, 1, int(FIRST_ID + i));
        // SQLITE_STATIC makes SQLite use the bytes where they lie instead of copying them; the
        // corpus outlives the statement, so that holds.
        sqlite3_bind_blob(insert, 2, corpus.files[i].data(), int(corpus.files[i].size()),
                          SQLITE_STATIC);
        Check(sqlite3_step(insert) == SQLITE_DONE, "inserting a BLOB");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}

// Corpora by file count; each is made once and its folder removed at exit.
std::map<uint32_t, std::unique_ptr<Corpus>>& Corpora() {
    // Never freed, so the map outlives static destruction and RemoveCorpora can still walk it at
    // exit.
    static auto* s_corpora = new std::map<uint32_t, std::unique_ptr<Corpus>>;
    return *s_corpora;
}

void RemoveCorpora() {
    for (auto& [count, corpus] : Corpora())
        std::filesystem::remove_all(corpus->dir);
}

// Lays the same files down three ways, as disk files, in Kv.dat and in blobs.sqlite, and keeps
// them in memory as the source for the write benchmarks. They call it before their loops, so the
// cost of a first call is not measured.
const Corpus& GetCorpus(uint32_t count) {
    std::unique_ptr<Corpus>& slot = Corpora()[count];
    if (slot)
        return *slot;
    if (Corpora().size() == 1)
        std::atexit(RemoveCorpora);
    slot        = std::make_unique<Corpus>();
    Corpus& c   = *slot;
    c.count     = count;
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-file-bench-XXXXXX";
    Check(mkdtemp(pattern.data()), "making the folder");
    c.dir = pattern;
    std::filesystem::create_directory(c.dir + "/files");
    for (uint32_t i = 0; i < count; ++i) {
        // Spreads the sizes over 1,024 to 65,536 bytes in a fixed pattern: i = 0 gives 1,024 and i
        // = 1 gives 1,024 + 48,376 = 49,400. The ull keeps the product in 64 bits, where it cannot
        // overflow for a 32-bit i.
        uint32_t bytes = 1024 + uint32_t((i * 2654435761ull) % (63 * 1024 + 1));
        c.files.push_back(Noise(i, bytes));
        c.totalBytes += bytes;
        int fd = open(DiskPath(c.dir, i).c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0644);
        Check(write(fd, c.files[i].data(), bytes) == ssize_t(bytes), "writing a disk file");
        close(fd);
    }
    WriteArchive(c, c.dir + "/Kv.dat", false);
    sqlite3* db = OpenSqlite(c.dir + "/blobs.sqlite", nullptr);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    InsertAll(db, c);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return c;
}

void SetRates(benchmark::State& state, const Corpus& corpus) {
    state.SetBytesProcessed(int64_t(state.iterations() * corpus.totalBytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * corpus.count);
}

// ---- Reading ---------------------------------------------------------------------

HArchive OpenForReading(const Corpus& corpus) {
    HArchive archive = FileArchiveOpen(Wide(corpus.dir + "/Kv.dat").c_str(),
                                       FILE_OPEN_READ | FILE_OPEN_SHARED_READ, nullptr, nullptr);
    Check(archive, "opening the archive");
    return archive;
}

// Touches one byte in the middle, which exists because corpus files hold at least 1,024 bytes. The
// pointer goes back through FileUnlock before the handle is closed.
void Consume(HFile file) {
    uint32_t    bytes;
    const void* data = FileLock(file, &bytes);
    benchmark::DoNotOptimize(static_cast<const char*>(data)[bytes / 2]);
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
}

// The file layer's way: every read is issued at open, the locks then collect
// them. With one at a time each open waits for its own read.
void BM_Read_Archive(benchmark::State& state) {
    const Corpus&      corpus   = GetCorpus(uint32_t(state.range(0)));
    HArchive           archive  = OpenForReading(corpus);
    bool               together = state.range(1);
    std::vector<HFile> files(corpus.count);
    auto readAll = [&] {
        for (uint32_t i = 0; i < corpus.count; ++i) {
            files[i] = FileOpenIdInArchive(archive, FIRST_ID + i, 0, FILE_OPEN_READ, nullptr);
            if (!together)
                Consume(files[i]);
        }
        for (uint32_t i = 0; together && i < corpus.count; ++i)
            Consume(files[i]);
    };
    // The first pass starts the executive's threads and grows the heap.
    readAll();
    for (auto _ : state)
        readAll();
    HandleClose(HandleRecOf(archive));
    SetRates(state, corpus);
}

// Separate disk files, each opened, read whole into one reused buffer and
// closed: the floor, with no CRC and no allocation.
void BM_Read_DiskFiles(benchmark::State& state) {
    const Corpus&     corpus = GetCorpus(uint32_t(state.range(0)));
    // Fits the largest corpus file, 65,536 bytes, so the whole file goes into it in one read.
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        for (uint32_t i = 0; i < corpus.count; ++i) {
            int         fd = open(DiskPath(corpus.dir, i).c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            fstat(fd, &st);
            benchmark::DoNotOptimize(read(fd, buffer.data(), size_t(st.st_size)));
            close(fd);
        }
    }
    SetRates(state, corpus);
}

// The fair reference for the archive: each file read into a buffer of its
// own, kept until all are read, and its CRC computed, as an archive read does.
void BM_Read_DiskFilesCrc(benchmark::State& state) {
    const Corpus&                        corpus = GetCorpus(uint32_t(state.range(0)));
    std::vector<std::unique_ptr<char[]>> buffers(corpus.count);
    for (auto _ : state) {
        for (uint32_t i = 0; i < corpus.count; ++i) {
            int         fd = open(DiskPath(corpus.dir, i).c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            fstat(fd, &st);
            buffers[i].reset(new char[size_t(st.st_size)]);
            ssize_t got = read(fd, buffers[i].get(), size_t(st.st_size));
            close(fd);
            Check(got == st.st_size, "reading a disk file");
            benchmark::DoNotOptimize(
                crc32(0, reinterpret_cast<const Bytef*>(buffers[i].get()), uInt(got)));
        }
        // Freed inside the timed loop, after the last file, so a pass pays for its memory both
        // ways and at its peak holds the whole corpus.
        for (auto& buffer : buffers)
            buffer.reset();
    }
    SetRates(state, corpus);
}

// BLOBs of one table, fetched by key with one prepared statement.
void BM_Read_SqliteBlobs(benchmark::State& state) {
    const Corpus& corpus = GetCorpus(uint32_t(state.range(0)));
    sqlite3*      db     = OpenSqlite(corpus.dir + "/blobs.sqlite", nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM files WHERE id = ?", -1, &select, nullptr);
    for (auto _ : state) {
        for (uint32_t i = 0; i < corpus.count; ++i) {
            sqlite3_bind_int(select, 1, int(FIRST_ID + i));
            Check(sqlite3_step(select) == SQLITE_ROW, "selecting a BLOB");
            auto* data  = static_cast<const char*>(sqlite3_column_blob(select, 0));
            int   bytes = sqlite3_column_bytes(select, 0);
            // Must come before the reset, which makes the pointer from sqlite3_column_blob
            // invalid.
            benchmark::DoNotOptimize(data[bytes / 2]);
            sqlite3_reset(select);
        }
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
    SetRates(state, corpus);
}

// ---- Writing and committing ---------------------------------------------------------

std::atomic<uint64_t> s_syncs;

// The file layer's syncs, counted at its one seam.
const LxFileMethods* s_realMethods;
LxFileMethods        s_countingMethods;

uint32_t CountingSync(int fd) {
    s_syncs.fetch_add(1);
    return s_realMethods->sync(fd);
}

// SQLite's syncs, counted by a VFS in front of the default one.
sqlite3_vfs*               s_realVfs;
sqlite3_vfs                s_countingVfs;
sqlite3_io_methods         s_countingIo;

// SQLite knows this only as a sqlite3_file, so base has to be the first member for the casts in
// Real and CountingOpen to work. SQLite allocates the struct itself, szOsFile bytes; the real file
// is a separate block owned by it.
struct CountingFile {
    sqlite3_file  base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<CountingFile*>(f)->real;
}

// Opens the file with the default VFS and puts a forwarding method table in front of it. The real
// xOpen is given s_realVfs, not the wrapper passed in, and a block of the size that VFS asks for.
int CountingOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f   = reinterpret_cast<CountingFile*>(file);
    f->real   = static_cast<sqlite3_file*>(sqlite3_malloc(s_realVfs->szOsFile));
    int rc    = s_realVfs->xOpen(s_realVfs, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        sqlite3_free(f->real);
        // A null pMethods tells SQLite that there is no open file here, so it will not call xClose
        // on it.
        f->base.pMethods = nullptr;
        return rc;
    }
    // Starting from a copy keeps iVersion, by which SQLite knows which of the methods below it may
    // call. The lambdas capture nothing, as they must to become plain function pointers, and find
    // the real file through their argument.
    s_countingIo = *f->real->pMethods;
    s_countingIo.xClose = [](sqlite3_file* file) {
        sqlite3_file* real = Real(file);
        int           rc   = real->pMethods->xClose(real);
        sqlite3_free(real);
        return rc;
    };
    s_countingIo.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
        return Real(f)->pMethods->xRead(Real(f), b, n, o);
    };
    s_countingIo.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
        return Real(f)->pMethods->xWrite(Real(f), b, n, o);
    };
    s_countingIo.xTruncate = [](sqlite3_file* f, sqlite3_int64 n) {
        return Real(f)->pMethods->xTruncate(Real(f), n);
    };
    // Counts the call, then forwards it; a call adds 1 however many system calls the real method
    // makes for it.
    s_countingIo.xSync = [](sqlite3_file* f, int flags) {
        s_syncs.fetch_add(1);
        return Real(f)->pMethods->xSync(Real(f), flags);
    };
    s_countingIo.xFileSize = [](sqlite3_file* f, sqlite3_int64* n) {
        return Real(f)->pMethods->xFileSize(Real(f), n);
    };
    s_countingIo.xLock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xLock(Real(f), l); };
    s_countingIo.xUnlock = [](sqlite3_file* f, int l) { return Real(f)->pMethods->xUnlock(Real(f), l); };
    s_countingIo.xCheckReservedLock = [](sqlite3_file* f, int* r) {
        return Real(f)->pMethods->xCheckReservedLock(Real(f), r);
    };
    s_countingIo.xFileControl = [](sqlite3_file* f, int op, void* arg) {
        return Real(f)->pMethods->xFileControl(Real(f), op, arg);
    };
    s_countingIo.xSectorSize = [](sqlite3_file* f) { return Real(f)->pMethods->xSectorSize(Real(f)); };
    s_countingIo.xDeviceCharacteristics = [](sqlite3_file* f) {
        return Real(f)->pMethods->xDeviceCharacteristics(Real(f));
    };
    // WAL mode, which OpenSqlite asks for, keeps its index in shared memory, so the four xShm
    // methods must reach the real file too.
    s_countingIo.xShmMap = [](sqlite3_file* f, int page, int size, int extend,
                              void volatile** out) {
        return Real(f)->pMethods->xShmMap(Real(f), page, size, extend, out);
    };
    s_countingIo.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
        return Real(f)->pMethods->xShmLock(Real(f), offset, n, flags);
    };
    s_countingIo.xShmBarrier = [](sqlite3_file* f) { Real(f)->pMethods->xShmBarrier(Real(f)); };
    s_countingIo.xShmUnmap = [](sqlite3_file* f, int del) {
        return Real(f)->pMethods->xShmUnmap(Real(f), del);
    };
    s_countingIo.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
        return Real(f)->pMethods->xFetch(Real(f), o, n, p);
    };
    s_countingIo.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
        return Real(f)->pMethods->xUnfetch(Real(f), o, p);
    };
    f->base.pMethods = &s_countingIo;
    return rc;
}

// Does its work once; a non-null s_realVfs marks it as done. Starting from a copy of the default
// VFS leaves the rest of its methods, such as deleting files, as they are.
void RegisterCountingVfs() {
    if (s_realVfs)
        return;
    s_realVfs                = sqlite3_vfs_find(nullptr);
    s_countingVfs            = *s_realVfs;
    s_countingVfs.zName      = "counting";
    // SQLite allocates this much for each file it opens, so it must be the wrapper's size;
    // CountingOpen allocates the real file's.
    s_countingVfs.szOsFile   = int(sizeof(CountingFile));
    s_countingVfs.xOpen      = CountingOpen;
    // The 0 keeps this from becoming the default, so just the databases opened by the name
    // counting are counted.
    sqlite3_vfs_register(&s_countingVfs, 0);
}

// BM_Write_DiskFiles, for example, makes 2 syncs for each of 10,000 files, so one iteration
// reports 20,000 fsyncs and 2 per change.
void ReportSyncs(benchmark::State& state) {
    state.counters["fsyncs"] = double(s_syncs.load());
    state.counters["fsyncs_per_change"] =
        double(s_syncs.load()) / double(uint64_t(state.iterations()) * WRITE_COUNT);
}

// Every file written through the file layer with auto-flush on, as the file
// client stores downloads; done once the archive has committed them all.
void BM_Write_Archive(benchmark::State& state) {
    const Corpus& corpus = GetCorpus(WRITE_COUNT);
    s_realMethods        = LxFileGetMethods();
    // Only sync differs from the real table. The copy is installed after GetCorpus, so building
    // the corpus goes through the real methods, and it is taken out again after the loop.
    s_countingMethods      = *s_realMethods;
    s_countingMethods.sync = CountingSync;
    LxFileSetMethods(&s_countingMethods);
    s_syncs = 0;
    for (auto _ : state) {
        std::string path = corpus.dir + "/written.dat";
        WriteArchive(corpus, path, true);
        state.PauseTiming();
        std::remove(path.c_str());
        state.ResumeTiming();
    }
    LxFileSetMethods(s_realMethods);
    SetRates(state, corpus);
    ReportSyncs(state);
}

// Each file written beside its name, synced, renamed over it, and the folder synced.
void BM_Write_DiskFiles(benchmark::State& state) {
    const Corpus& corpus = GetCorpus(WRITE_COUNT);
    std::string   dir    = corpus.dir + "/written";
    s_syncs = 0;
    for (auto _ : state) {
        std::filesystem::create_directory(dir);
        int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        for (uint32_t i = 0; i < corpus.count; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "%s/%05u.bin", dir.c_str(), i);
            std::string aside = std::string(name) + ".tmp";
            int fd = open(aside.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
            Check(write(fd, corpus.files[i].data(), corpus.files[i].size()) ==
                      ssize_t(corpus.files[i].size()),
                  "writing a disk file");
            // Must come before the rename: otherwise a crash could leave the final name pointing
            // at a file whose data never reached the disk.
            fsync(fd);
            close(fd);
            rename(aside.c_str(), name);
            // The rename is a change to the folder, and becomes durable only when the folder is
            // synced.
            fsync(dirFd);
            // Counted by hand, since these fsync calls pass neither through the file layer's table
            // nor through the VFS.
            s_syncs += 2;
        }
        close(dirFd);
        state.PauseTiming();
        std::filesystem::remove_all(dir);
        state.ResumeTiming();
    }
    SetRates(state, corpus);
    ReportSyncs(state);
}

// One INSERT per file, each its own transaction.
void BM_Write_SqliteBlobs(benchmark::State& state) {
    const Corpus& corpus = GetCorpus(WRITE_COUNT);
    RegisterCountingVfs();
    std::string path = corpus.dir + "/written.sqlite";
    s_syncs = 0;
    for (auto _ : state) {
        // Opening and closing lie inside the time and the count, so the syncs that create the
        // database and move the WAL into it at close are included.
        sqlite3* db = OpenSqlite(path, "counting");
        InsertAll(db, corpus);
        sqlite3_close(db);
        state.PauseTiming();
        for (const char* end : {"", "-wal", "-shm"})
            std::remove((path + end).c_str());
        state.ResumeTiming();
    }
    SetRates(state, corpus);
    ReportSyncs(state);
}

}  // namespace

// File counts of the reads; 50,000 only on request, for its disk space.
void ReadCounts(benchmark::internal::Benchmark* b, bool withTogether) {
    std::vector<int64_t> counts = {1000, 10000};
    const char* large = std::getenv("KV_FILE_BENCH_LARGE");
    // Looks at the first character alone, so 10 switches the large run on as well as 1.
    if (large && *large == '1')
        counts.push_back(50000);
    for (int64_t count : counts) {
        if (withTogether) {
            b->Args({count, 1});
            b->Args({count, 0});
        } else {
            b->Args({count});
        }
    }
}

// Each read benchmark repeats for at least 2 seconds. Real time is used because the waiting for
// the disk and the work of other threads do not show in the main thread's CPU time.
BENCHMARK(BM_Read_Archive)->ArgNames({"files", "together"})->Apply([](auto* b) { ReadCounts(b, true); })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Read_DiskFiles)->ArgName("files")->Apply([](auto* b) { ReadCounts(b, false); })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Read_DiskFilesCrc)->ArgName("files")->Apply([](auto* b) { ReadCounts(b, false); })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Read_SqliteBlobs)->ArgName("files")->Apply([](auto* b) { ReadCounts(b, false); })->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2);
BENCHMARK(BM_Write_Archive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Write_DiskFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Write_SqliteBlobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
