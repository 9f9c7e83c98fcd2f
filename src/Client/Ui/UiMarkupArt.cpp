#include "Client/Ui/UiMarkupArt.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Client/Const/ConstManifest.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Dialog/DlgMsg.h"
#include "Engine/Gr/GrDevice.h"

namespace {

constexpr Coord2u  ICON_DIMS       = {64, 64};
constexpr Coord2u  ICON_ART_DIMS   = {256, 64};
constexpr uint32_t ICON_COUNT      = 3;
// The icons stand on their round plates: the corners blend away.
constexpr uint32_t ICON_TEX_OP     = 7;

// The texture loaders assert on a file that is not there; an archive that
// lost one is outside data.
bool Present(uint32_t fileId, char16_t name[FILE_ID_MAX_PATH]) {
    FileIdToName(fileId, name);
    if (FileArchiveHasDefault() && FileNameExists(nullptr, name))
        return true;
    LogMsg(LOG_ERROR, "Interface art file %u is missing", fileId);
    return false;
}

}  // namespace

void UiMarkupArtStart() {
    if (!IGrDeviceGetCount()) {
        LogMsg(LOG_DEBUG, "No graphics device: the marked-up text and message dialog art wait for one");
        return;
    }
    char16_t name[FILE_ID_MAX_PATH];
    if (Present(UI_MARKUP_BULLET_FILE, name))
        CtlTextMlSetBulletArt(name, {16, 16}, {0, 0}, {16, 16}, {0, 3});
    if (Present(UI_DIALOG_ICONS_FILE, name)) {
        HFrameImageList icons =
            FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, ICON_TEX_OP, 0, ICON_DIMS, ICON_ART_DIMS, name, ICON_COUNT);
        DlgMsgSetImageList(icons);
        FrameImageListDestroy(icons);
    }
}

void UiMarkupArtStop() {
    CtlTextMlSetBulletArt(nullptr, {}, {}, {}, {});
}
