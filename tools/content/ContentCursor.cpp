// The built-in arrow as DXT1 blocks in their three-colour mode: colour 0
// black, colour 1 white, index 3 transparent.
#include "content/ContentCursor.h"

#include <cstdio>

namespace {

// The head widens by 11 columns over 16 rows: row 0 holds only x = 0, row 16 holds 0 to 11. The
// tail is four texels wide and moves right by one every three rows, from 4 to 7 in row 17 to 6 to
// 9 in row 24. Negative positions are outside, which the edge test below needs for its neighbours.
bool Inside(int x, int y) {
    if (x < 0 || y < 0)
        return false;
    // The head: a wedge from the tip down to row 16; the tail below it.
    if (y <= 16)
        return x <= y * 11 / 16;
    return y <= 24 && x >= 4 + (y - 17) / 3 && x <= 7 + (y - 17) / 3;
}

}  // namespace

uint32_t ContentCursorArrowTexel(uint32_t x, uint32_t y) {
    int ix = int(x), iy = int(y);
    if (!Inside(ix, iy))
        return 0;
    // A texel belongs to the outline if one of its four direct neighbours is outside, so column 0
    // is black throughout.
    bool edge = !Inside(ix - 1, iy) || !Inside(ix + 1, iy) || !Inside(ix, iy - 1) || !Inside(ix, iy + 1);
    return edge ? 0xFF000000u : 0xFFFFFFFFu;
}

void ContentCursorBuiltinDxt1(uint8_t out[CONTENT_CURSOR_DXT1_BYTES]) {
    uint8_t* p = out;
    for (uint32_t by = 0; by < 8; ++by)
        for (uint32_t bx = 0; bx < 8; ++bx) {
            // color0 (black) <= color1 (white): the mode with transparency.
            p[0] = 0x00, p[1] = 0x00, p[2] = 0xFF, p[3] = 0xFF;
            uint32_t bits = 0;
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t t   = ContentCursorArrowTexel(bx * 4 + i % 4, by * 4 + i / 4);
                uint32_t idx = !(t >> 24) ? 3 : (t & 0xFFFFFF) ? 1 : 0;
                // Two bits per texel, the first texel lowest. The top-left block's four rows come
                // out as FC FC F0 C4, its only white texel being (1, 3).
                bits |= idx << (2 * i);
            }
            for (int k = 0; k < 4; ++k)
                p[4 + k] = uint8_t(bits >> (8 * k));
            p += 8;
        }
}

std::string ContentCursorBuiltinSource() {
    uint8_t data[CONTENT_CURSOR_DXT1_BYTES];
    ContentCursorBuiltinDxt1(data);
    std::string text =
        "// Written by tools/content (ContentCursor, kv_content --cursor-builtin): the\n"
        "// default arrow, 32 x 32 in DXT1 with one-bit alpha, hot spot at its top-left\n"
        "// texel. A test checks that it is what the writer writes.\n"
        "const uint8_t kFrCursorBuiltin[] = {\n";
    // Holds the six characters of " 0xFC," and the terminator.
    char hex[8];
    for (uint32_t i = 0; i < CONTENT_CURSOR_DXT1_BYTES; ++i) {
        if (i % 16 == 0)
            text += "   ";
        std::snprintf(hex, sizeof(hex), " 0x%02X,", data[i]);
        text += hex;
        if (i % 16 == 15 || i + 1 == CONTENT_CURSOR_DXT1_BYTES)
            text += "\n";
    }
    text += "};\n";
    return text;
}
