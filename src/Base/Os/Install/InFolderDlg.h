// The install folder's own chooser, for systems whose desktop offers none: a
// dialog window with the folder as editable text, "OK" and "Cancel".
#pragma once
#include <cstdint>

#include "Base/Os/Wnd.h"

// Layout in base units, for the dialog and the tests that click it.
constexpr int32_t  IN_FOLDER_DLG_WIDTH  = 420;
constexpr int32_t  IN_FOLDER_DLG_HEIGHT = 130;
constexpr WndRect  IN_FOLDER_DLG_EDIT   = {12, 34, 408, 60};
constexpr WndRect  IN_FOLDER_DLG_OK     = {236, 88, 316, 114};
constexpr WndRect  IN_FOLDER_DLG_CANCEL = {324, 88, 404, 114};
constexpr uint32_t IN_FOLDER_DLG_CHARS  = 1024;

class InFolderDialog : public WndDialog {
public:
    // The texts of its title, its label and its two buttons.
    InFolderDialog(const char16_t title[], const char16_t label[], const char16_t ok[],
                   const char16_t cancel[], const char16_t folder[]);
    ~InFolderDialog() override;
    // Pumps until the player answers; true with the folder after "OK". The
    // check runs on "OK" and keeps the dialog open while it fails.
    bool Run(char16_t folder[], uint32_t chars, bool (*check)(const char16_t folder[]));

    void Message(const OsMsg& msg) override;
    void Paint(uint8_t* pixels, int32_t width, int32_t height) override;

    // What the player typed so far.
    const char16_t* Text() const { return m_text; }

private:
    enum Answer { NONE, OK, CANCEL };
    void Press(const WndRect& rect, Answer answer, int32_t x, int32_t y);

    char16_t m_label[64], m_ok[32], m_cancel[32];
    char16_t m_text[IN_FOLDER_DLG_CHARS];
    uint32_t m_length  = 0;
    uint32_t m_font    = 0;
    Answer   m_answer  = NONE;
    Answer   m_pressed = NONE;
};
