// Sound scripts: small byte-code programs stored as sound files. A script
// plays other sound files (its children) with parameters it computes, waits,
// loops, picks random variations, fades sound types, starts music and chooses
// a reverb preset. The cache builds a script's code once; each sound played
// from it runs its own context.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Riff.h"

DECLARE_HANDLE(HSndScriptCode);
DECLARE_HANDLE(HSndScriptContext);

constexpr uint32_t SND_SCRIPT_CHUNK_NAMES = 1;
constexpr uint32_t SND_SCRIPT_CHUNK_CODE  = 2;
constexpr uint32_t SND_SCRIPT_STACK       = 32;
constexpr uint32_t SND_SCRIPT_REGISTERS   = 32;
constexpr uint32_t SND_SCRIPT_RUN_LIMIT   = 499;
constexpr uint32_t SND_SCRIPT_WAIT_MAX    = 300000;
constexpr uint32_t SND_SCRIPT_CHILD_WAIT  = 500;
constexpr uint32_t SND_SCRIPT_LINGER      = 100;

enum SndScriptOp : uint8_t {
    CmdPushReg, CmdStoreReg, CmdPushInt, CmdPop, CmdAdd, CmdSub, CmdLess, CmdJumpIfZero,
    CmdJumpIfNotZero, CmdJump, CmdEnd, CmdWait, CmdRandom, CmdPlay, CmdSetPan, CmdSetVolume,
    CmdSetPitch, CmdSet3dMode, CmdDiscard, CmdSetLoop, CmdVolumeKey, CmdPanKey, CmdPitchKey,
    CmdSetVolumeMb, CmdSetCategory, CmdPushEventId, CmdPlayMusic, CmdWaitChildren, CmdEqual,
    CmdSetEnvironment, CmdPushMusicPlaying, CmdStopMusic, CmdSetMusicState, CmdPushImportant,
    CmdPushEventArg, CmdTestEventArg, CmdSetLevelMeter, CmdNotify, CmdFadeMusic, CmdRandomOther,
    CmdNotEqual, CmdFadeType, CmdFadeEnvironment, CmdSetDistance, CmdSetScriptParam,
    CmdGetScriptParam, CmdSetParam, CmdGetParam,
    SND_SCRIPT_OPS,
};
static_assert(SND_SCRIPT_OPS == 48, "48 opcodes");

// A command's length in bytes with its operands.
uint32_t SndScriptOpLength(uint8_t op);

// A container without code gives a script that ends at once.
HSndScriptCode    SndScriptCodeCreate(const char16_t fileName[], HRiff riff);
void              SndScriptCodeClose(HSndScriptCode code);
uint32_t          SndScriptCodeNameCount(HSndScriptCode code);
const char16_t*   SndScriptCodeName(HSndScriptCode code, uint32_t index);

HSndScriptContext SndScriptContextCreate(HSndScriptCode code, const float position[3], float distanceScale,
                                         uint32_t flags);
void              SndScriptContextClose(HSndScriptContext context);
// The delay in ms until the next run; 0: the scripted sound ends.
uint32_t SndScriptRun(HSndScriptContext context);
void     SndScriptStop(HSndScriptContext context, uint32_t fadeMs);
void     SndScriptReset(HSndScriptContext context);
void     SndScriptSetPosition(HSndScriptContext context, const float position[3]);
void     SndScriptSetVolume(HSndScriptContext context, float volume);
float    SndScriptGetLevel(HSndScriptContext context);
int32_t  SndScriptGetEnvironmentIndex(HSndScriptContext context);
bool     SndScriptTakeEnvironmentRequest(HSndScriptContext context);
void     SndScriptSetParam(HSndScriptContext context, uint32_t key, int32_t value);

// Tests and checks: the state a context's run leaves.
struct SndScriptState {
    int32_t  pc;
    uint32_t stackCount;
    int32_t  stack[SND_SCRIPT_STACK];
    int32_t  registers[SND_SCRIPT_REGISTERS];
    uint32_t childFlags;
    uint32_t children;
    bool     music;
    float    pan, pitch, distanceScale;
    int32_t  volume;
    int32_t  loopTime;
    uint32_t category;
    uint32_t volumeKeys, panKeys, pitchKeys;
};
void SndScriptGetState(HSndScriptContext context, SndScriptState* state);
