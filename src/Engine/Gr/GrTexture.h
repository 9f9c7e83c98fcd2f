// Textures as the device and the material code reach them: the handle, its
// owner and the data interface behind it.
#pragma once
#include "Engine/Gr/GrTex.h"
