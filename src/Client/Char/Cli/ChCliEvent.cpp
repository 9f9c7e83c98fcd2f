/*
 * Keeps the started sounds' handles in the context's soundArray: each new sound first sweeps out
 * and closes the ended ones, and the release on leaving stops and closes the rest.
 */
#include "Client/Char/Cli/ChCliEvent.h"

#include "Client/Char/Cli/ChCliContext.h"

namespace {
constexpr uint32_t SOUND_RELEASE_FADE_MS = 500;

HSound SoundOf(void* handle) {
    return static_cast<HSound>(handle);
}
} // namespace

void CharCliSoundKeep(HSound sound) {
    if (!sound)
        return;
    TArray<void*>& sounds = CharCliGetContext()->soundArray;
    uint32_t       kept   = 0;
    // Compacts in place: kept never passes i, so no unread handle is overwritten. Playing, ended,
    // playing leaves the first and third, in order.
    for (uint32_t i = 0; i < sounds.Count(); ++i) {
        if (SoundIsPlaying(SoundOf(sounds[i])))
            sounds[kept++] = sounds[i];
        else
            SoundClose(SoundOf(sounds[i]));
    }
    sounds.SetCount(kept);
    // The engine may refuse a sound at once (no voice for it): nothing to keep.
    if (SoundIsPlaying(sound))
        sounds.Add(sound);
    else
        SoundClose(sound);
}

void CharCliSoundsRelease(CharCliContext* context) {
    for (void* handle : context->soundArray) {
        if (!handle)
            continue;
        SoundStop(SoundOf(handle), SOUND_RELEASE_FADE_MS);
        SoundClose(SoundOf(handle));
    }
    context->soundArray.Clear();
}
