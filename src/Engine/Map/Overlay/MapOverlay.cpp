/*
 * Keeps the decals that lie on terrain or props, from creation to the frame's render list.
 * Creation fills a new overlay with its shape and layers, builds its material and appends it to
 * the current map's list; the setters then change the stored state and mostly just mark the decal
 * dirty. Once a frame the list update cuts again what is dirty or was overtaken by a camera
 * change, then sets each visible model's colour and texture transforms from a clock that the
 * overlays share. Geometry work therefore waits for the update, and a setter called before the
 * first cut finds no model yet.
 */
#include "Engine/Map/Overlay/MapOverlay.h"

#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Engine/Gr/GrTex.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Map/Map.h"
#include "Engine/Map/MapData.h"
#include "Engine/Map/MapPriv.h"
#include "Engine/Map/Path/PathApi.h"
#include "Engine/Map/Props/Props.h"
#include "Engine/Map/Terrain/TrnQuery.h"
#include "Engine/Model/MdlApi.h"
#include "Engine/Model/MdlCollision.h"

// In the order of MapOverlayParam. The set passes LayersAreValid whichever flags a layer has, and
// the last value, a quarter of pi, makes a full turn in 8 seconds.
const float MAP_OVERLAY_PARAM_DEFAULTS[MAP_OVERLAY_PARAMS] = {0.5f, 0.0f, 0.5f, 0.1f, 0.0f, 2.0f, 0.7853982f};

namespace {

constexpr double   TWO_PI          = 6.283185307179586;
constexpr uint32_t TEXOP           = 7;
constexpr uint32_t STAGE_ARG       = 0x980;
constexpr uint32_t STAGE_ARG_ALT   = 0x99A;
constexpr uint32_t MATERIAL_FLAGS  = 64;
constexpr uint32_t MATERIAL_SORT   = 4;
// The decal floats half a unit above what it was cut from (z grows downward).
constexpr float    DECAL_LIFT      = -0.5f;
// Keeps the extents that creation divides by for texScale away from zero, so a fresh overlay's
// texture scale is at most 1 in size.
constexpr float    MIN_EXTENT      = 1.0f;

// Clearing the variable matters as much as the close: Rebuild and the update take a null model to
// mean that there is nothing to draw.
template <class H>
void Close(H* handle) {
    HandleCloseOpt(HandleRecOf(*handle));
    *handle = nullptr;
}

// Written as a negated test so that a NaN edge, which fails every comparison, counts as empty.
bool RectIsEmpty(const Rect& r) {
    return !(r.x0 < r.x1 && r.y0 < r.y1);
}

// Adds to the empty test the infinite edges, which that test alone lets through.
bool RectIsValid(const Rect& r) {
    return std::isfinite(r.x0) && std::isfinite(r.y0) && std::isfinite(r.x1) && std::isfinite(r.y1) &&
           !RectIsEmpty(r);
}

// A rectangle of 6 x 8 gives 5. The result serves as the overlay's radius, which is what the cut
// on a prop goes by even for rectangles.
float HalfDiagonal(const Rect& r) {
    return 0.5f * std::sqrt((r.x1 - r.x0) * (r.x1 - r.x0) + (r.y1 - r.y0) * (r.y1 - r.y0));
}

MapOverlayList* ListOf() {
    return &MapRequire()->overlays;
}

// Gathers the layers into parallel arrays, one entry a layer. Layer i reads transform i, the same
// index under which Animate stores its matrix, so the two must stay in step.
void BuildMaterial(CMapOverlay* o) {
    const uint32_t count = o->m_layerArray.Count();
    TArray<HGrTexture> textures;
    TArray<uint32_t>   ops, args;
    TArray<int32_t>    coords, transforms;
    for (uint32_t i = 0; i < count; ++i) {
        const MapOverlayLayer& layer = o->m_layerArray[i];
        textures.Add(layer.texture);
        // The flag's own bit goes into the op: 8 | 7 is 15. Renumbering the flag would change the
        // texture op.
        ops.Add((layer.flags & MAP_OVERLAY_LAYER_OP_ALT) | TEXOP);
        args.Add(layer.flags & MAP_OVERLAY_LAYER_ARG_ALT ? STAGE_ARG_ALT : STAGE_ARG);
        // Coordinates from the camera-space position, through transform i.
        coords.Add(-1);
        transforms.Add(int32_t(i));
    }
    o->material = GrMaterialCreate(count, textures.Ptr(), ops.Ptr(), args.Ptr(), coords.Ptr(), transforms.Ptr(),
                                   MATERIAL_FLAGS, MATERIAL_SORT);
}

// Shared end of both creators. Resets colour and scale, takes a new reference to each texture,
// which the destructor gives back, and builds the material last because it reads the finished
// layers.
void SetLayers(CMapOverlay* o, uint32_t count, const HGrTexture textures[], const uint32_t flags[]) {
    o->scaleFactor = 1.0f;
    o->color       = 0xFFFFFFFF;
    o->m_layerArray.SetCount(count);
    for (uint32_t i = 0; i < count; ++i) {
        MapOverlayLayer& layer = o->m_layerArray[i];
        layer.texture          = GrTextureDuplicate(textures[i]);
        layer.flags            = flags ? flags[i] : 0;
        for (uint32_t p = 0; p < MAP_OVERLAY_PARAMS; ++p)
            layer.params[p] = MAP_OVERLAY_PARAM_DEFAULTS[p];
    }
    BuildMaterial(o);
}

// Alpha-pulsing layers share the model colour, so they must pulse alike.
bool LayersAreValid(const CMapOverlay* o) {
    // Comparing with the previous pulsing layer is enough, since equality carries along the chain.
    // The range tests are negated so that NaN fails them, and layers without a pulse flag may hold
    // any values for it.
    const MapOverlayLayer* pulse = nullptr;
    for (const MapOverlayLayer& layer : o->m_layerArray) {
        const float* p = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            if (!(p[0] > 0 && p[0] <= 1) || !(p[2] >= 0))
                return false;
            if (pulse && (pulse->params[0] != p[0] || pulse->params[1] != p[1] || pulse->params[2] != p[2]))
                return false;
            pulse = &layer;
        }
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            if (!(p[3] > 0 && p[3] <= 1) || !(p[5] >= 0))
                return false;
        }
    }
    return true;
}

// Puts the overlay at the tail, so models reach the render list in order of creation, then wraps
// it in the handle that callers keep.
HMapOverlay Append(CMapOverlay* o) {
    MapOverlayList* list = ListOf();
    // The list learns where the link sits from the first overlay appended, measured on the live
    // object; it must know this before the insert.
    if (list->m_list.LinkOffset() == LINK_OFFSET_UNINIT)
        list->m_list.SetLinkOffset(size_t(reinterpret_cast<const char*>(&o->link) - reinterpret_cast<const char*>(o)));
    list->m_list.InsertTail(o);
    return reinterpret_cast<HMapOverlay>(HandleCreate(o, "HMapOverlay", MAP_OVERLAY_KEY, nullptr, nullptr));
}

// Without a model nothing is lost: Rebuild hands the stored colour to the model it creates.
void RefreshColor(CMapOverlay* o) {
    if (o->model)
        GrModelSetSubmodelColor(o->model, 0, &o->color);
}

// The prop's surface under the overlay; no result when the prop or its model is gone.
bool BuildOnProp(CMapOverlay* o, CMap* map, uint32_t* changed) {
    uint32_t propIndex = 0, propLayer = 0;
    if (!map->path || !map->props)
        return false;
    // The path plane leads to the prop and its layer, and the prop to its model. That model is a
    // reference to be closed below, once the geoset has been cut.
    PathGetProp(map->path, o->position.plane, &propIndex, &propLayer);
    HModel model = PropsGetModel(map->props, propIndex);
    if (!model)
        return false;
    const PathPoint point = {{o->position.x, o->position.y}, o->position.plane, nullptr};
    float           z     = 0;
    // The altitude is asked for on the overlay's own plane, so the cut is centred on the prop's
    // surface at that height.
    MapQueryAltitude(point, 0, &z, nullptr);
    ModelGetCollisionGeoset(model, {o->position.x, o->position.y, z}, propLayer + 1, o->radius, &o->geoset,
                            &o->decalWord, changed);
    ModelClose(model);
    return true;
}

// Picks the source of the decal: a prop for a non-zero plane, else a terrain circle or a turned
// quad. The query updates geoset and decalWord in place and reports through changed whether a new
// model is needed; until then the present one stays.
void Rebuild(CMapOverlay* o, CMap* map, MapOverlayList* list) {
    ++list->builds;
    uint32_t changed = 0;
    if (o->position.plane) {
        if (!BuildOnProp(o, map, &changed))
            return;
    } else if (!map->terrain) {
        return;
    } else if (o->flags & MAP_OVERLAY_FLAG_RADIUS) {
        TerrainQueryGeoCircle(map->terrain, {o->position.x, o->position.y, o->radius}, &o->geoset, &o->decalWord,
                              &changed);
    } else {
        // Direction (0, 1) leaves the corners as they are. With direction (1, 0) at position (10,
        // 20), local corner (2, 0) lands on (10, 22). The direction must have unit length, or the
        // quad is scaled as well as turned. The corners run round the outline in order.
        const float x = o->position.x, y = o->position.y, d0 = o->direction.x, d1 = o->direction.y;
        const Rect& r = o->rect;
        const Vec2  local[4] = {{r.x0, r.y0}, {r.x0, r.y1}, {r.x1, r.y1}, {r.x1, r.y0}};
        Vec2        quad[4];
        for (uint32_t i = 0; i < 4; ++i)
            quad[i] = {x + local[i].x * d1 - local[i].y * d0, y + local[i].x * d0 + local[i].y * d1};
        TerrainQueryGeoQuad(map->terrain, quad, &o->geoset, &o->decalWord, &changed);
    }
    if (!changed)
        return;
    // The old model was made from the previous geometry. When the new cut yields no geoset the
    // model stays null, and the update then leaves the overlay out.
    Close(&o->model);
    if (!o->geoset)
        return;
    const HGrGeometry geometry = GrGeometryOf(o->geoset);
    o->model                   = GrModelCreate(1, &geometry, &o->material, nullptr, &o->color);
    // The lift is set on the model through the world transform; push and pop keep it from leaking
    // into other drawing.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const Vec3 lift = {0, 0, DECAL_LIFT};
    GrTransTranslate(GR_TRANSFORM_WORLD, &lift);
    GrModelSetTransform(o->model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// Needs a model. Works from the absolute clock value rather than from the last frame, so no
// rounding error builds up between frames.
void Animate(CMapOverlay* o, double t) {
    for (uint32_t i = 0; i < o->m_layerArray.Count(); ++i) {
        const MapOverlayLayer& layer = o->m_layerArray[i];
        const float*           p     = layer.params;
        if (layer.flags & MAP_OVERLAY_LAYER_ALPHA_PULSE) {
            // The factor swings between 1 - depth and 1. With the defaults (depth 0.5, half a
            // cycle a second) and alpha 255 it gives 127 at t = 0 and 255 at t = 1. It starts from
            // o->color, which stays unpulsed, so the fading does not compound.
            const double   a     = 1 - (std::cos((t + p[1]) * p[2] * TWO_PI) + 1) * p[0] * 0.5;
            const uint32_t alpha = uint32_t(std::floor(a * double(o->color >> 24)));
            const uint32_t argb  = (o->color & 0x00FFFFFF) | alpha << 24;
            GrModelSetSubmodelColor(o->model, 0, &argb);
        }
        // A rotating layer takes its angle from the clock in place of the overlay's direction.
        // This turns the texture, while the cut outline stays put.
        float c = o->direction.x, s = o->direction.y;
        if (layer.flags & MAP_OVERLAY_LAYER_ROTATE) {
            c = float(std::cos(t * p[6]));
            s = float(std::sin(t * p[6]));
        }
        float su = o->scaleFactor * o->texScale.x, sv = o->scaleFactor * o->texScale.y;
        if (layer.flags & MAP_OVERLAY_LAYER_SCALE_PULSE) {
            // Ranges from 1 up to 1 / (1 - depth). The default depth of 0.1 gives 2 / 1.8, about
            // 1.11, at t = 0 and 1 at t = 0.25, a quarter second being half a cycle at 2 a second.
            // A larger factor spreads the coordinates and so shrinks the image.
            const float pulse = float(2 / (2 - (std::cos((p[4] + t) * p[5] * TWO_PI) + 1) * p[3]));
            su *= pulse;
            sv *= pulse;
        }
        const Rect& r = o->rect;
        // Built from the outside in: the inverse view, added last, acts first and takes the
        // camera-space position to the world, then come the move, the turn and the scale.
        // Reordering these calls changes the mapping.
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        const Vec3 scale = {su, sv, 1}, at = {0.5f, 0.5f, 0};
        GrTransScaleAt(GR_TRANSFORM_TEXTURE, &scale, &at);
        // With direction (0, 1) this is the identity, matching the unturned quad.
        const float r0[4] = {s, -c, 0, 0}, r1[4] = {c, s, 0, 0}, r2[4] = {0, 0, 1, 0};
        GrTransMultiply(GR_TRANSFORM_TEXTURE, r0, r1, r2);
        // Brings the rectangle's centre to the origin. At x = 100 a rectangle from -3 to 3 moves
        // by -100, one from 0 to 6 by -103.
        const Vec3 move = {-o->position.x - r.x0 - (r.x1 - r.x0) / 2, -o->position.y - r.y0 - (r.y1 - r.y0) / 2, 0};
        GrTransTranslate(GR_TRANSFORM_TEXTURE, &move);
        GrTransMultiplyInverseView(GR_TRANSFORM_TEXTURE);
        // Both lists: the back ends read a layer's coordinate transform from the second.
        GrModelSetLayerTransform(o->model, i);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    }
}

}  // namespace

// Drops the overlay's own references, the model ahead of the geoset and material it was built
// from.
CMapOverlay::~CMapOverlay() {
    Close(&model);
    Close(&geoset);
    Close(&material);
    for (MapOverlayLayer& layer : m_layerArray)
        Close(&layer.texture);
    m_layerArray.Clear();
    // The link leaves the list as it goes.
}

// The key passed along is what justifies the cast. The overlay calls use the result without a null
// test, so they need a live overlay handle.
CMapOverlay* MapOverlayFromHandle(HMapOverlay overlay) {
    return static_cast<CMapOverlay*>(HandleGetObject(HandleRecOf(overlay), MAP_OVERLAY_KEY));
}

// ---- The map's overlay calls ------------------------------------------------------

HMapOverlay MapOverlayCreateRect(const Rect& rect, uint32_t layerCount, const HGrTexture textures[],
                                 const uint32_t layerFlags[]) {
    ASSERTMSG(!RectIsEmpty(rect), "!MathRectIsEmpty(rect)");
    Rect r = rect;
    // Just the far edges move: x from 0 to 0.25 becomes 0 to 1, while x0 and y0 stay.
    r.x1   = std::fmax(r.x1, r.x0 + MIN_EXTENT);
    r.y1   = std::fmax(r.y1, r.y0 + MIN_EXTENT);
    // Tested after the widening, this catches infinite edges, which pass the first assertion.
    ASSERTMSG(RectIsValid(r), "MathRectIsValid(rect)");
    auto* o     = new CMapOverlay;
    o->rect     = r;
    o->radius   = HalfDiagonal(r);
    // One texture spans the rectangle: 4 x 8 gives (0.25, -0.125). The negative sign flips the
    // image vertically, unlike on radius overlays.
    o->texScale = {1 / (r.x1 - r.x0), -1 / (r.y1 - r.y0)};
    SetLayers(o, layerCount, textures, layerFlags);
    return Append(o);
}

HMapOverlay MapOverlayCreateRadius(float radius, uint32_t layerCount, const HGrTexture textures[],
                                   const uint32_t layerFlags[]) {
    // fmax returns its other argument for a NaN, so a NaN radius becomes 1 too.
    const float r = std::fmax(radius, MIN_EXTENT);
    auto*       o = new CMapOverlay;
    // Or-ed in to keep the initial dirty flag, which brings about the first cut.
    o->flags |= MAP_OVERLAY_FLAG_RADIUS;
    o->radius   = r;
    o->rect     = {-r, -r, r, r};
    o->texScale = {0.5f / r, 0.5f / r};
    SetLayers(o, layerCount, textures, layerFlags);
    return Append(o);
}

// The index is not checked here and must be below the layer count. The caller has to close the
// reference it gets.
HGrTexture MapOverlayGetTexture(HMapOverlay overlay, uint32_t layerIndex) {
    return GrTextureDuplicate(MapOverlayFromHandle(overlay)->m_layerArray[layerIndex].texture);
}

// A hidden overlay is passed over before its dirty flag is looked at, so a move made meanwhile is
// cut once it shows again.
void MapOverlaySetHidden(HMapOverlay overlay) {
    MapOverlayFromHandle(overlay)->flags |= MAP_OVERLAY_FLAG_HIDDEN;
}

void MapOverlayClearHidden(HMapOverlay overlay) {
    MapOverlayFromHandle(overlay)->flags &= ~MAP_OVERLAY_FLAG_HIDDEN;
}

void MapOverlaySetColor(HMapOverlay overlay, uint32_t argb) {
    CMapOverlay* o = MapOverlayFromHandle(overlay);
    if (o->color == argb)
        return;
    o->color = argb;
    RefreshColor(o);
}

// Alpha 0 takes the overlay out of the update altogether, as hiding does.
void MapOverlaySetAlpha(HMapOverlay overlay, uint8_t alpha) {
    CMapOverlay* o = MapOverlayFromHandle(overlay);
    if (o->color >> 24 == alpha)
        return;
    o->color = (o->color & 0x00FFFFFF) | uint32_t(alpha) << 24;
    RefreshColor(o);
}

void MapOverlaySetParams(HMapOverlay overlay, uint32_t count, const MapOverlayParamEntry entries[]) {
    CMapOverlay* o = MapOverlayFromHandle(overlay);
    // The whole batch is written before it is checked, so layers that pulse together can be
    // changed in one call although they disagree halfway through. Split over two calls, the first
    // would fail the assertion.
    for (const MapOverlayParamEntry* ptr = entries; ptr < entries + count; ++ptr) {
        ASSERTMSG(ptr->layerIndex < o->m_layerArray.Count(), "ptr->layerIndex < m_layerArray.Count()");
        ASSERTMSG(ptr->param < MAP_OVERLAY_PARAMS, "ptr->param < MAP_OVERLAY_PARAMS");
        o->m_layerArray[ptr->layerIndex].params[ptr->param] = ptr->value;
    }
    const bool validated = LayersAreValid(o);
    ASSERTMSG(validated, "validated");
}

void MapOverlaySetPosition(HMapOverlay overlay, const MapOverlayPosition& position, const Vec2& direction) {
    CMapOverlay* o = MapOverlayFromHandle(overlay);
    // Callers may repeat the same place each frame; returning here spares a new cut. The
    // position's word takes no part in the comparison.
    if (o->position.x == position.x && o->position.y == position.y && o->position.plane == position.plane &&
        o->direction.x == direction.x && o->direction.y == direction.y)
        return;
    o->position  = position;
    o->direction = direction;
    o->flags |= MAP_OVERLAY_FLAG_DIRTY;
}

void MapOverlaySetScale(HMapOverlay overlay, float scale) {
    ASSERTMSG(scale <= 1.0f, "scale <= 1.0f");
    ASSERTMSG(scale > 0.0f, "scale > 0.0f");
    CMapOverlay* o = MapOverlayFromHandle(overlay);
    // A scale of 0.5 stores 2, which doubles the coordinate scale in Animate.
    o->scaleFactor = 1 / scale;
    o->flags |= MAP_OVERLAY_FLAG_DIRTY;
}

void MapOverlaySetRect(HMapOverlay overlay, const Rect& rect) {
    ASSERTMSG(!RectIsEmpty(rect), "!MathRectIsEmpty(rect)");
    CMapOverlay* o = MapOverlayFromHandle(overlay);
    o->radius      = HalfDiagonal(rect);
    o->rect        = rect;
    o->texScale    = {1 / (rect.x1 - rect.x0), -1 / (rect.y1 - rect.y0)};
    // Dropping the radius flag sends Rebuild to the quad query. Unlike creation, this takes the
    // rectangle as given, with no minimum size.
    o->flags       = (o->flags & ~MAP_OVERLAY_FLAG_RADIUS) | MAP_OVERLAY_FLAG_DIRTY;
}

void MapOverlaySetRadius(HMapOverlay overlay, float radius) {
    ASSERTMSG(radius > 0.0f, "radius > 0.0f");
    CMapOverlay* o = MapOverlayFromHandle(overlay);
    o->radius      = radius;
    // Radius and rectangle must change together: the cut follows the radius, while Animate centres
    // the texture by the rectangle.
    o->rect        = {-radius, -radius, radius, radius};
    o->texScale    = {0.5f / radius, 0.5f / radius};
    o->flags |= MAP_OVERLAY_FLAG_RADIUS | MAP_OVERLAY_FLAG_DIRTY;
}

void MapOverlaySetTexture(HMapOverlay overlay, uint32_t layerIndex, HGrTexture texture) {
    CMapOverlay* o = MapOverlayFromHandle(overlay);
    ASSERTMSG(layerIndex < o->m_layerArray.Count(), "layerIndex < m_layerArray.Count()");
    MapOverlayLayer& layer = o->m_layerArray[layerIndex];
    Close(&layer.texture);
    Close(&o->material);
    layer.texture = GrTextureDuplicate(texture);
    // Comes after the new texture is in place, since the material is made from the layers. An
    // existing model must then be given the new material, as the overlay has closed the old one.
    BuildMaterial(o);
    if (o->model)
        GrModelSetMaterial(o->model, o->material);
    o->flags |= MAP_OVERLAY_FLAG_DIRTY;
}

// ---- The map's side ---------------------------------------------------------------

void MapOverlayListInit(MapOverlayList* list) {
    list->clock         = 0;
    list->cameraChanged = false;
    list->builds        = 0;
}

void MapOverlayListDestroy(MapOverlayList* list) {
    ASSERTMSG(!list->m_list.Head(), "!m_list.Head()");
}

void MapOverlayListUpdate(MapOverlayList* list, CMap* map, double seconds, TArray<HGrModel>* renderList) {
    list->clock += seconds;
    // With no overlays the clock restarts, so the next one begins its pulses from time zero.
    // Otherwise a new overlay joins the running clock.
    if (!list->m_list.Head())
        list->clock = 0;
    for (CMapOverlay* o = list->m_list.Head(); o; o = list->m_list.Next(o)) {
        if ((o->flags & MAP_OVERLAY_FLAG_HIDDEN) || !(o->color >> 24))
            continue;
        if ((o->flags & MAP_OVERLAY_FLAG_DIRTY) || list->cameraChanged) {
            // Cleared before the cut, so a rebuild that finds no surface is not retried until the
            // next change of overlay or camera.
            o->flags &= ~MAP_OVERLAY_FLAG_DIRTY;
            Rebuild(o, map, list);
        }
        if (o->model) {
            Animate(o, list->clock);
            renderList->Add(o->model);
        }
    }
    // Reset after the loop so that each overlay visited sees the same camera change.
    list->cameraChanged = false;
}

// Takes effect at the next update; several marks before it cost one round of cuts.
void MapOverlayListMarkCameraChanged(MapOverlayList* list) {
    list->cameraChanged = true;
}
