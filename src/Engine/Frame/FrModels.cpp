// The models frames show: quads over rects with a material, art quads cut from
// an art file, 3 x 3 sliced borders and dashed outlines, each one submodel
// tagged 'frme' in render group 6; the process-wide cache of art textures by
// file name; and the perspective of a frame's 3D view.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <unordered_map>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Str.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrFvf.h"
#include "Engine/Gr/GrMaterial.h"
#include "Engine/Gr/GrTex2d.h"
#include "Engine/Gr/GrTrans.h"

namespace {

constexpr uint32_t FRAME_MODEL_TAG     = HandleKey("frme");
constexpr uint32_t FRAME_RENDER_GROUP  = 6;
constexpr uint32_t FRAME_VERTEX_FORMAT = GR_FVF_POSITION | GR_FVF_TEXCOORD0;
constexpr uint32_t FRAME_MATERIAL_FLAGS = 0x20003E0;

struct Vertex {
    float x, y, z, u, v;
};

// Art textures by file name, matched without case.
struct ArtKey {
    std::u16string name;
    bool operator==(const ArtKey& o) const { return !StrCmpI(name.c_str(), o.name.c_str()); }
};
struct ArtKeyHash {
    size_t operator()(const ArtKey& k) const { return StrHashI(k.name.c_str()); }
};
std::unordered_map<ArtKey, HGrTexture, ArtKeyHash> s_artCache;
// Materials over the cached textures, by texture, operation and flags: a
// window's art is built again with every rebuild of its frames.
std::map<std::tuple<HGrTexture, uint32_t, uint32_t>, HGrMaterial> s_artMaterials;

Frame* Checked(FrameId frameId) {
    ASSERTMSG(frameId, "frameId");
    return FrameLookup(frameId);
}

// Layer models taken back. Content is in the frame's own units, so a rebuild
// mostly makes the shapes its frame had (a layout change rebuilds every frame
// with the same quads): the models a layer lets go of while it alone holds
// them wait during the rebuild, and a shape of the same vertices, indices and
// material takes one back instead of a new geoset and model.
struct ReuseShape {
    const CIGrMaterial* material;
    const uint16_t*     indices;  // the callers' static index lists
    uint32_t            indexCount;
    std::vector<Vertex> vertices;
    size_t              hash;
};
struct ReuseSpare {
    HGrModel model;
    size_t   hash;
};
std::unordered_map<HGrModel, ReuseShape> s_reuseShapes;  // models a layer holds alone
std::vector<ReuseSpare>                  s_reuseSpares;
size_t                                   s_reuseBase;    // the spares of the rebuild under way start here
size_t                                   s_reuseCursor;  // rebuilds make their shapes in the same order

size_t ReuseHash(const CIGrMaterial* material, uint32_t vertexCount, const Vertex* vertices) {
    size_t h = reinterpret_cast<uintptr_t>(material);
    const auto* bytes = reinterpret_cast<const uint8_t*>(vertices);
    for (size_t i = 0; i < vertexCount * sizeof(Vertex); i += 4) {
        uint32_t word;
        std::memcpy(&word, bytes + i, 4);
        h = (h ^ word) * 0x100000001B3ull;
    }
    return h;
}

HGrModel ReuseTake(const CIGrMaterial* material, uint32_t vertexCount, const Vertex* vertices,
                   uint32_t indexCount, const uint16_t* indices, size_t hash) {
    const size_t n = s_reuseSpares.size() - s_reuseBase;
    for (size_t k = 0; k < n; ++k) {
        const size_t i     = s_reuseBase + (s_reuseCursor - s_reuseBase + k) % n;
        ReuseSpare&  spare = s_reuseSpares[i];
        if (!spare.model || spare.hash != hash)
            continue;
        const ReuseShape& shape = s_reuseShapes.at(spare.model);
        if (shape.material != material || shape.indices != indices || shape.indexCount != indexCount ||
            shape.vertices.size() != vertexCount ||
            std::memcmp(shape.vertices.data(), vertices, vertexCount * sizeof(Vertex)))
            continue;
        HGrModel model = spare.model;
        spare.model    = nullptr;
        s_reuseCursor  = i + 1;
        // As a new model: opaque and shown (the layer sets both again).
        GrModelSetAlpha(model, 255);
        GrModelSetVisible(model, 1);
        return model;
    }
    return nullptr;
}

HGrModel ModelOf(uint32_t vertexCount, const Vertex* vertices, uint32_t indexCount, const uint16_t* indices,
                 HGrMaterial material, bool reusable = false) {
    const CIGrMaterial* materialObject = nullptr;
    size_t              hash           = 0;
    if (reusable) {
        materialObject = IGrMaterialFromHandle(material);
        hash           = ReuseHash(materialObject, vertexCount, vertices);
        if (HGrModel model = ReuseTake(materialObject, vertexCount, vertices, indexCount, indices, hash))
            return model;
    }
    HGrGeoset geoset = GrGeosetCreate(vertexCount, FRAME_VERTEX_FORMAT, vertices, indexCount, indices, 0);
    ASSERTMSG(geoset, "model");
    HGrGeometry geometry = GrGeometryOf(geoset);
    HGrModel    model    = GrModelCreate(1, &geometry, &material, nullptr, nullptr);
    HandleClose(HandleRecOf(geoset));
    ASSERTMSG(model, "model");
    GrModelSetTag(model, FRAME_MODEL_TAG);
    GrModelSetRenderGroup(model, FRAME_RENDER_GROUP);
    GrTransIdentity(GR_TRANSFORM_WORLD);
    GrModelSetTransform(model, 0);
    if (reusable)
        s_reuseShapes.emplace(model, ReuseShape{materialObject, indices, indexCount,
                                                std::vector<Vertex>(vertices, vertices + vertexCount), hash});
    return model;
}

HGrMaterial ArtMaterialChecked(const char16_t fileName[], Coord2u artDims, uint32_t texOp, uint32_t flags) {
    ASSERTMSG(fileName, "artFilename");
    ASSERTMSG(artDims.x && !(artDims.x & (artDims.x - 1)), "MathIsPow2(artDims.x)");
    ASSERTMSG(artDims.y && !(artDims.y & (artDims.y - 1)), "MathIsPow2(artDims.y)");
    ASSERTMSG(artDims.x >= artDims.y, "artDims.x >= artDims.y");
    return FrameArtMaterial(fileName, texOp, flags | 0x180);
}

HGrModel Quad(const FrameRect& r, FramePoint uvFirst, FramePoint uvLast, HGrMaterial material, bool reusable) {
    const Vertex v[4] = {
        {r.left, r.bottom, 0, uvFirst.x, uvLast.y},
        {r.right, r.bottom, 0, uvLast.x, uvLast.y},
        {r.left, r.top, 0, uvFirst.x, uvFirst.y},
        {r.right, r.top, 0, uvLast.x, uvFirst.y},
    };
    static const uint16_t indices[6] = {0, 2, 1, 1, 2, 3};
    return ModelOf(4, v, 6, indices, material, reusable);
}

bool Empty(const FrameRect& r) {
    return !(r.right > r.left) || !(r.top > r.bottom);
}

// Hands the model to the layer, and a handle of its own to the caller.
void Deliver(Frame* frame, HGrModel model, uint32_t layer, HGrModel* outModel) {
    FrameContentAdd(frame, 1, &model, layer, !outModel);
    if (outModel) {
        FrameModelHandedOut(model);
        *outModel = model;
    }
}

// One axis of a sliced border: the four grid coordinates and, per cell
// column, the texture coordinate at each side (first cell, middle, last).
struct SliceAxis {
    float pos[4];
    float lowCell[2], midCell[2], highCell[2];  // coordinates at the cell's two sides
};

// lo/hi the rect's sides, cLo/cHi the corner sizes, dim the art's size, and
// t(a) the texture coordinate of a fraction a from the low side.
SliceAxis Slice(float lo, float hi, float cLo, float cHi, float dim, bool flip) {
    const float h = 0.5f / dim;
    auto        t = [flip](float a) { return flip ? 1 - a : a; };
    SliceAxis   s;
    s.pos[0] = lo;
    s.pos[1] = lo + cLo;
    s.pos[2] = hi - cHi;
    s.pos[3] = hi;
    float c0 = t(h), c1 = t(h + (1 - 2 * h) * cLo / dim), c2 = t(h + (1 - 2 * h) * (1 - cHi / dim)),
          c3 = t(1 - h);
    float lowIn = c1, highIn = c2;
    if (s.pos[1] > s.pos[2]) {
        float c  = lo + (hi - lo) * cLo / (cLo + cHi);
        s.pos[1] = s.pos[2] = c;
        lowIn               = t((c - lo) / dim);
        highIn              = t(1 - (hi - c) / dim);
    }
    s.lowCell[0]  = c0;
    s.lowCell[1]  = lowIn;
    s.midCell[0]  = c1;
    s.midCell[1]  = c2;
    s.highCell[0] = highIn;
    s.highCell[1] = c3;
    return s;
}

}  // namespace

// ---- Building blocks ----------------------------------------------------------------------

HGrModel FrameBuildQuad(const FrameRect& r, FramePoint uvFirst, FramePoint uvLast, HGrMaterial material) {
    return Quad(r, uvFirst, uvLast, material, false);
}

HGrModel FrameBuildLayerQuad(const FrameRect& r, FramePoint uvFirst, FramePoint uvLast, HGrMaterial material) {
    return Quad(r, uvFirst, uvLast, material, true);
}

void FrameModelHandedOut(HGrModel model) {
    s_reuseShapes.erase(model);
}

void FrameModelsRelease(std::vector<HGrModel>* models, bool keep) {
    const size_t first = s_reuseSpares.size();
    for (size_t i = models->size(); i-- > 0;) {
        HGrModel model = (*models)[i];
        auto     it    = s_reuseShapes.find(model);
        if (it != s_reuseShapes.end()) {
            if (keep && HandleRecOf(model)->object->m_refCount == 1) {
                s_reuseSpares.push_back({model, it->second.hash});
                continue;
            }
            s_reuseShapes.erase(it);
        }
        HandleClose(HandleRecOf(model));
    }
    // Kept in the layer's order, as the rebuild makes them again.
    std::reverse(s_reuseSpares.begin() + ptrdiff_t(first), s_reuseSpares.end());
    models->clear();
}

bool FrameModelsAllKept(const std::vector<HGrModel>& models) {
    for (HGrModel model : models)
        if (HandleRecOf(model)->object->m_refCount != 1 || !s_reuseShapes.count(model))
            return false;
    return true;
}

size_t FrameModelsOpenSpares() {
    const size_t outer = s_reuseBase;
    s_reuseBase = s_reuseCursor = s_reuseSpares.size();
    return outer;
}

void FrameModelsCloseSpares(size_t outer) {
    for (size_t i = s_reuseSpares.size(); i-- > s_reuseBase;)
        if (HGrModel model = s_reuseSpares[i].model) {
            s_reuseShapes.erase(model);
            HandleClose(HandleRecOf(model));
        }
    s_reuseSpares.resize(s_reuseBase);
    s_reuseBase = s_reuseCursor = outer;
}

HGrMaterial FrameArtMaterial(const char16_t fileName[], uint32_t texOp, uint32_t flags) {
    ArtKey     key{fileName};
    HGrTexture texture;
    auto       it = s_artCache.find(key);
    if (it != s_artCache.end()) {
        texture = it->second;
    } else {
        texture = GrTextureCreateFromFile(fileName, 48);
        s_artCache.emplace(std::move(key), texture);
    }
    HGrMaterial& material = s_artMaterials[{texture, texOp, flags}];
    if (!material) {
        uint32_t layerFlags = flags;
        if (!(flags & 0x100000))
            layerFlags |= 0x12;
        uint32_t sortOrder = texOp >= 13 ? 12 : 0;
        material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr, FRAME_MATERIAL_FLAGS,
                                    sortOrder);
        ASSERTMSG(material, "grModel");
    }
    return reinterpret_cast<HGrMaterial>(HandleDuplicate(HandleRecOf(material)));
}

void FrameArtCacheFlush() {
    for (auto& entry : s_artMaterials)
        HandleClose(HandleRecOf(entry.second));
    s_artMaterials.clear();
    for (auto& entry : s_artCache)
        HandleClose(HandleRecOf(entry.second));
    s_artCache.clear();
}

uint32_t FrameArtCacheCount() {
    return uint32_t(s_artCache.size());
}

void FrameFlushArtCache() {
    FrameArtCacheFlush();
}

// ---- Content operations ---------------------------------------------------------------------

void FrameContentAddMaterial(FrameId frameId, const FrameRect& rect, HGrMaterial material, FramePoint uvSize,
                             FramePoint uvOrigin, uint32_t layer, HGrModel* outModel) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERTMSG(material, "material");
    float r[4] = {rect.left, rect.bottom, rect.right, rect.top};
    FrameSnapRect(r);
    HGrModel model = FrameBuildLayerQuad({r[0], r[1], r[2], r[3]}, uvOrigin,
                                    {uvOrigin.x + uvSize.x, uvOrigin.y + uvSize.y}, material);
    Deliver(frame, model, layer, outModel);
}

void FrameContentAddImage(FrameId frameId, const FrameRect& rect, HFrameImageList imageList, uint32_t index,
                          uint32_t layer, HGrModel* outModel) {
    FramePoint  uvSize, uvPos;
    HGrMaterial material = FrameImageListGetImage(imageList, index, &uvSize, &uvPos);
    FrameContentAddMaterial(frameId, rect, material, uvSize, uvPos, layer, outModel);
    HandleClose(HandleRecOf(material));
}

void FrameContentAddArt(FrameId frameId, const FrameRect& rect, const char16_t artFileName[], Coord2u artDims,
                        Coord2u texelPos, Coord2u texelSize, uint32_t texOp, uint32_t flags, uint32_t layer,
                        HGrModel* outModel) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    ASSERTMSG(artFileName, "artFilename");
    if (Empty(rect))
        return;
    HGrMaterial material = ArtMaterialChecked(artFileName, artDims, texOp, flags);
    const float W = float(artDims.x), H = float(artDims.y);
    FramePoint  first{float(texelPos.x) / W + 0.5f / W, float(texelPos.y) / H + 0.5f / H};
    FramePoint  last{float(texelPos.x + texelSize.x) / W - 0.5f / W, float(texelPos.y + texelSize.y) / H - 0.5f / H};
    HGrModel    model = FrameBuildLayerQuad(rect, first, last, material);
    HandleClose(HandleRecOf(material));
    Deliver(frame, model, layer, outModel);
}

void FrameContentAddArtSliced(FrameId frameId, const FrameRect& rect, const FrameRect& corners,
                              const char16_t artFileName[], Coord2u artDims, uint32_t texOp, uint32_t flags,
                              uint32_t layer, HGrModel* outModel) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    HGrMaterial material = ArtMaterialChecked(artFileName, artDims, texOp, flags);
    SliceAxis   cx = Slice(rect.left, rect.right, corners.left, corners.right, float(artDims.x), false);
    // v runs from the art's top: the bottom side of the rect shows its last rows.
    SliceAxis   cy = Slice(rect.bottom, rect.top, corners.bottom, corners.top, float(artDims.y), true);
    // Per cell (column i, row j): u at its left and right, v at its bottom and top.
    auto uAt = [&](uint32_t column, uint32_t side) {
        return column == 0 ? cx.lowCell[side] : column == 1 ? cx.midCell[side] : cx.highCell[side];
    };
    auto vAt = [&](uint32_t row, uint32_t side) {
        return row == 0 ? cy.lowCell[side] : row == 1 ? cy.midCell[side] : cy.highCell[side];
    };
    // The vertices of the 4 x 4 grid, each taking its coordinates from the
    // cell it is listed for (a collapsed corner meets its edge cell there).
    struct GridVertex {
        uint32_t x, y, column, row;
    };
    static const GridVertex grid[16] = {
        {0, 0, 0, 0}, {1, 0, 0, 0}, {1, 1, 0, 0}, {0, 1, 0, 0}, {2, 0, 2, 0}, {3, 0, 2, 0},
        {3, 1, 2, 0}, {2, 1, 2, 0}, {2, 2, 2, 2}, {3, 2, 2, 2}, {3, 3, 2, 2}, {2, 3, 2, 2},
        {0, 2, 0, 2}, {1, 2, 0, 2}, {1, 3, 0, 2}, {0, 3, 0, 2},
    };
    Vertex v[16];
    for (uint32_t i = 0; i < 16; ++i) {
        const GridVertex& g = grid[i];
        uint32_t          uSide = g.x == g.column ? 0 : 1;
        uint32_t          vSide = g.y == g.row ? 0 : 1;
        v[i] = {cx.pos[g.x], cy.pos[g.y], 0, uAt(g.column, uSide), vAt(g.row, vSide)};
    }
    static const uint16_t indices[54] = {0,  2,  1, 0,  3,  2,  1,  7,  4,  1,  2,  7,  2,  8,  7,  2,  13, 8,
                                         3,  13, 2, 3,  12, 13, 4,  6,  5,  4,  7,  6,  7,  9,  6,  7,  8,  9,
                                         8,  10, 9, 8,  11, 10, 12, 14, 13, 12, 15, 14, 13, 11, 8,  13, 14, 11};
    HGrModel model = ModelOf(16, v, 54, indices, material, true);
    HandleClose(HandleRecOf(material));
    Deliver(frame, model, layer, outModel);
}

void FrameContentAddArtSlicedThirds(FrameId frameId, const FrameRect& rect, const char16_t artFileName[],
                                    Coord2u artDims, uint32_t texOp, uint32_t flags, uint32_t layer,
                                    HGrModel* outModel) {
    float     w = float(artDims.x) / 3, h = float(artDims.y) / 3;
    FrameRect corners{w, h, w, h};
    FrameContentAddArtSliced(frameId, rect, corners, artFileName, artDims, texOp, flags, layer, outModel);
}

// The GL ES back end draws nothing for a degenerate triangle: each edge is a
// quad one pixel wide inside the rect, with the edge's coordinates.
void FrameContentAddPattern(FrameId frameId, const FrameRect& rect, ColorArgb color, uint32_t pattern,
                            uint32_t layer, HGrModel* outModel) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(layer < FRAME_CONTENT_LAYERS, "layer < FRAME_CONTENT_LAYERS");
    uint32_t texels[32 * 32];
    for (uint32_t y = 0; y < 32; ++y)
        for (uint32_t i = 0; i < 32; ++i)
            texels[y * 32 + i] = (pattern >> i & 1) ? color : 0;
    uint8_t*   level   = reinterpret_cast<uint8_t*>(texels);
    HGrTexture texture = GrTextureCreate(&level, GR_FORMAT_ARGB_8888, {32, 32}, 1, 0);
    uint32_t   texOp = 7, layerFlags = 0x400312;
    HGrMaterial material = GrMaterialCreate(1, &texture, &texOp, &layerFlags, nullptr, nullptr,
                                            FRAME_MATERIAL_FLAGS, 0);
    HandleClose(HandleRecOf(texture));
    ASSERTMSG(material, "model");

    const float p  = FrameGetPixelSize();
    auto        up = [p](float e) { return std::ceil(e / p - 0.01f) * p; };
    const float L = up(rect.left), B = up(rect.bottom), R = up(rect.right), T = up(rect.top);
    // Each edge: its pixel-wide rect inside the outline, and whether the
    // pattern runs along y.
    struct Edge {
        FrameRect r;
        bool      vertical;
    };
    const Edge edges[4] = {
        {{L, B, R, B + p}, false},  // bottom
        {{L, T - p, R, T}, false},  // top
        {{L, B, L + p, T}, true},   // left
        {{R - p, B, R, T}, true},   // right
    };
    Vertex   v[16];
    uint16_t indices[24];
    for (uint32_t e = 0; e < 4; ++e) {
        const FrameRect& r  = edges[e].r;
        const bool       vy = edges[e].vertical;
        const float      u1 = (vy ? T - B : R - L) / 32;
        // Lower left, lower right, upper left, upper right, as every quad.
        v[4 * e + 0] = {r.left, r.bottom, 0, 0, 0};
        v[4 * e + 1] = {r.right, r.bottom, 0, vy ? 0 : u1, 0};
        v[4 * e + 2] = {r.left, r.top, 0, vy ? u1 : 0, 0};
        v[4 * e + 3] = {r.right, r.top, 0, u1, 0};
        const uint16_t b       = uint16_t(4 * e);
        const uint16_t quad[6] = {b, uint16_t(b + 2), uint16_t(b + 1), uint16_t(b + 1), uint16_t(b + 2),
                                  uint16_t(b + 3)};
        std::copy(quad, quad + 6, indices + 6 * e);
    }
    HGrModel model = ModelOf(16, v, 24, indices, material);
    HandleClose(HandleRecOf(material));
    Deliver(frame, model, layer, outModel);
}

void FrameSetPerspective(FrameId frameId, float fov, float zFar, uint32_t perspectiveType) {
    Frame* frame = Checked(frameId);
    ASSERTMSG(fov > 0.0f, "fov > 0.0f");
    ASSERTMSG(zFar > 0.0f, "zFar > 0.0f");
    GrTransIdentity(GR_TRANSFORM_PROJECTION);
    const FrameRect& c = frame->rect.clip;
    if (Empty(c))
        return;
    auto type = EGrPerspectiveType(perspectiveType);
    if (type != GR_PERSPECTIVE_DIAGONAL)
        fov = GrTransConvertFov(fov, 1.3333334f, GR_PERSPECTIVE_DIAGONAL, type);
    GrTransPerspectiveFov(GR_TRANSFORM_PROJECTION, fov, zFar, (c.right - c.left) / (c.top - c.bottom), type);
}
