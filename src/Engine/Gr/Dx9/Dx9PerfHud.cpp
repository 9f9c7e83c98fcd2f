/*
 * Draws a performance graph over the back buffer: sample strips, a grid, value labels, a legend
 * and toggle boxes. IDxPerfHudSample creates a graph on first use and writes values into strips
 * that IDxPerfHudDraw sizes, so a graph records nothing until it has been laid out once as the
 * current one. Text is rendered once into label textures, while lines and quads are kept as
 * pixel-space vertices and rebuilt when the back buffer size or a toggle changes. Graph ids index
 * one shared array whose empty slots are null.
 */
#include "Engine/Gr/Dx9/Dx9PerfHud.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "Base/Os/OsText.h"
#include "Base/Rtl/Assert.h"

namespace {

constexpr uint32_t kFvfLine  = 0x44;   // XYZRHW | DIFFUSE
constexpr uint32_t kFvfText  = 0x144;  // XYZRHW | DIFFUSE | TEX1
constexpr uint32_t kWhite    = 0xFFFFFFFF;
constexpr uint32_t kGrid     = 0xFF7F7F7F;
constexpr uint32_t kToggleOff = 0xFFC0C0C0;
constexpr int32_t  kLabelWidth = 128;
constexpr int32_t  kLine       = 16;
// The value labels' texture height, fixed for the process: ten lines rounded
// up to a power of two.
constexpr uint32_t kValueTextureHeight = 256;

// Already transformed: x and y are back buffer pixels and rhw is 1. The field order and the size
// must match kFvfLine, because the struct size is passed as the stride.
struct LineVertex {
    float    x, y, z, rhw;
    uint32_t color;
};
static_assert(sizeof(LineVertex) == 20);

struct TextVertex {
    float    x, y, z, rhw;
    uint32_t color;
    float    u, v;
};
static_assert(sizeof(TextVertex) == 28);

// A texture with one text line per 16 pixel row, and the quads that show those rows. The texture
// outlives layouts; only the quads are rebuilt.
struct Label {
    Dx9Texture*             texture = nullptr;
    uint32_t                height  = 0;
    std::vector<TextVertex> quads;
};

}  // namespace

struct DxPerfGraph {
    // The next strip position to overwrite, shared by all series so that they stay in step.
    uint32_t cursor = 0;
    uint32_t width = 0, height = 0;  // the back buffer the layout is for
    float    left = 0, bottom = 0, right = 0, top = 0;
    Label    header;
    uint32_t graphId = 0;
    Label    values;
    // Value labels depend only on the back buffer size, so a relayout caused by a toggle leaves
    // their quads alone.
    bool     valuesLaidOut = false;
    Label    series;
    float    minimum = 0, maximum = 0;
    std::vector<uint32_t> colors;
    uint32_t seriesCount = 0;
    // One bit per toggle, bit 0 for the first name.
    uint32_t toggles     = 0;
    bool     relayout    = false;
    uint32_t toggleCount = 0;
    Label    toggleNames;
    // One strip per series, all of equal length. They stay empty until the first Layout.
    std::vector<std::vector<LineVertex>> strips;
    std::vector<LineVertex>              frameLines;
};

// Owns its graphs and the label textures in them; the device and callbacks are borrowed from the
// context.
struct DxPerfHud {
    uint32_t             current = 0;
    Dx9Device*           device  = nullptr;
    const DdiCallbacks*  callbacks = nullptr;
    uint32_t             deviceIndex = 0;
    TArray<DxPerfGraph*> graphs{64};
    bool                 enabled = true;
};

namespace {

// Rounds up: 48 gives 64, and 0 gives 1, which keeps the height of an empty label usable as a
// divisor.
uint32_t PowerOfTwo(uint32_t value) {
    uint32_t p = 1;
    while (p < value)
        p <<= 1;
    return p;
}

}  // namespace

// Returns a texture the caller must release, or null when creating or locking it fails. The
// managed pool lets Direct3D restore the contents after a device reset, so labels need no new
// rendering then.
Dx9Texture* IDxPerfHudMakeLabelTexture(Dx9Device* device, const char* const lines[], uint32_t count,
                                       uint32_t height) {
    Dx9Texture* texture = nullptr;
    if (Dx9Failed(device->CreateTexture(kLabelWidth, height, 1, 0, D3DFMT_A8R8G8B8,
                                        D3DPOOL_MANAGED, &texture)) ||
        !texture)
        return nullptr;
    std::vector<uint8_t> bgr(size_t(kLabelWidth) * height * 3);
    OsTextRenderLines(lines, count, kLine, bgr.data(), kLabelWidth, int32_t(height), kLabelWidth * 3);
    Dx9LockedRect locked{};
    if (Dx9Failed(texture->LockRect(0, &locked, nullptr, 0))) {
        texture->Release();
        return nullptr;
    }
    for (uint32_t y = 0; y < height; ++y) {
        // Rows are stepped by the locked pitch, which may be wider than the 512 bytes of texels;
        // the source rows are packed at 384 bytes.
        auto* row = reinterpret_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
        for (int32_t x = 0; x < kLabelWidth; ++x) {
            uint32_t red   = bgr[(size_t(y) * kLabelWidth + size_t(x)) * 3 + 2];
            // The rendered brightness becomes alpha over pure white, so the vertex colour can tint
            // the text and one texture serves any colour.
            uint32_t texel = red << 24 | 0xFFFFFF;
            std::memcpy(row + 4 * x, &texel, 4);
        }
    }
    texture->UnlockRect(0);
    return texture;
}

namespace {

void MakeLabel(Label* label, Dx9Device* device, const char* const lines[], uint32_t count,
               uint32_t height = 0) {
    // With no fixed height the texture grows with the text: the three header lines need 48 pixels
    // and get 64. A count of zero leaves the texture null, which DrawLabel skips.
    label->height  = height ? height : PowerOfTwo(uint32_t(kLine) * count);
    label->texture = count ? IDxPerfHudMakeLabelTexture(device, lines, count, label->height) : nullptr;
}

void ReleaseLabel(Label* label) {
    if (label->texture)
        label->texture->Release();
    label->texture = nullptr;
    label->quads.clear();
}

// One line of a label texture as a 128 x 16 quad at (x, y).
void AddQuad(Label* label, float x, float y, uint32_t line, uint32_t color) {
    float v0 = float(line * kLine) / float(label->height);
    float v1 = float((line + 1) * kLine) / float(label->height);
    float x1 = x + kLabelWidth, y1 = y + kLine;
    const TextVertex corners[4] = {{x, y, 0, 1, color, 0, v0}, {x1, y, 0, 1, color, 1, v0},
                                   {x, y1, 0, 1, color, 0, v1}, {x1, y1, 0, 1, color, 1, v1}};
    // Two triangles sharing the diagonal between corners 1 and 2.
    for (uint32_t i : {0u, 1u, 2u, 2u, 1u, 3u})
        label->quads.push_back(corners[i]);
}

void AddLine(std::vector<LineVertex>* lines, float x0, float y0, float x1, float y1, uint32_t color) {
    lines->push_back({x0, y0, 0, 1, color});
    lines->push_back({x1, y1, 0, 1, color});
}

void AddBox(std::vector<LineVertex>* lines, float l, float t, float r, float b, uint32_t color) {
    AddLine(lines, l, t, r, t, color);
    AddLine(lines, r, t, r, b, color);
    AddLine(lines, r, b, l, b, color);
    AddLine(lines, l, b, l, t, color);
}

// Places everything for one back buffer size. The graph takes the middle 60 percent of the height
// and leaves 192 pixels of width for labels and legend: at 800 x 600 it spans x 4 to 612 and y 120
// to 480.
void Layout(DxPerfGraph* g, uint32_t width, uint32_t height) {
    int32_t w = int32_t(width), h = int32_t(height);
    int32_t c = h * 60 / 100;
    int32_t top = (h - c) / 2;
    g->left   = 4;
    g->right  = float(w - 192 + 4);
    g->top    = float(top);
    g->bottom = float(top + c);
    bool resized = g->width != width || g->height != height;
    if (resized) {
        // One sample every two pixels, 304 at a width of 800. A new size discards the recorded
        // samples and starts each strip flat on the bottom edge. A back buffer too narrow for one
        // sample leaves the strips empty, and IDxPerfHudSample then returns early.
        int32_t count = (w - 192) / 2;
        for (uint32_t s = 0; s < g->seriesCount; ++s) {
            g->strips[s].clear();
            for (int32_t k = 0; k < count; ++k)
                g->strips[s].push_back({float(4 + 2 * k), g->bottom, 0, 1, g->colors[s]});
        }
    }
    g->width  = width;
    g->height = height;

    g->frameLines.clear();
    AddBox(&g->frameLines, g->left, g->top, g->right, g->bottom, kWhite);
    for (int32_t i = 1; i <= 9; ++i) {
        float y = g->top + (g->bottom - g->top) * float(i) / 10;
        AddLine(&g->frameLines, 5, y, g->right, y, kGrid);
    }
    if (resized || !g->valuesLaidOut) {
        g->values.quads.clear();
        // The label of value i / 10 sits on grid line 10 - i; the top edge is line 0.
        for (uint32_t i = 1; i <= 10; ++i) {
            float y = g->top + (g->bottom - g->top) * float(10 - i) / 10;
            AddQuad(&g->values, g->right + 1, y - 8, i - 1, kWhite);
        }
        g->valuesLaidOut = true;
    }

    float legendLeft = float(w - 124), legendRight = float(w - 4);
    float legendBottom = g->top + float(kLine) * float(g->seriesCount);
    AddBox(&g->frameLines, legendLeft, g->top, legendRight, legendBottom, kWhite);
    g->series.quads.clear();
    for (uint32_t j = 0; j < g->seriesCount; ++j)
        AddQuad(&g->series, legendLeft + 2, g->top + float(kLine) * float(j), j, g->colors[j]);

    g->header.quads.clear();
    // The header texture holds three lines: 0 the title, 1 the legend caption, 2 the toggle
    // caption, which is placed only when there are toggles.
    AddQuad(&g->header, g->left + 1, g->top - kLine, 0, kWhite);
    AddQuad(&g->header, legendLeft + 1, g->top - kLine, 1, kWhite);
    g->toggleNames.quads.clear();
    if (g->toggleCount) {
        float boxTop = legendBottom + 20;
        AddBox(&g->frameLines, legendLeft, boxTop, legendRight,
               boxTop + 20 * float(g->toggleCount), kWhite);
        for (uint32_t i = 0; i < g->toggleCount; ++i) {
            // Each toggle has a 20 pixel row holding a 16 pixel box inset by 2, with its name to
            // the right.
            float l = legendLeft + 2, r = l + 16, t = boxTop + 2 + 20 * float(i), b = t + 16;
            AddBox(&g->frameLines, l, t, r, b, kWhite);
            bool on = (g->toggles >> i) & 1;
            if (on) {
                // The tick is two strokes: down to a point a third of the way across, then up to
                // the top right corner.
                float mx = l + (r - l) / 3;
                AddLine(&g->frameLines, l + 1, (t + b) / 2, mx, b - 2, kWhite);
                AddLine(&g->frameLines, mx, b - 2, r - 1, t + 1, kWhite);
            }
            AddQuad(&g->toggleNames, legendLeft + 20, t, i, on ? kWhite : kToggleOff);
        }
        AddQuad(&g->header, legendLeft + 1, boxTop - kLine, 2, kWhite);
    }
    g->relayout = false;
}

// Asks the callbacks for the graph's description and renders its labels. Returns null when there
// is no title; the slot then stays empty and the next sample asks again.
DxPerfGraph* CreateGraph(DxPerfHud* hud, uint32_t graphId) {
    const char*        title = nullptr;
    uint32_t           seriesCount = 0, toggleCount = 0, selection = 0;
    const char* const* seriesNames = nullptr;
    const char* const* toggleNames = nullptr;
    const uint32_t*    colors      = nullptr;
    float              minimum = 0, maximum = 0;
    hud->callbacks->GrPerfGraphDdiGetInfo(graphId, &title, &seriesCount, &seriesNames, &colors,
                                          &minimum, &maximum, &toggleCount, &toggleNames,
                                          &selection);
    if (!title)
        return nullptr;
    auto* g        = new DxPerfGraph;
    g->graphId     = graphId;
    g->minimum     = minimum;
    g->maximum     = maximum;
    g->seriesCount = seriesCount;
    g->colors.assign(colors, colors + seriesCount);
    g->strips.resize(seriesCount);
    // The toggle state is a 32 bit word, so names past the 32nd are left out.
    g->toggleCount = toggleCount < 32 ? toggleCount : 32;
    g->toggles     = selection;

    const char* header[3] = {title, "Legend", "Toggles"};
    MakeLabel(&g->header, hud->device, header, 3);
    MakeLabel(&g->series, hud->device, seriesNames, seriesCount);
    MakeLabel(&g->toggleNames, hud->device, toggleNames, g->toggleCount);
    char        texts[10][16];
    const char* values[10];
    IDxPerfHudValueLabels(minimum, maximum, texts);
    for (uint32_t i = 0; i < 10; ++i)
        values[i] = texts[i];
    MakeLabel(&g->values, hud->device, values, 10, kValueTextureHeight);
    return g;
}

void DestroyGraph(DxPerfGraph* g) {
    ReleaseLabel(&g->header);
    ReleaseLabel(&g->values);
    ReleaseLabel(&g->series);
    ReleaseLabel(&g->toggleNames);
    delete g;
}

DxPerfGraph* Current(DxPerfHud* hud) {
    return hud->current < hud->graphs.Count() ? hud->graphs[hud->current] : nullptr;
}

void DrawLabel(Dx9Device* device, const Label& label) {
    if (!label.texture || label.quads.empty())
        return;
    device->SetTexture(0, label.texture);
    device->DrawPrimitiveUP(D3DPT_TRIANGLELIST, uint32_t(label.quads.size() / 3), label.quads.data(),
                            sizeof(TextVertex));
}

}  // namespace

void IDxPerfHudValueLabels(float minimum, float maximum, char labels[10][16]) {
    float range   = maximum - minimum;
    // A range that divides by ten gives whole steps and needs no decimals: 0 to 100 is labelled
    // 10, 20 up to 100, while 0 to 1 is labelled 0.10, 0.20 up to 1.00. The minimum itself gets no
    // label.
    bool  integer = std::fmod(range, 10.0f) < 0.01f;
    for (uint32_t i = 0; i < 10; ++i)
        std::snprintf(labels[i], 16, integer ? "%0.0f" : "%0.2f",
                      double(minimum + range * float(i + 1) / 10));
}

uint32_t IDxPerfHudCurrent(const DxPerfHud* hud) {
    return hud->current;
}

DxPerfHud* IDxPerfHudCreate(Dx9Context* context) {
    auto* hud        = new DxPerfHud;
    hud->device      = context->device;
    hud->callbacks   = context->callbacks;
    hud->deviceIndex = context->deviceIndex;
    hud->graphs.Add(nullptr);  // ids begin at 1
    return hud;
}

void IDxPerfHudDestroy(DxPerfHud* hud) {
    for (DxPerfGraph* g : hud->graphs)
        if (g)
            DestroyGraph(g);
    delete hud;
}

void IDxPerfHudSetEnabled(DxPerfHud* hud, bool enabled) {
    hud->enabled = enabled;
}

// Records one value per series, creating the graph if needed. Values are taken even while drawing
// is disabled, and a missing display or description still returns DDI_OK.
uint32_t IDxPerfHudSample(Dx9Context* context, const DdiCmdPerfGraph* cmd) {
    DxPerfHud* hud = context->perfHud;
    if (!hud)
        return DDI_OK;
    uint32_t id    = cmd->graphId;
    uint32_t count = hud->graphs.Count();
    if (id >= count) {
        // Ids may arrive in any order, so the array grows to reach this one and the new slots are
        // cleared: id 3 with one slot present adds empty slots 1 to 3.
        hud->graphs.SetCount(id + 1);
        for (uint32_t i = count; i <= id; ++i)
            hud->graphs[i] = nullptr;
    }
    DxPerfGraph* g = hud->graphs[id];
    if (!g) {
        g = CreateGraph(hud, id);
        if (!g)
            return DDI_OK;
        hud->graphs[id] = g;
        context->callbacks->GrIdMarkCreated(context->deviceIndex, DDI_ID_PERF_GRAPH, id);
    }
    if (g->seriesCount == 0 || g->strips[0].empty())
        return DDI_OK;
    uint32_t length = uint32_t(g->strips[0].size());
    // A new layout may have shortened the strips since the last sample, leaving the cursor past
    // their end.
    if (g->cursor >= length)
        g->cursor = 0;
    float range = g->maximum - g->minimum;
    for (uint32_t s = 0; s < g->seriesCount; ++s) {
        // An empty range would divide by zero, so its values sit on the bottom edge.
        float v = range != 0 ? (cmd->values[s] - g->minimum) / range : 0;
        v       = v < 0 ? 0 : v > 1 ? 1 : v;  // NaN falls to the bottom
        if (!(v >= 0))
            v = 0;
        // Screen y grows downwards, hence 1 - v. With a range of 0 to 50 and edges at 120 and 480,
        // the value 25 lands at y 300.
        g->strips[s][g->cursor].y = g->top + (g->bottom - g->top) * (1 - v);
    }
    // The strip is overwritten in place from left to right and wraps round; older samples do not
    // scroll.
    if (++g->cursor >= length)
        g->cursor = 0;
    return DDI_OK;
}

void IDxPerfHudDestroyGraph(Dx9Context* context, uint32_t graphId) {
    DxPerfHud* hud = context->perfHud;
    if (!hud || graphId >= hud->graphs.Count() || !hud->graphs[graphId])
        return;
    DestroyGraph(hud->graphs[graphId]);
    // The slot must be empty before cycling, or the search could settle on the deleted graph.
    hud->graphs[graphId] = nullptr;
    if (hud->current == graphId)
        IDxPerfHudCycle(hud, false);
}

// Moves to the nearest filled slot in the given direction, wrapping at the ends. At most one full
// round is made, so a lone graph stays selected, and with no graphs current returns to its
// starting slot, where Current yields null.
void IDxPerfHudCycle(DxPerfHud* hud, bool backwards) {
    uint32_t n = hud->graphs.Count();
    for (uint32_t step = 0; step < n; ++step) {
        if (backwards)
            hud->current = hud->current ? hud->current - 1 : n - 1;
        else
            hud->current = (hud->current + 1) % n;
        if (hud->graphs[hud->current])
            return;
    }
}

void IDxPerfHudToggleKey(DxPerfHud* hud, uint32_t character) {
    DxPerfGraph* g = Current(hud);
    if (!g)
        return;
    uint32_t bit;
    if (character >= '0' && character <= '9')
        bit = character - '0';
    else if (character >= 'a' && character <= 'z')
        bit = (character - 'a' + 10) % 32;
    else
        return;
    g->toggles ^= 1u << bit;
    // Vertices are rebuilt at the next draw, where the back buffer size is known; the callback is
    // told of the new selection at once.
    g->relayout = true;
    hud->callbacks->GrPerfGraphDdiSetSelection(g->graphId, g->toggles);
}

void IDxPerfHudDraw(DxPerfHud* hud, Dx9Device* device) {
    if (!hud->enabled)
        return;
    // The selected slot can be empty, as at the start when it is slot 0, so look for a graph
    // before giving up.
    if (!Current(hud))
        IDxPerfHudCycle(hud, false);
    DxPerfGraph* g = Current(hud);
    if (!g)
        return;
    Dx9Surface* backBuffer = nullptr;
    if (Dx9Failed(device->GetBackBuffer(0, 0, &backBuffer)) || !backBuffer)
        return;
    Dx9SurfaceDesc desc{};
    Dx9Result      result = backBuffer->GetDesc(&desc);
    // GetBackBuffer added a reference, which is dropped before the result is tested so that the
    // failure path does not keep it.
    backBuffer->Release();
    if (Dx9Failed(result))
        return;
    if (g->relayout || g->width != desc.width || g->height != desc.height)
        Layout(g, desc.width, desc.height);

    if (Dx9Failed(device->BeginScene()))
        return;
    device->SetFVF(kFvfLine);
    // Lines carry no texture coordinates, so a texture left bound by earlier draws must not colour
    // them.
    device->SetTexture(0, nullptr);
    device->DrawPrimitiveUP(D3DPT_LINELIST, uint32_t(g->frameLines.size() / 2), g->frameLines.data(),
                            sizeof(LineVertex));
    for (const std::vector<LineVertex>& strip : g->strips)
        if (strip.size() > 1)
            device->DrawPrimitiveUP(D3DPT_LINESTRIP, uint32_t(strip.size() - 1), strip.data(),
                                    sizeof(LineVertex));
    device->SetFVF(kFvfText);
    DrawLabel(device, g->values);
    DrawLabel(device, g->header);
    DrawLabel(device, g->series);
    DrawLabel(device, g->toggleNames);
    // Unbinds the last label so that the device does not keep a reference to its texture.
    device->SetTexture(0, nullptr);
    device->EndScene();
}
