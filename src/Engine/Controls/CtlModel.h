// The two controls that show graphics models: the picture that follows the
// mouse during a drag, and a small lit, animated 3D preview of a model file.
#pragma once
#include <cstdint>

#include "Base/Rtl/Math.h"
#include "Engine/Frame/Frame.h"

// ---- Drag model ------------------------------------------------------------------------
//
// The class procedure of a drag frame (FrameDragFrameCreate) that shows one
// graphics model, typically a textured quad the caller built. Create data:
// null, or a pointer to an HGrModel (null: none). The frame holds its own
// duplicate, so the caller may close its handle right away; it takes no
// mouse input. Message 85 (first = pointer to an HGrModel, null: none)
// replaces the model during the drag.
constexpr uint32_t CTL_DRAG_MODEL_MSG_SET_MODEL = 85;
constexpr uint32_t CTL_DRAG_MODEL_LAYER         = 4;
int32_t CtlDragModelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// ---- 3D model --------------------------------------------------------------------------
//
// Draws during the frame system's 3D pass (FRAME_MSG_RENDER_3D), which the
// render cache sends only to frames with FRAME_STYLE_CLIP: create the control
// with that style. Its subscription to message 53 receives nothing, since 53
// is never broadcast. Set the light and the model after creating it; a pass
// without either draws nothing. A model file that gives no graphics model
// is logged and not kept.
constexpr uint32_t CTL_3DMODEL_MSG_SET_TARGET = 90;  // first = pointer to the target Vec3
int32_t Ctl3dModelProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void    Ctl3dModelSetCamera(FrameId frameId, const Vec3& eye);
void    Ctl3dModelSetTarget(FrameId frameId, const Vec3& target);
// Colours 0x00RRGGBB; both intensities 0 leave the control without a light.
void    Ctl3dModelSetLight(FrameId frameId, const Vec3& direction, uint32_t color, float intensity, uint32_t color2,
                           float intensity2);
void    Ctl3dModelSetModel(FrameId frameId, const char16_t fileName[]);
// ModelPlayAnim (model, id, flags).
void    Ctl3dModelPlayAnim(FrameId frameId, uint32_t id, uint32_t flags);
