/*
 * Guards a music plug-in reached through a table of function pointers. Binding stores the table
 * and initialises the module, a start hands out a stream id, and the stop, format, read and volume
 * calls act only for the id that is current. One shared instance holds the table, id and state, so
 * one stream counts at a time. The load call binds nothing: it records whether a music path is
 * configured and returns false.
 */
#include "Engine/Sound/Vidudidu/Vidudidu.h"

#include <atomic>

#include "Base/Os/OsReg.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"

namespace {

constexpr uint32_t MUSIC_PATH_CHARS = 512;

struct PluginInstance {
    SndPluginEntryPoints entry{};
    std::atomic<uint32_t> streamId{0};
    std::atomic<uint32_t> state{SND_PLUGIN_NONE};
};

PluginInstance s_instance;

bool AllPresent(const SndPluginEntryPoints& e) {
    return e.initialize && e.destroy && e.setLogging && e.start && e.stop && e.getFormat && e.getData &&
           e.getVolume;
}

// Undoes a load; a plug-in that is installed but failed stays reported as installed.
void CleanUp() {
    // Has to come before the table is cleared, since that loses the pointer.
    if (s_instance.entry.destroy)
        s_instance.entry.destroy();
    s_instance.entry = {};
    s_instance.streamId = 0;
    if (s_instance.state != SND_PLUGIN_INSTALLED)
        s_instance.state = SND_PLUGIN_NONE;
}

bool IsCurrent(uint32_t streamId) {
    // Id 0 stands for no stream, so it is refused even while the stored id is 0 too.
    return streamId && streamId == s_instance.streamId.load();
}

}  // namespace

bool SndPluginLoad() {
    s_instance.state = SND_PLUGIN_NONE;
    char16_t path[MUSIC_PATH_CHARS] = {};
    OsRegReadProgramString(u"DirectSong", u"MusicPath", path, MUSIC_PATH_CHARS);
    if (path[0]) {
        s_instance.state = SND_PLUGIN_INSTALLED;
        LogMsg(LOG_ERROR, "The music plug-in is not available on this platform; music files play instead");
    }
    CleanUp();
    return false;
}

void SndPluginUnload() {
    CleanUp();
}

bool SndPluginBind(const SndPluginEntryPoints& entryPoints) {
    s_instance.entry = entryPoints;
    // The presence check comes first so that a null initialize is never called. When a complete
    // module fails to initialise, CleanUp still calls its destroy.
    if (AllPresent(entryPoints) && entryPoints.initialize()) {
        s_instance.state = SND_PLUGIN_LOADED;
        return true;
    }
    if (!AllPresent(entryPoints))
        s_instance.entry.destroy = nullptr;  // a partial module is not initialised
    CleanUp();
    return false;
}

uint32_t SndPluginStart(const int32_t params[SND_MUSIC_PARAMS]) {
    if (!s_instance.entry.start || !s_instance.entry.start(params))
        return 0;
    s_instance.state = SND_PLUGIN_STREAMING;
    // A second start without a stop moves the id from 1 to 2, and calls still holding 1 are then
    // turned away.
    return ++s_instance.streamId;
}

void SndPluginStop(uint32_t streamId) {
    if (!IsCurrent(streamId))
        return;
    ASSERTMSG(s_instance.entry.stop, "s_instance.stop");
    s_instance.entry.stop();
    // The table stays bound, so another start can follow without a new bind.
    s_instance.streamId = 0;
    s_instance.state = SND_PLUGIN_LOADED;
}

bool SndPluginGetFormat(uint32_t streamId, WAVEFORMATEX* format) {
    if (!IsCurrent(streamId))
        return false;
    ASSERTMSG(s_instance.entry.getFormat, "s_instance.getFormat");
    // The plug-in fills a raw block that SndFormatRead unpacks; if it fails, the caller's format
    // is left untouched.
    uint8_t bytes[WAVE_FORMAT_BYTES] = {};
    if (!s_instance.entry.getFormat(bytes))
        return false;
    SndFormatRead(bytes, format);
    return true;
}

uint32_t SndPluginRead(uint32_t streamId, void* dest, uint32_t bytes) {
    if (!IsCurrent(streamId))
        return 0;
    ASSERTMSG(s_instance.entry.getData, "s_instance.getData");
    uint32_t done = 0;
    while (done < bytes) {
        uint32_t got = s_instance.entry.getData((uint8_t*)dest + done, bytes - done);
        // The plug-in has no more data for now, so the caller gets a short count, possibly 0.
        if (!got)
            break;
        // A plug-in that claims more than it was asked for gives only what fits.
        done += got < bytes - done ? got : bytes - done;
    }
    return done;
}

int SndPluginGetVolume(uint32_t streamId) {
    if (!IsCurrent(streamId))
        return 0;
    ASSERTMSG(s_instance.entry.getVolume, "s_instance.getVolume");
    return s_instance.entry.getVolume(streamId);
}

uint32_t SoundGetPluginState() {
    return s_instance.state;
}
