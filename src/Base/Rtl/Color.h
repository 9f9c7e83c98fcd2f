// Colour conversions (RGB and HSL components, averaging) and the runner that
// upgrades a versioned byte blob step by step.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"

// Per channel, the average of n colours rounded up.
void ColorAverageRgb(uint32_t n, const uint8_t colors[], uint8_t out[3]);

// All components in 0..1.
void  ColorRgbToHsl(float r, float g, float b, float* h, float* s, float* l);
void  ColorHslToRgb(float h, float s, float l, float* r, float* g, float* b);
float ColorHueToChannel(float p, float q, float t);

// One upgrade step: reads the blob of version v, writes version v + 1 into
// `out`; returns 0 when it cannot.
using UpgradeStepProc = uint32_t (*)(uint32_t bytes, const uint8_t data[], void* extra,
                                     TArray<uint8_t>* out);

// Runs steps[from] .. steps[to - 1] while each exists and succeeds; `out` ends
// holding the last version reached, which is returned.
uint32_t UpgradeChainRun(uint32_t bytes, const uint8_t data[], uint32_t fromVersion,
                         uint32_t toVersion, const UpgradeStepProc steps[], void* extra,
                         TArray<uint8_t>* out);
