/*
 * Maps a selected/highlighted pair to one of three border arts and adds that art, sliced in
 * thirds, to a frame's content; with neither state set the art is 0 and nothing is drawn.
 */
#include "Client/Ui/UiArtHighlight.h"

#include "Base/Rtl/File.h"

uint32_t UiArtHighlightArt(bool selected, bool highlighted) {
    if (selected)
        return highlighted ? uint32_t(UI_ART_SELECTED_HIGHLIGHT) : uint32_t(UI_ART_SELECTED);
    return highlighted ? uint32_t(UI_ART_HIGHLIGHT) : 0u;
}

int32_t UiArtDrawHighlight(FrameId frameId, const FrameRect& rect, uint32_t layer, bool selected, bool highlighted,
                           HGrModel* outModel) {
    const uint32_t art = UiArtHighlightArt(selected, highlighted);
    if (!art)
        return 0;
    // Top grows by adding, since y runs upward.
    const FrameRect grown{rect.left - 2, rect.bottom - 2, rect.right + 2, rect.top + 2};
    char16_t        name[FILE_ID_MAX_PATH];
    FileIdToName(art, name);
    FrameContentAddArtSlicedThirds(frameId, grown, name, {16, 16}, 7, 0, layer, outModel);
    return 1;
}
