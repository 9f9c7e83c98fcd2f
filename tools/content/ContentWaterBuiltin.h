// The water's built-in programs and material file, authored here as shader
// assembly and compiled into the program (src/Engine/Map/Water/WaterBuiltin.inc).
// With P the perturbation (du, dv), R the reflection, F the fresnel ramp, T
// the pattern, S the specular spot, A "waterAbsorption", W "waterPattern",
// K "waterSpecularColor", G the fog colour and f the fog factor:
//   pass 1  a = F.a x A.a; refl = R(proj + P) x A.rgb x a;
//           pat = T x W; colour = lerp(refl, pat, pat.a);
//           alpha = (1 - pat.a)(1 - a); out = (lerp(G, colour, f), 1 - alpha f)
//   pass 2  S(spot + P) x K x the vertex colour
// The programs name the 25 constants in register order (c0..c24, see
// ContentWaterConstantNames); the fog factor is 1 - saturate(view z x
// grZhot.x), so a constant left unset gives no fog. The material file's one
// pass is pass 1 under a vertex program of its own: the core's matrices by
// name, the model's texture transforms 0 to 2 as grTexTrans0..2, the fog
// from grHazeParams (linear: saturate(end / range - z / range), none while
// the device has no fog), and the bump scale from "waterBumpScale".
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentWaterBuiltins {
    std::vector<uint32_t> pixel[2], vertex[2];  // ps_2_0, vs_2_0 tokens of passes 1 and 2
    ContentBytes          material;             // one technique, one pass
};
void        ContentWaterBuiltinWrite(ContentWaterBuiltins* out);
std::string ContentWaterBuiltinSource(const ContentWaterBuiltins& builtins);
// The programs' constant names, register i for name i.
const std::vector<std::string>& ContentWaterConstantNames();
