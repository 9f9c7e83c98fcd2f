// Small dialogs: the network wait with its cancel button (shown only after a
// delay, so that quick answers never flash a dialog), the confirmation
// countdown that gives up by itself at zero, and the developer dialogs for
// the 3D sound parameters and the text styles.
#pragma once
#include <cstdint>
#include <string>

#include "Engine/Frame/Frame.h"

constexpr float    DLG_NET_CANCEL_DELAY   = 3.0f;
constexpr uint32_t DLG_PARAM_FLAG_NO_WAIT = 7;
constexpr uint32_t DLG_TIMEOUT_NOTIFY     = 10;
constexpr uint32_t DLG_DEV_SOUND_GROUPS   = 23;

int32_t DlgNetCancelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// Create parameter: a DlgMsgCreate* with the coded text; start it with
// FrameSetTimer(dialog, seconds, 0). Button 6 (Enter) answers 12, button 2 (Escape) 8.
int32_t DlgTimeoutProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t DlgDevSoundProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t DlgDevTextProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// The countdown's step: the number shown (code - n) and the code of the
// next timer, for a timer of code `code` that fired `elapsed` seconds late.
struct DlgTimeoutStep {
    uint32_t shown;
    bool     done;
};
DlgTimeoutStep DlgTimeoutAdvance(uint32_t code, float elapsed);

// The developer sound sliders as SoundSet3dParams takes them: {fall-off,
// minimum factor, maximum factor, default distance in inches}.
struct DlgDevSoundValues {
    uint32_t fallOff, minDistance, maxDistance, defaultDistance;
};
void DlgDevSoundParams(const DlgDevSoundValues& v, float out[4]);
const DlgDevSoundValues& DlgDevSoundGetValues();
int32_t                  DlgDevSoundGetGroupValue(uint32_t group);

// The description of text style `index` the developer text dialog lists.
std::u16string DlgDevTextDescribeStyle(uint32_t index, uint32_t font, uint32_t effects, uint32_t red,
                                       uint32_t green, uint32_t blue, float height);
