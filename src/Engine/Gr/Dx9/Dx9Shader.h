// The state vocabulary of both back ends and the Direct3D 9 state cache.
//
// A pass's device state is three kinds of compact blocks: a render-state
// block {mask 0..31, mask 32..63, values...}, and per stage a sampler-state
// and a texture-stage-state block {mask, values...}, values in ascending state
// order. A block is complete: every state it leaves out is at its default, so
// only states with a default may appear in one. Applying a block sends only
// what differs from what the device holds.
#pragma once
#include <cstdint>

#include "Engine/Gr/Dx9/Dx9Context.h"

constexpr uint32_t NODEF = 0xFFFFFFFF;

// Raw table entries, NODEF where a state has none.
uint32_t IDxShaderRenderStateTable(uint32_t index);
uint32_t IDxShaderSamplerStateTable(uint32_t index);
uint32_t IDxShaderStageStateTable(uint32_t stage, uint32_t index);

// Defaults; a state without one is fatal (the stage index's own coordinate
// set excepted).
uint32_t IDxShaderGetRenderStateDefault(uint32_t index);
uint32_t IDxShaderGetSamplerStateDefault(uint32_t index);
uint32_t IDxShaderGetStageStateDefault(uint32_t stage, uint32_t index);

// Whether words [0, count) form a well-shaped block: its length matches its
// masks and it names only states with a default. For blocks from data, which
// must never reach the applies' assertions.
bool IDxShaderIsRenderBlock(const uint32_t* block, uint32_t count);
bool IDxShaderIsSamplerBlock(const uint32_t* block, uint32_t count);
bool IDxShaderIsStageBlock(const uint32_t* block, uint32_t count);

void IDxShaderSetRenderState(Dx9Context* context, uint32_t index, uint32_t value);
void IDxShaderApplyRenderStates(Dx9Context* context, uint32_t count, const uint32_t* block);
void IDxShaderApplySamplerStates(Dx9Context* context, uint32_t stage, uint32_t count,
                                 const uint32_t* block);
void IDxShaderApplyStageStates(Dx9Context* context, uint32_t stage, uint32_t count,
                               const uint32_t* block);
// Device and cache to defaults after the device is made or reset; the
// constant shadows are sent as they stand.
void IDxShaderResetStates(Dx9Context* context);
// The performance overlay's states: alpha blending, point sampling, texture
// times diffuse.
void IDxShaderSetOverlayStates(Dx9Context* context);
// Sends the fog colour when it differs from what the device holds; the render
// state's mask bit is left as it is.
void IDxShaderSetFogColor(Dx9Context* context, uint32_t color);
