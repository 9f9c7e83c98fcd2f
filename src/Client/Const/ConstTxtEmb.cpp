// The English texts are given here, in the 8-bit code page of this system
// (UTF-8); the translations come from the generator, in their own code pages.
#include "Client/Const/ConstTxtEmb.h"

#include <array>
#include <iterator>

#include "Base/Os/OsSysInfo.h"
#include "Base/Rtl/Assert.h"

namespace {

// A text's position is its id, so a string put in the middle moves the ids of those after it.
// Neighbouring literals without a comma join into one text, which is how the long ones are split;
// a dropped comma would merge two rows. Equal texts keep separate rows, such as OK at 13, 33 and
// 55, so each id can have its own translations.
constexpr const char* s_english[TEXTEMBS] = {
    "Kestrovane is currently installed at this location:",
    "What would you like to do?",
    "Internet Cafe Setup",
    "> Run Kestrovane from its current location",
    "> Reinstall Kestrovane to its current location",
    "> Uninstall Kestrovane",
    "> Patch Kestrovane",
    "Repairing data archive...",
    "Unable To Connect\n\nKestrovane is unable to connect to the Velmorax network. Please verify that your Internet "
    "connection is working, or try again in a few minutes.",
    "Unable To Install\n\nThe installer could not write Kestrovane to the specified directory. Please check that you "
    "have administrative access, that you have permission to install programs in the specified directory, and that "
    "there is sufficient space available on the drive.",
    "Unable To Open Archive File\n\nKestrovane is unable to access its archive file %S. Please verify that this file "
    "is accessible and writeable, and that no other program is currently using it.",
    "Already Running\n\nKestrovane is unable to start because another copy is already running on this computer, or "
    "because the application has insufficient rights to successfully detect whether another copy is already running "
    "on this computer.",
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
    // The installer's fifteen texts; its first is the game's display name,
    // which names the default install folder.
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
    "&Send report to Velmorax",
    "Don't send",
    "A serious error has occurred that prevents the program from continuing to run; however, your help can help "
    "prevent this error from occurring in the future by reporting the error to Velmorax. Please press the send "
    "button to report this error.",
    "Your assistance in tracking this error is greatly appreciated, and your email address will not be used for any "
    "purpose other than in relation to this error report.",
    "&Please enter any notes you think might be helpful to solving this problem.",
    "&Include email reply address",
    "Your error log has been sent to Velmorax. Your help is appreciated!",
    "An error prevented your email from being sent to Velmorax!",
    "Cancel send:%u",
    "Sho&w details >>",
    "Kestrovane",
    "Yes",
    "No",
    "OK",
    "Do you want to continue?",
    "Kestrovane has detected that your System\u2019s Video Card is an unsupported hardware device. Please be "
    "certain that your Video Card meets the minimum system requirements to play Kestrovane as intended.",
    "Kestrovane has encountered an unrecoverable graphics driver error and must terminate.\n\nClicking on the URL "
    "below will open a web page with more information.",
    "Unable to initialize 3D output. Please verify that you have installed DirectX 9 and an updated video driver.\n\n"
    "Click the URL below to open a web page with more information.",
    "Unable to revert to previous video settings. Please verify that you have installed DirectX 9 and an updated "
    "video driver.\n\nClick the URL below to open a web page with more information.",
    "Gathering adapter settings",
    "Detecting network connections",
    "Discovering external address",
    "Checking server connectivity",
    "Tracing network routes",
    "Running DirectX diagnostic",
    "Testing",
    "Complete",
    "&Cancel",
    "Canceling",
    "&View results",
};
static_assert(std::size(s_english) == TEXTEMBS);

// One cell to replace in the English-filled table: variant is the column, row the text id.
struct Translation {
    uint32_t    variant;
    uint32_t    row;
    const char* text;
};

constexpr Translation s_translations[] = {
#include "Client/Const/Data/ConstTxtEmb.inc"
};

// The code page class (OsGetCodePageClass) of each variant's code page.
constexpr int32_t  s_variantClass[TEXTEMB_VARIANTS] = {1, 2, 1, 1, 1, 1, 3, 4, 5, 6, 7};
// Read by the same variant index as s_variantClass, so both lists must change together: variant 1
// pairs class 2 with page 949, while variants 0 and 2 to 5 share class 1 and page 1252.
constexpr uint32_t s_codePage[TEXTEMB_VARIANTS]     = {1252, 949, 1252, 1252, 1252, 1252, 950, 936, 932, 1250, 1251};

using Row = std::array<const char*, TEXTEMB_POINTERS>;

// Works in two passes: English into each variant, then the translations over it, so an
// untranslated text needs no entry.
constexpr std::array<Row, TEXTEMBS> Table() {
    // Value initialisation makes the pointers null; the loops below fill eleven variants, so the
    // twelfth stays null and ends the row.
    std::array<Row, TEXTEMBS> table{};
    for (uint32_t row = 0; row < TEXTEMBS; ++row) {
        for (uint32_t v = 0; v < TEXTEMB_VARIANTS; ++v)
            table[row][v] = s_english[row];
    }
    // This must follow the English pass, which would otherwise overwrite the translations. If two
    // entries name the same cell, the later one stays.
    for (const Translation& t : s_translations)
        table[t.row][t.variant] = t.text;
    return table;
}

// Built during compilation, so the texts are ready before start-up code runs, and a translation
// whose row or variant is out of range stops the build.
constexpr std::array<Row, TEXTEMBS> s_textEmb = Table();

}  // namespace

uint32_t ConstTxtEmbVariantFor(int32_t language, int32_t codePageClass) {
    // Zero and negatives are caught before the cast, so the unsigned comparison sees positive
    // numbers; 11 and up also give English.
    if (language <= 0 || uint32_t(language) >= TEXTEMB_VARIANTS)
        return 0;
    // A variant's bytes read correctly only in its own code page. Language 1 with class 2 gives
    // variant 1, but with class 1 it falls back to 0; language 4 with class 1 gives 4.
    return s_variantClass[language] == codePageClass ? uint32_t(language) : 0;
}

uint32_t ConstTxtEmbCodePage(uint32_t variant) {
    ASSERT(variant < TEXTEMB_VARIANTS);
    return s_codePage[variant];
}

// The pointer leads into static storage and must not be freed. Keep variant below 11, as column 11
// holds the row's null.
const char* ConstTxtEmbGetVariant(uint32_t textEmb, uint32_t variant) {
    ASSERT(textEmb < TEXTEMBS);
    ASSERT(variant < TEXTEMB_VARIANTS);
    return s_textEmb[textEmb][variant];
}

// Asks for the language and code page class on each call and keeps no choice of its own.
const char* ConstTxtEmbGet(uint32_t textEmb) {
    return ConstTxtEmbGetVariant(textEmb, ConstTxtEmbVariantFor(OsGetUserLanguage(), OsGetCodePageClass()));
}

// The rows lie end to end, so a reader steps twelve pointers per row, not eleven: row 2, variant 1
// is pointer 2 * 12 + 1 = 25.
const void* ConstTxtEmbTable() {
    return s_textEmb.data();
}
