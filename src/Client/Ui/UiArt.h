// Shared art of the interface: the loading screen's band, a texture
// stretched between two caps of fixed scale; a picture of the archive as a
// one-layer material blended by its alpha; and the art procedures that many
// screens share (framed panels, the root frame's window buttons, the small
// three-state button, the bullet marker and the pre-game screens' bar).
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrGeoset.h"
#include "Engine/Gr/GrMaterial.h"

constexpr uint32_t UI_ART_BAND_TEXTURE = 205455;
constexpr uint32_t UI_ART_BAND_TEXTURE_FLAGS = 0x20;
constexpr uint32_t UI_ART_FRAMED_PANEL   = 164437;  // 128 x 128, sliced in thirds
constexpr uint32_t UI_ART_WINDOW_BUTTONS = 143762;  // 128 x 32: six images of 21 x 21
constexpr uint32_t UI_ART_SMALL_BUTTON   = 151338;  // 64 x 32: three images of 32 x 16
constexpr uint32_t UI_ART_BULLET         = 192402;  // 16 x 16, whole
constexpr uint32_t UI_ART_BAR            = 164426;  // 256 x 64, whole

// The window buttons' styles: "BtnMin" and "BtnRestore"; "BtnExit" has neither.
constexpr uint32_t UI_ART_STYLE_BTN_MIN     = 0x1000000;
constexpr uint32_t UI_ART_STYLE_BTN_RESTORE = 0x2000000;
constexpr uint32_t UI_ART_BAND_VERTICES = 8;

struct UiArtBandVertex {
    float x, y, z;
    float u, v;
};

// The band's eight vertices for a frame of width x height, in draw order
// (left cap, middle, right cap mirrored back to u = 0).
void UiArtLoadingBandVertices(float width, float height, UiArtBandVertex out[UI_ART_BAND_VERTICES]);

// The band over a frame of that size as one model added to the frame's
// content on the layer: the band texture, the eight vertices above and six
// triangles, cap, middle and cap.
void UiArtAddLoadingBand(FrameId frameId, FrameSize size, uint32_t layer);

// The file's texture (loaded with textureFlags) as a one-layer material,
// texture operation 7, clamped; the caller closes it.
HGrMaterial UiArtMaterial(FileId file, uint32_t textureFlags);
// The same material of a texture the caller keeps; with UI_ART_TINTED its
// colour is also modulated by the model's (its alpha always is).
constexpr uint32_t UI_ART_LAYER_FLAGS = 0x192;
constexpr uint32_t UI_ART_TINTED      = UI_ART_LAYER_FLAGS | 0x8;
HGrMaterial UiArtTextureMaterial(HGrTexture texture, uint32_t layerFlags = UI_ART_LAYER_FLAGS);

// The image each art procedure draws: exit 0/1, restore 2/3, minimise 4/5,
// the odd one while pushed; the small button 2 disabled, 1 under the mouse,
// checked or pushed, else 0.
uint32_t UiArtWindowButtonImage(uint32_t style, bool pushed);
uint32_t UiArtSmallButtonImage(bool enabled, bool active);
// The bullet's 16 x 16 square before a frame's rectangle, its top 4 above it.
FrameRect UiArtBulletRect(const FrameRect& content);

// An image list of `count` images cut from an art file (ARGB, left to right
// and then in rows from the top), and its release (none is fine). Texture
// operation 7 blends the images by their alpha; 0 draws them opaque.
HFrameImageList UiArtImageList(FileId art, Coord2u image, Coord2u dims, uint32_t count, uint32_t texOp = 0);
void            UiArtImageListRelease(HFrameImageList* list);

int32_t UiArtFrameProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// Base: CtlBtnProc. Shares one image list among its frames.
int32_t UiArtWindowButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// A button procedure's subclass: asks 32 x 16 and draws the state's image.
int32_t UiArtSmallButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t UiArtBulletProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The whole art file (dims texels) stretched over rect on the layer.
void UiArtAddWhole(FrameId id, const FrameRect& rect, FileId art, Coord2u dims, uint32_t texOp, uint32_t flags,
                   uint32_t layer);
// The bar stretched over (0, 0) to (width, 64) on the layer.
void UiArtDrawBar(FrameId frameId, FrameSize size, uint32_t layer);

// A W x H quad of four vertices (top left, top right, bottom left, bottom
// right; y up) with `sets` texture coordinate sets (1..8), set i spanning
// origins[i] to origins[i] + sizes[i]; two triangles. The caller owns it.
constexpr uint32_t UI_ART_QUAD_MAX_SETS = 8;
HGrGeoset UiArtCreateQuadGeoset(FrameSize size, uint32_t sets, const FramePoint sizes[], const FramePoint origins[]);
