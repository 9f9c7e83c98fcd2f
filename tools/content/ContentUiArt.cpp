/*
 * Computes small test textures texel by texel from a kind and a position, with no stored images.
 * ContentWriteUiArt passes ContentUiArtTexel to the ATEX writer as a callback. That function
 * paints cursors from a shape test and the rest from the region table, where Region finds the cell
 * and its limits and ContentUiArtColour the fill.
 */
#include "content/ContentUiArt.h"

#include <iterator>

#include "Base/Rtl/Mem.h"
#include "Client/Const/ConstManifest.h"
#include "Engine/Gr/Img/ImgAtex.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"
#include "content/ContentTexture.h"

namespace {

// Indexed by kind, so the rows follow the enum's order. An edge equal to the width or height
// starts no region: {0, 16, 48, 64} in a width of 64 makes three columns, {0, 16, 32, 48} four.
const ContentUiArtRow s_rows[CONTENT_UI_ART_KINDS] = {
    {64, 32, {0, 16, 48, 64}, {0, 8, 24, 32}},
    {64, 32, {0, 16, 32, 48}, {0, 16, 32, 32}},
    {32, 32, {0, 32, 32, 32}, {0, 32, 32, 32}},
    {32, 32, {0, 32, 32, 32}, {0, 32, 32, 32}}, {32, 32, {0, 32, 32, 32}, {0, 32, 32, 32}},
    {32, 32, {0, 32, 32, 32}, {0, 32, 32, 32}}, {32, 32, {0, 32, 32, 32}, {0, 32, 32, 32}},
    {32, 32, {0, 32, 32, 32}, {0, 32, 32, 32}}, {32, 32, {0, 32, 32, 32}, {0, 32, 32, 32}},
};

// Each hot spot lies on a texel that CursorShape paints, such as (8, 0) for the finger.
const ContentCursorArtRow s_cursors[] = {
    {UI_CURSOR_FILES[0], "ui-cursor-arrow.atex", 0, 0},      {UI_CURSOR_FILES[1], "ui-cursor-finger.atex", 8, 0},
    {UI_CURSOR_FILES[2], "ui-cursor-upright.atex", 16, 16},  {UI_CURSOR_FILES[3], "ui-cursor-across.atex", 16, 16},
    {UI_CURSOR_FILES[4], "ui-cursor-falling.atex", 16, 16},  {UI_CURSOR_FILES[5], "ui-cursor-rising.atex", 16, 16},
};

// Cursor c's shape: whether texel (x, y), y from the top, is painted. Each
// cursor has one colour with channels of 0 or 255 only, and its clear
// texels keep that colour, so that the DXT blocks decode to it exactly.
bool CursorShape(uint32_t c, int32_t x, int32_t y) {
    // Makes bars three texels wide: the upright one covers x = 15 to 17.
    const auto near = [](int32_t d) { return d >= -1 && d <= 1; };
    const bool inside = x >= 2 && x < 30 && y >= 2 && y < 30;
    switch (c) {
        // The arrow widens by one texel every two rows: row 10 paints x = 0 to 5.
        case 0: return 2 * x <= y && y < 24;
        case 1: return (x >= 8 && x < 12 && y < 12) || (x >= 4 && x < 20 && y >= 12 && y < 28);
        case 2: return near(x - 16) && y >= 2 && y < 30;
        case 3: return near(y - 16) && x >= 2 && x < 30;
        case 4: return near(x - y) && inside;
        default: return near(x + y - 32) && inside;
    }
}
constexpr uint32_t kCursorColours[6] = {0xFFFFFF, 0xFFFF00, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF};

// The region a coordinate lies in along one axis (edges e[0..3]; the atlas's
// fourth column runs to the width).
uint32_t Region(const uint32_t e[4], uint32_t extent, uint32_t v, uint32_t* low, uint32_t* high) {
    uint32_t r = 0;
    // With v = 50 and edges {0, 16, 48, 64} in 64, this stops at region 2, from 48 to 64.
    while (r < 3 && v >= e[r + 1] && e[r + 1] < extent)
        ++r;
    *low  = e[r];
    *high = r < 3 && e[r + 1] > e[r] ? e[r + 1] : extent;
    return r;
}

}  // namespace

const ContentUiArtRow& ContentUiArtGet(ContentUiArtKind kind) {
    return s_rows[kind < CONTENT_UI_ART_KINDS ? uint32_t(kind) : 0u];
}

// The channels aren't masked, so the indices have to stay in the table's range: sliced red is 30,
// 130 or 230, and a column of 3 would carry into the alpha. Green is at least 20, which keeps
// fills distinct from the border.
uint32_t ContentUiArtColour(ContentUiArtKind kind, uint32_t column, uint32_t row) {
    if (kind == CONTENT_UI_ART_SLICED)
        return 0xFF000000 | (30 + 100 * column) << 16 | (20 + 110 * row) << 8 | (200 - 50 * column);
    return 0xFF000000 | (40 + 60 * column) << 16 | (50 + 120 * row) << 8 | 0x30;
}

const ContentCursorArtRow* ContentCursorArtRows(uint32_t* count) {
    *count = uint32_t(std::size(s_cursors));
    return s_cursors;
}

uint32_t ContentUiArtTexel(ContentUiArtKind kind, uint32_t x, uint32_t y) {
    const ContentUiArtRow& row = ContentUiArtGet(kind);
    if (kind >= CONTENT_UI_ART_CURSOR_0 && kind <= CONTENT_UI_ART_CURSOR_5) {
        const uint32_t c = kind - CONTENT_UI_ART_CURSOR_0;
        return (CursorShape(c, int32_t(x), int32_t(y)) ? 0xFF000000u : 0u) | kCursorColours[c];
    }
    // The clear texels keep the border's colour, so that no DXT block holds
    // more than two colours.
    if (kind == CONTENT_UI_ART_GAMEPAD_CURSOR && x + y >= row.width)
        return CONTENT_UI_ART_BORDER & 0x00FFFFFF;
    // Border texels close the arrow along its diagonal, x + y = 31 at a width of 32.
    if (kind == CONTENT_UI_ART_GAMEPAD_CURSOR && x + y + 1 == row.width)
        return CONTENT_UI_ART_BORDER;
    uint32_t               x0, x1, y0, y1;
    const uint32_t         c = Region(row.columns, row.width, x, &x0, &x1);
    const uint32_t         r = Region(row.rows, row.height, y, &y0, &y1);
    // Neighbouring regions have a border each: between atlas cells, x = 15 ends one and x = 16
    // begins the next.
    if (x == x0 || x + 1 == x1 || y == y0 || y + 1 == y1)
        return CONTENT_UI_ART_BORDER;
    return ContentUiArtColour(kind, c, r);
}

// The random source is ignored, so a kind gives the same texels on each call. An argument out of
// range writes the sliced art.
void ContentWriteUiArt(ContentRng&, uint32_t arg, ContentBytes* out) {
    const auto             kind = ContentUiArtKind(arg < CONTENT_UI_ART_KINDS ? arg : 0);
    const ContentUiArtRow& row  = ContentUiArtGet(kind);
    ContentWriteAtexTexels(row.width, row.height, [kind](uint32_t x, uint32_t y) { return ContentUiArtTexel(kind, x, y); },
                           out);
}
