// The arrangement the delete and rename dialogs share: their children one
// under another, the two buttons side by side at the foot, the dialog as
// large as its arrangement (popups take their measured size).
#pragma once
#include <cstdint>

#include "Engine/Controls/CtlLayout.h"
#include "Engine/Frame/Frame.h"

// Opens the dialog's column (call End on the layout after the buttons).
void UiChDialogBegin(Ui::CLayout* layout, FrameId frame);
// A child across the whole width, then a gap of one line height.
void UiChDialogLine(Ui::CLayout* layout, FrameId frame, uint32_t code);
// A child at a fixed width on the left, then a gap of one line height.
void UiChDialogLineAt(Ui::CLayout* layout, FrameId frame, uint32_t code, float width);
// A 32 x 32 image with its text beside it, then a gap of one line height.
void UiChDialogCondition(Ui::CLayout* layout, FrameId frame, uint32_t image, uint32_t text);
// The two buttons side by side at the given width; closes the column.
void UiChDialogButtons(Ui::CLayout* layout, uint32_t first, uint32_t second, float width);

// Frame messages 55 and 56 for the layout: the measured size at least
// minWidth and at most maxWidth wide (0: no cap). Returns true when handled.
bool UiChDialogLayoutMsg(Ui::CLayout* layout, const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam,
                         float minWidth, float maxWidth, int32_t* result);
