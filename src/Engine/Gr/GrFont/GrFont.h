// Fonts and text models. A font is a list of character ranges, each a file of
// run-length coded glyph records that is read on first use and dropped again
// after five minutes without use. From a font, a string, a height and a
// colour the module builds an ordinary model: the string is measured by the
// glyphs' profiles, drawn into coverage bands, converted into ARGB 4444 pages
// with the colour ramp and effects, the pages packed into shared 256 x 256
// texture sheets, and one textured quad geoset and material made per page.
// Interactive thread only.
#pragma once
#include <cstdint>

#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Math.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/Img/ImgFmt.h"

DECLARE_HANDLE(HGrFont);
constexpr uint32_t GR_FONT_KEY = HandleKey("grfo");

// Text flags: one word shared by measuring, rendering and the page conversion.
constexpr uint32_t GR_FONT_BOLD           = 0x1;    // spacing + 1 and the bold converter
constexpr uint32_t GR_FONT_HOTKEY         = 0x2;    // '_' underlines the next character; "__" shows one '_'
constexpr uint32_t GR_FONT_INVERSE        = 0x4;
constexpr uint32_t GR_FONT_OUTLINE        = 0x8;
constexpr uint32_t GR_FONT_SHADOW         = 0x10;
constexpr uint32_t GR_FONT_REVERSE_SHADOW = 0x20;
constexpr uint32_t GR_FONT_GLOW           = 0x40;
constexpr uint32_t GR_FONT_STRIKE         = 0x80;   // a row of full coverage halfway down the band
constexpr uint32_t GR_FONT_UNDERLINE      = 0x100;  // a row of full coverage on the band's last row

// Settings flags: which metrics are derived again whenever a range loads.
constexpr uint32_t GR_FONT_AUTO_A0         = 0x1;
constexpr uint32_t GR_FONT_AUTO_A1         = 0x2;
constexpr uint32_t GR_FONT_AUTO_B0         = 0x4;
constexpr uint32_t GR_FONT_AUTO_B1         = 0x8;
constexpr uint32_t GR_FONT_AUTO_SPACING    = 0x10;
constexpr uint32_t GR_FONT_AUTO_SPACEWIDTH = 0x20;

// Range states.
enum EGrFontRangeState : uint32_t {
    GR_FONT_RANGE_LOADED   = 0,
    GR_FONT_RANGE_FAILED   = 1,  // never tried again
    GR_FONT_RANGE_ADDED    = 2,  // not read yet
    GR_FONT_RANGE_BUILTIN  = 3,  // held in memory, never unloaded
    GR_FONT_RANGE_UNLOADED = 4,  // purged after disuse
};

// A range unused for longer than this is unloaded by GrFontPurgeRanges.
constexpr uint32_t GR_FONT_PURGE_MS = 300000;

// A font's initial settings (the 20-byte creation record).
struct GrFontSettings {
    uint32_t flags;
    uint8_t  a0, a1, b0, b1;  // alpha points and bright points of the colour ramp
    int32_t  spacing;         // pixels added between glyphs
    int32_t  spaceWidth;      // advance of a character without a glyph
    uint32_t threshold;       // coverage at which the glyph profiles count a pixel
};
static_assert(sizeof(GrFontSettings) == 20, "the creation record is 20 bytes");

// ---- Fonts (interactive thread) -----------------------------------------------------------

// allAuto: every metric derived from the glyphs; else flags 0x30 with a0 = 0
// and a1 = b0 = b1 = 255. The font starts without ranges.
HGrFont GrFontCreate(uint32_t allAuto, const Coord2u* cell);
// The program's own font: the built-in range 33..126 in an 18 x 21 cell.
HGrFont GrFontCreateBuiltin();
void    GrFontClose(HGrFont font);
// Characters [first, term) from the file `name` (a disk path or an archive
// name), read when one of them is first needed.
void    GrFontAddRange(HGrFont font, uint16_t first, uint16_t term, const char16_t name[]);
void    GrFontGetCellSize(Coord2u* out, HGrFont font);

// How many characters of text fit in maxWidth (screen units) at the height,
// and their width in screen units; either output may be null, not both.
void     GrFontMeasure(HGrFont font, const char16_t text[], uint32_t count, float maxWidth, float height,
                       uint32_t flags, uint32_t* chars, float* width);
// A model of the text at position (x, y: the text's bottom left corner in
// screen units, y growing upward), clipped to the rectangle.
HGrModel GrFontBuildModel(HGrFont font, const char16_t text[], uint32_t count, float height,
                          const float position[2], const Rect* clip, ColorArgb color, uint32_t flags);

// Unloads every loaded range unused for more than GR_FONT_PURGE_MS.
void GrFontPurgeRanges();
// The device's end-of-frame step: page statistics, the frequent-call check
// and the module clock.
void GrFontEndFrame();

// ---- For tests and reports ------------------------------------------------------------------

struct GrFontRangeInfo {
    uint32_t state;
    uint16_t first, term;
    uint32_t lastUse;
    uint32_t dataBytes;
};
// False past the last range.
bool GrFontGetRangeInfo(HGrFont font, uint32_t index, GrFontRangeInfo* info);
// The metrics as last derived (a0, a1, b0, b1, spacing, space width, threshold).
GrFontSettings GrFontGetSettings(HGrFont font);

struct GrFontModuleState {
    uint32_t fonts;
    uint32_t sheets;         // texture sheets of the page store
    uint32_t clockMs;        // the module clock
    uint32_t frameBuilds;    // GrFontBuildModel calls this frame
    uint32_t streak;         // frames in a row over the frequent-call limit
    uint32_t accumulator;
    uint32_t reports;        // frequent-call reports made
};
GrFontModuleState GrFontGetModuleState();
