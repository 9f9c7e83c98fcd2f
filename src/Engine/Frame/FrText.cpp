// Text layout: lines cut where the break rules allow (spaces for alphabetic
// text, between any two wide-script characters but the no-start and no-end
// punctuation), aligned and snapped to pixels, one text model per line; and
// the frames' text styles and decoded-text requests.
#include <algorithm>
#include <cmath>
#include <map>
#include <utility>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"

namespace {

// FrameLayoutText does the main work: it resolves style, font and colour, has CutLine cut the text
// into lines, then places each line and hands out rectangles, models or both. FrameMeasureText and
// FrameContentAddText wrap it, one to get a size and the other to add models to a frame's content.
// Text styles pass from parent to child at construction and again on a move, unless a frame has
// set its own. Decode requests live in s_requests, keyed by frame and code, until the answer, a
// replacement or the frame's teardown deletes them.
constexpr char16_t kNoStart[] = {
    0x0021, 0x0022, 0x0025, 0x0027, 0x0029, 0x002C, 0x002E, 0x003A, 0x003B, 0x003F, 0x005D, 0x007D,
    0x00B0, 0x00B7, 0x2013, 0x2014, 0x2019, 0x201D, 0x2022, 0x2025, 0x2026, 0x2027, 0x2032, 0x2033,
    0x3001, 0x3002, 0x3009, 0x300B, 0x300D, 0x300F, 0x3011, 0x3015, 0x301E, 0x3041, 0x3043, 0x3045,
    0x3047, 0x3049, 0x3063, 0x3083, 0x3085, 0x3087, 0x308E, 0x30A1, 0x30A3, 0x30A5, 0x30A7, 0x30A9,
    0x30C3, 0x30E3, 0x30E5, 0x30E7, 0x30EE, 0x30FB, 0x30FC, 0xFF01, 0xFF05, 0xFF09, 0xFF0C, 0xFF0E,
    0xFF1A, 0xFF1B, 0xFF1F, 0xFF3D, 0xFF5D, 0xFF61, 0xFF64, 0xFF70, 0xFF9E, 0xFF9F, 0xFFE0,
};
constexpr char16_t kNoEnd[] = {
    0x0028, 0x005B, 0x005C, 0x007B, 0x00A5, 0x2018, 0x2019, 0x201C, 0x2035, 0x3008, 0x300A, 0x300C,
    0x300E, 0x3010, 0x3014, 0x301D, 0xFF04, 0xFF08, 0xFF3B, 0xFF5B, 0xFFE1, 0xFFE5, 0xFFE6,
};
// Checks the counts alone. The order of the entries matters too, because InTable searches by
// halves.
static_assert(std::size(kNoStart) == 71 && std::size(kNoEnd) == 23);

// Binary search, so both tables must stay in ascending order; an entry out of place could make
// other entries impossible to find.
bool InTable(const char16_t* begin, const char16_t* end, char16_t c) {
    return std::binary_search(begin, end, c);
}

// Both ends of each range count. The wide space 0x3000 is inside the first one, while curly quotes
// such as 0x2019 are in none and so break like alphabetic text.
bool IsWide(char16_t c) {
    return (c >= 0x3000 && c <= 0x9FAF) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFF00 && c <= 0xFFDC);
}

// Tests the count before reading, so text of exactly maxChars characters needs no terminator.
uint32_t Length(const char16_t text[], uint32_t maxChars) {
    uint32_t n = 0;
    while (n < maxChars && text[n])
        ++n;
    return n;
}

// At most one of bold, outline, glow and shadow, in that order.
uint32_t OneEffect(uint32_t flags) {
    // The order decides, not who asked: a caller's shadow combined with a style's bold gives bold.
    // Bits outside the four pass through unchanged.
    static const uint32_t order[] = {GR_FONT_BOLD, GR_FONT_OUTLINE, GR_FONT_GLOW, GR_FONT_SHADOW};
    const uint32_t        all     = GR_FONT_BOLD | GR_FONT_OUTLINE | GR_FONT_GLOW | GR_FONT_SHADOW;
    for (uint32_t bit : order)
        if (flags & bit)
            return (flags & ~all) | bit;
    return flags;
}

// drawn never exceeds consumed. The difference is the white space at the break, which is neither
// drawn nor measured but must be skipped before the next line starts.
struct Cut {
    uint32_t drawn, consumed;
    float    width;
};

// hint: the window to start with, updated from this line's fit.
Cut CutLine(HGrFont font, const char16_t* s, uint32_t remaining, float a, float b, float height,
            uint32_t flags, bool single, uint32_t* hint) {
    // The font reads every character it is handed before measuring: a
    // window that grows until the line ends inside it keeps a long text
    // from being read once per line.
    uint32_t fit = 0, window = std::min<uint32_t>(remaining, std::max<uint32_t>(*hint, 16));
    float    width = 0;
    for (;;) {
        // The fit counts as final only when at least one more character of the window lies beyond
        // the first that did not fit, or when the window holds all that remains. With a window of
        // 64, a fit of 63 still grows it.
        GrFontMeasure(font, s, window, std::max(0.0f, a - b), height, flags, &fit, &width);
        if (window == remaining || fit + 1 < window)
            break;
        // Comparing with half the remainder keeps the doubling from passing the end: with 200
        // left, 80 grows to 160 and then to 200.
        window = window > remaining / 2 ? remaining : window * 2;
    }
    *hint = fit + fit / 4 + 8;
    // A single line takes whatever fits, with no regard to break rules or newlines.
    if (single)
        return {fit, fit, width};
    uint32_t end = fit;
    // A newline inside the fit ends the line there, even though more would fit.
    for (uint32_t i = 0; i < fit; ++i)
        if (s[i] == u'\n') {
            end = i;
            break;
        }
    Cut cut{end, end, width};
    if (end < remaining) {
        bool found = false;
        // Walks back from the first character left out, so a space just past the edge can itself
        // be the break. For "ab cd" with four fitting, q stops at 2: two characters are drawn,
        // three consumed, and the next line starts at "cd".
        for (uint32_t q = end + 1; q-- > 0;) {
            if (FrameTextBreakAllowed(s, q)) {
                cut.consumed = q + (s[q] < 33 ? 1 : 0);
                cut.drawn    = q;
                // A run of spaces before the break goes undrawn as well, but stays in consumed.
                while (cut.drawn && s[cut.drawn - 1] < 33)
                    --cut.drawn;
                found = true;
                break;
            }
        }
        if (!found) {
            // The first line of a continuation has only part of the width. An empty cut sends the
            // word to the next line, where b is 0 and the full width is available.
            if (b > 0)
                return {0, 0, 0};
            // A character wider than the whole line still goes on it: no
            // character is ever lost and the loop always moves on.
            cut.drawn = cut.consumed = std::max<uint32_t>(end, 1);
        }
    }
    // The width so far covers all the characters that fitted, so a shorter line has to be measured
    // again.
    if (cut.drawn != fit)
        GrFontMeasure(font, s, cut.drawn, a, height, flags, nullptr, &cut.width);
    if (!cut.drawn)
        cut.width = 0;
    return cut;
}

// A pixel size of zero or less turns snapping off. With a pixel of 0.5, 10.3 becomes 10.5.
float Snap(float v, float pixel) {
    return pixel > 0 ? std::round(v / pixel) * pixel : v;
}

// ---- Decoded text ------------------------------------------------------------------

struct DecodeRequest {
    FrameId  frameId;
    uint32_t code;
};
// Each entry owns its request, and the key repeats the request's two fields, so whoever erases an
// entry must also delete the request.
std::map<std::pair<FrameId, uint32_t>, DecodeRequest*> s_requests;

void OnDecoded(void* param, const char16_t text[]) {
    auto* req = static_cast<DecodeRequest*>(param);
    auto  it  = s_requests.find({req->frameId, req->code});
    if (it == s_requests.end() || it->second != req)
        return;
    // The entry goes before the message is sent, so a handler may ask again under the same code
    // without cancelling this request. The id and code are copied out before the delete.
    s_requests.erase(it);
    const FrameId       id = req->frameId;
    FrameMsgDecodedText msg{req->code, text};
    delete req;
    if (Frame* frame = FrameFind(id))
        FrameMsgSend(frame, FRAME_MSG_DECODED_TEXT, reinterpret_cast<uintptr_t>(&msg), 0);
}

}  // namespace

// Tells whether a line may end just before s[q]. Between two letters it may not; at a space it
// may, unless a no-end character comes before it. Between two wide characters it may, unless the
// second is barred from starting a line or the first from ending one.
bool FrameTextBreakAllowed(const char16_t* s, uint32_t q) {
    const char16_t c = s[q];
    // With nothing before it, only white space can be a break; any other answer would give a line
    // that consumes nothing.
    if (q == 0)
        return c < 33;
    const char16_t prev = s[q - 1];
    if (c >= 33 && !IsWide(c) && !IsWide(prev))
        return false;
    if (InTable(kNoStart, std::end(kNoStart), c))
        return false;
    if (InTable(kNoEnd, std::end(kNoEnd), prev))
        return false;
    return true;
}

void FrameLayoutText(FrameId frameId, const char16_t text[], uint32_t maxChars, const FrameRect& rectIn,
                     uint32_t layoutFlags, uint32_t style, uint32_t fontFlags, ColorArgb color,
                     FrameTextParams* params, std::vector<HGrModel>* models) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(text, "text");
    ASSERTMSG(params || models, "params || models");
    Frame* frame = FrameLookup(frameId);
    if (style == FRAME_TEXT_STYLE_DEFAULT)
        style = frame->text.style;
    const FrameTextStyle st   = FrameTextStyleGet(style);
    const FrameFontInfo  font = FrameFontGet(st.fontIndex);
    const float          fh   = font.height;
    ASSERTMSG(fh != 0, "fontHeight");
    const uint32_t flags = OneEffect(fontFlags | st.fontFlags | font.flags);
    // A colour with zero alpha means the style's colour.
    if (!(color >> 24))
        color = st.color;
    ASSERTMSG(color >> 24, "color.a");
    FrameTextParams none{};
    FrameTextParams& p     = params ? *params : none;
    // The continuation point is both input and output: x is the indent of the first line and y the
    // offset from the rectangle's top. Both are moved on below so that the next call carries on
    // where this one stops.
    FramePoint*      cont  = (p.flags & FRAME_TEXT_PARAM_CONTINUATION) ? p.continuation : nullptr;
    const float      pixel = FrameGetPixelSize();

    FrameRect r = rectIn;
    if (cont)
        r.top = std::max(r.bottom, r.top + cont->y);
    // The y axis points up, so top is the larger value. The negated test also turns a NaN size
    // into zero.
    float w = r.right - r.left, h = r.top - r.bottom;
    if (!(w >= 0 && h >= 0))
        w = h = 0;

    // Lines are fh high with a gap of 2, and the count is rounded: with fh 10, a height of 39
    // gives 41/12 and 3 lines, while 40 gives 3.5 and so 4. At least one line is always allowed.
    uint32_t m;
    if (layoutFlags & FRAME_TEXT_SINGLE_LINE)
        m = 1;
    else if (h > 4194303)
        m = 1000;
    else
        m = std::max<uint32_t>(1, uint32_t(std::lround((h + 2) / (2 + fh))));

    struct Line {
        uint32_t start;
        Cut      cut;
    };
    std::vector<Line> lines;
    const uint32_t    total    = Length(text, maxChars);
    uint32_t          pos      = 0;
    uint32_t          hint     = 64;
    const bool        single   = layoutFlags & FRAME_TEXT_SINGLE_LINE;
    while (pos < total && lines.size() < m) {
        // Only the first line gives up width to the text already there.
        const float b   = lines.empty() && cont ? cont->x : 0;
        Cut         cut = CutLine(font.font, text + pos, total - pos, w, b, fh, flags, single, &hint);
        lines.push_back({pos, cut});
        pos += cut.consumed;
        if (single)
            break;
    }

    const uint32_t n = uint32_t(lines.size());
    if (p.flags & FRAME_TEXT_PARAM_LINES && p.lineData)
        p.lineData->reserve(p.lineData->size() + n);
    // Counts the white space swallowed at breaks, so a caller can resume from this index. It is
    // below the full length when the lines ran out first.
    if (p.flags & FRAME_TEXT_PARAM_CHARS && p.chars)
        *p.chars = pos;
    // Starts inside out, so that the first line replaces every edge. With no lines it stays that
    // way and is not a usable rectangle.
    FrameRect bounds{r.right, r.top, r.left, r.bottom};

    // y is the bottom of the first line. For centring with three lines of fh 10, the block is 34
    // high, so y starts 7 above the middle.
    float y;
    if (layoutFlags & FRAME_TEXT_BOTTOM)
        y = r.bottom + float(n ? n - 1 : 0) * (fh + 2);
    else if (layoutFlags & FRAME_TEXT_CENTER_V)
        y = 0.5f * ((fh + 2) * float(n) - 2) + 0.5f * (r.bottom + r.top) - fh;
    else
        y = r.top - fh;
    y += font.baselineOffset;
    y = std::min(y, r.top);

    for (uint32_t i = 0; i < n; ++i) {
        const Line& line = lines[i];
        const float lw   = line.cut.width;
        float       x;
        if (layoutFlags & FRAME_TEXT_RIGHT)
            x = r.right - lw;
        else if (layoutFlags & FRAME_TEXT_CENTER_H)
            x = (r.left + r.right) / 2 - lw / 2;
        else
            x = r.left;
        float boundsLeft = x;
        if (cont) {
            // Centred text moves by half the indent, because the earlier text and this line share
            // one centre: together they are cont->x + lw wide.
            if (i == 0)
                x += (layoutFlags & FRAME_TEXT_CENTER_H) ? cont->x / 2 : cont->x;
            else
                cont->y -= fh + 2 * pixel;
        }
        x = Snap(x, pixel);
        const float ys = Snap(y, pixel);
        if (!cont)
            boundsLeft = x;
        // Overwritten for each line, so the last line's end becomes the next call's indent.
        if (cont)
            cont->x = x + lw - r.left;
        const FrameRect lr{x, ys, x + lw, ys + fh};
        // A continued first line also counts the space of its indent, taken from the position
        // before the shift.
        bounds.left   = std::min({bounds.left, lr.left, cont && i == 0 ? Snap(boundsLeft, pixel) : lr.left});
        bounds.bottom = std::min(bounds.bottom, lr.bottom);
        bounds.right  = std::max(bounds.right, lr.right);
        bounds.top    = std::max(bounds.top, lr.top);
        if (p.flags & FRAME_TEXT_PARAM_LINES && p.lineData)
            p.lineData->push_back({text + line.start, line.cut.drawn, line.cut.consumed, lr});
        if (models) {
            const float pos2[2] = {x, ys};
            const Rect  clip{lr.left, lr.bottom, lr.right, lr.top};
            models->push_back(
                GrFontBuildModel(font.font, text + line.start, line.cut.drawn, fh, pos2, &clip, color, flags));
        }
        y -= fh + 2 * pixel;
    }
    if (p.flags & FRAME_TEXT_PARAM_BOUNDS && p.bounds)
        *p.bounds = bounds;
    // Closes the font that FrameFontGet opened above, once the last model is built. A return added
    // in between must close it too.
    GrFontClose(font.font);
}

FrameSize FrameMeasureText(FrameId frameId, const char16_t text[], uint32_t maxChars, const FrameRect& rect,
                           uint32_t layoutFlags, uint32_t style, uint32_t fontFlags, FrameTextParams* params) {
    FrameTextParams p = params ? *params : FrameTextParams{};
    FrameRect       bounds{};
    p.flags |= FRAME_TEXT_PARAM_BOUNDS;
    p.bounds = &bounds;
    std::vector<FrameTextLine> lines;
    // Without a line list from the caller a local one is used, since the line count is needed
    // below.
    if (!(p.flags & FRAME_TEXT_PARAM_LINES) || !p.lineData) {
        p.flags |= FRAME_TEXT_PARAM_LINES;
        p.lineData = &lines;
    }
    // The caller's list may already hold lines from earlier calls, so only growth shows that this
    // call laid any out.
    const size_t before = p.lineData->size();
    FrameLayoutText(frameId, text, maxChars, rect, layoutFlags, style, fontFlags, 0xFF000000, &p, nullptr);
    if (params && params->bounds && (params->flags & FRAME_TEXT_PARAM_BOUNDS))
        *params->bounds = bounds;
    // The bounds are still inside out when no line was made, and would give a negative size.
    if (p.lineData->size() == before)
        return {0, 0};
    return {bounds.right - bounds.left, bounds.top - bounds.bottom};
}

// A negative length takes the text up to its terminator. When outModels is given, the same handles
// that went into the frame's content are appended to it.
void FrameContentAddText(FrameId frameId, const char16_t text[], int32_t length, const FrameRect& rect,
                         uint32_t layoutFlags, uint32_t style, uint32_t fontFlags, ColorArgb color,
                         FrameTextParams* params, std::vector<HGrModel>* outModels, uint32_t layer) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(text, "text");
    std::vector<HGrModel> models;
    FrameLayoutText(frameId, text, length < 0 ? FRAME_TEXT_ALL : uint32_t(length), rect, layoutFlags, style,
                    fontFlags, color, params, &models);
    if (models.empty())
        return;
    Frame* frame = FrameLookup(frameId);
    FrameContentAdd(frame, uint32_t(models.size()), models.data(), layer, !outModels);
    if (outModels)
        outModels->insert(outModels->end(), models.begin(), models.end());
}

// The record's data and outModels fields are cast straight to pointers, so each must be zero or
// the address of a live object of that type. The frame's own style and layer 6 are used.
void FrameContentAddTextEx(FrameId frameId, const FrameTextMsgRecord* record) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(record && record->text, "text");
    const FrameRect rect{record->rect[0], record->rect[1], record->rect[2], record->rect[3]};
    FrameContentAddText(frameId, record->text, record->length, rect, uint32_t(record->layoutFlags),
                        FRAME_TEXT_STYLE_DEFAULT, uint32_t(record->styleFlags), ColorArgb(record->extra),
                        reinterpret_cast<FrameTextParams*>(record->data),
                        reinterpret_cast<std::vector<HGrModel>*>(record->outModels), 6);
}

// ---- Frame styles ------------------------------------------------------------------

void FrameTextConstruct(Frame* frame, Frame* parent) {
    frame->text.style = parent ? parent->text.style : 0;
}

namespace {

// Copies the new parent's style down through the frames that never had
// their own, as far as it changes them; a frame with its own style, and one
// whose style the copy leaves as it was, keep what is below them.
void InheritStyles(Frame* frame, std::vector<FrameId>* changed) {
    const uint32_t style = frame->relation.parent->frame->text.style;
    if (frame->text.own || frame->text.style == style)
        return;
    // Set before the recursion, because each child reads its style from its parent.
    frame->text.style = style;
    changed->push_back(frame->msg.frameId);
    const FrameRelation* rel = &frame->relation;
    for (Frame* c = FrameFirstChild(rel); c; c = FrameNextChild(rel, c))
        InheritStyles(c, changed);
}

}  // namespace

// Runs after the relation already points to the new parent, which must exist.
void FrameTextOnMove(Frame* frame) {
    if (frame->text.own || frame->text.style == frame->relation.parent->frame->text.style)
        return;
    std::vector<FrameId> changed;
    InheritStyles(frame, &changed);
    // Told as a set style is, once every style is in place.
    for (FrameId id : changed)
        if (Frame* f = FrameFind(id))
            FrameMsgSend(f, FRAME_MSG_TEXT_STYLE, 0, 0);
}

void FrameTextOnState(Frame*, uint32_t, uint32_t) {}

// Marks the style as the frame's own, so later moves leave it alone. Existing children are not
// updated here.
void FrameSetTextStyle(FrameId frameId, uint32_t style) {
    ASSERTMSG(frameId, "frameId");
    Frame* frame      = FrameLookup(frameId);
    frame->text.style = style;
    frame->text.own   = true;
    FrameMsgSend(frame, FRAME_MSG_TEXT_STYLE, 0, 0);
}

uint32_t FrameGetTextStyle(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId)->text.style;
}

float FrameGetFontHeight(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameTextStyleGetHeight(FrameLookup(frameId)->text.style);
}

// ---- Decoded text ------------------------------------------------------------------

void FrameRequestDecodedText(FrameId frameId, const char16_t codedText[], uint32_t requestCode) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(codedText, "string");
    FrameLookup(frameId);
    auto key = std::make_pair(frameId, requestCode);
    auto it  = s_requests.find(key);
    // One request per frame and code: a second one replaces the first, whose answer is never
    // delivered.
    if (it != s_requests.end()) {
        DecodeRequest* old = it->second;
        s_requests.erase(it);
        TextDecodeCancel(OnDecoded, old);
        delete old;
    }
    auto* req         = new DecodeRequest{frameId, requestCode};
    // Entered before decoding starts, as OnDecoded ignores a request it cannot find. After
    // TextDecode the request may already be deleted and must not be touched.
    s_requests[key]   = req;
    TextDecode(codedText, OnDecoded, req);
}

uint32_t FrameDecodeRequestCount() {
    return uint32_t(s_requests.size());
}

void FrameTextTeardown(Frame* frame) {
    const FrameId id = frame->msg.frameId;
    // Keys sort by frame id and then code, so a frame's requests are neighbours. Each is cancelled
    // before its delete, so that no callback gets a freed request.
    for (auto it = s_requests.lower_bound({id, 0}); it != s_requests.end() && it->first.first == id;) {
        DecodeRequest* req = it->second;
        it                 = s_requests.erase(it);
        TextDecodeCancel(OnDecoded, req);
        delete req;
    }
}

void FrameTextStorageTeardown(Frame*) {}
