// Chunk 4001 (and the animated cameras of 4009) into the skeleton record.
// The bone stack, the key times and every index into another block are
// checked here, so the pose and sequence code can trust them.
#include <cmath>

#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Model/MdlFvf.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelFile.h"
#include "Engine/Model/ModelLoad.h"
#include "Engine/Model/ModelLoadInternal.h"

namespace {

constexpr uint32_t MAX_VIS_TRACKS = 32;
// Bytes per packed sequence: a set byte, three words, two marker bytes, a word and a float, 1 + 12
// + 2 + 4 + 4 = 23. The offsets in Sequences depend on this layout.
constexpr uint32_t SEQUENCE_RECORD = 23;
// Three four-byte fields and three 16-bit coordinates: 12 + 6 = 18 bytes.
constexpr uint32_t SOUND_RECORD    = 18;

// The state one load passes from section to section: the record being filled, the store that keeps
// the copied blocks, the read cursor and the header. The cursor moves on with each section, so the
// sections must be called in chunk order. The camera loader leaves h null, so helpers that read
// header counts can't be used with its Skel.
struct Skel {
    ModelSkelRecord* s;
    ModelBlockStore* store;
    ByteReader       r;
    const uint8_t*   h;
};

// Key arrays at the reader: count times, then count x valueBytes values;
// times and values each copied to their own aligned block.
bool Keys(Skel* x, uint32_t count, uint32_t valueBytes, const int32_t** times, const uint8_t** values) {
    // One flag gathers the result of both copies, and the order of the times is tested once both
    // blocks are known to be complete.
    bool ok = true;
    *times  = reinterpret_cast<const int32_t*>(ModelTakeBlock(&x->r, 4ull * count, x->store, &ok));
    *values = ModelTakeBlock(&x->r, uint64_t(valueBytes) * count, x->store, &ok);
    return ok && ModelTicksAscending(*times, count);
}

// Fills the three cylinder slots of the record from however many the chunk holds. With no
// cylinders the slots keep their earlier contents.
bool Cylinders(Skel* x) {
    uint32_t n = ModelWord(x->h, 20);
    if (!x->r.Has(16ull * n))
        return false;
    const uint8_t* p = x->r.Take(16ull * n);
    for (uint32_t j = 0; j < 3 && n; ++j) {
        // A slot takes its own record if that exists and its first word equals the slot number;
        // otherwise it repeats record 0. With two records numbered 0 and 1, slot 2 becomes a copy
        // of record 0, its number word included.
        const uint8_t* c = j < n && ModelWord(p, 16 * j) == j ? p + 16 * j : p;
        x->s->m_cylinders[j] = {ModelWord(c, 0), ModelFloat(c, 4), ModelFloat(c, 8), ModelFloat(c, 12)};
    }
    return true;
}

bool AttachPoints(Skel* x) {
    uint32_t n = ModelWord(x->h, 52);
    if (!x->r.Has(24ull * n))
        return false;
    std::vector<ModelAttachPoint> points(n);
    for (ModelAttachPoint& a : points) {
        const uint8_t* p = x->r.Take(24);
        a = {ModelWord(p, 0), {ModelFloat(p, 4), ModelFloat(p, 8), ModelFloat(p, 12)}, ModelWord(p, 16),
             ModelWord(p, 20)};
        // The bone count comes from the header because the bones are read after this section and
        // m_bones isn't filled yet.
        if (a.bone >= ModelWord(x->h, 44))
            return false;
    }
    // The list is handed over after the loop, so a rejected point leaves the record's list as it
    // was.
    x->s->m_attachPoints.Adopt(std::move(points));
    x->s->m_linkKey = ModelWord(x->h, 36);
    x->s->m_scale   = ModelFloat(x->h, 40);
    return true;
}

// Walks the bones in order while simulating the depth of the transform stack, and rejects a
// skeleton whose climbs would underflow it or exceed PUSH_COUNT.
bool Bones(Skel* x) {
    uint32_t n = ModelWord(x->h, 44);
    if (!n || !x->r.Has(16ull * n))
        return false;
    // All the 16-byte heads come first; the key counts and key blocks of the bones follow, one
    // bone after another.
    const uint8_t*         heads = x->r.Take(16ull * n);
    std::vector<ModelBone> bones(n);
    uint32_t               depth = 0, points = 0;
    // A composite skeleton names each bone's parent (1-based, 0 for a root)
    // until the combine turns the names into stack climbs; the parent must
    // be on the path to the bone before, so that the climbs exist.
    const bool           parents = ModelWord(x->h, 8) & 0x1;
    std::vector<uint32_t> path;
    for (uint32_t i = 0; i < n; ++i) {
        ModelBone&     b = bones[i];
        const uint8_t* h = heads + 16 * i;
        b.pivot[0] = ModelFloat(h, 0);
        b.pivot[1] = ModelFloat(h, 4);
        b.pivot[2] = ModelFloat(h, 8);
        b.flags    = ModelWord(h, 12);
        // Each bone climbs back some levels of the transform stack and pushes one.
        uint32_t climb = b.flags & 0xFF;
        // The path holds the 1-based numbers from the root to the bone before, and is cut back
        // until its end is the parent. Parents 0, 1, 1 give the paths [1], [1 2], [1 3]; for bone
        // 3 the climb is 2 + 1 - 2 = 1. A parent of 0 matches no entry, so it empties the path and
        // starts a new root. The flags themselves keep the parent number.
        if (parents) {
            while (!path.empty() && path.back() != climb)
                path.pop_back();
            if (climb && path.empty())
                return false;
            path.push_back(i + 1);
            climb = depth + 1 - uint32_t(path.size());
        }
        // Without this test the unsigned subtraction below would wrap.
        if (climb > depth)
            return false;
        depth = depth - climb + 1;
        if (depth > PUSH_COUNT)
            return false;
        // Bits 8 to 12 count the attach points of this bone, 0 to 31. Their sum is held against
        // the attach points loaded earlier, so AttachPoints must run first.
        points += (b.flags >> 8) & 0x1F;
        if (!x->r.Has(6))
            return false;
        b.posCount   = x->r.U16();
        b.rotCount   = x->r.U16();
        b.scaleCount = x->r.U16();
        const uint8_t* v;
        if (!Keys(x, b.posCount, 12, &b.posTimes, &v))
            return false;
        b.positions = reinterpret_cast<const float*>(v);
        if (!Keys(x, b.rotCount, 16, &b.rotTimes, &v))
            return false;
        b.rotations = reinterpret_cast<const float*>(v);
        if (!Keys(x, b.scaleCount, 12, &b.scaleTimes, &v))
            return false;
        b.scales = reinterpret_cast<const float*>(v);
    }
    uint32_t chunkFlags = ModelWord(x->h, 48);
    // Where the flags hold climbs, the depth left after the last bone must match the low byte of
    // the chunk flags. Skeletons with parent numbers skip that comparison.
    if ((!parents && (chunkFlags & 0xFF) != depth) || points > x->s->m_attachPoints.Count())
        return false;
    x->s->m_boneChunkFlags = chunkFlags;
    x->s->m_bones.Adopt(std::move(bones));
    return true;
}

bool VisTracks(Skel* x) {
    uint32_t n = ModelWord(x->h, 56);
    if (n > MAX_VIS_TRACKS)
        return false;
    std::vector<ModelVisTrack> tracks(n);
    for (ModelVisTrack& t : tracks) {
        if (!x->r.Has(12))
            return false;
        t.group  = x->r.U32();
        t.count  = x->r.U32();
        t.parity = x->r.U32();
        // The group must be below 32; the same flag then also takes the result of the block copy.
        bool ok  = t.group < 32;
        t.times  = reinterpret_cast<const uint32_t*>(ModelTakeBlock(&x->r, 4ull * t.count, x->store, &ok));
        if (!ok || !ModelTicksAscending(reinterpret_cast<const int32_t*>(t.times), t.count))
            return false;
    }
    for (const ModelAttachPoint& a : x->s->m_attachPoints) {
        // Values from 0 to n pass, n included, so code that indexes the tracks can't use the value
        // directly as a zero-based index.
        if (a.visTrack > n)
            return false;
    }
    x->s->m_visTracks.Adopt(std::move(tracks));
    return true;
}

bool Markers(Skel* x) {
    uint32_t n = LoadLe16(x->h + 60);
    if (!x->r.Has(5ull * n))
        return false;
    // Times and codes are two parallel arrays, all the times first: 4 + 1 bytes per marker.
    const uint8_t* times = x->r.Take(4ull * n);
    const uint8_t* codes = x->r.Take(n);
    std::vector<SequenceMarker> markers(n);
    for (uint32_t i = 0; i < n; ++i)
        markers[i] = {codes[i], float(ModelWord(times, 4 * i)) * 0.00001f};
    x->s->m_markers.Adopt(std::move(markers));
    return true;
}

// Needs the markers and the record's animation file list in place, since both bound the indices
// here. At least one sequence is required.
bool Sequences(Skel* x) {
    uint32_t n = ModelWord(x->h, 24);
    if (!n || !x->r.Has(uint64_t(SEQUENCE_RECORD) * n))
        return false;
    uint32_t                   markerCount = x->s->m_markers.Count();
    uint32_t                   sets        = x->s->m_animFiles.Count();
    std::vector<ModelSequence> sequences(n);
    for (ModelSequence& q : sequences) {
        const uint8_t* p = x->r.Take(SEQUENCE_RECORD);
        q.animSet        = p[0];
        q.id             = ModelWord(p, 1);
        q.start          = ModelWord(p, 5);
        q.end            = ModelWord(p, 9);
        // The markers of a sequence are the half-open range from first to end: 2 and 5 give three
        // markers, starting at index 2.
        uint32_t first = p[13], end = p[14];
        q.loopStart      = ModelWord(p, 15);
        q.value          = ModelFloat(p, 19);
        // The set number may equal the file count, so it isn't a plain zero-based index. The test
        // of start against end also keeps the length below from wrapping.
        if (q.start > q.end || first > end || end > markerCount || q.animSet > sets)
            return false;
        q.markerCount = end - first;
        // Points into the record's own marker array, so replacing m_markers later would leave the
        // sequences with stale pointers.
        q.markers     = x->s->m_markers.Ptr() ? x->s->m_markers.Ptr() + first : nullptr;
        // The loop start counts from the start of the sequence. With start 1000 and end 3000 the
        // length is 2000: a loop start of 1999 stays, 2000 is logged and reset, and loading goes
        // on.
        if (q.loopStart && q.loopStart >= q.end - q.start) {
            // The loop would span nothing or less: it starts at the beginning.
            LogMsgW(LOG_ERROR, u"Model: sequence %u of '%s' loops from %u beyond its length %u", q.id,
                    ModelDisplayName(x->s->m_name.c_str()).c_str(), q.loopStart, q.end - q.start);
            q.loopStart = 0;
        }
    }
    x->s->m_sequences.Adopt(std::move(sequences));
    return true;
}

bool Deformers(Skel* x) {
    uint32_t n = LoadLe16(x->h + 82);
    std::vector<ModelDeformer> groups(n);
    uint32_t bones = x->s->m_bones.Count();
    for (ModelDeformer& d : groups) {
        if (!x->r.Has(16))
            return false;
        d.word0      = x->r.U32();
        d.sequenceId = x->r.U32();
        d.variant    = x->r.U32();
        d.count      = x->r.U32();
        bool ok      = true;
        d.bones      = reinterpret_cast<const uint32_t*>(ModelTakeBlock(&x->r, 4ull * d.count, x->store, &ok));
        if (!ok)
            return false;
        for (uint32_t k = 0; k < d.count; ++k) {
            // Bone numbers are 1-based here: 0 is rejected and the bone count itself is valid.
            // Bones must have been loaded before.
            if (d.bones[k] < 1 || d.bones[k] > bones)
                return false;
        }
    }
    x->s->m_deformers.Adopt(std::move(groups));
    return true;
}

bool Sounds(Skel* x) {
    uint32_t n = ModelWord(x->h, 64), m = ModelWord(x->h, 68);
    // One test covers every read in this function: 22 bytes per event and 12 per point, summed in
    // 64 bits so that large counts can't wrap.
    if (!x->r.Has((4ull + SOUND_RECORD) * n + 12ull * m))
        return false;
    const uint8_t*               keys = x->r.Take(4ull * n);
    std::vector<uint32_t>        keyArray(n);
    std::vector<ModelSoundEvent> events(n);
    uint32_t                     paths = x->s->m_soundPaths.Count();
    for (uint32_t i = 0; i < n; ++i) {
        keyArray[i]      = ModelWord(keys, 4 * i);
        const uint8_t* p = x->r.Take(SOUND_RECORD);
        ModelSoundEvent& e = events[i];
        e.time   = ModelWord(p, 0);
        e.path   = ModelWord(p, 4);
        e.volume = ModelFloat(p, 8);
        for (int k = 0; k < 3; ++k)
            e.position[k] = int16_t(LoadLe16(p + 12 + 2 * k));
        // Events are found by a search over their sequence indices.
        if (e.path >= paths || (i && keyArray[i] < keyArray[i - 1]))
            return false;
    }
    std::vector<float> points(3ull * m);
    for (float& f : points)
        f = ModelFloat(x->r.Take(4), 0);
    x->s->m_soundKeys.Adopt(std::move(keyArray));
    x->s->m_sounds.Adopt(std::move(events));
    x->s->m_soundPoints.Adopt(std::move(points));
    return true;
}

bool TexAnims(Skel* x) {
    uint32_t n = ModelWord(x->h, 72);
    // Header flag 0x20 promises texture animations, so a count of zero contradicts it.
    if ((ModelWord(x->h, 8) & 0x20) && !n)
        return false;
    if (!x->r.Has(20ull * n))
        return false;
    const uint8_t*            heads = x->r.Take(20ull * n);
    std::vector<ModelTexAnim> anims(n);
    for (uint32_t i = 0; i < n; ++i) {
        ModelTexAnim& a = anims[i];
        for (int k = 0; k < 5; ++k)
            a.head[k] = ModelWord(heads, 20 * i + 4 * k);
        if (!x->r.Has(4))
            return false;
        a.counts[0] = x->r.U16();
        a.counts[1] = x->r.U16();
        // Both tracks have 12-byte values, and their keys follow the two counts directly, track 0
        // first.
        for (int k = 0; k < 2; ++k) {
            const uint8_t* v;
            if (!Keys(x, a.counts[k], 12, &a.times[k], &v))
                return false;
            a.values[k] = reinterpret_cast<const float*>(v);
        }
    }
    x->s->m_texAnimExtra = ModelWord(x->h, 76);
    x->s->m_texAnims.Adopt(std::move(anims));
    return true;
}

// Reads n keyed tracks into the given list. The values stay raw bytes whose width isn't stored in
// the track, so a user of the list must know the valueBytes passed for it.
bool Tracks(Skel* x, uint32_t n, uint32_t valueBytes, ModelArray<ModelKeyedTrack>* out) {
    std::vector<ModelKeyedTrack> tracks(n);
    for (ModelKeyedTrack& t : tracks) {
        if (!x->r.Has(8))
            return false;
        t.key   = x->r.U32();
        t.count = x->r.U32();
        if (!Keys(x, t.count, valueBytes, &t.times, &t.values))
            return false;
    }
    out->Adopt(std::move(tracks));
    return true;
}

bool Spawns(Skel* x) {
    uint32_t n = LoadLe16(x->h + 62);
    // Twelve bytes per event: all the times first, then pairs of flag and model index.
    if (!x->r.Has(12ull * n))
        return false;
    std::vector<uint32_t>        times(n);
    std::vector<ModelSpawnEvent> events(n);
    for (uint32_t& t : times)
        t = x->r.U32();
    if (!ModelTicksAscending(reinterpret_cast<const int32_t*>(times.data()), n))
        return false;
    uint32_t models = x->s->m_spawnModels.Count();
    for (ModelSpawnEvent& e : events) {
        e.flag  = x->r.U32();
        e.model = x->r.U32();
        if (e.model >= models)
            return false;
    }
    x->s->m_spawnTimes.Adopt(std::move(times));
    x->s->m_spawns.Adopt(std::move(events));
    return true;
}

}  // namespace

// Runs the section readers in chunk order over one cursor and returns the code of the first that
// fails. Sections finished before a failure stay in the record, so a failed record is partly
// filled. The animation file, sound path and spawn model lists must be filled beforehand, because
// indices are checked against their counts. No bytes at all counts as success and changes nothing.
uint32_t ModelLoadSkeleton(ModelSkelRecord* s, const uint8_t* data, uint32_t bytes) {
    if (!bytes)
        return MODEL_LOAD_OK;
    // The store is shared with ModelLoadCameras, so whichever runs first creates it and the other
    // adds to it.
    if (!s->m_store)
        s->m_store = std::make_shared<ModelBlockStore>();
    Skel x{s, s->m_store.get(), {data, data + bytes}, nullptr};
    if (!x.r.Has(MDL_SKEL_HEADER))
        return MODEL_LOAD_HEADER;
    x.h = x.store->Copy(x.r.Take(MDL_SKEL_HEADER), MDL_SKEL_HEADER);
    if (!Cylinders(&x))
        return MODEL_LOAD_CYLINDERS;
    if (!AttachPoints(&x))
        return MODEL_LOAD_ATTACH_POINTS;
    if (!Bones(&x))
        return MODEL_LOAD_BONES;
    if (!VisTracks(&x))
        return MODEL_LOAD_VIS_TRACKS;
    if (!Markers(&x))
        return MODEL_LOAD_MARKERS;
    if (!Sequences(&x))
        return MODEL_LOAD_SEQUENCES;
    if (!Deformers(&x))
        return MODEL_LOAD_DEFORMERS;
    if (!Sounds(&x))
        return MODEL_LOAD_SOUNDS;
    if (!TexAnims(&x))
        return MODEL_LOAD_TEX_ANIMS;
    // This count is a 16-bit field while the four lists after it have one byte each. The order of
    // the calls is the order in the chunk, which the numbers in the error codes don't follow.
    if (!Tracks(&x, LoadLe16(x.h + 80), 4, &s->m_tracks[MODEL_TRACKS_COLOUR]))
        return MODEL_LOAD_TRACKS_1;
    if (!Tracks(&x, x.h[84], 4, &s->m_scaleTracks))
        return MODEL_LOAD_CLOUDS;
    if (!Tracks(&x, x.h[85], 4, &s->m_tracks[MODEL_TRACKS_SCALAR]))
        return MODEL_LOAD_TRACKS_2;
    if (!Tracks(&x, x.h[86], 1, &s->m_tracks[MODEL_TRACKS_BYTE]))
        return MODEL_LOAD_TRACKS_4;
    if (!Tracks(&x, x.h[87], 16, &s->m_tracks[MODEL_TRACKS_VECTOR]))
        return MODEL_LOAD_TRACKS_3;
    if (!Spawns(&x))
        return MODEL_LOAD_SPAWNS;

    uint32_t flags = ModelWord(x.h, 8);
    if (flags & 0x1)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_COMPOSITED | MODEL_SKELETON_FLAG_PARENT_IDS;
    if (flags & 0x6)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_IMPOSTOR;
    float distance = ModelFloat(x.h, 32);
    // A distance that is zero, negative or not a number fails the comparison and is replaced by
    // one derived from the first cylinder.
    s->m_impostorDistance =
        distance > 0 ? distance : ModelDefaultImpostorDistance(s->m_cylinders[0].radius, s->m_cylinders[0].top);
    s->m_modelSig   = ModelWord(x.h, 12);
    s->m_visSig     = ModelWord(x.h, 16);
    s->m_classFlags = ModelWord(x.h, 28);
    // A single still bone playing one sequence needs no pose evaluation.
    const ModelBone& bone = s->m_bones[0];
    // Bone 0 exists because Bones rejects an empty skeleton. The signed comparison tests that the
    // top bit of the chunk flags is clear.
    bool still = s->m_sequences.Count() == 1 && s->m_visTracks.Empty() && s->m_bones.Count() == 1 &&
                 !bone.posCount && !bone.rotCount && !bone.scaleCount && int32_t(s->m_boneChunkFlags) >= 0 &&
                 s->m_tracks[MODEL_TRACKS_COLOUR].Empty() && s->m_texAnims.Empty();
    if (!still)
        s->m_skeletonFlags |= MODEL_SKELETON_FLAG_EVALUATE;
    return MODEL_LOAD_OK;
}

// Reads the cameras into a local list and hands it over once the whole chunk has been accepted, so
// a failure leaves the record's cameras unchanged.
uint32_t ModelLoadCameras(ModelSkelRecord* s, const uint8_t* data, uint32_t bytes) {
    if (!bytes)
        return MODEL_LOAD_OK;
    if (bytes < 4 || LoadLe32(data) != 1)
        return MODEL_LOAD_VERSION;
    if (!s->m_store)
        s->m_store = std::make_shared<ModelBlockStore>();
    Skel x{s, s->m_store.get(), {data + 4, data + bytes}, nullptr};
    if (!x.r.Has(4))
        return MODEL_LOAD_CAMERAS;
    uint32_t                 n = x.r.U32();
    std::vector<ModelCamera> cameras;
    // The list grows as records prove to be present, so a count too large for the chunk fails at
    // the first missing record instead of sizing an allocation.
    for (uint32_t i = 0; i < n; ++i) {
        if (!x.r.Has(48))
            return MODEL_LOAD_CAMERAS;
        ModelCamera c{};
        for (uint32_t k = 0; k < 12; ++k)
            c.head[k] = x.r.U32();
        // Position: three floats; rotation: a quaternion; the value (scale) track: one float.
        const uint32_t valueBytes[3] = {12, 16, 4};
        const int32_t* times[3];
        const uint8_t* values[3];
        for (int k = 0; k < 3; ++k) {
            // The last three of the twelve head words, 9 to 11, are the key counts of the
            // position, rotation and scale tracks.
            uint32_t count = c.head[9 + k];
            bool     ok    = true;
            // The cast allows the conversion to ticks in place, on the store's copy and not on the
            // input. Keys can't be used here, since it would test the float seconds as if they
            // were ticks.
            uint8_t* t = const_cast<uint8_t*>(ModelTakeBlock(&x.r, 4ull * count, x.store, &ok));
            values[k]  = ModelTakeBlock(&x.r, uint64_t(valueBytes[k]) * count, x.store, &ok);
            if (!ok || !ModelSecondsToTicks(t, count))
                return MODEL_LOAD_CAMERAS;
            times[k] = reinterpret_cast<const int32_t*>(t);
        }
        c.posTimes   = times[0];
        c.positions  = reinterpret_cast<const float*>(values[0]);
        c.rotTimes   = times[1];
        c.rotations  = reinterpret_cast<const float*>(values[1]);
        c.scaleTimes = times[2];
        c.scales     = reinterpret_cast<const float*>(values[2]);
        cameras.push_back(c);
    }
    // Leftover bytes mean that the counts and the chunk length disagree, so the chunk is refused.
    if (x.r.Left())
        return MODEL_LOAD_LENGTH;
    s->m_cameras.Adopt(std::move(cameras));
    return MODEL_LOAD_OK;
}
