// The two picture controls: one image of a frame image list, and a material
// with a texture window, stretched, contained or covered, mapping between
// frame points and texture coordinates of what it shows. Neither names a
// base class.
#include <cmath>
#include <vector>

#include "Base/Rtl/Handle.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlInstance.h"
#include "Engine/Gr/GrTrans.h"

namespace {

// Both controls draw on content layer 5 alone, so the mask is 1 << 5 = 0x20. The rebuild handlers
// test this bit and leave other layers alone.
constexpr uint32_t IMAGE_LAYER      = 5;
constexpr uint32_t IMAGE_LAYER_MASK = 1u << IMAGE_LAYER;

// A null handle stays null, so an unset picture can be copied too. The duplicate is the receiver's
// own and has to be closed separately from the original.
template <class H>
H Dup(H handle) {
    return handle ? reinterpret_cast<H>(HandleDuplicate(HandleRecOf(handle))) : nullptr;
}
// The handle is set to null after closing, so a second call on the same variable does nothing.
template <class H>
void Release(H* handle) {
    if (*handle)
        HandleClose(HandleRecOf(*handle));
    *handle = nullptr;
}

// Mouse presses, hovering and drag ends go to the parent.
bool ForwardMouse(FrameId id, uint32_t msgId, uintptr_t wparam) {
    // Zero means that the message is not one to forward, so no notification sent from here may use
    // 0 as its id.
    uint32_t notifyId = 0;
    if (msgId == FRAME_MSG_MOUSE_DOWN)
        notifyId = 8;
    else if (msgId == FRAME_MSG_MOUSE_FOCUS)
        notifyId = 7;
    else if (msgId == FRAME_MSG_DRAG_END)
        notifyId = 9;
    if (!notifyId)
        return false;
    // The parent's handler runs inside this call and may destroy the control. A caller must not
    // touch its object afterwards unless it has checked that the frame is still valid.
    FrameNotifyParent(id, notifyId, wparam, 0);
    return true;
}

// The list handle is a duplicate owned by this object. An index of -1 means no image: nothing is
// drawn and the measured size is zero.
struct ImageListObj {
    HFrameImageList imageList  = nullptr;
    int32_t         imageIndex = -1;
};

// The material is an owned duplicate. The size gives the picture's proportion and its preferred
// extent, apart from the texture window. The drawn rectangle is where the whole texture window
// would lie in frame coordinates, so for a covered picture it can reach beyond the frame. It is
// written by BuildImg and stays all zero until the first rebuild that draws.
struct ImgObj {
    FramePoint  size{0, 0};
    FrameRect   drawn{0, 0, 0, 0};
    HGrMaterial material = nullptr;
    FramePoint  textureSize{0, 0};
    FramePoint  texturePos{0, 0};
    std::vector<CtlImgTextureTransform> transforms;
};

// Messages 85 and 86 share this parameter. The input is a texture coordinate for 85 and a frame
// point for 86, and the answer is written through the pointer.
struct ImgPointQuery {
    float       x, y;
    FramePoint* out;
};

// The new material is duplicated before the old one is released, because both may be the same
// handle. Releasing first could close the last reference to the material about to be kept.
void SetImage(ImgObj* obj, const CtlImgImage& image) {
    HGrMaterial held = Dup(image.material);
    Release(&obj->material);
    obj->material    = held;
    obj->textureSize = image.textureSize;
    obj->texturePos  = image.texturePos;
    obj->size        = image.size;
}

// Works out the quad, the texture window and the drawn rectangle together; the point mapping of
// messages 85 and 86 is right only while the three agree. Containing shrinks the quad and keeps
// the window, while covering keeps the quad and narrows the window.
void BuildImg(FrameId id, uint32_t style, ImgObj* obj, const FrameMsgContentRebuild& m) {
    if (!obj->material || !(m.layers & IMAGE_LAYER_MASK))
        return;
    const float W = m.width, H = m.height;
    FrameRect   quad{0, 0, W, H};
    FramePoint  uvSize = obj->textureSize, uvPos = obj->texturePos;
    // Stretching is the starting case: the whole window fills the whole frame. The branches below
    // replace only what differs from it.
    obj->drawn         = quad;
    // A picture or frame without an extent has no proportion to keep: it is
    // stretched.
    const bool proportional = (style & 0xE000) && W > 0 && H > 0 && obj->size.x > 0 && obj->size.y > 0;
    if (proportional) {
        const float a = W / H, b = obj->size.x / obj->size.y;
        // Containing applies only when neither cover style is set, so a cover style wins if both
        // are given.
        if ((style & CTL_IMG_STYLE_CONTAIN) && !(style & (CTL_IMG_STYLE_COVER | CTL_IMG_STYLE_COVER_CORNER))) {
            // A 200 by 100 frame with a square picture has a = 2 and b = 1, so the width is scaled
            // by 0.5 and the height by 1. The quad becomes 100 by 100, from x = 50 to x = 150.
            const float sx = a <= b ? 1.0f : b / a, sy = a <= b ? a / b : 1.0f;
            const float w = W * sx, h = H * sy;
            quad       = {(W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2};
            obj->drawn = quad;
        } else {
            // These are the shares of the texture window that stay visible. With a 200 by 100
            // frame and a square picture they are 1 and 0.5: half of the window's height is shown,
            // and the whole picture would measure 200 by 200.
            const float fx = a <= b ? a / b : 1.0f, fy = a <= b ? 1.0f : b / a;
            const float w = W / fx, h = H / fy;
            uvSize        = {obj->textureSize.x * fx, obj->textureSize.y * fy};
            if (style & CTL_IMG_STYLE_COVER) {
                // Half of the hidden share is skipped at the start of the window, so the crop is
                // centred. With half the height visible, the window starts a quarter of its height
                // further on, and the drawn rectangle runs from y = -50 to y = 150 in a frame 100
                // high.
                uvPos      = {obj->texturePos.x + obj->textureSize.x * 0.5f * (1 - fx),
                              obj->texturePos.y + obj->textureSize.y * 0.5f * (1 - fy)};
                obj->drawn = {(W - w) / 2, (H - h) / 2, (W + w) / 2, (H + h) / 2};
            } else {
                // The corner variant leaves the window's start where it is and lets the excess run
                // out past the right and top of the frame.
                obj->drawn = {0, 0, w, h};
            }
        }
    }
    HGrModel model = nullptr;
    FrameContentAddMaterial(id, quad, obj->material, uvSize, uvPos, IMAGE_LAYER, &model);
    // Each record starts from the identity on its own stack entry, so one slot's matrix does not
    // carry over into the next, and the pop leaves the texture stack as it was found.
    for (const CtlImgTextureTransform& t : obj->transforms) {
        GrTransPush(GR_TRANSFORM_TEXTURE);
        GrTransIdentity(GR_TRANSFORM_TEXTURE);
        GrTransMultiply(GR_TRANSFORM_TEXTURE, t.rows[0], t.rows[1], t.rows[2]);
        GrModelSetTextureTransform(model, t.slot);
        GrTransPop(GR_TRANSFORM_TEXTURE, 1);
    }
    // The model handle is needed only until the texture transforms are set, and is given up here.
    GrModelClose(model);
}

// Shrinks the picture to the available room with its proportion kept, and never enlarges it. A 400
// by 200 picture in 200 by 50 becomes 200 by 100 and then 100 by 50. The second step only reduces
// the width, so the first limit still holds.
FrameSize MeasureImg(const ImgObj* obj, const FrameMsgMeasure& m) {
    float w = obj->size.x, h = obj->size.y;
    // Written as a negated comparison, so that a NaN extent also gives an empty size.
    if (!(w > 0) || !(h > 0))
        return {0, 0};
    if (w > m.availWidth) {
        h = h * m.availWidth / w;
        w = m.availWidth;
    }
    if (h > m.availHeight) {
        w = w * m.availHeight / h;
        h = m.availHeight;
    }
    return {w, h};
}

}  // namespace

// ---- Image list ------------------------------------------------------------------------

int32_t CtlImageListProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ASSERTMSG(hdr->param && !*hdr->param, "!obj");
            ImageListObj* obj = CtlInstanceCreate<ImageListObj>(hdr);
            FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
            // The create parameter is optional. Without it the control starts with no list and
            // index -1, and shows nothing until message 88 brings an image.
            if (auto* image = reinterpret_cast<const CtlImageListImage*>(CtlCreateParam(wparam))) {
                ASSERTMSG(image->imageList, "image.imageList");
                obj->imageList  = Dup(image->imageList);
                obj->imageIndex = image->index;
            }
            return FrameDefProc(hdr, wparam, lparam);
        }
        case FRAME_MSG_DESTROY: {
            ASSERTMSG(hdr->param && *hdr->param, "obj");
            // The object has no destructor that closes the handle, so it must be released before
            // the object is deleted.
            Release(&CtlInstanceGet<ImageListObj>(hdr)->imageList);
            CtlInstanceDestroy<ImageListObj>(hdr);
            return FrameDefProc(hdr, wparam, lparam);
        }
    }
    if (!hdr->param || !*hdr->param)
        return FrameDefProc(hdr, wparam, lparam);  // the class registry's messages
    ImageListObj* obj = CtlInstanceGet<ImageListObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD: {
            const auto& m = *reinterpret_cast<const FrameMsgContentRebuild*>(wparam);
            if (obj->imageList && obj->imageIndex != -1 && (m.layers & IMAGE_LAYER_MASK))
                FrameContentAddImage(id, m.content, obj->imageList, uint32_t(obj->imageIndex), IMAGE_LAYER, nullptr);
            break;
        }
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // The preferred size is that of the list's images, whatever room is offered.
            if (obj->imageList && obj->imageIndex != -1) {
                const Coord2u dims = FrameImageListGetImageDims(obj->imageList);
                *m.result          = {float(dims.x), float(dims.y)};
            } else {
                *m.result = {0, 0};
            }
            break;
        }
        // The list handed out is a duplicate, so the caller owns it and has to close it.
        case 85: {
            auto* out = reinterpret_cast<CtlImageListImage*>(lparam);
            ASSERTMSG(out, "image");
            *out = {Dup(obj->imageList), obj->imageIndex};
            return 0;
        }
        case 86:
            ASSERTMSG(lparam, "imageIndex");
            *reinterpret_cast<int32_t*>(lparam) = obj->imageIndex;
            return 0;
        case 87:
            ASSERTMSG(obj->imageList, "m_imageList");
            obj->imageIndex = int32_t(wparam);
            // Clearing the layer makes it be built again with the new index. Going from one image
            // to another keeps the measured size, which comes from the list alone.
            FrameContentClearLayers(id, IMAGE_LAYER_MASK);
            return 0;
        case 88: {
            const auto* image = reinterpret_cast<const CtlImageListImage*>(wparam);
            ASSERTMSG(image && image->imageList, "image.imageList");
            // Duplicated before the release, since the caller may pass the very list the control
            // holds.
            HFrameImageList held = Dup(image->imageList);
            Release(&obj->imageList);
            obj->imageList  = held;
            obj->imageIndex = image->index;
            FrameContentClearLayers(id, IMAGE_LAYER_MASK);
            return 0;
        }
        default:
            // The parent may have destroyed the control during the notification. Default handling
            // is skipped in that case, as the frame id is no longer valid.
            if (ForwardMouse(id, hdr->msgId, wparam) && !FrameIsValid(id))
                return 0;
    }
    return FrameDefProc(hdr, wparam, lparam);
}

void CtlImageListGetImage(FrameId frameId, CtlImageListImage* image) {
    ASSERTMSG(image, "image");
    FrameSendMsg(frameId, 85, 0, reinterpret_cast<uintptr_t>(image));
}
int32_t CtlImageListGetIndex(FrameId frameId) {
    return CtlTextGetColor(frameId);
}
void CtlImageListSetIndex(FrameId frameId, int32_t index) {
    FrameSendMsg(frameId, 87, uintptr_t(index), 0);
}
// The control duplicates the list, so the caller keeps its own handle and still has to close it.
void CtlImageListSetImage(FrameId frameId, HFrameImageList imageList, int32_t index) {
    CtlImageListImage image{imageList, index};
    FrameSendMsg(frameId, 88, reinterpret_cast<uintptr_t>(&image), 0);
}

// ---- Image ---------------------------------------------------------------------------

int32_t CtlImgProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t) {
    const FrameId id = hdr->frameId;
    switch (hdr->msgId) {
        case FRAME_MSG_CREATE: {
            ImgObj* obj = CtlInstanceCreate<ImgObj>(hdr);
            FrameSetMouseFlags(id, 0, 0xFFFFFFFFu);
            if (auto* image = reinterpret_cast<const CtlImgImage*>(CtlCreateParam(wparam)))
                SetImage(obj, *image);
            return 0;
        }
        case FRAME_MSG_DESTROY:
            // As with the image list, the material is closed by hand because deleting the object
            // would not do it.
            Release(&CtlInstanceGet<ImgObj>(hdr)->material);
            CtlInstanceDestroy<ImgObj>(hdr);
            return 0;
        // Setting an image on a frame without an object is a caller's error and asserts here;
        // other messages without an object are answered with 0 below.
        case 87:
            ASSERTMSG(hdr->param && *hdr->param, "prop");
            break;
    }
    if (!hdr->param || !*hdr->param)
        return 0;  // the class registry's messages
    ImgObj* obj = CtlInstanceGet<ImgObj>(hdr);
    switch (hdr->msgId) {
        case FRAME_MSG_CONTENT_REBUILD:
            BuildImg(id, hdr->style, obj, *reinterpret_cast<const FrameMsgContentRebuild*>(wparam));
            return 0;
        case FRAME_MSG_MEASURE: {
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            *m.result     = MeasureImg(obj, m);
            return 0;
        }
        // Texture coordinates are fractions of the window, with y running down, while frame y runs
        // up; hence 1 - y. With a drawn rectangle from (50, 0) to (150, 100), the coordinate
        // (0.25, 0.25) maps to the point (75, 75).
        case 85: {
            const auto& q = *reinterpret_cast<const ImgPointQuery*>(wparam);
            const FrameRect& r = obj->drawn;
            ASSERTMSG(r.right >= r.left && r.top >= r.bottom, "MathRectIsValid(rect)");
            *q.out = {r.left + q.x * (r.right - r.left), r.bottom + (1 - q.y) * (r.top - r.bottom)};
            return 0;
        }
        case 86: {
            const auto&      q = *reinterpret_cast<const ImgPointQuery*>(wparam);
            const FrameRect& r = obj->drawn;
            // The inverse of message 85. A drawn rectangle without extent, as before the first
            // rebuild, gives (0, 0) instead of a division by zero.
            if (r.right - r.left == 0 || r.top - r.bottom == 0)
                *q.out = {0, 0};
            else
                *q.out = {(q.x - r.left) / (r.right - r.left), 1 - (q.y - r.bottom) / (r.top - r.bottom)};
            return 0;
        }
        case 87:
            SetImage(obj, *reinterpret_cast<const CtlImgImage*>(wparam));
            FrameContentClear(id);
            // The new picture may have another size, so the layout is renewed as well as the
            // content.
            FrameUpdateLayout(id);
            return 0;
        case 88: {
            const auto* rec = reinterpret_cast<const std::pair<uint32_t, const CtlImgTextureTransform*>*>(wparam);
            // The records are copied, so the caller's array is needed only during the call. A
            // count of 0 removes all transforms.
            obj->transforms.assign(rec->second, rec->second + rec->first);
            FrameContentClear(id);
            return 0;
        }
        case 89:  // the drawn rectangle, for its users' layouts
            *reinterpret_cast<FrameRect*>(wparam) = obj->drawn;
            return 0;
        default:
            // The result can be ignored, because nothing here touches the object or the frame
            // after the notification.
            ForwardMouse(id, hdr->msgId, wparam);
            return 0;
    }
}

void CtlImgSetImage(FrameId frameId, HGrMaterial material, FramePoint size, FramePoint textureSize,
                    FramePoint texturePos) {
    // The record's order differs from the parameters': the picture size comes last. The three are
    // of the same type, so the compiler would not notice a swap.
    CtlImgImage image{material, textureSize, texturePos, size};
    FrameSendMsg(frameId, 87, reinterpret_cast<uintptr_t>(&image), 0);
}
void CtlImgSetTextureTransforms(FrameId frameId, uint32_t count, const CtlImgTextureTransform records[]) {
    ASSERTMSG(!count || records, "records");
    std::pair<uint32_t, const CtlImgTextureTransform*> rec{count, records};
    FrameSendMsg(frameId, 88, reinterpret_cast<uintptr_t>(&rec), 0);
}
FramePoint CtlImgTextureToFrame(FrameId frameId, FramePoint uv) {
    FramePoint    out{0, 0};
    ImgPointQuery q{uv.x, uv.y, &out};
    FrameSendMsg(frameId, 85, reinterpret_cast<uintptr_t>(&q), 0);
    return out;
}
FramePoint CtlImgFrameToTexture(FrameId frameId, FramePoint point) {
    FramePoint    out{0, 0};
    ImgPointQuery q{point.x, point.y, &out};
    FrameSendMsg(frameId, 86, reinterpret_cast<uintptr_t>(&q), 0);
    return out;
}
// Gives the rectangle of the last rebuild, not one computed for the present frame size.
FrameRect CtlImgGetDrawnRect(FrameId frameId) {
    FrameRect r{0, 0, 0, 0};
    FrameSendMsg(frameId, 89, reinterpret_cast<uintptr_t>(&r), 0);
    return r;
}
