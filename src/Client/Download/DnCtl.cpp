/*
 * Builds and paints the controls of a download dialog into a buffer of three-byte pixels, blue
 * first. The DnCtl factory functions at the end create the classes in the unnamed namespace and
 * hand the caller a new object. Text, bar values, stripe colours and DXT1 blocks live in the byte
 * buffer of the base class, which SetData replaces and the Paint methods read back on the next
 * draw; PNG and JPEG pictures are instead decoded once in a constructor. Paint works from dialog
 * units and either calls the drawing helpers, which scale and clip, or scales with DnDlgScaleRect
 * and writes pixels itself after clipping.
 */
#include "Client/Download/DnCtl.h"

#include <stb/stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "Base/Compress/CmpApi.h"
#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Mem.h"
#include "Base/Rtl/Str.h"

namespace {

constexpr uint32_t kTextFlagsCentred = DNTEXT_CENTER | DNTEXT_VCENTER;

// Plain holder without a destructor, so copies share one pixel block. The control that keeps it
// must release it exactly once with stbi_image_free.
struct Rgba {
    int32_t width = 0, height = 0;
    uint8_t* pixels = nullptr;
};

Rgba Decode(const DnEncoded& encoded) {
    Rgba image;
    int  channels = 0;
    // The final 4 makes the decoder return four bytes per pixel, red first, whatever the file
    // holds; channels merely receives the file's own count. On failure pixels is null, which the
    // constructors assert against.
    image.pixels  = stbi_load_from_memory(encoded.data, int(encoded.bytes), &image.width, &image.height, &channels, 4);
    return image;
}

// Texel (x, y) as float channels blue, green, red, alpha; outside counts as
// transparent black.
void Fetch(const Rgba& image, int32_t x, int32_t y, float out[4]) {
    if (x < 0 || y < 0 || x >= image.width || y >= image.height) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return;
    }
    // Widening to size_t before multiplying keeps the offset of a large picture from overflowing
    // 32 bits. The next line swaps red and blue to match the buffer's order.
    const uint8_t* p = image.pixels + (size_t(y) * size_t(image.width) + size_t(x)) * 4;
    out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
}

// Mixes a blue-green-red-alpha colour over a buffer pixel, with alpha from 0 to 255. A channel of
// 200 with alpha 51 over 100 gives (200 * 51 + 100 * 204) / 255 = 120.
void BlendFloat(uint8_t* p, const float c[4]) {
    float a = c[3];
    for (int i = 0; i < 3; ++i)
        p[i] = uint8_t(std::clamp((c[i] * a + float(p[i]) * (255.0f - a)) / 255.0f, 0.0f, 255.0f));
}

// Bilinear mix of t1 (x0, y0), t2 (x1, y0), t3 (x0, y1), t4 (x1, y1).
void Bilinear(const float t1[4], const float t2[4], const float t3[4], const float t4[4], float fx, float fy,
              float out[4]) {
    // fx and fy are the weights of the x1 column and the y1 row. With fy 0, fx 0.25, t1 100 and t2
    // 200 the result is 125.
    for (int i = 0; i < 4; ++i)
        out[i] = fy * (fx * t4[i] + (1 - fx) * t3[i]) + (1 - fy) * (fx * t2[i] + (1 - fx) * t1[i]);
}

// The scaled rectangle cut to the back buffer.
WndRect Visible(const DnPaintCtx& ctx, const WndRect& r) {
    // DnDlgPixelAt does no bounds check, so loops that write through its pointer must run over
    // this cut rectangle. One wholly outside the buffer comes out with its ends equal or reversed,
    // and those loops then write nothing.
    return {std::max(r.left, 0), std::max(r.top, 0), std::min(r.right, ctx.pixelWidth),
            std::min(r.bottom, ctx.pixelHeight)};
}

// Push button whose look follows the flags the dialog sets: pressed, highlighted and focused are
// read afresh on each Paint, so a change of flags shows at the next redraw.
class Button : public DnCtl {
public:
    Button(int32_t key, const WndRect& r, uint32_t face, uint32_t text, uint32_t extra)
        : DnCtl(key, r, extra | DNCTL_BUTTON | DNCTL_TABSTOP),
          m_face(face), m_text(text) {}
    void Paint(const DnPaintCtx& ctx) override {
        if (width < 2 || height < 2)
            return;
        bool    pressed = flags & DNCTL_PRESSED;
        // A highlighted button gives up one unit on each side of its bevel, which the black
        // outline below then fills.
        int32_t h       = flags & DNCTL_HIGHLIGHTED ? 1 : 0;
        int32_t a = 1, b = 2, light = 64;
        // Pressed, the light side is darkened by the same 64 as the dark side, so the face looks
        // sunken.
        if (pressed)
            a = b = h ? 1 : 2, light = -64;
        DnDlgDrawBevel(ctx, m_face, {left + h, top + h, right - h, bottom - h}, a, b, light, -64);
        if (h)
            DnDlgDrawOutline(ctx, 0xFF000000, Rect(), 1);
        if (Text()) {
            // Both rectangles have the same size, so pressing moves the centred text one unit
            // right and down without changing its layout.
            WndRect t = pressed ? WndRect{left + 1, top + 1, right, bottom} : WndRect{left, top, right - 1, bottom - 1};
            DnDlgDrawText(ctx, m_text, t, kTextFlagsCentred, Text());
        }
        // The dots sit four units in from each side, so a control of eight units or less would
        // leave no room for them.
        if ((flags & DNCTL_FOCUSED) && width > 8 && height > 8)
            DnDlgDrawFocusDots(ctx, 0xFF000000, {left + 4, top + 4, right - 4, bottom - 4});
    }
    uint32_t m_face, m_text;
};

// Text that acts as a button. DNCTL_BUTTON lets Enter and Space press it, and DNCTL_HOVERABLE lets
// the dialog underline it under the mouse and focus it after a pause.
class Option : public DnCtl {
public:
    Option(int32_t key, const WndRect& r, uint32_t colour, uint32_t focus, uint32_t textFlags, uint32_t extra)
        : DnCtl(key, r, extra | DNCTL_BUTTON | DNCTL_HOVERABLE | DNCTL_TABSTOP),
          m_colour(colour), m_focus(focus), m_textFlags(textFlags) {}
    void Paint(const DnPaintCtx& ctx) override {
        if (!Text())
            return;
        // The underline is added for this draw alone and m_textFlags stays as given, so it goes
        // away once the hover flag is cleared.
        uint32_t textFlags = m_textFlags | (flags & DNCTL_HOVERED ? DNTEXT_UNDERLINE : 0);
        DnDlgDrawText(ctx, flags & DNCTL_FOCUSED ? m_focus : m_colour, Rect(), textFlags, Text());
    }
    uint32_t m_colour, m_focus, m_textFlags;
};

class TextCtl : public DnCtl {
public:
    TextCtl(int32_t key, const WndRect& r, uint32_t colour, uint32_t textFlags)
        : DnCtl(key, r, 0), m_colour(colour), m_textFlags(textFlags) {}
    void Paint(const DnPaintCtx& ctx) override {
        if (Text())
            DnDlgDrawText(ctx, m_colour, Rect(), m_textFlags, Text());
    }
    uint32_t m_colour, m_textFlags;
};

// One class for two shapes: a filled rectangle, or with m_frame a two-unit outline that leaves the
// inside untouched.
class Fill : public DnCtl {
public:
    Fill(int32_t key, const WndRect& r, uint32_t colour, bool frame)
        : DnCtl(key, r, 0), m_colour(colour), m_frame(frame) {}
    void Paint(const DnPaintCtx& ctx) override {
        if (m_frame)
            DnDlgDrawOutline(ctx, m_colour, Rect(), 2);
        else
            DnDlgFillRect(ctx, m_colour, Rect());
    }
    uint32_t m_colour;
    bool     m_frame;
};

// Vertical stripes that repeat the 32-bit colours held in m_data. The stripe width grows in whole
// pixels with the dialog's scale.
class Pattern : public DnCtl {
public:
    Pattern(int32_t key, const WndRect& r) : DnCtl(key, r, 0) {}
    void Paint(const DnPaintCtx& ctx) override {
        uint32_t count = m_dataBytes / 4;
        // The count is a divisor in the loop below, so a pattern needs at least one colour.
        ASSERTMSG(count, "patternCount");
        WndRect s   = DnDlgScaleRect(ctx, Rect());
        // Whole-number scale on each axis, at least 1; the smaller one becomes the stripe width. A
        // control 100 units wide drawn over 250 pixels has n = 2.
        int32_t n   = std::max(1, (s.right - s.left) / std::max(width, 1));
        int32_t m   = std::max(1, (s.bottom - s.top) / std::max(height, 1));
        int32_t run = std::min(n, m);
        WndRect v   = Visible(ctx, s);
        for (int32_t y = v.top; y < v.bottom; ++y) {
            uint8_t* p = DnDlgPixelAt(ctx, v.left, y, nullptr);
            for (int32_t x = v.left; x < v.right; ++x, p += 3) {
                uint32_t colour;
                // Measured from s.left and not from the cut edge, so clipping on the left does not
                // shift the stripes. With three colours and run 2, pixels 0 and 1 take the first
                // colour, 4 and 5 the third, and 6 the first again. The top byte of the colour is
                // not used.
                std::memcpy(&colour, m_data + ((uint32_t(x - s.left) / uint32_t(run)) % count) * 4, 4);
                p[0] = uint8_t(colour), p[1] = uint8_t(colour >> 8), p[2] = uint8_t(colour >> 16);
            }
        }
    }
};

// A diagonal band of light that changes pixels already in the buffer, so it must come after the
// controls it shines on in the dialog's list. Its value is the band's leading edge in device
// pixels; 0 hides it.
class Sweep : public DnCtl {
public:
    Sweep(int32_t key, const WndRect& r, uint32_t peak, uint32_t low, uint32_t high)
        : DnCtl(key, r, 0), m_peak(peak), m_low(low), m_high(high) {}
    void Paint(const DnPaintCtx& ctx) override {
        int64_t position = Value();
        if (!position)
            return;
        int32_t ramp[64][3];
        for (int32_t k = 0; k < 64; ++k)
            for (int32_t c = 0; c < 3; ++c)
                ramp[k][c] = k * (Channel(m_peak, c) - Channel(m_high, c)) / 63;
        WndRect s = DnDlgScaleRect(ctx, Rect());
        WndRect v = Visible(ctx, s);
        // Pixels with the same x + y share a diagonal, and the band covers those whose sum lies
        // strictly between position - 128 and position.
        for (int32_t y = v.top; y < v.bottom; ++y) {
            uint8_t* p = DnDlgPixelAt(ctx, v.left, y, nullptr);
            for (int32_t x = v.left; x < v.right; ++x, p += 3) {
                int64_t sum = int64_t(x - s.left) + (y - s.top);
                if (!(sum < position && position < sum + 128) || !InRange(p))
                    continue;
                // Distance from the band's middle. At position 200 a pixel with sum 136 has d = 0
                // and takes the full step ramp[63], while sums 73 and 199 have d = 63 and take
                // ramp[0], which is 0, so the band fades out at both sides.
                int64_t d = std::min<int64_t>(std::llabs(sum - (position - 64)), 63);
                // The step is peak minus high, so a pixel equal to m_high becomes m_peak in the
                // middle. The clamp matters for darker pixels: with high 100 and peak 40 the step
                // is -60, and a pixel of 20 would fall to -40.
                for (int32_t c = 0; c < 3; ++c)
                    p[c] = uint8_t(std::clamp(p[c] + ramp[63 - d][c], 0, 255));
            }
        }
    }
    static int32_t Channel(uint32_t colour, int32_t c) { return int32_t((colour >> (8 * c)) & 0xFF); }
    // Limits the band to pixels whose three channels each lie between the low and high colours,
    // ends included. The bounds are sorted per channel, so the two colours may be given in either
    // order.
    bool InRange(const uint8_t* p) const {
        for (int32_t c = 0; c < 3; ++c) {
            int32_t lo = std::min(Channel(m_low, c), Channel(m_high, c));
            int32_t hi = std::max(Channel(m_low, c), Channel(m_high, c));
            if (p[c] < lo || p[c] > hi)
                return false;
        }
        return true;
    }
    uint32_t m_peak, m_low, m_high;
};

// Division rounding towards minus infinity, for b > 0. Plain division turns -7 / 4 into -1; this
// gives -((7 + 3) / 4) = -2, so positions left of or above the buffer snap the same way as those
// inside it.
int32_t FloorDiv(int32_t a, int32_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Draws DXT1 blocks from m_data at a whole-number scale, so texels become equal squares without
// smoothing. Transparent texels leave what was painted beneath.
class DxtImage : public DnCtl {
public:
    DxtImage(int32_t key, const WndRect& r, const DnPicture& picture) : DnCtl(key, r, 0), m_picture(picture) {}
    void Paint(const DnPaintCtx& ctx) override {
        int32_t pw = int32_t(m_picture.width), ph = int32_t(m_picture.height);
        WndRect s  = DnDlgScaleRect(ctx, Rect());
        int32_t w = s.right - s.left, h = s.bottom - s.top;
        // Largest whole scale that fits both ways, but never below 1. A 128 x 64 picture in 300 x
        // 200 pixels gets min(2, 3) = 2.
        int32_t n = std::min(std::max(1, w / pw), std::max(1, h / ph));
        // Signed: a rectangle smaller than the picture puts the picture's
        // corner before the rectangle's; whatever lies outside the buffer is cut.
        int32_t x0 = s.left + FloorDiv(w - n * pw, 2);
        int32_t y0 = s.top + FloorDiv(h - n * ph, 2);
        // Moves the corner back to a multiple of one scaled block, counted from the buffer's
        // origin. At scale 2 a block is 8 pixels, so 22 becomes 16 and -10 becomes -16. The
        // picture can therefore sit up to 4 * n - 1 pixels left of and above the centred place.
        x0 = FloorDiv(x0, 4 * n) * 4 * n;
        y0 = FloorDiv(y0, 4 * n) * 4 * n;
        // Whole blocks only, the same count that DnCtlDxtImage checks the data size against.
        uint32_t blocksX = uint32_t(pw) / 4, blocksY = uint32_t(ph) / 4;
        for (uint32_t by = 0; by < blocksY; ++by)
            for (uint32_t bx = 0; bx < blocksX; ++bx) {
                uint8_t texels[16][4];
                DnDxtDecodeBlock(m_data + (size_t(by) * blocksX + bx) * 8, texels);
                // Texels run row by row: the low two bits of t are the column, the rest the row,
                // so t = 6 is column 2 of row 1.
                for (int32_t t = 0; t < 16; ++t)
                    if (texels[t][3])
                        Square(ctx, x0 + (int32_t(bx) * 4 + (t & 3)) * n, y0 + (int32_t(by) * 4 + (t >> 2)) * n, n,
                               texels[t]);
            }
    }
    // Paints one texel as an n x n square. It is cut to the buffer and not to the control's
    // rectangle, so a picture larger than its control extends past it.
    static void Square(const DnPaintCtx& ctx, int32_t x, int32_t y, int32_t n, const uint8_t bgr[4]) {
        int32_t x1 = std::min(x + n, ctx.pixelWidth), y1 = std::min(y + n, ctx.pixelHeight);
        for (int32_t yy = std::max(y, 0); yy < y1; ++yy)
            for (int32_t xx = std::max(x, 0); xx < x1; ++xx) {
                uint8_t* p = DnDlgPixelAt(ctx, xx, yy, nullptr);
                p[0] = bgr[0], p[1] = bgr[1], p[2] = bgr[2];
            }
    }
    // Paint takes only the width and height from here; the blocks come from m_data, so the
    // caller's picture data is not read after creation.
    DnPicture m_picture;
};

// A PNG or JPEG picture drawn over what is beneath it by its own alpha. It owns the decoded pixels
// from construction to destruction.
class Image : public DnCtl {
public:
    Image(int32_t key, const WndRect& r, const DnEncoded& encoded) : DnCtl(key, r, 0), m_image(Decode(encoded)) {
        ASSERTMSG(m_image.pixels, "m_image");
    }
    ~Image() override { stbi_image_free(m_image.pixels); }
    void Paint(const DnPaintCtx& ctx) override {
        WndRect s = DnDlgScaleRect(ctx, Rect());
        float   w = float(s.right - s.left), h = float(s.bottom - s.top);
        // The larger ratio makes the picture cover the rectangle both ways. A 100 x 100 picture in
        // 200 x 300 pixels gets scale 3.
        float   scale = std::max(w / float(m_image.width), h / float(m_image.height));
        if (!(scale > 0))
            return;
        float   offX = (w - float(m_image.width) * scale) / 2, offY = (h - float(m_image.height) * scale) / 2;
        WndRect v    = Visible(ctx, s);
        for (int32_t y = v.top; y < v.bottom; ++y) {
            float    sy = float(y - s.top) / scale - offY;
            uint8_t* p  = DnDlgPixelAt(ctx, v.left, y, nullptr);
            for (int32_t x = v.left; x < v.right; ++x, p += 3) {
                float sx = float(x - s.left) / scale - offX;
                float t[4][4], c[4];
                Fetch(m_image, int32_t(sx), int32_t(sy), t[0]);
                Fetch(m_image, int32_t(sx + scale), int32_t(sy), t[1]);
                Fetch(m_image, int32_t(sx), int32_t(sy + scale), t[2]);
                Fetch(m_image, int32_t(sx + scale), int32_t(sy + scale), t[3]);
                Bilinear(t[0], t[1], t[2], t[3], sx - std::floor(sx), sy - std::floor(sy), c);
                BlendFloat(p, c);
            }
        }
    }
    Rgba m_image;
};

// A bar whose filled part shows a picture stretched to the whole control, so a rising value
// uncovers more of it instead of stretching it. The rest is blended with the tint. The value lives
// in m_data and the picture apart from it, so SetData changes the bar without decoding again.
class FillImageBar : public DnCtl {
public:
    FillImageBar(int32_t key, const WndRect& r, uint32_t tint, const DnEncoded& encoded)
        : DnCtl(key, r, 0), m_tint(tint), m_image(Decode(encoded)) {
        ASSERTMSG(m_image.pixels, "m_fillImage");
    }
    ~FillImageBar() override { stbi_image_free(m_image.pixels); }
    void Paint(const DnPaintCtx& ctx) override {
        WndRect s = DnDlgScaleRect(ctx, Rect());
        int32_t w = s.right - s.left, h = s.bottom - s.top;
        if (w <= 0 || h <= 0)
            return;
        // Percentage to pixels, rounded to nearest, with values above 100 held at 100. For 250
        // pixels and 33 percent this is (8250 + 50) / 100 = 83.
        int32_t filled = int32_t((int64_t(w) * std::min(Value(), 100u) + 50) / 100);
        WndRect v      = Visible(ctx, s);
        for (int32_t y = v.top; y < v.bottom; ++y) {
            float   ty = float(y - s.top) / float(h) * float(m_image.height);
            // The second row stops at the last one, as the second column does below. Past the edge
            // Fetch returns transparent black, which would fade the picture's border.
            int32_t y0 = int32_t(ty), y1 = std::min(y0 + 1, m_image.height - 1);
            uint8_t* p = DnDlgPixelAt(ctx, v.left, y, nullptr);
            for (int32_t x = v.left; x < v.right; ++x, p += 3) {
                if (x - s.left >= filled) {
                    DnDlgBlendPixel(p, m_tint);
                    continue;
                }
                float   tx = float(x - s.left) / float(w) * float(m_image.width);
                int32_t x0 = int32_t(tx), x1 = std::min(x0 + 1, m_image.width - 1);
                float   t[4][4], c[4];
                Fetch(m_image, x0, y0, t[0]);
                Fetch(m_image, x1, y0, t[1]);
                Fetch(m_image, x0, y1, t[2]);
                Fetch(m_image, x1, y1, t[3]);
                Bilinear(t[0], t[1], t[2], t[3], tx - float(x0), ty - float(y0), c);
                BlendFloat(p, c);
            }
        }
    }
    uint32_t m_tint;
    Rgba     m_image;
};

// Plain bar whose value counts in 4096ths, unlike the percentage bars.
class Progress : public DnCtl {
public:
    Progress(int32_t key, const WndRect& r, uint32_t colour) : DnCtl(key, r, 0), m_colour(colour) {}
    void Paint(const DnPaintCtx& ctx) override {
        uint32_t v = std::min(Value(), 4096u);
        // The shift divides by 4096: 200 units at value 1024 give 50. The product is taken in 64
        // bits so that a wide bar cannot overflow it.
        DnDlgFillRect(ctx, m_colour, {left, top, left + int32_t((int64_t(width) * v) >> 12), bottom});
    }
    uint32_t m_colour;
};

class PercentBar : public DnCtl {
public:
    PercentBar(int32_t key, const WndRect& r, uint32_t colour, uint32_t text)
        : DnCtl(key, r, 0), m_colour(colour), m_text(text) {}
    void Paint(const DnPaintCtx& ctx) override {
        // The cap also keeps the text within its five bytes, which "100%" and its terminator fill
        // exactly.
        uint32_t v = std::min(Value(), 100u);
        DnDlgDrawOutline(ctx, m_colour, Rect(), 2);
        // The frame takes two units on each side, so the fill runs over width - 4, rounded to
        // nearest. A bar 104 units wide at 50 percent fills (5000 + 50) / 100 = 50 units.
        int32_t inner = std::min(left + 2 + int32_t((int64_t(v) * (width - 4) + 50) / 100), right - 2);
        if (inner > left + 2 && top + 2 < bottom - 2)
            DnDlgFillRect(ctx, m_colour, {left + 2, top + 2, inner, bottom - 2});
        char text[5];
        StrPrintfA(text, sizeof(text), "%u%%", v);
        DnDlgDrawText(ctx, m_text, Rect(), kTextFlagsCentred | DNTEXT_BOLD, text);
    }
    uint32_t m_colour, m_text;
};

template <class T>
T* WithText(T* control, const char text[]) {
    // The terminator is stored too, since Text() hands the bytes out as a C string. Null text
    // leaves the control without data, and its Paint then draws no text.
    if (text)
        control->SetData(text, uint32_t(StrLenA(text)) + 1);
    return control;
}

template <class T>
T* WithValue(T* control, uint32_t value) {
    control->SetData(&value, sizeof(value));
    return control;
}

}  // namespace

// The width and height are worked out once here, so code that moves an edge later must update them
// as well.
DnCtl::DnCtl(int32_t key_, const WndRect& r, uint32_t flags_)
    : flags(flags_), key(key_), left(r.left), top(r.top), right(r.right), bottom(r.bottom),
      width(r.right - r.left), height(r.bottom - r.top) {}

DnCtl::~DnCtl() {
    MemFree(m_data);
}

// Copies the caller's bytes. An equal size overwrites the buffer in place, another size
// reallocates it, and 0 frees it so that Text() returns null again. A pointer from Text() must not
// be kept across a call.
void DnCtl::SetData(const void* data, uint32_t bytes) {
    if (bytes == m_dataBytes) {
        if (bytes)
            std::memcpy(m_data, data, bytes);
        return;
    }
    m_dataBytes = bytes;
    if (!bytes) {
        MemFree(m_data);
        m_data = nullptr;
        return;
    }
    m_data = static_cast<uint8_t*>(MEMREALLOC(m_data, bytes, 0));
    std::memcpy(m_data, data, bytes);
}

uint32_t DnCtl::Value() const {
    uint32_t value = 0;
    if (m_data && m_dataBytes >= sizeof(value))
        std::memcpy(&value, m_data, sizeof(value));
    return value;
}

// The two 16-bit colours of the block, low byte first, give a palette of four, and each texel
// picks an entry with two bits.
void DnDxtDecodeBlock(const uint8_t block[8], uint8_t texels[16][4]) {
    uint32_t c[2] = {uint32_t(block[0] | block[1] << 8), uint32_t(block[2] | block[3] << 8)};
    uint8_t  palette[4][4];
    for (int i = 0; i < 2; ++i) {
        uint32_t b = c[i] & 0x1F, g = (c[i] >> 5) & 0x3F, r = c[i] >> 11;
        // Repeating the top bits in the low ones spreads 5 or 6 bits over the full byte: 31
        // becomes 248 | 7 = 255 and 16 becomes 128 | 4 = 132.
        palette[i][0] = uint8_t(b << 3 | b >> 2);
        palette[i][1] = uint8_t(g << 2 | g >> 4);
        palette[i][2] = uint8_t(r << 3 | r >> 2);
        palette[i][3] = 255;
    }
    for (int ch = 0; ch < 3; ++ch) {
        uint32_t a = palette[0][ch], b = palette[1][ch];
        // The order of the packed colours selects the mode. A larger first one gives two blends at
        // thirds, so 255 and 0 yield 170 and 85; otherwise there is one midpoint and the fourth
        // entry is transparent black.
        if (c[0] > c[1]) {
            palette[2][ch] = uint8_t((2 * a + b + 1) / 3);
            palette[3][ch] = uint8_t((a + 2 * b + 1) / 3);
        } else {
            palette[2][ch] = uint8_t((a + b + 1) / 2);
            palette[3][ch] = 0;
        }
    }
    palette[2][3] = 255;
    palette[3][3] = c[0] > c[1] ? 255 : 0;
    uint32_t indices = uint32_t(block[4]) | uint32_t(block[5]) << 8 | uint32_t(block[6]) << 16 | uint32_t(block[7]) << 24;
    // Texel 0 uses the lowest two bits; texel 5 uses bits 10 and 11.
    for (int t = 0; t < 16; ++t)
        std::memcpy(texels[t], palette[(indices >> (2 * t)) & 3], 4);
}

DnCtl* DnCtlButton(int32_t key, const WndRect& rect, uint32_t face, uint32_t textColour, uint32_t extraFlags,
                   const char text[]) {
    return WithText(new Button(key, rect, face, textColour, extraFlags), text);
}

DnCtl* DnCtlOption(int32_t key, const WndRect& rect, uint32_t colour, uint32_t focusColour, uint32_t textFlags,
                   uint32_t extraFlags, const char text[]) {
    return WithText(new Option(key, rect, colour, focusColour, textFlags, extraFlags), text);
}

DnCtl* DnCtlText(int32_t key, const WndRect& rect, uint32_t colour, uint32_t textFlags, const char text[]) {
    return WithText(new TextCtl(key, rect, colour, textFlags), text);
}

DnCtl* DnCtlFill(int32_t key, const WndRect& rect, uint32_t colour) {
    return new Fill(key, rect, colour, false);
}

DnCtl* DnCtlFrame(int32_t key, const WndRect& rect, uint32_t colour) {
    return new Fill(key, rect, colour, true);
}

DnCtl* DnCtlPattern(int32_t key, const WndRect& rect, uint32_t count, const uint32_t colours[]) {
    Pattern* pattern = new Pattern(key, rect);
    // Pattern::Paint finds the count again by dividing the stored size by 4.
    pattern->SetData(colours, count * 4);
    return pattern;
}

DnCtl* DnCtlSweep(int32_t key, const WndRect& rect, uint32_t peak, uint32_t low, uint32_t high) {
    return new Sweep(key, rect, peak, low, high);
}

DnCtl* DnCtlDxtImage(int32_t key, const WndRect& rect, const DnPicture& picture) {
    std::vector<uint8_t> dxt(picture.dxtBytes);
    // The size is tested first, so decompression runs only when the result can hold the blocks
    // Paint will read; 128 x 64 needs 32 * 16 * 8 = 4096 bytes. DnDlgAddControls skips a null
    // result, so a caller may pass it straight on.
    if (picture.dxtBytes < (picture.width / 4) * (picture.height / 4) * 8 ||
        !CmpDecompress(dxt.data(), picture.dxtBytes, picture.data, picture.compressedBytes, nullptr, 0))
        return nullptr;
    DxtImage* image = new DxtImage(key, rect, picture);
    image->SetData(dxt.data(), picture.dxtBytes);
    return image;
}

DnCtl* DnCtlImage(int32_t key, const WndRect& rect, const DnEncoded& encoded) {
    // Decoding happens in the constructor, so the encoded bytes are needed only during this call.
    return new Image(key, rect, encoded);
}

DnCtl* DnCtlFillImageBar(int32_t key, const WndRect& rect, uint32_t tint, const DnEncoded& encoded,
                         uint32_t value) {
    return WithValue(new FillImageBar(key, rect, tint, encoded), value);
}

DnCtl* DnCtlProgress(int32_t key, const WndRect& rect, uint32_t colour, uint32_t value) {
    return WithValue(new Progress(key, rect, colour), value);
}

DnCtl* DnCtlPercentBar(int32_t key, const WndRect& rect, uint32_t colour, uint32_t textColour, uint32_t value) {
    return WithValue(new PercentBar(key, rect, colour, textColour), value);
}
