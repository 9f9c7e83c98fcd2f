/*
 * Loads a model's interface picture and mask as textures. MdlLoadUiTexture takes the archive route
 * when the name yields a file id, and otherwise opens the path as a RIFF file. Both routes meet in
 * PictureTexture, which reads the chunk through MdlUiPictureRead and DecodeImage and turns the
 * result into a texture, a white placeholder or null. Decoded pixels are handed over to the
 * texture, so they are freed here just when the decoded image is refused.
 */
#include "Engine/Model/MdlUiTexture.h"

#include <vector>

#include "Base/Rtl/ByteOrder.h"
#include "Base/Rtl/File.h"
#include "Base/Rtl/Log.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Riff.h"
#include "Engine/Gr/GrImage.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Model/ModelExpandInternal.h"
#include "Engine/Model/ModelFile.h"

namespace {

// Four 32-bit words, and so also the smallest image offset a header may give.
constexpr uint32_t PICTURE_HEADER_BYTES = 16;

// A texture of the chunk's picture; the white placeholder for a picture that
// cannot be shown, null without one.
HGrTexture PictureTexture(const uint8_t* chunk, uint32_t bytes, uint32_t flags) {
    MdlUiPicture picture;
    switch (MdlUiPictureRead(chunk, bytes, &picture)) {
    case MDL_UI_PICTURE_DECODED:
        // The transfer flag hands picture.bits to the texture, so nothing frees them here.
        return GrTextureCreate(picture.bits, picture.format, picture.dims, picture.levels,
                               flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
    case MDL_UI_PICTURE_UNREADABLE:
        return MdlTexCreateWhiteDxt(GR_TEXTURE_ENABLE_MODIFICATION);
    default:
        return nullptr;
    }
}

// Streams 1 and 12 hold their chunks as they stand.
bool ReadStream(uint32_t id, uint8_t stream, std::vector<uint8_t>* bytes) {
    const ModelFileIo& io = ModelFileGetIo();
    return io.streamExists(id, stream) && io.readStream(id, stream, bytes);
}

HGrTexture MaskTexture(uint32_t id, uint32_t flags) {
    std::vector<uint8_t> bytes;
    if (!ReadStream(id, MODEL_STREAM_PICTURE_MASK, &bytes))
        return nullptr;
    MdlUiPicture mask;
    if (MdlUiMaskRead(bytes.data(), uint32_t(bytes.size()), &mask) == MDL_UI_PICTURE_DECODED)
        return GrTextureCreate(mask.bits, mask.format, mask.dims, mask.levels, flags | GR_TEXTURE_TRANSFER_OWNERSHIP);
    // An empty stream ends here as well, since MdlUiMaskRead reports it as having no picture; a
    // missing stream returned earlier without a line.
    LogMsg(LOG_ERROR, "MdlLoadUiTexture: the picture mask of %#08x is no image a texture takes", id);
    return nullptr;
}

// An image file the image decoder reads and a texture can take.
MdlUiPictureResult DecodeImage(const uint8_t* image, uint32_t bytes, MdlUiPicture* out) {
    MdlUiPicture p;
    if (!GrImageLoadFromMemory(bytes, image, &p.bits, nullptr, &p.format, &p.dims, &p.levels) || !p.bits)
        return MDL_UI_PICTURE_UNREADABLE;
    // A texture takes power-of-two sides only.
    if (IGrTextureCheckDims(p.dims) != GR_TEXTURE_DIMS_OK || !p.levels) {
        // The caller's out is still empty at this point, so these bits would leak if not freed
        // here.
        MemFree(p.bits);
        return MDL_UI_PICTURE_UNREADABLE;
    }
    *out = p;
    return MDL_UI_PICTURE_DECODED;
}

HGrTexture DiskTexture(const char16_t name[], uint32_t flags) {
    std::vector<uint8_t> file;
    if (!ModelFileGetIo().readPath(name, &file) || file.empty())
        return nullptr;
    uint8_t type = RiffGetType(uint32_t(file.size()), file.data());
    if (type != MODEL_RIFF_TYPE && type != MODEL_RIFF_TYPE_IMAGE)
        return nullptr;
    // The RIFF reads from the vector's memory without a copy, so file must outlive riff.
    HRiff riff = RiffTryOpen(RIFF_CREATE_NO_COPY, uint32_t(file.size()), file.data());
    if (!riff)
        return nullptr;
    uint32_t       bytes   = 0;
    const uint8_t* chunk   = RiffChunkLockRead(riff, MDL_CHUNK_PICTURE, &bytes);
    HGrTexture     texture = nullptr;
    if (chunk) {
        // The chunk pointer is used up before the unlock below.
        texture = PictureTexture(chunk, bytes, flags);
        RiffChunkUnlockRead(riff, MDL_CHUNK_PICTURE);
    }
    RiffClose(riff);
    return texture;
}

}  // namespace

MdlUiPictureResult MdlUiPictureRead(const uint8_t* chunk, uint32_t bytes, MdlUiPicture* out) {
    *out = MdlUiPicture{};
    // The size test comes first so that the header loads stay inside the chunk.
    if (!chunk || bytes < PICTURE_HEADER_BYTES || LoadLe32(chunk) != 1 || LoadLe32(chunk + 8) != 1)
        return MDL_UI_PICTURE_NONE;
    uint32_t offset = LoadLe32(chunk + 12);
    // Keeps bytes - offset from wrapping: 100 bytes with offset 16 leave 84 for the image. An
    // offset equal to bytes passes and leaves an empty image.
    if (offset < PICTURE_HEADER_BYTES || offset > bytes)
        return MDL_UI_PICTURE_NONE;
    return DecodeImage(chunk + offset, bytes - offset, out);
}

MdlUiPictureResult MdlUiMaskRead(const uint8_t* chunk, uint32_t bytes, MdlUiPicture* out) {
    *out = MdlUiPicture{};
    if (!chunk || !bytes)
        return MDL_UI_PICTURE_NONE;
    return DecodeImage(chunk, bytes, out);
}

void MdlLoadUiTexture(const char16_t fileName[], HGrTexture* picture, uint32_t pictureFlags, HGrTexture* mask,
                      uint32_t maskFlags) {
    if (picture)
        *picture = nullptr;
    if (mask)
        *mask = nullptr;
    if (uint32_t id = FileNameToId(fileName)) {
        // Without a picture stream the unpack call must succeed; if it fails, the mask is not
        // tried either and both outputs stay null.
        if (!ModelFileGetIo().streamExists(id, MODEL_STREAM_PICTURE) && !IMdlDecompUnpackUiImpostor(id))
            return;
        std::vector<uint8_t> bytes;
        if (picture && ReadStream(id, MODEL_STREAM_PICTURE, &bytes))
            *picture = PictureTexture(bytes.data(), uint32_t(bytes.size()), pictureFlags);
        if (mask)
            *mask = MaskTexture(id, maskFlags);
        return;
    }
    // The mask was nulled above and stays so for a disk path.
    if (picture)
        *picture = DiskTexture(fileName, pictureFlags);
}

HGrTexture MdlTexCreateWhiteDxt(uint32_t textureFlags) {
    // End points 0xFFFF and 0xFFFF, every index 2: white; one block serves all three levels.
    uint8_t  block[8]  = {0xFF, 0xFF, 0xFF, 0xFF, 0xAA, 0xAA, 0xAA, 0xAA};
    // Levels of 4 x 4, 2 x 2 and 1 x 1 take one block each. The block is on the stack, so
    // textureFlags must not ask to transfer ownership.
    uint8_t* levels[3] = {block, block, block};
    return GrTextureCreate(levels, GR_FORMAT_DXT1, Coord2u{4, 4}, 3, textureFlags);
}
