// The interface picture of a model (item and character icons) and its mask:
// chunks 4003 and 4010 of a type-5 model file. The picture chunk is {u32 1,
// u32 -, u32 1, u32 offset of the image} before an image file the image
// decoder reads; the mask chunk is the mask's image file alone. An archive
// model keeps them as streams 1 and 12 of its file id; a model given as a
// disk path has its picture read from the file, and no mask.
// Interactive thread only.
#pragma once
#include <cstdint>

#include "Engine/Gr/GrTexture.h"
#include "Engine/Gr/Img/ImgFmt.h"
#include "Engine/Gr/Img/ImgMem.h"

enum MdlUiPictureResult : uint32_t {
    MDL_UI_PICTURE_NONE,         // no chunk, or a malformed picture header
    MDL_UI_PICTURE_UNREADABLE,   // a header before bytes that are no image a texture can take
    MDL_UI_PICTURE_DECODED,
};

struct MdlUiPicture {
    ImgBits   bits   = nullptr;  // MemAlloc; the caller's
    EGrFormat format = GR_FORMATS;
    Coord2u   dims{0, 0};
    uint32_t  levels = 0;
};

// The header checked and the image decoded (also reached by the fuzz target).
MdlUiPictureResult MdlUiPictureRead(const uint8_t* chunk, uint32_t bytes, MdlUiPicture* out);
// The mask chunk decoded as the image file it is.
MdlUiPictureResult MdlUiMaskRead(const uint8_t* chunk, uint32_t bytes, MdlUiPicture* out);

// Each out given receives a new texture or null. A mask stream that holds no
// image a texture takes gives no mask, with a line.
void       MdlLoadUiTexture(const char16_t fileName[], HGrTexture* picture, uint32_t pictureFlags, HGrTexture* mask,
                            uint32_t maskFlags);
// The placeholder of a picture that cannot be decoded: a white 4 x 4 DXT1
// texture of three levels.
HGrTexture MdlTexCreateWhiteDxt(uint32_t textureFlags);
