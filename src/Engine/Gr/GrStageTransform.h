// Stage transforms: a model's bump (du, dv) matrices by stage, kept beside
// its texture transform lists. Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrMatrix.h"
#include "Engine/Gr/GrModel.h"

// Entry index of the model's stage list := the current matrix of the second
// texture stack; entries below it that were never set are the identity.
void            GrModelSetStageTransform(HGrModel model, uint32_t index);
// The model's stage list (null with a count of 0 when none was set).
const GrMatrix* IGrModelGetStageTransforms(const CIGrModel* model, uint32_t* count);
