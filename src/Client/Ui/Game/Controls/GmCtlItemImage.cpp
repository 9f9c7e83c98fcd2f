#include "Client/Ui/Game/Controls/GmCtlItemImage.h"

#include "Base/Rtl/Assert.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

namespace {

constexpr uint32_t LOADER_TIMER  = 0;
constexpr uint32_t LOADER_FORMAT = 19;  // the placeholder list's, as the skill image's
constexpr uint32_t LOADER_TEX_OP = 7;
constexpr uint32_t LOADER_FLAGS  = 410;

struct LoaderObj {
    FileId fileId  = 0;
    bool   arrived = false;
};

HFrameImageList s_loaderList;

}  // namespace

int32_t GmCtlItemIconLoaderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    int32_t       result;
    if (hdr->msgId == FRAME_MSG_CLASS_INIT) {
        ASSERTMSG(!s_loaderList, "!sm_imageList");
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(GM_CTL_ITEM_LOADER_ART, name);
        s_loaderList = FrameImageListCreateFromArt(EGrFormat(LOADER_FORMAT), LOADER_TEX_OP, LOADER_FLAGS, {56, 56},
                                                   {64, 64}, name, 1);
    } else if (hdr->msgId == FRAME_MSG_CLASS_TERM) {
        ASSERTMSG(s_loaderList, "sm_imageList");
        FrameImageListDestroy(s_loaderList);
        s_loaderList = nullptr;
    }
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            LoaderObj* o = CtlInstanceCreate<LoaderObj>(hdr);
            o->fileId    = FileId(CtlCreateParam(wparam));
            ASSERTMSG(o->fileId, "msg.createParam");
            FrameSetTimer(id, LOADER_TIMER, GM_CTL_ITEM_LOADER_POLL);
            break;
        }
        case FRAME_MSG_DESTROY:
            CtlInstanceDestroy<LoaderObj>(hdr);
            break;
        case FRAME_MSG_TIMER: {
            LoaderObj* o = CtlInstanceGet<LoaderObj>(hdr);
            if (reinterpret_cast<const FrameMsgTimer*>(wparam)->code != LOADER_TIMER || o->arrived)
                break;
            if (!FileIdExists(nullptr, o->fileId, 0)) {
                FrameSetTimer(id, LOADER_TIMER, GM_CTL_ITEM_LOADER_POLL);
                return 0;
            }
            o->arrived = true;
            FrameFadeOpacity(id, 1, 0, GM_CTL_ITEM_LOADER_FADE, FRAME_FADE_DESTROY);
            FrameNotifyParent(id, GM_CTL_ITEM_NOTIFY_ICON, 0, 0);
            return 0;
        }
        case FRAME_MSG_CONTENT_REBUILD: {
            CtlInstanceGet<LoaderObj>(hdr);
            const auto& r = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (r.layers & 1)
                FrameContentAddImage(id, r.content, s_loaderList, 0, 0, nullptr);
            return 0;
        }
    }
    return FrameDefProc(hdr, wparam, lparam);
}

FrameId GmCtlItemIconLoaderCreate(FrameId slot, FileId iconFileId) {
    const FrameId loader =
        FrameCreate(slot, GM_CTL_ITEM_LOADER_STYLE, 0, GmCtlItemIconLoaderProc, uintptr_t(iconFileId), nullptr);
    FrameSetLayer(loader, GM_CTL_ITEM_LOADER_LAYER);
    FrameSetMouseFlags(loader, 0, 0xFFFFFFFF);
    return loader;
}
