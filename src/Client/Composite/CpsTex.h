// Composite textures: the three textures of a player composite (one per
// blit id) into whose layout rectangles every component paints its own
// textures, the team colours and guild tabards painted into the blit-2
// texture, and the interface pictures of models and items.
#pragma once
#include <cstdint>

#include "Client/Const/Programmer/ConstColor.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Model/MdlApi.h"

constexpr uint32_t COMPOSITE_RESOLUTIONS = 2;
// Interface pictures of a model that has none of its own.
constexpr uint32_t COMPOSITE_UI_FALLBACK_PICTURE = 54560;
constexpr uint32_t COMPOSITE_UI_FALLBACK_MASK    = 54561;
constexpr uint32_t COMPOSITE_TRIMS               = 13;
constexpr uint32_t COMPOSITE_TABARD_COLORS       = 256;

// The guild's tabard as the guild client keeps it.
struct CompositeTabard {
    uint32_t background;  // packed guild colours
    uint32_t pattern;
    uint32_t emblem;
    uint32_t shape;
    uint32_t patternIndex;
    uint32_t emblemIndex;
    uint32_t trim;  // 0 none, 1..13
};
static_assert(sizeof(CompositeTabard) == 28);

// Resolution 0 full, 1 half.
HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t textureFlags);
// The box of the component's rectangles in full-resolution pixels; without
// rectangles {width, height, 0, 0} of the blit's full size (not a valid box).
ImgRect    CompositeGetComponentBounds(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component);
// The component's rectangles (full-resolution pixels) into out; their count.
uint32_t   CompositeGetComponentRects(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                                      ImgRect out[], uint32_t capacity);
void       CompositeBlitComponent(HModel model, HGrTexture source, uint32_t profession, uint32_t sex, uint32_t blitId,
                                  uint32_t component, uint32_t resolution, uint32_t bltFlags);
// The source adjusted by the colour transform (only where the mask is
// opaque when there is one) painted into the component's rectangles.
void       CompositeTextureBlit(HModel model, HGrTexture source, uint32_t profession, uint32_t sex, uint32_t blitId,
                                uint32_t component, uint32_t resolution, uint32_t bltFlags,
                                const ConstColorTransform& adjust, HGrTexture mask);
// The work texture of a masked blit over a box: powers of two, the width raised to the height.
Coord2u    CompositeWorkTextureDims(uint32_t width, uint32_t height);
// The emblem's left edge on the blit-2 texture at the resolution.
uint32_t   CompositeEmblemX(uint32_t resolution);
// The archive files of a tabard's parts.
uint32_t   CompositeGuildShapeFile(uint32_t shape);
uint32_t   CompositeGuildTrimFile(uint32_t shape);
uint32_t   CompositeGuildPatternFile(uint32_t pattern);
uint32_t   CompositeGuildEmblemFile(uint32_t emblem);
// Team colour, or the tabard's shape, background, pattern, trim and emblem.
void       CompositeTexBuildEmblem(HGrTexture dest, uint32_t resolution, uint32_t teamColorId,
                                   const CompositeTabard* tabard);
// An interface picture: with ITEM_FLAG_COMPOSITE the id is a composite id.
// A white picture when there is no file to show.
HGrTexture LoadUiTexture(uint32_t id, uint32_t itemFlags, uint32_t colour, uint32_t dye);
