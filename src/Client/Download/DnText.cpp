#include "Client/Download/DnText.h"

namespace {

const char* const kTexts[] = {
    "Kestrovane is currently installed at this location:",
    "What would you like to do?",
    "",
    "> Run Kestrovane from its current location",
    "> Reinstall Kestrovane to its current location",
    "> Uninstall Kestrovane",
    "",
    "",
    "Unable To Connect\n\nKestrovane is unable to connect to the Velmorax network. Please verify that your "
    "Internet connection is working, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write Kestrovane to the specified directory. Please check that "
    "you have administrative access, that you have permission to install programs in the specified directory, "
    "and that there is sufficient space available on the drive.",
    "",
    "",
    "Change...",
    "OK",
    "Connecting to Velmorax",
    "Connecting to Velmorax...",
    "Downloading...",
    "Downloading %u.%uMB (%uKB/sec)",
    "Downloading %uKB (%uKB/sec)",
    "Decompressing",
    "Loading",
    "Download failed!",
    "%u file remaining",
    "%u files remaining",
};

}  // namespace

const char* DnTextGet(uint32_t index) {
    return index < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[index] : "";
}
