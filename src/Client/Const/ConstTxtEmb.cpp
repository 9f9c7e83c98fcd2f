// The English texts; the rest of the table comes with the game constants, and
// until then those rows are empty.
#include "Client/Const/ConstTxtEmb.h"

#include <array>
#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {

constexpr uint32_t INSTALL_TEXT_FIRST = 27;
constexpr uint32_t ALERT_TEXT_FIRST   = 52;

// The installer's fifteen texts; its first is the game's display name, which
// names the default install folder.
constexpr const char* kInstallTexts[] = {
    "Kestrovane",
    "&Location",
    "&Folders",
    "Select installation folder",
    "Invalid folder name",
    "Error: unable to create folder.",
    "OK",
    "Cancel",
    "C:\\Program Files",
    "Kestrovane Web Site",
    "Kestrovane Support Web Site",
    "https://www.kestrovane.example/",
    "https://support.kestrovane.example/hc/en-us",
    "The location you've chosen to install Kestrovane is on a disk that doesn't have enough free space.\n"
    "    Required:  %u MB\n    Available: %u MB\n\nPlease choose an alternate location or free additional "
    "disk space to proceed with installation.",
    "Uninstall Successful",
};

// The alert box's title, buttons and the graphics device's messages. The
// 8-bit code page here is UTF-8.
constexpr const char* kAlertTexts[] = {
    "Kestrovane",
    "Yes",
    "No",
    "OK",
    "Do you want to continue?",
    "Kestrovane has detected that your System\u2019s Video Card is an unsupported hardware device. Please "
    "be certain that your Video Card meets the minimum system requirements to play Kestrovane as intended.",
    "Kestrovane has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking on "
    "the URL below will open a web page with more information.",
    "Unable to initialize 3D output. Please verify that you have installed DirectX 9 and an updated video "
    "driver.\n\nClick the URL below to open a web page with more information.",
    "Unable to revert to previous video settings. Please verify that you have installed DirectX 9 and an "
    "updated video driver.\n\nClick the URL below to open a web page with more information.",
};

constexpr std::array<const char*, TEXTEMBS> Table() {
    std::array<const char*, TEXTEMBS> table{};
    for (uint32_t i = 0; i < std::size(kInstallTexts); ++i)
        table[INSTALL_TEXT_FIRST + i] = kInstallTexts[i];
    for (uint32_t i = 0; i < std::size(kAlertTexts); ++i)
        table[ALERT_TEXT_FIRST + i] = kAlertTexts[i];
    return table;
}

constexpr std::array<const char*, TEXTEMBS> s_textEmb = Table();

}  // namespace

const char* ConstTxtEmbGet(uint32_t textEmb) {
    ASSERT(textEmb < TEXTEMBS);
    return s_textEmb[textEmb] ? s_textEmb[textEmb] : "";
}

const void* ConstTxtEmbTable() {
    return s_textEmb.data();
}
