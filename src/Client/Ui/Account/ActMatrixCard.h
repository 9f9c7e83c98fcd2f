// The security card question: the printed 9 x 9 card drawn as a 10 x 10 grid
// with its headers, the three asked cells marked 1 to 3 in typing order, and
// a keypad whose digits change places on every layout so that the typed
// digits cannot be read from where the pointer clicked.
#pragma once
#include <cstdint>

#include "Engine/Frame/Frame.h"

constexpr uint32_t ACT_MATRIX_CARD_ROWS       = 10;
constexpr uint32_t ACT_MATRIX_CARD_COLUMNS    = 10;
constexpr uint32_t ACT_MATRIX_CARD_CELLS      = ACT_MATRIX_CARD_ROWS * ACT_MATRIX_CARD_COLUMNS;
constexpr uint32_t ACT_MATRIX_CARD_POSITIONS  = 81;  // cells of the printed card
constexpr uint32_t ACT_MATRIX_CARD_ASKED      = 3;
constexpr uint32_t ACT_MATRIX_CARD_ANSWER     = 32;  // characters read from the answer
constexpr uint32_t ACT_MATRIX_CARD_TYPED      = 31;  // characters the keypad may type
constexpr uint32_t ACT_MATRIX_CARD_DIGITS     = 10;

// Cell types.
constexpr uint32_t ACT_MATRIX_CARD_PLAIN     = 0;
constexpr uint32_t ACT_MATRIX_CARD_HEADER    = 1;
constexpr uint32_t ACT_MATRIX_CARD_REQUESTED = 2;
constexpr uint32_t ACT_MATRIX_CARD_TYPES     = 3;

// Dialog children.
constexpr uint32_t ACT_MATRIX_CARD_TXT_TITLE  = 0;
constexpr uint32_t ACT_MATRIX_CARD_BTN_CANCEL = 1;
constexpr uint32_t ACT_MATRIX_CARD_BTN_OK     = 2;
constexpr uint32_t ACT_MATRIX_CARD_EDIT       = 3;
constexpr uint32_t ACT_MATRIX_CARD_TXT_LABEL  = 4;
constexpr uint32_t ACT_MATRIX_CARD_GRID       = 5;
constexpr uint32_t ACT_MATRIX_CARD_KEYPAD     = 6;
constexpr uint32_t ACT_MATRIX_CARD_KEY_CLEAR  = 10;  // the keypad's button after its digits

// Notifications to the parent: cancelled, or answered with the typed text
// (wparam: const char16_t*, at most ACT_MATRIX_CARD_ANSWER characters).
constexpr uint32_t ACT_MATRIX_CARD_NOTIFY_CANCEL = 7;
constexpr uint32_t ACT_MATRIX_CARD_NOTIFY_ANSWER = 8;

// Cell messages: wparam the character shown.
constexpr uint32_t ACT_MATRIX_CARD_MSG_HEADER    = 85;
constexpr uint32_t ACT_MATRIX_CARD_MSG_REQUESTED = 86;

// The dialog's create parameter: positions 0..80, column p mod 9, row p / 9.
struct ActMatrixCardChallenge {
    uint32_t position[ACT_MATRIX_CARD_ASKED];
};

// The grid cell that shows card position `position`; false (and no cell)
// for a position past the card.
bool ActMatrixCardCellOf(uint32_t position, uint32_t* cell);
// The keypad's order for one layout: entry i is the slot of digit i.
void ActMatrixCardShuffle(uint32_t order[ACT_MATRIX_CARD_DIGITS]);
// A cell's type (ACT_MATRIX_CARD_TYPES for a frame that is no cell).
uint32_t ActMatrixCardCellType(FrameId cell);

int32_t ActMatrixCardProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t ActMatrixCardCellProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
int32_t ActMatrixCardKeypadProc(const FrameMsgHdr* hdr, uintptr_t wparam, uintptr_t lparam);
