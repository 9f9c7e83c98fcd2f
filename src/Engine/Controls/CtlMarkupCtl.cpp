// The marked-up text control: keeps the coded text and its decoding, runs the
// walk to measure, to draw its text, and to make its children (a text button
// per anchor piece, an image per picture and bullet), and reports anchor
// clicks to its parent.
#include <algorithm>
#include <string>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Handle.h"
#include "Base/Rtl/Pool.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Controls/CtlMarkup.h"
#include "Engine/Controls/CtlMarkupInt.h"

namespace {

// Keeps one buffer of coded text and appends its decoded form once the decode request is answered;
// nothing is measured, drawn or given children before that. Setting text or images stores the
// input and requests decoding, and the answer, after an optional edit by the parent, starts a new
// layout. Measuring, drawing, creating children and collecting anchors are separate runs of the
// same walk that differ in rectangle and callbacks, so their snippet callbacks must move the pen
// alike for the results to line up. Clicks on anchor children are translated back to anchor ids
// for the parent. The functions at the end only wrap messages to the procedure.
constexpr uint32_t TEXT_LAYER      = 6;
constexpr uint32_t TEXT_LAYER_MASK = 1u << TEXT_LAYER;
// Child codes: the procedure decides by them which notification counts as a click and how to read
// the child's user value. A text anchor stores an index into anchorParams there, an image anchor
// the anchor id itself.
constexpr uint32_t CODE_IMAGE = 0, CODE_ANCHOR_IMAGE = 1, CODE_ANCHOR_TEXT = 2;
// Anchors collected with no size limit: under the text layout's own bound of
// 1000 lines a call.
constexpr float UNLIMITED = 8388608.0f;

struct AnchorParam {
    int32_t  anchorId;
    char16_t text[CTL_TEXT_ML_TEXT_CHARS];
};
// Shared by every instance of the control. Blocks come from ChildSnippet and go back through
// ReleaseAnchorParams.
BlockPool s_anchorPool;

// Per-frame state, created and destroyed by the procedure. The vectors of pointers and handles
// don't free what they point to, so ReleaseAnchorParams and CloseImages must run before the object
// goes.
struct TextMlObj {
    std::vector<char16_t>    text;  // coded text, terminator, decoded text, terminator
    // Index into text of the first decoded character, or -1 while no decoded text is there. It is
    // an index because a pointer would dangle when text grows. Coded "ab" takes 3 units with its
    // terminator, so decoded text starts at 3.
    int32_t                  decodedStart = -1;
    // Nonzero: each decoded text is offered to the parent for editing (notification 9) before it
    // is laid out.
    int32_t                  parentFilter = 0;
    FrameId                  frameId      = 0;
    CtlTextMlStyle           defaultStyle = CtlTextMlDefaultStyle();
    // Owns the strings that the entries of anchorList point to, index for index. Both stay until
    // the next CollectAnchors.
    std::vector<std::u16string> anchorTexts;
    std::vector<CtlTextMlAnchor> anchorList;
    // The anchor children's parameters; a child's user value is its index.
    std::vector<AnchorParam*> anchorParams;
    // Owned handles, lent to the walk as a plain array. They belong to the current coded text and
    // are closed when a new one is set.
    std::vector<HGrMaterial>  images;

    // The pointer holds only until text is next changed. Null means there is nothing to walk yet,
    // which callers check before they build walk parameters.
    const char16_t* Decoded() const { return decodedStart >= 0 ? text.data() + decodedStart : nullptr; }
    void ReleaseAnchorParams() {
        for (AnchorParam* p : anchorParams)
            BlockPoolFree(&s_anchorPool, p);
        anchorParams.clear();
    }
    void CloseImages() {
        for (HGrMaterial m : images)
            HandleClose(HandleRecOf(m));
        images.clear();
    }
};

// What messages 86 and 87 carry in wparam; capacity counts char16_t units with the terminator.
struct AnchorTextRecord {
    int32_t  anchorId;
    uint32_t capacity;
};

uint32_t LayoutFlags(uint32_t style) {
    return (style & CTL_TEXT_ML_STYLE_SNIPPETS) ? uint32_t(FRAME_TEXT_SINGLE_LINE) : 0u;
}

// The common setup for each walk. Text and images are borrowed from obj, so obj must not change
// them while the walk runs. outBounds stays null from the zero initialisation; only the measuring
// case fills it in.
CtlTextMlWalkParams WalkParams(FrameId id, const TextMlObj* obj, const FrameRect& rect, CtlTextMlCallbacks callbacks) {
    CtlTextMlWalkParams p{};
    p.frameId      = id;
    p.defaultStyle = obj->defaultStyle;
    p.fontHeight   = FrameGetFontHeight(id);
    p.rect         = rect;
    p.text         = obj->Decoded();
    p.imageCount   = uint32_t(obj->images.size());
    p.images       = obj->images.data();
    p.callbacks    = callbacks;
    return p;
}

// For changes that keep the decoded text but alter its look: size, children and drawn text all
// depend on the default style, so both the layout and the content are renewed.
void Refresh(FrameId id) {
    FrameInvalidateLayout(id);
    FrameUpdateLayout(id);
    FrameContentClear(id);
}

void RequestDecode(FrameId id, TextMlObj* obj, uint32_t code) {
    // The result may come at once and grow the text: the request reads a copy.
    std::vector<char16_t> coded(obj->text.begin(), obj->text.begin() + ptrdiff_t(std::char_traits<char16_t>::length(obj->text.data()) + 1));
    FrameRequestDecodedText(id, coded.data(), code);
}

// Replaces the whole buffer, so the old decoded text goes too. decodedStart must be -1 before the
// request, since the answer may arrive inside it and OnDecoded ignores answers while decoded text
// is present.
void SetCoded(FrameId id, TextMlObj* obj, const char16_t coded[]) {
    obj->text.assign(coded, coded + std::char_traits<char16_t>::length(coded) + 1);
    obj->decodedStart = -1;
    RequestDecode(id, obj, 0);
}

// ---- Content build ----------------------------------------------------------------------

struct BuildUser {
    FrameId  frameId;
    uint32_t layoutFlags;
    bool     skipAnchors;
};
// Draws plain text into the text layer. With skipAnchors the anchor is reported as fully used with
// the pen untouched, so the following text closes up, just as the measuring callback does it.
void BuildSnippet(void* user, CtlTextMlSnippet* s) {
    const auto& u = *static_cast<const BuildUser*>(user);
    if (s->style->isAnchor && u.skipAnchors) {
        s->used = s->count;
        return;
    }
    // Anchor text is drawn by its children; here the pen only moves past it.
    CtlTextMlLayoutSnippet(u.frameId, u.layoutFlags, s, !s->style->isAnchor, nullptr);
}

// ---- Anchor collection ---------------------------------------------------------------

void CollectSnippet(void* user, CtlTextMlSnippet* s) {
    // No layout is needed to gather anchors, so every snippet is consumed whole and the pen stays
    // put. The text pointer is left null here and filled in by CollectAnchors.
    auto* obj = static_cast<TextMlObj*>(user);
    if (s->style->isAnchor) {
        obj->anchorTexts.emplace_back(s->text, s->count);
        obj->anchorList.push_back({s->style->anchorId, nullptr});
    }
    s->used = s->count;
}

void CollectAnchors(FrameId id, TextMlObj* obj) {
    obj->anchorTexts.clear();
    obj->anchorList.clear();
    CtlTextMlWalk(WalkParams(id, obj, {0, 0, UNLIMITED, UNLIMITED}, {CollectSnippet, nullptr, obj}));
    // The pointers are taken only after the walk. While anchorTexts still grows, a reallocation
    // moves the strings, and short ones keep their characters inside the string object, so earlier
    // c_str() results would dangle.
    for (size_t i = 0; i < obj->anchorList.size(); ++i)
        obj->anchorList[i].text = obj->anchorTexts[i].c_str();
    CtlTextMlAnchorList list{obj->anchorList.empty() ? nullptr : obj->anchorList.data(),
                             uint32_t(obj->anchorList.size())};
    // The list record lives on this stack frame, so it is good only during the notification.
    FrameNotifyParent(id, 7, reinterpret_cast<uintptr_t>(&list), 0);
}

// ---- Children -------------------------------------------------------------------------

struct ChildUser {
    FrameId    frameId;
    uint32_t   style;
    TextMlObj* obj;
    std::vector<FrameTextLine> lines;
};

void ChildSnippet(void* user, CtlTextMlSnippet* s) {
    auto& u = *static_cast<ChildUser*>(user);
    if (!s->style->isAnchor) {
        // Plain text makes no child but must still be laid out, as the anchors after it start from
        // the pen it leaves.
        CtlTextMlLayoutSnippet(u.frameId, LayoutFlags(u.style), s, false, nullptr);
        return;
    }
    // No button is made when the parent handles anchors, and the pen doesn't move, matching
    // BuildSnippet and the measuring callback.
    if (u.style & CTL_TEXT_ML_STYLE_ANCHORS_TO_PARENT) {
        s->used = s->count;
        return;
    }
    u.lines.clear();
    CtlTextMlLayoutSnippet(u.frameId, LayoutFlags(u.style), s, false, &u.lines);
    const CtlTextMlStyle& st = *s->style;
    // One button per laid-out line: an anchor wrapped over two lines becomes two buttons, each
    // with its own parameter block holding the same id and anchorText. Lines with no drawn
    // characters are skipped.
    for (const FrameTextLine& line : u.lines) {
        if (!line.drawn)
            continue;
        auto* param     = static_cast<AnchorParam*>(BlockPoolAlloc(&s_anchorPool, sizeof(AnchorParam), "CtlTextMl::AnchorParam"));
        param->anchorId = st.anchorId;
        // Copies the full fixed-size array, terminator included; both arrays have
        // CTL_TEXT_ML_TEXT_CHARS elements.
        std::copy(std::begin(st.anchorText), std::end(st.anchorText), param->text);
        u.obj->anchorParams.push_back(param);
        const uint32_t style = (u.style & CTL_TEXT_ML_STYLE_ANCHOR_ON_PRESS) ? uint32_t(CTL_TEXT_BTN_STYLE_CLICK_ON_PRESS) : 0u;
        const FrameId  child = FrameCreate(u.frameId, style, CODE_ANCHOR_TEXT, CtlTextBtnProc, 0, nullptr);
        // The index of the block just pushed: the third anchor piece gets 2. ParamOf turns it back
        // into the block.
        FrameSetUserValue(child, uint32_t(u.obj->anchorParams.size() - 1));
        CtlTextBtnSetText(child, line.start, line.drawn);
        ColorArgb color = st.anchorColor, hover = st.anchorHoverColor;
        FrameSendMsg(child, 90, reinterpret_cast<uintptr_t>(&color), 0);
        FrameSendMsg(child, 92, reinterpret_cast<uintptr_t>(&hover), 0);
        CtlTextBtnSetStyle(child, uint32_t(st.anchorStyle));
        // Rectangles have top above bottom, so the position is the left bottom corner and the
        // height is top minus bottom.
        FrameSetRect(child, {line.rect.left, line.rect.bottom},
                     {line.rect.right - line.rect.left, line.rect.top - line.rect.bottom});
    }
}

void ChildImage(void* user, const CtlTextMlImage* image) {
    auto&       u        = *static_cast<ChildUser*>(user);
    const bool  anchor   = image->style->isAnchor;
    HGrMaterial material = image->material;
    HGrMaterial owned    = nullptr;
    // A null material means an archive file image. Only the handle opened here is closed below;
    // materials from the image list or a bullet are borrowed and must be left open.
    if (!material) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(image->fileId, name);
        material = owned = CtlTextMlMaterialFromFile(name, 410);
    }
    const FrameRect& r = image->rect;
    // The view is passed as fractions of the whole art. For art 64 by 32 with a 32 by 32 view at x
    // 32, the size fractions are 0.5 and 1 and the x offset is 0.5.
    CtlImgImage      rec{material,
                    {image->viewSize.x / image->artSize.x, image->viewSize.y / image->artSize.y},
                    {image->viewPos.x / image->artSize.x, image->viewPos.y / image->artSize.y},
                    {r.right - r.left, r.top - r.bottom}};
    const FrameId child =
        FrameCreate(u.frameId, 0, anchor ? CODE_ANCHOR_IMAGE : CODE_IMAGE, CtlImgProc, reinterpret_cast<uintptr_t>(&rec), nullptr);
    if (owned)
        HandleClose(HandleRecOf(owned));
    if (anchor) {
        FrameSetMouseFlags(child, FRAME_MOUSE_LEFT | FRAME_MOUSE_HOVER, 0);
        // Here the user value is the anchor id itself, not an index, so ParamOf must not be used
        // on image children.
        FrameSetUserValue(child, uint32_t(image->style->anchorId));
    } else {
        FrameSetMouseFlags(child, 0, 0xFFFFFFFFu);
    }
    FrameSetRect(child, {r.left, r.bottom}, {r.right - r.left, r.top - r.bottom});
}

// Rebuilds all children from nothing, since a new size can break lines elsewhere and change how
// many pieces an anchor has. Clearing the parameters also restarts their indices at 0 for the new
// buttons.
void LayoutChildren(FrameId id, uint32_t style, TextMlObj* obj, FrameSize size) {
    obj->ReleaseAnchorParams();
    FrameDestroyChildren(id);
    if (!obj->Decoded())
        return;
    ChildUser user{id, style, obj, {}};
    CtlTextMlWalk(WalkParams(id, obj, {0, 0, size.width, size.height}, {ChildSnippet, ChildImage, &user}));
}

// ---- Anchor texts ---------------------------------------------------------------------

const AnchorParam* ParamOf(const TextMlObj* obj, FrameId child) {
    // Valid only for CODE_ANCHOR_TEXT children, so callers test the code first. An index past the
    // end gives null, for instance if a button is asked about after the parameters were released.
    const uint32_t index = FrameGetUserValue(child);
    return index < obj->anchorParams.size() ? obj->anchorParams[index] : nullptr;
}

// Serves messages 86 and 87. With param set it copies the anchorText of the first matching piece
// and stops, as all pieces of one anchor carry the same copy. Otherwise it joins the shown text of
// every button with that id, in child order. No match leaves an empty string; capacity 0 writes
// nothing at all.
void AnchorText(FrameId id, const TextMlObj* obj, const AnchorTextRecord& rec, char16_t* buffer, bool param) {
    ASSERTMSG(buffer, "buffer");
    if (!rec.capacity)
        return;
    uint32_t n = 0;
    buffer[0]  = 0;
    for (FrameId c = FrameGetRelative(id, FRAME_REL_FIRST_CHILD, 0); c; c = FrameGetRelative(id, FRAME_REL_NEXT_CHILD, c)) {
        if (FrameGetCode(c) != CODE_ANCHOR_TEXT)
            continue;
        const AnchorParam* p = ParamOf(obj, c);
        if (!p || p->anchorId != rec.anchorId)
            continue;
        if (param) {
            // One unit is kept for the terminator: with capacity 4, "hello" is copied as "hel" and
            // n ends at 3, where the 0 goes.
            for (; n + 1 < rec.capacity && p->text[n]; ++n)
                buffer[n] = p->text[n];
            buffer[n] = 0;
            return;
        }
        // Each piece is written over the terminator of the one before, with only the remaining
        // room offered. The loop then moves n to the new terminator, and never past the last unit.
        CtlTextBtnGetText(c, buffer + n, rec.capacity - n);
        while (n + 1 < rec.capacity && buffer[n])
            ++n;
    }
}

// ---- Decoded text ---------------------------------------------------------------------

void OnDecoded(FrameId id, uint32_t style, TextMlObj* obj, const FrameMsgDecodedText& d) {
    // Accepts one answer per request: with decoded text already present, or no coded text at all,
    // the answer is dropped.
    if (obj->text.empty() || obj->decodedStart != -1)
        return;
    // Must be taken before the loop appends, while the size still marks the end of the coded text
    // and its terminator.
    obj->decodedStart = int32_t(obj->text.size());
    for (const char16_t* p = d.text; *p; ++p)
        obj->text.push_back(*p);
    obj->text.push_back(0);
    if (obj->parentFilter) {
        // The parent edits a separate string, which may become longer or shorter. The result then
        // replaces everything from decodedStart on, terminator included.
        std::u16string copy(obj->Decoded());
        FrameNotifyParent(id, 9, reinterpret_cast<uintptr_t>(&copy), 0);
        // The parent may destroy this frame while handling the notification, and obj goes with it,
        // so obj must not be touched before this check. The same holds after notification 10
        // below.
        if (!FrameIsValid(id))
            return;
        obj->text.resize(size_t(obj->decodedStart));
        obj->text.insert(obj->text.end(), copy.c_str(), copy.c_str() + copy.size() + 1);
    }
    FrameInvalidateLayout(id);
    FrameUpdateLayout(id);
    FrameContentClear(id);
    FrameNotifyParent(id, 10, d.requestCode, 0);
    if (!FrameIsValid(id) || !(style & CTL_TEXT_ML_STYLE_ANCHORS_TO_PARENT) || !obj->Decoded())
        return;
    // Comes after notification 10, so the parent hears that new text is in place before it gets
    // the anchor list.
    CollectAnchors(id, obj);
}

// Cuts the buffer back to the coded text with its terminator and asks again. Until the answer
// comes the control counts as having no decoded text and measures as 0 by 0.
void Redecode(FrameId id, TextMlObj* obj, uint32_t code) {
    if (obj->text.empty())
        return;
    if (obj->decodedStart >= 0)
        obj->text.resize(size_t(obj->decodedStart));
    obj->decodedStart = -1;
    RequestDecode(id, obj, code);
}

// Sending an unchanged value costs nothing: the layout is renewed, and the children rebuilt with
// it, only on a real change.
template <class T>
void SetField(FrameId id, T* field, T value) {
    if (*field == value)
        return;
    *field = value;
    Refresh(id);
}

}  // namespace

// ---- Snippets -------------------------------------------------------------------------

void CtlTextMlLayoutSnippet(FrameId frameId, uint32_t layoutFlags, CtlTextMlSnippet* s, bool draw,
                            std::vector<FrameTextLine>* lines) {
    // Goes in as the place to start and comes back as the place where the next snippet continues,
    // through the continuation parameter.
    FramePoint      cont = s->pen;
    FrameRect       bounds{};
    uint32_t        used = 0;
    FrameTextParams p{FRAME_TEXT_PARAM_BOUNDS | FRAME_TEXT_PARAM_CHARS | FRAME_TEXT_PARAM_CONTINUATION, &bounds, &used,
                      lines, &cont};
    // The flag must go together with the vector; without it the layout isn't asked for lines.
    if (lines)
        p.flags |= FRAME_TEXT_PARAM_LINES;
    const CtlTextMlStyle& st   = *s->style;
    const uint32_t        font = st.font == -1 ? FRAME_TEXT_STYLE_DEFAULT : uint32_t(st.font);
    if (draw)
        FrameContentAddText(frameId, s->text, int32_t(s->count), s->region, layoutFlags, font, uint32_t(st.flags),
                            st.textColor, &p, nullptr, TEXT_LAYER);
    else
        FrameLayoutText(frameId, s->text, s->count, s->region, layoutFlags, font, uint32_t(st.flags), 0xFF000000, &p,
                        nullptr);
    s->used      = used;
    // y is held at or below 0, since later lines lie below region.top and the pen must not climb
    // above the current line.
    s->pen       = {cont.x, std::min(0.0f, cont.y)};
    s->bounds    = bounds;
    // An inverted rectangle counts as no bounds; one of zero width or height still counts.
    s->hasBounds = bounds.left <= bounds.right && bounds.bottom <= bounds.top;
}

// An anchor that takes no room is consumed without setting bounds or moving the pen, so it adds
// nothing to the measured size.
void CtlTextMlMeasureSnippet(void* user, CtlTextMlSnippet* s) {
    const auto& u = *static_cast<const CtlTextMlMeasureUser*>(user);
    if (s->style->isAnchor && u.skipAnchors) {
        s->used = s->count;
        return;
    }
    CtlTextMlLayoutSnippet(u.frameId, u.layoutFlags, s, false, nullptr);
}

// ---- Procedure --------------------------------------------------------------------------

int32_t CtlTextMlProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    // Creation and destruction are handled first, because the code below needs an existing
    // instance.
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            TextMlObj* obj = CtlInstanceCreate<TextMlObj>(hdr);
            obj->frameId   = id;
            // Needed for the SCREEN_METRICS case below, which decodes the text again.
            FrameRegisterMsg(id, FRAME_MSG_SCREEN_METRICS);
            if (auto* coded = reinterpret_cast<const char16_t*>(CtlCreateParam(wparam)))
                SetCoded(id, obj, coded);
            return 0;
        }
        case FRAME_MSG_DESTROY: {
            TextMlObj* obj = CtlInstanceGet<TextMlObj>(hdr);
            // Must come before CtlInstanceDestroy: the vectors would drop the raw pointers and
            // handles without giving them back.
            obj->ReleaseAnchorParams();
            obj->CloseImages();
            CtlInstanceDestroy<TextMlObj>(hdr);
            return 0;
        }
    }
    if (!hdr->param || !*hdr->param)
        return 0;  // the class registry's messages
    TextMlObj* obj = CtlInstanceGet<TextMlObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            // The walk adds text to layer 6 only, so a rebuild that leaves out bit 6 (mask 64) has
            // nothing to do here.
            if (!obj->Decoded() || !(m.layers & TEXT_LAYER_MASK))
                return 0;
            BuildUser user{id, LayoutFlags(hdr->style), bool(hdr->style & CTL_TEXT_ML_STYLE_ANCHORS_TO_PARENT)};
            CtlTextMlWalk(WalkParams(id, obj, {0, 0, m.width, m.height}, {BuildSnippet, nullptr, &user}));
            return 0;
        }
        // Text buttons and image anchors report clicks under different ids, 7 and 8. Both go to
        // the parent as notification 8 with the anchor id, so it can't tell them apart. Plain
        // images and other notifications are ignored.
        case FRAME_MSG_CHILD_NOTIFY: {
            const auto& n = *reinterpret_cast<const FrameNotifyRecord*>(wparam);
            int32_t     anchorId;
            if (n.childCode == CODE_ANCHOR_TEXT && n.notifyId == 7) {
                const AnchorParam* p = ParamOf(obj, n.childId);
                if (!p)
                    return 0;
                anchorId = p->anchorId;
            } else if (n.childCode == CODE_ANCHOR_IMAGE && n.notifyId == 8) {
                anchorId = int32_t(FrameGetUserValue(n.childId));
            } else {
                return 0;
            }
            // The cast through uint32_t stops sign extension: an id of -1 travels as 0xFFFFFFFF,
            // also where uintptr_t has 64 bits.
            FrameNotifyParent(id, 8, uintptr_t(uint32_t(anchorId)), n.lparam);
            return 0;
        }
        case FRAME_MSG_RECT_APPLY: {
            const auto& r = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            LayoutChildren(id, hdr->style, obj, {r.contentWidth, r.contentHeight});
            return 0;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            if (!obj->Decoded()) {
                *m.result = {0, 0};
                return 0;
            }
            FrameRect            bounds{};
            CtlTextMlMeasureUser user{id, LayoutFlags(hdr->style), bool(hdr->style & CTL_TEXT_ML_STYLE_ANCHORS_TO_PARENT)};
            CtlTextMlWalkParams  p = WalkParams(id, obj, {0, 0, m.availWidth, m.availHeight},
                                                {CtlTextMlMeasureSnippet, nullptr, &user});
            // Bounds start as zeros and stay so if nothing is laid out, which makes the result 0
            // by 0.
            p.outBounds            = &bounds;
            CtlTextMlWalk(p);
            *m.result = {bounds.right - bounds.left, bounds.top - bounds.bottom};
            return 0;
        }
        case FRAME_MSG_TEXT_STYLE:
            FrameContentClear(id);
            FrameUpdateLayout(id);
            return 0;
        case FRAME_MSG_DECODED_TEXT:
            OnDecoded(id, hdr->style, obj, *reinterpret_cast<const FrameMsgDecodedText*>(wparam));
            return 0;
        case FRAME_MSG_SCREEN_METRICS:
            // The metrics flag serves as the request code, where the control's other requests use
            // 0. OnDecoded hands the answer's code on to the parent with notification 10.
            Redecode(id, obj, reinterpret_cast<const FrameMsgScreenMetrics*>(wparam)->flag);
            return 0;
        case 85:
            // The text label's coded-text question shares the id and brings a
            // string; a caller holding a view or a dialog's text need not know
            // which of the two text controls answers.
            if (lparam) {
                reinterpret_cast<std::u16string*>(lparam)->append(obj->text.empty() ? u"" : obj->text.data());
                return 0;
            }
            // Without a string this is a refresh: the text is decoded again so that the parent can
            // filter it anew. With no filter the result wouldn't pass through the parent, and
            // while a decode is pending its answer will be filtered anyway.
            if (obj->parentFilter && obj->Decoded())
                Redecode(id, obj, 0);
            return 0;
        case 86:
        case 87:
            // Likewise the label's decoded-text question (87): no record, a
            // string, which is emptied and takes the decoded text (none yet
            // while decoding waits), as the label gives it.
            if (!wparam && hdr->msgId == 87 && lparam) {
                auto* out = reinterpret_cast<std::u16string*>(lparam);
                out->assign(obj->Decoded() ? obj->Decoded() : u"");
                return 0;
            }
            ASSERTMSG(wparam, "rec");
            AnchorText(id, obj, *reinterpret_cast<const AnchorTextRecord*>(wparam), reinterpret_cast<char16_t*>(lparam),
                       hdr->msgId == 87);
            return 0;
        case 88: {
            auto* out = reinterpret_cast<std::u16string*>(lparam);
            ASSERTMSG(out, "decodedText");
            out->assign(obj->Decoded() ? obj->Decoded() : u"");
            return 0;
        }
        case 89: {
            auto* out = reinterpret_cast<std::u16string*>(lparam);
            ASSERTMSG(out, "codedText");
            out->assign(obj->text.empty() ? u"" : obj->text.data());
            return 0;
        }
        // In this group colours arrive as a pointer to the value, while styles and flags sit in
        // wparam itself.
        case 90: SetField(id, &obj->defaultStyle.anchorColor, *reinterpret_cast<const ColorArgb*>(wparam)); return 0;
        case 91: SetField(id, &obj->defaultStyle.anchorStyle, int32_t(wparam)); return 0;
        case 92:
            SetField(id, &obj->defaultStyle.anchorHoverColor, *reinterpret_cast<const ColorArgb*>(wparam));
            return 0;
        case 93: SetField(id, &obj->defaultStyle.textColor, *reinterpret_cast<const ColorArgb*>(wparam)); return 0;
        // Only stored: it takes effect at the next decode. Text already shown can be run through
        // the filter with message 85.
        case 94: obj->parentFilter = int32_t(wparam); return 0;
        case 95: SetField(id, &obj->defaultStyle.flags, int32_t(wparam)); return 0;
        case 97: {
            const auto* coded = reinterpret_cast<const char16_t*>(wparam);
            ASSERTMSG(coded, "codedText");
            // Text set on its own has no images, so those of the previous text are closed rather
            // than kept for the new one.
            obj->CloseImages();
            SetCoded(id, obj, coded);
            return 0;
        }
        case 98: {
            const auto* rec = reinterpret_cast<const CtlTextMlTextAndImages*>(wparam);
            ASSERTMSG(rec && rec->codedText, "msg.codedText");
            ASSERTMSG(!(rec->imageCount && !rec->imageFilenames), "!(msg.imageCount && !msg.imageFilenames)");
            obj->CloseImages();
            // The images must be in place before SetCoded, because the decoded text may arrive at
            // once and be laid out with them. Their order is the order of the file names.
            for (uint32_t i = 0; i < rec->imageCount; ++i)
                obj->images.push_back(CtlTextMlMaterialFromFile(rec->imageFilenames[i], 410));
            SetCoded(id, obj, rec->codedText);
            return 0;
        }
    }
    return 0;
}

// ---- Senders ---------------------------------------------------------------------------

void CtlTextMlRefresh(FrameId frameId) {
    // The zero lparam matters: with a string there, message 85 appends the coded text to it
    // instead of refreshing.
    FrameSendMsg(frameId, 85, 0, 0);
}
// Gives the text shown on the anchor's buttons, joined over its lines and cut to capacity. It
// depends on the children, so it is empty until they have been laid out.
void CtlTextMlGetAnchorText(FrameId frameId, int32_t anchorId, char16_t buffer[], uint32_t capacity) {
    AnchorTextRecord rec{anchorId, capacity};
    FrameSendMsg(frameId, 86, reinterpret_cast<uintptr_t>(&rec), reinterpret_cast<uintptr_t>(buffer));
}
// Unlike CtlTextMlGetAnchorText, this reads the anchorText stored with the first matching piece,
// not what the buttons show. Image anchors have no such block and give an empty string.
void CtlTextMlGetAnchorParamText(FrameId frameId, int32_t anchorId, char16_t buffer[], uint32_t capacity) {
    AnchorTextRecord rec{anchorId, capacity};
    FrameSendMsg(frameId, 87, reinterpret_cast<uintptr_t>(&rec), reinterpret_cast<uintptr_t>(buffer));
}
// Replaces the string's content, leaving it empty while decoding is pending. The text includes any
// edits the parent made to it.
void CtlTextMlGetDecodedText(FrameId frameId, std::u16string* decodedText) {
    ASSERTMSG(decodedText, "decodedText");
    FrameSendMsg(frameId, 88, 0, reinterpret_cast<uintptr_t>(decodedText));
}
void CtlTextMlGetCodedText(FrameId frameId, std::u16string* codedText) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, 89, 0, reinterpret_cast<uintptr_t>(codedText));
}
// Sends the address of the local parameter; the control copies the value while it handles the
// message and keeps no pointer.
void CtlTextMlSetAnchorColor(FrameId frameId, ColorArgb color) {
    FrameSendMsg(frameId, 90, reinterpret_cast<uintptr_t>(&color), 0);
}
void CtlTextMlSetAnchorStyle(FrameId frameId, uint32_t style) {
    FrameSendMsg(frameId, 91, style, 0);
}
void CtlTextMlSetTextColor(FrameId frameId, ColorArgb color) {
    FrameSendMsg(frameId, 93, reinterpret_cast<uintptr_t>(&color), 0);
}
void CtlTextMlSetTextStyle(FrameId frameId, uint32_t flags) {
    FrameSendMsg(frameId, 95, flags, 0);
}
// Closes any images set earlier; use CtlTextMlSetTextAndImages for text that needs them.
void CtlTextMlSetText(FrameId frameId, const char16_t codedText[]) {
    ASSERTMSG(codedText, "codedText");
    FrameSendMsg(frameId, 97, reinterpret_cast<uintptr_t>(codedText), 0);
}
// The record is read during the call: the text is copied and the files are loaded. If imageCount
// is not 0, imageFilenames must not be null.
void CtlTextMlSetTextAndImages(FrameId frameId, const CtlTextMlTextAndImages* record) {
    ASSERTMSG(record, "msg");
    FrameSendMsg(frameId, 98, reinterpret_cast<uintptr_t>(record), 0);
}
