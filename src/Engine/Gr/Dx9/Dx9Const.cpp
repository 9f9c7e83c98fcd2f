/*
 * Passes shader constants on to the device only where they differ from the context's shadow copy,
 * and turns light records into the context's light slots. Light slots are only stored here;
 * nothing about them goes to the device.
 */
#include "Engine/Gr/Dx9/Dx9Const.h"

#include <cstring>

#include "Base/Rtl/Assert.h"

namespace {

// The largest range a light keeps (0x5F0AC723).
constexpr float kRangeLimit = 9.99999998e18f;

}  // namespace

void IDxConstSetPixel(Dx9Context* context, uint32_t reg, const float value[4]) {
    // Registers named by program data may lie past the shadows.
    if (reg >= SHADER_MAX_PS_CONST) {
        context->device->SetPixelShaderConstantF(reg, value, 1);
        return;
    }
    float* shadow = context->psConstShadow[reg];
    // Equal floats leave the shadow as it is, so after 0.0 a write of -0.0 keeps the old sign on
    // both sides.
    if (shadow[0] == value[0] && shadow[1] == value[1] && shadow[2] == value[2] &&
        shadow[3] == value[3])
        return;
    std::memcpy(shadow, value, 16);
    context->device->SetPixelShaderConstantF(reg, value, 1);
}

void IDxConstSetVertex(Dx9Context* context, uint32_t reg, const float value[4]) {
    reg &= 0xFFFF;
    if (reg >= SHADER_MAX_VS_CONST) {
        context->device->SetVertexShaderConstantF(reg, value, 1);
        return;
    }
    if (std::memcmp(context->vsConstShadow[reg], value, 16) == 0)
        return;
    std::memcpy(context->vsConstShadow[reg], value, 16);
    context->device->SetVertexShaderConstantF(reg, value, 1);
}

void IDxConstSetVertexRange(Dx9Context* context, uint32_t regWord, const float* values) {
    // 0x00030010 means three registers from register 16, so values holds 12 floats.
    uint32_t first = regWord & 0xFFFF, count = regWord >> 16;
    if (first >= SHADER_MAX_VS_CONST) {
        context->device->SetVertexShaderConstantF(first, values, count);
        return;
    }
    // The compare and copy below run across consecutive shadow rows, so a range that starts inside
    // must end inside: first 50 with count 3 just fits.
    ASSERT(first + count <= SHADER_MAX_VS_CONST);
    // One changed register sends the whole range again.
    if (std::memcmp(context->vsConstShadow[first], values, 16 * size_t(count)) == 0)
        return;
    context->device->SetVertexShaderConstantF(first, values, count);
    std::memcpy(context->vsConstShadow[first], values, 16 * size_t(count));
}

uint32_t IDxLightSetSlot(Dx9Context* context, const DdiCmdSetLight* cmd) {
    ASSERT(cmd->slot < GR_LIGHT_SLOTS);
    DxLight& light = context->lights[cmd->slot];
    light.type = cmd->type;
    for (uint32_t i = 0; i < 3; ++i)
        light.vector[i] = cmd->vector[i];
    // The record holds blue, green, red.
    light.diffuse[0] = cmd->diffuse[2];
    light.diffuse[1] = cmd->diffuse[1];
    light.diffuse[2] = cmd->diffuse[0];
    light.diffuse[3] = 0.0f;
    light.ambient[0] = cmd->ambient[2];
    light.ambient[1] = cmd->ambient[1];
    light.ambient[2] = cmd->ambient[0];
    light.ambient[3] = 0.0f;
    float range    = cmd->farDistance;
    // Taken from the distance as given, before the limit below: 64 gives 0.5.
    light.invRange = 32.0f / range;
    // The negated test also takes a NaN to the limit.
    light.range = !(range <= kRangeLimit) ? kRangeLimit : range;
    return 0;
}
