// The game controls' art files (dialog frame, game button, scroll bar,
// tooltips and hints), each under the file id the controls load it by. Like
// the interface art of ContentUiArt: every region a flat colour inside a
// one-texel border of CONTENT_UI_ART_BORDER, the colours distinct across all
// files and regions and exact in 5:6:5, so that a test reads on screen which
// file, cell and slice is drawn. Art drawn sliced in thirds has its region
// edges at round(size / 3) and round(2 size / 3).
#pragma once
#include <cstdint>

#include "content/ContentBytes.h"

struct ContentGameUiArtRow {
    const char* name;
    uint32_t    fileId;
    uint32_t    width, height;
    uint32_t    cellWidth, cellHeight, cells;  // an image-list atlas, cells in rows from the top left
                                                   // (1 texel high: no border); 0 cells: sliced
};
const ContentGameUiArtRow* ContentGameUiArtRows(uint32_t* count);

// Fill textures of the progress bars: no border; region 0 left of the
// leading edge, 1 the edge's texel columns (min(a, b) up to max(a, b), at
// least one column), 2 right of it; every row alike.
struct ContentGameUiArtFillRow {
    const char* name;
    uint32_t    fileId;
    uint32_t    width, height;
    uint32_t    edgeStart, edgeEnd;  // the bar's texel columns a and b
};
const ContentGameUiArtFillRow* ContentGameUiArtFillRows(uint32_t* count);
uint32_t ContentGameUiArtFillRegion(const ContentGameUiArtFillRow& row, uint32_t x);

// Pictures shown whole (the loading screen's region pictures and bands, the
// character selection's card face, region, panel and backdrop art, the login
// screen's logos): one flat colour each, no border.
struct ContentGameUiArtPictureRow {
    const char* name;
    uint32_t    fileId;
    uint32_t    width, height;
};
const ContentGameUiArtPictureRow* ContentGameUiArtPictureRows(uint32_t* count);
uint32_t ContentGameUiArtPictureColour(uint32_t fileId);  // 0 for none of its ids

// The inside colour of region `region` of the file (0 for none of its ids):
// cells by index, slices 0 to 8 by column, then row from the top.
uint32_t ContentGameUiArtColour(uint32_t fileId, uint32_t region);
// Frame art (over progress bars): painted only in a 4-texel ring at its
// edges, clear (alpha 0) inside.
bool ContentGameUiArtIsFrame(uint32_t fileId);
// Icon atlases (the skill list's menu icons): each cell clear in a 4-texel
// ring at its edges, its colour inside.
bool ContentGameUiArtIsGlyph(uint32_t fileId);
// The painted texel (x, y), y from the top.
uint32_t ContentGameUiArtTexel(uint32_t fileId, uint32_t x, uint32_t y);

// arg: the file id.
void ContentWriteGameUiArt(ContentRng& rng, uint32_t arg, ContentBytes* out);
