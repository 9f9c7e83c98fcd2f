// Text models: bands of coverage converted into ARGB 4444 pages, the pages
// packed into the shared sheets, one quad geoset and material per page.
#include <algorithm>
#include <cstring>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/Fnt/FntBand.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/GrFont/GrFont.h"
#include "Engine/Gr/GrFont/GrFontInt.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

constexpr EGrFormat PAGE_FORMAT       = GR_FORMAT_ARGB_4444;
// One ARGB 4444 pixel takes two bytes. FontConvert receives this size next to a ramp built for
// PAGE_FORMAT, so the two constants change together.
constexpr uint32_t  PAGE_BYTES        = 2;
// MapToSheet divides by this side, and SHEET_INSET is half of 1/256, so a new size needs a new
// inset as well.
constexpr uint32_t  SHEET_SIDE        = 256;
constexpr uint32_t  SHEET_FLAGS       = GR_TEXTURE_SINGLE_LEVEL;
constexpr uint32_t  TEXT_TEX_OP       = 7;
constexpr uint32_t  TEXT_LAYER_FLAGS  = 0x19A;
constexpr uint32_t  TEXT_MAT_FLAGS    = 0x20003E0;
constexpr uint32_t  TEXT_SORT_ORDER   = 0;
constexpr uint32_t  TEXT_RENDER_GROUP = 6;
constexpr uint32_t  TEXT_FVF          = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
// Half a texel of a sheet, so that filtering never reads a neighbour's rectangle.
constexpr float SHEET_INSET = 1.0f / 512;

// ---- Page store -----------------------------------------------------------------------------

struct PageStore {
    // In order of creation, which is also the order in which GrFontPagesAlloc tries them. The
    // store owns one reference to each sheet until the last GrFontPagesRelease.
    TArray<CIGrTextureSheet*> sheets{64};
    uint32_t                  refs = 0;
};

// Built on first use, so the store is ready whichever function asks for it first.
PageStore& Store() {
    static PageStore s_store;
    return s_store;
}

uint32_t PackPixel(EGrFormat format, ColorArgb color) {
    return ImgFmtConvertPacked(format, GR_FORMAT_ARGB_8888, color);
}

// ---- Bands ----------------------------------------------------------------------------------

struct BuildState {
    CGrFont*        font;
    const char16_t* text;
    uint32_t        count;
    uint32_t        flags;
    FntBand         band;
    // It holds the pen, the carry and the marker flag as well as the index, so the next band
    // places and underlines its characters exactly as one unbroken walk would.
    GrFontWalk      resume;  // where the next band's walk starts
    // The two limits start inverted so that the first band sets both. Bottom stays below top when
    // no band was drawn, which the page sizing tests.
    int32_t         top    = INT32_MAX;  // clip rows the bands covered
    int32_t         bottom = INT32_MIN;
};

// Gives full coverage to columns [from, to) of one band row. The columns come in text pixels and
// are cut to the band: with clip.left 254, the span 250 to 260 becomes -4 to 6 and fills columns 0
// to 5. A row outside the band or an empty span draws nothing, and the 64-bit arithmetic keeps the
// sums from overflowing.
void FillRow(uint8_t* level0, uint32_t pitch, const FntClip& clip, const Coord2u& dims, int64_t row, int64_t from,
             int64_t to) {
    const int64_t left = clip.left;
    if (row < 0 || row >= int64_t(dims.y))
        return;
    from = std::max<int64_t>(from - left, 0);
    to   = std::min<int64_t>(to - left, std::min<int64_t>(int64_t(clip.right) - left, dims.x));
    if (from < to)
        std::memset(level0 + row * pitch + from, 255, size_t(to - from));
}

// Draws band i; false when there is none. The walk resumes at the first
// character that reaches into the next band, which overlaps this one by a column.
bool RenderBand(BuildState& b, uint32_t i, Coord2u* dims) {
    FntClip  clip;
    int32_t  nextLeft = 0;
    if (!b.band.GetBand(i, dims, &clip, &nextLeft))
        return false;
    uint8_t*       level0 = b.band.Clear();
    const uint32_t pitch  = dims->x;
    const int64_t  clipLeft  = clip.left;
    // Rows count from clip.top, so a clip from -1 to 15 has 16 rows and its last is row 15.
    const int64_t  lastRow   = int64_t(clip.bottom) - int64_t(clip.top) - 1;
    const uint32_t spaceWidth = uint32_t(b.font->m_settings.spaceWidth);

    GrFontWalk walk    = b.resume;
    bool       resumed = false;
    for (;;) {
        const GrFontWalk before = walk;
        GrFontStep       step   = GrFontWalkStep(b.font, b.text, b.count, b.flags, &walk);
        if (step.kind == GrFontStep::END)
            break;
        if (step.kind == GrFontStep::MARKER)
            continue;
        // This character starts beyond the band. Stepping back leaves it unread, so that a resume
        // point taken from the walk after the loop still includes it.
        if (int64_t(step.x) >= int64_t(clip.right)) {
            walk = before;
            break;
        }
        uint32_t extent = spaceWidth;
        if (step.kind == GrFontStep::GLYPH) {
            const GrFontRange* range = step.glyph.range;
            const Coord2u      size  = FntGlyphEntryGetDims(step.glyph.entry, range->bytes, range->byteCount);
            extent                   = size.x;
            // A glyph that ends at or before the left edge has no pixels here. It can still turn
            // up, because the walk may resume some characters before the edge.
            if (int64_t(step.x) + size.x > clipLeft)
                FntGlyphEntryBlit(step.glyph.entry, level0, pitch, int32_t(step.x), range->bytes, range->byteCount, clip);
            // The hotkey underline spans its own glyph only, and is left out when the whole band
            // gets an underline below.
            if (step.underlined && !(b.flags & GR_FONT_UNDERLINE))
                FillRow(level0, pitch, clip, *dims, lastRow, step.x, int64_t(step.x) + size.x);
        }
        // With nextLeft 255, a glyph at 250 that is 8 wide ends at 258 and so has pixels in the
        // next band too. The state from before it is kept, and both bands draw it, each clipped to
        // its own columns. Only the first such character counts, as later ones follow from it.
        if (!resumed && int64_t(step.x) + extent > int64_t(nextLeft)) {
            b.resume = before;
            resumed  = true;
        }
    }
    // No character reached into the next band, so it continues where this walk stopped: at the end
    // of the text or at the first character right of the clip.
    if (!resumed)
        b.resume = walk;
    if (b.flags & GR_FONT_UNDERLINE)
        FillRow(level0, pitch, clip, *dims, lastRow, clipLeft, clip.right);
    if (b.flags & GR_FONT_STRIKE) {
        // Halfway between the text's top and the band's last row.
        const int64_t textTop = -int64_t(clip.top);
        // For a clip from -1 to 15, the text's top is row 1 and the last row is 15, which puts the
        // strike on row 8.
        FillRow(level0, pitch, clip, *dims, (textTop + lastRow) / 2, clipLeft, clip.right);
    }
    b.top    = std::min(b.top, clip.top);
    b.bottom = std::max(b.bottom, clip.bottom);
    return true;
}

// Rows no band covers reach the sheet too.
void ZeroImage(ImgBits image, Coord2u dims) {
    std::memset(image[0], 0, size_t(ImgCalcFormatLevelSize(PAGE_FORMAT, dims, 0)));
}

// One page on its way to a sheet. The image exists until it is packed, the texture reference is
// held until the model is made, and rect tells where in the sheet the page landed.
struct Page {
    Coord2u      dims;
    uint32_t     levels;
    ImgBits      image   = nullptr;
    CIGrTexture* texture = nullptr;
    ImgRect      rect{};
};

// Sheet coordinates of the page's quads: half a texel inside the left and
// right edges; the rows half a texel down, so that pixel rows whose centres
// start on the quad's top edge each sample their own texel row (pulled in at
// the bottom too, the last row, where an underline lies, would blend away
// into the row above it).
void MapToSheet(std::vector<FntVertex>& vertices, uint32_t begin, uint32_t end, const Page& page) {
    // Vertices must alternate left and right, counted from begin. A page 64 wide placed at x0 128
    // maps u 0 to 128/256 + 1/512 and u 1 to 192/256 - 1/512.
    for (uint32_t k = begin; k < end; ++k) {
        FntVertex&  v      = vertices[k];
        const float inset  = SHEET_INSET;
        const bool  left   = ((k - begin) & 1) == 0;
        v.u = (v.u * float(page.dims.x) + float(page.rect.x0)) / float(SHEET_SIDE) + (left ? inset : -inset);
        v.v = (v.v * float(page.dims.y) + float(page.rect.y0)) / float(SHEET_SIDE) + inset;
    }
}

}  // namespace

// ---- Page store -------------------------------------------------------------------------------

void GrFontPagesAddRef() {
    ++Store().refs;
}

// The last release gives up every sheet and empties the list, so a later user starts again with
// new sheets.
void GrFontPagesRelease() {
    PageStore& s = Store();
    ASSERT(s.refs);
    if (--s.refs)
        return;
    for (CIGrTextureSheet* sheet : s.sheets)
        IGrTextureSheetRelease(sheet);
    s.sheets.Clear();
}

uint32_t GrFontPagesCount() {
    return Store().sheets.Count();
}

// First fit: a page goes into the oldest sheet that takes it, and a new sheet is made only when
// all refuse. A page must therefore fit an empty sheet, or the assertion fires. The caller owns a
// reference to the returned texture, which GrFontBuildModel releases at its end.
CIGrTexture* GrFontPagesAlloc(ImgBits image, Coord2u imageDims, uint32_t levels, Coord2u usedDims, ImgRect* rect) {
    PageStore& s = Store();
    for (CIGrTextureSheet* sheet : s.sheets)
        if (CIGrTexture* texture =
                IGrTextureSheetAllocBits(sheet, usedDims, image, PAGE_FORMAT, imageDims, levels, rect))
            return texture;
    CIGrTextureSheet* sheet = IGrTextureSheetCreate({SHEET_SIDE, SHEET_SIDE}, PAGE_FORMAT, SHEET_FLAGS);
    s.sheets.Add(sheet);
    CIGrTexture* texture = IGrTextureSheetAllocBits(sheet, usedDims, image, PAGE_FORMAT, imageDims, levels, rect);
    ASSERTMSG(texture, "texture");
    return texture;
}

// ---- Text models --------------------------------------------------------------------------------

HGrModel GrFontBuildModel(HGrFont font, const char16_t text[], uint32_t count, float height,
                          const float position[2], const Rect* clip, ColorArgb color, uint32_t flags) {
    CGrFont* ptr = GrFontResolve(font);
    ASSERTMSG(text, "text");
    ASSERTMSG(height > 0, "height > 0");
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    ASSERT(position);
    GrFontNoteBuild();
    HandleObjectAddRef(ptr);  // the font lives while its model is built

    BuildState b{ptr, text, count, flags, {}, {}};
    // Braces evaluate from left to right, so the cell height is read after measuring and includes
    // whatever measuring did to the font's metrics.
    const Coord2u textSize = {GrFontMeasurePixels(ptr, text, count, flags), ptr->m_cell.y};
    FntPenClear(&b.resume.pen);
    b.band.Init(height, position, clip, textSize);

    uint32_t pageCount = 0, pageLevels = 0, lastLevels = 0;
    Coord2u  pageDims{}, lastDims{};
    b.band.Pages(&pageCount, &pageDims, &lastDims, &pageLevels, &lastLevels);
    // The sheets keep one level, so the pages need no more: the band's lower
    // levels would only be converted to be thrown away.
    (void)pageLevels;
    (void)lastLevels;
    std::vector<Page> pages(pageCount);
    for (uint32_t p = 0; p < pageCount; ++p) {
        // Only the last page may differ in size: of three pages, 0 and 1 take pageDims and 2 takes
        // lastDims.
        pages[p].dims   = p + 1 == pageCount ? lastDims : pageDims;
        pages[p].levels = 1;
        pages[p].image  = GrImageAlloc(PAGE_FORMAT, &pages[p].dims, 1, nullptr);
        ZeroImage(pages[p].image, pages[p].dims);
    }
    FntColorSetPacker(PackPixel);
    const GrFontSettings& s          = ptr->m_settings;
    const uint8_t         alpha[2]   = {s.a0, s.a1};
    const uint8_t         bright[2]  = {s.b0, s.b1};
    const uint32_t*       ramp       = FntColorGetRamp(PAGE_FORMAT, color, alpha, bright);

    uint32_t bandCount = 0;
    Coord2u  bandDims{};
    // Bands must be drawn in order from 0, since each walk starts at the resume point the one
    // before left. Each is converted into its page at once, because drawing the next clears the
    // band's pixels.
    while (RenderBand(b, bandCount, &bandDims)) {
        uint32_t page = 0;
        Coord2u  pos{};
        b.band.Locate(bandCount, &page, &pos);
        ASSERTMSG(page < pageCount, "page < pageCount");
        const Page& target = pages[page];
        FontConvert(target.image, pos, target.dims.x, b.band.GetLevels(), bandDims, 1, flags, ramp, PAGE_BYTES);
        ++bandCount;
    }

    for (Page& page : pages) {
        Coord2u used = page.dims;
        // A lone band need not claim its page's full height in the sheet. The rows are rounded up
        // to a multiple of 4 with at least one to spare: 14 rows claim 16, and 16 rows claim 20,
        // never more than the page has. With several bands the whole page is claimed.
        if (bandCount <= 1 && b.bottom >= b.top) {
            const uint32_t rows = std::max(4u, uint32_t(b.bottom - b.top + 4) & ~3u);
            used.y              = std::min(page.dims.y, rows);
        }
        page.texture = GrFontPagesAlloc(page.image, page.dims, page.levels, used, &page.rect);
        GrImageFree(page.image);
        page.image = nullptr;
    }

    std::vector<FntVertex> vertices;
    std::vector<uint16_t>  indices;
    std::vector<uint32_t>  pageRanges;
    FntGeoBuild(height, Vec3{position[0], position[1], 0}, clip, textSize, b.band, bandCount, &vertices, &indices,
                &pageRanges);

    std::vector<CIGrIdObject*> geosets;
    std::vector<CIGrMaterial*> materials;
    // Neighbouring entries of pageRanges bound one page's vertices, so n pages need n + 1 entries.
    for (uint32_t p = 0; p < pageCount && p + 1 < pageRanges.size(); ++p) {
        const uint32_t begin = pageRanges[p], end = pageRanges[p + 1];
        // A page without quads gets no geoset and no material, which keeps the two lists paired by
        // index.
        if (begin == end)
            continue;
        MapToSheet(vertices, begin, end, pages[p]);
        // Each quad has four vertices and six indices. Vertices 8 to 16 are two quads, whose 12
        // indices start at index 12.
        CIGrGeoset* geoset = IGrGeosetCreate(end - begin, TEXT_FVF, &vertices[begin], (end - begin) / 4 * 6,
                                             &indices[begin / 4 * 6], 1, nullptr, 0, nullptr, 0);
        ASSERTMSG(geoset, "geoset");
        const uint32_t op = TEXT_TEX_OP, layerFlags = TEXT_LAYER_FLAGS;
        geosets.push_back(geoset);
        materials.push_back(IGrMaterialCreate(1, &pages[p].texture, &op, &layerFlags, nullptr, nullptr,
                                              TEXT_MAT_FLAGS, TEXT_SORT_ORDER));
    }
    CIGrModel* model = IGrModelCreateFromObjects(uint32_t(geosets.size()), geosets.data(), materials.data());
    IGrModelSetRenderGroup(model, TEXT_RENDER_GROUP);
    if (!geosets.empty())
        IGrModelResetTransform(model, 0);
    // The model holds them now.
    for (CIGrIdObject* geoset : geosets)
        HandleObjectReleaseRef(geoset);
    for (CIGrMaterial* material : materials)
        IGrMaterialRelease(material);
    // This covers pages that got no quads too, whose textures no material took.
    for (Page& page : pages)
        HandleObjectReleaseRef(page.texture);
    HandleObjectReleaseRef(ptr);
    return IGrModelCreateHandle(model);
}
