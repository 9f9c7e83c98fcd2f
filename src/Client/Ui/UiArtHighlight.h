// The interface's highlight and selection border around list rows and entries.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

enum : uint32_t {
    UI_ART_HIGHLIGHT          = 122679,  // 16 x 16, sliced in thirds
    UI_ART_SELECTED           = 122681,
    UI_ART_SELECTED_HIGHLIGHT = 122683,
};

// The border 2 units outside rect; nothing (0) when neither state is set.
int32_t UiArtDrawHighlight(FrameId frameId, const FrameRect& rect, uint32_t layer, bool selected, bool highlighted,
                           HGrModel* outModel);
// The art of a state pair, 0 for none.
uint32_t UiArtHighlightArt(bool selected, bool highlighted);
