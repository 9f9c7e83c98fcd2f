// 10,000 small files (1 to 64 KiB) read and written through the file layer in
// one archive, beside the same files as separate disk files and as BLOBs in
// one SQLite table. Writes commit every file durably; each reports the fsyncs
// it needed per committed file.
#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "Base/Os/Linux/LxFile.h"
#include "Base/Rtl/File.h"

namespace {

constexpr uint32_t FILE_COUNT = 10000;
constexpr uint32_t FIRST_ID   = 100;

// ---- The corpus ----------------------------------------------------------------

struct Corpus {
    std::string              dir;
    std::vector<std::string> files;
    uint64_t                 totalBytes = 0;
};

// Game assets arrive compressed already, so their bytes look like noise.
std::string Noise(uint32_t seed, uint32_t bytes) {
    std::string out(bytes, '\0');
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

void WriteArchive(const Corpus& corpus, const std::string& path, bool autoFlush) {
    uint32_t error = 0;
    HArchive archive = FileArchiveOpen(Wide(path).c_str(), FILE_OPEN_READ | FILE_OPEN_WRITE,
                                       &error, nullptr);
    Check(archive, "opening the archive for writing");
    FileArchiveSetAutoFlush(archive, autoFlush);
    for (uint32_t i = 0; i < FILE_COUNT; ++i) {
        HFile file = FileOpenIdInArchive(archive, FIRST_ID + i, 0, FILE_OPEN_WRITE, nullptr);
        FileWrite(file, corpus.files[i].data(), uint32_t(corpus.files[i].size()));
        HandleClose(HandleRecOf(file));
    }
    FileArchiveSetAutoFlush(archive, true);
    ExeFileArchiveWaitIdle(FileGetExeFile(archive));
    HandleClose(HandleRecOf(archive));
}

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

void InsertAll(sqlite3* db, const Corpus& corpus) {
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO files VALUES (?, ?)", -1, &insert, nullptr);
    for (uint32_t i = 0; i < FILE_COUNT; ++i) {
        sqlite3_bind_int(insert, 1, int(FIRST_ID + i));
        sqlite3_bind_blob(insert, 2, corpus.files[i].data(), int(corpus.files[i].size()),
                          SQLITE_STATIC);
        Check(sqlite3_step(insert) == SQLITE_DONE, "inserting a BLOB");
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
}

const Corpus& GetCorpus() {
    static Corpus s_corpus = [] {
        Corpus      c;
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kv-file-bench-XXXXXX";
        Check(mkdtemp(pattern.data()), "making the folder");
        c.dir = pattern;
        std::filesystem::create_directory(c.dir + "/files");
        for (uint32_t i = 0; i < FILE_COUNT; ++i) {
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
        std::atexit([] { std::filesystem::remove_all(GetCorpus().dir); });
        return c;
    }();
    return s_corpus;
}

void SetRates(benchmark::State& state, const Corpus& corpus) {
    state.SetBytesProcessed(int64_t(state.iterations() * corpus.totalBytes));
    state.SetItemsProcessed(int64_t(state.iterations()) * FILE_COUNT);
}

// ---- Reading ---------------------------------------------------------------------

HArchive OpenForReading(const Corpus& corpus) {
    HArchive archive = FileArchiveOpen(Wide(corpus.dir + "/Kv.dat").c_str(),
                                       FILE_OPEN_READ | FILE_OPEN_SHARED_READ, nullptr, nullptr);
    Check(archive, "opening the archive");
    return archive;
}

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
    const Corpus&      corpus   = GetCorpus();
    HArchive           archive  = OpenForReading(corpus);
    bool               together = state.range(0);
    std::vector<HFile> files(FILE_COUNT);
    auto readAll = [&] {
        for (uint32_t i = 0; i < FILE_COUNT; ++i) {
            files[i] = FileOpenIdInArchive(archive, FIRST_ID + i, 0, FILE_OPEN_READ, nullptr);
            if (!together)
                Consume(files[i]);
        }
        for (uint32_t i = 0; together && i < FILE_COUNT; ++i)
            Consume(files[i]);
    };
    // The first pass starts the executive's threads and grows the heap.
    readAll();
    for (auto _ : state)
        readAll();
    HandleClose(HandleRecOf(archive));
    SetRates(state, corpus);
}

// Separate disk files, each opened, read whole into memory and closed.
void BM_Read_DiskFiles(benchmark::State& state) {
    const Corpus&     corpus = GetCorpus();
    std::vector<char> buffer(64 * 1024);
    for (auto _ : state) {
        for (uint32_t i = 0; i < FILE_COUNT; ++i) {
            int         fd = open(DiskPath(corpus.dir, i).c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            fstat(fd, &st);
            benchmark::DoNotOptimize(read(fd, buffer.data(), size_t(st.st_size)));
            close(fd);
        }
    }
    SetRates(state, corpus);
}

// BLOBs of one table, fetched by key with one prepared statement.
void BM_Read_SqliteBlobs(benchmark::State& state) {
    const Corpus& corpus = GetCorpus();
    sqlite3*      db     = OpenSqlite(corpus.dir + "/blobs.sqlite", nullptr);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT data FROM files WHERE id = ?", -1, &select, nullptr);
    for (auto _ : state) {
        for (uint32_t i = 0; i < FILE_COUNT; ++i) {
            sqlite3_bind_int(select, 1, int(FIRST_ID + i));
            Check(sqlite3_step(select) == SQLITE_ROW, "selecting a BLOB");
            auto* data  = static_cast<const char*>(sqlite3_column_blob(select, 0));
            int   bytes = sqlite3_column_bytes(select, 0);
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

struct CountingFile {
    sqlite3_file  base;
    sqlite3_file* real;
};

sqlite3_file* Real(sqlite3_file* f) {
    return reinterpret_cast<CountingFile*>(f)->real;
}

int CountingOpen(sqlite3_vfs*, const char* name, sqlite3_file* file, int flags, int* outFlags) {
    auto* f   = reinterpret_cast<CountingFile*>(file);
    f->real   = static_cast<sqlite3_file*>(sqlite3_malloc(s_realVfs->szOsFile));
    int rc    = s_realVfs->xOpen(s_realVfs, name, f->real, flags, outFlags);
    if (rc != SQLITE_OK || !f->real->pMethods) {
        sqlite3_free(f->real);
        f->base.pMethods = nullptr;
        return rc;
    }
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

void RegisterCountingVfs() {
    if (s_realVfs)
        return;
    s_realVfs                = sqlite3_vfs_find(nullptr);
    s_countingVfs            = *s_realVfs;
    s_countingVfs.zName      = "counting";
    s_countingVfs.szOsFile   = int(sizeof(CountingFile));
    s_countingVfs.xOpen      = CountingOpen;
    sqlite3_vfs_register(&s_countingVfs, 0);
}

void ReportSyncs(benchmark::State& state) {
    state.counters["fsyncs"] = double(s_syncs.load());
    state.counters["fsyncs_per_change"] =
        double(s_syncs.load()) / double(uint64_t(state.iterations()) * FILE_COUNT);
}

// Every file written through the file layer with auto-flush on, as the file
// client stores downloads; done once the archive has committed them all.
void BM_Write_Archive(benchmark::State& state) {
    const Corpus& corpus = GetCorpus();
    s_realMethods        = LxFileGetMethods();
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
    const Corpus& corpus = GetCorpus();
    std::string   dir    = corpus.dir + "/written";
    s_syncs = 0;
    for (auto _ : state) {
        std::filesystem::create_directory(dir);
        int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
        for (uint32_t i = 0; i < FILE_COUNT; ++i) {
            char name[64];
            std::snprintf(name, sizeof(name), "%s/%05u.bin", dir.c_str(), i);
            std::string aside = std::string(name) + ".tmp";
            int fd = open(aside.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
            Check(write(fd, corpus.files[i].data(), corpus.files[i].size()) ==
                      ssize_t(corpus.files[i].size()),
                  "writing a disk file");
            fsync(fd);
            close(fd);
            rename(aside.c_str(), name);
            fsync(dirFd);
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
    const Corpus& corpus = GetCorpus();
    RegisterCountingVfs();
    std::string path = corpus.dir + "/written.sqlite";
    s_syncs = 0;
    for (auto _ : state) {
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

BENCHMARK(BM_Read_Archive)->ArgName("together")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Read_DiskFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Read_SqliteBlobs)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3);
BENCHMARK(BM_Write_Archive)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Write_DiskFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_Write_SqliteBlobs)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
