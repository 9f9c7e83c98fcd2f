// The control-instance pattern: one heap object per frame in the class's
// instance slot, made on FRAME_MSG_CREATE and deleted on FRAME_MSG_DESTROY;
// and the text store the text-showing controls share (a coded text, then its
// decoded text once it came, or a plain text alone).
#pragma once
#include <cstdint>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/Frame.h"

template <class T>
T* CtlInstanceGet(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    ASSERTMSG(*hdr->param, "*hdr.param");
    return reinterpret_cast<T*>(*hdr->param);
}

template <class T>
T* CtlInstanceCreate(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    ASSERTMSG(!*hdr->param, "!*hdr.param");
    T* obj       = new T();
    *hdr->param = reinterpret_cast<uintptr_t>(obj);
    return obj;
}

template <class T>
void CtlInstanceDestroy(const FrameMsgHdr* hdr) {
    ASSERTMSG(hdr->param, "hdr.param");
    T* ptr = reinterpret_cast<T*>(*hdr->param);
    ASSERTMSG(ptr, "ptr");
    *hdr->param = 0;
    delete ptr;
}

// The class-create answer (the control's base) and the class registry's
// messages, which come before any object exists: true when the message was
// one of them, with its result.
inline bool CtlClassMsg(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, FrameProc base, int32_t* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_CLASS_CREATE:
            *reinterpret_cast<FrameClassCreateParams*>(wparam)->baseProc = base;
            [[fallthrough]];
        case FRAME_MSG_CLASS_INIT:
        case FRAME_MSG_CLASS_TERM:
            *result = FrameDefProc(hdr, wparam, lparam);
            return true;
    }
    return false;
}

// A quad of one colour (a colour material) over rect on a layer being rebuilt.
void CtlContentAddColor(FrameId frameId, const FrameRect& rect, ColorArgb color, uint32_t layer, HGrModel* outModel);

// The create parameter of FRAME_MSG_CREATE.
inline uintptr_t CtlCreateParam(uintptr_t wparam) {
    return wparam ? *reinterpret_cast<const uintptr_t*>(wparam) : 0;
}

class CtlTextStore {
public:
    bool Empty() const { return m_text.empty(); }
    bool HasShown() const { return !m_text.empty() && m_decodedStart >= 0; }
    bool IsCoded() const { return !m_text.empty() && m_decodedStart != 0; }
    int32_t DecodedStart() const { return m_decodedStart; }
    // The shown text (terminated), or an empty one.
    const char16_t* Shown() const { return HasShown() ? m_text.data() + m_decodedStart : u""; }
    uint32_t        ShownLength() const {
        return HasShown() ? uint32_t(m_text.size() - size_t(m_decodedStart) - 1) : 0;
    }
    // The stored text up to its first terminator.
    const char16_t* Stored() const { return m_text.empty() ? u"" : m_text.data(); }

    // The coded text replaces everything; its decoding is asked for.
    void SetCoded(FrameId frameId, const char16_t coded[], uint32_t requestCode) {
        m_text.clear();
        for (const char16_t* p = coded; *p; ++p)
            m_text.push_back(*p);
        m_text.push_back(0);
        m_decodedStart = -1;
        Request(frameId, requestCode);
    }
    void SetPlain(const char16_t text[], uint32_t maxChars = 0xFFFFFFFFu) {
        m_text.clear();
        for (uint32_t i = 0; i < maxChars && text[i]; ++i)
            m_text.push_back(text[i]);
        m_text.push_back(0);
        m_decodedStart = 0;
    }
    // A decoded result: false when nothing coded waits for it (a plain text
    // set since, or a result that came already).
    bool OnDecoded(const char16_t text[]) {
        if (m_text.empty() || m_decodedStart != -1)
            return false;
        m_decodedStart = int32_t(m_text.size());
        for (const char16_t* p = text; *p; ++p)
            m_text.push_back(*p);
        m_text.push_back(0);
        return true;
    }
    // Texts must be rebuilt: a coded text drops its decoded part and asks
    // again; false for a plain text or none.
    bool Redecode(FrameId frameId, uint32_t requestCode) {
        if (!IsCoded())
            return false;
        if (m_decodedStart > 0)
            m_text.resize(size_t(m_decodedStart));
        m_decodedStart = -1;
        Request(frameId, requestCode);
        return true;
    }

    // The parent hears of a decoded text only once the frame exists (a text
    // that is present decodes while the control is being made), since a
    // parent may destroy the control in its handler. False when the control
    // did not survive the notification.
    bool NotifyDecoded(FrameId frameId, uint32_t notifyId, uint32_t requestCode) {
        if (!m_created) {
            m_owed     = true;
            m_owedCode = requestCode;
            return true;
        }
        FrameNotifyParent(frameId, notifyId, requestCode, 0);
        return FrameIsValid(frameId);
    }
    // FRAME_MSG_CREATED: an owed notification goes out.
    bool OnCreated(FrameId frameId, uint32_t notifyId) {
        m_created = true;
        if (!m_owed)
            return true;
        m_owed = false;
        return NotifyDecoded(frameId, notifyId, m_owedCode);
    }

    // Messages 58 (a decoded text: drawn anew on content layer 6, laid out,
    // the parent told with notifyId), 10 (created) and 76 (decoded again) of
    // a control that shows this store on layer 6: true when the message was
    // one of them, *alive false when the control did not survive it.
    bool HandleTextMsg(const FrameMsgHdr* hdr, uintptr_t wparam, uint32_t notifyId, bool* alive) {
        const FrameId id = hdr->frameId;
        *alive           = true;
        switch (hdr->msgId) {
            case FRAME_MSG_DECODED_TEXT: {
                const auto& d = *reinterpret_cast<const FrameMsgDecodedText*>(wparam);
                // A plain text set since the request keeps its place.
                if (!OnDecoded(d.text))
                    return true;
                FrameContentClearLayers(id, 1u << 6);
                FrameUpdateLayout(id);
                *alive = NotifyDecoded(id, notifyId, d.requestCode);
                return true;
            }
            case FRAME_MSG_CREATED:
                *alive = OnCreated(id, notifyId);
                return true;
            case FRAME_MSG_SCREEN_METRICS:
                // A result that comes at once may have the parent destroy the control.
                if (Redecode(id, reinterpret_cast<const FrameMsgScreenMetrics*>(wparam)->flag)) {
                    *alive = FrameIsValid(id);
                    if (*alive)
                        FrameContentClearLayers(id, 1u << 6);
                }
                return true;
        }
        return false;
    }

private:
    // The result may come before the request returns and grow the store: the
    // request reads a copy.
    void Request(FrameId frameId, uint32_t requestCode) {
        std::vector<char16_t> coded(m_text);
        FrameRequestDecodedText(frameId, coded.data(), requestCode);
    }

    std::vector<char16_t> m_text;
    int32_t               m_decodedStart = -1;
    bool                  m_created      = false;
    bool                  m_owed         = false;
    uint32_t              m_owedCode     = 0;
};

// A getter's answer: message msgId with wparam, read back through lparam
// from a local that starts as init.
template <class T>
T CtlSendGet(FrameId frameId, uint32_t msgId, uintptr_t wparam = 0, T init = T()) {
    T value = init;
    FrameSendMsg(frameId, msgId, wparam, reinterpret_cast<uintptr_t>(&value));
    return value;
}
