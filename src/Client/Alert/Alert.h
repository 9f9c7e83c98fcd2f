// The alert box: a small modal window for when the graphics device cannot be
// trusted (a driver error, a known bad driver, a device that could not be
// made). It draws in software through the dialog window class, never through
// the graphics device or the frames, and takes its texts from the embedded
// texts: a message with OK, or a question with Yes and No, each with a link
// to a web page. Other parts of the program know the two entry points as
// AlertShowBlocking and AlertAskBlocking.
#pragma once
#include <cstdint>

#include "Client/Download/DnDlg.h"

constexpr uint32_t ALERT_WIDTH  = 600;
constexpr uint32_t ALERT_HEIGHT = 200;

// Embedded texts.
constexpr uint32_t ALERT_TEXT_TITLE        = 52;
constexpr uint32_t ALERT_TEXT_YES          = 53;
constexpr uint32_t ALERT_TEXT_NO           = 54;
constexpr uint32_t ALERT_TEXT_OK           = 55;
constexpr uint32_t ALERT_TEXT_CONTINUE     = 56;
constexpr uint32_t ALERT_TEXT_BAD_DRIVER   = 57;
constexpr uint32_t ALERT_TEXT_DRIVER_ERROR = 58;
constexpr uint32_t ALERT_TEXT_NO_DEVICE    = 59;
constexpr uint32_t ALERT_TEXT_NO_REVERT    = 60;

constexpr uint32_t ALERT_COLOUR_FILL       = 0xFFECE9D8;
constexpr uint32_t ALERT_COLOUR_TEXT       = 0xFF000000;
constexpr uint32_t ALERT_COLOUR_LINK       = 0xFF003399;
constexpr uint32_t ALERT_COLOUR_LINK_HOVER = 0xFFFF3300;

class AlertWindow : public DnDlg {
public:
    // The button handler, called with the kind of the control pressed.
    void Command(int32_t key) override;

    uint32_t m_closed   = 0;  // a button closed the window
    uint32_t m_urlId    = 0;
    uint32_t m_answer   = 0;
    bool     m_question = false;
};

// Build a form and show it; false, with nothing left to destroy, when no
// window can be shown here.
bool AlertWindowCreateMessage(AlertWindow* window, const char text[], uint32_t urlId);
bool AlertWindowCreateQuestion(AlertWindow* window, const char text[], const char detailText[],
                               uint32_t urlId);
// Pumps the window's messages until a button closed it, the window went or
// the program was asked to quit.
void AlertWindowRun(AlertWindow* window);
// The controls (last first), then the window.
void AlertWindowDestroy(AlertWindow* window);

// Without a display the text goes to the log and the error stream instead.
void     AlertShow(const char text[], uint32_t urlId);
// 1 when Yes closed the window; 0 for No, the close box, a quit request and
// when no window can be shown.
uint32_t AlertAsk(const char text[], const char detailText[], uint32_t urlId);
