#include "Client/Ui/UiMissionPicture.h"

#include <algorithm>

#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Client/Const/ConstMission.h"
#include "Client/Download/DnApi.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

constexpr uint32_t UI_MISSION_PICTURE_WORD = 5;

}  // namespace

uint32_t UiMissionPictureFileId(uint32_t mission) {
    if (mission == 0)
        return UI_MISSION_PICTURE_DEFAULT;
    if (mission >= CONST_MISSIONS)
        return 0;
    return ConstMissionGetClientData(mission)->word[UI_MISSION_PICTURE_WORD];
}

HGrMaterial UiMaterialFromFileId(uint32_t fileId) {
    if (!fileId)
        return GrBuildColorMaterial(&UI_MISSION_PICTURE_MISSING, UI_MISSION_PICTURE_MAT_FLAGS, 0);
    DnRequestFiles(1, &fileId, DOWNLOAD_FLAG_URGENT);
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    HGrTexture     texture  = GrTextureCreateFromFile(name, 0);
    const uint32_t op       = UI_MISSION_PICTURE_TEX_OP;
    HGrMaterial    material = GrMaterialCreate(1, &texture, &op, nullptr, nullptr, nullptr,
                                               UI_MISSION_PICTURE_MAT_FLAGS, UI_MISSION_PICTURE_SORT);
    if (texture)
        HandleClose(HandleRecOf(texture));
    return material;
}

float UiMissionPictureMeasure(float width, float height) {
    return std::min(width, height);
}
