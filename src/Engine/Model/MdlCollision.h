// What the world asks of a model without drawing it: its collision layers
// (numbered from 1 here), the sound paths kept under event keys and its
// animated cameras. Queries run in world space, under the model's placement.
// Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Model/MdlApi.h"

// The triangles of a layer around the vertical line through point (swept with
// radius) as a position-only geoset in world space. The geoset is made again
// only when they change: 0 when the checksum of their corners equals
// *checksum; else 1, with *geoset replaced (closed and null when there are no
// triangles) and *checksum updated. *changed gets the result too.
uint32_t ModelGetCollisionGeoset(HModel model, const Vec3& point, uint32_t layer, float radius, HGrGeoset* geoset,
                                 uint32_t* checksum, uint32_t* changed);
// The swept segment from start toward end against each layer in turn, *dist
// the maximum: the first layer that hits gives 1, its number and the distance.
uint32_t ModelIntersectCollision(HModel model, const Vec3& start, const Vec3& end, float radius, float* dist,
                                 uint32_t* layer);
// The height of a layer under point (the topmost face the probe meets); 0
// with *height untouched for no hit or a layer the model lacks.
uint32_t ModelGetCollisionHeight(HModel model, const Vec3& point, uint32_t layer, float radius, float* height);
// Appends the sound path of every record of the key, in table order.
void     ModelGetSoundPaths(HModel model, uint32_t key, TArray<const char16_t*>* files);
// The camera of the id at the model's sequence time; without one, position 0,
// orientation (-0.70710677, 0, 0, 0.70710677) and value 1.
void     ModelGetAnimatedCamera(HModel model, uint32_t cameraId, Vec3* position, float orientation[4], float* value);
