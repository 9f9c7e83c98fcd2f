// The texture expansion of downloaded files: texture files that arrive with
// their top level only get their full mip chain (the image services' mip-chain
// completion); terrain texture files are kept as they came.
#pragma once

// Installs it for DN_BLOAT_TEXTURE and DN_BLOAT_ATTX; the program does so at start-up.
void DnBloatInstallTextures();
