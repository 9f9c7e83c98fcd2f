#include "Engine/Gr/GrFont/GrFont.h"

#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Prop.h"
#include "Base/Rtl/Str.h"
#include "Base/Rtl/Time.h"
#include "Engine/Gr/Fnt/FntColor.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrFont/GrFontInt.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrStartup.h"

namespace {

// More builds than this in a frame, two frames in a row, feed the accumulator.
constexpr uint32_t FREQUENT_BUILDS_PER_FRAME = 50;
constexpr uint32_t FREQUENT_REPORT_AT        = 800;
constexpr uint32_t FREQUENT_PAUSE_MS         = 100;

struct FontModule {
    TList<GrFontListNode> fonts{offsetof(GrFontListNode, link)};
    uint32_t       serial      = 0;
    uint32_t       clock       = 0;  // ms, refreshed at each end of frame
    uint32_t       frameBuilds = 0;
    uint32_t       streak      = 0;
    uint32_t       accumulator = 0;
    uint32_t       reports     = 0;
    uint32_t       count       = 0;
};

FontModule& Module() {
    static FontModule s_module;
    return s_module;
}

// Glyph pages age once per frame; their colour ramps go with the last device.
void AgeGlyphPages() {
    FntColorAgeRamps(false);
}
void FreeGlyphPages() {
    FntColorAgeRamps(true);
}
void FontStartup() {
    GrDeviceSetFrameStep(GR_FRAME_STEP_FONTS, GrFontEndFrame);
    GrDeviceSetFrameStep(GR_FRAME_STEP_GLYPH_PAGES, AgeGlyphPages);
    GrDeviceSetLastDeviceHook(FreeGlyphPages);
}
const GrStartupStep s_fontStep{GR_STARTUP_FONT, FontStartup, nullptr};

// Nothing is shown or written: the text goes to the empty hook.
void Report(uint32_t sheets) {
    char text[96];
    StrPrintfA(text, sizeof(text), "GrFontBuildModel(): Extremely frequent calls. %u pages allocated.", sheets);
    (void)text;
    MemNop();
}

// Glyph profiles are measured for the Latin letters only; everything else
// (digits, punctuation, other scripts) is kerned by its box.
bool HasMeasuredProfile(uint32_t c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 192 && c <= 383);
}

void FreeGlyphs(GrFontRange* range) {
    FntHashClear(&range->glyphs);
    range->data.Clear();
    range->data.SetCapacity(0);
    range->bytes     = nullptr;
    range->byteCount = 0;
}

void FailRange(GrFontRange* range, const char* why) {
    LogMsg(LOG_ERROR, "Failed to load font range 0x%x - 0x%x%s%s", range->first, range->term, why ? ": " : "",
           why ? why : "");
    FreeGlyphs(range);
    range->state = GR_FONT_RANGE_FAILED;
}

uint32_t RangeIndex(const CGrFont* font, const GrFontRange* range) {
    for (uint32_t i = 0; i < font->m_ranges.Count(); ++i)
        if (font->m_ranges[i] == range)
            return i;
    return 0;
}

// Files the range's records; false when they do not fit its characters.
bool HashRange(CGrFont* font, GrFontRange* range, const char** why) {
    FntHashInit(&range->glyphs);
    FntHashSetSlots(&range->glyphs, uint32_t(range->term) - range->first + 1);
    uint32_t records = 0;
    return FntRangeLoad(&range->glyphs, range->bytes, range->byteCount, range->first, range->term,
                        RangeIndex(font, range), &records, why);
}

void ReadRange(CGrFont* font, GrFontRange* range) {
    uint32_t error = 0;
    HFile    file  = FileOpen(range->name.Ptr(), FILE_OPEN_READ, &error);
    if (!file) {
        FailRange(range, nullptr);
        return;
    }
    uint32_t    bytes = 0;
    const void* data  = FileLock(file, &bytes);
    if (!data) {
        HandleClose(HandleRecOf(file));
        FailRange(range, nullptr);
        return;
    }
    range->data.Clear();
    range->data.Add(static_cast<const uint8_t*>(data), bytes);
    FileUnlock(file, data);
    HandleClose(HandleRecOf(file));
    range->bytes     = range->data.Ptr();
    range->byteCount = bytes;
    const char* why  = nullptr;
    if (!HashRange(font, range, &why)) {
        FailRange(range, why);
        return;
    }
    font->m_dirty = 1;
    range->state  = GR_FONT_RANGE_LOADED;
}

bool FindIn(CGrFont* font, GrFontRange* range, uint32_t c, GrFontGlyph* glyph) {
    if (!GrFontLoadRange(font, range))
        return false;
    const FntGlyphEntry* entry = FntHashFind(&range->glyphs, uint16_t(c));
    if (!entry)
        return false;
    glyph->entry = entry;
    glyph->range = range;
    return true;
}

void ApplyHistograms(CGrFont* font) {
    GrFontSettings& s = font->m_settings;
    const uint32_t  f = s.flags;
    if (f & GR_FONT_AUTO_A0)
        s.a0 = 0;
    if (f & GR_FONT_AUTO_A1)
        s.a1 = 0;
    if (f & GR_FONT_AUTO_B0)
        s.b0 = 255;
    if (f & GR_FONT_AUTO_B1)
        s.b1 = 0;
    for (GrFontRange* range : font->m_ranges) {
        if (!range->HasGlyphs())
            continue;
        uint32_t counts[256];
        if (!FntHistBuild(range->bytes, range->bytes + range->byteCount, counts))
            continue;  // cannot happen for a range that hashed; its data is left out
        const uint32_t below = s.b0 > 1 ? s.b0 - 1u : 1u;
        if (f & GR_FONT_AUTO_A1) {
            uint32_t v = FntHistPercentile(counts, 1, below, 90);
            if (v > s.a1)
                s.a1 = uint8_t(v);
        }
        if (f & GR_FONT_AUTO_B0) {
            uint32_t p50  = FntHistPercentile(counts, 1, 254, 50);
            uint32_t peak = FntHistPeak(counts, p50, 254);
            if (peak < s.b0)
                s.b0 = uint8_t(peak);
        }
        if (f & GR_FONT_AUTO_B1) {
            const uint32_t above = s.b0 < 255 ? s.b0 + 1u : 255u;
            uint32_t       v     = FntHistPercentile(counts, above, 255, 95);
            if (v > s.b1)
                s.b1 = uint8_t(v);
        }
    }
}

void UpdateMetrics(CGrFont* font) {
    ASSERTMSG(font->m_dirty, "m_dirty");
    GrFontSettings& s = font->m_settings;
    if (s.flags & (GR_FONT_AUTO_A0 | GR_FONT_AUTO_A1 | GR_FONT_AUTO_B0 | GR_FONT_AUTO_B1))
        ApplyHistograms(font);
    s.threshold = (uint32_t(s.a0) + s.a1) / 2;
    if (s.a1 < s.a0)
        s.a1 = s.a0;
    if (s.b1 < s.b0)
        s.b1 = s.b0;
    for (GrFontRange* range : font->m_ranges) {
        if (!range->HasGlyphs())
            continue;
        uint16_t ch = 0;
        for (FntGlyphEntry* e = FntHashNext(&range->glyphs, nullptr, &ch); e;
             e                = FntHashNext(&range->glyphs, e, &ch))
            FntGlyphEntryComputeProfile(e, range->bytes, range->byteCount, font->m_cell, s.threshold,
                                        HasMeasuredProfile(ch));
    }
    if (s.flags & GR_FONT_AUTO_SPACING)
        s.spacing = int32_t((font->m_cell.y + 23) / 24);
    if (s.flags & GR_FONT_AUTO_SPACEWIDTH)
        s.spaceWidth = int32_t((font->m_cell.y + 3) / 4);
    font->m_dirty = 0;
}

HGrFont MakeHandle(CGrFont* font) {
    return reinterpret_cast<HGrFont>(HandleCreate(font, "HGrFont", GR_FONT_KEY, nullptr, nullptr));
}

CGrFont* NewFont(const Coord2u& cell, const GrFontSettings& settings) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* font       = new CGrFont;
    font->m_cell     = cell;
    font->m_settings = settings;
    return font;
}

// Manual settings: the ramp's alpha from 0 to 255 and no bright band.
constexpr GrFontSettings kManual = {GR_FONT_AUTO_SPACING | GR_FONT_AUTO_SPACEWIDTH, 0, 255, 255, 255, 0, 0, 0};

}  // namespace

CGrFont* GrFontResolve(HGrFont font) {
    auto* ptr = static_cast<CGrFont*>(HandleGetObject(HandleRecOf(font), GR_FONT_KEY));
    ASSERTMSG(ptr, "fontPtr");
    return ptr;
}

// ---- Objects --------------------------------------------------------------------------------

CGrFont::CGrFont() {
    FontModule& m = Module();
    m_serial      = ++m.serial;
    m_node.font   = this;
    m.fonts.InsertTail(&m_node);
    if (!m.count++)
        GrFontPagesAddRef();
}

CGrFont::~CGrFont() {
    for (GrFontRange* range : m_ranges)
        delete range;
    m_node.link.Unlink();
    // A font's ramps are keyed by its points; the cache goes with any font.
    FntColorAgeRamps(true);
    if (!--Module().count)
        GrFontPagesRelease();
}

HGrFont GrFontCreate(uint32_t allAuto, const Coord2u* cell) {
    ASSERT(cell);
    GrFontSettings settings = kManual;
    if (allAuto)
        settings.flags = 0xFFFFFFFF;
    return MakeHandle(NewFont(*cell, settings));
}

HGrFont GrFontCreateBuiltin() {
    uint16_t       first = 0;
    const uint8_t* data  = nullptr;
    uint32_t       bytes = 0;
    Coord2u        cell  = {0, 0};
    FntBuiltinRange(&first, &data, &bytes, &cell);
    CGrFont* font    = NewFont(cell, kManual);
    auto*    range   = new GrFontRange;
    range->state     = GR_FONT_RANGE_BUILTIN;
    range->first     = first;
    range->bytes     = data;
    range->byteCount = bytes;
    range->name.Add(u'\0');
    font->m_ranges.Add(range);
    FntHashInit(&range->glyphs);
    uint32_t    records = 0;
    const char* why     = nullptr;
    bool        ok = FntRangeLoad(&range->glyphs, data, bytes, first, 0x10000, 0, &records, &why);
    ASSERTMSG(ok, "index <= sourceBytes");
    range->term = uint16_t(first + records);
    return MakeHandle(font);
}

void GrFontClose(HGrFont font) {
    HandleClose(HandleRecOf(font));
}

void GrFontAddRange(HGrFont font, uint16_t first, uint16_t term, const char16_t name[]) {
    CGrFont* ptr   = GrFontResolve(font);
    ASSERT(name);
    ASSERTMSG(first <= term, "first <= term");
    auto*    range = new GrFontRange;
    range->first   = first;
    range->term    = term;
    range->name.Add(name, uint32_t(std::char_traits<char16_t>::length(name)) + 1);
    FntHashInit(&range->glyphs);
    FntHashSetSlots(&range->glyphs, uint32_t(term) - first + 1);
    ptr->m_ranges.Add(range);
    ptr->m_last = ptr->m_prev = nullptr;
}

void GrFontGetCellSize(Coord2u* out, HGrFont font) {
    ASSERT(out);
    *out = {0, 0};
    *out = GrFontResolve(font)->m_cell;
}

// ---- Ranges ---------------------------------------------------------------------------------

bool GrFontLoadRange(CGrFont* font, GrFontRange* range) {
    if (range->state == GR_FONT_RANGE_ADDED || range->state == GR_FONT_RANGE_UNLOADED)
        ReadRange(font, range);
    range->lastUse = Module().clock;
    return range->HasGlyphs();
}

bool GrFontFindGlyph(CGrFont* font, uint32_t c, GrFontGlyph* glyph) {
    *glyph = {};
    if (c == ' ')
        return false;
    if (font->m_last && font->m_last->Holds(c))
        return FindIn(font, font->m_last, c, glyph);
    if (font->m_prev && font->m_prev->Holds(c)) {
        GrFontRange* range = font->m_prev;
        font->m_prev       = font->m_last;
        font->m_last       = range;
        return FindIn(font, range, c, glyph);
    }
    for (GrFontRange* range : font->m_ranges)
        if (range->Holds(c)) {
            font->m_prev = font->m_last;
            font->m_last = range;
            return FindIn(font, range, c, glyph);
        }
    return false;
}

void GrFontPrepare(CGrFont* font, const char16_t text[], uint32_t count) {
    GrFontGlyph glyph;
    for (uint32_t i = 0; i < count && text[i]; ++i)
        GrFontFindGlyph(font, text[i], &glyph);
    if (font->m_dirty)
        UpdateMetrics(font);
}

void GrFontPurgeRanges() {
    FontModule& m = Module();
    for (GrFontListNode* node = m.fonts.Head(); node; node = m.fonts.Next(node))
        for (GrFontRange* range : node->font->m_ranges)
            if (range->state == GR_FONT_RANGE_LOADED && m.clock - range->lastUse > GR_FONT_PURGE_MS) {
                FreeGlyphs(range);
                range->state = GR_FONT_RANGE_UNLOADED;
            }
}

// ---- Walking a string -----------------------------------------------------------------------

GrFontStep GrFontWalkStep(CGrFont* font, const char16_t text[], uint32_t count, uint32_t flags,
                          GrFontWalk* walk) {
    GrFontStep step;
    if (walk->index >= count || !text[walk->index])
        return step;
    const uint32_t c = text[walk->index++];
    if ((flags & GR_FONT_HOTKEY) && c == '_' && !walk->marker) {
        walk->marker = true;
        step.kind    = GrFontStep::MARKER;
        step.right   = walk->width;
        return step;
    }
    step.underlined = walk->marker && c != '_';
    walk->marker    = false;
    const GrFontSettings& s = font->m_settings;
    const uint32_t spacing  = uint32_t(s.spacing) + (flags & GR_FONT_BOLD);
    if (GrFontFindGlyph(font, c, &step.glyph)) {
        const FntProfile& profile = step.glyph.entry->profile;
        const uint32_t    m       = profile.measured;
        step.kind  = GrFontStep::GLYPH;
        step.x     = FntPenPlace(&walk->pen, profile, (m == 1 && walk->carry == 0) ? spacing : 0, walk->carry != 0);
        step.right = FntPenCommit(&walk->pen, profile, m == 1 ? spacing : (flags & GR_FONT_BOLD));
        walk->carry = m;
    } else {
        const uint32_t w = uint32_t(s.spaceWidth);
        step.kind        = GrFontStep::SPACE;
        step.x           = FntPenAdvanceSpace(&walk->pen, w);
        step.right       = step.x + w;
        walk->carry      = 1;
    }
    return step;
}

namespace {

// Width in pixels of the characters that fit in maxWidth pixels.
uint32_t MeasureRun(CGrFont* font, const char16_t text[], uint32_t count, uint64_t maxWidth, uint32_t flags,
                    uint32_t* chars) {
    GrFontPrepare(font, text, count);
    GrFontWalk walk;
    FntPenClear(&walk.pen);
    uint32_t accepted = 0;
    for (;;) {
        GrFontStep step = GrFontWalkStep(font, text, count, flags, &walk);
        if (step.kind == GrFontStep::END || step.right > maxWidth)
            break;
        walk.width = step.right;
        ++accepted;
    }
    if (chars)
        *chars = accepted;
    return walk.width;
}

}  // namespace

uint32_t GrFontMeasurePixels(CGrFont* font, const char16_t text[], uint32_t count, uint32_t flags) {
    return MeasureRun(font, text, count, UINT64_MAX, flags, nullptr);
}

void GrFontMeasure(HGrFont font, const char16_t text[], uint32_t count, float maxWidth, float height,
                   uint32_t flags, uint32_t* chars, float* width) {
    CGrFont* ptr = GrFontResolve(font);
    ASSERTMSG(text, "text");
    ASSERTMSG(height > 0, "height > 0");
    ASSERTMSG(chars || width, "chars || width");
    const float cellHeight = float(ptr->m_cell.y);
    const float limit      = (cellHeight * maxWidth + height / 2) / height;
    uint64_t    maxPixels  = UINT64_MAX;
    if (limit < 4294967296.0f)
        maxPixels = limit > 0 ? uint64_t(limit) : 0;
    uint32_t pixels = MeasureRun(ptr, text, count, maxPixels, flags, chars);
    if (width)
        *width = cellHeight > 0 ? float(pixels) * height / cellHeight : 0.0f;
}

// ---- Frames ---------------------------------------------------------------------------------

void GrFontNoteBuild() {
    ++Module().frameBuilds;
}

void GrFontEndFrame() {
    FontModule& m = Module();
    IGrPerfAddCounter(GR_COUNTER_FONT_PAGES, GrFontPagesCount());
    uint32_t n = m.frameBuilds;
    if (n > FREQUENT_BUILDS_PER_FRAME) {
        // The first frame of a streak may be a one-off (a screen opening).
        if (!m.streak)
            n = 0;
        ++m.streak;
    } else {
        n = 0;
        if (m.streak)
            --m.streak;
    }
    m.accumulator += n;
    m.frameBuilds = 0;
    const uint32_t now = TimeGetMs();
    if (m.accumulator >= FREQUENT_REPORT_AT) {
        Report(GrFontPagesCount());
        ++m.reports;
        m.accumulator = 0;
    } else if (now - m.clock > FREQUENT_PAUSE_MS) {
        m.accumulator = 0;
    } else if (m.accumulator) {
        --m.accumulator;
    }
    m.clock = now;
}

// ---- For tests and reports ------------------------------------------------------------------

bool GrFontGetRangeInfo(HGrFont font, uint32_t index, GrFontRangeInfo* info) {
    CGrFont* ptr = GrFontResolve(font);
    if (index >= ptr->m_ranges.Count())
        return false;
    const GrFontRange* r = ptr->m_ranges[index];
    *info                = {r->state, r->first, r->term, r->lastUse, r->byteCount};
    return true;
}

GrFontSettings GrFontGetSettings(HGrFont font) {
    CGrFont* ptr = GrFontResolve(font);
    if (ptr->m_dirty)
        UpdateMetrics(ptr);
    return ptr->m_settings;
}

GrFontModuleState GrFontGetModuleState() {
    const FontModule& m = Module();
    return {m.count, GrFontPagesCount(), m.clock, m.frameBuilds, m.streak, m.accumulator, m.reports};
}
