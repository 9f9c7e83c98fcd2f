// What the font sources share: the font and range objects, the module state,
// and the walk that measuring and band rendering both make over a string.
#pragma once
#include <cstdint>

#include "Base/Rtl/Array.h"
#include "Base/Rtl/List.h"
#include "Engine/Gr/Fnt/Fnt.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgMem.h"

class CIGrTextureSheet;
class CIGrTexture;

struct GrFontRange {
    uint32_t         state = GR_FONT_RANGE_ADDED;
    TArray<char16_t> name;  // with its terminator
    uint16_t         first   = 0;
    uint32_t         lastUse = 0;
    uint16_t         term    = 0;
    TArray<uint8_t>  data;             // the whole range file while loaded
    const uint8_t*   bytes    = nullptr;  // data's content, or the built-in range's
    uint32_t         byteCount = 0;
    FntHash          glyphs;

    bool Holds(uint32_t c) const { return first <= c && c < term; }
    bool HasGlyphs() const { return state == GR_FONT_RANGE_LOADED || state == GR_FONT_RANGE_BUILTIN; }
};

class CGrFont;
// The font's place in the list of all fonts.
struct GrFontListNode {
    TLink    link;
    CGrFont* font = nullptr;
};

class CGrFont final : public HandleObject {
public:
    CGrFont();
    ~CGrFont() override;

    uint32_t             m_dirty  = 1;
    uint32_t             m_serial = 0;
    GrFontRange*         m_last   = nullptr;  // served the last lookup
    GrFontRange*         m_prev   = nullptr;  // the one before it
    Coord2u              m_cell   = {0, 0};
    GrFontSettings       m_settings{};
    TArray<GrFontRange*> m_ranges{4};
    GrFontListNode       m_node;
};

// A glyph found for a character: its entry and the range data it decodes from.
struct GrFontGlyph {
    const FntGlyphEntry* entry = nullptr;
    const GrFontRange*   range = nullptr;
};

CGrFont* GrFontResolve(HGrFont font);

// Loads the range when needed and stamps its use; false when it has no glyphs.
bool GrFontLoadRange(CGrFont* font, GrFontRange* range);
bool GrFontFindGlyph(CGrFont* font, uint32_t c, GrFontGlyph* glyph);
// Loads every range the text needs, then derives the metrics when a range
// came in, so that one walk never mixes profiles of two metric states.
void GrFontPrepare(CGrFont* font, const char16_t text[], uint32_t count);

// One step of the walk over a string shared by measuring and rendering.
struct GrFontWalk {
    uint32_t index  = 0;      // next character
    FntPen   pen    = {};
    uint32_t carry  = 1;      // 1 at the start, after a space and after a measured profile
    bool     marker = false;  // the previous character was a hotkey marker
    uint32_t width  = 0;      // right edge of everything placed so far
};
struct GrFontStep {
    enum Kind { END, MARKER, GLYPH, SPACE } kind = END;
    GrFontGlyph glyph;
    uint32_t    x     = 0;  // where the glyph's column 0 went
    uint32_t    right = 0;  // the width after this character
    bool        underlined = false;  // follows a hotkey marker
};
// Width in pixels of the whole text (to its end or a 0 character).
uint32_t GrFontMeasurePixels(CGrFont* font, const char16_t text[], uint32_t count, uint32_t flags);

// Advances the walk by one character of text[0, count) (a 0 ends it).
GrFontStep GrFontWalkStep(CGrFont* font, const char16_t text[], uint32_t count, uint32_t flags, GrFontWalk* walk);

// The page store: texture sheets shared by every font.
void         GrFontPagesAddRef();
void         GrFontPagesRelease();
uint32_t     GrFontPagesCount();
CIGrTexture* GrFontPagesAlloc(ImgBits image, Coord2u imageDims, uint32_t levels, Coord2u usedDims, ImgRect* rect);

// Counted per frame for the frequent-call check.
void GrFontNoteBuild();
