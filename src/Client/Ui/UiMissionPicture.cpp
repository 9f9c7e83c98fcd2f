/*
 * Shows a mission's picture in a square control with an optional border and caption. A mission id
 * is turned into an archive file id, the file id into a material, and the material is handed to
 * the image child. Creation and the show message both go through UiMissionPictureSet, which needs
 * the image child to exist already.
 */
#include "Client/Ui/UiMissionPicture.h"

#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Const/ConstMission.h"
#include "Client/Download/DnApi.h"
#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiArt.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Text/Text.h"

namespace {

constexpr uint32_t UI_MISSION_PICTURE_WORD           = 5;
constexpr uint32_t UI_MISSION_PICTURE_IMAGE_STYLE    = 0x80;
constexpr int32_t  UI_MISSION_PICTURE_IMAGE_LAYER    = 1;
constexpr float    UI_MISSION_PICTURE_ART_SIDE       = 256;
constexpr uint32_t UI_MISSION_PICTURE_CAPTION_STYLE  = 0xA4080;
constexpr uint32_t UI_MISSION_PICTURE_CAPTION_STRING = 691;
constexpr uint32_t UI_MISSION_PICTURE_CAPTION_TEXT   = 8;
constexpr uint32_t UI_MISSION_PICTURE_CAPTION_COLOR  = 0xFFE6E6E6;

}  // namespace

uint32_t UiMissionPictureFileId(uint32_t mission) {
    if (mission == 0)
        return UI_MISSION_PICTURE_DEFAULT;
    // The bound is tested before the table is read; the resulting file id 0 ends as the solid
    // colour in UiMaterialFromFileId.
    if (mission >= CONST_MISSIONS)
        return 0;
    return ConstMissionGetClientData(mission)->word[UI_MISSION_PICTURE_WORD];
}

HGrMaterial UiMaterialFromFileId(uint32_t fileId) {
    // File id 0 returns before the download request, so the download controller is never asked for
    // it here.
    if (!fileId)
        return GrBuildColorMaterial(&UI_MISSION_PICTURE_MISSING, UI_MISSION_PICTURE_MAT_FLAGS, 0);
    DnRequestFiles(1, &fileId, DOWNLOAD_FLAG_URGENT);
    // The interface art's one-layer material: operation 7, layer flags 402.
    return UiArtMaterial(fileId, 0);
}

float UiMissionPictureMeasure(float width, float height) {
    return std::min(width, height);
}

void UiMissionPictureSet(FrameId frame, uint32_t mission) {
    const FrameId image = FrameGetChild(frame, UI_MISSION_PICTURE_CHILD_IMAGE);
    ASSERTMSG(image, "image");
    HGrMaterial material = UiMaterialFromFileId(UiMissionPictureFileId(mission));
    CtlImgSetImage(image, material, {UI_MISSION_PICTURE_ART_SIDE, UI_MISSION_PICTURE_ART_SIDE}, {1, 1}, {0, 0});
    // The handle obtained above belongs to this function, so it is closed once the image control
    // has been given the material.
    HandleClose(HandleRecOf(material));
}

int32_t UiMissionPictureProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = CtlDefProc;
            return FrameDefProc(hdr, wparam, lparam);
        case FRAME_MSG_CREATE: {
            const FrameId image =
                FrameCreate(id, UI_MISSION_PICTURE_IMAGE_STYLE, UI_MISSION_PICTURE_CHILD_IMAGE, CtlImgProc, 0, nullptr);
            // The image exists from here on, which the UiMissionPictureSet call further down
            // relies on.
            FrameSetLayer(image, UI_MISSION_PICTURE_IMAGE_LAYER);
            if (!FrameTestStyles(id, UI_MISSION_PICTURE_NO_BORDER))
                FrameSubclass(image, UiCtlPanelProc, 0);
            // The caption's place is the owning window's to give.
            if (!FrameTestStyles(id, UI_MISSION_PICTURE_NO_CAPTION)) {
                const FrameId caption = FrameCreate(id, UI_MISSION_PICTURE_CAPTION_STYLE,
                                                    UI_MISSION_PICTURE_CHILD_CAPTION, CtlTextProc, 0, nullptr);
                FrameSetTextStyle(caption, UI_MISSION_PICTURE_CAPTION_TEXT);
                CtlTextSetColor(caption, UI_MISSION_PICTURE_CAPTION_COLOR);
                CtlTextSetText(caption, TextEncodeString(UI_MISSION_PICTURE_CAPTION_STRING));
            }
            // CONST_MISSIONS means no picture only at creation. Sent with the show message, the
            // same value is beyond the table, gets file id 0 and shows the solid colour.
            const uint32_t mission = uint32_t(CtlCreateParam(wparam));
            if (mission != CONST_MISSIONS)
                UiMissionPictureSet(id, mission);
            FrameSetMouseFlags(id, 0, 0xFFFFFFFF);
            return FrameDefProc(hdr, wparam, lparam);
        }
        case UI_MISSION_PICTURE_MSG_SHOW:
            UiMissionPictureSet(id, uint32_t(wparam));
            return 0;
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            // The image fills the whole content area, and the message still goes on to the default
            // procedure. The caption is not placed here.
            FrameSetRect(FrameGetChild(id, UI_MISSION_PICTURE_CHILD_IMAGE), {0, 0}, {r.contentWidth, r.contentHeight});
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // Both sides take the smaller extent: 300 by 200 available gives 200 by 200.
            const float side = UiMissionPictureMeasure(m.availWidth, m.availHeight);
            *m.result        = {side, side};
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}
