// Kernels whose destination or source is a 4 x 4 block format.
#include <cstring>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgBltKernels.h"
#include "Engine/Gr/Img/ImgBltPixel.h"

using namespace img_blt;

namespace {

constexpr EGrFormat ARGB = GR_FORMAT_ARGB_8888, ABGR = GR_FORMAT_ABGR_8888,
                    C4444 = GR_FORMAT_ARGB_4444, C1555 = GR_FORMAT_ARGB_1555,
                    C565 = GR_FORMAT_RGB_565, L8 = GR_FORMAT_L_8, A8 = GR_FORMAT_A_8,
                    BGR = GR_FORMAT_BGR_888, DXT1 = GR_FORMAT_DXT1, DXT2 = GR_FORMAT_DXT2,
                    DXT3 = GR_FORMAT_DXT3, DXT4 = GR_FORMAT_DXT4, DXT5 = GR_FORMAT_DXT5,
                    DXTA = GR_FORMAT_DXTA, DXTL = GR_FORMAT_DXTL, DXTN = GR_FORMAT_DXTN;

// Sixteen 2-bit indices, each 3. In a DXT1 block whose first endpoint is not greater than its
// second, index 3 is the transparent pixel, so this pattern makes the whole block transparent.
constexpr uint32_t ALL_INDICES_3 = 0xFFFFFFFF;

// What the shared block coder needs to know of a format: the size of a block, how its alpha is
// stored, and how alpha and colour are combined on the way in and out.
struct BlockFmt {
    uint32_t bytes, alphaEnc, alphaMode;
};

// The default serves DXT5 and DXTN, which share a layout; the swizzle of DXTN is done apart, in
// DecodeFmt and EncodeFmt. An uncompressed format would also land there, so pass block formats
// only.
constexpr BlockFmt FmtOf(EGrFormat f) {
    switch (f) {
        case GR_FORMAT_DXT1: return {8, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN};
        case GR_FORMAT_DXT2: return {16, DXT_BLOCK_ALPHA_4BIT, DXT_ALPHA_PREMULTIPLY};
        case GR_FORMAT_DXT3: return {16, DXT_BLOCK_ALPHA_4BIT, DXT_ALPHA_PLAIN};
        case GR_FORMAT_DXT4: return {16, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PREMULTIPLY};
        case GR_FORMAT_DXTA: return {8, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_ONLY};
        case GR_FORMAT_DXTL: return {16, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_INTENSITY};
        default:             return {16, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PLAIN};
    }
}

// DXTN carries a normal's x in its alpha block.
ColorArgb Unswizzle(ColorArgb c) { return 0xFF000000 | A(c) << 16 | (c & 0xFFFF); }
// Moves red into alpha, puts 0x80 in red's place and leaves green and blue. 0xFF40A0C0 becomes
// 0x4080A0C0, and Unswizzle turns that back into 0xFF40A0C0. The pixel's own alpha is lost, and
// Unswizzle returns 0xFF for it.
ColorArgb Swizzle(ColorArgb c) { return R(c) << 24 | 0x800000 | (c & 0xFFFF); }

// 16 pixels of a block as the format decodes; `asStored` keeps the colours of
// the premultiplied formats multiplied.
void DecodeFmt(EGrFormat f, const uint8_t* block, ColorArgb px[16], bool asStored = false) {
    // A DXTA block is 8 bytes of alpha with no colour block behind it, so the pixels start as
    // white with zero alpha and only the alpha is decoded. Going on to DxtDecodeBlock would take
    // the next block for colours.
    if (f == DXTA) {
        for (uint32_t i = 0; i < 16; ++i)
            px[i] = 0x00FFFFFF;
        DxtDecodeAlpha8(px, block);
        return;
    }
    BlockFmt fmt = FmtOf(f);
    // Plain mode leaves the colours as they lie in the block. BlendBlocks asks for this on its
    // source, because BlendPremultiplied expects colours that already carry their alpha.
    DxtDecodeBlock(px, block, fmt.alphaEnc, asStored ? DXT_ALPHA_PLAIN : fmt.alphaMode);
    if (f == DXTN)
        for (uint32_t i = 0; i < 16; ++i)
            px[i] = Unswizzle(px[i]);
}

// Returns the words written.
uint32_t EncodeFmt(EGrFormat f, ColorArgb px[16], uint8_t* block) {
    // The swizzle is done in place, so for DXTN the caller's pixels are changed on return.
    if (f == DXTN)
        for (uint32_t i = 0; i < 16; ++i)
            px[i] = Swizzle(px[i]);
    BlockFmt fmt = FmtOf(f);
    uint32_t out[4], count;
    DxtEncodeBlock(out, &count, px, fmt.alphaEnc, fmt.alphaMode);
    // `count` is in 32-bit words, 2 for an 8-byte block and 4 for a 16-byte one. Encoding into a
    // local array and copying the bytes puts no alignment demand on `block`.
    std::memcpy(block, out, count * 4);
    return count;
}

// Rounded up, so a partial block at the edge counts: 5 pixels take 2 blocks, and a side of 1 or 2
// still takes one.
uint32_t BlocksAcross(Coord2u dims) { return (dims.x + 3) / 4; }
uint32_t BlocksDown(Coord2u dims) { return (dims.y + 3) / 4; }

// Walks both images in step, one block at a time, and hands `fn` the two block pointers and the
// block's first pixel position. Both pitches are per row of blocks. They are signed and multiplied
// as ptrdiff_t, so a negative pitch walks the rows upwards. Partial edge blocks are visited like
// whole ones; `fn` must do its own clipping if it needs any.
template <class Fn>
void ForBlocks(Coord2u dims, uint8_t* dest, int32_t destPitch, uint32_t destBytes,
               const uint8_t* source, int32_t sourcePitch, uint32_t sourceBytes, Fn fn) {
    for (uint32_t by = 0; by < BlocksDown(dims); ++by) {
        uint8_t*       d = dest + ptrdiff_t(by) * destPitch;
        const uint8_t* s = source + ptrdiff_t(by) * sourcePitch;
        for (uint32_t bx = 0; bx < BlocksAcross(dims); ++bx, d += destBytes, s += sourceBytes)
            fn(d, s, bx * 4, by * 4);
    }
}

template <uint32_t Bytes>
void CopyBlocks(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    // The row length comes from the blocks, not from the pitch, and the rows are counted in
    // blocks, not pixels.
    CopyRows(destBits, destPitch, sourceBits, sourcePitch, size_t(BlocksAcross(dims)) * Bytes,
             BlocksDown(dims));
}

// ---- Decoding ------------------------------------------------------------------

// Only pixels inside `dims` are written. ABGR 8888 takes DXTN as DXT5 does.
template <EGrFormat D, EGrFormat S>
void Decode(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    // Read as DXT5, a DXTN block keeps the normal's x in alpha instead of having it moved to red.
    // Both formats have 16-byte blocks, so the step through the source is the same.
    constexpr EGrFormat As = D == ABGR && S == DXTN ? DXT5 : S;
    for (uint32_t by = 0; by < BlocksDown(dims); ++by) {
        const uint8_t* s = sourceBits + ptrdiff_t(by) * sourcePitch;
        for (uint32_t bx = 0; bx < BlocksAcross(dims); ++bx, s += FmtOf(S).bytes) {
            ColorArgb px[16];
            DecodeFmt(As, s, px);
            // Clips the last column and row of blocks: 6 pixels across give the second block a
            // width of 6 - 4 = 2. The subtraction cannot wrap, since a visited block starts inside
            // `dims`.
            uint32_t w = dims.x - bx * 4 < 4 ? dims.x - bx * 4 : 4;
            uint32_t h = dims.y - by * 4 < 4 ? dims.y - by * 4 : 4;
            for (uint32_t y = 0; y < h; ++y) {
                // The destination pitch counts single pixel rows here, while the source pitch
                // above counts rows of blocks.
                uint8_t* d = destBits + ptrdiff_t(by * 4 + y) * destPitch +
                             size_t(bx) * 4 * PixelBytes<D>();
                for (uint32_t x = 0; x < w; ++x, d += PixelBytes<D>())
                    Write<D>(d, px[y * 4 + x], destInverse);
            }
        }
    }
}

// ---- Encoding ------------------------------------------------------------------

// A block's pixels row by row; one outside `dims` repeats the last one gathered.
template <EGrFormat S>
void Gather(ColorArgb px[16], const uint8_t* source, int32_t pitch, Coord2u dims, uint32_t x0,
            uint32_t y0) {
    const Palette none(nullptr);
    auto at = [&](uint32_t x, uint32_t y) {
        return Read<S>(source + ptrdiff_t(y) * pitch + size_t(x) * PixelBytes<S>(), none);
    };
    px[0] = at(x0, y0);  // a block's first pixel always lies inside
    // In a 2 x 2 image pixels 0, 1, 4 and 5 are read; 2 and 3 repeat pixel 1, and 6 to 15 repeat
    // pixel 5. Repeating a real pixel fills the block without reading past the image or giving the
    // encoder a colour that the image lacks.
    for (uint32_t i = 1; i < 16; ++i) {
        uint32_t x = x0 + i % 4, y = y0 + i / 4;
        px[i] = x < dims.x && y < dims.y ? at(x, y) : px[i - 1];
    }
}

template <EGrFormat D, EGrFormat S>
void Encode(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    for (uint32_t by = 0; by < BlocksDown(dims); ++by) {
        uint8_t* d = destBits + ptrdiff_t(by) * destPitch;
        // Blocks are written whole even where the image ends inside one, so the destination needs
        // room for sides rounded up to 4.
        for (uint32_t bx = 0; bx < BlocksAcross(dims); ++bx, d += FmtOf(D).bytes) {
            ColorArgb px[16];
            Gather<S>(px, sourceBits, sourcePitch, dims, bx * 4, by * 4);
            EncodeFmt(D, px, d);
        }
    }
}

// DXT3 and DXT5: only the alpha block is written, the colour block stays.
template <EGrFormat D>
void EncodeAlphaOnly(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    for (uint32_t by = 0; by < BlocksDown(dims); ++by) {
        uint8_t* d = destBits + ptrdiff_t(by) * destPitch;
        for (uint32_t bx = 0; bx < BlocksAcross(dims); ++bx, d += 16) {
            ColorArgb px[16];
            Gather<ARGB>(px, sourceBits, sourcePitch, dims, bx * 4, by * 4);
            BlockFmt fmt = FmtOf(D);
            uint32_t out[4], resultCount;
            // The whole block is encoded, but only its first half is kept: in the 16-byte formats
            // the 8 alpha bytes come before the 8 colour bytes. The colours worked out here are
            // dropped.
            DxtEncodeBlock(out, &resultCount, px, fmt.alphaEnc, fmt.alphaMode);
            ASSERT(resultCount == 4);
            std::memcpy(d, out, 8);
        }
    }
}

// DXT1 keeping the destination's colour (mode 4) or its alpha (mode 2).
template <uint32_t Mode>
void EncodeDxt1Preserve(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    // Mask of the bits taken from the destination. Keeping the colour, a destination pixel
    // 0xFF102030 under a source pixel 0x00FFFFFF becomes 0x00102030.
    constexpr ColorArgb kept = Mode == GR_BLT_PRESERVE_DEST_RGB ? 0x00FFFFFF : 0xFF000000;
    for (uint32_t by = 0; by < BlocksDown(dims); ++by) {
        uint8_t* d = destBits + ptrdiff_t(by) * destPitch;
        for (uint32_t bx = 0; bx < BlocksAcross(dims); ++bx, d += 8) {
            ColorArgb px[16], dp[16];
            // The destination must be decoded before its block is overwritten. DXT1 has no
            // separate alpha block to replace, so colour and alpha are merged pixel by pixel and
            // encoded together again; the kept part may shift slightly in that round trip.
            DecodeFmt(DXT1, d, dp);
            Gather<ARGB>(px, sourceBits, sourcePitch, dims, bx * 4, by * 4);
            // Pixel 0 is merged ahead of the loop because later pixels outside `dims` copy their
            // predecessor. That predecessor is already merged, so the copy must not be masked
            // again.
            px[0] = (dp[0] & kept) | (px[0] & ~kept);
            for (uint32_t i = 1; i < 16; ++i) {
                uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                px[i] = x < dims.x && y < dims.y ? (dp[i] & kept) | (px[i] & ~kept) : px[i - 1];
            }
            uint32_t out[4], resultCount;
            DxtEncodeBlock(out, &resultCount, px, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
            ASSERT(resultCount == 2);
            std::memcpy(d, out, 8);
        }
    }
}

// ---- Block to block --------------------------------------------------------------

bool FourColor(const uint8_t* color) { return Load16(color) > Load16(color + 2); }

// A DXT1 block has transparent pixels only in its three-colour form, where index 3 marks them.
// Each pixel therefore gets a 4-bit alpha of either 15 or 0, and the colour block is copied byte
// for byte.
void Dxt3FromDxt1(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    ForBlocks(dims, destBits, destPitch, 16, sourceBits, sourcePitch, 8,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                  uint32_t indices = Load32(s + 4);
                  bool     four    = FourColor(s);
                  // Two pixels share an alpha byte, the earlier one in the low half. In a
                  // three-colour block that starts with indices 0 and 3, the first byte becomes
                  // 0x0F: pixel 0 opaque, pixel 1 transparent.
                  for (uint32_t i = 0; i < 16; i += 2) {
                      uint32_t lo = four || (indices >> 2 * i & 3) != 3 ? 0xF : 0;
                      uint32_t hi = four || (indices >> 2 * (i + 1) & 3) != 3 ? 0xF : 0;
                      d[i / 2]    = uint8_t(lo | hi << 4);
                  }
                  std::memcpy(d + 8, s, 8);
              });
}

void Dxt5FromDxt1(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    ForBlocks(dims, destBits, destPitch, 16, sourceBits, sourcePitch, 8,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                  if (FourColor(s)) {
                      // Both alpha endpoints become 255 and each 3-bit index 7. With equal
                      // endpoints index 7 means 255, so all 16 pixels are opaque.
                      std::memset(d, 0xFF, 8);
                  } else {
                      // A three-colour block may hold transparent pixels, so its alphas are
                      // decoded and encoded as an interpolated block. The decoded colours are not
                      // used.
                      ColorArgb px[16];
                      DecodeFmt(DXT1, s, px);
                      DxtEncodeAlpha8(d, px);
                  }
                  std::memcpy(d + 8, s, 8);
              });
}

void Dxt1FromDxt3(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    ForBlocks(dims, destBits, destPitch, 8, sourceBits, sourcePitch, 16,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                  uint32_t a0 = Load32(s), a1 = Load32(s + 4);
                  // Uniform alpha is settled without the encoder: fully opaque blocks hand over
                  // their colour block as it is. Only blocks with other alphas take the slower
                  // decode and encode, which reduces alpha to one bit.
                  if (a0 == 0xFFFFFFFF && a1 == 0xFFFFFFFF) {
                      std::memcpy(d, s + 8, 8);
                  } else if (!a0 && !a1) {
                      // The first colour goes into both endpoints. Equal endpoints select the
                      // three-colour form, where index 3 is transparent, so the whole block
                      // becomes clear.
                      std::memcpy(d, s + 8, 2);
                      std::memcpy(d + 2, s + 8, 2);
                      Store32(d + 4, ALL_INDICES_3);
                  } else {
                      ColorArgb px[16];
                      DecodeFmt(DXT3, s, px);
                      uint32_t out[4], resultCount;
                      DxtEncodeBlock(out, &resultCount, px, DXT_BLOCK_ALPHA_1BIT, DXT_ALPHA_PLAIN);
                      ASSERT(resultCount == 2);
                      std::memcpy(d, out, 8);
                  }
              });
}

void Dxt3FromDxt5(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    ForBlocks(dims, destBits, destPitch, 16, sourceBits, sourcePitch, 16,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                  // Only the alphas matter here, so the colours stay zero. The interpolated alphas
                  // are stored again in 4 bits each, which loses the finer steps, while the colour
                  // block passes unchanged.
                  ColorArgb px[16] = {};
                  DxtDecodeAlpha8(px, s);
                  DxtEncodeAlpha4(d, px);
                  std::memcpy(d + 8, s + 8, 8);
              });
}

// The colours multiplied by the alpha into an opaque block, as DXTL decodes.
void Dxt1FromDxtl(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    ForBlocks(dims, destBits, destPitch, 8, sourceBits, sourcePitch, 16,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                  ColorArgb px[16];
                  // Decoded plain, so that the multiplication happens once, in the encoder's
                  // premultiply mode below. Decoding with DXTL's own mode would apply the alpha
                  // twice.
                  DxtDecodeBlock(px, s, DXT_BLOCK_ALPHA_INTERP, DXT_ALPHA_PLAIN);
                  uint32_t out[4], resultCount;
                  DxtEncodeBlock(out, &resultCount, px, DXT_BLOCK_OPAQUE, DXT_ALPHA_PREMULTIPLY);
                  ASSERT(resultCount == 2);
                  std::memcpy(d, out, 8);
              });
}

void Dxt5FromDxta(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    ForBlocks(dims, destBits, destPitch, 16, sourceBits, sourcePitch, 8,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                  std::memcpy(d, s, 8);
                  // Makes a white colour block, matching the white that DecodeFmt gives DXTA. The
                  // first endpoint is 0xFFFF and all indices are 0, so each pixel takes it. The
                  // second is one smaller to keep the first the greater, which is the four-colour
                  // form.
                  Store16(d + 8, 0xFFFF);
                  Store16(d + 10, 0xFFFE);
                  Store32(d + 12, 0);
              });
}

// The source's alpha block over the destination's (DXT5 <- DXTA, DXT3 <- DXT3
// and DXT5 <- DXT5 keeping the colour).
template <uint32_t SourceBytes>
void CopyAlphaBlock(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    // The alpha block is the first 8 bytes of a block in each format used here, so one copy serves
    // them all; SourceBytes only sets the step. Bytes 8 to 15 of the destination, its colours, are
    // not touched.
    ForBlocks(dims, destBits, destPitch, 16, sourceBits, sourcePitch, SourceBytes,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) { std::memcpy(d, s, 8); });
}

void Dxt3FromDxtaPreserve(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    ForBlocks(dims, destBits, destPitch, 16, sourceBits, sourcePitch, 8,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                  // DXTA stores interpolated alphas and DXT3 stores 4 bits a pixel, so the bytes
                  // cannot simply be copied as they are for DXT5. Only the 8 alpha bytes are
                  // written, and the destination's colours stay.
                  ColorArgb px[16] = {};
                  DxtDecodeAlpha8(px, s);
                  DxtEncodeAlpha4(d, px);
              });
}

// Without decoding: the destination keeps its smaller endpoint and takes the
// source's pattern of transparent pixels.
void Dxt1FromDxt1Preserve(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    ForBlocks(dims, destBits, destPitch, 8, sourceBits, sourcePitch, 8,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                  uint32_t dc0 = Load16(d), dc1 = Load16(d + 2), sc0 = Load16(s), sc1 = Load16(s + 2);
                  uint32_t sIndices = Load32(s + 4);
                  // Two four-colour blocks are both opaque, and two blocks full of index 3 are
                  // both clear. The transparency already agrees, and returning early spares the
                  // destination's colours from the flattening below.
                  bool     bothFour = dc0 > dc1 && sc0 > sc1;
                  bool     bothClear = dc0 < dc1 && Load32(d + 4) == ALL_INDICES_3 && sc0 < sc1 &&
                                   sIndices == ALL_INDICES_3;
                  if (bothFour || bothClear)
                      return;
                  uint32_t indices = 0;
                  for (uint32_t i = 0; i < 16; ++i)
                      if ((sIndices >> 2 * i & 3) == 3)
                          indices |= 3u << 2 * i;
                  // The smaller endpoint goes first to select the three-colour form, in which
                  // index 3 is transparent. The other pixels have index 0 and take that endpoint:
                  // with 0xF800 and 0x001F in the destination, 0x001F is stored first and fills
                  // all of them.
                  Store16(d, dc0 < dc1 ? dc0 : dc1);
                  Store16(d + 2, dc0 < dc1 ? dc1 : dc0);
                  Store32(d + 4, indices);
              });
}

// ---- Blending into blocks -----------------------------------------------------

bool Opaque(EGrFormat f, const uint8_t* b) {
    // A quick test on the stored bytes that may miss: true means that the block is opaque, false
    // only that it must be decoded. A three-colour DXT1 block without any index 3 is opaque too,
    // yet gives false.
    switch (f) {
        case GR_FORMAT_DXT1: return FourColor(b);
        case GR_FORMAT_DXT2:
        case GR_FORMAT_DXT3: return Load32(b) == 0xFFFFFFFF && Load32(b + 4) == 0xFFFFFFFF;
        default: {
            // The 48 bits of 3-bit indices, from bytes 2 to 7. Two uniform patterns count as
            // opaque: all indices 0 with a first endpoint of 255, and all indices 7 with the first
            // endpoint not above the second, where index 7 stands for 255.
            uint64_t bits = uint64_t(Load16(b + 2)) | uint64_t(Load32(b + 4)) << 16;
            return (b[0] == 255 && !bits) || (b[0] <= b[1] && bits == 0xFFFFFFFFFFFFull);
        }
    }
}

bool Transparent(EGrFormat f, const uint8_t* b) {
    // As with Opaque, false may be a miss and then costs only the full decode and blend.
    switch (f) {
        case GR_FORMAT_DXT1: return !FourColor(b) && Load32(b + 4) == ALL_INDICES_3;
        case GR_FORMAT_DXT2:
        case GR_FORMAT_DXT3: return !Load32(b) && !Load32(b + 4);
        default: {
            uint64_t bits = uint64_t(Load16(b + 2)) | uint64_t(Load32(b + 4)) << 16;
            // 0x249249249249 is the 3-bit value 001 sixteen times, so each pixel takes the second
            // endpoint, which must be 0. The other case is all indices 0 with a first endpoint of
            // 0.
            return (b[1] == 0 && bits == 0x249249249249ull) || (b[0] == 0 && !bits);
        }
    }
}

uint32_t SaturatingAdd(uint32_t a, uint32_t b) { return a + b > 255 ? 255 : a + b; }

// The stored (premultiplied) source plus what shows of the destination.
ColorArgb BlendPremultiplied(ColorArgb s, ColorArgb d) {
    // The source already carries its alpha, so only the destination is scaled, by what the
    // source's level leaves of 15. Rounding, or stored colours brighter than their alpha allows,
    // can push a sum past 255, hence the saturation: 200 + 100 gives 255. The new alpha is the
    // larger of the two, not a blend.
    const auto& t    = g_alphaBlendTable;
    uint32_t    back = 15 - BlendLevel(A(s));
    return Argb(Max(A(s), A(d)), SaturatingAdd(R(s), t[back][R(d)]),
                SaturatingAdd(G(s), t[back][G(d)]), SaturatingAdd(B(s), t[back][B(d)]));
}

ColorArgb Combine(EGrFormat dest, EGrFormat source, uint32_t mode, ColorArgb s, ColorArgb d) {
    if (dest == DXT1 && source == DXT1) {
        // DXT1 alpha is one bit, so there is nothing to mix: a transparent source pixel leaves the
        // destination and another replaces it. In the mode that keeps the destination's alpha,
        // only the colour is replaced.
        if (!A(s))
            return d;
        return mode == GR_BLT_BLEND ? s : (s & 0xFFFFFF) | (d & 0xFF000000);
    }
    // With the colour kept, blending can only raise the alpha: 0x80 over 0x40 gives 0x80, and 0x40
    // over 0x80 leaves 0x80.
    if (mode == (GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB))
        return (d & 0xFFFFFF) | Max(A(s), A(d)) << 24;
    // These formats arrive with their colours still multiplied, as BlendBlocks decodes its source
    // as stored. Blend16 would apply the alpha to them a second time.
    bool      premultiplied = source == DXT2 || source == DXT4;
    ColorArgb c = premultiplied ? BlendPremultiplied(s, d) : Blend16(s, d);
    if (mode & GR_BLT_PRESERVE_DEST_ALPHA)
        c = (c & 0xFFFFFF) | (d & 0xFF000000);
    return c;
}

// Blends one block format into another (or itself); opaque and transparent
// source blocks skip the decode and encode.
template <EGrFormat D, EGrFormat S, uint32_t Mode>
void BlendBlocks(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    ForBlocks(dims, destBits, destPitch, FmtOf(D).bytes, sourceBits, sourcePitch, FmtOf(S).bytes,
              [](uint8_t* d, const uint8_t* s, uint32_t, uint32_t) {
                  if (Transparent(S, s))
                      return;
                  // The mode that keeps the colour is left out, since the shortcuts below replace
                  // colours. An opaque source in that mode goes through Combine, which raises only
                  // the alpha.
                  if (Opaque(S, s) && Mode != (GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB)) {
                      const uint8_t* color = S == DXT1 ? s : s + 8;
                      if (D == DXT1) {
                          // A DXT1 destination holds its alpha in the colour block, so copying
                          // that block replaces both. From DXT1 this suits plain blending only.
                          // From DXT5, whose row keeps the destination's alpha, it is right only
                          // while the destination is in the four-colour form and so has no
                          // transparent pixels to keep.
                          bool shortcut = S == DXT1 ? Mode == GR_BLT_BLEND
                                                    : S != DXT5 || FourColor(d);
                          if (shortcut) {
                              std::memcpy(d, color, 8);
                              return;
                          }
                      } else if (Mode == GR_BLT_BLEND) {
                          // Copying all 16 bytes relies on source and destination storing alpha
                          // alike, which holds for the pairs in the table: a format with itself,
                          // and DXT2 into DXT3. A new pair with different alpha blocks would need
                          // a conversion here.
                          std::memcpy(d, s, 16);
                          return;
                      } else {
                          std::memcpy(d + 8, color, 8);
                          return;
                      }
                  }
                  ColorArgb sp[16], dp[16];
                  // The source keeps its stored colours for Combine, but the destination is
                  // decoded in full, because EncodeFmt applies the format's alpha mode again when
                  // it writes the block back.
                  DecodeFmt(S, s, sp, true);
                  DecodeFmt(D, d, dp);
                  for (uint32_t i = 0; i < 16; ++i)
                      dp[i] = Combine(D, S, Mode, sp[i], dp[i]);
                  uint32_t count = EncodeFmt(D, dp, d);
                  ASSERT(count * 4 == FmtOf(D).bytes);
              });
}

// ARGB pixels blended over the decoded destination block; pixels outside the
// rectangle keep their decoded values.
template <EGrFormat D, EGrFormat S, uint32_t Mode>
void BlendPixels(IMG_BLT_ARGS) {
    IMG_BLT_UNUSED;
    const Palette none(nullptr);
    for (uint32_t by = 0; by < BlocksDown(dims); ++by) {
        uint8_t* d = destBits + ptrdiff_t(by) * destPitch;
        for (uint32_t bx = 0; bx < BlocksAcross(dims); ++bx, d += FmtOf(D).bytes) {
            ColorArgb dp[16];
            // Single pixels of a block cannot be written, so the block is decoded, changed and
            // encoded as a whole. Pixels outside the rectangle go through the encoder too and may
            // shift slightly.
            DecodeFmt(D, d, dp);
            for (uint32_t i = 0; i < 16; ++i) {
                uint32_t x = bx * 4 + i % 4, y = by * 4 + i / 4;
                if (x >= dims.x || y >= dims.y)
                    continue;
                ColorArgb s = Read<S>(sourceBits + ptrdiff_t(y) * sourcePitch + size_t(x) * PixelBytes<S>(), none);
                ColorArgb c = Blend16(s, dp[i]);
                // Blend16 has already put its own alpha in `c`, so keeping the destination's alpha
                // means restoring it afterwards from the pixel not yet overwritten.
                dp[i] = Mode & GR_BLT_PRESERVE_DEST_ALPHA ? (c & 0xFFFFFF) | (dp[i] & 0xFF000000) : c;
            }
            EncodeFmt(D, dp, d);
        }
    }
}


// Short names for the modes in the table below. The lookup matches a mode exactly, so each
// combination needs its own row, and the Mode argument of a kernel must agree with the mode in its
// row. A triple without a row is not an error: ImgBltSelectPasses then goes through ARGB 8888,
// which in turn needs a row from the source with mode 0 and one to the destination with the wanted
// mode.
constexpr uint32_t BL = GR_BLT_BLEND, BA = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_ALPHA,
                   BR = GR_BLT_BLEND | GR_BLT_PRESERVE_DEST_RGB, PA = GR_BLT_PRESERVE_DEST_ALPHA,
                   PR = GR_BLT_PRESERVE_DEST_RGB;

}  // namespace

// Read by the registry's lookup; constant, so complete before any code runs.
constinit const ImgBltKernel g_imgBltDxtKernels[] = {
    // Copies of blocks; DXTA and DXTL carry no alpha to blend with.
    {DXT1, DXT1, 0, CopyBlocks<8>}, {DXTA, DXTA, 0, CopyBlocks<8>}, {DXTA, DXTA, BL, CopyBlocks<8>},
    {DXT2, DXT2, 0, CopyBlocks<16>}, {DXT3, DXT3, 0, CopyBlocks<16>},
    {DXT4, DXT4, 0, CopyBlocks<16>}, {DXT5, DXT5, 0, CopyBlocks<16>},
    {DXTL, DXTL, 0, CopyBlocks<16>}, {DXTN, DXTN, 0, CopyBlocks<16>},
    {DXTL, DXTL, BL, CopyBlocks<16>},
    // Decoding.
    {ARGB, DXT1, 0, Decode<ARGB, DXT1>}, {ARGB, DXT2, 0, Decode<ARGB, DXT2>},
    {ARGB, DXT3, 0, Decode<ARGB, DXT3>}, {ARGB, DXT4, 0, Decode<ARGB, DXT4>},
    {ARGB, DXT5, 0, Decode<ARGB, DXT5>}, {ARGB, DXTA, 0, Decode<ARGB, DXTA>},
    {ARGB, DXTL, 0, Decode<ARGB, DXTL>}, {ARGB, DXTN, 0, Decode<ARGB, DXTN>},
    {ABGR, DXT1, 0, Decode<ABGR, DXT1>}, {ABGR, DXT2, 0, Decode<ABGR, DXT2>},
    {ABGR, DXT3, 0, Decode<ABGR, DXT3>}, {ABGR, DXT4, 0, Decode<ABGR, DXT4>},
    {ABGR, DXT5, 0, Decode<ABGR, DXT5>}, {ABGR, DXTA, 0, Decode<ABGR, DXTA>},
    {ABGR, DXTL, 0, Decode<ABGR, DXTL>}, {ABGR, DXTN, 0, Decode<ABGR, DXTN>},
    {BGR, DXT1, 0, Decode<BGR, DXT1>}, {BGR, DXT2, 0, Decode<BGR, DXT2>},
    {C565, DXT1, 0, Decode<C565, DXT1>}, {L8, DXT1, 0, Decode<L8, DXT1>},
    {A8, DXT1, 0, Decode<A8, DXT1>}, {C1555, DXT1, 0, Decode<C1555, DXT1>},
    {C4444, DXT2, 0, Decode<C4444, DXT2>}, {C4444, DXT3, 0, Decode<C4444, DXT3>},
    {C4444, DXT4, 0, Decode<C4444, DXT4>}, {C4444, DXT5, 0, Decode<C4444, DXT5>},
    {C4444, DXTA, 0, Decode<C4444, DXTA>}, {C565, DXTL, 0, Decode<C565, DXTL>},
    // Encoding.
    {DXT1, ARGB, 0, Encode<DXT1, ARGB>}, {DXT2, ARGB, 0, Encode<DXT2, ARGB>},
    {DXT3, ARGB, 0, Encode<DXT3, ARGB>}, {DXT4, ARGB, 0, Encode<DXT4, ARGB>},
    {DXT5, ARGB, 0, Encode<DXT5, ARGB>}, {DXTA, ARGB, 0, Encode<DXTA, ARGB>},
    {DXTL, ARGB, 0, Encode<DXTL, ARGB>}, {DXTN, ARGB, 0, Encode<DXTN, ARGB>},
    {DXT5, C4444, 0, Encode<DXT5, C4444>},
    {DXT3, ARGB, PR, EncodeAlphaOnly<DXT3>}, {DXT5, ARGB, PR, EncodeAlphaOnly<DXT5>},
    {DXT1, ARGB, PR, EncodeDxt1Preserve<PR>}, {DXT1, ARGB, PA, EncodeDxt1Preserve<PA>},
    // Block to block.
    {DXT3, DXT3, PR, CopyAlphaBlock<16>}, {DXT5, DXT5, PR, CopyAlphaBlock<16>},
    {DXT5, DXT1, 0, Dxt5FromDxt1}, {DXT1, DXT3, 0, Dxt1FromDxt3}, {DXT3, DXT5, 0, Dxt3FromDxt5},
    {DXT1, DXT1, PR, Dxt1FromDxt1Preserve}, {DXT3, DXTA, PR, Dxt3FromDxtaPreserve},
    {DXT5, DXTA, PR, CopyAlphaBlock<8>}, {DXT1, DXTL, 0, Dxt1FromDxtl},
    {DXT3, DXT1, 0, Dxt3FromDxt1}, {DXT5, DXTA, 0, Dxt5FromDxta},
    // Blending into the same block format.
    {DXT1, DXT1, BL, BlendBlocks<DXT1, DXT1, BL>}, {DXT1, DXT1, BA, BlendBlocks<DXT1, DXT1, BA>},
    {DXT2, DXT2, BL, BlendBlocks<DXT2, DXT2, BL>}, {DXT2, DXT2, BA, BlendBlocks<DXT2, DXT2, BA>},
    {DXT3, DXT3, BL, BlendBlocks<DXT3, DXT3, BL>}, {DXT3, DXT3, BA, BlendBlocks<DXT3, DXT3, BA>},
    {DXT4, DXT4, BL, BlendBlocks<DXT4, DXT4, BL>}, {DXT4, DXT4, BA, BlendBlocks<DXT4, DXT4, BA>},
    {DXT5, DXT5, BL, BlendBlocks<DXT5, DXT5, BL>}, {DXT5, DXT5, BA, BlendBlocks<DXT5, DXT5, BA>},
    {DXT5, DXT5, BR, BlendBlocks<DXT5, DXT5, BR>},
    // Blending ARGB pixels into blocks.
    {DXT1, ARGB, BL, BlendPixels<DXT1, ARGB, BL>}, {DXT1, ARGB, BA, BlendPixels<DXT1, ARGB, BA>},
    {DXT2, ARGB, BL, BlendPixels<DXT2, ARGB, BL>}, {DXT2, ARGB, BA, BlendPixels<DXT2, ARGB, BA>},
    {DXT3, ARGB, BL, BlendPixels<DXT3, ARGB, BL>}, {DXT3, ARGB, BA, BlendPixels<DXT3, ARGB, BA>},
    {DXT4, ARGB, BL, BlendPixels<DXT4, ARGB, BL>}, {DXT4, ARGB, BA, BlendPixels<DXT4, ARGB, BA>},
    {DXT5, ARGB, BL, BlendPixels<DXT5, ARGB, BL>}, {DXT5, ARGB, BA, BlendPixels<DXT5, ARGB, BA>},
    {DXTA, ARGB, BL, BlendPixels<DXTA, ARGB, BL>}, {DXTA, ARGB, BA, BlendPixels<DXTA, ARGB, BA>},
    {DXTL, ARGB, BL, BlendPixels<DXTL, ARGB, BL>}, {DXTL, ARGB, BA, BlendPixels<DXTL, ARGB, BA>},
    {DXT5, C4444, BL, BlendPixels<DXT5, C4444, BL>},
    // Blending across block formats.
    {DXT3, DXT2, BL, BlendBlocks<DXT3, DXT2, BL>}, {DXT3, DXT2, BA, BlendBlocks<DXT3, DXT2, BA>},
    {DXT1, DXT2, BL, BlendBlocks<DXT1, DXT2, BL>}, {DXT1, DXT3, BL, BlendBlocks<DXT1, DXT3, BL>},
    {DXT1, DXT5, BA, BlendBlocks<DXT1, DXT5, BA>},
};

// Taken from the array itself, so the count follows when rows are added or removed.
constinit const uint32_t g_imgBltDxtKernelCount =
    sizeof(g_imgBltDxtKernels) / sizeof(g_imgBltDxtKernels[0]);
