// The list control: rows of cells (coded text, images, caller data, a value,
// a colour) scrolled by whole rows with a scroll bar child. A header row stays
// at the top; under the bottom origin rows stack upward from the bottom, as
// chat lists do. Cells ask the frame system to decode their texts, under
// request ids from one counter for the whole program; a cell is measured and
// drawn once its text came, and a result that no cell waits for any more
// (its row removed, or the cell given another text since) is dropped.
#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Log.h"
#include "Base/Rtl/Str.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Marks "no row" or "no column" in the selection, the hover and hit-test results, and "not decoded
// yet" in Cell::offsetResolved. The assertion under message 103 equates it with (unsigned)-1, so
// IsItem rejects it without a separate test.
constexpr uint32_t NONE = CTL_LIST_INDEX_NULL;
constexpr uint32_t SELECT_LAYER = 4, IMAGE_LAYER = 5, TEXT_LAYER = 6;
// Bits 4, 5 and 6, so 0x70. Draw works only when all three bits are asked for, which is why Redraw
// clears them together.
constexpr uint32_t DRAW_LAYERS  = 1u << SELECT_LAYER | 1u << IMAGE_LAYER | 1u << TEXT_LAYER;
// Bit of Cell::state: the cell's width and height hold for the present content width, font and
// contents. Anything that changes one of these has to go through Unmeasure.
constexpr uint32_t MEASURED     = 0x2;
// The list sends these to its own frame, so a procedure layered over the list can answer them
// first. The three text messages fall back to the plain drawing at the end of CtlListProc.
constexpr uint32_t MSG_METRICS = 93, MSG_TEXT = 104, MSG_TEXT_UNSELECTABLE = 105, MSG_TEXT_SELECTED = 106;
constexpr uint32_t KEY_DOWN = 28, KEY_LEFT = 29, KEY_RIGHT = 30, KEY_UP = 31;
constexpr uint32_t SCROLL_CODE = 0;

// Shared by all lists, so an id names one request across the program until the counter wraps. 0 is
// left out because Cell::request uses it for "no request".
uint32_t s_nextRequest = 1;

// One cell of a row, holding both what the caller gave and what the list derived from it: size,
// place, decoded text and drawn models. Contents change first, then Unmeasure throws the derived
// size and models away, and the next RowHeight and DrawCell make them again.
struct Cell {
    float                 x = 0, y = 0, width = 0, height = 0;
    uint32_t              state = 0;
    uint32_t              style = 0, value = 0;
    ColorArgb             color      = 0;
    uint32_t              styleFlags = 0;
    // The fields the caller has supplied so far. BuildCell looks here for FIELD_COLOR, since a
    // colour value of 0 alone could not tell "not given" from a given 0.
    uint32_t              fieldMask  = 0;
    // Key of this cell in ListObj::requests, 0 if it has asked for nothing. It stays set after the
    // result came, and so does the map entry, until new text or the cell's removal replaces it.
    uint32_t              request    = 0;
    std::vector<char16_t> text;  // the coded text, then its decoded text, each terminated
    // Index in text where the decoded part begins. A coded text of 5 characters takes 6 elements
    // with its terminator, so its decoded text begins at 6.
    uint32_t              offsetResolved = NONE;
    // Height used for hit tests: the row's height plus the row spacing for rows other than row 0,
    // so a point in the gap above such a row still hits it. With height 14 and spacing 2 this is
    // 16.
    float                 hitHeight      = 0;
    std::vector<uint8_t>  data;
    std::vector<uint32_t> images;
    // The models of the cell's last drawing, by layer, and where they were
    // built: a scrolled cell is moved, not laid out again.
    std::vector<HGrModel> textModels, imageModels;
    FramePoint            builtAt{0, 0};
    // The models match the cell's contents and can be reused. It may be true with no models at
    // all, for example for a cell without text or images.
    bool                  built = false;

    ~Cell() { DropModels(); }
    // Closes the handles, so the cell owns whatever stands in the two vectors, including models
    // that a parent put into textModels through notification 10. Clearing the vectors afterwards
    // keeps a second call from closing a handle twice.
    void DropModels() {
        for (HGrModel m : textModels)
            HandleClose(HandleRecOf(m));
        for (HGrModel m : imageModels)
            HandleClose(HandleRecOf(m));
        textModels.clear();
        imageModels.clear();
        built = false;
    }
    // Measured and drawn again.
    void Unmeasure() {
        // The old width and height stay in place but count for nothing until RowHeight measures
        // the cell again. The models go as well, because they were laid out for the old size or
        // contents.
        state &= ~MEASURED;
        DropModels();
    }

    bool            HasText() const { return !text.empty(); }
    // True from the moment a coded text is stored, even before RequestText ran. A cell given no
    // text is not pending, while one given an empty string holds a lone terminator and is.
    bool            Pending() const { return HasText() && offsetResolved == NONE; }
    // Gives an empty string rather than null while there is nothing decoded. The pointer leads
    // into the text vector, so it is good only until text is changed or grows.
    const char16_t* Decoded() const { return HasText() && offsetResolved != NONE ? text.data() + offsetResolved : u""; }
};
using Row = std::vector<std::unique_ptr<Cell>>;

// State of one list. Layout turns the frame's size into content, pageSize and a valid top; Arrange
// turns these into visible and a place for each cell shown; Draw and HitTest work from those
// places. Row indices are absolute positions in rows, with the header, if there is one, as a row
// of its own.
struct ListObj {
    FrameId                                 frame = 0;
    FrameSize                               dims{0, 0};
    // The room for cells: dims less the borders, the column spacing and the scroll bar. Column
    // widths are fractions of its width, so a change of width makes the cell measures stale.
    FrameSize                               content{0, 0};
    HFrameImageList                         imageList = nullptr;
    // How many body rows fit when counted back from the last one, at least 1. It sets the greatest
    // top row and the scroll bar's page, whereas visible counts the rows shown from the present
    // top.
    uint32_t                                pageSize  = 1;
    uint32_t                                top       = 0;
    std::vector<Row>                        rows;
    float                                   scrollWidth = 0;
    uint32_t                                selection   = NONE;
    uint32_t                                hoverRow = NONE, hoverColumn = NONE;
    // Body rows placed by the last Arrange, without the header. It is 0 when even the first one
    // does not fit, so code that steps by it has to allow for that.
    uint32_t                                visible = 0;
    CtlStepAccum                            wheel{};
    // One fraction of content.width per column, set once in Create. Its size is the number of
    // columns, and Insert reads that many items from its caller.
    std::vector<float>                      widths;
    // Raw pointers to cells awaiting or holding a result. They survive inserting and moving rows
    // because each cell is held by a unique_ptr and keeps its address, but FreeCell must take an
    // entry out before its cell is destroyed.
    std::unordered_map<uint32_t, Cell*>     requests;
    CtlListMetrics                          metrics{};

    // Counts the header row only once it exists. During Create the style is already set while rows
    // is still empty, and code that subtracts this from rows.size() would otherwise wrap below
    // zero.
    uint32_t Header() const { return FrameTestStyles(frame, CTL_LIST_STYLE_HEADER) && !rows.empty() ? 1u : 0u; }
    bool     HasHeaderStyle() const { return FrameTestStyles(frame, CTL_LIST_STYLE_HEADER) != 0; }
    bool     Bottom() const { return FrameTestStyles(frame, CTL_LIST_STYLE_ORIGIN_BOTTOM) != 0; }
    bool     IsItem(uint32_t row) const { return row < rows.size(); }
};

// The record starts zeroed, so metrics that nobody fills in come out as 0. The answer is also kept
// in o->metrics, where RowHeight and ComputePageSize read the row spacing.
CtlListMetrics AskMetrics(ListObj* o) {
    CtlListMetrics m{};
    FrameSendMsg(o->frame, MSG_METRICS, 0, reinterpret_cast<uintptr_t>(&m));
    o->metrics = m;
    return m;
}

// The first cell's style speaks for the whole row, and a row without cells counts as selectable.
// NONE and indices past the end give false, so callers need no range test first.
bool Selectable(const ListObj* o, uint32_t row) {
    if (!o->IsItem(row) || (o->Header() && row == CTL_LIST_INDEX_HEADER))
        return false;
    const Row& r = o->rows[row];
    return r.empty() || !(r[0]->style & CtlListItem::STYLE_UNSELECTABLE);
}

// Clears the drawn layers but keeps measures and models. Scrolling therefore costs a move of the
// cached models rather than new text layout.
void Redraw(ListObj* o) {
    FrameContentClearLayers(o->frame, DRAW_LAYERS);
}

void DropMeasures(ListObj* o) {
    for (Row& r : o->rows)
        for (auto& c : r)
            c->Unmeasure();
}

// Starts decoding the cell's coded text. Taking out the old id first makes a late answer to an
// earlier request unknown to OnDecoded, so it cannot be added to the new text.
void RequestText(ListObj* o, Cell* c) {
    if (c->request)
        o->requests.erase(c->request);
    c->request = s_nextRequest++;
    if (!s_nextRequest)
        s_nextRequest = 1;
    // Must stand before the request below: an answer given at once looks the id up in this map and
    // would be dropped if it were not there yet.
    o->requests[c->request] = c;
    // The result may come before the request returns and grow the text.
    std::vector<char16_t> coded(c->text.begin(), c->text.begin() + std::ptrdiff_t(StrLen(c->text.data()) + 1));
    FrameRequestDecodedText(o->frame, coded.data(), c->request);
}

// Replaces the coded text and discards the decoded one. The cell is then pending, so the caller
// has to follow with RequestText once the cell is in the list.
void SetText(Cell* c, const char16_t* text) {
    c->text.assign(text, text + StrLen(text) + 1);
    c->offsetResolved = NONE;
    c->Unmeasure();
}

// Needed before a cell is destroyed, since the map holds a bare pointer and a result arriving
// later would be written through it.
void FreeCell(ListObj* o, Cell* c) {
    if (c->request)
        o->requests.erase(c->request);
}

// Copies the fields named in the mask out of the caller's record, so the record and its buffers
// need not outlive the call. Decoding is not requested here: the cell belongs to no row yet, and
// Insert asks once it does.
std::unique_ptr<Cell> MakeCell(const CtlListItem& r) {
    ASSERTMSG(!r.imageCount || r.images || !(r.fieldMask & CtlListItem::FIELD_IMAGES), "!imageCount || images");
    ASSERTMSG(!r.dataBytes || r.data || !(r.fieldMask & CtlListItem::FIELD_DATA), "!dataBytes || data");
    auto c = std::make_unique<Cell>();
    c->fieldMask = r.fieldMask;
    if (r.fieldMask & CtlListItem::FIELD_DATA) {
        const auto* p = static_cast<const uint8_t*>(r.data);
        c->data.assign(p, p + r.dataBytes);
    }
    if (r.fieldMask & CtlListItem::FIELD_STYLE)
        c->style = r.style;
    if (r.fieldMask & CtlListItem::FIELD_IMAGES)
        c->images.assign(r.images, r.images + r.imageCount);
    if (r.fieldMask & CtlListItem::FIELD_VALUE)
        c->value = r.value;
    if ((r.fieldMask & CtlListItem::FIELD_TEXT) && r.text)
        SetText(c.get(), r.text);
    if (r.fieldMask & CtlListItem::FIELD_COLOR) {
        c->color      = r.color;
        c->styleFlags = r.styleFlags;
    }
    return c;
}

// ---- Measuring -------------------------------------------------------------------------

float ColumnWidth(const ListObj* o, uint32_t column) {
    // A column with fraction 0.25 in a content width of 400 is 100 wide. Columns past the
    // configured ones have no width.
    return column < o->widths.size() ? o->widths[column] * o->content.width : 0;
}

uint32_t TextFlags(const Cell* c) {
    return (c->style & CtlListItem::STYLE_TEXT_FLAG_16) ? uint32_t(FRAME_TEXT_SINGLE_LINE) : 0u;
}

// Returns the size the cell wants in the room offered. RowHeight later replaces the height by that
// of the tallest cell in the row, so the result here is only one candidate.
FrameSize MeasureCell(ListObj* o, uint32_t row, uint32_t column, Cell* c, float maxW, float maxH) {
    const FrameId id = o->frame;
    if (FrameTestStyles(id, CTL_LIST_STYLE_OWNER_DRAW)) {
        // The parent writes its answer through the pointer in the record. The size begins as 0 by
        // 0, which is what stands if the parent does not answer.
        FrameSize            size{0, 0};
        CtlListMeasureNotify n{row, column, maxW, maxH, &size};
        FrameNotifyParent(id, 12, reinterpret_cast<uintptr_t>(&n), 0);
        return size;
    }
    // A pending cell takes 3 units of height, enough for the thin line that BuildCell draws
    // between 2 and 1 units below its top.
    if (c->Pending())
        return {0, 3};
    // Images are squares one text line high, set side by side before the text. Three images at a
    // line height of 12 push the text 36 to the right and leave it that much less width.
    const float lh     = FrameGetFontHeight(id);
    const float indent = lh * float(c->images.size());
    FrameSize   s{0, 0};
    if (c->HasText() && *c->Decoded())
        s = FrameMeasureText(id, c->Decoded(), FRAME_TEXT_ALL, {0, 0, std::max(0.0f, maxW - indent), maxH},
                             TextFlags(c), FRAME_TEXT_STYLE_DEFAULT, 0, nullptr);
    // At least one line high, so cells with images but no text, and empty cells, still make a row
    // of normal height.
    return {s.width + indent, std::max(s.height, lh)};
}

// Measures on demand: only cells whose MEASURED bit is clear are worked out, and a row with all
// bits set costs just the check. Afterwards all cells of the row share one height, which is why
// the first cell's height can be returned for the row.
float RowHeight(ListObj* o, uint32_t row) {
    Row&  r    = o->rows[row];
    bool  all  = true;
    for (auto& c : r)
        all = all && (c->state & MEASURED);
    if (!all) {
        for (uint32_t col = 0; col < r.size(); ++col) {
            Cell* c = r[col].get();
            if (c->state & MEASURED)
                continue;
            const FrameSize s = MeasureCell(o, row, col, c, ColumnWidth(o, col), o->content.height);
            c->width          = s.width;
            c->height         = s.height;
            c->state |= MEASURED;
        }
        float h = 0;
        for (auto& c : r)
            h = std::max(h, c->height);
        for (auto& c : r) {
            c->height    = h;
            c->hitHeight = h + (row != 0 ? o->metrics.rowSpacing : 0);
        }
    }
    return r.empty() ? 0 : r[0]->height;
}

// Counts whole rows from the end of the list, because pageSize must tell how far down top may go
// with the last row still in view. With height 100, a header of 20, rows of 20 and spacing 2, the
// sums are 42, 64, 86 and then 108, so the result is 3. The small tolerance absorbs rounding in
// the sums.
uint32_t ComputePageSize(ListObj* o) {
    const uint32_t hdr   = o->Header();
    float          sum   = hdr ? RowHeight(o, 0) : 0;
    uint32_t       count = 0;
    for (uint32_t r = uint32_t(o->rows.size()); r-- > hdr;) {
        const float h = RowHeight(o, r) + ((count || hdr) ? o->metrics.rowSpacing : 0);
        if (sum + h > o->content.height + 0.00001f)
            break;
        sum += h;
        ++count;
    }
    // A single row taller than the content still counts as a page, which keeps MaxTop on an
    // existing row when there is one.
    return std::max(1u, count);
}

// The greatest top that leaves the last page full. With 11 rows including a header and a page of 3
// it is 8, showing rows 8, 9 and 10. If all rows fit it is the first body row, so the result is
// not below Header() and can serve as a clamp's upper bound.
uint32_t MaxTop(const ListObj* o) {
    const uint32_t hdr  = o->Header();
    const uint32_t rows = uint32_t(o->rows.size());
    return rows > o->pageSize + hdr ? rows - o->pageSize : hdr;
}

// Gives the bar a position counted from the first body row. Under the bottom origin it runs the
// other way: with 10 rows and a page of 3, top 0 is position 7 and top 7 is position 0. The caller
// must have clamped top first, since top - hdr is unsigned; a list shorter than a page would give
// a negative position and gets 0.
void UpdateScrollPos(ListObj* o) {
    const FrameId bar = FrameGetChild(o->frame, SCROLL_CODE);
    if (!bar)
        return;
    const uint32_t hdr  = o->Header();
    const uint32_t body = uint32_t(o->rows.size()) - hdr;
    const uint32_t rel  = o->top - hdr;
    int32_t        pos  = int32_t(rel);
    if (o->Bottom())
        pos = int32_t(body) - int32_t(rel) - int32_t(o->pageSize);
    FrameSendMsg93(bar, std::max(0, pos));
}

// False when the top row did not change.
bool SetTop(ListObj* o, int64_t top) {
    // The argument is signed and 64 bits wide so that a step above the first row arrives as a
    // negative number and is clamped, not wrapped to a huge index.
    const uint32_t t = uint32_t(std::clamp<int64_t>(top, o->Header(), MaxTop(o)));
    if (t == o->top)
        return false;
    o->top = t;
    Redraw(o);
    UpdateScrollPos(o);
    return true;
}

// Works in two passes, because whether the bar shows depends on how many rows fit, and the bar's
// width changes how the texts wrap. The first pass assumes no bar; the second takes its width off
// and counts again.
void Layout(ListObj* o, float w, float h) {
    const FrameId id = o->frame;
    if (w != o->dims.width || h != o->dims.height)
        DropMeasures(o);
    o->dims                = {w, h};
    const CtlListMetrics m = AskMetrics(o);
    const float          lh = FrameGetFontHeight(id);
    // The column spacing is taken once per column, the last one included, just as Arrange adds it
    // after each cell. Three columns with spacing 4 cost 12.
    const float          base =
        w - (m.leftBorder + m.rightBorder + m.columnSpacing * float(o->widths.size()));
    const FrameId bar     = FrameGetChild(id, SCROLL_CODE);
    const uint32_t hdr    = o->Header();
    const uint32_t body   = uint32_t(o->rows.size()) - hdr;
    const float    oldContentWidth = o->content.width;
    o->content            = {std::max(0.0f, base), std::max(0.0f, h - (m.topBorder + m.bottomBorder))};
    // While a bar is showing, the old width is the narrowed one, so it differs from the full width
    // set above. Such a layout drops the measures here and again in the second pass.
    if (o->content.width != oldContentWidth)
        DropMeasures(o);
    o->pageSize = ComputePageSize(o);
    float scroll = 0;
    if (bar) {
        // Positions run from 0 to body - 1, and an empty list gets 0 to 0. Range and page size are
        // set before the bar is asked whether it is needed.
        CtlScrollSetRange(bar, 0, int32_t(std::max(1u, body)) - 1);
        CtlScrollSetPageSize(bar, int32_t(o->pageSize));
        const bool show = FrameTestStyles(id, CTL_LIST_STYLE_SCROLL_ALWAYS) || CtlScrollIsNeeded(bar);
        FrameShow(bar, show ? 1 : 0);
        // A quarter of a line is added as a gap between the bar and the cells.
        if (show)
            scroll = FrameMeasure(bar, {0, h}).width + lh / 4;
    }
    // Skipped when there is neither a bar now nor one before, as the first pass then already
    // holds. A bar that has just gone passes through here to reset scrollWidth to 0.
    if (scroll != o->scrollWidth || scroll != 0) {
        o->scrollWidth  = scroll;
        const float cw  = std::max(0.0f, base - scroll);
        if (cw != o->content.width) {
            o->content.width = cw;
            DropMeasures(o);
        }
        o->pageSize = ComputePageSize(o);
        if (bar)
            CtlScrollSetPageSize(bar, int32_t(o->pageSize));
    }
    // Last, because MaxTop depends on the final page size and UpdateScrollPos on a top that is in
    // range.
    o->top = std::clamp(o->top, hdr, MaxTop(o));
    UpdateScrollPos(o);
    Redraw(o);
}

// ---- Placing ---------------------------------------------------------------------------

// The rows shown, the header first: their cells get their places.
std::vector<uint32_t> Arrange(ListObj* o) {
    std::vector<uint32_t> shown;
    if (o->rows.empty()) {
        o->visible = 0;
        return shown;
    }
    // Asked again so that row spacing and borders are current, since RowHeight reads them from
    // o->metrics. Arrange thus sends a message whenever the list has rows, even when called for a
    // mere hit test.
    AskMetrics(o);
    const CtlListMetrics& m   = o->metrics;
    const uint32_t        hdr = o->Header();
    o->top = std::clamp(o->top, hdr, MaxTop(o));
    float used = 0;
    if (hdr) {
        shown.push_back(0);
        used = RowHeight(o, 0);
    }
    uint32_t visible = 0;
    // Takes whole rows from top downward until one does not fit; a row cut off at the edge is not
    // shown. The tolerance is a quarter unit, so small differences between sums do not drop the
    // last row.
    for (uint32_t r = o->top; r < o->rows.size(); ++r) {
        const float h = RowHeight(o, r) + ((visible || hdr) ? m.rowSpacing : 0);
        if (used + h > o->content.height + 0.25f)
            break;
        used += h;
        shown.push_back(r);
        ++visible;
    }
    o->visible = visible;
    const bool  left   = FrameTestStyles(o->frame, CTL_LIST_STYLE_SCROLL_ON_LEFT) != 0;
    const float x0     = m.leftBorder + (left ? o->scrollWidth : 0);
    const bool  bottom = o->Bottom();
    // y grows upward. From the top, rows hang below y: with height 100, top border 4, rows of 20
    // and spacing 2, the first row's lower edge is 76 and the next one's 54. Under the bottom
    // origin y starts at the bottom border and rises.
    float       y      = bottom ? m.bottomBorder : o->dims.height - m.topBorder;
    bool        first  = true;
    for (uint32_t r : shown) {
        const float h = RowHeight(o, r);
        if (!first)
            y += bottom ? m.rowSpacing : -m.rowSpacing;
        first              = false;
        const float cellY  = bottom ? y : y - h;
        float       x      = x0;
        Row&        row    = o->rows[r];
        for (uint32_t c = 0; c < row.size(); ++c) {
            FramePoint p;
            // Only the cell's own place is snapped. The running x keeps its fraction, so rounding
            // does not add up from column to column.
            FrameSnapPoint(&p, {x, cellY});
            row[c]->x = p.x;
            row[c]->y = p.y;
            x += ColumnWidth(o, c) + m.columnSpacing;
        }
        y = bottom ? y + h : y - h;
    }
    return shown;
}

bool Contains(const ListObj* o, const Cell* c, uint32_t column, FramePoint p) {
    // Tests the full column width, not the measured width of the text. The upper bounds are
    // exclusive, so a point on the border between two touching cells belongs to one of them.
    return p.x >= c->x && p.x < c->x + ColumnWidth(o, column) && p.y >= c->y && p.y < c->y + c->hitHeight;
}

// Arranges first, so the places are current even if rows changed since the last drawing. A point
// in the column spacing, in a border or beyond the last row shown gives NONE for both results.
void HitTest(ListObj* o, FramePoint p, uint32_t* row, uint32_t* column) {
    *row = *column = NONE;
    for (uint32_t r : Arrange(o)) {
        const Row& cells = o->rows[r];
        for (uint32_t c = 0; c < cells.size(); ++c) {
            if (Contains(o, cells[c].get(), c, p)) {
                *row    = r;
                *column = c;
                return;
            }
        }
    }
}

// ---- Drawing ---------------------------------------------------------------------------

// Moves models built at one place to another.
void Translate(const std::vector<HGrModel>& models, FramePoint by) {
    if (models.empty())
        return;
    GrTransPush(GR_TRANSFORM_WORLD);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    const Vec3 v{by.x, by.y, 0};
    GrTransTranslate(GR_TRANSFORM_WORLD, &v);
    for (HGrModel m : models)
        GrModelSetTransform(m, 0);
    GrTransPop(GR_TRANSFORM_WORLD, 1);
}

// Makes a cell's models at its present place and adds them to the frame's content. Owner drawing
// is tried first, then the line for a pending text, then the normal text and images.
void BuildCell(ListObj* o, uint32_t row, uint32_t column, Cell* c) {
    const FrameId id = o->frame;
    const float   w  = ColumnWidth(o, column);
    const float   top = c->y + c->height;
    if (FrameTestStyles(id, CTL_LIST_STYLE_OWNER_DRAW)) {
        CtlListDrawNotify n{row, column, {c->x, c->y, c->x + w, top}, {c->x, c->y}, &c->textModels};
        FrameNotifyParent(id, 10, reinterpret_cast<uintptr_t>(&n), 0);
        // The parent may destroy the list while handling the notification. The cell would be gone
        // with it, so nothing of o or c may be touched after this test fails.
        if (!FrameIsValid(id))
            return;
        if (!c->textModels.empty())
            FrameContentAddModels(id, uint32_t(c->textModels.size()), c->textModels.data(), TEXT_LAYER);
        // Set even if the parent supplied no models, so it is not asked again until something
        // drops the cell's models.
        c->built = true;
        return;
    }
    if (c->Pending()) {
        HGrModel line = nullptr;
        // Stands in for the text until it is decoded. OnDecoded drops this line again through
        // Unmeasure.
        CtlContentAddColor(id, {c->x, top - 2, c->x + std::max(w, 1.0f), top - 1}, 0xFF000000, TEXT_LAYER, &line);
        if (line)
            c->textModels.push_back(line);
        c->built = true;
        return;
    }
    const float lh     = FrameGetFontHeight(id);
    const float indent = lh * float(c->images.size());
    bool        cached = true;
    if (c->HasText() && *c->Decoded()) {
        const float rect[4] = {c->x + indent, c->y, c->x + w, top};
        // A cell with a colour of its own is drawn directly and skips the three text messages, so
        // neither selection nor the unselectable style changes how its text looks.
        if (c->fieldMask & CtlListItem::FIELD_COLOR) {
            FrameContentAddText(id, c->Decoded(), -1, {rect[0], rect[1], rect[2], rect[3]}, TextFlags(c),
                                FRAME_TEXT_STYLE_DEFAULT, c->styleFlags, c->color, nullptr, &c->textModels, TEXT_LAYER);
        } else {
            // Unselectable is tested first and wins over selected. The choice depends on the
            // selection, which is why Select drops the models of both rows concerned.
            const uint32_t msg = (c->style & CtlListItem::STYLE_UNSELECTABLE) ? MSG_TEXT_UNSELECTABLE
                                 : row == o->selection                         ? MSG_TEXT_SELECTED
                                                                               : MSG_TEXT;
            FrameSendTextMsg(id, msg, c->Decoded(), -1, rect, TextFlags(c), 0, 0, 0,
                             reinterpret_cast<uintptr_t>(&c->textModels));
            if (!FrameIsValid(id))
                return;
        }
        // A derived class that drew the text its own way handed back no
        // models: the cell is built again at each drawing.
        cached = !c->textModels.empty();
    }
    if (o->imageList) {
        // Images are drawn from the left as long as they fit whole. With a line height of 12 and a
        // column 30 wide, the first two end at 12 and 24, and the third would end at 36, so it and
        // any after it are left out.
        for (size_t i = 0; i < c->images.size(); ++i) {
            const float x = c->x + lh * float(i);
            if (x + lh > c->x + w + 0.001f)
                break;
            HGrModel m = nullptr;
            FrameContentAddImage(id, {x, top - lh, x + lh, top}, o->imageList, c->images[i], IMAGE_LAYER, &m);
            if (m)
                c->imageModels.push_back(m);
        }
    }
    if (cached) {
        c->built = true;
    } else {
        // The image models go too: the next drawing runs BuildCell again and adds new ones, and
        // old ones left in the vector would pile up.
        c->DropModels();
    }
}

void DrawCell(ListObj* o, uint32_t row, uint32_t column, Cell* c) {
    const FrameId id = o->frame;
    if (!c->built) {
        // Recorded before the build, because after it the list may no longer exist.
        c->builtAt = {c->x, c->y};
        BuildCell(o, row, column, c);
        return;
    }
    // The offset is taken from where the models were built, not from where they were last drawn,
    // so builtAt must stay unchanged. Built at y 76 and now at 98, they move by 22, however many
    // scrolls lie between.
    const FramePoint by{c->x - c->builtAt.x, c->y - c->builtAt.y};
    Translate(c->textModels, by);
    Translate(c->imageModels, by);
    if (!c->textModels.empty())
        FrameContentAddModels(id, uint32_t(c->textModels.size()), c->textModels.data(), TEXT_LAYER);
    if (!c->imageModels.empty())
        FrameContentAddModels(id, uint32_t(c->imageModels.size()), c->imageModels.data(), IMAGE_LAYER);
}

// Logs the child codes from the list up through its parents, which tells which list in which
// window is meant.
void ReportOutOfBounds(const ListObj* o) {
    std::string codes;
    for (FrameId f = o->frame; f; f = FrameGetParent(f))
        codes += "," + std::to_string(int32_t(FrameGetCode(f)));
    LogMsg(LOG_ERROR, "Field out of bounds %s\n", codes.c_str());
}

void Draw(ListObj* o, const FrameMsgContentRebuild& msg) {
    const FrameId id = o->frame;
    // The list's layers are rebuilt together; one asked for alone (another
    // module's clearing) brings the others along in the next step.
    if ((msg.layers & DRAW_LAYERS) != DRAW_LAYERS) {
        // Clearing all three makes the frame ask for them together, which is the only request
        // answered below.
        if (msg.layers & DRAW_LAYERS)
            FrameContentClearLayers(id, DRAW_LAYERS);
        return;
    }
    // The layout that comes before every draw leaves the top row in range;
    // Arrange's clamp keeps a mismatch from reading rows that are gone.
    if (o->top < o->Header() || o->top > MaxTop(o))
        ReportOutOfBounds(o);
    // From here the places, top and visible agree, and the drawing and the selection fill below
    // rely on that.
    const std::vector<uint32_t> shown = Arrange(o);
    // The models of rows out of sight go.
    std::vector<bool> isShown(o->rows.size());
    // Keeps the number of live models near what is on screen. Measures of hidden rows stay, so
    // scrolling back rebuilds their models without measuring again.
    for (uint32_t r : shown)
        isShown[r] = true;
    for (uint32_t r = 0; r < o->rows.size(); ++r)
        if (!isShown[r])
            for (auto& c : o->rows[r])
                if (c->built)
                    c->DropModels();
    for (uint32_t r : shown) {
        Row& row = o->rows[r];
        for (uint32_t c = 0; c < row.size(); ++c) {
            DrawCell(o, r, c, row[c].get());
            if (!FrameIsValid(id))
                return;
        }
    }
    // The selected row may be scrolled out of view, and then there is no current place for a fill.
    // NONE fails the first test, so it does not reach the additions.
    if (o->IsItem(o->selection) && o->selection >= o->top && o->selection < o->top + o->visible &&
        !o->rows[o->selection].empty()) {
        const Cell* c = o->rows[o->selection][0].get();
        FrameContentAddFill(id, 1, 0, {c->x, c->y, c->x + o->content.width, c->y + c->height}, SELECT_LAYER, nullptr);
    }
}

// Answers what size the list would like in the room offered. Rows are counted from row 0, whatever
// the scroll position, until the height is used up, and the width is that of the widest row
// counted.
FrameSize MeasureList(ListObj* o, const FrameMsgMeasure& m) {
    const CtlListMetrics met = AskMetrics(o);
    const float saved        = o->content.width;
    const float savedH       = o->content.height;
    // RowHeight and ColumnWidth read the content size from the list, so the offered size is put
    // there for the length of the loop and the real one restored at the end.
    o->content.width         = m.availWidth;
    o->content.height        = m.availHeight;
    float height = 0, width = 0;
    for (uint32_t r = 0; r < o->rows.size(); ++r) {
        const float h = RowHeight(o, r) + (r ? met.rowSpacing : 0);
        if (height + h > m.availHeight + 0.00001f)
            break;
        height += h;
        float w = 0;
        for (auto& c : o->rows[r])
            w += c->width;
        width = std::max(width, w);
    }
    // Measures taken at the offered size would be wrong for the real one, so they are not left
    // behind for Layout and Draw to find.
    if (saved != m.availWidth || savedH != m.availHeight)
        DropMeasures(o);
    o->content.width  = saved;
    o->content.height = savedH;
    return {width + met.leftBorder + met.rightBorder + met.columnSpacing * float(o->widths.size()),
            height + met.topBorder + met.bottomBorder};
}

// ---- Selection, insertion and removal ---------------------------------------------------

// False when the list did not survive the notification.
bool Select(ListObj* o, uint32_t row, bool notify) {
    const FrameId id = o->frame;
    // A list without selection reports success: the result says that the list still exists, not
    // that the row was selected.
    if (FrameTestStyles(id, CTL_LIST_STYLE_NO_SELECT))
        return true;
    ASSERTMSG(row == NONE || o->IsItem(row), "index == (unsigned)-1 || IsItem(index)");
    // Asking for the header or an unselectable row clears the selection instead of keeping the old
    // one.
    if (row != NONE && !Selectable(o, row))
        row = NONE;
    if (row == o->selection)
        return true;
    // Selected and unselected texts go out under different messages, so both rows need new models.
    // Their sizes are kept.
    for (uint32_t r : {o->selection, row})
        if (o->IsItem(r))
            for (auto& c : o->rows[r])
                c->DropModels();
    o->selection = row;
    Redraw(o);
    // Before its first layout the list shows no row to scroll to.
    if (row != NONE && o->content.height > 0) {
        // Brings visible up to date, then scrolls just far enough. With top 5 and 3 rows visible,
        // choosing row 9 gives top 7, which shows 7, 8 and 9. The floor of 1 covers a page too
        // small for a whole row.
        Arrange(o);
        if (row < o->top)
            SetTop(o, row);
        else if (row >= o->top + std::max(1u, o->visible))
            SetTop(o, int64_t(row) - int64_t(std::max(1u, o->visible)) + 1);
    }
    if (notify) {
        // Sent last, when selection and top are already final, so a parent that reads them in its
        // handler sees the new state. The handler may also destroy the list, hence the check.
        FrameNotifyParent(id, 18, uintptr_t(row), 0);
        return FrameIsValid(id);
    }
    return true;
}

// Tells whether the parent hears of the row's removal: some cell must carry data bytes or a value
// other than 0.
bool RowHasData(const Row& r) {
    for (const auto& c : r)
        if (!c->data.empty() || c->value)
            return true;
    return false;
}

// Takes one item per column. Only the first item's row index counts; without FIELD_INDEX the row
// goes to the end, and an index equal to the row count does the same.
void Insert(ListObj* o, const CtlListItem* items) {
    ASSERTMSG(items, "msg");
    const uint32_t count  = uint32_t(o->rows.size());
    const uint32_t insert = (items[0].fieldMask & CtlListItem::FIELD_INDEX) ? items[0].row : count;
    // The header place can be filled only while the list is empty, which Create does. Later rows
    // must go below it.
    ASSERTMSG(!(o->HasHeaderStyle() && insert == CTL_LIST_INDEX_HEADER) || !count,
              "!(header && insert == CTL_LIST_INDEX_HEADER) || !m_rowArray.Count()");
    ASSERTMSG(insert <= count, "msg->index < m_rowArray.Count()");
    Row row;
    for (uint32_t c = 0; c < o->widths.size(); ++c)
        row.push_back(MakeCell(items[c]));
    o->rows.insert(o->rows.begin() + insert, std::move(row));
    // Indices at or after the new row move down by one, so selection and hover stay on the same
    // rows. top moves only for rows inserted strictly before it: inserting at 2 with top 5 gives
    // top 6 and the same view, while a row inserted at top itself comes into view.
    if (o->selection != NONE && o->selection >= insert)
        ++o->selection;
    if (o->hoverRow != NONE && o->hoverRow >= insert)
        ++o->hoverRow;
    if (insert < o->top)
        ++o->top;
    Redraw(o);
    FrameInvalidateLayout(o->frame);
    // Results may come at once and look the cells up.
    const FrameId id = o->frame;
    for (auto& c : o->rows[insert]) {
        Cell* cell = c.get();
        if (cell->HasText()) {
            RequestText(o, cell);
            if (!FrameIsValid(id))
                return;
        }
    }
}

// False when the list did not survive the notification.
bool FreeRow(ListObj* o, uint32_t row) {
    const FrameId id = o->frame;
    // The parent is told while the row is still in the list, so its handler can read the data one
    // last time. The row is taken out only if the list outlives this.
    if (RowHasData(o->rows[row])) {
        FrameNotifyParent(id, 8, uintptr_t(row), 0);
        if (!FrameIsValid(id))
            return false;
    }
    // Before the erase, which destroys the cells that the request map points to.
    for (auto& c : o->rows[row])
        FreeCell(o, c.get());
    o->rows.erase(o->rows.begin() + row);
    return true;
}

// NONE means the selected row. An index without a row, including NONE with nothing selected, is
// ignored and still counts as success.
bool Remove(ListObj* o, uint32_t row) {
    const FrameId id = o->frame;
    if (row == NONE)
        row = o->selection;
    if (!o->IsItem(row))
        return true;
    ASSERTMSG(!o->HasHeaderStyle() || row != CTL_LIST_INDEX_HEADER,
              "!FrameTestStyles(m_frame, CTL_LIST_STYLE_HEADER) || index != CTL_LIST_INDEX_HEADER");
    if (!FreeRow(o, row))
        return false;
    // The hovered index may now name another row, so it is forgotten without a notification. The
    // next mouse move sets it anew.
    o->hoverRow = o->hoverColumn = NONE;
    if (o->top > row)
        --o->top;
    Redraw(o);
    FrameInvalidateLayout(id);
    if (o->selection == NONE || row > o->selection)
        return true;
    if (row < o->selection) {
        --o->selection;
        return true;
    }
    // The selected row went: the nearest selectable row above it, else below.
    uint32_t next = NONE;
    // The row is already erased, so index row now names its former successor. If row 4 went, rows
    // 3 down to 0 are tried and then 4, which was 5.
    for (uint32_t r = row; r-- > 0;)
        if (Selectable(o, r)) {
            next = r;
            break;
        }
    if (next == NONE)
        for (uint32_t r = row; r < o->rows.size(); ++r)
            if (Selectable(o, r)) {
                next = r;
                break;
            }
    o->selection = next;
    FrameNotifyParent(id, 18, uintptr_t(next), 0);
    return FrameIsValid(id);
}

// Removes from the end, so the indices reported to the parent are right for each row as it goes.
// The header stays. The selection is cleared without notification 18, and top is left for the next
// layout to clamp.
bool Clear(ListObj* o) {
    const FrameId  id  = o->frame;
    const uint32_t hdr = o->HasHeaderStyle() && !o->rows.empty() ? 1u : 0u;
    while (o->rows.size() > hdr)
        if (!FreeRow(o, uint32_t(o->rows.size()) - 1))
            return false;
    o->selection = NONE;
    o->hoverRow = o->hoverColumn = NONE;
    Redraw(o);
    FrameInvalidateLayout(id);
    return true;
}

// ---- Reading and writing cells ------------------------------------------------------------

Cell* CellAt(ListObj* o, uint32_t row, uint32_t column) {
    // The one range check for cell access: a bad row, NONE or a bad column gives null.
    if (!o->IsItem(row) || column >= o->rows[row].size())
        return nullptr;
    return o->rows[row][column].get();
}

// All fields named in the mask must agree, so an empty mask matches any cell. Text is compared in
// decoded form, so a pending cell behaves like one with empty text.
bool Matches(const Cell* c, const CtlListItem& r) {
    const uint32_t m = r.fieldMask;
    if ((m & CtlListItem::FIELD_TEXT) && StrCmp(c->Decoded(), r.text ? r.text : u"") != 0)
        return false;
    if ((m & CtlListItem::FIELD_IMAGES) &&
        (c->images.size() != r.imageCount ||
         (r.imageCount && std::memcmp(c->images.data(), r.images, r.imageCount * sizeof(uint32_t)) != 0)))
        return false;
    if ((m & CtlListItem::FIELD_DATA) &&
        (c->data.size() != r.dataBytes || (r.dataBytes && std::memcmp(c->data.data(), r.data, r.dataBytes) != 0)))
        return false;
    if ((m & CtlListItem::FIELD_STYLE) && c->style != r.style)
        return false;
    if ((m & CtlListItem::FIELD_VALUE) && c->value != r.value)
        return false;
    if ((m & CtlListItem::FIELD_COLOR) && (c->color != r.color || c->styleFlags != r.styleFlags))
        return false;
    return true;
}

// The row given is not a starting point but is overwritten with the result: the first matching row
// below the header, or NONE.
void Find(ListObj* o, CtlListItem* r) {
    ASSERTMSG(r, "msg");
    const uint32_t hdr = o->Header();
    r->row             = NONE;
    for (uint32_t row = hdr; row < o->rows.size(); ++row) {
        const Cell* c = CellAt(o, row, r->column);
        if (c && Matches(c, *r)) {
            r->row = row;
            return;
        }
    }
}

// Fills the caller's record from one cell. The row NONE stands for the selection, and if there is
// no such cell the row comes back as NONE and the other fields stay untouched.
void Read(ListObj* o, CtlListItem* r) {
    ASSERTMSG(r, "msg");
    ASSERTMSG(!(r->fieldMask & CtlListItem::FIELD_IMAGES) || r->images,
              "!(msg->fieldMask & CtlListItem::FIELD_IMAGES) || msg->images");
    ASSERTMSG(!(r->fieldMask & CtlListItem::FIELD_DATA) || r->data,
              "!(msg->fieldMask & CtlListItem::FIELD_DATA) || msg->data");
    if (r->row == NONE)
        r->row = o->selection;
    const Cell* c = CellAt(o, r->row, r->column);
    if (!c) {
        r->row = NONE;
        return;
    }
    const uint32_t m = r->fieldMask;
    if ((m & CtlListItem::FIELD_TEXT) && r->text && r->textCapacity)
        StrCopy(const_cast<char16_t*>(r->text), c->Decoded(), r->textCapacity);
    if (m & CtlListItem::FIELD_STYLE)
        r->style = c->style;
    if (m & CtlListItem::FIELD_IMAGES) {
        // The count is the buffer's capacity on the way in and the number copied on the way out:
        // room for 4 and a cell with 2 gives 2. The data bytes below work the same way.
        r->imageCount = std::min<uint32_t>(r->imageCount, uint32_t(c->images.size()));
        std::memcpy(const_cast<uint32_t*>(r->images), c->images.data(), r->imageCount * sizeof(uint32_t));
    }
    if (m & CtlListItem::FIELD_DATA) {
        r->dataBytes = std::min<uint32_t>(r->dataBytes, uint32_t(c->data.size()));
        if (r->dataBytes)
            std::memcpy(const_cast<void*>(r->data), c->data.data(), r->dataBytes);
    }
    if (m & CtlListItem::FIELD_VALUE)
        r->value = c->value;
    if (m & CtlListItem::FIELD_COLOR) {
        r->color      = c->color;
        r->styleFlags = c->styleFlags;
    }
}

// Overwrites the named fields of an existing cell. Images and data may be replaced by as many or
// fewer, but the assertions do not let them grow: a cell holding 8 bytes takes up to 8, and then
// holds just what was written.
void Write(ListObj* o, const CtlListItem& r) {
    ASSERTMSG(r.row < o->rows.size(), "msg.index < m_rowArray.Count()");
    Cell* c = CellAt(o, r.row, r.column);
    ASSERTMSG(c, "ptr");
    const uint32_t m = r.fieldMask;
    ASSERTMSG(!(m & CtlListItem::FIELD_IMAGES) || r.images || !r.imageCount,
              "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.images");
    ASSERTMSG(!(m & CtlListItem::FIELD_IMAGES) || r.imageCount <= c->images.size(),
              "!(msg.fieldMask & CtlListItem::FIELD_IMAGES) || msg.imageCount <= ptr->imageCount");
    ASSERTMSG(!(m & CtlListItem::FIELD_DATA) || r.data || !r.dataBytes,
              "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.data");
    ASSERTMSG(!(m & CtlListItem::FIELD_DATA) || r.dataBytes <= c->data.size(),
              "!(msg.fieldMask & CtlListItem::FIELD_DATA) || msg.dataBytes <= ptr->dataBytes");
    // The mask gathers what the cell holds over all writes. The index bit says where to write, not
    // what, so it is left out.
    c->fieldMask |= m & ~uint32_t(CtlListItem::FIELD_INDEX);
    if (m & CtlListItem::FIELD_DATA) {
        c->data.resize(r.dataBytes);
        if (r.dataBytes)
            std::memcpy(c->data.data(), r.data, r.dataBytes);
    }
    if (m & CtlListItem::FIELD_STYLE)
        c->style = r.style;
    if (m & CtlListItem::FIELD_IMAGES)
        c->images.assign(r.images, r.images + r.imageCount);
    if (m & CtlListItem::FIELD_VALUE)
        c->value = r.value;
    if (m & CtlListItem::FIELD_COLOR) {
        c->color      = r.color;
        c->styleFlags = r.styleFlags;
    }
    c->Unmeasure();
    Redraw(o);
    FrameInvalidateLayout(o->frame);
    // Done last because the result may come at once and should find the other fields already in
    // place. A null text leaves the old one alone.
    if ((m & CtlListItem::FIELD_TEXT) && r.text) {
        SetText(c, r.text);
        RequestText(o, c);
    }
}

// dst is the index the row has afterwards: moving 1 to 3 in A B C D gives A C D B. Pending
// requests are not disturbed, as the cells themselves stay where they are in memory.
void Move(ListObj* o, uint32_t src, uint32_t dst) {
    ASSERTMSG(o->IsItem(src), "IsItem(msg.srcIndex)");
    ASSERTMSG(o->IsItem(dst), "IsItem(msg.dstIndex)");
    ASSERTMSG(!o->Header() || src != CTL_LIST_INDEX_HEADER, "msg.srcIndex != CTL_LIST_INDEX_HEADER");
    ASSERTMSG(!o->Header() || dst != CTL_LIST_INDEX_HEADER, "msg.dstIndex != CTL_LIST_INDEX_HEADER");
    Row row = std::move(o->rows[src]);
    o->rows.erase(o->rows.begin() + src);
    o->rows.insert(o->rows.begin() + dst, std::move(row));
    uint32_t& s = o->selection;
    // The selection follows its row. If the moved row jumps over it from above, it slips up by
    // one; if from below, down by one.
    if (s == src)
        s = dst;
    else if (s != NONE && src < s && dst >= s)
        --s;
    else if (s != NONE && src > s && dst <= s)
        ++s;
    o->hoverRow = o->hoverColumn = NONE;
    Redraw(o);
    FrameInvalidateLayout(o->frame);
}

void OnDecoded(ListObj* o, const FrameMsgDecodedText& d) {
    const auto it = o->requests.find(d.requestCode);
    // A result for a cell that was removed or given another text since.
    if (it == o->requests.end())
        return;
    Cell* c = it->second;
    // The map entry outlives the first result, so a second one with the same id gets this far. It
    // is ignored, or a further text would be appended.
    if (c->offsetResolved != NONE)
        return;
    // Taken before the insert: the old size is where the decoded text will begin, right after the
    // coded text's terminator. The coded part stays so that Redecode can use it again.
    c->offsetResolved = uint32_t(c->text.size());
    c->text.insert(c->text.end(), d.text, d.text + StrLen(d.text) + 1);
    c->Unmeasure();
    Redraw(o);
    FrameInvalidateLayout(o->frame);
}

// Decodes all texts anew from their coded form, as a change of screen metrics asks for. All cells
// are reset before the first request goes out, so an answer given at once finds no outdated text
// in the other cells.
void Redecode(ListObj* o) {
    const FrameId id = o->frame;
    std::vector<Cell*> cells;
    for (Row& r : o->rows)
        for (auto& c : r)
            if (c->HasText())
                cells.push_back(c.get());
    for (Cell* c : cells) {
        c->text.resize(StrLen(c->text.data()) + 1);
        c->offsetResolved = NONE;
        c->Unmeasure();
    }
    for (Cell* c : cells) {
        // A request answered at once may not free cells: the list owns them.
        RequestText(o, c);
        if (!FrameIsValid(id))
            return;
    }
    Redraw(o);
    FrameInvalidateLayout(id);
}

FramePoint InParent(FrameId id, FramePoint p) {
    return FrameMapPoint(id, p, FrameGetParent(id));
}

// The cell offset is measured from its last arranged place. If the cell is gone by now, the value
// and the offset are 0. The record lives on the stack, so its pointer is good only during the
// call.
void NotifyCell(ListObj* o, uint32_t notifyId, uint32_t row, uint32_t column, FramePoint p) {
    const Cell*       c = CellAt(o, row, column);
    CtlListCellNotify n{row, column, c ? c->value : 0, InParent(o->frame, p), c ? FramePoint{p.x - c->x, p.y - c->y}
                                                                              : FramePoint{0, 0}};
    FrameNotifyParent(o->frame, notifyId, reinterpret_cast<uintptr_t>(&n), 0);
}

// False when the list did not survive.
bool SetHover(ListObj* o, uint32_t row, uint32_t column, FramePoint p) {
    const FrameId id = o->frame;
    if (row == o->hoverRow && column == o->hoverColumn)
        return true;
    // The new hover is stored before anything is sent, so a handler that causes another hover
    // change starts from the new state. The old cell's leaving (20) comes before the new cell's
    // entering (19).
    const uint32_t oldRow = o->hoverRow, oldColumn = o->hoverColumn;
    o->hoverRow    = row;
    o->hoverColumn = column;
    if (oldRow != NONE) {
        NotifyCell(o, 20, oldRow, oldColumn, p);
        if (!FrameIsValid(id))
            return false;
    }
    if (row != NONE) {
        NotifyCell(o, 19, row, column, p);
        if (!FrameIsValid(id))
            return false;
    }
    return true;
}

// Selects first, then reports the press. Points on no cell, on the header or on unselectable rows
// do nothing.
bool OnMouseDown(ListObj* o, const FrameMouseMsg& m) {
    const FrameId id = o->frame;
    uint32_t      row, column;
    HitTest(o, {m.x, m.y}, &row, &column);
    if (row == NONE || !Selectable(o, row))
        return true;
    if (!Select(o, row, true))
        return false;
    const FramePoint p{m.x, m.y};
    if (m.button == 0 && (m.flags & 1)) {
        CtlListClickNotify n{row, column, InParent(id, p)};
        FrameNotifyParent(id, 7, reinterpret_cast<uintptr_t>(&n), 0);
        return FrameIsValid(id);
    }
    // The selection notification may have removed rows, so the row is checked again. Select may
    // also have scrolled, so the places are renewed before the offset within the cell is computed.
    if (m.buttonState == 1 && o->IsItem(row)) {
        Arrange(o);
        const Cell*        c = o->rows[row][column].get();
        CtlListPressNotify n{row, column, c->value, InParent(id, p), {p.x - c->x, p.y - c->y}, ColumnWidth(o, column),
                             c->height, m.buttonState, m.modifiers};
        FrameNotifyParent(id, 9, reinterpret_cast<uintptr_t>(&n), 0);
        return FrameIsValid(id);
    }
    return true;
}

// Moves by row index to the next selectable row, skipping others, and stops at the ends without
// wrapping. With nothing selected, Down starts at the first row and Up at the last.
bool OnKey(ListObj* o, uint32_t key) {
    uint32_t next = NONE;
    const uint32_t rows = uint32_t(o->rows.size());
    if (key == KEY_DOWN || key == KEY_RIGHT) {
        for (uint32_t r = o->selection == NONE ? 0 : o->selection + 1; r < rows; ++r)
            if (Selectable(o, r)) {
                next = r;
                break;
            }
    } else if (key == KEY_UP || key == KEY_LEFT) {
        for (uint32_t r = o->selection == NONE ? rows : o->selection; r-- > 0;)
            if (Selectable(o, r)) {
                next = r;
                break;
            }
    } else {
        return true;
    }
    if (next == NONE)
        return true;
    return Select(o, next, true);
}

bool OnScroll(ListObj* o, uint32_t notifyId, uintptr_t value) {
    // Under the bottom origin the bar's positions run against the row indices, as in
    // UpdateScrollPos, so the steps change sign too.
    const int64_t dir = o->Bottom() ? -1 : 1;
    const int64_t top = o->top;
    // Refreshes visible, which the page steps use; it can differ from pageSize when rows have
    // unequal heights.
    Arrange(o);
    const int64_t vis = o->visible;
    switch (notifyId) {
        case 7: SetTop(o, top + dir); break;
        case 8: SetTop(o, top - dir); break;
        case 9: SetTop(o, top + dir * (vis - 1)); break;
        case 10: SetTop(o, top - dir * (vis + 1)); break;
        case 11: {
            const int64_t p    = int32_t(value);
            const int64_t hdr  = o->Header();
            const int64_t body = int64_t(o->rows.size()) - hdr;
            // The reverse of UpdateScrollPos: with 10 rows, a page of 3 and the bottom origin,
            // position 7 gives top 0. SetTop clamps positions beyond the last page.
            SetTop(o, o->Bottom() ? body - o->pageSize - p + hdr : p + hdr);
            break;
        }
    }
    return true;
}

// Sets up columns, mouse input and the scroll bar, then inserts the header. The columns must come
// first, because Insert makes one cell per entry in widths.
void Create(ListObj* o, const CtlListCreate* create) {
    const FrameId id = o->frame;
    ASSERTMSG(!o->widths.size(), "!m_widths.Count()");
    if (!create) {
        o->widths.push_back(1.0f);
    } else {
        ASSERTMSG(create->columns, "create->columns");
        // The last column takes what the others leave, and its own given width is not read. With
        // 0.5 and 0.25 for the first two, a third gets 0.25.
        float remaining = 1.0f;
        for (uint32_t c = 0; c + 1 < create->columns; ++c) {
            const float w = create->widths[c];
            ASSERTMSG(w > -FLT_EPSILON, "colWidth > -FLT_EPSILON");
            ASSERTMSG(w <= remaining, "colWidth <= remainingWidth");
            o->widths.push_back(w);
            remaining -= w;
        }
        o->widths.push_back(std::max(0.0f, remaining));
    }
    CtlStepAccumInit(&o->wheel, 120, 1);
    FrameSetMouseFlags(id, FRAME_MOUSE_LEFT | FRAME_MOUSE_RIGHT | FRAME_MOUSE_HOVER | FRAME_MOUSE_WHEEL, 0);
    FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
    const bool left = FrameTestStyles(id, CTL_LIST_STYLE_SCROLL_ON_LEFT) != 0;
    // The bar is created once, whether needed or not; Layout shows or hides it.
    FrameCreate(id, 0, SCROLL_CODE, CtlScrollProc, 0, nullptr);
    FrameAddLayoutItem(id, SCROLL_CODE, left ? 0x900u : 0xA00u, 0);
    if (FrameTestStyles(id, CTL_LIST_STYLE_HEADER)) {
        ASSERTMSG(!FrameTestStyles(id, CTL_LIST_STYLE_ORIGIN_BOTTOM),
                  "!FrameTestStyles(m_frame, CTL_LIST_STYLE_ORIGIN_BOTTOM)");
        ASSERTMSG(create, "create");
        ASSERTMSG(create->headerItems, "create->headerItems");
        // Copied because the caller's items are const and the index and style have to be forced.
        // There must be one item per column.
        std::vector<CtlListItem> header(create->headerItems, create->headerItems + o->widths.size());
        for (CtlListItem& h : header) {
            h.fieldMask = (h.fieldMask | CtlListItem::FIELD_INDEX | CtlListItem::FIELD_STYLE);
            h.row       = CTL_LIST_INDEX_HEADER;
            h.style |= CtlListItem::STYLE_UNSELECTABLE;
        }
        Insert(o, header.data());
    }
}

}  // namespace

// Mouse, key and frame messages mostly end in the default procedure; the list's own numbered
// messages return 0 at once. Wherever a handler finds that the list was destroyed during a
// notification, it returns without touching obj or calling the default.
int32_t CtlListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id     = hdr->frameId;
    int32_t       result = 0;
    if (CtlClassMsg(hdr, wparam, lparam, CtlDefProc, &result))
        return result;
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(hdr->param && !*hdr->param, "!obj");
        ListObj* obj = CtlInstanceCreate<ListObj>(hdr);
        obj->frame   = id;
        Create(obj, reinterpret_cast<const CtlListCreate*>(CtlCreateParam(wparam)));
        return FrameDefProc(hdr, wparam, lparam);
    }
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        ListObj* obj = CtlInstanceGet<ListObj>(hdr);
        // The list holds its own duplicate of the image list handle, made under message 99, and
        // gives it back here.
        if (obj->imageList)
            HandleClose(HandleRecOf(obj->imageList));
        CtlInstanceDestroy<ListObj>(hdr);
        return FrameDefProc(hdr, wparam, lparam);
    }
    ListObj* obj = CtlInstanceGet<ListObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CREATED: {
            const CtlListMetrics m = AskMetrics(obj);
            if (m.scrollProc)
                if (FrameId bar = FrameGetChild(id, SCROLL_CODE))
                    FrameSubclass(bar, m.scrollProc, 0);
            break;
        }
        case FRAME_MSG_CONTENT_REBUILD:
            Draw(obj, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            if (!FrameIsValid(id))
                return 0;
            break;
        case FRAME_MSG_KEY_DOWN:
            if (!OnKey(obj, reinterpret_cast<const uint32_t*>(wparam)[0]))
                return 0;
            break;
        case FRAME_MSG_DRAG_END:
        case FRAME_MSG_DRAG_MOVE:
        case FRAME_MSG_DROP:
        case FRAME_MSG_DRAG_OVER: {
            // Drags over the rows: 13 to 16 with the cell under the point.
            const auto& d = *reinterpret_cast<const FrameDragMsg*>(wparam);
            uint32_t    row, column;
            HitTest(obj, {d.x, d.y}, &row, &column);
            if (row != NONE) {
                const uint32_t n = hdr->msgId == FRAME_MSG_DRAG_END ? 13
                                   : hdr->msgId == FRAME_MSG_DRAG_MOVE ? 14
                                   : hdr->msgId == FRAME_MSG_DROP      ? 15
                                                                       : 16;
                NotifyCell(obj, n, row, column, {d.x, d.y});
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_DOWN:
            if (!OnMouseDown(obj, *reinterpret_cast<const FrameMouseMsg*>(wparam)))
                return 0;
            break;
        case FRAME_MSG_MOUSE_FOCUS:
            // A zero wparam ends the hover, so the cell last entered gets its leave notification.
            if (!wparam && !SetHover(obj, NONE, NONE, {0, 0}))
                return 0;
            break;
        case FRAME_MSG_MOUSE_MOVE: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            // The hover stays as it was while a button is held.
            if (m.buttonState == 0) {
                uint32_t row, column;
                HitTest(obj, {m.x, m.y}, &row, &column);
                if (!SetHover(obj, row, column, {m.x, m.y}))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_UP: {
            const auto& m = *reinterpret_cast<const FrameMouseMsg*>(wparam);
            if (obj->selection != NONE && (m.button == 0 || m.button == 2)) {
                // Laid out as messages 96 and 98 read it: a row, then two floats. NONE makes them
                // use the selection. Sending through the frame lets a procedure layered over the
                // list see them first.
                const struct {
                    uint32_t row;
                    float    x, y;
                } rec{NONE, m.x, m.y};
                FrameSendMsg(id, m.button == 0 ? 96 : 98, reinterpret_cast<uintptr_t>(&rec), 0);
                if (!FrameIsValid(id))
                    return 0;
            }
            break;
        }
        case FRAME_MSG_MOUSE_WHEEL: {
            float delta = 0;
            // This message carries the wheel delta as the bits of a float in the button field, so
            // they are copied rather than converted.
            std::memcpy(&delta, &reinterpret_cast<const FrameMouseMsg*>(wparam)->button, sizeof(delta));
            const float steps = CtlStepAccumAdd(&obj->wheel, delta);
            if (steps != 0) {
                // Only the sign of steps counts: one wheel message moves the list by one row at
                // most. A positive delta goes to lower indices, or to higher ones under the bottom
                // origin.
                const int64_t dir = (steps > 0 ? -1 : 1) * (obj->Bottom() ? -1 : 1);
                SetTop(obj, int64_t(obj->top) + dir);
            }
            return 0;
        }
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            // Child codes are unique only among a frame's own children, so the parent is checked
            // too and another bar deeper in the tree cannot scroll this list.
            if (n.childCode == SCROLL_CODE && FrameGetParent(n.childId) == id && n.notifyId >= 7 && n.notifyId <= 11)
                OnScroll(obj, n.notifyId, n.wparam);
            break;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            Layout(obj, r.contentWidth, r.contentHeight);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = MeasureList(obj, m);
            break;
        }
        case FRAME_MSG_TEXT_STYLE:
            // Line height enters every measure, through text size, image size and the least row
            // height, so all of them are taken anew.
            DropMeasures(obj);
            Redraw(obj);
            FrameInvalidateLayout(id);
            break;
        case FRAME_MSG_DECODED_TEXT:
            OnDecoded(obj, *reinterpret_cast<const FrameMsgDecodedText*>(wparam));
            break;
        case FRAME_MSG_SCREEN_METRICS:
            Redecode(obj);
            if (!FrameIsValid(id))
                return 0;
            break;
        case 85:
            Insert(obj, reinterpret_cast<const CtlListItem*>(wparam));
            return 0;
        case 86:
            Clear(obj);
            return 0;
        case 87:
            Remove(obj, uint32_t(wparam));
            return 0;
        case 88: {
            ASSERTMSG(wparam, "msg");
            const auto* rc  = reinterpret_cast<const uint32_t*>(wparam);
            // NONE as row or column means all of them. A list with a single column ignores the
            // column given.
            uint32_t    row = rc[0], column = obj->widths.size() == 1 ? 0 : rc[1];
            for (uint32_t r = 0; r < obj->rows.size(); ++r) {
                if (row != NONE && r != row)
                    continue;
                for (uint32_t c = 0; c < obj->rows[r].size(); ++c)
                    if (column == NONE || c == column)
                        obj->rows[r][c]->Unmeasure();
            }
            Redraw(obj);
            FrameInvalidateLayout(id);
            return 0;
        }
        case 89:
            Find(obj, reinterpret_cast<CtlListItem*>(wparam));
            return 0;
        case 90: {
            ASSERTMSG(wparam, "msg");
            auto*    p = reinterpret_cast<float*>(wparam);
            uint32_t row, column;
            // The same record takes the point in and the result out, so the hit test finishes
            // before the first word is overwritten.
            HitTest(obj, {p[0], p[1]}, &row, &column);
            reinterpret_cast<uint32_t*>(wparam)[0] = row;
            reinterpret_cast<uint32_t*>(wparam)[1] = column;
            return 0;
        }
        case 91:
            Read(obj, reinterpret_cast<CtlListItem*>(wparam));
            return 0;
        case 92:
            ASSERTMSG(lparam, "count");
            *reinterpret_cast<uint32_t*>(lparam) = uint32_t(obj->rows.size());
            return 0;
        case 94:
            ASSERTMSG(lparam, "top");
            *reinterpret_cast<uint32_t*>(lparam) = obj->top;
            return 0;
        case 95:
            ASSERTMSG(lparam, "selection");
            *reinterpret_cast<uint32_t*>(lparam) = obj->selection;
            return 0;
        case 96:
        case 98: {
            ASSERTMSG(wparam, "msg");
            const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
            const uint32_t row = rec[0] == NONE ? obj->selection : rec[0];
            if (!obj->IsItem(row))
                return 0;
            float xy[2];
            std::memcpy(xy, rec + 1, sizeof(xy));
            CtlListRowNotify n{row, InParent(id, {xy[0], xy[1]})};
            FrameNotifyParent(id, hdr->msgId == 96 ? 11 : 17, reinterpret_cast<uintptr_t>(&n), 0);
            return 0;
        }
        case 97: {
            ASSERTMSG(wparam, "msg");
            const auto* rec = reinterpret_cast<const uint32_t*>(wparam);
            Move(obj, rec[0], rec[1]);
            return 0;
        }
        case 99: {
            auto* list = reinterpret_cast<HFrameImageList>(wparam);
            // The new handle is duplicated before the old one is closed, so setting the same image
            // list again does not lose it.
            HFrameImageList held =
                list ? reinterpret_cast<HFrameImageList>(HandleDuplicate(HandleRecOf(list))) : nullptr;
            if (obj->imageList)
                HandleClose(HandleRecOf(obj->imageList));
            obj->imageList = held;
            // Only the models go: the room for images depends on their number and the line height,
            // not on the list they come from.
            for (Row& r : obj->rows)
                for (auto& c : r)
                    c->DropModels();
            Redraw(obj);
            return 0;
        }
        case 100:
            ASSERTMSG(wparam, "msg");
            Write(obj, *reinterpret_cast<const CtlListItem*>(wparam));
            return 0;
        case 101: {
            const uint32_t row = uint32_t(wparam);
            ASSERTMSG(row < obj->rows.size(), "index < m_rowArray.Count()");
            SetTop(obj, row);
            return 0;
        }
        case 102: {
            const FrameId bar = FrameGetChild(id, SCROLL_CODE);
            ASSERTMSG(bar, "scroll");
            FrameSubclass(bar, reinterpret_cast<FrameProc>(wparam), 0);
            return 0;
        }
        case 103: {
            const uint32_t row = uint32_t(wparam);
            ASSERTMSG(row == NONE || row < obj->rows.size(), "index == (unsigned)-1 || index < m_rowArray.Count()");
            // Without notification: a change made by the program is not reported back to the
            // parent.
            Select(obj, row, false);
            return 0;
        }
        case MSG_TEXT:
        case MSG_TEXT_UNSELECTABLE:
        case MSG_TEXT_SELECTED:
            // Reached when no layered procedure took the text message. The record names the vector
            // that receives the models, which lets BuildCell cache them.
            FrameContentAddTextEx(id, reinterpret_cast<const FrameTextMsgRecord*>(wparam));
            return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void CtlListInsertRow(FrameId list, const CtlListItem items[]) {
    ASSERTMSG(items, "items");
    FrameSendMsg(list, 85, reinterpret_cast<uintptr_t>(items), 0);
}
void CtlListClear(FrameId list) {
    FrameSendMsg(list, 86, 0, 0);
}
void CtlListRemoveRow(FrameId list, uint32_t row) {
    FrameSendMsg(list, 87, row, 0);
}
void CtlListInvalidate(FrameId list, uint32_t row, uint32_t column) {
    const uint32_t rc[2] = {row, column};
    FrameSendMsg(list, 88, reinterpret_cast<uintptr_t>(rc), 0);
}
uint32_t CtlListFindRow(FrameId list, const CtlListItem* item) {
    ASSERTMSG(item, "item");
    // The handler writes its result into the record, so the caller's const item is spared. The row
    // returned is NONE if nothing matched.
    CtlListItem copy = *item;
    FrameSendMsg(list, 89, reinterpret_cast<uintptr_t>(&copy), 0);
    return copy.row;
}
void CtlListHitTest(FrameId list, FramePoint point, uint32_t* row, uint32_t* column) {
    ASSERTMSG(row && column, "row && column");
    uint32_t rec[2];
    std::memcpy(rec, &point, sizeof(rec));
    FrameSendMsg(list, 90, reinterpret_cast<uintptr_t>(rec), 0);
    *row    = rec[0];
    *column = rec[1];
}
void CtlListGetItem(FrameId list, CtlListItem* item) {
    ASSERTMSG(item, "item");
    FrameSendMsg(list, 91, reinterpret_cast<uintptr_t>(item), 0);
}
uint32_t CtlListGetRowCount(FrameId list) {
    return CtlSendGet<uint32_t>(list, 92);
}
uint32_t CtlListGetTopRow(FrameId list) {
    return CtlSendGet<uint32_t>(list, 94);
}
uint32_t CtlListGetSelection(FrameId list) {
    return CtlSendGet<uint32_t>(list, 95, 0, NONE);
}
void CtlListMoveRow(FrameId list, uint32_t srcIndex, uint32_t dstIndex) {
    const uint32_t rec[2] = {srcIndex, dstIndex};
    FrameSendMsg(list, 97, reinterpret_cast<uintptr_t>(rec), 0);
}
void CtlListSetImageList(FrameId list, HFrameImageList imageList) {
    FrameSendMsg(list, 99, reinterpret_cast<uintptr_t>(imageList), 0);
}
void CtlListSetItem(FrameId list, const CtlListItem* item) {
    ASSERTMSG(item, "item");
    FrameSendMsg(list, 100, reinterpret_cast<uintptr_t>(item), 0);
}
void CtlListSetTopRow(FrameId list, uint32_t row) {
    FrameSendMsg(list, 101, row, 0);
}
void CtlListSelect(FrameId list, uint32_t row) {
    FrameSendMsg(list, 103, row, 0);
}
