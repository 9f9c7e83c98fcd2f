/*
 * Tells which entries make up a component of a character's composite texture, which component a
 * type belongs to, and the size and format of each blit texture. The argument checks are shared
 * with the rectangle lookup, so both accept the same ranges.
 */
#include "Client/Const/ConstComposite.h"

#include <iterator>

#include "Base/Rtl/Assert.h"
#include "Client/Const/ConstTypes.h"

namespace {
#include "Client/Const/Data/ConstComposite.inc"

// The value 8 equals COMPOSITE_COMPONENTS, one past the last component, so types 0 to 2 belong to
// none. ConstCompositeCheckArgs refuses it, so test for it before passing the result on as a
// component.
constexpr uint32_t s_components[COMPOSITE_TYPES] = {8, 8, 8, 3, 6, 4, 5, 7, 7, 7, 0, 0, 2, 2, 6, 3, 4, 2, 5, 1};
constexpr ConstCompositeDims s_dims[MODEL_NUM_TEX_BLITIDS] = {{512, 256}, {512, 512}, {256, 128},
                                                              {0, 0},     {0, 0},     {0, 0}};
constexpr uint32_t s_format[MODEL_NUM_TEX_BLITIDS] = {15, 19, 19, 27, 27, 27};
}  // namespace

void ConstCompositeCheckArgs(uint32_t profession, uint32_t sex, uint32_t blitId, uint32_t component,
                             const uint32_t* count) {
    ASSERT(profession < CHAR_PROFESSIONS);
    ASSERT(sex < CHAR_APPEARANCE_SEXES);
    ASSERT(blitId < MODEL_NUM_TEX_BLITIDS);
    ASSERT(component < COMPOSITE_COMPONENTS);
    ASSERT(count);
}

const uint32_t* ConstCompositeGetComponents(uint32_t profession, uint32_t sex, uint32_t blitId,
                                            uint32_t component, uint32_t* count) {
    ConstCompositeCheckArgs(profession, sex, blitId, component, count);
    // A component's entries reach up to the next component's offset, which is why there is one
    // offset more than there are components. Equal neighbours give a count of 0, and then the
    // pointer must not be read.
    const ConstCompositeList& list = s_componentLists[profession][sex][blitId];
    *count = list.offsets[component + 1] - list.offsets[component];
    return list.entries + list.offsets[component];
}

uint32_t ConstCompositeGetComponentOfType(uint32_t type) {
    ASSERTMSG(type < std::size(s_components), "index < arrsize(s_components)");
    return s_components[type];
}

ConstCompositeDims ConstCompositeGetDims(uint32_t blitId) {
    ASSERTMSG(blitId < std::size(s_dims), "index < arrsize(s_dims)");
    return s_dims[blitId];
}

uint32_t ConstCompositeGetFormat(uint32_t blitId) {
    ASSERTMSG(blitId < std::size(s_format), "index < arrsize(s_format)");
    return s_format[blitId];
}
