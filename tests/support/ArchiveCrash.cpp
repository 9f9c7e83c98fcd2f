#include "ArchiveCrash.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "Base/Rtl/Exe/ExeArchive.h"
#include "ArchiveDisk.h"
#include "LogCapture.h"

namespace {

using Streams = std::map<uint8_t, std::string>;
using State   = std::map<uint32_t, Streams>;

// The session's model: ids name contents, linked ids share one.
struct Model {
    std::map<uint32_t, int>     idContent;
    std::map<int, Streams>      contents;
    int                         nextContent = 0;

    State Snapshot() const {
        State state;
        for (const auto& [id, content] : idContent)
            state[id] = contents.at(content);
        return state;
    }
    void Write(uint32_t id, uint8_t stream, const std::string& data) {
        if (!idContent.count(id))
            idContent[id] = nextContent++;
        contents[idContent[id]][stream] = data;
    }
    void Unname(uint32_t id) {
        int content = idContent.at(id);
        idContent.erase(id);
        for (const auto& named : idContent)
            if (named.second == content)
                return;
        contents.erase(content);
    }
    void Link(uint32_t link, uint32_t existing) {
        if (link == existing)
            return;
        if (idContent.count(link))
            Unname(link);
        idContent[link] = idContent.at(existing);
    }
};

std::string Data(uint32_t bytes, uint32_t seed) {
    std::string data(bytes, '\0');
    for (uint32_t i = 0; i < bytes; ++i)
        data[i] = char((i * 2654435761u + seed * 40503u) >> 13);
    return data;
}

// Every stream of every id read back with its CRC checked; false when a stream
// fails it.
bool ReadAll(ExeArchive* archive, const State& ids, State* out) {
    out->clear();
    for (const auto& [id, streams] : ids) {
        for (uint32_t stream = 0; stream < 8; ++stream) {
            uint32_t index, size, extra;
            if (!ExeArchiveGetStreamInfo(archive, id, uint8_t(stream), &index, &size, &extra))
                continue;
            std::string data(size, '\0');
            if (size) {
                uint32_t crc;
                ExeArchiveReadStream(archive, index, data.data(), &crc);
                if (uint32_t(crc32(0, reinterpret_cast<const Bytef*>(data.data()), size)) != crc)
                    return false;
            }
            (*out)[id][uint8_t(stream)] = data;
        }
    }
    return true;
}

struct Session {
    ArchiveDisk        disk;
    Model              model;
    std::vector<State> snapshots;
    State              everyId;  // every id the session touched, for reading back

    void Step(const std::function<void(ExeArchive*)>& change, ExeArchive* archive) {
        disk.m_tag = uint32_t(snapshots.size());
        change(archive);
        snapshots.push_back(model.Snapshot());
        for (const auto& named : snapshots.back())
            everyId[named.first];
    }
};

// The session: a first clean run leaves an archive with old contents; the
// logged run then rewrites, links and deletes with flushes running meanwhile,
// with auto-flush off for a burst, and across sizes around the block size.
void RunSession(Session* s, uint32_t rounds) {
    ExeArchive* a = s->disk.Open(true);
    for (uint32_t id = 16; id < 24; ++id) {
        std::string data = Data(100 * id, id);
        ExeArchiveWriteStream(a, id, 0, data.data(), uint32_t(data.size()), 0);
        s->model.Write(id, 0, data);
    }
    s->disk.Close(a);
    s->disk.Restart();
    s->snapshots.push_back(s->model.Snapshot());
    for (const auto& named : s->snapshots.back())
        s->everyId[named.first];

    a = s->disk.Open(true);
    const uint32_t sizes[] = {0, 1, 511, 512, 513, 1500, 4096};
    for (uint32_t r = 0; r < rounds; ++r) {
        uint32_t id     = 16 + (r * 5) % 11;
        uint8_t  stream = uint8_t(r % 4 == 3 ? 1 + r % 3 : 0);
        std::string data = Data(sizes[r % 7], r + 1000);
        s->Step([&](ExeArchive* x) {
            ExeArchiveWriteStream(x, id, stream, data.data(), uint32_t(data.size()), 0);
            s->model.Write(id, stream, data);
        }, a);
        if (r % 4 == 1) {
            uint32_t victim = 16 + (r * 3) % 11;
            s->Step([&](ExeArchive* x) {
                bool had = s->model.idContent.count(victim);
                EXPECT_EQ(ExeArchiveDelete(x, victim), had);
                if (had)
                    s->model.Unname(victim);
            }, a);
        }
        if (r % 5 == 2) {
            uint32_t link = 30 + r % 3, existing = 16 + (r * 7) % 11;
            s->Step([&](ExeArchive* x) {
                bool has = s->model.idContent.count(existing);
                EXPECT_EQ(ExeArchiveLink(x, link, existing), has);
                if (has)
                    s->model.Link(link, existing);
            }, a);
        }
        if (r == rounds / 2) {
            ExeArchiveSetAutoFlush(a, false);
        } else if (r == rounds / 2 + 4) {
            s->disk.m_tag = uint32_t(s->snapshots.size() - 1);
            ExeArchiveSetAutoFlush(a, true);
        }
        // Completions arrive at times: changes land while a flush runs.
        if (r % 3 != 0) {
            s->disk.m_tag = uint32_t(s->snapshots.size() - 1);
            s->disk.Pump();
        }
    }
    s->disk.m_tag = uint32_t(s->snapshots.size() - 1);
    s->disk.Close(a);
}

bool IsCommit(const ArchiveDiskOp& op) {
    return op.kind == DISK_WRITE && op.offset == ARCHIVE_HEADER_MUTABLE_OFFSET &&
           op.writeState == STATE_FLUSHING;
}

// Checks the archive that a crash after `count` operations leaves, the writes
// in `lost` (issued after the last flush) never having reached the disk.
void CheckCut(const Session& s, size_t count, bool torn, const std::vector<size_t>& lost = {}) {
    const std::vector<ArchiveDiskOp>& log = s.disk.Log();
    uint32_t lo = 0, hi = 0, cycle = 0, pendingCommit = 0;
    bool committed = false, commitWaits = false;
    for (size_t i = 0; i < log.size() && i <= count; ++i) {
        const ArchiveDiskOp& op = log[i];
        hi = std::max(hi, op.tag);
        if (op.kind == DISK_FLUSH && op.writeState == STATE_FLUSHING)
            cycle = op.tag;
        if (i == count)
            break;
        // A commit counts once it landed: in the prefix and not lost, or made
        // durable by a later flush.
        if (IsCommit(op)) {
            pendingCommit = cycle;
            commitWaits   = true;
            if (lost.empty()) {
                lo = cycle;
                committed = true;
            }
        } else if (op.kind == DISK_FLUSH && commitWaits) {
            lo = pendingCommit;
            committed = true;
            commitWaits = false;
        }
    }

    ArchiveDisk disk(s.disk.Replay(count, torn, lost));
    LogCapture  log2;
    ExeArchive* a = disk.Open(true);
    ASSERT_TRUE(a);
    bool repaired = ExeArchiveWasRepaired(a);
    EXPECT_EQ(repaired, log2.Has(u"Repairing corrupt archive"));
    EXPECT_TRUE(!repaired || torn || !committed) << "a cut without a torn write needed a repair";
    State found;
    ASSERT_TRUE(ReadAll(a, s.everyId, &found)) << "a stream fails its CRC";
    disk.Close(a);

    bool match = false;
    for (uint32_t snap = lo; snap <= hi && snap < s.snapshots.size() && !match; ++snap)
        match = found == s.snapshots[snap];
    EXPECT_TRUE(match) << "state is no moment between " << lo << " and " << hi;

    // What the reopen left is a clean archive that reads the same.
    log2.Clear();
    a = disk.Open(false);
    ASSERT_TRUE(a);
    EXPECT_FALSE(ExeArchiveWasRepaired(a));
    State again;
    EXPECT_TRUE(ReadAll(a, s.everyId, &again));
    EXPECT_EQ(again, found);
    disk.Close(a);
}

// Writes issued since the last flush in the first `count` operations.
std::vector<size_t> Unsynced(const std::vector<ArchiveDiskOp>& log, size_t count) {
    std::vector<size_t> writes;
    for (size_t i = 0; i < count; ++i) {
        if (log[i].kind == DISK_FLUSH)
            writes.clear();
        else if (log[i].kind == DISK_WRITE)
            writes.push_back(i);
    }
    return writes;
}

void CutEverywhere(uint32_t rounds) {
    Session s;
    RunSession(&s, rounds);
    ASSERT_GT(s.disk.Log().size(), 100u);
    for (size_t count = 0; count <= s.disk.Log().size(); ++count) {
        for (bool torn : {false, true}) {
            if (torn && (count == s.disk.Log().size() || s.disk.Log()[count].kind != DISK_WRITE))
                continue;
            SCOPED_TRACE(testing::Message() << "cut after " << count << (torn ? " torn" : ""));
            CheckCut(s, count, torn);
            if (testing::Test::HasFailure())
                return;
        }
    }
}

// As the disk may reorder what was not flushed: at every cut, each write since
// the last flush is lost on its own, and then all of them.
void LoseUnsyncedWrites(uint32_t rounds) {
    Session s;
    RunSession(&s, rounds);
    const std::vector<ArchiveDiskOp>& log = s.disk.Log();
    for (size_t count = 1; count <= log.size(); ++count) {
        std::vector<size_t> unsynced = Unsynced(log, count);
        if (unsynced.empty() || (count < log.size() && log[count].kind != DISK_FLUSH &&
                                 log[count].kind != DISK_MARKER))
            continue;
        for (size_t one : unsynced) {
            SCOPED_TRACE(testing::Message() << "cut after " << count << ", write " << one << " lost");
            CheckCut(s, count, false, {one});
            if (testing::Test::HasFailure())
                return;
        }
        SCOPED_TRACE(testing::Message() << "cut after " << count << ", every unsynced write lost");
        CheckCut(s, count, false, unsynced);
        if (testing::Test::HasFailure())
            return;
    }
}

}  // namespace

void ArchiveCrashCutEverywhere(uint32_t rounds) {
    CutEverywhere(rounds);
}

void ArchiveCrashLoseUnsyncedWrites(uint32_t rounds) {
    LoseUnsyncedWrites(rounds);
}
