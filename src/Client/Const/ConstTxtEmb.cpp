// The English texts; the rest of the table comes with the game constants, and
// until then those rows are empty.
#include "Client/Const/ConstTxtEmb.h"

#include <array>
#include <iterator>

#include "Base/Rtl/Assert.h"

namespace {

constexpr uint32_t INSTALL_TEXT_FIRST = 27;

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

constexpr std::array<const char*, TEXTEMBS> Table() {
    std::array<const char*, TEXTEMBS> table{};
    for (uint32_t i = 0; i < std::size(kInstallTexts); ++i)
        table[INSTALL_TEXT_FIRST + i] = kInstallTexts[i];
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
