/*
 * Supplies the alert's link control, a button drawn as underlined text whose colour follows the
 * mouse and which gets a dotted box while it has the focus. A press reaches the alert through the
 * key ALERT_CTL_LINK.
 */
#include "Client/Alert/AlertCtl.h"

#include "Base/Rtl/Str.h"

namespace {

class Link : public DnCtl {
public:
    Link(const WndRect& r, uint32_t normal, uint32_t hover, uint32_t textFlags)
        : DnCtl(ALERT_CTL_LINK, r, DNCTL_BUTTON | DNCTL_HOVERABLE | DNCTL_TABSTOP),
          m_normal(normal), m_hover(hover), m_textFlags(textFlags | DNTEXT_UNDERLINE) {}

    void Paint(const DnPaintCtx& ctx) override {
        if (!Text())
            return;
        DnDlgDrawText(ctx, flags & DNCTL_HOVERED ? m_hover : m_normal, Rect(), m_textFlags, Text());
        if (!(flags & DNCTL_FOCUSED))
            return;
        // The focus box goes round the text, not round the whole line the
        // control takes.
        uint32_t font = uint32_t(ctx.fonts[DnDlgFontIndex(m_textFlags)]);
        char16_t wide[1024];
        StrUtf8ToUnicode(wide, Text(), 1024);
        int32_t textWidth = WndMeasureText(ctx.owner, font, wide);
        // The box ends 2 past the text but never beyond the control: from left 16 with right 584,
        // a width of 100 gives 118 and a width of 600 gives 584.
        int32_t textRight = left + textWidth + 2 < right ? left + textWidth + 2 : right;
        int32_t textLow   = top + WndGetFontHeight(ctx.owner, font) + 3;
        DnDlgDrawFocusDots(ctx, 0xFF000000, {left - 2, top - 1, textRight, textLow});
    }

    uint32_t m_normal, m_hover, m_textFlags;
};

}  // namespace

DnCtl* AlertCtlLink(const WndRect& rect, uint32_t normal, uint32_t hover, uint32_t textFlags,
                    const char text[]) {
    DnCtl* link = new Link(rect, normal, hover, textFlags);
    // The length counts the terminating zero, since Paint reads the text back as a C string.
    link->SetData(text, uint32_t(StrLenA(text)) + 1);
    return link;
}
