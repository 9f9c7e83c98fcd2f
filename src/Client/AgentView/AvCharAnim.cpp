/*
 * Turns a character's state into a playing model sequence. The choice functions pick an animation
 * kind; the lookup resolves kind and weapon set to one of the model's sequences through the tables
 * and the sequence fallbacks; the playback functions first record a request in the character's
 * CharAnimState, and CharApplySequence later carries it out on the model and hands back the delays
 * for the caller's timers. What is known of a model's sequences is kept in a shared,
 * reference-counted cache keyed by file name, so characters with the same model file also share
 * resolved lookups. Data taken from the cache must be given back with AvCharAnimRelease, after
 * which it idles for a while before it is purged.
 */
#include "Client/AgentView/AvCharAnim.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Random.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Client/AgentView/AvSeq.h"
#include "Client/AgentView/AvUtil.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Engine/Model/MdlAnimModel.h"

namespace {

// Fills the second id of kinds that have none; ComputeKindRun skips it.
constexpr uint32_t N = CHAR_SEQ_NONE;

// The attack-ready bit is set by B so that the keep rule alone decides
// whether the next kind clears it; every other bit belongs to its kind (A).
constexpr CharAnimInfo Row(uint32_t seq, uint32_t seq2, uint32_t priority, uint32_t exact, uint32_t flags,
                           uint32_t keep, uint32_t play, CharAnimEnd end, uint8_t next = 0) {
    return {seq, seq2, priority, exact, flags & ~CHAR_ANIM_ATTACK_READY, flags & CHAR_ANIM_ATTACK_READY,
            keep, play, end, next};
}

} // namespace

// clang-format off
const CharAnimInfo s_charAnimInfo[CHAR_ANIMATIONS] = {
    /*  0 */ Row(0x33e48df5, N, 0x0, 0, 0, 0, 0, CHAR_END_SAME_KIND),
    /*  1 */ Row(0x33e48d3c, N, 0x0, 0, 0, 0, 0, CHAR_END_SAME_KIND),
    /*  2 */ Row(0x33e46f23, N, 0x0, 0, 0, 0, 0, CHAR_END_SAME_KIND),
    /*  3 */ Row(0x3712868a, N, 0x1, 0, 0, 0x20, 0, CHAR_END_COMBAT_IDLE),
    /*  4 */ Row(0x372f7bdc, N, 0x10, 0, 0, 0, 4, CHAR_END_KIND, 0),
    /*  5 */ Row(0x370d234d, 0x33e3fea7, 0x10, 0, 0, 0, 4, CHAR_END_KIND, 1),
    /*  6 */ Row(0x33e46e31, N, 0x10, 0, 0, 0, 4, CHAR_END_KIND, 2),
    /*  7 */ Row(0x37128598, N, 0x11, 0, 0, 0x20, 4, CHAR_END_KIND, 3),
    /*  8 */ Row(0x31b7057b, N, 0x18, 0, 0, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /*  9 */ Row(0x372f7cce, N, 0x18, 0, 0, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /* 10 */ Row(0x300025fb, N, 0x18, 0, 0, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /* 11 */ Row(0x370d243f, N, 0x18, 0, 0, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /* 12 */ Row(CHAR_SEQ_GIVEN_EMOTE, N, 0x20, 0, 0x2, 0, 4, CHAR_END_IDLE),
    /* 13 */ Row(CHAR_SEQ_GIVEN_EMOTE, N, 0x20, 0, 0x2, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 14 */ Row(0x3001ce8e, N, 0x30, 0, 0, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /* 15 */ Row(0x30022d0d, N, 0x30, 0, 0, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /* 16 */ Row(0x33bbd495, N, 0x30, 0, 0, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /* 17 */ Row(0x365be353, N, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 18 */ Row(0x337428c9, N, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 19 */ Row(0x3712c1c2, N, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 20 */ Row(0x372c6088, N, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 21 */ Row(0x365bd0e4, N, 0x40, 0, 0x8, 0, 0, CHAR_END_NOTHING),
    /* 22 */ Row(0x37136d6f, N, 0x40, 0, 0x8, 0, 0, CHAR_END_NOTHING),
    /* 23 */ Row(0x372d0c35, N, 0x40, 0, 0x8, 0, 0, CHAR_END_NOTHING),
    /* 24 */ Row(0x365bea51, N, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 25 */ Row(0x304ed229, N, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 26 */ Row(0x304fef53, N, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 27 */ Row(0x371386dc, N, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 28 */ Row(0x372d25a2, N, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 29 */ Row(0x35a3bf31, 0x00000000, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 30 */ Row(0x365bf223, 0x37316ac3, 0x40, 0, 0x8, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 31 */ Row(0x36ff1a97, N, 0x40, 0, 0x8, 0, 0, CHAR_END_NOTHING),
    /* 32 */ Row(0x304fef10, N, 0x40, 0, 0x8, 0, 0, CHAR_END_NOTHING),
    /* 33 */ Row(0x35b1c59c, N, 0x50, 0, 0, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /* 34 */ Row(0x33d7112b, 0x300f0b66, 0x50, 0, 0x400, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /* 35 */ Row(0x3712868a, N, 0x110, 0, 0x20, 0, 0, CHAR_END_CURRENT_KIND),
    /* 36 */ Row(0x30321b82, N, 0x110, 0, 0x1, 0, 0, CHAR_END_CURRENT_KIND),
    /* 37 */ Row(0x3158bd67, N, 0x110, 0, 0x1, 0, 0, CHAR_END_CURRENT_KIND),
    /* 38 */ Row(0x36557af2, N, 0x110, 0, 0x1, 0, 0, CHAR_END_CURRENT_KIND),
    /* 39 */ Row(0x3719e6e0, N, 0x110, 0, 0x1, 0, 0, CHAR_END_CURRENT_KIND),
    /* 40 */ Row(0x305ea15b, N, 0x110, 0, 0, 0, 0, CHAR_END_CURRENT_KIND),
    /* 41 */ Row(0x337c96c1, N, 0x120, 0, 0x20, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 42 */ Row(0x3001dcfe, N, 0x120, 0, 0x20, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 43 */ Row(0x3011e7b1, N, 0x120, 0, 0x20, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 44 */ Row(0x34d2901f, N, 0x120, 1, 0x20, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 45 */ Row(CHAR_SEQ_GIVEN_SKILL, N, 0x120, 0, 0, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 46 */ Row(0x34249693, N, 0x120, 0, 0x1, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 47 */ Row(0x35621277, N, 0x120, 0, 0x1, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 48 */ Row(0x30398267, N, 0x120, 0, 0x1, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 49 */ Row(0x3160244c, N, 0x120, 0, 0x1, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 50 */ Row(0x305009be, N, 0x120, 0, 0x1, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 51 */ Row(0x3176aba3, N, 0x120, 0, 0x1, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 52 */ Row(0x37306e37, 0x30500ff1, 0x120, 0, 0x1, 0, 4, CHAR_END_STANCE_THEN_MOVE),
    /* 53 */ Row(0x338019b5, N, 0x180, 0, 0, 0, 4, CHAR_END_NOTHING),
    /* 54 */ Row(0x36738a6d, N, 0x180, 0, 0, 0, 4, CHAR_END_NOTHING),
    /* 55 */ Row(0x338019b5, 0x36d2d133, 0x200, 0, 0x410, 0, 4, CHAR_END_MOVE_OR_IDLE),
    /* 56 */ Row(0x3001eff5, N, 0x201, 0, 0x410, 0, 4, CHAR_END_LIE_DOWN),
    /* 57 */ Row(0x33e47bf0, N, 0x200, 0, 0x410, 0, 0, CHAR_END_SAME_KIND),
    /* 58 */ Row(0x33d7112b, 0x300f0b66, 0x201, 0, 0x410, 0, 4, CHAR_END_IDLE),
    /* 59 */ Row(CHAR_SEQ_GIVEN_PLAY, N, 0x300, 0, 0, 0, 4, CHAR_END_IDLE),
    /* 60 */ Row(CHAR_SEQ_GIVEN_PLAY, N, 0x300, 0, 0, 0, 0, CHAR_END_SAME_SEQUENCE),
    /* 61 */ Row(0x30213bc4, N, 0x500, 0, 0, 0, 7, CHAR_END_NOTHING),
    /* 62 */ Row(0x30213bc4, N, 0x500, 0, 0x400, 0, 4, CHAR_END_DEATH),
};

// Each order begins with the set itself, which the exact-set rule in ComputeKindRun and the first
// tries of FindSkillAnim rely on. The order holds eight of the twelve sets; ComputeKindRun goes
// through the others afterwards by index.
const CharAnimSetInfo s_charAnimSetInfo[CHAR_ANIM_SETS] = {
    {'u', {0, 1, 9, 5, 3, 4, 8, 7}},  {'s', {1, 9, 5, 0, 3, 4, 8, 7}},  {'w', {2, 1, 9, 5, 0, 3, 4, 7}},
    {'h', {3, 4, 2, 1, 9, 0, 8, 7}},  {'b', {4, 1, 2, 9, 0, 3, 8, 7}},  {'t', {5, 1, 7, 8, 0, 4, 3, 9}},
    {'p', {6, 3, 4, 0, 1, 8, 7, 9}},  {'r', {7, 1, 2, 8, 9, 0, 4, 3}},  {'c', {8, 7, 1, 2, 9, 0, 3, 4}},
    {'d', {9, 1, 2, 5, 0, 3, 8, 4}},  {'y', {10, 3, 8, 2, 1, 0, 7, 9}}, {'a', {11, 5, 1, 8, 2, 7, 3, 9}},
};

// Columns are the directions worked out in ChooseMoveAnim: 0 ahead, 4 backwards, 2 and 6 sideways,
// odd ones diagonal. Rows must stay in the order in which that function numbers them.
const uint8_t s_charMoveAnim[CHAR_MOVE_ROWS][8] = {
    {29, 29, 29, 20, 18, 19, 29, 29},  // swimming
    {30, 30, 26, 20, 18, 19, 25, 30},  // a player at 315 or more
    {24, 28, 26, 20, 18, 19, 25, 27},  // running
    {21, 23, 26, 20, 18, 19, 25, 22},  // running in combat stance
    {17, 17, 17, 20, 18, 19, 17, 17},  // slower
};
// clang-format on

const uint32_t s_idleVariationIds[CHAR_IDLE_VARIATIONS] = {0x3036f616, 0x313ac9d1, 0x358f8a7b,
                                                           0x48a1b171, 0x5e4178ff, 0xbec590c6};
const uint32_t s_seatPoseSeq[CHAR_SEAT_POSES] = {0, 0xb0c99972, 0xd5aa4667, 0x592f606e, 0x3597dd74, 0x34eebc0b};

// The codes are distinct and below 23, so that the ids SetSeqId makes from one base id differ for
// each set.
uint32_t CharAnimSetCode(uint32_t set) {
    ASSERTMSG(set < CHAR_ANIM_SETS, "set < CHAR_ANIM_SETS");
    static constexpr uint8_t s_codes[CHAR_ANIM_SETS] = {19, 17, 20, 7, 1, 18, 14, 16, 2, 3, 22, 0};
    return s_codes[set];
}

// Relies on 32-bit wraparound: for the 0x30000000 + x ids of the table the result is 0x30000000 +
// 23x + code. For example 0x30000001 with set 0 (code 19) gives 0x3000002A, which is 23 + 19 = 42
// above the base.
uint32_t SetSeqId(uint32_t id, uint32_t set) {
    return id * 23u + CharAnimSetCode(set) + 0xE0000000u;
}

// ---- The shared cache -------------------------------------------------------------------

namespace {

// The cache holds one reference to each entry itself. An entry stands in the idle list while that
// reference is the only one; count covers idle entries and those in use.
struct AnimCache {
    THash<CAvCharAnimData, THashKeyStrI> hash{offsetof(CAvCharAnimData, m_cacheLink), 1u << 16, 8};
    TList<CAvCharAnimData>                idle{offsetof(CAvCharAnimData, m_idleLink)};
    uint32_t                              purgeMs = 0;
    uint32_t                              count   = 0;
};

// Built on first use, so it does not depend on the construction order of other statics.
AnimCache& Cache() {
    static AnimCache s_cache;
    return s_cache;
}

// The data is gone after the last reference, so a caller must not touch the pointer afterwards
// unless it knows that another reference remains.
void DropReference(CAvCharAnimData* data) {
    ASSERTMSG(data->m_refCount, "m_refCount");
    if (--data->m_refCount)
        return;
    Cache().count -= 1;
    delete data;
}

// Runs on every get and release instead of on a timer, and therefore leaves early when nothing
// idles or the last sweep was less than CHAR_ANIM_PURGE_MS ago.
void Purge() {
    AnimCache& cache = Cache();
    if (!cache.idle.Head())
        return;
    const uint32_t now = TimeGetMs();
    // The unsigned difference stays right when the millisecond clock wraps: now 0x10 and purgeMs
    // 0xFFFFFFF0 give 0x20.
    if (now - cache.purgeMs < CHAR_ANIM_PURGE_MS)
        return;
    cache.purgeMs = now;
    for (CAvCharAnimData *data = cache.idle.Head(), *next; data; data = next) {
        // Fetched before the entry can be deleted, since its link goes with it.
        next = cache.idle.Next(data);
        if (now - data->m_releaseMs > CHAR_ANIM_IDLE_MS) {
            // Holds because AvCharAnimGetFrom takes an entry off the idle list before it adds a
            // user's reference.
            ASSERTMSG(data->m_refCount == 1, "ptr->GetRefCount() == 1");
            DropReference(data);
        }
    }
}

bool IsIdleVariation(uint32_t id) {
    // A cheap test before the list is searched: 0x3036f616 is 3601942 above the base, and 3601942
    // = 23 * 156606 + 4. No set has code 4, so these ids stay apart from the ones SetSeqId makes
    // from the table. An id added to the list must leave remainder 4 as well, or it is never
    // found.
    if ((id - 0x30000000u) % 23u != 4)
        return false;
    for (uint32_t v : s_idleVariationIds) {
        if (v == id)
            return true;
    }
    return false;
}

} // namespace

CAvCharAnimData::~CAvCharAnimData() {
    MemFree(m_fileName);
}

// Ignores case, so names that differ only in case share one entry.
bool CAvCharAnimData::operator==(const THashKeyStrI& key) const {
    return !StrCmpI(m_fileName, key.m_str);
}

// Returns data with a reference for the caller, or null when the model has too many runs. On a hit
// only the name counts: ids, keys and idleVariations are not looked at, and the entry stays as its
// first caller had it built.
CAvCharAnimData* AvCharAnimGetFrom(const char16_t fileName[], const uint32_t seqIds[], uint32_t seqCount,
                                   const uint32_t keys[], uint32_t keyCount, bool idleVariations) {
    Purge();
    AnimCache&         cache = Cache();
    const THashKeyStrI key{fileName};
    if (CAvCharAnimData* found = cache.hash.HashFind(key)) {
        // The entry may be idle; left in the list, it would break the reference count that Purge
        // and AvCharAnimShutdown expect there.
        cache.idle.Unlink(found);
        found->m_refCount += 1;
        return found;
    }

    // Runs of equal consecutive ids; the model lists its sequences by id.
    uint32_t runs = 0;
    // Counted ahead so that the limit is checked before anything is allocated. Ids {5, 5, 7} make
    // two runs: 5 from index 0 with count 2, and 7 from index 2 with count 1.
    for (uint32_t i = 0; i < seqCount; ++i)
        runs += !i || seqIds[i] != seqIds[i - 1];
    // The kind cache keeps run indices in 16 bits and reserves CHAR_ANIM_RUN_NONE, so an index
    // must fit below that.
    if (runs > CHAR_ANIM_RUNS_MAX) {
        LogMsg(LOG_ERROR, "AgentView: %u sequence runs in one model are more than animations can index", runs);
        return nullptr;
    }

    auto* data       = new CAvCharAnimData;
    data->m_fileName = StrDup(fileName);
    data->m_attachKeys.SetCount(keyCount);
    if (keyCount)
        memcpy(data->m_attachKeys.Ptr(), keys, keyCount * sizeof(uint32_t));
    // HasAttachKey bisects the keys, so they must be in order.
    std::sort(data->m_attachKeys.begin(), data->m_attachKeys.end());
    for (uint32_t i = 0; i < seqCount; ++i) {
        // Only neighbours are merged. FindRun needs the runs in ascending id order, which comes
        // from the order of the ids passed in.
        if (i && seqIds[i] == seqIds[i - 1]) {
            data->m_dataArray.Top().count += 1;
            continue;
        }
        data->m_dataArray.Add({seqIds[i], i, 1});
        if (idleVariations && IsIdleVariation(seqIds[i]))
            data->m_idleVariations.Add(seqIds[i]);
    }
    data->m_kindCache.SetCount(CHAR_ANIM_CACHE_SIZE);
    // Zero stands for a slot that LookupAnim has not resolved yet.
    memset(data->m_kindCache.Ptr(), 0, data->m_kindCache.Bytes());
    data->m_refCount = 2;  // the cache's and the caller's
    cache.hash.HashAdd(data, key);
    cache.count += 1;
    return data;
}

// The file name is the cache key, so separate models loaded from one file get the same data.
CAvCharAnimData* AvCharAnimGet(HModel model, bool idleVariations) {
    char16_t name[260];
    ModelGetFileName(model, 260, name);
    TArray<uint32_t> ids, keys;
    ModelGetSequenceIds(model, &ids);
    ModelGetAttachmentKeys(model, &keys);
    return AvCharAnimGetFrom(name, ids.Ptr(), ids.Count(), keys.Ptr(), keys.Count(), idleVariations);
}

// Gives back one reference; null is accepted. When only the cache's reference remains, the entry
// starts to idle and can be had again without a rebuild until a purge finds it too old.
void AvCharAnimRelease(CAvCharAnimData* data) {
    if (!data)
        return;
    Purge();
    // The last reference takes the data with it.
    const bool last = data->m_refCount == 1;
    DropReference(data);
    // Tests last first, because after the last reference the data is deleted and its count can no
    // longer be read.
    if (!last && data->m_refCount == 1) {
        data->m_releaseMs = TimeGetMs();
        Cache().idle.InsertTail(data);
    }
}

// Frees idle entries whatever their age. Entries still in use are not in the idle list and stay,
// so users should release theirs first.
void AvCharAnimShutdown() {
    AnimCache& cache = Cache();
    while (CAvCharAnimData* data = cache.idle.Head()) {
        ASSERTMSG(data->m_refCount == 1, "ptr->GetRefCount() == 1");
        DropReference(data);
    }
    cache.purgeMs = 0;
}

uint32_t AvCharAnimCacheCount() {
    return Cache().count;
}

// ---- Lookups ----------------------------------------------------------------------------

namespace {

// The run of that id by bisection (runs are ordered by id), or CHAR_ANIM_RUN_NONE.
uint32_t FindRun(const CAvCharAnimData* data, uint32_t id) {
    // The id, if present, lies in the half-open range from lo to hi. With ids {10, 20, 30}, a
    // search for 30 looks at index 1, moves lo to 2 and finds it there; an empty array falls
    // straight through.
    uint32_t lo = 0, hi = data->m_dataArray.Count();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        const uint32_t got = data->m_dataArray[mid].id;
        if (got == id)
            return mid;
        if (got < id)
            lo = mid + 1;
        else
            hi = mid;
    }
    return CHAR_ANIM_RUN_NONE;
}

} // namespace

// Writes the slot only on success. A miss must leave it alone, as the caller may still find the
// kind in another set or under a fallback; LookupAnim records the final failure.
uint32_t LookupSetSeq(CAvCharAnimData* data, uint32_t cacheIndex, uint32_t set, uint32_t id) {
    const uint32_t run = FindRun(data, SetSeqId(id, set));
    if (run != CHAR_ANIM_RUN_NONE)
        data->m_kindCache[cacheIndex] = uint16_t(run);
    return run;
}

namespace {

// Searches from the outside in: first id before second, each fallback attempt in turn, and all
// permitted sets within an attempt. So a sequence found in a foreign set wins over a later
// fallback in the character's own set.
uint32_t ComputeKindRun(CAvCharAnimData* data, uint32_t set, uint32_t kind, uint32_t cacheIndex) {
    const CharAnimInfo&    info  = s_charAnimInfo[kind];
    const CharAnimSetInfo& order = s_charAnimSetInfo[set];
    for (uint32_t d : {info.seqId, info.seqId2}) {
        if (d == CHAR_SEQ_NONE)
            continue;
        for (uint32_t attempt = 0; attempt <= SEQ_FALLBACKS; ++attempt) {
            const uint32_t e = AvSeqGetFallback(d, attempt);
            if (e == AV_SEQ_NONE)
                continue;
            // Bit 0 of exactSet (kind 44 in the table) limits attempt 0 to the character's own
            // set, the first in the order. Later attempts search every set again.
            const uint32_t n     = !attempt && (info.exactSet & 1) ? 1 : CHAR_ANIM_SET_ORDER;
            bool           tried[CHAR_ANIM_SETS] = {};
            for (uint32_t k = 0; k < n; ++k) {
                tried[order.order[k]] = true;
                uint32_t r = LookupSetSeq(data, cacheIndex, order.order[k], e);
                if (r != CHAR_ANIM_RUN_NONE)
                    return r;
            }
            if (n == 1)
                continue;
            // The sets missing from the preferred order come last, by index; tried keeps the
            // preferred ones from being searched twice.
            for (uint32_t s = 0; s < CHAR_ANIM_SETS; ++s) {
                if (tried[s])
                    continue;
                uint32_t r = LookupSetSeq(data, cacheIndex, s, e);
                if (r != CHAR_ANIM_RUN_NONE)
                    return r;
            }
        }
    }
    return CHAR_ANIM_RUN_NONE;
}

} // namespace

// Returns false with CHAR_SEQ_NONE and index 0 when the model has nothing suitable. Failures are
// cached as well, so a missing kind costs the full search only once.
bool LookupAnim(CAvCharAnimData* data, uint32_t set, uint32_t kind, uint32_t* seqId, int32_t* seqIndex) {
    ASSERTMSG(set < CHAR_ANIM_SETS, "set < CHAR_ANIM_SETS");
    ASSERTMSG(kind < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    // One slot for each pair: with twelve sets, set 2 and kind 17 share slot 2 + 12 * 17 = 206.
    const uint32_t i = set + CHAR_ANIM_SETS * kind;
    uint32_t       c = data->m_kindCache[i];
    // Run 0 reads the same as unresolved, so a kind that resolves to it is searched again on each
    // call, with the same result.
    if (!c) {
        c = ComputeKindRun(data, set, kind, i);
        if (c == CHAR_ANIM_RUN_NONE)
            data->m_kindCache[i] = CHAR_ANIM_RUN_NONE;
    }
    if (c == CHAR_ANIM_RUN_NONE) {
        *seqId    = CHAR_SEQ_NONE;
        *seqIndex = 0;
        return false;
    }
    // Sequences with the same id are variants, and one is drawn at random per call: first 40 and
    // count 3 give 40, 41 or 42. The draw is not cached, only the run.
    const CharAnimRun& run = data->m_dataArray[c];
    *seqId    = run.id;
    *seqIndex = int32_t(run.count < 2 ? run.first : run.first + RandomU32() % run.count);
    return true;
}

// Tries the set, its next two preferred sets and then set 0: set 3 tries 3, 4, 2, 0. Unlike
// LookupAnim it uses no fallback ids and no cache, and it takes the first variant of a run, never
// a random one.
bool FindSkillAnim(const CAvCharAnimData* data, uint32_t set, uint32_t id, int32_t* seqIndex) {
    const uint32_t sets[] = {set, s_charAnimSetInfo[set].order[1], s_charAnimSetInfo[set].order[2], 0};
    for (uint32_t s : sets) {
        const uint32_t run = FindRun(data, SetSeqId(id, s));
        if (run != CHAR_ANIM_RUN_NONE) {
            *seqIndex = int32_t(data->m_dataArray[run].first);
            return true;
        }
    }
    *seqIndex = 0;
    return false;
}

bool HasAttachKey(const CAvCharAnimData* data, uint32_t key) {
    uint32_t lo = 0, hi = data->m_attachKeys.Count();
    while (lo < hi) {
        const uint32_t mid = (lo + hi) / 2;
        if (data->m_attachKeys[mid] == key)
            return true;
        if (data->m_attachKeys[mid] < key)
            lo = mid + 1;
        else
            hi = mid;
    }
    return false;
}

// Empty, and so CHAR_SEQ_NONE, also when the entry was built without idleVariations.
uint32_t RandomIdleVariation(const CAvCharAnimData* data) {
    const uint32_t count = data->m_idleVariations.Count();
    return count ? data->m_idleVariations[RandomU32() % count] : CHAR_SEQ_NONE;
}

// ---- Choices ----------------------------------------------------------------------------

uint32_t ChooseMoveAnim(const CharMoveState& s) {
    const float x = s.velocity.x, y = s.velocity.y;
    // Speeds are compared squared to match: 99225 is 315 squared and 22500 is 150 squared.
    const float s2 = x * x + y * y;
    // Standing still must be settled here, before the division by the length. Turning left wins if
    // both bits are set.
    if (s2 == 0) {
        if (s.baseFlags & AV_TURNING_LEFT)
            return 31;
        if (s.baseFlags & AV_TURNING_RIGHT)
            return 32;
        return CHAR_ANIM_NONE;
    }
    const float len   = std::sqrt(s2);
    const float ux    = x / len, uy = y / len;
    const float dot   = ux * s.facing.x + uy * s.facing.y;
    // Positive when the movement points counterclockwise from the facing: facing (1, 0) and moving
    // (0, 1) gives dot 0 and cross 1, hence direction 6.
    const float cross = uy * s.facing.x - s.facing.y * ux;
    const bool  positive = cross >= 0;
    uint32_t    dir;
    // The limits are the cosines of 22.5 and 67.5 degrees, which cut the circle into eight sectors
    // of 45 degrees. Moving at 135 degrees gives a dot of about -0.707 and falls through to the
    // last branch, direction 5 or 3 by the sign of cross.
    if (dot > 0.92388f)
        dir = 0;
    else if (dot < -0.92388f)
        dir = 4;
    else if (dot > 0.382683f)
        dir = positive ? 7 : 1;
    else if (dot > -0.382683f)
        dir = positive ? 6 : 2;
    else
        dir = positive ? 5 : 3;
    uint32_t row;
    // The order sets the precedence: swimming ignores speed, and a player at 315 or more gets row
    // 1 even in combat stance. A player moving straight ahead at 200 in combat stance gets row 3,
    // column 0, kind 21.
    if (s.swimming)
        row = 0;
    else if (s.player && s2 >= 99225)
        row = 1;
    else if (s2 >= 22500)
        row = s.combatStance ? 3 : 2;
    else
        row = 4;
    return s_charMoveAnim[row][dir];
}

// The first match wins: death, then status 0x4000, then 0x2000, and only then the stance.
uint32_t ChooseIdleAnim(const CharIdleState& s) {
    if (s.dead)
        return 61;
    if (s.status & 0x4000)
        return 0;
    if (s.status & 0x2000)
        return 1;
    // Without the stance, classFlag8000 passes one time in four. The inner draw then gives kind 7
    // five times in eight and kind 3 otherwise; kind 7 itself ends in kind 3 by its table row.
    if (s.combatStance || (s.classFlag8000 && (RandomU32() & 3) == 3))
        return (RandomU32() & 7) < 5 ? 7 : 3;
    return 2;
}

// The name is looked up only when a message needs it, so passing a CharAnimName around costs no
// lookup.
const char16_t* CharAnimName::Get() const {
    const char16_t* name = byAgent ? CharCliAgentGetName(agent) : text;
    return name ? name : u"";
}

// The factor that makes the sequence last the wanted seconds: 2 seconds wanted in 0.5 gives 4.
// Positive infinity asks for the natural pace.
float CharAnimRate(float duration, float wanted, CharAnimName name) {
    if (!std::isfinite(wanted) && wanted > 0)
        return 1;
    const float rate = duration / wanted;
    // Catches a wanted time that is zero, negative or not a number, a duration of zero, and rates
    // above 50, such as 2 seconds wanted in 0.02. The result is thus finite and above zero, as
    // CharApplySequence divides by it.
    if (!std::isfinite(rate) || !(rate > 0) || rate > 50) {
        LogMsgW(LOG_ERROR, u"Animation scale limit exceeded: %s", name.Get());
        return 1;
    }
    return rate;
}

uint32_t CharAnimStartFlags(uint32_t animFlags, uint32_t oldKind, uint32_t kind) {
    ASSERTMSG(kind < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    const CharAnimInfo& info  = s_charAnimInfo[kind];
    uint32_t            clear = info.keepFlags & CHAR_ANIM_ATTACK_READY ? 0 : CHAR_ANIM_ATTACK_READY;
    // CHAR_ANIM_NONE is no table index; with no previous kind there are no bits of its own to take
    // back.
    if (oldKind < CHAR_ANIMATIONS)
        clear |= s_charAnimInfo[oldKind].flagsA;
    // Clearing comes before setting, so bits both kinds share survive: going from kind 55 (0x410)
    // to kind 34 (0x400) drops 0x10 and keeps 0x400.
    return (animFlags & ~clear) | info.flagsA | info.flagsB;
}

// ---- Playback ---------------------------------------------------------------------------

void CharRequestSequence(CharAnimState* s, HModel model, uint32_t seqId, int32_t seqIndex, float wanted,
                         CharAnimName name) {
    // Only records the request. Until CharApplySequence runs, a later request replaces this one's
    // sequence, while the flags add up.
    s->charFlags |= CHAR_FLAG_SEQ_CHANGED;
    // Asking again for the sequence that already loops does not restart it, so a repeated walk
    // request does not jump back to the first frame.
    if (seqIndex != s->seqIndex || !(s->animFlags & CHAR_ANIM_LOOPS))
        s->charFlags |= CHAR_FLAG_SEQ_RESTART;
    // With no sequence to play, a nominal second at rate 1 stands in, so the end still arrives and
    // the character can move on to its next animation.
    float duration = 1, rate = 1;
    if (seqIndex != SEQ_INDEX_UNDEFINED) {
        duration = AvModelGetSequenceDuration(model, seqIndex);
        rate     = CharAnimRate(duration, wanted, name);
    }
    s->seqDuration = duration;
    s->animRate    = rate;
    s->seqIndex    = seqIndex;
    s->seqId       = seqId;
}

void CharPlayAnim(CharAnimState* s, HModel model, uint32_t kind, uint32_t seqId, int32_t seqIndex, float wanted,
                  CharAnimName name) {
    // Must come before animKind is overwritten, as it needs the old kind to clear that kind's
    // flags.
    s->animFlags = CharAnimStartFlags(s->animFlags, s->animKind, kind);
    s->animKind  = kind;
    CharRequestSequence(s, model, seqId, seqIndex, wanted, name);
}

void CharPlayAnimKind(CharAnimState* s, HModel model, CAvCharAnimData* data, uint32_t set, uint32_t kind,
                      CharAnimName name) {
    uint32_t seqId    = CHAR_SEQ_NONE;
    int32_t  seqIndex = 0;
    // The kind is started even without data or a matching sequence, so its flags and its end still
    // take effect.
    if (!data || !LookupAnim(data, set, kind, &seqId, &seqIndex))
        seqIndex = SEQ_INDEX_UNDEFINED;
    CharPlayAnim(s, model, kind, seqId, seqIndex, INFINITY, name);
}

// Returns false without touching *out when nothing is pending. Otherwise the caller first cancels
// the old timers that *out names and then arms the new ones, with infinity meaning no such event.
bool CharApplySequence(CharAnimState* s, HModel model, bool drawn, bool footsteps, CharAnimSchedule* out) {
    constexpr uint32_t PENDING = CHAR_FLAG_SEQ_RESTART | CHAR_FLAG_SEQ_CHANGED;
    if (!(s->charFlags & PENDING))
        return false;
    ASSERTMSG(s->animKind < CHAR_ANIMATIONS, "animation < CHAR_ANIMATIONS");
    uint32_t a = s_charAnimInfo[s->animKind].playFlags;
    // An undefined sequence leaves the model playing what it was, yet the timing below is still
    // set up.
    if ((s->charFlags & CHAR_FLAG_SEQ_RESTART) && s->seqIndex != SEQ_INDEX_UNDEFINED) {
        if (!drawn)
            a |= 2;
        ModelPlaySequence(model, uint32_t(s->seqIndex), a);
    }
    *out = {false, false, INFINITY, {INFINITY, INFINITY}};
    if (s->charFlags & CHAR_FLAG_SEQ_CHANGED) {
        // Play flag 4 marks a sequence that plays once. CharRequestSequence reads the loop bit to
        // decide whether a restart is needed.
        s->animFlags = a & 4 ? s->animFlags & ~CHAR_ANIM_LOOPS : s->animFlags | CHAR_ANIM_LOOPS;
        // Both cancel marks are read before the pending bits are cleared below; afterwards it
        // could not be told whether the previous sequence had timers running.
        out->cancelEnd   = s->animFlags & CHAR_ANIM_END_PENDING;
        out->cancelSteps = s->animFlags & CHAR_ANIM_STEP_PENDING;
        s->animFlags &= ~(CHAR_ANIM_END_PENDING | CHAR_ANIM_STEP_PENDING);
        if (footsteps) {
            out->stepDelay[0] = AvModelGetSequenceTrigger(model, s->seqIndex, 2);
            out->stepDelay[1] = AvModelGetSequenceTrigger(model, s->seqIndex, 6);
            if (std::isfinite(out->stepDelay[0]) || std::isfinite(out->stepDelay[1]))
                s->animFlags |= CHAR_ANIM_STEP_PENDING;
        }
        // Real seconds: a 2 second sequence at rate 4 ends after 0.5. Looping sequences get an end
        // as well, after each requested pass.
        out->endDelay = s->seqDuration / s->animRate;
        s->animFlags |= CHAR_ANIM_END_PENDING;
    }
    // The request is used up, so further calls return false until a new one is recorded.
    s->charFlags &= ~PENDING;
    return true;
}
