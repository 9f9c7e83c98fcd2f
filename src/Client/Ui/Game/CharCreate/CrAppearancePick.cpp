/*
 * Works out the geometry, doll words, key steps and fill timing of the appearance pickers, and the
 * place of the body scale slider, without touching a frame itself. Most functions are pure and
 * share the cap in CrPickShown, so steps, marks, height and fill agree on how many cells exist.
 * State lives with the caller: CrPickFill carries a fill from call to call, and CrScalePlacement
 * remembers where the slider was last placed.
 */
#include "Client/Ui/Game/CharCreate/CrAppearancePick.h"

#include <cmath>

#include "Base/Rtl/Assert.h"
#include "Client/Char/Cli/ChCliApi.h"
#include "Client/Const/Programmer/ConstCharAppearance.h"

namespace {

constexpr float    kSlotLeft   = 8.0f;
constexpr float    kSlotBottom = 23.0f;
constexpr float    kMarkerLeft = 8.099999f;
constexpr float    kMarkerUp   = 7.0999994f;
constexpr float    kPadding    = 27.0f;
constexpr uint32_t kScaleSmallest = 0xF;  // -1 in four bits

const CrPickRow kRows[CR_PICKERS] = {
    {u"HairStyle", CHAR_APPEARANCE_HAIR, 5, 415},
    {u"HairColor", CHAR_APPEARANCE_HAIR_COLOR, 5, 416},
    {u"FaceType", CHAR_APPEARANCE_FACE, 4, 419},
    {u"SkinColor", CHAR_APPEARANCE_SKIN_COLOR, 3, 417},
};

} // namespace

const CrPickRow& CrPickRowOf(uint32_t code) {
    ASSERTMSG(code < CR_PICKERS, "code < CR_PICKERS");
    return kRows[code];
}

uint32_t CrPickShown(uint32_t count) {
    return count < CR_PICK_CELLS ? count : CR_PICK_CELLS;
}

// With 10 values, Down from 7 wraps to 3 and Right from 9 wraps to 0. An action other than the
// four returns the index untouched, even one past the cells.
uint32_t CrPickKeyStep(uint32_t action, uint32_t index, uint32_t count) {
    // The appearance tables may offer more values than the grid has cells.
    const int32_t n = int32_t(CrPickShown(count));
    if (!n)
        return index;
    int32_t l = int32_t(index);
    int32_t r = l;
    switch (action) {
        case CR_PICK_KEY_DOWN:
            r = l + 4 >= n ? l % 4 : l + 4;
            break;
        case CR_PICK_KEY_LEFT:
            r = l - 1 < 0 ? n - 1 : l - 1;
            break;
        case CR_PICK_KEY_RIGHT:
            r = l + 1 >= n ? 0 : l + 1;
            break;
        case CR_PICK_KEY_UP:
            r = l - 4;
            if (r < 0) {
                // Wraps to the last row, counted as if full. With 10 values, 1 goes to -3 + 12 =
                // 9, while 2 would reach the missing cell 10 and so drops back a row to 6.
                r += (n + 3) / 4 * 4;
                if (r >= n)
                    r -= 4;
            }
            break;
        default:
            return index;
    }
    // A current value past the cells (none marked) steps in from the edge.
    if (r >= n)
        r = action == CR_PICK_KEY_RIGHT || action == CR_PICK_KEY_DOWN ? 0 : n - 1;
    // Reached by Up from an index past a short grid: index 3 with one value gives -1, then 3, then
    // -1 again.
    if (r < 0)
        r = 0;
    return uint32_t(r);
}

uint32_t CrPickMarked(uint32_t index, uint32_t count) {
    return index < CrPickShown(count) ? index : CR_PICK_NONE;
}

uint32_t CrPickCellWord(uint32_t word, uint32_t property, uint32_t index) {
    const uint32_t set        = CharCliAppearanceUnpack(CHAR_APPEARANCE_CHAPTER, word);
    const uint32_t sex        = CharCliAppearanceUnpack(CHAR_APPEARANCE_SEX, word);
    const uint32_t profession = CharCliAppearanceUnpack(CHAR_APPEARANCE_PROFESSION, word);
    const uint32_t stored     = CrPickerToStored(property, index, set, sex, profession);
    const uint32_t propertyBits = CharCliAppearancePack(property, 0xFFFFFFFF);
    const uint32_t scaleBits    = CharCliAppearancePack(CHAR_APPEARANCE_HEIGHT, kScaleSmallest);
    // The height field needs no clearing first, since setting all its bits gives -1 whatever it
    // held.
    return (word & ~propertyBits) | scaleBits | CharCliAppearancePack(property, stored);
}

// In a picker 173 high (five values), index 0 lies at y 77 and index 5 at x 81, y 4.
CrPickPoint CrPickCellSlot(uint32_t index, float pickerHeight) {
    return {float(index % CR_PICK_COLUMNS) * CR_PICK_PITCH + kSlotLeft,
            pickerHeight - float(index / CR_PICK_COLUMNS + 1) * CR_PICK_PITCH - kSlotBottom};
}

CrPickPoint CrPickMarkerAt(uint32_t index, float pickerHeight) {
    const CrPickPoint slot = CrPickCellSlot(index, pickerHeight);
    return {slot.x - kMarkerLeft, slot.y - kMarkerUp};
}

float CrPickHeight(uint32_t count) {
    const uint32_t rows = (CrPickShown(count) + CR_PICK_COLUMNS - 1) / CR_PICK_COLUMNS;
    return float(rows) * CR_PICK_PITCH + kPadding;
}

// A cell's word overrides the picker's own property and the height, so a change of either leaves
// the dolls as they are. Other properties are carried over from the current word and alter every
// cell.
CrPickReaction CrPickOnAppearance(uint32_t pickerProperty, uint32_t changedProperty) {
    if (changedProperty == pickerProperty)
        return CR_PICK_REMARK;
    if (changedProperty == CHAR_APPEARANCE_PROFESSION || changedProperty == CHAR_APPEARANCE_HEIGHT)
        return CR_PICK_IGNORE;
    return CR_PICK_REFILL;
}

void CrPickFillRestart(CrPickFill* fill) {
    fill->next    = 0;
    fill->waiting = 0;
}

uint32_t CrPickFillStep(CrPickFill* fill, float seconds, uint32_t count) {
    const uint32_t n = CrPickShown(count);
    if (fill->next >= n)
        return 0;
    // The first cell is given at once; each further one a step later.
    uint32_t given = 0;
    if (fill->next == 0 && fill->waiting == 0) {
        ++given;
        ++fill->next;
    }
    fill->waiting += seconds;
    // A first call with 0.1 seconds gives 1 + 3 cells and keeps 0.00625 for the next. When the
    // cells run out first, the unused time stays in waiting until CrPickFillRestart clears it.
    while (fill->next < n && fill->waiting >= CR_PICK_FILL_STEP) {
        fill->waiting -= CR_PICK_FILL_STEP;
        ++fill->next;
        ++given;
    }
    return given;
}

CrScaleAction CrBodyScalePlace(CrScalePlacement* s, float top, float bottom, float opacity, float halfWidth,
                               float height, CrScaleLayout* out) {
    if ((top == 0 && bottom == 0) || top > 1 || bottom < -1)
        return CR_SCALE_HIDE;
    // Small moves of the character (its idle sway) leave the slider still.
    const bool moved = std::fabs(top - s->lastTop) > 0.1f * std::fabs(s->lastTop);
    if (!moved && opacity >= 0.2f)
        return CR_SCALE_KEEP;
    s->lastTop        = top;
    s->lastBottom     = bottom;
    // Maps 1..-1 to 0..height. With height 600, half width 400, top 0.5 and bottom -0.5, yTop is
    // 150 and yLow 450, so the slider is {0, 102, 400, 332} and the marker {368, 118, 32, 300}.
    const float yTop  = (1 - top) * 0.5f * height;
    const float yLow  = (1 - bottom) * 0.5f * height;
    out->slider       = {0, yTop - 48, halfWidth, yLow - yTop + 32};
    out->marker       = {halfWidth - 32, yTop - 32, 32, yLow - yTop};
    out->label        = {halfWidth - 144, yTop + 82};
    return CR_SCALE_PLACE;
}
