/*
 * Queues music requests as records and drives only the head of the list, one step per
 * SndMusicUpdate: open a file or plug-in stream, start and poll its decode task, play, stop, end.
 * SndMusicPlay appends a record tied to its handle by pointers both ways, and whichever side goes
 * first clears the other's pointer. Stop leaves the record in the list; a later update destroys it
 * once it has ended.
 */
#include "Engine/Sound/SndMusic.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Riff.h"
#include "Base/Rtl/Str.h"
#include "Engine/Sound/SndCache.h"
#include "Engine/Sound/SndCategory.h"
#include "Engine/Sound/SndMain.h"
#include "Engine/Sound/SndTuning.h"
#include "Engine/Sound/Vidudidu/Vidudidu.h"

namespace {

constexpr uint32_t MUSIC_KEY            = HandleKey("amus");
constexpr uint32_t MUSIC_ENVELOPE_MS    = 49;
constexpr uint8_t  SCRIPT_CONTAINER_TYPE = 8;

class CMusicHandle;

struct MusicRecord {
    SndLink<MusicRecord> link;
    CMusicHandle*  owner = nullptr;
    HDecodeTask    m_decodeTask = nullptr;
    SndPlayInfo    info;
    HDevSound      sound = nullptr;
    int32_t        m_state = SND_MUSIC_OPEN;
    HFile          file = nullptr;
    const void*    data = nullptr;
    uint32_t       dataBytes = 0;
    uint32_t       envTime = 0;
    uint32_t       fadeMs = SND_MUSIC_FADE_MS;
    WAVEFORMATEX   format{};
    char16_t       name[SND_CACHE_NAME_CHARS + 1] = {};
};

class CMusicHandle final : public HandleObject {
public:
    ~CMusicHandle() override;
    MusicRecord* m_record = nullptr;
};

SndList<MusicRecord, &MusicRecord::link> s_music;
int32_t s_pluginParams[SND_MUSIC_PARAMS] = {1, 0, 0, 0, 0, 0};

ISoundDevice* Device() {
    return SndGetDevice();
}

// Stores the result in the request even with no sound yet, because Load hands that request to the
// device's Play and Stop passes the stored value to the fade.
void Attenuate(MusicRecord* r) {
    SoundPlayRequest& req = r->info.req;
    int32_t a = SndAttenuation(req, SndCategoryFind(SND_CATEGORY_MUSIC));
    req.attenuation = a;
    if (r->sound)
        Device()->SetVolume(r->sound, a);
}

void Completion(void* param) {
    MusicRecord* r = static_cast<MusicRecord*>(param);
    // The pointer is compared with the head before it is dereferenced, so a param that is no
    // longer the head is ignored.
    if (r == s_music.Head())
        r->m_state = SND_MUSIC_ENDED;
}

// Begins the end of a track without freeing it. With a decode task the record stays in STOPPING
// until Completion runs. Without one, as for a request still waiting its turn, it is ENDED at
// once, and the update that finds it at the head destroys it.
void Stop(MusicRecord* r) {
    if (r->m_state == SND_MUSIC_STOPPING || r->m_state == SND_MUSIC_ENDED)
        return;
    if (r->sound) {
        if (Device()->IsPlaying(r->sound))
            SndFadeOut(r->sound, r->fadeMs, r->info.req.attenuation);
        Device()->ReleaseSound(r->sound);
        r->sound = nullptr;
    }
    if (r->m_decodeTask) {
        r->m_state = SND_MUSIC_STOPPING;
        SndDecodeSetCallback(r->m_decodeTask, Completion, r);
    } else {
        r->m_state = SND_MUSIC_ENDED;
    }
}

void Destroy(MusicRecord* r) {
    if (r->owner)
        r->owner->m_record = nullptr;
    if (r->m_decodeTask) {
        // The callback is dropped before the record goes, since its param is this record. The task
        // is closed ahead of the unlock below because it was started on the locked data.
        SndDecodeSetCallback(r->m_decodeTask, nullptr, nullptr);
        HandleClose(HandleRecOf(r->m_decodeTask));
    }
    if (r->data)
        FileUnlock(r->file, r->data);
    if (r->file)
        HandleClose(HandleRecOf(r->file));
    if (r->sound)
        Device()->ReleaseSound(r->sound);
    s_music.Remove(r);
    delete r;
}

bool Open(MusicRecord* r) {
    // Requests with SND_FLAG_MUSIC_FILE skip the plug-in; for the others a zero stream falls
    // through to the file.
    if (!(r->info.req.flags & SND_FLAG_MUSIC_FILE)) {
        if (uint32_t stream = SndPluginStart(s_pluginParams)) {
            r->m_decodeTask = SndPluginStreamStart(stream);
            r->info.req.volume = SndPluginGetVolume(stream);
            r->m_state = SND_MUSIC_LOADING;
            return true;
        }
    }
    uint32_t error = 0;
    r->file = SndFileOpen(r->name, &error);
    if (!r->file) {
        if (FileId id = FileNameToId(r->name))
            LogMsg(LOG_ERROR, "Music '%#08x' failed to open (%d)", id, (int)error);
        else
            LogMsg(LOG_ERROR, "Music '%S' failed to open (%d)", r->name, (int)error);
        return false;
    }
    r->m_state = SND_MUSIC_LOADING;
    return true;
}

// Returns true to be called again next update. A file track waits for its bytes, locks them and
// starts the task; later calls poll that task until there is a sound to play. False makes
// SndMusicUpdate destroy the record.
bool Load(MusicRecord* r) {
    if (r->m_decodeTask) {
        HDevSound sound = nullptr;
        uint32_t bytes = 0;
        if (!SndDecodePoll(&r->m_decodeTask, &sound, &bytes, &r->format))
            return true;
        if (!sound)
            return false;
        r->sound = sound;
        Attenuate(r);
        Device()->Play(r->info.req, r->format, sound);
        r->envTime = SndState().now;
        r->m_state = SND_MUSIC_PLAYING;
        return true;
    }
    if (!FileIsReady(r->file))
        return true;
    r->data = FileLock(r->file, &r->dataBytes);
    if (!r->dataBytes || RiffGetType(r->dataBytes, r->data) == SCRIPT_CONTAINER_TYPE)
        return false;
    r->m_decodeTask = SndDecodeStart(HandleRecOf(r->file), r->data, r->dataBytes, SND_FLAG_STREAMING, nullptr);
    ASSERTMSG(r->m_decodeTask, "m_decodeTask");
    return true;
}

void Play(MusicRecord* r) {
    uint32_t now = SndState().now;
    SoundPlayRequest& req = r->info.req;
    // The envelope advances only after at least 50 ms: with 16 ms frames the differences 16, 32
    // and 48 do nothing, and 64 steps it by 64. The unsigned subtraction stays right when the
    // clock wraps.
    if ((req.flags & SND_FLAG_VOLUME_ENVELOPE) && now - r->envTime > MUSIC_ENVELOPE_MS) {
        int32_t v = r->info.volume.Step(now - r->envTime);
        if (v != req.volume) {
            req.volume = v;
            Attenuate(r);
        }
        if (r->info.volume.AtLast())
            req.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
    }
    if (now - r->envTime > MUSIC_ENVELOPE_MS)
        r->envTime = now;
    if (!Device()->IsPlaying(r->sound))
        Stop(r);
}

// One frame of the playing record; false once it has ended.
bool Run(MusicRecord* r) {
    switch (r->m_state) {
        case SND_MUSIC_OPEN:
            return Open(r);
        case SND_MUSIC_LOADING:
            return Load(r);
        case SND_MUSIC_PLAYING:
            Play(r);
            return true;
        case SND_MUSIC_STOPPING:
            return true;
        case SND_MUSIC_ENDED:
            return false;
        default:
            NO_VALID_CASE(m_state);
            return false;
    }
}

MusicRecord* RecordOf(HMusic handle) {
    auto* h = static_cast<CMusicHandle*>(HandleGetObject(HandleRecOf(handle), MUSIC_KEY));
    return h ? h->m_record : nullptr;
}

}  // namespace

CMusicHandle::~CMusicHandle() {
    if (MusicRecord* r = m_record) {
        // Unlinked first, since the record outlives this handle and Destroy would otherwise write
        // through owner.
        r->owner = nullptr;
        m_record = nullptr;
        Stop(r);
    }
}

HMusic SndMusicPlay(const char16_t fileName[], const SndPlayInfo& info) {
    ASSERTMSG(!(info.req.flags & SND_FLAG_NO_HANDLE), "!(info.flags & SND_FLAG_NO_HANDLE)");
    CMusicHandle* handle = new CMusicHandle;
    HMusic result = reinterpret_cast<HMusic>(HandleCreate(handle, "HMusic", MUSIC_KEY, nullptr, nullptr));
    // On the null device the handle gets no record, so it reads as not playing.
    if (SndIsNullDevice())
        return result;
    MusicRecord* r = new MusicRecord;
    r->info = info;
    SoundPlayRequest& req = r->info.req;
    req.flags = (req.flags & ~SND_TYPE_MASK) | SND_TYPE_MUSIC | SND_FLAG_STREAMING | SND_FLAG_CATEGORY;
    req.category = SND_CATEGORY_MUSIC;
    if (!(req.flags & SND_FLAG_VOLUME))
        req.volume = 0;
    // An envelope with no keys is switched off so that Play does not step it; otherwise its value
    // at time 0 replaces the volume given.
    if (r->info.volume.keys.empty())
        req.flags &= ~SND_FLAG_VOLUME_ENVELOPE;
    else
        req.volume = r->info.volume.Step(0);
    r->owner = handle;
    handle->m_record = r;
    StrCopy(r->name, fileName, SND_CACHE_NAME_CHARS + 1);
    MusicRecord* first = s_music.Head();
    // An overlay at the head is left to run to its end, and the new record waits behind it.
    if (first && !(first->info.req.flags & SND_FLAG_MUSIC_OVERLAY))
        Stop(first);
    s_music.PushBack(r);
    return result;
}

void SndMusicClose(HMusic handle) {
    HandleCloseOpt(HandleRecOf(handle));
}

bool SndMusicIsPlaying(HMusic handle) {
    // True for as long as the record exists, so also while it waits, loads or fades.
    return RecordOf(handle) != nullptr;
}

void SndMusicSetVolume(HMusic handle, float volume) {
    ASSERTMSG(handle, "handle");
    MusicRecord* r = RecordOf(handle);
    if (!r)
        return;
    r->info.req.volume2 = SoundToMillibels(volume);
    Attenuate(r);
}

void SndMusicRetype(uint32_t type) {
    if (type != SND_TYPE_MUSIC)
        return;
    // Waiting records need no update here: Load computes their attenuation when they start.
    if (MusicRecord* r = s_music.Head())
        Attenuate(r);
}

void SndMusicUpdate() {
    MusicRecord* first = s_music.Head();
    if (!first || Run(first))
        return;
    // With A ended and B and C waiting, A and B are destroyed and C is opened by the next update.
    Destroy(first);
    // Only the newest waiting request survives.
    while (s_music.Count() > 1)
        Destroy(s_music.Head());
}

void SndMusicFade(uint32_t fadeMs) {
    if (fadeMs >= SND_MUSIC_FADE_MAX_MS)
        fadeMs = SND_MUSIC_FADE_MAX_MS;
    // Waiting requests are dropped from the tail so that the head, which may be sounding, stays to
    // fade. If it is already stopping, the new fade time changes nothing.
    while (s_music.Count() > 1)
        Destroy(s_music.Tail());
    if (MusicRecord* r = s_music.Head()) {
        r->fadeMs = fadeMs;
        Stop(r);
    }
}

void SndMusicStopAll() {
    while (s_music.Count() > 1)
        Destroy(s_music.Tail());
    if (MusicRecord* r = s_music.Head())
        Stop(r);
}

// Frees the records at once, with no fade or wait; handles still open are left without a record.
void SndMusicFreeAll() {
    while (MusicRecord* r = s_music.Head())
        Destroy(r);
}

void SndMusicSetParams(int32_t p3, int32_t p4, int32_t p5) {
    s_pluginParams[3] = p3;
    s_pluginParams[4] = p4;
    s_pluginParams[5] = p5;
}

void SndMusicSetPluginParam(uint32_t index, int32_t value) {
    if (index == 1 || index == 2)
        s_pluginParams[index] = value;
}

int32_t SndMusicStateOf(HMusic handle) {
    MusicRecord* r = RecordOf(handle);
    return r ? r->m_state : -1;
}

bool SndMusicWaitsForFile() {
    MusicRecord* r = s_music.Head();
    return r && r->file && !r->data && !FileIsReady(r->file);
}

uint32_t SndMusicRecordCount() {
    return s_music.Count();
}

HDevSound SndMusicPlayingSound() {
    MusicRecord* r = s_music.Head();
    return r ? r->sound : nullptr;
}
