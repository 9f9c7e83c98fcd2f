// A character's speech and lip sync: the speech sound that follows the
// character, and the mouth layer whose phase follows the level of the sound
// that drives it.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Sound/Sound.h"

// The mouth layer's sequence, played as a blended layer of deformers.
constexpr uint32_t CHAR_MOUTH_SEQUENCE = 0x339ec012;
// Speech flags: the sound drives the mouth (and so gets a level meter).
constexpr uint32_t CHAR_SPEECH_LIP_SYNC = 0x10000;

struct CharSpeech {
    HSound speech  = nullptr;  // the current speech sound
    HSound lipSync = nullptr;  // a second handle to the sound that drives the mouth
};

// Plays fileName in 3D at position unless the current speech still plays (a
// finished one is let go first). False when nothing new started.
bool CharSpeechPlay(CharSpeech* s, HModel model, const char16_t fileName[], uint32_t flags, bool player,
                    const Vec3& position);
// The mouth follows sound (the character keeps a handle of its own); any
// lip sync before ends.
void CharLipSyncStart(CharSpeech* s, HModel model, HSound sound);
// Stops the driving sound, lets its handle go and stops the mouth layer.
void CharLipSyncStop(CharSpeech* s, HModel model);
// Each frame: the speech follows the character or is let go once finished;
// the mouth takes the driving sound's level as the fraction of its layer, or
// stops with the sound.
void CharSpeechStep(CharSpeech* s, HModel model, const Vec3& position);
// The character goes: both handles are let go (the sounds play on).
void CharSpeechRelease(CharSpeech* s, HModel model);
