// The game's progress bars. The engine bar keeps value, maximum and text and
// asks its most derived class to draw (message 93) and to drop stale parts
// (94); these classes answer with fills, art, text and arrows of their own,
// keeping a handle to every model they add so that fades and colour
// transitions can retouch them without a rebuild.
#include "Client/Ui/Controls/UiCtlProgress.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/Programmer/ConstColor.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t MSG_DRAW = 93, MSG_STALE = 94;
constexpr uint32_t FRAME_MODEL_TAG     = HandleKey("frme");
constexpr uint32_t FILL_RENDER_GROUP   = 6;
constexpr uint32_t MATERIAL_FLAGS      = 0x20003E0;
constexpr uint32_t FILL_TEXTURE_OP     = 7;
constexpr uint32_t FILL_LAYER_FLAGS    = 0x12;
constexpr uint32_t FILL_CLAMP_UV       = 0x180;
constexpr uint32_t ART_OP              = 7;  // blended by the art's alpha
constexpr ColorArgb TEXT_COLOR         = 0xFFF0F0F0;
constexpr ColorArgb WHITE              = 0xFFFFFFFF;
constexpr float     ACTION_FADE_SECONDS = 0.3f, STAT_FADE_SECONDS = 0.2f, COLOR_SECONDS = 0.5f;
constexpr float     LINE_SMOOTHING     = 0.5f;
// STAT_SOURCES is both the size of the stat table and the index that stands for no fill, so a test
// against the size also turns the none value away.
constexpr uint32_t  STAT_MARKER_SOURCE = 7, STAT_TEAM_SOURCE = 10, STAT_SOURCES = UI_CTL_PROGRESS_FILL_NONE;

// ---- Shared resources ----------------------------------------------------------------

UiCtlProgressFillSource s_actionSources[UI_CTL_PROGRESS_ACTION_SKINS];
// Entries 0 to 9 each have a texture of their own; from STAT_TEAM_SOURCE on there is one tinted
// entry per team colour. UiCtlProgressStatSource maps a skin and a team to an index here.
UiCtlProgressFillSource s_statSources[STAT_SOURCES];
UiCtlProgressFillSource sm_fillBaseFillSource;
UiCtlProgressFillSource sm_fillMarkerFillSource;
HFrameImageList         sm_rateArrowImageList;
uint32_t                sm_referenceCount;

void ArtName(FileId fileId, char16_t name[FILE_ID_MAX_PATH]) {
    FileIdToName(fileId, name);
}

// A source over its own texture; a team source adjusts its own copy of the
// texture.
void CreateSource(UiCtlProgressFillSource* source, FileId file, Coord2u dims, uint32_t a, uint32_t b,
                  const ConstColorTransform* adjust) {
    // A filled entry must go through ReleaseSources before it is created again, as overwriting it
    // would lose the material's handle.
    ASSERTMSG(!source->material, "!fillSource->material");
    char16_t name[FILE_ID_MAX_PATH];
    ArtName(file, name);
    HGrTexture texture = GrTextureCreateFromFile(name, adjust ? 0x70 : 48);
    if (adjust)
        GrTextureAdjust(texture, adjust->t[0], adjust->t[1], adjust->t[2], adjust->t[3], adjust->t[4]);
    // Clamped: a stretched end column samples its own texel, not a blend
    // with the opposite edge.
    uint32_t op = FILL_TEXTURE_OP, flags = FILL_LAYER_FLAGS | FILL_CLAMP_UV;
    source->material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    // The source keeps just the material, so the local texture handle is given up here. The
    // adjustment above has to come first, while the handle is still open.
    HandleClose(HandleRecOf(texture));
    ASSERTMSG(source->material, "ptr->material");
    *source = {source->material, 0, 0, 1, 1, dims.x, dims.y, a, b};
}

// Empty entries are skipped and closed ones are reset to zero, so releasing a table twice does no
// harm and CreateSource finds it empty again.
void ReleaseSources(UiCtlProgressFillSource* sources, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (sources[i].material)
            HandleClose(HandleRecOf(sources[i].material));
        sources[i] = {};
    }
}

// The coloured bar and the stat bar share one arrow image list. The first class to initialise
// finds the count at 0 and loads it; the second just raises the count to 2.
void AddArrowReference() {
    if (sm_referenceCount++)
        return;
    ASSERTMSG(!sm_rateArrowImageList, "!sm_rateArrowImageList");
    char16_t name[FILE_ID_MAX_PATH];
    ArtName(UI_CTL_ART_PROGRESS_RATE_ARROWS, name);
    sm_rateArrowImageList = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, 0, 0, {10, 16}, {32, 16}, name, 2);
}

// Pairs with AddArrowReference: the list is destroyed when the last class using it terminates, and
// the pointer is cleared so that a later first reference passes its assertion.
void ReleaseArrowReference() {
    ASSERTMSG(sm_referenceCount, "sm_referenceCount");
    if (--sm_referenceCount)
        return;
    FrameImageListDestroy(sm_rateArrowImageList);
    sm_rateArrowImageList = nullptr;
}

// ---- Models ----------------------------------------------------------------------------

// Columns of vertex pairs (top, bottom) become quads of two triangles each,
// wound like the frame system's own quads.
HGrGeoset StripGeoset(const UiCtlProgressVertex* vertices, uint32_t count) {
    // Room for three quads, the most that UiCtlProgressFillGeometry yields: 8 vertices are 4
    // columns, so 8 / 2 - 1 = 3 quads and 18 indices. The count must be even and at most 8.
    uint16_t       indices[18];
    const uint32_t quads = count / 2 - 1;
    for (uint32_t q = 0; q < quads; ++q) {
        // Neighbouring quads share a column: quad 1 uses vertices 2 to 5, of which 2 and 3 also
        // close quad 0.
        const uint16_t t0 = uint16_t(2 * q), b0 = uint16_t(t0 + 1), t1 = uint16_t(t0 + 2), b1 = uint16_t(t0 + 3);
        const uint16_t tri[6] = {b0, t0, b1, b1, t0, t1};
        std::copy(tri, tri + 6, indices + 6 * q);
    }
    HGrGeoset geoset = GrGeosetCreate(count, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, 6 * quads, indices, 0);
    ASSERTMSG(geoset, "geoset");
    return geoset;
}

// One model of the parts, tagged and grouped as the frame system's models.
HGrModel ModelOf(uint32_t parts, const HGrGeoset geosets[], const HGrMaterial materials[]) {
    // Two parts at most, which is what the missing fill needs. The function consumes the geoset
    // handles but leaves the material handles to the caller.
    HGrGeometry geometry[2];
    for (uint32_t i = 0; i < parts; ++i)
        geometry[i] = GrGeometryOf(geosets[i]);
    HGrModel model = GrModelCreate(parts, geometry, materials, nullptr, nullptr);
    // Closed after the model is built from them, not before, since the geometry passed to
    // GrModelCreate comes from these geosets.
    for (uint32_t i = 0; i < parts; ++i)
        HandleClose(HandleRecOf(geosets[i]));
    ASSERTMSG(model, "model");
    GrModelSetTag(model, FRAME_MODEL_TAG);
    GrModelSetRenderGroup(model, FILL_RENDER_GROUP);
    // The identity stands in the world slot while the model's transform is set, and the pop gives
    // the caller's world transform back.
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
    return model;
}

// A material over a texture made from a single colour. The returned handle belongs to the caller,
// who closes it once a model has been built with it.
HGrMaterial ColorMaterial(ColorArgb color) {
    HGrTexture  texture = GrBuildColorTextureEx(&color, 0);
    uint32_t    op = FILL_TEXTURE_OP, flags = FILL_LAYER_FLAGS;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &flags, nullptr, nullptr, MATERIAL_FLAGS, 0);
    HandleClose(HandleRecOf(texture));
    return material;
}

// The filled share of a bar, from 0 to 1. A maximum of 0 counts as empty instead of dividing by
// zero, and a value above the maximum as full: 150 of 100 gives 1.
float Fraction(uint32_t value, uint32_t maximum) {
    if (!maximum)
        return 0;
    return std::clamp(float(value) / float(maximum), 0.0f, 1.0f);
}

// Maps 0..1 to 0..255, rounding to the nearest step and clamping what lies outside: 0.5 gives
// 127.5, which becomes 128.
uint8_t Alpha(float a) {
    return uint8_t(std::clamp(std::lround(a * 255.0f), 0L, 255L));
}

// Moves each side outward by its own amount. The top is the larger y, so it is raised while the
// bottom is lowered; mind the order left, bottom, right, top.
FrameRect Grow(const FrameRect& r, float left, float bottom, float right, float top) {
    return {r.left - left, r.bottom - bottom, r.right + right, r.top + top};
}

// The models a bar added, per content layer, as handles of its own.
struct LayerModels {
    // Each handle in here is owned once and closed by Release or the destructor, so the struct
    // must not be copied. The bars' single model pointers are aliases into these lists and own
    // nothing.
    std::vector<HGrModel> layers[FRAME_CONTENT_LAYERS];

    // Bit l of the mask stands for layer l, the same numbering as the layers field of a draw
    // request. A bar must forget or replace its aliases into a layer once that layer is released.
    void Release(uint32_t mask) {
        for (uint32_t l = 0; l < FRAME_CONTENT_LAYERS; ++l) {
            if (!(mask & (1u << l)))
                continue;
            for (HGrModel m : layers[l])
                HandleClose(HandleRecOf(m));
            layers[l].clear();
        }
    }
    // Hands the model to the frame's layer and keeps the caller's handle.
    HGrModel Add(FrameId frame, uint32_t layer, HGrModel model) {
        FrameContentAddModels(frame, 1, &model, layer);
        layers[layer].push_back(model);
        return model;
    }
    // Takes over a handle that a content call gave back, for a model that is already in the frame.
    // A null result is dropped, so ForEach meets no empty entries.
    void Keep(uint32_t layer, HGrModel model) {
        if (model)
            layers[layer].push_back(model);
    }
    template <class F>
    void ForEach(F f) const {
        for (const auto& l : layers)
            for (HGrModel m : l)
                f(m);
    }
    ~LayerModels() { Release(~0u); }
};

// The fill of a source, or the missing fill.
HGrModel Fill(const FrameRect& rect, uint32_t sourceIndex, const UiCtlProgressFillSource* sources, uint32_t count,
              uint32_t value, uint32_t maximum) {
    if (sourceIndex >= count || !sources[sourceIndex].material)
        return UiCtlProgressBuildMissingFill(rect, value, maximum);
    return UiCtlProgressBuildFill(rect, sources[sourceIndex], value, maximum);
}

void AddArtThirds(FrameId frame, LayerModels* models, const FrameRect& rect, FileId file, Coord2u dims,
                  uint32_t texOp, uint32_t flags, uint32_t layer) {
    char16_t name[FILE_ID_MAX_PATH];
    ArtName(file, name);
    HGrModel model = nullptr;
    FrameContentAddArtSlicedThirds(frame, rect, name, dims, texOp, flags, layer, &model);
    models->Keep(layer, model);
}

void DrawRateArrows(FrameId frame, uint32_t layer, const FrameRect& bounds, int32_t arrows, float arrowHeight,
                    float textWidth, LayerModels* models) {
    // The sign of arrows picks the image, 1 for positive and 0 for negative, and the side of the
    // bar; its size is the number wanted. Zero must be filtered out by the caller, because
    // UiCtlProgressRateArrowRects asserts on it.
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERTMSG(sm_rateArrowImageList, "sm_rateArrowImageList");
    // The width of an arrow follows from the image's own proportions, so just the height is passed
    // in.
    const Coord2u dims = FrameImageListGetImageDims(sm_rateArrowImageList);
    for (const FrameRect& r :
         UiCtlProgressRateArrowRects(bounds, arrows, arrowHeight, textWidth, float(dims.x) / float(dims.y))) {
        HGrModel model = nullptr;
        FrameContentAddImage(frame, r, sm_rateArrowImageList, arrows > 0 ? 1 : 0, layer, &model);
        models->Keep(layer, model);
    }
}

// The flag records whether this bar wants ticks, so repeated requests cost nothing. BarMsg also
// reads it after a tick to decide whether the frame must be registered again.
void Subscribe(FrameId frame, bool* ticking, bool on) {
    if (*ticking == on)
        return;
    *ticking = on;
    if (on)
        FrameRegisterMsg(frame, FRAME_MSG_UPDATE);
    else
        FrameUnregisterMsg(frame, FRAME_MSG_UPDATE);
}

template <class T>
int32_t CreateRecord(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    // The frame id is stored before Created runs, because Created may send a message or subscribe
    // through it. The record exists before the base procedure sees the creation, so messages
    // arriving from there find it.
    T* bar     = CtlInstanceCreate<T>(hdr);
    bar->frame = hdr->frameId;
    bar->Created();
    return FrameDefProc(hdr, wparam, lparam);
}

// The messages every bar answers alike: class creation over the engine bar,
// the shared resources, the record's life and the measures. True when done.
template <class T>
bool CommonMsg(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, int32_t* result) {
    switch (hdr->msgId) {
        // Cases that break go on to the base procedure below, while those that return here have
        // answered in full. Unlisted messages return false with the result untouched.
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlProgressProc;
            break;
        case FRAME_MSG_CLASS_INIT:
            T::InitShared();
            break;
        case FRAME_MSG_CLASS_TERM:
            T::ReleaseShared();
            break;
        case FRAME_MSG_CREATE:
            *result = CreateRecord<T>(hdr, wparam, lparam);
            return true;
        case FRAME_MSG_DESTROY: {
            T* bar = CtlInstanceGet<T>(hdr);
            // Unsubscribing needs the frame id and flag held in the record, so it has to come
            // before the record is destroyed.
            Subscribe(bar->frame, &bar->ticking, false);
            CtlInstanceDestroy<T>(hdr);
            break;
        }
        case FRAME_MSG_GET_INSETS: {
            auto* insets = reinterpret_cast<FrameRect*>(lparam);
            ASSERTMSG(insets, "clientBorder");
            *insets = T::Insets(hdr->style);
            *result = 0;
            return true;
        }
        // A bar takes all the width on offer and asks for a height of its own, which depends on
        // the font or the pixel size.
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = {m.availWidth, T::Height(hdr->frameId)};
            *result       = 0;
            return true;
        }
        default:
            return false;
    }
    *result = FrameDefProc(hdr, wparam, lparam);
    return true;
}

// ---- Action bar --------------------------------------------------------------------------

constexpr uint32_t FLASH_IDLE = 2;

// A skin change puts the new fill in layer 4 and the old one in layer 5, where it fades out. Layer
// 6 holds the text, 8 the frame art and 9 a flash. Each alpha is multiplied by the frame's opacity
// in ApplyAlphas.
struct ActionBar {
    FrameId     frame = 0;
    LayerModels models;
    float       opacity     = 1.0f;
    float       fadeLeft    = 0;
    // The skin being faded out. The value one past the last skin means none, here as in skin.
    uint32_t    prevSource  = UI_CTL_PROGRESS_ACTION_SKINS;
    HGrModel    prevModel   = nullptr;
    float       flashTime   = 0;
    HGrModel    flashModel  = nullptr;
    float       flashIntensity = 0;
    // 0 or 1 while a flash runs, which also picks its art; FLASH_IDLE otherwise.
    uint32_t    flashState  = FLASH_IDLE;
    uint32_t    skin        = UI_CTL_PROGRESS_ACTION_SKINS;
    bool        ticking     = false;

    void Created() { FrameSetOpacityByMsg(frame, 1); }
    static void InitShared() {
        for (uint32_t i = 0; i < UI_CTL_PROGRESS_ACTION_SKINS; ++i)
            CreateSource(&s_actionSources[i], UI_CTL_ART_PROGRESS_ACTION_SKIN0 + i, {256, 16}, 180, 186, nullptr);
    }
    static void ReleaseShared() { ReleaseSources(s_actionSources, std::size(s_actionSources)); }
    static FrameRect Insets(uint32_t) { return {4, 2, 4, 2}; }
    static float     Height(FrameId id) { return FrameGetFontHeight(id) + 2; }

    // Sets each held model's alpha afresh from the current state, so it can run after a draw, a
    // tick or an opacity message alike. Halfway through a fade, with 0.15 s left, the ease is 0.5
    // and the old fill stands at half the opacity.
    void ApplyAlphas() {
        const uint8_t all = Alpha(opacity);
        models.ForEach([&](HGrModel m) {
            if (m == prevModel)
                GrModelSetAlpha(m, Alpha((1 - UiCtlProgressEase(fadeLeft, ACTION_FADE_SECONDS)) * opacity));
            else if (m == flashModel)
                GrModelSetAlpha(m, Alpha(opacity * flashIntensity));
            else
                GrModelSetAlpha(m, all);
        });
    }

    void Draw(const CtlProgressBarRecord& r) {
        // Just the layers named in the request are rebuilt. Their old handles go first, and the
        // two aliases are cleared with their layers so that ApplyAlphas can't compare against a
        // closed handle.
        models.Release(r.layers);
        if (r.layers & 0x20)
            prevModel = nullptr;
        if (r.layers & 0x200)
            flashModel = nullptr;
        FrameRect  rect     = r.rect;
        // A vertical bar is laid out as a horizontal one in a turned rectangle, and its models are
        // turned back at the end.
        const bool vertical = CtlProgressRectIsVertical(rect);
        if (vertical)
            CtlProgressRotateRect(&rect);
        // Collects the models of this pass alone. Those in layers not redrawn were turned when
        // they were made and would be turned twice if the whole set were used.
        std::vector<HGrModel> added;
        auto add = [&](uint32_t layer, HGrModel m) {
            added.push_back(models.Add(frame, layer, m));
            return m;
        };
        if (r.layers & 0x10)
            add(4, Fill(rect, skin, s_actionSources, UI_CTL_PROGRESS_ACTION_SKINS, r.curr, r.max));
        if ((r.layers & 0x20) && fadeLeft > 0 && prevSource < UI_CTL_PROGRESS_ACTION_SKINS)
            prevModel = add(5, UiCtlProgressBuildFill(rect, s_actionSources[prevSource], r.curr, r.max));
        // Text is left out on vertical bars and on bars lower than 0.7 of the font height: with a
        // font height of 20 the bar must be at least 14 high.
        if ((r.layers & 0x40) && r.text && !vertical && rect.top - rect.bottom >= 0.7f * FrameGetFontHeight(frame)) {
            // The text call appends its models to the layer's list, so the size beforehand marks
            // where the new ones begin.
            const size_t first = models.layers[6].size();
            FrameContentAddText(frame, r.text, -1, {rect.left, rect.bottom - 1, rect.right, rect.top - 1}, 21,
                                FRAME_TEXT_STYLE_DEFAULT, 0x40, TEXT_COLOR, nullptr, &models.layers[6], 6);
            added.insert(added.end(), models.layers[6].begin() + long(first), models.layers[6].end());
        }
        const FrameRect art = Grow(rect, 3, 3, 4, 2);
        char16_t        name[FILE_ID_MAX_PATH];
        if (r.layers & 0x100) {
            ArtName(UI_CTL_ART_PROGRESS_ACTION_FRAME, name);
            HGrModel m = nullptr;
            FrameContentAddArtSliced(frame, art, {16, 16, 16, 16}, name, {32, 32}, ART_OP, 0, 8, &m);
            models.Keep(8, m);
            if (m)
                added.push_back(m);
        }
        if ((r.layers & 0x200) && flashState != FLASH_IDLE) {
            ArtName(flashState == 0 ? UI_CTL_ART_PROGRESS_ACTION_FLASH0 : UI_CTL_ART_PROGRESS_ACTION_FLASH1, name);
            HGrModel m = nullptr;
            FrameContentAddArtSlicedThirds(frame, art, name, {32, 32}, ART_OP, 0, 9, &m);
            models.Keep(9, m);
            flashModel = m;
            if (m)
                added.push_back(m);
        }
        if (vertical && !added.empty())
            CtlProgressRotateModels(uint32_t(added.size()), added.data());
        // New models have not had the opacity, fade or flash applied yet, so this must follow the
        // last addition.
        ApplyAlphas();
    }

    void Update(float s) {
        bool changed = false;
        // When the fade runs out, layers 4 and 5 are cleared; with fadeLeft at 0 the next draw
        // leaves the old fill out.
        if (fadeLeft > 0) {
            fadeLeft = std::max(0.0f, fadeLeft - s);
            changed  = true;
            if (fadeLeft == 0)
                FrameContentClearLayers(frame, 0x30);
        }
        if (flashState != FLASH_IDLE) {
            ASSERTMSG(flashState < FLASH_IDLE, "No valid case for switch variable '\"\"'");
            flashTime += s;
            changed = true;
            // The flash rises over the first 0.2 s. UiCtlProgressEase takes the time left, hence
            // 0.2 - flashTime: at 0.1 s it gives 0.5, and it nears 1 at the end.
            if (flashTime < 0.2f) {
                flashIntensity = UiCtlProgressEase(0.2f - flashTime, 0.2f);
            } else if (flashTime < 1.2f) {
                // Here the time already spent is passed as the time left, which runs the curve
                // backwards over one second: 1 at 0.2 s, 0.5 at 0.7 s and 0 at 1.2 s.
                flashIntensity = UiCtlProgressEase(flashTime - 0.2f, 1.0f);
            } else {
                flashState = FLASH_IDLE;
                FrameContentClearLayers(frame, 0x200);
            }
        }
        // The fade and the flash share one subscription, so it ends when neither is running.
        if (fadeLeft == 0 && flashState == FLASH_IDLE)
            Subscribe(frame, &ticking, false);
        if (changed)
            ApplyAlphas();
    }

    // Starts the flash from the beginning, even if one is running. The intensity is zeroed so the
    // new art comes in invisible and is raised by the ticks.
    void Flash(uint32_t kind) {
        flashState     = kind;
        flashTime      = 0;
        flashIntensity = 0;
        Subscribe(frame, &ticking, true);
        FrameContentClearLayers(frame, 0x200);
    }

    void SetSkin(uint32_t newSkin) {
        ASSERTMSG(newSkin <= UI_CTL_PROGRESS_ACTION_SKINS, "skin <= UI_CTL_PROGRESS_ACTION_SKINS");
        if (newSkin == skin)
            return;
        // A fade needs a real skin on both sides; to or from no skin the change is immediate. The
        // old skin must be read before it is overwritten below. A change during a fade starts
        // again from the skin being left, at full alpha.
        const bool fade = skin < UI_CTL_PROGRESS_ACTION_SKINS && newSkin < UI_CTL_PROGRESS_ACTION_SKINS;
        prevSource      = skin;
        fadeLeft        = fade ? ACTION_FADE_SECONDS : 0;
        skin            = newSkin;
        // Also subscribed when there is no fade: the next tick then finds nothing to do and
        // unsubscribes, unless a flash is running.
        Subscribe(frame, &ticking, true);
        FrameContentClearLayers(frame, 0x30);
    }
};

// ---- Coloured bar ------------------------------------------------------------------------

struct ColorTransition {
    // Seconds until the target is reached. At 0 Now returns the target, so a finished transition
    // needs no further handling.
    float     left = 0;
    ColorArgb from = WHITE, to = WHITE;

    ColorArgb Now() const { return UiCtlProgressLerpColor(left, from, to); }
    void      Start(ColorArgb target) {
        // Now has to be read before the target and time are replaced. A change in mid-transition
        // then goes on from the colour on screen instead of jumping.
        from = Now();
        to   = target;
        left = COLOR_SECONDS;
    }
};

// The base fill in layer 4 and the border in layer 8 are tinted by two independent transitions;
// the marker fill in layer 5 and the arrows in layer 6 keep the colours of their art.
struct ColorBar {
    FrameId         frame = 0;
    LayerModels     models;
    int32_t         arrows      = 0;
    HGrModel        borderModel = nullptr;
    ColorTransition border;
    HGrModel        fillModel = nullptr;
    ColorTransition fill;
    bool            ticking = false;

    // This bar ticks from creation until it is destroyed: its Update never unsubscribes, so a
    // colour message has only to start a transition.
    void Created() { Subscribe(frame, &ticking, true); }
    static void InitShared() {
        ASSERTMSG(!sm_fillBaseFillSource.material, "!sm_fillBaseFillSource.material");
        ASSERTMSG(!sm_fillMarkerFillSource.material, "!sm_fillMarkerFillSource.material");
        CreateSource(&sm_fillBaseFillSource, UI_CTL_ART_PROGRESS_BASE, {16, 16}, 6, 5, nullptr);
        CreateSource(&sm_fillMarkerFillSource, UI_CTL_ART_PROGRESS_MARKER, {16, 16}, 6, 5, nullptr);
        AddArrowReference();
    }
    static void ReleaseShared() {
        ReleaseSources(&sm_fillBaseFillSource, 1);
        ReleaseSources(&sm_fillMarkerFillSource, 1);
        ReleaseArrowReference();
    }
    static FrameRect Insets(uint32_t) { return {2, 2, 2, 2}; }
    static float     Height(FrameId id) { return FrameGetFontHeight(id) + 2; }

    // Tints the models in place, without a redraw. A model that has not been drawn yet is skipped
    // and gets its colour at the end of Draw.
    void Recolor() {
        const ColorArgb f = fill.Now(), b = border.Now();
        if (fillModel)
            GrModelSetColor(fillModel, &f);
        if (borderModel)
            GrModelSetColor(borderModel, &b);
    }

    void Draw(const CtlProgressBarRecord& r) {
        models.Release(r.layers);
        if (r.layers & 0x10)
            fillModel = models.Add(frame, 4, UiCtlProgressBuildFill(r.rect, sm_fillBaseFillSource, r.curr, r.max));
        if (r.layers & 0x20)
            models.Add(frame, 5, UiCtlProgressBuildFill(r.rect, sm_fillMarkerFillSource, r.curr, r.max));
        if ((r.layers & 0x40) && arrows)
            DrawRateArrows(frame, 6, r.rect, arrows, FrameGetFontHeight(frame), 0, &models);
        if (r.layers & 0x100) {
            AddArtThirds(frame, &models, Grow(r.rect, 3, 3, 3, 3), UI_CTL_ART_PROGRESS_COLOR_BORDER, {16, 16}, ART_OP, 0,
                         8);
            // Release emptied layer 8 at the top, so its last entry can only be the border just
            // added, and an empty list means no model came back. Either way the alias to the
            // closed model is replaced.
            borderModel = models.layers[8].empty() ? nullptr : models.layers[8].back();
        }
        // Freshly built models carry no tint yet, so the current colours are applied after each
        // draw.
        Recolor();
    }

    // The times stop at 0, where Now yields the targets exactly.
    void Update(float s) {
        border.left = std::max(0.0f, border.left - s);
        fill.left   = std::max(0.0f, fill.left - s);
        Recolor();
    }
};

// ---- Line bar ----------------------------------------------------------------------------

struct LineBar {
    FrameId             frame = 0;
    LayerModels         models;
    // How far the colour is lifted towards white, 0 to 1. A flash sets the value to 1 and the
    // spring brings it back to its target of 0.
    UiCtlProgressSpring brightness{0, 0, 0};
    float               opacity = 1.0f;
    HGrModel            m_backgroundModel = nullptr;
    HGrModel            m_foregroundModel = nullptr;
    ColorArgb           color   = WHITE;
    // The packed colours last drawn. Recolor compares against them, so a change in opacity or
    // brightness too small to alter an 8-bit channel causes no redraw.
    ColorArgb           drawnBack = 0, drawnFront = 0;
    bool                ticking = false;

    void Created() { FrameSetOpacityByMsg(frame, 1); }
    static void InitShared() {}
    static void ReleaseShared() {}
    static FrameRect Insets(uint32_t) { return {0, 0, 0, 0}; }
    // Three pixels high: one row of fill with a row of background above and below it.
    static float     Height(FrameId) { return 3 * FrameGetPixelSize(); }

    // Black, with the square of the opacity as its alpha: an opacity of 0.5 gives 0.25, so alpha
    // 64.
    ColorArgb Back() const { return Alpha(opacity * opacity) << 24; }
    ColorArgb Front() const {
        auto raise = [&](uint32_t shift) {
            // Closes the given share of the gap to 255. A channel of 64 at brightness 0.5 becomes
            // 64 + 0.5 * 191 = 159.5, rounded to 160.
            const float c = float((color >> shift) & 0xFF);
            return uint32_t(std::clamp(std::lround(c + brightness.value * (255 - c)), 0L, 255L)) << shift;
        };
        return Alpha(opacity * opacity) << 24 | raise(16) | raise(8) | raise(0);
    }

    // The fills' material takes only the alpha of a model colour: a new
    // colour is drawn again rather than set on the models.
    void Recolor() {
        if ((m_backgroundModel && Back() != drawnBack) || (m_foregroundModel && Front() != drawnFront))
            FrameContentClearLayers(frame, 0x3);
    }

    void Draw(const CtlProgressBarRecord& r) {
        models.Release(r.layers);
        // Cleared before the early return below, so a bar without area leaves no alias to a closed
        // model and Recolor asks for no redraw on its account.
        if (r.layers & 0x1)
            m_backgroundModel = nullptr;
        if (r.layers & 0x2)
            m_foregroundModel = nullptr;
        const float w = r.rect.right - r.rect.left, h = r.rect.top - r.rect.bottom;
        if (w <= 0 || h <= 0)
            return;
        // Both sizes are rounded to whole pixels, so that the one-pixel margins around the fill
        // come out even.
        const float p = FrameGetPixelSize();
        const float W = std::round(w / p) * p, H = std::round(h / p) * p;
        if (r.layers & 0x1) {
            drawnBack = Back();
            CtlContentAddColor(frame, {0, 0, W, H}, drawnBack, 0, &m_backgroundModel);
            models.Keep(0, m_backgroundModel);
        }
        if (r.layers & 0x2) {
            // The filled length in pixels, inside a margin of one pixel on each side. With p = 1,
            // W = 102 and 50 of 200 it is 100 * 0.25 = 25, so the fill runs from 1 to 26. The
            // lower limit keeps the rectangle from having no width, or a negative one.
            const float n = std::max(std::round((W - 2 * p) * Fraction(r.curr, r.max) / p), 0.001f);
            drawnFront    = Front();
            CtlContentAddColor(frame, {p, p, p + n * p, H - p}, drawnFront, 1, &m_foregroundModel);
            models.Keep(1, m_foregroundModel);
        }
    }

    void Update(float s) {
        // The brightness feeds Front, so a tick while the flash dies away redraws the layers
        // whenever a channel has moved by a step.
        UiCtlProgressSpringStep(&brightness, s, LINE_SMOOTHING);
        // Settled: stop ticking rather than step a spring at rest every frame.
        if (std::fabs(brightness.value - brightness.target) < 1.0f / 1024 && std::fabs(brightness.velocity) < 1e-3f) {
            // Snapping to the target isn't visible: 1/1024 of the range of 255 is about a quarter
            // of one colour step.
            brightness = {brightness.target, brightness.target, 0};
            Subscribe(frame, &ticking, false);
        }
        Recolor();
    }
};

// ---- Stat bar ----------------------------------------------------------------------------

struct StatBar {
    FrameId     frame = 0;
    LayerModels models;
    float       fadeLeft   = 0;
    uint32_t    prevSource = UI_CTL_PROGRESS_FILL_NONE;
    // Set only while the old fill is fading in layer 5; it stays null when the marker has taken
    // that layer, and Update then has nothing to retouch.
    HGrModel    prevModel  = nullptr;
    uint32_t    source     = UI_CTL_PROGRESS_FILL_NONE;
    // A second value drawn in layer 5. The default means no marker, as no 32-bit maximum is
    // greater than it.
    uint32_t    marker     = 0xFFFFFFFF;
    int32_t     arrows     = 0;
    uint32_t    skin       = UI_CTL_PROGRESS_STAT_SKINS;
    uint32_t    m_teamColorId = UI_CTL_PROGRESS_TEAM_NONE;
    // The widest text drawn so far. It only grows, so the rate arrows don't move back and forth as
    // the text changes length.
    float       widestText = 0;
    // Two independent bits, 1 and 2; with both set it is 3, which has art of its own.
    uint32_t    state      = 0;
    bool        ticking    = false;

    void Created() {}
    static void InitShared() {
        for (uint32_t i = 0; i < 10; ++i) {
            const FileId file = i < 9 ? UI_CTL_ART_PROGRESS_STAT0 + i : UI_CTL_ART_PROGRESS_STAT9;
            CreateSource(&s_statSources[i], file, {16, 16}, 5, 4, nullptr);
        }
        // One source per team colour, all from the same art with a different tint.
        // STAT_TEAM_SOURCE plus the last team must stay below STAT_SOURCES for the table to hold
        // them.
        for (uint32_t c = 0; c < UI_CTL_PROGRESS_TEAM_NONE; ++c) {
            // Team colour 0 takes colour 7's tint.
            const ConstColorTransform t = ConstColorGetInfo(c ? c : 7);
            CreateSource(&s_statSources[STAT_TEAM_SOURCE + c], UI_CTL_ART_PROGRESS_STAT_TEAM, {16, 16}, 5, 4, &t);
        }
        AddArrowReference();
    }
    static void ReleaseShared() {
        ReleaseSources(s_statSources, std::size(s_statSources));
        ReleaseArrowReference();
    }
    static FrameRect Insets(uint32_t style) {
        return (style & UI_CTL_PROGRESS_STAT_FRAMED) ? FrameRect{0, 0, 0, 0} : FrameRect{2, 2, 2, 2};
    }
    static float Height(FrameId id) { return FrameGetFontHeight(id) + 2; }

    bool Dim() const { return FrameTestStyles(frame, UI_CTL_PROGRESS_STAT_DIM); }

    // Run after the skin or the team has changed. It works out the new source and keeps the old
    // one, so that Draw can show it in layer 5 while it fades.
    void Choose() {
        const uint32_t next = UiCtlProgressStatSource(skin, m_teamColorId);
        prevSource          = source;
        source              = next;
        fadeLeft            = 0;
        // No fade from or to a missing source, nor on a dim bar, whose models all get one fixed
        // alpha. In those cases fadeLeft stays 0 and the new fill appears at once.
        if (prevSource != UI_CTL_PROGRESS_FILL_NONE && source != UI_CTL_PROGRESS_FILL_NONE && !Dim()) {
            fadeLeft = STAT_FADE_SECONDS;
            Subscribe(frame, &ticking, true);
        }
        FrameContentClearLayers(frame, 0x30);
    }

    void Draw(const CtlProgressBarRecord& r) {
        models.Release(r.layers);
        const FrameRect rect  = r.rect;
        const uint32_t  style = FrameTestStyles(frame, ~0u);
        if (r.layers & 0x10)
            models.Add(frame, 4, Fill(rect, source, s_statSources, STAT_SOURCES, r.curr, r.max));
        // Layer 5 serves two purposes. A marker below the maximum wins, and the fading old fill is
        // drawn only if there is none.
        if (r.layers & 0x20) {
            prevModel = nullptr;
            if (marker < r.max) {
                models.Add(frame, 5, UiCtlProgressBuildFill(rect, s_statSources[STAT_MARKER_SOURCE], marker, r.max));
            } else if (fadeLeft > 0 && prevSource < STAT_SOURCES) {
                prevModel = models.Add(frame, 5, UiCtlProgressBuildFill(rect, s_statSources[prevSource], r.curr, r.max));
                // Set here as well as in Update, so that a redraw in the middle of a fade doesn't
                // show the old fill at full strength until the next tick.
                GrModelSetAlpha(prevModel, Alpha(1 - UiCtlProgressEase(fadeLeft, STAT_FADE_SECONDS)));
            }
        }
        if (r.layers & 0x40) {
            if (style & UI_CTL_PROGRESS_STAT_FRAMED) {
                FileId file = UI_CTL_ART_PROGRESS_STAT_FRAMED;
                float  left = 7, right = 7;
                // An open side gets no overhang, while a closed one reaches 7 beyond the bar. If
                // both styles are set, open right wins.
                if (style & UI_CTL_PROGRESS_STAT_OPEN_RIGHT) {
                    file  = UI_CTL_ART_PROGRESS_STAT_OPEN_RIGHT;
                    right = 0;
                } else if (style & UI_CTL_PROGRESS_STAT_OPEN_LEFT) {
                    file = UI_CTL_ART_PROGRESS_STAT_OPEN_LEFT;
                    left = 0;
                }
                AddArtThirds(frame, &models, Grow(rect, left, 2, right, 2), file, {32, 32}, ART_OP, 0, 6);
            } else {
                AddArtThirds(frame, &models, Grow(rect, 2, 2, 2, 2), UI_CTL_ART_PROGRESS_STAT_BORDER, {16, 16}, ART_OP, 0,
                             6);
            }
        }
        if (r.layers & 0x100) {
            // This style shows the text whatever the bar's height or direction. The rectangle is
            // then widened by 5000 on both sides alike, so a narrow bar doesn't limit the text and
            // the centre stays put.
            const bool always   = style & UI_CTL_PROGRESS_STAT_TEXT_ALWAYS;
            const bool fits     = !CtlProgressRectIsVertical(rect) &&
                              rect.top - rect.bottom >= 0.7f * FrameGetFontHeight(frame);
            bool       drewText = false;
            if (r.text && (always || fits)) {
                const float     widen = always ? 5000.0f : 0.0f;
                const FrameRect tr{rect.left - widen, rect.bottom - 1, rect.right + widen, rect.top - 1};
                FrameContentAddText(frame, r.text, -1, tr, 21, FRAME_TEXT_STYLE_DEFAULT, 0x10, TEXT_COLOR, nullptr,
                                    &models.layers[8], 8);
                const FrameSize size =
                    FrameMeasureText(frame, r.text, FRAME_TEXT_ALL, tr, 21, FRAME_TEXT_STYLE_DEFAULT, 0x10, nullptr);
                widestText = std::max(widestText, size.width);
                drewText   = true;
            }
            // With text on the bar the arrows keep clear of the widest text so far; with none the
            // width is 0 and they use their default gap.
            if (arrows)
                DrawRateArrows(frame, 8, rect, arrows, FrameGetFontHeight(frame), drewText ? widestText : 0,
                               &models);
        }
        if ((r.layers & 0x200) && state) {
            const FileId file = state == 3   ? UI_CTL_ART_PROGRESS_STATE12
                                : state == 2 ? UI_CTL_ART_PROGRESS_STATE2
                                             : UI_CTL_ART_PROGRESS_STATE1;
            AddArtThirds(frame, &models, Grow(rect, 2, 2, 2, 2), file, {16, 16}, ART_OP, 0, 9);
        }
        // Comes last, so it covers the models just added and overrides the fade alpha set above
        // for layer 5.
        if (style & UI_CTL_PROGRESS_STAT_DIM)
            models.ForEach([](HGrModel m) { GrModelSetAlpha(m, 60); });
    }

    // While time remains only the old fill's alpha changes. The tick that reaches 0 unsubscribes
    // and clears layers 4 and 5, so the next draw leaves the old fill out.
    void Update(float s) {
        fadeLeft = std::max(0.0f, fadeLeft - s);
        if (fadeLeft > 0) {
            if (prevModel)
                GrModelSetAlpha(prevModel, Alpha(1 - UiCtlProgressEase(fadeLeft, STAT_FADE_SECONDS)));
            return;
        }
        Subscribe(frame, &ticking, false);
        FrameContentClearLayers(frame, 0x30);
    }

    // Sets or clears one bit and leaves the other alone. A message that changes nothing causes no
    // redraw.
    void SetState(uint32_t bit, uintptr_t on) {
        const uint32_t next = on ? (state | bit) : (state & ~bit);
        if (next == state)
            return;
        state = next;
        FrameContentClearLayers(frame, 0x200);
    }
};

// The draw request, the stale parts and the tick, shared by the four.
template <class T>
bool BarMsg(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, int32_t* result) {
    if (CommonMsg<T>(hdr, wparam, lparam, result))
        return true;
    // Reached only for messages CommonMsg left alone. Creation and destruction were dealt with
    // there, so a record is expected here.
    T* bar  = CtlInstanceGet<T>(hdr);
    *result = 0;
    switch (hdr->msgId) {
        case MSG_DRAW:
            bar->Draw(*reinterpret_cast<const CtlProgressBarRecord*>(wparam));
            return true;
        case FRAME_MSG_UPDATE: {
            // The engine bar under this one runs its rate on the same
            // message, and one registration serves both: a side that is done
            // must not silence the other.
            const FrameId id = hdr->frameId;
            // The bar steps first and may unsubscribe; the engine bar then gets the same tick.
            bar->Update(*reinterpret_cast<const float*>(wparam));
            *result = FrameDefProc(hdr, wparam, lparam);
            // The id was copied and the record is fetched again because the call above may have
            // destroyed the frame, and with it the record that bar points to.
            if (FrameIsValid(id) && CtlInstanceGet<T>(hdr)->ticking)
                FrameRegisterMsg(id, FRAME_MSG_UPDATE);
            return true;
        }
    }
    return false;
}

}  // namespace

// ---- Geometry and animation ------------------------------------------------------------

uint32_t UiCtlProgressFillGeometry(const FrameRect& rect, const UiCtlProgressFillSource& s, uint32_t value,
                                   uint32_t maximum, UiCtlProgressVertex out[8]) {
    // Places the art so that its edge, texels a to b, sits at the bar's value, and clips it to the
    // bar. Space left over on either side is filled by stretching the end column. The result is 2
    // to 4 columns, so 4 to 8 vertices, at most what out can hold.
    const float x0 = rect.left, y0 = rect.bottom, x1 = rect.right, y1 = rect.top;
    const float f = Fraction(value, maximum);
    const float a = float(s.edgeStart), b = float(s.edgeEnd), d = b - a, width = float(s.width);
    // The travel is shortened by the edge's width d, so the edge starts at the left side when
    // empty and ends at the right side when full. For a bar from 0 to 300, half full, with edge
    // 180 to 186: round(294 * 0.5) = 147.
    const float e  = std::round(x0 + ((x1 - x0) - d) * f);
    // The edge may be given with b below a, as in the 16-texel sources with 6 and 5. Then d is
    // negative, and min and max restore the order.
    const float lo = std::min(e, e + d), hi = std::max(e, e + d);
    // Where the art would begin and end unclipped. In the example c0 = 147 - 180 = -33 and t = 153
    // + 70 = 223.
    const float c0 = lo - a, t = hi + (width - b);
    const float xs = std::max(c0, x0);
    const float xe = std::max(std::min(t, x1), xs);  // a bar narrower than the edge
    const float du = s.u1 - s.u0;
    // Clipped ends move the texture coordinate along with them, one texel per unit. In the example
    // 33 units are cut on the left, so uS = 33 / 256, or about 0.129, while uE stays 1.
    const float uS = s.u0 + (xs - c0) / width * du, uE = s.u1 - (t - xe) / width * du;
    uint32_t    n  = 0;
    auto        column = [&](float x, float u) {
        out[n++] = {x, y1, 0, u, s.v0};
        out[n++] = {x, y0, 0, u, s.v1};
    };
    // The outer columns repeat the end coordinate, which stretches the last texel. The example
    // needs none on the left but one from 223 to 300, giving 6 vertices.
    if (c0 > x0)
        column(x0, s.u0);
    column(xs, uS);
    column(xe, uE);
    if (t < x1)
        column(x1, s.u1);
    return n;
}

// Takes vertex pairs ordered top, bottom from left to right, within the count limit of
// StripGeoset. The caller keeps its material handle.
HGrModel UiCtlProgressBuildStrip(const UiCtlProgressVertex* vertices, uint32_t count, HGrMaterial material) {
    const HGrGeoset geoset = StripGeoset(vertices, count);
    return ModelOf(1, &geoset, &material);
}

// For shapes that aren't strips: the caller supplies the triangles as indices into its vertices.
// The material handle stays with the caller here too.
HGrModel UiCtlProgressBuildMesh(const UiCtlProgressVertex* vertices, uint32_t count, const uint16_t* indices,
                                uint32_t indexCount, HGrMaterial material) {
    HGrGeoset geoset =
        GrGeosetCreate(count, GR_FVF_POSITION | GR_FVF_TEXCOORD0, vertices, indexCount, indices, 0);
    ASSERTMSG(geoset, "geoset");
    return ModelOf(1, &geoset, &material);
}

HGrModel UiCtlProgressBuildFill(const FrameRect& rect, const UiCtlProgressFillSource& source, uint32_t value,
                                uint32_t maximum) {
    UiCtlProgressVertex v[8];
    const uint32_t      n = UiCtlProgressFillGeometry(rect, source, value, maximum, v);
    return UiCtlProgressBuildStrip(v, n, source.material);
}

HGrModel UiCtlProgressBuildMissingFill(const FrameRect& rect, uint32_t value, uint32_t maximum) {
    // The bar is split at its value: 25 of 100 on a bar 200 wide puts the border 50 from the left.
    // The first colour covers the filled part and the second the rest.
    const float mid = rect.left + (rect.right - rect.left) * Fraction(value, maximum);
    const UiCtlProgressVertex v[8] = {
        {rect.left, rect.top, 0, 0, 0}, {rect.left, rect.bottom, 0, 0, 1}, {mid, rect.top, 0, 1, 0},
        {mid, rect.bottom, 0, 1, 1},    {mid, rect.top, 0, 0, 0},          {mid, rect.bottom, 0, 0, 1},
        {rect.right, rect.top, 0, 1, 0}, {rect.right, rect.bottom, 0, 1, 1},
    };
    // One model of both parts, so the bar's alphas reach them together.
    const HGrGeoset   geosets[2]   = {StripGeoset(v, 4), StripGeoset(v + 4, 4)};
    const HGrMaterial materials[2] = {ColorMaterial(0xFFFF00FF), ColorMaterial(0xFF800080)};
    HGrModel          model        = ModelOf(2, geosets, materials);
    // ModelOf has closed the geosets, but the two colour materials were made here and must be
    // closed here, after the model was built with them.
    for (HGrMaterial m : materials)
        HandleClose(HandleRecOf(m));
    return model;
}

// A smooth step from 0 to 1 as the time left falls from the duration to 0, slow at both ends: a
// quarter of the way in it gives 0.0625 * 2.5, about 0.156. The time left should lie between 0 and
// the duration. A duration of 0 or less counts as finished.
float UiCtlProgressEase(float timeLeft, float duration) {
    if (duration <= 0)
        return 1;
    const float c = 1 - timeLeft / duration;
    return std::clamp(c * c * (3 - 2 * c), 0.0f, 1.0f);
}

// Eases all four channels, alpha included, over COLOR_SECONDS. Both ends return the exact colour.
// In between channels are rounded down: halfway from 0 to 255 gives 127.
ColorArgb UiCtlProgressLerpColor(float timeLeft, ColorArgb from, ColorArgb to) {
    if (timeLeft <= 0)
        return to;
    if (timeLeft >= COLOR_SECONDS)
        return from;
    const float e      = UiCtlProgressEase(timeLeft, COLOR_SECONDS);
    ColorArgb   result = 0;
    for (uint32_t shift = 0; shift < 32; shift += 8) {
        const float f = float((from >> shift) & 0xFF), t = float((to >> shift) & 0xFF);
        result |= uint32_t(std::floor(f + e * (t - f))) << shift;
    }
    return result;
}

void UiCtlProgressSpringStep(UiCtlProgressSpring* spring, float seconds, float smoothingTime) {
    // A critically damped spring, solved for the whole step rather than by adding up forces, so
    // long frames don't make it swing out. The smoothing time must be above 0.
    const float k     = 2 / smoothingTime;
    const float x     = k * seconds;
    // Approximates e^-x by the inverse of the series up to the cubic term. With k = 4 and a step
    // of 0.1 s, x = 0.4 and decay is about 0.671; a spring at 1 with target 0, starting at rest,
    // moves to 0.671 * 1.4, about 0.939.
    const float decay = 1 / (1 + x + x * x / 2 + x * x * x / 6);
    const float diff  = spring->value - spring->target;
    const float m     = seconds * (spring->velocity + k * diff);
    spring->value     = spring->target + decay * (diff + m);
    spring->velocity  = decay * (spring->velocity - k * m);
}

std::vector<FrameRect> UiCtlProgressRateArrowRects(const FrameRect& bounds, int32_t arrows, float arrowHeight,
                                                   float textWidth, float aspect) {
    ASSERTMSG(arrows != 0, "0 != arrows");
    ASSERTMSG(arrowHeight > 0.0f, "arrowHeight > 0.0f");
    ASSERTMSG(textWidth >= 0.0f, "textWidth >= 0.0f");
    ASSERTMSG(bounds.right >= bounds.left && bounds.top >= bounds.bottom, "MathRectIsValid(boundingRect)");
    const float    w     = arrowHeight * aspect;
    // Widened before the sign is changed, because the lowest 32-bit value has no positive
    // counterpart.
    const uint32_t count = uint32_t(arrows > 0 ? arrows : -int64_t(arrows));
    // One arrow more than asked for, which leaves an arrow's width free at the end of the bar when
    // the row is pushed inward.
    const float    span  = float(count + 1) * w;
    const float    gap   = textWidth > 0 ? textWidth + 2 * w : 3 * w;
    const float    cx = (bounds.left + bounds.right) / 2, cy = (bounds.bottom + bounds.top) / 2;
    const float    y0 = cy - arrowHeight / 2, y1 = cy + arrowHeight / 2;
    std::vector<FrameRect> rects;
    if (arrows > 0) {
        // Positive arrows run right from the gap's edge, or start further left if they wouldn't
        // fit. With w = 10, two arrows, no text and bounds 0 to 200 the start is min(170, 115) =
        // 115; with bounds 0 to 40 it is min(10, 35) = 10. The loop ends at the bounds, so fewer
        // rectangles than asked for may come back, or none.
        for (float x = std::min(bounds.right - span, cx + gap / 2);
             rects.size() < count && x >= bounds.left && x + w <= bounds.right; x += w)
            rects.push_back({x, y0, x + w, y1});
    } else {
        // The mirror image: x is the right side of each arrow and the row runs left. In the first
        // example it starts at max(30, 85) = 85, with arrows at 75 to 85 and 65 to 75.
        for (float x = std::max(bounds.left + span, cx - gap / 2);
             rects.size() < count && x - w >= bounds.left && x <= bounds.right; x -= w)
            rects.push_back({x - w, y0, x, y1});
    }
    return rects;
}

uint32_t UiCtlProgressStatSource(uint32_t skin, uint32_t teamColorId) {
    // Without a team, skins 0 to 6 use the source of the same number. Skins 7 and 8 shift up by
    // one, because source 7 is the marker's.
    if (teamColorId >= UI_CTL_PROGRESS_TEAM_NONE) {
        if (skin <= 6)
            return skin;
        if (skin == 7)
            return 8;
        if (skin == 8)
            return 9;
        return UI_CTL_PROGRESS_FILL_NONE;
    }
    // Only skin 5 has team fills: team 3 gives source 13. A team on any other skin leads to the
    // missing fill.
    return skin == 5 ? STAT_TEAM_SOURCE + teamColorId : UI_CTL_PROGRESS_FILL_NONE;
}

// ---- Procedures ------------------------------------------------------------------------

int32_t UiCtlProgressActionProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    int32_t result = 0;
    if (BarMsg<ActionBar>(hdr, wparam, lparam, &result))
        return result;
    ActionBar* bar = CtlInstanceGet<ActionBar>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_OPACITY:
            bar->opacity = *reinterpret_cast<const float*>(wparam);
            bar->ApplyAlphas();
            return 0;
        case MSG_STALE:
            // Bits 1 and 2 rebuild both fill layers, since a fading old fill shows the same value
            // as the new one. Bit 4 rebuilds the text.
            FrameContentClearLayers(hdr->frameId, ((wparam & 3) ? 0x30u : 0) | ((wparam & 4) ? 0x40u : 0));
            return 0;
        case UI_CTL_PROGRESS_ACTION_MSG_FLASH0:
        case UI_CTL_PROGRESS_ACTION_MSG_FLASH1:
            // Relies on the two message ids being consecutive, so that the difference is 0 or 1,
            // the values Flash and its art choice expect.
            bar->Flash(hdr->msgId - UI_CTL_PROGRESS_ACTION_MSG_FLASH0);
            return 0;
        case UI_CTL_PROGRESS_ACTION_MSG_SKIN:
            bar->SetSkin(uint32_t(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlProgressColorProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    int32_t result = 0;
    if (BarMsg<ColorBar>(hdr, wparam, lparam, &result))
        return result;
    ColorBar* bar = CtlInstanceGet<ColorBar>(hdr);
    switch (hdr->msgId) {
        case MSG_STALE:
            // Bit 4 is ignored, as this bar draws no text.
            if (wparam & 3)
                FrameContentClearLayers(hdr->frameId, 0x30);
            return 0;
        case UI_CTL_PROGRESS_COLOR_MSG_BORDER:
        case UI_CTL_PROGRESS_COLOR_MSG_FILL: {
            ASSERTMSG(wparam, "color");
            const ColorArgb color = *reinterpret_cast<const ColorArgb*>(wparam);
            (hdr->msgId == UI_CTL_PROGRESS_COLOR_MSG_BORDER ? bar->border : bar->fill).Start(color);
            // Start leaves the full time on the clock, so this shows the starting colour unchanged
            // and the following ticks carry it to the target.
            bar->Recolor();
            return 0;
        }
        case UI_CTL_PROGRESS_COLOR_MSG_ARROWS:
            // Signed: negative values point the arrows the other way and 0 removes them when layer
            // 6 is redrawn.
            bar->arrows = int32_t(wparam);
            FrameContentClearLayers(hdr->frameId, 0x40);
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlProgressLineProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    int32_t result = 0;
    if (BarMsg<LineBar>(hdr, wparam, lparam, &result))
        return result;
    LineBar* bar = CtlInstanceGet<LineBar>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_OPACITY:
            bar->opacity = *reinterpret_cast<const float*>(wparam);
            bar->Recolor();
            return 0;
        case FRAME_MSG_RECT_APPLY:
            // The rectangles were sized for the old frame, so both layers are drawn again. The
            // message still goes on to the base procedure.
            FrameContentClearLayers(hdr->frameId, 0x3);
            break;
        case MSG_STALE:
            if (wparam & 3)
                FrameContentClearLayers(hdr->frameId, 0x3);
            return 0;
        case UI_CTL_PROGRESS_LINE_MSG_FLASH:
            // Full brightness makes the front colour white; the subscription lets Update bring it
            // back down.
            bar->brightness.value = 1.0f;
            bar->Recolor();
            Subscribe(bar->frame, &bar->ticking, true);
            return 0;
        case UI_CTL_PROGRESS_LINE_MSG_COLOR: {
            ASSERTMSG(wparam, "color");
            const ColorArgb color = *reinterpret_cast<const ColorArgb*>(wparam);
            if (color != bar->color) {
                bar->color = color;
                bar->Recolor();
            }
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

int32_t UiCtlProgressStatProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    int32_t result = 0;
    if (BarMsg<StatBar>(hdr, wparam, lparam, &result))
        return result;
    StatBar* bar = CtlInstanceGet<StatBar>(hdr);
    switch (hdr->msgId) {
        case MSG_STALE: {
            // Bit 2 rebuilds the marker's layer along with the fill, as the marker's position
            // depends on the maximum; bit 1 alone rebuilds just the fill. The text is in layer 8
            // on this bar, hence 0x100.
            uint32_t layers = (wparam & 2) ? 0x30u : (wparam & 1) ? 0x10u : 0;
            if (wparam & 4)
                layers |= 0x100;
            FrameContentClearLayers(hdr->frameId, layers);
            return 0;
        }
        case UI_CTL_PROGRESS_STAT_MSG_STATE1:
            bar->SetState(0x1, wparam);
            return 0;
        case UI_CTL_PROGRESS_STAT_MSG_STATE2:
            bar->SetState(0x2, wparam);
            return 0;
        case UI_CTL_PROGRESS_STAT_MSG_MARKER:
            bar->marker = uint32_t(wparam);
            FrameContentClearLayers(hdr->frameId, 0x20);
            return 0;
        case UI_CTL_PROGRESS_STAT_MSG_ARROWS:
            bar->arrows = int32_t(wparam);
            FrameContentClearLayers(hdr->frameId, 0x100);
            return 0;
        case UI_CTL_PROGRESS_STAT_MSG_SKIN:
            ASSERTMSG(wparam <= UI_CTL_PROGRESS_STAT_SKINS, "skin <= UI_CTL_PROGRESS_STAT_SKINS");
            // An unchanged skin must not reach Choose, which would start a fade from the source to
            // itself.
            if (bar->skin != uint32_t(wparam)) {
                bar->skin = uint32_t(wparam);
                bar->Choose();
            }
            return 0;
        case UI_CTL_PROGRESS_STAT_MSG_TEAM: {
            // The team comes from the server: a colour beyond the team sources is none.
            const uint32_t team = wparam < UI_CTL_PROGRESS_TEAM_NONE ? uint32_t(wparam) : UI_CTL_PROGRESS_TEAM_NONE;
            if (bar->m_teamColorId != team) {
                bar->m_teamColorId = team;
                bar->Choose();
            }
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
