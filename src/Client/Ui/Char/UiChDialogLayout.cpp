// The delete and rename dialogs' shared arrangement.
#include "Client/Ui/Char/UiChDialogLayout.h"

#include <algorithm>

namespace {

using L = Ui::CLayout;

void ChDlgGap(L* layout, FrameId frame) {
    layout->AddSpace(FrameGetFontHeight(frame), L::PLACE_LEFT, L::PLACE_TOP);
}

}  // namespace

// Clears the layout first, so it can be built anew, and leaves a column open that the later calls
// add to. UiChDialogButtons closes it.
void UiChDialogBegin(L* layout, FrameId frame) {
    layout->SetFrame(frame);
    layout->Clear();
    layout->BeginColumn(L::PLACE_FILL, L::PLACE_TOP, true);
}

void UiChDialogLine(L* layout, FrameId frame, uint32_t code) {
    layout->AddFrame(code, L::PLACE_FILL, L::PLACE_TOP, true);
    ChDlgGap(layout, frame);
}

// The width is passed as a minimum, with 0 for the height, so a wider child is not cut down to it.
void UiChDialogLineAt(L* layout, FrameId frame, uint32_t code, float width) {
    layout->AddFrame(code, L::PLACE_LEFT, L::PLACE_TOP, true)->SetDims({width, 0}, L::DIMS_MIN);
    ChDlgGap(layout, frame);
}

void UiChDialogCondition(L* layout, FrameId frame, uint32_t image, uint32_t text) {
    layout->BeginRow(L::PLACE_FILL, L::PLACE_TOP, true);
    layout->AddFrame(image, L::PLACE_LEFT, L::PLACE_CENTER, true)->SetDims({32, 32}, L::DIMS_FIXED);
    layout->AddFrame(text, L::PLACE_FILL, L::PLACE_CENTER, true);
    layout->End();
    ChDlgGap(layout, frame);
}

void UiChDialogButtons(L* layout, uint32_t first, uint32_t second, float width) {
    layout->BeginRow(L::PLACE_CENTER, L::PLACE_TOP, true);
    for (uint32_t code : {first, second})
        layout->AddFrame(code, L::PLACE_LEFT, L::PLACE_TOP, true)->SetDims({width, 0}, L::DIMS_MIN);
    // The first End closes the button row and the second the column from UiChDialogBegin, so the
    // buttons must be the last thing added.
    layout->End();
    layout->End();
}

bool UiChDialogLayoutMsg(L* layout, const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam, float minWidth,
                         float maxWidth, int32_t* result) {
    switch (hdr->msgId) {
        case FRAME_MSG_RECT_APPLY: {
            const auto& a = *reinterpret_cast<const FrameMsgRectApply*>(wparam);
            layout->Arrange({0, 0, a.contentWidth, a.contentHeight});
            *result = FrameDefProc(hdr, wparam, lparam);
            return true;
        }
        case FRAME_MSG_MEASURE: {
            *result      = FrameDefProc(hdr, wparam, lparam);
            const auto& m = *reinterpret_cast<const FrameMsgMeasure*>(wparam);
            // A maxWidth of 0 offers the available width as it is. Otherwise the smaller of the
            // two is offered, or the cap alone when no width is given: with a cap of 400, 600
            // available gives 400, and so does 0.
            const float width = maxWidth <= 0 ? m.availWidth : m.availWidth > 0 ? std::min(m.availWidth, maxWidth) : maxWidth;
            FrameSize   own{0, 0};
            layout->Measure(&own, {width, m.availHeight});
            // Applied after the measuring, so the minimum wins even over a smaller maxWidth.
            own.width = std::max(own.width, minWidth);
            if (m.result)
                *m.result = own;
            return true;
        }
        default:
            return false;
    }
}
