// Skeleton chunk: 3001 -> 4001. Key tracks are decoded, events widened, and
// the sequences of the animation files that chunk 3005 names are merged in.
#include <algorithm>
#include <cstdio>
#include <set>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Path.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelKeys.h"

namespace {

// Bits of the word at offset 8 of the stripped header, one per optional block. The place of a
// block in the stream comes from the order of the checks in ModelExpandSkeleton, not from its bit:
// BLOCK_VISTRACKS is read after BLOCK_SPAWNS.
constexpr uint32_t BLOCK_ATTACH    = 0x8;
constexpr uint32_t BLOCK_BONES     = 0x10;
constexpr uint32_t BLOCK_TEXANIM   = 0x20;
constexpr uint32_t BLOCK_LIST1     = 0x40;
constexpr uint32_t BLOCK_VISTRACKS = 0x80;
constexpr uint32_t BLOCK_MARKERS   = 0x100;
constexpr uint32_t BLOCK_SOUNDS    = 0x200;
constexpr uint32_t BLOCK_SCALE     = 0x400;
constexpr uint32_t BLOCK_LIST2     = 0x800;
constexpr uint32_t BLOCK_LIST3     = 0x1000;
constexpr uint32_t BLOCK_LIST4     = 0x2000;
constexpr uint32_t BLOCK_DEFORMERS = 0x4000;
constexpr uint32_t BLOCK_SPAWNS    = 0x8000;

constexpr uint32_t SEQ_STRIP_BYTES = 22;
constexpr uint32_t SEQ_BYTES       = 23;
constexpr uint32_t SOUND_NO_SEQUENCE_ID = 0xD3BDF2C9;
// Stands in the index field of an event that belongs to no sequence. Combine keeps at most 65535
// sequences, so its indices end at 65534 and such events sort behind the bound ones.
constexpr uint32_t SOUND_AMBIENT   = 0x10000;
constexpr uint32_t MAX_SEQUENCES   = 65535;

bool Fail(const char what[]) {
    LogMsg(LOG_ERROR, "Model skeleton: %s", what);
    return false;
}

// set is the index into the merge list: 0 is the model itself, 1 the first merged file. raw has no
// initial value and must be filled before Id, First or End is called.
struct Sequence {
    uint8_t  set = 0;
    uint8_t  raw[SEQ_STRIP_BYTES];  // the stored record, marker range as stored
    uint32_t Id() const { return LoadLe32(raw); }
    uint32_t First() const { return raw[12]; }
    uint32_t End() const { return raw[13]; }
};

// What the merge needs of one skeleton: its markers and sequences.
struct Skeleton {
    std::u16string        name;
    std::vector<uint32_t> markerTimes;
    std::vector<uint8_t>  markerCodes;
    std::vector<Sequence> sequences;
};

// A sequence owns markers [first, end) of its own marker block.
bool MarkersInside(const Sequence& s, size_t markers) {
    // An empty range such as 4 to 4 passes, even when 4 is the marker count; a reversed one fails.
    // Combine indexes markers by these numbers with no check of its own, so every sequence put
    // into a Skeleton has to pass here first.
    return s.First() <= s.End() && s.End() <= markers;
}

// {u32 n} then n keyed tracks of {u32 key, u32 k, k times, k values}.
bool CopyKeyedTracks(ByteReader* r, uint32_t valueBytes, uint32_t* count, std::vector<uint8_t>* out) {
    if (!r->Has(4))
        return false;
    *count = r->U32();
    for (uint32_t i = 0; i < *count; ++i) {
        if (!r->Has(8))
            return false;
        // k is only peeked at, so that the track can be copied whole, head included. The sum is
        // made in 64 bits, so a huge k gives a length that Has refuses rather than one that wraps.
        // 3 keys of 1-byte values take 8 + 3 * 5 = 23 bytes.
        uint64_t k = LoadLe32(r->p + 4), length = 8 + k * (4 + valueBytes);
        if (!r->Has(length))
            return false;
        PutBytes(out, r->Take(length), size_t(length));
    }
    return true;
}

// Delta-coded times then fixed 12-byte values, into the plain form.
bool DecodeTrack(ByteReader* r, uint32_t count, std::vector<uint8_t>* out) {
    std::vector<uint32_t> times(count);
    uint32_t*             cursor = times.data();
    // The decoder moves r->p past the packed times, so the check for the values has to come after
    // it; their start is not known before.
    if (!ExpandUnsignedDeltaDeltaVLEToDword(&cursor, &r->p, r->end, count) || !r->Has(12ull * count))
        return false;
    for (uint32_t t : times)
        Put32(out, t);
    PutBytes(out, r->Take(12ull * count), 12 * size_t(count));
    return true;
}

// Writes a table of n 16-byte heads, then one body per bone: three key counts and the keys of each
// track. The table is sized first and filled by offset, since appending bodies may move the
// buffer. The caller must have checked 22 bytes per bone, which bounds the resize.
bool DecodeBones(ByteReader* r, uint32_t n, std::vector<uint8_t>* out) {
    size_t heads = out->size();
    out->resize(heads + 16 * size_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        if (!r->Has(22))
            return false;
        std::memcpy(out->data() + heads + 16 * size_t(i), r->Take(16), 16);
        uint16_t p = r->U16(), rot = r->U16(), s = r->U16();
        Put16(out, p);
        Put16(out, rot);
        Put16(out, s);
        if (!DecodeTrack(r, p, out))
            return false;
        // Rotation keys are packed differently from the other two tracks: one decoder yields both
        // times and quaternions. In plain form they take 4 + 16 = 20 bytes a key, the figure
        // WalkExpandedSkeleton reckons with.
        std::vector<uint32_t> times(rot);
        std::vector<float>    quats(4 * size_t(rot));
        if (!ModelDecodeRotationKeys(times.data(), reinterpret_cast<float(*)[4]>(quats.data()), &r->p,
                                     r->end, rot))
            return false;
        for (uint32_t t : times)
            Put32(out, t);
        for (float q : quats)
            PutF32(out, q);
        if (!DecodeTrack(r, s, out))
            return false;
    }
    return true;
}

bool DecodeTexAnims(ByteReader* r, uint32_t n, std::vector<uint8_t>* out) {
    size_t heads = out->size();
    out->resize(heads + 20 * size_t(n));
    for (uint32_t i = 0; i < n; ++i) {
        if (!r->Has(24))
            return false;
        std::memcpy(out->data() + heads + 20 * size_t(i), r->Take(20), 20);
        uint16_t a = r->U16(), b = r->U16();
        Put16(out, a);
        Put16(out, b);
        if (!DecodeTrack(r, a, out) || !DecodeTrack(r, b, out))
            return false;
    }
    return true;
}

// An event between binding and writing. index is the place in the final sequence table or
// SOUND_AMBIENT, and a is the second sort key. It is written field by field as 4 + 4 + 4 + 10 = 22
// bytes, so padding in the struct does not matter.
struct SoundEvent {
    uint32_t index;
    int32_t  a;
    uint32_t b;
    uint8_t  rest[10];  // f32 volume, three i16
};

// Binds each event to its sequence in the final table, drops the unbound.
void RemapSounds(const std::u16string& display, const std::vector<uint8_t>& events, uint32_t n,
                 const std::vector<Sequence>& seqs, uint32_t soundPaths,
                 const std::vector<uint8_t>& pathPoints, std::vector<uint8_t>* out, uint32_t* kept) {
    std::vector<SoundEvent> bound;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e      = events.data() + 21 * size_t(i);
        uint32_t       id     = LoadLe32(e + 4), offset = LoadLe16(e + 8);
        // offset picks among sequences that share an id, counted from the first of them. With ids
        // 5, 5, 9, an event of id 5 and offset 1 lands on index 1; offset 2 lands on the 9 and
        // fails the id test below. The search needs seqs in ascending order of id.
        auto           lower  = std::lower_bound(seqs.begin(), seqs.end(), id,
                                                 [](const Sequence& s, uint32_t v) { return s.Id() < v; });
        size_t         index  = size_t(lower - seqs.begin()) + offset;
        SoundEvent     ev{};
        std::memcpy(ev.rest, e + 11, 10);
        ev.b = e[10];
        if (index < seqs.size() && seqs[index].Id() == id) {
            ev.index = uint32_t(index);
            ev.a     = int32_t(LoadLe32(e));
        } else if (id == SOUND_NO_SEQUENCE_ID) {
            ev.index = SOUND_AMBIENT;
            ev.a     = 0;
        } else {
            LogMsgW(LOG_ERROR, u"Model (%s): Sound effect missing sequence %u:%u", display.c_str(), id, offset);
            continue;
        }
        bound.push_back(ev);
    }
    std::stable_sort(bound.begin(), bound.end(), [](const SoundEvent& x, const SoundEvent& y) {
        return x.index != y.index ? x.index < y.index : x.a < y.a;
    });
    // All indices go first as one array, then the 18-byte remainders, then the path points.
    // WalkExpandedSkeleton counts 22 bytes per event and 12 per point.
    for (const SoundEvent& ev : bound)
        Put32(out, ev.index);
    for (const SoundEvent& ev : bound) {
        Put32(out, uint32_t(ev.a));
        Put32(out, ev.b);
        PutBytes(out, ev.rest, 10);
    }
    PutBytes(out, pathPoints.data(), 12 * size_t(soundPaths));
    *kept = uint32_t(bound.size());
}

// ---- Animation files ---------------------------------------------------------

// The expanded skeleton of an animation file, walked far enough to check its
// layout and find its markers and sequences.
bool WalkExpandedSkeleton(const uint8_t* data, uint32_t bytes, Skeleton* skel, uint32_t* modelSig,
                          uint32_t* visSig, uint32_t* boneCount) {
    ByteReader r{data, data + bytes};
    if (!r.Has(MDL_SKEL_HEADER) || LoadLe32(data) != MDL_VERSION)
        return false;
    // The counts sit where ModelExpandSkeleton patches them, and the blocks below are passed in
    // the order in which it writes them. No block offsets are stored, so a change to one side has
    // to be made in both.
    const uint8_t* h = r.Take(MDL_SKEL_HEADER);
    *modelSig        = LoadLe32(h + 12);
    *visSig          = LoadLe32(h + 16);
    *boneCount       = LoadLe32(h + 44);
    uint64_t cylinders = LoadLe32(h + 20), seqCount = LoadLe32(h + 24), attach = LoadLe32(h + 52);
    if (!r.Has(16 * cylinders + 24 * attach))
        return false;
    r.Take(16 * cylinders + 24 * attach);
    if (!r.Has(16ull * *boneCount))
        return false;
    r.Take(16ull * *boneCount);
    for (uint32_t i = 0; i < *boneCount; ++i) {
        if (!r.Has(6))
            return false;
        uint64_t p = LoadLe16(r.p), q = LoadLe16(r.p + 2), s = LoadLe16(r.p + 4);
        // 6 bytes of counts, 4 + 12 bytes per key in the first and third track, 4 + 16 per
        // rotation key. Counts of 2, 1 and 0 give 6 + 32 + 20 = 58.
        uint64_t length = 6 + 16 * p + 20 * q + 16 * s;
        if (!r.Has(length))
            return false;
        r.Take(length);
    }
    for (uint32_t i = 0, n = LoadLe32(h + 56); i < n; ++i) {
        if (!r.Has(12))
            return false;
        uint32_t k = LoadLe32(r.p + 4);
        if (k > 0xFFFF) {
            LogMsg(LOG_ERROR, "PartialSkeleton decomp error");
            return false;
        }
        if (!r.Has(12 + 4ull * k))
            return false;
        r.Take(12 + 4ull * k);
    }
    uint32_t markers = LoadLe16(h + 60);
    if (!r.Has(5ull * markers + SEQ_BYTES * seqCount))
        return false;
    // The whole marker block is kept, including markers of sequences skipped below, because the
    // records number their markers within the whole block.
    for (uint32_t i = 0; i < markers; ++i)
        skel->markerTimes.push_back(LoadLe32(r.p + 4 * size_t(i)));
    skel->markerCodes.assign(r.p + 4 * size_t(markers), r.p + 5 * size_t(markers));
    r.Take(5ull * markers);
    for (uint64_t i = 0; i < seqCount; ++i) {
        const uint8_t* s = r.Take(SEQ_BYTES);
        // Such sequences are left to MergeOne, which follows the file's own name list and takes
        // them from the files that own them.
        if (s[0] != 0)
            continue;  // a sequence the file took from elsewhere
        Sequence seq;
        std::memcpy(seq.raw, s + 1, SEQ_STRIP_BYTES);
        if (!MarkersInside(seq, markers))
            return false;
        skel->sequences.push_back(seq);
    }
    // The rest only has to fit: deformers, sound events, texture animations,
    // the keyed tracks and the spawn events (12 bytes each, as written).
    for (uint32_t i = 0, n = LoadLe16(h + 82); i < n; ++i) {
        if (!r.Has(16) || !r.Has(16 + 4ull * LoadLe32(r.p + 12)))
            return false;
        r.Take(16 + 4ull * LoadLe32(r.p + 12));
    }
    uint64_t sounds = 22ull * LoadLe32(h + 64) + 12ull * LoadLe32(h + 68);
    if (!r.Has(sounds))
        return false;
    r.Take(sounds);
    uint32_t texAnims = LoadLe32(h + 72);
    if (!r.Has(20ull * texAnims))
        return false;
    r.Take(20ull * texAnims);
    for (uint32_t i = 0; i < texAnims; ++i) {
        if (!r.Has(4))
            return false;
        uint64_t length = 4 + 16ull * LoadLe16(r.p) + 16ull * LoadLe16(r.p + 2);
        if (!r.Has(length))
            return false;
        r.Take(length);
    }
    // In the order of writing: list 1, scales, list 2, list 4, list 3. Each value size has to
    // agree with the one given to CopyKeyedTracks for the same list.
    const struct {
        uint32_t count, valueBytes;
    } lists[] = {{LoadLe16(h + 80), 4}, {h[84], 4}, {h[85], 4}, {h[86], 1}, {h[87], 16}};
    for (const auto& list : lists) {
        for (uint32_t i = 0; i < list.count; ++i) {
            if (!r.Has(8))
                return false;
            uint64_t length = 8 + uint64_t(LoadLe32(r.p + 4)) * (4 + list.valueBytes);
            if (!r.Has(length))
                return false;
            r.Take(length);
        }
    }
    return r.Has(12ull * LoadLe16(h + 62));
}

// Shared by the whole recursion of MergeOne and MergeList. The two signatures and the bone count
// are those of the top model, which a file has to match however deep it is named.
struct MergeContext {
    uint32_t               modelSig, visSig, boneCount;
    std::u16string         topFolder;  // for the names of 4008; empty for a file-id model
    std::vector<Skeleton>* list;
    std::set<std::u16string> merged;   // resolved names already in the list or on the way
    ModelSkelResult*       result;
};

bool IsFileId(const std::u16string& name) {
    return ExtractArchiveFileId(name.c_str(), nullptr) != 0;
}

// A name of chunk 3005 as a file id or a rooted path; false after a log line.
bool ResolveName(const std::u16string& listedBy, const std::u16string& name, std::u16string* resolved) {
    if (IsFileId(name)) {
        *resolved = name;
        return true;
    }
    if (!PathIsRelative(name.c_str())) {
        LogMsgW(LOG_ERROR, u"MdlBloat: animation file %s is not a relative path", name.c_str());
        return false;
    }
    // The folder is that of the listing file, not of the top model, so the names in a nested list
    // are relative to where that list lies.
    if (IsFileId(listedBy) || PathIsRelative(listedBy.c_str())) {
        LogMsgW(LOG_ERROR, u"MdlBloat: relative animation file %s named by %s, which has no folder",
                name.c_str(), ModelDisplayName(listedBy.c_str()).c_str());
        return false;
    }
    char16_t folder[MAX_PATH], full[MAX_PATH];
    if (!PathGetDirectory(folder, listedBy.c_str(), MAX_PATH) ||
        !PathNormalize(full, name.c_str(), folder, MAX_PATH)) {
        LogMsgW(LOG_ERROR, u"MdlBloat: cannot join %s to its folder", name.c_str());
        return false;
    }
    *resolved = full;
    return true;
}

// One stream or disk file of an animation file: stream 2 (expanded) or 0.
bool ReadAnimFile(const std::u16string& name, uint8_t stream, std::vector<uint8_t>* data) {
    const ModelFileIo& io = ModelFileGetIo();
    uint32_t           id = ExtractArchiveFileId(name.c_str(), nullptr);
    if (!id) {
        // stream plays no part for a disk path: both of MergeOne's reads get the same file, so its
        // skeleton and its name list come from one container.
        if (!io.readPath(name.c_str(), data)) {
            LogMsgW(LOG_ERROR, u"MdlBloat: unable to find anim file %s", name.c_str());
            return false;
        }
        return true;
    }
    // Needs the stripped stream to work from, and skips an id whose expansion is already under
    // way. The outcome of the expansion is not looked at here; the test for the stream below
    // decides.
    if (stream == MODEL_STREAM_EXPANDED && !io.streamExists(id, stream) &&
        io.streamExists(id, MODEL_STREAM_STRIPPED) && !ModelFileExpanding(id)) {
        // Downloaded but not expanded yet: expand it now rather than merge nothing.
        std::vector<uint8_t> stripped;
        if (io.readStream(id, MODEL_STREAM_STRIPPED, &stripped))
            ModelFileExpand(id, stripped.data(), uint32_t(stripped.size()), nullptr);
    }
    if (!io.streamExists(id, stream)) {
        LogMsg(LOG_ERROR, "MdlBloat: unable to find anim file 0x%x", id);
        return false;
    }
    if (!io.readStream(id, stream, data)) {
        LogMsg(LOG_ERROR, "MdlBloat: unable to lock file %x", id);
        return false;
    }
    return true;
}

// The chunk of a container's bytes; false (logged) when they are no container.
bool ChunkOf(const std::vector<uint8_t>& file, uint32_t id, std::vector<uint8_t>* chunk) {
    // The container works on the bytes of file without a copy, so file has to outlive the handle.
    // The chunk is copied out before the close.
    HRiff riff = file.empty() ? nullptr : RiffTryOpen(RIFF_CREATE_NO_COPY, uint32_t(file.size()), file.data());
    if (!riff) {
        LogMsg(LOG_ERROR, "failed to create riff");
        return false;
    }
    uint32_t       bytes = 0;
    const uint8_t* data  = RiffChunkLockRead(riff, id, &bytes);
    // A null lock with bytes at 0 leaves chunk empty and still counts as success. The callers
    // notice it themselves: the skeleton walk fails on its header check, and MergeList returns at
    // once.
    chunk->assign(data, data + bytes);
    if (data)
        RiffChunkUnlockRead(riff, id);
    RiffClose(riff);
    return true;
}

void MergeList(MergeContext* ctx, const std::u16string& listedBy, const uint8_t* list, uint32_t bytes);

// Merges one named file; false when it could not be combined.
bool MergeOne(MergeContext* ctx, const std::u16string& resolved) {
    std::vector<uint8_t> file, chunk;
    if (!ReadAnimFile(resolved, MODEL_STREAM_EXPANDED, &file) || !ChunkOf(file, MDL_CHUNK_SKEL, &chunk))
        return false;
    Skeleton skel;
    skel.name = resolved;
    uint32_t modelSig = 0, visSig = 0, bones = 0;
    if (!WalkExpandedSkeleton(chunk.data(), uint32_t(chunk.size()), &skel, &modelSig, &visSig, &bones)) {
        LogMsg(LOG_ERROR, "MdlBloat: Parse error");
        return false;
    }
    if (modelSig != ctx->modelSig) {
        LogMsg(LOG_ERROR, "MdlBloat: Model signatures differ");
        return false;
    }
    if (bones != ctx->boneCount) {
        LogMsg(LOG_ERROR, "MdlBloat: Animation counts differ");
        return false;
    }
    if (visSig != ctx->visSig) {
        LogMsg(LOG_ERROR, "MdlBloat: Vis signatures differ");
        return false;
    }
    std::u16string stored = resolved;
    // A path is stored relative to the top model's folder, a file id as it stands. Without a top
    // folder a path cannot be stored, and the file is refused.
    if (!IsFileId(resolved)) {
        char16_t relative[MAX_PATH];
        if (ctx->topFolder.empty() ||
            !PathMakeRelative(relative, MAX_PATH, ctx->topFolder.c_str(), PATH_FLAG_IS_DIR, resolved.c_str(), 0)) {
            LogMsgW(LOG_ERROR, u"MdlBloat: %s cannot be named relative to the model", resolved.c_str());
            return false;
        }
        stored = relative;
    }
    // Nothing is added before all checks have passed, so the list and mergedNames stay in step.
    // The model itself is at index 0, so the skeleton at index n has the n-th name, and that index
    // is what Combine stores in set. skel is moved from and must not be used after this.
    ctx->list->push_back(std::move(skel));
    ++ctx->result->mergedCount;
    for (char16_t c : stored)
        Put16(&ctx->result->mergedNames, c);
    Put16(&ctx->result->mergedNames, 0);

    // The files it merges itself, from its stripped form.
    std::vector<uint8_t> stripped, names;
    // Nested files are merged right away, before the next name of the listing file. With a model
    // that lists A and B, and A that lists C, the order is model, A, C, B, and Combine lets the
    // earlier one win. A missing or bad nested list does not undo this merge.
    if (ReadAnimFile(resolved, MODEL_STREAM_STRIPPED, &stripped) &&
        ChunkOf(stripped, MDL_CHUNK_ANIM_FILES, &names))
        MergeList(ctx, resolved, names.data(), uint32_t(names.size()));
    return true;
}

// The list is {u32 1, u32 n} and n zero-terminated names. A file that fails is logged and passed
// over while the rest still merge; a cut list or a full count ends the loop.
void MergeList(MergeContext* ctx, const std::u16string& listedBy, const uint8_t* list, uint32_t bytes) {
    ByteReader r{list, list + bytes};
    if (!list || !r.Has(8) || r.U32() != 1)
        return;
    uint32_t n = r.U32();
    // n is not checked against the size: a count that is too large ends at the cut-short return
    // when the names run out.
    for (uint32_t i = 0; i < n; ++i) {
        std::u16string name, resolved;
        if (!ReadWideString(&r, &name)) {
            LogMsg(LOG_ERROR, "MdlBloat: animation file list cut short");
            return;
        }
        if (ctx->result->mergedCount >= MDL_MAX_MERGED_FILES) {
            LogMsg(LOG_ERROR, "MdlBloat: more than %u animation files; the rest are not merged",
                   MDL_MAX_MERGED_FILES);
            return;
        }
        bool ok = ResolveName(listedBy, name, &resolved);
        // The name goes into the set before the file is read, which stops loops such as A naming B
        // and B naming A. It stays there when the merge fails, so a file is not tried twice.
        if (ok && !ctx->merged.insert(resolved).second) {
            // A file naming itself, or one merged already: merging it again would never end.
            LogMsgW(LOG_ERROR, u"MdlBloat: %s is merged already", ModelDisplayName(resolved.c_str()).c_str());
            ok = false;
        }
        if (!ok || !MergeOne(ctx, resolved)) {
            std::u16string shown = ModelDisplayName((resolved.empty() ? name : resolved).c_str());
            LogMsgW(LOG_ERROR, u"failed to combine skeleton %s", shown.c_str());
        }
    }
}

// The sequences of all skeletons, each id from the earliest skeleton that has
// it, with their markers gathered into one block.
bool Combine(const std::vector<Skeleton>& list, std::vector<uint8_t>* markersOut, uint32_t* markerCount,
             std::vector<Sequence>* combined) {
    struct Entry {
        uint32_t id, skel, order;
    };
    std::vector<Entry> entries;
    for (uint32_t s = 0; s < list.size(); ++s) {
        for (uint32_t i = 0; i < list[s].sequences.size(); ++i)
            entries.push_back({list[s].sequences[i].Id(), s, i});
    }
    // The binary search in RemapSounds relies on this order of ids. Within an id the lowest
    // skeleton comes first, and the stable sort keeps repeats within one skeleton in file order,
    // which the offset of a sound event counts by.
    std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        return a.id != b.id ? a.id < b.id : a.skel < b.skel;
    });
    std::vector<Entry> kept;
    for (size_t i = 0; i < entries.size(); ++i) {
        // Drops an id that an earlier skeleton has, but keeps repeats within that skeleton. If id
        // 7 occurs twice in skeleton 0 and once in skeleton 2, the two from skeleton 0 stay.
        if (i && entries[i].id == entries[i - 1].id && entries[i].skel != kept.back().skel &&
            kept.back().id == entries[i].id)
            continue;
        kept.push_back(entries[i]);
    }
    if (kept.size() > MAX_SEQUENCES) {
        LogMsg(LOG_ERROR, "skeleton exceeds maximum sequences after combination");
        // Cuts the end of the sorted table, so the highest ids are lost, and the merge goes on.
        kept.resize(MAX_SEQUENCES);
    }
    std::vector<uint32_t> times;
    std::vector<uint8_t>  codes;
    for (const Entry& e : kept) {
        const Skeleton& skel = list[e.skel];
        Sequence        seq  = skel.sequences[e.order];
        uint32_t        first = uint32_t(times.size());
        for (uint32_t m = seq.First(); m < seq.End(); ++m) {
            times.push_back(skel.markerTimes[m]);
            codes.push_back(skel.markerCodes[m]);
        }
        if (times.size() > 0xFFFF) {
            LogMsg(LOG_ERROR, "Model skeleton: more than 65535 markers after combination");
            return false;
        }
        if (times.size() > 0xFF) {
            // Marker numbers of a sequence record are bytes.
            LogMsg(LOG_ERROR, "Model skeleton: more than 255 markers after combination");
            return false;
        }
        seq.set     = uint8_t(e.skel);
        // The range now counts within the gathered block: a sequence that owned 3 to 5 is
        // rewritten to 10 to 12 when 10 markers were there before it.
        seq.raw[12] = uint8_t(first);
        seq.raw[13] = uint8_t(times.size());
        combined->push_back(seq);
    }
    for (uint32_t t : times)
        Put32(markersOut, t);
    PutBytes(markersOut, codes.data(), codes.size());
    *markerCount = uint32_t(times.size());
    return true;
}

}  // namespace

// False when the bytes end before a zero unit, also when a single odd byte is left; out then holds
// the part that was read.
bool ReadWideString(ByteReader* r, std::u16string* out) {
    out->clear();
    while (r->Has(2)) {
        char16_t c = char16_t(r->U16());
        if (!c)
            return true;
        out->push_back(c);
    }
    return false;
}

std::u16string ModelDisplayName(const char16_t name[]) {
    uint32_t id = ExtractArchiveFileId(name, nullptr);
    if (!id)
        return name;
    char text[16];
    // The width of 8 includes the 0x, so id 0x1A2B shows as 0x001a2b. The longest text, 0x and 8
    // digits, fits the 16 bytes with its zero.
    std::snprintf(text, sizeof(text), "%#08x", id);
    return std::u16string(text, text + std::strlen(text));
}

// Reads the blocks in file order into separate buffers, merges the named animation files, binds
// the sound events to the final sequence table and writes everything in the expanded order. out is
// cleared first and filled only at the end, so a failure leaves it empty; result may be partly
// filled by then.
bool ModelExpandSkeleton(const ModelSkelSource& source, const uint8_t* data, uint32_t bytes,
                         std::vector<uint8_t>* out, ModelSkelResult* result) {
    out->clear();
    // A chunk of 4 bytes or fewer counts as no skeleton: success with an empty out, and result is
    // left as it came.
    if (bytes <= 4)
        return true;
    ByteReader r{data, data + bytes};
    if (!r.Has(MDL_SKEL_STRIP_HEADER))
        return Fail("short header");
    const uint8_t* h = r.Take(MDL_SKEL_STRIP_HEADER);
    result->classFlags = LoadLe32(h + 28);
    uint32_t blocks = LoadLe32(h + 8), cylinders = LoadLe32(h + 20), seqCount = LoadLe32(h + 24);
    std::vector<uint8_t> header(h, h + MDL_SKEL_STRIP_HEADER), attach, bones, markers, deformers;
    std::vector<uint8_t> soundEvents, soundPaths, list1, texAnims, list2, list4, list3, spawns, visTracks, scales;
    // The stored header opens the expanded one. The added bytes start at zero, and the counts are
    // patched in at the end.
    header.resize(MDL_SKEL_HEADER, 0);
    uint32_t counts[16] = {};
    enum { ATTACH, BONES, VIS, MARKERS, SPAWNS, SOUNDS, PATHS, TEX, LIST1, DEFORMERS, SCALE, LIST2, LIST4, LIST3 };

    // 1. Cylinders.
    if (!r.Has(16ull * cylinders))
        return Fail("cylinders");
    result->cylinderCount = cylinders;
    result->cylinders.assign(r.p, r.p + 16 * size_t(cylinders));
    r.Take(16ull * cylinders);
    // 2. Attachment points.
    if (blocks & BLOCK_ATTACH) {
        if (!r.Has(4) || !r.Has(4 + 24ull * LoadLe32(r.p)))
            return Fail("attachment points");
        counts[ATTACH] = r.U32();
        PutBytes(&attach, r.Take(24ull * counts[ATTACH]), 24 * size_t(counts[ATTACH]));
    }
    // 3. Bones.
    uint32_t boneFlags = 0;
    if (blocks & BLOCK_BONES) {
        if (!r.Has(8))
            return Fail("bones");
        counts[BONES] = r.U32();
        boneFlags     = r.U32();
        // 22 bytes is the least a stored bone takes: 16 of head and three 16-bit counts. The check
        // bounds the table that DecodeBones sizes from the count.
        if (!r.Has(22ull * counts[BONES]) || !DecodeBones(&r, counts[BONES], &bones))
            return Fail("bones");
    }
    // 4. Sequence markers.
    Skeleton self;
    self.name = source.name;
    if (blocks & BLOCK_MARKERS) {
        if (!r.Has(4) || !r.Has(4 + 5ull * LoadLe32(r.p)))
            return Fail("sequence markers");
        uint32_t n = r.U32();
        for (uint32_t i = 0; i < n; ++i)
            self.markerTimes.push_back(r.U32());
        self.markerCodes.assign(r.p, r.p + n);
        r.Take(n);
    }
    // 5. Sequences.
    if (!r.Has(uint64_t(SEQ_STRIP_BYTES) * seqCount))
        return Fail("sequences");
    for (uint32_t i = 0; i < seqCount; ++i) {
        Sequence seq;
        std::memcpy(seq.raw, r.Take(SEQ_STRIP_BYTES), SEQ_STRIP_BYTES);
        if (!seq.Id())
            return Fail("a sequence of id 0");
        if (!MarkersInside(seq, self.markerTimes.size()))
            return Fail("a sequence's markers outside the marker block");
        self.sequences.push_back(seq);
    }
    // 6. Deformer groups.
    if (blocks & BLOCK_DEFORMERS) {
        if (!r.Has(4))
            return Fail("deformer groups");
        counts[DEFORMERS] = r.U32();
        if (!counts[DEFORMERS] || counts[DEFORMERS] > 0xFFFF)
            return Fail("deformer groups");
        for (uint32_t i = 0; i < counts[DEFORMERS]; ++i) {
            if (!r.Has(16) || !r.Has(16 + 4ull * LoadLe32(r.p + 12)))
                return Fail("deformer groups");
            uint64_t length = 16 + 4ull * LoadLe32(r.p + 12);
            PutBytes(&deformers, r.Take(length), size_t(length));
        }
    }
    // 7. Sound events, widened to the 21-byte form.
    if (blocks & BLOCK_SOUNDS) {
        if (!r.Has(8))
            return Fail("sound events");
        // The low 16 bits of w are the count, and bit 16 tells the record size: 0x10003 means 3
        // events of 21 bytes, 0x00003 means 3 of 20.
        uint32_t w = r.U32(), m = r.U32(), n = w & 0xFFFF;
        bool     wide = w & 0x10000;
        if (!r.Has(uint64_t(n) * (wide ? 21 : 20) + 12ull * m))
            return Fail("sound events past the end");
        for (uint32_t i = 0; i < n; ++i) {
            if (wide) {
                PutBytes(&soundEvents, r.Take(21), 21);
                continue;
            }
            // The short form has its offset as one byte. It becomes the 16-bit field that
            // RemapSounds reads at 8, and the remaining 11 bytes move up by one: 8 + 2 + 11 = 21.
            const uint8_t* e = r.Take(20);
            PutBytes(&soundEvents, e, 8);
            Put16(&soundEvents, e[8]);
            PutBytes(&soundEvents, e + 9, 11);
        }
        counts[SOUNDS] = n;
        counts[PATHS]  = m;
        PutBytes(&soundPaths, r.Take(12ull * m), 12 * size_t(m));
    }
    // 8. Keyed tracks, list 1.
    if ((blocks & BLOCK_LIST1) && (!CopyKeyedTracks(&r, 4, &counts[LIST1], &list1) || counts[LIST1] > 0xFFFF))
        return Fail("keyed tracks (list 1)");
    // 9. Texture animations.
    uint32_t texExtra = 0;
    if (blocks & BLOCK_TEXANIM) {
        if (!r.Has(8))
            return Fail("texture animations");
        counts[TEX] = r.U32();
        texExtra    = r.U32();
        if (!r.Has(24ull * counts[TEX]) || !DecodeTexAnims(&r, counts[TEX], &texAnims))
            return Fail("texture animations");
    }
    // 10-12. Keyed tracks, lists 2, 4 and 3.
    if ((blocks & BLOCK_LIST2) && (!CopyKeyedTracks(&r, 4, &counts[LIST2], &list2) || counts[LIST2] > 0xFF))
        return Fail("keyed tracks (list 2)");
    if ((blocks & BLOCK_LIST4) && (!CopyKeyedTracks(&r, 1, &counts[LIST4], &list4) || counts[LIST4] > 0xFF))
        return Fail("keyed tracks (list 4)");
    if ((blocks & BLOCK_LIST3) && (!CopyKeyedTracks(&r, 16, &counts[LIST3], &list3) || counts[LIST3] > 0xFF))
        return Fail("keyed tracks (list 3)");
    // 13. Spawn events, widened.
    if (blocks & BLOCK_SPAWNS) {
        if (!r.Has(4) || !r.Has(4 + 6ull * LoadLe32(r.p)))
            return Fail("spawn events");
        uint32_t n = r.U32();
        if (n > 0xFFFF)
            return Fail("spawn events");
        // Stored as three arrays, 4 + 1 + 1 bytes per event. The times stay an array of their own,
        // and each pair of bytes becomes two u32, which gives the 12 bytes per event of the
        // expanded form.
        const uint8_t* times = r.Take(4ull * n);
        const uint8_t* first = r.Take(n);
        const uint8_t* second = r.Take(n);
        PutBytes(&spawns, times, 4 * size_t(n));
        for (uint32_t i = 0; i < n; ++i) {
            Put32(&spawns, first[i]);
            Put32(&spawns, second[i]);
        }
        counts[SPAWNS] = n;
    }
    // 14. Visibility tracks.
    if (blocks & BLOCK_VISTRACKS) {
        if (!r.Has(4))
            return Fail("visibility tracks");
        counts[VIS] = r.U32();
        for (uint32_t i = 0; i < counts[VIS]; ++i) {
            if (!r.Has(12) || !r.Has(12 + 4ull * LoadLe32(r.p + 4)))
                return Fail("visibility tracks");
            uint64_t length = 12 + 4ull * LoadLe32(r.p + 4);
            PutBytes(&visTracks, r.Take(length), size_t(length));
        }
    }
    // 15. Keyed scale tracks.
    if ((blocks & BLOCK_SCALE) && (!CopyKeyedTracks(&r, 4, &counts[SCALE], &scales) || counts[SCALE] > 0xFF))
        return Fail("keyed scale tracks");

    // The animation files: sequences and markers merged.
    std::vector<Skeleton> list;
    // self goes in as a copy, since it is needed below when nothing was merged. At index 0 it wins
    // every id it shares with a merged file.
    list.push_back(self);
    MergeContext ctx{LoadLe32(h + 12), LoadLe32(h + 16), counts[BONES], {}, &list, {}, result};
    if (!IsFileId(source.name) && !PathIsRelative(source.name)) {
        char16_t folder[MAX_PATH];
        if (PathGetDirectory(folder, source.name, MAX_PATH))
            ctx.topFolder = folder;
    }
    // Keeps a file that names the model by this same name from merging it into itself.
    ctx.merged.insert(source.name);
    MergeList(&ctx, source.name, source.animList, source.animListBytes);

    std::vector<Sequence> sequences;
    std::vector<uint8_t>  markerBlock;
    uint32_t              markerCount = 0;
    // With nothing merged, the marker block and the ranges stay as stored, including markers that
    // no sequence owns. The limit is then the 16-bit header field; the 255 of Combine does not
    // apply, since no range is renumbered.
    if (list.size() == 1) {
        sequences   = self.sequences;
        markerCount = uint32_t(self.markerTimes.size());
        if (markerCount > 0xFFFF)
            return Fail("more than 65535 markers");
        for (uint32_t t : self.markerTimes)
            Put32(&markerBlock, t);
        PutBytes(&markerBlock, self.markerCodes.data(), self.markerCodes.size());
    } else if (!Combine(list, &markerBlock, &markerCount, &sequences)) {
        return false;
    }

    // Binding has to wait for the final table, since events store an index into it and merging
    // moves the sequences.
    std::vector<uint8_t> sounds;
    uint32_t             soundsKept = 0;
    RemapSounds(ModelDisplayName(source.name), soundEvents, counts[SOUNDS], sequences, counts[PATHS],
                soundPaths, &sounds, &soundsKept);

    Patch32(&header, 24, uint32_t(sequences.size()));
    Patch32(&header, 44, counts[BONES]);
    Patch32(&header, 48, boneFlags);
    Patch32(&header, 52, counts[ATTACH]);
    Patch32(&header, 56, counts[VIS]);
    Patch16(&header, 60, uint16_t(markerCount));
    Patch16(&header, 62, uint16_t(counts[SPAWNS]));
    Patch32(&header, 64, soundsKept);
    Patch32(&header, 68, counts[PATHS]);
    Patch32(&header, 72, counts[TEX]);
    Patch32(&header, 76, texExtra);
    Patch16(&header, 80, uint16_t(counts[LIST1]));
    Patch16(&header, 82, uint16_t(counts[DEFORMERS]));
    header[84] = uint8_t(counts[SCALE]);
    header[85] = uint8_t(counts[LIST2]);
    header[86] = uint8_t(counts[LIST4]);
    header[87] = uint8_t(counts[LIST3]);

    *out = header;
    // This order is not that of the stored blocks: the visibility tracks move up behind the bones,
    // and the scales go before list 2. WalkExpandedSkeleton has to pass the blocks in exactly this
    // order.
    PutBytes(out, result->cylinders.data(), result->cylinders.size());
    PutBytes(out, attach.data(), attach.size());
    PutBytes(out, bones.data(), bones.size());
    PutBytes(out, visTracks.data(), visTracks.size());
    PutBytes(out, markerBlock.data(), markerBlock.size());
    for (const Sequence& s : sequences) {
        Put8(out, s.set);
        PutBytes(out, s.raw, SEQ_STRIP_BYTES);
    }
    PutBytes(out, deformers.data(), deformers.size());
    if (counts[SOUNDS] || counts[PATHS])
        PutBytes(out, sounds.data(), sounds.size());
    for (const auto* block : {&texAnims, &list1, &scales, &list2, &list4, &list3, &spawns})
        PutBytes(out, block->data(), block->size());
    return true;
}
