// Texture sheets: one texture whose rectangles are handed out as textures of
// their own. Each rectangle's owner shares the sheet texture's data and gives
// its rectangle back to the packer when it goes.
#include <algorithm>
#include <cstring>
#include <list>
#include <vector>

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Prop.h"
#include "Engine/Gr/GrPerf.h"
#include "Engine/Gr/GrTex2dData.h"
#include "Engine/Gr/GrTexSheetPack.h"
#include "Engine/Gr/Img/ImgBlt.h"
#include "Engine/Gr/Img/ImgFmt.h"

namespace {

// The record behind one handed-out rectangle, passed to ReleaseRect as the owner's user data. The
// list iterator lets it be taken out of m_allocs without a search.
struct SheetAlloc {
    std::list<SheetAlloc*>::iterator link;
    CIGrRectangleSheet::Node*        node  = nullptr;
    CIGrTextureSheet*                sheet = nullptr;  // null once the sheet is gone
};

}  // namespace

// Holds the packer, the shared texture and the records of its rectangles: m_allocs for those in
// use, m_spares for returned ones that Alloc uses again. The texture is made on first need by
// SheetData.
class CIGrTextureSheet : public HandleObject {
public:
    CIGrTextureSheet(Coord2u dims, EGrFormat format, uint32_t flags)
        : m_flags(flags), m_format(format), m_dims(dims), m_packer(dims.x, dims.y) {}
    ~CIGrTextureSheet() override;

    std::list<SheetAlloc*>   m_allocs;
    uint32_t                 m_flags;
    EGrFormat                m_format;
    Coord2u                  m_dims;
    CIGrRectangleSheet       m_packer;
    std::vector<SheetAlloc*> m_spares;
    CIGrTexture*             m_texture = nullptr;  // referenced
};

namespace {

void ReleaseOwner(CIGrTexture* owner) {
    HandleObjectReleaseRef(owner);
}

CIGrTexture2dData* SheetData(CIGrTextureSheet* sheet) {
    if (!sheet->m_texture) {
        auto* data = new CIGrTexture2dData(sheet->m_flags | GR_TEXTURE_ENABLE_MODIFICATION);
        data->SetBlank(sheet->m_format, sheet->m_dims, (sheet->m_flags & GR_TEXTURE_FORCE_MIP_LEVELS) ? 1 : 0);
        sheet->m_texture = IGrTextureCreateOwner(data, false);
        // The sheet's own reference, given back in its destructor.
        sheet->m_texture->m_refCount.fetch_add(1);
    }
    return static_cast<CIGrTexture2dData*>(sheet->m_texture->m_data);
}

// Runs when a rectangle's owner goes. While the sheet lives, the node returns to the packer and
// the record becomes a spare. After the sheet is gone the packer is gone too, so the node is left
// alone and the record just deleted.
void ReleaseRect(CIGrTexture*, uintptr_t userData) {
    auto* alloc = reinterpret_cast<SheetAlloc*>(userData);
    if (CIGrTextureSheet* sheet = alloc->sheet) {
        sheet->m_allocs.erase(alloc->link);
        sheet->m_packer.Free(alloc->node);
        alloc->node = nullptr;
        sheet->m_spares.push_back(alloc);
        return;
    }
    delete alloc;
}

// The rectangle and its owner; null when it does not fit.
CIGrTexture* Alloc(CIGrTextureSheet* sheet, Coord2u dims, ImgRect* rect) {
    // Packing comes first, so a request that does not fit leaves `rect` untouched and does not
    // create the sheet's texture.
    CIGrRectangleSheet::Node* node = sheet->m_packer.Alloc(dims.x, dims.y);
    if (!node)
        return nullptr;
    *rect = {node->x0, node->y0, node->x1, node->y1};
    CIGrTexture2dData* data = SheetData(sheet);
    SheetAlloc*        alloc;
    if (!sheet->m_spares.empty()) {
        alloc = sheet->m_spares.back();
        sheet->m_spares.pop_back();
    } else {
        alloc = new SheetAlloc;
    }
    alloc->node  = node;
    alloc->sheet = sheet;
    // insert returns the new element's position, which ReleaseRect later needs for erase.
    alloc->link  = sheet->m_allocs.insert(sheet->m_allocs.end(), alloc);
    CIGrTexture* owner = IGrTextureCreateOwner(data, false);
    IGrTextureSetReleaseCallback(owner, ReleaseRect, reinterpret_cast<uintptr_t>(alloc));
    return owner;
}

CIGrTextureSheet* SheetOf(HGrTextureSheet sheet) {
    auto* ptr = static_cast<CIGrTextureSheet*>(HandleGetObject(HandleRecOf(sheet), GR_TEXTURE_SHEET_KEY));
    ASSERT(ptr);
    return ptr;
}

}  // namespace

// Rectangles may outlive the sheet. Their records are cut loose here rather than deleted, because
// the owners' callbacks still point at them; ReleaseRect then deletes each one.
CIGrTextureSheet::~CIGrTextureSheet() {
    if (m_texture)
        ReleaseOwner(m_texture);
    for (SheetAlloc* alloc : m_spares)
        delete alloc;
    for (SheetAlloc* alloc : m_allocs)
        alloc->sheet = nullptr;
}

HGrTextureSheet GrTextureSheetCreate(Coord2u dims) {
    ASSERTMSG(PropIsInteractive(), "PropIsInteractive()");
    auto* sheet = IGrTextureSheetCreate(
        dims, GR_FORMAT_ARGB_8888,
        DDI_TEXTURE_RENDER_TARGET | GR_TEXTURE_FORCE_MIP_LEVELS | GR_TEXTURE_SINGLE_LEVEL_SAMPLING);
    HGrTextureSheet handle = reinterpret_cast<HGrTextureSheet>(
        HandleCreate(sheet, "HGrTextureSheet", GR_TEXTURE_SHEET_KEY, nullptr, nullptr));
    // Gives up the reference that IGrTextureSheetCreate took for its caller, leaving the sheet to
    // the handle. A sheet made through IGrTextureSheetCreate directly keeps that reference until
    // IGrTextureSheetRelease.
    sheet->m_refCount.fetch_sub(1);
    return handle;
}

CIGrTextureSheet* IGrTextureSheetCreate(Coord2u dims, EGrFormat format, uint32_t flags) {
    auto* sheet = new CIGrTextureSheet(dims, format, flags);
    sheet->m_refCount.fetch_add(1);
    return sheet;
}

void IGrTextureSheetRelease(CIGrTextureSheet* sheet) {
    if (!sheet)
        return;
    HandleObjectReleaseRef(sheet);
}

HGrTexture GrTextureSheetAlloc(HGrTextureSheet sheet, Coord2u dims, ImgRect* rect) {
    CIGrTexture* owner = Alloc(SheetOf(sheet), dims, rect);
    return owner ? IGrTextureCreateHandle(owner) : nullptr;
}

CIGrTexture* IGrTextureSheetAllocBits(CIGrTextureSheet* sheet, Coord2u dims, ImgBits bits, EGrFormat format,
                                      Coord2u bitsDims, uint32_t levels, ImgRect* rect) {
    // `bitsDims` is the full size of the pixel block and may exceed the rectangle: for dims 30 x
    // 20 in a 32 x 32 block, only the top left 30 x 20 texels are copied.
    ASSERTMSG(dims.x <= bitsDims.x && dims.y <= bitsDims.y, "dataDims.x <= dims.x && dataDims.y <= dims.y");
    CIGrTexture* owner = Alloc(sheet, dims, rect);
    if (!owner)
        return nullptr;
    // This reference belongs to the caller, who gets a bare owner here and not a handle as from
    // GrTextureSheetAlloc.
    owner->m_refCount.fetch_add(1);
    CIGrTexture2dData* data = static_cast<CIGrTexture2dData*>(owner->m_data);
    ASSERTMSG(data->m_ready, "m_ready");
    bool newBlock = false;
    if (!data->m_bits) {
        // Cleared: the parts no rectangle covers yet are uploaded too, and
        // lower levels are filtered across them.
        data->m_bits = ImgMemAlloc(data->m_format, data->m_dims, data->m_levels, nullptr);
        const uint32_t levels = std::min(data->m_levels, ImgCalcLevelCount(data->m_dims));
        for (uint32_t level = 0; level < levels; ++level)
            std::memset(data->m_bits[level], 0,
                        size_t(ImgCalcFormatLevelSize(data->m_format, data->m_dims, level)));
        newBlock = true;
    }
    // Copies no more levels than both sides have, but at least one, even when `levels` is 0.
    const uint32_t count  = levels < data->m_levels ? levels : data->m_levels;
    uint32_t       passes = 1;
    ImgBltRect(data->m_bits, nullptr, data->m_format, {rect->x0, rect->y0}, data->m_dims, nullptr, bits, nullptr,
               format, {0, 0, dims.x, dims.y}, bitsDims, nullptr, count ? count : 1, 0, &passes);
    if (passes == 2)
        GrPerfWarnNoBlitter(__FILE__, __LINE__, "ProcessBlt()", data->m_format, format, 0);
    // After the first block only the new rectangle is marked, so the other rectangles on the sheet
    // are not reported as changed.
    if (newBlock)
        data->MarkChanged();
    else
        data->AddDirtyRect(rect->x0, rect->y0, rect->x1, rect->y1);
    return owner;
}

// Only asks the packer; no space is reserved, so a later allocation can still take the room.
uint32_t GrTextureSheetFits(HGrTextureSheet sheet, Coord2u dims) {
    return SheetOf(sheet)->m_packer.Fits(dims.x, dims.y);
}

// Full means not one free texel. A sheet that is not full can still refuse a request, when no free
// piece is large enough.
uint32_t GrTextureSheetIsFull(HGrTextureSheet sheet) {
    return SheetOf(sheet)->m_packer.FreeTexels() == 0;
}

HGrTexture GrTextureSheetGetTexture(HGrTextureSheet sheet) {
    CIGrTextureSheet* ptr = SheetOf(sheet);
    // Called for its effect: it creates the sheet's texture if no rectangle has been handed out
    // yet, so m_texture is set for the handle.
    SheetData(ptr);
    return IGrTextureCreateHandle(ptr->m_texture);
}
