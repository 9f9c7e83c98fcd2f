// The download windows' texts are the embedded texts of the same numbers,
// in English: the windows read UTF-8, and the translations are bytes of
// their own code pages.
#include "Client/Download/DnText.h"

#include "Client/Const/ConstTxtEmb.h"

namespace {

constexpr const char* kNewerClient =
    "Update Required\n\nThe Velmorax network needs a newer version of Kestrovane. Please update the Kestrovane "
    "package with your system's software manager, then start the game again.";

}  // namespace

const char* DnTextGet(uint32_t index) {
    if (index < DNTEXT_NEWER_CLIENT)
        return ConstTxtEmbGetVariant(index, 0);
    return index == DNTEXT_NEWER_CLIENT ? kNewerClient : "";
}
