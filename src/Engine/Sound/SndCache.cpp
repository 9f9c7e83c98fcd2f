/*
 * Carries each sample from a play request to started sounds. SndCacheRequest finds or makes the
 * sample, creates the sound and runs LoadStep, which calls Load and, once that need not wait,
 * StartSounds. A sample that must wait stays in s_pending, and SndCacheLoadPending steps it again.
 * SndSampleAttach and SndSampleDetach keep samples without sounds in s_lru, where SndCacheEvict
 * takes them. The lists, the hash and the byte total are shared and have no lock here, so calls
 * must not overlap.
 */
#include "Engine/Sound/SndCache.h"

#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndTuning.h"

namespace {

constexpr uint32_t MIB = 1u << 20;
constexpr uint8_t  SCRIPT_CONTAINER_TYPE = 8;

// One hash may lead to several samples: the same name with other capability flags, or different
// names that collide.
std::unordered_multimap<uint32_t, SndSample*> s_hash;
// A sample is in s_samples until destroyed, in s_pending while its load or a sound must wait, and
// in s_lru once its last sound has left, longest unused first.
SndList<SndSample, &SndSample::pendingLink> s_pending;
SndList<SndSample, &SndSample::lruLink>     s_lru;
SndList<SndSample, &SndSample::allLink>     s_samples;
uint32_t s_cacheBytes;
uint32_t s_budget = 16 * MIB;
uint32_t s_decodes;  // whole decodes running
SoundFileSourceProc s_fileSource;

void AddBytes(SndSample* sample, uint32_t bytes) {
    sample->m_cacheBytes += bytes;
    s_cacheBytes += bytes;
}

void SubtractBytes(SndSample* sample, uint32_t bytes) {
    // The counts are unsigned: taking off more than was added would wrap to a huge total and set
    // off eviction.
    ASSERTMSG(s_cacheBytes >= bytes, "s_cacheBytes >= m_cacheBytes");
    ASSERTMSG(sample->m_cacheBytes >= bytes, "m_cacheBytes >= m_bufferSize");
    sample->m_cacheBytes -= bytes;
    s_cacheBytes -= bytes;
}

void CloseFile(SndSample* sample) {
    if (sample->data) {
        ASSERTMSG(sample->m_file, "m_file");
        FileUnlock(sample->m_file, sample->data);
        sample->data = nullptr;
        sample->dataBytes = 0;
    }
    if (sample->m_file) {
        HandleClose(HandleRecOf(sample->m_file));
        sample->m_file = nullptr;
    }
}

// False while the file cannot be read: then the sample is either on its way
// (awaitingFile) or unavailable, reported once.
bool OpenFile(SndSample* sample) {
    uint32_t error = 0;
    sample->m_file = SndFileOpen(sample->name, &error);
    sample->awaitingFile = false;
    if (sample->m_file)
        return true;
    const FileId id = FileNameToId(sample->name);
    // A file the archive does not hold yet may be fetched; the source is
    // asked on every try so that it can tell when the file will never come.
    if (id && s_fileSource && FileArchiveHasDefault() && s_fileSource(id) == SOUND_FILE_COMING) {
        sample->awaitingFile = true;
        return false;
    }
    if (id)
        LogMsg(LOG_ERROR, "Sound '%#08x' not found", id);
    else
        LogMsg(LOG_ERROR, "Sound '%S' not found", sample->name);
    sample->available = false;
    return false;
}

// The sample must have no sounds left, but it may still be pending or decoding; a decode under way
// is then taken out of s_decodes.
void DestroySample(SndSample* sample) {
    ASSERTMSG(!sample->sounds.Head(), "!m_sounds.Head()");
    if (sample->buffer)
        SndGetDevice()->ReleaseSound(sample->buffer);
    SubtractBytes(sample, sample->m_cacheBytes);
    CloseFile(sample);
    if (sample->script)
        SndScriptCodeClose(sample->script);
    if (sample->task) {
        HandleClose(HandleRecOf(sample->task));
        --s_decodes;
    }
    if (sample->meter)
        SndLevelMeterRelease(sample->meter);
    s_pending.Remove(sample);
    s_lru.Remove(sample);
    s_samples.Remove(sample);
    auto range = s_hash.equal_range(sample->hash);
    // Other samples may share the hash, so the entry is matched by pointer; erase invalidates the
    // iterator, hence the break.
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == sample) {
            s_hash.erase(it);
            break;
        }
    }
    delete sample;
}

bool Droppable(uint32_t flags) {
    return !(flags & SND_FLAG_LOOPING) && SndTypeOf(flags) <= 2;
}

// Reads, recognises and decodes the sample's file; false while it must wait.
bool Load(SndSample* s) {
    // Nothing more to load. A dropped sample is not among these, so a later request tries it
    // again.
    if (s->buffer || s->script || (s->m_flags & SND_FLAG_STREAMING) || !s->available)
        return true;
    if (!s->task) {
        if (!s->m_file && s->awaitingFile) {
            // Still on its way means wait; otherwise OpenFile has marked it unavailable and the
            // load is over.
            if (!OpenFile(s))
                return !s->awaitingFile;
        } else if (!s->m_file) {
            // A sample dropped for its muted type or the decode limit is read
            // again: it holds no bytes and might never be evicted.
            if (!s->dropped) {
                // No file, not awaited and not dropped: SndSampleTakeBuffer gave the buffer up,
                // and the file is not read a second time.
                s->available = false;
                return true;
            }
            s->dropped = false;
            if (!OpenFile(s))
                return true;
        }
        if (!FileIsReady(s->m_file))
            return false;
        s->data = FileLock(s->m_file, &s->dataBytes);
        if (RiffGetType(s->dataBytes, s->data) == SCRIPT_CONTAINER_TYPE) {
            // Outside bytes: a malformed script makes the sample unavailable.
            if (HRiff riff = RiffTryOpen(0, s->dataBytes, s->data)) {
                s->script = SndScriptCodeCreate(s->name, riff);
                RiffClose(riff);
                AddBytes(s, s->dataBytes);
            } else {
                s->available = false;
            }
            CloseFile(s);
            return true;
        }
        uint32_t type = SndTypeOf(s->m_flags);
        // Tested before the stream rule, so a file that would stream can be dropped too. With a
        // limit of 4 and 4 decodes running, a one-shot sample of type 1 is dropped, while a
        // looping one goes on.
        if (Droppable(s->m_flags) &&
            (SoundGetTypeVolume(type) < 0.01f || s_decodes >= SndGetTuning().decodeTaskLimit)) {
            CloseFile(s);
            s->dropped = true;
            return true;
        }
        if ((s->m_flags & SND_FLAG_LEVEL_METER) && !s->meter)
            s->meter = SndLevelMeterCreate(0);
        // The file stays open and locked, since SndSampleStreamTask hands its bytes to each
        // voice's task. The flag lies outside SND_CACHE_FLAG_MASK, so SndCacheFind still matches
        // the sample.
        if (SndDecodeStreamRule(s->data, s->dataBytes, s->m_flags)) {
            s->m_flags |= SND_FLAG_STREAMING;
            return true;
        }
        s->task = SndDecodeStart(HandleRecOf(s->m_file), s->data, s->dataBytes, s->m_flags & ~SND_FLAG_STREAMING,
                                 s->meter);
        ++s_decodes;
    }
    HDevSound sound = nullptr;
    uint32_t bytes = 0;
    WAVEFORMATEX format{};
    if (!SndDecodePoll(&s->task, &sound, &bytes, &format))
        return false;
    s->task = nullptr;
    // Counted down on failure too; a null sound then makes the sample unavailable.
    --s_decodes;
    s->available = sound != nullptr;
    s->buffer = sound;
    if (sound) {
        s->m_bufferSize = bytes;
        AddBytes(s, bytes);
        s->format = format;
    }
    CloseFile(s);
    return true;
}

// Starts the sounds that wait for the sample; true while some still wait.
bool StartSounds(SndSample* s) {
    bool waiting = false;
    for (SndSound* sound = s->sounds.Head(); sound;) {
        SndSound* next = s->sounds.Next(sound);
        if (SndSoundStarted(sound)) {
            sound = next;
            continue;
        }
        if ((s->m_flags & SND_FLAG_STREAMING) && s->available && !SndSoundStartStream(sound)) {
            waiting = true;
            sound = next;
            continue;
        }
        if (s->script)
            SndSoundStartScript(sound, s->script);
        else if (!SndSoundStart(sound))
            SndSoundDestroy(sound);
        // A start may have ended other sounds of this sample: walk again.
        sound = s->sounds.Head();
        waiting = false;
    }
    return waiting;
}

void LoadStep(SndSample* s) {
    // Sounds start only once Load returns true. MoveToTail also puts back a sample that had left
    // the list, as when a loaded streaming sample gets a new sound.
    bool waiting = !Load(s) || StartSounds(s);
    if (waiting)
        s_pending.MoveToTail(s);
    else
        s_pending.Remove(s);
}

}  // namespace

HFile SndFileOpen(const char16_t name[], uint32_t* error) {
    // An archive file's name with no archive open (a test, a tool) is missing.
    if (FileNameToId(name) && !FileArchiveHasDefault()) {
        *error = 2;
        return nullptr;
    }
    return FileOpen(name, FILE_OPEN_READ, error);
}

void SoundSetFileSource(SoundFileSourceProc source) {
    s_fileSource = source;
}

// 1024 MB gives 16 MiB with the OpenAL or default setting but 64 MiB with another; 300 MB gives 32
// MiB there, and below 272 MB the setting makes no difference.
uint32_t SndCacheBudgetFor(uint32_t memoryMb, uint32_t deviceSetting) {
    if (memoryMb < 272 || deviceSetting == SND_DEVICE_OPENAL || deviceSetting == SND_DEVICE_DEFAULT)
        return 16 * MIB;
    if (memoryMb < 400)
        return 32 * MIB;
    return 64 * MIB;
}

// Frees nothing itself: a smaller budget takes effect at the next SndCacheEvict.
void SndCacheSetBudget(uint32_t memoryMb) {
    if (!memoryMb) {
        MemStatus status{};
        MemGetStatus(&status);
        memoryMb = status.totalPhys;
    }
    s_budget = SndCacheBudgetFor(memoryMb, SoundGetDeviceSetting());
}

SndSample* SndCacheFind(const char16_t fileName[], uint32_t flags) {
    char16_t name[SND_CACHE_NAME_CHARS + 1];
    StrCopy(name, fileName, SND_CACHE_NAME_CHARS + 1);
    auto range = s_hash.equal_range(StrHashI(name));
    for (auto it = range.first; it != range.second; ++it) {
        SndSample* s = it->second;
        // Flags 0x110 and 0x100 share a sample, as looping is outside the mask; 0x100 and 0x300 do
        // not.
        if ((s->m_flags & SND_CACHE_FLAG_MASK) == (flags & SND_CACHE_FLAG_MASK) && !StrCmpI(s->name, name))
            return s;
    }
    return nullptr;
}

void SndCacheRequest(const char16_t fileName[], CSoundHandle* handle, const SndPlayInfo& info) {
    uint32_t flags = info.req.flags;
    if (SndSample* s = SndCacheFind(fileName, flags)) {
        // The request is ignored while the sample has any sound, even one still waiting to start.
        if ((flags & SND_FLAG_NO_OVERLAP) && s->sounds.Head())
            return;
        SndSoundCreate(s, handle, info);
        LoadStep(s);
        return;
    }
    SndSample* s = new SndSample;
    StrCopy(s->name, fileName, SND_CACHE_NAME_CHARS + 1);
    s->hash = StrHashI(s->name);
    // Later requests leave these flags alone: type, looping and level meter follow the first
    // request.
    s->m_flags = flags;
    s_hash.emplace(s->hash, s);
    s_samples.PushBack(s);
    OpenFile(s);
    s_pending.PushBack(s);
    SndSoundCreate(s, handle, info);
    LoadStep(s);
}

void SndCacheLoadPending() {
    // LoadStep moves waiting samples to the tail, so a walk of the list itself would meet them
    // again and might never end. The copy gives each one step per call.
    std::vector<SndSample*> pending;
    for (SndSample* s = s_pending.Head(); s; s = s_pending.Next(s))
        pending.push_back(s);
    for (SndSample* s : pending)
        LoadStep(s);
}

void SndCacheEvict() {
    // A total equal to the budget already evicts. Samples in use are not in s_lru, so they can
    // hold the total above it.
    while (s_cacheBytes >= s_budget && s_lru.Head())
        DestroySample(s_lru.Head());
}

void SndCacheReleaseSamples() {
    for (SndSample* s = s_samples.Head(); s;) {
        SndSample* next = s_samples.Next(s);
        if (!s->script)
            DestroySample(s);
        s = next;
    }
}

void SndCacheFree() {
    while (SndSample* s = s_samples.Head())
        DestroySample(s);
    ASSERTMSG(!s_pending.Head(), "!s_pending.Head()");
    ASSERTMSG(!s_lru.Head(), "!s_lru.Head()");
    s_decodes = 0;
}

bool SndCacheWaitsForFiles() {
    for (SndSample* s = s_pending.Head(); s; s = s_pending.Next(s))
        if (s->m_file && !s->data && !s->task && !FileIsReady(s->m_file))
            return true;
    return false;
}

uint32_t SndCacheBytes() {
    return s_cacheBytes;
}

uint32_t SndCacheBudget() {
    return s_budget;
}

uint32_t SndCacheSampleCount() {
    return s_samples.Count();
}

uint64_t SndCacheSampleBytes() {
    uint64_t sum = 0;
    for (SndSample* s = s_samples.Head(); s; s = s_samples.Next(s))
        sum += s->m_cacheBytes;
    return sum;
}

HDevSound SndSampleTakeBuffer(SndSample* sample) {
    if (!sample->available || !sample->buffer)
        return nullptr;
    ASSERTMSG(!(sample->m_flags & SND_FLAG_STREAMING), "!(m_flags & SND_FLAG_STREAMING)");
    ISoundDevice* device = SndGetDevice();
    // Each sound gets its own duplicate and the sample keeps the original. When that fails the
    // sample is left with neither buffer nor file, and the next Load marks it unavailable.
    if (HDevSound dup = device->DuplicateSound(sample->buffer))
        return dup;
    // No voice can be made: the sample gives its device sound up.
    device->ReleaseSound(sample->buffer);
    sample->buffer = nullptr;
    SubtractBytes(sample, sample->m_cacheBytes);
    return nullptr;
}

void SndSampleAttach(SndSample* sample, SndSound* sound) {
    sample->sounds.PushBack(sound);
    s_lru.Remove(sample);
}

void SndSampleDetach(SndSample* sample, SndSound* sound) {
    sample->sounds.Remove(sound);
    // The tail is the most recently used end; eviction takes from the head.
    if (!sample->sounds.Head())
        s_lru.MoveToTail(sample);
}

HDecodeTask SndSampleStreamTask(SndSample* sample, uint32_t flags) {
    // One task per voice, all given the same bytes and meter; s_decodes does not count them.
    return SndDecodeStart(HandleRecOf(sample->m_file), sample->data, sample->dataBytes, flags | SND_FLAG_STREAMING,
                          sample->meter);
}

void SndSampleAddStreamBytes(SndSample* sample, uint32_t bytes) {
    // The charge adds up per voice while m_bufferSize keeps the last: two streams of 65536 bytes
    // make m_cacheBytes 131072. SndSampleReturnStreamBytes must take off the same amounts.
    sample->m_bufferSize = bytes;
    AddBytes(sample, bytes);
}

void SndSampleReturnStreamBytes(SndSample* sample, uint32_t bytes) {
    SubtractBytes(sample, bytes);
}

void SndSampleMarkUnavailable(SndSample* sample) {
    // Lasts until the sample is destroyed, as Load returns early from now on, even with a decode
    // under way.
    sample->available = false;
}

bool SndSampleIsScript(const SndSample* sample) {
    return sample->script != nullptr;
}

float SndSampleLevelStep(SndSample* sample, uint32_t elapsedMs) {
    if (sample->meter)
        sample->lastLevel = SndLevelMeterStep(sample->meter, elapsedMs);
    return sample->lastLevel;
}
