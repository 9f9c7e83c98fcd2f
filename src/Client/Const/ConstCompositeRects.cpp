// The composite texture layouts. Professions and sexes share them: the skin
// layout of blit 0, the armour, face and hair layout of blit 1, and blit 2
// whole for the emblem.
#include "Client/Const/ConstComposite.h"

namespace {

// Component c owns the rectangles from offsets[c] up to, but not including, offsets[c + 1]. The
// offsets therefore never fall, and the last one equals the number of rectangles.
struct ConstCompositeLayout {
    const ConstCompositeRect* rects;
    uint32_t                  offsets[COMPOSITE_COMPONENTS + 1];
};

// The first three rectangles are the same, so components 0, 1 and 2 paint over one another's area.
constexpr ConstCompositeRect s_skinRects[] = {
    {0, 0, 256, 128},     {0, 0, 256, 128},   {0, 0, 256, 128},   {256, 128, 512, 256},
    {384, 0, 512, 128},   {256, 0, 384, 128}, {128, 128, 256, 256}, {0, 128, 128, 256},
};
constexpr ConstCompositeRect s_armourRects[] = {
    {384, 448, 512, 512}, {256, 448, 384, 512}, {256, 256, 512, 384}, {256, 384, 512, 448},
    {0, 0, 256, 256},     {256, 0, 512, 128},   {256, 128, 512, 256}, {0, 256, 256, 384},
    {0, 384, 256, 512},
};
constexpr ConstCompositeRect s_emblemRects[] = {{0, 0, 256, 128}};

// On the skin layout component 3 runs from offset 3 to 5 and gets two rectangles, while component
// 7 runs from 8 to 8 and gets none. The emblem's one rectangle belongs to component 7.
constexpr ConstCompositeLayout s_layouts[3] = {
    {s_skinRects, {0, 1, 2, 3, 5, 6, 7, 8, 8}},
    {s_armourRects, {0, 1, 2, 4, 6, 7, 8, 9, 9}},
    {s_emblemRects, {0, 0, 0, 0, 0, 0, 0, 0, 1}},
};

}  // namespace

const ConstCompositeRect* ConstCompositeGetRects(uint32_t profession, uint32_t sex, uint32_t blitId,
                                                 uint32_t component, uint32_t* count) {
    ConstCompositeCheckArgs(profession, sex, blitId, component, count);
    // Only blits 0 to 2 have a layout, so the others must leave before s_layouts is indexed.
    if (blitId >= 3) {
        *count = 0;
        return nullptr;
    }
    const ConstCompositeLayout& layout = s_layouts[blitId];
    *count = layout.offsets[component + 1] - layout.offsets[component];
    return layout.rects + layout.offsets[component];
}
