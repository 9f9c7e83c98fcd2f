// The driver of the model file expansion: stream 0 of a model's file id to
// its expanded streams, chunk by chunk, with one report per failed chunk.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelFile.h"

namespace {

// ---- Stream access -------------------------------------------------------------

bool FileLayerWrite(uint32_t fileId, uint8_t stream, const void* data, uint32_t bytes) {
    // The null archive passed to the open stands for the default one, so without a default archive
    // the write is refused before an open is tried.
    if (!FileArchiveHasDefault())
        return false;
    HFile file = FileOpenIdInArchive(nullptr, fileId, stream, FILE_OPEN_WRITE, nullptr);
    if (!file)
        return false;
    FileWrite(file, data, bytes);
    HandleClose(HandleRecOf(file));
    return true;
}

// Takes over the handle: a non-null file is closed whether or not the lock succeeds, so callers
// can pass the result of an open straight in, null included. *out is replaced only when the lock
// gave data.
bool ReadWhole(HFile file, std::vector<uint8_t>* out) {
    if (!file)
        return false;
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    if (data) {
        const uint8_t* b = static_cast<const uint8_t*>(data);
        // The bytes are copied while the lock is held, because FileUnlock gives the pointer back;
        // after it, data is only compared with null.
        out->assign(b, b + bytes);
        FileUnlock(file, data);
    }
    HandleClose(HandleRecOf(file));
    return data != nullptr;
}

bool FileLayerRead(uint32_t fileId, uint8_t stream, std::vector<uint8_t>* out) {
    if (!FileArchiveHasDefault())
        return false;
    return ReadWhole(FileOpenIdInArchive(nullptr, fileId, stream, FILE_OPEN_READ, nullptr), out);
}

bool FileLayerExists(uint32_t fileId, uint8_t stream) {
    return FileArchiveHasDefault() && FileIdExists(nullptr, fileId, stream);
}

bool FileLayerReadPath(const char16_t path[], std::vector<uint8_t>* out) {
    return ReadWhole(FileOpen(path, FILE_OPEN_READ, nullptr), out);
}

// The order of the entries must follow the members of ModelFileIo: write, read, exists, read from
// a path.
const ModelFileIo         s_fileLayer = {FileLayerWrite, FileLayerRead, FileLayerExists, FileLayerReadPath};
// Atomic because expansions on several threads load it while ModelFileSetIo may store another
// table. It is not null at any time: it starts at the file layer, and ModelFileSetIo turns null
// back into that.
std::atomic<const ModelFileIo*> s_io{&s_fileLayer};

// ---- Turns ---------------------------------------------------------------------

// One turn per file id, so a long expansion on the download side does not stall
// the first use of another file on the interactive thread. Expansions nest (a
// model's merges its animation files), so two threads could each hold a file
// the other waits for: a thread never waits on a file whose holder waits,
// directly or through others, on a file this thread holds; that nested
// expansion is skipped (logged) and its reader finds the stream missing.
struct ExpandTurns {
    // Guards both maps; WouldDeadlock counts on its caller holding it.
    std::mutex                                   mutex;
    std::condition_variable                      changed;
    // An entry exists only while its depth is at least 1, so a missing entry means the file is
    // free.
    std::map<uint32_t, std::pair<std::thread::id, uint32_t>> held;     // holder and depth
    // Filled only around the wait in TakeTurn, so a thread has at most one entry here.
    std::map<std::thread::id, uint32_t>          waiting;  // the file each thread waits for
};

ExpandTurns& Turns() {
    static ExpandTurns s_turns;
    return s_turns;
}

// Whether waiting for fileId would close a ring of threads waiting on each other.
bool WouldDeadlock(const ExpandTurns& t, uint32_t fileId, std::thread::id self) {
    // Follows the chain from the file to its holder to the file that holder waits for. If this
    // thread holds A and wants B, and the holder of B waits for A, the first step leads from B to
    // A and the second finds A held by this thread. The step limit ends a walk through a ring that
    // this thread is not part of.
    for (size_t steps = 0; steps <= t.waiting.size(); ++steps) {
        auto h = t.held.find(fileId);
        if (h == t.held.end())
            return false;
        if (h->second.first == self)
            return true;
        auto w = t.waiting.find(h->second.first);
        if (w == t.waiting.end())
            return false;
        fileId = w->second;
    }
    // More steps than waiting threads means the chain repeats itself, so a wait on it is refused
    // as well.
    return true;
}

// Takes the turn of fileId; false when taking it could never end.
bool TakeTurn(uint32_t fileId) {
    ExpandTurns&                 t = Turns();
    const std::thread::id        self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(t.mutex);
    for (;;) {
        auto h = t.held.find(fileId);
        if (h == t.held.end()) {
            // A free file is taken at depth 1; each later take by the same thread raises the depth
            // and needs its own GiveTurn.
            t.held[fileId] = {self, 1};
            return true;
        }
        if (h->second.first == self) {
            ++h->second.second;
            return true;
        }
        // The check and the entry in waiting happen under one lock. Otherwise two threads could
        // both find no ring and then wait for each other. It runs again after each wakeup, since
        // the holders may have changed meanwhile.
        if (WouldDeadlock(t, fileId, self))
            return false;
        t.waiting[self] = fileId;
        // The wait releases the mutex while it sleeps. Waking proves nothing about this file, so
        // the loop looks the holder up again.
        t.changed.wait(lock);
        t.waiting.erase(self);
    }
}

// To be called once per successful TakeTurn, by the thread that took the turn; the holder is not
// compared here.
void GiveTurn(uint32_t fileId) {
    ExpandTurns&                t = Turns();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto                        h = t.held.find(fileId);
    if (h != t.held.end() && --h->second.second == 0)
        t.held.erase(h);
    // One condition variable serves all file ids, so every waiter is woken and checks for its own
    // file.
    t.changed.notify_all();
}

// The files this thread is expanding, innermost last. Being thread-local, the list can be searched
// by ModelFileExpanding without a lock.
thread_local std::vector<uint32_t> t_expanding;

// What the first call on a type-5 file leaves in the caller's state slot for the second. The
// failed flag is kept because the second call, which only writes pictures, answers for the chunks
// of the first.
struct ExpandState {
    uint8_t type;
    bool    failed;
};

// ---- Chunks --------------------------------------------------------------------

struct Expansion {
    uint32_t        fileId;
    char16_t        name[FILE_ID_MAX_PATH];
    // Opened over the caller's bytes and closed by ModelFileExpand, as are the two containers
    // below, which become streams 2 and 11.
    HRiff           source;
    HRiff           main;
    HRiff           collision;
    // Set by Fail and not cleared again, so one bad chunk decides the result while the others are
    // still stored.
    bool            failed = false;
};

void Report(const Expansion& x, uint32_t chunkId, const uint8_t* data, uint32_t bytes, uint32_t flags) {
    LogMsgW(LOG_ERROR, u"Model Decomp failed on '%s' chunk %u size %u flags %x",
            ModelDisplayName(x.name).c_str(), chunkId, bytes, flags);
    LogMsg(LOG_ERROR, "checksum %x", ModelExpandChecksum(data, bytes));
}

void Store(HRiff riff, uint32_t id, const std::vector<uint8_t>& bytes) {
    if (bytes.empty())
        return;  // a chunk of no bytes is not stored
    TArray<uint8_t>* chunk = RiffChunkLockWrite(riff, id);
    // Emptied first, so a store replaces what the chunk held instead of adding to it.
    chunk->SetCount(0);
    for (uint8_t b : bytes)
        chunk->Add(b);
    RiffChunkUnlockWrite(riff, id);
}

struct Source {
    const uint8_t* data = nullptr;
    uint32_t       bytes = 0;
};

// A missing chunk comes back with null data. The pointer is used after the unlock, so it must not
// outlive the buffer the container was opened over.
Source Read(HRiff riff, uint32_t id) {
    Source s;
    s.data = RiffChunkLockRead(riff, id, &s.bytes);
    if (s.data)
        RiffChunkUnlockRead(riff, id);  // the bytes stay: the container does not own a copy
    return s;
}

// Takes the id of the stripped chunk, not of the expanded one, so the log names what is in the
// source file.
void Fail(Expansion* x, uint32_t id, const Source& s, uint32_t flags) {
    Report(*x, id, s.data, s.bytes, flags);
    x->failed = true;
}

// Each chunk succeeds or fails on its own, and the steps after a failure still run. The order
// matters where results are passed on: the geometry flags of step 1 and the skeleton result of
// steps 4-5 feed steps 6 and 8. The buffer out is reused, so each step must clear it or have it
// replaced.
void ExpandChunks(Expansion* x) {
    // 1. Geometry.
    Source               geom = Read(x->source, MDL_CHUNK_GEOM_STRIP);
    std::vector<uint8_t> out;
    uint32_t             geomFlags = 0;
    // Geometry of at most 4 bytes, or none, counts as success with an empty result, which Store
    // then skips. On failure geomFlags can already hold the header's flags, and they still reach
    // step 6.
    if (ModelExpandGeometry(geom.data, geom.bytes, &out, &geomFlags))
        Store(x->main, MDL_CHUNK_GEOM, out);
    else
        Fail(x, MDL_CHUNK_GEOM_STRIP, geom, geomFlags);

    // 2. Name lists: the version word goes.
    const uint32_t lists[][2] = {{MDL_CHUNK_TEXTURES_STRIP, MDL_CHUNK_TEXTURES},
                                 {MDL_CHUNK_SOUNDS_STRIP, MDL_CHUNK_SOUNDS},
                                 {MDL_CHUNK_MATERIALS_STRIP, MDL_CHUNK_MATERIALS},
                                 {MDL_CHUNK_SPAWNS_STRIP, MDL_CHUNK_SPAWNS}};
    for (const auto& ids : lists) {
        Source s = Read(x->source, ids[0]);
        // A list the model does not have is skipped and is no failure.
        if (!s.bytes)
            continue;
        // A 12-byte list of version 1 is stored as its last 8 bytes. One of exactly 4 bytes leaves
        // nothing, and Store then writes no chunk.
        if (s.bytes >= 4 && LoadLe32(s.data) == 1)
            Store(x->main, ids[1], std::vector<uint8_t>(s.data + 4, s.data + s.bytes));
        else
            Fail(x, ids[0], s, 0);
    }
    // 3. Animated cameras keep their version word.
    Source cameras = Read(x->source, MDL_CHUNK_CAMERAS_STRIP);
    if (cameras.bytes) {
        if (cameras.bytes >= 4 && LoadLe32(cameras.data) == 1)
            Store(x->main, MDL_CHUNK_CAMERAS, std::vector<uint8_t>(cameras.data, cameras.data + cameras.bytes));
        else
            Fail(x, MDL_CHUNK_CAMERAS_STRIP, cameras, 0);
    }
    // 4-5. Skeleton, with the animation files merged.
    Source          skel  = Read(x->source, MDL_CHUNK_SKEL_STRIP);
    Source          anims = Read(x->source, MDL_CHUNK_ANIM_FILES);
    ModelSkelResult skelResult;
    ModelSkelSource skelSource{x->name, anims.data, anims.bytes};
    if (ModelExpandSkeleton(skelSource, skel.data, skel.bytes, &out, &skelResult)) {
        Store(x->main, MDL_CHUNK_SKEL, out);
        // The chunk is a count followed by that many terminated wide strings; without merged files
        // it is left out.
        if (skelResult.mergedCount) {
            out.clear();
            Put32(&out, skelResult.mergedCount);
            PutBytes(&out, skelResult.mergedNames.data(), skelResult.mergedNames.size());
            Store(x->main, MDL_CHUNK_MERGED_ANIMS, out);
        }
    } else {
        Fail(x, MDL_CHUNK_SKEL_STRIP, skel, skelResult.classFlags);
        // Keeps step 8 from storing cylinders for a skeleton that was not stored.
        skelResult.cylinderCount = 0;
    }
    // 6. Class flags.
    out.clear();
    // Twelve bytes: version 1, the geometry flags, the skeleton flags. This chunk is written even
    // when other chunks failed.
    Put32(&out, 1);
    Put32(&out, geomFlags);
    Put32(&out, skelResult.classFlags);
    Store(x->collision, MDL_CHUNK_CLASS_FLAGS, out);
    // 7. Collision records.
    Source coll = Read(x->source, MDL_CHUNK_COLLISION_STRIP);
    // Fewer than 8 bytes cannot hold the version and the count; such a chunk is skipped without
    // failing the expansion.
    if (coll.bytes >= 8) {
        // The 16-byte records must fit behind the 8-byte head: 3 records need at least 56 bytes in
        // all. The product is 64-bit, so a huge count cannot wrap and pass.
        if (LoadLe32(coll.data) == 2 && coll.bytes - 8 >= 16ull * LoadLe32(coll.data + 4))
            Store(x->collision, MDL_CHUNK_COLLISION, std::vector<uint8_t>(coll.data, coll.data + coll.bytes));
        else
            Fail(x, MDL_CHUNK_COLLISION_STRIP, coll, 0);
    }
    // 8. Bounding cylinders.
    if (skelResult.cylinderCount) {
        out.clear();
        Put32(&out, 1);
        Put32(&out, skelResult.cylinderCount);
        PutBytes(&out, skelResult.cylinders.data(), skelResult.cylinders.size());
        Store(x->collision, MDL_CHUNK_CYLINDERS, out);
    }
    // 9. Collision groups.
    Source groups = Read(x->source, MDL_CHUNK_COLL_GROUPS_STRIP);
    if (groups.bytes > 4) {
        ByteReader r{groups.data, groups.data + groups.bytes};
        bool       ok = r.Has(8) && r.U32() == 1;
        uint32_t   n  = ok ? r.U32() : 0;
        // A count of zero in a chunk longer than its version word is treated as malformed.
        ok            = ok && n;
        for (uint32_t i = 0; ok && i < n; ++i) {
            // A record is 8 bytes plus 16 for each item counted in its second word, so 2 items
            // take 40 bytes. The first Has must come before that word is read. The walk only
            // checks the records; the chunk is stored unchanged.
            ok = r.Has(8) && r.Has(8 + 16ull * LoadLe32(r.p + 4));
            if (ok)
                r.Take(8 + 16ull * LoadLe32(r.p + 4));
        }
        if (ok)
            Store(x->collision, MDL_CHUNK_COLL_GROUPS, std::vector<uint8_t>(groups.data, groups.data + groups.bytes));
        else
            Fail(x, MDL_CHUNK_COLL_GROUPS_STRIP, groups, 0);
    }
}

// Its false result reaches only ModelFileExpand, which then skips the pictures and leaves no state
// behind.
bool WriteContainer(uint32_t fileId, uint8_t stream, HRiff riff) {
    TArray<uint8_t> bytes;
    RiffSave(riff, &bytes);
    if (s_io.load()->writeStream(fileId, stream, bytes.Ptr(), bytes.Count()))
        return true;
    LogMsg(LOG_ERROR, "MdlBloat: cannot write stream %u of %#x", uint32_t(stream), fileId);
    return false;
}

// Streams 1 and 12: 1 when the picture was there.
uint32_t UnpackPictures(uint32_t fileId, HRiff source) {
    Source picture = Read(source, MDL_CHUNK_PICTURE);
    if (!picture.data)
        return 0;
    // Loaded once, so picture and mask go through the same table even if another is installed in
    // between.
    const ModelFileIo* io = s_io.load();
    if (!io->writeStream(fileId, MODEL_STREAM_PICTURE, picture.data, picture.bytes))
        LogMsg(LOG_ERROR, "MdlBloat: cannot write stream %u of %#x", uint32_t(MODEL_STREAM_PICTURE), fileId);
    Source mask = Read(source, MDL_CHUNK_PICTURE_MASK);
    if (mask.data && !io->writeStream(fileId, MODEL_STREAM_PICTURE_MASK, mask.data, mask.bytes))
        LogMsg(LOG_ERROR, "MdlBloat: cannot write stream %u of %#x", uint32_t(MODEL_STREAM_PICTURE_MASK), fileId);
    // The answer tells that the picture chunk was there, not that the writes succeeded; those
    // failures are only logged.
    return 1;
}

// Ties the turn and the entry in t_expanding to a block, so every return of ModelFileExpand gives
// both back. Scopes of one thread nest, so the last entry is the one this scope added.
class ExpandingScope {
public:
    explicit ExpandingScope(uint32_t fileId) : m_fileId(fileId), m_taken(TakeTurn(fileId)) {
        if (m_taken)
            t_expanding.push_back(fileId);
    }
    ~ExpandingScope() {
        if (m_taken) {
            t_expanding.pop_back();
            GiveTurn(m_fileId);
        }
    }
    bool Taken() const { return m_taken; }

private:
    uint32_t m_fileId;
    bool     m_taken;
};

}  // namespace

void ModelFileSetIo(const ModelFileIo* io) {
    // Only the pointer is kept, so the caller's table must live as long as it is installed.
    s_io.store(io ? io : &s_fileLayer);
}

const ModelFileIo& ModelFileGetIo() {
    return *s_io.load();
}

bool ModelFileExpanding(uint32_t fileId) {
    return std::find(t_expanding.begin(), t_expanding.end(), fileId) != t_expanding.end();
}

uint32_t ModelExpandChecksum(const void* data, uint32_t bytes) {
    const uint8_t* p     = static_cast<const uint8_t*>(data);
    uint32_t       value = 0xA20B56F5;
    // The 32-bit value wraps at each doubling. For the single byte 0x01 the term is 1 ^ 4 = 5,
    // which turns 0xA20B56F5 into 0xA20B56F0 and, doubled, into 0x4416ADE0. No bytes give the
    // start value itself.
    for (uint32_t i = 0; i < bytes; ++i)
        value = (value ^ (p[i] ^ (4u * p[i]))) * 2;
    return value;
}

uint32_t ModelFileExpand(uint32_t fileId, const void* data, uint32_t bytes, void** state) {
    ExpandingScope scope(fileId);
    if (!scope.Taken()) {
        LogMsg(LOG_ERROR, "MdlBloat: file %#x is being expanded by a thread that waits on this one", fileId);
        return 0;
    }
    // A filled slot marks this as the second call; a null or empty slot means a first or only
    // call.
    ExpandState*   held = state ? static_cast<ExpandState*>(*state) : nullptr;
    uint8_t        type = data && bytes ? RiffGetType(bytes, data) : RIFF_TYPE_INVALID;
    if (type != MODEL_RIFF_TYPE && type != MODEL_RIFF_TYPE_IMAGE) {
        // Not a model: the download fetches it again.
        LogMsg(LOG_ERROR, "MdlBloat: file %#x is not a model file", fileId);
        ModelFileExpandRelease(state);
        return 0;
    }
    // The container reads the caller's buffer in place, so data must stay valid until source is
    // closed.
    HRiff source = RiffTryOpen(RIFF_CREATE_NO_COPY, bytes, data);
    if (!source) {
        LogMsg(LOG_ERROR, "MdlBloat: file %#x is not a model file", fileId);
        ModelFileExpandRelease(state);
        return 0;
    }
    if (held) {
        // The second call of a type-5 file: the pictures.
        bool failed = held->failed;
        UnpackPictures(fileId, source);
        RiffClose(source);
        // Deletes held, which is why its failed flag was copied out beforehand.
        ModelFileExpandRelease(state);
        return failed ? 0 : 1;
    }
    Expansion x;
    x.fileId = fileId;
    FileIdToName(fileId, x.name);
    x.source    = source;
    // The main container keeps the type of the source, while the collision container has the plain
    // model type even for a type-5 file.
    x.main      = RiffCreate(type);
    x.collision = RiffCreate(MODEL_RIFF_TYPE);
    ExpandChunks(&x);
    bool written = WriteContainer(fileId, MODEL_STREAM_EXPANDED, x.main) &&
                   WriteContainer(fileId, MODEL_STREAM_COLLISION, x.collision);
    RiffClose(x.main);
    RiffClose(x.collision);
    if (!written) {
        // The loader expands the file again on first use.
        RiffClose(source);
        return 1;
    }
    if (type == MODEL_RIFF_TYPE_IMAGE) {
        // With a slot the pictures wait for the next call, and the caller owes that call or a
        // ModelFileExpandRelease. Without one they are written right here.
        if (state) {
            *state = new ExpandState{type, x.failed};
            RiffClose(source);
            return x.failed ? 0 : 1;
        }
        UnpackPictures(fileId, source);
    }
    RiffClose(source);
    return x.failed ? 0 : 1;
}

void ModelFileExpandRelease(void** state) {
    // The slot is set to null after the delete, so releasing it twice does nothing the second
    // time.
    if (state && *state) {
        delete static_cast<ExpandState*>(*state);
        *state = nullptr;
    }
}

uint32_t IMdlDecompUnpackUiImpostor(uint32_t fileId) {
    std::vector<uint8_t> data;
    const ModelFileIo&   io = *s_io.load();
    // A model without a stripped stream is answered quietly, while one that exists but cannot be
    // read is logged.
    if (!io.streamExists(fileId, MODEL_STREAM_STRIPPED))
        return 0;
    if (!io.readStream(fileId, MODEL_STREAM_STRIPPED, &data)) {
        LogMsg(LOG_ERROR, "IMdlDecompUnpackUiImpostor: unable to lock file %x", fileId);
        return 0;
    }
    // The container is opened over the vector, so data must not change or go away before
    // RiffClose.
    HRiff source = data.empty() ? nullptr : RiffTryOpen(RIFF_CREATE_NO_COPY, uint32_t(data.size()), data.data());
    if (!source)
        return 0;
    uint32_t result = UnpackPictures(fileId, source);
    RiffClose(source);
    return result;
}
