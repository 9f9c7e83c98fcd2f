/*
 * Runs decodes, streams and fades as tasks serviced in turn, normally by one worker thread.
 * Callers queue a task and get a handle to poll; fades are queued without one. Each pass services
 * the queued tasks once: those wanting more stay queued, the rest move to a done list. A task
 * publishes its device sound and format through m_ready, which SndDecodePoll checks before reading
 * them. SndThreadRetire deletes done tasks on its caller's thread once their handle is closed or a
 * callback is set. One lock guards both lists but is not held while a task is serviced or deleted.
 */
#include "Engine/Sound/SndThread.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "Base/Os/Exe/ExeThread.h"
#include "Base/Os/ExeTime.h"
#include "Base/Os/Lock.h"
#include "Base/Os/OsSync.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/Mp3/Mp3.h"
#include "Engine/Sound/SndFilter.h"
#include "Engine/Sound/SndTuning.h"
#include "Engine/Sound/Vidudidu/Vidudidu.h"

namespace {

// The worker waits for the smallest interval among the tasks that stay queued, so a stream is
// serviced more often than its own 166 ms while a fade or a whole decode is queued too.
constexpr uint32_t FADE_INTERVAL_MS   = 50;
constexpr uint32_t WHOLE_INTERVAL_MS  = 1;
constexpr uint32_t STREAM_INTERVAL_MS = 166;
constexpr uint32_t RETIRE_INTERVAL_MS = 166;
// A plug-in ring holds four seconds in 100 granules, so a granule is about 40 ms of sound.
constexpr uint32_t PLUGIN_BUFFER_MS   = 4000;
constexpr uint32_t PLUGIN_GRANULES    = 100;
constexpr uint32_t DECODE_TASK_KEY    = HandleKey("sdec");

uint32_t DefaultClock() {
    return ExeTimeGetMs();
}

// Atomic because the worker reads it in Now() while another thread may swap it. Relaxed reads
// suffice: the pointer publishes no other data.
std::atomic<uint32_t (*)()> s_clock{DefaultClock};
// Tests service the tasks themselves, on their own thread.
bool s_manual;

uint32_t Now() {
    return s_clock.load(std::memory_order_relaxed)();
}

class CDecodeHandle;

class DecodeTask {
public:
    virtual ~DecodeTask();
    // True to be serviced again.
    virtual bool Service() = 0;
    // The longest wait in ms the task wants before its next service; ServicePass returns the
    // minimum.
    virtual uint32_t Interval() const = 0;
    virtual bool IsStream() const { return false; }

    // The owner closed its handle or asked to be called back: a stream stops.
    bool Abandoned() const {
        return !m_owner.load(std::memory_order_acquire) || m_callback.load(std::memory_order_acquire);
    }

    // Links of the one list that holds the task. While that is the queue or the done list, they
    // change only under the ThreadState lock.
    DecodeTask* prev = nullptr;
    DecodeTask* next = nullptr;
    // Null once the handle is closed, and from the start for a fade, which nobody polls.
    std::atomic<CDecodeHandle*> m_owner{nullptr};
    uint32_t m_flags = 0;
    // The task's own reference, released by its destructor.
    HDevSound m_sound = nullptr;
    // Stored last, with release order, after m_sound, m_format and m_bufferBytes. It is also set
    // when opening or decoding failed; m_sound is then null.
    std::atomic<bool> m_ready{false};
    WAVEFORMATEX m_format{};
    uint32_t m_bufferBytes = 0;
    SndLevelMeter* m_meter = nullptr;
    // Called by the destructor. Setting it also ends a stream and lets SndThreadRetire delete the
    // task while its handle is still open.
    std::atomic<SndDecodeCallback> m_callback{nullptr};
    std::atomic<void*> m_callbackParam{nullptr};
};

// The object behind an HDecodeTask. It and the task point at each other without owning, and each
// destructor clears the other's pointer, so either may go first.
class CDecodeHandle : public HandleObject {
public:
    ~CDecodeHandle() override {
        if (DecodeTask* task = m_task.load())
            task->m_owner.store(nullptr, std::memory_order_release);
    }
    std::atomic<DecodeTask*> m_task{nullptr};
};

// An intrusive list that does not own its tasks: destroying a TaskList deletes nothing, and a task
// can be in only one list at a time.
struct TaskList {
    DecodeTask* head = nullptr;
    DecodeTask* tail = nullptr;

    // A null before appends. In an empty list the new task finds neither neighbour, so both head
    // and tail are set to it.
    void InsertBefore(DecodeTask* t, DecodeTask* before) {
        t->next = before;
        t->prev = before ? before->prev : tail;
        (t->prev ? t->prev->next : head) = t;
        (before ? before->prev : tail) = t;
    }
    void PushBack(DecodeTask* t) { InsertBefore(t, nullptr); }
    void PushFront(DecodeTask* t) { InsertBefore(t, head); }
    void Remove(DecodeTask* t) {
        (t->prev ? t->prev->next : head) = t->next;
        (t->next ? t->next->prev : tail) = t->prev;
        t->prev = t->next = nullptr;
    }
    uint32_t Count() const {
        uint32_t n = 0;
        for (DecodeTask* t = head; t; t = t->next)
            ++n;
        return n;
    }
};

// The lock guards queue and done; the event wakes the worker for a new task or for shutdown.
struct ThreadState {
    ThreadState() {
        LockInit(&lock);
        event = OsEventCreate(false, false);
    }
    Lock lock;
    TaskList queue;
    TaskList done;
    OsEvent* event;
    ExeThreadHandle thread = nullptr;
    std::atomic<bool> running{false};
    std::atomic<uint32_t> wholeDecodes{0};
    uint32_t lastRetire = 0;
    bool retiredOnce = false;
};

// Built on first use, so it does not depend on the initialisation order of other files' statics.
ThreadState& State() {
    static ThreadState s_state;
    return s_state;
}

// Runs after the derived destructor has closed its m_keepAlive, so by the time of the callback the
// task has given up both the file data and the device sound. SndThreadStop clears running first,
// so tasks deleted there call nobody.
DecodeTask::~DecodeTask() {
    if (m_meter)
        SndLevelMeterRelease(m_meter);
    if (m_sound)
        SndGetDevice()->ReleaseSound(m_sound);
    if (CDecodeHandle* owner = m_owner.load())
        owner->m_task.store(nullptr);
    SndDecodeCallback callback = m_callback.load(std::memory_order_acquire);
    if (State().running.load() && callback)
        callback(m_callbackParam.load(std::memory_order_acquire));
}

// Fades one device sound to silence.
class FadeTask final : public DecodeTask {
public:
    // Takes over a reference the caller has already added. Time counts from here, not from the
    // first service.
    FadeTask(HDevSound sound, uint32_t fadeMs, int32_t base) : m_fadeMs(fadeMs), m_base(base), m_start(Now()) {
        m_sound = sound;
    }
    // With a 200 ms fade, 50 ms after the start t is 0.25 and the gain 0.75; from 200 ms on the
    // gain is exactly 0, which ends the task after silence has been set.
    bool Service() override {
        float gain = 0.0f;
        if (m_fadeMs) {
            // The unsigned difference stays right when the millisecond clock wraps.
            float t = (float)(uint32_t)(Now() - m_start) / (float)m_fadeMs;
            gain = 1.0f - t > 0.0f ? 1.0f - t : 0.0f;
        }
        // A fade of no time is silent at once.
        SndGetDevice()->SetVolume(m_sound, SoundToMillibels(gain) + m_base);
        return gain != 0.0f;
    }
    uint32_t Interval() const override { return FADE_INTERVAL_MS; }

private:
    uint32_t m_fadeMs;
    int32_t m_base;
    uint32_t m_start;
};

// Data that an "AMP" header may precede.
struct Mp3Source {
    const uint8_t* data;
    uint32_t bytes;
    SndAmpHeader amp;
};

// The result points into the caller's data, past the header if there is one; nothing is copied.
Mp3Source SplitAmp(const void* data, uint32_t bytes) {
    Mp3Source s{(const uint8_t*)data, bytes, SndParseAmpHeader(data, bytes)};
    if (s.amp.present) {
        s.data += SND_AMP_HEADER_BYTES;
        s.bytes -= SND_AMP_HEADER_BYTES;
    }
    return s;
}

// Decodes an MP3 file into one device sound, a few chunks per service.
class WholeDecodeTask final : public DecodeTask {
public:
    // Runs on the caller's thread and opens the MP3 there, but a failed open is only reported by
    // the first Service. The duplicated handle keeps the data alive until the task is deleted.
    WholeDecodeTask(HandleRec* keepAlive, const void* data, uint32_t bytes, uint32_t flags, SndLevelMeter* meter) {
        State().wholeDecodes.fetch_add(1);
        m_keepAlive = keepAlive ? HandleDuplicate(keepAlive) : nullptr;
        m_flags = flags;
        Mp3Source src = SplitAmp(data, bytes);
        // Negative trim counts are taken as 0.
        m_skip = src.amp.skip > 0 ? (uint32_t)src.amp.skip : 0;
        m_pad = src.amp.pad > 0 ? (uint32_t)src.amp.pad : 0;
        m_opened = Mp3Open(&m_mp, src.data, src.bytes, &m_format);
        // A first guess at the PCM size, in 64 bits because 16 times the file size can exceed 32.
        // Service still grows the buffer when the guess is short.
        m_pcm.reserve((size_t)std::min<uint64_t>(16ull * src.bytes, SND_WHOLE_DECODE_MAX_PCM));
        if (meter) {
            m_meter = meter;
            SndLevelMeterAddRef(meter);
            // The play time from the file size: 160000 bytes at a bitrate of 128000 give 160000 *
            // 8000 / 128000 = 10000 ms.
            uint64_t ms = m_opened && m_mp.bitrate ? (uint64_t)src.bytes * 8000 / m_mp.bitrate : 0;
            m_meter->Init(m_format, SndLevelMeterEntries(ms));
        }
    }
    ~WholeDecodeTask() override {
        State().wholeDecodes.fetch_sub(1);
        if (m_keepAlive)
            HandleClose(m_keepAlive);
    }

    // Decodes a limited number of chunks and returns, so that one long file does not hold up the
    // streams and fades in the same queue.
    bool Service() override {
        if (!m_opened)
            return Finish(false);
        uint32_t chunks = SndDecodeChunksPerService();
        for (uint32_t i = 0; i < chunks; ++i) {
            // Tested with room for a whole frame before decoding, so the PCM cannot pass the
            // limit. Reaching it drops the sound rather than cutting it short.
            if (m_used + MP3_MAX_FRAME_PCM > SND_WHOLE_DECODE_MAX_PCM) {
                LogMsg(LOG_ERROR, "Sound decode: more than %u MiB of PCM; the sound is not loaded",
                       (unsigned)(SND_WHOLE_DECODE_MAX_PCM >> 20));
                return Finish(false);
            }
            // The vector's size is the room available and m_used the part filled. Doubling keeps
            // the number of copies low.
            if (m_used + MP3_MAX_FRAME_PCM > m_pcm.size())
                m_pcm.resize(std::max<size_t>(m_pcm.size() * 2, m_used + MP3_MAX_FRAME_PCM));
            uint8_t* p = m_pcm.data() + m_used;
            unsigned left = MP3_MAX_FRAME_PCM;
            // Any result but 1 counts as the end of the data, and what was decoded so far becomes
            // the sound.
            if (Mp3Decode(&m_mp, &p, &left) != 1)
                return Finish(true);
            m_used += MP3_MAX_FRAME_PCM - left;
        }
        return true;
    }
    uint32_t Interval() const override { return WHOLE_INTERVAL_MS; }

private:
    // Trims the PCM in whole frames and hands it to the device.
    bool Finish(bool ok) {
        // After a failure or with no PCM, m_sound stays null but m_ready is still set below, so a
        // poller learns the outcome instead of waiting on.
        if (ok && m_used) {
            uint64_t align = m_format.nBlockAlign ? m_format.nBlockAlign : 1;
            uint64_t bytesPerSample = m_format.wBitsPerSample / 8;
            // The trim counts single-channel samples, rounded down to whole frames: a skip of 1105
            // in 16-bit stereo is 2210 bytes, cut to 2208, so the channels stay in step.
            uint64_t front = (uint64_t)m_skip * bytesPerSample / align * align;
            uint64_t back = (uint64_t)m_pad * bytesPerSample / align * align;
            // A trim that would take all the PCM leaves no sound.
            if (front + back < m_used) {
                uint32_t size = (uint32_t)(m_used - front - back);
                const uint8_t* pcm = m_pcm.data() + front;
                m_sound = SndGetDevice()->CreateSound(m_flags, m_format, size, pcm);
                m_bufferBytes = size;
                if (m_meter)
                    m_meter->Process((const int16_t*)pcm, size);
            }
        }
        m_ready.store(true, std::memory_order_release);
        return false;
    }

    HandleRec* m_keepAlive = nullptr;
    Mp3Stream m_mp;
    bool m_opened = false;
    uint32_t m_skip = 0;
    uint32_t m_pad = 0;
    std::vector<uint8_t> m_pcm;
    size_t m_used = 0;
};

// Keeps a device ring buffer filled.
class StreamTask : public DecodeTask {
public:
    bool IsStream() const override { return true; }
    uint32_t Interval() const override { return STREAM_INTERVAL_MS; }

    // The first service opens the source and fills the whole ring before m_ready is set, so a
    // poller gets a sound that already has data. Later ones refill until the data ends, a lock
    // fails or the stream is abandoned.
    bool Service() override {
        if (!m_started) {
            m_started = true;
            bool ok = OpenStream();
            m_ready.store(true, std::memory_order_release);
            return ok;
        }
        return Refill() && !Abandoned();
    }

protected:
    // Must set m_format, m_bufferBytes and a non-zero m_granule: Refill divides by the last two.
    virtual bool OpenSource() = 0;
    // Fills all of dest (the bytes written may be fewer); false at the end of the data.
    virtual bool Produce(uint8_t* dest, uint32_t bytes, uint32_t* written) = 0;
    virtual void EndOfStream() {}

    uint32_t m_granule = 0;

private:
    void Feed(const void* data, uint32_t bytes) {
        if (m_meter && bytes)
            m_meter->Process((const int16_t*)data, bytes);
    }

    bool OpenStream() {
        if (!OpenSource())
            return false;
        m_flags |= SND_FLAG_STREAMING;
        ISoundDevice* device = SndGetDevice();
        m_sound = device->CreateSound(m_flags, m_format, m_bufferBytes, nullptr);
        if (!m_sound)
            return false;
        if (m_meter) {
            uint64_t ms = m_format.nAvgBytesPerSec ? (uint64_t)m_bufferBytes * 1000 / m_format.nAvgBytesPerSec : 0;
            m_meter->Init(m_format, SndLevelMeterEntries(ms));
        }
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        if (!device->LockStream(m_sound, 0, m_bufferBytes, &p1, &b1, &p2, &b2)) {
            device->ReleaseSound(m_sound);
            m_sound = nullptr;
            return false;
        }
        uint32_t w1 = 0, w2 = 0;
        // Whatever the source does not fill becomes silence, so a sound shorter than the ring does
        // not play leftover memory.
        m_more = Produce((uint8_t*)p1, b1, &w1);
        Feed(p1, w1);
        memset((uint8_t*)p1 + w1, 0, b1 - w1);
        if (p2 && b2) {
            if (m_more)
                m_more = Produce((uint8_t*)p2, b2, &w2);
            Feed(p2, w2);
            memset((uint8_t*)p2 + w2, 0, b2 - w2);
        }
        // Unlocks the full regions, not just the bytes produced, because the silence behind them
        // was written too.
        device->UnlockStream(m_sound, p1, b1, p2, b2, b1 + b2);
        // The ring is full, so the next write goes to its start once the play cursor has moved on.
        m_writePos = 0;
        return true;
    }

    // True keeps the stream queued, also when the play position can't be read or there is too
    // little room yet; it simply tries again at the next service.
    bool Refill() {
        ISoundDevice* device = SndGetDevice();
        uint32_t play = 0;
        if (!device->GetPlayPosition(m_sound, &play))
            return true;
        play %= m_bufferBytes;
        // Bytes already played since the last write: with a ring of 1000, play at 300 and write at
        // 900, 400 are free. Equal positions give 0 and so mean a full ring.
        uint32_t free = (play + m_bufferBytes - m_writePos) % m_bufferBytes;
        // Compared as signed 64-bit, since free may be smaller than the gap and an unsigned
        // difference would wrap to a huge value.
        if ((int64_t)free - SND_STREAM_GAP <= (int64_t)m_granule)
            return true;
        // Whole granules, keeping a gap before the play cursor.
        uint32_t n = (free - SND_STREAM_GAP) / m_granule * m_granule;
        if (n > m_bufferBytes)
            return true;
        void* p1 = nullptr;
        void* p2 = nullptr;
        uint32_t b1 = 0, b2 = 0;
        if (!device->LockStream(m_sound, m_writePos, n, &p1, &b1, &p2, &b2))
            return false;
        uint32_t w1 = 0, w2 = 0;
        bool more = Produce((uint8_t*)p1, b1, &w1);
        Feed(p1, w1);
        if (p2 && b2 && more) {
            more = Produce((uint8_t*)p2, b2, &w2);
            Feed(p2, w2);
        }
        device->UnlockStream(m_sound, p1, b1, p2, b2, w1 + w2);
        // Data that ends before the ring's end keeps the stream going, with silence from Produce:
        // in a ring of 1000, a last write of 200 at 600 moves on to 800, and the next 200 reach
        // the end and stop the looping.
        if (more || m_writePos + n < m_bufferBytes) {
            // Moves by the bytes produced, which may be fewer than n when a plug-in reads short.
            m_writePos = (m_writePos + w1 + w2) % m_bufferBytes;
            return true;
        }
        // The data has ended and this write reached the buffer's end: the
        // buffer plays to its end once more and stops.
        device->StopLooping(m_sound);
        EndOfStream();
        return false;
    }

    bool m_started = false;
    bool m_more = true;
    uint32_t m_writePos = 0;
};

class Mp3StreamTask final : public StreamTask {
public:
    // Only notes the source; the MP3 is opened by the first service, on the servicing thread.
    Mp3StreamTask(HandleRec* keepAlive, const void* data, uint32_t bytes, uint32_t flags, SndLevelMeter* meter) {
        m_keepAlive = keepAlive ? HandleDuplicate(keepAlive) : nullptr;
        m_flags = flags;
        Mp3Source src = SplitAmp(data, bytes);
        m_data = src.data;
        m_bytes = src.bytes;
        if (meter) {
            m_meter = meter;
            SndLevelMeterAddRef(meter);
        }
    }
    ~Mp3StreamTask() override {
        if (m_keepAlive)
            HandleClose(m_keepAlive);
    }

protected:
    bool OpenSource() override {
        if (!Mp3Open(&m_mp, m_data, m_bytes, &m_format))
            return false;
        m_granule = Mp3FrameBytes(m_format.nSamplesPerSec, m_format.nChannels, 2);
        m_bufferBytes = SND_STREAM_GRANULES * m_granule;
        return true;
    }

    // Copies whole or partial decoded frames and keeps the rest for the next call: with frames of
    // 4608 bytes, a request for 7000 takes one frame and 2392 of the next, leaving 2216. The bytes
    // written equal the request, as silence fills any shortfall.
    bool Produce(uint8_t* dest, uint32_t bytes, uint32_t* written) override {
        ASSERT(dest);
        uint32_t done = 0;
        bool reopened = false;
        bool more = true;
        while (done < bytes) {
            if (m_frameUsed < m_frameBytes) {
                uint32_t n = std::min(bytes - done, m_frameBytes - m_frameUsed);
                memcpy(dest + done, m_frame + m_frameUsed, n);
                m_frameUsed += n;
                done += n;
                continue;
            }
            uint8_t* p = m_frame;
            unsigned left = sizeof m_frame;
            if (Mp3Decode(&m_mp, &p, &left) == 1) {
                m_frameBytes = (uint32_t)(sizeof m_frame - left);
                m_frameUsed = 0;
                // A frame came out, so the next end of data may reopen again: a very short loop
                // can wrap several times in one call. Without a frame after reopening, the flag
                // stays set and ends the loop.
                reopened = false;
                continue;
            }
            // A looping sound starts again; data without a frame ends even then.
            if ((m_flags & (SND_FLAG_LOOPING | SND_FLAG_LOOP_TIMED)) && !reopened &&
                Mp3Open(&m_mp, m_data, m_bytes, nullptr)) {
                reopened = true;
                continue;
            }
            memset(dest + done, 0, bytes - done);
            more = false;
            break;
        }
        *written = bytes;
        return more;
    }

private:
    HandleRec* m_keepAlive = nullptr;
    const uint8_t* m_data = nullptr;
    uint32_t m_bytes = 0;
    Mp3Stream m_mp;
    // Decoded PCM, of which the bytes from m_frameUsed up to m_frameBytes are still to be handed
    // out.
    uint8_t m_frame[MP3_MAX_FRAME_PCM];
    uint32_t m_frameBytes = 0;
    uint32_t m_frameUsed = 0;
};

// PCM formats a ring buffer can take: anything else would divide by a zero
// block or mix up its frames.
bool PluginFormatUsable(const WAVEFORMATEX& f) {
    // The derived fields must agree with the basic ones: 16-bit stereo at 44100 Hz needs a block
    // of 4 and 176400 bytes per second.
    return f.wFormatTag == WAVE_FORMAT_PCM && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
           (f.nChannels == 1 || f.nChannels == 2) && f.nSamplesPerSec >= 8000 && f.nSamplesPerSec <= 192000 &&
           f.nBlockAlign == f.nChannels * f.wBitsPerSample / 8 &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * f.nBlockAlign;
}

class PluginStreamTask final : public StreamTask {
public:
    explicit PluginStreamTask(uint32_t streamId) : m_streamId(streamId) { m_flags = SND_FLAG_STREAMING; }
    // Stops the plug-in's stream even if it was never opened, so the task owns the id from its
    // construction on.
    ~PluginStreamTask() override { SndPluginStop(m_streamId); }

protected:
    bool OpenSource() override {
        if (!SndPluginGetFormat(m_streamId, &m_format))
            return false;
        if (!PluginFormatUsable(m_format)) {
            LogMsg(LOG_ERROR, "Music plug-in: refused its format (tag %u, %u channels, %u Hz, %u bits, align %u)",
                   (unsigned)m_format.wFormatTag, (unsigned)m_format.nChannels, (unsigned)m_format.nSamplesPerSec,
                   (unsigned)m_format.wBitsPerSample, (unsigned)m_format.nBlockAlign);
            return false;
        }
        uint32_t align = m_format.nBlockAlign;
        // At 176400 bytes per second with blocks of 4 the ring is 705600 bytes and a granule 7056.
        m_bufferBytes = (uint32_t)((uint64_t)m_format.nAvgBytesPerSec * PLUGIN_BUFFER_MS / 1000) / align * align;
        // Whole frames, so that a refill never splits one.
        m_granule = std::max(m_bufferBytes / PLUGIN_GRANULES / align * align, align);
        return true;
    }

    bool Produce(uint8_t* dest, uint32_t bytes, uint32_t* written) override {
        ASSERT(dest);
        // A short read is passed on as it is; only a read of nothing counts as the end, and is
        // answered with silence.
        uint32_t got = SndPluginRead(m_streamId, dest, bytes);
        if (!got) {
            memset(dest, 0, bytes);
            *written = bytes;
            return false;
        }
        *written = got;
        return true;
    }

private:
    uint32_t m_streamId;
};

// Takes over the task. The event cuts short the worker's wait, which may be infinite when the
// queue was empty.
void SndTaskQueue(DecodeTask* task) {
    ThreadState& st = State();
    {
        LockScope scope(&st.lock);
        st.queue.PushBack(task);
    }
    OsEventSet(st.event);
}

// Links task and handle before queueing: the worker may service the task at once, and a stream
// without an owner counts as abandoned. The caller owns the returned handle.
HDecodeTask Queue(DecodeTask* task) {
    CDecodeHandle* owner = new CDecodeHandle;
    owner->m_task.store(task);
    task->m_owner.store(owner, std::memory_order_release);
    HandleRec* rec = HandleCreate(owner, "HDecodeTask", DECODE_TASK_KEY, nullptr, nullptr);
    SndTaskQueue(task);
    return reinterpret_cast<HDecodeTask>(rec);
}

// The marker splits the queue into serviced and waiting tasks: M A B becomes A M B, then A B M.
// Tasks queued meanwhile go to the back and are still serviced in this pass. Returns the wait
// until the next one, infinite if no task stays.
uint32_t ServicePass() {
    ThreadState& st = State();
    // Tasks serviced in this pass gather before the marker in their order.
    struct Marker final : DecodeTask {
        bool Service() override { return true; }
        uint32_t Interval() const override { return 0; }
    } marker;
    uint32_t timeout = OS_INFINITE;
    LockEnter(&st.lock);
    st.queue.PushFront(&marker);
    while (DecodeTask* task = marker.next) {
        // Service may take long, so callers can queue meanwhile. The task stays valid without the
        // lock because only this pass takes tasks out of the queue while it runs.
        LockLeave(&st.lock);
        bool again = task->Service();
        LockEnter(&st.lock);
        st.queue.Remove(task);
        if (again) {
            timeout = std::min(timeout, task->Interval());
            st.queue.InsertBefore(task, &marker);
        } else {
            // Not deleted here: that is left to SndThreadRetire, so callbacks run on its caller's
            // thread, not the worker's.
            st.done.PushBack(task);
        }
    }
    st.queue.Remove(&marker);
    LockLeave(&st.lock);
    return timeout;
}

// A wake-up and a timeout both lead to a pass. If the device has failed the thread ends early, and
// its tasks stay listed until SndThreadStop or SndThreadRetire takes them.
uint32_t DecodeThreadProc(ExeThreadRec*) {
    ThreadState& st = State();
    uint32_t timeout = OS_INFINITE;
    for (;;) {
        OsEventWait(st.event, timeout);
        if (!st.running.load() || SndGetDevice()->HasFailed())
            break;
        timeout = ServicePass();
    }
    return 0;
}

// For lists already detached from the shared state, so that destructors and their callbacks run
// without the lock.
void DestroyAll(TaskList& list) {
    while (DecodeTask* t = list.head) {
        list.Remove(t);
        delete t;
    }
}

}  // namespace

// Expects the letters, then two little-endian 32-bit counts at offsets 3 and 7, hence at least 11
// bytes. The bytes 51 04 00 00 (hex) read as 1105. Anything else gives present = false and zero
// counts.
SndAmpHeader SndParseAmpHeader(const void* data, uint32_t bytes) {
    const uint8_t* p = (const uint8_t*)data;
    SndAmpHeader h{false, 0, 0};
    if (!p || bytes <= 10 || p[0] != 'A' || p[1] != 'M' || p[2] != 'P')
        return h;
    auto get = [p](int at) {
        return (int32_t)((uint32_t)p[at] | (uint32_t)p[at + 1] << 8 | (uint32_t)p[at + 2] << 16 |
                         (uint32_t)p[at + 3] << 24);
    };
    h.present = true;
    h.skip = get(3);
    h.pad = get(7);
    return h;
}

int SndThreadStart() {
    ThreadState& st = State();
    Mp3Startup();
    SndPluginLoad();
    // Set before the thread is created, as its loop ends when it finds this false.
    st.running.store(true);
    ASSERTMSG(!st.thread, "!s_decodeThread");
    if (!s_manual)
        st.thread = ThreadCreate(DecodeThreadProc, nullptr, u"DsDecodeThread");
    return 1;
}

// The order matters: running goes off first, the event wakes a worker that may wait forever, and
// only after the thread has ended are the tasks destroyed. The plug-in is unloaded last because
// the plug-in streams' destructors still call it.
void SndThreadStop() {
    ThreadState& st = State();
    st.running.store(false);
    if (st.thread) {
        OsEventSet(st.event);
        ExeThreadWaitClose(st.thread);
        st.thread = nullptr;
    }
    TaskList queue, done;
    {
        LockScope scope(&st.lock);
        std::swap(queue, st.queue);
        std::swap(done, st.done);
    }
    DestroyAll(queue);
    DestroyAll(done);
    SndPluginUnload();
}

void SndThreadRetire() {
    ThreadState& st = State();
    uint32_t now = Now();
    // retiredOnce lets the first call through whatever the clock reads, since lastRetire starts at
    // 0.
    if (st.retiredOnce && now - st.lastRetire < RETIRE_INTERVAL_MS)
        return;
    st.retiredOnce = true;
    st.lastRetire = now;
    TaskList gone;
    {
        LockScope scope(&st.lock);
        while (DecodeTask* t = st.done.head) {
            st.done.Remove(t);
            // Nobody can poll this task any more, or its owner waits to be called back by the
            // destructor.
            if (!t->m_owner.load() || t->m_callback.load()) {
                gone.PushBack(t);
            } else {
                // A task still owned goes to the back and ends the scan; going on could circle
                // through owned tasks forever. With A owned and B free, this call leaves B A and
                // the next one takes B.
                st.done.PushBack(t);
                break;
            }
        }
    }
    DestroyAll(gone);
}

// SND_FLAG_STREAMING picks a ring buffer over a full decode. The data is not copied here, so it
// must stay valid as long as the task; keepAlive, if given, is held for that.
HDecodeTask SndDecodeStart(HandleRec* keepAlive, const void* data, uint32_t bytes, uint32_t flags,
                           SndLevelMeter* meter) {
    ASSERTMSG(data, "fileDataPtr");
    if (flags & SND_FLAG_STREAMING)
        return Queue(new Mp3StreamTask(keepAlive, data, bytes, flags, meter));
    return Queue(new WholeDecodeTask(keepAlive, data, bytes, flags, meter));
}

HDecodeTask SndPluginStreamStart(uint32_t pluginStreamId) {
    ASSERTMSG(pluginStreamId, "m_context");
    return Queue(new PluginStreamTask(pluginStreamId));
}

// Returns 0 while the task is pending and 1 when it is settled; a null sound then means there is
// none. A stream that has a sound keeps its handle, because closing it stops the stream. Otherwise
// the handle is closed and nulled, which frees the task for SndThreadRetire.
int SndDecodePoll(HDecodeTask* handle, HDevSound* sound, uint32_t* bufferBytes, WAVEFORMATEX* wfx) {
    ASSERT(handle);
    ASSERT(wfx);
    HandleRec* rec = HandleRecOf(*handle);
    auto* owner = static_cast<CDecodeHandle*>(HandleGetObject(rec, DECODE_TASK_KEY));
    DecodeTask* task = owner ? owner->m_task.load() : nullptr;
    *sound = nullptr;
    if (!task) {
        HandleCloseOpt(rec);
        *handle = nullptr;
        return 1;
    }
    if (!task->m_ready.load(std::memory_order_acquire))
        return 0;
    if (task->m_sound) {
        // The caller gets a reference of its own, so the sound outlives the task.
        SndGetDevice()->AddRefSound(task->m_sound);
        *sound = task->m_sound;
        *bufferBytes = task->m_bufferBytes;
        *wfx = task->m_format;
    }
    if (!(task->IsStream() && task->m_sound)) {
        HandleClose(rec);
        *handle = nullptr;
    }
    return 1;
}

// Without a task the callback runs at once on the calling thread; otherwise it runs when the task
// is deleted.
void SndDecodeSetCallback(HDecodeTask handle, SndDecodeCallback callback, void* param) {
    ASSERT(handle);
    auto* owner = static_cast<CDecodeHandle*>(HandleGetObject(HandleRecOf(handle), DECODE_TASK_KEY));
    DecodeTask* task = owner ? owner->m_task.load() : nullptr;
    if (!task) {
        if (callback)
            callback(param);
        return;
    }
    // Stored before the callback, so that a thread which sees the callback also sees its
    // parameter.
    task->m_callbackParam.store(param, std::memory_order_release);
    task->m_callback.store(callback, std::memory_order_release);
}

// The fade holds its own reference, so the caller may release the sound straight away.
void SndFadeOut(HDevSound buffer, uint32_t fadeMs, int32_t baseAttenuation) {
    ASSERT(buffer);
    SndGetDevice()->AddRefSound(buffer);
    SndTaskQueue(new FadeTask(buffer, fadeMs, baseAttenuation));
}

bool SndDecodeStreamRule(const void* data, uint32_t bytes, uint32_t flags) {
    // Data of exactly the limit is still decoded whole.
    if (bytes <= SND_STREAM_RULE_BYTES)
        return false;
    SndAmpHeader amp = SndParseAmpHeader(data, bytes);
    // Trimmed loops must be whole: a stream cannot drop samples at its seam.
    if (amp.present && (amp.skip || amp.pad) && (flags & (SND_FLAG_LOOPING | SND_FLAG_LOOP_TIMED)))
        return false;
    return true;
}

void SndThreadSetClock(uint32_t (*clock)()) {
    s_clock.store(clock ? clock : DefaultClock);
}

// Set it before SndThreadStart, which reads it to decide whether to create the thread.
void SndThreadSetManual(bool manual) {
    s_manual = manual;
}

// For manual mode only: beside a running worker, two passes would service and move the same tasks.
uint32_t SndThreadServicePass() {
    return ServicePass();
}

// Counts task objects, so a finished decode is included until it is deleted.
uint32_t SndThreadWholeDecodes() {
    return State().wholeDecodes.load();
}

// Finished tasks not yet deleted count too, and so does the marker if a pass is under way.
uint32_t SndThreadTaskCount() {
    ThreadState& st = State();
    LockScope scope(&st.lock);
    return st.queue.Count() + st.done.Count();
}
