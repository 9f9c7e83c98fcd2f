// The OpenAL back end of the sound device (OpenALDevice() in SndDevice.h):
// static samples are AL buffers, voices AL sources, streams client ring
// buffers whose written pieces are queued as pooled AL buffers, and the
// listener's reverb an EFX reverb slot.
#pragma once
#include <cstdint>

// Whether this system can play: OpenAL opens its default device (then
// closes it). When not, reason says why.
bool OpenALProbe(char reason[], uint32_t chars);

// Tests: while on, Open opens a loopback device (44.1 kHz, stereo, 16-bit)
// in place of the default one, and nothing plays until it is rendered.
void OpenALTestUseLoopback(bool on);
// Renders frames of interleaved stereo into out (2 x frames values); false
// when the open device is not a loopback device.
bool OpenALTestRender(int16_t* out, uint32_t frames);
// Tests: the EFX low-pass settings last given to a sound's direct path and
// its send (gain and gain HF), and whether a send is connected.
struct OpenALTestFilters {
    float directGain, directGainHF;
    float sendGain, sendGainHF;
    bool  sendConnected;
};
bool OpenALTestGetFilters(struct SndDevSound* sound, OpenALTestFilters* out);
