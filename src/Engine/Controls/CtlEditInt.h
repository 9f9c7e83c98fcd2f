// The edit control's object, shared by the one-line edit (CtlEdit.cpp) and
// the multi-line edit (CtlEditMl.cpp), which overrides drawing, hit testing,
// the vertical keys, the wheel and its scroll bar's notifications.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"

// What the drawing shows: the display text and the visual focus.
struct CtlEditVisual {
    std::u16string text;
    uint32_t       primary = 0, secondary = 0, cursorIndex = 0, selectionIndex = 0;
    bool           blinkSelection = false, showCaret = false, hintShown = false;
};

class CtlEditObj {
public:
    virtual ~CtlEditObj() = default;

    // The virtual operations, in slot order.
    virtual void Destroy();
    virtual bool HitTest(FramePoint point);
    virtual void SetText(const char16_t text[]);
    virtual void Draw(const FrameMsgContentRebuild& m);
    virtual void Created();
    // False when the frame did not survive the key.
    virtual bool KeyDown(const uint32_t key[3]);
    virtual bool ButtonDown(const FrameMouseMsg& m);
    virtual void Wheel(float) {}
    virtual void ChildNotify(const FrameNotifyRecord&) {}

    // ---- Shared operations ----
    uint32_t Length() const { return uint32_t(m_text.size() - 1); }
    bool     Has(uint32_t styleBits) const;
    bool     IsActiveIme() const;
    void     ImeRequest(uint32_t op, uint32_t a = 0, uint32_t b = 0);
    void     HandTextToIme();
    void     HandSelectionToIme();
    // Refused: 0.
    char16_t Filter(char16_t ch, char16_t prev, char16_t next) const;
    void     Normalize(bool whole, bool inform);
    void     Redraw();
    bool     Notify(uint32_t id);
    bool     HintShown() const;
    CtlEditVisual Visual() const;
    void     DeleteSelection();
    // Collapses caret and anchor to the end of the inserted text.
    void     Insert(const char16_t text[], uint32_t count);
    bool     TypeChar(char16_t ch);
    void     SelectionText(std::u16string* out) const;
    void     Copy();
    bool     Cut();
    bool     Paste();
    bool     FocusChanged(bool gained);
    void     ImeTeardown(bool notify);
    bool     Composition(const FrameImeComposition& c);
    void     ImeSelection(const uint32_t rec[3]);
    void     CapsWarning(bool on);
    void     CapsWarningFadeOut();
    void     OskOpen();
    void     PlaceImeWindows(float contentWidth);
    void     CompleteCompositionIfActive();
    // Character boundaries that keep a surrogate pair whole.
    uint32_t PrevChar(uint32_t i) const;
    uint32_t NextChar(uint32_t i) const;
    uint32_t WordStartBefore(uint32_t i) const;
    uint32_t WordStartAfter(uint32_t i) const;
    // The width of the first n characters of a text on one line.
    float    Width(const char16_t text[], uint32_t n) const;
    // The index in [0, n] nearest to x in a one-line layout of text.
    uint32_t IndexAt(const char16_t text[], uint32_t n, float x) const;
    void     DrawMarksAndClauses(const CtlEditVisual& v, uint32_t first, uint32_t term, float x0,
                                 const FrameTextLine& line, const FrameMsgContentRebuild& m);
    void     DrawFill(uint32_t kind, const FrameRect& rect, uint32_t layer, const FrameMsgContentRebuild& m);

    FrameId                       frame              = 0;
    uint32_t                      cursorIndex        = 0;
    uint32_t                      selectionTermIndex = 0;
    std::vector<CtlEditImeClause> clauses;
    bool                          composing = false, imeOn = false, ownTarget = false;
    uint32_t                      imeActive = 0, imeValue = 0;
    float                         caretX = 0, caretY = 0;
    bool                          laidOut = false, oskShown = false, oskPending = false;
    float                         scrollX        = 0;
    uint32_t                      m_maxCharCount = 0xFFFF;
    bool                          readOnly       = false;
    std::vector<char16_t>         m_text{0};
    CtlTextStore                  hint;
    std::vector<CtlEditMark>      marks;
    float                         pressX = 0, pressY = 0;
};

CtlEditObj* CtlEditMlCreate();
// Input-method requests to the graphics device that owns the window
// (0 off, 1 on, 2 close the candidate list, 3 choose a candidate, 4 show a
// page, 5 cancel the composition, 6 complete it). A tap, when set, sees each
// request before the device does (tests).
void CtlEditImeRequest(uint32_t op, uint32_t a, uint32_t b);
using CtlEditImeTap = void (*)(uint32_t op, uint32_t a, uint32_t b);
void CtlEditSetImeTap(CtlEditImeTap tap);
// The process-wide active edit (the frame that last gained key focus).
FrameId CtlEditGetActive();
