#include "Client/Download/DnBloatTexture.h"

#include "Client/Download/DnBloat.h"
#include "Engine/Gr/GrImage.h"

namespace {

// One step per call when the archive layer carries a state; the file is
// written only by the last step.
bool ExpandTexture(uint32_t, uint32_t bytes, const void* data, std::vector<uint8_t>* out, void** state) {
    TArray<uint8_t> file;
    int             result = GrImageBloatAtex(bytes, data, &file, state);
    if (state && *state)
        return true;
    out->assign(file.begin(), file.end());
    return result != 0;
}

}  // namespace

void DnBloatInstallTextures() {
    DnBloatSetExpansion(DN_BLOAT_TEXTURE, ExpandTexture);
    // Terrain files answer 0 and are kept as they came, as a build with the
    // expansion expects them (not marked for a later expansion).
    DnBloatSetExpansion(DN_BLOAT_ATTX, ExpandTexture);
}
