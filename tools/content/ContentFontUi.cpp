/*
 * Keeps the table of further font ranges and writes the glyphs of one row, as boxes or from DejaVu
 * Sans according to the row's flag.
 */
#include "content/ContentFontUi.h"

#include <iterator>

#include "content/ContentFont.h"
#include "content/ContentFontBox.h"

namespace {

// Rows are picked by position, so one inserted in the middle shifts the index of those after it.
// ContentFontFaces.cpp leaves out regular ranges that match a sans row here in first, term and
// height, so removing such a row adds a face there.
const ContentFontUiRange s_ranges[] = {
    {"font-sans-0100-16.fnt", false, 0x100, 0x180, 16},
    {"font-sans-0391-16.fnt", false, 0x391, 0x460, 16},
    {"font-sans-2010-16.fnt", false, 0x2010, 0x266B, 16},
    {"font-sans-0021-12.fnt", false, 0x21, 0x7F, 12},
    {"font-sans-0021-24.fnt", false, 0x21, 0x7F, 24},
    {"font-box-3000-16.fnt", true, 0x3000, 0x3020, 16},
    {"font-box-3041-16.fnt", true, 0x3041, 0x3100, 16},
    {"font-box-3105-16.fnt", true, 0x3105, 0x312A, 16},
    {"font-box-3131-16.fnt", true, 0x3131, 0x318F, 16},
    {"font-box-ac00-16.fnt", true, 0xAC00, 0xD7A4, 16},
    {"font-box-4e00-16.fnt", true, 0x4E00, 0x9FA6, 16},
    {"font-box-f900-16.fnt", true, 0xF900, 0xFA6B, 16},
    {"font-box-ff01-16.fnt", true, 0xFF01, 0xFFE7, 16},
};

}  // namespace

const ContentFontUiRange* ContentFontUiRanges(uint32_t* count) {
    *count = uint32_t(std::size(s_ranges));
    return s_ranges;
}

bool ContentFontWriteSans(uint32_t first, uint32_t term, uint32_t height, ContentBytes* out) {
    // The divisions round down: a 16 px cell gives 12 px glyphs with the baseline at 13, a 12 px
    // cell 9 and 10.
    const uint32_t pixels = height - height / 4, ascent = height - height / 5;
    return ContentFontWriteRange({false, pixels, ascent, first, term, height, height}, out);
}

void ContentWriteFontUi(ContentRng&, uint32_t arg, ContentBytes* out) {
    const ContentFontUiRange& r = s_ranges[arg < std::size(s_ranges) ? arg : 0];
    if (r.box)
        ContentFontWriteBoxRange(r.first, r.term, r.height, out);
    else
        ContentFontWriteSans(r.first, r.term, r.height, out);
}
