/*
 * Finds the picture for the input bound to an action. UiInputGetButtonArt takes the gamepad path
 * while a pad is active and the keyboard path otherwise, turns the binding into a cell number, and
 * returns it with the matching image list. The lists are created on first use, stay owned here,
 * and go away in UiInputReleaseArt.
 */
#include "Client/Ui/UiInput.h"

#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/GrDdi.h"

namespace {

HFrameImageList s_keyArt;
HFrameImageList s_padArt[GAMEPAD_FAMILY_COUNT];

// The controls' file image material: blended by the art's alpha and the
// drawing frame's opacity (a hint for a modifier not held is half seen).
constexpr uint32_t INPUT_ART_TEX_OP = 7, INPUT_ART_FLAGS = 410;

// A 128 x 128 sheet holds 5 x 5 cells of 24 pixels; the 22 used match cells 0..21 of
// UiInputKeyCell.
HFrameImageList KeyArt() {
    if (!s_keyArt) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(UI_INPUT_KEY_ART_FILE, name);
        s_keyArt = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, INPUT_ART_TEX_OP, INPUT_ART_FLAGS, {24, 24},
                                               {128, 128}, name, 22);
    }
    return s_keyArt;
}

// Every family's art is the same file, cut alike; each keeps its own list so
// that a later family's art can differ.
HFrameImageList PadArt(uint32_t family) {
    // The family indexes the array directly and must be below GAMEPAD_FAMILY_COUNT;
    // UiInputFitFamily gives 1 or 2.
    if (!s_padArt[family]) {
        char16_t name[FILE_ID_MAX_PATH];
        FileIdToName(UI_INPUT_PAD_ART_FILE, name);
        s_padArt[family] = FrameImageListCreateFromArt(GR_FORMAT_ARGB_8888, INPUT_ART_TEX_OP, INPUT_ART_FLAGS, {64, 64},
                                                       {256, 512}, name, 32);
    }
    return s_padArt[family];
}

}  // namespace

// Cells 0..8 serve two code ranges, so 49 and 96 both give 0; cell 9 serves 48 and 95. Codes
// 32..43 follow as 10..21.
uint32_t UiInputKeyCell(uint32_t code) {
    if (code >= 32 && code <= 43)
        return code - 22;
    if (code == 48 || code == 95)
        return 9;
    if (code >= 49 && code <= 57)
        return code - 49;
    if (code >= 96 && code <= 104)
        return code - 96;
    return UI_INPUT_NO_CELL;
}

uint32_t UiInputGamepadCell(uint32_t button) {
    if (button >= GAMEPAD_BUTTON_COUNT)
        return UI_INPUT_NO_CELL;
    // Button 1 takes cell 0 and so on, while button 0 takes 31, the last of the 32 cells.
    return button ? button - 1 : 31;
}

uint32_t UiInputFitFamily(uint32_t family) {
    return family == 2 ? 2 : 1;
}

uint32_t UiGetGamepadFamily() {
    // The input layer knows one family of pads.
    return FrameGetGamepadIndex() < 0 ? 0 : 1;
}

// On failure the two outputs are left as they were.
bool UiInputGetGamepadButtonArt(uint32_t button, HFrameImageList* imageList, uint32_t* cell) {
    const uint32_t c = UiInputGamepadCell(button);
    if (c == UI_INPUT_NO_CELL) {
        LogMsg(LOG_ERROR, "Input art: gamepad button %u has no art", button);
        return false;
    }
    *imageList = PadArt(UiInputFitFamily(UiGetGamepadFamily()));
    *cell      = c;
    return true;
}

bool UiInputGetButtonArt(uint32_t action, HFrameImageList* imageList, uint32_t* cell, uint32_t* keyCode,
                         FrameGamepadBindingDesc* binding, uint8_t* kind) {
    // Set first, so that every failing return below reports no art.
    if (kind)
        *kind = UI_INPUT_ART_NONE;
    // With a pad active there is no fallback to the keyboard: an action without a pad binding
    // fails.
    if (UiGetGamepadFamily()) {
        FrameGamepadBindingDesc desc{};
        if (!FrameEnumGamepadBindings(action, &desc))
            return false;
        if (binding)
            *binding = desc;
        if (!UiInputGetGamepadButtonArt(desc.button, imageList, cell))
            return false;
        if (kind)
            *kind = UI_INPUT_ART_GAMEPAD;
        return true;
    }
    uint32_t index = 0, osKey = 0;
    if (!FrameEnumKeyBindings(action, &index, &osKey))
        return false;
    // Stored before the cell is looked up, so a caller still learns the key when it has no picture
    // and can show it otherwise.
    if (keyCode)
        *keyCode = osKey;
    const uint32_t c = UiInputKeyCell(osKey);
    if (c == UI_INPUT_NO_CELL)
        return false;
    *imageList = KeyArt();
    *cell      = c;
    if (kind)
        *kind = UI_INPUT_ART_KEY;
    return true;
}

// Lists handed out earlier are invalid after this. The null values make the next request create
// them again.
void UiInputReleaseArt() {
    if (s_keyArt)
        FrameImageListDestroy(s_keyArt);
    s_keyArt = nullptr;
    for (HFrameImageList& list : s_padArt) {
        if (list)
            FrameImageListDestroy(list);
        list = nullptr;
    }
}
