/*
 * Shares one card geoset among its users by counting them: the first acquire builds it from the
 * static tables, later ones return the same handle, and the last release closes it and nulls the
 * pointer so that a later acquire builds it again. Every acquire needs one release.
 */
#include "Client/Ui/UiCardMesh.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"

#include "Client/Ui/UiCardMesh.inc"

namespace {

struct UiCardMeshShared {
    HGrGeoset geoset = nullptr;
    uint32_t  users  = 0;
};
UiCardMeshShared s_uiCardMesh;

}  // namespace

HGrGeoset UiCardMeshAcquire() {
    if (!s_uiCardMesh.geoset) {
        // Each group has one transform, and group i uses transform i.
        const uint32_t groupTransforms[UI_CARD_GROUPS] = {1, 1, 1, 1};
        const uint32_t transforms[UI_CARD_GROUPS]      = {0, 1, 2, 3};
        s_uiCardMesh.geoset = GrGeosetCreateEx(UI_CARD_VERTICES, UI_CARD_FVF, g_uiCardVertices, UI_CARD_INDICES,
                                               g_uiCardIndices, UI_CARD_GROUPS, groupTransforms, UI_CARD_GROUPS,
                                               transforms, 0);
        ASSERTMSG(s_uiCardMesh.geoset, "geoset");
    }
    ++s_uiCardMesh.users;
    return s_uiCardMesh.geoset;
}

void UiCardMeshRelease() {
    ASSERTMSG(s_uiCardMesh.users, "s_uiCardMesh.users");
    if (--s_uiCardMesh.users)
        return;
    HandleClose(HandleRecOf(s_uiCardMesh.geoset));
    s_uiCardMesh.geoset = nullptr;
}

uint32_t UiCardMeshUsers() {
    return s_uiCardMesh.users;
}
