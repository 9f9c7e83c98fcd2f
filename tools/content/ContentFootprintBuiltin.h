// The lit footprint material, authored here as shader assembly and compiled
// into the program (src/Client/AgentView/AvFootprintBuiltin.inc). Its one
// texture is the print atlas of normals: rgb the surface normal in the print's
// own frame (x along the tangent, y along the bitangent, 0.5 + 0.5 n), alpha
// where the print is. Per vertex, the tangent t and bitangent b come scaled by
// the print's half extents and the surface's strength (3.5 and 7 units at
// scale 1), so the program divides them by 3.5 and 7 and a larger foot or a
// softer ground leaves a deeper print. With L the way towards the sun (minus
// grLightDirDir0), N the texel's normal and f the fog factor:
//   d      = N.x (t.L) / 3.5 + N.y (b.L) / 7      the relief's change of light
//   colour = white where d >= 0, else black
//   alpha  = min(|d|, 1) x texel alpha x f
// so a flat texel or a strength of 0 leaves the ground as it is. The fog is
// linear from grHazeParams over the view depth (grView after grWorld), 1
// while the device has no fog.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "content/ContentBytes.h"

struct ContentFootprintBuiltins {
    std::vector<uint32_t> pixel, vertex;  // ps_2_0, vs_2_0 tokens
    ContentBytes          material;       // technique "high", one pass
};
void        ContentFootprintBuiltinWrite(ContentFootprintBuiltins* out);
std::string ContentFootprintBuiltinSource(const ContentFootprintBuiltins& builtins);
