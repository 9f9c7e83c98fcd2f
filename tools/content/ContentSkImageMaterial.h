// The skill image's two icon materials, authored here and compiled into the
// program (src/Client/Ui/Game/Controls/SkImageMaterials.inc). Both draw the
// icon through texture coordinate set 0 and the frame atlas's cell through
// set 1, the cell's ring over the icon by the atlas's alpha, the whole
// blended by the model colour's alpha (the frame's opacity). The
// desaturated one turns the icon to its luminance (0.299, 0.587, 0.114) and
// draws it towards the fallback colour texture by half that texture's alpha,
// so a grey fallback keeps the icon grey.
#pragma once
#include <string>

#include "content/ContentBytes.h"

struct ContentSkImageMaterials {
    ContentBytes normal;       // textures: icon, frame atlas
    ContentBytes desaturated;  // textures: icon, frame atlas, fallback colour
};

void        ContentSkImageMaterialWrite(ContentSkImageMaterials* out);
std::string ContentSkImageMaterialSource(const ContentSkImageMaterials& m);
