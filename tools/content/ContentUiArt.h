// The interface's art files: texture files with alpha (ATEX, DXT5) whose
// every region is a flat colour inside a one-texel border of another colour,
// so that a test reads on screen which cell or slice is drawn. Sliced art
// has distinct corner, edge and centre colours; an image-list atlas has 16 x
// 16 cells. The window groups add their art as kinds here and rows of the
// content table under their ids.
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

enum ContentUiArtKind : uint32_t {
    CONTENT_UI_ART_SLICED,  // 64 x 32: corners 16 x 8 texels, edges and centre between
    CONTENT_UI_ART_ATLAS,   // 64 x 32: 4 x 2 cells of 16 x 16
    CONTENT_UI_ART_GAMEPAD_CURSOR,  // 32 x 32: an arrow to the top left, clear beyond its diagonal
    // The six system cursors, 32 x 32, one colour each, clear around their
    // shape: an arrow from (0, 0), a finger from (8, 0), and bars through
    // (16, 16) upright, across and along both diagonals.
    CONTENT_UI_ART_CURSOR_0,
    CONTENT_UI_ART_CURSOR_5 = CONTENT_UI_ART_CURSOR_0 + 5,
    CONTENT_UI_ART_KINDS,
};

constexpr uint32_t CONTENT_UI_ART_BORDER = 0xFFFF00FF;

struct ContentUiArtRow {
    uint32_t width, height;
    uint32_t columns[4], rows[4];  // region edges in texels, row 0 at the top
};
const ContentUiArtRow& ContentUiArtGet(ContentUiArtKind kind);

// The inside colour of region (column, row), row 0 at the top of the art.
uint32_t ContentUiArtColour(ContentUiArtKind kind, uint32_t column, uint32_t row);
// The painted texel (x, y), y from the top.
uint32_t ContentUiArtTexel(ContentUiArtKind kind, uint32_t x, uint32_t y);

// The system cursor art's table rows: file id, name and hot spot of cursor
// 0..5, in the order the root frame loads them.
struct ContentCursorArtRow {
    uint32_t    fileId;
    const char* name;
    uint32_t    hotX, hotY;
};
const ContentCursorArtRow* ContentCursorArtRows(uint32_t* count);

// arg: the kind.
void ContentWriteUiArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
