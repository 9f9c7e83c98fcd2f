// The card carousel's models: per card a face quad, a border of two rings and
// a copy of the shared glow, placed each frame from the carousel's state and
// drawn in the frame system's 3D pass under the carousel's own camera.
#pragma once
#include <cstdint>

#include "Client/Ui/UiCardSelect.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrModel.h"

constexpr uint32_t UI_CARD_SELECT_BORDER_ART   = 164397;
constexpr float    UI_CARD_SELECT_BORDER_INSET = 0.0234375f;
constexpr float    UI_CARD_SELECT_BORDER_DEPTH = -0.015f;
constexpr float    UI_CARD_SELECT_GLOW_INSET   = 0.18036f;
// Four corner parts of 46 vertices: a centre and five rings of nine spokes.
constexpr uint32_t UI_CARD_SELECT_GLOW_VERTICES = 184;
constexpr uint32_t UI_CARD_SELECT_GLOW_INDICES  = 990;

// What a draw includes (all of them on screen; fewer only to show what each adds).
enum UiCardSelectDrawParts : uint32_t {
    UI_CARD_DRAW_FACE   = 0x1,
    UI_CARD_DRAW_BORDER = 0x2,
    UI_CARD_DRAW_GLOW    = 0x4,
    UI_CARD_DRAW_CAPTION = 0x8,
    UI_CARD_DRAW_ALL     = 0xF,
};

constexpr float     UI_CARD_SELECT_CAPTION_OFFSET = 0.46875f;
constexpr float     UI_CARD_SELECT_CAPTION_DEPTH  = -0.01f;
constexpr ColorArgb UI_CARD_SELECT_CAPTION_OFF    = 0xFFA0A0A0;
// In this interface language a vertical caption stands as a column of
// upright characters; in the others its line is turned a quarter clockwise.
constexpr uint32_t  UI_CARD_SELECT_STACKED_LANGUAGE = 7;

struct UiCardSelectCardModels {
    HGrModel  face     = nullptr;
    HGrModel  border   = nullptr;
    HGrModel  glow     = nullptr;
    // The decoded caption in caption pixels: one line, or one model per
    // character when a vertical caption is stacked.
    TArray<HGrModel> caption{16};
    uintptr_t material = 0;        // the face's, as last set
    uint32_t  captionVersion = 0;
    bool      turned = false;  // the caption's line runs down the face
};
// Its only owning member is a TArray, which moves as bytes.
template <>
struct TArrayRelocatable<UiCardSelectCardModels> : std::true_type {};
struct UiCardSelectModels {
    TArray<UiCardSelectCardModels> cards;
    TArray<HGrModel>               drawList{64};
    FrameId                        frame = 0;  // whose text style lays the captions out
    float                          captionW = 0, captionH = 0;  // the captions' box in pixels
};

// The captions' box: innerRect's projected size at depth pathFar, in pixels,
// over textScale.
void UiCardSelectCaptionScale(const UiCardSelectState& s, float* width, float* height);

// A card face of the art (texture flag 32, material flags 384); the caller closes it.
HGrMaterial UiCardSelectFaceMaterial(uint32_t art);

// One set of models per card of the carousel, each face with its card's material.
void UiCardSelectSyncModels(UiCardSelectModels* models, const UiCardSelectState& s);
void UiCardSelectReleaseModels(UiCardSelectModels* models);
// Frame message 53: the shown cards into the current viewport.
void UiCardSelectDraw(UiCardSelectModels* models, const UiCardSelectState& s, uint32_t parts);

// The glow's corner parts: vertex groups 0 to 3 (left-top, right-top,
// left-bottom, right-bottom), each a quarter disc about its own origin.
struct UiCardSelectGlowVertex {
    float    x, y, z;
    uint32_t group;
    float    u, v;
};
void UiCardSelectGlowMesh(UiCardSelectGlowVertex vertices[UI_CARD_SELECT_GLOW_VERTICES],
                          uint16_t indices[UI_CARD_SELECT_GLOW_INDICES]);
// Whether the shared glow model exists (while any card has models).
bool UiCardSelectGlowShared();
