// The mobile HUD's start-menu button (the game view's child 94): its art,
// and the shape its hit test asks for. The start menu it toggles is not
// built yet, so a press opens nothing.
#pragma once
#include <cstdint>

#include "Base/Rtl/File.h"
#include "Engine/Frame/Frame.h"

// The art's archive name, as the button names it.
constexpr char16_t GM_START_MENU_BUTTON_ART[] = {0xED30, 0x0105, 0};
constexpr FileId   GM_START_MENU_BUTTON_ART_ID = 386865;

// Control messages of the button.
enum : uint32_t {
    GM_START_MENU_BUTTON_MSG_IGNORED = FRAME_MSG_EX + 9,   // swallowed
    GM_START_MENU_BUTTON_MSG_SHAPE   = FRAME_MSG_EX + 11,  // wparam: GmStartMenuButtonShape*
};

// The answer to the shape query: the creation value as the shape index and
// the edge's position across the button.
struct GmStartMenuButtonShape {
    uint32_t shape;
    float    edge;
};

int32_t GmStartMenuButtonProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
