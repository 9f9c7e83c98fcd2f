// Shared between the props' files: model creation and the surface of
// flag-0x40 props.
#pragma once
#include "Engine/Map/Props/Props.h"

void PropsSurfaceInit(CProps* props);
// The prop's model at its placement, made on its first draw.
void PropsCreateModel(CProps* props, IProps::Prop* prop);
// The prop's tint (tint true) or colour callback applied to its model's texture.
void PropsApplyColor(CProps* props, IProps::Prop* prop, bool tint);
