// The silent device: sounds keep time and end, streams fill a scratch buffer
// nobody hears.
#include <atomic>
#include <cstring>
#include <vector>

#include "Base/Os/Lock.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndTuning.h"

namespace {

constexpr uint32_t MUTE_SCRATCH_BYTES = 4410000;  // 25 s of 44.1 kHz 16-bit stereo

// One sound, shared by reference count and linked into the device's list until the last release.
struct MuteSound {
    std::atomic<int32_t> refCount{1};
    MuteSound*   prev = nullptr;
    MuteSound*   next = nullptr;
    WAVEFORMATEX format{};
    uint32_t     flags = 0;
    bool         playing = false;
    bool         looping = false;
    uint32_t     length = 0;
    uint32_t     position = 0;
    uint32_t     remainder = 0;  // bytes x 1000 not yet counted
};

MuteSound* Rec(HDevSound sound) {
    ASSERT(sound);
    return reinterpret_cast<MuteSound*>(sound);
}

class CMuteDevice final : public ISoundDevice {
public:
    CMuteDevice() { LockInit(&m_lock); }

    void AddRefSound(HDevSound sound) override { Rec(sound)->refCount.fetch_add(1); }

    HDevSound CreateSound(uint32_t flags, const WAVEFORMATEX& format, uint32_t bytes, const void*) override {
        if (bytes == 0) {
            // A looping sound of no bytes would wrap its position modulo 0.
            LogMsg(LOG_ERROR, "Mute device: refused a sound of 0 bytes");
            return nullptr;
        }
        MuteSound* s = new MuteSound;
        s->format = format;
        s->flags = flags;
        // Streams count as looping: their buffer is refilled while it plays, so the position has
        // to wrap until the sound is released.
        s->looping = (flags & (SND_FLAG_LOOPING | SND_FLAG_LOOP_TIMED | SND_FLAG_STREAMING)) != 0;
        s->length = bytes;
        // The record is filled in before the lock is taken and becomes visible to UpdateListener
        // only once linked.
        LockScope scope(&m_lock);
        s->prev = m_tail;
        if (m_tail)
            m_tail->next = s;
        else
            m_head = s;
        m_tail = s;
        return reinterpret_cast<HDevSound>(s);
    }

    void Shutdown() override {
        LockScope scope(&m_lock);
        // Swapping with an empty vector gives the memory back, which clear() need not do. Sounds
        // in the list stay until they are released.
        std::vector<uint8_t>().swap(m_scratch);
    }

    HDevSound DuplicateSound(HDevSound sound) override {
        // The duplicate is the same record, so position and playing state are shared, and each
        // duplicate needs its own ReleaseSound.
        AddRefSound(sound);
        return sound;
    }

    bool HasFailed() override { return false; }
    int GetSoundCount() override { return 0; }
    const char* GetDeviceName() override { return "Unknown Device"; }
    int GetEaxLevel() override { return 0; }
    int Get2dChannelCount() override { return 0; }
    int Get3dChannelCount() override { return 0; }

    bool GetPlayPosition(HDevSound sound, uint32_t* position) override {
        LockScope scope(&m_lock);
        *position = Rec(sound)->position;
        return true;
    }

    int GetSpeakerLayout() override { return 0; }
    const char* GetVendorName() override { return "Unknown Vendor"; }

    bool Open() override {
        LockScope scope(&m_lock);
        m_scratch.assign(MUTE_SCRATCH_BYTES, 0);
        return true;
    }

    bool LockStream(HDevSound, uint32_t, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2,
                    uint32_t* bytes2) override {
        ASSERTMSG(!m_bufferLocked.exchange(true), "!s_bufferLocked");
        LockScope scope(&m_lock);
        // All streams write to this one buffer from its start, so the offset is ignored and the
        // second region is empty. Growing comes before data() is read because a resize can move
        // the storage. With the size set by Open, a request for 4410000 bytes grows it to 4414096.
        if (bytes >= m_scratch.size())
            m_scratch.resize((size_t)bytes + 4096);
        *ptr1 = m_scratch.data();
        *bytes1 = bytes;
        if (ptr2)
            *ptr2 = nullptr;
        if (bytes2)
            *bytes2 = 0;
        return true;
    }

    void Play(const SoundPlayRequest&, const WAVEFORMATEX&, HDevSound sound) override {
        LockScope scope(&m_lock);
        MuteSound* s = Rec(sound);
        // Playing again restarts from the beginning and drops the leftover fraction too.
        s->position = 0;
        s->remainder = 0;
        s->playing = true;
    }

    bool IsPlaying(HDevSound sound) override {
        LockScope scope(&m_lock);
        return Rec(sound)->playing;
    }

    void ReleaseSound(HDevSound sound) override {
        MuteSound* s = Rec(sound);
        // fetch_sub returns the count before the decrement, so 1 means this was the last reference
        // and the record can be unlinked and deleted.
        int32_t prevCount = s->refCount.fetch_sub(1);
        ASSERT(prevCount);
        if (prevCount != 1)
            return;
        LockScope scope(&m_lock);
        (s->prev ? s->prev->next : m_head) = s->next;
        (s->next ? s->next->prev : m_tail) = s->prev;
        delete s;
    }

    void SetMaxEaxLevel(int) override {}
    void SetMaxHardwareSounds(int) override {}
    void SetForceStereo(int) override {}
    void Set3dParams(float, float, float, float) override {}
    void ClearFailed() override {}

    void StopLooping(HDevSound sound) override {
        LockScope scope(&m_lock);
        // The sound finishes its current pass; UpdateListener then stops it at the end instead of
        // wrapping.
        Rec(sound)->looping = false;
    }

    void Update() override {}
    void SetFrequency(HDevSound, uint32_t) override {}

    // Sounds run in real time: the tick's elapsed milliseconds at the format's byte rate.
    void UpdateListener(const float[3], const float[3]) override {
        uint32_t elapsed = SndFrameStepMs();
        LockScope scope(&m_lock);
        for (MuteSound* s = m_head; s; s = s->next) {
            if (!s->playing)
                continue;
            // At 176400 bytes a second a 16 ms step gives 2822400: 2822 bytes, with 400 carried
            // over. The third such step reaches 2823200 and moves 2823 bytes, so rounding losses
            // do not build up. The 64-bit type holds the product of two 32-bit values.
            uint64_t scaled = (uint64_t)elapsed * s->format.nAvgBytesPerSec + s->remainder;
            uint64_t position = s->position + scaled / 1000;
            s->remainder = (uint32_t)(scaled % 1000);
            if (position < s->length) {
                s->position = (uint32_t)position;
            } else if (s->looping) {
                // The overshoot is kept: 9000 plus 2822 in a sound of 10000 bytes continues at
                // 1822.
                s->position = (uint32_t)(position % s->length);
            } else {
                s->playing = false;
                // Resting on the last byte keeps the position inside the buffer; length is at
                // least 1 because CreateSound refuses 0.
                s->position = s->length - 1;
            }
        }
    }

    void SetEnvironment(const SndEnvironment&) override {}
    void SetPan(HDevSound, float) override {}
    void SetPosition(HDevSound, const float[3]) override {}
    void SetSoundEnvironment(HDevSound, const SndSoundEnvironment&) override {}
    void SetVolume(HDevSound, int32_t) override {}

    // The written data is ignored, and the next lock of any stream reuses the same buffer.
    void UnlockStream(HDevSound, void*, uint32_t, void*, uint32_t, uint32_t) override {
        ASSERTMSG(m_bufferLocked.exchange(false), "s_bufferLocked");
    }

private:
    // Guards the list and every record: the decode thread creates and locks
    // streams while the interactive thread advances the clocks.
    Lock m_lock;
    MuteSound* m_head = nullptr;
    MuteSound* m_tail = nullptr;
    std::vector<uint8_t> m_scratch;
    std::atomic<bool> m_bufferLocked{false};
};

}  // namespace

ISoundDevice* MuteDevice() {
    // Built on the first call and shared by every caller, so none of them may delete it.
    static CMuteDevice s_device;
    return &s_device;
}
