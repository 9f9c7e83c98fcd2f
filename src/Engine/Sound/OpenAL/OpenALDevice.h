// The OpenAL back end of the sound device (OpenALDevice() in SndDevice.h):
// static samples are AL buffers, voices AL sources, streams client ring
// buffers whose written pieces are queued as pooled AL buffers, and the
// listener's reverb an EFX reverb slot.
#pragma once
#include <cstdint>

// Whether this system can play: OpenAL opens its default device (then
// closes it). When not, reason says why.
bool OpenALProbe(char reason[], uint32_t chars);

// Opening the system's device waits on the system (a sound server's
// connection, the mixer thread's start): OpenALOpenAhead starts that open on
// a thread of its own, so that the wait passes beside other start-up work,
// and the device's Open takes what it opened (a loopback open never does).
// OpenALDropAhead waits for it and closes what no Open took.
void OpenALOpenAhead();
void OpenALDropAhead();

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
