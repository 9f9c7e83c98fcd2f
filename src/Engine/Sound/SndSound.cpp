/*
 * Runs the life of every sound, from request to release. SndSoundCreate links a sound to its
 * sample and queues it; it then starts as a plain voice, a decoded stream or a script. Periodic
 * passes end finished sounds, run due scripts, share voices among looping 3D sounds, step
 * envelopes and advance the fader of each type. A sound can sit in several lists and heaps at
 * once, and SndSoundDestroy takes it out of all of them, so that is the one way to delete it.
 * Times come from the engine state's clock, which may wrap.
 */
#include "Engine/Sound/SndSound.h"

#include <algorithm>
#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndEnvironment.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndTuning.h"

namespace {

// Compared with a queue that already holds the sound being started, because SndSoundCreate pushes
// it first.
constexpr uint32_t VOICE_QUEUE_LIMIT = 255;
// A sound with any of these flags belongs in s_envelopes; the level meter is there only because it
// needs the same periodic step.
constexpr uint32_t ENVELOPE_FLAGS =
    SND_FLAG_VOLUME_ENVELOPE | SND_FLAG_PITCH_ENVELOPE | SND_FLAG_PAN_ENVELOPE | SND_FLAG_LEVEL_METER;

// A binary heap of sounds that keeps each sound's place in it in the sound
// itself (the member Index), so a sound leaves from anywhere in O(log n).
template <int32_t SndSound::*Index, bool (*Before)(const SndSound*, const SndSound*)>
class SoundHeap {
public:
    uint32_t  Size() const { return (uint32_t)m_heap.size(); }
    SndSound* Top() const { return m_heap.empty() ? nullptr : m_heap[0]; }
    void Push(SndSound* s) {
        // An index of -1 means not in the heap. The field Before compares must not change while a
        // sound is in it, or the order breaks: take the sound out, change the field, push it
        // again.
        ASSERT(s->*Index < 0);
        s->*Index = (int32_t)m_heap.size();
        m_heap.push_back(s);
        Up((size_t)(s->*Index));
    }
    void Remove(SndSound* s) {
        if (s->*Index < 0)
            return;
        size_t i = (size_t)(s->*Index);
        SndSound* last = m_heap.back();
        m_heap.pop_back();
        s->*Index = -1;
        if (last == s)
            return;
        // The last sound fills the gap. It comes from another branch, so it may belong above its
        // new parent or below its new children, and both directions are tried; at most one of them
        // moves it.
        m_heap[i] = last;
        last->*Index = (int32_t)i;
        Up(i);
        Down((size_t)(last->*Index));
    }
    const std::vector<SndSound*>& Items() const { return m_heap; }

private:
    void Set(size_t i, SndSound* s) {
        m_heap[i] = s;
        s->*Index = (int32_t)i;
    }
    void Up(size_t i) {
        SndSound* s = m_heap[i];
        while (i > 0) {
            size_t parent = (i - 1) / 2;
            if (!Before(s, m_heap[parent]))
                break;
            Set(i, m_heap[parent]);
            i = parent;
        }
        Set(i, s);
    }
    void Down(size_t i) {
        SndSound* s = m_heap[i];
        size_t n = m_heap.size();
        for (;;) {
            size_t child = 2 * i + 1;
            if (child >= n)
                break;
            // Takes the child that comes first, as the one moved up becomes the parent of the
            // other.
            if (child + 1 < n && Before(m_heap[child + 1], m_heap[child]))
                ++child;
            if (!Before(m_heap[child], s))
                break;
            Set(i, m_heap[child]);
            i = child;
        }
        Set(i, s);
    }
    std::vector<SndSound*> m_heap;
};

// Every sound that neither runs a script nor is virtual; the least important
// (the largest key) on top.
bool LessImportant(const SndSound* a, const SndSound* b) { return a->priorityKey > b->priorityKey; }
using VoiceQueue = SoundHeap<&SndSound::heapIndex, LessImportant>;

// Scripted sounds by due time, the earliest on top. Due times wrap with the
// clock: compared by their difference.
bool DueEarlier(const SndSound* a, const SndSound* b) { return (int32_t)(a->scriptDue - b->scriptDue) < 0; }
using ScriptQueue = SoundHeap<&SndSound::scriptIndex, DueEarlier>;

VoiceQueue s_voices;
ScriptQueue s_scripts;
SndList<SndSound, &SndSound::allLink>   s_all;
SndList<SndSound, &SndSound::checkLink> s_checkSnd;
SndList<SndSound, &SndSound::envLink>   s_envelopes;
SndList<SndSound, &SndSound::loopLink>  s_loop3d;
// Scratch list of SndSoundsVoicePass, kept between passes so that its memory is reused.
std::vector<SndSound*> s_audible;
uint32_t s_playingStreams;
SndFader s_faders[SND_NUM_TYPES];

ISoundDevice* Device() {
    return SndGetDevice();
}

bool Streamed(const SndSound* s) {
    return (s->m_info.req.flags & SND_FLAG_STREAMING) != 0;
}

float DistanceSq(const float a[3], const float b[3]) {
    float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
    return dx * dx + dy * dy + dz * dz;
}

// Also stores distanceSq, which SndSoundsVoicePass sorts by, so it has to be called for a looping
// 3D sound before the sort. Sounds without SND_FLAG_3D return early and leave it unset.
bool Audible(SndSound* s) {
    const SoundPlayRequest& r = s->m_info.req;
    if (!(r.flags & SND_FLAG_3D))
        return true;
    const SndEngineState& st = SndState();
    s->distanceSq = DistanceSq(st.listener, r.position);
    float limit = st.maxDistanceSq;
    // A sound with its own distance scale replaces the common limit. All values are squared, which
    // saves the square root and is why the scale is multiplied in twice.
    if ((r.flags & SND_FLAG_DISTANCE) && r.distanceScale != 0.0f)
        limit = st.maxFactorSq * r.distanceScale * r.distanceScale;
    return s->distanceSq < limit;
}

// Takes the voice away but keeps the sound alive, so SndSoundsVoicePass can give it one again.
void MakeVirtual(SndSound* s) {
    if (s->m_virtual)
        return;
    s->m_virtual = true;
    s_voices.Remove(s);
    // A streamed sound keeps its buffer, because the voice pass takes new buffers from the sample
    // only for sounds that aren't streamed.
    if (s->m_buffer && !Streamed(s)) {
        Device()->ReleaseSound(s->m_buffer);
        s->m_buffer = nullptr;
    }
}

void PlayOnDevice(SndSound* s) {
    // Must come before Play, which is handed the request and the attenuation in it.
    SndSoundAttenuate(s);
    if (s->m_info.req.flags & SND_FLAG_3D)
        SndState().dirty = true;
    Device()->Play(s->m_info.req, s->m_sample->format, s->m_buffer);
    SndSoundEnvironmentUpdate(s);
}

uint32_t FrequencyOf(float pitch, uint32_t rate) {
    // Scripts give the pitch; keep it where a rate can follow.
    if (!(pitch >= 0.2f))
        pitch = 0.2f;
    if (pitch > 2.0f)
        pitch = 2.0f;
    // At 44100 Hz a pitch of 0.5 gives 22050, and a pitch of 3 is first cut to 2 and gives 88200.
    return (uint32_t)(pitch * (float)rate);
}

}  // namespace

namespace {

// Key times and values come from scripts: the product needs 64 bits.
int32_t Interpolate(const SndEnvelopeKey<int32_t>& k0, const SndEnvelopeKey<int32_t>& k1, uint32_t elapsed) {
    // A change of 10000 times 300000 ms is already 3,000,000,000, more than an int32_t can hold.
    int64_t v = (int64_t)k0.value +
                ((int64_t)k1.value - k0.value) * (int64_t)(elapsed - k0.time) / (int64_t)(k1.time - k0.time);
    return (int32_t)v;
}

float Interpolate(const SndEnvelopeKey<float>& k0, const SndEnvelopeKey<float>& k1, uint32_t elapsed) {
    return k0.value + (k1.value - k0.value) * (float)(elapsed - k0.time) / (float)(k1.time - k0.time);
}

}  // namespace

// Moves the envelope on by dt and returns its value there. With keys 0 at 0 ms and -1000 at 100
// ms, 25 ms gives -250. A large dt may pass several keys in one call, and after the last key its
// value stays.
template <class T>
T SndEnvelope<T>::Step(uint32_t dt) {
    ASSERTMSG(keys.size(), "m_keys.Count()");
    elapsed += dt;
    while (index + 1 < keys.size()) {
        const SndEnvelopeKey<T>& k0 = keys[index];
        const SndEnvelopeKey<T>& k1 = keys[index + 1];
        // Reached with elapsed below k1.time; Interpolate is called only when it is also above
        // k0.time, so the two times differ and the division can't be by zero.
        if (elapsed < k1.time)
            return elapsed <= k0.time ? k0.value : Interpolate(k0, k1, elapsed);
        ++index;
    }
    return keys[index].value;
}

// Step is defined in this file, so the two types in use are instantiated here for others to link
// to.
template struct SndEnvelope<int32_t>;
template struct SndEnvelope<float>;

CSoundHandle::~CSoundHandle() {
    SndSound* s = m_sound;
    if (!s)
        return;
    // Both links are cut before the destroy, which would otherwise write to the handle while it is
    // being destructed.
    s->m_handle = nullptr;
    m_sound = nullptr;
    // A looping or scripted sound would have nobody left to stop it, so it ends with its handle. A
    // plain one plays on until SndSoundsCheckFinished finds it done.
    if ((s->m_info.req.flags & SND_FLAG_LOOPING) || s->m_context)
        SndSoundDestroy(s);
}

uint32_t SndTypeOf(uint32_t flags) {
    uint32_t type = flags & SND_TYPE_MASK;
    // An unknown type becomes 0, so the result can index arrays of SND_NUM_TYPES entries.
    return type < SND_NUM_TYPES ? type : 0;
}

// Tested in order, the first match wins: looping beats every type, and the important flag only
// lifts sounds of types 0 and 1, which would otherwise be in classes 0 and 1.
uint32_t SndPriorityClass(uint32_t flags) {
    if (flags & SND_FLAG_LOOPING)
        return 6;
    switch (SndTypeOf(flags)) {
        case 4:
            return 5;
        case 3:
            return 4;
        case 2:
            return 3;
        default:
            break;
    }
    if (flags & SND_FLAG_IMPORTANT)
        return 2;
    return SndTypeOf(flags) == 1 ? 1 : 0;
}

int32_t SndAttenuation(const SoundPlayRequest& req, const SndCategory* category) {
    const SndEngineState& st = SndState();
    if (!st.appActive && !st.playInBackground)
        return SND_MIN_MILLIBELS;
    // Attenuations in millibels add up where gains would multiply: -600 for the type, -500, -300
    // and +200 from the category give -1200. The 64-bit sum can't overflow before it is clamped.
    int64_t a = (int64_t)SoundTypeVolumeMb(SndTypeOf(req.flags)) + req.volume2 + req.volume;
    if ((req.flags & SND_FLAG_CATEGORY) && category)
        a += category->volume;
    if (a > 0)
        a = 0;
    return a < SND_MIN_MILLIBELS ? SND_MIN_MILLIBELS : (int32_t)a;
}

void SndSoundAttenuate(SndSound* s) {
    int32_t a = SndAttenuation(s->m_info.req, s->m_category);
    // Nothing changed, so the device call is saved. Callers can therefore run this over all sounds
    // after any change of volume.
    if (a == s->m_info.req.attenuation)
        return;
    s->m_info.req.attenuation = a;
    if (s->m_buffer)
        Device()->SetVolume(s->m_buffer, a);
}

// Makes the sound but plays nothing yet. It copies the info and brings its flags and values into
// agreement, since the later passes trust the flags alone.
SndSound* SndSoundCreate(SndSample* sample, CSoundHandle* handle, const SndPlayInfo& info) {
    SndSound* s = new SndSound;
    s->m_sample = sample;
    s->m_info = info;
    s->m_environment = SND_SOUND_ENV_DEFAULT;
    if (handle) {
        handle->m_sound = s;
        s->m_handle = handle;
    }
    SndSampleAttach(sample, s);
    s_all.PushBack(s);

    SoundPlayRequest& r = s->m_info.req;
    // From here on the request always names a category, so m_category can be looked up in one way.
    if (!(r.flags & SND_FLAG_CATEGORY)) {
        r.category = SND_CATEGORY_FALLBACK;
        r.flags |= SND_FLAG_CATEGORY;
    }
    if (!(r.flags & SND_FLAG_VOLUME))
        r.volume = 0;
    // An envelope without keys has nothing to give.
    if (s->m_info.volume.keys.empty())
        r.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
    if (s->m_info.pitch.keys.empty())
        r.flags &= ~SND_FLAG_PITCH_ENVELOPE;
    if (s->m_info.pan.keys.empty())
        r.flags &= ~SND_FLAG_PAN_ENVELOPE;
    if (r.flags & ENVELOPE_FLAGS) {
        s_envelopes.PushBack(s);
        // A step of 0 returns the first key's value, so the sound starts at the envelope's level
        // and not at the one in the request.
        if (r.flags & SND_FLAG_VOLUME_ENVELOPE)
            r.volume = s->m_info.volume.Step(0);
        if (r.flags & SND_FLAG_PITCH_ENVELOPE)
            r.pitch = s->m_info.pitch.Step(0);
        if (r.flags & SND_FLAG_PAN_ENVELOPE)
            r.pan = s->m_info.pan.Step(0);
    }
    s->m_category = SndCategoryFind(r.category);
    // Only a request without a type takes that of its category. This must precede the attenuation
    // and the priority, which both depend on the type.
    if ((r.flags & SND_TYPE_MASK) == 0)
        r.flags |= (uint32_t)s->m_category->soundType;
    r.attenuation = SndAttenuation(r, s->m_category);
    // Negated so that the least important sound has the largest key: class 0 gives -1 and class 6
    // gives -7. Set before the push, as the heap orders by it.
    s->priorityKey = -(int32_t)SndPriorityClass(r.flags) - 1;
    s_voices.Push(s);
    return s;
}

// Returns 1 once the sound plays or waits as a virtual loop, and 0 when it gets no voice; a
// refused sound isn't destroyed here.
int SndSoundStart(SndSound* s) {
    ASSERTMSG(s->m_category, "m_category");
    SndEngineState& st = SndState();
    SoundPlayRequest& r = s->m_info.req;
    s->startTime = s->envTime = s->levelTime = st.now;
    // Sounds of more than one channel are played without a position. Clearing the flags first
    // keeps them out of the 3D branches below.
    if ((r.flags & (SND_FLAG_3D | SND_FLAG_3D_MOVES)) && s->m_sample->format.nChannels > 1)
        r.flags &= ~(SND_FLAG_3D | SND_FLAG_3D_MOVES);
    // Looping 3D sounds begin virtual and wait for SndSoundsVoicePass, which picks the nearest
    // ones. They are never counted in the category's playing number.
    if ((r.flags & SND_FLAG_3D) && (r.flags & SND_FLAG_LOOPING)) {
        s_loop3d.PushBack(s);
        MakeVirtual(s);
        return 1;
    }
    if ((r.flags & SND_FLAG_3D) && !Streamed(s) && !Audible(s))
        return 0;
    // If the least important sound is in the same class as this one or higher, the new one gives
    // way. That also covers the case where the top is this sound itself, so it can't be destroyed
    // here.
    if (s_voices.Size() > VOICE_QUEUE_LIMIT) {
        SndSound* top = s_voices.Top();
        if (SndPriorityClass(top->m_info.req.flags) >= SndPriorityClass(r.flags))
            return 0;
        SndSoundDestroy(top);
    }
    // Checked after the sound above was destroyed, as that may just have freed a place in this
    // category.
    if (s->m_category->playing >= s->m_category->limit)
        return 0;
    if (!Streamed(s)) {
        ASSERTMSG(!s->m_buffer, "!m_buffer");
        s->m_buffer = SndSampleTakeBuffer(s->m_sample);
    }
    if (!s->m_buffer)
        return 0;
    // Set together with the count, so that SndSoundDestroy lowers it only for sounds that raised
    // it.
    r.flags |= SND_FLAG_COUNTED;
    SndCategoryAddPlaying(s->m_category);
    // An endless loop has no end to look for; it stays until its handle or another caller destroys
    // it.
    if (!(r.flags & SND_FLAG_LOOPING))
        s_checkSnd.PushBack(s);
    PlayOnDevice(s);
    return 1;
}

void SndSoundStartScript(SndSound* s, HSndScriptCode code) {
    ASSERTMSG(!s->m_buffer, "!m_buffer");
    ASSERTMSG(!s->m_context, "!m_context");
    const SoundPlayRequest& r = s->m_info.req;
    s->m_context = SndScriptContextCreate(code, r.position, r.distanceScale, r.flags);
    // Parameters set before the script was ready are handed over now, ahead of the first run, so
    // that its first commands can read them.
    for (const auto& [key, value] : s->waitingParams)
        SndScriptSetParam(s->m_context, key, value);
    s->waitingParams.clear();
    // The script has no voice of its own, only its children do, so it must neither count against
    // the voice limit nor be displaced by it.
    s_voices.Remove(s);
    s->scriptDue = SndState().now;
    s_scripts.Push(s);
}

// To be called repeatedly: the first call creates the decode task and later ones poll it. 0 means
// still decoding; 1 means settled, either with a buffer or with the sample marked unavailable.
int SndSoundStartStream(SndSound* s) {
    SoundPlayRequest& r = s->m_info.req;
    if (!s->m_task) {
        ASSERTMSG(!(r.flags & SND_FLAG_STREAMING), "!(m_info.flags & SND_FLAG_STREAMING)");
        s->m_task = SndSampleStreamTask(s->m_sample, r.flags);
        r.flags |= SND_FLAG_STREAMING;
        return 0;
    }
    HDevSound sound = nullptr;
    uint32_t bytes = 0;
    WAVEFORMATEX format{};
    if (!SndDecodePoll(&s->m_task, &sound, &bytes, &format))
        return 0;
    if (!sound) {
        SndSampleMarkUnavailable(s->m_sample);
        return 1;
    }
    s->m_buffer = sound;
    s->m_sample->format = format;
    // Remembered so that SndSoundDestroy can give back exactly what was added to the sample.
    s->m_streamBytes = bytes;
    SndSampleAddStreamBytes(s->m_sample, bytes);
    ++s_playingStreams;
    return 1;
}

// Releases all the sound holds and frees it, whatever stage it has reached. Pointers to it are
// invalid afterwards, so loops must read the next sound first or start again from the head.
void SndSoundDestroy(SndSound* s) {
    if (s->m_handle)
        s->m_handle->m_sound = nullptr;
    if (s->m_streamBytes) {
        SndSampleReturnStreamBytes(s->m_sample, s->m_streamBytes);
        --s_playingStreams;
    }
    SndSampleDetach(s->m_sample, s);
    if (s->m_buffer)
        Device()->ReleaseSound(s->m_buffer);
    if (s->m_info.req.flags & SND_FLAG_COUNTED)
        SndCategoryRemovePlaying(s->m_category);
    if (s->m_task)
        HandleClose(HandleRecOf(s->m_task));
    if (s->m_context) {
        HSndScriptContext context = s->m_context;
        // Cleared before the close, because closing the context closes the script's children and
        // can destroy other sounds while this one is still linked.
        s->m_context = nullptr;
        SndScriptContextClose(context);
    }
    s_scripts.Remove(s);
    SndEnvironmentLeave(s);
    s_all.Remove(s);
    s_checkSnd.Remove(s);
    s_envelopes.Remove(s);
    s_loop3d.Remove(s);
    s_voices.Remove(s);
    delete s;
}

void SndSoundSetVolume(SndSound* s, float volume) {
    // The caller's volume is kept apart from req.volume, which envelopes overwrite; SndAttenuation
    // adds the two.
    s->m_info.req.volume2 = SoundToMillibels(volume);
    SndSoundAttenuate(s);
    if (s->m_context)
        SndScriptSetVolume(s->m_context, volume);
}

void SndSoundSetPosition(SndSound* s, const float position[3]) {
    SoundPlayRequest& r = s->m_info.req;
    if (!(r.flags & SND_FLAG_3D_MOVES))
        return;
    // NaN would pass the threshold test below, since its comparison is false, and would then stay
    // in the position.
    if (!std::isfinite(position[0]) || !std::isfinite(position[1]) || !std::isfinite(position[2]))
        return;
    // The stored position isn't updated for small moves, so slow steps add up until they cross the
    // threshold. It is compared with a squared distance.
    if (DistanceSq(r.position, position) < SndGetTuning().listenerMoveThreshold)
        return;
    r.position[0] = position[0];
    r.position[1] = position[1];
    r.position[2] = position[2];
    SndState().dirty = true;
    if (s->m_buffer)
        Device()->SetPosition(s->m_buffer, r.position);
    if (s->m_context)
        SndScriptSetPosition(s->m_context, r.position);
}

// Destroys finished sounds from the head until it meets one still alive, moves that to the tail
// and stops. Each call so checks at most one living sound, and repeated calls get round the whole
// list.
void SndSoundsCheckFinished() {
    uint32_t now = SndState().now;
    while (SndSound* s = s_checkSnd.Head()) {
        const SoundPlayRequest& r = s->m_info.req;
        bool alive;
        if (r.flags & SND_FLAG_LOOP_TIMED)
            alive = (int64_t)(uint32_t)(now - s->startTime) < (int64_t)r.loopTime;
        else
            alive = s->m_virtual || (s->m_buffer && Device()->IsPlaying(s->m_buffer));
        if (!alive) {
            SndSoundDestroy(s);
            continue;
        }
        s_checkSnd.MoveToTail(s);
        break;
    }
}

void SndSoundsRunScripts() {
    uint32_t now = SndState().now;
    while (SndSound* s = s_scripts.Top()) {
        if ((int32_t)(s->scriptDue - now) > 0)
            break;
        // Taken out before the run because its due time, the heap's order, is about to change.
        s_scripts.Remove(s);
        uint32_t delay = SndScriptRun(s->m_context);
        if (SndScriptTakeEnvironmentRequest(s->m_context))
            SndEnvironmentJoin(s);
        if (!delay) {
            SndSoundDestroy(s);
            continue;
        }
        // Counted from now and not from the old due time, so a late pass doesn't cause a burst of
        // runs. As the delay isn't 0, the script isn't due again in this loop.
        s->scriptDue = now + delay;
        s_scripts.Push(s);
    }
}

void SndSoundsUpdateEnvironments() {
    for (SndSound* s : s_voices.Items())
        if (s->m_buffer && !s->m_virtual)
            SndSoundEnvironmentUpdate(s);
}

// Scripted sounds survive and start over. The first walk only marks them, so that resets, which
// can destroy children, don't disturb it.
void SndSoundsDestroyUnscripted() {
    for (SndSound* s = s_all.Head(); s;) {
        SndSound* next = s_all.Next(s);
        if (s->m_context)
            s->resetPending = true;
        else
            SndSoundDestroy(s);
        s = next;
    }
    // A reset closes the script's children, and a child may be a script of
    // its own: walk again after each one.
    for (SndSound* s = s_all.Head(); s;) {
        if (!s->resetPending) {
            s = s_all.Next(s);
            continue;
        }
        // Cleared before the reset, so each script is reset once and the walk from the head comes
        // to an end.
        s->resetPending = false;
        SndScriptReset(s->m_context);
        s = s_all.Head();
    }
}

uint32_t SndSoundsScriptCount() {
    return s_scripts.Size();
}

// Gives voices to the nearest audible loops of each category, up to its limit, and makes the
// others virtual. With a limit of 2 and loops at distances 5, 8 and 12, the third loses its voice.
void SndSoundsVoicePass() {
    s_audible.clear();
    for (SndSound* s = s_loop3d.Head(); s; s = s_loop3d.Next(s)) {
        if (Audible(s))
            s_audible.push_back(s);
        else
            MakeVirtual(s);
    }
    // Sorting by category key first puts each category's sounds side by side, which the count
    // below needs. Equal distances keep their list order, so two such sounds don't swap voices
    // between passes.
    std::stable_sort(s_audible.begin(), s_audible.end(), [](const SndSound* a, const SndSound* b) {
        if (a->m_category->key != b->m_category->key)
            return a->m_category->key < b->m_category->key;
        return a->distanceSq < b->distanceSq;
    });
    const SndCategory* current = nullptr;
    int32_t count = 0;
    for (SndSound* s : s_audible) {
        if (s->m_category != current) {
            current = s->m_category;
            count = 0;
        }
        if (count >= current->limit) {
            MakeVirtual(s);
            continue;
        }
        ++count;
        // Already playing: it uses up a place but mustn't be started again.
        if (!s->m_virtual)
            continue;
        if (!s->m_buffer && !Streamed(s))
            s->m_buffer = SndSampleTakeBuffer(s->m_sample);
        // A sample that can give no voice leaves its sound virtual.
        if (!s->m_buffer)
            continue;
        s->m_virtual = false;
        s_voices.Push(s);
        PlayOnDevice(s);
    }
}

void SndSoundsAdvanceEnvelopes() {
    SndEngineState& st = SndState();
    uint32_t step = SndGetTuning().envelopeStepMs;
    for (SndSound* s = s_envelopes.Head(); s;) {
        SndSound* next = s_envelopes.Next(s);
        // The step is only a minimum, and the envelope moves by the time that really passed. A
        // sound without a buffer keeps its envTime and catches up in one step when it gets one.
        if (s->m_buffer && st.now - s->envTime >= step) {
            uint32_t dt = st.now - s->envTime;
            s->envTime = st.now;
            SndPlayInfo& info = s->m_info;
            SoundPlayRequest& r = info.req;
            if (r.flags & SND_FLAG_VOLUME_ENVELOPE) {
                int32_t v = info.volume.Step(dt);
                if (v != r.volume) {
                    r.volume = v;
                    SndSoundAttenuate(s);
                }
                // The last value stays in the request. With the flag gone the envelope isn't
                // stepped again, and once no envelope flag is left the sound leaves the list.
                if (info.volume.AtLast())
                    r.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
            }
            if (r.flags & SND_FLAG_PITCH_ENVELOPE) {
                float p = info.pitch.Step(dt);
                if (p != r.pitch) {
                    r.pitch = p;
                    Device()->SetFrequency(s->m_buffer, FrequencyOf(p, s->m_sample->format.nSamplesPerSec));
                }
                if (info.pitch.AtLast())
                    r.flags &= ~SND_FLAG_PITCH_ENVELOPE;
            }
            if (r.flags & SND_FLAG_PAN_ENVELOPE) {
                float p = info.pan.Step(dt);
                if (p != r.pan) {
                    r.pan = p;
                    Device()->SetPan(s->m_buffer, p);
                }
                if (info.pan.AtLast())
                    r.flags &= ~SND_FLAG_PAN_ENVELOPE;
            }
            if ((r.flags & SND_FLAG_LEVEL_METER) && Device()->IsPlaying(s->m_buffer)) {
                uint32_t elapsed = st.now - s->levelTime;
                // Passes at least 1 ms, so the step never gets an empty interval.
                SndSampleLevelStep(s->m_sample, elapsed ? elapsed : 1);
                s->levelTime = st.now;
            }
            if (!(r.flags & ENVELOPE_FLAGS))
                s_envelopes.Remove(s);
        }
        s = next;
    }
}

void SndSoundsRetype(uint32_t type) {
    for (SndSound* s = s_all.Head(); s; s = s_all.Next(s))
        if (SndTypeOf(s->m_info.req.flags) == type)
            SndSoundAttenuate(s);
}

void SndSoundsReattenuate() {
    for (SndSound* s = s_all.Head(); s; s = s_all.Next(s))
        SndSoundAttenuate(s);
}

void SndSoundsFadeOutAll(uint32_t fadeMs) {
    for (SndSound* s : s_voices.Items())
        if (!s->m_virtual && s->m_buffer)
            SndFadeOut(s->m_buffer, fadeMs, s->m_info.req.attenuation);
}

void SndSoundsDestroyAll() {
    // Starts from the head each time, since destroying a scripted sound can take its children out
    // of the list too.
    while (SndSound* s = s_all.Head())
        SndSoundDestroy(s);
}

uint32_t SndSoundsInVoiceQueue() {
    return s_voices.Size();
}

uint32_t SndSoundsPlayingStreams() {
    return s_playingStreams;
}

uint32_t SndSoundsCount() {
    return s_all.Count();
}

bool SndSoundStarted(const SndSound* s) {
    // A looping 3D sound counts as started even without a buffer, as it is only waiting for the
    // voice pass.
    return s->m_buffer || s->m_virtual || s->m_context || s_loop3d.Linked(s);
}

bool SndSoundsCheckListEmpty() {
    return !s_checkSnd.Head();
}

void SndSoundsForEach(void (*fn)(SndSound* sound, void* param), void* param) {
    for (SndSound* s = s_all.Head(); s;) {
        // Read before the call, so fn may destroy the sound it is given, but it must not destroy
        // the one after it.
        SndSound* next = s_all.Next(s);
        fn(s, param);
        s = next;
    }
}

void SndFaderBegin(SndFader* f, float target, uint32_t timeMs) {
    uint32_t now = SndState().now;
    f->start = now;
    f->end = now + timeMs;
    f->from = SndMillibelsToGain(f->attenuation);
    f->to = target;
    f->active = true;
}

bool SndFaderAdvance(SndFader* f) {
    if (!f->active)
        return false;
    uint32_t now = SndState().now;
    // A fade of 0 ms has equal start and end, fails the second test and goes straight to the
    // target.
    if ((int32_t)(now - f->end) <= 0 && (int32_t)(f->start - f->end) < 0) {
        uint32_t span = f->end - f->start;
        // The gain moves in a straight line and is turned into millibels afterwards: from 1 to 0
        // over 1000 ms, 250 ms gives 0.75.
        float v = f->from + (f->to - f->from) * (float)(now - f->start) / (float)(span ? span : 1);
        v = std::min(std::max(v, 0.0f), 1.0f);
        f->attenuation = SoundToMillibels(f->scale * v);
    } else {
        f->attenuation = SoundToMillibels(f->to * f->scale);
        // The finishing step still returns true, so the caller learns of the final value; only
        // later calls return false.
        f->active = false;
    }
    return true;
}

void SndFaderStart(uint32_t type, float target, uint32_t timeMs) {
    // The type indexes the array unchecked, so callers must keep it below SND_NUM_TYPES, as
    // CmdFadeType does for scripts.
    SndFaderBegin(&s_faders[type], target, timeMs);
}

void SndFaderSetScale(uint32_t type, float scale) {
    s_faders[type].scale = scale;
    // Makes the next advance work out the attenuation again with the new scale, even if no fade is
    // under way.
    s_faders[type].active = true;
}

float SndFaderTarget(uint32_t type) {
    return s_faders[type].to;
}

int32_t SndFaderAttenuation(uint32_t type) {
    return s_faders[type].attenuation;
}

void SndFadersPass(bool advanced[]) {
    // The caller's array needs SND_NUM_TYPES entries; true marks a type whose attenuation was
    // worked out again in this pass.
    for (uint32_t type = 0; type < SND_NUM_TYPES; ++type)
        advanced[type] = SndFaderAdvance(&s_faders[type]);
}

void SndFadersReset() {
    for (SndFader& f : s_faders)
        f = SndFader{};
}
