/*
 * Hands out rows of a fixed table of glow colours by index.
 */
#include "Client/Const/ConstGlow.h"

#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {
// Each row's first number equals its position, so a new row goes at the end with the next number,
// and CONST_GLOWS grows with it.
constexpr ConstGlowRow s_glow[] = {
    {0, 148, 94, 0, 0},   {1, 0, 148, 64, 0},    {2, 0, 0, 192, 0},    {3, 128, 0, 0, 0},
    {4, 128, 0, 128, 0},  {5, 192, 0, 0, 0},     {6, 167, 135, 233, 0}, {7, 0, 200, 200, 0},
    {8, 181, 142, 132, 0}, {9, 247, 247, 140, 0}, {10, 0, 96, 96, 0},
};
static_assert(std::size(s_glow) == CONST_GLOWS);
}  // namespace

const ConstGlowRow* ConstGlowGet(uint32_t index) {
    ASSERTMSG(index < std::size(s_glow), "index < arrsize(s_glow)");
    return &s_glow[index];
}
