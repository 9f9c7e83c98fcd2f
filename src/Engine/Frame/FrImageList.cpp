// Image lists: many images of one size in texture pages, addressed by small
// indices that are handed out, filled by blits, drawn through a material per
// page and freed for reuse. A list may have a second layer of pages that its
// materials combine with the first.
#include <algorithm>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Engine/Frame/FrameInt.h"
#include "Engine/Gr/GrBuild.h"
#include "Engine/Gr/GrTex2d.h"

namespace {

// The same key goes to HandleCreate and HandleGetObject, so Resolve asks for an object registered
// under this kind.
constexpr uint32_t IMAGE_LIST_KEY = HandleKey("fril");
constexpr uint32_t LAYERS         = 2;
constexpr uint32_t PAGE_LIMIT     = 512;

// One texture per page number, made on the first blit to that page. Pages may be written out of
// order, so null gaps among them are normal and every reader has to test for them.
struct ImageListLayer {
    EGrFormat               format = GR_FORMAT_ARGB_8888;
    uint32_t                texOp  = 0;
    uint32_t                flags  = 0;
    std::vector<HGrTexture> pages;  // null until written
};

class ImageList final : public HandleObject {
public:
    // The list owns a reference to each page texture and to each cached material, and gives them
    // up here. Null entries stand for pages never written or materials not built.
    ~ImageList() override {
        for (uint32_t l = 0; l < layerCount; ++l)
            for (HGrTexture t : layers[l].pages)
                if (t)
                    HandleClose(HandleRecOf(t));
        for (HGrMaterial m : materials)
            if (m)
                HandleClose(HandleRecOf(m));
    }

    uint32_t                 layerCount = 1;
    ImageListLayer           layers[LAYERS];
    // Indexed by page and shared by all images on it. An entry is built by FrameImageListGetImage
    // and dropped by PreparePage when the page gains a texture.
    std::vector<HGrMaterial> materials;
    Coord2u                  m_imgDims{};
    Coord2u                  m_pageDims{};
    // Every index below this has been handed out at some time. It never goes down: a freed index
    // stays below it and waits in freeIndices.
    uint32_t                 m_nextIndex = 0;
    std::vector<uint32_t>    freeIndices;
    uint32_t                 extraFlags = 0, sortOrder = 0;

    // Whole cells only, so a strip at the right or bottom that is too narrow for an image stays
    // unused: a 256x128 page of 40x40 images holds 6 * 3 = 18.
    uint32_t PerPage() const { return (m_pageDims.x / m_imgDims.x) * (m_pageDims.y / m_imgDims.y); }
};

ImageList* Resolve(HFrameImageList list) {
    ASSERTMSG(list, "imgList");
    auto* ptr = static_cast<ImageList*>(HandleGetObject(HandleRecOf(list), IMAGE_LIST_KEY));
    ASSERTMSG(ptr, "ptr");
    return ptr;
}

// Smallest power of two not below v: 40 gives 64, 64 stays 64, and 0 gives 1. Past 2^31 the shift
// would wrap p to zero and the loop would not end, so sizes must stay below that.
uint32_t RoundPow2(uint32_t v) {
    uint32_t p = 1;
    while (p < v)
        p <<= 1;
    return p;
}

// Accepts only an index that is handed out now: below the high mark and not waiting for reuse. The
// free list is searched from end to end, so the cost grows with the number of freed indices.
void CheckIndex(const ImageList& l, uint32_t index) {
    ASSERTMSG(index < l.m_nextIndex, "index < m_nextIndex");
    for (uint32_t f : l.freeIndices)
        ASSERTMSG(index != f, "index != *ptr");
}

// The list of an image whose coordinates are asked for.
ImageList* ResolveImage(HFrameImageList list, uint32_t index, const FramePoint* uvSize, const FramePoint* uvPos) {
    ImageList* l = Resolve(list);
    CheckIndex(*l, index);
    ASSERTMSG(uvSize, "imgDims");
    ASSERTMSG(uvPos, "imgPos");
    return l;
}

// The image's page and its texel position there.
uint32_t Place(const ImageList& l, uint32_t index, Coord2u* pos) {
    uint32_t perPage = l.PerPage();
    uint32_t columns = l.m_pageDims.x / l.m_imgDims.x;
    // Cells run left to right, then down. With a 256x128 page and 64x64 images there are 4 columns
    // and 8 cells, so index 13 is cell 5 of page 1, at texel (64, 64).
    uint32_t r       = index % perPage;
    pos->x           = (r % columns) * l.m_imgDims.x;
    pos->y           = (r / columns) * l.m_imgDims.y;
    ASSERTMSG(pos->x < l.m_pageDims.x, "pos->x < m_pageDims.x");
    ASSERTMSG(pos->y < l.m_pageDims.y, "pos->y < m_pageDims.y");
    return index / perPage;
}

// Returns the layer's texture for the page and creates a blank one at the first use. The handle
// stays owned by the list, so callers must not close it.
HGrTexture PreparePage(ImageList& l, uint32_t layer, uint32_t page) {
    std::vector<HGrTexture>& pages = l.layers[layer].pages;
    if (pages.size() <= page)
        pages.resize(page + 1, nullptr);
    if (!pages[page]) {
        pages[page] = GrTextureCreateBlank(l.layers[layer].format, l.m_pageDims, 0, 112);
        // The cached material was built from the textures the page had then, possibly none, and
        // would not show the new one. Dropping it makes the next FrameImageListGetImage build it
        // again.
        if (page < l.materials.size() && l.materials[page]) {
            HandleClose(HandleRecOf(l.materials[page]));
            l.materials[page] = nullptr;
        }
    }
    return pages[page];
}

HFrameImageList MakeHandle(ImageList* list) {
    return reinterpret_cast<HFrameImageList>(HandleCreate(list, "HFrameImageList", IMAGE_LIST_KEY, nullptr, nullptr));
}

void InitLayer(ImageListLayer* layer, EGrFormat format, uint32_t texOp, uint32_t flags) {
    layer->format = format;
    layer->texOp  = texOp;
    layer->flags  = flags | 0x180;
}

}  // namespace

HFrameImageList FrameImageListCreate(EGrFormat format, uint32_t texOp, uint32_t flags, Coord2u imgDims) {
    // A page must hold one image at least: callers pass constants.
    ASSERTMSG(imgDims.x && imgDims.y, "imgDims");
    // Checked before rounding: PAGE_LIMIT is itself a power of two, so clamping the rounded size
    // to it cannot make the page smaller than the image.
    ASSERTMSG(imgDims.x <= PAGE_LIMIT && imgDims.y <= PAGE_LIMIT, "imgDims <= 512");
    auto* list = new ImageList;
    InitLayer(&list->layers[0], format, texOp, flags);
    list->m_imgDims  = imgDims;
    // Rounding up less than doubles a side, so such a page holds exactly one image and the page
    // number equals the index: a 40x24 image gets a 64x32 page.
    list->m_pageDims = {std::min(RoundPow2(imgDims.x), PAGE_LIMIT), std::min(RoundPow2(imgDims.y), PAGE_LIMIT)};
    return MakeHandle(list);
}

HFrameImageList FrameImageListCreateFromArt(EGrFormat format, uint32_t texOp, uint32_t flags, Coord2u imgDims,
                                            Coord2u artDims, const char16_t artFileName[], uint32_t imageCount) {
    ASSERTMSG(artFileName, "artFilename");
    ASSERTMSG(imgDims.x, "imgDims.x");
    ASSERTMSG(imgDims.y, "imgDims.y");
    // An art page smaller than one image would make PerPage zero, and Place divides by it.
    ASSERTMSG(artDims.x >= imgDims.x, "artDims.x >= imgDims.x");
    ASSERTMSG(artDims.y >= imgDims.y, "artDims.y >= imgDims.y");
    auto* list = new ImageList;
    InitLayer(&list->layers[0], format, texOp, flags);
    list->m_imgDims  = imgDims;
    list->m_pageDims = artDims;
    // The whole art file becomes page 0 of the first layer, cut into cells of imgDims.
    list->layers[0].pages.push_back(GrTextureCreateFromFile(artFileName, 112));
    // The art's images count as handed out from the start, so they can be drawn without
    // FrameImageListAllocIndex. New indices follow them, and once page 0 is full they fall on
    // blank pages of the art's size.
    list->m_nextIndex = imageCount;
    return MakeHandle(list);
}

void FrameImageListDestroy(HFrameImageList imageList) {
    // Called for its checks alone, so a handle of another kind is caught before it is closed.
    Resolve(imageList);
    HandleClose(HandleRecOf(imageList));
}

void FrameImageListAddLayer(HFrameImageList imageList, EGrFormat format, uint32_t texOp, uint32_t flags) {
    ImageList* l = Resolve(imageList);
    ASSERTMSG(l->layerCount < LAYERS, "layer < LAYERS");
    // The new layer starts without pages. Materials already cached stay valid until a blit creates
    // a page in this layer, which drops that page's material.
    InitLayer(&l->layers[l->layerCount++], format, texOp, flags);
}

uint32_t FrameImageListAllocIndex(HFrameImageList imageList) {
    ImageList* l = Resolve(imageList);
    // The index freed last is reused first. Its texels are not cleared, so the new owner must blit
    // the whole image before drawing it.
    if (!l->freeIndices.empty()) {
        uint32_t index = l->freeIndices.back();
        l->freeIndices.pop_back();
        return index;
    }
    return l->m_nextIndex++;
}

void FrameImageListFreeIndex(HFrameImageList imageList, uint32_t index) {
    ImageList* l = Resolve(imageList);
    // Also catches a double free, which would otherwise hand the same index to two owners.
    CheckIndex(*l, index);
    l->freeIndices.push_back(index);
}

Coord2u FrameImageListGetImageDims(HFrameImageList imageList) {
    return Resolve(imageList)->m_imgDims;
}

HGrMaterial FrameImageListGetImage(HFrameImageList imageList, uint32_t index, FramePoint* uvSize,
                                   FramePoint* uvPos) {
    ImageList* l = ResolveImage(imageList, index, uvSize, uvPos);
    Coord2u  pos;
    uint32_t page = Place(*l, index, &pos);
    // Materials are made on demand, so the vector grows to the page asked for and may hold nulls
    // before it.
    if (l->materials.size() <= page)
        l->materials.resize(page + 1, nullptr);
    if (!l->materials[page]) {
        HGrTexture textures[LAYERS];
        uint32_t   ops[LAYERS], flags[LAYERS], count = 0;
        // Layers without a texture for this page are left out and the rest close up, so a page
        // written only in layer 1 gets a material with a single texture.
        for (uint32_t i = 0; i < l->layerCount; ++i) {
            const ImageListLayer& layer = l->layers[i];
            if (page < layer.pages.size() && layer.pages[page]) {
                textures[count] = layer.pages[page];
                ops[count]      = layer.texOp;
                flags[count]    = layer.flags;
                ++count;
            }
        }
        HGrMaterial material = nullptr;
        // The extra flags and sort order are read only at this point, and the material is then
        // cached.
        if (count)
            material = GrMaterialCreate(count, textures, ops, flags, nullptr, nullptr, l->extraFlags | 0x20003E0,
                                        l->sortOrder);
        else {
            // A page never written: its images are transparent.
            const ColorArgb none = 0;
            material             = GrBuildColorMaterial(&none, l->extraFlags | 0x20003E0, 0);
        }
        ASSERTMSG(material, "material");
        l->materials[page] = material;
    }
    const float pw = float(l->m_pageDims.x), ph = float(l->m_pageDims.y);
    // The rectangle is drawn in by half a texel on each side so that filtering does not pick up
    // the neighbouring image. For a 64-texel image at x = 64 on a 256-texel page, uvPos.x is 64.5
    // / 256 and uvSize.x is 63 / 256.
    uvSize->x      = float(l->m_imgDims.x) / pw - 1 / pw;
    uvSize->y      = float(l->m_imgDims.y) / ph - 1 / ph;
    uvPos->x       = float(pos.x) / pw + 0.5f / pw;
    uvPos->y       = float(pos.y) / ph + 0.5f / ph;
    // The caller gets its own reference and must close it; the list keeps the cached one for other
    // images of the page.
    return reinterpret_cast<HGrMaterial>(HandleDuplicate(HandleRecOf(l->materials[page])));
}

HGrTexture FrameImageListNewImage(HFrameImageList imageList, uint32_t index, FramePoint* uvSize,
                                  FramePoint* uvPos) {
    // Builds a separate texture holding just this image, with the layers put together by blits
    // instead of by a material. The list keeps no reference to it: the caller owns the result.
    ImageList* l = ResolveImage(imageList, index, uvSize, uvPos);
    Coord2u    dims{RoundPow2(l->m_imgDims.x), RoundPow2(l->m_imgDims.y)};
    HGrTexture result = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, dims, 0, 112);
    Coord2u    pos;
    uint32_t   page  = Place(*l, index, &pos);
    // Marks the first layer that has a texture for the page, which need not be layer 0. It is
    // blitted with mode 0 and a later one with mode 1.
    bool       first = true;
    for (uint32_t i = 0; i < l->layerCount; ++i) {
        const ImageListLayer& layer = l->layers[i];
        if (page >= layer.pages.size() || !layer.pages[page])
            continue;
        HGrTexture temp = GrTextureCreateBlank(GR_FORMAT_ARGB_8888, dims, 0, 112);
        GrTextureBlt(temp, {0, 0}, layer.pages[page], {pos.x, pos.y, pos.x + l->m_imgDims.x, pos.y + l->m_imgDims.y},
                     0, 0);
        GrTextureBltFull(result, {0, 0}, temp, first ? 0 : 1);
        HandleClose(HandleRecOf(temp));
        first = false;
    }
    // The coordinates refer to the new texture, where the image lies at the origin: a 40-texel
    // width in a 64-texel texture gives 0.5 / 64 and 39 / 64.
    uvPos->x  = 0.5f / float(dims.x);
    uvPos->y  = 0.5f / float(dims.y);
    uvSize->x = float(l->m_imgDims.x - 1) / float(dims.x);
    uvSize->y = float(l->m_imgDims.y - 1) / float(dims.y);
    return result;
}

void FrameImageListBltEx(HFrameImageList imageList, uint32_t index, Coord2u offset, HGrTexture source,
                         const ImgRect& sourceRect, uint32_t op, uint32_t flags) {
    ImageList* l = Resolve(imageList);
    CheckIndex(*l, index);
    (void)op;
    Coord2u    pos;
    uint32_t   page  = Place(*l, index, &pos);
    // Bit 0x2 selects the second layer, which must have been added first; bit 0x1 is handed on to
    // the blit.
    uint32_t   layer = (flags & 0x2) ? 1 : 0;
    ASSERTMSG(layer < l->layerCount, "layer < m_layerCount");
    HGrTexture dest = PreparePage(*l, layer, page);
    // The offset counts from the image's own corner. Nothing clips to the cell, so offset and
    // source rectangle together must stay within the image size.
    GrTextureBlt(dest, {pos.x + offset.x, pos.y + offset.y}, source, sourceRect, 0, flags & 0x1);
}

void FrameImageListBlt(HFrameImageList imageList, uint32_t index, HGrTexture source, Coord2u sourcePos,
                       uint32_t op, uint32_t flags) {
    // A whole-image blit: the source rectangle has the list's image size, starting at sourcePos.
    Coord2u dims = Resolve(imageList)->m_imgDims;
    FrameImageListBltEx(imageList, index, {0, 0}, source,
                        {sourcePos.x, sourcePos.y, sourcePos.x + dims.x, sourcePos.y + dims.y}, op, flags);
}

void FrameImageListCopy(HFrameImageList dstList, uint32_t dstIndex, HFrameImageList srcList, uint32_t srcIndex,
                        uint32_t flags) {
    ImageList* d = Resolve(dstList);
    ImageList* s = Resolve(srcList);
    ASSERTMSG(d->m_imgDims.x == s->m_imgDims.x && d->m_imgDims.y == s->m_imgDims.y,
              "m_imgDims == srcList.m_imgDims");
    CheckIndex(*s, srcIndex);
    Coord2u    srcPos;
    uint32_t   srcPage = Place(*s, srcIndex, &srcPos);
    // Only the source's first layer is copied. If its page was never written, a blank texture is
    // created for it, so even the source list can change here.
    HGrTexture source  = PreparePage(*s, 0, srcPage);
    // The target index is checked inside this call. The source texture is held by handle, so
    // copying within one list still works when the page vector grows.
    FrameImageListBltEx(dstList, dstIndex, {0, 0}, source,
                        {srcPos.x, srcPos.y, srcPos.x + s->m_imgDims.x, srcPos.y + s->m_imgDims.y}, 0, flags);
}

void FrameImageListSetParams(HFrameImageList imageList, uint32_t extraFlags, uint32_t sortOrder) {
    ImageList* l  = Resolve(imageList);
    // Cached materials are not rebuilt, so set these before the first FrameImageListGetImage for a
    // page.
    l->extraFlags = extraFlags;
    l->sortOrder  = sortOrder;
}
