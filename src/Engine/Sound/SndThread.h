// The decode thread: decodes compressed samples into device sounds, keeps
// streamed sounds' ring buffers filled and fades out stopped sounds, each task
// at its own interval, off the interactive thread.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Engine/Sound/SndDevice.h"

class SndLevelMeter;

DECLARE_HANDLE(HDecodeTask);
using SndDecodeCallback = void (*)(void* param);

constexpr uint32_t SND_STREAM_RULE_BYTES = 0x40000;
constexpr uint32_t SND_AMP_HEADER_BYTES  = 11;
// A whole decode that would make more PCM than this fails.
constexpr uint64_t SND_WHOLE_DECODE_MAX_PCM = 64ull << 20;
constexpr uint32_t SND_STREAM_GRANULES = 152;
constexpr uint32_t SND_STREAM_GAP      = 32;

// The optional "AMP" header: samples to drop at the start and the end.
struct SndAmpHeader {
    bool    present;
    int32_t skip;
    int32_t pad;
};
SndAmpHeader SndParseAmpHeader(const void* data, uint32_t bytes);

int  SndThreadStart();
void SndThreadStop();
// The interactive thread's pass over finished tasks (at most every 166 ms).
void SndThreadRetire();

// A streamed or whole decode of MP3 data; keepAlive (may be null) is duplicated
// so that the data stays valid while the task lives.
HDecodeTask SndDecodeStart(HandleRec* keepAlive, const void* data, uint32_t bytes, uint32_t flags,
                           SndLevelMeter* meter);
HDecodeTask SndPluginStreamStart(uint32_t pluginStreamId);
// 1 when the task has finished: its device sound (with a reference of the
// caller's), buffer size and format. The handle is closed and nulled unless the
// task is a stream that goes on.
int  SndDecodePoll(HDecodeTask* handle, HDevSound* sound, uint32_t* bufferBytes, WAVEFORMATEX* wfx);
// A null callback clears the stored one.
void SndDecodeSetCallback(HDecodeTask handle, SndDecodeCallback callback, void* param);
void SndFadeOut(HDevSound sound, uint32_t fadeMs, int32_t baseAttenuation);
// True when the data is streamed, false when it is decoded whole.
bool SndDecodeStreamRule(const void* data, uint32_t bytes, uint32_t flags);

// Whole-decode tasks alive.
uint32_t SndThreadWholeDecodes();

// Tests: the clock the tasks read, and one service pass run on the calling
// thread while the decode thread is not running.
void     SndThreadSetClock(uint32_t (*clock)());
// While set, SndThreadStart starts no thread: SndThreadServicePass does the work.
void     SndThreadSetManual(bool manual);
uint32_t SndThreadServicePass();
uint32_t SndThreadTaskCount();
