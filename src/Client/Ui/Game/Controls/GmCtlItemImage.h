// The item image's icon loader: while an item's icon file is not yet in the
// archive it covers the slot with the download placeholder, looks for the
// file every tenth of a second, and once it is there tells its parent (so
// the slot draws the icon) and fades out.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"

constexpr uint32_t GM_CTL_ITEM_LOADER_ART      = 257172;  // 64 x 64, one image of 56 x 56
constexpr float    GM_CTL_ITEM_LOADER_POLL     = 0.1f;
constexpr float    GM_CTL_ITEM_LOADER_FADE     = 0.75f;
constexpr uint32_t GM_CTL_ITEM_LOADER_STYLE    = 0x80;
constexpr int32_t  GM_CTL_ITEM_LOADER_LAYER    = 1;
constexpr uint32_t GM_CTL_ITEM_NOTIFY_ICON     = 7;  // to the parent: the icon file arrived

// Create parameter: the icon's file id (not 0).
int32_t GmCtlItemIconLoaderProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The loader as child 0 of the slot, placed over it without mouse input.
FrameId GmCtlItemIconLoaderCreate(FrameId slot, FileId iconFileId);
