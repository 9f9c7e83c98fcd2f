// The terrain's built-in chunk materials, authored here as shader assembly
// and material files and compiled into the program
// (src/Engine/Map/Terrain/TrnBuiltin.inc). With A0, A1, A2 the three atlas
// layers of a high-detail chunk (or G, the blended ground of a low-detail
// one), L the light map (its colour the shade colour, its alpha 255 minus the
// light), S the shine texture and E the map's environment cube:
//   ground  T = lerp(lerp(A0, A1, A1.a), A2, A2.a)        (T = G at low detail)
//   plain   lerp(T x lightDiffusePlusAmbient, L.rgb, L.a)
//   shine   lerp(T x lightDiffusePlusAmbient + E(reflected eye) x S x trnShinyStrength, L.rgb, L.a)
//   mode 4  lerp(white, L.rgb, L.a): the light maps alone
// The alternative set leaves lightDiffusePlusAmbient out (the ground at full
// light). Shine samples S at the chunk coordinates times trnShinyScale; the
// simple shine has no S. The pixel programs of devices with program
// materials are the plain ones' token streams, and the shine there is a
// second, added pass over S, S, S and E: the reflected eye vector, bent by
// the shine texture read as normals at 1, 2 and 4 times trnShinyScale and
// scaled by trnNScale, picks E, times trnShinyStrength (constant i of a
// program is register c<i>). The simple shine's pass has E alone, unbent.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentTrnBuiltins {
    std::vector<uint32_t> highProgram, lowProgram;  // ps_1_1 tokens
    std::vector<uint32_t> shineProgram, shineSimpleProgram;  // ps_2_0 tokens of the added shine pass
    ContentBytes          high[2], low[2];          // [alternative]
    ContentBytes          highLightMap[2], lowLightMap[2];
    ContentBytes          highShine, highShineSimple, lowShine, lowShineSimple;
};
void        ContentTrnBuiltinWrite(ContentTrnBuiltins* out);
std::string ContentTrnBuiltinSource(const ContentTrnBuiltins& builtins);
