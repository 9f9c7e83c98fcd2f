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
    "Repairing data archive...",
    "Unable To Connect\n\nKestrovane is unable to connect to the Velmorax network. Please verify that your "
    "Internet connection is working, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write Kestrovane to the specified directory. Please check that "
    "you have administrative access, that you have permission to install programs in the specified directory, "
    "and that there is sufficient space available on the drive.",
    "Unable To Open Archive File\n\nKestrovane is unable to access its archive file %S. Please verify that this "
    "file is accessible and writeable, and that no other program is currently using it.",
    "Already Running\n\nKestrovane is unable to start because another copy is already running on this computer, "
    "or because the application has insufficient rights to successfully detect whether another copy is already "
    "running on this computer.",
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
    "Installing data archive...",
    "Please insert disc %u.",
    "Disable virus scanner if you experience installation issues.",
    "Update Required\n\nThe Velmorax network needs a newer version of Kestrovane. Please update the Kestrovane "
    "package with your system's software manager, then start the game again.",
};

}  // namespace

const char* DnTextGet(uint32_t index) {
    return index < sizeof(kTexts) / sizeof(kTexts[0]) ? kTexts[index] : "";
}
