/*
 * Paints component textures into the blit textures of a player model, builds the emblem texture
 * from a team colour or guild tabard, and loads interface pictures with their dye. Layout
 * rectangles come from the constant tables in full-resolution pixels and are divided by the
 * resolution's scale just before painting. Recolouring happens on work textures, which are then
 * blended over the destination by their alpha; only the emblem's base is adjusted in place.
 * Textures fetched or created along the way are released before returning, while a created or
 * loaded texture that is returned passes to the caller.
 */
#include "Client/Composite/CpsTex.h"

#include <algorithm>
#include <bit>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Composite/CpsApi.h"
#include "Client/Composite/CpsCache.h"
#include "Client/Const/ConstComposite.h"
#include "Client/Const/ConstWorldMap.h"
#include "Client/Const/Tool/ConstItemColor.h"
#include "Client/Item/Cli/ItemCli.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/MdlUiTexture.h"

namespace {

// Divisor per resolution index: 0 keeps full size, 1 halves every coordinate.
constexpr uint32_t s_scaleR[COMPOSITE_RESOLUTIONS] = {1, 2};
constexpr uint32_t UI_TEXTURE_FLAGS                = 0x70;
constexpr uint32_t UI_MASK_FLAGS                   = 2;
constexpr uint32_t UI_PICTURE_SIZE                 = 64;
constexpr uint32_t WHITE                           = 0xFFFFFFFF;
// A shape's trim picture follows its base picture at this distance in the archive.
constexpr uint32_t GUILD_TRIM_FILE_OFFSET          = 16;

// One row per trim, holding the five arguments of GrTextureAdjust. Trim numbers start at 1, so
// trim n uses row n - 1.
constexpr float s_trimAdjust[COMPOSITE_TRIMS][5] = {
    {0.15f, 0.6f, 0, 0, 1.0f},          {0.15f, 1.0f, 0.8f, 0.65f, 1.0f}, {0.15f, 1.0f, 0.6f, 0.9f, 0.4f},
    {0.15f, 0.9f, 0, 0.9f, 0.35f},      {0.15f, 1.0f, 3.8f, 0.8f, 0.5f},  {0.15f, 0.8f, 2.2f, 0.6f, 0.7f},
    {0.15f, 0.5f, 5.0f, 1.0f, 0.2f},    {0.15f, 1.0f, 0.5f, 0.8f, 0.7f},  {0.15f, 0, 0, 0, 0},
    {0.3f, 0.8f, 0, 0, 1.0f},           {0.15f, 1.0f, 5.8f, 0.7f, 0.6f},  {0.3f, 1.0f, 0, 0, 1.0f},
    {0.9f, 1.0f, 2.8f, 0.9f, 1.0f},
};

void Adjust(HGrTexture texture, const ConstColorTransform& t) {
    GrTextureAdjust(texture, t.t[0], t.t[1], t.t[2], t.t[3], t.t[4]);
}

void Release(HGrTexture texture) {
    HandleCloseOpt(HandleRecOf(texture));
}

void CheckComponent(uint32_t profession, uint32_t blitId, uint32_t component, uint32_t resolution) {
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERTMSG(component < COMPOSITE_COMPONENTS, "component < COMPOSITE_COMPONENTS");
    ASSERTMSG(profession < CHAR_PROFESSIONS, "profession < CHAR_PROFESSIONS");
    ASSERTMSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
}

// Each edge is rounded down separately, so with divisor 2 a span of 5..11 becomes 2..5. A
// rectangle one pixel wide can become empty.
ImgRect Divided(const ConstCompositeRect& r, uint32_t divisor) {
    return {r.left / divisor, r.top / divisor, r.right / divisor, r.bottom / divisor};
}

// Both spans must be non-empty, which rejects the {width, height, 0, 0} box that stands for no
// rectangles.
bool RectIsValid(const ImgRect& r) {
    return r.x0 < r.x1 && r.y0 < r.y1;
}

// Paints the source into each rectangle; the source is laid out like the box.
void BlitRects(HGrTexture dest, HGrTexture source, const ConstCompositeRect* rects, uint32_t count, const ImgRect& box,
               uint32_t divisor, uint32_t bltFlags) {
    for (uint32_t i = 0; i < count; ++i) {
        ImgRect r = Divided(rects[i], divisor);
        // Subtracting the box origin turns a destination position into a source position. With
        // divisor 2, a rectangle starting at 300 in a box starting at 256 is painted at 150 and
        // read from 150 - 128 = 22.
        GrTextureBlt(dest, Coord2u{r.x0, r.y0}, source,
                     ImgRect{r.x0 - box.x0, r.y0 - box.y0, r.x1 - box.x0, r.y1 - box.y0}, 0, bltFlags);
    }
}

// The model's own texture: painting into a copy would not show on it.
HGrTexture ModelTexture(HModel model, uint32_t blitId) {
    return ModelGetBlitTexture(model, blitId);
}

// The name is copied out of the stack buffer. Callers use c_str() on the temporary, which lives
// only until the end of the full expression.
std::u16string NameOf(uint32_t fileId) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    return name;
}

} // namespace

HGrTexture CompositeCreateBlitTexture(uint32_t blitId, uint32_t resolution, uint32_t textureFlags) {
    ASSERTMSG(blitId < MODEL_NUM_TEX_BLITIDS, "blitId < MODEL_NUM_TEX_BLITIDS");
    ASSERTMSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    ConstCompositeDims dims = ConstCompositeGetDims(blitId);
    if (resolution == 1)
        textureFlags |= 8;
    return GrTextureCreateBlank(EGrFormat(ConstCompositeGetFormat(blitId)),
                                Coord2u{dims.width / s_scaleR[resolution], dims.height / s_scaleR[resolution]}, 0,
                                textureFlags);
}

ImgRect CompositeGetComponentBounds(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component) {
    ConstCompositeDims        dims  = ConstCompositeGetDims(blitId);
    // Starts inverted, so the first rectangle replaces all four edges and later ones only widen
    // the box. Spans 10..50 and 40..90 give 10..90.
    ImgRect                   box   = {dims.width, dims.height, 0, 0};
    uint32_t                  count = 0;
    const ConstCompositeRect* rects = ConstCompositeGetRects(profession, sex, blitId, component, &count);
    for (uint32_t i = 0; i < count; ++i) {
        box.x0 = std::min(box.x0, rects[i].left);
        box.y0 = std::min(box.y0, rects[i].top);
        box.x1 = std::max(box.x1, rects[i].right);
        box.y1 = std::max(box.y1, rects[i].bottom);
    }
    return box;
}

uint32_t CompositeGetComponentRects(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                                    ImgRect out[], uint32_t capacity) {
    uint32_t                  count = 0;
    const ConstCompositeRect* rects = ConstCompositeGetRects(profession, sex, blitId, component, &count);
    // Writing stops at capacity but the full count is still returned, so a caller must not read
    // more than capacity entries even when the result is larger.
    for (uint32_t i = 0; i < count && i < capacity; ++i)
        out[i] = Divided(rects[i], 1);
    return count;
}

// Paints the source as it is, without recolouring. A component without rectangles leaves the model
// untouched, because the loop in BlitRects then never runs and the invalid box is not used.
void CompositeBlitComponent(HModel model, HGrTexture source, uint32_t profession, uint32_t sex, uint32_t blitId,
                            uint32_t component, uint32_t resolution, uint32_t bltFlags) {
    CheckComponent(profession, blitId, component, resolution);
    HGrTexture dest = ModelTexture(model, blitId);
    if (!dest)
        return;
    uint32_t                  divisor = s_scaleR[resolution];
    ImgRect                   full    = CompositeGetComponentBounds(profession, sex, blitId, component);
    // The box is divided with the same rounding as the rectangles. Its origin therefore never
    // exceeds a rectangle's origin, and the unsigned subtraction in BlitRects cannot wrap.
    ImgRect                   box     = {full.x0 / divisor, full.y0 / divisor, full.x1 / divisor, full.y1 / divisor};
    uint32_t                  count   = 0;
    const ConstCompositeRect* rects   = ConstCompositeGetRects(profession, sex, blitId, component, &count);
    BlitRects(dest, source, rects, count, box, divisor, bltFlags);
    Release(dest);
}

// Only the width is raised to match the other side: 100 x 40 gives 128 x 64, while 20 x 100 gives
// 32 x 128 and then 128 x 128.
Coord2u CompositeWorkTextureDims(uint32_t width, uint32_t height) {
    width  = std::bit_ceil(width);
    height = std::bit_ceil(height);
    return Coord2u{std::max(width, height), height};
}

// Without a mask the recoloured copy alone is painted. With a mask the plain source goes down
// first and the recoloured copy is blended over it, so unmasked areas keep their original colours.
void CompositeTextureBlit(HModel model, HGrTexture source, uint32_t profession, uint32_t sex, uint32_t blitId,
                          uint32_t component, uint32_t resolution, uint32_t bltFlags,
                          const ConstColorTransform& adjust, HGrTexture mask) {
    CheckComponent(profession, blitId, component, resolution);
    HGrTexture dest = ModelTexture(model, blitId);
    if (!dest) {
        LogMsg(LOG_ERROR, "Composite::ITextureBlit(): ModelGetTexture() with blit id %u failed", blitId);
        return;
    }
    uint32_t                  count = 0;
    const ConstCompositeRect* rects = ConstCompositeGetRects(profession, sex, blitId, component, &count);
    // Nothing to paint: no work texture either (the box of no rectangles is not valid).
    if (!count) {
        Release(dest);
        return;
    }
    uint32_t divisor = s_scaleR[resolution];
    ImgRect  full    = CompositeGetComponentBounds(profession, sex, blitId, component);
    ImgRect  box     = {full.x0 / divisor, full.y0 / divisor, full.x1 / divisor, full.y1 / divisor};
    HGrTexture work  = nullptr;
    if (!mask) {
        // Adjust changes a texture in place, so it must work on a duplicate; the source still
        // belongs to the caller.
        work = GrTextureDuplicate(source);
    } else {
        ASSERTMSG(RectIsValid(box), "MathRectIsValid(rect)");
        work = GrTextureCreateBlank(GR_FORMAT_DXT5, CompositeWorkTextureDims(box.x1 - box.x0, box.y1 - box.y0), 0, 0);
        // The work texture takes its colours from the source and then only its alpha from the
        // mask, so that alpha decides where the recoloured copy shows.
        GrTextureBltFull(work, Coord2u{0, 0}, source, 0);
        GrTextureBltFull(work, Coord2u{0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
    }
    Adjust(work, adjust);
    if (!mask) {
        BlitRects(dest, work, rects, count, box, divisor, bltFlags);
    } else {
        // The caller's flags apply to this base pass only. The second pass blends colours and
        // keeps the alpha this one wrote.
        BlitRects(dest, source, rects, count, box, divisor, bltFlags);
        BlitRects(dest, work, rects, count, box, divisor, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
    }
    Release(work);
    Release(dest);
}

uint32_t CompositeEmblemX(uint32_t resolution) {
    ASSERTMSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    uint32_t width = ConstCompositeGetDims(2).width;
    // Two thirds of the width, rounded down to a multiple of 4, less 64, then scaled. A width of
    // 512 gives 341, 340, 276, and 138 at half resolution. Widths below 96 would wrap the unsigned
    // subtraction.
    return ((width * 2 / 3) / 4 * 4 - 64) / s_scaleR[resolution];
}

uint32_t CompositeGuildShapeFile(uint32_t shape) {
    return ConstGuildGetShape(shape);
}

uint32_t CompositeGuildTrimFile(uint32_t shape) {
    return ConstGuildGetShape(shape) + GUILD_TRIM_FILE_OFFSET;
}

uint32_t CompositeGuildPatternFile(uint32_t pattern) {
    return ConstGuildGetPattern(pattern)->file;
}

uint32_t CompositeGuildEmblemFile(uint32_t emblem) {
    // Emblem 0 is none.
    return emblem ? ConstGuildGetEmblem(emblem) : 0;
}

// Layers are painted in a fixed order: base shape, pattern, trim, emblem, each over the last. When
// both a team colour and a tabard are given, the team colour tints base and pattern, while the
// tabard still supplies the shapes, trim and emblem colour. With neither, dest is left unchanged.
void CompositeTexBuildEmblem(HGrTexture dest, uint32_t resolution, uint32_t teamColorId,
                             const CompositeTabard* tabard) {
    ASSERTMSG(resolution < COMPOSITE_RESOLUTIONS, "resolution < arrsize(s_scaleR)");
    if (!teamColorId && !tabard) {
        LogMsg(LOG_ERROR, "Composite emblem without team colour or tabard");
        return;
    }
    const uint32_t mode = resolution == 1 ? COMPOSITE_CACHE_NO_TOP : COMPOSITE_CACHE_FULL;
    // The tabard comes from the server's guild data.
    CompositeTabard t{};
    if (tabard) {
        // Works on a copy, so replacing out-of-range values does not alter the caller's tabard.
        t = *tabard;
        for (uint32_t* colour : {&t.background, &t.pattern, &t.emblem})
            if (*colour >= COMPOSITE_TABARD_COLORS) {
                LogMsg(LOG_ERROR, "Guild tabard colour %u is out of range; colour 0 is drawn", *colour);
                *colour = 0;
            }
        // The highest trim, 13, is valid because trims count from 1. From 14 on the row lookup
        // below would run past s_trimAdjust, so the trim is dropped.
        if (t.trim > COMPOSITE_TRIMS) {
            LogMsg(LOG_ERROR, "Guild tabard trim %u is out of range; drawn without trim", t.trim);
            t.trim = 0;
        }
    }
    const uint32_t shapeFile = CompositeGuildShapeFile(tabard ? t.shape : 0);
    HGrTexture     base      = CompositeCacheGetTexture(shapeFile, mode, nullptr);
    GrTextureBltFull(dest, Coord2u{0, 0}, base, 0);
    ConstColorTransform team = teamColorId ? ConstColorGetInfo(teamColorId) : CONST_COLOR_IDENTITY;
    // The tint is applied to dest itself, so it must come before the other layers are painted or
    // they would be tinted too.
    Adjust(dest, teamColorId ? team : ConstColorGuildGetPacked(t.background));
    if (!tabard) {
        Release(base);
        return;
    }

    if (uint32_t patternFile = CompositeGuildPatternFile(t.patternIndex)) {
        HGrTexture pattern = CompositeCacheGetTexture(patternFile, mode, nullptr);
        // The pattern supplies only the alpha; the colours come from the untinted base. Copying
        // dest instead would tint the pattern on top of the background's tint.
        HGrTexture w       = GrTextureDuplicate(base);
        GrTextureBltFull(w, Coord2u{0, 0}, pattern, GR_BLT_PRESERVE_DEST_RGB);
        ConstColorTransform colour = team;
        // The first component is lowered by 0.25 under a team colour, since the base already
        // carries the unchanged team transform and the pattern would otherwise get the same tint.
        if (teamColorId)
            colour.t[0] -= 0.25f;
        else
            colour = ConstColorGuildGetPacked(t.pattern);
        Adjust(w, colour);
        GrTextureBltFull(dest, Coord2u{0, 0}, w, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        Release(w);
        Release(pattern);
    }

    if (t.trim) {
        HGrTexture trim = CompositeCacheGetTexture(CompositeGuildTrimFile(t.shape), mode, nullptr);
        HGrTexture w    = GrTextureDuplicate(trim);
        // Trim is laid in two passes: this one touches only dest's alpha and uses the unadjusted
        // picture, the later one blends the adjusted colours and leaves alpha alone.
        GrTextureBltFull(dest, Coord2u{0, 0}, w, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB);
        const float* a = s_trimAdjust[t.trim - 1];
        GrTextureAdjust(w, a[0], a[1], a[2], a[3], a[4]);
        GrTextureUnpack(w, 1);
        GrTextureBltFull(dest, Coord2u{0, 0}, w, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        Release(w);
        Release(trim);
    }

    // Uses the same two passes as the trim, placed at the emblem's left edge. The emblem takes the
    // tabard's own colour even when a team colour is set.
    if (uint32_t emblemFile = CompositeGuildEmblemFile(t.emblemIndex)) {
        HGrTexture emblem = CompositeCacheGetTexture(emblemFile, mode, nullptr);
        HGrTexture w      = GrTextureDuplicate(emblem);
        Coord2u    at{CompositeEmblemX(resolution), 0};
        GrTextureBltFull(dest, at, w, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB);
        Adjust(w, ConstColorGuildGetPacked(t.emblem));
        GrTextureUnpack(w, 1);
        GrTextureBltFull(dest, at, w, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
        Release(w);
        Release(emblem);
    }
    Release(base);
}

// The caller owns the returned texture in every case. Dye is applied only if a mask exists and the
// colour is not the identity; otherwise the picture is returned as loaded.
HGrTexture LoadUiTexture(uint32_t id, uint32_t itemFlags, uint32_t colour, uint32_t dye) {
    uint32_t fileId = id;
    if (itemFlags & ITEM_FLAG_COMPOSITE)
        fileId = CompositeGetItemGeometry(id);
    if (!fileId) {
        LogMsg(LOG_ERROR, "LoadUiTexture(): Composite %u does not have geometry.", id);
        return GrBuildColorTexture(WHITE);
    }
    HGrTexture texture = nullptr, mask = nullptr;
    MdlLoadUiTexture(NameOf(fileId).c_str(), &texture, UI_TEXTURE_FLAGS, &mask, UI_MASK_FLAGS);
    // The fallback below overwrites both handles, so a mask that came without a picture has to be
    // released here or its reference would be lost.
    if (!texture && mask) {
        LogMsg(LOG_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) has a dye mask without a picture.", fileId);
        Release(mask);
        mask = nullptr;
    }
    if (!texture) {
        // Picture and mask are replaced as a pair, so the fallback can be dyed like any other
        // picture.
        texture = GrTextureCreateFromFile(NameOf(COMPOSITE_UI_FALLBACK_PICTURE).c_str(), UI_TEXTURE_FLAGS);
        mask    = GrTextureCreateFromFile(NameOf(COMPOSITE_UI_FALLBACK_MASK).c_str(), UI_TEXTURE_FLAGS);
        LogMsg(LOG_ERROR, "LoadUiTexture(): Model (fileId = 0x%x) missing ui texture.", fileId);
    }
    if (!mask)
        return texture;
    if (ConstItemColorIsIdentity(colour, itemFlags)) {
        Release(mask);
        return texture;
    }
    // The dyed copy is DXT3 like the result, whatever the picture file's
    // format: the blits write a mask's alpha alone into block formats only.
    const Coord2u size{UI_PICTURE_SIZE, UI_PICTURE_SIZE};
    HGrTexture    w = GrTextureCreateBlank(GR_FORMAT_DXT3, size, 0, UI_TEXTURE_FLAGS);
    // The whole picture is recoloured first, and then its alpha is replaced by the mask, leaving a
    // dyed copy that is visible only where the mask is.
    GrTextureBltFull(w, Coord2u{0, 0}, texture, 0);
    Adjust(w, ConstItemColorUnpack(colour, itemFlags, dye));
    GrTextureBltFull(w, Coord2u{0, 0}, mask, GR_BLT_PRESERVE_DEST_RGB);
    // The result starts again from the undyed picture. Blending the dyed copy over it changes
    // colours under the mask and keeps the picture's own alpha.
    HGrTexture result = GrTextureCreateBlank(GR_FORMAT_DXT3, size, 0, UI_TEXTURE_FLAGS);
    GrTextureBltFull(result, Coord2u{0, 0}, texture, 0);
    GrTextureBltFull(result, Coord2u{0, 0}, w, GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA);
    Release(texture);
    Release(w);
    Release(mask);
    return result;
}
