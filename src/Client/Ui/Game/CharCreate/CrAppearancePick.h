// The appearance pickers' rules: the grid of at most sixteen value cells,
// the word each cell's doll shows, the key steps through the grid and which
// pickers a change of the creation state refills.
#pragma once
#include <cstdint>

#include "Client/Ui/Game/CharCreate/CrContext.h"

constexpr uint32_t CR_PICK_CELLS      = 16;
constexpr uint32_t CR_PICK_COLUMNS    = 4;
constexpr float    CR_PICK_PITCH      = 73.0f;
constexpr float    CR_PICK_WIDTH      = 308.0f;
constexpr float    CR_PICK_FILL_STEP  = 0.03125f;  // one cell filled per step
constexpr uint32_t CR_PICK_NONE       = CR_PICK_CELLS;  // no cell marked
constexpr float    CR_PICK_MARKER_SIZE = 85.1f;
// The pickers' art files (the content set writes them): the panel (128 x
// 128), the label's (256 x 64), the frame round a cell and the selection
// marker's ring (64 x 64 each).
constexpr uint32_t CR_PICK_ART_PANEL      = 441533;
constexpr uint32_t CR_PICK_ART_LABEL      = 441534;
constexpr uint32_t CR_PICK_ART_CELL_FRAME = 441535;
constexpr uint32_t CR_PICK_ART_MARKER     = 441537;
// The body scale slider's marker (32 x 32, stretched beside the slider).
constexpr uint32_t CR_SCALE_ART_MARKER    = 441538;

// Key actions of the grid.
enum CrPickKey : uint32_t {
    CR_PICK_KEY_DOWN  = 28,
    CR_PICK_KEY_LEFT  = 29,
    CR_PICK_KEY_RIGHT = 30,
    CR_PICK_KEY_UP    = 31,
};

// ---- Frames ----
#include "Engine/Frame/Frame.h"

// A picker (child 0-3 of the appearance group; create parameter: the
// creation state). Message 85 {active} gives it the selection or takes it.
constexpr uint32_t CR_PICK_MSG_ACTIVATE      = 85;
constexpr uint32_t CR_PICK_CELL_MSG_SELECTED = 99;   // to a cell: {selected}
constexpr uint32_t CR_PICK_CELL_MSG_FADE     = 100;  // to a cell: const CrPickFade*
struct CrPickFade {
    float from, to, seconds;
};
int32_t  CrAppearancePickProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// A value cell: a doll that sets its value when clicked.
int32_t  CrPickCellProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// The cell a picker marks, CR_PICK_NONE for none.
uint32_t CrAppearancePickMarked(FrameId picker);
// The creation screen's appearance group of the four pickers and its body
// scale page (create parameter: the creation state).
int32_t  CrAppearanceGroupProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t  CrBodyScalePageProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// Subclass of a label drawn over the label art (the pickers' and the colour
// page's).
int32_t  CrLabelArtProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
// A frame showing one art file whole over itself (create parameter: a
// CrWholeArt that outlives it).
struct CrWholeArt {
    uint32_t art;
    Coord2u  dims;  // the file's texels
};
int32_t  CrWholeArtProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);

// The four pickers by child code.
constexpr uint32_t CR_PICKERS = 4;
struct CrPickRow {
    const char16_t* name;
    uint32_t        property;
    uint32_t        preset;  // the cells' doll camera preset
    uint32_t        label;   // string id
};
const CrPickRow& CrPickRowOf(uint32_t code);

// The index a key action moves to from `index` over `count` values; the grid
// shows at most sixteen, so the steps stay among them. With no value the
// index stays.
uint32_t CrPickKeyStep(uint32_t action, uint32_t index, uint32_t count);
// The marked cell of the current picker index, or CR_PICK_NONE when it lies
// past the cells shown.
uint32_t CrPickMarked(uint32_t index, uint32_t count);
// The cells shown: at most sixteen.
uint32_t CrPickShown(uint32_t count);

// The word a cell's doll shows: the current word with the property replaced
// by the value of picker index `index` (in the word's set, sex and
// profession) and the body scale bits all set (-1), so that every cell
// shows the same build.
uint32_t CrPickCellWord(uint32_t word, uint32_t property, uint32_t index);

// A cell's slot in a picker of the given height (frame units, y down).
struct CrPickPoint {
    float x, y;
};
CrPickPoint CrPickCellSlot(uint32_t index, float pickerHeight);
// The marker's top-left corner over the slot of a cell.
CrPickPoint CrPickMarkerAt(uint32_t index, float pickerHeight);
// The picker's height for `count` values.
float CrPickHeight(uint32_t count);

// What a picker does on a change of the creation state.
enum CrPickReaction : uint32_t {
    CR_PICK_IGNORE  = 0,
    CR_PICK_REMARK  = 1,  // only the marker moves
    CR_PICK_REFILL  = 2,  // every cell's word is given again
};
CrPickReaction CrPickOnAppearance(uint32_t pickerProperty, uint32_t changedProperty);

// A picker's fill: one cell's word per step of frame time.
struct CrPickFill {
    uint32_t next    = 0;
    float    waiting = 0;
};
// Restarts from the first cell.
void CrPickFillRestart(CrPickFill* fill);
// Advances by `seconds`; returns how many cells (from fill->next before the
// call) get their words now, never past `count`.
uint32_t CrPickFillStep(CrPickFill* fill, float seconds, uint32_t count);

// ---- The body scale slider beside the character ----
// The character's projected top and bottom (-1..1, up positive) place the
// slider; out of view (both 0, or past the screen's edge) it fades out.
struct CrScaleRect {
    float x, y, w, h;
};
struct CrScaleLayout {
    CrScaleRect slider, marker;
    CrPickPoint label;
};
enum CrScaleAction : uint32_t {
    CR_SCALE_HIDE  = 0,  // fade out
    CR_SCALE_KEEP  = 1,  // where it was
    CR_SCALE_PLACE = 2,  // moved to *out (fading in unless fully opaque)
};
struct CrScalePlacement {
    float lastTop = 1, lastBottom = 1;
};
// The page is `halfWidth` wide (half the screen) and `height` high, y down.
CrScaleAction CrBodyScalePlace(CrScalePlacement* s, float top, float bottom, float opacity, float halfWidth,
                               float height, CrScaleLayout* out);
