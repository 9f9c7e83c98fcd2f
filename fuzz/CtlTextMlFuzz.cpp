// Arbitrary bytes as a decoded marked-up text (UTF-16, little-endian, after
// one byte of control style bits: 0x1 anchors to the parent, 0x2 single-line
// snippets, 0x4 a narrow column) through the walks a control makes: the
// measure, the children's layout (a text button per anchor piece), the
// walk of the content build, and the anchors collected for the parent. The
// frame system runs without a device, on its built-in font, so that the
// fuzzer's build (no test libraries) links it. No assertion, no sanitizer
// report, and the time per input bounded by its length.
#include <cstdint>
#include <string>

#include "Base/Rtl/Prop.h"
#include "Engine/Controls/Ctl.h"
#include "Engine/Controls/CtlMarkup.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Text/Text.h"

namespace {

int32_t FuzzParentProc(const FrameMsgHdr* hdr, uintptr_t w, uintptr_t l) {
    return FrameDefProc(hdr, w, l);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 65536)
        return 0;
    static PropContext* context = [] {
        PropContext* c = PropContextCreate(PROP_CONTEXT_INTERACTIVE);
        PropContextSet(c);
        TextSetDownloadFunc(nullptr, TEXT_STRINGS_PER_FILE);
        // A string file that never comes: a coded text's decoding waits, and
        // the decoded text is handed over by hand.
        const char16_t* files[] = {u"/nonexistent/kv-markup-strings.bin"};
        TextSetLanguageFiles(0, 1, files);
        TextSetLanguage(0);
        PropContextSet(nullptr);
        return c;
    }();
    PropContextSet(context);
    std::u16string text;
    for (size_t i = 1; i + 1 < size; i += 2)
        if (const char16_t c = char16_t(data[i] | data[i + 1] << 8))
            text += c;
    uint32_t style = 0;
    if (data[0] & 1)
        style |= CTL_TEXT_ML_STYLE_ANCHORS_TO_PARENT;
    if (data[0] & 2)
        style |= CTL_TEXT_ML_STYLE_SNIPPETS;
    const float width = (data[0] & 4) ? 60.0f : 400.0f;

    FrameSetScreenSize(1024, 768, 1.0f);
    const FrameId root = FrameCreateInternal(nullptr, 0, 0, FuzzParentProc, 0, nullptr);
    const FrameId ctl  = FrameCreate(root, style, 2, CtlTextMlProc, 0, nullptr);
    // The decoded text comes as the text module would hand it over; the
    // stand-in coded text's own request waits for a file that never comes
    // and goes with the frame.
    CtlTextMlSetText(ctl, TextEncodeString(1));
    FrameMsgDecodedText decoded{0, text.c_str()};
    FrameMsgSend(FrameLookup(ctl), FRAME_MSG_DECODED_TEXT, reinterpret_cast<uintptr_t>(&decoded), 0);
    std::u16string taken;
    CtlTextMlGetDecodedText(ctl, &taken);
    if (taken != text)
        __builtin_trap();  // the harness would test nothing

    const FrameSize measured = FrameMeasure(ctl, {width, 2000});
    if (!(measured.width >= 0 && measured.height >= 0))
        __builtin_trap();
    FrameMsgRectApply apply{width, 700, {0, 0, width, 700}};
    FrameMsgSend(FrameLookup(ctl), FRAME_MSG_RECT_APPLY, reinterpret_cast<uintptr_t>(&apply), 0);

    CtlTextMlMeasureUser user{ctl, (style & CTL_TEXT_ML_STYLE_SNIPPETS) ? uint32_t(FRAME_TEXT_SINGLE_LINE) : 0u,
                              bool(style & CTL_TEXT_ML_STYLE_ANCHORS_TO_PARENT)};
    CtlTextMlWalkParams  walk{};
    walk.frameId      = ctl;
    walk.defaultStyle = CtlTextMlDefaultStyle();
    walk.fontHeight   = FrameGetFontHeight(ctl);
    walk.rect         = {0, 0, width, 700};
    walk.text         = text.c_str();
    walk.callbacks    = {CtlTextMlMeasureSnippet, nullptr, &user};
    CtlTextMlWalk(walk);

    FrameLayoutPass();
    FrameDestroyInternal(FrameLookup(root));
    FrameReleaseFreedIds();
    FrameMsgReset();
    PropContextSet(nullptr);
    return 0;
}
