/*
 * Plays static and streamed sounds through OpenAL, with an EAX-style reverb when the device has
 * EFX. CreateSound makes either a sound on a shared AL buffer or a stream with ring memory; the AL
 * source behind it is made later, by the first call that needs one. Stream data passes from
 * LockStream through the caller's writes to UnlockStream, which copies it into pooled AL buffers,
 * queues them and takes back the finished ones. One recursive mutex guards the AL calls of an open
 * device, so that an error read after a call belongs to that call. Open comes before playback, and
 * it may take over a device that a helper thread opened earlier.
 */
#include "Engine/Sound/OpenAL/OpenALDevice.h"

#define AL_ALEXT_PROTOTYPES
#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>
#include <AL/efx.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <unordered_map>
#include <vector>

#include "Base/Os/Exe/ExeThread.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Math.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndDevice.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndTuning.h"

namespace {

// Nonzero, so Open tries to bind EFX unless SetMaxEaxLevel(0) came before it.
constexpr int   DEFAULT_MAX_EAX      = 5;
// Reported to callers as the 2D and the 3D channel count; no method here enforces it.
constexpr int   CHANNELS             = 28;
constexpr float ENVIRONMENT_SIZE     = 7.5f;
constexpr float HF_REFERENCE         = 5000.0f;
constexpr float LF_REFERENCE         = 250.0f;
// Occlusion weighs one and a half times as much on the reverb send as on the direct path.
constexpr float OCCLUSION_ROOM_RATIO = 1.5f;
// Tighter than the 2.0 that EFX itself accepts.
constexpr float DECAY_LF_RATIO_MAX   = 1.9f;
constexpr int   LOOPBACK_RATE        = 44100;

// CreateSound picks the type: with sample data a sound is static, without it is streaming.
enum BufferType { BUFFER_TYPE_STATIC = 0, BUFFER_TYPE_STREAMING = 1 };

// One AL buffer shared by a static sound and all its voices.
struct BufferHolder {
    // Starts at 1 for the sound that created it. Each duplicate adds one, and the release that
    // finds 1 deletes the AL buffer.
    std::atomic<int32_t> refCount{1};
    ALuint   buffer = 0;
    // Samples per second as recorded; SetFrequency divides by it to get a pitch.
    uint32_t rate = 0;
};

struct CSource;

// The caller writes into m_buffer as a ring, while AL plays copies of the pieces from pooled
// buffers. The ring itself is not read by AL after UnlockStream returns.
struct Stream {
    CSource* owner = nullptr;
    // Length of the ring, and so the modulus of the play position reported to the caller.
    uint32_t m_bufferSize = 0;
    ALenum   format = 0;
    uint32_t rate = 0;
    // Bytes in one sample frame, for example 4 for 16-bit stereo. It is at least 1 because
    // UnlockStream divides by it.
    uint32_t blockAlign = 1;
    uint32_t played = 0;  // bytes played and unqueued, a running total
    std::vector<uint8_t> m_buffer;
    // Non-null between LockStream and UnlockStream, when it points at the first locked byte.
    uint8_t* m_lock = nullptr;
    bool     started = false;  // Play was called
    bool     ending = false;   // StopLooping: what is queued plays out
};

// One voice, handed out as an opaque HDevSound. A static voice has a holder and no stream, a
// streaming one the reverse, so code can tell them apart by testing stream.
struct CSource {
    std::atomic<int32_t> refCount{1};
    // False until Duplicate has made the AL source; m_alSource means nothing before that.
    bool          hasSource = false;
    ALuint        m_alSource = 0;
    BufferType    m_bufferType = BUFFER_TYPE_STATIC;
    BufferHolder* holder = nullptr;
    Stream*       stream = nullptr;
    // Set by Play for sounds without SND_FLAG_3D, whose position is measured from the listener.
    // SetSoundEnvironment leaves such sounds alone.
    bool          relative = false;
    // The gains last computed by SetSoundEnvironment, kept for reading back. The start values are
    // an open direct path and no reverb send.
    OpenALTestFilters filters{1, 1, 0, 0, false};
};

// A pooled AL buffer for streams; records live until Shutdown.
struct PoolBuffer {
    ALuint   m_buffer = 0;
    // Bytes queued in this buffer, added to the stream's played total once AL has finished with
    // it; 0 while free.
    uint32_t bytes = 0;
    // Null marks the buffer as free for TakePoolBuffer to hand out.
    Stream*  m_owner = nullptr;
};

CSource* Src(HDevSound sound) {
    ASSERTMSG(sound, "sound");
    return reinterpret_cast<CSource*>(sound);
}

// Anything but 1 channel counts as stereo and anything but 8 bits as 16, so CreateSound rejects
// other formats before it asks.
ALenum FormatOf(uint32_t channels, uint32_t bits) {
    if (channels == 1)
        return bits == 8 ? AL_FORMAT_MONO8 : AL_FORMAT_MONO16;
    return bits == 8 ? AL_FORMAT_STEREO8 : AL_FORMAT_STEREO16;
}

// Millibels are hundredths of a decibel, and 20 dB is a factor of ten in amplitude, hence 2000: 0
// gives 1.0, -2000 gives 0.1.
float Gain(float millibels) {
    return std::pow(10.0f, millibels / 2000.0f);
}

float Clamp(float v, float lo, float hi) {
    if (!(v >= lo))  // also NaN
        return lo;
    return v > hi ? hi : v;
}

// NaN or infinity must not reach AL as a position. Callers skip the AL call instead, so the
// earlier value stays in force.
bool Finite3(const float v[3]) {
    return std::isfinite(v[0]) && std::isfinite(v[1]) && std::isfinite(v[2]);
}

// One auxiliary send: the listener's reverb.
const ALCint kAttributes[] = {ALC_MAX_AUXILIARY_SENDS, 1, 0};

// The system's device opened ahead on a thread of its own; its fields are
// the thread's until it is waited for.
struct OpenAhead {
    // Non-null from the start of the thread until TakeAhead has waited for it. While it is set,
    // the other two fields must not be touched.
    ExeThreadHandle thread  = nullptr;
    ALCdevice*      device  = nullptr;
    ALCcontext*     context = nullptr;
};
// No lock guards this record: starting, taking and dropping the open ahead must not overlap.
OpenAhead s_ahead;

// The context is created but not made current; Open does that. A failure leaves null fields for
// the taker to find.
uint32_t OpenAheadProc(ExeThreadRec*) {
    s_ahead.device = alcOpenDevice(nullptr);
    if (s_ahead.device)
        s_ahead.context = alcCreateContext(s_ahead.device, kAttributes);
    return 0;
}

// Waits for the open ahead, if one was started; false when none was.
bool TakeAhead(ALCdevice** device, ALCcontext** context) {
    if (!s_ahead.thread)
        return false;
    // After the wait the thread has ended, so its fields can be read without a lock.
    ExeThreadWaitClose(s_ahead.thread);
    // Cleared so that a second call returns false and a new open ahead may start.
    s_ahead.thread = nullptr;
    *device        = std::exchange(s_ahead.device, nullptr);
    *context       = std::exchange(s_ahead.context, nullptr);
    // True means that a thread was waited for, not that it succeeded: device and context may both
    // be null.
    return true;
}

class COpenALDevice final : public ISoundDevice {
public:
    // Each added reference needs its own ReleaseSound.
    void AddRefSound(HDevSound sound) override { Src(sound)->refCount.fetch_add(1); }

    // Makes the sound's record without an AL source, so creating many sounds takes no voices. A
    // failure returns null and leaves m_count as it was.
    HDevSound CreateSound(uint32_t, const WAVEFORMATEX& format, uint32_t bytes, const void* data) override {
        if (format.nChannels != 1 && format.nChannels != 2) {
            LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() failed (unsupported channel count %d)", format.nChannels);
            return nullptr;
        }
        if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) {
            LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() failed (unsupported bitrate %d)", format.wBitsPerSample);
            return nullptr;
        }
        ALenum alFormat = FormatOf(format.nChannels, format.wBitsPerSample);
        CSource* s = new CSource;
        if (data) {
            std::lock_guard<std::recursive_mutex> guard(m_al);
            ALuint buffer = 0;
            alGenBuffers(1, &buffer);
            if (ALenum e = alGetError()) {
                LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() failed %#x", e);
                delete s;
                return nullptr;
            }
            // AL copies the samples here, so the caller's data need not outlive the call.
            alBufferData(buffer, alFormat, data, (ALsizei)bytes, (ALsizei)format.nSamplesPerSec);
            if (ALenum e = alGetError()) {
                LogMsg(LOG_ERROR, "COpenALDevice::CreateSound() alBufferData failed %#x", e);
                alDeleteBuffers(1, &buffer);
                // Clears an error the deletion may have raised, which the next check would
                // otherwise blame on its own call.
                alGetError();
                delete s;
                return nullptr;
            }
            s->holder = new BufferHolder;
            s->holder->buffer = buffer;
            s->holder->rate = format.nSamplesPerSec;
        } else {
            s->m_bufferType = BUFFER_TYPE_STREAMING;
            Stream* st = new Stream;
            st->owner = s;
            st->m_bufferSize = bytes;
            st->format = alFormat;
            st->rate = format.nSamplesPerSec;
            // Stereo at 16 bits gives 2 * 16 / 8 = 4 bytes, mono at 8 bits gives 1.
            st->blockAlign = std::max<uint32_t>(1, format.nChannels * format.wBitsPerSample / 8);
            // Sized once and not resized later, so pointers given out by LockStream stay valid
            // while the sound lives.
            st->m_buffer.assign(bytes, 0);
            s->stream = st;
        }
        m_count.fetch_add(1);
        return reinterpret_cast<HDevSound>(s);
    }

    // The AL objects are deleted first, while their context is still current; CloseContext comes
    // last. Without a context there is nothing to do, so a repeated call returns at once.
    void Shutdown() override {
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!m_context)
            return;
        for (PoolBuffer& p : m_pool)
            alDeleteBuffers(1, &p.m_buffer);
        m_pool.clear();
        // The index holds positions in m_pool, so the two are emptied together.
        m_poolIndex.clear();
        if (m_efx) {
            alDeleteAuxiliaryEffectSlots(1, &m_slot);
            alDeleteEffects(1, &m_effect);
            alDeleteFilters(1, &m_directFilter);
            alDeleteFilters(1, &m_sendFilter);
        }
        alGetError();
        CloseContext();
    }

    // The new voice shares the samples but takes no volume, pitch, position or filters from the
    // original. Streams cannot be duplicated, as each has a ring and queue of its own.
    HDevSound DuplicateSound(HDevSound sound) override {
        CSource* from = Src(sound);
        ASSERTMSG(from->m_bufferType == BUFFER_TYPE_STATIC, "m_bufferType == BUFFER_TYPE_STATIC");
        CSource* s = new CSource;
        s->holder = from->holder;
        s->holder->refCount.fetch_add(1);
        m_count.fetch_add(1);
        return reinterpret_cast<HDevSound>(s);
    }

    bool HasFailed() override { return false; }
    int GetSoundCount() override { return m_count.load(); }
    const char* GetDeviceName() override { return m_deviceName; }
    // With EFX bound the level is at least 3, even if a lower nonzero maximum was set: 1 reports
    // 3, 5 reports 5. Without EFX it is 0.
    int GetEaxLevel() override { return m_efx ? std::max(m_maxEax, 3) : 0; }
    int Get2dChannelCount() override { return CHANNELS; }
    int Get3dChannelCount() override { return CHANNELS; }

    // AL counts a stream's offset from the first buffer still queued, so the bytes already
    // unqueued are added and the sum wrapped to the ring. With a ring of 8000, 20000 played and
    // offset 500, the position is 20500 % 8000 = 4500.
    bool GetPlayPosition(HDevSound sound, uint32_t* position) override {
        CSource* s = Src(sound);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        *position = 0;
        // A voice without an AL source has not begun, which counts as success at position 0.
        if (!s->hasSource)
            return true;
        ALint offset = 0;
        alGetSourcei(s->m_alSource, AL_BYTE_OFFSET, &offset);
        Check(__LINE__);
        if (s->stream)
            *position = s->stream->m_bufferSize ? (s->stream->played + (uint32_t)offset) % s->stream->m_bufferSize : 0;
        else
            *position = (uint32_t)offset;
        return true;
    }

    int GetSpeakerLayout() override { return 0; }
    const char* GetVendorName() override { return m_vendorName; }

    bool Open() override {
        std::lock_guard<std::recursive_mutex> guard(m_al);
        StrCopyA(m_deviceName, "Unknown Device", sizeof(m_deviceName));
        StrCopyA(m_vendorName, "Unknown Vendor", sizeof(m_vendorName));
        m_efx = false;
        // A loopback device has no output format of its own, so the context fixes it: stereo,
        // 16-bit samples at LOOPBACK_RATE.
        const ALCint loopbackAttributes[] = {
            ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
            ALC_FREQUENCY, LOOPBACK_RATE, ALC_MAX_AUXILIARY_SENDS, 1, 0,
        };
        // Read once per open, so changing the switch later does not affect a device already open.
        m_loopback = s_useLoopback.load();
        ALCdevice*  device  = nullptr;
        ALCcontext* context = nullptr;
        // With loopback on, TakeAhead is not called and a device opened ahead stays for
        // OpenALDropAhead to close. When TakeAhead returns true with a null device, Open fails
        // below without a second try.
        if (!m_loopback && TakeAhead(&device, &context))
            LogMsg(LOG_DEBUG, "OpenAL: took the device opened ahead");
        else
            device = m_loopback ? alcLoopbackOpenDeviceSOFT(nullptr) : alcOpenDevice(nullptr);
        m_device  = device;
        m_context = context;
        if (!m_device) {
            LogMsg(LOG_ERROR, "OpenAL: failed to open default device");
            return false;
        }
        // Null here unless the helper thread made the context, in which case it already has
        // kAttributes.
        if (!m_context)
            m_context = alcCreateContext(m_device, m_loopback ? loopbackAttributes : kAttributes);
        if (!m_context || !alcMakeContextCurrent(m_context)) {
            LogMsgW(LOG_ERROR, u"OpenAL: failed to create and select a context");
            // Closes whatever was made so far; a missing context is allowed for.
            CloseContext();
            return false;
        }
        // A maximum of 0 leaves the reverb off. Binding happens only here, so SetMaxEaxLevel must
        // come before Open to decide it.
        if (m_maxEax)
            BindEfx();
        alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
        if (const ALCchar* name = alcGetString(m_device, ALC_DEVICE_SPECIFIER))
            StrCopyA(m_deviceName, name, sizeof(m_deviceName));
        if (const ALchar* vendor = alGetString(AL_VENDOR))
            StrCopyA(m_vendorName, vendor, sizeof(m_vendorName));
        // Drops errors left from setup, so that the first Check reports its own call.
        alGetError();
        return true;
    }

    // Gives out up to two regions of the ring without touching AL. A stream takes one lock at a
    // time, ended by UnlockStream.
    bool LockStream(HDevSound sound, uint32_t offset, uint32_t bytes, void** ptr1, uint32_t* bytes1, void** ptr2,
                    uint32_t* bytes2) override {
        CSource* s = Src(sound);
        ASSERTMSG(s->m_bufferType == BUFFER_TYPE_STREAMING, "m_bufferType == BUFFER_TYPE_STREAMING");
        Stream* st = s->stream;
        ASSERTMSG(!st->m_lock, "!m_lock");
        ASSERTMSG(bytes <= st->m_bufferSize, "size <= m_bufferSize");
        ASSERTMSG(offset < st->m_bufferSize, "position < m_bufferSize");
        st->m_lock = st->m_buffer.data() + offset;
        *ptr1 = st->m_lock;
        // Bytes up to the end of the ring. With a ring of 8000, an offset of 6000 and 3000 bytes
        // asked for, the first region gets 2000 and the second 1000 from the start.
        uint32_t first = st->m_bufferSize - offset;
        if (bytes <= first) {
            *bytes1 = bytes;
            if (ptr2)
                *ptr2 = nullptr;
            if (bytes2)
                *bytes2 = 0;
        } else {
            *bytes1 = first;
            if (ptr2)
                *ptr2 = st->m_buffer.data();
            if (bytes2)
                *bytes2 = bytes - first;
        }
        return true;
    }

    // Sets up the source and starts it last, so that it does not sound with old settings.
    // SetVolume and SetPan take the mutex again, which is why it has to be recursive.
    void Play(const SoundPlayRequest& r, const WAVEFORMATEX&, HDevSound sound) override {
        CSource* s = Src(sound);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!Duplicate(s))
            return;
        ALuint src = s->m_alSource;
        SetVolume(sound, r.attenuation);
        // Pan works by setting a position, so it comes before the 3D block, whose position wins if
        // both flags are set.
        if (r.flags & SND_FLAG_PAN)
            SetPan(sound, r.pan);
        if (r.flags & SND_FLAG_PITCH) {
            alSourcef(src, AL_PITCH, r.pitch);
            Check(__LINE__);
        }
        if (r.flags & SND_FLAG_3D) {
            // The scale turns the distance factors into world distances. The defaults give 600 *
            // 0.15 = 90 as reference and 600 * 15 = 9000 as maximum; with a rolloff of 1, gain is
            // halved at distance 180.
            float scale = (r.flags & SND_FLAG_DISTANCE) ? r.distanceScale : m_defaultScale;
            s->relative = false;
            alSourcei(src, AL_SOURCE_RELATIVE, AL_FALSE);
            alSourcef(src, AL_REFERENCE_DISTANCE, scale * m_minFactor);
            Check(__LINE__);
            alSourcef(src, AL_MAX_DISTANCE, scale * m_maxFactor);
            Check(__LINE__);
            alSourcef(src, AL_ROLLOFF_FACTOR, m_rolloff);
            Check(__LINE__);
            // A bad position is skipped, and the sound still plays from where the source last was.
            if (Finite3(r.position))
                alSourcefv(src, AL_POSITION, r.position);
            Check(__LINE__);
        } else {
            s->relative = true;
            alSourcei(src, AL_SOURCE_RELATIVE, AL_TRUE);
            Check(__LINE__);
        }
        // AL looping on a stream would repeat the queued pieces and keep them from being finished
        // and reused. A stream loops through what its caller writes instead.
        bool loop = !s->stream && (r.flags & (SND_FLAG_LOOPING | SND_FLAG_LOOP_TIMED));
        alSourcei(src, AL_LOOPING, loop ? AL_TRUE : AL_FALSE);
        alSourcePlay(src);
        Check(__LINE__);
        // From now on UnlockStream restarts the source if it runs dry; before Play it just queues.
        if (s->stream)
            s->stream->started = true;
    }

    // A started stream counts as playing until StopLooping marks its end; after that AL's own
    // state decides, as it does for static sounds.
    bool IsPlaying(HDevSound sound) override {
        CSource* s = Src(sound);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!s->hasSource)
            return false;
        // A stream that runs dry before its end waits for its next piece.
        if (s->stream && s->stream->started && !s->stream->ending)
            return true;
        ALint state = 0;
        alGetSourcei(s->m_alSource, AL_SOURCE_STATE, &state);
        Check(__LINE__);
        return state == AL_PLAYING;
    }

    void ReleaseSound(HDevSound sound) override {
        CSource* s = Src(sound);
        // fetch_sub returns the count before the drop, so 1 means that this was the last
        // reference.
        int32_t prevCount = s->refCount.fetch_sub(1);
        ASSERTMSG(prevCount > 0, "prevCount");
        if (prevCount != 1)
            return;
        m_count.fetch_sub(1);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        // The source goes first: AL refuses to delete a buffer that a source still uses.
        if (s->hasSource) {
            alDeleteSources(1, &s->m_alSource);
            Check(__LINE__);
        }
        if (BufferHolder* h = s->holder) {
            // Other voices may still share the buffer, so it goes with the last of them.
            if (h->refCount.fetch_sub(1) == 1) {
                alDeleteBuffers(1, &h->buffer);
                Check(__LINE__);
                delete h;
            }
        }
        if (Stream* st = s->stream) {
            // Deleting the source released its queue, so these buffers can serve other streams.
            // Left marked, they would point at a deleted stream and stay out of use.
            for (PoolBuffer& p : m_pool) {
                if (p.m_owner == st) {
                    p.m_owner = nullptr;
                    p.bytes = 0;
                }
            }
            delete st;
        }
        delete s;
    }

    void SetMaxEaxLevel(int level) override { m_maxEax = level; }
    void SetMaxHardwareSounds(int) override {}
    void SetForceStereo(int) override {}

    // Read by Play when it starts a 3D sound, so sounds already playing keep the distances they
    // began with.
    void Set3dParams(float rolloff, float minFactor, float maxFactor, float defaultScale) override {
        m_rolloff = rolloff;
        m_minFactor = minFactor;
        m_maxFactor = maxFactor;
        m_defaultScale = defaultScale;
    }

    void ClearFailed() override {}

    // A queue is left to play out what it holds; a static loop plays to its end.
    void StopLooping(HDevSound sound) override {
        CSource* s = Src(sound);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (s->stream) {
            // IsPlaying now follows AL's state, and UnlockStream no longer restarts a source that
            // has stopped.
            s->stream->ending = true;
            return;
        }
        if (!Duplicate(s))
            return;
        alSourcei(s->m_alSource, AL_LOOPING, AL_FALSE);
        Check(__LINE__);
    }

    void Update() override {}

    void SetFrequency(HDevSound sound, uint32_t hz) override {
        CSource* s = Src(sound);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        // A sound that is not a stream has a holder, which carries the rate.
        uint32_t rate = s->stream ? s->stream->rate : s->holder->rate;
        // A zero rate is turned away before the division below.
        if (!rate || !Duplicate(s))
            return;
        // Pitch is the wanted rate over the recorded one: 22050 Hz for a 44100 Hz sound gives 0.5.
        alSourcef(s->m_alSource, AL_PITCH, (float)hz / (float)rate);
        Check(__LINE__);
    }

    void UpdateListener(const float position[3], const float forward[3]) override {
        // If either vector is bad both are dropped, so position and orientation stay a matching
        // pair.
        if (!Finite3(position) || !Finite3(forward))
            return;
        std::lock_guard<std::recursive_mutex> guard(m_al);
        // AL takes the forward vector and then the up vector; up is fixed to +z.
        const float orientation[6] = {forward[0], forward[1], forward[2], 0.0f, 0.0f, 1.0f};
        alListenerfv(AL_POSITION, position);
        Check(__LINE__);
        alListenerfv(AL_ORIENTATION, orientation);
        Check(__LINE__);
    }

    // Fills the one reverb effect that all voices share, so a change is heard on each voice with a
    // connected send.
    void SetEnvironment(const SndEnvironment& environment) override {
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!m_efx)
            return;
        // Clamped on a copy, as the caller's environment is const.
        SndEnvironment e = environment;
        SndClampEnvironment(&e);
        // Each value within EFX's own range, which is narrower in places.
        ALuint fx = m_effect;
        // 7.5 cubed is 421.875, and a sixteenth of it is about 26.4, so the density comes out as
        // 1.0.
        alEffectf(fx, AL_EAXREVERB_DENSITY, std::min(1.0f, ENVIRONMENT_SIZE * ENVIRONMENT_SIZE * ENVIRONMENT_SIZE / 16.0f));
        alEffectf(fx, AL_EAXREVERB_DIFFUSION, Clamp(e.environmentDiffusion, 0.0f, 1.0f));
        // The room levels are millibels and EFX wants linear gain: -1000 becomes about 0.316, and
        // anything above 0 is held at 1.
        alEffectf(fx, AL_EAXREVERB_GAIN, Clamp(Gain((float)e.room), 0.0f, 1.0f));
        alEffectf(fx, AL_EAXREVERB_GAINHF, Clamp(Gain((float)e.roomHF), 0.0f, 1.0f));
        alEffectf(fx, AL_EAXREVERB_GAINLF, Clamp(Gain((float)e.roomLF), 0.0f, 1.0f));
        alEffectf(fx, AL_EAXREVERB_DECAY_TIME, Clamp(e.decayTime, 0.1f, 20.0f));
        alEffectf(fx, AL_EAXREVERB_DECAY_HFRATIO, Clamp(e.decayHFRatio, 0.1f, 2.0f));
        alEffectf(fx, AL_EAXREVERB_DECAY_LFRATIO, Clamp(e.decayLFRatio, 0.1f, DECAY_LF_RATIO_MAX));
        // The upper limit lies near +10 dB: 1000 millibels would give 3.162 and is cut to 3.16.
        alEffectf(fx, AL_EAXREVERB_REFLECTIONS_GAIN, Clamp(Gain((float)e.reflections), 0.0f, 3.16f));
        alEffectf(fx, AL_EAXREVERB_REFLECTIONS_DELAY, Clamp(e.reflectionsDelay, 0.0f, 0.3f));
        alEffectf(fx, AL_EAXREVERB_LATE_REVERB_GAIN, Clamp(Gain((float)e.reverb), 0.0f, 10.0f));
        alEffectf(fx, AL_EAXREVERB_LATE_REVERB_DELAY, Clamp(e.reverbDelay, 0.0f, 0.1f));
        const float reflectionsPan[3] = {Clamp(e.reflectionsPan[0], -1, 1), Clamp(e.reflectionsPan[1], -1, 1),
                                         Clamp(e.reflectionsPan[2], -1, 1)};
        const float reverbPan[3] = {Clamp(e.reverbPan[0], -1, 1), Clamp(e.reverbPan[1], -1, 1),
                                    Clamp(e.reverbPan[2], -1, 1)};
        alEffectfv(fx, AL_EAXREVERB_REFLECTIONS_PAN, reflectionsPan);
        alEffectfv(fx, AL_EAXREVERB_LATE_REVERB_PAN, reverbPan);
        alEffectf(fx, AL_EAXREVERB_ECHO_TIME, Clamp(e.echoTime, 0.075f, 0.25f));
        alEffectf(fx, AL_EAXREVERB_ECHO_DEPTH, Clamp(e.echoDepth, 0.0f, 1.0f));
        alEffectf(fx, AL_EAXREVERB_MODULATION_TIME, Clamp(e.modulationTime, 0.04f, 4.0f));
        alEffectf(fx, AL_EAXREVERB_MODULATION_DEPTH, Clamp(e.modulationDepth, 0.0f, 1.0f));
        // The floor of 0.892 is reached at about -99 millibels; a mild -5 gives about 0.994.
        alEffectf(fx, AL_EAXREVERB_AIR_ABSORPTION_GAINHF, Clamp(Gain(e.airAbsorptionHF), 0.892f, 1.0f));
        alEffectf(fx, AL_EAXREVERB_HFREFERENCE, HF_REFERENCE);
        alEffectf(fx, AL_EAXREVERB_LFREFERENCE, LF_REFERENCE);
        alEffectf(fx, AL_EAXREVERB_ROOM_ROLLOFF_FACTOR, Clamp(e.roomRolloffFactor, 0.0f, 10.0f));
        alEffecti(fx, AL_EAXREVERB_DECAY_HFLIMIT, AL_TRUE);  // the reverb's flags 0x20
        // One check serves the whole block, as AL keeps the first error until it is read.
        Check(__LINE__);
        // The slot copies the effect: it is loaded again after every change.
        alAuxiliaryEffectSloti(m_slot, AL_EFFECTSLOT_EFFECT, (ALint)m_effect);
        Check(__LINE__);
    }

    // Turns pan into a direction within 30 degrees either side of the middle. Pan 0 gives x = 0
    // and z = 1; pan 1 gives an angle of 0.5236, x = 0.5 and z of about 0.866. NaN becomes -1
    // through Clamp.
    void SetPan(HDevSound sound, float pan) override {
        CSource* s = Src(sound);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!Duplicate(s))
            return;
        pan = Clamp(pan, -1.0f, 1.0f);
        float angle = (pan * 0.5f + 0.5f) * 1.0471976f - 0.5235988f;
        float x = std::sin(angle);
        // Together x and z lie on the unit circle, so panning changes the direction but not the
        // distance, which would alter the loudness.
        float z = 1.0f - x * x;
        MathFastSqrt(&z);
        const float position[3] = {x, 0.0f, z};
        alSourcefv(s->m_alSource, AL_POSITION, position);
        Check(__LINE__);
    }

    // Changes the position alone. Whether it is measured from the world or from the listener was
    // settled by the last Play.
    void SetPosition(HDevSound sound, const float position[3]) override {
        CSource* s = Src(sound);
        if (!Finite3(position))
            return;
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!Duplicate(s))
            return;
        alSourcefv(s->m_alSource, AL_POSITION, position);
        Check(__LINE__);
    }

    // Folds the EAX levels into two low-pass filters, one on the direct path and one on the reverb
    // send. Sounds positioned relative to the listener are left as they are.
    void SetSoundEnvironment(HDevSound sound, const SndSoundEnvironment& environment) override {
        CSource* s = Src(sound);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!m_efx || !Duplicate(s) || s->relative)
            return;
        SndSoundEnvironment e = environment;
        SndClampSoundEnvironment(&e);
        // EAX's attenuations are at high frequencies; an LF ratio says how much
        // of one reaches the low band too.
        float obstruction = (float)e.obstruction;
        float occlusion = (float)e.occlusion;
        float exclusion = (float)e.exclusion;
        // GAINHF multiplies GAIN, so the low part goes into GAIN and the rest into GAINHF. An
        // obstruction of -1000 with an LF ratio of 0.25 gives -250 and -750, that is 0.75 and
        // 0.42, which make the full -1000 at high frequencies.
        float directLow = (float)e.direct + obstruction * e.obstructionLFRatio + occlusion * e.occlusionLFRatio;
        float directHigh = (float)e.directHF + obstruction * (1.0f - e.obstructionLFRatio) +
                           occlusion * (1.0f - e.occlusionLFRatio);
        // Obstruction weakens just the direct path and exclusion just the send; occlusion weakens
        // both. An occlusion of -1000 with an LF ratio of 0.25 takes 375 off the low send and 1125
        // off the high.
        float sendLow = (float)e.room + occlusion * OCCLUSION_ROOM_RATIO * e.occlusionLFRatio +
                        exclusion * e.exclusionLFRatio;
        float sendHigh = (float)e.roomHF + occlusion * OCCLUSION_ROOM_RATIO * (1.0f - e.occlusionLFRatio) +
                         exclusion * (1.0f - e.exclusionLFRatio);
        OpenALTestFilters& f = s->filters;
        f.directGain = Clamp(Gain(directLow), 0.0f, 1.0f);
        f.directGainHF = Clamp(Gain(directHigh), 0.0f, 1.0f);
        f.sendGain = Clamp(Gain(sendLow), 0.0f, 1.0f);
        f.sendGainHF = Clamp(Gain(sendHigh), 0.0f, 1.0f);
        f.sendConnected = true;
        // Sources copy a filter's values when they are attached.
        alFilterf(m_directFilter, AL_LOWPASS_GAIN, f.directGain);
        alFilterf(m_directFilter, AL_LOWPASS_GAINHF, f.directGainHF);
        // The two filter objects serve all voices in turn. Setting the values and attaching must
        // stay together under the mutex, or one voice could pick up another's gains.
        alSourcei(s->m_alSource, AL_DIRECT_FILTER, (ALint)m_directFilter);
        Check(__LINE__);
        alFilterf(m_sendFilter, AL_LOWPASS_GAIN, f.sendGain);
        alFilterf(m_sendFilter, AL_LOWPASS_GAINHF, f.sendGainHF);
        // Routes send 0, the one the context was asked for, into the shared reverb slot.
        alSource3i(s->m_alSource, AL_AUXILIARY_SEND_FILTER, (ALint)m_slot, 0, (ALint)m_sendFilter);
        Check(__LINE__);
    }

    void SetVolume(HDevSound sound, int32_t volume) override {
        CSource* s = Src(sound);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!Duplicate(s))
            return;
        alSourcef(s->m_alSource, AL_GAIN, SndMillibelsToGain(volume));
        Check(__LINE__);
    }

    // Ends the lock and queues what was written. The regions must be those LockStream gave out;
    // written counts across both, the first one being filled first.
    void UnlockStream(HDevSound sound, void* ptr1, uint32_t bytes1, void* ptr2, uint32_t bytes2,
                      uint32_t written) override {
        CSource* s = Src(sound);
        ASSERTMSG(s->m_bufferType == BUFFER_TYPE_STREAMING, "m_bufferType == BUFFER_TYPE_STREAMING");
        Stream* st = s->stream;
        ASSERTMSG(st->m_lock, "m_lock");
        ASSERTMSG(ptr1 == st->m_lock, "dest1 == m_lock");
        ASSERTMSG(!ptr2 || ptr2 == st->m_buffer.data(), "!dest2 || dest2 == m_buffer");
        ASSERTMSG((uint8_t*)ptr1 - st->m_buffer.data() + bytes1 <= st->m_bufferSize, "offset + size1 <= m_bufferSize");
        ASSERTMSG(bytes2 <= st->m_bufferSize, "size2 <= m_bufferSize");
        ASSERTMSG(written <= bytes1 + bytes2, "bytesWritten <= size1 + size2");
        // Cleared ahead of the early returns, so the stream can be locked again even when nothing
        // gets queued.
        st->m_lock = nullptr;
        if (!written)
            return;
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!Duplicate(s))
            return;
        ALuint src = s->m_alSource;
        // Done before new buffers are taken, so that those just finished can be reused at once.
        Unqueue(st, src);
        // With 4-byte frames, regions of 2000 and 1000 and 2503 bytes written, the pieces are 2000
        // and 500: the last 3 bytes are no whole frame.
        struct Piece {
            const uint8_t* data;
            uint32_t bytes;
        };
        // Whole sample frames only: AL refuses a part of one.
        Piece pieces[2] = {
            {(const uint8_t*)ptr1, std::min(bytes1, written) / st->blockAlign * st->blockAlign},
            {(const uint8_t*)ptr2, (written > bytes1 ? written - bytes1 : 0) / st->blockAlign * st->blockAlign},
        };
        for (const Piece& piece : pieces) {
            if (!piece.bytes)
                continue;
            // The pointer leads into m_pool and holds until the next call, which may move the
            // records.
            PoolBuffer* p = TakePoolBuffer(st);
            if (!p)
                break;
            // AL copies the piece, so the caller may overwrite this part of the ring afterwards.
            alBufferData(p->m_buffer, st->format, piece.data, (ALsizei)piece.bytes, (ALsizei)st->rate);
            if (!Check(__LINE__)) {
                // Gives the buffer back to the pool; its byte count is still 0 at this point.
                p->m_owner = nullptr;
                continue;
            }
            // Remembered for Unqueue, since the play position advances by this amount.
            p->bytes = piece.bytes;
            alSourceQueueBuffers(src, 1, &p->m_buffer);
            if (!Check(__LINE__)) {
                p->m_owner = nullptr;
                p->bytes = 0;
            }
        }
        // A source that ran dry before its end (a late refill) plays again.
        if (st->started && !st->ending) {
            ALint state = 0;
            alGetSourcei(src, AL_SOURCE_STATE, &state);
            // Playing a stopped source starts at the head of its queue. Unqueue has already
            // removed the pieces finished by then, so they are not repeated.
            if (state == AL_STOPPED)
                alSourcePlay(src);
            Check(__LINE__);
        }
    }

    // Mixes the next frames on demand for a loopback device. The buffer must hold two 16-bit
    // samples per frame; false means that no loopback device is open.
    bool Render(int16_t* out, uint32_t frames) {
        std::lock_guard<std::recursive_mutex> guard(m_al);
        if (!m_device || !m_loopback)
            return false;
        alcRenderSamplesSOFT(m_device, out, (ALCsizei)frames);
        return true;
    }

    // Returns the stored gains, not values read from AL. The result tells whether EFX is bound,
    // and the gains are copied either way.
    bool Filters(HDevSound sound, OpenALTestFilters* out) {
        CSource* s = Src(sound);
        std::lock_guard<std::recursive_mutex> guard(m_al);
        *out = s->filters;
        return m_efx;
    }

    static std::atomic<bool> s_useLoopback;

private:
    // Errors from values that come from data are logged once per call site
    // and the call is dropped; false when the call failed.
    bool Check(int line) {
        // Reading the error also clears it. An error left unread by an earlier call would be
        // reported here instead.
        ALenum e = alGetError();
        if (e == AL_NO_ERROR)
            return true;
        LogMsgOnceA(LOG_ERROR, __FILE__, line, "OpenAL: error %#06x at line %d", e, line);
        return false;
    }

    // The voice's AL source, made on first use; false when none can be made.
    bool Duplicate(CSource* s) {
        if (s->hasSource)
            return true;
        // There is no context before Open or after Shutdown, and AL calls need one.
        if (!m_context)
            return false;
        ALuint name = 0;
        alGenSources(1, &name);
        if (ALenum e = alGetError()) {
            LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "COpenALDevice::CSource::Duplicate() alGenSources failed %#x", e);
            return false;
        }
        s->m_alSource = name;
        s->hasSource = true;
        // A static voice gets its buffer attached for good. A stream's source starts empty and is
        // fed by UnlockStream.
        if (s->holder) {
            alSourcei(name, AL_BUFFER, (ALint)s->holder->buffer);
            Check(__LINE__);
        }
        return true;
    }

    // Hands out the first free buffer, or makes one when all are in use, so the pool grows to the
    // largest number in use at once. The pointer holds until the pool next grows.
    PoolBuffer* TakePoolBuffer(Stream* st) {
        for (PoolBuffer& p : m_pool) {
            if (!p.m_owner) {
                p.m_owner = st;
                return &p;
            }
        }
        ALuint name = 0;
        alGenBuffers(1, &name);
        if (ALenum e = alGetError()) {
            LogMsgOnceA(LOG_ERROR, __FILE__, __LINE__, "COpenALDevice::UnlockStream() alGenBuffers failed %#x", e);
            return nullptr;
        }
        // The size before push_back is the index the new record will have. Records stay in place
        // in the list until Shutdown, so the index remains right.
        m_poolIndex[name] = m_pool.size();
        m_pool.push_back(PoolBuffer{name, 0, st});
        return &m_pool.back();
    }

    // Takes finished buffers off the source's queue and returns them to the pool. AL refuses to
    // fill a buffer that is still queued, so this must come before reuse.
    void Unqueue(Stream* st, ALuint src) {
        ALint processed = 0;
        alGetSourcei(src, AL_BUFFERS_PROCESSED, &processed);
        if (!Check(__LINE__) || processed <= 0)
            return;
        std::vector<ALuint> names((size_t)processed);
        alSourceUnqueueBuffers(src, processed, names.data());
        if (!Check(__LINE__))
            return;
        for (ALuint name : names) {
            auto it = m_poolIndex.find(name);
            PoolBuffer* p = it == m_poolIndex.end() ? nullptr : &m_pool[it->second];
            ASSERTMSG(p && p->m_buffer == name && p->m_owner == st,
                      "buffer && buffer->m_buffer == processed[i] && buffer->m_owner == this");
            // AL's offset drops by the size of each buffer removed, and played rises by the same
            // amount, which keeps the reported position steady.
            st->played += p->bytes;
            p->m_owner = nullptr;
            p->bytes = 0;
        }
    }

    // Makes the shared effect, slot and filters. A failure leaves m_efx false, and sound then
    // plays without reverb or filters.
    void BindEfx() {
        if (!alcIsExtensionPresent(m_device, "ALC_EXT_EFX")) {
            LogMsg(LOG_ERROR, "OpenAL: EFX not supported on this device");
            return;
        }
        // Clears older errors, so that the single check at the end speaks for the calls in
        // between.
        alGetError();
        alGenEffects(1, &m_effect);
        alEffecti(m_effect, AL_EFFECT_TYPE, AL_EFFECT_EAXREVERB);
        alGenAuxiliaryEffectSlots(1, &m_slot);
        alGenFilters(1, &m_directFilter);
        alFilteri(m_directFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        alGenFilters(1, &m_sendFilter);
        alFilteri(m_sendFilter, AL_FILTER_TYPE, AL_FILTER_LOWPASS);
        if (ALenum e = alGetError()) {
            LogMsg(LOG_ERROR, "OpenAL: EFX not supported on this device (%#x)", e);
            return;
        }
        m_efx = true;
    }

    // Order matters: the context is made non-current, then destroyed, and the device is closed
    // last. Null handles are passed over, which lets a half-finished Open use it too.
    void CloseContext() {
        alcMakeContextCurrent(nullptr);
        if (m_context)
            alcDestroyContext(m_context);
        if (m_device)
            alcCloseDevice(m_device);
        m_context = nullptr;
        m_device = nullptr;
        m_efx = false;
    }

    // AL's error state belongs to the context, which the interactive and the
    // decode threads share: each call and its error check go together.
    std::recursive_mutex m_al;
    ALCdevice*  m_device = nullptr;
    ALCcontext* m_context = nullptr;
    // Whether the open device renders on request through Render instead of playing aloud.
    bool        m_loopback = false;
    int         m_maxEax = DEFAULT_MAX_EAX;
    // True once all the EFX objects exist; the reverb and filter methods do nothing without it.
    bool        m_efx = false;
    ALuint      m_effect = 0;
    ALuint      m_slot = 0;
    ALuint      m_directFilter = 0;
    ALuint      m_sendFilter = 0;
    char        m_deviceName[SND_DEVICE_TEXT_CHARS] = "Unknown Device";
    char        m_vendorName[SND_DEVICE_TEXT_CHARS] = "Unknown Vendor";
    std::atomic<int> m_count{0};
    // The near and far factors are multiples of a sound's distance scale, not distances
    // themselves.
    float       m_minFactor = 0.15f;
    float       m_maxFactor = 15.0f;
    float       m_defaultScale = 600.0f;
    float       m_rolloff = 1.0f;
    std::vector<PoolBuffer> m_pool;
    // From AL buffer name to position in m_pool. Positions are used instead of pointers because
    // growing the vector moves its records.
    std::unordered_map<ALuint, size_t> m_poolIndex;
};

std::atomic<bool> COpenALDevice::s_useLoopback{false};

// Built on the first call and shared by everything after it, so its address can be handed out
// freely.
COpenALDevice& Device() {
    static COpenALDevice s_device;
    return s_device;
}

}  // namespace

ISoundDevice* OpenALDevice() {
    return &Device();
}

// Opens and closes the default device to see whether it can be had. The reason is written on
// failure alone, cut to fit chars.
bool OpenALProbe(char reason[], uint32_t chars) {
    ALCdevice* device = alcOpenDevice(nullptr);
    if (!device) {
        std::snprintf(reason, chars, "the default OpenAL device does not open");
        return false;
    }
    alcCloseDevice(device);
    return true;
}

// Starts opening the device early, so that Open waits for the rest of the work instead of all of
// it. A call does nothing while an earlier open ahead is still untaken, or when loopback is on.
void OpenALOpenAhead() {
    if (s_ahead.thread || COpenALDevice::s_useLoopback.load())
        return;
    s_ahead.thread = ThreadCreate(OpenAheadProc, nullptr, u"SndOpenAhead");
    // Failure here is harmless: TakeAhead finds no thread, and Open opens the device itself.
    if (!s_ahead.thread)
        LogMsg(LOG_DEBUG, "OpenAL: no thread to open the device ahead; it opens when sound starts");
}

// Closes a device opened ahead that Open did not take, waiting for the thread first if it is still
// at work. After Open has taken it, this does nothing.
void OpenALDropAhead() {
    ALCdevice*  device  = nullptr;
    ALCcontext* context = nullptr;
    if (!TakeAhead(&device, &context))
        return;
    LogMsg(LOG_DEBUG, "OpenAL: closed the device opened ahead, which no open took");
    // The context belongs to the device and goes before it; either may be null if the thread
    // failed.
    if (context)
        alcDestroyContext(context);
    if (device)
        alcCloseDevice(device);
}

// Takes effect at the next Open, so it must be set before that call.
void OpenALTestUseLoopback(bool on) {
    COpenALDevice::s_useLoopback.store(on);
}

bool OpenALTestRender(int16_t* out, uint32_t frames) {
    return Device().Render(out, frames);
}

bool OpenALTestGetFilters(SndDevSound* sound, OpenALTestFilters* out) {
    return Device().Filters(sound, out);
}
