// Cursors: six system cursors (the built-in arrow until their art is loaded),
// each frame's own cursor, the one shown (the cursor of the frame with the
// mouse, else the default system cursor the non-client part chose), the show
// counter, and the drag frame that follows the mouse. The shown cursor goes to
// the graphics device as its hardware cursor in the render tick after it
// changed, or, on a device without hardware cursors, is drawn over the
// interface as a quad whose hot spot sits on the mouse.
#include <algorithm>
#include <cmath>
#include <cwctype>
#include <map>
#include <string>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Handle.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrDevice.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrModel.h"
#include "Engine/Gr/GrRender.h"
#include "Engine/Gr/GrTrans.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

#include "Engine/Frame/FrCursorBuiltin.inc"

// Image files of cursors are shared by name, whatever its case.
struct CursorNameLess {
    // Folds ASCII letters only; other code units compare by value. "Arrow.dds" and "ARROW.DDS" are
    // one key, and where one name is the start of the other the shorter sorts first. The map needs
    // this to stay a strict ordering.
    bool operator()(const std::u16string& a, const std::u16string& b) const {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            char16_t x = a[i] < 0x80 ? char16_t(std::towlower(a[i])) : a[i];
            char16_t y = b[i] < 0x80 ? char16_t(std::towlower(b[i])) : b[i];
            if (x != y)
                return x < y;
        }
        return a.size() < b.size();
    }
};

// Each entry owns its texture handle and its material; Start fills them and Stop closes them.
FrameCursorRecord                                          s_sysArt[FRAME_CURSORS];
HGrTexture                                                 s_builtin;
bool                                                       s_started;
uint32_t                                                   s_cursorCount;
// Points into s_sysArt or at a frame's own record and owns neither, so it must be cleared before
// such a record is deleted. Null makes the next FrameCursorUpdate choose again.
const FrameCursorRecord*                                   s_activeArt;
// Zero while no frame has the mouse; only then does s_defaultCursor decide what is shown.
FrameId                                                    s_shownFrame;
uint32_t                                                   s_defaultCursor;
// The cursor shows while this is zero or more.
int32_t                                                    s_showCounter;
FrameId                                                    s_dragFrame;
// Offset from the drag frame's position to the mouse, kept for the length of the drag.
FramePoint                                                 s_grab;
// Owns one handle for each file name until Stop; records hold duplicates.
std::map<std::u16string, HGrTexture, CursorNameLess>       s_textureCache;
FramePoint                                                 s_mouse = {-1, -1};  // UI units
// Non-null means the cursor is drawn as a quad, and the hardware path is then skipped throughout.
HGrModel                                                   s_swModel;
bool                                                       s_swDecided;
bool                                                       s_forceSoftware;

constexpr uint32_t DEVCAPS_HARDWARE_CURSOR = 0x40;
constexpr uint32_t CURSOR_SORT_ORDER       = 11;
constexpr uint32_t CURSOR_MATERIAL_FLAGS   = 0x20003E0;

void CloseTexture(HGrTexture* texture) {
    if (*texture)
        HandleClose(HandleRecOf(*texture));
    *texture = nullptr;
}

void CloseMaterial(HGrMaterial* material) {
    if (*material)
        HandleClose(HandleRecOf(*material));
    *material = nullptr;
}

// One layer over the record's texture, blended, made on first use.
HGrMaterial MaterialOf(FrameCursorRecord* r) {
    // A record without a texture gives null. The material is tied to the texture it was made from,
    // so whoever replaces the texture must close the material too, as TakeImage does.
    if (!r->material && r->texture) {
        uint32_t texOp = 0, layerFlags = 0x12;
        r->material = GrMaterialCreate(1, &r->texture, &texOp, &layerFlags, nullptr, nullptr, CURSOR_MATERIAL_FLAGS,
                                       CURSOR_SORT_ORDER);
    }
    return r->material;
}

// The software cursor's quad at the mouse, the hot spot's texel on the mouse's
// pixel: the mouse's y names the bottom edge of its pixel row, and the frame
// transforms put texel centres half a pixel off.
void PlaceSoftware() {
    Frame* root = FrameGetRoot();
    if (!s_swModel || !s_activeArt || !root)
        return;
    float p = FrameGetPixelSize();
    // With a pixel size of 1, hot spot (4, 6) and the mouse at (100, 200), the quad's top left
    // corner goes to (95.5, 207.5).
    Vec3  at{s_mouse.x - (float(s_activeArt->hotSpot[0]) + 0.5f) * p,
            s_mouse.y + (float(s_activeArt->hotSpot[1]) + 1.5f) * p, 0};
    // The transforms are set before the two model calls, which are given no matrix of their own.
    FrameSetParentTransform(root);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrTransTranslate(GR_TRANSFORM_WORLD, &at);
    GrModelSetTransform(s_swModel, 0);
    GrModelSetFrustum(s_swModel);
}

void CloseSoftware() {
    if (s_swModel)
        HandleClose(HandleRecOf(s_swModel));
    s_swModel = nullptr;
}

void BuildSoftware() {
    CloseSoftware();
    if (!s_activeArt)
        return;
    // The quad is 32 pixels a side whatever the texture's size. It hangs down and right from the
    // origin, so the translation in PlaceSoftware places its top left corner.
    float size = 32 * FrameGetPixelSize();
    s_swModel  = FrameBuildQuad({0, -size, size, 0}, {0, 0}, {1, 1},
                                MaterialOf(const_cast<FrameCursorRecord*>(s_activeArt)));
    PlaceSoftware();
}

void Start() {
    // Runs once until Stop clears the flag. Whatever reads the system textures calls this first,
    // so that there is something to duplicate.
    if (s_started)
        return;
    s_started         = true;
    uint8_t* levels[] = {const_cast<uint8_t*>(kFrCursorBuiltin)};
    s_builtin         = GrTextureCreate(levels, GR_FORMAT_DXT1, {32, 32}, 1, 0);
    for (FrameCursorRecord& r : s_sysArt) {
        CloseTexture(&r.texture);
        // Each entry gets its own duplicate, so replacing one cursor's art leaves the others and
        // s_builtin open.
        r.texture   = GrTextureDuplicate(s_builtin);
        r.hotSpot[0] = r.hotSpot[1] = 0;
        r.dirty     = true;
        r.isDefault = true;
    }
}

void Stop() {
    CloseSoftware();
    // The next device is asked again whether it has hardware cursors.
    s_swDecided = false;
    for (FrameCursorRecord& r : s_sysArt) {
        CloseMaterial(&r.material);
        CloseTexture(&r.texture);
    }
    for (auto& entry : s_textureCache)
        CloseTexture(&entry.second);
    s_textureCache.clear();
    CloseTexture(&s_builtin);
    s_started     = false;
    s_activeArt   = nullptr;
    s_shownFrame  = 0;
    s_defaultCursor = 0;
    s_dragFrame   = 0;
}

// Makes a record the shown one; callers never pass null. The same pointer returns early, so a
// caller that changed the record in place must clear s_activeArt first, as Changed does.
void Activate(const FrameCursorRecord* r) {
    if (r == s_activeArt)
        return;
    s_activeArt = r;
    // The device may have been given another cursor since this record was last sent, so it has to
    // be sent again.
    const_cast<FrameCursorRecord*>(r)->dirty = true;
    if (s_swModel) {
        GrModelSetMaterial(s_swModel, MaterialOf(const_cast<FrameCursorRecord*>(r)));
        PlaceSoftware();
    }
    // The gamepad cursor shows a frame's own cursor art beside it.
    if (FrameGetGamepadCursorFrame()) {
        // A record inside the s_sysArt array is a system cursor; that, or a record with no art
        // name, passes null.
        bool system = r >= s_sysArt && r < s_sysArt + FRAME_CURSORS;
        FrameGamepadCursorOnFrameCursor(system || r->art.empty() ? nullptr : r->art.c_str());
    }
}

// The returned handle stays the cache's, so callers duplicate it and don't close it. The result is
// stored whatever it is, so a name is loaded once until Stop empties the cache.
HGrTexture FileTexture(const char16_t fileName[]) {
    auto it = s_textureCache.find(fileName);
    if (it != s_textureCache.end())
        return it->second;
    HGrTexture texture = GrTextureCreateFromFile(fileName, 68);
    s_textureCache.emplace(fileName, texture);
    return texture;
}

// The record takes its own duplicate of the image, and a null hot spot means (0, 0). The image
// must not be the record's own handle, which is closed before the duplicate is made.
void TakeImage(FrameCursorRecord* r, HGrTexture image, const uint32_t hotSpot[2]) {
    // The old material was built over the old texture; MaterialOf makes a new one when it is next
    // needed.
    CloseMaterial(&r->material);
    CloseTexture(&r->texture);
    r->texture    = GrTextureDuplicate(image);
    r->hotSpot[0] = hotSpot ? hotSpot[0] : 0;
    r->hotSpot[1] = hotSpot ? hotSpot[1] : 0;
    r->dirty      = true;
}

// The record is made on first use and belongs to the frame until DropOwnRecord deletes it.
FrameCursorRecord* OwnRecord(Frame* frame) {
    if (!frame->cursor.record)
        frame->cursor.record = new FrameCursorRecord{};
    return frame->cursor.record;
}

void DropOwnRecord(Frame* frame) {
    if (FrameCursorRecord* r = frame->cursor.record) {
        // Left in place, the pointer would dangle, and a new record at the same address would look
        // already active to Activate.
        if (s_activeArt == r)
            s_activeArt = nullptr;
        CloseMaterial(&r->material);
        CloseTexture(&r->texture);
        delete r;
        frame->cursor.record = nullptr;
    }
}

// A frame's cursor changed: shown at once when the frame has the mouse.
void Changed(Frame* frame) {
    if (frame->msg.frameId == s_shownFrame) {
        // The image changed inside the same record, so without this Activate would see an equal
        // pointer and do nothing.
        s_activeArt = nullptr;
        Activate(frame->cursor.record);
    }
}

}  // namespace

// ---- Hooks ---------------------------------------------------------------------------------

void FrameCursorConstruct(Frame*) {
    // Counts living frames: the teardown that brings it to zero releases the shared cursor art
    // through Stop.
    ++s_cursorCount;
}

void FrameCursorTeardown(Frame* frame) {
    // The shown cursor moves to the default before the frame's record is deleted below.
    if (frame->msg.frameId == s_shownFrame) {
        s_shownFrame = 0;
        Activate(&s_sysArt[s_defaultCursor]);
    }
    if (frame->msg.frameId == s_dragFrame)
        s_dragFrame = 0;
    DropOwnRecord(frame);
    ASSERTMSG(s_cursorCount, "s_cursorCount");
    if (--s_cursorCount == 0)
        Stop();
}

void FrameCursorFocus(Frame* frame) {
    s_shownFrame = frame ? frame->msg.frameId : 0;
    // The default cursor is for no frame under the mouse; a frame without a record of its own gets
    // system cursor 0 instead.
    if (!frame)
        Activate(&s_sysArt[s_defaultCursor]);
    else
        Activate(frame->cursor.record ? frame->cursor.record : &s_sysArt[0]);
}

void FrameCursorSetDefault(uint32_t cursor) {
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    // Remembered even while a frame has the mouse, and then shown once the focus goes to no frame.
    s_defaultCursor = cursor;
    if (!s_shownFrame)
        Activate(&s_sysArt[cursor]);
}

uint32_t FrameCursorGetDefault() {
    return s_defaultCursor;
}

void FrameCursorMouseAt(const FrameMouseEvent& evt) {
    FramePoint p = FrameMousePoint(evt);
    // A point that is not finite is dropped, so the quad and the drag frame stay at the last good
    // position.
    if (!std::isfinite(p.x) || !std::isfinite(p.y))
        return;
    s_mouse = p;
    PlaceSoftware();
    // Keeps the grabbed point under the mouse: with the mouse at (300, 200) and a grab of (10, 5),
    // the frame moves to (290, 195).
    if (s_dragFrame && FrameIsValid(s_dragFrame))
        FrameMoveTo(s_dragFrame, {p.x - s_grab.x, p.y - s_grab.y});
}

void FrameCursorDragEnded() {
    FrameDragFrameDestroy();
}

void FrameCursorShowCount(bool show) {
    FrameShowCursor(show);
}

void FrameCursorOnScreenSize() {
    // The quad's size is a multiple of the pixel size, so a new screen size needs a new quad, not
    // just a new place.
    if (s_swModel)
        BuildSoftware();
}

void FrameCursorUseSoftware(bool on) {
    // Read only when FrameCursorUpdate decides for a device; once that is done, a change waits
    // until Stop clears the decision.
    s_forceSoftware = on;
}

// The render tick: the shown cursor reaches the device once after it changed.
void FrameCursorUpdate() {
    Start();
    // Empty at the start and after the active record was dropped.
    if (!s_activeArt)
        Activate(s_shownFrame ? &s_sysArt[0] : &s_sysArt[s_defaultCursor]);
    HGrDevice device = FrameGetDevice();
    // Asked once, at the first tick that has a device. BuildSoftware then sets s_swModel, which
    // turns the hardware path below off.
    if (device && !s_swDecided) {
        s_swDecided   = true;
        uint32_t caps = 0;
        GrDeviceGetAdapterInfo(GrDeviceGetInterface(device), 0, 0, nullptr, &caps, nullptr);
        if (s_forceSoftware || !(caps & DEVCAPS_HARDWARE_CURSOR))
            BuildSoftware();
    }
    // The dirty mark is kept while the cursor is hidden, so the change is sent in the first tick
    // after it shows again.
    if (!device || s_swModel || s_showCounter < 0 || !s_activeArt->dirty)
        return;
    const_cast<FrameCursorRecord*>(s_activeArt)->dirty = false;
    GrDeviceSetCursor(device, s_activeArt->texture, s_activeArt->hotSpot);
}

// After the interface is drawn.
void FrameCursorDraw(float) {
    HGrDevice device = FrameGetDevice();
    // A hardware cursor needs no drawing here, so without the quad this does nothing.
    if (device && s_swModel && s_showCounter >= 0)
        GrDeviceDrawModels(device, 1, &s_swModel, 0);
}

// ---- Public operations ---------------------------------------------------------------------

void FrameSetCursor(FrameId frameId, uint32_t cursor) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    Start();
    Frame*             frame = FrameLookup(frameId);
    FrameCursorRecord* r     = OwnRecord(frame);
    // The frame gets a copy of the art as it is now; loading other art for that system cursor
    // later does not change this frame.
    TakeImage(r, s_sysArt[cursor].texture, s_sysArt[cursor].hotSpot);
    r->isDefault = s_sysArt[cursor].isDefault;
    Changed(frame);
}

void FrameSetCursorTexture(FrameId frameId, const char16_t fileName[], const uint32_t hotSpot[2]) {
    ASSERTMSG(frameId, "frameId");
    ASSERTMSG(fileName, "filename");
    Start();
    Frame* frame = FrameLookup(frameId);
    FrameCursorRecord* record = OwnRecord(frame);
    TakeImage(record, FileTexture(fileName), hotSpot);
    record->art = fileName;
    Changed(frame);
}

void FrameClearCursor(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    DropOwnRecord(FrameLookup(frameId));
    // If the dropped record was active, s_activeArt is now null and this goes through; if system
    // cursor 0 was already shown, it does nothing.
    if (frameId == s_shownFrame)
        Activate(&s_sysArt[0]);
}

void FrameLoadSystemCursor(uint32_t cursor, const char16_t fileName[], const uint32_t hotSpot[2]) {
    ASSERTMSG(fileName, "filename");
    ASSERTMSG(cursor < FRAME_CURSORS, "cursor < arrsize(s_sysArt)");
    Start();
    TakeImage(&s_sysArt[cursor], FileTexture(fileName), hotSpot);
    // Once loaded from a file, only cursor 0 still counts as the default; FrameSetCursor copies
    // this mark into the frame's record.
    s_sysArt[cursor].isDefault = cursor == 0;
}

// Calls nest. From 0, two hides give -2, the first show gives -1 and the cursor stays hidden, and
// the second gives 0 and shows it. The result is the state before the call.
bool FrameShowCursor(bool show) {
    bool wasShown = s_showCounter >= 0;
    s_showCounter += show ? 1 : -1;
    bool shown = s_showCounter >= 0;
    // Only a crossing of zero matters to the device, and FrameCursorDraw reads the counter itself
    // for the quad.
    if (shown == wasShown || s_swModel)
        return wasShown;
    if (shown) {
        // Hiding took the cursor off the device, so the next FrameCursorUpdate must send it again.
        if (s_activeArt)
            const_cast<FrameCursorRecord*>(s_activeArt)->dirty = true;
    } else if (HGrDevice device = FrameGetDevice()) {
        GrDeviceSetCursor(device, nullptr, nullptr);
    }
    FrameMsgBroadcast(FRAME_MSG_CURSOR, shown ? 1 : 0, 0);
    return wasShown;
}

bool FrameIsCursorShown() {
    return s_showCounter >= 0;
}

FrameId FrameDragFrameCreate(uint32_t style, FrameProc proc, uintptr_t createParam, FramePoint grabOffset) {
    // There is one drag frame at a time; a new one closes the last.
    FrameDragFrameDestroy();
    Frame* root = FrameGetRoot();
    ASSERTMSG(root, "root");
    FrameId id = FrameCreateInternal(root, style | FRAME_STYLE_POPUP, FRAME_CODE_DRAG, proc, createParam, nullptr);
    // The id is checked before it is stored, so a frame that did not survive its creation is never
    // followed.
    if (!FrameIsValid(id))
        return 0;
    // It follows the mouse and is never what the mouse is over.
    FrameSetMouseFlags(id, 0, ~0u);
    s_dragFrame = id;
    s_grab      = grabOffset;
    return id;
}

void FrameDragFrameDestroy() {
    FrameId id  = s_dragFrame;
    // Cleared before the close, so that code run by the close already sees no drag frame.
    s_dragFrame = 0;
    if (Frame* frame = FrameFind(id))
        FrameCloseInternal(frame);
}

FrameId FrameGetDragFrame() {
    return FrameIsValid(s_dragFrame) ? s_dragFrame : 0;
}

// Closes no handles, which is Stop's part. It also resets what Stop leaves alone: the forced
// software mode, the mouse position and the show counter.
void FrameCursorReset() {
    s_forceSoftware = false;
    s_mouse         = {-1, -1};
    s_showCounter = 0;
    s_defaultCursor = 0;
    s_shownFrame  = 0;
    s_activeArt   = nullptr;
}
