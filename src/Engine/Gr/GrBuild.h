// Ready-made graphics objects: solid-colour textures and materials and simple
// shapes (box, cylinder, disc, quad) as geosets. Callers all over the engine
// rely on their exact vertex order, winding, normals, texture coordinates and
// texture bits. Every vertex is position, normal and one coordinate set
// (format 0x105); for every triangle (a, b, c), (b - a) x (c - a) points along
// its vertices' normals. Each builder returns a new handle the caller closes.
// Interactive thread only; bad arguments are programming errors.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrTexCube.h"
#include "Engine/Gr/Img/ImgDxt.h"

constexpr uint32_t GR_BUILD_FVF = 0x105;

// Texture coordinates of the quad and the disc: 0..1 in this mode, else the
// unit coordinates -1..1 (quad) or cos, sin (disc).
constexpr int GR_BUILD_TEXTURE_UNIT_SQUARE = 1;

HGrGeoset GrBuildBox(const Vec3* minPoint, const Vec3* maxPoint);
// centre: x, y; z: z0, z1 (the top cap at z1).
HGrGeoset GrBuildCylinder(const float centre[2], float radius, const float z[2], uint32_t rings);
HGrGeoset GrBuildQuadGeoset(const Rect* rect, float z, int textureMode);
// The disc's geoset (the disc builder pairs it with a material).
HGrGeoset IGrBuildDiscGeoset(const Vec3* centre, float radius, uint32_t rings, int textureMode);
// The shapes as models of one submodel with the material.
HGrModel GrBuildCylinderModel(const float centre[2], float radius, const float z[2], uint32_t rings,
                              HGrMaterial material);
// A disc in the plane z = centre.z facing -z; the material must be one.
HGrModel GrBuildDisc(const Vec3* centre, float radius, uint32_t rings, int textureMode, HGrMaterial material);
HGrModel GrBuildQuad(const Rect* rect, float z, int textureMode, HGrMaterial material);

// A 4 x 4 texture of one colour, three levels over one block: DXT1 for alpha
// 0 (transparent black whatever the colour) and 255, else DXT5.
HGrTexture     GrBuildColorTexture(const ColorArgb* color);
HGrTexture     GrBuildColorTextureEx(const ColorArgb* color, uint32_t textureFlags);
HGrTextureCube GrBuildColorTextureCube(const ColorArgb* color, uint32_t textureFlags);
// One layer of the colour texture: a load for alpha 255, else operation 7,
// which combines with the frame.
HGrMaterial GrBuildColorMaterial(const ColorArgb* color, uint32_t materialFlags, uint32_t textureFlags);
HGrMaterial GrBuildColorMaterialDefault(const ColorArgb* color);

// The solid-colour block and its format (for tests and the builders): 8 bytes
// for DXT1, 16 for DXT5.
EGrFormat GrBuildColorBlock(ColorArgb color, uint8_t block[16]);
