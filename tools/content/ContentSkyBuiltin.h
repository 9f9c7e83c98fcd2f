// The sky's built-in programs and material files, authored here as shader
// assembly and compiled into the program (src/Engine/Map/Env/SkyBuiltin.inc).
// With R the colour ramp, C the outer cloud layer, D the inner one, (u, v)
// the dome's coordinates, s1, s2 the cloud scrolls, w0, w1 the two sets'
// blend weights, (hs, hb) the haze scale and shift and F the fog colour:
//   outer   lerp(R(u, v), C(u + s1, v), C.a), per set, mixed by w0 and w1
//   inner   D(u + s2, v) (its alpha kept), per set, mixed by w0 and w1
//   haze    lerp(sky, F, saturate(1 - (1 - v)^2 hs + hb)): thick at the
//           horizon ring, gone within the first rings without a haze height
// Every program names, as registers c0 to c7, grWorldViewProjT0..T2,
// skyCloudScroll1, skyHazeScale, skyCloudScroll2, grFogColor and
// skyBlendWeights0, and skyBlendWeights1 as c8. The vertex programs take
// T0, T1 and T2 as the x, y and w rows of the transform and put the dome
// just inside the far plane. The material files carry the same pixel code
// over a generated vertex program (every sampler on coordinate set 0), with
// grHazeColor for the fog colour and grWorldViewProj named.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentSkyBuiltins {
    std::vector<uint32_t> outerPixel[2], innerPixel[2];  // [sets - 1], ps_2_0 tokens
    std::vector<uint32_t> innerVertex, outerVertex;      // vs_2_0 tokens
    ContentBytes          outerMaterial[2], innerMaterial[2];
};
void        ContentSkyBuiltinWrite(ContentSkyBuiltins* out);
std::string ContentSkyBuiltinSource(const ContentSkyBuiltins& builtins);
// The constant names of the programs, register i for name i.
const std::vector<std::string>& ContentSkyConstantNames();
