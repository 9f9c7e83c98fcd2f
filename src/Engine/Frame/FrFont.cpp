// Font data, the size selectors, the font cache and the text styles.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameInt.h"

namespace {

// Keeps registered font descriptions in a table indexed by font set, size step and font index, and
// turns an index into an open font with height and baseline on demand. Registration fills the
// table; FrameFontGet picks a list through FindStep, using the current set and the sum of three
// step values, then builds or reuses a cache entry. The cache is keyed by font index alone, so a
// setter that changes the set or a step must empty it. Text styles are a separate list that ties a
// number and an optional name to a font index, flags and a colour.
struct FontData {
    uint32_t                    flags    = 0;
    Coord2u                     extents  = {0, 0};
    bool                        filled   = false;
    std::vector<std::u16string> names;
    std::vector<FrameFontRange> ranges;
    int32_t                     baseline = 0;
};
using FontStep = std::vector<FontData>;       // by font index
using FontSet  = std::vector<FontStep>;       // by size step

// The cache owns the handle, and a null font marks a slot not built yet. Height and baseline
// already include the excess factor, but not the pixel size.
struct FontEntry {
    HGrFont  font     = nullptr;
    uint32_t flags    = 0;
    int32_t  height   = 0;  // pixels
    float    baseline = 0;  // pixels
};

// A gap left by registering a higher style number first keeps these defaults: font index 0, opaque
// white, no name.
struct StyleData {
    uint32_t        fontIndex = 0;
    uint32_t        fontFlags = 0;
    ColorArgb       color     = 0xFFFFFFFF;
    std::u16string  name;
    bool            named = false;
};

std::vector<FontSet>   s_fontData;  // by font set
std::vector<FontEntry> s_cache;
std::vector<StyleData> s_styles;
uint32_t s_fontSet     = 0;
int32_t  s_displayStep = 0;
int32_t  s_textStep    = 0;
int32_t  s_screenStep  = 0;

// The list of (set, step) with its fall-backs and the excess factor of a step
// past the last; null without any data.
const FontStep* FindStep(uint32_t fontSet, int32_t step, float* factor) {
    *factor = 1;
    // An unknown or empty set falls back to set 0, so a set may be selected before it has any
    // data.
    if (fontSet >= s_fontData.size() || s_fontData[fontSet].empty())
        fontSet = 0;
    if (s_fontData.empty() || s_fontData[fontSet].empty())
        return nullptr;
    const FontSet& set = s_fontData[fontSet];
    step               = std::max(step, 0);
    const int32_t last = int32_t(set.size()) - 1;
    // With three steps registered, step 5 uses the list of step 2 and a factor of 1 + 0.15 * 3 =
    // 1.45.
    if (step > last) {
        *factor = 1.0f + 0.15f * float(step - last);
        step    = last;
    }
    return &set[size_t(step)];
}

int32_t SizeStep() {
    return s_textStep + s_displayStep + s_screenStep;
}

// The extent height of font index 0 of a list (0 when it has none).
uint32_t IndexZeroHeight(const FontStep* list) {
    return list && !list->empty() ? (*list)[0].extents.y : 0;
}

// Gives a receiver a handle of its own, so that it can close it without closing the one in the
// cache.
HGrFont Duplicate(HGrFont font) {
    return reinterpret_cast<HGrFont>(HandleDuplicate(HandleRecOf(font)));
}

}  // namespace

// Grows the three table levels as needed, so calls may come in any order. Slots skipped on the way
// stay unfilled with a zero height, which FrameFontGet takes as the sign to use a lower index.
void FrameFontRegister(uint32_t fontSet, uint32_t sizeStep, uint32_t fontIndex, uint32_t fontFlags,
                       Coord2u extents, uint32_t fileCount, const char16_t* const fileNames[],
                       const FrameFontRange ranges[], int32_t baselineOffset) {
    ASSERTMSG(extents.y, "extents.y");
    ASSERTMSG(!fileCount || fileNames, "!fileCount || filenames");
    ASSERTMSG(!fileCount || ranges, "!fileCount || charRange");
    if (s_fontData.size() <= fontSet)
        s_fontData.resize(fontSet + 1);
    FontSet& set = s_fontData[fontSet];
    if (set.size() <= sizeStep)
        set.resize(sizeStep + 1);
    FontStep& step = set[sizeStep];
    if (step.size() <= fontIndex)
        step.resize(fontIndex + 1);
    FontData& data = step[fontIndex];
    // A slot is filled once; only FrameFontReset makes it free again.
    ASSERTMSG(!data.filled, "data->fileCount == 0");
    data.filled   = true;
    data.flags    = fontFlags;
    data.extents  = extents;
    data.baseline = baselineOffset;
    for (uint32_t i = 0; i < fileCount; ++i) {
        // A null name is stored as an empty string to keep names and ranges parallel; FrameFontGet
        // skips it when it adds ranges.
        data.names.emplace_back(fileNames[i] ? fileNames[i] : u"");
        data.ranges.push_back(ranges[i]);
    }
}

// Closes the cache's own handles only. Duplicates handed out by FrameFontGet remain for their
// receivers to close.
void FrameFontReleaseAll() {
    for (FontEntry& e : s_cache)
        if (e.font)
            GrFontClose(e.font);
    s_cache.clear();
}

// The returned font is a duplicate that the caller must close, as FrameTextStyleGetHeight does. A
// missing entry is built on first use and then kept until FrameFontReleaseAll.
FrameFontInfo FrameFontGet(uint32_t fontIndex) {
    const float pixel = FrameGetPixelSize();
    if (fontIndex >= s_cache.size() || !s_cache[fontIndex].font) {
        if (s_cache.size() <= fontIndex)
            s_cache.resize(fontIndex + 1);
        float           f    = 1;
        const FontStep* list = FindStep(s_fontSet, SizeStep(), &f);
        if (!list || list->empty()) {
            s_cache[fontIndex] = {GrFontCreateBuiltin(), 0, 14, 0};
        } else {
            // An index past the list uses its last font, and an unfilled slot the nearest filled
            // one below. With indices 0 and 2 filled, index 1 resolves to 0 and index 7 to 2.
            uint32_t d = std::min<uint32_t>(fontIndex, uint32_t(list->size()) - 1);
            while (d > 0 && !(*list)[d].extents.y)
                --d;
            ASSERTMSG((*list)[d].extents.y != 0, "(*fontDataArray)[fontDataIndex].height != 0");
            if (s_cache.size() <= d)
                s_cache.resize(d + 1);
            if (!s_cache[d].font) {
                const FontData& data = (*list)[d];
                FontEntry       e;
                if (!data.names.empty()) {
                    e.font = GrFontCreate(0, &data.extents);
                    for (size_t k = 0; k < data.names.size(); ++k)
                        if (!data.names[k].empty())
                            GrFontAddRange(e.font, data.ranges[k].first, data.ranges[k].end, data.names[k].c_str());
                    Coord2u cell{0, 0};
                    // The height comes from the created font's cell, which may differ from the
                    // extents asked for.
                    GrFontGetCellSize(&cell, e.font);
                    e.height = int32_t(cell.y);
                } else {
                    e.font   = GrFontCreateBuiltin();
                    e.height = int32_t(data.extents.y);
                }
                e.flags    = data.flags;
                // Scaled once here: a later hit must not scale again.
                e.height   = int32_t(f * float(e.height));
                e.baseline = f * float(data.baseline);
                s_cache[d] = e;
            }
            // The requested index gets a duplicate rather than the same handle, since
            // FrameFontReleaseAll closes every slot's font separately.
            if (d != fontIndex) {
                const FontEntry& src = s_cache[d];
                s_cache[fontIndex]   = {Duplicate(src.font), src.flags, src.height, src.baseline};
            }
        }
    }
    const FontEntry& e = s_cache[fontIndex];
    // The pixel size is applied on each call and not cached, so a change of it needs no rebuilt
    // fonts.
    return {Duplicate(e.font), float(e.height) * pixel, e.flags, std::round(e.baseline) * pixel};
}

// The screen step whose font index 0 scales nearest the screen scale.
void FrameFontSetScale(float scale) {
    int32_t chosen = 0;
    if (!s_fontData.empty() && !s_fontData[0].empty()) {
        // Set 0 is the yardstick whichever set is selected, matching the base used in
        // FrameGetTextScale.
        const FontSet& set  = s_fontData[0];
        const float    base = float(IndexZeroHeight(&set[0]));
        float          best = std::fabs(1.0f - scale);
        // With heights 10, 12 and 15 and a scale of 1.3, the ratios 1, 1.2 and 1.5 make step 1 the
        // nearest. A tie keeps the lower step, and a zero base height leaves step 0.
        for (size_t step = 1; base > 0 && step < set.size(); ++step) {
            const float r = float(IndexZeroHeight(&set[step])) / base;
            if (std::fabs(r - scale) < best) {
                best   = std::fabs(r - scale);
                chosen = int32_t(step);
            }
            // Stopping here relies on heights that grow with the step, so later ratios could only
            // be further off.
            if (r > scale)
                break;
        }
    }
    if (chosen != s_screenStep) {
        s_screenStep = chosen;
        FrameFontReleaseAll();
    }
}

float FrameGetTextScale() {
    // The text step is left out here, although SizeStep counts it when fonts are picked.
    const int32_t s = s_screenStep + s_displayStep;
    ASSERTMSG(s > -10, "scale > -10");
    // Below zero no list is consulted: each step takes off a tenth, so -3 gives 0.7. The assertion
    // keeps the result above zero.
    if (s < 0)
        return 1.0f + 0.1f * float(s);
    float           f = 1, f0 = 1;
    const FontStep* list = FindStep(s_fontSet, s, &f);
    const FontStep* base = FindStep(0, 0, &f0);
    // The same list on both sides means the heights cancel out, leaving just the excess factor.
    if (!list || list == base)
        return f;
    const uint32_t h0 = IndexZeroHeight(base);
    // The scaled height is truncated to whole units before dividing: base 10, list 12 and factor
    // 1.15 give 13 / 10 = 1.3.
    return h0 ? std::trunc(f * float(IndexZeroHeight(list))) / float(h0) : f;
}

float FrameFontTextScale() {
    return FrameGetTextScale();
}

void FrameFontSetDisplayScaleStep(uint32_t step) {
    // An unchanged value keeps the cache, so repeating a call costs no font rebuild.
    if (int32_t(step) != s_displayStep) {
        s_displayStep = int32_t(step);
        FrameFontReleaseAll();
    }
}

void FrameFontSetTextScaleStep(uint32_t step) {
    if (int32_t(step) != s_textStep) {
        s_textStep = int32_t(step);
        FrameFontReleaseAll();
    }
}

uint32_t FrameFontGetDisplayScaleStep() {
    return uint32_t(s_displayStep);
}

void FrameFontSetFontSet(uint32_t fontSet) {
    if (fontSet != s_fontSet) {
        s_fontSet = fontSet;
        FrameFontReleaseAll();
    }
}

void FrameFontReset() {
    FrameFontReleaseAll();
    s_fontData.clear();
    s_styles.clear();
    s_fontSet = 0;
    s_displayStep = s_textStep = s_screenStep = 0;
}

// ---- Text styles -------------------------------------------------------------------

void FrameTextStyleRegister(uint32_t style, uint32_t fontIndex, uint32_t fontFlags, ColorArgb color,
                            const char16_t name[]) {
    ASSERTMSG(color >> 24, "color.a != 0");
    // FrameTextStyleFind returns this constant for an unknown name, so it can't also be a real
    // style.
    ASSERTMSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    if (s_styles.size() <= style)
        s_styles.resize(size_t(style) + 1);
    StyleData& s = s_styles[style];
    s.fontIndex  = fontIndex;
    s.fontFlags  = fontFlags;
    s.color      = color;
    s.named      = name != nullptr;
    s.name       = name ? name : u"";
}

// A number past the end yields the last style. The name points into the style list, so it holds
// only until the next registration or reset.
FrameTextStyle FrameTextStyleGet(uint32_t style) {
    if (s_styles.empty())
        return {0, 0, 0xFFFFFFFF, nullptr};
    const StyleData& s = s_styles[std::min<size_t>(style, s_styles.size() - 1)];
    return {s.fontIndex, s.fontFlags, s.color, s.named ? s.name.c_str() : nullptr};
}

uint32_t FrameTextStyleFind(const char16_t name[]) {
    ASSERTMSG(name, "textMlFontTag");
    // Case is ignored and the lowest matching number wins. Gaps are passed over because they are
    // not named.
    for (size_t i = 0; i < s_styles.size(); ++i)
        if (s_styles[i].named && !StrCmpI(s_styles[i].name.c_str(), name))
            return uint32_t(i);
    return FRAME_TEXT_STYLE_DEFAULT;
}

float FrameTextStyleGetHeight(uint32_t style) {
    ASSERTMSG(style != FRAME_TEXT_STYLE_DEFAULT, "style != FRAME_TEXT_STYLE_DEFAULT");
    FrameFontInfo font = FrameFontGet(FrameTextStyleGet(style).fontIndex);
    // Only the height is wanted, so the duplicate is closed at once; the cache keeps its own font.
    GrFontClose(font.font);
    return font.height;
}
