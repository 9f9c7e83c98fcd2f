// The walk over a marked-up text: the style stack, the pen, line breaks,
// indentation, bullets, images and the floats that text flows around.
#include <algorithm>
#include <cmath>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Controls/CtlMarkup.h"
#include "Engine/Controls/CtlMarkupInt.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

// No real text nests deeper; a deeper one would make every rebuild of the
// style walk a long stack.
constexpr uint32_t STACK_MAX = 64;

// An opening tag that is still in force. The parameters are stored whole because Rebuild applies
// them again each time the stack changes.
struct StackEntry {
    int32_t            code;
    CtlTextMlTagParams params;
};
// An image that text runs beside. left tells which edge of the region its width was taken from, so
// that ReleaseFloats can give it back to the same edge; without textFlow the width is not given
// back.
struct Float {
    uint32_t  textFlow;
    bool      left;
    FrameRect rect;
};

// Holds the material handle that CtlTextMlSetBulletArt closes on replacement. A null material
// means list items are indented but get no bullet.
struct BulletArt {
    HGrMaterial material = nullptr;
    FramePoint  artSize{}, viewPos{}, viewSize{}, offset{};
};
BulletArt s_bullet;

// Module-wide, as walks never nest: their growth is kept between walks.
std::vector<StackEntry> s_stack;
std::vector<Float>      s_floats;

// Adds 30 to each colour channel and keeps alpha. Channels from 226 up go straight to 255, as the
// sum would otherwise carry into the next channel: 0xFF64BEEB gives 0xFF82DCFF.
ColorArgb Brighten(ColorArgb c) {
    ColorArgb out = c & 0xFF000000u;
    for (uint32_t shift = 0; shift < 24; shift += 8) {
        const uint32_t ch = (c >> shift) & 0xFF;
        out |= (ch >= 226 ? 255u : ch + 30) << shift;
    }
    return out;
}

// Applies one open tag on top of those below it in the stack: colours, font and anchor replace the
// outer ones, flags add up and indentation counts levels. A code without a case here leaves the
// style alone.
void ApplyEntry(CtlTextMlStyle* style, const StackEntry& e) {
    const CtlTextMlTagParams& p         = e.params;
    const bool                hasValue  = p.specifiedParams & (1u << MLP_VALUE);
    switch (e.code) {
        case MLTAG_A:
            style->anchorId = hasValue ? int32_t(p.value) : -1;
            style->isAnchor = 1;
            // A colour alone also sets a brighter hover colour. The explicit hover colour is read
            // afterwards so that it wins when both are given.
            if (p.specifiedParams & (1u << MLP_COLOR)) {
                style->anchorColor      = p.color;
                style->anchorHoverColor = Brighten(p.color);
            }
            if (p.specifiedParams & (1u << MLP_HOVER_COLOR))
                style->anchorHoverColor = p.hoverColor;
            std::copy(std::begin(p.text), std::end(p.text), style->anchorText);
            break;
        case MLTAG_B: style->flags |= 1; break;
        case MLTAG_S: style->flags |= 0x80; break;
        case MLTAG_U: style->flags |= 0x100; break;
        case MLTAG_C:
            // A colour that could not be read leaves the colour as it was.
            if (!(p.failedParams & (1u << MLP_VALUE)))
                style->textColor = hasValue ? p.value : 0xFFFFFFFFu;
            break;
        // Without a value the font is -1, which FontHeight takes as the walk's base height rather
        // than as a style index.
        case MLTAG_FONT: style->font = hasValue ? int32_t(p.value) : -1; break;
        case MLTAG_INDENT:
        case MLTAG_LI: ++style->indent; break;
    }
}

// The state of one walk. y grows upwards, so lines move down by subtraction. m_lineTop is an
// absolute y, while m_penX counts from the region's left edge and is 0 at the start of a line.
class Walker {
public:
    explicit Walker(const CtlTextMlWalkParams& p) : m_p(p) {}

    // Alternates between text runs and tags until the text ends or no room is left. Text may take
    // less than it was offered; the rest is offered again on the next pass, by then on a new line.
    void Run() {
        m_style = m_p.defaultStyle;
        s_stack.clear();
        s_floats.clear();
        // Indentation and floats narrow this copy as the walk goes on; m_p.rect stays the outer
        // limit that ends it.
        m_region   = m_p.rect;
        m_lineTop  = m_region.top;
        m_penX     = 0;
        m_F        = m_p.fontHeight;
        m_fontH    = FontHeight(m_style);
        m_lineH    = m_fontH + 2;
        // The indent step and bullet gap come from the base height, so a font tag does not change
        // them. A base height of 10 gives steps of 30 and a gap of 5.
        m_step     = 3 * m_F;
        m_gap      = 0.5f * m_F;
        m_end      = m_p.text;
        while (*m_end)
            ++m_end;
        const char16_t* s     = m_p.text;
        uint32_t        quote = 0;
        while (s < m_end && !m_stopped) {
            // Done before the next piece whatever it is, since an image also depends on the region
            // that the indentation has shifted.
            if (m_dirty)
                Rebuild();
            // While quote is not 0 it counts the characters still to be output as plain text, "<"
            // included. If 10 are quoted and the callback takes 6, the next pass offers the other
            // 4.
            if (quote || *s != u'<') {
                uint32_t run = 0;
                if (quote)
                    run = quote;
                else
                    while (s + run < m_end && s[run] != u'<')
                        ++run;
                const uint32_t used = Text(s, run);
                s += used;
                if (quote)
                    quote -= used;
                continue;
            }
            s = Tag(s, &quote);
        }
        if (m_p.outBounds)
            *m_p.outBounds = m_hasBounds ? m_bounds : FrameRect{0, 0, 0, 0};
    }

private:
    float FontHeight(const CtlTextMlStyle& style) const {
        return style.font == -1 ? m_F : FrameTextStyleGetHeight(uint32_t(style.font));
    }

    // The first rect is taken as it is, because merging it with the zeroed m_bounds would stretch
    // the result to the origin.
    void Merge(const FrameRect& r) {
        if (!m_hasBounds) {
            m_bounds    = r;
            m_hasBounds = true;
            return;
        }
        m_bounds.left   = std::min(m_bounds.left, r.left);
        m_bounds.bottom = std::min(m_bounds.bottom, r.bottom);
        m_bounds.right  = std::max(m_bounds.right, r.right);
        m_bounds.top    = std::max(m_bounds.top, r.top);
    }

    void NewLine(float down) {
        m_lineTop -= down;
        m_penX = 0;
    }

    // Replays the whole stack from the default style instead of undoing a tag, so a tag can be
    // closed from the middle of the stack and the outer values come back by themselves.
    void Rebuild() {
        m_dirty                   = false;
        const CtlTextMlStyle old = m_style;
        m_style                   = m_p.defaultStyle;
        for (const StackEntry& e : s_stack)
            ApplyEntry(&m_style, e);
        // Shifts by the difference in levels, because the left edge also carries the widths of
        // left floats and cannot be recomputed from the indentation alone.
        if (m_style.indent != old.indent)
            m_region.left += m_step * float(m_style.indent - old.indent);
        const float h = FontHeight(m_style);
        if (h != m_fontH) {
            // Text of another height starts a line of its own.
            if (m_penX > 0)
                NewLine(m_fontH);
            // Set after the break above, which has to move down by the height of the line it ends.
            m_fontH = h;
            m_lineH = h + 2;
        }
    }

    // Floats the pen has passed below go; true when any went.
    bool ReleaseFloats() {
        // A float is passed once the line top is at or below its bottom. Run and Image do not call
        // this directly when text wraps; Text does, and takes a true result as a reason to go on.
        bool released = false;
        for (size_t i = 0; i < s_floats.size();) {
            // A copy, as the erase below would leave a reference pointing at the next element.
            const Float f = s_floats[i];
            if (m_lineTop > f.rect.bottom) {
                ++i;
                continue;
            }
            s_floats.erase(s_floats.begin() + ptrdiff_t(i));
            released = true;
            // The float leaves the list but the region stays narrowed, so the text keeps to its
            // column below the image.
            if (!f.textFlow)
                continue;
            m_penX = 0;
            if (f.left)
                m_region.left -= f.rect.right - f.rect.left;
            else
                m_region.right += f.rect.right - f.rect.left;
            // Leaves at least 2 units under the float: with its bottom at 100, a line top of 99
            // becomes 98, while one of 97 stays.
            m_lineTop = std::min(m_lineTop, f.rect.bottom - 2);
        }
        FloatBottom();
        return released;
    }
    // Breaks and pictures move the pen too: floats it has passed go before a
    // line starts beside them.
    void ReleaseAtLineStart() {
        if (m_penX == 0 && !s_floats.empty())
            ReleaseFloats();
    }
    // Ends the region at the lowest float, so that the text callback stops there and the region
    // can be widened before more is laid out. Bottoms of 60 and 40 give 40, or 50 if the outer
    // rect ends at 50.
    void FloatBottom() {
        m_region.bottom = m_p.rect.bottom;
        if (s_floats.empty())
            return;
        float lowest = s_floats[0].rect.bottom;
        for (const Float& f : s_floats)
            lowest = std::min(lowest, f.rect.bottom);
        m_region.bottom = std::max(m_p.rect.bottom, lowest);
    }

    // Offers a run to the text callback and returns how many characters it took. The callback
    // reports the pen relative to the line top it was given, so its y is zero or negative.
    uint32_t Text(const char16_t* s, uint32_t run) {
        // Mid-line, floats the pen has passed wait for the wrap, and the line
        // is laid out alone rather than back up at their bottom.
        ReleaseAtLineStart();
        CtlTextMlSnippet snip{};
        snip.style     = &m_style;
        snip.text      = s;
        snip.count     = run;
        // The bottom is held at or below the line top, so the region is not turned upside down
        // when the pen is already under the float limit.
        snip.region    = {m_region.left, std::min(m_region.bottom, m_lineTop), m_region.right, m_lineTop};
        snip.pen       = {m_penX, 0};
        const float startX = m_penX;
        m_p.callbacks.text(m_p.callbacks.user, &snip);
        ASSERTMSG(snip.used <= run, "outputSnippetCharCount <= idealSnippetCharCount");
        ASSERTMSG(snip.pen.y <= 0, "offset->y <= 0");
        if (snip.hasBounds)
            Merge(snip.bounds);
        m_lineTop += snip.pen.y;
        m_penX = snip.pen.x;
        if (snip.used && s[snip.used - 1] == u'\n')
            NewLine(m_lineH);
        if (snip.used < run) {
            // Nothing fitted on an empty line at full width, so another try would give the same
            // result and the loop would not end. With floats present the line moves down instead,
            // until one is released or the room runs out.
            if (snip.used == 0 && startX == 0 && s_floats.empty()) {
                m_stopped = true;
                return 0;
            }
            NewLine(m_lineH);
            // Goes on if a float was released or if another line fits above the outer bottom. With
            // a font height of 12 and a bottom at 0, a line top of 12 continues and 11 stops.
            if (!ReleaseFloats() && m_lineTop - m_fontH < m_p.rect.bottom)
                m_stopped = true;
        }
        return snip.used;
    }

    // Handles one tag and returns where the walk resumes. Opening and closing tags change the
    // stack and take effect at the next Rebuild, while breaks, quotes and images act at once.
    const char16_t* Tag(const char16_t* start, uint32_t* quote) {
        const char16_t* s = start;
        int32_t         value;
        if (!CtlTextMlMatchTag(&s, &value)) {
            CtlTextMlLog(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", start);
            // A tag with an unknown name is dropped up to its ">", so its parameters do not show
            // up as text.
            while (s < m_end && *s != u'>')
                ++s;
            return s < m_end ? s + 1 : m_end;
        }
        StackEntry entry;
        entry.code          = value & MLTAG_CODE_MASK;
        const char16_t* gt  = CtlTextMlReadParams(s, entry.code, &entry.params, start);
        if (!gt) {
            // An unfinished tag at the text's end.
            CtlTextMlLog(u"CtlTextMl::Markup() ERROR: Invalid tag name detected. Context: \"%s\".", start);
            return m_end;
        }
        s = gt + 1;
        if (value & MLTAG_OPENING) {
            Push(entry, start);
            if (entry.code == MLTAG_LI) {
                // The break comes before the bullet, which is placed at the current line top and
                // belongs on the item's own line.
                NewLine(m_fontH);
                Bullet(entry.params);
            }
        } else if (value & MLTAG_CLOSING) {
            // Searches from the top so that the innermost tag of this code is closed. In
            // "<b><u></b>" the underline stays open, and a closing tag without a partner changes
            // nothing.
            for (size_t i = s_stack.size(); i-- > 0;)
                if (s_stack[i].code == entry.code) {
                    s_stack.erase(s_stack.begin() + ptrdiff_t(i));
                    m_dirty = true;
                    break;
                }
        } else {
            switch (entry.code) {
                case MLTAG_BR: NewLine(m_fontH); break;
                case MLTAG_BRX: NewLine(FrameSnapToPixel(1.5f * m_fontH)); break;
                case MLTAG_P: NewLine(2 * m_fontH); break;
                case MLTAG_QUOTE: {
                    // The count is limited to what remains, since Run hands it to Text without
                    // checking the end again: 500 with 40 characters left becomes 40. Without a
                    // value the whole rest is quoted.
                    const uint32_t left = uint32_t(m_end - s);
                    *quote = (entry.params.specifiedParams & (1u << MLP_VALUE)) ? std::min(entry.params.value, left)
                                                                                 : left;
                    break;
                }
                case MLTAG_IMG: Image(entry.params, start); break;
            }
        }
        return s;
    }

    // Opens a tag. Past STACK_MAX the tag is ignored and logged once per walk, so a long run of
    // them does not flood the log.
    void Push(const StackEntry& entry, const char16_t* context) {
        if (s_stack.size() >= STACK_MAX) {
            if (!m_deepLogged)
                CtlTextMlLog(u"CtlTextMl::Markup() ERROR: Tags nest too deeply; further opening tags are ignored. "
                             u"Context: \"%s\".",
                             context);
            m_deepLogged = true;
            return;
        }
        s_stack.push_back(entry);
        m_dirty = true;
        // The bullet hangs left of the indented text: the indentation is
        // taken before it is placed.
        if (entry.code == MLTAG_LI)
            Rebuild();
    }

    // Draws the bullet with its right edge one gap left of the text. With the region starting at
    // 30, a gap of 5, a width of 8 and no offset, it spans 17 to 25. It does not move the pen or
    // count in the bounds.
    void Bullet(const CtlTextMlTagParams& p) {
        if (!s_bullet.material || !m_p.callbacks.image)
            return;
        FramePoint size = s_bullet.viewSize;
        // A size in the tag changes only the size on screen; which part of the artwork is shown
        // still comes from s_bullet.
        if (p.specifiedParams & (1u << MLP_SIZE))
            size = {p.size[0], p.size[1]};
        // The list item's indentation is in the region already.
        const float left = m_region.left - m_gap - size.x + s_bullet.offset.x;
        const float top  = m_lineTop - s_bullet.offset.y;
        CtlTextMlImage image{&m_style, s_bullet.material, 0, {left, top - size.y, left + size.x, top},
                             s_bullet.artSize, s_bullet.viewPos, s_bullet.viewSize};
        m_p.callbacks.image(m_p.callbacks.user, &image);
    }

    // Checks the tag, fills in its defaults and places the image. Each error returns before the
    // pen or the region is touched, so a bad image tag leaves the layout as it was.
    void Image(const CtlTextMlTagParams& in, const char16_t* context) {
        CtlTextMlTagParams p       = in;
        const uint32_t     given   = p.specifiedParams;
        const bool         byIndex = given & (1u << MLP_VALUE);
        const bool         byFile  = given & (1u << MLP_FILE_ID);
        if ((given & (1u << MLP_VIEW_SIZE)) && !(given & (1u << MLP_ART_SIZE)))
            CtlTextMlLog(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify a view size "
                         u"without also specifying the artwork size. Context: \"%s\".",
                         context);
        if (byIndex && byFile)
            CtlTextMlLog(u"CtlTextMl::MarkupTagImage() WARNING: It does not make sense to specify both an image "
                         u"index and a file ID. Only one will be used. Context: \"%s\".",
                         context);
        HGrMaterial material = nullptr;
        uint32_t    fileId   = 0;
        // The index wins when both are given. The callback gets either a material with file id 0
        // or a file id with a null material.
        if (byIndex) {
            if (p.value >= m_p.imageCount) {
                CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: The image index of an image tag is %u, but only %u "
                             u"image filenames have been specified (max image index = %u). Context: \"%s\".",
                             p.value, m_p.imageCount, m_p.imageCount ? m_p.imageCount - 1 : 0u, context);
                return;
            }
            material = m_p.images[p.value];
        } else if (byFile) {
            if (!CtlTextMlFileExists(p.fileId)) {
                CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: The image file specified using file ID %u does not "
                             u"exist in this client's archive. Context: \"%s\".",
                             p.fileId, context);
                return;
            }
            fileId = p.fileId;
        } else {
            CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: Either the image index or file ID of an image tag must "
                         u"be specified. Examples: \"img=3\" or \"img fileId=1337\". Context: \"%s\".",
                         context);
            return;
        }
        // There is no default for the size: the art size and view size fall back on it below.
        if (!(given & (1u << MLP_SIZE))) {
            CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: The placement size of an image tag must be specified. "
                         u"Example: \"size=(32,32)\" Context: \"%s\".",
                         context);
            return;
        }
        if (!(given & (1u << MLP_HALIGN)))
            p.halign = 2;
        if (!(given & (1u << MLP_ART_SIZE)))
            std::copy(p.size, p.size + 2, p.artSize);
        if (!(given & (1u << MLP_VIEW_POS)))
            p.viewPos[0] = p.viewPos[1] = 0;
        if (!(given & (1u << MLP_VIEW_SIZE)))
            std::copy(p.size, p.size + 2, p.viewSize);
        if (!(given & (1u << MLP_TEXT_FLOW)))
            p.textFlow = 1;
        // Tested after the defaults are filled in, so one check covers both given and derived
        // sizes.
        if (p.size[0] <= 0 || p.size[1] <= 0 || p.artSize[0] <= 0 || p.artSize[1] <= 0 || p.viewSize[0] <= 0 ||
            p.viewSize[1] <= 0) {
            CtlTextMlLog(u"CtlTextMl::MarkupTagImage() ERROR: All size parameters must have dimensions greater than "
                         u"zero. Context: \"%s\".",
                         context);
            return;
        }
        // An image starts at a line's left edge. This break also brings the pen to 0, without
        // which ReleaseAtLineStart would do nothing.
        if (m_penX > 0)
            NewLine(m_fontH);
        ReleaseAtLineStart();
        const float w = p.size[0], h = p.size[1];
        // Read after the release, which can lower the line top and widen the region.
        const float top = m_lineTop;
        float       left;
        if (p.halign == 3)
            left = m_region.right - w;
        else if (p.halign == 1)
            left = 0.5f * (m_region.left + m_region.right) - 0.5f * w;
        else
            left = m_region.left;
        const FrameRect rect{left, top - h, left + w, top};
        if (m_p.callbacks.image) {
            CtlTextMlImage image{&m_style, material, fileId, rect, {p.artSize[0], p.artSize[1]},
                                 {p.viewPos[0], p.viewPos[1]}, {p.viewSize[0], p.viewSize[1]}};
            m_p.callbacks.image(m_p.callbacks.user, &image);
        }
        // Counted even without an image callback, so a walk that only measures gets the same
        // bounds.
        Merge(rect);
        // Nothing runs beside a centred or consumeV image: the next line starts at its bottom and
        // no float is recorded.
        if (p.halign == 1 || p.consumeV) {
            m_lineTop = rect.bottom;
            m_penX    = 0;
            return;
        }
        // The line top stays at the image's top so that text starts beside it. In a region from 0
        // to 200, a left image 50 wide leaves 50 to 200.
        if (p.halign == 3)
            m_region.right -= w;
        else
            m_region.left += w;
        s_floats.push_back({p.textFlow, p.halign != 3, rect});
        FloatBottom();
    }

    // Held by reference, so the parameters must outlive the walker.
    const CtlTextMlWalkParams& m_p;
    CtlTextMlStyle             m_style{};
    FrameRect                  m_region{};
    FrameRect                  m_bounds{};
    bool                       m_hasBounds  = false;
    bool                       m_dirty      = false;
    bool                       m_stopped    = false;
    bool                       m_deepLogged = false;
    const char16_t*            m_end        = nullptr;
    float m_lineTop = 0, m_penX = 0, m_F = 0, m_fontH = 0, m_lineH = 0, m_step = 0, m_gap = 0;
};

}  // namespace

// An anchorId of -1 is also what an anchor tag without a value gets, and a font of -1 selects the
// walk's base height.
CtlTextMlStyle CtlTextMlDefaultStyle() {
    CtlTextMlStyle s{};
    s.anchorId         = -1;
    s.anchorColor      = 0xFF64BEEB;
    s.anchorStyle      = 256;
    s.anchorHoverColor = 0xFF78D2FF;
    s.textColor        = 0;
    s.font             = -1;
    return s;
}

bool CtlTextMlFileExists(uint32_t fileId) {
    // An id of 0 or past what a name can hold names no file; the archive
    // look-up asserts on both.
    if (!fileId || fileId > FILE_ID_NAME_MAX || !FileArchiveHasDefault())
        return false;
    char16_t name[FILE_ID_MAX_PATH];
    FileIdToName(fileId, name);
    return FileNameExists(nullptr, name);
}

// The caller owns the returned material and must close it, as CtlTextMlSetBulletArt does. The
// texture handle is needed just to build the material and is closed here.
HGrMaterial CtlTextMlMaterialFromFile(const char16_t fileName[], uint32_t texFlags) {
    HGrTexture texture = GrTextureCreateFromFile(fileName, 48);
    ASSERTMSG(texture, "texture");
    uint32_t    op       = 7;
    HGrMaterial material = GrMaterialCreate(1, &texture, &op, &texFlags, nullptr, nullptr, 0x20003E0, 0);
    HandleClose(HandleRecOf(texture));
    ASSERTMSG(material, "material");
    return material;
}

// Replaces the bullet used by all later walks. The record is cleared before anything is loaded, so
// a null file name leaves no closed handle behind and simply turns bullets off.
void CtlTextMlSetBulletArt(const char16_t fileName[], FramePoint artSize, FramePoint viewPos, FramePoint viewSize,
                           FramePoint offset) {
    if (s_bullet.material)
        HandleClose(HandleRecOf(s_bullet.material));
    s_bullet = BulletArt{};
    if (!fileName)
        return;
    s_bullet.material = CtlTextMlMaterialFromFile(fileName, 18);
    s_bullet.artSize  = artSize;
    s_bullet.viewPos  = viewPos;
    s_bullet.viewSize = viewSize;
    s_bullet.offset   = offset;
}

// The image callback may be null, the text callback may not. Neither may start another walk, which
// would clear the stack and floats this one is using.
void CtlTextMlWalk(const CtlTextMlWalkParams& params) {
    ASSERTMSG(params.text, "text");
    ASSERTMSG(params.callbacks.text, "textCallback");
    Walker(params).Run();
}
