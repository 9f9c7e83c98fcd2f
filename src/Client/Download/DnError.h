// The download controller's error dialog: the message and an OK button over
// the small window's backdrop and artwork.
#pragma once
#include "Client/Download/DnDlg.h"

constexpr int32_t DN_ERROR_KEY_OK = 1;

class DnErrorDialog : public DnDlg {
public:
    void Command(int32_t key) override;
    bool m_done = false;
};

void DnErrorDialogCreate(DnErrorDialog* dlg, const char16_t text[]);
// Pumps the window, sleeping 10 ms between pumps, until OK is pressed, the
// window is gone or the program is asked to quit; then destroys it.
void DnErrorDialogWait(DnErrorDialog* dlg);

// Shows the text and waits until OK is pressed or the window is closed.
void DnError(const char16_t text[]);
