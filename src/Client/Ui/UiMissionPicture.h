// A map's or mission's picture as a drawable material, and the square the
// picture control measures.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/Img/ImgDxt.h"

constexpr uint32_t  UI_MISSION_PICTURE_DEFAULT     = 164483;  // mission 0's
constexpr ColorArgb UI_MISSION_PICTURE_MISSING     = 0xFFFF00FF;
constexpr uint32_t  UI_MISSION_PICTURE_MAT_FLAGS   = 0x20003E0;

// The picture's archive file id; 0 when the row names none, and for a mission
// beyond the table (the server's word, not ours to assert on).
uint32_t UiMissionPictureFileId(uint32_t mission);
// A one-layer material of the archive picture, asked of the download
// controller when it is not yet local; solid magenta for file id 0.
HGrMaterial UiMaterialFromFileId(uint32_t fileId);
// The picture control: child 0 shows the picture in the game's panel border
// (none with style 0x1000), child 1 is the caption (none with style 0x2000).
// Create parameter: the mission id (880 none: the image stays empty); message
// 85 (mission id) shows another mission's picture.
constexpr uint32_t UI_MISSION_PICTURE_MSG_SHOW      = 85;
constexpr uint32_t UI_MISSION_PICTURE_NO_BORDER     = 0x1000;
constexpr uint32_t UI_MISSION_PICTURE_NO_CAPTION    = 0x2000;
constexpr uint32_t UI_MISSION_PICTURE_CHILD_IMAGE   = 0;
constexpr uint32_t UI_MISSION_PICTURE_CHILD_CAPTION = 1;
int32_t UiMissionPictureProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
void    UiMissionPictureSet(FrameId frame, uint32_t mission);
// The control's side: the smaller of the available width and height.
float UiMissionPictureMeasure(float width, float height);
