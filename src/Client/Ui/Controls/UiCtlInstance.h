// The game's window classes: one object per frame of the class, made on
// FRAME_MSG_CREATE into the class's instance slot and deleted on
// FRAME_MSG_DESTROY, with frame messages turned into calls of 36 virtual
// operations. A window class derives from UiCtlInstance and gives the frame
// system a class procedure built on UiCtlInstanceProc. The object is deleted
// through the type the procedure made, so window classes are final:
//
//   int32_t MyWndProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
//       if (hdr->msgId == MY_CONTROL_MSG)          // answered here, never dispatched
//           return UiCtlInstanceGet<MyWnd>(hdr)->Something(p1);
//       return UiCtlInstanceProc<MyWnd>(hdr, p1, p2);
//   }
//
// The engine's controls use the twin pattern of Engine/Controls/CtlInstance.h.
#pragma once
#include <cstdint>
#include <new>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Frame/Frame.h"

class UiCtlInstance {
public:
    // P1 and P2 are the message's two parameters; records that the frame
    // system defines are passed as it sends them.
    virtual void OnFrameRenderTick(uintptr_t /*tick*/) {}                              // 68
    virtual void OnFrameUpdate(const float* /*elapsed*/) {}                            // 69
    virtual void OnFrameFill(uintptr_t /*fill*/) {}                                    // 1
    virtual void OnFrameChar(uintptr_t /*chr*/) {}                                     // 3
    virtual void OnFrameClose(uint32_t* /*veto*/) {}                                   // 7 (P2)
    virtual void OnFrameDraw(uintptr_t /*draw*/) {}                                    // 8
    virtual void OnFrameCreated(uintptr_t /*create*/, uint32_t /*classFlags*/) {}          // 9, second
    virtual void OnFrameCreate(uintptr_t /*create*/) {}                                // 9, first
    virtual void OnFrameUnused9() {}
    virtual void OnFrameDestroy() {}                                               // 11
    virtual void OnFrameEnable(uintptr_t /*enabled*/) {}                               // 12
    virtual void OnFrameGamepad(uintptr_t /*gamepad*/, uint32_t* /*handled*/) {}           // 15
    virtual void OnFrameGamepadPoint(uintptr_t /*refPos*/, uintptr_t /*outPoint*/) {}      // 19
    virtual void OnFrameInsets(FrameRect* /*insets*/) {}                               // 21 (P2)
    virtual void OnFrameUnused15(uintptr_t) {}
    virtual void OnFrameUnused16(uintptr_t) {}
    virtual void OnFrameKeyDown(uintptr_t /*key*/) {}                                  // 32
    virtual void OnFrameKeyMap() {}                                                // 75
    virtual void OnFrameLanguage(uintptr_t /*language*/) {}                            // 76
    virtual void OnFrameMouseDown(uintptr_t /*mouse*/) {}                              // 36
    virtual void OnFrameMouseHover(uintptr_t /*entered*/) {}                           // 37
    virtual void OnFrameMouseMove(uintptr_t /*mouse*/) {}                              // 44
    virtual void OnFrameMouseUp(uintptr_t /*mouse*/) {}                                // 46
    virtual void OnFrameWheelSecond(uintptr_t /*wheel*/) {}                            // 47
    virtual void OnFrameWheel(uintptr_t /*wheel*/) {}                                  // 48
    virtual void OnFrameNet(uintptr_t /*net*/) {}                                      // 79
    virtual void OnFrameChildNotify(const FrameNotifyRecord* /*notify*/) {}            // 49
    virtual void OnFrameNotify(const FrameNotifyRecord* /*notify*/, uint32_t* /*consumed*/) {}  // 50
    virtual void OnFrameRect(uintptr_t /*rect*/) {}                                    // 52
    virtual void OnFramePrepare(uintptr_t /*prepare*/) {}                              // 81
    virtual void OnFrameRender3d(uintptr_t /*render*/) {}                              // 53
    virtual void OnFrameShow(uintptr_t /*shown*/) {}                                   // 54
    virtual void OnFrameArrange(uintptr_t /*size*/) {}                                 // 55
    virtual void OnFrameMeasure(uintptr_t /*measure*/) {}                              // 56
    virtual void OnFrameDecodedText(const FrameMsgDecodedText* /*decoded*/) {}         // 58
    virtual void OnFrameTimer(const FrameMsgTimer* /*timer*/) {}                       // 59

    // The operation of hdr->msgId, then FrameDefProc for every message.
    int32_t UiCtlInstanceDispatch(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2);

    FrameId m_frameId;

    // Objects live in MemAlloc blocks under the base's source name, so a leak
    // report names the game's windows as one kind.
    static void* operator new(size_t bytes) { return MemAlloc(bytes, 0, "UiCtlInstance", 96); }
    static void  operator delete(void* ptr) { MemFree(ptr); }

protected:
    // No virtual destructor: the class procedure deletes through the type it made.
    ~UiCtlInstance() = default;
};

template <class T>
T* UiCtlInstanceGet(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    T* ptr = reinterpret_cast<T*>(*hdr->param);
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

// Steps 2 to 4 of a window class's procedure: make the object on create, hand
// it the message while it lives, delete it on destroy. A message that finds
// no object (before create, after destroy) goes nowhere.
template <class T>
int32_t UiCtlInstanceProc(const FrameMsgHdr* hdr, uintptr_t p1, uintptr_t p2) {
    if (hdr->msgId == FRAME_MSG_CREATE) {
        ASSERTMSG(!*hdr->param, "!*hdr.param");
        T* obj       = new T();
        obj->m_frameId = hdr->frameId;
        *hdr->param  = reinterpret_cast<uintptr_t>(obj);
    }
    int32_t result = 0;
    if (hdr->param && *hdr->param)
        result = reinterpret_cast<T*>(*hdr->param)->UiCtlInstanceDispatch(hdr, p1, p2);
    if (hdr->msgId == FRAME_MSG_DESTROY) {
        T* obj      = UiCtlInstanceGet<T>(hdr);
        *hdr->param = 0;
        delete obj;
    }
    return result;
}
