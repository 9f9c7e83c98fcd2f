// The ground-cover clusters' built-in shader data, authored here as shader
// assembly and material files and compiled into the program
// (src/Engine/Map/Zones/ZoneBuiltin.inc). With L the terrain light block
// (its colour the shade colour, its alpha 255 minus the light), sampled at
// each instance's base, and A the atlas:
//   light            lerp(A x lightDiffusePlusAmbient, L.rgb, L.a), alpha A.a x grConstColor.a
//   wind and light   the same with A brightened by 1 + znAfs.y sin(phase),
//                    phase = znAfs.x 2pi (u + v) + znAfs.w over the light
//                    block's coordinates (u, v), so the cover shimmers in waves
// The second variant leaves lightDiffusePlusAmbient out (full light). The sine
// is reduced to [-pi, pi) with znConst3 and znConst1 and summed as the cosine
// series of znConst2. Registers: c0 grConstColor, c1 lightAmbient, c2
// lightDiffusePlusAmbient, c3 znAfs, c4..c6 znConst1..3; the pixel programs
// of program materials name only the first four and hold the series
// constants themselves.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentZoneBuiltins {
    std::vector<uint32_t> lightProgram;  // ps_1_1 tokens
    std::vector<uint32_t> windProgram;   // ps_2_0 tokens
    ContentBytes          light[2];      // [variant]
    ContentBytes          windLight[2];
};
void        ContentZoneBuiltinWrite(ContentZoneBuiltins* out);
std::string ContentZoneBuiltinSource(const ContentZoneBuiltins& builtins);
