#include "content/ContentFontFaces.h"

#include <cstdio>
#include <vector>

#include "content/ContentFont.h"
#include "content/ContentFontUi.h"

namespace {

struct Span {
    uint32_t first, term;
};
constexpr Span     kSpans[]   = {{0x21, 0x7F}, {0xA1, 0x100}, {0x100, 0x180}, {0x391, 0x460}, {0x2010, 0x266B}};
constexpr uint32_t kHeights[] = {12, 14, 16, 24, 52};

// A DejaVu Sans range the set holds already: a row of ContentFontUi, or the
// 16 px ranges of the table's own rows (0x20 .. 0x7F and 0xA0 .. 0x17F).
bool HeldAlready(const Span& s, uint32_t height) {
    uint32_t                  count  = 0;
    const ContentFontUiRange* ranges = ContentFontUiRanges(&count);
    for (uint32_t i = 0; i < count; ++i) {
        if (!ranges[i].box && ranges[i].first == s.first && ranges[i].term == s.term && ranges[i].height == height)
            return true;
    }
    return height == 16 && (s.first == 0x21 || s.first == 0xA1);
}

const std::vector<ContentFontFaceRange>& Ranges() {
    static const std::vector<ContentFontFaceRange> s_ranges = [] {
        std::vector<ContentFontFaceRange> ranges;
        for (bool bold : {false, true}) {
            for (const Span& s : kSpans) {
                for (uint32_t h : kHeights) {
                    if (!bold && HeldAlready(s, h))
                        continue;
                    char name[40];
                    std::snprintf(name, sizeof(name), "font-%s-%04x-%u.fnt", bold ? "bold" : "sans", s.first, h);
                    ranges.push_back({name, bold, s.first, s.term, h});
                }
            }
        }
        return ranges;
    }();
    return s_ranges;
}

}  // namespace

const ContentFontFaceRange* ContentFontFaceRanges(uint32_t* count) {
    *count = uint32_t(Ranges().size());
    return Ranges().data();
}

std::string ContentFontPathBold() {
    return "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
}

void ContentWriteFontFace(ContentRng&, uint32_t arg, ContentBytes* out) {
    const std::vector<ContentFontFaceRange>& ranges = Ranges();
    const ContentFontFaceRange&              r      = ranges[arg < ranges.size() ? arg : 0];
    // The layout of ContentFontWriteSans: glyphs three quarters of the cell
    // high, the baseline a fifth of it above the bottom.
    const uint32_t pixels = r.height - r.height / 4, ascent = r.height - r.height / 5;
    const ContentFontRange range{false, pixels, ascent, r.first, r.term, r.height, r.height};
    if (r.bold)
        ContentFontWriteRangeOf(ContentFontPathBold(), range, out);
    else
        ContentFontWriteRange(range, out);
}
