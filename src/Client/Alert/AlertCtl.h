// The alert box's one control of its own: the link to a web page. Its fills,
// texts and buttons are the download dialogs' controls, which follow the same
// flag, focus and paint rules.
#pragma once
#include <cstdint>

#include "Client/Download/DnCtl.h"

// What a pressed control asks of the alert box (the control's key).
enum AlertCtlKind : int32_t {
    ALERT_CTL_NONE   = 0,
    ALERT_CTL_LINK   = 1,
    ALERT_CTL_FIRST  = 2,  // OK, or Yes
    ALERT_CTL_SECOND = 3,  // No
};

// The flag that marks No, the question's second button.
constexpr uint32_t ALERT_CTL_SECOND_BUTTON = 0x02;

// Pressable, hover-tracked and a tab stop; its text is underlined (text flags
// | 0x40) and drawn in `normal`, or in `hover` while the mouse rests on it.
DnCtl* AlertCtlLink(const WndRect& rect, uint32_t normal, uint32_t hover, uint32_t textFlags,
                    const char text[]);
