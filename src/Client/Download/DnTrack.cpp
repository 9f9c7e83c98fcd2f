/*
 * Turns successive snapshots of the file client's progress into a percent in 4096ths, a smoothed
 * rate, a count of remaining files and a phase. DnTrackStart or DnTrackStartFrom stores a baseline
 * in the one shared tracker, and later figures are measured against it. While downloads are
 * enabled, DnTrackGetStatus adds the newly arrived bytes, runs the estimate and the rate, then
 * stamps the result with the change value. Estimate and rate keep state between calls, so the
 * polling rhythm influences them.
 */
#include "Client/Download/DnTrack.h"

#include <atomic>

#include "Base/Os/ExeTime.h"
#include "Base/Rtl/Assert.h"
#include "Client/Download/DnApi.h"
#include "Net/FileCli/FcApi.h"

namespace {

// While set, the percent stays where it is and the remaining count is unknown; DnTrackRelease
// clears it.
constexpr uint32_t FLAG_HOLD         = 1;
constexpr uint32_t FLAG_LOADING      = 2;
constexpr uint32_t SAMPLES           = 8;
constexpr uint32_t FLUSH_MS          = 4999;
constexpr uint32_t BURST_MS          = 10;
constexpr uint64_t DEFAULT_FILE      = 15360;
constexpr uint64_t SETTLED_FILES     = 32;
constexpr uint64_t EXPECTED_EXTRA    = 131072;
// Bytes can raise the percent only to 4095; 4096 is kept for the moment bloatIndex reaches the
// total.
constexpr uint32_t STEPS             = DNTRACK_COMPLETE - 1;

struct Sample {
    // Bytes since the start of tracking; 0 marks an empty slot, which Rate skips.
    std::atomic<uint32_t> bytes;
    std::atomic<uint32_t> time;
};

struct Tracker {
    uint32_t   lastBloat;
    uint32_t   lastTime;
    uint32_t   burstCredit;
    // Byte counts run in 64 bits: a download may pass 4 GiB, where the file
    // client's 32-bit total wraps.
    uint64_t   countedBytes;
    // Bytes received since the start. countedBytes is the part already spent on percent steps and
    // never exceeds this.
    uint64_t   got;
    uint32_t   lastTotal;
    uint32_t   percent;
    uint32_t   lastFlush;
    Sample     samples[SAMPLES];
    uint32_t   newest;
    uint32_t   next;
    FcProgress baseline;
    uint32_t   flags;
    uint32_t   (*clock)();
    // The change value: a count of changes of what was last shown, never 0
    // and never reset, so a caller's remembered value from an earlier
    // tracking cannot match by chance. (A sum of the fields would: bytes up
    // by n while the rate falls by n gives the same sum.)
    uint32_t      changes;
    DnTrackStatus shown;
    bool          anyShown;
};

Tracker s_track;

uint32_t Now() {
    return s_track.clock ? s_track.clock() : ExeTimeGetMs();
}

uint32_t Estimate(const FcProgress& p) {
    Tracker& t = s_track;
    if ((t.flags & FLAG_HOLD) || p.unresolved)
        return t.percent;
    if (p.bloatIndex == p.totalFileCount)
        t.percent = DNTRACK_COMPLETE;
    // Complete is final until the next start, even if the file total grows afterwards.
    if (t.percent == DNTRACK_COMPLETE)
        return DNTRACK_COMPLETE;
    uint64_t got = t.got;
    uint32_t n   = (p.downloadIndex - p.skippedIndex) -
                 (t.baseline.downloadIndex - t.baseline.skippedIndex);
    uint64_t avg = DEFAULT_FILE;
    if (n) {
        // The file in transfer is not part of n, so its bytes come off first. Below 32 files the
        // mean is blended with the default: 8 files averaging 40000 give (8 * 40000 + 24 * 15360)
        // / 32 = 21520.
        avg = got > p.curBytes ? (got - p.curBytes) / n : 0;
        if (n < SETTLED_FILES)
            avg = (avg * n + DEFAULT_FILE * (SETTLED_FILES - n)) / SETTLED_FILES;
    }
    uint32_t inTransfer = p.downloadIndex != p.totalFileCount && p.curSize;
    ASSERTMSG(uint64_t(p.downloadIndex) + inTransfer <= p.totalFileCount,
              "progress.downloadIndex + downloadingFile <= progress.totalFileCount");
    uint32_t pending = p.totalFileCount - inTransfer - p.downloadIndex;

    uint32_t now     = Now();
    // One finished file per 10 ms counts as normal progress and the excess goes to burstCredit. If
    // 100 files finish within 200 ms, 20 are allowed and 80 are credited.
    uint32_t allowed = (now - t.lastTime) / BURST_MS;
    if (p.bloatIndex - t.lastBloat > allowed)
        t.burstCredit += p.bloatIndex - t.lastBloat - allowed;
    t.lastBloat = p.bloatIndex;
    t.lastTime  = now;

    uint64_t done  = uint64_t(p.bloatIndex) - t.burstCredit - t.baseline.bloatIndex;
    // Credited files leave both sides of the ratio. With 300 files, a zero baseline and that burst
    // of 100, done is 20 and count 220, so the cap is 391 instead of about 1379.
    uint64_t count = uint64_t(p.totalFileCount - p.bloatIndex) + done;
    uint64_t cap   = count ? ((done + 1) * DNTRACK_COMPLETE + count / 2) / count : DNTRACK_COMPLETE;

    int64_t rest = pending ? int64_t(pending * avg + EXPECTED_EXTRA) : 0;
    rest += int64_t(p.curSize) - int64_t(p.curBytes);
    if (rest < 0)
        rest = 0;
    uint32_t i = t.percent;
    while (i < STEPS && i < cap) {
        uint64_t uncounted = got - t.countedBytes;
        // Spreads unspent and expected bytes evenly over the steps left, rounded up. With 1000000
        // unspent and 3095000 to come at step 0, a step costs 1000, so the percent climbs 1000
        // steps if the cap permits. With nothing left to come, only the cap limits the climb.
        uint64_t cost      = (uncounted + uint64_t(rest) + (STEPS - i) - 1) / (STEPS - i);
        if (cost > uncounted)
            break;
        t.countedBytes += cost;
        t.percent = ++i;
    }
    return i;
}

uint32_t Rate(uint32_t b, uint32_t now) {
    Tracker& t = s_track;
    // Polls without new bytes add no sample, so the intervals span real arrivals.
    if (b > t.samples[t.newest].bytes.load(std::memory_order_relaxed)) {
        t.newest = t.next;
        t.next   = (t.next + 1) % SAMPLES;
        t.samples[t.newest].bytes.store(b, std::memory_order_relaxed);
        t.samples[t.newest].time.store(now, std::memory_order_relaxed);
    }
    uint64_t sumT = 0, sumB = 0;
    uint32_t pairs = 0;
    // Walks from the oldest slot to the newest, up to seven intervals; a single sample yields no
    // pair and a rate of 0.
    for (uint32_t k = t.next; k != t.newest; k = (k + 1) % SAMPLES) {
        uint32_t bytes = t.samples[k].bytes.load(std::memory_order_relaxed);
        if (!bytes)
            continue;
        uint32_t following = (k + 1) % SAMPLES;
        sumT += t.samples[following].time.load(std::memory_order_relaxed) -
                t.samples[k].time.load(std::memory_order_relaxed);
        sumB += t.samples[following].bytes.load(std::memory_order_relaxed) - bytes;
        ++pairs;
    }
    if (!pairs)
        return 0;
    // Nothing new for longer than two mean intervals: let the rate fall.
    uint64_t quiet = now - t.samples[t.newest].time.load(std::memory_order_relaxed);
    // Four intervals totalling 1000 ms allow 500 ms of quiet; after 800 ms the divisor becomes
    // 1300, so 100000 bytes show as 76923 per second instead of 100000.
    if (quiet > 2 * sumT / pairs)
        sumT += quiet - 2 * sumT / pairs;
    return sumT ? uint32_t((sumB * 1000 + sumT / 2) / sumT) : 0;
}

// Stamps the status with the change value, bumped when any shown field
// differs from the status given out last.
void Stamp(DnTrackStatus* status) {
    Tracker& t = s_track;
    const DnTrackStatus& last = t.shown;
    if (!t.anyShown || status->percent != last.percent || status->percent4k != last.percent4k ||
        status->phase != last.phase || status->bytes != last.bytes || status->rate != last.rate ||
        status->remaining != last.remaining) {
        // Skips 0 when the counter wraps.
        if (!++t.changes)
            ++t.changes;
        t.shown    = *status;
        t.anyShown = true;
    }
    status->value = t.changes;
}

} // namespace

void DnTrackStartFrom(uint32_t hold, uint32_t loading, const FcProgress* baseline) {
    Tracker& t = s_track;
    t.flags    = (hold ? FLAG_HOLD : 0) | (loading ? FLAG_LOADING : 0);
    t.baseline = *baseline;
    t.lastBloat = baseline->bloatIndex;
    t.lastTime = t.lastFlush = Now();
    t.burstCredit = t.percent = 0;
    t.countedBytes = t.got = 0;
    t.lastTotal = baseline->totalBytes;
    for (Sample& s : t.samples) {
        s.bytes.store(0, std::memory_order_relaxed);
        s.time.store(0, std::memory_order_relaxed);
    }
    // Makes the first sample land in slot 0. The change counter, the last shown status and the
    // clock survive a restart; clearing anyShown forces a new change value.
    t.newest = SAMPLES - 1;
    t.next   = 0;
    t.anyShown = false;
}

void DnTrackStart(uint32_t hold, uint32_t loading) {
    DnArchiveSetAutoFlush(0);
    // Pumps before the snapshot, so progress this brings in belongs to the baseline.
    FcPump();
    FcProgress baseline;
    FcGetProgress(&baseline);
    DnTrackStartFrom(hold, loading, &baseline);
}

void DnTrackStop() {
    DnArchiveSetAutoFlush(1);
    s_track.flags = 0;
}

void DnTrackRelease() {
    s_track.flags &= ~FLAG_HOLD;
}

bool DnTrackIsLoading() {
    return s_track.flags & FLAG_LOADING;
}

uint32_t DnTrackGetBytes(uint32_t state, const FcProgress* progress) {
    if (state != FILECLI_STATE_CONNECTED && state != FILECLI_STATE_COMPLETE)
        return 0;
    return progress->totalBytes - s_track.baseline.totalBytes;
}

void DnTrackGetStatus(uint32_t state, const FcProgress* progress, DnTrackStatus* status) {
    Tracker& t = s_track;
    *status    = {};
    status->remaining = 0xFFFFFFFF;
    if (!DownloadIsEnabled()) {
        bool shown = !(t.flags & FLAG_HOLD);
        status->percent   = shown ? 100 : 0;
        status->percent4k = shown ? DNTRACK_COMPLETE : 0;
        status->phase     = DNTRACK_PHASE_LOADING;
        Stamp(status);
        return;
    }
    uint32_t now = Now();
    if (now - t.lastFlush > FLUSH_MS) {
        t.lastFlush = now;
        DnArchiveSetAutoFlush(0);
    }
    // The unsigned difference survives a wrap of the 32-bit total: from 4294967000 to 704 adds
    // 1000. This must precede Estimate, which reads got.
    t.got += progress->totalBytes - t.lastTotal;
    t.lastTotal = progress->totalBytes;
    uint32_t p        = Estimate(*progress);
    status->percent4k = p;
    // Rounds down, so 4095 shows as 99 and 100 appears only on completion.
    status->percent   = p * 100 / DNTRACK_COMPLETE;
    uint32_t b        = progress->totalBytes - t.baseline.totalBytes;
    uint32_t rate     = Rate(b, now);
    switch (state) {
    case FILECLI_STATE_CONNECTED:
    case FILECLI_STATE_COMPLETE:
        status->bytes = b;
        status->rate  = rate;
        // With both indices at the total, the percent can still be short of complete while held or
        // unresolved; that shows as connecting.
        if (progress->downloadIndex != progress->totalFileCount)
            status->phase = DNTRACK_PHASE_DOWNLOADING;
        else if (progress->bloatIndex != progress->totalFileCount)
            status->phase = DNTRACK_PHASE_DECOMPRESSING;
        else
            status->phase = p == DNTRACK_COMPLETE ? DNTRACK_PHASE_LOADING : DNTRACK_PHASE_CONNECTING;
        if (!(t.flags & FLAG_HOLD) && !progress->unresolved)
            status->remaining = progress->totalFileCount - progress->bloatIndex;
        break;
    case FILECLI_STATE_CONNECT_FAILURE:
        status->phase = DNTRACK_PHASE_FAILED;
        break;
    case FILECLI_STATE_LOOKUP:
    case FILECLI_STATE_CONNECTING:
        status->phase = DNTRACK_PHASE_CONNECTING;
        break;
    default:
        NO_VALID_CASE(state);
    }
    Stamp(status);
}

void DnTrackSetClock(uint32_t (*clock)()) {
    s_track.clock = clock;
}
