/*
 * Holds the interface's fixed text styles and hands out pointers to them by index. The rows live
 * in static storage, so a returned pointer stays valid for the whole run.
 */
#include "Client/Const/ConstTxtStyle.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
// Lookup goes by position, so a row's first number must equal its place, 0 to 14.
constexpr ConstTxtStyleRow s_textStyle[] = {
    {0, 0, 0, 224, 224, 224, u"Body"},
    {1, 0, 16, 255, 255, 255, u"Emphasis"},
    {2, 0, 0, 160, 160, 160, u"Deemphasis"},
    {3, 1, 0, 224, 224, 224, u""},
    {4, 2, 0, 224, 224, 224, u""},
    {5, 0, 64, 255, 204, 0, u""},
    {6, 0, 66, 255, 204, 0, u""},
    {7, 3, 16, 255, 255, 255, u"Header1"},
    {8, 4, 16, 230, 230, 200, u"Header2"},
    {9, 5, 64, 200, 200, 160, u"BannerSub"},
    {10, 0, 0, 128, 192, 255, u""},
    {11, 0, 0, 255, 96, 96, u""},
    {12, 0, 0, 96, 255, 96, u""},
    {13, 1, 66, 255, 255, 255, u""},
    {14, 2, 64, 192, 192, 192, u""},
};
static_assert(std::size(s_textStyle) == CONST_TEXT_STYLES);
}  // namespace

const ConstTxtStyleRow* ConstTxtStyleGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_textStyle), "index < arrsize(s_textStyle)");
    return &s_textStyle[index];
}
