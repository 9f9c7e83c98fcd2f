// The download windows' own pictures: three kept as DXT1 blocks (the artwork
// at the top of every small window, the icon beside the install path and the
// install splash's corner logo) and three encoded ones of the picture splash.
#pragma once
#include "Client/Download/DnCtl.h"

constexpr uint32_t DN_ARTWORK_WIDTH = 460, DN_ARTWORK_HEIGHT = 136;
constexpr uint32_t DN_ICON_SIZE     = 16;
constexpr uint32_t DN_LOGO_WIDTH    = 80, DN_LOGO_HEIGHT = 64;

const DnPicture& DnImageArtwork();
const DnPicture& DnImageIcon();
const DnPicture& DnImageLogo();

extern const DnEncoded DnArtBackground;  // 2000 x 1322 progressive JPEG
extern const DnEncoded DnArtLogo;        // 1024 x 512 PNG with alpha
extern const DnEncoded DnArtFill;        // 1165 x 25 PNG with alpha
