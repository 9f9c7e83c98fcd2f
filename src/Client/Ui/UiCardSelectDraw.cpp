// The card carousel's models and its draw in the 3D pass.
#include "Client/Ui/UiCardSelectDraw.h"

#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrStage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t CSD_ART_TEXTURE_FLAGS  = 32;
constexpr uint32_t CSD_BORDER_TEX_OP      = 3;  // added to the frame
constexpr uint32_t CSD_BORDER_LAYER_FLAGS = 768;
constexpr uint32_t CSD_MATERIAL_FLAGS     = 384;
constexpr uint32_t CSD_BORDER_SORT        = 15;
// The glow writes no depth: its dark outer texels would hide the cards behind it.
constexpr uint32_t CSD_GLOW_MATERIAL_FLAGS = CSD_MATERIAL_FLAGS | 0x40;
constexpr uint32_t CSD_GLOW_PARTS         = 4;
constexpr uint32_t CSD_GLOW_RINGS         = 5;
constexpr uint32_t CSD_GLOW_SPOKES        = 9;
// Comes to 46 with the centre vertex. The parts, rings and spokes set both mesh sizes in the
// header: the assert below ties the vertex count to them, while the index count is checked only at
// the end of UiCardSelectGlowMesh.
constexpr uint32_t CSD_GLOW_PART_VERTICES = 1 + CSD_GLOW_RINGS * CSD_GLOW_SPOKES;
static_assert(CSD_GLOW_PARTS * CSD_GLOW_PART_VERTICES == UI_CARD_SELECT_GLOW_VERTICES);
// The rings' distance from a part's origin and their glow radius: full glow
// up to the face's edge, none 0.16 past it.
constexpr float CSD_GLOW_NEAR = 0.15f, CSD_GLOW_STEP = 0.04f;
constexpr float CSD_PERSPECTIVE_DEPTH = 100;
constexpr uint32_t CSD_CLEAR_DEPTH    = 2;

// The parts' corner directions, in the order of their groups.
constexpr float CSD_PART_DX[CSD_GLOW_PARTS] = {-1, 1, -1, 1};
constexpr float CSD_PART_DY[CSD_GLOW_PARTS] = {1, 1, -1, -1};

// One glow model serves as the source for the copy each card holds. The count of users rises in
// CsdBuildCard and falls in CsdReleaseCard; the model is built for the first card and closed with
// the last.
struct SharedGlow {
    HGrModel model = nullptr;
    uint32_t users = 0;
};
SharedGlow s_glow;

// Null is skipped, so release code can pass on handles that were never made, such as the face of a
// card without a material.
template <class H>
void CsdClose(H handle) {
    if (handle)
        HandleClose(HandleRecOf(handle));
}

HGrTexture CsdArtTexture(FileId file) {
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(file, name);
    return GrTextureCreateFromFile(name, CSD_ART_TEXTURE_FLAGS);
}

HGrTexture CsdGlowTexture() {
    // Static keeps the whole image off the stack. Each call fills the same buffer again, so two
    // calls must not overlap.
    static uint32_t texels[UI_CARD_SELECT_GLOW_SIZE * UI_CARD_SELECT_GLOW_SIZE];
    for (uint32_t row = 0; row < UI_CARD_SELECT_GLOW_SIZE; ++row)
        for (uint32_t column = 0; column < UI_CARD_SELECT_GLOW_SIZE; ++column)
            texels[row * UI_CARD_SELECT_GLOW_SIZE + column] = UiCardSelectGlowTexel(column, row);
    uint8_t* levels[1] = {reinterpret_cast<uint8_t*>(texels)};
    return GrTextureCreate(levels, GR_FORMAT_ARGB_8888, Coord2u{UI_CARD_SELECT_GLOW_SIZE, UI_CARD_SELECT_GLOW_SIZE},
                           1, 0);
}

HGrModel CsdGlowModel() {
    UiCardSelectGlowVertex vertices[UI_CARD_SELECT_GLOW_VERTICES];
    uint16_t               indices[UI_CARD_SELECT_GLOW_INDICES];
    UiCardSelectGlowMesh(vertices, indices);
    // Each of the four vertex groups uses one transform, and group p uses transform p.
    // UiCardSelectDraw relies on that pairing when it places corner p with
    // GrModelSetTransform(m.glow, p).
    const uint32_t groupTransforms[CSD_GLOW_PARTS] = {1, 1, 1, 1};
    const uint32_t transforms[CSD_GLOW_PARTS]      = {0, 1, 2, 3};
    HGrGeoset      geoset = GrGeosetCreateEx(UI_CARD_SELECT_GLOW_VERTICES,
                                             GR_FVF_POSITION | GR_FVF_GROUP | GR_FVF_TEXCOORD0, vertices,
                                             UI_CARD_SELECT_GLOW_INDICES, indices, CSD_GLOW_PARTS, groupTransforms,
                                             CSD_GLOW_PARTS, transforms, 0);
    ASSERTMSG(geoset, "geoset");
    // The glow texture alone, added to the frame. A second layer of tinting
    // art makes the material's blend a mixed one, which replaces the frame:
    // the glow's dark outer texels then blot out the neighbouring cards.
    HGrTexture     texture  = CsdGlowTexture();
    const uint32_t op       = 3;
    HGrMaterial    material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, CSD_GLOW_MATERIAL_FLAGS,
                                               CSD_BORDER_SORT);
    const HGrGeometry geometry = GrGeometryOf(geoset);
    HGrModel          model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    // This function's own handles are given up once the model is built. Leaving one out would leak
    // it each time the shared glow is rebuilt.
    CsdClose(geoset);
    CsdClose(material);
    CsdClose(texture);
    return model;
}

HGrModel CsdFaceModel(const Rect& face, HGrMaterial material) {
    struct FaceVertex {
        float x, y, z, u, v;
    };
    // Card y points up and texture v points down, so the top edge y1 takes v = 0. The order is top
    // left, top right, bottom left, bottom right.
    const FaceVertex v[4] = {
        {face.x0, face.y1, UI_CARD_SELECT_FACE_DEPTH, 0, 0},
        {face.x1, face.y1, UI_CARD_SELECT_FACE_DEPTH, 1, 0},
        {face.x0, face.y0, UI_CARD_SELECT_FACE_DEPTH, 0, 1},
        {face.x1, face.y0, UI_CARD_SELECT_FACE_DEPTH, 1, 1},
    };
    // Two triangles share the diagonal from top left to bottom right, and both run clockwise with
    // x to the right and y up. New vertices should keep that winding.
    static const uint16_t indices[6] = {0, 1, 3, 0, 3, 2};
    HGrGeoset             geoset     = GrGeosetCreate(4, GR_FVF_POSITION | GR_FVF_TEXCOORD0, v, 6, indices, 0);
    const HGrGeometry     geometry   = GrGeometryOf(geoset);
    HGrModel              model      = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    CsdClose(geoset);
    return model;
}

HGrModel CsdBorderModel(const Rect& face) {
    HGrTexture      texture    = CsdArtTexture(UI_CARD_SELECT_BORDER_ART);
    // Both rings lie on the same rectangle and share one texture, but take different halves of the
    // 0 to 1 range. The second, given 0 to 0.5, is the one whose layer has GR_TEXFLAG_TRANSFORM
    // below, so it alone follows the shimmer offset.
    HGrGeoset       geosets[2] = {
        UiCtlRingGeoset(face, UI_CARD_SELECT_BORDER_INSET, UI_CARD_SELECT_BORDER_DEPTH, 0.5f, 1.0f),
        UiCtlRingGeoset(face, UI_CARD_SELECT_BORDER_INSET, UI_CARD_SELECT_BORDER_DEPTH, 0.0f, 0.5f)};
    const uint32_t  op            = CSD_BORDER_TEX_OP;
    const uint32_t  layerFlags[2] = {CSD_BORDER_LAYER_FLAGS, CSD_BORDER_LAYER_FLAGS | GR_TEXFLAG_TRANSFORM};
    const int32_t   transform[1]  = {0};
    HGrMaterial     materials[2];
    for (int i = 0; i < 2; ++i)
        materials[i] = GrMaterialCreate(1, &texture, &op, &layerFlags[i], nullptr, transform, CSD_MATERIAL_FLAGS,
                                        CSD_BORDER_SORT);
    const HGrGeometry geometry[2] = {GrGeometryOf(geosets[0]), GrGeometryOf(geosets[1])};
    HGrModel          model       = GrModelCreate(2, geometry, materials, nullptr, nullptr);
    for (int i = 0; i < 2; ++i) {
        CsdClose(geosets[i]);
        CsdClose(materials[i]);
    }
    CsdClose(texture);
    // Its running half reads texture transform 0: set before any draw.
    if (model)
        UiCtlRingSetOffset(model, 0);
    return model;
}

void CsdCloseCaption(UiCardSelectCardModels* card) {
    for (HGrModel model : card->caption)
        CsdClose(model);
    card->caption.Clear();
}

// The material is not closed here, because the card only borrows it from the carousel's state. The
// final reset clears the handles, so releasing the same card again does nothing.
void CsdReleaseCard(UiCardSelectCardModels* card) {
    CsdClose(card->face);
    CsdCloseCaption(card);
    CsdClose(card->border);
    if (card->glow) {
        CsdClose(card->glow);
        // Only a card that holds a glow copy gives up a use, which keeps the count from dropping
        // below zero.
        ASSERTMSG(s_glow.users, "s_cardCount");
        if (!--s_glow.users) {
            CsdClose(s_glow.model);
            // UiCardSelectGlowShared reports on this pointer, so it must not outlive the model.
            s_glow.model = nullptr;
        }
    }
    *card = {};
}

void CsdBuildCard(UiCardSelectCardModels* card, const UiCardSelectState& s, uintptr_t material) {
    // The test sees the count before the increment: the first card finds 0 and builds the model,
    // later ones find 1 or more and only copy it.
    if (!s_glow.users++)
        s_glow.model = CsdGlowModel();
    card->glow     = GrModelCopy(s_glow.model);
    // Without a material there is no face, and the draw skips it. UiCardSelectSyncModels builds
    // the face once a material arrives.
    card->face     = material ? CsdFaceModel(s.face, reinterpret_cast<HGrMaterial>(material)) : nullptr;
    card->border   = CsdBorderModel(s.face);
    card->material = material;
}

// The decoded caption. Across the card: one line centred, its foot 0.46875
// of the box's height below the centre. A vertical one: in the stacked
// language each character upright on its own, one under the other, the
// column centred on the face; otherwise the one line, which the draw turns a
// quarter clockwise to run down the face's left edge from its top.
void CsdLayOutCaption(UiCardSelectModels* models, UiCardSelectCardModels* m, const UiCardSelectCard& card) {
    CsdCloseCaption(m);
    // Stored ahead of the early returns, so a caption that yields no models is not tried again on
    // every draw. It waits for a new version or a new box size.
    m->captionVersion = card.captionVersion;
    if (card.decodedStart < 0 || !models->frame || !FrameIsValid(models->frame))
        return;
    const char16_t* text  = card.caption.Ptr() + card.decodedStart;
    // The subtraction is unsigned, so decodedStart must not lie past the caption's end. A start
    // exactly at the end gives 0 and leaves the card without a caption.
    const uint32_t  count = card.caption.Count() - uint32_t(card.decodedStart);
    if (!count)
        return;
    const FrameFontInfo font = FrameFontGet(FrameTextStyleGet(FrameGetTextStyle(models->frame)).fontIndex);
    if (!font.font)
        return;
    const Rect      clip{-1e6f, -1e6f, 1e6f, 1e6f};
    // Colour and orientation are fixed in the models here. A change of either card flag shows only
    // after the caption is laid out again.
    const ColorArgb colour   = card.flags & UI_CARD_SELECTABLE ? 0xFFFFFFFFu : UI_CARD_SELECT_CAPTION_OFF;
    const bool      vertical = card.flags & UI_CARD_VERTICAL;
    auto            add      = [&](const char16_t* part, uint32_t n, float x, float y) {
        const float position[2] = {x, y};
        if (HGrModel model = GrFontBuildModel(font.font, part, n, font.height, position, &clip, colour, 0))
            m->caption.Add(model);
    };
    if (vertical && TextGetLanguage() == UI_CARD_SELECT_STACKED_LANGUAGE) {
        // A surrogate pair is one character.
        auto     units = [&](uint32_t at) { return at + 1 < count && text[at] >= 0xD800 && text[at] <= 0xDBFF ? 2u : 1u; };
        uint32_t chars = 0;
        for (uint32_t k = 0; k < count; k += units(k))
            ++chars;
        // Half the column's height lies above the centre. Three characters of height 20 give top =
        // 30 and feet at 10, -10 and -30, so the column spans 30 to -30.
        const float top = float(chars) * font.height / 2;
        for (uint32_t k = 0, row = 1; k < count; k += units(k), ++row) {
            float width = 0;
            GrFontMeasure(font.font, text + k, units(k), 1e6f, font.height, 0, nullptr, &width);
            add(text + k, units(k), -width / 2, top - float(row) * font.height);
        }
    } else if (vertical) {
        add(text, count, 0, 0);  // placed and turned by the draw
    } else {
        float width = 0;
        GrFontMeasure(font.font, text, count, 1e6f, font.height, 0, nullptr, &width);
        add(text, count, -width / 2, -UI_CARD_SELECT_CAPTION_OFFSET * models->captionH);
    }
    // Not reached by the early returns, which may leave an old value behind. That does no harm, as
    // the draw reads it only when there are caption models.
    m->turned = vertical && TextGetLanguage() != UI_CARD_SELECT_STACKED_LANGUAGE;
    GrFontClose(font.font);
}

// The world matrix of a placed card: its axes (scaled) and its origin, moved
// by `at` in card units.
void CsdSetCardWorld(const UiCardSelectFrame& f, float atX, float atY) {
    // Starting from identity makes each call replace the matrix of the previous card or glow
    // corner instead of building on it.
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const Vec3  o{f.origin.x + f.x.x * atX + f.y.x * atY, f.origin.y + f.x.y * atX + f.y.y * atY,
                 f.origin.z + f.x.z * atX + f.y.z * atY};
    // The rows give world x, y and z; the columns are the card's three axes and its moved origin.
    // With f.x = (2, 0, 0), f.y = (0, 2, 0), a zero origin and atX = 0.5, the card point (1, 0, 0)
    // lands at x = 2 + 1 = 3.
    const float r0[4] = {f.x.x, f.y.x, f.z.x, o.x};
    const float r1[4] = {f.x.y, f.y.y, f.z.y, o.y};
    const float r2[4] = {f.x.z, f.y.z, f.z.z, o.z};
    GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
}

}  // namespace

void UiCardSelectGlowMesh(UiCardSelectGlowVertex vertices[UI_CARD_SELECT_GLOW_VERTICES],
                          uint16_t indices[UI_CARD_SELECT_GLOW_INDICES]) {
    constexpr float HALF_PI = 1.5707963f;
    uint32_t        n       = 0;
    for (uint32_t p = 0; p < CSD_GLOW_PARTS; ++p) {
        vertices[n++] = {0, 0, 0, p, 0.5f, 0.5f};
        for (uint32_t r = 0; r < CSD_GLOW_RINGS; ++r) {
            // Distance shapes the mesh and radius picks the texel, each on its own scale. Ring 0
            // lies at 0.15 with radius 0, ring 2 at 0.23 with 0.5, ring 4 at 0.31 with 1.
            // Everything inside ring 0 therefore samples the texture's centre.
            const float distance = CSD_GLOW_NEAR + CSD_GLOW_STEP * float(r);
            const float radius   = float(r) / float(CSD_GLOW_RINGS - 1);
            for (uint32_t k = 0; k < CSD_GLOW_SPOKES; ++k) {
                // The spokes are 11.25 degrees apart. Spoke 0 lies along the x axis and spoke 8
                // along the y axis, which is what lets the seams below join neighbouring parts
                // edge to edge.
                const float a  = HALF_PI * float(k) / float(CSD_GLOW_SPOKES - 1);
                const float cx = CSD_PART_DX[p] * std::cos(a), cy = CSD_PART_DY[p] * std::sin(a);
                // Glow coordinates (s, t) in -1..1 taken to the texture as (0.5 + 0.5 s, 0.5 - 0.5 t).
                vertices[n++] = {cx * distance, cy * distance, 0, p, 0.5f + 0.5f * cx * radius,
                                 0.5f - 0.5f * cy * radius};
            }
        }
    }
    // Vertex j (0 the centre, then ring r's spoke k) of part p.
    auto at = [](uint32_t p, uint32_t ring, uint32_t spoke) {
        // Rings count from 1 here, since 0 means the centre and ignores the spoke. For example,
        // at(1, 2, 3) is 46 + 1 + 9 + 3 = 59.
        return uint16_t(p * CSD_GLOW_PART_VERTICES + (ring ? 1 + (ring - 1) * CSD_GLOW_SPOKES + spoke : 0));
    };
    uint32_t i    = 0;
    // Takes two points on one edge, then the matching two on the opposite edge. For part 0, ring
    // 1, spoke 0 the call is quad(1, 10, 2, 11), giving the triangles 1, 2, 11 and 1, 11, 10.
    auto     quad = [&](uint16_t a0, uint16_t a1, uint16_t b0, uint16_t b1) {
        for (uint16_t v : {a0, b0, b1, a0, b1, a1})
            indices[i++] = v;
    };
    for (uint32_t p = 0; p < CSD_GLOW_PARTS; ++p) {
        for (uint32_t k = 0; k + 1 < CSD_GLOW_SPOKES; ++k)
            for (uint16_t v : {at(p, 0, 0), at(p, 1, k), at(p, 1, k + 1)})
                indices[i++] = v;
        for (uint32_t r = 1; r < CSD_GLOW_RINGS; ++r)
            for (uint32_t k = 0; k + 1 < CSD_GLOW_SPOKES; ++k)
                quad(at(p, r, k), at(p, r + 1, k), at(p, r, k + 1), at(p, r + 1, k + 1));
    }
    // The seams between neighbouring parts stretch with the card: the top and
    // bottom ones along the parts' last spoke, the sides along the first.
    const uint32_t seams[4][3] = {{0, 1, CSD_GLOW_SPOKES - 1}, {2, 3, CSD_GLOW_SPOKES - 1}, {0, 2, 0}, {1, 3, 0}};
    // Starts at r = 0, the part's centre, so each seam runs from the centres out to the last ring
    // in five quads.
    for (const auto& seam : seams)
        for (uint32_t r = 0; r < CSD_GLOW_RINGS; ++r)
            quad(at(seam[0], r, seam[2]), at(seam[0], r + 1, seam[2]), at(seam[1], r, seam[2]),
                 at(seam[1], r + 1, seam[2]));
    // Fills the middle between the four centres, which the parts and seams leave open.
    quad(at(0, 0, 0), at(2, 0, 0), at(1, 0, 0), at(3, 0, 0));
    // Each part has 8 fan triangles and 32 quads, 24 + 192 = 216 indices. Four parts give 864, the
    // 20 seam quads 120 and the middle 6, in all 990.
    ASSERTMSG(i == UI_CARD_SELECT_GLOW_INDICES && n == UI_CARD_SELECT_GLOW_VERTICES, "glow mesh");
}

HGrMaterial UiCardSelectFaceMaterial(uint32_t art) {
    HGrTexture     texture  = CsdArtTexture(art);
    const uint32_t op       = 0;
    HGrMaterial    material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr, CSD_MATERIAL_FLAGS, 0);
    CsdClose(texture);
    return material;
}

bool UiCardSelectGlowShared() {
    return s_glow.model != nullptr;
}

void UiCardSelectCaptionScale(const UiCardSelectState& s, float* width, float* height) {
    // The face's share of the view width is its width over 2 * distance * slope. A face 1 wide at
    // distance 5 with slope 0.5 fills a fifth of the view, 200 pixels of 1000. With textScale 2
    // the box is 100 pixels, so text comes out twice as large on screen. Height also takes the
    // aspect, because fov spans the width, as in the draw's projection.
    const float distance = s.params.pathFar - UI_CARD_SELECT_EYE_Z;
    const float slope    = std::tan(s.view.fov / 2);
    const float scale    = s.params.textScale > 0 ? s.params.textScale : 1;
    *width  = (s.face.x1 - s.face.x0) / distance / slope / 2 * s.viewW / scale;
    *height = (s.face.y1 - s.face.y0) / distance / slope * s.view.aspect / 2 * s.viewH / scale;
}

void UiCardSelectSyncModels(UiCardSelectModels* models, const UiCardSelectState& s) {
    const uint32_t count = s.cards.Count();
    float          w, h;
    UiCardSelectCaptionScale(s, &w, &h);
    // The box must be stored before the loop, as CsdLayOutCaption reads captionH. Any change in it
    // lays out every caption again.
    const bool relayout = w != models->captionW || h != models->captionH;
    models->captionW    = w;
    models->captionH    = h;
    // Models pair with cards by index, so surplus ones come off the end. If a card is removed from
    // the middle, the later entries take on their new card's material and caption version below.
    while (models->cards.Count() > count) {
        CsdReleaseCard(&models->cards[models->cards.Count() - 1]);
        models->cards.SetCount(models->cards.Count() - 1);
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (i == models->cards.Count()) {
            models->cards.Add(UiCardSelectCardModels{});
            CsdBuildCard(&models->cards[i], s, s.cards[i].material);
        }
        // Taken after the Add above, which may move the array's elements.
        UiCardSelectCardModels& m        = models->cards[i];
        // New models start at version 0, so a card's first caption is laid out when its version is
        // not 0 or the box has changed.
        if (relayout || m.captionVersion != s.cards[i].captionVersion)
            CsdLayOutCaption(models, &m, s.cards[i]);
        const uintptr_t         material = s.cards[i].material;
        if (m.material == material)
            continue;
        // An existing face only swaps its material. Otherwise one side is null: the face is closed
        // when the material has gone, or built when one has arrived.
        if (m.face && material) {
            GrModelSetMaterial(m.face, reinterpret_cast<HGrMaterial>(material));
        } else {
            CsdClose(m.face);
            m.face = material ? CsdFaceModel(s.face, reinterpret_cast<HGrMaterial>(material)) : nullptr;
        }
        m.material = material;
    }
}

void UiCardSelectReleaseModels(UiCardSelectModels* models) {
    for (UiCardSelectCardModels& card : models->cards)
        CsdReleaseCard(&card);
    models->cards.Clear();
    // The list merely borrows handles, and those in it have just been closed.
    models->drawList.Clear();
}

void UiCardSelectDraw(UiCardSelectModels* models, const UiCardSelectState& s, uint32_t parts) {
    UiCardSelectSyncModels(models, s);
    // Must follow the sync, which can close models still listed from the last draw, and gives
    // every card the models the loop below indexes.
    models->drawList.Clear();
    GrTransPush(GR_TRANSFORM_WORLD);
    const Rect& outer = s.face;  // scaled back out to the card's rectangle below
    const float inset = UI_CARD_SELECT_GLOW_INSET;
    const float left = outer.x0 / UI_CARD_SELECT_FACE_SCALE, right = outer.x1 / UI_CARD_SELECT_FACE_SCALE;
    const float bottom = outer.y0 / UI_CARD_SELECT_FACE_SCALE, top = outer.y1 / UI_CARD_SELECT_FACE_SCALE;
    // The corner origins sit 0.18036 inside the card's rectangle. Along an axis, full glow ends
    // 0.03036 inside the edge (0.18036 - 0.15) and the last ring lies 0.12964 outside it (0.31 -
    // 0.18036).
    const float partX[CSD_GLOW_PARTS] = {left + inset, right - inset, left + inset, right - inset};
    const float partY[CSD_GLOW_PARTS] = {top - inset, top - inset, bottom + inset, bottom + inset};
    for (uint32_t i = 0; i < s.cards.Count(); ++i) {
        const UiCardSelectCard&       card = s.cards[i];
        const UiCardSelectCardModels& m    = models->cards[i];
        if (!(card.flags & UI_CARD_SHOWN))
            continue;
        // Each matrix overwrites the last, so a model's GrModelSetTransform must directly follow
        // the matrix meant for it.
        CsdSetCardWorld(card.frame, 0, 0);
        if (m.face)
            GrModelSetTransform(m.face, 0);
        GrModelSetTransform(m.border, 0);
        UiCtlRingSetOffset(m.border, card.shimmer);
        for (uint32_t p = 0; p < CSD_GLOW_PARTS; ++p) {
            CsdSetCardWorld(card.frame, partX[p], partY[p]);
            GrModelSetTransform(m.glow, p);
        }
        if (m.caption.Count()) {
            // Card units per caption pixel: a face 2 wide with a box of 400 pixels gives 0.005.
            const float glyph[2] = {(outer.x1 - outer.x0) / models->captionW, (outer.y1 - outer.y0) / models->captionH};
            CsdSetCardWorld(card.frame, 0, 0);
            const Vec3 lift{0, 0, UI_CARD_SELECT_CAPTION_DEPTH}, scale{glyph[0], glyph[1], 1};
            GrTransTranslate(GR_TRANSFORM_WORLD, &lift);
            GrTransScale(GR_TRANSFORM_WORLD, &scale);
            if (m.turned) {
                // The line's start at the face's top left, turned -90 degrees
                // about the normal: (x, y) to (y, -x).
                const float off = UI_CARD_SELECT_CAPTION_OFFSET;
                // Works in caption pixels, before the scale and lift apply. With a box of 200 by
                // 300 the line starts at (-93.75, 140.625), and a point 100 pixels along it lands
                // at y = 40.625.
                const float r0[4] = {0, 1, 0, -off * models->captionW};
                const float r1[4] = {-1, 0, 0, off * models->captionH};
                const float r2[4] = {0, 0, 1, 0};
                GrTransMultiply(GR_TRANSFORM_WORLD, r0, r1, r2);
            }
            for (HGrModel model : m.caption)
                GrModelSetTransform(model, 0);
        }
        if ((parts & UI_CARD_DRAW_FACE) && m.face)
            models->drawList.Add(m.face);
        if (parts & UI_CARD_DRAW_CAPTION)
            for (HGrModel model : m.caption)
                models->drawList.Add(model);
        // At most one border is listed, and none when selected matches no shown card.
        if ((parts & UI_CARD_DRAW_BORDER) && s.selected == int32_t(i))
            models->drawList.Add(m.border);
        if (parts & UI_CARD_DRAW_GLOW)
            models->drawList.Add(m.glow);
    }
    GrTransPop(GR_TRANSFORM_WORLD, 1);

    GrTransPush(GR_TRANSFORM_PROJECTION);
    GrTransPush(GR_TRANSFORM_VIEW);
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    GrTransIdentity(GR_TRANSFORM_VIEW);
    const Vec3 eye{0, 0, UI_CARD_SELECT_EYE_Z}, target{0, 0, 0}, up{0, 1, 0};
    GrTransLookAt(GR_TRANSFORM_VIEW, &eye, &target, &up);
    // Half the view's width at the perspective depth. With fov at a right angle the tangent is 1
    // and this is 100; an aspect of 4 to 3 then makes halfHeight 75.
    const float halfWidth = CSD_PERSPECTIVE_DEPTH * std::tan(s.view.fov / 2);
    const float halfHeight = halfWidth / s.view.aspect;
    const Rect  window{-halfWidth, -halfHeight, halfWidth, halfHeight};
    GrTransPerspective(GR_TRANSFORM_PROJECTION, &window, CSD_PERSPECTIVE_DEPTH);
    // The frustum and the draw both need the carousel's view and projection in place, so they come
    // before the pops. An empty list skips both calls, though depth is still cleared.
    const uint32_t count = models->drawList.Count();
    if (count)
        GrModelsSetFrustum(count, models->drawList.Ptr());
    HGrDevice      device = nullptr;  // the default device
    const uint32_t black  = 0;
    if (GrDeviceIsCreated()) {
        // Given only the depth flag, so the cards are added over the picture already there and are
        // not hidden by depth left from earlier drawing.
        GrDeviceClear(device, CSD_CLEAR_DEPTH, &black);
        if (count)
            GrDeviceDrawModels(device, count, models->drawList.Ptr(), 0);
    }
    GrTransPop(GR_TRANSFORM_VIEW, 1);
    GrTransPop(GR_TRANSFORM_PROJECTION, 1);
}
