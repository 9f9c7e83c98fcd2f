/*
 * Plays one speech sound at a time for a character and moves the model's mouth by its loudness.
 * CharSpeech holds two handles, the speech and a duplicate for the lip sync, each closed on its
 * own. After a start, CharSpeechStep must run regularly: it moves the sound, sets the mouth and
 * lets go of handles that are done.
 */
#include "Client/AgentView/AvCharSpeech.h"

#include <algorithm>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Model/MdlAnimModel.h"

namespace {

void SpeechClose(HSound* h) {
    if (*h) {
        SoundClose(*h);
        *h = nullptr;
    }
}

} // namespace

bool CharSpeechPlay(CharSpeech* s, HModel model, const char16_t fileName[], uint32_t flags, bool player,
                    const Vec3& position) {
    // A speech still playing wins and the new one is refused; the handle of a finished one is
    // closed below.
    if (s->speech && SoundIsPlaying(s->speech))
        return false;
    SpeechClose(&s->speech);
    const float at[3] = {position.x, position.y, position.z};
    // A handle is kept, so the caller's no-handle bit cannot stand; the
    // speech moves with the character.
    uint32_t play = (flags & ~SND_FLAG_NO_HANDLE) | SND_FLAG_3D_MOVES | (player ? SND_FLAG_IMPORTANT : 0);
    play &= ~SND_PLAY3D_NOT_ALLOWED;
    s->speech = SoundPlay3d(fileName, play, at, 0.0f);
    if (!s->speech)
        return false;
    if (flags & CHAR_SPEECH_LIP_SYNC)
        CharLipSyncStart(s, model, s->speech);
    return true;
}

void CharLipSyncStart(CharSpeech* s, HModel model, HSound sound) {
    // The earlier lip sync must end first, or its handle would be overwritten and lost.
    CharLipSyncStop(s, model);
    ASSERTMSG(!s->lipSync, "!m_lipSyncSound");
    if (!sound)
        return;
    // With its own handle the lip sync can go on reading the level after the speech handle is
    // closed.
    s->lipSync = reinterpret_cast<HSound>(HandleDuplicate(HandleRecOf(sound)));
    if (model)
        ModelPlayDeformers(model, CHAR_MOUTH_SEQUENCE, 1.0f, 0);
}

void CharLipSyncStop(CharSpeech* s, HModel model) {
    if (!s->lipSync)
        return;
    if (SoundIsPlaying(s->lipSync))
        SoundStop(s->lipSync, 0);
    SpeechClose(&s->lipSync);
    if (model)
        ModelStopDeformers(model, CHAR_MOUTH_SEQUENCE);
}

void CharSpeechStep(CharSpeech* s, HModel model, const Vec3& position) {
    const float at[3] = {position.x, position.y, position.z};
    // A failed move is taken as the end of the speech, and its handle is let go.
    if (s->speech && !SoundSetPosition(s->speech, at))
        SpeechClose(&s->speech);
    if (!s->lipSync)
        return;
    if (!SoundIsPlaying(s->lipSync)) {
        CharLipSyncStop(s, model);
        return;
    }
    // A level of 1.3 is held to 1.0, the end of the mouth sequence's range here.
    if (model)
        ModelSetDeformersPosition(model, CHAR_MOUTH_SEQUENCE, std::clamp(SoundGetLevel(s->lipSync), 0.0f, 1.0f));
}

void CharSpeechRelease(CharSpeech* s, HModel model) {
    // Unlike CharLipSyncStop, this closes the handle without stopping the sound, and it stops the
    // mouth even when no lip sync is held.
    SpeechClose(&s->lipSync);
    if (model)
        ModelStopDeformers(model, CHAR_MOUTH_SEQUENCE);
    SpeechClose(&s->speech);
}
