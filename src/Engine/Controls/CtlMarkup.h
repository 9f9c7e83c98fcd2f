// The marked-up text's walk: the tag parser and the pen that lays snippets and
// images out in a rectangle, with the callbacks that measure, draw or make
// children. The control (CtlTextMlProc) runs it; tests, the fuzz target and
// the benchmark run it directly on a frame. One walk at a time (module-wide
// style stack, interactive thread).
#pragma once
#include <cstdint>
#include <vector>

#include "Engine/Controls/Ctl.h"

constexpr uint32_t CTL_TEXT_ML_TEXT_CHARS = 128;  // terminator included

struct CtlTextMlStyle {
    int32_t   anchorId;
    ColorArgb anchorColor;
    int32_t   anchorStyle;
    ColorArgb anchorHoverColor;
    ColorArgb textColor;  // alpha 0: the text style's own colour
    int32_t   flags;
    int32_t   font;  // -1: the frame's own
    int32_t   indent;
    int32_t   isAnchor;
    char16_t  anchorText[CTL_TEXT_ML_TEXT_CHARS];
};
CtlTextMlStyle CtlTextMlDefaultStyle();

// One snippet of text for the text callback. region.top is the current
// line's top; pen.x is where the snippet starts on that line (from the
// region's left). The callback sets used (at most count), bounds and pen:
// x where the next snippet continues on its last line, y (<= 0) the offset
// of that line from region.top.
struct CtlTextMlSnippet {
    const CtlTextMlStyle* style;
    const char16_t*       text;
    uint32_t              count;
    FrameRect             region;
    FramePoint            pen;
    uint32_t              used;
    FrameRect             bounds;
    bool                  hasBounds;
};
// An image or a bullet placed at rect. material is the image list's or the
// bullet's (not owned), or null for an archive file image (fileId).
struct CtlTextMlImage {
    const CtlTextMlStyle* style;
    HGrMaterial           material;
    uint32_t              fileId;
    FrameRect             rect;
    FramePoint            artSize, viewPos, viewSize;
};
struct CtlTextMlCallbacks {
    void (*text)(void* user, CtlTextMlSnippet* snippet);
    void (*image)(void* user, const CtlTextMlImage* image);  // may be null
    void* user;
};

struct CtlTextMlWalkParams {
    FrameId               frameId;  // fonts and text layout
    CtlTextMlStyle        defaultStyle;
    float                 fontHeight;  // the control's own
    FrameRect             rect;
    FrameRect*            outBounds;  // may be null; stays {0,0,0,0} when nothing was laid out
    const char16_t*       text;
    uint32_t              imageCount;
    const HGrMaterial*    images;
    CtlTextMlCallbacks    callbacks;
};
void CtlTextMlWalk(const CtlTextMlWalkParams& params);

// The measuring text callback; user is a CtlTextMlMeasureUser.
struct CtlTextMlMeasureUser {
    FrameId  frameId;
    uint32_t layoutFlags;
    bool     skipAnchors;  // the control's style 0x4000: anchors take no room
};
void CtlTextMlMeasureSnippet(void* user, CtlTextMlSnippet* snippet);
// A snippet laid out from the pen: measured, or added to content layer 6
// (draw), with its lines appended when lines is not null.
void CtlTextMlLayoutSnippet(FrameId frameId, uint32_t layoutFlags, CtlTextMlSnippet* snippet, bool draw,
                            std::vector<FrameTextLine>* lines);
