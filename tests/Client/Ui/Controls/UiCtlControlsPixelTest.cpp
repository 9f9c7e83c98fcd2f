// The game's small controls, edits and lists drawn on llvmpipe with the
// content set's art (UiCtlPixelRig): each case reads on screen which art
// file and region each control drew, and is compared with its reference
// picture (and against another case's, so that the comparison can fail).
#include <string>

#include "Client/Ui/Controls/UiCtlControls.h"
#include "Client/Ui/UiArtHighlight.h"
#include "Engine/Text/Text.h"
#include "UiCtlPixelRig.h"

namespace {

int32_t PxPlainProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

// A frame that asks its own chain for fill kind K over its content on layer 9.
template <uint32_t K>
int32_t PxFillProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CONTENT_REBUILD) {
        const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(w);
        if (m.layers & 0x200)
            FrameContentAddFill(hdr->frameId, K, 0, m.content, 9, nullptr);
    }
    return FrameDefProc(hdr, w, l);
}

// The input method's state as the event system hands it on: kept for the
// edit to read, and routed to the frame with key focus.
void PxImeState(uint32_t state, uint32_t language) {
    const EvtOsImeData d{0, state, language};
    EvtOsSetImeState(d);
    uint32_t consumed = 0;
    EvtMsg   msg{0, EVENT_IME_STATE, sizeof(d), &consumed, nullptr};
    FrameRouteInput(msg, &d);
}

const char16_t* PxPlain(const char16_t* text) {
    return TextEncodeStringParams(65820, 7, text, 0);
}

// The drop menu's parent: three entries when it opens, the second disabled.
int32_t PxMenuParentProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    if (hdr->msgId == FRAME_MSG_CHILD_NOTIFY) {
        const auto* n = reinterpret_cast<const FrameNotifyRecord*>(w);
        if (n->notifyId == 7 && FrameGetChild(hdr->frameId, n->childCode) == n->childId) {
            const char16_t* labels[3] = {u"Attack", u"Defend", u"Retreat"};
            for (uint32_t i = 0; i < 3; ++i) {
                UiCtlDropMenuEntry e{101 + i, nullptr, nullptr, 0, PxPlain(labels[i])};
                FrameSendMsg(n->childId, i == 1 ? FRAME_MSG_EX + 1 : FRAME_MSG_EX, reinterpret_cast<uintptr_t>(&e), 0);
            }
        }
    }
    return FrameDefProc(hdr, w, l);
}

// Art whose slices or cells share texture blocks with their borders comes
// back from the compressed texture a few steps off its colour: within 7
// steps a channel, still short of the 8 steps of red between files.
bool NearArt(uint32_t got, FileId art, uint32_t region) {
    const uint32_t want = ContentGameUiArtColour(art, region);
    for (uint32_t shift : {0u, 8u, 16u})
        if (std::abs(int((got >> shift) & 0xFF) - int((want >> shift) & 0xFF)) > 7)
            return false;
    return true;
}

class UiCtlControlsPixelTest : public UiCtlPixelRig {
protected:
    FramePoint Mid(FrameId f) const {
        const FrameRect r = FrameGetOuterRect(f);
        return {(r.left + r.right) / 2, (r.bottom + r.top) / 2};
    }
    ::testing::AssertionResult ArtAt(const std::vector<uint32_t>& frame, FramePoint p, FileId art, uint32_t region) {
        return IsArt(At(frame, p.x, p.y), art, region);
    }
    // Pixels of a rectangle (screen units, y up) showing that art region.
    uint32_t CountArtIn(const std::vector<uint32_t>& frame, const FrameRect& r, FileId art, uint32_t region) const {
        uint32_t n = 0;
        for (uint32_t y = uint32_t(r.bottom); y < uint32_t(r.top); ++y)
            for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x)
                n += NearArt(At(frame, float(x), float(y)), art, region);
        return n;
    }
    uint32_t CountNear(const std::vector<uint32_t>& frame, FrameId f, FileId art, uint32_t region) const {
        return CountArtIn(frame, FrameGetOuterRect(f), art, region);
    }
    // A tab page control with two pages, the first shown.
    FrameId TabPages(FrameId page[2]) {
        const FrameId pages = Make(UiCtlTabPageProc, 40, 300, 500, 300);
        for (int32_t c = 0; c < 2; ++c) {
            const CtlPageItem item{uintptr_t(PxPlain(c ? u"Second" : u"First")), 0, c, PxPlainProc, 0};
            page[c] = CtlPageAddPage(pages, &item);
        }
        CtlPageSelectPage(pages, 0);
        return pages;
    }
    FrameId Panel(uint32_t flags, float x, float y) {
        const FrameId f = Make(PxPlainProc, x, y, 100, 60);
        FrameSubclass(f, UiCtlPanelProc, flags);
        FrameContentClear(f);
        return f;
    }
};

TEST_F(UiCtlControlsPixelTest, PanelBordersByClassFlags) {
    struct Row {
        uint32_t flags;
        FileId   art;
    };
    const Row rows[] = {{0, UI_CTL_ART_PANEL},       {0x2, UI_CTL_ART_PANEL_2},  {0x4, UI_CTL_ART_PANEL_4},
                        {0x10, UI_CTL_ART_PANEL_10}, {0x8, UI_CTL_ART_PANEL_WIDE}, {0x8 | 0x2, UI_CTL_ART_PANEL_WIDE}};
    std::vector<FrameId> panels;
    for (uint32_t i = 0; i < std::size(rows); ++i)
        panels.push_back(Panel(rows[i].flags, 20 + 120.0f * float(i), 400));
    // The overlay draws above the content only; the half-tinted border at half strength.
    const FrameId overlay = Panel(UI_CTL_PANEL_OVERLAY, 20, 300);
    const FrameId tinted  = Panel(UI_CTL_PANEL_TINTED, 140, 300);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    for (uint32_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].flags);
        EXPECT_TRUE(ArtAt(frame, Mid(panels[i]), rows[i].art, 4));
    }
    EXPECT_TRUE(ArtAt(frame, Mid(overlay), UI_CTL_ART_PANEL_OVERLAY, 4));
    const uint32_t art = ContentGameUiArtColour(UI_CTL_ART_PANEL, 4);
    uint32_t       half = 0;
    for (uint32_t shift : {0u, 8u, 16u})
        half |= (((art >> shift) & 0xFF) * 0x80 / 0xFF) << shift;
    EXPECT_TRUE(IsColour(At(frame, Mid(tinted).x, Mid(tinted).y), half));
    // Insets: the wide border's, else the plain one's.
    const FrameRect wide = FrameGetInsets(panels[5]), plain = FrameGetInsets(panels[0]);
    EXPECT_EQ(wide.bottom, 9);
    EXPECT_EQ(wide.top, 10);
    EXPECT_EQ(plain.left, 6);
    Compare("CtlPanels", frame, "Buttons");
}

TEST_F(UiCtlControlsPixelTest, LabelsSeparatorsBulletsAndModeIcons) {
    const FrameId label  = Make(UiCtlLabelProc, 20, 600, 300, 30, 0, uintptr_t(PxPlain(u"Label")));
    const FrameId banner = Make(UiCtlBannerLabelProc, 340, 590, 600, 40, 0, uintptr_t(PxPlain(u"Banner")));
    const FrameId line   = Make(UiCtlSeparatorProc, 20, 540, 300, 8);
    const FrameId alt    = Make(UiCtlSeparatorProc, 20, 520, 300, 8, 0x1000);
    const FrameId deco   = Make(UiCtlSeparatorProc, 400, 380, 12, 160, 0x4000 | 0x2000);
    const FrameId on     = Make(UiCtlBulletProc, 20, 460, 13, 13);
    const FrameId off    = Make(UiCtlBulletProc, 60, 460, 13, 13);
    FrameSendMsg(off, 89, 0, 0);
    std::vector<FrameId> icons;
    for (uint32_t i = 0; i < 4; ++i)
        icons.push_back(Make(UiCtlModeIconProc, 500 + 80.0f * float(i), 200, 64, 64, 0, i));
    const FrameId none = Make(UiCtlModeIconProc, 840, 200, 64, 64, 0, UI_MODE_ICONS);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();

    EXPECT_EQ(FrameGetTextStyle(label), 8u);
    const FrameRect b = FrameGetOuterRect(banner);
    EXPECT_TRUE(ArtAt(frame, {b.left + 4, Mid(banner).y}, UI_CTL_ART_BANNER, 3));
    // One pixel high, 3 above the frame's bottom: the art's top texel row.
    for (const auto& [f, art] : {std::pair{line, UI_CTL_ART_SEPARATOR}, std::pair{alt, UI_CTL_ART_SEPARATOR_ALT}}) {
        const FrameRect r = FrameGetOuterRect(f);
        EXPECT_GT(CountArtIn(frame, {r.left, r.bottom + 2, r.right, r.bottom + 5}, art, 0), 250u) << art;
        EXPECT_EQ(CountArtIn(frame, {r.left, r.bottom + 5, r.right, r.top}, art, 0), 0u) << art;
    }
    // The decorated vertical line: the art's middle slice turned upright.
    EXPECT_GT(CountNear(frame, deco, UI_CTL_ART_SEPARATOR_DECO, 4), 100u);
    EXPECT_EQ(FrameMeasure(deco, {0, 0}).width, 12 * FrameGetPixelSize());
    EXPECT_TRUE(ArtAt(frame, Mid(on), UI_CTL_ART_BULLETS, 0));
    EXPECT_TRUE(ArtAt(frame, Mid(off), UI_CTL_ART_BULLETS, 1));
    const uint32_t images[4] = {2, 3, 0, 1};
    for (uint32_t i = 0; i < 4; ++i)
        EXPECT_TRUE(ArtAt(frame, Mid(icons[i]), UI_CTL_ART_MODE_ICONS, images[i])) << "icon " << i;
    EXPECT_EQ(At(frame, Mid(none).x, Mid(none).y), 0u);
    Compare("CtlLabelsAndIcons", frame, "CtlPanels");
}

TEST_F(UiCtlControlsPixelTest, ExpandButtonsFourImages) {
    const FrameId open   = Make(UiCtlBtnExpandProc, 100, 100, 16, 16);
    const FrameId closed = Make(UiCtlBtnExpandProc, 140, 100, 16, 16);
    CtlBtnSetChecked(open, 1);
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, Mid(closed).x, Mid(closed).y);
    std::vector<uint32_t> frame = m_rig->SettledFrame();
    EXPECT_TRUE(ArtAt(frame, Mid(open), UI_CTL_ART_EXPAND, 2));
    EXPECT_TRUE(ArtAt(frame, Mid(closed), UI_CTL_ART_EXPAND, 1));
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, Mid(open).x, Mid(open).y);
    frame = m_rig->SettledFrame();
    EXPECT_TRUE(ArtAt(frame, Mid(open), UI_CTL_ART_EXPAND, 3));
    EXPECT_TRUE(ArtAt(frame, Mid(closed), UI_CTL_ART_EXPAND, 0));
    // The expand button is a check box that toggles on the press.
    PxMouse(EVENT_MOUSE_DOWN, 0, Mid(open).x, Mid(open).y);
    EXPECT_FALSE(CtlBtnIsChecked(open));
    PxMouse(EVENT_MOUSE_UP, 0, Mid(open).x, Mid(open).y);
    m_rig->Step();
}

TEST_F(UiCtlControlsPixelTest, TabsWithTheGroupBoxAndSliders) {
    FrameId       page[2];
    const FrameId pages = TabPages(page);
    const CtlSliderRange range{0, 10};
    const FrameId        on  = Make(UiCtlSliderProc, 600, 400, 200, 32, 0, uintptr_t(&range));
    const FrameId        off = Make(UiCtlSliderProc, 600, 340, 200, 32, 0, uintptr_t(&range));
    CtlSliderSetValue(on, 5);
    FrameEnable(off, 0);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    const FrameId first = FrameGetChild(pages, ~0u), second = FrameGetChild(pages, ~1u);
    ASSERT_TRUE(first && second);
    // The tabs' arts lie next to each other in the set: their corners' pure texels tell them apart.
    EXPECT_GT(CountArt(frame, first, UI_CTL_ART_TAB_CHECKED, 0), 10u);
    EXPECT_EQ(CountArt(frame, first, UI_CTL_ART_TAB, 0), 0u);
    EXPECT_GT(CountArt(frame, second, UI_CTL_ART_TAB, 0), 10u);
    EXPECT_LT(CountArt(frame, second, UI_CTL_ART_TAB_CHECKED, 0), CountArt(frame, second, UI_CTL_ART_TAB, 0));
    EXPECT_TRUE(ArtAt(frame, Mid(page[0]), UI_CTL_ART_GROUP_BOX, 4));
    EXPECT_GT(CountNear(frame, on, UI_CTL_ART_SLIDER_TRACK, 4), 100u);
    EXPECT_GT(CountNear(frame, on, UI_CTL_ART_SLIDER_THUMB, 0), 400u);
    EXPECT_GT(CountNear(frame, off, UI_CTL_ART_SLIDER_TRACK_OFF, 4), 100u);
    EXPECT_GT(CountNear(frame, off, UI_CTL_ART_SLIDER_THUMB_OFF, 0), 400u);
    EXPECT_LT(CountNear(frame, off, UI_CTL_ART_SLIDER_TRACK, 4), CountNear(frame, off, UI_CTL_ART_SLIDER_TRACK_OFF, 4) / 10);
    Compare("CtlTabsAndSliders", frame, "CtlPanels");
}

TEST_F(UiCtlControlsPixelTest, EditBoxesByFocusAndReadOnlyAndTheImeIndicator) {
    const FrameId plain    = Make(UiCtlEditProc, 40, 500, 300, 30, CTL_EDIT_STYLE_ENABLE_IME);
    const FrameId focused  = Make(UiCtlEditProc, 40, 450, 300, 30, CTL_EDIT_STYLE_ENABLE_IME);
    const FrameId readOnly = Make(UiCtlEditProc, 40, 400, 300, 30);
    CtlEditSetText(focused, u"Typed");
    FrameSendMsg(readOnly, 90, 1, 0);
    FrameSetKeyFocus(focused);
    std::vector<uint32_t> frame = m_rig->SettledFrame();
    EXPECT_GT(CountNear(frame, plain, UI_CTL_ART_EDIT, 4), 1000u);
    EXPECT_GT(CountNear(frame, focused, UI_CTL_ART_EDIT_FOCUS, 4), 1000u);
    EXPECT_LT(CountNear(frame, focused, UI_CTL_ART_EDIT, 4), CountNear(frame, focused, UI_CTL_ART_EDIT_FOCUS, 4) / 10);
    Compare("CtlEdits", frame, "CtlPanels");
    // Read-only with key focus: the plain art.
    FrameSetKeyFocus(readOnly);
    frame = m_rig->SettledFrame();
    EXPECT_GT(CountNear(frame, readOnly, UI_CTL_ART_EDIT, 4), 1000u);

    // The input method on: the indicator image for each language and state
    // (after the tick in which the edit takes the focus over).
    FrameSetKeyFocus(focused);
    m_rig->Step();
    struct Row {
        uint32_t language, state, image;
    };
    const FrameRect e = FrameGetOuterRect(focused);
    for (const Row& row : {Row{2, 0x00030000, 7}, Row{3, 0x00020000, 17}, Row{1, 1, 1}}) {
        SCOPED_TRACE(row.image);
        PxImeState(row.state, row.language);
        frame = m_rig->SettledFrame();
        EXPECT_GT(CountArt(frame, focused, UI_CTL_ART_IME_INDICATORS, row.image), 100u);
        if (row.image == 17)
            Compare("CtlEditIme17", frame, "CtlEdits");
    }
    // Without key focus no indicator, whatever the state.
    FrameSetKeyFocus(0);
    frame = m_rig->SettledFrame();
    EXPECT_EQ(CountArt(frame, focused, UI_CTL_ART_IME_INDICATORS, 1), 0u);
    (void)e;
    PxImeState(0, 0);
}

TEST_F(UiCtlControlsPixelTest, AutoCompleteListFlippedAndNot) {
    // Lists placed below and above their edit, as the auto-complete edit places them.
    const FrameId editLow  = Make(PxPlainProc, 100, 400, 200, 30);
    const FrameId editHigh = Make(PxPlainProc, 400, 200, 200, 30);
    const FrameId below    = FrameCreate(editLow, 0, 1, UiCtlAutoCompleteListProc, 0, nullptr);
    FrameSetRect(below, {0, -120}, {200, 120});
    const FrameId above = FrameCreate(editHigh, 0, 1, UiCtlAutoCompleteListProc, 0, nullptr);
    FrameSetRect(above, {0, 30}, {200, 120});
    FrameLayoutPass();
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    EXPECT_FALSE(UiCtlAutoCompleteListIsFlipped(below));
    EXPECT_TRUE(UiCtlAutoCompleteListIsFlipped(above));
    const FrameRect lb = FrameGetOuterRect(below), la = FrameGetOuterRect(above);
    // The art's top slices (regions 0 to 2) at the top when not flipped, at the bottom when flipped.
    const auto top = [&](const FrameRect& r) { return FrameRect{r.left, r.top - 10, r.right, r.top}; };
    const auto bottom = [&](const FrameRect& r) { return FrameRect{r.left, r.bottom, r.right, r.bottom + 10}; };
    EXPECT_GT(CountArtIn(frame, top(lb), UI_CTL_ART_AUTO_COMPLETE, 1), 100u);
    EXPECT_EQ(CountArtIn(frame, bottom(lb), UI_CTL_ART_AUTO_COMPLETE, 1), 0u);
    EXPECT_GT(CountArtIn(frame, bottom(la), UI_CTL_ART_AUTO_COMPLETE, 1), 100u);
    EXPECT_EQ(CountArtIn(frame, top(la), UI_CTL_ART_AUTO_COMPLETE, 1), 0u);
    EXPECT_EQ(FrameGetInsets(below).top, 2);
    EXPECT_EQ(FrameGetInsets(above).top, 4);
    Compare("CtlAutoCompleteLists", frame, "CtlPanels");
}

TEST_F(UiCtlControlsPixelTest, ListWithASelectedRowAndDropLists) {
    const FrameId list = Make(UiCtlListProc, 40, 300, 300, 200);
    for (const char16_t* text : {u"Alpha", u"Beta", u"Gamma"}) {
        CtlListItem c{};
        c.fieldMask = CtlListItem::FIELD_TEXT;
        c.text      = PxPlain(text);
        CtlListInsertRow(list, &c);
    }
    CtlListSelect(list, 1);
    const FrameId closed = Make(UiCtlDropListProc, 400, 450, 200, 32);
    const FrameId open   = Make(UiCtlDropListProc, 640, 450, 200, 32);
    const FrameId hover  = Make(UiCtlDropListProc, 880, 450, 200, 32);
    const FrameId off    = Make(UiCtlDropListProc, 400, 380, 200, 32);
    for (FrameId d : {closed, open, hover, off}) {
        CtlDropListAddItem(d, PxPlain(u"First"), 1);
        CtlDropListAddItem(d, PxPlain(u"Second"), 2);
    }
    FrameEnable(off, 0);
    CtlDropListOpen(open);
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, Mid(hover).x, Mid(hover).y);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    EXPECT_GT(CountNear(frame, list, UI_ART_SELECTED, 4), 100u);
    EXPECT_GT(CountNear(frame, closed, UI_CTL_ART_DROP, 4), 500u);
    EXPECT_GT(CountNear(frame, open, UI_CTL_ART_DROP_OPEN, 4), 500u);
    EXPECT_GT(CountNear(frame, off, UI_CTL_ART_DROP_OFF, 4), 500u);
    // Under the pointer the hover art lies over the box, 3 units inside it.
    EXPECT_LT(CountNear(frame, hover, UI_CTL_ART_DROP, 4), CountNear(frame, closed, UI_CTL_ART_DROP, 4) / 2);
    // The open list's frame art below the box.
    const FrameId listFrame = FrameGetChild(open, CTL_LIST);
    ASSERT_TRUE(listFrame);
    EXPECT_GT(CountNear(frame, listFrame, UI_CTL_ART_DROP_LIST_FRAME, 4), 100u);
    Compare("CtlListAndDropLists", frame, "CtlPanels");
}

// What each class answers to the insets message, by state: asked of live
// frames, so that a class passing the message on would show its base's.
TEST_F(UiCtlControlsPixelTest, InsetsPerClassAndState) {
    FrameId       page[2];
    const FrameId pages = TabPages(page);
    const FrameId next = Make(UiCtlImeNextBtnProc, 600, 600, 40, 30);
    const FrameId prev = Make(UiCtlImePrevBtnProc, 660, 600, 40, 30);
    const FrameId pageBtn = Make(UiCtlImePageBtnProc, 720, 600, 40, 30);
    m_rig->SettledFrame();
    struct Row {
        const char* name;
        FrameId     frame;
        FrameRect   insets;
    };
    const Row rows[] = {
        {"edit", Make(UiCtlEditProc, 600, 500, 200, 30), {6, 3, 6, 3}},
        {"drop list", Make(UiCtlDropListProc, 600, 450, 200, 32), {14, 9, 36, 11}},
        {"drop list frame", Make(UiCtlDropListFrameProc, 600, 300, 200, 100), {4, 4, 4, 2}},
        {"selectable text", Make(UiCtlSelectableTextProc, 600, 250, 200, 20), {1, 0, 1, 2}},
        {"banner", Make(UiCtlBannerLabelProc, 600, 200, 300, 40, 0, uintptr_t(PxPlain(u"Banner"))), {12, 8, 12, 8}},
        {"bullet", Make(UiCtlBulletProc, 600, 150, 13, 13), {0, 0, 2, 0}},
        {"expand", Make(UiCtlBtnExpandProc, 650, 150, 16, 16), {0, 0, 0, 0}},
        {"tab page", pages, {0, 0, 0, 0}},
        {"group box", page[0], {8, 8, 8, 12}},
        {"tab checked", FrameGetChild(pages, ~0u), {16, 4, 16, 12}},
        {"tab", FrameGetChild(pages, ~1u), {16, 2, 16, 14}},
        {"next", next, {4, 4, 4, 4}},
        {"previous", prev, {4, 4, 4, 4}},
        {"page button", pageBtn, {10, 10, 10, 10}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(r.frame);
        const FrameRect got = FrameGetInsets(r.frame);
        EXPECT_EQ(got.left, r.insets.left);
        EXPECT_EQ(got.bottom, r.insets.bottom);
        EXPECT_EQ(got.right, r.insets.right);
        EXPECT_EQ(got.top, r.insets.top);
    }
    // Pushed: the caption moves 2 units right and down.
    struct Pushed {
        const char* name;
        FrameId     frame;
        FrameRect   insets;
    };
    for (const Pushed& p : {Pushed{"next", next, {6, 2, 2, 6}}, Pushed{"previous", prev, {6, 2, 2, 6}},
                            Pushed{"page button", pageBtn, {12, 8, 8, 12}}}) {
        SCOPED_TRACE(p.name);
        PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, Mid(p.frame).x, Mid(p.frame).y);
        PxMouse(EVENT_MOUSE_DOWN, 0, Mid(p.frame).x, Mid(p.frame).y);
        ASSERT_TRUE(CtlBtnIsPushed(p.frame));
        const FrameRect got = FrameGetInsets(p.frame);
        EXPECT_EQ(got.left, p.insets.left);
        EXPECT_EQ(got.bottom, p.insets.bottom);
        EXPECT_EQ(got.right, p.insets.right);
        EXPECT_EQ(got.top, p.insets.top);
        PxMouse(EVENT_MOUSE_MOVE, 0, 1200, 50);
        PxMouse(EVENT_MOUSE_UP, 0, 1200, 50);
        m_rig->Step();
    }
}

// The open menu's entries: the label white-ish, the disabled one grey, the
// one under the pointer gold over the highlight art.
TEST_F(UiCtlControlsPixelTest, DropMenuEntriesOneDisabledOneUnderThePointer) {
    const FrameId parent = Make(PxPlainProc, 0, 0, float(kPxW), float(kPxH));
    const UiCtlDropMenuCreate create{UiCtlToggleProc, 0};
    const FrameId menu = FrameCreate(parent, 0, 50, UiCtlDropMenuProc, reinterpret_cast<uintptr_t>(&create), nullptr);
    FrameSubclass(parent, PxMenuParentProc, 0);
    FrameSetRect(menu, {200, 500}, {24, 24});
    FrameLayoutPass();
    FrameId button = 0;
    FrameSendMsg(menu, FRAME_MSG_EX + 3, 0, reinterpret_cast<uintptr_t>(&button));
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, Mid(button).x, Mid(button).y);
    PxMouse(EVENT_MOUSE_DOWN, 0, Mid(button).x, Mid(button).y);
    PxMouse(EVENT_MOUSE_UP, 0, Mid(button).x, Mid(button).y);
    m_rig->SettledFrame();
    const FrameId list = FrameGetChild(menu, 1);
    ASSERT_TRUE(list);
    FrameId entry[3];
    for (uint32_t i = 0; i < 3; ++i) {
        entry[i] = CtlFrameListGetItemFrameId(list, i);
        ASSERT_TRUE(entry[i]);
    }
    PxMouse(EVENT_MOUSE_MOVE, EVT_OS_NO_BUTTON, Mid(entry[2]).x, Mid(entry[2]).y);
    const std::vector<uint32_t> frame = m_rig->SettledFrame();
    // The list hangs below the button.
    EXPECT_EQ(FrameGetOuterRect(list).top, FrameGetOuterRect(menu).bottom);
    for (FrameId e : entry) {
        const FrameRect r = FrameGetOuterRect(e);
        ASSERT_TRUE(r.left >= 0 && r.bottom >= 0 && r.right <= kPxW && r.top <= kPxH && r.right > r.left && r.top > r.bottom)
            << "entry at " << r.left << "," << r.bottom << " .. " << r.right << "," << r.top;
    }
    // Glyph cores in the label's colour (within the blending of their edges).
    const auto count = [&](FrameId f, uint32_t rgb) {
        const FrameRect r = FrameGetOuterRect(f);
        uint32_t        n = 0;
        for (uint32_t y = uint32_t(r.bottom); y < uint32_t(r.top); ++y)
            for (uint32_t x = uint32_t(r.left); x < uint32_t(r.right); ++x) {
                const uint32_t got = At(frame, float(x), float(y));
                bool           near = true;
                for (uint32_t shift : {0u, 8u, 16u})
                    near = near && std::abs(int((got >> shift) & 0xFF) - int((rgb >> shift) & 0xFF)) <= 20;
                n += near;
            }
        return n;
    };
    // Each label mostly in its own colour (edges blended over the dark art
    // pass through the others' a little).
    const uint32_t normal = 0xF0F0F0, disabled = 0xA0A0A0, hovered = 0xFFEAB8;
    const uint32_t colours[3] = {normal, disabled, hovered};
    for (uint32_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const uint32_t own = count(entry[i], colours[i]);
        EXPECT_GT(own, 10u);
        for (uint32_t other = 0; other < 3; ++other)
            if (other != i) {
                EXPECT_GT(own, 2 * count(entry[i], colours[other])) << std::hex << colours[other];
            }
    }
    // The highlight art's border only around the entry under the pointer.
    const auto highlight = [&](FrameId f) {
        uint32_t n = 0;
        for (uint32_t region = 0; region < 9; ++region)
            n += CountNear(frame, f, UI_ART_HIGHLIGHT, region);
        return n;
    };
    EXPECT_GT(highlight(entry[2]), 10u);
    EXPECT_EQ(highlight(entry[0]), 0u);
    EXPECT_EQ(highlight(entry[1]), 0u);
    Compare("CtlDropMenu", frame, "CtlPanels");
}

}  // namespace
