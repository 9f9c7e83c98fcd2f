// The model code's built-in shader data, authored here as assembly and
// material files and compiled into the program (src/Engine/Model/MdlBuiltin.inc):
// the two-texture glow program and the material files of the masked glow
// (normal and alternative), the opaque masked glow (normal and alternative)
// and the masked glow with overlay (alternative only). With T0, T1, T2 the
// textures, V the vertex colour and m = clamp(2 T0.a - 1, 0, 1):
//   masked glow      k T0 V + T1 m, alpha clamp(2 T0.a) x grModelColor.a
//   opaque           the same colour, alpha 1
//   overlay          2 T2 (2 T0 V + T1 m), alpha as the masked glow
// with k 1 for the normal variant and 2 for the alternative one. The program
// swaps the textures' roles: T1 V + T0 clamp(2 T1.a - 1), alpha
// clamp(2 T1.a) x grConstColor.a.
// The impostor material is one blended layer of its texture (a region of an
// impostor sheet) through texture transform 0.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentMdlBuiltins {
    std::vector<uint32_t> glowProgram;     // pixel program tokens
    ContentBytes          glow[2];         // [alternative]
    ContentBytes          glowOpaque[2];
    ContentBytes          glowOverlay;
    ContentBytes          impostor;
};
void ContentMdlBuiltinWrite(ContentMdlBuiltins* out);
// The arrays as C++ source, the form MdlBuiltin.inc holds.
std::string ContentMdlBuiltinSource(const ContentMdlBuiltins& builtins);
