// The controls a download dialog draws: buttons, option links, text, fills,
// frames, a stripe pattern, pictures (DXT1 blocks, PNG or JPEG), three kinds
// of bar and a moving highlight. Each keeps its own copy of its data, which
// its owner changes only by key through DnDlgSetData and DnDlgSetText.
#pragma once
#include <cstdint>

#include "Client/Download/DnDlg.h"

class DnCtl {
public:
    DnCtl(int32_t key, const WndRect& rect, uint32_t flags);
    virtual ~DnCtl();
    virtual void Paint(const DnPaintCtx& ctx) = 0;

    void     SetData(const void* data, uint32_t bytes);
    // The 32-bit value of a bar or the sweep; 0 without data.
    uint32_t Value() const;
    const char* Text() const { return m_data ? reinterpret_cast<const char*>(m_data) : nullptr; }
    WndRect  Rect() const { return {left, top, right, bottom}; }

    uint8_t* m_data      = nullptr;
    uint32_t m_dataBytes = 0;
    uint32_t flags;
    int32_t  key;
    int32_t  left, top, right, bottom;
    int32_t  width, height;
};

// A picture kept as DXT1 blocks (8 bytes per 4 x 4 block, rows of width / 4
// blocks); the data is compressed when compressedBytes differs from dxtBytes.
struct DnPicture {
    uint32_t       width, height;
    uint32_t       compressedBytes;
    const uint8_t* data;
    uint32_t       dxtBytes;
};

// Encoded PNG or JPEG data.
struct DnEncoded {
    uint32_t       bytes;
    const uint8_t* data;
};

DnCtl* DnCtlButton(int32_t key, const WndRect& rect, uint32_t face, uint32_t textColour, uint32_t extraFlags,
                   const char text[]);
DnCtl* DnCtlOption(int32_t key, const WndRect& rect, uint32_t colour, uint32_t focusColour, uint32_t textFlags,
                   uint32_t extraFlags, const char text[]);
DnCtl* DnCtlText(int32_t key, const WndRect& rect, uint32_t colour, uint32_t textFlags, const char text[]);
DnCtl* DnCtlFill(int32_t key, const WndRect& rect, uint32_t colour);
DnCtl* DnCtlFrame(int32_t key, const WndRect& rect, uint32_t colour);
DnCtl* DnCtlPattern(int32_t key, const WndRect& rect, uint32_t count, const uint32_t colours[]);
DnCtl* DnCtlSweep(int32_t key, const WndRect& rect, uint32_t peak, uint32_t low, uint32_t high);
// Null when the picture's data does not decompress to its DXT1 size.
DnCtl* DnCtlDxtImage(int32_t key, const WndRect& rect, const DnPicture& picture);
DnCtl* DnCtlImage(int32_t key, const WndRect& rect, const DnEncoded& encoded);
DnCtl* DnCtlFillImageBar(int32_t key, const WndRect& rect, uint32_t tint, const DnEncoded& encoded,
                         uint32_t value);
DnCtl* DnCtlProgress(int32_t key, const WndRect& rect, uint32_t colour, uint32_t value);
DnCtl* DnCtlPercentBar(int32_t key, const WndRect& rect, uint32_t colour, uint32_t textColour, uint32_t value);

// One 4 x 4 DXT1 block as 16 blue-green-red-alpha texels, row by row; alpha 0
// marks a transparent texel.
void DnDxtDecodeBlock(const uint8_t block[8], uint8_t texels[16][4]);
