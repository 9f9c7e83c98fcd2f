/*
 * Translates the graphics core's vertex format words into Direct3D 9 words and sets them on the
 * device. Plain words go straight to SetFVF, while words with an extension bit, which the
 * platform's own FVF does not cover, go through a vertex declaration built on first use and then
 * kept in the context's cache. The context's fvf field follows the format last set, and dropping
 * the cache clears it.
 */
#include "Engine/Gr/Dx9/Dx9Fvf.h"

#include "Base/Rtl/Assert.h"
#include "Base/Rtl/Log.h"
#include "Engine/Gr/Dx9/Dx9Bind.h"
#include "Engine/Gr/Dx9/Dx9Context.h"
#include "Engine/Gr/GrFvf.h"

uint32_t IDxFvfFromGrFvf(uint32_t grFvf) {
    // Row order matters: a match removes its bits from rest, so the combined position and group
    // row must precede the plain position row. A word with both then gets XYZB1 and no longer
    // matches XYZ.
    static const struct {
        uint32_t gr, dx;
    } kTable[] = {
        {GR_FVF_POSITION | GR_FVF_GROUP, D3DFVF_XYZB1 | D3DFVF_LASTBETA_D3DCOLOR},
        {GR_FVF_POSITION, D3DFVF_XYZ},
        {GR_FVF_NORMAL, D3DFVF_NORMAL},
        {GR_FVF_TANGENT, D3DFVF_TANGENT},
        {GR_FVF_BITANGENT, D3DFVF_BITANGENT},
        {GR_FVF_DIFFUSE, D3DFVF_DIFFUSE},
        {GR_FVF_TANGENT_FRAME, D3DFVF_TANGENT_FRAME},
    };
    ASSERTMSG(!(grFvf & GR_FVF_TANGENT_FRAME) ||
                  !(grFvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT)),
              "!(grfvf & (GR_FVF_NORMAL | GR_FVF_TANGENT | GR_FVF_BITANGENT))");
    uint32_t rest = grFvf & 0xFF, fvf = 0;
    for (const auto& row : kTable)
        if ((rest & row.gr) == row.gr) {
            rest &= ~row.gr;
            fvf |= row.dx;
        }
    ASSERTMSG(!rest, "currFlag");
    // The texture count sits above the low byte that the table handles; two sets add 0x200.
    return fvf | GR_FVF_TEXCOORD_COUNT(grFvf) << D3DFVF_TEXCOUNT_SHIFT;
}

bool IDxFvfConvert(uint32_t grFvf, uint32_t* fvf) {
    if (!GrFvfIsValid(grFvf)) {
        LogMsg(LOG_ERROR, "Vertex format 0x%x cannot be drawn\n", grFvf);
        return false;
    }
    *fvf = IDxFvfFromGrFvf(grFvf);
    return true;
}

struct DxFvfDeclCache {
    struct Entry {
        uint32_t              fvf;
        Dx9VertexDeclaration* declaration;
    };
    // Each entry owns the reference returned by CreateVertexDeclaration until IDxFvfDestroyDecls
    // releases it.
    TArray<Entry> entries{8};
};

namespace {

constexpr uint32_t kExtensionBits = D3DFVF_TANGENT | D3DFVF_BITANGENT | D3DFVF_TANGENT_FRAME;

// The elements of an extended word, packed in the vertex data's field order.
uint32_t BuildElements(uint32_t fvf, Dx9VertexElement out[16]) {
    uint32_t n = 0;
    uint16_t offset = 0;
    // Each element starts where the previous one ended, so the order of the calls below is the
    // vertex layout. Position, normal, diffuse and one texture set give offsets 0, 12, 24 and 28,
    // for 36 bytes in all.
    auto add = [&](uint8_t type, uint8_t usage, uint8_t index, uint16_t bytes) {
        out[n++] = {0, offset, type, D3DDECLMETHOD_DEFAULT, usage, index};
        offset   = uint16_t(offset + bytes);
    };
    add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION, 0, 12);
    if ((fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB1)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BLENDINDICES, 0, 4);
    if (fvf & D3DFVF_NORMAL)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL, 0, 12);
    if (fvf & D3DFVF_DIFFUSE)
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0, 4);
    if (fvf & D3DFVF_TANGENT)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_TANGENT, 0, 12);
    if (fvf & D3DFVF_BITANGENT)
        add(D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_BINORMAL, 0, 12);
    if (fvf & D3DFVF_TANGENT_FRAME) {
        // The packed frame takes 12 bytes where three full vectors would take 36, yet feeds the
        // same usages.
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_NORMAL, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_TANGENT, 0, 4);
        add(D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_BINORMAL, 0, 4);
    }
    uint32_t count = (fvf >> D3DFVF_TEXCOUNT_SHIFT) & 0xF;
    for (uint32_t i = 0; i < count && i < 8; ++i)
        add(D3DDECLTYPE_FLOAT2, D3DDECLUSAGE_TEXCOORD, uint8_t(i), 8);
    // The end marker Direct3D requires. Full vectors and the packed frame exclude each other, so
    // the worst case is 6 elements, 8 texture sets and this one: 15 of the 16 slots.
    out[n++] = {0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
    return n;
}

}  // namespace

void IDxFvfSet(Dx9Context* context, uint32_t fvf) {
    if (!(fvf & kExtensionBits)) {
        DX9_CHECK(context->device->SetFVF(fvf));
        context->fvf = fvf;
        return;
    }
    ASSERTMSG(!(fvf & D3DFVF_TANGENT_FRAME) ||
                  !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | D3DFVF_BITANGENT)),
              "!(fvf & D3DFVF_TANGENT_FRAME) || !(fvf & (D3DFVF_NORMAL | D3DFVF_TANGENT | "
              "D3DFVF_BITANGENT))");
    if (!context->fvfDecls)
        context->fvfDecls = new DxFvfDeclCache;
    for (const DxFvfDeclCache::Entry& e : context->fvfDecls->entries)
        if (e.fvf == fvf) {
            DX9_CHECK(context->device->SetVertexDeclaration(e.declaration));
            context->fvf = fvf;
            return;
        }
    Dx9VertexElement      elements[16];
    Dx9VertexDeclaration* declaration = nullptr;
    BuildElements(fvf, elements);
    // Nothing is cached on failure, so the next call with this word tries again.
    if (Dx9Failed(context->device->CreateVertexDeclaration(elements, &declaration)) || !declaration)
        return;
    context->fvfDecls->entries.Add({fvf, declaration});
    DX9_CHECK(context->device->SetVertexDeclaration(declaration));
    context->fvf = fvf;
}

void IDxFvfDestroyDecls(Dx9Context* context) {
    if (!context->fvfDecls)
        return;
    for (const DxFvfDeclCache::Entry& e : context->fvfDecls->entries)
        e.declaration->Release();
    delete context->fvfDecls;
    context->fvfDecls = nullptr;
    // The device forgets its format with the declarations.
    context->fvf = 0;
}
